#!/usr/bin/env bash
# The Windows .exe under Wine writes the very bytes the Linux build writes
# for the same pack .zip, whichever line ends its shaders have; a .zip
# dropped on the .exe (its Windows path as the only argument, nothing on
# stdin) is converted beside itself; a broken one leaves nothing behind,
# although Windows will not delete a file that is still open.
#
# usage: wine_zip.sh LINUX_EXECUTABLE WINDOWS_EXE SOURCE_DIR [SCENARIO...]
#
# Wine is set up as tests/wine/run.sh sets it up: headless, in the prefix
# WINEPREFIX names, by default the private one beside the .exe (created if
# missing), with one persistent server for all runs. A server that already
# runs for the prefix is used and left running; one this script starts, it
# stops at the end. Exit status 77 when Wine is not installed.
set -u

linux=$(realpath "$1")
exe=$(realpath "$2")
src=$(realpath "$3")
shift 3
here=$src/tests/zip
samples=$src/samples/shaders
expected=$src/samples/expected
list=$src/tests/shader_files.txt

if ! command -v wine >/dev/null || ! command -v wineserver >/dev/null; then
  echo "skip: wine is not installed"
  exit 77
fi

export WINEPREFIX=${WINEPREFIX:-$(dirname "$exe")/wineprefix}
export WINEDEBUG=${WINEDEBUG:--all}
# No Mono or Gecko: a console program needs neither, and their install
# prompts would wait for a user that nobody is.
export WINEDLLOVERRIDES='mscoree,mshtml='
unset DISPLAY WAYLAND_DISPLAY
mkdir -p "$WINEPREFIX"
# One server for all runs: one started with each would cost seconds. It
# fails when a server runs for the prefix already, which is then not ours.
own_server=
wineserver -p 2>/dev/null && own_server=1
if [ ! -e "$WINEPREFIX/system.reg" ]; then
  echo "wine: creating the prefix $WINEPREFIX"
  wineboot -i </dev/null >"$WINEPREFIX.boot.log" 2>&1 ||
    { cat "$WINEPREFIX.boot.log" >&2; exit 1; }
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/duoptix-wine-zip.XXXXXX")
cleanup() {
  rm -rf "$scratch"
  [ -z "$own_server" ] || wineserver -k 2>/dev/null || true
}
trap cleanup EXIT
# shellcheck source=../e2e/scenarios.sh
. "$src/tests/e2e/scenarios.sh"

python=$(python3 -c 'import sys; print(sys.executable)')
zips() { TMPDIR=$scratch "$python" -S "$here/zips.py" "$@"; }

new_case() {
  case_dir=$(mktemp -d "$scratch/case.XXXXXX")
  rec=$case_dir.rec
  mkdir "$rec"
  app=$case_dir/app
  work=$case_dir/work
  mkdir -p "$app" "$work"
  cp "$exe" "$app/"
}

# PACK from the sample shaders by a Python writer (always at hand);
# OPTIONS go to the staging (--prefix DIR, --crlf). Sets $pack_dir.
make_pack() {  # PACK WRITER [OPTIONS]
  local pack=$1 writer=$2
  shift 2
  local tree=$rec/tree
  rm -rf "$tree"
  pack_dir=$(zips stage "$samples" "$tree" "$@") && zips make "$writer" "$tree" "$pack" ||
    { fail "could not make the pack"; return 1; }
}

# The Linux build's copy of PACK, made in a folder of its own.
linux_copy() {  # PACK
  local dir
  dir=$(mktemp -d "$rec/linux.XXXXXX")
  cp "$1" "$dir/pack.zip"
  (cd "$dir" && "$linux" pack.zip </dev/null >stdout.txt 2>&1) || fail "the Linux build failed: $(tail -2 "$dir/stdout.txt")"
  echo "$dir/pack-3D.zip"
}

# The .exe with ARGS, started in $work with nothing on stdin, as Explorer
# starts it for a dropped file; $out holds the console text without CRs.
run_exe() {
  out=$rec/stdout.txt
  (cd "$work" && timeout 120 wine "$app/duoptix.exe" "$@" </dev/null >"$out.raw" 2>"$rec/stderr.txt")
  status=$?
  tr -d '\r' <"$out.raw" >"$out"
  wine_ran "$status" "$out" "$rec/stderr.txt"
}

