#!/usr/bin/env bash
# The scenario driver against a stand-in for Wine that fails the way Wine
# fails: a case whose run fails so once is named as a Wine failure and
# passes when run again; one that fails so every time fails; one that fails
# in the program's own words shows them and is not run again; and without
# Wine nothing is run again. The stand-in runs the Linux build otherwise.
#
# usage: wine_retry.sh EXECUTABLE SOURCE_DIR
set -u

exe=$(realpath "$1")
src=$(realpath "$2")
dir=$(mktemp -d "${TMPDIR:-/tmp}/duoptix-wine-retry.XXXXXX")
trap 'rm -rf "$dir"' EXIT

# e2e.sh knows Wine by its runner's name.
mkdir "$dir/bin"
cat >"$dir/bin/wine" <<'EOF'
#!/bin/sh
# The first $FAILS calls end in status 1, with what $KIND says on stderr.
calls=$(($(cat "$CALLS") + 1))
echo $calls >"$CALLS"
if [ $calls -le "$FAILS" ]; then
  case $KIND in
    words) echo 'wine: could not load kernel32.dll, status c0000135' >&2 ;;
    program) echo 'duoptix: the pack is on fire' >&2 ;;
  esac
  exit 1
fi
exec "$@"
EOF
chmod +x "$dir/bin/wine"
ln -s wine "$dir/bin/runner"

scenario=test_screens_text  # one run of the program
bad=0

# Runs the scenario with the stand-in named RUNNER failing its first FAILS
# calls as KIND says; leaves the driver's output in $out, its status in
# $status and the stand-in's calls in $calls.
drive() {  # RUNNER KIND FAILS
  echo 0 >"$dir/calls"
  out=$(KIND=$2 FAILS=$3 CALLS=$dir/calls DUOPTIX_RUNNER=$dir/bin/$1 \
    bash "$src/tests/e2e/e2e.sh" "$exe" "$src" $scenario 2>&1)
  status=$?
  calls=$(cat "$dir/calls")
}

expect() {  # WHAT TEST...
  local what=$1
  shift
  if ! "$@"; then
    echo "FAIL $what: $*"
    sed 's/^/  | /' <<<"$out"
    bad=1
  fi
}
says() { grep -q -x -F "$1" <<<"$out"; }
not_says() { ! grep -q -F "$1" <<<"$out"; }

drive wine empty 1
expect "an empty screen once" [ "$status/$calls" = 0/2 ]
expect "an empty screen once" says \
  "wine failure in $scenario: exit status 1 with an empty screen and nothing on stderr; retrying"
expect "an empty screen once" says "ok   $scenario"

drive wine words 2
expect "Wine's words twice" [ "$status/$calls" = 1/2 ]
expect "Wine's words twice" says \
  "wine failure in $scenario: exit status 1, and Wine said: wine: could not load kernel32.dll, status c0000135; retrying"
expect "Wine's words twice" says "FAIL $scenario"
expect "Wine's words twice" says "       wine: could not load kernel32.dll, status c0000135"

drive wine program 1
expect "the program's words" [ "$status/$calls" = 1/1 ]
expect "the program's words" not_says "wine failure"
expect "the program's words" says "FAIL $scenario"
expect "the program's words" says "     stderr of a run that exited 1:"
expect "the program's words" says "       duoptix: the pack is on fire"

drive runner empty 1
expect "an empty screen without Wine" [ "$status/$calls" = 1/1 ]
expect "an empty screen without Wine" not_says "wine failure"
expect "an empty screen without Wine" not_says "stderr of"

[ $bad = 0 ] && echo "ok"
exit $bad
