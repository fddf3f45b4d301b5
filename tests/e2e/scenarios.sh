# The driver shared by the scenario scripts, sourced by them: runs the
# test_* functions named (all of them if none is), each with a fresh
# list of errors, reports each as ok, FAIL or skip, and fails if one did.
# A scenario records a failure with `fail`, or sets skip_reason when the
# platform cannot run it. A name with no scenario behind it is a failure,
# not a pass.
#
# Under Wine a run can also fail for Wine's own reasons (its server gone,
# a prefix it cannot use), which says nothing of the program. So the
# helpers that start the program under Wine tell the driver how each run
# ended (wine_ran); a failed case shows the stderr of the runs behind its
# failures, and a case whose every failure came after a run that bore
# Wine's marks, in the same case folder ($case_dir), is named as a Wine
# failure and run once more. Without Wine nobody calls wine_ran, and
# nothing is retried.

passed=0
failed=0
skipped=0
errors=()

# Of the case being run: the stderr of the runs behind its failures, why
# Wine failed under them, and whether a failure came after no such run.
shown=()
wine_why=
own_failure=
# Of the runs told of since the case folder last changed: which folder,
# why Wine failed in one of them, and their stderr not shown yet.
ran_in=
ran_wine=
ran_stderr=()

fail() {
  errors+=("$*")
  if [ "$ran_in" != "${case_dir:-}" ]; then
    own_failure=1
    return
  fi
  shown+=("${ran_stderr[@]}")
  ran_stderr=()
  if [ -n "$ran_wine" ]; then
    wine_why=${wine_why:-$ran_wine}
  else
    own_failure=1
  fi
}

# Lines only Wine itself prints: its loader and server, its debug channels'
# errors, and start.exe. A crash of the program is reported by Wine too
# ("wine: Unhandled page fault ..."), but is the program's failure.
wine_words='^(wine: |wineserver: |wineserver crashed|wine client error|([0-9a-f]{4}:)?err:|Application could not be started)'

# Why a run failed for Wine's own reasons, if it did: the program, which
# always says something, left an empty screen and nothing on stderr, or
# Wine's words there and none of its own. Whatever the exit status: a run
# whose server was killed under it has been seen to end with 0. A
# STDOUT-FILE of - is a screen that was not captured.
wine_marks() {  # STATUS STDOUT-FILE STDERR-FILE
  [ "$2" = - ] || [ ! -s "$2" ] || return 0
  if [ ! -s "$3" ]; then
    [ "$2" = - ] || echo "exit status $1 with an empty screen and nothing on stderr"
    return 0
  fi
  local said
  said=$(tr -d '\r' <"$3")
  grep -q -E '^(duoptix: |wine: Unhandled)' <<<"$said" && return 0
  said=$(grep -E -m1 "$wine_words" <<<"$said") || return 0
  echo "exit status $1, and Wine said: $said"
}

# Called after each run of the program under Wine.
wine_ran() {  # STATUS STDOUT-FILE STDERR-FILE
  if [ "$ran_in" != "${case_dir:-}" ]; then
    ran_in=${case_dir:-}
    ran_wine=
    ran_stderr=()
  fi
  local why
  why=$(wine_marks "$@")
  ran_wine=${ran_wine:-$why}
  if [ -s "$3" ]; then
    ran_stderr+=("stderr of a run that exited $1:")
    mapfile -t -O ${#ran_stderr[@]} ran_stderr < <(tr -d '\r' <"$3" | head -20 | sed 's/^/  /')
  elif [ "$1" != 0 ] || [ -n "$why" ]; then
    ran_stderr+=("stderr of a run that exited $1: nothing")
  fi
}

run_scenarios() {  # [SCENARIO...]
  local all t try
  all=$(declare -F | awk '$3 ~ /^test_/ {print $3}')
  for t in ${*:-$all}; do
    for try in 1 2; do
      errors=()
      skip_reason=
      shown=()
      wine_why=
      own_failure=
      ran_in=
      ran_wine=
      ran_stderr=()
      if [ "$(type -t "$t")" != function ]; then
        fail "no such scenario"
      else
        "$t"
      fi
      [ ${#errors[@]} != 0 ] && [ -n "$wine_why" ] && [ -z "$own_failure" ] || break
      if [ $try = 1 ]; then
        echo "wine failure in $t: $wine_why; retrying"
      else
        echo "wine failure in $t again: $wine_why"
      fi
    done
    if [ -n "$skip_reason" ] && [ ${#errors[@]} = 0 ]; then
      skipped=$((skipped + 1))
      echo "skip $t ($skip_reason)"
    elif [ ${#errors[@]} = 0 ]; then
      passed=$((passed + 1))
      echo "ok   $t"
    else
      failed=$((failed + 1))
      echo "FAIL $t"
      printf '     %s\n' "${errors[@]}" "${shown[@]}"
    fi
  done
  echo "$passed passed, $failed failed, $skipped skipped"
  [ "$failed" = 0 ]
}
