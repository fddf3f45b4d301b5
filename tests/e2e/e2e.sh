#!/usr/bin/env bash
# End-to-end tests: drive the built program as a user would. Each scenario
# copies the executable into a fresh folder with a `shaders` folder beside
# it, pipes keys in from another working directory, and checks the shader
# files, the console text and the log afterwards.
#
# usage: e2e.sh EXECUTABLE SOURCE_DIR [SCENARIO...]
# DUOPTIX_RUNNER  command prefix that starts the executable (e.g. wine)
# DUOPTIX_EOL     lf or crlf: the line end of converted files and console text
set -u

exe=$(realpath "$1")
src=$(realpath "$2")
shift 2
runner=${DUOPTIX_RUNNER:-}
eol=${DUOPTIX_EOL:-lf}
samples=$src/samples/shaders
expected=$src/samples/expected
golden=$src/tests/e2e/console
exe_name=$(basename "$exe")

mapfile -t files <"$src/tests/shader_files.txt"  # in list order
marker='//Shaders Converted to 3D Vision by Tavrin & Brenwick'

scratch=$(mktemp -d "${TMPDIR:-/tmp}/duoptix-e2e.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
passed=0
failed=0
errors=()

fail() { errors+=("$*"); }

# A fresh folder: $app holds the executable (and shaders/ when asked),
# $work is the working directory the tool is started from.
new_app() {
  case_dir=$(mktemp -d "$scratch/case.XXXXXX")
  app=$case_dir/app
  work=$case_dir/work
  shaders=$app/shaders
  mkdir -p "$app" "$work"
  cp "$exe" "$app/"
  [ "${1:-}" = samples ] && cp -R "$samples" "$shaders"
  return 0
}

# Starts the tool in $work with KEYS on standard input; leaves the console
# text in $out and the exit status in $status.
run_tool() {
  out=$case_dir/console.txt
  (cd "$work" && printf '%b' "$1" | timeout 60 $runner "$app/$exe_name" >"$out" 2>"$case_dir/stderr.txt")
  status=$?
  as_on_windows
}

# Wine's command interpreter words the "pause" prompt its own way and ends
# no line after the key; rewrite it as the Windows one reads.
as_on_windows() {
  case $(basename "${runner%% *}") in
    wine|wine64)
      sed -i 's/Press any key to continue\.\.\. /Press any key to continue . . . \r\n/' "$out" ;;
  esac
}

# The text of FILE as this platform writes it.
as_platform() {
  if [ "$eol" = crlf ]; then sed 's/$/\r/' "$1"; else cat "$1"; fi
}

same_bytes() {  # ACTUAL EXPECTED-FILE
  cmp -s "$1" "$2" || fail "$1 differs from $2: $(diff <(cat -A "$2") <(cat -A "$1") | head -5)"
}

same_as_converted() {  # NAME
  as_platform "$expected/$1" >"$case_dir/want"
  same_bytes "$shaders/$1" "$case_dir/want"
}

console_is() {  # TEXT-FILE
  as_platform "$1" >"$case_dir/console-want"
  same_bytes "$out" "$case_dir/console-want"
}

exit_ok() {
  [ "$status" = 0 ] || fail "exit status $status, expected 0"
}

# The report lines of a run, in order, without line ends.
reports() {
  tr -d '\r' <"$out" | grep -E '^(File |Filename |Shader already)'
}

log_is() {  # EXPECTED-TEXT (with \n escapes)
  printf '%b' "$1" >"$case_dir/log-want"
  if [ -e "$work/Duoptix.log" ]; then
    same_bytes "$work/Duoptix.log" "$case_dir/log-want"
  else
    fail "no Duoptix.log in the working directory"
  fi
}

no_temp_files() {
  local left
  left=$(find "$app" -type f -name '*.duoptix-new' | head -3)
  [ -z "$left" ] || fail "temporary files left: $left"
}

# --- scenarios ---------------------------------------------------------------

test_full_conversion() {
  new_app samples
  run_tool '2\n3\n'
  exit_ok
  for f in "${files[@]}"; do same_as_converted "$f"; done
  console_is "$golden/conversion.txt"
  local log=''
  for f in "${files[@]}"; do log+="File \\\\shaders\\\\$f converted to Stereo 3D!\n\n"; done
  log_is "$log"
  [ ! -e "$app/Duoptix.log" ] || fail "log written next to the executable"
  no_temp_files
}

