#!/usr/bin/env bash
# --diff scenarios: the diff the built program prints, applied with
# `patch -p1` from the folder that holds the pack's shaders folder (or the
# folder a pack .zip was extracted into), must turn the pack into exactly
# what a conversion writes there, line ends included; and --diff writes
# nothing. Each scenario makes its pack in a fresh folder, converts a copy
# of it with the program for the expected bytes, and compares.
#
# usage: diff.sh EXECUTABLE SOURCE_DIR [SCENARIO...]
set -u

exe=$(realpath "$1")
src=$(realpath "$2")
shift 2
samples=$src/samples/shaders
other=$src/samples/other-release/shaders

scratch=$(mktemp -d "${TMPDIR:-/tmp}/duoptix-diff.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
# shellcheck source=../e2e/scenarios.sh
. "$src/tests/e2e/scenarios.sh"

python=$(python3 -c 'import sys; print(sys.executable)')
zips() { TMPDIR=$scratch "$python" -S "$src/tests/zip/zips.py" "$@"; }

# A fresh case folder, $case_dir; the tool runs in $work.
new_case() {
  case_dir=$(mktemp -d "$scratch/case.XXXXXX")
  work=$case_dir/work
  mkdir -p "$work"
}

# Runs the tool in $work with ARGS; $out and $err hold what it printed,
# $status its exit status.
run_tool() {
  out=$case_dir/stdout.txt
  err=$case_dir/stderr.txt
  (cd "$work" && timeout 120 "$exe" "$@" </dev/null >"$out" 2>"$err")
  status=$?
}

status_is() {  # EXPECTED
  [ "$status" = "$1" ] || fail "exit status $status, expected $1; stderr: $(head -5 "$err")"
}

# Every file under FOLDER with its checksum and mode.
snapshot() {  # FOLDER
  (cd "$1" && find . -printf '%p %y %m %s\n' | sort && find . -type f -exec cksum {} + | sort)
}

# Applies DIFF-FILE with patch -p1 in FOLDER, as a user would.
apply() {  # FOLDER DIFF-FILE
  if ! (cd "$1" && patch -p1 <"$2" >"$case_dir/patch.txt" 2>&1); then
    fail "patch -p1 failed: $(head -5 "$case_dir/patch.txt" | tr '\n' '|')"
    return 1
  fi
}

# The originals that a conversion in place keeps inside the folder are no
# part of what the diff gives.
same_tree() {  # ACTUAL EXPECTED
  local differences
  if ! differences=$(diff -r -x duoptix-originals "$1" "$2" 2>&1); then
    fail "the patched pack is not the converted one: $(echo "$differences" | head -4 | tr '\n' '|')"
  fi
}

# The property, for the pack folder PACK (the folder that holds "shaders")
# with the tool run in place on it as ARGS say (the pack or its shaders
# folder): the diff applied gives what a conversion writes. The tool's
# status is left in $status, and the diff in $case_dir/pack.diff.
diff_applies() {  # PACK [--force] [--shaders]
  local pack=$1 force= target=$1
  shift
  while [ $# -gt 0 ]; do
    case $1 in
      --force) force=--force ;;
      --shaders) target=$pack/shaders ;;
    esac
    shift
  done
  local converted=$case_dir/converted
  mkdir -p "$converted"
  cp -R "$pack/shaders" "$converted/"
  (cd "$converted" && "$exe" $force "$converted" >/dev/null 2>&1) ||
    { fail "the conversion of a copy failed"; return 1; }
  local before
  before=$(snapshot "$pack")
  run_tool --diff $force "$target"
  cp "$out" "$case_dir/pack.diff"
  [ "$(snapshot "$pack")" = "$before" ] || fail "--diff changed the pack"
  [ ! -e "$work/Duoptix.log" ] || fail "--diff wrote a log"
  grep -q '^Verdict: ' "$err" || fail "no verdict on standard error"
  ! grep -q 'Verdict\|Changes a conversion' "$out" || fail "a heading or verdict on standard output"
  local keep=$status
  apply "$pack" "$case_dir/pack.diff" && same_tree "$pack/shaders" "$converted/shaders"
  status=$keep
}

