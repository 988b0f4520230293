#!/usr/bin/env bash
# Runs the Rust tests with Debian's packaged rustc and cargo (1.63 on
# bookworm), the oldest release the crate claims in Cargo.toml's
# rust-version. Installs them when missing; builds into its own target
# directory, so nothing mixes with the newer toolchain's builds. Exits
# non-zero when a test fails.
#
# Without arguments it prints one line per step, as `make test` does, and
# checks that the tests it skips are exactly those CONTRIBUTING.md names. With
# arguments it runs `cargo test --offline` with them and shows its output,
# for instance to record the UI tests' expectations for 1.63:
#   UNVELL_BLESS=1 bash .ci/old-rustc.sh --test ui -- <mistake>
set -euo pipefail
cd "$(dirname "$0")/.."
source .ci/step.sh

if [ ! -x /usr/bin/rustc ] || [ ! -x /usr/bin/rustdoc ] || [ ! -x /usr/bin/cargo ]; then
  echo "installing: rustc cargo (Debian's)"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends rustc cargo >/dev/null
fi

# rustup's proxies may come first on PATH, and cargo runs whichever `rustc`
# is found there: RUSTC and RUSTDOC pin the packaged ones, for cargo and for
# the tests that run rustc themselves.
export RUSTC=/usr/bin/rustc
export RUSTDOC=/usr/bin/rustdoc
export CARGO_TARGET_DIR="${UNVELL_OLD_RUSTC_TARGET_DIR:-$PWD/target/old-rustc}"

version=$("$RUSTC" --version)
claimed=$(sed -n 's/^rust-version *= *"\([0-9.]*\)".*/\1/p' Cargo.toml)
case "$version" in
  "rustc $claimed."* | "rustc $claimed "*) ;;
  *) echo "note: Cargo.toml claims rust-version $claimed, but this rustc is not that release" ;;
esac

if [ $# -gt 0 ]; then
  echo "old toolchain: $version; $(/usr/bin/cargo --version); target dir $CARGO_TARGET_DIR"
  exec /usr/bin/cargo test --offline "$@"
fi

# What the run on this compiler cannot do, each named by the note its test
# prints when it skips; CONTRIBUTING.md's "Rust versions" lists the same. A skip
# not listed here, or one listed that no longer happens, fails the run.
expected_skips=(
  # 1.63's format_args! takes time quadratic in the format string's length
  "formatvell! of 50 MiB (1 MiB instead)"
  # Debian's toolchain has no rust-analyzer proc-macro server
  "ide"
)
tests_log=$(step_log "$claimed: tests and doctests")

# The skip notes of the tests' log, one a line, sorted; --show-output below
# lets those printed by a passing test through.
skips_in_log() {
  sed -n 's/^\(.*\): skipped\b.*/\1/p' "$tests_log" | sort -u
}
check_skips() {
  local want got
  want=$(printf '%s\n' "${expected_skips[@]}" | sort -u)
  got=$(skips_in_log)
  if [ "$want" != "$got" ]; then
    echo "the tests skipped on $version are not those this script (and CONTRIBUTING.md) name"
    diff <(echo "$want") <(echo "$got") | sed -n 's/^< /  no longer skipped: /p; s/^> /  skipped, not named: /p'
    return 1
  fi
  echo "$want"
}
skips_sum() { paste -sd, - | sed 's/,/, /g'; }

echo "old toolchain: $version; $(/usr/bin/cargo --version)"
step "$claimed: build" /usr/bin/cargo test --offline --no-run
sum=cargo_sum step "$claimed: tests and doctests" /usr/bin/cargo test --offline -- --show-output
sum=skips_sum step "$claimed: skips only what CONTRIBUTING names" check_skips
