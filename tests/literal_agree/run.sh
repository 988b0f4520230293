#!/bin/sh
# Checks the literal validity table of the unit tests, and the core's
# content_is_valid/content_warns on generated contents, against rustc.
# Usage: tests/literal_agree/run.sh [number of generated contents, default 400]
# RUSTC=... and CXX=... choose the tools.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
bin=$(mktemp -d /tmp/literal_agree_bin.XXXXXX)
trap 'rm -rf "$bin"' EXIT
"${CXX:-g++}" -std=c++17 -O1 -Wall -Wextra -Werror -I"$here/../.." -o "$bin/agree" \
  "$here/agree.cpp" "$here/../../core/literal.cpp"
"$bin/agree" "$@"