# A copy of the sample pack in $case_dir/pack, changed by COMMAND, run in
# its shaders folder.
sample_pack() {  # [COMMAND]
  new_case
  pack=$case_dir/pack
  mkdir -p "$pack"
  cp -R "$samples" "$pack/shaders"
  if [ $# -gt 0 ]; then (cd "$pack/shaders" && eval "$1"); fi
}

test_sample_pack() {
  sample_pack
  diff_applies "$pack"
  status_is 0
  [ "$(head -1 "$case_dir/pack.diff")" = "$(printf -- '--- a/shaders/gbuffers_weather.vsh\t')" ] ||
    fail "the diff does not start with the first file's header: $(head -1 "$case_dir/pack.diff")"
  grep -q "^Changes a conversion would make in $pack/shaders; to apply them, run patch -p1 in $pack\.\$" "$err" ||
    fail "no heading saying where to apply it: $(head -1 "$err")"
}

test_shaders_folder_given() {
  sample_pack
  diff_applies "$pack" --shaders
  status_is 0
}

test_generated_pack() {
  new_case
  pack=$case_dir/pack
  "$python" "$src/tools/make_pack.py" "$pack/shaders" 3M --seed 31 >/dev/null ||
    { fail "make_pack.py failed"; return; }
  diff_applies "$pack" --force
  status_is 0
}

test_crlf_file() {
  sample_pack "sed -i 's/\$/\r/' composite.fsh gbuffers_water.vsh"
  diff_applies "$pack"
  status_is 0
  [ "$(grep -c '^Note: every line end in shaders/' "$case_dir/pack.diff")" = 2 ] ||
    fail "no note before each file whose line ends all change"
  grep -q $'^-#version 120\r$' "$case_dir/pack.diff" || fail "a removed line lost its CR"
}

test_mixed_line_ends() {
  sample_pack "sed -i '1~2s/\$/\r/' composite1.fsh gbuffers_basic.vsh"
  diff_applies "$pack"
  status_is 0
  grep -q '^Note: [0-9]* of [0-9]* line ends in shaders/composite1.fsh change from CR LF to LF' "$case_dir/pack.diff" ||
    fail "no note of the line ends that change"
}

test_no_final_line_end() {
  sample_pack "truncate -s -1 composite1.fsh gbuffers_basic.vsh && printf 'x\r' >>composite.fsh"
  diff_applies "$pack"
  status_is 0
  [ "$(grep -c '^\\ No newline at end of file$' "$case_dir/pack.diff")" -ge 3 ] ||
    fail "a last line without a line end is not said"
}

test_folder_with_space_partly_converted() {
  new_case
  pack="$case_dir/My Pack"
  mkdir -p "$pack"
  cp -R "$samples" "$pack/shaders"
  # One file converted already: the diff shows nothing of it.
  mkdir "$case_dir/one"
  cp -R "$samples" "$case_dir/one/shaders"
  "$exe" "$case_dir/one" >/dev/null 2>&1
  cp "$case_dir/one/shaders/composite.fsh" "$pack/shaders/"
  diff_applies "$pack"
  status_is 0
  ! grep -q 'composite\.fsh' "$case_dir/pack.diff" || fail "a file converted already is in the diff"
  grep -q '^\\shaders\\composite.fsh: found, already converted$' "$err" ||
    fail "the file converted already is not said so"
}

test_already_converted_pack() {
  sample_pack
  "$exe" "$pack" >/dev/null 2>&1
  run_tool --diff "$pack"
  status_is 0
  [ ! -s "$out" ] || fail "a converted pack has a diff"
  grep -q '^Verdict: the pack is already converted; the diff is empty\.$' "$err" || fail "no verdict"
}

test_another_release() {
  new_case
  pack=$case_dir/pack
  mkdir -p "$pack"
  cp -R "$other" "$pack/shaders"
  run_tool --diff "$pack"
  status_is 3
  cp "$out" "$case_dir/unforced.diff"
  diff_applies "$pack" --force
  status_is 0
  cmp -s "$case_dir/unforced.diff" "$case_dir/pack.diff" ||
    fail "--force changed the diff of another release"
}

test_a_file_that_cannot_be_converted() {
  sample_pack "head -c 1100000 /dev/zero | tr '\\0' x >>gbuffers_hand.vsh && rm composite1.fsh"
  run_tool --diff "$pack"
  status_is 1
  ! grep -q 'gbuffers_hand\|composite1' "$out" || fail "a file that cannot be converted has a diff"
  grep -q 'gbuffers_hand.vsh: found, could not be read' "$err" || fail "the long line is not said"
  grep -q 'composite1.fsh: not found' "$err" || fail "the missing file is not said"
  grep -q '^+++ b/shaders/composite.fsh' "$out" || fail "the other files have no diff"
}

# Extracts ZIP into FOLDER with $extractor: unzip unless set.
extract() {  # ZIP FOLDER
  case ${extractor:-unzip} in
    unzip) (cd "$2" && unzip -q "$1") ;;
    bsdtar) bsdtar -xf "$1" -C "$2" ;;
  esac
}

