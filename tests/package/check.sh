#!/usr/bin/env bash
# Checks the Windows download that scripts/package builds: its name and
# exact contents, its times (the source's), README.txt as Notepad shows
# it, the .exe's version resource and manifest, a full conversion by the
# .exe from the zip under Wine, and restore.exe and install.exe, its
# copies, dropped on and double-clicked. Unzips into build-pkg/unzipped, where
# Wine keeps its prefix from one run to the next. Needs unzip, icoutils,
# python3 and wine.
# usage: tests/package/check.sh ZIP
set -euo pipefail

zip=$(realpath "$1")
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
unzipped=$root/build-pkg/unzipped
mapfile -t shader_files <"$root/tests/shader_files.txt"

failed=0
fail() {
  echo "package: $*" >&2
  failed=1
}

# The version as project() in CMakeLists.txt states it, read apart from
# the build that named the zip, so a stale build cannot vouch for itself.
version=$(python3 - "$root/CMakeLists.txt" <<'EOF'
import re, sys
text = open(sys.argv[1]).read()
found = re.search(r"project\(\s*duoptix\b[^)]*?\bVERSION\s+([0-9][0-9.]*)", text)
print(found.group(1) if found else "")
EOF
)
[ -n "$version" ] || { echo "package: no version in project() of CMakeLists.txt" >&2; exit 1; }
# What --version prints: the commit too, for a build from a git checkout.
version_text="duoptix $version"
if top=$(git -C "$root" rev-parse --show-toplevel 2>/dev/null) && [ "$top" -ef "$root" ] &&
  commit=$(git -C "$root" rev-parse HEAD 2>/dev/null); then
  version_text="$version_text (commit ${commit:0:12})"
fi

name=$(basename "$zip")
[ "$name" = "duoptix-$version-windows-x64.zip" ] ||
  fail "$name is not named for version $version"

expected=(duoptix.exe restore.exe install.exe README.txt "${shader_files[@]/#/samples/shaders/}")
if ! listing=$(diff <(printf '%s\n' "${expected[@]}" | sort) <(unzip -Z1 "$zip" | sort)); then
  fail "the zip's entries differ from the expected ones (< missing, > extra):"
  echo "$listing" >&2
fi

# Every time inside comes from the source, as scripts/package promises.
epoch=${SOURCE_DATE_EPOCH:-$(git -C "$root" log -1 --format=%ct 2>/dev/null || true)}
if [ -n "$epoch" ]; then
  python3 "$here/times.py" "$zip" "$epoch" || fail "times in the zip are not the source's"
else
  fail "neither SOURCE_DATE_EPOCH nor a commit gives the source's time"
fi

mkdir -p "$unzipped"
find "$unzipped" -mindepth 1 -maxdepth 1 ! -name 'wineprefix*' -exec rm -rf {} +
unzip -q "$zip" -d "$unzipped"

readme=$unzipped/README.txt
if [ -s "$readme" ]; then
  [ "$(tail -c 2 "$readme" | od -An -tx1 | tr -d ' ')" = 0d0a ] ||
    fail "README.txt does not end with CR LF"
  bad=$(LC_ALL=C grep -n -v $'\r$' "$readme" | cut -d: -f1 | head -5 | paste -sd ' ') || true
  [ -z "$bad" ] || fail "README.txt: lines without CR LF: $bad"
  bad=$(LC_ALL=C grep -n $'\r.' "$readme" | cut -d: -f1 | head -5 | paste -sd ' ') || true
  [ -z "$bad" ] || fail "README.txt: a CR inside lines $bad"
  # Notepad reads a file with no byte order mark in the local code page.
  bad=$(LC_ALL=C grep -n -P '[^\x00-\x7f]' "$readme" | cut -d: -f1 | head -5 | paste -sd ' ') || true
  [ -z "$bad" ] || fail "README.txt: non-ASCII text in lines $bad"
  bad=$(tr -d '\r' <"$readme" | awk 'length($0) > 78 {print NR}' | head -5 | paste -sd ' ')
  [ -z "$bad" ] || fail "README.txt: lines over 78 characters: $bad"
  bad=$(grep -n '@[A-Z_]*@' "$readme" | cut -d: -f1 | head -5 | paste -sd ' ') || true
  [ -z "$bad" ] || fail "README.txt: a placeholder left in lines $bad"
  grep -q -F "certutil -hashfile $name SHA256" "$readme" ||
    fail "README.txt does not tell how to check $name"
  grep -q -F 'onto restore.exe' "$readme" ||
    fail "README.txt does not tell how to restore with restore.exe"
  grep -q -F 'onto install.exe' "$readme" ||
    fail "README.txt does not tell how to install with install.exe"
