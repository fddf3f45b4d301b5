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
# shellcheck source=scenarios.sh
. "$(dirname "${BASH_SOURCE[0]}")/scenarios.sh"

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

# Starts the tool in $work with KEYS on standard input, under a limit on
# the size of the files it writes if one is given; leaves the console text
# in $out and the exit status in $status.
run_tool() {  # KEYS [FILE-SIZE-LIMIT-KB]
  out=$case_dir/console.txt
  (if [ -n "${2:-}" ]; then wine_ignores_xfsz; ulimit -f "$2"; fi
    cd "$work" && printf '%b' "$1" | timeout 60 $runner "$app/$exe_name" >"$out" 2>"$case_dir/stderr.txt")
  status=$?
  as_on_windows
  if on_wine; then wine_ran "$status" "$out" "$case_dir/stderr.txt"; fi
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

# The tool ignores SIGXFSZ, so that a file-size limit fails a write instead
# of ending the run; Wine's own processes do not, and would die of it.
wine_ignores_xfsz() {
  if on_wine; then trap '' XFSZ; fi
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

# A missing file is "not found"; a folder in a file's place is there, but
# no file to read.
test_one_missing_reported_in_order() {
  new_app samples
  rm "$shaders/gbuffers_hand.vsh"
  mkdir "$shaders/gbuffers_water.vsh.dir" && rm "$shaders/gbuffers_water.vsh" &&
    mv "$shaders/gbuffers_water.vsh.dir" "$shaders/gbuffers_water.vsh"
  run_tool '2\n3\n'
  exit_ok
  local got
  got=$(reports | sed -n '2p;7,9p')
  [ "$got" = 'File \shaders\gbuffers_water.vsh could not be read!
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
  # The conversion line below the first line: converted already, left as
  # it is, and said so.
  printf 'void main() {}\n%s\n' "$marker" >"$case_dir/e3"
  printf '%s\na\0b\377\200\r\rc\n' "$marker" >"$case_dir/e4"
  { printf '%s\ngl_Position = p;\ngl_Position.x += g_eye * g_eye_separation * (gl_Position.w - g_convergence);\n\n' "$marker"
    cat "$case_dir/long"; echo; } >"$case_dir/e5"
  local i=1
  for f in gbuffers_weather.vsh gbuffers_water.vsh gbuffers_textured.vsh gbuffers_basic.vsh gbuffers_terrain.vsh; do
    if [ "$f" = gbuffers_textured.vsh ]; then
      cp "$case_dir/e$i" "$case_dir/want$i"
    else
      as_platform "$case_dir/e$i" >"$case_dir/want$i"
    fi
    same_bytes "$shaders/$f" "$case_dir/want$i"
    i=$((i + 1))
  done
  [ "$(reports | grep -c 'converted to Stereo 3D!')" = 11 ] || fail "reports: $(reports)"
  tr -d '\r' <"$out" | grep -q -F '    \shaders\gbuffers_textured.vsh holds a conversion already, though its first line is not the conversion line' ||
    fail "no word of the conversion below the first line: $(cat "$out")"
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
  run_tool '2\n3\n' 8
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

# --- command line, pack check, safety ----------------------------------------

other=$src/samples/other-release/shaders

on_wine() {
  case $(basename "${runner%% *}") in wine|wine64) return 0 ;; esac
  return 1
}

# For scenarios that need Linux itself (flock, strace, owners): elsewhere
# they are reported as skipped, not as passed.
linux_only() {
  if on_wine; then
    skip_reason="needs Linux"
    return 1
  fi
}

# A pack beside the executable: samples, other (another release), missing
# (samples without gbuffers_hand.vsh) or none.
new_pack() {
  case $1 in
    samples) new_app samples ;;
    other) new_app && cp -R "$other" "$shaders" ;;
    missing) new_app samples && rm "$shaders/gbuffers_hand.vsh" ;;
    none) new_app ;;
  esac
}

# Starts the tool in $work with ARGS and nothing on standard input; leaves
# stdout in $out, stderr in $err (both without CRs) and the status in
# $status.
run_cli() {
  out=$case_dir/console.txt
  err=$case_dir/stderr.txt
  (cd "$work" && timeout 60 $runner "$app/$exe_name" "$@" </dev/null >"$out.raw" 2>"$err.raw")
  status=$?
  tr -d '\r' <"$out.raw" >"$out"
  tr -d '\r' <"$err.raw" >"$err"
  if on_wine; then wine_ran "$status" "$out" "$err"; fi
}

# Every file under the case's folders with its bytes' checksum.
snapshot() {
  (cd "$case_dir" && find app work -type f -exec cksum {} + | sort)
}

status_is() {  # EXPECTED WHAT
  [ "$status" = "$1" ] || fail "$2: exit status $status, expected $1; stderr: $(head -3 "$err")"
}

test_cli_exit_statuses() {
  local cases=(
    'samples|../app|0'
    'samples|../app/shaders|0'
    'missing|../app|1'
    'other|../app|3'
    'other|--force ../app|0'
    'samples|--check|0'
    'other|--check ../app|3'
    'missing|--check|1'
    'none|--check|1'
    'samples|--version|0'
  )
  local c pack args want
  for c in "${cases[@]}"; do
    IFS='|' read -r pack args want <<<"$c"
    new_pack "$pack"
    # shellcheck disable=SC2086
    run_cli $args
    status_is "$want" "$pack pack, arguments '$args'"
  done
}

test_cli_usage_errors() {
  local args
  for args in '--bogus' '../nowhere' '--force' '--check --output x.zip' '--output x.txt ../app' \
    '--restore --check' '--restore --output x.zip' '--output x.zip ../app ../work' \
    '--diff --check ../app' '--diff --restore ../app' '--diff --output x.zip ../app' \
    '--install --output x.zip ../app' '--install --check' '--install --diff ../app' \
    '--install --restore ../app'; do
    new_pack samples
    # shellcheck disable=SC2086
    run_cli $args
    status_is 2 "arguments '$args'"
    [ -s "$out" ] && fail "arguments '$args': output on stdout: $(head -2 "$out")"
    [ "$(sed -n 1p "$err" | cut -c1-9)" = 'duoptix: ' ] || fail "arguments '$args': no message: $(cat "$err")"
    [ "$(sed -n 2p "$err")" = 'usage: duoptix [--force] [--output PATH] PATH...' ] ||
      fail "arguments '$args': no usage after the message: $(cat "$err")"
    [ "$(wc -l <"$err")" = 7 ] || fail "arguments '$args': more than one message line: $(cat "$err")"
  done
}

# A copy named like a Windows device could be neither written nor opened
# on Windows under that name: refused, saying why, on every build, with
# nothing written; a copy in a folder of that name is any other copy.
test_cli_an_output_named_like_a_device_is_refused() {
  local name before
  for name in nul.zip aux.zip con.zip com1.zip NUL.Zip Lpt9.zip ../app/prn.zip 'aux .zip'; do
    new_pack samples
    before=$(snapshot)
    run_cli --output "$name" ../app
    status_is 2 "--output $name"
    [ "$(sed -n 1p "$err")" = "duoptix: --output '$name' is a device name on Windows; give the copy another name" ] ||
      fail "--output $name: $(sed -n 1p "$err")"
    [ "$(snapshot)" = "$before" ] || fail "--output $name: something was written"
    [ -z "$(ls -A "$work")" ] || fail "--output $name: left in the working folder: $(ls -A "$work" | tr '\n' ' ')"
  done
  new_pack samples
  mkdir "$work/nul.zip"
  run_cli --output nul.zip ../app
  status_is 0 "--output into a folder named nul.zip"
  [ -f "$work/nul.zip/app-3D.zip" ] || fail "no copy in the folder nul.zip: $(ls -A "$work/nul.zip" | tr '\n' ' ')"
}

test_cli_help_and_version() {
  new_pack none
  run_cli --help
  status_is 0 --help
  grep -q -x -F 'usage: duoptix [--force] [--output PATH] PATH...' "$out" || fail "--help shows no usage"
  grep -q -x -F '       duoptix --check [PATH...]' "$out" || fail "--help shows no --check line"
  grep -q -x -F '       duoptix --install [--force] [PATH...]' "$out" || fail "--help shows no --install line"
  # --output makes a .zip of a folder too.
  grep -q -F 'converted .zip of the folder, leaving it as it is' "$out" || fail "--help: --output for a folder: $(grep -A3 -e '--output PATH  ' "$out")"
  run_cli -h
  status_is 0 -h
  grep -q -x -F 'usage: duoptix [--force] [--output PATH] PATH...' "$out" || fail "-h shows no usage"
  # An option typed wrong gets the one meant, and where all are told.
  run_cli --chek ../app
  status_is 2 --chek
  [ "$(head -1 "$err")" = "duoptix: unknown option '--chek'; did you mean --check? See duoptix --help" ] ||
    fail "--chek: $(head -1 "$err")"
  run_cli --version
  local version top commit
  version=$(sed -n 's/^project(duoptix VERSION \([0-9.]*\).*/\1/p' "$src/CMakeLists.txt")
  # Built from a git checkout of its own, the program names its commit:
  # the one checked out now, never one from an earlier build.
  if top=$(git -C "$src" rev-parse --show-toplevel 2>/dev/null) && [ "$top" -ef "$src" ] &&
    commit=$(git -C "$src" rev-parse HEAD 2>/dev/null); then
    version="$version (commit ${commit:0:12})"
  fi
  [ "$(cat "$out")" = "duoptix $version" ] || fail "--version printed: $(cat "$out"), want: duoptix $version"
}

