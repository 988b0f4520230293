#!/usr/bin/env bash
# Every unit test and a sample of each fuzz corpus under memcheck: no
# error, no leak. One line per test binary and per corpus; run by
# `make valgrind`, or by hand from anywhere.
#
# Memcheck is slow: of each corpus it replays a fixed sample of at least
# VALGRIND_SAMPLE inputs (default 100: every n-th, sorted by name); ASan
# and UBSan replay all. VALGRIND_SKIP (a gtest filter, default
# Nesting.DeepGroups*) names tests it leaves out: 100,000 nested groups
# take it a minute and reach no code the shallower nesting tests do not;
# the plain and ASan runs keep them. JOBS sets the build's parallelism.
set -euo pipefail
cd "$(dirname "$0")/.."
source .ci/step.sh

sample_size=${VALGRIND_SAMPLE:-100}
skip=${VALGRIND_SKIP:-Nesting.DeepGroups*}
memcheck=(valgrind -q --error-exitcode=1 --leak-check=full --errors-for-leak-kinds=all)

step "valgrind: configure" configure valgrind build-valgrind
step "valgrind: build" cmake --build --preset valgrind -j "${JOBS:-4}"

for test in build-valgrind/*_test; do
  sum=gtest_sum step "valgrind: ${test##*/}" "${memcheck[@]}" "$test" --gtest_brief=1 \
    "--gtest_filter=-$skip"
done

for target in fuzz/*_fuzz.cpp; do
  name=${target#fuzz/}
  name=${name%_fuzz.cpp}
  all=(fuzz/corpus/"$name"/*)
  every=$((${#all[@]} / sample_size))
  every=$((every < 1 ? 1 : every))
  sample=()
  for ((i = 0; i < ${#all[@]}; i += every)); do sample+=("${all[i]}"); done
  step "valgrind: $name corpus, ${#sample[@]} of ${#all[@]}" \
    "${memcheck[@]}" "build-valgrind/fuzz/${name}_fuzz" "${sample[@]}"
done
