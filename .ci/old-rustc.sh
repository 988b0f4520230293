#!/usr/bin/env bash
# Runs the Rust tests with one of Debian 12's older compilers, beside
# rustup's current stable:
#   1.63  Debian's rustc and cargo packages, the oldest release the crate
#         claims in Cargo.toml's rust-version (the default);
#   1.85  Debian's rustc-web and cargo-web, the release between, where most
#         users of an older compiler are. They conflict with the rustc
#         package, so they are unpacked into /opt/rustc-1.85 instead of
#         installed, and run with LD_LIBRARY_PATH at their libraries.
# Installs the compiler when it is missing (as root, from Debian's
# registry); builds into a target directory of its own, so nothing mixes
# with another toolchain's builds. Exits non-zero when a test fails.
#
#   bash .ci/old-rustc.sh [RELEASE] [ARGUMENTS]
#
# Without arguments after the release it prints one line per step, as
# `make test` does, and checks that the tests it skips are exactly those
# named below for that release (and in CONTRIBUTING.md). With arguments it runs
# `cargo test --offline` with them and shows its output, for instance to
# record the UI tests' expectations for a release:
#   UNVELL_BLESS=1 bash .ci/old-rustc.sh --test ui -- <mistake>
#   UNVELL_BLESS=1 bash .ci/old-rustc.sh 1.85 --test ui -- <mistake>
set -euo pipefail
cd "$(dirname "$0")/.."
source .ci/step.sh

release=1.63
case "${1:-}" in
  1.63 | 1.85)
    release=$1
    shift
    ;;
  [0-9]*)
    echo "no such compiler here: $1 (1.63 or 1.85)" >&2
    exit 2
    ;;
esac

# Debian 12's rustc-web 1.85 and what goes with it. The security archive
# now serves a newer rustc-web, so the version is pinned: the run is on
# 1.85, whatever the candidate. Any libllvm19 of bookworm fits.
web_version=1.85.0+dfsg3-1~deb12u3
web_packages=(
  "rustc-web=$web_version"
  "cargo-web=$web_version"
  "libstd-rust-web-1.85=$web_version"
  "libstd-rust-web-dev=$web_version"
  libllvm19
)
web_root=/opt/rustc-1.85

install_debian_rustc() {
  echo "installing: rustc cargo (Debian's)"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends rustc cargo >/dev/null
}

# Downloads the packages, installs what they depend on (the system
# libraries, a C compiler and linker for rustc) other than each other, and
# unpacks them into a fresh folder that takes $web_root's place only once
# every one is in, so an interrupted install is not taken for a done one.
install_rustc_web() {
  local scratch deb deps
  echo "installing: rustc-web $web_version into $web_root"
  export DEBIAN_FRONTEND=noninteractive
  scratch=$(mktemp -d)
  # apt fetches as its own user where it can write, and warns otherwise.
  chown _apt "$scratch" 2>/dev/null || true
  apt-get update -qq
  (cd "$scratch" && apt-get download -qq "${web_packages[@]}")
  # Each Depends entry by name: its version constraint dropped, the first
  # of its alternatives taken.
  deps=$(for deb in "$scratch"/*.deb; do dpkg-deb -f "$deb" Depends; done |
    tr ',' '\n' | sed 's/|.*//; s/(.*)//; s/[[:space:]]//g' | sed '/^$/d' | sort -u |
    grep -vxF -f <(for deb in "$scratch"/*.deb; do dpkg-deb -f "$deb" Package; done))
  # shellcheck disable=SC2086 # one package name a word
  apt-get install -y -qq --no-install-recommends $deps >/dev/null
  rm -rf "$web_root.new"
  mkdir -p "$web_root.new"
  for deb in "$scratch"/*.deb; do dpkg-deb -x "$deb" "$web_root.new"; done
  rm -rf "$web_root" "$scratch"
  mv "$web_root.new" "$web_root"
}

# What each release's run cannot do, each named by the note its test
# prints when it skips; CONTRIBUTING.md's "Rust versions" lists the same. A skip
# not listed here, or one listed that no longer happens, fails the run.
case $release in
  1.63)
    root=/usr
    expected_skips=(
      # 1.63's format_args! takes time quadratic in the format string's length
      "formatvell! of 50 MiB (1 MiB instead)"
      # Debian's toolchain has no rust-analyzer proc-macro server
      "ide"
    )
    installed() { [ -x /usr/bin/rustc ] && [ -x /usr/bin/rustdoc ] && [ -x /usr/bin/cargo ]; }
    install=install_debian_rustc
    target=old-rustc
    ;;
  1.85)
    root=$web_root/usr
    expected_skips=()
    installed() { "$root/bin/rustc" --version >/dev/null 2>&1 && [ -x "$root/bin/cargo" ]; }
    install=install_rustc_web
    target=rustc-1.85
    multiarch=$(gcc -dumpmachine 2>/dev/null || echo x86_64-linux-gnu)
    export LD_LIBRARY_PATH="$root/lib/$multiarch${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
    ;;
esac
installed || "$install"

# rustup's proxies may come first on PATH, and cargo runs whichever `rustc`
# is found there: RUSTC and RUSTDOC pin the release's own, for cargo and for
# the tests that run rustc themselves.
export RUSTC=$root/bin/rustc
export RUSTDOC=$root/bin/rustdoc
cargo=$root/bin/cargo
export CARGO_TARGET_DIR="$PWD/target/$target"

version=$("$RUSTC" --version)
case "$version" in
  "rustc $release."*) ;;
  *)
    echo "$RUSTC is $version, not $release" >&2
    exit 1
    ;;
esac
claimed=$(sed -n 's/^rust-version *= *"\([0-9.]*\)".*/\1/p' Cargo.toml)
if [ "$release" = 1.63 ] && [ "$claimed" != 1.63 ]; then
  echo "note: Cargo.toml claims rust-version $claimed, but this run is on 1.63"
fi

if [ $# -gt 0 ]; then
  echo "toolchain: $version; $("$cargo" --version); target dir $CARGO_TARGET_DIR"
  exec "$cargo" test --offline "$@"
fi

tests_log=$(step_log "$release: tests and doctests")

# The skip notes of the tests' log, one a line, sorted; --show-output below
# lets those printed by a passing test through.
skips_in_log() {
  sed -n 's/^\(.*\): skipped\b.*/\1/p' "$tests_log" | sort -u
}
check_skips() {
  local want got
  want=$(printf '%s\n' "${expected_skips[@]}" | sed '/^$/d' | sort -u)
  got=$(skips_in_log)
  if [ "$want" != "$got" ]; then
    echo "the tests skipped on $version are not those this script (and CONTRIBUTING.md) name"
    diff <(echo "$want") <(echo "$got") | sed -n 's/^< /  no longer skipped: /p; s/^> /  skipped, not named: /p'
    return 1
  fi
  echo "${want:-none}"
}
skips_sum() { paste -sd, - | sed 's/,/, /g'; }

echo "toolchain: $version; $("$cargo" --version)"
step "$release: build" "$cargo" test --offline --no-run
sum=cargo_sum step "$release: tests and doctests" "$cargo" test --offline -- --show-output
sum=skips_sum step "$release: skips only what CONTRIBUTING names" check_skips