test_cli_check_writes_nothing() {
  local pack before
  for pack in samples other; do
    new_pack $pack
    before=$(snapshot)
    run_cli --check ../app
    [ "$(snapshot)" = "$before" ] || fail "$pack: --check changed files: $(diff <(echo "$before") <(snapshot))"
    [ "$(grep -c '^\\shaders\\.*: found, not converted yet$' "$out")" = 12 ] ||
      fail "$pack: not every file shown: $(cat "$out")"
  done
  # The other release: each correction that found no line, and the verdict.
  [ "$(grep -c ': 0 lines (release 10.1 has at least one)$' "$out")" = 5 ] ||
    fail "missing corrections not marked: $(cat "$out")"
  grep -q -x -F '    CloudPlane sky height fix: 0 lines (release 10.1 has at least one)' "$out" ||
    fail "composite1's missing fix not named"
  grep -q -x -F 'Verdict: 2 files do not look like VORDEL Pack v10.1; converting would be refused without --force.' "$out" ||
    fail "no verdict: $(tail -2 "$out")"
  # A converted pack is fine as it is.
  new_pack samples
  run_tool '2\n3\n'
  run_cli --check
  status_is 0 "--check of a converted pack"
  [ "$(grep -c ': found, already converted$' "$out")" = 12 ] || fail "converted files not shown as such: $(cat "$out")"
}

test_cli_refuses_another_release() {
  new_pack other
  local before
  before=$(snapshot)
  run_cli ../app
  status_is 3 "another release"
  [ "$(snapshot)" = "$before" ] || fail "the refusal changed files: $(diff <(echo "$before") <(snapshot))"
  grep -q -x -F 'Warning: \shaders\composite.fsh does not look like VORDEL Pack v10.1: no line found for the screen-space position correction.' "$err" ||
    fail "composite.fsh not named: $(cat "$err")"
  grep -q -x -F 'Warning: \shaders\composite1.fsh does not look like VORDEL Pack v10.1: no line found for the currentPosition assignment correction, the CloudPlane sky height fix, the ComputeFakeSkyReflection inout parameter, the uncorrected worldVector removal.' "$err" ||
    fail "composite1.fsh not named: $(cat "$err")"
  [ "$(grep -c '^Warning: ' "$err")" = 2 ] || fail "files that look right were named: $(cat "$err")"
  [ "$(grep -v '^Warning: ' "$err")" = 'duoptix: nothing was converted: the pack does not look like VORDEL Pack v10.1.
Duoptix converts release 10.1 of the VORDEL pack only; get that release and convert it.
To apply the rules to this pack all the same, run duoptix again with the command-line option --force.' ] ||
    fail "refusal: $(cat "$err")"
}

test_cli_force_converts_as_the_menu() {
  new_pack other
  run_tool '2\n3\n'
  local menu=$case_dir menu_reports
  menu_reports=$(tr -d '\r' <"$out" | grep -E '^(File |Filename |Shader already|Warning: )')
  new_pack other
  run_cli --force ../app
  status_is 0 "--force"
  local f
  for f in "${files[@]}"; do same_bytes "$shaders/$f" "$menu/app/shaders/$f"; done
  same_bytes "$work/Duoptix.log" "$menu/work/Duoptix.log"
  [ "$(grep -E '^(File |Filename |Shader already|Warning: )' "$out")" = "$menu_reports" ] ||
    fail "reports differ from the menu's: $(diff <(echo "$menu_reports") "$out")"
}

test_cli_converts_the_folder_given() {
  new_pack none
  cp -R "$samples" "$case_dir/pack"
  mkdir "$case_dir/pack-outer" && mv "$case_dir/pack" "$case_dir/pack-outer/shaders"
  shaders=$case_dir/pack-outer/shaders
  run_cli ../pack-outer
  status_is 0 "the pack's folder"
  for f in "${files[@]}"; do same_as_converted "$f"; done
  [ "$(grep -c 'converted to Stereo 3D!$' "$out")" = 12 ] || fail "reports: $(cat "$out")"
  [ "$(tail -4 "$out" | head -1)" = '12 converted, 0 already converted, 0 not found, 0 could not be read, 0 could not be written.' ] ||
    fail "summary: $(tail -4 "$out")"
  local originals
  originals=$(tail -3 "$out" | head -1)
  if on_wine; then
    case $originals in 'Originals: '?:*'\pack-outer\shaders-original') ;; *) fail "originals line: $originals" ;; esac
  else
    [ "$originals" = "Originals: $case_dir/pack-outer/shaders-original" ] || fail "originals line: $originals"
  fi
  for f in "${files[@]}"; do
    cmp -s "$case_dir/pack-outer/shaders-original/$f" "$samples/$f" || fail "$f: original not kept"
  done
  local log_line
  log_line=$(tail -2 "$out" | head -1)
  if on_wine; then
    case $log_line in 'Log: '?:*'\work\Duoptix.log') ;; *) fail "log line: $log_line" ;; esac
  else
    [ "$log_line" = "Log: $work/Duoptix.log" ] || fail "log line: $log_line"
  fi
  # The closing line names the command that puts the pack into the game.
  [ "$(tail -1 "$out")" = 'Install it in the game with: duoptix --install ../pack-outer' ] ||
    fail "closing line: $(tail -1 "$out")"
  [ "$(grep -c 'converted to Stereo 3D!$' "$work/Duoptix.log")" = 12 ] || fail "log: $(cat "$work/Duoptix.log")"
  [ ! -e "$app/shaders" ] || fail "a shaders folder appeared next to the executable"
  run_cli ../pack-outer/shaders
  status_is 0 "the shaders folder"
  [ "$(tail -2 "$out")" = '0 converted, 12 already converted, 0 not found, 0 could not be read, 0 could not be written.
Install it in the game with: duoptix --install ../pack-outer/shaders' ] ||
    fail "summary of the second run, which leaves no log: $(tail -2 "$out")"
}

test_menu_warns_about_another_release() {
  new_pack other
  run_tool '2\n3\n'
  exit_ok
  local got
  got=$(tr -d '\r' <"$out" | grep -A1 -E '^File \\shaders\\composite1?\.fsh converted')
  [ "$got" = 'File \shaders\composite.fsh converted to Stereo 3D!
Warning: \shaders\composite.fsh does not look like VORDEL Pack v10.1: no line found for the screen-space position correction.
File \shaders\composite1.fsh converted to Stereo 3D!
Warning: \shaders\composite1.fsh does not look like VORDEL Pack v10.1: no line found for the currentPosition assignment correction, the CloudPlane sky height fix, the ComputeFakeSkyReflection inout parameter, the uncorrected worldVector removal.' ] ||
    fail "warnings: $got"
  tail -n 8 "$work/Duoptix.log" >"$case_dir/log-tail"
  printf '%s\n\n' 'File \shaders\composite.fsh converted to Stereo 3D!' \
    'Warning: \shaders\composite.fsh does not look like VORDEL Pack v10.1: no line found for the screen-space position correction.' \
    'File \shaders\composite1.fsh converted to Stereo 3D!' \
    'Warning: \shaders\composite1.fsh does not look like VORDEL Pack v10.1: no line found for the currentPosition assignment correction, the CloudPlane sky height fix, the ComputeFakeSkyReflection inout parameter, the uncorrected worldVector removal.' \
    >"$case_dir/log-want"
  same_bytes "$case_dir/log-tail" "$case_dir/log-want"
  [ "$(grep -c '^Warning: ' "$work/Duoptix.log")" = 2 ] || fail "vertex shaders warned about"
}

test_menu_says_where_it_looked() {
  new_pack none
  run_tool '2\n3\n'
  exit_ok
  local lines
  lines=$(tr -d '\r' <"$out" | grep -A1 -F 'Filename \shaders\composite1.fsh not found!')
  local looked=${lines#*$'\n'}
  if on_wine; then
    case $looked in
      'No shader files found in: '?:*'\app\shaders') ;;
      *) fail "looked-in line: $lines" ;;
    esac
  else
    [ "$looked" = "No shader files found in: $app/shaders" ] || fail "looked-in line: $lines"
  fi
  [ "$(tr -d '\r' <"$out" | grep -c '^No shader files found')" = 1 ] || fail "said more than once"
  [ "$(tr -d '\r' <"$out" | grep -A1 '^No shader files found' | sed -n 2p)" = \
    'A pack .zip is converted by dropping it on this program, or with: duoptix PACK.zip' ] ||
    fail "no word on converting a pack .zip: $(tr -d '\r' <"$out" | grep -A1 '^No shader files found')"
  grep -q 'No shader files' "$work/Duoptix.log" && fail "the looked-in line went to the log"
  # A pack with one file is no empty folder.
  new_pack samples
  run_tool '2\n3\n'
  grep -q 'No shader files' "$out" && fail "said so with files found"
  return 0
}

