#!/usr/bin/env bash
# Scenarios that only Windows has: a shader held open by another program, a
# read-only shader, folder names outside the ANSI code page, a folder given
# on the command line, drops and double-clicks on duoptix.exe, on
# restore.exe and on install.exe, and Ctrl+C from the console. run.sh runs them in its Wine
# prefix, with its server, after the shared end-to-end scenarios. Like
# those, each scenario copies the .exe into a fresh folder with a `shaders`
# folder beside it, pipes keys in from another working directory and
# checks the files, the console text and the log afterwards.
#
# usage: windows.sh EXECUTABLE HOLD_FILE_EXE SOURCE_DIR [SCENARIO...]
set -u

exe=$(realpath "$1")
holder=$(realpath "$2")
ctrl_c=$(dirname "$holder")/ctrl_c.exe
src=$(realpath "$3")
shift 3
samples=$src/samples/shaders
expected=$src/samples/expected
exe_name=$(basename "$exe")
mapfile -t files <"$src/tests/shader_files.txt"  # in list order
# No ANSI code page holds both scripts.
foreign='日本語 Пример'

scratch=$(mktemp -d "${TMPDIR:-/tmp}/duoptix-windows.XXXXXX")
holders=()
cleanup() {
  local pid
  for pid in "${holders[@]}"; do kill "$pid" 2>/dev/null; done
  rm -rf "$scratch"
}
trap cleanup EXIT
# shellcheck source=../e2e/scenarios.sh
. "$src/tests/e2e/scenarios.sh"

