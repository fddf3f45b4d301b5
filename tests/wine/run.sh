#!/usr/bin/env bash
# Runs the end-to-end scenarios against the Windows executable under Wine,
# headless, in a private Wine prefix beside the executable.
# usage: run.sh EXECUTABLE [SCENARIO...]
set -euo pipefail

exe=$(realpath "$1")
shift
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)

bash "$root/tests/wine/imports.sh" "$exe"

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

DUOPTIX_RUNNER=wine DUOPTIX_EOL=crlf bash "$root/tests/e2e/e2e.sh" "$exe" "$root" "$@"