# A read that fails keeps the original. /proc/self/mem is a regular file
# whose first read fails with an I/O error in whichever process reads it.
test_failed_read_keeps_the_original() {
  new_pack samples
  ln -sf /proc/self/mem "$shaders/composite.fsh"
  run_tool '2\n3\n'
  exit_ok
  local got
  got=$(tr -d '\r' <"$out" | grep -A1 -F 'File \shaders\composite.fsh could not')
  case $got in
    'File \shaders\composite.fsh could not be read!'$'\n''    '?*) ;;
    *) fail "read failure reported as: $got" ;;
  esac
  on_wine || [ "${got#*$'\n'}" = '    Input/output error' ] || fail "reason: $got"
  grep -q -x -F 'File \shaders\composite.fsh could not be read!' "$work/Duoptix.log" || fail "not logged"
  [ "$(readlink "$shaders/composite.fsh")" = /proc/self/mem ] || fail "the original was replaced"
  [ "$(reports | grep -c 'converted to Stereo 3D!$')" = 11 ] || fail "reports: $(reports)"
  no_temp_files
  new_pack samples
  ln -sf /proc/self/mem "$shaders/composite1.fsh"
  run_cli ../app
  status_is 1 "a file that could not be read"
}

test_failed_write_gives_the_reason() {
  new_pack samples
  for _ in $(seq 200); do echo '// padding padding padding padding padding padding'; done >>"$shaders/composite1.fsh"
  run_tool '2\n3\n' 8
  exit_ok
  local got want='    File too large'
  got=$(tr -d '\r' <"$out" | grep -A1 -F 'File \shaders\composite1.fsh could not be written!' | sed -n 2p)
  if on_wine; then
    case $got in '    '?*) ;; *) fail "no reason line: $got" ;; esac
  else
    [ "$got" = "$want" ] || fail "reason line: '$got'"
  fi
  grep -A1 -x -F 'File \shaders\composite1.fsh could not be written!' "$work/Duoptix.log" | sed -n 2p | grep -q '^    ..' ||
    fail "no reason in the log: $(cat "$work/Duoptix.log")"
}

test_keeps_permission_bits_and_owner() {
  linux_only || return 0
  new_pack samples
  chmod 600 "$shaders/composite1.fsh"
  chmod 640 "$shaders/composite.fsh"
  chown 1234:5678 "$shaders/composite.fsh"
  run_tool '2\n3\n'
  exit_ok
  same_as_converted composite1.fsh
  [ "$(stat -c '%a %u:%g' "$shaders/composite1.fsh")" = "600 0:0" ] ||
    fail "composite1.fsh: $(stat -c '%a %u:%g' "$shaders/composite1.fsh")"
  [ "$(stat -c '%a %u:%g' "$shaders/composite.fsh")" = "640 1234:5678" ] ||
    fail "composite.fsh: $(stat -c '%a %u:%g' "$shaders/composite.fsh")"
}

# Runs on one folder take turns: while another holds the folder, a run
# says it waits; when its turn comes it skips what the other converted.
# The two log in different folders, so that neither waits for the other's
# log instead (zip.sh: test_two_runs_take_turns_at_the_log).
test_runs_take_turns() {
  linux_only || return 0
  new_pack samples
  flock "$shaders" sleep 1.5 &
  local holder=$!
  local i
  for i in $(seq 50); do flock -n "$shaders" true || break; sleep 0.02; done
  (cd "$work" && printf '2\n3\n' | timeout 60 "$app/$exe_name" >"$case_dir/a.txt" 2>&1) &
  local first=$!
  (cd "$case_dir" && timeout 60 "$app/$exe_name" app >"$case_dir/b.txt" 2>&1) &
  local second=$!
  wait "$holder" "$first" "$second"
  local run waiting="Another run of this tool is converting $shaders; waiting for it to finish..."
  for run in a b; do
    grep -q -x -F "$waiting" "$case_dir/$run.txt" || fail "run $run did not say it waits: $(head -3 "$case_dir/$run.txt")"
    grep -q -E 'could not be (read|written)!$' "$case_dir/$run.txt" &&
      fail "run $run reported a failure: $(grep 'could not' "$case_dir/$run.txt")"
  done
  [ "$(cat "$case_dir"/[ab].txt | grep -c 'converted to Stereo 3D!$')" = 12 ] || fail "files converted twice or not at all"
  [ "$(cat "$case_dir"/[ab].txt | grep -c '^Shader already converted')" = 12 ] || fail "the later run did not skip"
  for f in "${files[@]}"; do same_as_converted "$f"; done
  [ "$(ls -A "$shaders" | wc -l)" = 12 ] || fail "left in the folder: $(ls -A "$shaders")"
}

# Each new file reaches the disk before it replaces the old one, and the
# folder after the last rename, as strace sees the calls.
test_flushes_before_renaming() {
  linux_only || return 0
  command -v strace >/dev/null || { fail "strace is not installed"; return; }
  new_pack samples
  # LeakSanitizer cannot work under ptrace; a sanitized build would stop.
  (cd "$work" && printf '2\n3\n' | ASAN_OPTIONS=detect_leaks=0 strace -f -qq -o "$case_dir/trace" \
    -e trace=openat,open,fsync,fdatasync,rename,renameat,renameat2,close \
    "$app/$exe_name" >/dev/null 2>&1) || fail "strace run failed"
  # Twelve shaders take their names, then the record of their originals
  # takes its own: each flushed before, and its folder synced after.
  python3 - "$case_dir/trace" "$shaders" "$app/shaders-original" <<'PY' || fail "$(cat "$case_dir/why")"
import re, sys
trace, shaders, originals = sys.argv[1], sys.argv[2], sys.argv[3]
fds, flushed, renamed, why = {}, set(), {shaders: 0, originals: 0}, []
synced_after_last = {shaders: False, originals: False}
for line in open(trace):
    m = re.search(r'open(?:at)?\((?:AT_FDCWD, )?"([^"]*)".*= (\d+)$', line)
    if m:
        fds[m.group(2)] = m.group(1)
        continue
    m = re.search(r'(?:fsync|fdatasync)\((\d+)\)\s+= 0', line)
    if m:
        path = fds.get(m.group(1), '')
        flushed.add(path)
        if path in synced_after_last and renamed[path]:
            synced_after_last[path] = True
        continue
    m = re.search(r'rename(?:at2?)?\((?:AT_FDCWD, )?"([^"]*)", (?:AT_FDCWD, )?"([^"]*)"', line)
    if m:
        source, target = m.group(1), m.group(2)
        if source not in flushed:
            why.append(f"renamed before its data was flushed: {source}")
        folder = target.rsplit('/', 1)[0]
        if folder not in renamed:
            why.append(f"renamed into another folder: {target}")
            continue
        renamed[folder] += 1
        synced_after_last[folder] = False
if renamed[shaders] != 12:
    why.append(f"{renamed[shaders]} shaders renamed, expected 12")
# The record takes its name twice: naming its pack before the first
# original is kept, and with its entries once the shaders have theirs.
if renamed[originals] != 2:
    why.append(f"{renamed[originals]} renames in the originals folder, expected the record's two")
for folder, synced in synced_after_last.items():
    if not synced:
        why.append(f"{folder} was not synced after its last rename")
open(sys.argv[1].rsplit('/', 1)[0] + '/why', 'w').write('; '.join(why))
sys.exit(1 if why else 0)
PY
  for f in "${files[@]}"; do same_as_converted "$f"; done
}

test_folder_names_in_any_script() {
  new_pack samples
  local named="$case_dir/日本語 Пример"
  mkdir -p "$named"
  mv "$app" "$work" "$named/"
  app=$named/app
  work=$named/work
  shaders=$app/shaders
  run_tool '2\n3\n'
  exit_ok
  for f in "${files[@]}"; do same_as_converted "$f"; done
  [ "$(grep -c 'converted to Stereo 3D!$' "$work/Duoptix.log")" = 12 ] || fail "log: $(cat "$work/Duoptix.log" 2>&1)"
  # And as a folder given on the command line.
  rm -rf "$shaders" && cp -R "$samples" "$shaders"
  run_cli ../app
  status_is 0 "a folder named in any script"
  for f in "${files[@]}"; do same_as_converted "$f"; done
}

# --- every failure says why ------------------------------------------------

# Runs the tool like run_cli, under strace with the system calls CALLS
# failing with ERROR, e.g. fchmod,fchown EPERM.
run_cli_failing() {  # CALLS ERROR ARGUMENT...
  local calls=$1 error=$2
  shift 2
  out=$case_dir/console.txt
  err=$case_dir/stderr.txt
  # LeakSanitizer cannot work under ptrace; a sanitized build would stop.
  (cd "$work" && ASAN_OPTIONS=detect_leaks=0 timeout 60 strace -f -qq -o /dev/null \
    -e trace="$calls" -e inject="$calls":error="$error" \
    "$app/$exe_name" "$@" </dev/null >"$out" 2>"$err")
  status=$?
}