now_ms() {
  local t=${EPOCHREALTIME//[.,]/}
  echo $((t / 1000))
}

winpath() {
  winepath -w "$1" 2>/dev/null
}

# A fresh folder: $app holds the executable and shaders/, $work is the
# working directory the tool is started from; both inside PARENT if given.
new_app() {  # [PARENT]
  case_dir=$(mktemp -d "$scratch/case.XXXXXX")
  local base=$case_dir${1:+/$1}
  app=$base/app
  work=$base/work
  shaders=$app/shaders
  mkdir -p "$app" "$work"
  cp "$exe" "$app/"
  cp -R "$samples" "$shaders"
}

# Starts the tool in the background; RUN names the files in $case_dir that
# receive its console text (.out), exit status (.status) and running time
# in milliseconds (.ms).
start_tool() {  # RUN WORKING-DIR KEYS [ARGUMENT...]
  local run=$1 dir=$2 keys=$3
  shift 3
  (
    start=$(now_ms)
    cd "$dir" && printf '%b' "$keys" |
      timeout 60 wine "$app/$exe_name" "$@" >"$case_dir/$run.out" 2>"$case_dir/$run.err"
    echo $? >"$case_dir/$run.status"
    echo $(($(now_ms) - start)) >"$case_dir/$run.ms"
    as_on_windows "$case_dir/$run.out"
  ) &
  tool_pid=$!
}

# Wine's command interpreter words the "pause" prompt its own way and ends
# no line after the key; rewrite it as the Windows one reads.
as_on_windows() {  # CONSOLE-TEXT
  sed -i 's/Press any key to continue\.\.\. /Press any key to continue . . . \r\n/' "$1"
}

run_tool() {  # KEYS [ARGUMENT...]
  start_tool main "$work" "$@"
  wait_tool "$tool_pid" main
}

# Waits for the run that start_tool started as RUN, and tells the driver
# how it ended.
wait_tool() {  # PID RUN
  wait "$1"
  wine_ran "$(status_of "$2")" "$case_dir/$2.out" "$case_dir/$2.err"
}

# Holds FILE open as another program would for MILLISECONDS, from the
# moment this returns; with "nothing", sharing nothing with anyone.
start_holder() {  # FILE MILLISECONDS [nothing]
  local ready=$case_dir/holder-ready
  rm -f "$ready"
  wine "$holder" "$(winpath "$1")" "$(winpath "$ready")" "$2" ${3:-} 2>"$case_dir/holder.err" &
  holder_pid=$!
  holders+=("$holder_pid")
  local tries=0
  until [ -e "$ready" ]; do
    if ! kill -0 "$holder_pid" 2>/dev/null || [ $tries -ge 400 ]; then
      fail "the holder did not start: $(cat "$case_dir/holder.err")"
      return 1
    fi
    sleep 0.05
    tries=$((tries + 1))
  done
}

stop_holder() {
  kill "$holder_pid" 2>/dev/null
  wait "$holder_pid" 2>/dev/null
}

# Waits until the console text of RUN holds TEXT.
wait_for_text() {  # RUN TEXT
  local tries=0
  until grep -q -F "$2" "$case_dir/$1.out" 2>/dev/null; do
    [ $tries -lt 400 ] || { fail "$1 never printed '$2'"; return 1; }
    sleep 0.05
    tries=$((tries + 1))
  done
}

status_of() { cat "$case_dir/$1.status"; }
ms_of() { cat "$case_dir/$1.ms"; }

exit_ok() {  # RUN
  [ "$(status_of "$1")" = 0 ] || fail "$1: exit status $(status_of "$1"), expected 0"
}

# Converted files end their lines with CR LF, as Windows text does.
same_as_converted() {  # NAME
  sed 's/$/\r/' "$expected/$1" | cmp -s - "$shaders/$1" ||
    fail "$1 is not the converted text"
}

unchanged() {  # NAME
  cmp -s "$samples/$1" "$shaders/$1" || fail "$1 was changed"
}

# A whole console line, CR LF included.
printed() {  # RUN LINE
  grep -q -x -F "$2"$'\r' "$case_dir/$1.out"
}

count_printed() {  # RUN LINE
  grep -c -x -F "$2"$'\r' "$case_dir/$1.out"
}

converted_line() { echo "File \\shaders\\$1 converted to Stereo 3D!"; }
not_written_line() { echo "File \\shaders\\$1 could not be written!"; }
not_read_line() { echo "File \\shaders\\$1 could not be read!"; }

all_converted() {  # RUN
  local f
  for f in "${files[@]}"; do
    same_as_converted "$f"
    printed "$1" "$(converted_line "$f")" || fail "$1: no report that $f was converted"
  done
}

all_converted_files() {
  local f
  for f in "${files[@]}"; do same_as_converted "$f"; done
}

all_but_one_converted() {  # RUN NAME
  local f
  for f in "${files[@]}"; do
    [ "$f" = "$2" ] && continue
    same_as_converted "$f"
  done
  local n
  n=$(grep -c 'converted to Stereo 3D!' "$case_dir/$1.out")
  [ "$n" = 11 ] || fail "$1: $n files reported converted, expected 11"
}

# Reported on the console and in the log, with the system's reason on the
# console line after it, and nothing half done left behind.
not_written() {  # RUN NAME
  local line
  line=$(not_written_line "$2")
  printed "$1" "$line" || fail "$1: no failure line for $2"
  local reason
  reason=$(tr -d '\r' <"$case_dir/$1.out" | grep -A1 -x -F "$line" | sed -n 2p)
  [[ $reason =~ ^\ \ \ \ [^\ ] ]] || fail "$1: no reason after the failure line: '$reason'"
  grep -q -x -F "$line" "$work/Duoptix.log" 2>/dev/null || fail "$1: failure not logged"
  unchanged "$2"
  no_temp_files
}

no_temp_files() {
  local left
  left=$(find "$app" -name '*.duoptix-new' | head -3)
  [ -z "$left" ] || fail "temporary files left: $left"
}

# --- scenarios ---------------------------------------------------------------

# An editor or a virus scanner that has a file open for a moment must not
# make the conversion fail.
test_file_held_briefly() {
  new_app
  start_holder "$shaders/gbuffers_weather.vsh" 1500 || return
  run_tool '2\n3\n'
  stop_holder
  exit_ok main
  all_converted main
  no_temp_files
}

# A file held for good is given up after a few seconds, and the rest of the
# pack is converted. A second run started meanwhile waits for the first.
test_file_held_for_good() {
  new_app
  local held=gbuffers_water.vsh
  start_holder "$shaders/$held" 30000 || return
  start_tool first "$work" '2\n3\n'
  local first=$tool_pid
  wait_for_text first 'Press any key to start the conversion.'
  mkdir "$case_dir/work2"
  start_tool second "$case_dir/work2" '2\n3\n'
  local second=$tool_pid
  wait_tool "$first" first
  wait_tool "$second" second
  stop_holder

  exit_ok first
  not_written first "$held"
  all_but_one_converted first "$held"
  local ms
  ms=$(ms_of first)
  [ "$ms" -ge 2000 ] || fail "gave up after $ms ms: too soon to have waited for the file"
  [ "$ms" -le 15000 ] || fail "gave up after $ms ms: the user waits too long"

  grep -q -F 'Another run of this tool is converting' "$case_dir/second.out" ||
    fail "the second run did not wait for the first"
  printed second "$(not_written_line "$held")" || fail "second: no failure line for $held"
  local skips
  skips=$(count_printed second 'Shader already converted to 3D Vision Stereo 3D ! Skipping')
  [ "$skips" = 11 ] || fail "second: $skips files skipped, expected the 11 the first run converted"
}

# A program that opens a shader sharing nothing keeps even readers out. A
# short hold is waited for; files held for good are reported after some
# ten seconds in all, however many there are.
test_file_held_sharing_nothing() {
  new_app
  start_holder "$shaders/gbuffers_weather.vsh" 1500 nothing || return
  run_tool '2\n3\n'
  stop_holder
  exit_ok main
  all_converted main

  new_app
  local held=(gbuffers_water.vsh gbuffers_terrain.vsh composite.fsh) f pids=()
  for f in "${held[@]}"; do
    start_holder "$shaders/$f" 40000 nothing || return
    pids+=("$holder_pid")
  done
  run_tool '' "$(winpath "$app")"
  kill "${pids[@]}" 2>/dev/null
  wait "${pids[@]}" 2>/dev/null
  [ "$(status_of main)" = 1 ] || fail "exit status $(status_of main), expected 1"
  local line reason
  for f in "${held[@]}"; do
    line=$(not_read_line "$f")
    printed main "$line" || fail "no failure line for $f: $(tr -d '\r' <"$case_dir/main.out" | grep "$f")"
    reason=$(tr -d '\r' <"$case_dir/main.out" | grep -A1 -x -F "$line" | sed -n 2p)
    [[ $reason =~ ^\ \ \ \ [^\ ] ]] || fail "no reason after the failure line for $f: '$reason'"
    unchanged "$f"
  done
  local n
  n=$(grep -c 'converted to Stereo 3D!' "$case_dir/main.out")
  [ "$n" = 9 ] || fail "$n files reported converted, expected 9"
  local ms
  ms=$(ms_of main)
  [ "$ms" -ge 4000 ] || fail "gave up after $ms ms: too soon to have waited for the files"
  [ "$ms" -le 16000 ] || fail "gave up after $ms ms: the user waits too long"
  no_temp_files
}

test_read_only_shader() {
  new_app
  local name=gbuffers_hand.vsh
  wine cmd /c attrib +r "$(winpath "$shaders/$name")" >/dev/null 2>&1 ||
    { fail "attrib +r failed"; return; }
  run_tool '2\n3\n'
  exit_ok main
  not_written main "$name"
  all_but_one_converted main "$name"
  local ms
  ms=$(ms_of main)
  [ "$ms" -lt 2500 ] || fail "took $ms ms: a read-only file is no reason to wait"
}

test_non_ansi_folder_names() {
  local LANG=C.UTF-8
  export LANG
  unset LC_ALL
  new_app "$foreign"
  run_tool '2\n3\n'
  exit_ok main
  all_converted main
  local n
  n=$(grep -c 'converted to Stereo 3D!$' "$work/Duoptix.log" 2>/dev/null || true)
  n=${n:-0}
  [ "$n" = 12 ] || fail "the log in the working directory has $n entries, expected 12"
  [ ! -e "$app/Duoptix.log" ] || fail "log written next to the executable"
  no_temp_files
}

# A pack folder dropped on the .exe arrives as its first argument.
test_folder_on_the_command_line() {
  local LANG=C.UTF-8
  export LANG
  unset LC_ALL
  new_app
  local pack="$case_dir/$foreign/pack"
  mkdir -p "$pack"
  mv "$shaders" "$pack/"
  shaders=$pack/shaders
  run_tool '' "$(winpath "$shaders")"
  exit_ok main
  all_converted main
  no_temp_files
}

# The diff goes out in binary mode: its headers end in LF alone and its
# lines keep the CR LF that a conversion in place writes on Windows, so
# that patch -p1 on Linux gives what the .exe converts.
test_diff_on_standard_output_as_it_is() {
  new_app
  local pack=$case_dir/pack converted=$case_dir/converted
  mkdir -p "$pack" "$converted"
  cp -R "$samples" "$pack/shaders"
  mv "$shaders" "$converted/"
  run_tool '' --diff "$(winpath "$pack")"
  exit_ok main
  start_tool convert "$work" '' "$(winpath "$converted")"
  wait_tool "$tool_pid" convert
  exit_ok convert
  ! grep -q $'^\\(---\\|+++\\|@@\\|Note\\).*\r$' "$case_dir/main.out" ||
    fail "a header or note line ends in CR LF"
  (cd "$pack" && patch -p1 -s <"$case_dir/main.out") || fail "patch -p1 failed"
  # The conversion in place keeps its originals inside the folder.
  diff -r -x duoptix-originals "$pack/shaders" "$converted/shaders" >/dev/null ||
    fail "the patched pack is not what the .exe converts"
}

# Starts PROGRAM as Explorer does for a double-click (no FOLDER) or a drop
# of the FOLDERs on it: `start` gives it a console of its own, and a key
# waits for it there. Leaves the exit status in $case_dir/RUN.status.
start_as_explorer() {  # RUN WORKING-DIR PROGRAM [FOLDER...]
  local run=$1 dir=$2 program=$3 folder
  shift 3
  local dropped=()
  for folder in "$@"; do dropped+=("$(winpath "$folder")"); done
  (cd "$dir" && printf 'x' | timeout 60 wine start /wait /unix "$program" "${dropped[@]}" \
    >/dev/null 2>"$case_dir/$run.err")
  echo $? >"$case_dir/$run.status"
  # The program's screen is its own console's, not captured here.
  wine_ran "$(status_of "$run")" - "$case_dir/$run.err"
}

# A drop opens a console window of the program's own, in a working folder
# the user never chose: the log goes beside what was dropped, and the
# window waits for a key before it closes.
test_a_drop_logs_beside_what_was_dropped() {
  new_app
  mkdir -p "$case_dir/dl/pack"
  mv "$shaders" "$case_dir/dl/pack/"
  shaders=$case_dir/dl/pack/shaders
  start_as_explorer drop "$work" "$app/$exe_name" "$case_dir/dl/pack"
  local n
  n=$(grep -c 'converted to Stereo 3D!$' "$case_dir/dl/Duoptix.log" 2>/dev/null || true)
  [ "${n:-0}" = 12 ] || fail "the log beside the dropped folder has ${n:-0} entries, expected 12"
  [ ! -e "$work/Duoptix.log" ] || fail "log written in the working folder"
  all_converted_files
}

# Typed as "C:\My Pack\", a folder arrives with a quote for its last
# backslash; no Windows path holds a quote.
test_a_trailing_quote_is_dropped() {
  new_app
  mkdir -p "$case_dir/My Pack"
  mv "$shaders" "$case_dir/My Pack/"
  shaders="$case_dir/My Pack/shaders"
  printf '@"%s" "%s\\"\r\n' "$(winpath "$app/$exe_name")" "$(winpath "$case_dir/My Pack")" >"$case_dir/run.cmd"
  (cd "$work" && timeout 60 wine cmd /c "$(winpath "$case_dir/run.cmd")" </dev/null \
    >"$case_dir/main.out" 2>"$case_dir/main.err")
  local status=$?
  wine_ran $status "$case_dir/main.out" "$case_dir/main.err"
  [ $status = 0 ] || fail "exit status $status: $(cat "$case_dir/main.err")"
  all_converted_files
}

# --- restore.exe -------------------------------------------------------------

# The download's restore.exe is duoptix.exe under a name that restores:
# a copy, beside it, named NAME.
add_restorer() {  # NAME
  restorer=$app/$1
  cp "$exe" "$restorer"
}

# The pack in FOLDER (its shaders folder) converted in place by the .exe,
# as the user did before wanting it back; the run's log is not the one
# looked at afterwards.
convert_in_place() {  # FOLDER
  run_tool '' "$(winpath "$1")"
  exit_ok main
  local f
  for f in "${files[@]}"; do
    sed 's/$/\r/' "$expected/$f" | cmp -s - "$1/shaders/$f" || fail "$1: $f was not converted"
  done
  rm -f "$work/Duoptix.log"
}

originals_back() {  # RUN FOLDER
  exit_ok "$1"
  local f
  for f in "${files[@]}"; do
    cmp -s "$samples/$f" "$2/shaders/$f" || fail "$1: $2: $f is not the original"
  done
  [ ! -e "$2/shaders/duoptix-originals" ] || fail "$1: $2: shaders/duoptix-originals is left"
}

logged_restores_in() {  # RUN FOLDER
  local n
  n=$(grep -c 'restored to its original\.$' "$2/Duoptix.log" 2>/dev/null || true)
  [ "${n:-0}" = 12 ] || fail "$1: the log in $2 has ${n:-0} restores, expected 12"
}

# A batch file run by a drop has its path parsed by the command
# interpreter, which Explorer quotes only where it holds a space: "R&D"
# ran "D", and "a^b", "100%" and "%PATH%" did not exist. restore.exe gets
# the path as duoptix.exe does, so none of these can go wrong; the log
# goes beside the folder dropped.
test_folders_dropped_on_restore_exe_are_restored() {
  local LANG=C.UTF-8
  export LANG
  unset LC_ALL
  local name pack
  for name in 'R&D' 'a^b' '100%' '%PATH%' 'Wow!' 'Pâck Ünï 日本'; do
    new_app
    add_restorer restore.exe
    pack=$case_dir/dl/$name
    mkdir -p "$pack"
    mv "$shaders" "$pack/"
    convert_in_place "$pack"
    start_as_explorer drop "$work" "$restorer" "$pack"
    originals_back drop "$pack"
    logged_restores_in "drop of $name" "$case_dir/dl"
    [ ! -e "$work/Duoptix.log" ] || fail "drop of $name: log written in the working folder"
  done
}

# Double-clicked, restore.exe restores the shaders folder next to it,
# logging in its own folder, where Explorer starts it; a second download
# of it, which Windows names "restore (1).exe", works as well, for a
# drop too.
test_restore_exe_double_clicked_restores_the_pack_next_to_it() {
  local name
  for name in restore.exe 'restore (1).exe'; do
    new_app
    add_restorer "$name"
    mkdir -p "$case_dir/dl/pack"
    cp -R "$samples" "$case_dir/dl/pack/shaders"
    convert_in_place "$app"
    convert_in_place "$case_dir/dl/pack"

    start_as_explorer drop "$work" "$restorer" "$case_dir/dl/pack"
    originals_back drop "$case_dir/dl/pack"
    logged_restores_in "$name, a drop" "$case_dir/dl"
    [ -d "$shaders/duoptix-originals" ] || fail "$name: a drop restored the pack next to it too"

    start_as_explorer click "$app" "$restorer"
    originals_back click "$app"
    logged_restores_in "$name, a double-click" "$app"
  done
}

# --- install.exe -------------------------------------------------------------

# Points APPDATA at FOLDER for the runs that follow. Wine sets it in each
# process it starts from the registry, over the environment it was given;
# the registry is the server's, which run.sh keeps up for the whole run.
appdata_at() {  # FOLDER
  wine reg add 'HKCU\Volatile Environment' /v APPDATA /d "$(winpath "$1")" /f >/dev/null 2>&1 ||
    fail "APPDATA could not be set"
}

# Back to Wine's own, for the scenarios after.
appdata_back() {
  wine reg add 'HKCU\Volatile Environment' /v APPDATA /d "$(wine cmd /c 'echo %USERPROFILE%' 2>/dev/null |
    tr -d '\r')\\AppData\\Roaming" /f >/dev/null 2>&1
}

