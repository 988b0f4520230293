#!/usr/bin/env bash
# Checks what the crate tells its users against what it is: the docs build
# without a warning, the docs front page points at nothing outside the
# package and reaches the list of macros within a few screens, every macro
# is in the description, the front page and the example, the version line
# and the changelog name the crate's version, and the packages (unvell and
# the unvell-host crate it depends on) are made without warnings and pass
# their tests on their own.
# One line per check; run by .ci/run, or by hand from anywhere.
#
# Each check is a function that says what it found and returns non-zero
# when it fails. `step` calls it in a `||` list, where `set -e` is off, so
# a check tests each command it relies on.
set -euo pipefail
cd "$(dirname "$0")/.."
source .ci/step.sh

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# The crate's docs front page as rustdoc shows it: README.md before its
# Development heading, which build.rs writes into OUT_DIR/README.crate.md.
# It is read from there, so the cut is made in one place; CONTRIBUTING.md
# ("The front page") says where README.md is cut and what the checks
# below read in it.
front_page() {
  local out_dir
  out_dir=$(cargo check --offline --message-format=json 2>/dev/null |
    grep '"reason":"build-script-executed"' |
    sed -n 's/.*"out_dir":"\([^"]*\)".*/\1/p' |
    while read -r dir; do
      if [ -f "$dir/README.crate.md" ]; then echo "$dir"; fi
    done | head -n 1)
  [ -n "$out_dir" ] || return 1
  cat "$out_dir/README.crate.md"
}
front=$(front_page) || {
  echo "claims: cargo check wrote no README.crate.md (run cargo check to see why)" >&2
  exit 1
}
# How many words the front page may hold before rustdoc's list of the
# macros, which a reader looks for first.
front_words_at_most=1200
# The macros, in declaration order, from src/lib.rs.
macros() { sed -n '/^#\[proc_macro\]$/{n;s/^pub fn \([a-z_]*\).*/\1/p}' src/lib.rs; }
# The last line of a step's log: what a check says when it passes.
last_line() { tail -n 1; }
version=$(sed -n 's/^version *= *"\([^"]*\)".*/\1/p' Cargo.toml | head -n 1)
host_version=$(sed -n 's/^version *= *"\([^"]*\)".*/\1/p' host/Cargo.toml | head -n 1)

docs() {
  RUSTDOCFLAGS="-D warnings" cargo doc --offline --no-deps
}

# No link on the front page (a relative one leads nowhere on the docs host,
# and there is no repository to point at), and every file or folder it
# names in code is one a reader of the package can open.
front_page_files() {
  local spans files name bad=0
  if grep -nE '\]\(|^\[[^]]*\]:|<https?:' <<<"$front"; then
    echo "the lines above hold links; the front page names files in code instead"
    bad=1
  fi
  files=$(cargo package --offline --allow-dirty --list -p unvell 2>&1) || {
    echo "$files"
    return 1
  }
  # Code spans outside fenced blocks that read as a path.
  spans=$(awk '/^```/ { fenced = !fenced; next } !fenced' <<<"$front" |
    grep -o '`[^`]*`' | tr -d '`' |
    grep -E '^[A-Za-z0-9_.-]+/[A-Za-z0-9_./-]*$|^[A-Za-z0-9_-]+\.(rs|md|toml|sh|txt)$|^LICENSE-[A-Z]+$' |
    sort -u)
  for name in $spans; do
    if ! grep -qxF "$name" <<<"$files" && ! grep -q "^${name%/}/" <<<"$files"; then
      echo "the front page names \`$name\`, which is not in the package"
      bad=1
    fi
  done
  [ "$bad" -eq 0 ] && echo "$(wc -w <<<"$spans") files named, all in the package"
  return "$bad"
}

