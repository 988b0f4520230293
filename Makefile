# The two commands a fresh machine needs:
#   make showcase   runs the example program
#   make test       runs every test: C++ unit tests (plain, under ASan and
#                   UBSan, under valgrind), the fuzz corpora and a short fuzz
#                   run, Rust integration, UI and stress tests, doctests
#
# Every step prints one line: its name, then `ok` and its time, or FAILED
# and its output. Output goes to build-logs/<step>.log; a dot every 10 s
# shows a long step is still going. CXX picks the compiler of the CMake
# builds and of the crate's build script; the fuzz build is always clang.

SHELL := /bin/bash
.SHELLFLAGS := -euo pipefail -c
.ONESHELL:
.NOTPARALLEL:
MAKEFLAGS += --no-print-directory

# The machine is shared: at most 8 compilers at once.
JOBS ?= $(shell n=$$(nproc 2>/dev/null || echo 2); echo $$(( n < 8 ? n : 8 )))
FUZZ_RUNS ?= 20000
# Memcheck is slow: of each corpus it replays a fixed sample of at least
# this many inputs (every n-th, sorted by name); ASan and UBSan replay all.
VALGRIND_SAMPLE ?= 100
# Tests memcheck skips: 100,000 nested groups take it a minute and reach no
# code the shallower nesting tests do not; the plain and ASan runs keep them.
VALGRIND_SKIP ?= Nesting.DeepGroups*
LOGS := build-logs
FUZZ_TARGETS := $(patsubst fuzz/%_fuzz.cpp,%,$(wildcard fuzz/*_fuzz.cpp))
VALGRIND := valgrind -q --error-exitcode=1 --leak-check=full --errors-for-leak-kinds=all

# Shell functions every recipe starts with.
#   step LABEL COMMAND...   runs COMMAND as one step; with sum=FUNCTION in
#                           front, FUNCTION reads the log and says what ran.
#   configure PRESET DIR    configures a preset quietly; when CXX names
#                           another compiler than DIR was configured with,
#                           it starts DIR afresh (CMake keeps the first).
define STEPS
step() {
  local label=$$1 log start beat status=0
  shift
  log=$(LOGS)/$$(printf %s "$$label" | tr -c 'A-Za-z0-9._-' _).log
  mkdir -p $(LOGS)
  printf '%-42s' "$$label"
  start=$$SECONDS
  ( while sleep 10 >/dev/null 2>&1; do printf .; done ) &
  beat=$$!
  "$$@" >"$$log" 2>&1 </dev/null || status=$$?
  kill $$beat 2>/dev/null || true
  wait $$beat 2>/dev/null || true
  if [ $$status -ne 0 ]; then
    printf ' FAILED (%ds), output of %s:\n' $$((SECONDS - start)) "$$log"
    cat "$$log"
    return $$status
  fi
  printf ' ok (%ds)' $$((SECONDS - start))
  if [ -n "$${sum:-}" ]; then printf ', %s' "$$($$sum <"$$log")"; fi
  printf '\n'
}
configure() {
  local fresh= cached want
  if [ -n "$${CXX:-}" ] && [ -f "$$2/CMakeCache.txt" ]; then
    cached=$$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$$2/CMakeCache.txt")
    want=$$(command -v "$${CXX%% *}" || true)
    if [ -n "$$want" ] && [ "$$(realpath "$$cached")" != "$$(realpath "$$want")" ]; then
      fresh=--fresh
    fi
  fi
  cmake --preset "$$1" $$fresh -Wno-dev --log-level=WARNING
}
ctest_sum() { sed -n 's/.*tests failed out of \([0-9]*\).*/\1 tests/p'; }
gtest_sum() { sed -n 's/^\[  PASSED  \] \([0-9]*\) tests*\..*/\1 tests/p'; }
fuzz_sum() { sed -n 's/^#\([0-9]*\).*DONE *cov: \([0-9]*\).*/\1 runs, coverage \2/p'; }
cargo_sum() {
  awk '/^test result:/ { n += $$4; s += $$8 } END { print n " passed, " s " ignored" }'
}
endef

.PHONY: showcase test unit sanitize valgrind fuzz-smoke rust lint clean

showcase:
	@cargo run --offline --quiet --example showcase

test: unit sanitize valgrind fuzz-smoke rust
	@echo "make test: all passed"

# Unit tests and the fuzz corpora replayed, warnings as errors.
unit:
	@$(STEPS)
	step "unit: configure" configure dev build-dev
	step "unit: build" cmake --build --preset dev -j $(JOBS)
	sum=ctest_sum step "unit: tests and corpora" ctest --preset dev -j $(JOBS)

sanitize:
	@$(STEPS)
	step "sanitize: configure" configure sanitize build-sanitize
	step "sanitize: build" cmake --build --preset sanitize -j $(JOBS)
	sum=ctest_sum step "sanitize: tests and corpora" ctest --preset sanitize -j $(JOBS)

# Every unit test and a sample of each corpus under memcheck: no error, no
# leak.
valgrind:
	@$(STEPS)
	step "valgrind: configure" configure valgrind build-valgrind
	step "valgrind: build" cmake --build --preset valgrind -j $(JOBS)
	for test in build-valgrind/*_test; do
	  sum=gtest_sum step "valgrind: $${test##*/}" $(VALGRIND) "$$test" --gtest_brief=1 \
	    "--gtest_filter=-$(VALGRIND_SKIP)"
	done
	for name in $(FUZZ_TARGETS); do
	  all=(fuzz/corpus/$$name/*)
	  every=$$(( $${#all[@]} / $(VALGRIND_SAMPLE) )); every=$$(( every < 1 ? 1 : every ))
	  sample=()
	  for (( i = 0; i < $${#all[@]}; i += every )); do sample+=("$${all[i]}"); done
	  step "valgrind: $$name corpus, $${#sample[@]} of $${#all[@]}" \
	    $(VALGRIND) build-valgrind/fuzz/$${name}_fuzz "$${sample[@]}"
	done

# A bounded libFuzzer run per target (clang, ASan, UBSan); new inputs go to
# a scratch directory, never into the checked-in corpus.
fuzz-smoke:
	@$(STEPS)
	step "fuzz: configure" cmake --preset fuzz -Wno-dev --log-level=WARNING
	step "fuzz: build" cmake --build --preset fuzz -j $(JOBS)
	for name in $(FUZZ_TARGETS); do
	  rm -rf build-fuzz/scratch/$$name
	  mkdir -p build-fuzz/scratch/$$name
	  sum=fuzz_sum step "fuzz: $$name" build-fuzz/fuzz/$${name}_fuzz -runs=$(FUZZ_RUNS) \
	    -max_len=4096 build-fuzz/scratch/$$name fuzz/corpus/$$name
	done

rust:
	@$(STEPS)
	step "rust: build" cargo test --offline --no-run
	sum=cargo_sum step "rust: tests and doctests" cargo test --offline

# Formatting, clang-tidy on the core, clippy on the adapter and the tests.
lint:
	@$(STEPS)
	step "lint: configure" configure dev build-dev
	step "lint: clang-format" clang-format --dry-run --Werror core/* model/*.cpp model/*.hpp tests/unit/*.cpp \
	  tests/agree/*.cpp fuzz/*.cpp bench/*.cpp
	step "lint: clang-tidy" clang-tidy --quiet -p build-dev core/*.cpp
	step "lint: rustfmt" cargo fmt --all -- --check --color never
	step "lint: clippy" cargo clippy --offline --all-targets -- -D warnings

clean:
	rm -rf build-dev build-sanitize build-valgrind build-fuzz $(LOGS) target
