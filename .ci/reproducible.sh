#!/usr/bin/env bash
# Checks that builds are reproducible as remote caches and distribution
# packagers need them: the package, unpacked into two folders of different
# names and depths with the unvell-host package it depends on unpacked
# inside (host/, where the repository has it), and built in each with its
# own target folder inside,
# both folders given to rustc with --remap-path-prefix, gives the same
# proc-macro library byte for byte, in a debug and in a release build.
# One line per profile; run by .ci/run, or by hand from anywhere.
set -euo pipefail
cd "$(dirname "$0")/.."
source .ci/step.sh

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
version=$(sed -n 's/^version *= *"\([^"]*\)".*/\1/p' Cargo.toml | head -n 1)
first=$scratch/one/unvell
second=$scratch/two/deeper/unvell-$version-elsewhere

unpack() {
  local folder
  cargo package --workspace --offline --allow-dirty --no-verify || return 1
  for folder in "$first" "$second"; do
    mkdir -p "$folder/host" &&
      tar -xzf "target/package/unvell-$version.crate" -C "$folder" --strip-components=1 &&
      tar -xzf "target/package/unvell-host-$version.crate" -C "$folder/host" --strip-components=1 ||
      return 1
  done
}

# The library cargo builds in `folder` for `profile`; the arguments after
# it go to cargo. Of the prefixes that match a path, rustc applies the last
# given, so the target folder, inside the source one, comes second.
build() {
  local folder=$1 profile=$2
  shift 2
  (cd "$folder" &&
    CARGO_TARGET_DIR="$folder/target" \
      RUSTFLAGS="--remap-path-prefix=$folder=/source --remap-path-prefix=$folder/target=/target" \
      cargo build --offline --config "patch.crates-io.unvell-host.path=\"$folder/host\"" "$@") ||
    return 1
  ls "$folder/target/$profile/deps/"libunvell-*.so
}

same_library() {
  local profile=$1 one two
  shift
  one=$(build "$first" "$profile" "$@") || return 1
  two=$(build "$second" "$profile" "$@") || return 1
  # Each folder's build records where the sources are (in the debug info,
  # in the places a panic names): unremapped, the two would differ.
  if [ "$profile" = debug ] && ! grep -qF /source/src/ "$one"; then
    echo "the debug build names no remapped source path; is the remap applied?"
    return 1
  fi
  if grep -lF -e "$first" -e "$second" "$one" "$two"; then
    echo "the libraries above name a folder they were built in"
    return 1
  fi
  if ! cmp "$one" "$two"; then
    echo "$one and $two differ"
    return 1
  fi
  echo "$(basename "$one"), $(wc -c <"$one") bytes, twice"
}
last_line() { tail -n 1; }

step "reproducible: unpack the package twice" unpack
sum=last_line step "reproducible: debug builds, one library" same_library debug
sum=last_line step "reproducible: release builds, one library" same_library release --release
