#!/usr/bin/env bash
# What unvell costs against its floors: builds and runs bench/runner (bench/README.md says how).
b=$(dirname "$0") && cargo build --quiet --offline --manifest-path "$b/runner/Cargo.toml" --target-dir "$b/../target/bench-runner" &&
  exec "$b/../target/bench-runner/debug/unvell-bench" "$@"
