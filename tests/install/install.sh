#!/usr/bin/env bash
# --install end to end: the converted copy goes into the game's folder of
# shader packs, $HOME/.cairnholt/shaderpacks, with HOME pointed at a folder
# of each case's own. Each scenario puts the executable in a folder of its
# own, the download elsewhere (a .zip and the folder extracted from it),
# runs the tool from another working directory with arguments and nothing
# on stdin, and checks the copy against what --output writes for the same
# pack, the console text, the exit status, the log, and that nothing else
# changed.
#
# usage: install.sh EXECUTABLE SOURCE_DIR [SCENARIO...]
set -u

exe=$(realpath "$1")
src=$(realpath "$2")
shift 2
samples=$src/samples/shaders
expected=$src/samples/expected
other=$src/samples/other-release/shaders
list=$src/tests/shader_files.txt
exe_name=$(basename "$exe")
mapfile -t files <"$list"  # in list order

scratch=$(mktemp -d "${TMPDIR:-/tmp}/duoptix-install.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
# shellcheck source=../e2e/scenarios.sh
. "$src/tests/e2e/scenarios.sh"

# A fresh case: $app holds the executable, $dl the download (VORDEL.zip
# and the folder VORDEL-10.1 extracted from it, with shaders/ and a file
# of its own), $work is the working directory, $home the user's home with
# the game's folder $packs in it (made only with `game`), $ref a folder
# for the copies --output writes.
new_case() {
  case_dir=$(mktemp -d "$scratch/case.XXXXXX")
  app=$case_dir/app
  dl=$case_dir/dl
  work=$case_dir/work
  home=$case_dir/home
  ref=$case_dir/ref
  packs=$home/.cairnholt/shaderpacks
  mkdir -p "$app" "$dl/VORDEL-10.1" "$work" "$home" "$ref"
  cp "$exe" "$app/"
  cp -R "${1:-$samples}" "$dl/VORDEL-10.1/shaders"
  printf 'Read me first.\n' >"$dl/VORDEL-10.1/readme.txt"
  (cd "$dl" && python3 - <<'EOF'
import os, zipfile
with zipfile.ZipFile("VORDEL.zip", "w", zipfile.ZIP_DEFLATED) as archive:
    for root, _, names in sorted(os.walk("VORDEL-10.1")):
        for name in sorted(names):
            archive.write(os.path.join(root, name))
EOF
  ) || fail "could not make VORDEL.zip"
}

# The game has run: its folder, with its folder of shader packs unless
# asked otherwise.
game() {  # [without-packs]
  mkdir -p "$home/.cairnholt"
  [ "${1:-}" = without-packs ] || mkdir "$packs"
}

# Runs the tool in $work with HOME at $home (or as PREFIX says) and ARGS;
# $out and $err hold what it printed, $status its exit status.
run_tool() {  # ARGS...
  run_with env HOME="$home" "$app/$exe_name" "$@"
}

run_with() {  # COMMAND...
  out=$case_dir/stdout.txt
  err=$case_dir/stderr.txt
  (cd "$work" && timeout 60 "$@" </dev/null >"$out" 2>"$err")
  status=$?
}

status_is() {  # EXPECTED
  [ "$status" = "$1" ] || fail "exit status $status, expected $1; stderr: $(head -3 "$err")"
}

# Every file and folder under the case with its checksum and mode: a run
# that writes nothing leaves this as it was.
snapshot() {
  (cd "$case_dir" && find . ! -name 'stdout.txt' ! -name 'stderr.txt' -printf '%p %y %m %s\n' | sort &&
    find . -type f ! -name 'stdout.txt' ! -name 'stderr.txt' -exec cksum {} + | sort)
}

# What --output writes for INPUT, in $ref, with its console text and log
# kept beside it: the install must write the same.
reference() {  # INPUT
  run_tool --output "$ref" "$1"
  status_is 0
  cp "$out" "$case_dir/ref-stdout.txt"
  mv "$work/Duoptix.log" "$case_dir/ref-log.txt"
}

# The installed copy NAME is the very file --output wrote, and the run said
# and logged what --output's did, with the copy's place in the game's
# folder and no line on how to install it.
installed_as_output() {  # NAME
  [ -f "$packs/$1" ] || { fail "no $1 in the game's folder: $(ls -A "$packs" 2>&1 | tr '\n' ' ')"; return; }
  cmp -s "$packs/$1" "$ref/$1" || fail "$1 is not the copy --output writes"
  grep -v '^Install it in the game' "$case_dir/ref-stdout.txt" | sed "s|^Converted copy: $ref/|Converted copy: $packs/|" |
    diff - "$out" >"$case_dir/console.diff" || fail "console differs from --output's: $(head -6 "$case_dir/console.diff" | tr '\n' '|')"
  [ "$(tail -1 "$out")" = "Log: $work/Duoptix.log" ] || fail "closing line: $(tail -1 "$out")"
  cmp -s "$work/Duoptix.log" "$case_dir/ref-log.txt" || fail "the log differs from --output's"
  [ ! -s "$err" ] || fail "stderr: $(head -3 "$err")"
}

# The entries of ARCHIVE: the shaders under PACK-DIR, each its converted
# text; the files WANT-EXTRA beside them; folders; and nothing else, no
# originals.
holds_conversion() {  # ARCHIVE PACK-DIR WANT-EXTRA...
  python3 - "$expected" "$@" <<'EOF' || fail "$(basename "$1"): not the converted pack"
import os, sys, zipfile
expected, path, pack_dir, extra = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]
with zipfile.ZipFile(path) as archive:
    names = sorted(n for n in archive.namelist() if not n.endswith("/"))
    shaders = [pack_dir + n for n in os.listdir(expected)]
    want = sorted(shaders + extra)
    if names != want:
        sys.exit(f"entries {names}, want {want}")
    for entry in shaders:
        with open(os.path.join(expected, entry[len(pack_dir):]), "rb") as f:
            if archive.read(entry) != f.read():
                sys.exit(f"{entry} is not the conversion")
EOF
}

