#!/usr/bin/env bash
# Checks that a build is reproducible: the Windows download (its zip and
# duoptix.exe) and the Linux build's duoptix come out the same, byte for
# byte, from a clone of HEAD in another folder, built with the clock
# years ahead and in another time zone. It also checks dist/SHA256SUMS
# with sha256sum -c, that no path of a source or build folder is in the
# binaries, that --version names HEAD, that after a new commit an
# incremental build names the new commit and stamps the .exe with its time
# (or with SOURCE_DATE_EPOCH, once set), and that a source archive takes
# no commit, not even that of a checkout it is unpacked in.
#
# To stay quick it reuses builds: the tree's own build-win-pkg/ (from
# scripts/package, run first) and LINUX-BUILD-DIR (default build/) if it
# is a plain Release build, else a build of its own. The tree must then
# have no uncommitted changes, as those are in its builds and not in a
# clone; where it has some, both builds come from clones of HEAD.
# Works in build-repro/. Needs git, faketime, python3, cmake and MinGW.
# usage: tests/package/reproducible.sh [LINUX-BUILD-DIR]
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
linux_build=$(realpath -m "${1:-$root/build}")
work=$root/build-repro

top=$(git -C "$root" rev-parse --show-toplevel 2>/dev/null) && [ "$top" -ef "$root" ] || {
  echo "reproducible: $root is no git checkout: there is no commit to build twice" >&2
  exit 1
}
head=$(git -C "$root" rev-parse HEAD)

failed=0
fail() {
  echo "reproducible: $*" >&2
  failed=1
}

build_linux() {  # SOURCE-DIR BUILD-DIR
  cmake -S "$1" -B "$2" -DCMAKE_BUILD_TYPE=Release -DDUOPTIX_TESTS=OFF >/dev/null
  cmake --build "$2" -j2 --target duoptix >/dev/null
}

# The shipped configuration and nothing else: what the clone builds.
plain_release() {  # BUILD-DIR
  local cache=$1/CMakeCache.txt
  [ -f "$cache" ] &&
    grep -qx 'CMAKE_BUILD_TYPE:STRING=Release' "$cache" &&
    grep -qx 'CMAKE_CXX_FLAGS:STRING=' "$cache" &&
    ! grep -q '^DUOPTIX_\(SANITIZE\|FUZZ\):BOOL=ON$' "$cache" &&
    grep -q '^CMAKE_HOME_DIRECTORY:INTERNAL='"$root"'$' "$cache"
}

pe_time_stamp() {  # EXE
  python3 -c 'import struct, sys
exe = open(sys.argv[1], "rb").read()
print(struct.unpack_from("<I", exe, struct.unpack_from("<I", exe, 0x3C)[0] + 8)[0])' "$1"
}

clone() {  # FOLDER
  rm -rf "$1"
  mkdir -p "$(dirname "$1")"
  git clone --quiet --no-hardlinks "$root" "$1"
  git -C "$1" checkout --quiet --detach "$head"
}

rm -rf "$work"
mkdir -p "$work"

if [ -z "$(git -C "$root" status --porcelain)" ]; then
  first=$root
  first_win=$root/build-win-pkg
  [ -f "$first_win/duoptix.exe" ] || { echo "reproducible: run scripts/package first" >&2; exit 1; }
  if plain_release "$linux_build"; then
    first_linux=$linux_build
  else
    first_linux=$work/first-linux
  fi
else
  echo "reproducible: the tree has uncommitted changes: both builds come from clones of HEAD"
  first=$work/first/duoptix
  clone "$first"
  first_win=$first/build-win-pkg
  first_linux=$first/build
fi
# Up to date with the tree: a no-op where scripts/package and the test
# suite have just built.
first_zip=$(bash "$first/packaging/windows/make-zip.sh" "$first_win")
build_linux "$first" "$first_linux"

# The second build: another folder, at another depth, with its own build
# folders' names, the clock 1000 days ahead and a time zone 13:45 ahead
# of UTC (a POSIX TZ string, which needs no time zone data).
second=$work/second/another/place/src
clone "$second"
echo "reproducible: building again in $second, clock and time zone moved"
moved() {
  TZ=FAR-13:45 faketime -f +1000d "$@"
}
[ "$(moved date -u +%Y)" -gt "$(date -u +%Y)" ] || { echo "reproducible: faketime moved no clock" >&2; exit 1; }
second_zip=$(moved bash "$second/packaging/windows/make-zip.sh" "$second/out-win")
moved cmake -S "$second" -B "$second/out-linux" -DCMAKE_BUILD_TYPE=Release -DDUOPTIX_TESTS=OFF >/dev/null
moved cmake --build "$second/out-linux" -j2 --target duoptix >/dev/null

