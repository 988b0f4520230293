# The two commands a fresh machine needs:
#   make showcase   runs the example program
#   make test       runs every test: C++ unit tests (plain, under ASan and
#                   UBSan, under valgrind), the fuzz corpora and a short fuzz
#                   run, Rust integration, UI and stress tests, doctests
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
FUZZ_RUNS ?= 20000

.PHONY: showcase test unit sanitize valgrind fuzz-smoke rust lint clean

showcase:
	cargo run --offline --example showcase

test: unit sanitize valgrind fuzz-smoke rust

# Unit tests and the fuzz corpora replayed, warnings as errors.
unit:
	cmake --preset dev
	cmake --build --preset dev -j $(JOBS)
	ctest --preset dev -j $(JOBS)

sanitize:
	cmake --preset sanitize
	cmake --build --preset sanitize -j $(JOBS)
	ctest --preset sanitize -j $(JOBS)

# Every unit test and corpus replay under memcheck: no error, no leak.
valgrind:
	cmake --preset valgrind
	cmake --build --preset valgrind -j $(JOBS)
	set -e; for t in build-valgrind/*_test; do \
	  valgrind -q --error-exitcode=1 --leak-check=full --errors-for-leak-kinds=all $$t --gtest_brief=1; \
	done; \
	for t in build-valgrind/fuzz/*_fuzz; do \
	  name=$$(basename $$t _fuzz); \
	  valgrind -q --error-exitcode=1 --leak-check=full --errors-for-leak-kinds=all $$t fuzz/corpus/$$name; \
	done

# A bounded libFuzzer run per target (clang, ASan, UBSan); new inputs go to
# a scratch directory, never into the checked-in corpus.
fuzz-smoke:
	cmake --preset fuzz
	cmake --build --preset fuzz -j $(JOBS)
	set -e; for t in build-fuzz/fuzz/*_fuzz; do \
	  name=$$(basename $$t _fuzz); \
	  rm -rf build-fuzz/scratch/$$name; mkdir -p build-fuzz/scratch/$$name; \
	  $$t -runs=$(FUZZ_RUNS) -max_len=4096 build-fuzz/scratch/$$name fuzz/corpus/$$name; \
	done

rust:
	cargo test --offline

# Formatting, clang-tidy on the core, clippy on the adapter and the tests.
lint: unit
	clang-format --dry-run --Werror core/* model/*.cpp model/*.hpp model/*.inc tests/unit/*.cpp tests/agree/*.cpp fuzz/*.cpp \
	  bench/*.cpp
	clang-tidy --quiet -p build core/*.cpp
	cargo clippy --offline --all-targets -- -D warnings

clean:
	rm -rf build build-sanitize build-valgrind build-fuzz target