# --- scenarios ---------------------------------------------------------------

# The download's .zip goes into the game's folder as its converted copy,
# the .zip itself only read, nothing left beside it.
test_a_zip() {
  new_case
  game
  reference "$dl/VORDEL.zip"
  local before
  before=$(cd "$dl" && find . -type f -exec cksum {} + | sort)
  run_tool --install ../dl/VORDEL.zip
  status_is 0
  installed_as_output VORDEL-3D.zip
  python3 "$src/tests/zip/zips.py" check-copy "$dl/VORDEL.zip" "$packs/VORDEL-3D.zip" "$expected" "$list" \
    VORDEL-10.1/shaders/ >"$case_dir/check.txt" 2>&1 || fail "the copy: $(head -5 "$case_dir/check.txt" | tr '\n' '|')"
  [ "$(cd "$dl" && find . -type f -exec cksum {} + | sort)" = "$before" ] || fail "the download changed"
  [ "$(ls -A "$packs")" = VORDEL-3D.zip ] || fail "the game's folder holds: $(ls -A "$packs" | tr '\n' ' ')"
}

# A folder goes in as --output makes it into a .zip: every file of the
# pack's folder, shaders/ at the root; the folder is only read.
test_a_folder() {
  new_case
  game
  reference "$dl/VORDEL-10.1"
  local before
  before=$(cd "$dl" && find . -printf '%p %y %m %s %T@\n' | sort && find . -type f -exec cksum {} + | sort)
  run_tool --install ../dl/VORDEL-10.1
  status_is 0
  installed_as_output VORDEL-10.1-3D.zip
  holds_conversion "$packs/VORDEL-10.1-3D.zip" shaders/ readme.txt
  [ "$(cd "$dl" && find . -printf '%p %y %m %s %T@\n' | sort && find . -type f -exec cksum {} + | sort)" = "$before" ] ||
    fail "the download changed"
}

# Converted in place, a pack's closing line names the command that installs
# it; run as written, it puts the converted shaders in as they are, and
# the originals stay out.
test_a_folder_converted_in_place() {
  new_case
  game
  run_tool ../dl/VORDEL-10.1
  status_is 0
  local command
  command=$(tail -1 "$out")
  [ "$command" = 'Install it in the game with: duoptix --install ../dl/VORDEL-10.1' ] ||
    { fail "closing line: $command"; return; }
  [ -d "$dl/VORDEL-10.1/shaders/duoptix-originals" ] || fail "no originals kept"
  mkdir "$case_dir/bin"
  ln -s "$app/$exe_name" "$case_dir/bin/duoptix"
  run_with env HOME="$home" PATH="$case_dir/bin:$PATH" bash -c "${command#*: }"
  status_is 0
  ! grep -q 'converted to Stereo 3D!' "$out" && grep -q -x -F \
    '0 converted, 12 already converted, 0 not found, 0 could not be read, 0 could not be written.' "$out" ||
    fail "the install did not take the converted shaders as they are: $(tail -4 "$out" | tr '\n' '|')"
  holds_conversion "$packs/VORDEL-10.1-3D.zip" shaders/ readme.txt
  # Nothing converted; the originals left out are said, and logged.
  grep -q -x -F 'Left out of the copy: shaders/duoptix-originals/: the originals of a conversion in place, which a converted copy does not need: it is undone by deleting it' "$out" ||
    fail "the originals left out unsaid: $(tail -4 "$out" | tr '\n' '|')"
  [ "$(tail -2 "$out" | head -1)" = "Converted copy: $packs/VORDEL-10.1-3D.zip" ] || fail "closing line of the install: $(tail -2 "$out")"
}