echo "reproducible: SHA-256 of the first build ($first), then of the second:"
for pair in "zip|$first_zip|$second_zip" \
  "duoptix.exe|$first_win/duoptix.exe|$second/out-win/duoptix.exe" \
  "duoptix (Linux)|$first_linux/duoptix|$second/out-linux/duoptix"; do
  IFS='|' read -r what a b <<<"$pair"
  sum_a=$(sha256sum <"$a" | cut -d' ' -f1)
  sum_b=$(sha256sum <"$b" | cut -d' ' -f1)
  printf '%-16s %s %s\n' "$what" "$sum_a" "$sum_b"
  cmp -s "$a" "$b" || fail "$what differs between the two builds: $(cmp "$a" "$b" 2>&1 | head -1)"
done

# Neither folder's path, nor that of a build folder in it.
for binary in "$first_win/duoptix.exe" "$first_linux/duoptix" "$second/out-win/duoptix.exe" \
  "$second/out-linux/duoptix"; do
  for path in "$root" "$first" "$second" "$first_linux" "$first_win"; do
    if { strings -a "$binary"; strings -a -el "$binary"; } | grep -q -F "$path"; then
      fail "$binary holds the path $path"
    fi
  done
done

want="duoptix $(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$first_linux/CMakeCache.txt") (commit ${head:0:12})"
for binary in "$first_linux/duoptix" "$second/out-linux/duoptix"; do
  printed=$("$binary" --version)
  [ "$printed" = "$want" ] || fail "$binary --version printed '$printed', want '$want'"
done
echo "reproducible: duoptix --version: $want"

# The published sum: right for the zip in dist/, and that zip is the one
# both builds made (unless the tree's own changes are in it).
if [ -f "$root/dist/SHA256SUMS" ]; then
  (cd "$root/dist" && sha256sum -c SHA256SUMS) || fail "dist/SHA256SUMS does not match dist/"
  listed=$(awk -v name="$(basename "$first_zip")" '$2 == name {print $1}' "$root/dist/SHA256SUMS")
  [ -n "$listed" ] || fail "dist/SHA256SUMS does not list $(basename "$first_zip")"
  if [ "$first" = "$root" ] && [ "$listed" != "$(sha256sum <"$second_zip" | cut -d' ' -f1)" ]; then
    fail "dist/SHA256SUMS lists a zip other than the one this commit builds"
  fi
else
  fail "no dist/SHA256SUMS: run scripts/package first"
fi

# A new commit: an incremental build must not keep naming the old one,
# nor keep the old commit's time in the .exe.
GIT_COMMITTER_DATE="@$(($(git -C "$second" log -1 --format=%ct) + 1000)) +0000" \
  git -C "$second" -c user.name=repro -c user.email=repro@invalid commit --quiet --allow-empty -m next
next=$(git -C "$second" rev-parse HEAD)
next_time=$(git -C "$second" log -1 --format=%ct)
(
  unset SOURCE_DATE_EPOCH
  cmake --build "$second/out-linux" -j2 --target duoptix >/dev/null
  "$second/scripts/build-win" "$second/out-win" >/dev/null
)
printed=$("$second/out-linux/duoptix" --version)
[ "$printed" = "${want% (commit*} (commit ${next:0:12})" ] ||
  fail "after a new commit, an incremental build printed '$printed'"
stamp=$(pe_time_stamp "$second/out-win/duoptix.exe")
[ "$stamp" = "$next_time" ] ||
  fail "after a new commit, an incremental build stamped duoptix.exe $stamp, want $next_time"
# SOURCE_DATE_EPOCH, once set, wins over the commit's time.
SOURCE_DATE_EPOCH=1234567890 "$second/scripts/build-win" "$second/out-win" >/dev/null
stamp=$(pe_time_stamp "$second/out-win/duoptix.exe")
[ "$stamp" = 1234567890 ] ||
  fail "built with SOURCE_DATE_EPOCH=1234567890, duoptix.exe is stamped $stamp"

# The source outside a checkout of its own, as a source archive unpacked
# inside this checkout: it must not take this checkout's commit, and has
# no time but SOURCE_DATE_EPOCH.
unpacked=$work/unpacked
mkdir -p "$unpacked/src"
git -C "$root" archive HEAD | tar -x -C "$unpacked/src"
for epoch in '' 1234567890; do
  SOURCE_DATE_EPOCH=$epoch cmake -DSOURCE_DIR="$unpacked/src" -DOUTPUT_DIR="$unpacked/info" \
    -P "$root/cmake/write_build_info.cmake"
  grep -qx '#define DUOPTIX_COMMIT ""' "$unpacked/info/build_commit.h" ||
    fail "a source archive took a commit: $(cat "$unpacked/info/build_commit.h")"
  [ "$(cat "$unpacked/info/source_date_epoch")" = "$epoch" ] ||
    fail "a source archive with SOURCE_DATE_EPOCH='$epoch' got the time '$(cat "$unpacked/info/source_date_epoch")'"
done

if [ "$failed" != 0 ]; then
  echo "reproducible: FAILED" >&2
  exit 1
fi
echo "reproducible: the two builds are the same, byte for byte"
