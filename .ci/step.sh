# Sourced by every Makefile recipe and the scripts in .ci: one-line steps
# for bash. Each step prints its label, then `ok` and its time (with
# sum=FUNCTION in front, FUNCTION reads the log and says what ran), or
# FAILED and its output. Output goes to build-logs/<label>.log; a dot every
# 10 s shows a long step is still going.
#
#   step LABEL COMMAND...   runs COMMAND as one step
#   configure PRESET DIR    configures a CMake preset quietly; when CXX
#                           names another compiler than DIR was configured
#                           with, it starts DIR afresh (CMake keeps the
#                           first)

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

configure() {
  local fresh= cached want
  if [ -n "${CXX:-}" ] && [ -f "$2/CMakeCache.txt" ]; then
    cached=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$2/CMakeCache.txt")
    want=$(command -v "${CXX%% *}" || true)
    if [ -n "$want" ] && [ "$(realpath "$cached")" != "$(realpath "$want")" ]; then
      fresh=--fresh
    fi
  fi
  cmake --preset "$1" $fresh -Wno-dev --log-level=WARNING
}

# What ran, from each tool's output.
ctest_sum() { sed -n 's/.*tests failed out of \([0-9]*\).*/\1 tests/p'; }
gtest_sum() { sed -n 's/^\[  PASSED  \] \([0-9]*\) tests*\..*/\1 tests/p'; }
fuzz_sum() { sed -n 's/^#\([0-9]*\).*DONE *cov: \([0-9]*\).*/\1 runs, coverage \2/p'; }
cargo_sum() {
  awk '/^test result:/ { n += $4; s += $8 } END { print n " passed, " s " ignored" }'
}