# Several packs in one call, each as if alone: a .zip, a folder, and one
# that is not there, which fails alone.
test_several_packs_at_once() {
  new_case
  game
  run_tool --install ../dl/VORDEL.zip ../nowhere ../dl/VORDEL-10.1/shaders
  status_is 2
  holds_conversion "$packs/VORDEL-3D.zip" VORDEL-10.1/shaders/ VORDEL-10.1/readme.txt
  holds_conversion "$packs/VORDEL-10.1-3D.zip" shaders/
  [ "$(ls -A "$packs" | tr '\n' ' ')" = 'VORDEL-10.1-3D.zip VORDEL-3D.zip ' ] ||
    fail "the game's folder holds: $(ls -A "$packs" | tr '\n' ' ')"
  grep -q -x -F "duoptix: '../nowhere' does not exist" "$err" || fail "stderr: $(cat "$err")"
  [ "$(grep -c '^\[[123]/3\] ' "$out")" = 3 ] || fail "headings: $(grep '^\[' "$out")"
  [ "$(tail -2 "$out")" = "3 packs: 2 installed, 1 failed; see above.
Log: $work/Duoptix.log" ] || fail "closing lines: $(tail -2 "$out" | tr '\n' '|')"
  [ "$(grep -c 'converted to Stereo 3D!$' "$work/Duoptix.log")" = 24 ] || fail "the log: $(head -3 "$work/Duoptix.log")"
}

# Without the game's folder, the game has not run for this user: nothing
# is written, not even the log, and the message names the folder looked
# for, that the game makes it, and --output. Without HOME, likewise.
test_the_game_folder_missing() {
  new_case
  local before
  before=$(snapshot)
  run_tool --install ../dl/VORDEL.zip ../dl/VORDEL-10.1
  status_is 1
  [ "$(cat "$err")" = "duoptix: nothing was written: the game's folder of shader packs, $packs, is not there.
Cairnholt makes it the first time it runs: start the game once, then install again.
Until then, --output in place of --install writes the converted copy where you choose: duoptix --output FOLDER PACK" ] ||
    fail "stderr: $(cat "$err")"
  [ ! -s "$out" ] || fail "stdout: $(head -3 "$out")"
  [ "$(snapshot)" = "$before" ] || fail "something was written: $(diff <(echo "$before") <(snapshot) | head -5 | tr '\n' '|')"

  run_with env -u HOME "$app/$exe_name" --install ../dl/VORDEL.zip
  status_is 1
  [ "$(head -1 "$err")" = "duoptix: nothing was written: the game's folder of shader packs cannot be found, as HOME is not set." ] ||
    fail "without HOME: $(cat "$err")"
  [ "$(snapshot)" = "$before" ] || fail "without HOME, something was written"
}

# The game's folder without its folder of shader packs: that one is made,
# inside it, once a copy is to be written; a pack refused leaves it unmade.
test_the_game_folder_without_shaderpacks() {
  new_case "$other"
  game without-packs
  run_tool --install ../dl/VORDEL.zip
  status_is 3
  [ ! -e "$packs" ] || fail "a refused pack made the folder of shader packs"
  rm -rf "$dl/VORDEL-10.1/shaders"
  cp -R "$samples" "$dl/VORDEL-10.1/shaders"
  run_tool --install ../dl/VORDEL-10.1
  status_is 0
  holds_conversion "$packs/VORDEL-10.1-3D.zip" shaders/ readme.txt
  [ "$(ls -A "$home" "$home/.cairnholt" | tr '\n' ' ')" = "$home: .cairnholt  $home/.cairnholt: shaderpacks " ] ||
    fail "made: $(find "$home" | tr '\n' ' ')"
}

# A copy of that name in the game's folder, the user's earlier install or
# not, is never overwritten: named, with what to do, exit 2, nothing
# written, not even the log.
test_a_copy_already_there() {
  new_case
  game
  printf 'installed before\n' >"$packs/VORDEL-3D.zip"
  local before
  before=$(snapshot)
  run_tool --install ../dl/VORDEL.zip
  status_is 2
  [ "$(cat "$err")" = "duoptix: $packs/VORDEL-3D.zip already exists; nothing was written. Delete or rename it, then install again." ] ||
    fail "stderr: $(cat "$err")"
  [ "$(snapshot)" = "$before" ] || fail "something was written: $(diff <(echo "$before") <(snapshot) | head -5 | tr '\n' '|')"
}

# As run_tool, with FOLDER mounted over (read-only, or a full tmpfs) for
# the run, in a mount namespace of its own, which even root cannot write
# past. Sets skip_reason where that cannot be done.
run_tool_mounted() {  # read-only|full FOLDER ARGS...
  local how=$1 folder=$2
  shift 2
  if ! command -v unshare >/dev/null || ! command -v mount >/dev/null; then
    skip_reason="unshare or mount is not installed"
    return 1
  fi
  local mount
  case $how in
    read-only) mount='mount --bind "$f" "$f" && mount -o remount,ro,bind "$f"' ;;
    full) mount='mount -t tmpfs -o size=4k none "$f" && head -c 4096 /dev/zero >"$f/filler" 2>/dev/null; true' ;;
  esac
  run_with unshare -m sh -c "f=\$1; shift; $mount && exec \"\$@\"" \
    sh "$folder" env HOME="$home" "$app/$exe_name" "$@"
}

