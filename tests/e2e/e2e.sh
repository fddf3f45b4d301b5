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

# An absolute path as the program shows it: on Windows, on drive Z:, which
# Wine maps to the root.
shown_path() {  # PATH
  if on_wine; then printf '%s' "Z:${1//\//\\}"; else printf '%s' "$1"; fi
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
  # The closing lines name where the originals are, inside the shaders
  # folder, and the command that undoes the conversion as the user typed it.
  local originals
  originals=$(tail -3 "$out" | head -1)
  # shellcheck disable=SC2016
  local undo=' (`duoptix --restore ../pack-outer` undoes the conversion)'
  if on_wine; then
    case $originals in 'Originals: '?:*'\pack-outer\shaders\duoptix-originals'"$undo") ;; *) fail "originals line: $originals" ;; esac
  else
    [ "$originals" = "Originals: $case_dir/pack-outer/shaders/duoptix-originals$undo" ] || fail "originals line: $originals"
  fi
  for f in "${files[@]}"; do
    cmp -s "$case_dir/pack-outer/shaders/duoptix-originals/$f" "$samples/$f" || fail "$f: original not kept"
  done
  [ "$(ls -A "$case_dir/pack-outer")" = shaders ] || fail "written beside the shaders folder: $(ls -A "$case_dir/pack-outer")"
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
  [ "$(ls -A "$shaders")" = "$(printf '%s\n' "${files[@]}" duoptix-originals | sort)" ] || fail "left in the folder: $(ls -A "$shaders")"
  [ "$(ls -A "$shaders/duoptix-originals")" = "$(printf '%s\n' "${files[@]}" Duoptix.record | sort)" ] ||
    fail "left in the originals folder: $(ls -A "$shaders/duoptix-originals")"
}