# The download's install.exe is duoptix.exe under a name that installs:
# a copy beside it, named NAME; the user's APPDATA at $case_dir/appdata,
# with the game's folder of shader packs in it ($packs) unless asked
# otherwise.
add_installer() {  # NAME [without-game]
  installer=$app/$1
  cp "$exe" "$installer"
  packs=$case_dir/appdata/.cairnholt/shaderpacks
  mkdir -p "$case_dir/appdata"
  [ "${2:-}" = without-game ] || mkdir -p "$packs"
  appdata_at "$case_dir/appdata"
}

# COPY in the game's folder holds the converted shaders, with the line
# ends they had, under PACK-DIR.
installed() {  # RUN COPY PACK-DIR
  python3 - "$packs/$2" "$expected" "$3" <<'EOF' || fail "$1: $2 is not in the game's folder as the converted pack"
import os, sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as copy:
    for name in os.listdir(sys.argv[2]):
        with open(os.path.join(sys.argv[2], name), "rb") as want:
            if copy.read(sys.argv[3] + name) != want.read():
                sys.exit(f"{name} is not the conversion")
EOF
}

logged_conversions_in() {  # RUN FOLDER
  local n
  n=$(grep -c 'converted to Stereo 3D!$' "$2/Duoptix.log" 2>/dev/null || true)
  [ "${n:-0}" = 12 ] || fail "$1: the log in $2 has ${n:-0} conversions, expected 12"
}

