#!/usr/bin/env bash
# Runs the end-to-end scenarios against the Windows executable under Wine,
# headless, in a private Wine prefix beside the executable, then the
# scenarios that only Windows has (windows.sh).
# usage: run.sh EXECUTABLE [SCENARIO...]
set -euo pipefail

exe=$(realpath "$1")
shift
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
e2e=$root/tests/e2e/e2e.sh
windows=$root/tests/wine/windows.sh

bash "$root/tests/wine/imports.sh" "$exe"

# Each named scenario goes to the script that has it: either script would
# take a name it does not know for a scenario that passed.
e2e_selected=()
windows_selected=()
for scenario in "$@"; do
  if grep -q -x "$scenario() {" "$e2e"; then
    e2e_selected+=("$scenario")
  elif grep -q -x "$scenario() {" "$windows"; then
    windows_selected+=("$scenario")
  else
    echo "run.sh: no scenario $scenario" >&2
    exit 2
  fi
done

# The stand-ins for another program that holds a shader open, and for the
# user who presses Ctrl+C; windows.sh finds the second beside the first.
for helper in hold_file ctrl_c; do
  if [ ! "$(dirname "$exe")/$helper.exe" -nt "$root/tests/wine/$helper.cpp" ]; then
    x86_64-w64-mingw32-g++ -std=c++17 -O2 -Wall -Wextra -Wpedantic -Werror \
      -static -s -o "$(dirname "$exe")/$helper.exe" "$root/tests/wine/$helper.cpp" -lshell32
  fi
done
holder=$(dirname "$exe")/hold_file.exe

export WINEPREFIX=$(dirname "$exe")/wineprefix
export WINEDEBUG=-all
# No Mono or Gecko: a console program needs neither, and their install
# prompts would wait for a user that CI does not have.
export WINEDLLOVERRIDES='mscoree,mshtml='
unset DISPLAY WAYLAND_DISPLAY

# One server for the whole run: each scenario starts the program and its
# command interpreter many times, and a server started with each of them
# would cost seconds. It must also outlive the file-size limit that one
# scenario sets, or it would save the registry under that limit.
mkdir -p "$WINEPREFIX"
wineserver -p
trap 'wineserver -k || true' EXIT
if [ ! -e "$WINEPREFIX/system.reg" ]; then
  echo "wine: creating the prefix $WINEPREFIX"
  wineboot -i </dev/null >"$WINEPREFIX.boot.log" 2>&1 ||
    { cat "$WINEPREFIX.boot.log" >&2; exit 1; }
fi

status=0
if [ $# = 0 ] || [ ${#e2e_selected[@]} -gt 0 ]; then
  DUOPTIX_RUNNER=wine DUOPTIX_EOL=crlf bash "$e2e" "$exe" "$root" \
    "${e2e_selected[@]}" || status=1
fi
if [ $# = 0 ] || [ ${#windows_selected[@]} -gt 0 ]; then
  bash "$windows" "$exe" "$holder" "$root" "${windows_selected[@]}" || status=1
fi
exit $status