test_second_run_skips_everything() {
  new_app samples
  run_tool '2\n3\n'
  run_tool '2\n3\n'
  exit_ok
  for f in "${files[@]}"; do same_as_converted "$f"; done
  local skips
  skips=$(reports | grep -c -x 'Shader already converted to 3D Vision Stereo 3D ! Skipping')
  [ "$skips" = 12 ] || fail "$skips skip lines, expected 12"
  [ "$(reports | wc -l)" = 12 ] || fail "other reports besides the skips: $(reports)"
  [ ! -e "$work/Duoptix.log" ] || fail "a run that converted nothing left a log"
}

test_all_missing() {
  new_app
  run_tool '2\n3\n'
  exit_ok
  local log='' lines=''
  for f in "${files[@]}"; do
    log+="Filename \\\\shaders\\\\$f not found!\n\n"
    lines+="Filename \\shaders\\$f not found!"$'\n'
  done
  [ "$(reports)"$'\n' = "$lines" ] || fail "reports: $(reports)"
  log_is "$log"
}

test_one_missing_reported_in_order() {
  new_app samples
  rm "$shaders/gbuffers_hand.vsh"
  mkdir "$shaders/gbuffers_water.vsh.dir" && rm "$shaders/gbuffers_water.vsh" &&
    mv "$shaders/gbuffers_water.vsh.dir" "$shaders/gbuffers_water.vsh"
  run_tool '2\n3\n'
  exit_ok
  local got
  got=$(reports | sed -n '2p;7,9p')
  [ "$got" = 'Filename \shaders\gbuffers_water.vsh not found!
File \shaders\gbuffers_skybasic.vsh converted to Stereo 3D!
Filename \shaders\gbuffers_hand.vsh not found!
File \shaders\gbuffers_entities.vsh converted to Stereo 3D!' ] || fail "reports: $got"
  [ -d "$shaders/gbuffers_water.vsh" ] && [ -z "$(ls -A "$shaders/gbuffers_water.vsh")" ] ||
    fail "the folder in a file's place was touched"
  grep -q -F 'Filename \shaders\gbuffers_hand.vsh not found!' "$work/Duoptix.log" ||
    fail "missing file not logged"
  same_as_converted composite1.fsh
}

test_crlf_input() {
  new_app samples
  for f in "${files[@]}"; do sed -i 's/$/\r/' "$shaders/$f"; done
  run_tool '2\n3\n'
  exit_ok
  for f in "${files[@]}"; do same_as_converted "$f"; done
}

test_odd_files() {
  new_app samples
  : >"$shaders/gbuffers_weather.vsh"
  printf '#version 120' >"$shaders/gbuffers_water.vsh"
  printf 'void main() {}\n%s\n' "$marker" >"$shaders/gbuffers_textured.vsh"
  printf 'a\0b\377\200\r\rc\r\n' >"$shaders/gbuffers_basic.vsh"
  head -c 1048576 /dev/zero | tr '\0' 'x' >"$case_dir/long"
  { printf 'gl_Position = p;\n'; cat "$case_dir/long"; } >"$shaders/gbuffers_terrain.vsh"
  run_tool '2\n3\n'
  exit_ok
  printf '%s\n' "$marker" >"$case_dir/e1"
  printf '%s\n#version 120\nuniform float g_depth;\nuniform float g_eye;\nuniform float g_eye_separation;\nuniform float g_convergence;\n\n' "$marker" >"$case_dir/e2"
  printf '%s\nvoid main() {}\n%s\n' "$marker" "$marker" >"$case_dir/e3"
  printf '%s\na\0b\377\200\r\rc\n' "$marker" >"$case_dir/e4"
  { printf '%s\ngl_Position = p;\ngl_Position.x += g_eye * g_eye_separation * (gl_Position.w - g_convergence);\n\n' "$marker"
    cat "$case_dir/long"; echo; } >"$case_dir/e5"
  local i=1
  for f in gbuffers_weather.vsh gbuffers_water.vsh gbuffers_textured.vsh gbuffers_basic.vsh gbuffers_terrain.vsh; do
    as_platform "$case_dir/e$i" >"$case_dir/want$i"
    same_bytes "$shaders/$f" "$case_dir/want$i"
    i=$((i + 1))
  done
  [ "$(reports | grep -c 'converted to Stereo 3D!')" = 12 ] || fail "reports: $(reports)"
}

# The failed replacement: the original must survive byte for byte, the
# failure is reported and logged instead of success, and the run goes on.
check_failed_write() {  # NAME ORIGINAL
  exit_ok
  same_bytes "$shaders/$1" "$2"
  local line="File \\shaders\\$1 could not be written!"
  grep -q -x -F "$line" <(tr -d '\r' <"$out") || fail "no failure line for $1: $(reports)"
  grep -q -x -F "$line" "$work/Duoptix.log" || fail "failure not logged"
  grep -q -F "File \\shaders\\$1 converted" "$out" && fail "failure reported as success"
  [ "$(reports | grep -c 'converted to Stereo 3D!$')" = 11 ] || fail "reports: $(reports)"
  no_temp_files
}

test_failed_write_file_size_limit() {
  new_app samples
  # Grow composite1 past the limit; the log and the other files stay below.
  for _ in $(seq 200); do echo '// padding padding padding padding padding padding'; done >>"$shaders/composite1.fsh"
  cp "$shaders/composite1.fsh" "$case_dir/original"
  out=$case_dir/console.txt
  (trap '' XFSZ; ulimit -f 8; cd "$work" && printf '2\n3\n' | timeout 60 $runner "$app/$exe_name" >"$out" 2>/dev/null)
  status=$?
  as_on_windows
  check_failed_write composite1.fsh "$case_dir/original"
}

test_failed_write_folder_in_the_way() {
  new_app samples
  mkdir "$shaders/gbuffers_hand.vsh.duoptix-new"
  run_tool '2\n3\n'
  check_failed_write gbuffers_hand.vsh "$samples/gbuffers_hand.vsh"
  [ -d "$shaders/gbuffers_hand.vsh.duoptix-new" ] || fail "the folder in the way was removed"
}

test_long_install_path() {
  new_app samples
  local deep=$case_dir
  for _ in $(seq 6); do deep+=/a-folder-name-of-exactly-fifty-characters-in-all-xx; done
  mkdir -p "$deep"
  mv "$app" "$deep/app"
  app=$deep/app
  shaders=$app/shaders
  run_tool '2\n3\n'
  exit_ok
  [ ${#app} -gt 260 ] || fail "path too short to prove anything"
  same_as_converted composite1.fsh
}

# Which screens were drawn, in order: M main menu, I instructions,
# C conversion screen.
screens() {
  tr -d '\r' <"$out" | sed -n \
    -e 's/^1\. Read Instructions\.$/M/p' \
    -e 's/^Folow these steps.*/I/p' \
    -e 's/^Press any key to start the conversion\.$/C/p' | tr -d '\n'
}

test_menu_transitions() {
  local cases=(
    '3\n|M'
    '3\n1\n2\n|M'
    '1\n3\n|MI'
    '12\n3\n|MI'
    '11\n3\n|MIM'
    '1\n1\n2\n3\n|MIMC'
    '21\n3\n|MCM'
    '2\n2\n1\n2\n3\n|MCMC'
    '2\n3\n2\n|MC'
    'abc x\n\n3\n|M'
    '13\n|MI'
  )
  local c keys want got
  for c in "${cases[@]}"; do
    keys=${c%|*}
    want=${c#*|}
    new_app
    run_tool "$keys"
    exit_ok
    got=$(screens)
    [ "$got" = "$want" ] || fail "keys '$keys': screens $got, expected $want"
  done
}

test_end_of_input_on_every_screen() {
  local keys
  for keys in '' '1' '1\n' '2\n' '21' 'x\n'; do
    new_app samples
    run_tool "$keys"
    [ "$status" = 0 ] || fail "keys '$keys' then end of input: exit status $status"
  done
}

test_screens_text() {
  new_app
  run_tool '1\n3\n'
  console_is "$golden/instructions.txt"
}

# --- driver ------------------------------------------------------------------

all=$(declare -F | awk '$3 ~ /^test_/ {print $3}')
selected=${*:-$all}
for t in $selected; do
  errors=()
  "$t"
  if [ ${#errors[@]} = 0 ]; then
    passed=$((passed + 1))
    echo "ok   $t"
  else
    failed=$((failed + 1))
    echo "FAIL $t"
    printf '     %s\n' "${errors[@]}"
  fi
done
echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