# Folders and a .zip dropped on install.exe go into the game's folder in
# %APPDATA% as their converted copies, whatever their names hold: Explorer
# quotes a path only where it holds a space, and install.exe, a program,
# gets it as duoptix.exe does, with no command interpreter to misread "&",
# "^" or "%". What was dropped is left as it was, and the log goes beside
# it.
test_packs_dropped_on_install_exe_go_into_the_game() {
  local LANG=C.UTF-8
  export LANG
  unset LC_ALL
  local name pack
  for name in 'R&D' 'My Pack' 'a^b' '100%' 'Pâck Ünï 日本'; do
    new_app
    add_installer install.exe
    pack=$case_dir/dl/$name
    mkdir -p "$pack"
    mv "$shaders" "$pack/"
    start_as_explorer drop "$work" "$installer" "$pack"
    [ "$(status_of drop)" = 0 ] || fail "drop of $name: exit status $(status_of drop)"
    installed "drop of $name" "$name-3D.zip" shaders/
    logged_conversions_in "drop of $name" "$case_dir/dl"
    local f
    for f in "${files[@]}"; do
      cmp -s "$samples/$f" "$pack/shaders/$f" || fail "drop of $name: $f was changed"
    done
    [ ! -e "$pack/shaders-original" ] || fail "drop of $name: converted in place"
    [ ! -e "$work/Duoptix.log" ] || fail "drop of $name: log written in the working folder"
  done

  # A .zip and a folder at once, the .zip's name with an ampersand.
  new_app
  add_installer install.exe
  mkdir -p "$case_dir/dl/pack"
  (cd "$app" && python3 -c '
import os, sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    for name in sorted(os.listdir("shaders")):
        z.write("shaders/" + name)
' "$case_dir/dl/VORDEL R&D.zip")
  mv "$shaders" "$case_dir/dl/pack/"
  start_as_explorer drop "$work" "$installer" "$case_dir/dl/VORDEL R&D.zip" "$case_dir/dl/pack"
  [ "$(status_of drop)" = 0 ] || fail "a .zip and a folder: exit status $(status_of drop)"
  installed "a .zip and a folder" "VORDEL R&D-3D.zip" shaders/
  installed "a .zip and a folder" "pack-3D.zip" shaders/
  [ ! -e "$case_dir/dl/VORDEL R&D-3D.zip" ] || fail "a .zip and a folder: a copy beside the .zip"
  appdata_back
}

# Double-clicked, install.exe installs the shaders folder next to it, that
# folder alone, named after the folder that holds it, logging in its own
# folder, where Explorer starts it; so does a second download of it,
# "install (1).exe". Where the game has not made its folder, nothing is
# written, and the message names that folder in %APPDATA%.
test_install_exe_double_clicked_installs_the_pack_next_to_it() {
  local name
  for name in install.exe 'install (1).exe'; do
    new_app
    add_installer "$name"
    start_as_explorer click "$app" "$installer"
    [ "$(status_of click)" = 0 ] || fail "$name: exit status $(status_of click)"
    installed "$name" app-3D.zip shaders/
    python3 -c 'import sys, zipfile; sys.exit(any(not n.startswith("shaders/") for n in zipfile.ZipFile(sys.argv[1]).namelist()))' \
      "$packs/app-3D.zip" || fail "$name: more than the shaders folder went in"
    logged_conversions_in "$name" "$app"
    local f
    for f in "${files[@]}"; do unchanged "$f"; done
  done

  new_app
  add_installer install.exe without-game
  start_as_explorer click "$app" "$installer"
  [ "$(status_of click)" = 1 ] || fail "without the game's folder: exit status $(status_of click)"
  [ -z "$(ls -A "$case_dir/appdata")" ] || fail "without the game's folder: made $(ls -A "$case_dir/appdata")"
  [ ! -e "$app/Duoptix.log" ] || fail "without the game's folder: a log"
  (cd "$work" && timeout 60 wine "$installer" "$(winpath "$shaders")" </dev/null \
    >"$case_dir/typed.out" 2>"$case_dir/typed.err")
  local status=$?
  wine_ran $status "$case_dir/typed.out" "$case_dir/typed.err"
  [ $status = 1 ] || fail "typed without the game's folder: exit status $status"
  [ "$(head -1 "$case_dir/typed.err" | tr -d '\r')" = "duoptix: nothing was written: the game's folder of shader packs, $(winpath "$case_dir/appdata")\\.cairnholt\\shaderpacks, is not there." ] ||
    fail "typed without the game's folder: $(cat "$case_dir/typed.err")"
  appdata_back
}

# --- Ctrl+C ------------------------------------------------------------------

# Runs COMMAND_LINE (in Windows' form) under ctrl_c.exe, which sends Ctrl+C
# once a temporary file shows up in FOLDER. Wine delivers console events
# only to a console of its own, which a terminal gives it. Leaves the
# result line in $case_dir/ctrl_c.result, the console text in
# $case_dir/ctrl_c.out.
press_ctrl_c() {  # FOLDER COMMAND_LINE
  rm -f "$case_dir/ctrl_c.result"
  printf '%s\0' wine "$ctrl_c" "$(winpath "$1")" "$(winpath "$case_dir/ctrl_c.result")" \
    "$(winpath "$case_dir/ctrl_c.out")" "$2" >"$case_dir/ctrl_c.args"
  (cd "$work" && timeout 120 script -qec "xargs -0 -a '$case_dir/ctrl_c.args' env" /dev/null \
    </dev/null >/dev/null 2>&1)
  tr -d '\r' <"$case_dir/ctrl_c.out" >"$case_dir/ctrl_c.txt" 2>/dev/null
}

stopped_by_ctrl_c() {  # WHAT
  local result
  result=$(tr -d '\r' <"$case_dir/ctrl_c.result" 2>/dev/null)
  [ "$result" = 'sent c000013a' ] ||
    fail "$1: ${result:-no result}, expected Ctrl+C and exit status c000013a; said: $(cat "$case_dir/ctrl_c.txt")"
}

# Two runs started from one working folder take turns at the log, whose
# own file is locked for its turn: the first holds the log's place while
# it waits for a shader another program holds, and the second, on another
# pack, says it waits, leaves the first run's log alone meanwhile, and then
# writes its own, whole.
test_two_runs_take_turns_at_the_log() {
  new_app
  local other=$case_dir/other/shaders
  mkdir -p "$case_dir/other"
  cp -R "$samples" "$other"
  start_holder "$shaders/gbuffers_water.vsh" 4000 || return
  start_tool first "$work" '' "$(winpath "$shaders")"
  local first=$tool_pid
  wait_for_text first "$(converted_line gbuffers_weather.vsh)" || { wait "$first"; stop_holder; return; }
  start_tool second "$work" '' "$(winpath "$other")"
  local second=$tool_pid
  wait_for_text second 'Another run of this tool is writing the log ' || { wait "$first" "$second"; stop_holder; return; }
  kill -0 "$first" 2>/dev/null || fail "the first run ended before the second waited: the scenario proves nothing"
  local during
  during=$(cat "$work/Duoptix.log")
  [ "$during" = "$(converted_line gbuffers_weather.vsh)" ] ||
    fail "the first run's log while the second waits: $(printf '%s' "$during" | head -3 | tr '\n' '|')"
  wait_tool "$first" first
  wait_tool "$second" second
  stop_holder
  exit_ok first
  exit_ok second
  all_converted first
  printed second "Another run of this tool is writing the log $(winpath "$work")\\Duoptix.log; waiting for it to finish..." ||
    fail "second: $(head -1 "$case_dir/second.out")"
  grep -q -F 'waiting' "$case_dir/first.out" && fail "the first run waited: $(grep waiting "$case_dir/first.out")"
  local f want=
  for f in "${files[@]}"; do want+="$(converted_line "$f")"$'\n\n'; done
  [ "$(cat "$work/Duoptix.log")" = "${want%$'\n\n'}" ] ||
    fail "the second run's log: $(head -4 "$work/Duoptix.log" | tr '\n' '|')"
}

# The run stops at its next safe point, removes its temporary files, says
# what it left undone and ends with the Ctrl+C exit status; a later run
# finishes the job. A .zip run stopped leaves no copy at all.
test_ctrl_c_stops_a_run() {
  command -v script >/dev/null || { skip_reason="no script(1) to give Wine a terminal"; return; }
  new_app
  rm -rf "$shaders"
  python3 "$src/tools/make_pack.py" "$shaders" 16M >/dev/null
  cp -R "$shaders" "$case_dir/original"
  cp -R "$shaders" "$case_dir/reference"
  run_tool '' "$(winpath "$case_dir/reference")"
  exit_ok main

  press_ctrl_c "$shaders" "$(winpath "$app/$exe_name") $(winpath "$shaders")"
  stopped_by_ctrl_c "a folder run"
  # Stopped while the files were still converted into temporary ones,
  # nothing was replaced; stopped among the replacements, the rest are
  # named.
  local nothing=
  if grep -q -x -F 'Interrupted: nothing was converted.' "$case_dir/ctrl_c.txt"; then
    nothing=1
  elif ! grep -q -E '^Interrupted: [0-9]+ files? (is|are) left as (it was|they were):$' "$case_dir/ctrl_c.txt"; then
    fail "no word of what was left undone: $(cat "$case_dir/ctrl_c.txt")"
  fi
  no_temp_files
  # Each shader whole; each one converted with its original kept in
  # duoptix-originals and named in the record there.
  local f kept=$shaders/duoptix-originals
  for f in "${files[@]}"; do
    cmp -s "$shaders/$f" "$case_dir/original/$f" && continue
    [ -z "$nothing" ] || fail "$f is converted, though the run said nothing was"
    cmp -s "$shaders/$f" "$case_dir/reference/$f" || { fail "$f is neither original nor converted"; continue; }
    grep -q -a "^original $f kept $f hash " "$kept/Duoptix.record" 2>/dev/null && cmp -s "$kept/$f" "$case_dir/original/$f" ||
      fail "$f is converted, but its original is not kept and recorded"
  done
  run_tool '' "$(winpath "$shaders")"
  exit_ok main
  for f in "${files[@]}"; do
    cmp -s "$shaders/$f" "$case_dir/reference/$f" || fail "a later run left $f unconverted"
  done

  python3 - "$case_dir/original" "$app/pack.zip" <<'PY'
import os, sys, zipfile
with zipfile.ZipFile(sys.argv[2], "w", zipfile.ZIP_DEFLATED, compresslevel=1) as z:
    for name in sorted(os.listdir(sys.argv[1])):
        z.write(os.path.join(sys.argv[1], name), "shaders/" + name)
PY
  press_ctrl_c "$app" "$(winpath "$app/$exe_name") $(winpath "$app/pack.zip")"
  stopped_by_ctrl_c "a .zip run"
  [ "$(cat "$case_dir/ctrl_c.txt")" = 'Interrupted: nothing was written.' ] ||
    fail ".zip run said: $(cat "$case_dir/ctrl_c.txt")"
  [ "$(ls -A "$app")" = "$(printf '%s\n' "$exe_name" pack.zip shaders)" ] ||
    fail "left beside the pack: $(ls -A "$app" | tr '\n' ' ')"
}

# --- driver ------------------------------------------------------------------

run_scenarios "$@"
