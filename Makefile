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
	cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DUNVELL_WERROR=ON
	cmake --build build -j $(JOBS)
	ctest --test-dir build --output-on-failure -j $(JOBS)

sanitize:
	cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DUNVELL_SANITIZE=ON -DUNVELL_WERROR=ON
	cmake --build build-sanitize -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --test-dir build-sanitize --output-on-failure -j $(JOBS)

# Every unit test and corpus replay under memcheck: no error, no leak.
valgrind:
	cmake -S . -B build-valgrind -DCMAKE_BUILD_TYPE=Debug
	cmake --build build-valgrind -j $(JOBS)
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
	cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DUNVELL_FUZZ=ON -DUNVELL_SANITIZE=ON
	cmake --build build-fuzz -j $(JOBS)
	set -e; for t in build-fuzz/fuzz/*_fuzz; do \
	  name=$$(basename $$t _fuzz); \
	  rm -rf build-fuzz/scratch/$$name; mkdir -p build-fuzz/scratch/$$name; \
	  $$t -runs=$(FUZZ_RUNS) -max_len=4096 build-fuzz/scratch/$$name fuzz/corpus/$$name; \
	done

rust:
	cargo test --offline

# Formatting, clang-tidy on the core, clippy on the adapter and the tests.
lint: unit
	clang-format --dry-run --Werror src/*.cpp src/*.hpp src/host/*.h src/host/*.hpp src/host/*.cpp \
	  tests/unit/*.cpp tests/agree/*.cpp fuzz/*.cpp bench/*.cpp
	clang-tidy --quiet -p build src/unindent.cpp src/error.cpp src/expr.cpp src/lib.cpp
	cargo clippy --offline --all-targets -- -D warnings

clean:
	rm -rf build build-sanitize build-valgrind build-fuzz target
