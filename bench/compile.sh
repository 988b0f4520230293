#!/usr/bin/env bash
# What unvell costs in a user's build: the time rustc takes to check a file
# of N multi-line literals, written as plain literals (the floor), passed
# through an identity proc macro (the floor for any macro call), and passed
# through unvell!, formatvell! and concatvell!. Prints the median of R runs
# of each, in milliseconds, and the cost per invocation above each floor.
#
# Usage: bench/compile.sh [N] [R]    (defaults: 2000 invocations, 5 runs)
#
# With UNVELL_CALLGRIND=1 it counts instructions under valgrind's callgrind
# instead (one run each): repeatable whatever else the machine does, and
# the figure per invocation is in instructions, not microseconds.
set -euo pipefail
cd "$(dirname "$0")/.."
n=${1:-2000}
runs=${2:-5}
out=target/bench-compile
mkdir -p "$out"

cargo build --offline --release --quiet
lib=$(ls -t target/release/deps/libunvell-*.so | head -n 1)
rustc --edition 2021 --crate-type proc-macro -O bench/identity.rs -o "$out/libidentity.so"

literal='"
        first line of entry %d
          indented second line
        third line
        "'

generate() {  # kind file
  {
    echo "#![allow(dead_code)]"
    for ((i = 0; i < n; i++)); do
      body=$(printf "$literal" "$i")
      flat="first line of entry $i\\n  indented second line\\nthird line\\n"
      case $1 in
        plain) echo "pub const L$i: &str = $body;" ;;
        std-concat) echo "pub const L$i: &str = concat!(\"$flat\", $i);" ;;
        std-format) echo "pub fn f$i(x: u32) -> String { format!(\"${flat/entry $i/entry $i and \{\}}\", x) }" ;;
        identity) echo "pub const L$i: &str = identity::identity!($body);" ;;
        unvell) echo "pub const L$i: &str = unvell::unvell!($body);" ;;
        concat) echo "pub const L$i: &str = unvell::concatvell!($body, $i);" ;;
        format) echo "pub fn f$i(x: u32) -> String { unvell::formatvell!(${body/entry $i/entry $i and \{\}}, x) }" ;;
      esac
    done
  } > "$2"
}

compile() {  # file: rustc checks it against both proc macros
  rustc --edition 2021 --crate-type lib --crate-name "bench_$(basename "$1" .rs | tr - _)" \
    --emit=metadata -o "$out/scratch.rmeta" \
    --extern identity="$out/libidentity.so" --extern unvell="$lib" \
    -L dependency=target/release/deps "$1"
}

instructions() {  # file
  # rustup's proxy execs the real rustc: the last process counted is it.
  if ! valgrind --tool=callgrind --trace-children=yes --callgrind-out-file=/dev/null \
    rustc --edition 2021 --crate-type lib --crate-name "bench_$(basename "$1" .rs | tr - _)" \
    --emit=metadata -o "$out/scratch.rmeta" \
    --extern identity="$out/libidentity.so" --extern unvell="$lib" \
    -L dependency=target/release/deps "$1" 2>"$out/stderr"; then
    echo "rustc failed on $1:" >&2
    head -n 30 "$out/stderr" >&2
    exit 1
  fi
  grep -E "Collected" "$out/stderr" | tail -n 1 | awk '{print $NF}'
}

median_ms() {  # file
  if [ "${UNVELL_CALLGRIND:-}" = 1 ]; then
    instructions "$1"
    return
  fi
  local times=()
  for ((r = 0; r < runs; r++)); do
    local start end
    start=$(date +%s%N)
    if ! compile "$1" 2>"$out/stderr"; then
      echo "rustc failed on $1:" >&2
      head -n 30 "$out/stderr" >&2
      exit 1
    fi
    end=$(date +%s%N)
    times+=($(((end - start) / 1000000)))
  done
  printf '%s\n' "${times[@]}" | sort -n | sed -n "$((runs / 2 + 1))p"
}

kinds=(plain identity unvell std-concat concat std-format format)
declare -A ms
for kind in "${kinds[@]}"; do
  generate "$kind" "$out/$kind.rs"
  ms[$kind]=$(median_ms "$out/$kind.rs") || exit 1
done
# Each macro against its floor: a plain literal or an identity macro for
# unvell!, the same std macro call with the literal already unindented for
# the others (that floor has no proc-macro call in it, so what the identity
# row costs over plain is part of their figure).
floor() {
  case $1 in
    identity) echo plain ;;
    unvell) echo identity ;;
    concat) echo std-concat ;;
    format) echo std-format ;;
  esac
}
unit=ms
per=us
if [ "${UNVELL_CALLGRIND:-}" = 1 ]; then
  unit=instructions
  per=instructions
fi
printf '%-11s %14s   %s\n' kind "$unit" "cost per invocation over its floor"
for kind in "${kinds[@]}"; do
  f=$(floor "$kind")
  if [ -n "$f" ]; then
    over=$(( ms[$kind] - ms[$f] ))
    [ "$unit" = ms ] && over=$(( over * 1000 ))
    printf '%-11s %14s   %s %s over %s\n' "$kind" "${ms[$kind]}" $(( over / n )) "$per" "$f"
  else
    printf '%-11s %14s\n' "$kind" "${ms[$kind]}"
  fi
done