# A pack .zip: the diff applied in the folder the archive was extracted
# into gives the entries of the converted copy. $writer makes the archive
# (Python's zipfile unless set), and $extractor extracts it.
zip_diff_applies() {  # STAGE-OPTION...
  new_case
  local tree=$case_dir/tree
  mkdir "$tree"
  zips stage "$samples" "$tree" "$@" >/dev/null || { fail "staging failed"; return; }
  zips make "${writer:-python-deflated}" "$tree" "$case_dir/pack.zip" || { fail "no archive made"; return; }
  run_tool --diff "$case_dir/pack.zip"
  status_is 0
  cp "$out" "$case_dir/pack.diff"
  [ "$(ls "$case_dir")" = "$(printf 'pack.diff\npack.zip\nstderr.txt\nstdout.txt\ntree\nwork')" ] ||
    fail "--diff wrote beside the archive: $(ls "$case_dir" | tr '\n' ' ')"
  (cd "$work" && "$exe" "$case_dir/pack.zip" >/dev/null 2>&1) || { fail "the conversion failed"; return; }
  mkdir "$case_dir/extracted" "$case_dir/copy"
  extract "$case_dir/pack.zip" "$case_dir/extracted" && extract "$case_dir/pack-3D.zip" "$case_dir/copy" ||
    { fail "${extractor:-unzip} failed"; return; }
  apply "$case_dir/extracted" "$case_dir/pack.diff" && same_tree "$case_dir/extracted" "$case_dir/copy"
}

test_zip() {
  zip_diff_applies
}

test_zip_crlf_in_a_folder_with_a_space() {
  zip_diff_applies --prefix "VORDEL 10.1" --crlf
  grep -q $'^+++ b/VORDEL 10.1/shaders/composite.fsh\t$' "$case_dir/pack.diff" ||
    fail "the entries are not named from the archive's root"
  ! grep -q -F 'extractors rewrite' "$err" || fail "a note on a name every extractor keeps"
  # The copy's lines end as each entry's first line does: CR LF is kept.
  ! grep -q '^Note: ' "$case_dir/pack.diff" || fail "line ends change in a .zip copy"
}