else
  fail "README.txt is missing or empty"
fi

for f in "${shader_files[@]}"; do
  cmp -s "$unzipped/samples/shaders/$f" "$root/samples/shaders/$f" ||
    fail "samples/shaders/$f is not the sample pack's file"
done

exe=$unzipped/duoptix.exe
# restore.exe restores by its name alone; its bytes are duoptix.exe's.
cmp -s "$unzipped/restore.exe" "$exe" || fail "restore.exe is not a copy of duoptix.exe"
cmp -s "$unzipped/install.exe" "$exe" || fail "install.exe is not a copy of duoptix.exe"
if [ -f "$exe" ]; then
  scenario=test_full_conversion
  out=$(bash "$root/tests/wine/run.sh" "$exe" "$scenario" 2>&1) ||
    fail "the .exe from the zip failed its conversion under Wine"
  echo "$out"
  # e2e.sh counts a scenario it does not have as passed: bash only says
  # "command not found" and the scenario's error list stays empty.
  if ! grep -qx "ok   $scenario" <<<"$out" || grep -q "$scenario: command not found" <<<"$out"; then
    fail "the Wine run did not pass $scenario"
  fi

  # In the prefix that run.sh made: what the program says about itself
  # must agree with its resources.
  : >"$unzipped/banner.txt"
  if [ -e "$unzipped/wineprefix/system.reg" ]; then
    (
      export WINEPREFIX=$unzipped/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml='
      unset DISPLAY WAYLAND_DISPLAY
      cd "$unzipped"
      timeout 60 wine "$exe" --version </dev/null >version.txt 2>&1 || true
      printf '3\n' | timeout 60 wine "$exe" >menu.txt 2>&1 || true
    )
    # restore.exe puts back what a conversion in place replaced: for a
    # folder dropped on it, and for the shaders folder next to it when it
    # is double-clicked, each started as Explorer starts it, with a console
    # of its own, from the folder Windows makes current; the log goes
    # beside the folder dropped, or into restore.exe's folder.
    (
      export WINEPREFIX=$unzipped/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml='
      unset DISPLAY WAYLAND_DISPLAY
      cd "$unzipped"
      rm -rf dropped shaders
      mkdir -p dropped/pack
      cp -R samples/shaders dropped/pack/shaders
      cp -R samples/shaders shaders
      timeout 60 wine duoptix.exe dropped/pack shaders </dev/null >convert.txt 2>&1 || true
      cp dropped/pack/shaders/duoptix-originals/Duoptix.record restore-dropped.record 2>/dev/null
      cp shaders/duoptix-originals/Duoptix.record restore-next.record 2>/dev/null
      rm -f Duoptix.log
      (cd "$(winepath -u 'C:\windows\system32')" && printf x | timeout 60 wine start /wait /unix \
        "$unzipped/restore.exe" "$(winepath -w "$unzipped/dropped/pack" 2>/dev/null)" \
        >/dev/null 2>"$unzipped/restore-dropped.txt")
      echo $? >restore-dropped.status
      printf x | timeout 60 wine start /wait /unix "$unzipped/restore.exe" >/dev/null 2>restore-next.txt
      echo $? >restore-next.status
    )
    [ "$(grep -c 'converted to Stereo 3D!' "$unzipped/convert.txt")" = 24 ] ||
      fail "the packs for restore.exe were not converted: $(cat "$unzipped/convert.txt")"
    # Each run: its pack, and the folder its log goes to. Each pack kept
    # its originals in duoptix-originals inside it, as its record showed
    # before the restore, which leaves nothing of that folder.
    for run in 'dropped dropped/pack/shaders dropped' 'next shaders .'; do
      read -r run pack log <<<"$run"
      [ "$(cat "$unzipped/restore-$run.status")" = 0 ] ||
        fail "restore.exe ($run) exited $(cat "$unzipped/restore-$run.status"): $(cat "$unzipped/restore-$run.txt")"
      [ "$(grep -c 'restored to its original\.$' "$unzipped/$log/Duoptix.log" 2>/dev/null)" = 12 ] ||
        fail "restore.exe ($run) did not log 12 restores in $log"
      for f in "${shader_files[@]}"; do
        cmp -s "$unzipped/$pack/$f" "$root/samples/shaders/$f" ||
          fail "restore.exe ($run) left $pack/$f converted"
      done
      [ ! -e "$unzipped/$pack/duoptix-originals" ] || fail "restore.exe ($run) left $pack/duoptix-originals"
      grep -q -a '^original [^ ]* kept ' "$unzipped/restore-$run.record" ||
        fail "restore.exe ($run): the conversion kept no originals in $pack/duoptix-originals"
    done

    # install.exe puts into the game's folder of shader packs, in
    # %APPDATA%, a pack's .zip dropped on it, and the shaders folder next
    # to it when it is double-clicked, each as its converted copy, started
    # as Explorer starts it. Wine sets APPDATA for each process from the
    # registry, which its server holds until it goes: the server stays up
    # for both runs.
    (
      export WINEPREFIX=$unzipped/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml='
      unset DISPLAY WAYLAND_DISPLAY
      cd "$unzipped"
      rm -rf appdata dropped Duoptix.log
      mkdir -p appdata/.cairnholt/shaderpacks dropped
      (cd samples && python3 -c '
import os, zipfile
with zipfile.ZipFile("../dropped/VORDEL.zip", "w", zipfile.ZIP_DEFLATED) as z:
    for name in sorted(os.listdir("shaders")):
        z.write("shaders/" + name)
')
      # A server left from the runs before would not stay up.
      wineserver -k 2>/dev/null || true
      wineserver -p
      wine reg add 'HKCU\Volatile Environment' /v APPDATA /d "$(winepath -w "$unzipped/appdata" 2>/dev/null)" /f \
        >/dev/null 2>&1
      (cd "$(winepath -u 'C:\windows\system32')" && printf x | timeout 60 wine start /wait /unix \
        "$unzipped/install.exe" "$(winepath -w "$unzipped/dropped/VORDEL.zip" 2>/dev/null)" \
        >/dev/null 2>"$unzipped/install-dropped.txt")
      echo $? >install-dropped.status
      printf x | timeout 60 wine start /wait /unix "$unzipped/install.exe" >/dev/null 2>install-next.txt
      echo $? >install-next.status
      wineserver -k || true
    )
    # Each run: the copy in the game's folder, and the folder its log goes to.
    for run in 'dropped VORDEL-3D.zip dropped/' 'next unzipped-3D.zip '; do
      read -r run copy log <<<"$run"
      [ "$(cat "$unzipped/install-$run.status")" = 0 ] ||
        fail "install.exe ($run) exited $(cat "$unzipped/install-$run.status"): $(cat "$unzipped/install-$run.txt")"
      [ "$(grep -c 'converted to Stereo 3D!' "$unzipped/${log}Duoptix.log" 2>/dev/null)" = 12 ] ||
        fail "install.exe ($run) did not log 12 conversions in ${log:-.}"
      python3 - "$unzipped/appdata/.cairnholt/shaderpacks/$copy" "$root/samples/expected" <<'EOF' ||
import os, sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as copy:
    for name in os.listdir(sys.argv[2]):
        with open(os.path.join(sys.argv[2], name), "rb") as want:
            if copy.read("shaders/" + name) != want.read():
                sys.exit(f"shaders/{name} is not the conversion")
EOF
        fail "install.exe ($run) did not put its converted copy $copy into the game's folder"
    done
    for f in "${shader_files[@]}"; do
      cmp -s "$unzipped/shaders/$f" "$root/samples/shaders/$f" ||
        fail "install.exe converted shaders/$f next to it in place"
    done

    printed=$(head -n 1 "$unzipped/version.txt" | tr -d '\r')
    [ "$printed" = "$version_text" ] ||
      fail "duoptix.exe --version printed '$printed', want '$version_text'"
    tr -d '\r' <"$unzipped/menu.txt" >"$unzipped/banner.txt"
  else
    fail "no Wine prefix to run duoptix.exe in"
  fi
  python3 "$here/exe_resources.py" "$exe" "$version" "$unzipped/banner.txt" ||
    fail "the .exe's resources are wrong"
else
  fail "no duoptix.exe to run"
fi

if [ "$failed" != 0 ]; then
  echo "package: $name FAILED its checks" >&2
  exit 1
fi
echo "package: $name passed its checks"