# A folder of shader packs that cannot be written, read-only or full, gets
# no copy and nothing half-written; the message names the copy, the
# system's reason and what to do.
test_a_shaderpacks_folder_that_cannot_be_written() {
  new_case
  game
  run_tool_mounted read-only "$packs" --install ../dl/VORDEL.zip || return
  status_is 1
  [ "$(cat "$err")" = "duoptix: $packs/VORDEL-3D.zip could not be written; nothing was written.
    Read-only file system
Make sure you may write in $packs and install again, or write the copy elsewhere with --output in place of --install." ] ||
    fail "read-only: $(cat "$err")"
  [ -z "$(ls -A "$packs")" ] || fail "read-only: left in the game's folder: $(ls -A "$packs")"
  [ ! -e "$work/Duoptix.log" ] || fail "read-only: a log for a copy not written"

  run_tool_mounted full "$packs" --install ../dl/VORDEL.zip || return
  status_is 1
  [ "$(sed -n 2p "$err")" = '    No space left on device' ] || fail "full: $(cat "$err")"
  [ -z "$(ls -A "$packs")" ] || fail "full: left in the game's folder: $(ls -A "$packs")"

  # The game's folder read-only, without its folder of shader packs: that
  # folder cannot be made, and is said as the copy is.
  rmdir "$packs"
  run_tool_mounted read-only "$home/.cairnholt" --install ../dl/VORDEL.zip || return
  status_is 1
  [ "$(sed -n 1,2p "$err")" = "duoptix: $packs/VORDEL-3D.zip could not be written; nothing was written.
    Read-only file system" ] || fail "game's folder read-only: $(cat "$err")"
  [ ! -e "$packs" ] || fail "the folder of shader packs was made"
}

# A copy of the program named with "install" is --install: given nothing,
# for the shaders folder next to it, which goes in alone, without the
# program or anything else beside it.
test_a_copy_named_install_installs() {
  new_case
  game
  local installer=$app/duoptix-install
  cp "$exe" "$installer"
  cp -R "$samples" "$app/shaders"
  run_with env HOME="$home" "$installer"
  status_is 0
  holds_conversion "$packs/app-3D.zip" shaders/
  [ -z "$(ls -A "$app/shaders" | grep -v -F -x -f "$list")" ] || fail "the shaders folder was written"
  for f in "${files[@]}"; do cmp -s "$app/shaders/$f" "$samples/$f" || fail "$f was converted in place"; done
  run_with env HOME="$home" "$installer" --output x.zip ../dl/VORDEL.zip
  status_is 2
  grep -q -x -F "Named duoptix-install, duoptix installs: its arguments come after --install." "$err" ||
    fail "no word of the name: $(cat "$err")"
  run_with env HOME="$home" "$installer" ../dl/VORDEL.zip
  status_is 0
  holds_conversion "$packs/VORDEL-3D.zip" VORDEL-10.1/shaders/ VORDEL-10.1/readme.txt
}

run_scenarios "$@"