every_macro() {
  local count words word name bad=0 description output
  count=$(macros | wc -l)
  words=(none one two three four five six seven eight nine ten)
  word=${words[$count]}
  description=$(sed -n 's/^description *= *"\(.*\)"$/\1/p' Cargo.toml)
  if ! grep -qx "## The $word macros" <<<"$front"; then
    echo "the front page has no heading \"## The $word macros\" for the $count in src/lib.rs"
    bad=1
  fi
  output=$(cargo run --offline --quiet --example showcase 2>&1) || {
    echo "the showcase failed: $output"
    return 1
  }
  for name in $(macros); do
    case "$description" in *"$name!"*) ;; *)
      echo "the description in Cargo.toml does not name $name!"
      bad=1
      ;;
    esac
    if ! grep -qF "$name!(" <<<"$front"; then
      echo "the front page shows no call of $name!"
      bad=1
    fi
    if ! grep -qF "$name!(" examples/showcase.rs || ! grep -q "^$name! " <<<"$output"; then
      echo "examples/showcase.rs does not run $name! and print what it gave"
      bad=1
    fi
  done
  [ "$bad" -eq 0 ] && echo "$count macros: $(macros | paste -sd ' ' -)"
  return "$bad"
}

# The front page reaches the list of macros, which rustdoc puts after it,
# within the words a reader scrolls through for it.
front_page_length() {
  local count
  count=$(wc -w <<<"$front")
  if [ "$count" -gt "$front_words_at_most" ]; then
    echo "the front page holds $count words before the list of macros, more than $front_words_at_most;"
    echo "what maintainers and packagers need goes below README's Development heading or into CONTRIBUTING.md"
    return 1
  fi
  echo "$count words before the list of macros"
}

version_lines() {
  local minor=${version%.*} bad=0
  # Before 1.0 a user asks for the minor release, as cargo reads "0.1".
  case "$version" in 0.*) ;; *) minor=${version%%.*} ;; esac
  if ! grep -qxF "unvell = \"$minor\"" <<<"$front"; then
    echo "the front page has no line unvell = \"$minor\" for version $version"
    bad=1
  fi
  if ! grep -qE "^## $version( |$)" CHANGELOG.md; then
    echo "CHANGELOG.md has no heading for version $version"
    bad=1
  fi
  [ "$bad" -eq 0 ] && echo "unvell = \"$minor\", CHANGELOG.md on $version"
  return "$bad"
}

# `cargo package` builds each package of the workspace on its own, unvell
# against the unvell-host package just made; what it warns about (a file
# or target left out, a field missing) is for the crate to fix.
package() {
  local status=0
  if [ "$host_version" != "$version" ]; then
    echo "host/Cargo.toml is at version $host_version, Cargo.toml at $version: they are released together"
    return 1
  fi
  if ! grep -qF "unvell-host = { version = \"=$version\", path = \"host\" }" Cargo.toml; then
    echo "Cargo.toml does not ask for unvell-host at exactly $version"
    return 1
  fi
  cargo package --workspace --offline --allow-dirty >"$scratch/package.log" 2>&1 || status=$?
  cat "$scratch/package.log"
  if [ "$status" -ne 0 ]; then return "$status"; fi
  if grep -q '^warning' "$scratch/package.log"; then
    echo "cargo package warned"
    return 1
  fi
}
package_sum() { sed -n 's/^ *Packaged \(.*\)/\1/p' | paste -sd ';' - | sed 's/;/; /g'; }

# The tests as a packager runs them: from the .crate files, each in a
# folder of its own, with nothing of the repository at hand. unvell finds
# its unvell-host where a registry would give it, in the unpacked package,
# by a patch in the folders' cargo configuration, so that the cargo its
# tests run (the stress test's nightly build) finds it too.
package_tests() {
  tar -xzf "target/package/unvell-$version.crate" -C "$scratch" &&
    tar -xzf "target/package/unvell-host-$version.crate" -C "$scratch" &&
    (cd "$scratch/unvell-host-$version" && CARGO_TARGET_DIR="$scratch/target" cargo test --offline) &&
    mkdir -p "$scratch/.cargo" &&
    printf '[patch.crates-io]\nunvell-host = { path = "%s" }\n' "$scratch/unvell-host-$version" \
      >"$scratch/.cargo/config.toml" &&
    (cd "$scratch/unvell-$version" && CARGO_TARGET_DIR="$scratch/target" cargo test --offline)
}

step "docs: cargo doc, warnings as errors" docs
sum=last_line step "docs: front page names only packaged files" front_page_files
sum=last_line step "docs: front page leads to the macros" front_page_length
sum=last_line step "claims: every macro named and shown" every_macro
sum=last_line step "claims: version line and changelog" version_lines
sum=package_sum step "package: cargo package, no warnings" package
sum=cargo_sum step "package: tests from the .crate files" package_tests