winpath() { winepath -w "$1" 2>/dev/null; }

# --- scenarios ---------------------------------------------------------------

test_same_bytes_as_linux() {
  local rows=(
    'python-deflated'
    'python-deflated --crlf'
    'python-streamed --prefix VORDEL-10.1'
    'python-stored --crlf'
  )
  local row
  for row in "${rows[@]}"; do
    new_case
    local pack=$app/pack.zip
    # shellcheck disable=SC2086
    make_pack "$pack" $row || continue
    local want
    want=$(linux_copy "$pack")
    run_exe "$(winpath "$pack")"
    [ "$status" = 0 ] || { fail "$row: exit status $status: $(tail -2 "$out")"; continue; }
    cmp -s "$app/pack-3D.zip" "$want" || fail "$row: the .exe's copy differs from the Linux build's"
    zips check-copy "$pack" "$app/pack-3D.zip" "$expected" "$list" "$pack_dir" >"$rec/check.txt" ||
      fail "$row: $(head -4 "$rec/check.txt" | tr '\n' '|')"
    # The same report, in Windows line ends.
    head -13 "$out" | cmp -s - <(head -13 "$(dirname "$want")/stdout.txt") ||
      fail "$row: the report differs from the Linux build's: $(head -2 "$out" | tr '\n' '|')"
    [ "$(grep -c $'\r$' "$out.raw")" = "$(wc -l <"$out.raw")" ] || fail "$row: console lines without CR LF"
  done
}

test_dropped_pack() {
  local LANG=C.UTF-8
  export LANG
  unset LC_ALL
  new_case
  local folder="$case_dir/日本語 Пример"
  mkdir "$folder"
  local pack="$folder/VORDEL 10.1.zip"
  make_pack "$pack" python-deflated --crlf || return
  local want
  want=$(linux_copy "$pack")
  run_exe "$(winpath "$pack")"
  [ "$status" = 0 ] || { fail "exit status $status: $(tail -3 "$out")"; return; }
  local copy="$folder/VORDEL 10.1-3D.zip"
  [ -f "$copy" ] || { fail "no copy beside the pack: $(ls -A "$folder" | tr '\n' ' ')"; return; }
  cmp -s "$copy" "$want" || fail "the copy differs from the Linux build's"
  grep -q -x -F "Converted copy: $(winpath "$copy")" "$out" || fail "$(grep 'Converted copy' "$out")"
  [ -f "$work/Duoptix.log" ] || fail "no log in the working directory"
  [ "$(ls -A "$folder" | wc -l)" = 2 ] || fail "beside the pack: $(ls -A "$folder" | tr '\n' ' ')"
}

# One archive found broken before any writing, one only while its copy is
# being written (an entry other than the shaders, which are checked
# first): on Windows too, nothing is left beside it.
test_broken_pack_leaves_nothing() {
  local kind
  for kind in local-crc-differs other-deflate-garbage; do
    new_case
    zips break "$kind" "$samples" "$app/pack.zip" || { fail "$kind: could not make it"; continue; }
    local before
    before=$(ls -A "$app")
    run_exe "$(winpath "$app/pack.zip")"
    [ "$status" = 1 ] || fail "$kind: exit status $status, expected 1"
    grep -q -F 'pack.zip' "$rec/stderr.txt" || fail "$kind: the message does not name the pack"
    [ "$(ls -A "$app")" = "$before" ] || fail "$kind: left beside the pack: $(ls -A "$app" | tr '\n' ' ')"
  done
}

