# The driver shared by the scenario scripts, sourced by them: runs the
# test_* functions named (all of them if none is), each with a fresh
# list of errors, reports each as ok, FAIL or skip, and fails if one did.
# A scenario records a failure with `fail`, or sets skip_reason when the
# platform cannot run it. A name with no scenario behind it is a failure,
# not a pass.

passed=0
failed=0
skipped=0
errors=()

fail() { errors+=("$*"); }

run_scenarios() {  # [SCENARIO...]
  local all t
  all=$(declare -F | awk '$3 ~ /^test_/ {print $3}')
  for t in ${*:-$all}; do
    errors=()
    skip_reason=
    if [ "$(type -t "$t")" != function ]; then
      fail "no such scenario"
    else
      "$t"
    fi
    if [ -n "$skip_reason" ] && [ ${#errors[@]} = 0 ]; then
      skipped=$((skipped + 1))
      echo "skip $t ($skip_reason)"
    elif [ ${#errors[@]} = 0 ]; then
      passed=$((passed + 1))
      echo "ok   $t"
    else
      failed=$((failed + 1))
      echo "FAIL $t"
      printf '     %s\n' "${errors[@]}"
    fi
  done
  echo "$passed passed, $failed failed, $skipped skipped"
  [ "$failed" = 0 ]
}
