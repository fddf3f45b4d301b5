#!/usr/bin/env bash
# Makes zip archives with every zip writer on this machine, copies each with
# zip_copy (entries raw, *.txt rewritten in capitals) and has READER check
# the copy, and an archive of brand-new entries (zip_copy --new) as well.
# Exits 77 (skipped) if READER is not installed; writers that are not
# installed are left out.
# usage: interop.sh READER ZIP_COPY
#   READER: unzip, python, 7z, bsdtar or java
set -uo pipefail
reader=$1
zip_copy=$2
here=$(cd "$(dirname "$0")" && pwd)

have() { command -v "$1" >/dev/null 2>&1; }
sevenzip=$(command -v 7zz || command -v 7z || command -v 7za || true)
case $reader in
  unzip | bsdtar | java) have "$reader" || { echo "SKIP: no $reader"; exit 77; } ;;
  python) have python3 || { echo "SKIP: no python3"; exit 77; } ;;
  7z) [ -n "$sevenzip" ] || { echo "SKIP: no 7-Zip"; exit 77; } ;;
  *) echo "unknown reader $reader"; exit 2 ;;
esac

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
src=$work/src
made=$work/made
mkdir -p "$src/shaders" "$src/textures" "$made" "$work/copies"

# Text that compresses, text copied raw, bytes that do not compress, and an
# empty file.
for i in $(seq 1 2000); do echo "uniform vec3 light$i; // line $i"; done >"$src/shaders/composite.txt"
printf 'void main() { gl_FragColor = vec4(0.0); }\n' >"$src/shaders/final.fsh"
printf 'a small note\n' >"$src/notes.txt"
: >"$src/empty.txt"
if have python3; then
  python3 -c 'import random, sys; random.seed(7); sys.stdout.buffer.write(bytes(random.getrandbits(8) for _ in range(60000)))' \
    >"$src/textures/noise.bin"
else
  seq 1 20000 | sha256sum >"$src/textures/noise.bin"
fi
names=(shaders/composite.txt shaders/final.fsh notes.txt empty.txt textures/noise.bin)

# Archives, by whatever writers there are.
if have zip; then
  (cd "$src" && zip -q -X "$made/infozip.zip" "${names[@]}" && zip -q -z "$made/infozip.zip" <<<"made by Info-ZIP")
  (cd "$src" && zip -q -0 "$made/infozip-stored.zip" "${names[@]}")
  (cd "$src" && zip -q -fz "$made/infozip-zip64.zip" "${names[@]}")
  # To a pipe, Info-ZIP writes data descriptors.
  (cd "$src" && zip -q - "${names[@]}" | cat >"$made/infozip-stream.zip")
  (cd "$src" && zip -q -P secret - "${names[@]}" | cat >"$made/infozip-encrypted.zip")
  # A self-extractor: a stub in front, offsets as `cat` leaves them, and
  # as `zip -A` adjusts them.
  { printf '#!/bin/sh\necho stub\nexit 0\n'; head -c 3000 /dev/zero; cat "$made/infozip.zip"; } >"$made/sfx.zip"
  cp "$made/sfx.zip" "$made/sfx-adjusted.zip" && zip -q -A "$made/sfx-adjusted.zip"
fi
if have python3; then
  python3 "$here/interop.py" make "$src" "$made" || exit 1
fi
if [ -n "$sevenzip" ]; then
  (cd "$src" && "$sevenzip" a -tzip -bd -bso0 -bsp0 "$made/7zip.zip" "${names[@]}")
  (cd "$src" && "$sevenzip" a -tzip -mm=Copy -bd -bso0 -bsp0 "$made/7zip-stored.zip" "${names[@]}")
fi
if have bsdtar; then
  (cd "$src" && bsdtar --format zip -cf "$made/bsdtar.zip" "${names[@]}")
  (cd "$src" && bsdtar --format zip --options zip:zip64 -cf "$made/bsdtar-zip64.zip" "${names[@]}")
fi
# Compiled once: as a source-file program, Java compiles it at every run.
java_check() { java "$here/ZipCheck.java" "$@"; }
if have java && have javac && javac -d "$work/java" "$here/ZipCheck.java"; then
  java_check() { java -cp "$work/java" ZipCheck "$@"; }
fi
if have java; then
  java_check write "$made/java.zip" "$src" || exit 1
fi

# Brand-new entries, from no archive: the source tree as zip_copy --new
# writes it, checked as written.
"$zip_copy" --new "$src" "$made/new-entries.zip" || exit 1

passed=0
failed=0
for archive in "$made"/*.zip; do
  name=$(basename "$archive")
  copy=$work/copies/$name
  encrypted=no
  [[ $name == *encrypted* ]] && encrypted=yes
  if [[ $name == new-entries.zip ]]; then
    copy=$archive
  elif ! out=$("$zip_copy" "$archive" "$copy" 2>&1); then
    echo "FAIL $name: zip_copy: $out"
    failed=$((failed + 1))
    continue
  fi
  case $reader in
    unzip) out=$(unzip -t -q -P secret "$copy" 2>&1) ;;
    python) out=$(python3 "$here/interop.py" check "$src" "$copy" 2>&1) ;;
    7z) out=$("$sevenzip" t -psecret -bd "$copy" 2>&1) ;;
    bsdtar)
      if [ $encrypted = yes ]; then
        out=$(bsdtar -tf "$copy" 2>&1)
      else
        # Extracting reads every entry whole, and checks each CRC.
        out=$(mkdir "$work/x-$name" && bsdtar -xf "$copy" -C "$work/x-$name" 2>&1)
      fi
      ;;
    java)
      if [ $encrypted = yes ]; then
        echo "skip $name: Java reads no encrypted entries"
        continue
      fi
      out=$(java_check check "$copy" "$src" 2>&1)
      ;;
  esac
  if [ $? -eq 0 ]; then
    echo "ok   $name"
    passed=$((passed + 1))
  else
    echo "FAIL $name: $out"
    failed=$((failed + 1))
  fi
done
# The new entries' time, 2023-11-14 22:13:20 UTC: readers that know the
# extended timestamp show it in the local zone (07:13 the next day in
# Tokyo), Python shows the DOS fields, which hold UTC.
new_times() {
  case $reader in
    unzip) TZ=Asia/Tokyo unzip -l "$made/new-entries.zip" | awk '$2 ~ /^20/ {print $2, $3}' ;;
    7z) TZ=Asia/Tokyo "$sevenzip" l "$made/new-entries.zip" | awk '$3 ~ /^\.|^D/ {print $1, $2}' ;;
    python) python3 -c 'import sys, zipfile
for info in zipfile.ZipFile(sys.argv[1]).infolist(): print("%04d-%02d-%02d %02d:%02d:%02d" % info.date_time)' \
      "$made/new-entries.zip" ;;
  esac | sort -u
}
case $reader in
  unzip) want_time='2023-11-15 07:13' ;;
  7z) want_time='2023-11-15 07:13:20' ;;
  python) want_time='2023-11-14 22:13:20' ;;
  *) want_time= ;;
esac
if [ -n "$want_time" ]; then
  got_time=$(new_times)
  if [ "$got_time" = "$want_time" ]; then
    echo "ok   new entries' time"
  else
    echo "FAIL new entries' time: $got_time, expected $want_time"
    failed=$((failed + 1))
  fi
fi
echo "$reader: $passed passed, $failed failed"
[ $failed -eq 0 ] && [ $passed -gt 0 ]