# A pack in the root of a drive: its folder is C:\, not C:, which is the
# current folder of drive C, and the copy goes beside it.
test_pack_in_a_drive_root() {
  new_case
  local root
  root=$(winepath -u 'C:\' 2>/dev/null) && [ -d "$root" ] || { fail "no drive C"; return; }
  local name
  name=duoptix-root-$$-$RANDOM
  make_pack "$root/$name.zip" python-deflated || return
  run_exe "C:\\$name.zip"
  [ "$status" = 0 ] || fail "exit status $status: $(tail -3 "$out")"
  [ -f "$root/$name-3D.zip" ] || fail "no copy in the root: $(ls "$root" | grep "$name" | tr '\n' ' ')"
  grep -q -x -F "Converted copy: C:\\$name-3D.zip" "$out" || fail "$(grep -i -A1 'converted copy\|flushed' "$out")"
  rm -f "$root/$name.zip" "$root/$name-3D.zip"
}

# A folder made into a .zip: the .exe writes the very bytes the Linux
# build writes, whatever folder each is started in.
test_folder_to_zip_same_bytes_as_linux() {
  new_case
  local pack=$app/VORDEL-10.1
  mkdir -p "$pack/textures"
  cp -R "$samples" "$pack/shaders"
  printf 'Read me\r\n' >"$pack/README.md"
  printf '\x89PNG\0\1\2' >"$pack/textures/noise.png"
  # Times as the archive keeps them: to the second, rounded down, and
  # without an extended timestamp before 1970.
  printf 'old' >"$pack/textures/half-a-second-before-1970.png"
  touch -d '1969-12-31 23:59:59.5 UTC' "$pack/textures/half-a-second-before-1970.png"
  printf 'older' >"$pack/textures/a-day-before-1970.png"
  touch -d '1969-12-31 00:00:00.25 UTC' "$pack/textures/a-day-before-1970.png"
  printf 'new' >"$pack/textures/half-a-second-after-1970.png"
  touch -d '1970-01-01 00:00:00.5 UTC' "$pack/textures/half-a-second-after-1970.png"
  (cd "$work" && "$linux" --output "$rec/linux.zip" "$pack" </dev/null >"$rec/linux.txt" 2>&1) ||
    { fail "the Linux build failed: $(tail -2 "$rec/linux.txt")"; return; }
  run_exe --output "$(winpath "$app")" "$(winpath "$pack")"
  [ "$status" = 0 ] || { fail "exit status $status: $(tail -3 "$out")"; return; }
  cmp -s "$app/VORDEL-10.1-3D.zip" "$rec/linux.zip" || fail "the .exe's archive differs from the Linux build's"
}

# A folder converted in place, its originals inside it: the .exe leaves
# them out of the .zip with the line the Linux build says, and writes the
# same bytes.
test_folder_to_zip_leaves_out_the_originals_as_linux() {
  new_case
  local pack=$app/VORDEL-10.1
  mkdir -p "$pack" && cp -R "$samples" "$pack/shaders"
  (cd "$work" && "$linux" "$pack/shaders" </dev/null >"$rec/in-place.txt" 2>&1) ||
    { fail "the Linux build did not convert in place: $(tail -2 "$rec/in-place.txt")"; return; }
  [ -f "$pack/shaders/duoptix-originals/Duoptix.record" ] || { fail "no originals kept"; return; }
  (cd "$work" && "$linux" --output "$rec/linux.zip" "$pack" </dev/null >"$rec/linux.txt" 2>&1) ||
    { fail "the Linux build failed: $(tail -2 "$rec/linux.txt")"; return; }
  run_exe --output "$(winpath "$app")" "$(winpath "$pack")"
  [ "$status" = 0 ] || { fail "exit status $status: $(tail -3 "$out")"; return; }
  local line='Left out of the copy: shaders/duoptix-originals/: the originals of a conversion in place, which a converted copy does not need: it is undone by deleting it'
  grep -q -x -F "$line" "$rec/linux.txt" || fail "the Linux build said: $(grep '^Left out' "$rec/linux.txt" | tr '\n' '|')"
  [ "$(grep '^Left out of the copy: ' "$out")" = "$line" ] || fail "the .exe said: $(grep '^Left out' "$out" | tr '\n' '|')"
  cmp -s "$app/VORDEL-10.1-3D.zip" "$rec/linux.zip" || fail "the .exe's archive differs from the Linux build's"
}

# Names that Windows will not make are left out by the .exe as by the
# Linux build, with the same lines, and the archives are the same bytes.
test_folder_to_zip_leaves_out_what_windows_refuses() {
  new_case
  local pack=$app/VORDEL-10.1
  mkdir -p "$pack" && cp -R "$samples" "$pack/shaders"
  (
    cd "$pack" || exit 1
    touch CON aux.txt 'notes.' 'trail ' 'q?x' 'lt<gt' 'a:b' shaders/Com1.fsh console.txt
    mkdir LPT9 && touch LPT9/inner.md
  ) || { fail "could not make the names"; return; }
  (cd "$work" && "$linux" --output "$rec/linux.zip" "$pack" </dev/null >"$rec/linux.txt" 2>&1) ||
    { fail "the Linux build failed: $(tail -2 "$rec/linux.txt")"; return; }
  run_exe --output "$(winpath "$app")" "$(winpath "$pack")"
  [ "$status" = 0 ] || { fail "exit status $status: $(tail -3 "$out")"; return; }
  [ "$(grep -c '^Left out of the copy: ' "$rec/linux.txt")" = 9 ] ||
    fail "the Linux build left out: $(grep '^Left out' "$rec/linux.txt" | tr '\n' '|')"
  [ "$(grep '^Left out of the copy: ' "$out")" = "$(grep '^Left out of the copy: ' "$rec/linux.txt")" ] ||
    fail "the .exe left out: $(grep '^Left out' "$out" | tr '\n' '|')"
  cmp -s "$app/VORDEL-10.1-3D.zip" "$rec/linux.zip" || fail "the .exe's archive differs from the Linux build's"
}

# A pack named like a device ("nul.zip") is a file all the same: the .exe
# reads it, dropped or named from its folder, and writes the bytes the
# Linux build writes.
test_pack_named_like_a_device() {
  new_case
  make_pack "$app/nul.zip" python-deflated || return
  local dir=$rec/linux
  mkdir "$dir" && cp "$app/nul.zip" "$dir/" &&
    (cd "$dir" && "$linux" nul.zip </dev/null >stdout.txt 2>&1) ||
    { fail "the Linux build failed: $(tail -2 "$dir/stdout.txt")"; return; }
  run_exe "$(winpath "$app/nul.zip")"
  [ "$status" = 0 ] || fail "dropped: exit status $status: $(tail -3 "$out")"
  cmp -s "$app/nul-3D.zip" "$dir/nul-3D.zip" || fail "dropped: the .exe's copy differs from the Linux build's"
  grep -q -x -F "Converted copy: $(winpath "$app")\\nul-3D.zip" "$out" || fail "dropped: $(grep -i 'copy' "$out")"
  cp "$app/nul.zip" "$work/Aux.Zip"
  run_exe Aux.Zip
  [ "$status" = 0 ] || fail "from its folder: exit status $status: $(tail -3 "$out")"
  cmp -s "$work/Aux-3D.zip" "$dir/nul-3D.zip" || fail "from its folder: the .exe's copy differs from the Linux build's"
}

# Several packs dropped on the .exe at once: each converted as if alone,
# under a heading, with one log.
test_two_packs_dropped_at_once() {
  new_case
  make_pack "$app/one.zip" python-deflated || return
  make_pack "$app/two.zip" python-stored --crlf || return
  run_exe "$(winpath "$app/one.zip")" "$(winpath "$app/two.zip")"
  [ "$status" = 0 ] || { fail "exit status $status: $(tail -3 "$out")"; return; }
  [ -f "$app/one-3D.zip" ] && [ -f "$app/two-3D.zip" ] || fail "copies: $(ls -A "$app" | tr '\n' ' ')"
  [ "$(grep -c '^\[[12]/2\] ' "$out")" = 2 ] || fail "headings: $(grep '^\[' "$out")"
  [ "$(grep -c '^Converted copy: ' "$out")" = 2 ] || fail "stdout: $(cat "$out")"
  [ "$(grep -c 'converted to Stereo 3D!' "$work/Duoptix.log")" = 24 ] || fail "the log: $(head -3 "$work/Duoptix.log")"
}

run_scenarios "$@"
