#!/usr/bin/env bash
# Runs the Rust tests with Debian's packaged rustc and cargo (1.63 on
# bookworm), the oldest release the crate claims in Cargo.toml's
# rust-version. Installs them when missing; builds into its own target
# directory, so nothing mixes with the newer toolchain's builds. Exits
# non-zero when a test fails. Arguments go on to `cargo test`.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ ! -x /usr/bin/rustc ] || [ ! -x /usr/bin/rustdoc ] || [ ! -x /usr/bin/cargo ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends rustc cargo
fi

# rustup's proxies may come first on PATH, and cargo runs whichever `rustc`
# is found there: RUSTC and RUSTDOC pin the packaged ones, for cargo and for
# the tests that run rustc themselves.
export RUSTC=/usr/bin/rustc
export RUSTDOC=/usr/bin/rustdoc
export CARGO_TARGET_DIR="${UNVELL_OLD_RUSTC_TARGET_DIR:-$PWD/target/old-rustc}"

version=$("$RUSTC" --version)
echo "old toolchain: $version; $(/usr/bin/cargo --version); target dir $CARGO_TARGET_DIR"
claimed=$(sed -n 's/^rust-version *= *"\([0-9.]*\)".*/\1/p' Cargo.toml)
case "$version" in
  "rustc $claimed."* | "rustc $claimed "*) ;;
  *) echo "note: Cargo.toml claims rust-version $claimed, but this rustc is not that release" ;;
esac

/usr/bin/cargo test --offline "$@"
