#!/usr/bin/env bash
# Cross-builds duoptix.exe in BUILD-DIR and puts it, its copies restore.exe
# and install.exe, README.txt and the sample pack into
# BUILD-DIR/duoptix-<version>-windows-x64.zip, unchecked: scripts/package
# checks it before it goes to dist/. Prints the zip's path.
#
# The zip is the same, byte for byte, wherever and whenever it is built
# from one commit: every time in it is the one the build took for the
# .exe's PE header (SOURCE_DATE_EPOCH, or else the commit's time), its
# entries come in a fixed order with fixed attributes, and the .exe has no
# path of the build in it.
# usage: packaging/windows/make-zip.sh BUILD-DIR
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=$1
stage=$build/package

"$root/scripts/build-win" "$build" >/dev/null

# project() in CMakeLists.txt is where the version lives; the build that
# made the .exe has it in its cache.
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || { echo "package: no project version in $build/CMakeCache.txt" >&2; exit 1; }
epoch=$(cat "$build/build_info/source_date_epoch")
[ -n "$epoch" ] || {
  echo "package: no time for the zip's entries: build from a git checkout, or set SOURCE_DATE_EPOCH" >&2
  exit 1
}
name=duoptix-$version-windows-x64.zip

mapfile -t shader_files <"$root/tests/shader_files.txt"
entries=(duoptix.exe restore.exe install.exe README.txt "${shader_files[@]/#/samples/shaders/}")
rm -rf "$stage"
mkdir -p "$stage/samples/shaders"
cp "$build/duoptix.exe" "$stage/"
# The same program, under a name that makes it restore: a folder dropped on
# it reaches it as on duoptix.exe, where a batch file would have the
# command interpreter misread it.
cp "$build/duoptix.exe" "$stage/restore.exe"
# And under one that makes it install into the game's folder of shader
# packs what is dropped on it.
cp "$build/duoptix.exe" "$stage/install.exe"
# Windows users read it in Notepad, whose older versions need CR LF. It
# names the zip it comes in.
sed -e 's/\r*$/\r/' -e "s/@VERSION@/$version/g" "$root/packaging/windows/README.txt" \
  >"$stage/README.txt"
for f in "${shader_files[@]}"; do
  cp "$root/samples/shaders/$f" "$stage/samples/shaders/"
done

# A zip entry keeps the file's time as local time, and its permission
# bits: both are set here rather than left to the clock, the time zone and
# the umask of the machine. -X leaves out owners and the extra time
# fields, -D the folders' own entries; the entries come in the list's order.
(
  cd "$stage"
  chmod 0644 "${entries[@]}"
  export TZ=UTC
  touch -d "@$epoch" "${entries[@]}"
  # zip adds to an archive that already exists, so always start afresh.
  rm -f "$build/$name"
  zip -q -X -D "$build/$name" "${entries[@]}"
)
echo "$build/$name"