# Before any shader is replaced, every original is kept and named in a
# record on the disk: the kept names, the record and the folders that hold
# them are flushed first. Each shader is then moved aside and its new text,
# flushed before, takes its name; the shaders folder is synced after the
# last rename. As strace sees the calls.
test_flushes_before_renaming() {
  linux_only || return 0
  command -v strace >/dev/null || { fail "strace is not installed"; return; }
  new_pack samples
  # LeakSanitizer cannot work under ptrace; a sanitized build would stop.
  (cd "$work" && printf '2\n3\n' | ASAN_OPTIONS=detect_leaks=0 strace -f -qq -o "$case_dir/trace" \
    -e trace=openat,open,fsync,fdatasync,rename,renameat,renameat2,link,linkat,mkdir,mkdirat \
    "$app/$exe_name" >/dev/null 2>&1) || fail "strace run failed"
  python3 - "$case_dir/trace" "$shaders" "$work" <<'PY' || fail "$(cat "$case_dir/why")"
import os, re, sys
trace, shaders, work = sys.argv[1], sys.argv[2], sys.argv[3]
originals = shaders + '/duoptix-originals'
path = lambda p: os.path.normpath(os.path.join(work, p))
folder = lambda p: p.rsplit('/', 1)[0]
fds, flushed, why = {}, set(), []
# The moments, in call order, of what the order below is about.
made = None
kept, record, aside, replaced = [], [], {}, {}
syncs = {shaders: [], originals: []}
for at, line in enumerate(open(trace)):
    m = re.search(r'open(?:at)?\((?:AT_FDCWD, )?"([^"]*)".*= (\d+)$', line)
    if m:
        fds[m.group(2)] = path(m.group(1))
        continue
    m = re.search(r'mkdir(?:at)?\((?:AT_FDCWD, )?"([^"]*)".*= 0$', line)
    if m and path(m.group(1)) == originals:
        made = at
        continue
    m = re.search(r'(fsync|fdatasync)\((\d+)\)\s+= 0', line)
    if m:
        name = fds.get(m.group(2), '')
        flushed.add(name)
        if m.group(1) == 'fsync' and name in syncs:
            syncs[name].append(at)
        continue
    m = re.search(r'link(?:at)?\((?:AT_FDCWD, )?"([^"]*)", (?:AT_FDCWD, )?"([^"]*)".*= 0$', line)
    if m:
        if folder(path(m.group(2))) == originals:
            kept.append(at)
        continue
    m = re.search(r'rename(?:at2?)?\((?:AT_FDCWD, )?"([^"]*)", (?:AT_FDCWD, )?"([^"]*)".*= 0$', line)
    if m:
        source, target = path(m.group(1)), path(m.group(2))
        if '.duoptix-new' in source and source not in flushed:
            why.append(f"renamed before its data was flushed: {source}")
        name = os.path.basename(target)
        if target == originals + '/Duoptix.record':
            record.append(at)
        elif folder(target) == originals and '.set-aside-' in name:
            aside[os.path.basename(source)] = at
        elif folder(target) == shaders and source == target + '.duoptix-new':
            replaced[name] = at
        else:
            why.append(f"an unlooked-for rename: {source} to {target}")
if made is None:
    why.append("the originals folder was not made")
if len(kept) != 12:
    why.append(f"{len(kept)} originals kept as hard links, expected 12")
# A first conversion writes its record once, whole, before any shader is
# replaced.
if len(record) != 1:
    why.append(f"the record took its name {len(record)} times, expected once")
if len(replaced) != 12:
    why.append(f"{len(replaced)} shaders replaced, expected 12")
if not why:
    first = min(list(aside.values()) + list(replaced.values()))
    if max(kept) > record[0]:
        why.append("an original was kept after the record was written")
    if record[0] > first:
        why.append("a shader was moved before the record was written")
    if not any(record[0] < s < first for s in syncs[originals]):
        why.append("the originals folder was not synced between the record and the first shader moved")
    if not any(made < s < first for s in syncs[shaders]):
        why.append("the shaders folder was not synced between making the originals folder and the first shader moved")
    for name, at in replaced.items():
        if not aside.get(name, at) < at:
            why.append(f"{name} was replaced without being moved aside first")
    if not syncs[shaders] or syncs[shaders][-1] < max(replaced.values()):
        why.append("the shaders folder was not synced after its last rename")
open(os.path.join(os.path.dirname(trace), 'why'), 'w').write('; '.join(why))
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
  [ "$(ls -A "$shaders")" = "$(printf '%s\n' "${files[@]}" composite.fsh.duoptix-new-0123456789abcdef duoptix-originals | sort)" ] ||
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


# A conversion killed as it moves shaders aside and renames their new text
# in (SIGKILL as it enters its Nth rename, under strace) leaves each shader its
# original, its converted text, or set aside in duoptix-originals with its
# original kept and recorded; the next conversion finishes the job, or a
# restore gives back the very tree.
test_a_conversion_killed_at_any_rename_is_finished_or_undone() {
  linux_only || return 0
  command -v strace >/dev/null || { fail "strace is not installed"; return; }
  local c when after f before state kept
  for c in 1:restore 2:restore 3:convert 12:restore 23:convert 24:convert; do
    when=${c%:*}
    after=${c#*:}
    new_pack samples
    kept=$shaders/duoptix-originals
    before=$(tree_of_app)
    (cd "$work" && ASAN_OPTIONS=detect_leaks=0 strace -f -qq -o /dev/null \
      -e inject=renameat2:signal=SIGKILL:when=$when "$app/$exe_name" ../app </dev/null >/dev/null) 2>/dev/null
    state=
    for f in "${files[@]}"; do
      if [ ! -e "$shaders/$f" ]; then
        state+=a
        cmp -s "$(ls "$kept/$f".set-aside-* 2>/dev/null | head -1)" "$samples/$f" || fail "kill at rename $when: $f is missing, not set aside"
      elif cmp -s "$shaders/$f" "$samples/$f"; then
        state+=o
        continue
      else
        state+=c
        same_as_converted "$f"
      fi
      grep -q -x "original $f kept $f hash [0-9a-f]\{32\} converted [0-9a-f]\{32\}" "$kept/Duoptix.record" &&
        cmp -s "$kept/$f" "$samples/$f" || fail "kill at rename $when: $f's original is not kept and recorded"
    done
    # Killed as it enters its Nth rename, with N - 1 done: each shader is
    # moved aside, then replaced, in list order.
    local want= i
    for i in $(seq 12); do
      if [ $((2 * i)) -le $((when - 1)) ]; then want+=c
      elif [ $((2 * i - 1)) -le $((when - 1)) ]; then want+=a
      else want+=o; fi
    done
    [ "$state" = "$want" ] || fail "kill at rename $when: shaders $state, expected $want"
    if [ "$after" = restore ]; then
      run_cli --restore ../app
      status_is 0 "kill at rename $when, then a restore"
      [ "$(tree_of_app)" = "$before" ] || fail "kill at rename $when, then a restore: $(diff <(echo "$before") <(tree_of_app) | head -5)"
    else
      run_cli ../app
      status_is 0 "kill at rename $when, then a conversion"
      all_converted_cli
      run_cli --restore ../app
      status_is 0 "kill at rename $when, then a conversion and a restore"
      [ "$(tree_of_app)" = "$before" ] || fail "kill at rename $when, then a conversion and a restore: $(diff <(echo "$before") <(tree_of_app) | head -5)"
    fi
  done
}

# A restore killed as it moves converted shaders aside and their originals
# back (SIGKILL as it enters its Nth rename) leaves each shader its
# original, or its converted text or set aside with its original still
# kept and recorded; the next restore gives back the very tree, and so
# does a conversion and a restore after it.
test_a_restore_killed_at_any_rename_is_finished() {
  linux_only || return 0
  command -v strace >/dev/null || { fail "strace is not installed"; return; }
  local c when after f before state want i kept
  for c in 1:restore 2:restore 3:convert 14:restore 24:convert; do
    when=${c%:*}
    after=${c#*:}
    new_pack samples
    kept=$shaders/duoptix-originals
    before=$(tree_of_app)
    run_cli ../app
    status_is 0 "the conversion"
    (cd "$work" && ASAN_OPTIONS=detect_leaks=0 strace -f -qq -o /dev/null \
      -e inject=renameat2:signal=SIGKILL:when=$when "$app/$exe_name" --restore ../app </dev/null >/dev/null) 2>/dev/null
    state=
    for f in "${files[@]}"; do
      if [ ! -e "$shaders/$f" ]; then
        state+=a
        cmp -s "$(ls "$kept/$f".set-aside-* 2>/dev/null | head -1)" <(as_platform "$expected/$f") ||
          fail "restore killed at rename $when: $f is missing, not set aside"
      elif cmp -s "$shaders/$f" "$samples/$f"; then
        state+=o
        continue
      else
        state+=c
        same_as_converted "$f"
      fi
      grep -q -x "original $f kept $f hash [0-9a-f]\{32\} converted [0-9a-f]\{32\}" "$kept/Duoptix.record" &&
        cmp -s "$kept/$f" "$samples/$f" || fail "restore killed at rename $when: $f's original is not kept and recorded"
    done
    want=
    for i in $(seq 12); do
      if [ $((2 * i)) -le $((when - 1)) ]; then want+=o
      elif [ $((2 * i - 1)) -le $((when - 1)) ]; then want+=a
      else want+=c; fi
    done
    [ "$state" = "$want" ] || fail "restore killed at rename $when: shaders $state, expected $want"
    if [ "$after" = convert ]; then
      run_cli ../app
      status_is 0 "restore killed at rename $when, then a conversion"
      all_converted_cli
    fi
    run_cli --restore ../app
    status_is 0 "restore killed at rename $when, then a $after"
    [ "$(tree_of_app)" = "$before" ] || fail "restore killed at rename $when, then a $after: $(diff <(echo "$before") <(tree_of_app) | head -5)"
  done
}

test_a_failed_folder_flush_fails_the_run() {
  linux_only || return 0
  # Files are flushed with fdatasync; only folders with fsync: first the
  # originals folder once the record is written in it, then the shaders
  # folder that the originals folder is new in, both before any shader is
  # replaced; then the shaders folder after the last rename.
  local when f
  for when in 1 2; do
    new_pack samples
    run_cli_failing fsync "EIO:when=$when" ../app
    status_is 1 "flush $when failed"
    for f in "${files[@]}"; do same_bytes "$shaders/$f" "$samples/$f"; done
    [ "$(grep -c 'could not be written!$' "$out")" = 12 ] || fail "flush $when: reports: $(cat "$out")"
    [ "$(grep -c -x -F "    its original could not be kept in $shaders/duoptix-originals: Input/output error" "$out")" = 12 ] ||
      fail "flush $when: no reason: $(cat "$out")"
    [ "$(ls -A "$shaders")" = "$(printf '%s\n' "${files[@]}" | sort)" ] ||
      fail "flush $when: left in the shaders folder: $(ls -A "$shaders" | tr '\n' ' ')"
  done
  new_pack samples
  run_cli_failing fsync EIO:when=3 ../app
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

# Names, kinds, modes, times and bytes of everything under FOLDER.
tree_of() {  # FOLDER
  (cd "$1" && find . -printf '%p %y %m %T@\n' | sort && find . -type f -exec cksum {} + | sort)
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
      cmp -s "$shaders/duoptix-originals/$f" "$samples/$f" || fail "$road: $f: original not kept"
      grep -q -x "original $f kept $f hash [0-9a-f]\{32\} converted [0-9a-f]\{32\}" "$shaders/duoptix-originals/Duoptix.record" ||
        fail "$road: $f: not named in the record"
    done
    [ "$(ls -A "$app")" = "$(printf '%s\n' "$exe_name" shaders)" ] || fail "$road: written beside the pack: $(ls -A "$app")"
    run_cli --restore
    status_is 0 "$road: restore"
    [ "$(tree_of_app)" = "$before" ] || fail "$road: the tree differs: $(diff <(echo "$before") <(tree_of_app) | head -5)"
    [ "$(grep -c 'restored to its original\.$' "$out")" = 12 ] || fail "$road: reports: $(cat "$out")"
    grep -q -x -F '12 restored, 0 already original, 0 changed since the conversion, 0 without an original, 0 could not be restored.' "$out" ||
      fail "$road: summary: $(cat "$out")"
    grep -q '^Every original is back; .*duoptix-originals was removed\.$' "$out" || fail "$road: no word of the folder: $(cat "$out")"
    [ ! -e "$shaders/duoptix-originals" ] || fail "$road: duoptix-originals is left"
    [ "$(grep -c 'restored to its original\.$' "$work/Duoptix.log")" = 12 ] || fail "$road: log: $(cat "$work/Duoptix.log")"
  done
}

# The originals folder given as users type it, from the pack's folder, from
# the shaders folder or from inside it, restores the pack that holds it:
# every original back, exit 0, and nothing flushed that is gone. From
# inside, the log lands there and is all that stays.
test_restore_takes_its_originals_folder_as_typed() {
  local form
  for form in shaders/duoptix-originals shaders/duoptix-originals/ ./shaders/duoptix-originals \
    ../app/shaders/duoptix-originals shaders:duoptix-originals inside; do
    new_pack samples
    work=$app
    run_cli shaders
    status_is 0 "$form: conversion"
    case $form in
      inside) work=$shaders/duoptix-originals; run_cli --restore . ;;
      shaders:*) work=$shaders; run_cli --restore "${form#shaders:}" ;;
      ../*) work=$case_dir/work; run_cli --restore "$form" ;;
      *) run_cli --restore "$form" ;;
    esac
    status_is 0 "$form: restore"
    for f in "${files[@]}"; do
      cmp -s "$shaders/$f" "$samples/$f" || fail "$form: $f not restored"
    done
    grep -q 'could not be flushed' "$out" && fail "$form: said a flush failed: $(cat "$out")"
    if [ "$form" = inside ]; then
      grep -q '^Every original is back\. Only the log is left in ' "$out" || fail "$form: said: $(cat "$out")"
      [ "$(ls -A "$shaders/duoptix-originals")" = Duoptix.log ] || fail "$form: left: $(ls -A "$shaders/duoptix-originals")"
    else
      grep -q '^Every original is back; .*duoptix-originals was removed\.$' "$out" || fail "$form: said: $(cat "$out")"
      # Run from the shaders folder, the log is written there.
      [ "$(ls -A "$shaders" | grep -v -x Duoptix.log)" = "$(printf '%s\n' "${files[@]}" | sort)" ] ||
        fail "$form: left: $(ls -A "$shaders" | tr '\n' ' ')"
    fi
  done
}

# A folder of originals, this release's or an older one's, is no pack: it
# is never converted, checked or diffed (exit 2, with the way to undo the
# conversion), and nothing is written.
test_originals_folders_are_no_pack() {
  local folder args before
  for folder in shaders/duoptix-originals shaders-original; do
    for args in '' --check --diff '--output x.zip' --force; do
      new_pack samples
      work=$app
      run_cli shaders
      if [ "$folder" = shaders-original ]; then
        mv "$shaders/duoptix-originals" "$app/shaders-original"
        rm "$app/shaders-original/Duoptix.record"
      fi
      before=$(snapshot)
      # shellcheck disable=SC2086
      run_cli $args "$folder"
      status_is 2 "'$args $folder'"
      [ "$(snapshot)" = "$before" ] || fail "'$args $folder': something was written"
      [ ! -s "$out" ] || fail "'$args $folder': stdout: $(cat "$out")"
      case $folder in
        shaders-original) [ "$(cat "$err")" = "duoptix: shaders-original holds originals that an older release of Duoptix kept when it converted a pack beside it, and is not a pack; to undo that conversion, run: duoptix --restore shaders-original" ] ;;
        *) [[ "$(cat "$err")" == "duoptix: shaders/duoptix-originals holds the originals that Duoptix kept when it converted "*"shaders, and is not a pack; to undo that conversion, run: duoptix --restore shaders/duoptix-originals" ]] ;;
      esac || fail "'$args $folder': $(cat "$err")"
    done
  done
}

# The shaders folder a link to another file system (/dev/shm, where that
# is one): the originals are kept inside the folder it leads to, on the
# shaders' own file system, nothing is written beside the link, and the
# restore gives every original back and leaves nothing.
test_a_linked_shaders_folder_keeps_its_originals_where_it_leads() {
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
  local kept=$elsewhere/shaders/duoptix-originals
  for f in "${files[@]}"; do
    cmp -s "$kept/$f" "$samples/$f" || fail "$f: original not kept"
  done
  [ "$(stat -c %d "$kept/composite.fsh")" = "$(stat -c %d "$elsewhere")" ] || fail "kept on another file system"
  [ "$(ls -A "$app")" = "$(printf '%s\n' "$exe_name" shaders)" ] || fail "written beside the link: $(ls -A "$app")"
  # Named by the path the user knows, through the link.
  grep -q -x -F "Originals: $shaders/duoptix-originals (\`duoptix --restore ../app\` undoes the conversion)" "$out" ||
    fail "originals line: $(grep '^Originals' "$out")"
  run_cli --restore ../app
  status_is 0 "restore: $(cat "$out")"
  for f in "${files[@]}"; do
    cmp -s "$elsewhere/shaders/$f" "$samples/$f" || fail "$f: not restored"
  done
  [ "$(ls -A "$elsewhere/shaders")" = "$(printf '%s\n' "${files[@]}" | sort)" ] ||
    fail "left beside the shaders: $(ls -A "$elsewhere/shaders")"
  [ -L "$shaders" ] || fail "the link was replaced"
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
    cmp -s "$shaders/duoptix-originals/$f" "$samples/$f" || fail "$f: original not kept"
    [ "$(stat -c %h "$shaders/duoptix-originals/$f")" = 1 ] || fail "$f: kept as a link"
  done
  [ -z "$(find "$shaders/duoptix-originals" -name '*duoptix-new*')" ] || fail "a temporary copy is left"
  run_cli --restore ../app
  status_is 0 restore
  [ "$(tree_of_app no-times)" = "$before" ] || fail "the tree differs: $(diff <(echo "$before") <(tree_of_app no-times) | head -5)"
}

test_a_file_changed_since_is_restored_only_when_forced() {
  new_pack samples
  local kept=$shaders/duoptix-originals
  run_cli ../app
  echo '// tuned by hand' >>"$shaders/composite.fsh"
  cp "$shaders/composite.fsh" "$case_dir/edited-1"
  run_cli --restore ../app
  status_is 1 "an edited file"
  same_bytes "$shaders/composite.fsh" "$case_dir/edited-1"
  same_bytes "$shaders/composite1.fsh" "$samples/composite1.fsh"
  [ "$(grep -A2 -x -F 'File \shaders\composite.fsh was left as it is!' "$out")" = 'File \shaders\composite.fsh was left as it is!
    it was changed after the conversion; --force gives it its original back all the same, and keeps what it holds
    its original is kept as '"$(shown_path "$kept/composite.fsh")" ] ||
    fail "reported as: $(cat "$out")"
  # The record stays beside the one original kept.
  [ "$(LC_ALL=C ls "$kept")" = "Duoptix.record
composite.fsh" ] || fail "originals left: $(ls "$kept")"
  # Forced, the original comes back and the edit is kept, said and listed.
  run_cli --restore --force ../app
  status_is 0 "forced"
  same_bytes "$shaders/composite.fsh" "$samples/composite.fsh"
  same_bytes "$kept/composite.fsh.edited-1" "$case_dir/edited-1"
  [ "$(grep -A1 -x -F 'File \shaders\composite.fsh restored to its original.' "$out" | sed -n 2p)" = \
    "    what it held is kept as $(shown_path "$kept/composite.fsh.edited-1")" ] || fail "forced: $(cat "$out")"
  grep -q -x -F "    what it held is kept as $(shown_path "$kept/composite.fsh.edited-1")" "$work/Duoptix.log" ||
    fail "forced: not logged: $(cat "$work/Duoptix.log")"
  grep -q -x -F "Every original is back. 1 edit that --force replaced is kept in $(shown_path "$kept"); delete it when you no longer need it." "$out" ||
    fail "forced: closing: $(cat "$out")"
  grep -q -x "edit composite.fsh kept composite.fsh.edited-1 hash [0-9a-f]\{32\}" "$kept/Duoptix.record" ||
    fail "the edit is not listed: $(cat "$kept/Duoptix.record")"
  # A second edit forced away takes the next name; the first stays.
  run_cli ../app
  status_is 0 "converted again"
  echo '// tuned again' >>"$shaders/composite.fsh"
  cp "$shaders/composite.fsh" "$case_dir/edited-2"
  run_cli --restore --force ../app
  status_is 0 "forced again"
  same_bytes "$shaders/composite.fsh" "$samples/composite.fsh"
  same_bytes "$kept/composite.fsh.edited-1" "$case_dir/edited-1"
  same_bytes "$kept/composite.fsh.edited-2" "$case_dir/edited-2"
  [ "$(LC_ALL=C ls "$kept")" = "Duoptix.record
composite.fsh.edited-1
composite.fsh.edited-2" ] || fail "left: $(ls "$kept")"
  # Nothing left to undo: the edits stay, and that is no failure.
  run_cli --restore ../app
  status_is 0 "restored once more"
  grep -q -x -F "Every original is back. 2 edits that --force replaced are kept in $(shown_path "$kept"); delete them when you no longer need them." "$out" ||
    fail "once more: $(cat "$out")"
  same_bytes "$kept/composite.fsh.edited-2" "$case_dir/edited-2"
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
  rm -r "$shaders/duoptix-originals"
  run_cli --restore ../app
  status_is 1 "converted, no originals"
  [ "$(cat "$err")" = "duoptix: nothing to restore: ../app holds 12 converted files, but no originals of them were found: there is no folder $(shown_path "$shaders/duoptix-originals"). A pack converted into a copy, or extracted from one, is undone by getting the pack again as downloaded." ] ||
    fail "message: $(cat "$err")"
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
  [ "$(tail -1 "$out")" = "Converted by Duoptix $version on $today (UTC); its originals are kept in $(shown_path "$shaders/duoptix-originals"); \`duoptix --restore ../app\` undoes it." ] ||
    fail "check: $(tail -2 "$out")"
  rm -r "$shaders/duoptix-originals"
  run_cli --check ../app
  [ "$(tail -1 "$out")" = "Converted by an earlier release of Duoptix, by a run cut short, or extracted from a converted copy; no originals of its files were found." ] ||
    fail "check without originals: $(tail -2 "$out")"
}

# An originals folder that is a file or a link, or a record edited by hand
# or cut short, stops the conversion and the restore of its pack before
# anything is changed, the log included (exit 1), with a message that
# names it; a check says a restore would refuse it. Nothing behind a link
# is followed.
test_an_unfit_originals_folder_stops_before_anything_changes() {
  local how kept problem before args
  for how in file edited cut link; do
    new_pack samples
    kept=$shaders/duoptix-originals
    run_cli ../app
    status_is 0 "$how: the conversion"
    case $how in
      file)
        rm -r "$kept" && echo 'not a folder' >"$kept"
        problem="$(shown_path "$kept") is a file, not a folder" ;;
      link)
        # Wine shows no Unix link as one: the cases above ran all the same.
        on_wine && continue
        mv "$kept" "$case_dir/elsewhere" && ln -s ../../elsewhere "$kept"
        problem="$(shown_path "$kept") is a link, not a folder" ;;
      edited)
        sed -i 's/^converted \(....\)/converted 1999/' "$kept/Duoptix.record"
        problem="the record of the originals, $(shown_path "$kept/Duoptix.record"), cannot be read: it was changed after it was written" ;;
      cut)
        head -c 200 "$kept/Duoptix.record" >"$case_dir/cut" && cp "$case_dir/cut" "$kept/Duoptix.record"
        problem="the record of the originals, $(shown_path "$kept/Duoptix.record"), cannot be read: it is cut short" ;;
    esac
    # A file to convert, that the conversion must leave as it is.
    cp "$samples/composite.fsh" "$shaders/composite.fsh"
    rm -f "$work/Duoptix.log"
    before=$(snapshot; find "$case_dir" -type l -printf '%p %l\n' | sort)
    for args in ../app '--restore ../app' '--restore --force ../app'; do
      # shellcheck disable=SC2086
      run_cli $args
      status_is 1 "$how: $args"
      local done=converted
      case $args in --restore*) done=restored ;; esac
      [ "$(cat "$err")" = "duoptix: nothing was $done: $problem.
The originals that Duoptix keeps are plain files in $(shown_path "$kept"): copy them back into the shaders folder by hand, then move that folder away." ] ||
        fail "$how: $args: $(cat "$err")"
      [ ! -s "$out" ] || fail "$how: $args: stdout: $(cat "$out")"
      [ "$(snapshot; find "$case_dir" -type l -printf '%p %l\n' | sort)" = "$before" ] || fail "$how: $args: something changed"
    done
    run_cli --check ../app
    [ "$(tail -1 "$out")" = "Converted by Duoptix, but $problem, which a restore refuses: the originals that Duoptix keeps are plain files in $(shown_path "$kept"), to copy back by hand." ] ||
      fail "$how: --check: $(tail -1 "$out")"
  done
}

# A shaders folder that is read-only for real, where duoptix-originals
# cannot be made, converts nothing and says why for each file.
test_a_read_only_shaders_folder_converts_nothing() {
  linux_only || return 0
  if ! command -v unshare >/dev/null || ! command -v mount >/dev/null; then
    skip_reason="unshare or mount is not installed"
    return
  fi
  new_pack samples
  out=$case_dir/console.txt
  err=$case_dir/stderr.txt
  (cd "$work" && timeout 60 unshare -m sh -c \
    'f=$1; shift; mount --bind "$f" "$f" && mount -o remount,ro,bind "$f" && exec "$@"' \
    sh "$shaders" "$app/$exe_name" ../app </dev/null >"$out" 2>"$err")
  status=$?
  status_is 1 "a read-only shaders folder"
  for f in "${files[@]}"; do
    same_bytes "$shaders/$f" "$samples/$f"
    [ "$(grep -A1 -x -F "File \\shaders\\$f could not be written!" "$out" | sed -n 2p)" = \
      "    Read-only file system" ] ||
      fail "$f: reported as: $(grep -A1 -F "$f" "$out")"
  done
  grep -q -x -F '0 converted, 0 already converted, 0 not found, 0 could not be read, 12 could not be written.' "$out" ||
    fail "summary: $(cat "$out")"
  grep -q '^Originals: ' "$out" && fail "names originals it did not keep"
  [ "$(grep -c 'could not be written!$' "$work/Duoptix.log")" = 12 ] || fail "log: $(cat "$work/Duoptix.log")"
  [ "$(ls -A "$shaders")" = "$(printf '%s\n' "${files[@]}" | sort)" ] || fail "left: $(ls -A "$shaders")"
}

# --- a pack copied, moved, renamed or extracted again -------------------------

# Converts the sample pack in $app/shaders from $app, the working folder.
convert_in_app() {
  new_pack samples
  work=$app
  run_cli shaders
  status_is 0 "the conversion"
}

all_original() {  # FOLDER WHAT
  local f
  for f in "${files[@]}"; do
    cmp -s "$1/$f" "$samples/$f" || fail "$2: $f is not the original"
  done
  [ "$(ls -A "$1" | grep -v -x Duoptix.log)" = "$(printf '%s\n' "${files[@]}" | sort)" ] ||
    fail "$2: left in $1: $(ls -A "$1" | tr '\n' ' ')"
}

# A copy of a converted pack takes its originals along: restored on its
# own, it gets every original back while the pack it was copied from
# stays converted with its originals as they were; an edit in the source
# never reaches the copy's restore, and the source is restored in turn.
test_a_copy_of_a_converted_pack_restores_on_its_own() {
  convert_in_app
  cp -r "$shaders" "$app/A"
  local source
  echo '// my edit' >>"$shaders/composite.fsh"
  cp "$shaders/composite.fsh" "$case_dir/edited"
  source=$(tree_of "$shaders")
  run_cli --restore A
  status_is 0 "the copy"
  all_original "$app/A" "the copy"
  grep -q -x -F "Every original is back; $(shown_path "$app/A/duoptix-originals") was removed." "$out" ||
    fail "the copy: $(cat "$out")"
  [ "$(tree_of "$shaders")" = "$source" ] || fail "the copy's restore changed the source"
  run_cli --restore shaders
  status_is 1 "the source, edited"
  same_bytes "$shaders/composite.fsh" "$case_dir/edited"
  grep -q -x -F '11 restored, 0 already original, 1 changed since the conversion, 0 without an original, 0 could not be restored.' "$out" ||
    fail "the source: $(cat "$out")"
  run_cli --restore --force shaders
  status_is 0 "the source, forced"
  same_bytes "$shaders/composite.fsh" "$samples/composite.fsh"
  same_bytes "$shaders/duoptix-originals/composite.fsh.edited-1" "$case_dir/edited"
  all_original "$app/A" "the copy, after the source"
}

# A converted pack renamed, or moved into another folder, is restored under
# its new name, from the originals it took along; the name it had is no
# pack any more, and restoring it makes nothing.
test_a_moved_or_renamed_pack_restores() {
  local to
  for to in app/mypack elsewhere/deeper/shaders; do
    convert_in_app
    mkdir -p "$(dirname "$case_dir/$to")"
    mv "$shaders" "$case_dir/$to"
    run_cli --restore shaders
    status_is 2 "$to: the old name"
    [ "$(cat "$err" | head -1)" = "duoptix: 'shaders' does not exist" ] || fail "$to: the old name: $(cat "$err")"
    [ ! -e "$shaders" ] || fail "$to: the old name was made again"
    run_cli --restore "$case_dir/$to"
    status_is 0 "$to: restored"
    all_original "$case_dir/$to" "$to"
    grep -q -x -F '12 restored, 0 already original, 0 changed since the conversion, 0 without an original, 0 could not be restored.' "$out" ||
      fail "$to: $(cat "$out")"
  done
}

# A fresh extract beside a converted pack, in its place, has no originals
# and nothing to restore; restoring it leaves the converted pack, now
# under another name, and its originals alone; each converted then keeps
# its own, and each is restored on its own.
test_a_fresh_extract_beside_a_converted_pack() {
  convert_in_app
  mv "$shaders" "$app/old"
  cp -R "$samples" "$shaders"
  local old
  old=$(tree_of "$app/old")
  run_cli --restore shaders
  status_is 0 "the fresh extract"
  [ "$(cat "$out")" = 'shaders: nothing to restore: no file here holds a conversion.' ] || fail "the fresh extract: $(cat "$out")"
  [ "$(tree_of "$app/old")" = "$old" ] || fail "the converted pack changed"
  run_cli shaders
  status_is 0 "the fresh extract converted"
  [ "$(tree_of "$app/old")" = "$old" ] || fail "the converted pack changed"
  run_cli --restore old
  status_is 0 "the old pack"
  all_original "$app/old" "the old pack"
  for f in "${files[@]}"; do same_as_converted "$f"; done
  run_cli --restore shaders
  status_is 0 "the fresh extract restored"
  all_original "$shaders" "the fresh extract"
}

# --- packs that older releases converted ------------------------------------

# The program's own hash of each FILE, one line each, as its records keep
# it; the tool is built from the program's source when first needed.
content_hash() {  # FILE...
  local tool=$scratch/hash_tool
  if [ ! -x "$tool" ]; then
    c++ -std=c++17 -O1 -I"$src/src" -o "$tool" "$src/tests/e2e/hash_tool.cpp" \
      "$src/src/conversion/content_hash.cpp" || { fail "the hash tool could not be built"; return 1; }
  fi
  "$tool" "$@"
}

# The sample pack beside the executable converted in place, and its
# originals beside it in shaders-original, as RELEASE left them: 1.3.0
# with no record, 1.4.0 with its record (version 2: each file's original
# and converted hashes, the written file's identity and the kept name,
# sealed by the hash of all above).
lay_out_as() {  # RELEASE
  new_pack none
  mkdir "$shaders" "$app/shaders-original"
  local f hashes
  for f in "${files[@]}"; do
    as_platform "$expected/$f" >"$shaders/$f"
    cp "$samples/$f" "$app/shaders-original/$f"
  done
  [ "$1" = 1.4.0 ] || return 0
  local body=$case_dir/record-body
  {
    printf '%s\n' 'Duoptix originals record 2' 'folder shaders' 'release 1.4.0' 'converted 2026-06-01T12:00:00Z'
    for f in "${files[@]}"; do
      hashes=$(content_hash "$samples/$f" "$shaders/$f" | paste -s -d ' ') || return 1
      echo "file $f original ${hashes% *} converted ${hashes#* } written $(stat -c %d:%i "$shaders/$f") kept $f"
    done
  } >"$body" || return 1
  { cat "$body" && echo "end $(content_hash "$body")"; } >"$app/shaders-original/Duoptix.record"
}

# A pack converted by 1.4.0 or 1.3.0, its originals beside it in
# shaders-original, is restored by copying from there, however it is
# named: the pack's folder, the older folder, or the pack renamed since.
# The older folder is only ever read: its names, modes, times and bytes
# stay as they were, through the restore and a new conversion after it.
test_a_pack_an_older_release_converted_is_restored_by_copying() {
  local release form older pack
  for release in 1.4.0 1.3.0; do
    for form in ../app ../app/shaders-original ../app/mypack; do
      # Only 1.4.0's record finds the pack under another name.
      [ $form = ../app/mypack ] && [ $release = 1.3.0 ] && continue
      lay_out_as $release || return
      pack=$shaders
      if [ "$form" = ../app/mypack ]; then
        mv "$shaders" "$app/mypack"
        pack=$app/mypack
      fi
      older=$(tree_of "$app/shaders-original")
      if [ "$form" = ../app ]; then
        run_cli --check "$form"
        status_is 0 "$release: --check"
        [ "$(tail -1 "$out")" = "Converted by an earlier release of Duoptix, by a run cut short, or extracted from a converted copy; its originals are kept beside it, in $(shown_path "$app/shaders-original"); \`duoptix --restore ../app\` undoes it." ] ||
          fail "$release: --check: $(tail -1 "$out")"
      fi
      run_cli --restore "$form"
      status_is 0 "$release, $form: restore"
      for f in "${files[@]}"; do
        cmp -s "$pack/$f" "$samples/$f" || fail "$release, $form: $f not restored"
      done
      grep -q -x -F '12 restored, 0 already original, 0 changed since the conversion, 0 without an original, 0 could not be restored.' "$out" ||
        fail "$release, $form: $(cat "$out")"
      grep -q -x -F 'Every original is back.' "$out" || fail "$release, $form: $(cat "$out")"
      [ "$(ls -A "$pack")" = "$(printf '%s\n' "${files[@]}" | sort)" ] || fail "$release, $form: left: $(ls -A "$pack")"
      [ "$(tree_of "$app/shaders-original")" = "$older" ] || fail "$release, $form: the older folder changed"
      [ "$form" = ../app ] || continue
      # Converted again, the pack keeps its own originals; the older
      # folder is neither read nor written.
      run_cli ../app
      status_is 0 "$release: converted again"
      for f in "${files[@]}"; do
        cmp -s "$shaders/duoptix-originals/$f" "$samples/$f" || fail "$release: converted again: $f not kept"
      done
      run_cli --restore ../app
      status_is 0 "$release: restored again"
      [ ! -e "$shaders/duoptix-originals" ] || fail "$release: restored again: duoptix-originals stays"
      [ "$(tree_of "$app/shaders-original")" = "$older" ] || fail "$release: the older folder changed"
    done
  done
}

# Edited since 1.4.0 converted it, a shader is left by a restore; forced,
# it gets its original copied from the older folder, and the edit is kept
# in the pack's own duoptix-originals, never in the older folder.
test_an_edit_over_an_older_release_is_kept_when_forced() {
  lay_out_as 1.4.0 || return
  local older
  older=$(tree_of "$app/shaders-original")
  echo '// tuned by hand' >>"$shaders/composite1.fsh"
  cp "$shaders/composite1.fsh" "$case_dir/edited"
  run_cli --restore ../app
  status_is 1 "an edited file"
  same_bytes "$shaders/composite1.fsh" "$case_dir/edited"
  grep -q -x -F 'File \shaders\composite1.fsh was left as it is!' "$out" || fail "reported as: $(cat "$out")"
  run_cli --restore --force ../app
  status_is 0 "forced"
  same_bytes "$shaders/composite1.fsh" "$samples/composite1.fsh"
  same_bytes "$shaders/duoptix-originals/composite1.fsh.edited-1" "$case_dir/edited"
  grep -q -x -F "    what it held is kept as $(shown_path "$shaders/duoptix-originals/composite1.fsh.edited-1")" "$out" ||
    fail "forced: $(cat "$out")"
  [ "$(tree_of "$app/shaders-original")" = "$older" ] || fail "the older folder changed"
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
  [ ! -e "$1/duoptix-originals" ] || fail "$2: $1/duoptix-originals is left"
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
    [ -d "$shaders/duoptix-originals" ] || fail "$name: a folder given: the pack next to it was restored too"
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
        # The edit it gave up stays, kept.
        mv "$shaders/duoptix-originals" "$case_dir/kept"
        originals_back "$shaders" "arguments '$args'"
        [ "$(LC_ALL=C ls "$case_dir/kept")" = "$(printf '%s\n' Duoptix.record composite.fsh.edited-1)" ] ||
          fail "arguments '$args': kept: $(ls "$case_dir/kept")" ;;
      *)
        [ "$(sed -n 2p "$err")" = "$note" ] || fail "arguments '$args': stderr: $(cat "$err")"
        [ -d "$shaders/duoptix-originals" ] || fail "arguments '$args': restored all the same" ;;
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