all_converted_cli() {
  local f
  for f in "${files[@]}"; do same_as_converted "$f"; done
  no_temp_files
}

# A FIFO would block a reader until a writer came, and the run holds the
# folder's lock meanwhile: it must be reported at once.
test_a_fifo_does_not_hang_the_run() {
  linux_only || return 0
  new_pack samples
  rm "$shaders/gbuffers_hand.vsh"
  mkfifo "$shaders/gbuffers_hand.vsh"
  local start=$SECONDS
  run_cli ../app
  status_is 1 "a FIFO in the pack"
  [ $((SECONDS - start)) -lt 20 ] || fail "took $((SECONDS - start)) s"
  grep -q -x -F -A1 'File \shaders\gbuffers_hand.vsh could not be read!' "$out" ||
    fail "the FIFO reported as: $(grep hand "$out")"
  [ "$(grep -A1 -F 'gbuffers_hand.vsh could not be read!' "$out" | sed -n 2p)" = '    Not a regular file' ] ||
    fail "no reason: $(cat "$out")"
  [ -p "$shaders/gbuffers_hand.vsh" ] || fail "the FIFO was replaced"
  [ "$(grep -c 'converted to Stereo 3D!$' "$out")" = 11 ] || fail "reports: $(cat "$out")"
  run_cli --check ../app
  status_is 1 "--check of a pack with a FIFO"
  grep -q -x -F '\shaders\gbuffers_hand.vsh: found, could not be read' "$out" ||
    fail "--check: $(grep hand "$out")"
}

