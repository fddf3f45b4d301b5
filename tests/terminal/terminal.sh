#!/usr/bin/env bash
# The program in a real terminal (tmux): screens are cleared, the wait before
# a conversion takes a fresh key press and not what is left of the menu line,
# and the terminal's settings survive Ctrl-C during that wait.
#
# usage: terminal.sh EXECUTABLE SOURCE_DIR
set -u

exe=$(realpath "$1")
src=$(realpath "$2")
command -v tmux >/dev/null || { echo "tmux is not installed"; exit 1; }

scratch=$(mktemp -d "${TMPDIR:-/tmp}/duoptix-term.XXXXXX")
socket=$scratch/tmux.sock
session=duoptix
cleanup() {
  tmux -S "$socket" kill-server 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

mkdir -p "$scratch/app" "$scratch/work"
cp "$exe" "$scratch/app/duoptix"
cp -R "$src/samples/shaders" "$scratch/app/shaders"

tm() { tmux -S "$socket" "$@"; }
screen() { tm capture-pane -p -t "$session"; }

# Waits until the visible screen matches the regular expression.
wait_for() {
  local i
  for i in $(seq 100); do
    screen | grep -q -E -- "$1" && return 0
    sleep 0.1
  done
  fail "timed out waiting for '$1'; screen was:"
  screen | sed -e :a -e '/^\n*$/{$d;N;ba' -e '}' | sed 's/^/    | /'
  return 1
}

# dash, unlike bash, does not put back the terminal settings of a job
# killed by a signal, so what is seen after Ctrl-C is what the program left.
tm -f /dev/null new-session -d -s "$session" -x 150 -y 60 -c "$scratch/work" env ENV= dash -i
tm send-keys -t "$session" "PS1='$ '; clear; $scratch/app/duoptix; echo exited:\$?" Enter
wait_for '^3\. Quit\.$'

# The instructions replace the main menu on a cleared screen.
tm send-keys -t "$session" 1 Enter
wait_for '^8\. Enjoy !!!$'
screen | grep -q '^2\. Convert VORDEL Shader Pack\.$' && fail "main menu still on screen under the instructions"
[ "$(screen | head -1)" = 'Cairnholt VORDEL Shader Pack 3D Vision Converter' ] ||
  fail "the banner does not head a cleared screen: $(screen | head -1)"
tm send-keys -t "$session" 1 Enter
wait_for '^2\. Convert VORDEL Shader Pack\.$'

# "21": the conversion waits for a fresh key although "1" is still typed ahead.
tm send-keys -t "$session" 21 Enter
wait_for '^Press any key to continue \. \. \.$'
sleep 0.5
screen | grep -q 'converted to Stereo 3D' && fail "the wait took a key from the menu line"
tm send-keys -t "$session" x
wait_for '^2\. Convert VORDEL Shader Pack\.$'
[ "$(grep -c -F 'Tavrin & Brenwick' "$scratch/app/shaders/composite1.fsh")" = 1 ] ||
  fail "composite1.fsh was not converted"

# Ctrl-C during the wait ends the program with the terminal as it was.
tm send-keys -t "$session" 2 Enter
wait_for '^Press any key to continue \. \. \.$'
tm send-keys -t "$session" C-c
wait_for '^\$$'
tm send-keys -t "$session" "stty -a | grep -o -E -- '-?(icanon|echo) ' | tr -d '\n'; echo ." Enter
wait_for '^icanon echo \.$' || fail "terminal settings not restored after Ctrl-C"

# "3" quits with status 0.
tm send-keys -t "$session" "clear; $scratch/app/duoptix; echo exited:\$?" Enter
wait_for '^3\. Quit\.$'
tm send-keys -t "$session" 3 Enter
wait_for '^exited:0$'

if [ "$failures" = 0 ]; then echo "1 passed, 0 failed"; else echo "0 passed, 1 failed"; fi
[ "$failures" = 0 ]
