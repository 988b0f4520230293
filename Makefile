# The two commands a fresh machine needs:
#   make showcase   runs the example program
#   make test       runs every test: C++ unit tests (plain, under ASan and
#                   UBSan, under valgrind), the fuzz corpora and a short fuzz
#                   run, Rust integration, UI and stress tests, doctests
# and what CI runs after them:
#   make checks     lint, the docs' and the package's claims, reproducible
#                   builds, the Rust tests on rustc 1.63 and 1.85, the
#                   format tests on nightly
# .ci/run installs what a fresh Debian 12 lacks, then runs `make test` and
# `make checks`.
#
# Every step prints one line: its name, then `ok` and its time, or FAILED
# and its output (.ci/step.sh). CXX picks the compiler of the CMake builds
# and of the crate's build script; the fuzz build is always clang.

SHELL := /bin/bash
.SHELLFLAGS := -euo pipefail -c
.ONESHELL:
.NOTPARALLEL:
MAKEFLAGS += --no-print-directory

# The machine is shared: at most 8 compilers at once.
JOBS ?= $(shell n=$$(nproc 2>/dev/null || echo 2); echo $$(( n < 8 ? n : 8 )))
FUZZ_RUNS ?= 20000
# Memcheck's share of each corpus and the tests it skips (.ci/valgrind.sh).
VALGRIND_SAMPLE ?= 100
VALGRIND_SKIP ?= Nesting.DeepGroups*
FUZZ_TARGETS := $(patsubst fuzz/%_fuzz.cpp,%,$(wildcard fuzz/*_fuzz.cpp))

# Every recipe starts by sourcing .ci/step.sh: `step`, `configure` and the
# summaries of each tool's output, shared with the scripts in .ci.

.PHONY: showcase test unit sanitize valgrind fuzz-smoke rust checks lint claims reproducible \
  rust-1.63 rust-1.85 format-nightly clean

showcase:
	@cargo run --offline --quiet --example showcase

test: unit sanitize valgrind fuzz-smoke rust
	@echo "make test: all passed"

# Unit tests and the fuzz corpora replayed, warnings as errors.
unit:
	@source .ci/step.sh
	step "unit: configure" configure dev build-dev
	step "unit: build" cmake --build --preset dev -j $(JOBS)
	sum=ctest_sum step "unit: tests and corpora" ctest --preset dev -j $(JOBS)

sanitize:
	@source .ci/step.sh
	step "sanitize: configure" configure sanitize build-sanitize
	step "sanitize: build" cmake --build --preset sanitize -j $(JOBS)
	sum=ctest_sum step "sanitize: tests and corpora" ctest --preset sanitize -j $(JOBS)

# Every unit test and a sample of each corpus under memcheck: no error, no
# leak (.ci/valgrind.sh, which says what it samples and skips).
valgrind:
	@JOBS=$(JOBS) VALGRIND_SAMPLE=$(VALGRIND_SAMPLE) VALGRIND_SKIP='$(VALGRIND_SKIP)' \
	  bash .ci/valgrind.sh

# A bounded libFuzzer run per target (clang, ASan, UBSan); new inputs go to
# a scratch directory, never into the checked-in corpus.
fuzz-smoke:
	@source .ci/step.sh
	step "fuzz: configure" cmake --preset fuzz -Wno-dev --log-level=WARNING
	step "fuzz: build" cmake --build --preset fuzz -j $(JOBS)
	for name in $(FUZZ_TARGETS); do
	  rm -rf build-fuzz/scratch/$$name
	  mkdir -p build-fuzz/scratch/$$name
	  sum=fuzz_sum step "fuzz: $$name" build-fuzz/fuzz/$${name}_fuzz -runs=$(FUZZ_RUNS) \
	    -max_len=4096 build-fuzz/scratch/$$name fuzz/corpus/$$name
	done

rust:
	@source .ci/step.sh
	step "rust: build" cargo test --offline --no-run
	sum=cargo_sum step "rust: tests and doctests" cargo test --offline
	sum=cargo_sum step "rust: bench runner" cargo test --offline --manifest-path bench/runner/Cargo.toml \
	  --target-dir target/bench-runner

# Formatting, clang-tidy and the structure checks on the core, clippy on
# the adapter, the tests and the bench's runner.
lint:
	@source .ci/step.sh
	step "lint: configure" configure dev build-dev
	step "lint: clang-format" clang-format --dry-run --Werror core/*.h core/*.hpp core/*.cpp core/*.inc model/*.cpp model/*.hpp tests/unit/*.cpp tests/unit/*.hpp \
	  tests/agree/*.cpp tests/messages/*.cpp fuzz/*.cpp bench/*.cpp
	step "lint: clang-tidy" clang-tidy --quiet -p build-dev core/*.cpp
	step "lint: the core's structure" bash .ci/structure.sh
	step "lint: rustfmt" cargo fmt --all -- --check --color never
	step "lint: clippy" cargo clippy --offline --all-targets -- -D warnings
	step "lint: rustfmt, bench runner" cargo fmt --manifest-path bench/runner/Cargo.toml -- --check --color never
	step "lint: clippy, bench runner" cargo clippy --offline --manifest-path bench/runner/Cargo.toml \
	  --target-dir target/bench-runner --all-targets -- -D warnings

checks: lint claims reproducible rust-1.63 rust-1.85 format-nightly
	@echo "make checks: all passed"

claims:
	@bash .ci/claims.sh

reproducible:
	@bash .ci/reproducible.sh

# The Rust tests on Debian 12's older compilers, each in a target directory
# of its own: 1.63, the oldest release Cargo.toml claims, and 1.85, the one
# between it and the current stable (installed when missing).
rust-1.63 rust-1.85:
	@bash .ci/old-rustc.sh $(@:rust-%=%)

# The formatting macros against format! (and the format check against
# format_args!) on nightly, in a target directory of its own: nightly is
# the next stable's rustc, whose positions in format strings may move;
# the fixes it suggests, the one compiler whose proc macros can point
# inside a literal (Literal::subspan); and the host crate's own tests (a
# panicking compiler call becomes a fault), whose unwinding nightly may
# change.
format-nightly:
	@source .ci/step.sh
	if ! rustup run nightly rustc --version >/dev/null 2>&1; then
	  echo "nightly: format tests skipped, rustup has no nightly toolchain"
	  exit 0
	fi
	CARGO_TARGET_DIR="$$PWD/target/nightly" sum=cargo_sum step "nightly: format tests" \
	  cargo +nightly test --offline --test format_exact --test format_agree --test suggestions
	CARGO_TARGET_DIR="$$PWD/target/nightly" sum=cargo_sum step "nightly: host crate's tests" \
	  cargo +nightly test --offline -p unvell-host

clean:
	rm -rf build-dev build-sanitize build-valgrind build-fuzz build-logs target