# A file the user may not read is there: it is not "not found".
test_a_file_that_may_not_be_read() {
  linux_only || return 0
  command -v setpriv >/dev/null || { fail "setpriv is not installed"; return; }
  new_pack samples
  chmod 755 "$scratch" "$case_dir"
  chmod 777 "$app" "$shaders" "$work"
  chmod 666 "$shaders"/*
  chmod 000 "$shaders/composite.fsh"
  out=$case_dir/console.txt
  (cd "$work" && timeout 60 setpriv --reuid=65534 --regid=65534 --clear-groups \
    "$app/$exe_name" ../app </dev/null >"$out" 2>"$case_dir/stderr.txt")
  status=$?
  status_is 1 "an unreadable shader"
  [ "$(grep -A1 -x -F 'File \shaders\composite.fsh could not be read!' "$out")" = 'File \shaders\composite.fsh could not be read!
    Permission denied' ] || fail "reported as: $(grep composite.fsh "$out")"
  grep -q -x -F 'File \shaders\composite.fsh could not be read!' "$work/Duoptix.log" || fail "not logged"
  [ "$(grep -c 'converted to Stereo 3D!$' "$out")" = 11 ] || fail "reports: $(cat "$out")"
  cmp -s "$shaders/composite.fsh" "$samples/composite.fsh" || fail "the file was changed"
}

# FAT, exFAT and some network shares keep no owners or permission bits.
test_a_file_system_without_permission_bits() {
  linux_only || return 0
  new_pack samples
  run_cli_failing fchmod,fchown EPERM ../app
  status_is 0 "fchmod and fchown refused"
  all_converted_cli
}

# flock fails on a folder on NFS: runs no longer take turns, but they
# work, say so, and clear what killed runs left long ago.
test_a_folder_that_cannot_be_locked() {
  linux_only || return 0
  new_pack samples
  local f
  for f in "${files[@]}"; do printf 'half a li' >"$shaders/$f.duoptix-new"; done
  touch -d '2 hours ago' "$shaders"/*.duoptix-new
  printf 'in the making' >"$shaders/composite.fsh.duoptix-new-0123456789abcdef"
  run_cli_failing flock ENOLCK ../app
  status_is 0 "flock refused"
  for f in "${files[@]}"; do same_as_converted "$f"; done
  grep -q -x -F "Notice: the folder $shaders cannot be locked, so runs of this tool on it do not take turns." "$err" ||
    fail "no notice: $(cat "$err")"
  # The log's turn is a lock of another kind, on the log itself.
  grep -q -F "Notice: the log" "$err" && fail "the log's turn failed with the folder's: $(cat "$err")"
  grep -q 'converted to Stereo 3D!$' "$work/Duoptix.log" || fail "no log: $(ls "$work")"
  [ "$(ls -A "$shaders")" = "$(printf '%s\n' "${files[@]}" composite.fsh.duoptix-new-0123456789abcdef | sort)" ] ||
    fail "left in the folder: $(ls -A "$shaders")"
}

# --- the log's turn ------------------------------------------------------------

# As user nobody, who may read the case's folders and the log but write
# none of them, holds a lock of KIND on PATH in the background, until
# killed: "flock" (made if it is not there) or "read" (fcntl, for
# reading). Waits until it is held; its PID is $holder.
hold_as_nobody() {  # KIND PATH
  local ready=$case_dir/nobody/ready-$RANDOM python=/usr/bin/python3 i
  [ -x "$python" ] || python=$(command -v python3)
  mkdir -p "$case_dir/nobody" && chmod 777 "$case_dir/nobody"
  setpriv --reuid=65534 --regid=65534 --clear-groups "$python" -S -c '
import fcntl, os, sys, time
kind, path, ready = sys.argv[1:]
if kind == "flock":
    fd = os.open(path, os.O_RDONLY | os.O_CREAT, 0o644)
    fcntl.flock(fd, fcntl.LOCK_EX)
else:
    fd = os.open(path, os.O_RDONLY)
    fcntl.lockf(fd, fcntl.LOCK_SH)
open(ready, "w").close()
time.sleep(60)' "$1" "$2" "$ready" &
  holder=$!
  for i in $(seq 100); do [ -e "$ready" ] && return 0; sleep 0.05; done
  fail "nobody's $1 lock on $2 was never taken"
  return 1
}

# The log's turn is a lock on the log file itself: a run killed while it
# holds it leaves nothing but the log, neither in /tmp (as 1.4.0 left its
# lock file, named by the folder's device and inode) nor in TMPDIR, and
# the next run takes the turn at once; nor does a run make anything
# outside the log's folder and the pack's.
test_a_killed_run_leaves_nothing_but_the_log() {
  linux_only || return 0
  command -v strace >/dev/null || { fail "strace is not installed"; return; }
  new_pack samples
  local tmp=$case_dir/tmp dev ino stale n
  mkdir "$tmp"
  # A working folder whose name in /tmp no run left there before: killed
  # runs of 1.4.0 leave such files, and a folder can take the inode of one
  # deleted since.
  for n in $(seq 20); do
    read -r dev ino < <(stat -c '%d %i' "$work")
    stale=$(printf '/tmp/duoptix-log-%x-%x' "$dev" "$ino")
    [ -e "$stale" ] || break
    work=$case_dir/work-$n
    mkdir "$work"
  done
  # The folder's turn held here, so that the run holds the log's turn and
  # waits.
  exec 9<"$shaders"
  flock 9
  out=$case_dir/console.txt
  err=$case_dir/stderr.txt
  (exec 9<&-; cd "$work" && TMPDIR=$tmp exec "$app/$exe_name" ../app >"$out" 2>"$err") &
  local run=$! i
  for i in $(seq 100); do grep -q 'waiting for it to finish' "$out" && break; sleep 0.05; done
  grep -q -F "Another run of this tool is converting $shaders" "$out" ||
    fail "the run never waited for the folder: $(cat "$out" "$err")"
  kill -KILL "$run"
  wait "$run"
  exec 9<&-
  [ ! -e "$stale" ] || fail "left in /tmp: $stale"
  [ -z "$(ls -A "$tmp")" ] || fail "left in TMPDIR: $(ls -A "$tmp" | tr '\n' ' ')"
  case $(ls -A "$work") in
    ''|Duoptix.log) ;;
    *) fail "left in the working folder: $(ls -A "$work" | tr '\n' ' ')" ;;
  esac
  (cd "$work" && TMPDIR=$tmp ASAN_OPTIONS=detect_leaks=0 timeout 60 strace -f -qq -o "$case_dir/trace" \
    -e trace=open,openat,creat,mkdir,mkdirat,mknod,mknodat,link,linkat,symlink,symlinkat,rename,renameat,renameat2 \
    "$app/$exe_name" ../app </dev/null >"$out" 2>"$err")
  status=$?
  status_is 0 "the run after the kill"
  grep -q 'writing the log' "$out" && fail "waited for the killed run's log: $(cat "$out")"
  all_converted_cli
  [ "$(grep -c 'converted to Stereo 3D!$' "$work/Duoptix.log")" = 12 ] || fail "log: $(cat "$work/Duoptix.log")"
  [ "$(ls -A "$work")" = Duoptix.log ] || fail "working folder holds: $(ls -A "$work" | tr '\n' ' ')"
  python3 - "$case_dir/trace" "$work" "$app" >"$case_dir/why" <<'PY' || fail "made outside: $(cat "$case_dir/why")"
import os, re, sys
trace, work, app = sys.argv[1:]
outside = []
for line in open(trace):
    m = re.search(r'^\d+\s+(\w+)\((.*)\)\s+= ', line)
    if not m:
        continue
    call, args = m.groups()
    if call in ('open', 'openat') and 'O_CREAT' not in args and 'O_TMPFILE' not in args:
        continue
    for path in re.findall(r'"((?:[^"\\]|\\.)*)"', args):
        full = os.path.normpath(os.path.join(work, path))
        if not any(full == root or full.startswith(root + '/') for root in (work, app)):
            outside.append(f'{call} {full}')
print(' | '.join(outside))
sys.exit(1 if outside else 0)
PY
}

# Only a user who may write the log can hold its turn. Another user, who
# may read the log but write neither it nor its folder, can neither make
# runs wait by locking the file 1.4.0 took the turn on in /tmp, made first,
# nor by locking the log: for reading, which runs never take, is no turn,
# and the run logs without one, saying so; a flock is not the turn.
test_another_user_cannot_hold_the_logs_turn() {
  linux_only || return 0
  command -v setpriv >/dev/null || { fail "setpriv is not installed"; return; }
  new_pack samples
  run_cli ../app
  status_is 0 "the first run"
  chmod 755 "$scratch" "$case_dir" "$app" "$work"
  chmod 644 "$work/Duoptix.log"
  local dev ino stale made=
  read -r dev ino < <(stat -c '%d %i' "$work")
  stale=$(printf '/tmp/duoptix-log-%x-%x' "$dev" "$ino")
  [ -e "$stale" ] || made=1
  local holder held=() start kind
  for kind in read flock; do
    if [ "$kind" = read ]; then
      hold_as_nobody flock "$stale" || return
      held+=("$holder")
    fi
    hold_as_nobody "$kind" "$work/Duoptix.log" || return
    held+=("$holder")
    cp "$samples"/* "$shaders/"
    start=$SECONDS
    run_cli ../app
    status_is 0 "a run beside nobody's $kind lock"
    [ $((SECONDS - start)) -lt 20 ] || fail "$kind: took $((SECONDS - start)) s"
    grep -q 'writing the log' "$out" && fail "$kind: waited: $(cat "$out")"
    [ "$(grep -c 'converted to Stereo 3D!$' "$work/Duoptix.log")" = 12 ] || fail "$kind: log: $(cat "$work/Duoptix.log")"
    if [ "$kind" = read ]; then
      [ "$(cat "$err")" = "Notice: the log $work/Duoptix.log cannot be locked, so runs of this tool that log there do not take turns.
    another program holds it locked for reading" ] || fail "stderr: $(cat "$err")"
    else
      [ ! -s "$err" ] || fail "$kind: stderr: $(cat "$err")"
    fi
    kill "$holder"
    wait "$holder" 2>/dev/null
  done
  kill "${held[0]}"
  wait "${held[0]}" 2>/dev/null
  [ -z "$made" ] || rm -f "$stale"
}

# The log's turn is never the folder's: with the log in the shaders folder
# itself, a run there waits for neither, on every road that takes the
# folder's turn, and the log never goes into a .zip of the folder.
test_the_logs_turn_in_the_shaders_folder() {
  new_pack samples
  work=$shaders
  local args
  for args in "." "--restore ." "--output ../copy.zip ."; do
    run_cli $args
    status_is 0 "$args"
    grep -q 'waiting' "$out" && fail "$args: waited: $(cat "$out")"
    [ ! -s "$err" ] || fail "$args: stderr: $(cat "$err")"
    grep -q -E 'converted to Stereo 3D!|restored to its original\.' "$shaders/Duoptix.log" ||
      fail "$args: log: $(cat "$shaders/Duoptix.log")"
  done
  unzip -l "$app/copy.zip" | grep -q 'Duoptix.log' && fail "the log went into the .zip"
  [ "$(ls -A "$shaders" | wc -l)" = 13 ] || fail "in the shaders folder: $(ls -A "$shaders" | tr '\n' ' ')"
}

# Where the log cannot be locked (a file system that takes no locks), the
# run logs all the same and says that runs do not take turns at it.
test_a_log_that_cannot_be_locked() {
  linux_only || return 0
  command -v strace >/dev/null || { fail "strace is not installed"; return; }
  new_pack samples
  out=$case_dir/console.txt
  err=$case_dir/stderr.txt
  (cd "$work" && ASAN_OPTIONS=detect_leaks=0 timeout 60 strace -f -qq -o /dev/null -P "$work/Duoptix.log" \
    -e trace=fcntl,flock -e inject=fcntl,flock:error=ENOLCK \
    "$app/$exe_name" ../app </dev/null >"$out" 2>"$err")
  status=$?
  status_is 0 "the log's lock refused"
  [ "$(cat "$err")" = "Notice: the log $work/Duoptix.log cannot be locked, so runs of this tool that log there do not take turns.
    No locks available" ] || fail "stderr: $(cat "$err")"
  all_converted_cli
  [ "$(grep -c 'converted to Stereo 3D!$' "$work/Duoptix.log")" = 12 ] || fail "log: $(cat "$work/Duoptix.log")"
}

test_a_failed_folder_flush_fails_the_run() {
  linux_only || return 0
  new_pack samples
  # Files are flushed with fdatasync; only folders with fsync: first the
  # folder that gets the originals, then the originals once its record is
  # made and once more with the originals kept, then the shaders.
  run_cli_failing fsync EIO:when=4 ../app
  status_is 1 "the folder flush failed"
  local message="The folder $shaders could not be flushed to disk!"
  [ "$(grep -A1 -x -F "$message" "$out" | sed -n 2p)" = '    Input/output error' ] ||
    fail "no message with the reason: $(cat "$out")"
  grep -q -x -F "$message" "$work/Duoptix.log" || fail "not logged"
  all_converted_cli
}

# --- originals kept, and restored ------------------------------------------

# Every path under the executable's folder, with its type and permission
# bits, and for a file its time (unless told "no-times") and its bytes'
# checksum. A folder's time is that of the last name added to it or taken
# from it.
tree_of_app() {
  local times=' %T@'
  [ "${1:-}" = no-times ] && times=
  (cd "$case_dir" && find app \( -type d -printf '%p %y %m\n' \) -o -printf "%p %y %m$times\n" | sort &&
    find app -type f -exec cksum {} + | sort)
}

test_convert_then_restore_gives_the_tree_back() {
  local road before
  for road in cli menu; do
    new_pack samples
    before=$(tree_of_app)
    if [ $road = cli ]; then run_cli ../app; else run_tool '2\n3\n'; fi
    [ "$status" = 0 ] || fail "$road: conversion exit status $status"
    same_as_converted composite1.fsh
    for f in "${files[@]}"; do
      cmp -s "$app/shaders-original/$f" "$samples/$f" || fail "$road: $f: original not kept"
    done
    run_cli --restore
    status_is 0 "$road: restore"
    [ "$(tree_of_app)" = "$before" ] || fail "$road: the tree differs: $(diff <(echo "$before") <(tree_of_app) | head -5)"
    [ "$(grep -c 'restored to its original\.$' "$out")" = 12 ] || fail "$road: reports: $(cat "$out")"
    grep -q -x -F '12 restored, 0 already original, 0 changed since the conversion, 0 without an original, 0 could not be restored.' "$out" ||
      fail "$road: summary: $(cat "$out")"
    grep -q '^Every original is back; .*shaders-original was removed\.$' "$out" || fail "$road: no word of the folder: $(cat "$out")"
    [ "$(grep -c 'restored to its original\.$' "$work/Duoptix.log")" = 12 ] || fail "$road: log: $(cat "$work/Duoptix.log")"
  done
}

# The originals folder given as users type it, from the pack's folder or
# from inside it: every original back, exit 0, and nothing flushed that is
# gone. From inside, the log lands there and is all that stays.
test_restore_takes_its_originals_folder_as_typed() {
  local form
  for form in shaders-original shaders-original/ ./shaders-original ../app/shaders-original inside; do
    new_pack samples
    work=$app
    run_cli shaders
    status_is 0 "$form: conversion"
    if [ "$form" = inside ]; then
      work=$app/shaders-original
      run_cli --restore .
    else
      [ "$form" = ../app/shaders-original ] && work=$case_dir/work
      run_cli --restore "$form"
    fi
    status_is 0 "$form: restore"
    for f in "${files[@]}"; do
      cmp -s "$shaders/$f" "$samples/$f" || fail "$form: $f not restored"
    done
    grep -q 'could not be flushed' "$out" && fail "$form: said a flush failed: $(cat "$out")"
    if [ "$form" = inside ]; then
      grep -q '^Every original is back\. Only the log is left in ' "$out" || fail "$form: said: $(cat "$out")"
      [ "$(ls -A "$app/shaders-original")" = Duoptix.log ] || fail "$form: left: $(ls -A "$app/shaders-original")"
    else
      grep -q '^Every original is back; .*shaders-original was removed\.$' "$out" || fail "$form: said: $(cat "$out")"
      [ ! -e "$app/shaders-original" ] || fail "$form: the originals folder stays"
    fi
  done
}

# The shaders folder a link to another file system (/dev/shm, where that
# is one): converted with its originals kept beside the link as copies,
# and restored whole, every original back and nothing left.
test_restore_across_file_systems() {
  linux_only || return 0
  local elsewhere
  elsewhere=$(mktemp -d /dev/shm/duoptix-e2e.XXXXXX 2>/dev/null) || { skip_reason="no /dev/shm"; return 0; }
  if [ "$(stat -c %d "$elsewhere")" = "$(stat -c %d "$scratch")" ]; then
    rm -rf "$elsewhere"
    skip_reason="/dev/shm is on the same file system"
    return 0
  fi
  new_pack none
  cp -R "$samples" "$elsewhere/shaders"
  ln -s "$elsewhere/shaders" "$shaders"
  run_cli ../app
  status_is 0 "conversion"
  for f in "${files[@]}"; do
    cmp -s "$app/shaders-original/$f" "$samples/$f" || fail "$f: original not kept"
  done
  run_cli --restore ../app
  status_is 0 "restore: $(cat "$out")"
  for f in "${files[@]}"; do
    cmp -s "$elsewhere/shaders/$f" "$samples/$f" || fail "$f: not restored"
  done
  [ ! -e "$app/shaders-original" ] || fail "the originals folder stays: $(ls -A "$app/shaders-original")"
  [ -z "$(ls -A "$elsewhere/shaders" | grep -v -x -F -f <(printf '%s\n' "${files[@]}"))" ] ||
    fail "left beside the shaders: $(ls -A "$elsewhere/shaders")"
  rm -rf "$elsewhere"
}

# FAT and exFAT have no hard links: the originals are copies, and the
# round trip is as exact.
test_originals_where_links_fail() {
  linux_only || return 0
  new_pack samples
  local before
  # A copy has its own time.
  before=$(tree_of_app no-times)
  run_cli_failing link,linkat EPERM ../app
  status_is 0 "links refused"
  all_converted_cli
  for f in "${files[@]}"; do
    cmp -s "$app/shaders-original/$f" "$samples/$f" || fail "$f: original not kept"
    [ "$(stat -c %h "$app/shaders-original/$f")" = 1 ] || fail "$f: kept as a link"
  done
  [ -z "$(find "$app/shaders-original" -name '*duoptix-new*')" ] || fail "a temporary copy is left"
  run_cli --restore ../app
  status_is 0 restore
  [ "$(tree_of_app no-times)" = "$before" ] || fail "the tree differs: $(diff <(echo "$before") <(tree_of_app no-times) | head -5)"
}

test_a_file_changed_since_is_restored_only_when_forced() {
  new_pack samples
  run_cli ../app
  echo '// tuned by hand' >>"$shaders/composite.fsh"
  cp "$shaders/composite.fsh" "$case_dir/edited"
  run_cli --restore ../app
  status_is 1 "an edited file"
  same_bytes "$shaders/composite.fsh" "$case_dir/edited"
  same_bytes "$shaders/composite1.fsh" "$samples/composite1.fsh"
  [ "$(grep -A1 -x -F 'File \shaders\composite.fsh was left as it is!' "$out")" = 'File \shaders\composite.fsh was left as it is!
    it was changed after the conversion; --force gives it its original back all the same' ] ||
    fail "reported as: $(cat "$out")"
  # The record of the originals stays beside the one kept.
  [ "$(LC_ALL=C ls "$app/shaders-original")" = "Duoptix.record
composite.fsh" ] || fail "originals left: $(ls "$app/shaders-original")"
  run_cli --restore --force ../app
  status_is 0 "forced"
  same_bytes "$shaders/composite.fsh" "$samples/composite.fsh"
  [ ! -e "$app/shaders-original" ] || fail "shaders-original is left"
}

# A pack never converted, or restored already, has nothing to restore, and
# that is no failure; a converted one with no originals beside it fails.
test_restore_with_nothing_kept() {
  new_pack samples
  run_cli --restore ../app
  status_is 0 "nothing to restore"
  [ "$(cat "$out")" = '../app: nothing to restore: no file here holds a conversion.' ] ||
    fail "message: $(cat "$out")"
  [ ! -s "$err" ] || fail "stderr: $(cat "$err")"
  run_cli ../app
  status_is 0 "conversion"
  run_cli --restore ../app
  status_is 0 "restore"
  run_cli --restore ../app
  status_is 0 "restored twice"
  [ "$(cat "$out")" = '../app: nothing to restore: no file here holds a conversion.' ] ||
    fail "twice: $(cat "$out")"
  run_cli ../app
  status_is 0 "conversion again"
  rm -r "$app/shaders-original"
  run_cli --restore ../app
  status_is 1 "converted, no originals"
  case $(cat "$err") in
    'duoptix: nothing to restore: ../app holds 12 converted files, but no originals of them were found beside it: there is no folder '*'shaders-original. '*) ;;
    *) fail "message: $(cat "$err")" ;;
  esac
  [ ! -s "$out" ] || fail "output: $(cat "$out")"
}

# A check of a pack converted in place says which release converted it and
# how to undo it.
test_check_names_the_release_that_converted() {
  new_pack samples
  run_cli ../app
  status_is 0 "conversion"
  run_cli --check ../app
  status_is 0 "check"
  local version today
  version=$(sed -n 's/^project(duoptix VERSION \([0-9.]*\).*/\1/p' "$src/CMakeLists.txt")
  today=$(date -u +%Y-%m-%d)
  [ "$(tail -1 "$out")" = "Converted by Duoptix $version on $today (UTC); \`duoptix --restore ../app\` undoes it." ] ||
    fail "check: $(tail -2 "$out")"
  rm -r "$app/shaders-original"
  run_cli --check ../app
  [ "$(tail -1 "$out")" = "Converted by Duoptix 1.3.0 or earlier, by a run cut short, or extracted from a converted copy; no originals of its files were found beside it." ] ||
    fail "check without originals: $(tail -2 "$out")"
}

