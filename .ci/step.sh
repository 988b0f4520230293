# Sourced by the scripts in .ci: `step`, the Makefile's one-line steps for
# bash. Each step prints its label, then `ok` and its time (with
# sum=FUNCTION in front, FUNCTION reads the log and says what ran), or
# FAILED and its output. Output goes to build-logs/<label>.log; a dot every
# 10 s shows a long step is still going.
#
#   step LABEL COMMAND...

# The log of the step LABEL.
step_log() {
  printf 'build-logs/%s.log' "$(printf %s "$1" | tr -c 'A-Za-z0-9._-' _)"
}

step() {
  local label=$1 log start beat status=0
  shift
  log=$(step_log "$label")
  mkdir -p build-logs
  printf '%-42s' "$label"
  start=$SECONDS
  (while sleep 10 >/dev/null 2>&1; do printf .; done) &
  beat=$!
  "$@" >"$log" 2>&1 </dev/null || status=$?
  kill "$beat" 2>/dev/null || true
  wait "$beat" 2>/dev/null || true
  if [ "$status" -ne 0 ]; then
    printf ' FAILED (%ds), output of %s:\n' $((SECONDS - start)) "$log"
    cat "$log"
    return "$status"
  fi
  printf ' ok (%ds)' $((SECONDS - start))
  if [ -n "${sum:-}" ]; then printf ', %s' "$("$sum" <"$log")"; fi
  printf '\n'
}

# The Makefile's summary of cargo test's output.
cargo_sum() {
  awk '/^test result:/ { n += $4; s += $8 } END { print n " passed, " s " ignored" }'
}
