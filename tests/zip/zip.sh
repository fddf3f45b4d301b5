#!/usr/bin/env bash
# Pack .zip scenarios: convert archives made by real zip writers, refuse
# broken ones, and the command line around them. Each scenario copies the
# executable into a fresh folder with the pack .zip beside it (or
# elsewhere), runs it from another working directory with arguments and
# nothing on stdin, and checks the files, the console text, the exit status
# and the log afterwards. The archives are made and taken apart by zips.py.
#
# usage: zip.sh EXECUTABLE SOURCE_DIR [SCENARIO...]
set -u

exe=$(realpath "$1")
src=$(realpath "$2")
shift 2
here=$src/tests/zip
samples=$src/samples/shaders
expected=$src/samples/expected
other=$src/samples/other-release/shaders
list=$src/tests/shader_files.txt
exe_name=$(basename "$exe")
mapfile -t files <"$list"  # in list order

scratch=$(mktemp -d "${TMPDIR:-/tmp}/duoptix-zip.XXXXXX")
immutable=()
cleanup() {
  local f
  for f in "${immutable[@]}"; do chattr -i "$f" 2>/dev/null; done
  rm -rf "$scratch"
}
trap cleanup EXIT
# shellcheck source=../e2e/scenarios.sh
. "$src/tests/e2e/scenarios.sh"

# The interpreter itself, without site packages: a version manager's shim
# and site start-up would cost more than the work zips.py does.
python=$(python3 -c 'import sys; print(sys.executable)')
zips() { TMPDIR=$scratch "$python" -S "$here/zips.py" "$@"; }

# A fresh case: $app holds the executable (and the pack, unless it goes
# elsewhere), $work is the working directory the tool starts in.
new_case() {
  case_dir=$(mktemp -d "$scratch/case.XXXXXX")
  rec=$case_dir.rec  # what the scenario keeps for itself, outside the case
  mkdir "$rec"
  app=$case_dir/app
  work=$case_dir/work
  tmp=$case_dir/tmp  # the tool's TMPDIR, to see that it leaves nothing there
  mkdir -p "$app" "$work" "$tmp"
  cp "$exe" "$app/"
  pack=
}

# Makes $pack from the sample shaders with WRITER; the options go to the
# staging (--prefix DIR, --crlf, --skip NAME, --samples DIR) or to the
# writer (--comment TEXT, --stub cat|adjusted). Sets $pack_dir, the pack's
# folder inside the archive. Fails with skip_reason set when the writer is
# not installed.
make_pack() {  # WRITER [OPTION VALUE | --crlf]...
  local writer=$1 from=$samples stage_opts=() make_opts=()
  shift
  while [ $# -gt 0 ]; do
    case $1 in
      --crlf) stage_opts+=("$1"); shift ;;
      --prefix|--skip) stage_opts+=("$1" "$2"); shift 2 ;;
      --samples) from=$2; shift 2 ;;
      *) make_opts+=("$1" "$2"); shift 2 ;;
    esac
  done
  pack=${pack:-$app/pack.zip}
  if [ "$writer" = java ] && have javac; then
    ZIPCHECK_CLASSES=$(java_classes)
    export ZIPCHECK_CLASSES
  fi
  local tree
  tree=$(mktemp -d "$rec/tree.XXXXXX")
  pack_dir=$(zips stage "$from" "$tree" "${stage_opts[@]}") || { fail "staging failed"; return 1; }
  zips make "$writer" "$tree" "$pack" "${make_opts[@]}" 2>"$rec/make.err"
  local made=$?
  rm -rf "$tree"
  if [ "$made" = 77 ]; then
    skip_reason=$(cat "$rec/make.err")
    return 1
  elif [ "$made" != 0 ]; then
    fail "$writer could not make the pack: $(tail -3 "$rec/make.err")"
    return 1
  fi
}

# Runs the tool in $work with ARGS and nothing on stdin; $out and $err
# hold what it printed, $status its exit status.
run_tool() {
  out=$rec/stdout.txt
  err=$rec/stderr.txt
  (cd "$work" && TMPDIR=$tmp timeout 60 "$app/$exe_name" "$@" </dev/null >"$out" 2>"$err")
  status=$?
}

# As run_tool, with FOLDER mounted read-only for the run, in a mount
# namespace of its own: creating a file there fails (EROFS), even for
# root. Sets skip_reason where that cannot be done.
run_tool_read_only() {  # FOLDER ARGS...
  local folder=$1
  shift
  if ! have unshare mount; then
    skip_reason="unshare or mount is not installed"
    return 1
  fi
  out=$rec/stdout.txt
  err=$rec/stderr.txt
  (cd "$work" && TMPDIR=$tmp timeout 60 unshare -m sh -c \
    'f=$1; shift; mount --bind "$f" "$f" && mount -o remount,ro,bind "$f" && exec "$@"' \
    sh "$folder" "$app/$exe_name" "$@" </dev/null >"$out" 2>"$err")
  status=$?
}

status_is() {  # EXPECTED
  [ "$status" = "$1" ] || fail "exit status $status, expected $1; stderr: $(head -3 "$err")"
}

# Every file and folder under the case with its checksum and mode: a run
# that writes nothing leaves this as it was.
snapshot() {
  (cd "$case_dir" && find . -printf '%p %y %m %s\n' | sort &&
    find . -type f -exec cksum {} + | sort)
}

fingerprint() {  # FILE
  stat -c '%s %Y %a' "$1" && cksum <"$1"
}

same_bytes() {  # ACTUAL EXPECTED-FILE
  cmp -s "$1" "$2" || fail "$(basename "$1") differs: $(diff "$2" "$1" | head -6 | tr '\n' '|')"
}

# What was added to FOLDER since LISTING (its `ls -A` then).
new_files() {  # LISTING FOLDER
  comm -13 <(echo "$1") <(ls -A "$2") | tr '\n' ' ' | sed 's/ $//'
}

report_line() {  # PACK-DIR NAME
  echo "File $1$2 converted to Stereo 3D!"
}

console_of_conversion() {  # PACK-DIR COPY PACK-AS-GIVEN
  local f
  for f in "${files[@]}"; do report_line "$1" "$f"; done
  echo "12 converted, 0 already converted, 0 not found, 0 could not be read, 0 could not be written."
  echo "Converted copy: $2"
  echo "Log: $work/Duoptix.log"
  echo "Install it in the game with: duoptix --install $3"
}

log_of_conversion() {  # PACK-DIR
  local f
  for f in "${files[@]}"; do report_line "$1" "$f"; echo; done
}

# The copy holds the input's entries, the shaders converted, byte for
# byte as the checks in zips.py want them.
copy_is_right() {  # INPUT COPY [EXPECTED-DIR]
  zips check-copy "$1" "$2" "${3:-$expected}" "$list" "$pack_dir" >"$rec/check.txt" 2>&1 ||
    fail "$(basename "$2"): $(head -8 "$rec/check.txt" | tr '\n' '|')"
}

# ZipCheck compiled once for all scenarios: run from source, Java would
# compile it again each time, which costs seconds. Scenarios may run at
# once, so the classes appear in one rename, under a name that changes with
# the source.
java_classes() {
  local source=$src/tests/archive/ZipCheck.java cache=${DUOPTIX_ZIP_CACHE:-$scratch}
  local dir
  dir=$cache/zipcheck-$(cksum <"$source" | cut -d' ' -f1)
  if [ ! -d "$dir" ]; then
    mkdir -p "$cache"
    local tmp
    tmp=$(mktemp -d "$cache/zipcheck.XXXXXX")
    javac -d "$tmp" "$source" && mv -T "$tmp" "$dir" 2>/dev/null
    rm -rf "$tmp"
  fi
  echo "$dir"
}

have() {  # TOOL...
  local t
  for t in "$@"; do
    command -v "$t" >/dev/null && return 0
  done
  return 1
}