# A shader whose original cannot be kept is not touched.
test_originals_that_cannot_be_kept() {
  new_pack samples
  echo 'not a folder' >"$app/shaders-original"
  run_cli ../app
  status_is 1 "no place for the originals"
  for f in "${files[@]}"; do same_bytes "$shaders/$f" "$samples/$f"; done
  [ "$(grep -c 'could not be written!$' "$out")" = 12 ] || fail "reports: $(cat "$out")"
  grep -q -x '    its original could not be kept in .*shaders-original: .*' "$out" || fail "no reason: $(cat "$out")"
  no_temp_files
}

# --- a copy that restores by its name ---------------------------------------

# run_cli, for the copy of the program named NAME in $app.
run_named() {  # NAME ARGUMENT...
  # run_cli starts "$app/$exe_name", which this local shadows.
  local exe_name=$1
  shift
  run_cli "$@"
}

# The name a copy of the program gets: BASE, with the .exe's extension
# where the program has one.
copy_name() {  # BASE
  case $exe_name in *.exe) echo "$1.exe" ;; *) echo "$1" ;; esac
}

originals_back() {  # SHADERS-FOLDER WHAT
  local f
  for f in "${files[@]}"; do
    cmp -s "$1/$f" "$samples/$f" || fail "$2: $f is not the original"
  done
  [ ! -e "$1-original" ] || fail "$2: $1-original is left"
}

# A copy whose file name holds "restore", in any case, is duoptix
# --restore: given a folder, it restores that one; given nothing, the
# shaders folder next to it; and it shows no menu.
test_a_copy_named_restore_restores() {
  local base name f
  for base in duoptix-restore 'Restore (1)'; do
    name=$(copy_name "$base")
    new_pack samples
    mkdir -p "$case_dir/dl/pack"
    cp -R "$samples" "$case_dir/dl/pack/shaders"
    cp "$exe" "$app/$name"
    run_cli ../app ../dl/pack
    status_is 0 "$name: the conversions"
    same_as_converted composite1.fsh

    run_named "$name" ../dl/pack
    status_is 0 "$name: a folder given"
    originals_back "$case_dir/dl/pack/shaders" "$name: a folder given"
    [ -d "$app/shaders-original" ] || fail "$name: a folder given: the pack next to it was restored too"
    [ "$(grep -c 'restored to its original\.$' "$work/Duoptix.log")" = 12 ] ||
      fail "$name: a folder given: log: $(cat "$work/Duoptix.log" 2>&1)"

    run_named "$name"
    status_is 0 "$name: nothing given"
    originals_back "$shaders" "$name: nothing given"
    grep -q '^12 restored, ' "$out" || fail "$name: nothing given: said: $(cat "$out")"
    grep -q 'Convert VORDEL Shader Pack' "$out" && fail "$name: showed the menu"
  done
}