# A diff of an archive it cannot read as a pack says that the diff could
# not be made, and why; nothing goes to standard output, and nothing is
# written.
diff_of_broken() {  # KIND REASON
  new_case
  zips break "$1" "$samples" "$case_dir/pack.zip" || { fail "no archive made"; return; }
  run_tool --diff "$case_dir/pack.zip"
  status_is 1
  [ "$(cat "$err")" = "duoptix: the diff of $case_dir/pack.zip could not be made.
    $2" ] || fail "stderr: $(cat "$err")"
  [ ! -s "$out" ] || fail "stdout: $(head -3 "$out")"
  [ "$(ls -A "$case_dir" | tr '\n' ' ')" = "pack.zip stderr.txt stdout.txt work " ] ||
    fail "written: $(ls -A "$case_dir" | tr '\n' ' ')"
  [ -z "$(ls -A "$work")" ] || fail "written in the working folder: $(ls -A "$work")"
}

test_zip_not_a_zip()              { diff_of_broken not-a-zip "not a zip archive, or one cut short (no end of central directory record)"; }
test_zip_five_shaders_folders()   { diff_of_broken five-shaders-folders "more than one folder named \"shaders\" with the pack's shader files in it: 'A/shaders/', 'B/shaders/', 'C/shaders/' and 2 more"; }
test_zip_shader_encrypted()       { diff_of_broken encrypted-flag "entry 'shaders/composite.fsh': encrypted, which is not supported"; }

# The diff names each file by its entry's own bytes, quoted where the
# folder road quotes a name: a folder name that is not UTF-8, as Info-ZIP
# stores it from a Linux folder (no UTF-8 flag), applies where unzip
# extracted it, byte for byte; and standard error says that it applies
# only where the extraction kept those bytes. So for a tab, which unzip
# drops from a name and bsdtar keeps.
test_zip_folder_name_not_utf8() {
  writer=infozip zip_diff_applies --prefix $'caf\xe9'
  LC_ALL=C grep -q -a $'^+++ b/caf\xe9/shaders/composite.fsh\t$' "$case_dir/pack.diff" ||
    fail "the entries are not named by their bytes: $(grep -a -m1 '^+++' "$case_dir/pack.diff")"
  [ "$(grep -c -a '^+++ ' "$case_dir/pack.diff")" = 12 ] || fail "not twelve files in the diff"
  grep -q -x -F "Note: the pack's folder in the archive has a name with bytes that are not UTF-8, which some extractors rewrite, so patch -p1 applies this diff only where the extraction kept the archive's names as they are." "$err" ||
    fail "no note on the names: $(head -3 "$err")"
}

test_zip_folder_name_with_a_tab() {
  writer=infozip extractor=bsdtar zip_diff_applies --prefix $'a\tb'
  grep -q -F '+++ "b/a\tb/shaders/composite.fsh"' "$case_dir/pack.diff" ||
    fail "the name is not quoted: $(grep -a -m1 '^+++' "$case_dir/pack.diff" | cat -A)"
  grep -q -F "has a name with a control character, which some extractors rewrite" "$err" ||
    fail "no note on the names: $(head -3 "$err")"
}

# Of several packs, standard output holds the diffs alone; each one's is
# applied from its own folder.
test_several_packs() {
  sample_pack
  mkdir -p "$case_dir/done"
  cp -R "$samples" "$case_dir/done/shaders"
  "$exe" "$case_dir/done" >/dev/null 2>&1
  run_tool --diff "$pack" "$case_dir/done"
  status_is 0
  cp "$out" "$case_dir/both.diff"
  grep -q "^\[1/2\] $pack\$" "$err" && grep -q "^\[2/2\] $case_dir/done\$" "$err" ||
    fail "no headings on standard error"
  run_tool --diff "$pack"
  cmp -s "$out" "$case_dir/both.diff" || fail "a converted pack added to the diff"
}

test_a_diff_that_cannot_be_written_fails() {
  sample_pack
  (cd "$work" && "$exe" --diff "$pack" >/dev/full 2>"$case_dir/stderr.txt")
  status=$?
  err=$case_dir/stderr.txt
  status_is 1
  grep -q '^duoptix: the diff could not be written to standard output\.$' "$err" ||
    fail "the lost diff is not said"
}

test_usage_errors() {
  sample_pack
  local options
  for options in "--diff --check" "--diff --restore" "--diff --output $case_dir/x.zip"; do
    run_tool $options "$pack"
    status_is 2
    [ ! -s "$out" ] || fail "$options: something on standard output"
    grep -q '^usage: ' "$err" || fail "$options: no usage"
  done
}

command -v patch >/dev/null || "$src/scripts/deps" patch
run_scenarios "$@"