# Real readers open the copy, test every entry and unpack it to exactly
# the expected files. A reader that is not installed makes the scenario a
# skip, not a pass.
readers_accept() {  # INPUT COPY
  local want=$rec/want
  rm -rf "$want"
  zips expected-tree "$1" "$want" "$expected" "$list" "$pack_dir" || { fail "no expected tree"; return; }
  readers_unpack "$2" "$want" "$(zips names "$1")"
}

# Every reader tests COPY and unpacks it to exactly WANT-DIR; bsdtar lists
# NAMES, in their order.
readers_unpack() {  # COPY WANT-DIR NAMES
  local copy=$1 want=$2 names=$3 got
  local missing=()
  "$python" -S "$src/tests/archive/interop.py" check "$want" "$copy" >"$rec/python.txt" 2>&1 ||
    fail "python: $(head -3 "$rec/python.txt" | tr '\n' '|')"
  if have unzip; then
    unzip -t "$copy" >"$rec/unzip.txt" 2>&1 || fail "unzip -t: $(tail -3 "$rec/unzip.txt")"
    grep -qi 'warning' "$rec/unzip.txt" && fail "unzip -t warns: $(grep -i -m2 warning "$rec/unzip.txt")"
    got=$(mktemp -d "$rec/unzip.XXXXXX")
    unzip -q "$copy" -d "$got" && diff -r "$want" "$got" >/dev/null || fail "unzip unpacks other files"
  else missing+=(unzip); fi
  if have 7zz 7z; then
    local seven
    seven=$(command -v 7zz || command -v 7z)
    "$seven" t "$copy" >"$rec/7z.txt" 2>&1 || fail "7z t: $(grep -i -m3 error "$rec/7z.txt")"
    grep -q -x 'Everything is Ok' "$rec/7z.txt" || fail "7z t did not say everything is ok"
    grep -qi 'warning' "$rec/7z.txt" && fail "7z t warns: $(grep -i -m2 -A2 warning "$rec/7z.txt" | tr '\n' '|')"
  else missing+=(7z); fi
  if have bsdtar; then
    [ "$(bsdtar -tf "$copy")" = "$names" ] || fail "bsdtar lists other entries"
    got=$(mktemp -d "$rec/bsdtar.XXXXXX")
    bsdtar -xf "$copy" -C "$got" && diff -r "$want" "$got" >/dev/null || fail "bsdtar unpacks other files"
  else missing+=(bsdtar); fi
  if have java && have javac; then
    # ZipFile, the zip file system and ZipInputStream, which believes only
    # the local headers.
    java -cp "$(java_classes)" ZipCheck check "$copy" "$want" >"$rec/java.txt" 2>&1 ||
      fail "java: $(head -3 "$rec/java.txt" | tr '\n\t' '| ')"
  else missing+=(java); fi
  [ ${#missing[@]} = 0 ] || skip_reason="not installed: ${missing[*]}"
}

# --- archives from real writers -----------------------------------------------

# The whole promise for one archive: exit 0, the right words, the input
# only read, and a copy that every reader takes and that keeps every byte
# of the input but the shaders' text.
converts_pack() {  # WRITER [OPTIONS]
  new_case
  make_pack "$@" || return
  local before
  before=$(fingerprint "$pack")
  local listing
  listing=$(ls -A "$app")
  run_tool "$pack"
  status_is 0
  [ -s "$err" ] && fail "stderr: $(head -3 "$err")"
  local copy=$app/pack-3D.zip
  [ "$(new_files "$listing" "$app")" = pack-3D.zip ] ||
    { fail "new beside the pack: '$(new_files "$listing" "$app")', expected pack-3D.zip"; return; }
  [ "$(ls -A "$work")" = Duoptix.log ] || fail "working directory holds: $(ls -A "$work" | tr '\n' ' ')"
  [ -z "$(ls -A "$tmp")" ] || fail "left in TMPDIR: $(ls -A "$tmp" | tr '\n' ' ')"
  [ "$(fingerprint "$pack")" = "$before" ] || fail "the input was changed"
  console_of_conversion "$pack_dir" "$copy" "$pack" >"$rec/console-want"
  same_bytes "$out" "$rec/console-want"
  log_of_conversion "$pack_dir" >"$rec/log-want"
  same_bytes "$work/Duoptix.log" "$rec/log-want"
  copy_is_right "$pack" "$copy"
  readers_accept "$pack" "$copy"
}

test_made_by_infozip()               { converts_pack infozip; }
test_made_by_python_deflated()       { converts_pack python-deflated; }
test_made_by_python_stored()         { converts_pack python-stored; }
test_made_by_python_to_a_pipe()      { converts_pack python-streamed; }
test_made_by_python_zip64()          { converts_pack python-zip64; }
test_made_by_7z()                    { converts_pack 7z; }
test_made_by_bsdtar()                { converts_pack bsdtar; }
test_made_by_java()                  { converts_pack java; }
test_pack_one_folder_down()          { converts_pack infozip --prefix VORDEL-10.1; }
test_pack_two_folders_down()         { converts_pack python-streamed --prefix downloads/VORDEL-10.1; }
test_archive_comment()               { converts_pack infozip --comment $'VORDEL 10.1\nfor Cairnholt'; }
test_stub_in_front()                 { converts_pack infozip --stub cat; }
test_stub_in_front_offsets_adjusted(){ converts_pack infozip --stub adjusted; }
test_crlf_shaders_deflated()         { converts_pack infozip --crlf; }
test_crlf_shaders_stored()           { converts_pack python-stored --crlf; }
# A copy has no zip64 end records to stand between its directory and
# its end record.
test_directory_ending_like_a_locator(){ converts_pack infozip --ending locator; }

# --- broken archives ------------------------------------------------------------

# Refused before anything is written: not the copy, not a temporary file,
# not the log of an earlier run. With REASON, the whole message is checked.
refuses() {  # KIND [REASON]
  new_case
  pack=$app/pack.zip
  zips break "$1" "$samples" "$pack" 2>"$rec/make.err"
  case $? in
    0) ;;
    77) skip_reason=$(cat "$rec/make.err"); return ;;
    *) fail "could not make the archive: $(tail -3 "$rec/make.err")"; return ;;
  esac
  printf 'an earlier run\n' >"$work/Duoptix.log"
  local before
  before=$(snapshot)
  run_tool "$pack"
  status_is 1
  grep -q -F "$pack" "$err" || fail "the message does not name $pack: $(head -2 "$err")"
  if [ $# -gt 1 ]; then
    [ "$(cat "$err")" = "duoptix: $pack could not be converted; nothing was written.
    $2" ] || fail "stderr: $(cat "$err")"
  fi
  [ "$(snapshot)" = "$before" ] || fail "files changed: $(diff <(echo "$before") <(snapshot) | grep '^[<>]' | head -4 | tr '\n' '|')"
}

# The archive the broken ones are made from converts: each refusal comes
# from what was broken in it.
test_unbroken_base_converts() {
  new_case
  pack=$app/pack.zip
  pack_dir=shaders/
  zips break unbroken "$samples" "$pack" || { fail "could not make the archive"; return; }
  run_tool "$pack"
  status_is 0
  copy_is_right "$pack" "$app/pack-3D.zip"
}

test_refuses_not_a_zip()                { refuses not-a-zip; }
test_refuses_an_empty_file()            { refuses empty; }
test_refuses_cut_in_half()              { refuses cut-in-half; }
test_refuses_cut_in_the_directory()     { refuses cut-in-directory; }
test_refuses_cut_by_one_byte()          { refuses cut-last-byte; }
test_refuses_bytes_missing_inside()     { refuses bytes-missing-inside; }
test_refuses_encrypted_flag()           { refuses encrypted-flag; }
test_refuses_encrypted_by_infozip()     { refuses encrypted-zipcrypto; }
test_refuses_bzip2_shader()             { refuses bzip2; }
test_refuses_lzma_shader()              { refuses lzma; }
test_refuses_shader_crc_wrong()         { refuses crc-wrong; }
test_refuses_shader_data_flipped()      { refuses data-flipped; }
test_refuses_shader_size_wrong()        { refuses size-wrong; }
test_refuses_shader_deflate_garbage()   { refuses deflate-garbage; }
test_refuses_other_data_flipped()       { refuses other-data-flipped; }
test_refuses_other_deflate_garbage()    { refuses other-deflate-garbage; }
test_refuses_entry_running_into_next()  { refuses runs-into-next; }
test_refuses_entry_inside_another()     { refuses entry-inside-another; }
test_refuses_two_records_one_entry()    { refuses two-records-one-entry; }
test_refuses_duplicate_shader()         { refuses duplicate-shader; }
test_refuses_duplicate_other()          { refuses duplicate-readme; }
test_refuses_local_name_differs()       { refuses local-name-differs; }
test_refuses_local_shader_name_differs(){ refuses local-shader-name-differs; }
test_refuses_local_method_differs()     { refuses local-method-differs; }
test_refuses_local_crc_differs()        { refuses local-crc-differs; }
test_refuses_local_shader_crc_differs() { refuses local-shader-crc-differs; }
test_refuses_local_size_differs()       { refuses local-size-differs; }
test_refuses_descriptor_differs()       { refuses descriptor-differs; }
test_refuses_end_record_count_wrong()   { refuses end-count-wrong; }
test_refuses_end_signature_in_comment() { refuses end-signature-in-comment "the archive comment holds an end of central directory signature, which other readers take for the end record"; }
test_refuses_no_shaders_folder()        { refuses no-shaders-folder "the shader files are in 'shader/', not in a shaders folder"; }
test_refuses_shaders_at_the_root()      { refuses shaders-at-root "the shader files are at the archive's root, not in a shaders folder"; }
test_refuses_pack_inside_a_zip()        { refuses pack-inside-a-zip "it holds VORDEL.zip: convert that archive instead"; }
test_refuses_foreign_shaders_folder()   { refuses foreign-shaders-folder "it has a shaders folder, 'VORDEL/shaders/', but none of the pack's twelve files in it"; }
test_refuses_five_shaders_folders()     { refuses five-shaders-folders "more than one folder named \"shaders\" with the pack's shader files in it: 'A/shaders/', 'B/shaders/', 'C/shaders/' and 2 more"; }
test_refuses_a_line_too_long()          { refuses line-too-long "entry 'shaders/composite.fsh': line longer than 1 MB"; }
test_refuses_a_folder_in_a_shaders_place() { refuses shader-is-a-folder "entry 'shaders/composite.fsh': Is a directory"; }

test_refuses_two_shaders_folders() {
  new_case
  local tree=$rec/two
  zips stage "$samples" "$tree" --prefix A >/dev/null &&
    zips stage "$samples" "$tree" --prefix B/VORDEL >/dev/null || { fail "staging failed"; return; }
  pack=$app/pack.zip
  zips make python-deflated "$tree" "$pack" || { fail "could not make the archive"; return; }
  rm -rf "$tree"
  printf 'an earlier run\n' >"$work/Duoptix.log"
  local before
  before=$(snapshot)
  run_tool "$pack"
  status_is 1
  grep -q -F "$pack" "$err" || fail "the message does not name $pack"
  grep -q -F 'A/shaders/' "$err" && grep -q -F 'B/VORDEL/shaders/' "$err" ||
    fail "the message does not name both folders: $(cat "$err")"
  [ "$(snapshot)" = "$before" ] || fail "files changed"
}

# A check of an archive it cannot read as a pack says it could not be
# checked, with the reason: a check neither converts nor writes.
checks_broken() {  # KIND REASON
  new_case
  pack=$app/pack.zip
  zips break "$1" "$samples" "$pack" 2>"$rec/make.err" || { fail "could not make the archive: $(tail -3 "$rec/make.err")"; return; }
  printf 'an earlier run\n' >"$work/Duoptix.log"
  local before
  before=$(snapshot)
  run_tool --check "$pack"
  status_is 1
  [ "$(cat "$err")" = "duoptix: $pack could not be checked.
    $2" ] || fail "stderr: $(cat "$err")"
  [ ! -s "$out" ] || fail "stdout: $(cat "$out")"
  [ "$(snapshot)" = "$before" ] || fail "files changed"
}

# A folder entry in a shader's place is found and cannot be read, as a
# folder in its place in a pack folder is: never "not found".
test_check_of_a_folder_in_a_shaders_place() {
  new_case
  pack=$app/pack.zip
  zips break shader-is-a-folder "$samples" "$pack" || { fail "could not make the archive"; return; }
  run_tool --check "$pack"
  status_is 1
  [ "$(grep -A1 -x -F 'shaders/composite.fsh: found, could not be read' "$out" | sed -n 2p)" = '    Is a directory' ] ||
    fail "stdout: $(grep -A1 'composite.fsh' "$out" | tr '\n' '|')"
  grep -q 'not found' "$out" && fail "said not found: $(grep 'not found' "$out")"
  mkdir -p "$case_dir/folder/shaders/composite.fsh"
  cp "$samples"/[!c]* "$samples/composite1.fsh" "$case_dir/folder/shaders/"
  run_tool --check "$case_dir/folder"
  status_is 1
  [ "$(grep -A1 -x -F '\shaders\composite.fsh: found, could not be read' "$out" | sed -n 2p)" = '    Is a directory' ] ||
    fail "the folder's check says otherwise: $(grep -A1 'composite.fsh' "$out" | tr '\n' '|')"
}

test_check_of_not_a_zip()            { checks_broken not-a-zip "not a zip archive, or one cut short (no end of central directory record)"; }
test_check_of_five_shaders_folders() { checks_broken five-shaders-folders "more than one folder named \"shaders\" with the pack's shader files in it: 'A/shaders/', 'B/shaders/', 'C/shaders/' and 2 more"; }

# Waits up to 20 seconds for FILE to hold a line that matches PATTERN.
wait_for_line() {  # FILE PATTERN
  local i
  for i in $(seq 200); do
    grep -q -e "$2" "$1" 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}

# Two runs at once on .zip inputs in one working directory take turns at
# the log. The first, on A1.zip and then a pack whose shaders take seconds
# to convert, holds the log's place from its start to its last entry; the
# second, started meanwhile, says it waits, and writes nothing to the log
# until the first is done. Then it deletes that log and writes its own,
# whole. The first run's section is whole, under its heading, while the
# second waits.
test_two_runs_take_turns_at_the_log() {
  new_case
  make_pack python-deflated || return
  local a1=$app/A1.zip b1=$app/B1.zip big=$app/big.zip
  mv "$pack" "$a1" && cp "$a1" "$b1" || { fail "could not copy the pack"; return; }
  # One shader padded with 600 MB of comment lines, which deflate to a few
  # hundred kilobytes: converting it takes the first run a few seconds.
  "$python" -S - "$samples" "$big" <<'PY' || { fail "could not make the big pack"; return; }
import os, sys, zipfile
samples, big = sys.argv[1], sys.argv[2]
padding = (b"// padding, as a slow pack has it\n" * 30000)
with zipfile.ZipFile(big, "w") as archive:
    for name in sorted(os.listdir(samples)):
        info = zipfile.ZipInfo("shaders/" + name, (2026, 1, 1, 0, 0, 0))
        info.compress_type = zipfile.ZIP_DEFLATED
        with open(os.path.join(samples, name), "rb") as source, \
                archive.open(info, "w", force_zip64=True) as entry:
            entry.write(source.read())
            if name == "gbuffers_basic.vsh":
                for _ in range(600 * 1024 * 1024 // len(padding)):
                    entry.write(padding)
PY
  local a_out=$rec/a.out a_err=$rec/a.err b_out=$rec/b.out b_err=$rec/b.err
  (cd "$work" && TMPDIR=$tmp exec timeout 120 "$app/$exe_name" "$a1" "$big" </dev/null >"$a_out" 2>"$a_err") &
  local first=$!
  if ! wait_for_line "$a_out" '^\[2/2\] '; then
    wait "$first"
    fail "the first run never reached big.zip: $(cat "$a_out" "$a_err" | head -4 | tr '\n' '|')"
    return
  fi
  (cd "$work" && TMPDIR=$tmp exec timeout 120 "$app/$exe_name" "$b1" </dev/null >"$b_out" 2>"$b_err") &
  local second=$!
  local waiting="Another run of this tool is writing the log $work/Duoptix.log; waiting for it to finish..."
  wait_for_line "$b_out" '^Another run' || fail "the second run did not say it waits: $(head -2 "$b_out")"
  # Still the first run's: its first section whole, nothing of the second.
  local during=$rec/log-during
  cp "$work/Duoptix.log" "$during"
  kill -0 "$first" 2>/dev/null || fail "the first run ended before the second waited: the scenario proves nothing"
  { echo "[1/2] $a1"; echo; log_of_conversion shaders/; } >"$rec/log-a1"
  head -n "$(wc -l <"$rec/log-a1")" "$during" >"$rec/log-a1-got"
  same_bytes "$rec/log-a1-got" "$rec/log-a1"
  grep -q -F "$b1" "$during" && fail "the second run wrote to the first run's log"
  wait "$first"
  local a_status=$?
  wait "$second"
  local b_status=$?
  [ "$a_status" = 0 ] || fail "first run: exit status $a_status; stderr: $(head -3 "$a_err")"
  [ "$b_status" = 0 ] || fail "second run: exit status $b_status; stderr: $(head -3 "$b_err")"
  [ "$(head -1 "$b_out")" = "$waiting" ] || fail "second run: $(head -1 "$b_out")"
  [ ! -s "$b_err" ] || fail "second run, stderr: $(cat "$b_err")"
  grep -q -x -F "Log: $work/Duoptix.log" "$a_out" || fail "the first run names no log"
  grep -q -F "waiting" "$a_out" && fail "the first run waited: $(grep waiting "$a_out")"
  # The second run's log, whole and alone.
  log_of_conversion shaders/ >"$rec/log-b1"
  same_bytes "$work/Duoptix.log" "$rec/log-b1"
  copy_is_right "$b1" "$app/B1-3D.zip"
  copy_is_right "$a1" "$app/A1-3D.zip"
  [ -f "$app/big-3D.zip" ] || fail "no copy of big.zip"
}

# --- the command line around a pack -------------------------------------------

test_output_option() {
  local cases=(
    # --output as given, CASE for the case's folder | where the copy lands
    'CASE/out|out/pack-3D.zip'
    '../out|out/pack-3D.zip'
    'CASE/out/named.zip|out/named.zip'
    'named.zip|work/named.zip'
    '../out/deeper.zip|out/deeper.zip'
  )
  local c arg want
  for c in "${cases[@]}"; do
    IFS='|' read -r arg want <<<"$c"
    new_case
    make_pack python-deflated || return
    mkdir "$case_dir/out"
    arg=${arg/#CASE/$case_dir}
    run_tool --output "$arg" "$pack"
    status_is 0
    want=$case_dir/$want
    [ -f "$want" ] || { fail "--output $arg: no $want"; continue; }
    [ "$(ls -A "$app")" = "$(printf '%s\n' "$exe_name" pack.zip)" ] ||
      fail "--output $arg: written beside the pack too: $(ls -A "$app" | tr '\n' ' ')"
    grep -q -x -F "Converted copy: $want" "$out" || fail "--output $arg: $(grep 'Converted copy' "$out")"
    copy_is_right "$pack" "$want"
  done
}

# An existing copy is never overwritten, wherever --output puts it.
test_existing_output_is_kept() {
  local cases=(
    # arguments before the pack, CASE for the case's folder | the file that exists
    '|app/pack-3D.zip'
    '--output CASE/out|out/pack-3D.zip'
    '--output CASE/out/mine.zip|out/mine.zip'
  )
  local c args existing
  for c in "${cases[@]}"; do
    IFS='|' read -r args existing <<<"$c"
    new_case
    make_pack python-deflated || return
    mkdir "$case_dir/out"
    existing=$case_dir/$existing
    printf 'my own file\n' >"$existing"
    printf 'an earlier run\n' >"$work/Duoptix.log"
    local before
    before=$(snapshot)
    # shellcheck disable=SC2086
    run_tool ${args/CASE/$case_dir} "$pack"
    status_is 2
    [ "$(cat "$err")" = "duoptix: $existing already exists; nothing was written. Delete or rename it, or choose another with --output." ] ||
      fail "'$args': stderr: $(cat "$err")"
    [ "$(snapshot)" = "$before" ] || fail "'$args': files changed"
  done
}

# Nothing at all is written: no copy, and the log of the conversion that
# made it stays as it was, though its own copy is there beside it, or its
# folder is read-only.
test_already_converted_writes_nothing() {
  new_case
  make_pack python-streamed || return
  run_tool "$pack"
  status_is 0
  mv "$app/pack-3D.zip" "$app/converted.zip"
  local before want c
  want=$rec/want
  { for c in "${files[@]}"; do echo 'Shader already converted to 3D Vision Stereo 3D ! Skipping'; done
    echo '0 converted, 12 already converted, 0 not found, 0 could not be read, 0 could not be written.'
    echo "Nothing was written: every shader in $app/converted.zip is converted already."
  } >"$want"
  for c in alone 'its copy beside it' read-only; do
    [ "$c" = 'its copy beside it' ] && printf 'the copy of an earlier run\n' >"$app/converted-3D.zip"
    before=$(snapshot)
    if [ "$c" = read-only ]; then
      run_tool_read_only "$app" "$app/converted.zip" || return
    else
      run_tool "$app/converted.zip"
    fi
    status_is 0
    same_bytes "$out" "$want"
    [ -s "$err" ] && fail "$c: stderr: $(head -3 "$err")"
    [ "$(snapshot)" = "$before" ] || fail "$c: files changed: $(diff <(echo "$before") <(snapshot) | grep '^[<>]' | head -4 | tr '\n' '|')"
  done
}

# The check comes first: a pack of another release is refused, and one
# that can be converted is found to be, before the copy is created, which
# in a read-only folder fails with the way out named.
test_check_before_the_copy_is_created() {
  new_case
  make_pack python-deflated --samples "$other" || return
  printf 'an earlier run\n' >"$work/Duoptix.log"
  local before
  before=$(snapshot)
  run_tool_read_only "$app" "$pack" || return
  status_is 3
  [ "$(tail -3 "$err" | head -1)" = "duoptix: nothing was converted: the pack does not look like VORDEL Pack v10.1." ] ||
    fail "another release: $(tail -3 "$err")"
  [ "$(snapshot)" = "$before" ] || fail "another release: files changed"

  new_case
  make_pack python-deflated || return
  printf 'an earlier run\n' >"$work/Duoptix.log"
  before=$(snapshot)
  run_tool_read_only "$app" "$pack" || return
  status_is 1
  [ "$(cat "$err")" = "duoptix: $app/pack-3D.zip could not be written; nothing was written.
    Read-only file system
Choose another folder for the copy with --output." ] || fail "read-only folder: stderr: $(cat "$err")"
  [ ! -s "$out" ] || fail "read-only folder: reported on stdout: $(head -3 "$out")"
  [ "$(snapshot)" = "$before" ] || fail "read-only folder: files changed"
}

# Refused before anything is written; --force converts it as the folder
# conversion does, with the same warnings.
test_other_release() {
  new_case
  make_pack python-deflated --samples "$other" || return
  printf 'an earlier run\n' >"$work/Duoptix.log"
  local before
  before=$(snapshot)
  run_tool "$pack"
  status_is 3
  [ "$(snapshot)" = "$before" ] || fail "the refusal wrote files"
  local warnings
  warnings=$(grep -c '^Warning: shaders/composite1\?\.fsh does not look like VORDEL Pack v10.1' "$err")
  [ "$warnings" = 2 ] || fail "$warnings warnings on stderr: $(head -3 "$err")"
  grep -q -e '--force' "$err" || fail "no word of --force: $(tail -1 "$err")"

  run_tool --force "$pack"
  status_is 0
  [ "$(grep -c '^Warning: shaders/composite1\?\.fsh does not look like VORDEL Pack v10.1' "$out")" = 2 ] ||
    fail "--force: no warnings: $(head -3 "$out")"
  # The folder conversion of the same files is the oracle.
  local folder=$case_dir/folder
  mkdir "$folder" && cp -R "$other" "$folder/shaders"
  (cd "$case_dir" && "$app/$exe_name" --force "$folder" </dev/null >/dev/null 2>&1)
  copy_is_right "$pack" "$app/pack-3D.zip" "$folder/shaders"
}

test_check_writes_nothing() {
  local cases=(
    # pack | exit status | verdict
    'samples|0|Verdict: the pack looks like VORDEL Pack v10.1 and can be converted.'
    'other|3|Verdict: 2 files do not look like VORDEL Pack v10.1; converting would be refused without --force.'
    'missing|1|Verdict: 1 of 12 files missing or unreadable; the pack is not complete.'
    'converted|0|Verdict: the pack is already converted.'
  )
  local c kind want verdict
  for c in "${cases[@]}"; do
    IFS='|' read -r kind want verdict <<<"$c"
    new_case
    case $kind in
      samples|converted) make_pack python-deflated ;;
      other) make_pack python-deflated --samples "$other" ;;
      missing) make_pack python-deflated --skip gbuffers_hand.vsh ;;
    esac || return
    if [ "$kind" = converted ]; then
      run_tool "$pack" && mv "$app/pack-3D.zip" "$pack"
    fi
    printf 'an earlier run\n' >"$work/Duoptix.log"
    local before
    before=$(snapshot)
    run_tool --check "$pack"
    [ "$status" = "$want" ] || fail "$kind: exit status $status, expected $want"
    [ "$(tail -1 "$out")" = "$verdict" ] || fail "$kind: $(tail -1 "$out")"
    local found=12
    [ "$kind" = missing ] && found=11
    [ "$(grep -c '^shaders/[a-z_0-9]*\.[fv]sh: found' "$out")" = "$found" ] ||
      fail "$kind: $(grep -c ': found' "$out") shaders found, expected $found"
    [ "$(snapshot)" = "$before" ] || fail "$kind: --check wrote files"
  done
}

test_missing_shader() {
  new_case
  make_pack python-deflated --skip gbuffers_hand.vsh || return
  run_tool "$pack"
  status_is 1
  local got want='' f
  for f in "${files[@]}"; do
    if [ "$f" = gbuffers_hand.vsh ]; then want+="Filename shaders/$f not found!"$'\n'
    else want+="$(report_line shaders/ "$f")"$'\n'; fi
  done
  want+='11 converted, 0 already converted, 1 not found, 0 could not be read, 0 could not be written.'
  got=$(head -13 "$out")
  [ "$got" = "$want" ] || fail "reports: $(diff <(echo "$want") <(echo "$got") | head -4 | tr '\n' '|')"
  grep -q -x -F 'Filename shaders/gbuffers_hand.vsh not found!' "$work/Duoptix.log" || fail "not logged"
  copy_is_right "$pack" "$app/pack-3D.zip"
}

# The limit stops the copy early, half way and in its central directory:
# whenever it stops, nothing is left, and the copy is named with the
# reason. A copy is all or nothing, so no file is reported as converted
# into it, and the log is not touched.
test_file_size_limit() {
  new_case
  make_pack python-deflated || return
  run_tool --output "$case_dir/full.zip" "$pack"
  local size
  size=$(stat -c %s "$case_dir/full.zip")
  rm "$case_dir/full.zip"
  echo earlier >"$work/Duoptix.log"
  local kb
  for kb in 2 $((size / 2048)) $(((size - 1) / 1024)); do
    local before
    before=$(snapshot)
    out=$rec/stdout.txt
    err=$rec/stderr.txt
    (ulimit -f "$kb"; cd "$work" && TMPDIR=$tmp "$app/$exe_name" "$pack" </dev/null >"$out" 2>"$err")
    status=$?
    [ "$status" = 1 ] || fail "$kb KB: exit status $status, expected 1"
    [ "$(ls -A "$app")" = "$(printf '%s\n' "$exe_name" pack.zip)" ] ||
      fail "$kb KB: left beside the pack: $(ls -A "$app" | tr '\n' ' ')"
    [ "$(snapshot)" = "$before" ] || fail "$kb KB: files changed"
    [ "$(cat "$err")" = "duoptix: $app/pack-3D.zip could not be written; nothing was written.
    File too large" ] || fail "$kb KB: stderr: $(cat "$err")"
    [ ! -s "$out" ] || fail "$kb KB: reported on stdout: $(head -3 "$out")"
  done
}

# It is only read: a file that cannot be opened for writing, even by root,
# converts as any other.
test_read_only_input() {
  new_case
  make_pack python-deflated || return
  if ! chattr +i "$pack" 2>/dev/null; then
    skip_reason="chattr +i does not work here"
    return
  fi
  immutable+=("$pack")
  if : 2>/dev/null >>"$pack"; then
    fail "the pack is still writable"
  fi
  local before
  before=$(fingerprint "$pack")
  run_tool "$pack"
  status_is 0
  [ "$(fingerprint "$pack")" = "$before" ] || fail "the input was changed"
  copy_is_right "$pack" "$app/pack-3D.zip"
  chattr -i "$pack"
}

test_name_in_any_script() {
  local LANG=C.UTF-8
  export LANG
  unset LC_ALL
  new_case
  local name='日本語 Пример'
  mkdir "$case_dir/$name"
  pack="$case_dir/$name/$name.zip"
  make_pack python-stored || return
  run_tool "$pack"
  status_is 0
  local copy="$case_dir/$name/$name-3D.zip"
  [ -f "$copy" ] || { fail "no $copy: $(ls -A "$case_dir/$name")"; return; }
  grep -q -x -F "Converted copy: $copy" "$out" || fail "$(grep 'Converted copy' "$out")"
  copy_is_right "$pack" "$copy"
}

# On Linux a backslash is a byte of a name like any other: the copy of
# my\pack.zip is my\pack-3D.zip, beside it.
test_backslash_in_the_name() {
  new_case
  pack="$app/my\\pack.zip"
  make_pack python-deflated || return
  local listing
  listing=$(ls -A "$app")
  run_tool "$pack"
  status_is 0
  local copy="$app/my\\pack-3D.zip"
  [ "$(new_files "$listing" "$app")" = 'my\pack-3D.zip' ] ||
    { fail "new beside the pack: '$(new_files "$listing" "$app")'"; return; }
  grep -q -x -F "Converted copy: $copy" "$out" || fail "$(grep 'Converted copy' "$out")"
  copy_is_right "$pack" "$copy"
}

# An archive in the root folder: the copy goes to /, and / is the folder
# flushed after it, with no false flush failure. In a chroot, with its own
# /proc for the sanitizers, so that the real root is not written.
test_archive_in_the_root() {
  if ! have chroot unshare ldd; then
    skip_reason="chroot, unshare or ldd is not installed"
    return
  fi
  new_case
  local root=$case_dir/root lib
  mkdir -p "$root/proc" "$root/tmp"
  cp "$exe" "$root/"
  for lib in $(ldd "$exe" | grep -o '/[^ ]*'); do
    mkdir -p "$root$(dirname "$lib")" && cp -L "$lib" "$root$lib"
  done
  pack=$root/pack.zip
  make_pack python-deflated || return
  out=$rec/stdout.txt
  err=$rec/stderr.txt
  unshare -m sh -c 'mount -t proc proc "$1/proc" && exec chroot "$1" "/$2" /pack.zip' \
    sh "$root" "$exe_name" </dev/null >"$out" 2>"$err"
  status=$?
  status_is 0
  [ -s "$err" ] && fail "stderr: $(head -3 "$err")"
  grep -q -x -F "Converted copy: /pack-3D.zip" "$out" || fail "$(tail -3 "$out" | tr '\n' '|')"
  copy_is_right "$pack" "$root/pack-3D.zip"
}

# Names from the archive are shown with control characters escaped, on
# the console and in the log alike: an escape sequence or a carriage return
# in a folder's name can neither act on the terminal nor forge a line.
test_names_from_the_archive_escaped() {
  new_case
  make_pack python-deflated --prefix $'VORDEL\e[2J\rFile x' || return
  run_tool "$pack"
  status_is 0
  local shown='VORDEL\x1b[2J\rFile x/shaders/'
  console_of_conversion "$shown" "$app/pack-3D.zip" "$pack" >"$rec/console-want"
  same_bytes "$out" "$rec/console-want"
  log_of_conversion "$shown" >"$rec/log-want"
  same_bytes "$work/Duoptix.log" "$rec/log-want"
  copy_is_right "$pack" "$app/pack-3D.zip"
}

# --check says when the copy exists already, and what a conversion would
# then do: stop with exit status 2, or leave it alone with nothing left to
# convert.
test_check_names_an_existing_copy() {
  local kind want
  for kind in samples converted; do
    new_case
    make_pack python-deflated || return
    if [ $kind = converted ]; then
      run_tool "$pack" && mv "$app/pack-3D.zip" "$pack"
      want="The converted copy $app/pack-3D.zip exists already; converting would leave it alone, as nothing is left to convert."
    else
      want="The converted copy $app/pack-3D.zip exists already: converting would stop with exit status 2 and write nothing. Delete or rename it, or choose another with --output."
    fi
    printf 'my own file\n' >"$app/pack-3D.zip"
    local before
    before=$(snapshot)
    run_tool --check "$pack"
    status_is 0
    [ "$(tail -1 "$out")" = "$want" ] || fail "$kind: $(tail -1 "$out")"
    tail -2 "$out" | head -1 | grep -q '^Verdict: ' || fail "$kind: no verdict before it: $(tail -2 "$out" | head -1)"
    [ "$(snapshot)" = "$before" ] || fail "$kind: --check wrote files"
  done
}

# The same input gives the same bytes: in another folder, from another
# working directory, in another time zone, at another time.
test_same_bytes_every_run() {
  local writers=(python-streamed 'infozip --crlf' 'python-stored --prefix VORDEL-10.1')
  local cases=() i
  for i in "${!writers[@]}"; do
    new_case
    cases+=("$case_dir")
    # shellcheck disable=SC2086
    make_pack ${writers[$i]} || return
    run_tool "$pack"
    mkdir "$case_dir/again"
    cp "$pack" "$case_dir/again/pack.zip"
    touch -d '2001-02-03 04:05:06' "$case_dir/again/pack.zip"
  done
  sleep 1
  for i in "${!writers[@]}"; do
    case_dir=${cases[$i]}
    (cd "$case_dir" && TZ=Asia/Tokyo "$case_dir/app/$exe_name" again/pack.zip </dev/null >/dev/null 2>&1)
    [ -f "$case_dir/app/pack-3D.zip" ] || { fail "${writers[$i]}: no first copy"; continue; }
    cmp -s "$case_dir/app/pack-3D.zip" "$case_dir/again/pack-3D.zip" ||
      fail "${writers[$i]}: the second copy differs"
  done
}

# zlib is linked in, as in the .exe: the copy is deflated by the zlib the
# build was made with, not by whichever one the system has (zlib-ng
# deflates otherwise).
test_zlib_linked_in() {
  if ! have readelf; then
    skip_reason="readelf is not installed"
    return
  fi
  local needed
  needed=$(readelf -d "$exe" | grep NEEDED) || { fail "readelf found no libraries"; return; }
  echo "$needed" | grep -q 'libz\.' && fail "needs the system's zlib: $(echo "$needed" | grep libz)"
}

# --- a pack folder to a .zip -----------------------------------------------------

# Names, kinds, modes, sizes, times and bytes of everything in FOLDER.
folder_state() {  # FOLDER
  (cd "$1" && find . -printf '%p %y %m %s %T@\n' | sort && find . -type f -exec cksum {} + | sort)
}

# The line said once, after the summary, just before the copy's name, and
# in the log.
left_out_once() {  # LINE WHAT
  [ "$(grep -c -x -F "$1" "$out")" = 1 ] || fail "$2: said: $(grep -F 'Left out' "$out" | tr '\n' '|')"
  [ "$(grep -A1 -x -F "$1" "$out" | sed -n 2p | cut -c1-16)" = 'Converted copy: ' ] ||
    fail "$2: not before the copy's name: $(tail -4 "$out" | tr '\n' '|')"
  grep -q -x -F "$1" "$work/Duoptix.log" || fail "$2: not logged"
}

# A pack converted in place holds its originals in shaders/duoptix-originals.
# A .zip made of its folder or of its shaders folder alone, and the copy of
# a .zip made of it by hand, leave them out with a line that says so: the
# copy holds the converted pack and nothing of its originals, and the
# folder is only read.
test_the_originals_stay_out_of_every_copy() {
  new_case
  local folder=$app/VORDEL-10.1 before f
  mkdir -p "$folder"
  cp -R "$samples" "$folder/shaders"
  printf 'Read me\n' >"$folder/README.md"
  run_tool "$folder"
  status_is 0
  [ -f "$folder/shaders/duoptix-originals/Duoptix.record" ] || { fail "no originals kept: $(ls -A "$folder/shaders")"; return; }
  # One shader original again, so that each copy converts it.
  cp "$samples/composite.fsh" "$folder/shaders/"
  mkdir -p "$rec/want/VORDEL-10.1/shaders"
  cp "$folder/README.md" "$rec/want/VORDEL-10.1/"
  for f in "${files[@]}"; do cp "$expected/$f" "$rec/want/VORDEL-10.1/shaders/"; done
  local why=': the originals of a conversion in place, which a converted copy does not need: it is undone by deleting it'
  before=$(folder_state "$folder")

  run_tool --output "$rec/folder.zip" "$folder"
  status_is 0
  grep -q -x -F '1 converted, 11 already converted, 0 not found, 0 could not be read, 0 could not be written.' "$out" ||
    fail "the folder: $(cat "$out")"
  left_out_once "Left out of the copy: shaders/duoptix-originals/$why" "the folder"
  readers_unpack "$rec/folder.zip" "$rec/want/VORDEL-10.1" "$(names_of_tree "$rec/want/VORDEL-10.1")"

  rm -f "$work/Duoptix.log"
  run_tool --output "$rec/alone.zip" "$folder/shaders"
  status_is 0
  left_out_once "Left out of the copy: shaders/duoptix-originals/$why" "the shaders folder"
  mkdir -p "$rec/want-alone" && cp -R "$rec/want/VORDEL-10.1/shaders" "$rec/want-alone/"
  readers_unpack "$rec/alone.zip" "$rec/want-alone" "$(names_of_tree "$rec/want-alone")"
  [ "$(folder_state "$folder")" = "$before" ] || fail "the folder was changed"

  # Zipped by hand, originals and all: the copy of that .zip leaves them out.
  "$python" -S - "$app" "$rec/by-hand.zip" <<'EOF'
import os, sys, zipfile
os.chdir(sys.argv[1])
with zipfile.ZipFile(sys.argv[2], "w", zipfile.ZIP_DEFLATED) as z:
    for folder, subfolders, names in os.walk("VORDEL-10.1"):
        subfolders.sort()
        for name in sorted(names):
            z.write(os.path.join(folder, name))
EOF
  zips names "$rec/by-hand.zip" >"$rec/by-hand.names"
  grep -q -x -F VORDEL-10.1/shaders/duoptix-originals/Duoptix.record "$rec/by-hand.names" ||
    { fail "the originals are not in the .zip made by hand"; return; }
  rm -f "$work/Duoptix.log"
  run_tool --output "$rec/copy.zip" "$rec/by-hand.zip"
  status_is 0
  left_out_once "Left out of the copy: VORDEL-10.1/shaders/duoptix-originals/$why" "the .zip made by hand"
  readers_unpack "$rec/copy.zip" "$rec/want" "$(grep -v /duoptix-originals/ "$rec/by-hand.names")"
}

# An extracted pack in $app/VORDEL-10.1, with files around its shaders
# and this tool's own files beside them; and $rec/want, what a converted
# .zip of it unpacks to.
make_pack_folder() {
  pack_folder=$app/VORDEL-10.1
  mkdir -p "$pack_folder/textures" "$rec/want/textures"
  cp -R "$samples" "$pack_folder/shaders"
  mkdir "$pack_folder/shaders/world-1"
  printf '#version 120\n' >"$pack_folder/shaders/world-1/composite.fsh"
  # Not .txt: ZipCheck expects those upper-cased, as the archives it
  # checks otherwise have them.
  printf 'Read me\n' >"$pack_folder/README.md"
  printf '\x89PNG\0\1\2' >"$pack_folder/textures/noise.png"
  cp -R "$pack_folder/shaders" "$pack_folder/README.md" "$rec/want/"
  cp "$pack_folder/textures/noise.png" "$rec/want/textures/"
  for f in "${files[@]}"; do cp "$expected/$f" "$rec/want/shaders/$f"; done
  mkdir "$pack_folder/shaders-original"
  cp "$samples/composite.fsh" "$pack_folder/shaders-original/"
  printf 'an earlier run\n' >"$pack_folder/Duoptix.log"
  printf 'half' >"$pack_folder/shaders/composite.fsh.duoptix-new-0123456789abcdef"
}

# The names in a tree as the archive lists them: folders before what they
# hold, each folder's names in byte order.
names_of_tree() {  # DIR
  "$python" -S - "$1" <<'EOF'
import os, sys
def walk(folder, prefix):
    for name in sorted(os.listdir(folder), key=os.fsencode):
        path = os.path.join(folder, name)
        if os.path.isdir(path):
            print(prefix + name + "/")
            walk(path, prefix + name + "/")
        else:
            print(prefix + name)
walk(sys.argv[1], "")
EOF
}

# Given the pack's folder, every file of it goes in; given the shaders
# folder, that folder alone; "shaders/" at the root either way, and the
# folder only read.
test_folder_to_zip() {
  new_case
  make_pack_folder
  local before
  before=$(snapshot)
  run_tool --output "$app" "$pack_folder"
  status_is 0
  local copy=$app/VORDEL-10.1-3D.zip
  [ -f "$copy" ] || { fail "no copy: $(ls -A "$app" | tr '\n' ' ')"; return; }
  [ "$(tail -2 "$out" | head -1)" = "Converted copy: $copy" ] || fail "stdout: $(tail -3 "$out")"
  [ "$(grep -c 'converted to Stereo 3D!$' "$out")" = 12 ] || fail "reports: $(cat "$out")"
  [ "$(snapshot | grep -v -F -e ./app/VORDEL-10.1-3D.zip -e ./work)" = "$(echo "$before" | grep -v -F ./work)" ] ||
    fail "the folder was changed"
  readers_unpack "$copy" "$rec/want" "$(names_of_tree "$rec/want")"

  local alone=$rec/alone.zip
  run_tool --output "$alone" "$pack_folder/shaders"
  status_is 0
  rm -rf "$rec/want-alone" && mkdir "$rec/want-alone" && cp -R "$rec/want/shaders" "$rec/want-alone/"
  readers_unpack "$alone" "$rec/want-alone" "$(names_of_tree "$rec/want-alone")"
}

# As for a pack .zip: another release is refused before anything is made,
# and a copy that exists already is never overwritten.
test_folder_to_zip_refusals() {
  new_case
  make_pack_folder
  cp "$other"/* "$pack_folder/shaders/"
  run_tool --output "$app" "$pack_folder"
  status_is 3
  [ -z "$(ls -A "$app" | grep -v -x -e "$exe_name" -e VORDEL-10.1)" ] || fail "made: $(ls -A "$app" | tr '\n' ' ')"
  run_tool --force --output "$app/copy.zip" "$pack_folder"
  status_is 0
  local before
  before=$(fingerprint "$app/copy.zip")
  run_tool --force --output "$app/copy.zip" "$pack_folder"
  status_is 2
  [ "$(cat "$err")" = "duoptix: $app/copy.zip already exists; nothing was written. Delete or rename it, or choose another with --output." ] ||
    fail "stderr: $(cat "$err")"
  [ "$(fingerprint "$app/copy.zip")" = "$before" ] || fail "the copy was overwritten"
}

# Folders of loose shaders, given side by side: each copy is named for its
# own folder, never for the working folder that holds them both.
test_loose_folders_to_zip() {
  new_case
  mkdir "$work/s1" "$work/s2" "$case_dir/out" "$rec/want"
  cp "$samples"/* "$work/s1/"
  cp "$samples"/* "$work/s2/"
  cp -R "$expected" "$rec/want/shaders"
  run_tool --output ../out s1 s2
  status_is 0
  [ "$(ls -A "$case_dir/out")" = "$(printf 's1-3D.zip\ns2-3D.zip')" ] ||
    { fail "copies: $(ls -A "$case_dir/out" | tr '\n' ' ')"; return; }
  grep -q -x -F "2 packs: 2 converted." "$out" || fail "stdout: $(tail -3 "$out")"
  local copy
  for copy in s1 s2; do
    readers_unpack "$case_dir/out/$copy-3D.zip" "$rec/want" "$(names_of_tree "$rec/want")"
  done
}

# Links in the pack and names some reader would refuse or extract outside
# its folder: a link goes in only as the file of the pack it leads to,
# whatever way it takes there; the rest is left out with a line each,
# after the summary and in the log, and every reader opens what is left.
# Given the shaders folder alone, a link to the pack's folder leads out.
test_folder_to_zip_links_and_names() {
  new_case
  make_pack_folder
  local outside=$case_dir/outside
  mkdir -p "$outside/textures" "$outside/up"
  printf 'PRIVATE KEY\n' >"$outside/id_ed25519"
  printf 'PRIVATE KEY, TOO\n' >"$outside/textures/noise.png"
  (
    cd "$pack_folder" || exit 1
    ln -s ../../outside/id_ed25519 key
    ln -s "$outside/id_ed25519" abs-key
    ln -s README.md readme-link
    ln -s readme-link chain
    ln -s key chain-out
    ln -s "$outside/up" up
    # Read as written, the pack's own texture; but "up/.." is $outside.
    ln -s up/../textures/noise.png sneaky
    ln -s textures folder-link
    ln -s nowhere dangling
    ln -s ../README.md shaders/readme-link
    touch '..\..\evil.bat' C:evil.bat $'a\e[2Jb.txt' $'caf\xe9.txt'
    mkdir $'new\nline' && touch $'new\nline/inner.md'
    # What is no file at all: each is said with what it is.
    mkfifo fifo textures/pipe && ln -s fifo fifo-link
    "$python" -S -c 'import socket; socket.socket(socket.AF_UNIX).bind("socket")'
    mknod tty c 5 0 && mknod disk b 7 0
  ) || { fail "could not make the links and names"; return; }
  local f
  for f in readme-link chain shaders/readme-link; do cp "$pack_folder/README.md" "$rec/want/$f"; done
  local before
  before=$(snapshot)
  run_tool --output "$app" "$pack_folder"
  status_is 0
  local copy=$app/VORDEL-10.1-3D.zip
  [ -f "$copy" ] || { fail "no copy: $(ls -A "$app" | tr '\n' ' ')"; return; }
  local left=(
    '..\..\evil.bat: a name with a backslash'
    'C:evil.bat: a name with a drive letter'
    'a\x1b[2Jb.txt: a name with a control character'
    'abs-key: a link to a file outside the pack'
    'caf\xe9.txt: a name with bytes that are not UTF-8'
    'chain-out: a link to a file outside the pack'
    'dangling: a link that leads to no file'
    'disk: a device'
    'fifo: a FIFO'
    'fifo-link: a link to a FIFO'
    'folder-link: a link to a folder'
    'key: a link to a file outside the pack'
    'new\nline/: a name with a control character'
    'sneaky: a link to a file outside the pack'
    'socket: a socket'
    'textures/pipe: a FIFO'
    'tty: a device'
    'up: a link to a folder'
  )
  printf 'Left out of the copy: %s\n' "${left[@]}" >"$rec/left-out"
  # After the summary, before the copy's name.
  sed -n '/^12 converted, /,/^Converted copy: /p' "$out" | sed '1d;$d' >"$rec/said"
  same_bytes "$rec/said" "$rec/left-out"
  grep -F 'Left out of the copy: ' "$work/Duoptix.log" >"$rec/logged"
  same_bytes "$rec/logged" "$rec/left-out"
  [ "$(snapshot | grep -a -v -F -e ./app/VORDEL-10.1-3D.zip -e ./work)" = "$(echo "$before" | grep -a -v -F ./work)" ] ||
    fail "the folder was changed"
  readers_unpack "$copy" "$rec/want" "$(names_of_tree "$rec/want")"

  local alone=$rec/alone.zip
  run_tool --output "$alone" "$pack_folder/shaders"
  status_is 0
  grep -q -x -F 'Left out of the copy: shaders/readme-link: a link to a file outside the pack' "$out" ||
    fail "alone: $(grep -F 'Left out' "$out" | tr '\n' '|')"
  rm -rf "$rec/want-alone" && mkdir "$rec/want-alone" && cp -R "$rec/want/shaders" "$rec/want-alone/"
  rm "$rec/want-alone/shaders/readme-link"
  readers_unpack "$alone" "$rec/want-alone" "$(names_of_tree "$rec/want-alone")"
}

# A shader that is a link is converted from the file of the pack it leads
# to; one that leads out fails the run, naming it, and nothing is written.
test_folder_to_zip_shader_link() {
  new_case
  make_pack_folder
  mkdir "$pack_folder/src" "$rec/want/src"
  mv "$pack_folder/shaders/composite.fsh" "$pack_folder/src/"
  ln -s ../src/composite.fsh "$pack_folder/shaders/composite.fsh"
  cp "$samples/composite.fsh" "$rec/want/src/"
  run_tool --output "$app" "$pack_folder"
  status_is 0
  readers_unpack "$app/VORDEL-10.1-3D.zip" "$rec/want" "$(names_of_tree "$rec/want")"

  { cat "$samples/composite.fsh"; echo '// mine'; } >"$case_dir/composite.fsh"
  ln -sf "$case_dir/composite.fsh" "$pack_folder/shaders/composite.fsh"
  local listing
  listing=$(ls -A "$app")
  run_tool --output "$app/out.zip" "$pack_folder"
  status_is 1
  [ "$(cat "$err")" = "duoptix: $pack_folder could not be converted; nothing was written.
    \\shaders\\composite.fsh: a link to a file outside the pack" ] || fail "stderr: $(cat "$err")"
  [ ! -s "$out" ] || fail "stdout: $(head -3 "$out")"
  [ -z "$(new_files "$listing" "$app")" ] || fail "made: $(new_files "$listing" "$app")"
  [ -z "$(ls -A "$tmp")" ] || fail "left in TMPDIR: $(ls -A "$tmp" | tr '\n' ' ')"
}

# Names Windows will not make a file or folder of are left out as the
# names some reader refuses are, a folder with all it holds, and every
# reader opens what is left; a shader that is a link to one fails the run,
# and nothing is written.
test_folder_to_zip_names_windows_refuses() {
  new_case
  make_pack_folder
  (
    cd "$pack_folder" || exit 1
    touch CON aux.txt 'notes.' 'trail ' 'q?x' 'lt<gt' 'a:b' 'say "hi"' 'a|b' 'x*' 'b>c' \
      shaders/Com1.fsh console.txt com10.txt
    mkdir LPT9 && touch LPT9/inner.md
  ) || { fail "could not make the names"; return; }
  cp "$pack_folder/console.txt" "$pack_folder/com10.txt" "$rec/want/"
  run_tool --output "$app" "$pack_folder"
  status_is 0
  local copy=$app/VORDEL-10.1-3D.zip
  [ -f "$copy" ] || { fail "no copy: $(ls -A "$app" | tr '\n' ' ')"; return; }
  local left=(
    'CON: a device name on Windows'
    'LPT9/: a device name on Windows'
    'a:b: a name with a drive letter'
    'aux.txt: a device name on Windows'
    'a|b: a name with '"'|'"', which Windows refuses'
    'b>c: a name with '"'>'"', which Windows refuses'
    'lt<gt: a name with '"'<'"', which Windows refuses'
    'notes.: a name that ends in a dot, which Windows drops'
    'q?x: a name with '"'?'"', which Windows refuses'
    'say "hi": a name with '"'\"'"', which Windows refuses'
    'shaders/Com1.fsh: a device name on Windows'
    'trail : a name that ends in a space, which Windows drops'
    'x*: a name with '"'*'"', which Windows refuses'
  )
  printf 'Left out of the copy: %s\n' "${left[@]}" >"$rec/left-out"
  sed -n '/^12 converted, /,/^Converted copy: /p' "$out" | sed '1d;$d' >"$rec/said"
  same_bytes "$rec/said" "$rec/left-out"
  grep -F 'Left out of the copy: ' "$work/Duoptix.log" >"$rec/logged"
  same_bytes "$rec/logged" "$rec/left-out"
  readers_unpack "$copy" "$rec/want" "$(names_of_tree "$rec/want")"

  cp "$samples/composite.fsh" "$pack_folder/shaders/NUL"
  ln -sf NUL "$pack_folder/shaders/composite.fsh"
  local listing
  listing=$(ls -A "$app")
  run_tool --output "$app/out.zip" "$pack_folder"
  status_is 1
  [ "$(cat "$err")" = "duoptix: $pack_folder could not be converted; nothing was written.
    \\shaders\\composite.fsh: a link to shaders/NUL, which is left out: a device name on Windows" ] ||
    fail "stderr: $(cat "$err")"
  [ -z "$(new_files "$listing" "$app")" ] || fail "made: $(new_files "$listing" "$app")"
}

# CTest runs one scenario at a time and takes 77 for a skip.
run_scenarios "$@" || exit 1
[ "$skipped" -gt 0 ] && [ "$passed" = 0 ] && exit 77
exit 0