# Options are parsed as ever after the --restore that the name implies,
# and an error says where that came from.
test_a_copy_named_restore_takes_options_after_restore() {
  local name note args want
  name=$(copy_name RESTORE)
  note="Named $name, duoptix restores: its arguments come after --restore."
  local cases=(
    '--help|0'
    '--version|0'
    '--check|2'
    '--output x.zip|2'
    '--bogus|2'
    '--force ../app|0'
  )
  local c
  for c in "${cases[@]}"; do
    IFS='|' read -r args want <<<"$c"
    new_pack samples
    cp "$exe" "$app/$name"
    run_cli ../app
    # Left as it is by a restore without --force.
    echo '// tuned by hand' >>"$shaders/composite.fsh"
    # shellcheck disable=SC2086
    run_named "$name" $args
    status_is "$want" "arguments '$args'"
    case $args in
      --help)
        grep -q -x -F "$note" "$out" || fail "--help does not say it restores: $(head -5 "$out")" ;;
      --version)
        grep -q '^duoptix [0-9]' "$out" || fail "--version printed: $(cat "$out")" ;;
      --force*)
        originals_back "$shaders" "arguments '$args'" ;;
      *)
        [ "$(sed -n 2p "$err")" = "$note" ] || fail "arguments '$args': stderr: $(cat "$err")"
        [ -d "$app/shaders-original" ] || fail "arguments '$args': restored all the same" ;;
    esac
  done
}

# Without /proc the program cannot read its own path, and goes by the name
# it was started by: a copy made to restore must not convert instead.
test_a_copy_named_restore_restores_without_its_path() {
  linux_only || return 0
  if ! command -v unshare >/dev/null || ! command -v mount >/dev/null; then
    skip_reason="unshare or mount is not installed"
    return
  fi
  # The sanitizers read /proc/self/maps as the program starts.
  if grep -q -a __asan_init "$exe"; then
    skip_reason="a sanitized build needs /proc"
    return
  fi
  new_pack samples
  cp "$exe" "$app/duoptix-restore"
  run_cli ../app
  status_is 0 "the conversion"
  out=$case_dir/console.txt
  err=$case_dir/stderr.txt
  (cd "$work" && timeout 60 unshare -m sh -c 'mount -t tmpfs none /proc && exec "$@"' \
    sh "$app/duoptix-restore" ../app </dev/null >"$out" 2>"$err")
  status=$?
  status_is 0 "restored without /proc"
  originals_back "$shaders" "without /proc"
}

# --- hostile places --------------------------------------------------------

# A link where the log goes, dangling or not, is deleted as the link, and
# nothing is ever written where it leads. Wine cannot show a Unix link as
# a link.
test_a_link_where_the_log_goes_is_never_followed() {
  linux_only || return 0
  local target
  for target in missing.log notes.txt; do
    new_pack samples
    mkdir "$case_dir/outside"
    echo 'mine' >"$case_dir/outside/notes.txt"
    ln -s "$case_dir/outside/$target" "$work/Duoptix.log"
    run_cli ../app
    status_is 0 "$target"
    [ -f "$work/Duoptix.log" ] && [ ! -L "$work/Duoptix.log" ] || fail "$target: the log is no file of its own"
    grep -q 'converted to Stereo 3D!' "$work/Duoptix.log" || fail "$target: log: $(cat "$work/Duoptix.log")"
    [ ! -e "$case_dir/outside/missing.log" ] || fail "$target: a file was written through the link"
    [ "$(cat "$case_dir/outside/notes.txt")" = mine ] || fail "$target: the link's target changed"
  done
}

# A reader of the report that goes away never stops a run part-way: every
# shader is converted, the log is whole, and the status is the run's own.
test_a_closed_pipe_does_not_stop_the_run() {
  linux_only || return 0
  new_pack samples
  # The reading end is closed before the run starts: its first line fails.
  status=$(cd "$work" && python3 -c '
import os, subprocess, sys
read, write = os.pipe()
os.close(read)
run = subprocess.run(sys.argv[1:], stdout=write, stderr=subprocess.DEVNULL,
                     stdin=subprocess.DEVNULL, timeout=60)
print(run.returncode)' "$app/$exe_name" ../app)
  [ "$status" = 0 ] || fail "exit status $status, expected 0"
  for f in "${files[@]}"; do same_as_converted "$f"; done
  [ "$(grep -c 'converted to Stereo 3D!$' "$work/Duoptix.log")" = 12 ] || fail "log: $(cat "$work/Duoptix.log")"
}

# A folder whose name holds an escape sequence and a carriage return cannot
# rewrite what the user sees: on every road, in every message and in the
# log, it is shown escaped.
test_a_name_that_could_rewrite_the_screen_is_shown_escaped() {
  linux_only || return 0
  new_pack none
  local name=$'pa\e[2Jck\rx'
  local shown='pa\x1b[2Jck\rx'
  mkdir -p "$case_dir/$name"
  cp -R "$samples" "$case_dir/$name/shaders"
  local args texts
  mkdir "$case_dir/out"
  for args in "IN" "--check IN" "--restore IN" "IN $case_dir/nowhere"$'\e' "--output $case_dir/out IN"; do
    # Word-split on spaces only: the name has none.
    IFS=' ' read -r -a words <<<"$args"
    words=("${words[@]/#IN/$case_dir/$name}")
    run_cli "${words[@]}"
    texts="$(cat "$out" "$err" "$work/Duoptix.log" 2>/dev/null)"
    case $texts in
      *$'\e'*|*$'\r'*) fail "$args: a raw escape or carriage return reached the screen or the log" ;;
    esac
    grep -q -F "$shown" "$out" "$err" || fail "$args: the name is not shown escaped: $(cat "$out" "$err" | head -5)"
    case $args in
      *nowhere*) grep -q -F "'$case_dir/nowhere\x1b' does not exist" "$err" ||
        fail "the missing input is not shown escaped: $(cat "$err")" ;;
    esac
  done
}

# --- several inputs, and where a folder's pack is --------------------------

# Two packs and a path that is not there, in one call: each as if alone,
# one log, the first failure's status.
test_several_inputs_in_one_call() {
  new_pack none
  mkdir -p "$case_dir/one" "$case_dir/two/VORDEL-10.1"
  cp -R "$samples" "$case_dir/one/shaders"
  cp -R "$samples" "$case_dir/two/VORDEL-10.1/shaders"
  run_cli ../one ../nowhere ../two
  status_is 2 "a path that is not there"
  local f
  for f in "${files[@]}"; do
    same_bytes "$case_dir/one/shaders/$f" <(as_platform "$expected/$f")
    same_bytes "$case_dir/two/VORDEL-10.1/shaders/$f" <(as_platform "$expected/$f")
  done
  [ "$(grep -c '^\[[123]/3\] ' "$out")" = 3 ] || fail "headings: $(grep '^\[' "$out")"
  [ "$(grep -c 'converted to Stereo 3D!$' "$out")" = 24 ] || fail "reports: $(cat "$out")"
  grep -q -x -F "duoptix: '../nowhere' does not exist" "$err" || fail "stderr: $(cat "$err")"
  # One line counts them, and the log is named once, under it.
  [ "$(tail -2 "$out" | head -1)" = '3 packs: 2 converted, 1 failed; see above.' ] || fail "closing: $(tail -2 "$out")"
  [ "$(grep -c '^Log: ' "$out")" = 1 ] || fail "log lines: $(grep '^Log: ' "$out")"
  case $(tail -1 "$out") in 'Log: '*'Duoptix.log') ;; *) fail "last line: $(tail -1 "$out")" ;; esac
  [ "$(grep -c '^\[[13]/3\] ' "$work/Duoptix.log")" = 2 ] || fail "log headings: $(grep '^\[' "$work/Duoptix.log")"
  [ "$(grep -c 'converted to Stereo 3D!$' "$work/Duoptix.log")" = 24 ] || fail "log: $(cat "$work/Duoptix.log")"
}

test_a_folder_holding_two_packs_is_refused() {
  new_pack none
  mkdir -p "$case_dir/dl/a" "$case_dir/dl/b"
  cp -R "$samples" "$case_dir/dl/a/shaders"
  cp -R "$samples" "$case_dir/dl/b/shaders"
  local sep=/
  on_wine && sep='\'
  run_cli ../dl
  status_is 1 "two packs"
  [ "$(cat "$err")" = "duoptix: ../dl holds more than one folder named \"shaders\" with the pack's files in it: '../dl${sep}a${sep}shaders' and '../dl${sep}b${sep}shaders'; name the one to convert, as in: duoptix '../dl${sep}a${sep}shaders'" ] ||
    fail "message: $(cat "$err")"
  # A check converts neither, and asks for the one to check.
  run_cli --check ../dl
  status_is 1 "two packs checked"
  [ "$(cat "$err")" = "duoptix: ../dl holds more than one folder named \"shaders\" with the pack's files in it: '../dl${sep}a${sep}shaders' and '../dl${sep}b${sep}shaders'; name the one to check, as in: duoptix --check '../dl${sep}a${sep}shaders'" ] ||
    fail "message of --check: $(cat "$err")"
  for f in "${files[@]}"; do same_bytes "$case_dir/dl/a/shaders/$f" "$samples/$f"; done
  run_cli --restore ../dl
  status_is 1 "two packs to restore"
  [ "$(cat "$err")" = "duoptix: ../dl holds more than one folder named \"shaders\" with the pack's files in it: '../dl${sep}a${sep}shaders' and '../dl${sep}b${sep}shaders'; name the one to restore, as in: duoptix --restore '../dl${sep}a${sep}shaders'" ] ||
    fail "restore message: $(cat "$err")"
}

