#!/usr/bin/env bash
# Runs every command of README.md's Examples section as it is written, in
# the order written, from one folder that holds a copy of the sample pack's
# `shaders` folder and VORDEL.zip, a .zip of it made with Python's zipfile,
# with the built program on PATH as `duoptix` and HOME at a folder of the
# test's own, where the game has made its folder of shader packs. Each example is a fenced
# ```sh block; each must exit 0 and leave what its text says it leaves.
# An example that no check here knows fails the test, so a new one gets a
# check with it.
#
# usage: examples.sh DUOPTIX SOURCE-ROOT
set -uo pipefail

bin=$1
root=$2
readme=$root/README.md
samples=$root/samples/shaders
expected=$root/samples/expected

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin" "$work/pack"
ln -s "$(readlink -f "$bin")" "$work/bin/duoptix"
export PATH="$work/bin:$PATH"
pack=$work/pack
export HOME=$work/home
shaderpacks=$HOME/.cairnholt/shaderpacks
mkdir -p "$shaderpacks"

# The examples: the fenced sh blocks between "## Examples" and the next
# second-level heading, each block one example, its lines joined by NUL
# so that one of several lines stays whole.
examples=()
while IFS= read -r -d '' block; do
  examples+=("$block")
done < <(awk '
  /^## / { inside = ($0 == "## Examples"); next }
  !inside { next }
  /^```sh$/ { fenced = 1; block = ""; next }
  /^```$/ && fenced { fenced = 0; printf "%s%c", block, 0; next }
  fenced { block = block (block == "" ? "" : "\n") $0 }
' "$readme")
[ ${#examples[@]} -gt 0 ] || { echo "FAIL: no examples found in $readme" >&2; exit 1; }

cp -R "$samples" "$pack/shaders"
(cd "$pack" && python3 - <<'EOF'
import os, zipfile
with zipfile.ZipFile("VORDEL.zip", "w", zipfile.ZIP_DEFLATED) as archive:
    for name in sorted(os.listdir("shaders")):
        archive.write(os.path.join("shaders", name), "shaders/" + name)
EOF
) || { echo "FAIL: could not make VORDEL.zip" >&2; exit 1; }

# Every file under the pack's folder with its bytes' sum, to show that a
# command wrote nothing.
snapshot() {
  (cd "$pack" && find . -type f -print0 | sort -z | xargs -0 sha256sum)
}

# Whether the twelve shaders in folder $1 are the bytes of folder $2.
same_shaders() {
  local name
  for name in $(ls "$samples"); do
    cmp -s "$1/$name" "$2/$name" || return 1
  done
}

# Whether the shader entries of archive $1 hold the expected conversion,
# under shaders/ at its root.
zip_holds_conversion() {
  python3 - "$1" "$expected" <<'EOF'
import os, sys, zipfile
archive = zipfile.ZipFile(sys.argv[1])
names = set(archive.namelist())
for name in os.listdir(sys.argv[2]):
    entry = "shaders/" + name
    if entry not in names:
        sys.exit(f"{entry} is not in {sys.argv[1]}")
    with open(os.path.join(sys.argv[2], name), "rb") as want:
        if archive.read(entry) != want.read():
            sys.exit(f"{entry} is not the conversion")
EOF
}

out=$work/stdout
err=$work/stderr
run_example() {  # COMMAND: runs it in the pack's folder; its status
  (cd "$pack" && bash -c "$1") >"$out" 2>"$err"
}

# Convert a pack folder: converted in place, originals and record kept
# inside it, in duoptix-originals, nothing beside it but the log in the
# current folder; again, nothing converts twice.
check_folder() {
  same_shaders "$pack/shaders" "$expected" ||
    fail "$1: the shaders are not the conversion"
  same_shaders "$pack/shaders/duoptix-originals" "$samples" ||
    fail "$1: shaders/duoptix-originals does not hold the originals"
  [ -f "$pack/shaders/duoptix-originals/Duoptix.record" ] ||
    fail "$1: no Duoptix.record in shaders/duoptix-originals"
  [ "$(ls -A "$pack" | tr '\n' ' ')" = 'Duoptix.log VORDEL.zip shaders ' ] ||
    fail "$1: written beside the pack: $(ls -A "$pack" | tr '\n' ' ')"
  [ -s "$pack/Duoptix.log" ] || fail "$1: no Duoptix.log in the current folder"
  local before
  before=$(snapshot)
  run_example "$1" || fail "$1, run again: exit status $?"
  grep -q '^0 converted, 12 already converted' "$out" ||
    fail "$1, run again: did not skip every file: $(cat "$out")"
  [ "$(snapshot | grep -v ' ./Duoptix.log$')" = "$(echo "$before" | grep -v ' ./Duoptix.log$')" ] ||
    fail "$1, run again: changed the pack"
}

# Convert a pack .zip: the copy beside it, the .zip only read, an existing
# copy never overwritten.
check_zip() {
  cmp -s "$pack/VORDEL.zip" "$work/VORDEL.zip" ||
    fail "$1: VORDEL.zip changed"
  [ -f "$pack/VORDEL-3D.zip" ] || { fail "$1: no VORDEL-3D.zip beside it"; return; }
  zip_holds_conversion "$pack/VORDEL-3D.zip" || fail "$1: the copy is wrong"
  local sum status=0
  sum=$(sha256sum <"$pack/VORDEL-3D.zip")
  run_example "$1" || status=$?
  [ "$status" -eq 2 ] || fail "$1, run again: exit status $status, not 2"
  [ "$(sha256sum <"$pack/VORDEL-3D.zip")" = "$sum" ] ||
    fail "$1, run again: the existing copy was overwritten"
}

# Install a pack .zip: its converted copy in the game's folder of shader
# packs, the .zip only read, nothing beside it, an existing copy never
# overwritten.
check_install() {
  cmp -s "$pack/VORDEL.zip" "$work/VORDEL.zip" ||
    fail "$1: VORDEL.zip changed"
  [ -f "$shaderpacks/VORDEL-3D.zip" ] || { fail "$1: no VORDEL-3D.zip in $shaderpacks"; return; }
  zip_holds_conversion "$shaderpacks/VORDEL-3D.zip" || fail "$1: the copy is wrong"
  [ "$(snapshot | grep -v ' ./Duoptix.log$')" = "$(echo "$before" | grep -v ' ./Duoptix.log$')" ] ||
    fail "$1: wrote beside the pack"
  local sum status=0
  sum=$(sha256sum <"$shaderpacks/VORDEL-3D.zip")
  run_example "$1" || status=$?
  [ "$status" -eq 2 ] || fail "$1, run again: exit status $status, not 2"
  [ "$(sha256sum <"$shaderpacks/VORDEL-3D.zip")" = "$sum" ] ||
    fail "$1, run again: the existing copy was overwritten"
}

# Make a converted .zip of a folder: the named .zip with shaders/ at its
# root, as in a downloaded pack, so without the originals that a
# conversion in place keeps inside the folder; the folder as it was.
check_output() {
  local target
  target=$(sed -n 's/.*--output \([^ ]*\).*/\1/p' <<<"$1")
  [ -f "$pack/$target" ] || { fail "$1: no $target"; return; }
  zip_holds_conversion "$pack/$target" || fail "$1: $target is wrong"
  if [ -d "$pack/shaders/duoptix-originals" ]; then
    python3 -c 'import sys, zipfile; sys.exit(any("duoptix-originals" in n for n in zipfile.ZipFile(sys.argv[1]).namelist()))' \
      "$pack/$target" || fail "$1: $target holds the originals"
    grep -q '^Left out of the copy: shaders/duoptix-originals/: ' "$out" ||
      fail "$1: did not say the originals were left out: $(cat "$out")"
  fi
  [ "$(cd "$pack" && find shaders -type f -print0 | sort -z | xargs -0 sha256sum)" = "$folder_before" ] ||
    fail "$1: the folder changed"
}

# Undo: the originals back in shaders, shaders/duoptix-originals removed.
check_restore() {
  same_shaders "$pack/shaders" "$samples" ||
    fail "$1: the shaders are not the originals"
  [ ! -e "$pack/shaders/duoptix-originals" ] || fail "$1: shaders/duoptix-originals is still there"
  grep -q '^Every original is back' "$out" ||
    fail "$1: did not say every original is back: $(cat "$out")"
}

# Check: nothing written, not even the log, and a verdict.
check_check() {
  [ "$(snapshot)" = "$before" ] || fail "$1: wrote something"
  grep -q '^Verdict: ' "$out" || fail "$1: no verdict: $(cat "$out")"
}

# Diff: nothing written; patch -p1 in a copy of the folder gives the
# conversion.
check_diff() {
  [ "$(snapshot)" = "$before" ] || fail "$1: wrote something"
  mkdir "$work/patched"
  cp -R "$pack/shaders" "$work/patched/shaders"
  (cd "$work/patched" && patch -p1 --quiet <"$out") ||
    { fail "$1: patch -p1 did not apply the diff"; return; }
  same_shaders "$work/patched/shaders" "$expected" ||
    fail "$1: the diff applied does not give the conversion"
}

cp "$pack/VORDEL.zip" "$work/VORDEL.zip"
declare -A seen=()
for example in "${examples[@]}"; do
  case $example in
    *--restore*) kind=restore ;;
    *--check*) kind=check ;;
    *--diff*) kind=diff ;;
    *--install*) kind=install ;;
    *--output*) kind=output ;;
    *.zip) kind=zip ;;
    "duoptix shaders") kind=folder ;;
    *) fail "no check for the example: $example"; continue ;;
  esac
  seen[$kind]=1
  if [ "$kind" = restore ] && [ ! -e "$pack/shaders/duoptix-originals" ]; then
    fail "$example: nothing converted in place before it to undo"
    continue
  fi
  before=$(snapshot)
  folder_before=$(cd "$pack" && find shaders -type f -print0 | sort -z | xargs -0 sha256sum)
  status=0
  run_example "$example" || status=$?
  if [ "$status" -ne 0 ]; then
    fail "$example: exit status $status"
    sed 's/^/    /' "$err" >&2
    continue
  fi
  echo "ok: $example"
  "check_$kind" "$example"
done

for kind in folder zip install output restore check diff; do
  [ -n "${seen[$kind]:-}" ] || fail "no example of the task: $kind"
done

[ "$failures" -eq 0 ] || { echo "$failures failures" >&2; exit 1; }
echo "every example of README.md ran as written"
