#!/bin/sh
# Checks that the literal validity table of the unit tests agrees with rustc.
# Usage: tests/literal_agree/run.sh   (RUSTC=... and CXX=... to choose tools)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
bin=$(mktemp -d /tmp/literal_agree_bin.XXXXXX)
trap 'rm -rf "$bin"' EXIT
"${CXX:-g++}" -std=c++17 -O1 -Wall -Wextra -Werror -o "$bin/agree" "$here/agree.cpp"
"$bin/agree"