# What is no pack folder is told by what it is: a folder with the download
# in it points to the download; a shader file to its folder; another file
# is no .zip. Nothing is written.
test_what_is_no_pack_is_told_by_what_it_is() {
  new_pack samples
  mkdir -p "$case_dir/dl"
  python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1], "w").writestr("shaders/composite.fsh", "x")' "$case_dir/dl/VORDEL.zip"
  echo notes >"$case_dir/dl/notes.txt"
  local sep=/ before
  on_wine && sep='\'
  before=$(snapshot)
  run_cli ../dl
  status_is 1 "a folder with the download in it"
  [ "$(cat "$err")" = "duoptix: ../dl holds no pack folder, but it holds ../dl${sep}VORDEL.zip; convert that archive instead, as in: duoptix '../dl${sep}VORDEL.zip'" ] ||
    fail "download: $(cat "$err")"
  [ ! -s "$out" ] || fail "download: output: $(cat "$out")"
  run_cli ../app/shaders/composite.fsh
  status_is 2 "a shader file"
  [ "$(cat "$err")" = "duoptix: ../app/shaders/composite.fsh is one of the pack's shader files, and Duoptix takes the pack as a whole; give the folder that holds it to convert the pack, as in: duoptix '../app/shaders'" ] ||
    fail "shader file: $(cat "$err")"
  run_cli ../dl/notes.txt
  status_is 2 "a text file"
  [ "$(cat "$err")" = "duoptix: ../dl/notes.txt is a file, but not a .zip archive: it does not begin as one; give the pack's folder, or the pack's .zip as downloaded." ] ||
    fail "text file: $(cat "$err")"
  [ "$(snapshot)" = "$before" ] || fail "something was written"
}

test_a_folder_without_the_pack_names_where_it_looked() {
  new_pack none
  mkdir -p "$case_dir/empty"
  run_cli ../empty
  status_is 1 "no pack"
  local want=$case_dir/empty
  on_wine && want='*\empty'
  # shellcheck disable=SC2053
  [[ "$(grep '^No shader files found in: ' "$out")" == "No shader files found in: "$want ]] ||
    fail "not named: $(cat "$out")"
  run_cli ../missing-folder
  status_is 2 "a path that is not there"
  [ "$(head -1 "$err")" = "duoptix: '../missing-folder' does not exist" ] || fail "message: $(cat "$err")"
}

# --- interrupts --------------------------------------------------------------

# A run that waits for the folder's turn stops at once when asked to, and
# touches nothing. (A job started in the background ignores SIGINT; SIGTERM
# takes the same road.)
test_a_wait_for_the_folder_ends_on_a_signal() {
  linux_only || return 0
  new_pack samples
  # Held by this script itself: no process to outlive the scenario.
  exec 9<"$shaders"
  flock 9
  out=$case_dir/console.txt
  err=$case_dir/stderr.txt
  (exec 9<&-; cd "$work" && exec "$app/$exe_name" ../app >"$out" 2>"$err") &
  local run=$!
  local i
  for i in $(seq 100); do grep -q 'waiting for it to finish' "$out" && break; sleep 0.05; done
  local start=$EPOCHREALTIME
  kill -TERM "$run"
  wait "$run"
  status=$?
  local took=$(( (${EPOCHREALTIME/[.,]/} - ${start/[.,]/}) / 1000 ))
  exec 9<&-
  status_is 143 "SIGTERM while waiting"
  [ "$took" -lt 1000 ] || fail "took $took ms to stop"
  [ "$(tail -1 "$out")" = 'Interrupted: nothing was converted.' ] || fail "said: $(cat "$out")"
  [ ! -s "$err" ] || fail "stderr: $(cat "$err")"
  local f
  for f in "${files[@]}"; do cmp -s "$shaders/$f" "$samples/$f" || fail "$f was changed"; done
  [ "$(ls -A "$shaders" | wc -l)" = 12 ] || fail "left in the folder: $(ls -A "$shaders")"
  [ ! -e "$work/Duoptix.log" ] || fail "a log was written"
}

# --- where the copy of a pack .zip gets its name -----------------------------

# The sample pack as a .zip beside the executable, and in $case_dir the
# copy that a plain run makes of it.
new_zip_pack() {
  new_app
  python3 - "$samples" "$app/pack.zip" <<'PY'
import os, sys, zipfile
with zipfile.ZipFile(sys.argv[2], "w", zipfile.ZIP_DEFLATED) as z:
    for name in sorted(os.listdir(sys.argv[1])):
        z.write(os.path.join(sys.argv[1], name), "shaders/" + name)
PY
  run_cli ../app/pack.zip
  mv "$app/pack-3D.zip" "$case_dir/reference.zip"
  rm -f "$work/Duoptix.log"
}

# Runs the tool on the pack .zip under strace with the copy's unnamed file
# refused, as a file system without O_TMPFILE refuses it, and each further
# INJECTION (strace's inject=...) made; the calls that publish the copy are
# traced to $case_dir/trace.
run_zip_with_named_copy() {  # INJECTION...
  (cd "$work" && ASAN_OPTIONS=detect_leaks=0 strace -qq -o "$case_dir/openat" -e trace=openat \
    "$app/$exe_name" ../app/pack.zip </dev/null >/dev/null 2>&1)
  rm -f "$app/pack-3D.zip" "$work/Duoptix.log"
  # strace counts the calls of each system call apart.
  local call
  call=$(grep -n 'O_TMPFILE' "$case_dir/openat" | head -1 | cut -d: -f1)
  [ -n "$call" ] || { fail "the copy was not made unnamed: $(tail -3 "$case_dir/openat")"; return 1; }
  local injections=(-e "inject=openat:error=EOPNOTSUPP:when=$call") injection
  for injection in "$@"; do injections+=(-e "inject=$injection"); done
  out=$case_dir/console.txt
  err=$case_dir/stderr.txt
  (cd "$work" && ASAN_OPTIONS=detect_leaks=0 timeout 60 strace -qq -o "$case_dir/trace" \
    -e trace=openat,renameat2,link,rename,unlink "${injections[@]}" \
    "$app/$exe_name" ../app/pack.zip </dev/null >"$out" 2>"$err")
  status=$?
}

copy_is_the_reference() {
  cmp -s "$app/pack-3D.zip" "$case_dir/reference.zip" || fail "the copy differs from a plain run's"
}

# renameat2 with RENAME_NOREPLACE fails with EINVAL where the file system
# lacks it: a hard link takes its place, and the temporary name goes.
test_a_copy_published_without_renameat2() {
  linux_only || return 0
  new_zip_pack
  run_zip_with_named_copy renameat2:error=EINVAL || return
  status_is 0 "renameat2 refused"
  copy_is_the_reference
  grep -q -E '^link\(".*\.duoptix-new-[0-9a-f]{16}", ".*pack-3D\.zip"\) = 0' "$case_dir/trace" ||
    fail "not published by a hard link: $(grep -E '^(link|renameat2)' "$case_dir/trace")"
  [ "$(ls -A "$app")" = "$(printf '%s\n' "$exe_name" pack-3D.zip pack.zip)" ] ||
    fail "left beside the pack: $(ls -A "$app" | tr '\n' ' ')"
}

# vboxsf and many FUSE file systems have neither: the name is taken by an
# empty file made exclusively, and the copy renamed over it.
test_a_copy_published_without_hard_links() {
  linux_only || return 0
  new_zip_pack
  run_zip_with_named_copy renameat2:error=EINVAL link:error=EPERM || return
  status_is 0 "renameat2 and link refused"
  copy_is_the_reference
  grep -q -E '^openat\(AT_FDCWD, ".*pack-3D\.zip", O_WRONLY\|O_CREAT\|O_EXCL' "$case_dir/trace" &&
    grep -q -E '^rename\(".*\.duoptix-new-[0-9a-f]{16}", ".*pack-3D\.zip"\) = 0' "$case_dir/trace" ||
    fail "not published over a placeholder: $(grep -E '^(link|rename|openat.*pack-3D)' "$case_dir/trace")"
  [ "$(ls -A "$app")" = "$(printf '%s\n' "$exe_name" pack-3D.zip pack.zip)" ] ||
    fail "left beside the pack: $(ls -A "$app" | tr '\n' ' ')"
}

# After a hard link, a temporary name that cannot be removed is a second
# name of the copy: said, with the reason, and the run fails.
test_a_temporary_name_that_cannot_be_removed() {
  linux_only || return 0
  new_zip_pack
  run_zip_with_named_copy renameat2:error=EINVAL unlink:error=EACCES || return
  status_is 1 "the temporary name could not be removed"
  copy_is_the_reference
  local left
  left=$(ls -A "$app" | grep -E '^pack-3D\.zip\.duoptix-new-[0-9a-f]{16}$')
  [ -n "$left" ] || fail "no temporary name left: $(ls -A "$app" | tr '\n' ' ')"
  [ "$(cat "$err")" = "duoptix: the temporary file ../app/$left could not be removed.
    Permission denied" ] || fail "stderr: $(cat "$err")"
  grep -q -x -F "Converted copy: $app/pack-3D.zip" "$out" || fail "stdout: $(cat "$out")"
  rm -f "$app/$left"
}

# --- driver ------------------------------------------------------------------

run_scenarios "$@"
