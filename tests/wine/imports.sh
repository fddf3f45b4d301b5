#!/usr/bin/env bash
# Fails if the executable imports a DLL that a plain Windows does not ship,
# such as libstdc++-6.dll or libwinpthread-1.dll from a non-static link.
# usage: imports.sh EXECUTABLE
set -euo pipefail

exe=$1
dlls=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p')
[ -n "$dlls" ] || { echo "imports: no DLL names found in $exe" >&2; exit 1; }

bad=0
while read -r dll; do
  case ${dll,,} in
    kernel32.dll|user32.dll|advapi32.dll|shell32.dll|ole32.dll|ws2_32.dll|\
    msvcrt.dll|ucrtbase.dll|api-ms-win-*.dll) echo "imports: $dll" ;;
    *) echo "imports: $dll is not part of Windows" >&2; bad=1 ;;
  esac
done <<<"$dlls"
exit $bad
