# The two commands a fresh machine needs:
#   make showcase   runs the example program
#   make test       runs every test: C++ unit tests, Rust integration, UI
#                   and stress tests, doctests
CMAKE_BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: showcase test unit rust clean

showcase:
	cargo run --offline --example showcase

test: unit rust

unit:
	cmake -S . -B $(CMAKE_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DUNVELL_WERROR=ON
	cmake --build $(CMAKE_BUILD) -j $(JOBS)
	ctest --test-dir $(CMAKE_BUILD) --output-on-failure -j $(JOBS)

rust:
	cargo test --offline

clean:
	rm -rf $(CMAKE_BUILD) target
