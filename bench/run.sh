#!/usr/bin/env bash
# What unvell costs, each figure a ratio to a floor measured beside it in
# the same run: cold builds against a proc macro whose build script
# compiles one trivial C++ file and against an identity proc macro, the C++
# compile's CPU time summed over its compiler processes, `cargo check`
# and a 16 MiB literal against a macro that only lexes each literal back,
# instructions per expansion under callgrind against both, and the unindent
# algorithm against an owned copy and memcpy. The floors live in
# bench/floors/; bench/README.md says what each row measures.
#
# Usage: bench/run.sh [--quick] [--runs N] [--jobs N] [--only ROWS] [--keep]
#   --quick      one run of each, fewer invocations (half a minute or so)
#   --runs N     median of N runs of every timed figure (default 5)
#   --jobs N     cargo -j and parallel callgrind runs (default 8); the cold
#                builds and the user's total are also measured on -j2
#   --only ROWS  comma-separated subset of: cold,total,check,expand,big,unindent
#   --keep       keep the scratch directory and say where it is
#
# Prints a table `| what | ratio | goal | raw |` on standard output and its
# progress on standard error. It only reports: no figure fails the run. It
# uses the crate only as a Cargo package by path (the repository root), so
# it does not care where the crate keeps its sources.
set -euo pipefail
export LC_ALL=C  # a decimal point in $EPOCHREALTIME and in awk

repo=$(cd "$(dirname "$0")/.." && pwd)
bench=$repo/bench

runs=5
jobs=8
only=cold,total,check,expand,big,unindent
keep=0
cold_per_kind=50   # invocations of each macro in the cold-build crate
check_n=5000       # mixed invocations in the `cargo check` crate
total_checks=20    # `cargo check`s after a touch in the user's total
expand_n=2000      # invocations of one macro under callgrind
big_mib=16         # the one big literal
unindent_mib=64    # the unindent throughput text

usage() { sed -n '/^# Usage/,/^# Prints/p' "$0" | sed '$d; s/^# \{0,1\}//'; }
while (($#)); do
  case $1 in
    --quick) runs=1 check_n=1000 expand_n=400 total_checks=3 ;;
    --runs) runs=${2:-}; shift ;;
    --jobs | -j) jobs=${2:-}; shift ;;
    --only) only=${2:-}; shift ;;
    --keep) keep=1 ;;
    -h | --help) usage; exit 0 ;;
    *) usage >&2; exit 2 ;;
  esac
  shift
done
if ! [[ $runs =~ ^[1-9][0-9]*$ && $jobs =~ ^[1-9][0-9]*$ ]]; then
  echo "run.sh: --runs and --jobs take a positive number" >&2
  exit 2
fi
parts=(cold total check expand big unindent)
for part in ${only//,/ }; do
  if [[ " ${parts[*]} " != *" $part "* ]]; then
    echo "run.sh: --only takes some of: ${parts[*]}" >&2
    exit 2
  fi
done
wants() { [[ ,$only, == *,$1,* ]]; }

# Cargo's probe of rustc reads its program from /dev/null: on a machine
# where something replaced it with a file, every fresh build fails on
# whatever text that file holds.
if [[ ! -c /dev/null ]]; then
  echo "run.sh: /dev/null is not the null device (cargo reads it); restore it first:" >&2
  echo "  mknod -m 666 /dev/null.new c 1 3 && mv -f /dev/null.new /dev/null" >&2
  exit 1
fi

started=$EPOCHREALTIME
work=$(mktemp -d "${TMPDIR:-/tmp}/unvell-bench.XXXXXX")
if ((keep)); then
  trap 'echo "scratch kept in $work" >&2' EXIT
else
  trap 'rm -rf "$work"' EXIT
fi
say() { echo "run.sh: $*" >&2; }

# Runs a command with its output in a log, shown only if it fails.
quiet() {  # log command...
  local log=$1
  shift
  if ! "$@" >"$log" 2>&1; then
    echo "run.sh: failed: $*" >&2
    tail -n 40 "$log" >&2
    exit 1
  fi
}

# ---- arithmetic -------------------------------------------------------------

median() {  # numbers...
  printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 }
    END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
median_of() {  # "numbers separated by blanks"
  local -a v
  read -ra v <<<"$1"
  median "${v[@]}"
}
# Every sample on standard error, for a reader who doubts a median.
samples() {  # label "numbers separated by blanks"
  say "  $1:$(awk -v s="$2" 'BEGIN { n = split(s, v, " "); for (i = 1; i <= n; i++) printf " %.3f", v[i] }')"
}
# The median of the run-by-run ratios: each run of unvell was taken next to
# one of its floor, so a pair shares whatever the machine was doing then.
paired_ratio() {  # "unvell samples" "floor samples"
  local -a u f r=()
  read -ra u <<<"$1"
  read -ra f <<<"$2"
  for ((j = 0; j < ${#u[@]}; j++)); do r+=("$(calc "${u[j]} / ${f[j]}")"); done
  median "${r[@]}"
}
# How far apart the pairs' ratios were, for the raw column: a ratio is only
# worth the spread behind it. Nothing for a single run.
spread() {  # "unvell samples" "floor samples"
  local -a u f
  read -ra u <<<"$1"
  read -ra f <<<"$2"
  ((${#u[@]} > 1)) || return 0
  for ((j = 0; j < ${#u[@]}; j++)); do calc "${u[j]} / ${f[j]}"; done |
    sort -g | awk 'NR == 1 { lo = $1 } { hi = $1 } END { printf "; pairs %.2f–%.2f×", lo, hi }'
}
# The sides of run `r`, their order turned by one each run: none always
# runs on a machine another just warmed.
turns() {  # r sides...
  local r=$1
  shift
  local -a sides=("$@")
  local n=${#sides[@]} j
  for ((j = 0; j < n; j++)); do printf '%s ' "${sides[(j + r) % n]}"; done
  echo
}
calc() { awk "BEGIN { print $* }"; }           # an awk expression
fmt() { awk -v v="$2" "BEGIN { printf \"$1\", v }"; }  # printf format, number
# Seconds since `start` (an $EPOCHREALTIME).
since() { awk -v a="$1" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.6f", b - a }'; }

# ---- the table --------------------------------------------------------------

rows=()
row() {  # what ratio goal raw
  rows+=("$(printf '| %s | %s | %s | %s |' "$1" "$(fmt '%.2f×' "$2")" "$3" "$4")")
  say "$1: $(fmt '%.2f×' "$2") ($4)"
}

# ---- user crates ------------------------------------------------------------

# One invocation of `kind`, numbered `i`, as user code writes it: a literal
# indented with the code around it; the formatting kinds take two arguments.
emit() {  # kind i
  local i=$2
  case $1 in
    unvell)
      printf 'pub const P%d: &str = unvell::unvell!("\n        first line of entry %d\n          indented second line\n        third line\n        ");\n' "$i" "$i"
      ;;
    formatvell)
      printf 'pub fn f%d(x: u32, y: &str) -> String {\n    unvell::formatvell!("\n        entry %d: {} and {}\n          indented second line\n        third line\n        ", x, y)\n}\n' "$i" "$i"
      ;;
    printvell)
      printf 'pub fn p%d(x: u32, y: &str) {\n    unvell::printvell!("\n        entry %d: {} and {}\n          indented second line\n        third line\n        ", x, y)\n}\n' "$i" "$i"
      ;;
    eprintvell)
      printf 'pub fn e%d(x: u32, y: &str) {\n    unvell::eprintvell!("\n        entry %d: {} and {}\n          indented second line\n        third line\n        ", x, y)\n}\n' "$i" "$i"
      ;;
    writevell)
      printf 'pub fn w%d(out: &mut String, x: u32, y: &str) -> std::fmt::Result {\n    unvell::writevell!(out, "\n        entry %d: {} and {}\n          indented second line\n        third line\n        ", x, y)\n}\n' "$i" "$i"
      ;;
    concatvell)
      printf 'pub const C%d: &str = unvell::concatvell!("\n        first line of entry ", %d, "\n          indented second line\n        third line\n        ");\n' "$i" "$i"
      ;;
  esac
}
kinds=(unvell formatvell printvell eprintvell writevell concatvell)
prelude() { printf '#![allow(unused)]\nuse std::fmt::Write;\n\n'; }

# A library crate at `dir` whose `unvell` is the crate or a floor, with
# `source` as its lib.rs.
new_crate() {  # dir unvell|identity|floor-cxx|reparse|rewrite source
  local dir=$1 dep
  case $2 in
    unvell) dep="unvell = { path = \"$repo\" }" ;;
    floor-cxx) dep="unvell = { path = \"$bench/floors/floor-cxx\", package = \"unvell-floor-cxx\" }" ;;
    rewrite) dep="unvell = { path = \"$bench/floors/reparse\", package = \"unvell-floor-reparse\", features = [\"rewrite\"] }" ;;
    *) dep="unvell = { path = \"$bench/floors/$2\", package = \"unvell-floor-$2\" }" ;;
  esac
  mkdir -p "$dir/src"
  printf '[package]\nname = "bench-user"\nversion = "0.0.0"\nedition = "2021"\npublish = false\n\n[dependencies]\n%s\n\n[workspace]\n' \
    "$dep" >"$dir/Cargo.toml"
  cp "$3" "$dir/src/lib.rs"
}

# Cargo in `dir`, its target directory beside it, run under `wrap` if set,
# with `cargo_jobs` jobs.
wrap=()
cargo_jobs=$jobs
cargo_in() {  # dir cargo-arguments...
  local dir=$1
  shift
  (cd "$dir" && CARGO_TARGET_DIR="$dir.target" "${wrap[@]}" cargo "$@" --offline -j "$cargo_jobs")
}
# The cargo -j of the cold builds and the user's total: --jobs, and two
# cores, as often what a CI runner or a laptop busy with other crates has.
cold_jobs=("$jobs")
((jobs != 2)) && cold_jobs+=(2)

# ---- cold builds ------------------------------------------------------------

# A C++ compiler that appends the CPU time it took (user and system, its
# own subprocesses included: cc1plus, as) to $work/cxx-cpu.log, one line
# a process, and is otherwise the compiler the build would use.
cxx_timer() {
  local cxx=${CXX:-c++}
  printf '#!/bin/sh\nexec /usr/bin/time -a -o %q -f "%%U %%S" %s "$@"\n' "$work/cxx-cpu.log" "$cxx" >"$work/cxx-timed"
  chmod +x "$work/cxx-timed"
}

# The same under callgrind, which writes the instructions each compiler
# process and each of its subprocesses took to $work/cxx-count.<pid>.
cxx_counter() {
  local cxx=${CXX:-c++}
  printf '#!/bin/sh\nexec valgrind --tool=callgrind --trace-children=yes --callgrind-out-file=/dev/null --log-file=%q.%%p %s "$@"\n' \
    "$work/cxx-count" "$cxx" >"$work/cxx-counted"
  chmod +x "$work/cxx-counted"
}

cold() {
  local src=$work/cold.rs t w p r sides=(unvell floor-cxx identity)
  {
    prelude
    for ((i = 0; i < cold_per_kind; i++)); do
      for k in "${kinds[@]}"; do emit "$k" "$i"; done
    done
  } >"$src"
  for w in "${sides[@]}"; do new_crate "$work/cold-$w" "$w" "$src"; done
  local n=$((cold_per_kind * ${#kinds[@]}))
  local cj
  for cj in "${cold_jobs[@]}"; do
  cargo_jobs=$cj
  for p in debug release; do
    local -A took=()
    local flag=
    [[ $p == release ]] && flag=--release
    say "cold build ($p, -j$cj), $runs runs of each of ${sides[*]}"
    for ((r = 0; r < runs; r++)); do
      for w in $(turns "$r" "${sides[@]}"); do
        rm -rf "$work/cold-$w.target"
        t=$EPOCHREALTIME
        quiet "$work/cold-$w.log" cargo_in "$work/cold-$w" build $flag
        took[$w]+=" $(since "$t")"
      done
    done
    local u c i
    samples "unvell (s)" "${took[unvell]}"
    samples "floor-cxx (s)" "${took[floor-cxx]}"
    samples "identity (s)" "${took[identity]}"
    u=$(median_of "${took[unvell]}")
    c=$(median_of "${took[floor-cxx]}")
    i=$(median_of "${took[identity]}")
    row "cold build ($p, -j$cj), $n invocations, vs floor-cxx" \
      "$(paired_ratio "${took[unvell]}" "${took[floor-cxx]}")" "$( ((cj == 2)) && echo "≤ 1.5×" || echo "≤ 1.3×")" "unvell $(fmt %.2f "$u") s, floor-cxx $(fmt %.2f "$c") s$(spread "${took[unvell]}" "${took[floor-cxx]}")"
    row "cold build ($p, -j$cj), $n invocations, vs identity" \
      "$(paired_ratio "${took[unvell]}" "${took[identity]}")" "—" "identity $(fmt %.2f "$i") s$(spread "${took[unvell]}" "${took[identity]}")"
    row "the floor-cxx cold build ($p, -j$cj) vs identity" \
      "$(paired_ratio "${took[floor-cxx]}" "${took[identity]}")" "—" "the least a crate compiling C++ adds$(spread "${took[floor-cxx]}" "${took[identity]}")"
  done
  done
  cargo_jobs=$jobs

  # The CPU time of the C++ compile, summed over its compiler processes:
  # what a real cold build pays in full while other crates want the cores.
  # Not from the timed builds: the timer is a process of its own.
  cxx_timer
  local cpu=() floor=() sum
  say "C++ compile CPU time, $runs builds of each of unvell and floor-cxx"
  for ((r = 0; r < runs; r++)); do
    for w in $(turns "$r" unvell floor-cxx); do
      rm -rf "$work/cold-$w.target" "$work/cxx-cpu.log"
      CXX=$work/cxx-timed quiet "$work/cold-$w.log" cargo_in "$work/cold-$w" build
      sum=$(awk 'NF == 2 { s += $1 + $2; n++ } END { printf "%.3f %d", s, n }' "$work/cxx-cpu.log")
      if [[ $w == unvell ]]; then cpu+=("$sum"); else floor+=("$sum"); fi
    done
  done
  local secs=() fs=() procs=${cpu[0]#* }
  for sum in "${cpu[@]}"; do secs+=("${sum% *}"); done
  for sum in "${floor[@]}"; do fs+=("${sum% *}"); done
  samples "unvell C++ CPU (s)" "${secs[*]}"
  samples "floor-cxx C++ CPU (s)" "${fs[*]}"
  u=$(median "${secs[@]}")
  c=$(median "${fs[@]}")
  rows+=("$(printf '| %s | %s | %s | %s |' "C++ compile CPU time, all compiler processes summed" "$(fmt '%.2f s' "$u")" "≤ 0.8 s" \
    "$procs processes; floor-cxx $(fmt %.2f "$c") s in one")")
  say "C++ compile CPU time: $(fmt '%.2f s' "$u") in $procs processes (floor-cxx $(fmt %.2f "$c") s)"

  # The same compile in instructions, which the machine's load does not
  # move (its CPU time swings by half on a shared machine): each compiler
  # process under callgrind with its subprocesses, once per side.
  cxx_counter
  local count=()
  say "C++ compile instructions, one build of each of unvell and floor-cxx"
  for w in unvell floor-cxx; do
    rm -rf "$work/cold-$w.target" "$work"/cxx-count.*
    CXX=$work/cxx-counted quiet "$work/cold-$w.log" cargo_in "$work/cold-$w" build
    count+=("$(cat "$work"/cxx-count.* | awk '/Collected/ { s += $NF } END { printf "%.0f", s }')")
  done
  samples "C++ compile instructions (unvell, floor-cxx)" "${count[*]}"
  rows+=("$(printf '| %s | %s | %s | %s |' "C++ compile instructions, all compiler processes summed" \
    "$(fmt '%.2f G' "$(calc "${count[0]} / 1e9")")" "—" \
    "$procs processes; floor-cxx $(fmt '%.2f G' "$(calc "${count[1]} / 1e9")") in one")")
}

# ---- what a user pays in all ---------------------------------------------------

# One cold build, then `total_checks` `cargo check`s after a touch, timed
# as one sum: what a user pays for the build once and the expansions every
# time, on a small crate (the cold build's) and a large one (the check's).
total() {
  local size src w r t c sum cj sides=(unvell floor-cxx identity)
  for size in small large; do
    src=$work/total-$size.rs
    {
      prelude
      if [[ $size == small ]]; then
        for ((i = 0; i < cold_per_kind; i++)); do
          for k in "${kinds[@]}"; do emit "$k" "$i"; done
        done
      else
        for ((i = 0; i < check_n; i++)); do emit "${kinds[i % ${#kinds[@]}]}" "$i"; done
      fi
    } >"$src"
    local n
    n=$(grep -c 'unvell::' "$src")
    for w in "${sides[@]}"; do new_crate "$work/total-$size-$w" "$w" "$src"; done
    for cj in "${cold_jobs[@]}"; do
      cargo_jobs=$cj
      local -A took=()
      say "the user's total ($size, -j$cj): a cold build and $total_checks checks after a touch, $runs runs of each of ${sides[*]}"
      for ((r = 0; r < runs; r++)); do
        for w in $(turns "$r" "${sides[@]}"); do
          rm -rf "$work/total-$size-$w.target"
          t=$EPOCHREALTIME
          quiet "$work/total-$size-$w.log" cargo_in "$work/total-$size-$w" build
          for ((c = 0; c < total_checks; c++)); do
            touch "$work/total-$size-$w/src/lib.rs"
            quiet "$work/total-$size-$w.log" cargo_in "$work/total-$size-$w" check
          done
          took[$w]+=" $(since "$t")"
        done
      done
      samples "unvell (s)" "${took[unvell]}"
      samples "floor-cxx (s)" "${took[floor-cxx]}"
      samples "identity (s)" "${took[identity]}"
      local u f i
      u=$(median_of "${took[unvell]}")
      f=$(median_of "${took[floor-cxx]}")
      i=$(median_of "${took[identity]}")
      row "the user's total, $n invocations (-j$cj): a cold build and $total_checks checks after a touch, vs floor-cxx" \
        "$(paired_ratio "${took[unvell]}" "${took[floor-cxx]}")" "—" \
        "unvell $(fmt %.2f "$u") s, floor-cxx $(fmt %.2f "$f") s$(spread "${took[unvell]}" "${took[floor-cxx]}")"
      row "the same, vs identity" "$(paired_ratio "${took[unvell]}" "${took[identity]}")" "—" \
        "identity $(fmt %.2f "$i") s$(spread "${took[unvell]}" "${took[identity]}")"
    done
    cargo_jobs=$jobs
  done
}

# ---- cargo check after a touch ------------------------------------------------

check() {
  local src=$work/check.rs w r t
  {
    prelude
    for ((i = 0; i < check_n; i++)); do emit "${kinds[i % ${#kinds[@]}]}" "$i"; done
  } >"$src"
  local -A took=()
  for w in unvell reparse; do
    new_crate "$work/check-$w" "$w" "$src"
    say "cargo check of $check_n invocations on $w, first build"
    quiet "$work/check-$w.log" cargo_in "$work/check-$w" check
  done
  say "cargo check after a touch, $runs runs of each"
  for ((r = 0; r < runs; r++)); do
    for w in $(turns "$r" unvell reparse); do
      touch "$work/check-$w/src/lib.rs"
      t=$EPOCHREALTIME
      quiet "$work/check-$w.log" cargo_in "$work/check-$w" check
      took[$w]+=" $(since "$t")"
    done
  done
  local u f
  samples "unvell (s)" "${took[unvell]}"
  samples "reparse (s)" "${took[reparse]}"
  u=$(median_of "${took[unvell]}")
  f=$(median_of "${took[reparse]}")
  row "\`cargo check\` after a touch, $check_n mixed invocations, vs reparse" \
    "$(paired_ratio "${took[unvell]}" "${took[reparse]}")" "≤ 1.25×" "unvell $(fmt %.3f "$u") s, reparse $(fmt %.3f "$f") s$(spread "${took[unvell]}" "${took[reparse]}")"
}

# ---- instructions per expansion -------------------------------------------------

# rustc expanding `src` with `so` as unvell, under callgrind: prints the
# instructions it took, or fails with rustc's messages.
instructions() {  # so src out
  # The toolchain's own rustc, not rustup's proxy: only the compiler counts.
  if ! RUSTC_BOOTSTRAP=1 valgrind --tool=callgrind --callgrind-out-file="$3.callgrind" \
    "$rustc" --edition 2021 --crate-type lib --crate-name bench_expand -Zunpretty=expanded \
    --extern unvell="$1" "$2" >"$3.rs" 2>"$3.err"; then
    echo "run.sh: rustc failed expanding $2 with $1:" >&2
    grep -v '^==' "$3.err" | head -n 30 >&2
    return 1
  fi
  grep -E '^==[0-9]+== Collected' "$3.err" | tail -n 1 | awk '{ print $NF }' >"$3.count"
  rm -f "$3.callgrind"
}

# The macro crate `w` built as a user's `cargo check` builds it, in
# $work/so-$w.target, once a run: the expansion rows load its library, the
# unindent row links the core's objects its build script compiled.
so_crate() {  # w
  local w=$1
  [[ -d $work/so-$w.target ]] && return
  printf 'pub const P: &str = unvell::unvell!("x");\n' >"$work/tiny.rs"
  new_crate "$work/so-$w" "$w" "$work/tiny.rs"
  say "building $w for a user crate"
  quiet "$work/so-$w.log" cargo_in "$work/so-$w" check
}

expand() {
  local w k
  declare -A so=()
  for w in unvell identity reparse; do
    so_crate "$w"
    local found=("$work/so-$w.target"/debug/deps/lib*.so)
    if ((${#found[@]} != 1)) || [[ ! -f ${found[0]} ]]; then
      echo "run.sh: not one proc-macro library in $work/so-$w.target: ${found[*]}" >&2
      exit 1
    fi
    so[$w]=${found[0]}
  done
  rustc=$(cd "$work/so-unvell" && rustc --print sysroot)/bin/rustc

  say "callgrind: ${#kinds[@]} macros × 3 crates, $expand_n invocations each, $jobs at a time"
  # `once`, a single unvell!, tells what a crate costs once per compilation
  # (loading it, first calls) from what it costs per invocation.
  for k in "${kinds[@]}" once; do
    {
      prelude
      if [[ $k == once ]]; then
        emit unvell 0
      else
        for ((i = 0; i < expand_n; i++)); do emit "$k" "$i"; done
      fi
    } >"$work/expand-$k.rs"
    for w in unvell identity reparse; do
      instructions "${so[$w]}" "$work/expand-$k.rs" "$work/expand-$k-$w" &
      while (($(jobs -rp | wc -l) >= jobs)); do wait -n || true; done
    done
  done
  wait
  for k in "${kinds[@]}" once; do
    for w in unvell identity reparse; do
      if [[ ! -s $work/expand-$k-$w.count ]]; then
        echo "run.sh: no instruction count for $k! on $w (see above)" >&2
        exit 1
      fi
    done
  done

  local u i f over_u over_f once
  i=$(<"$work/expand-once-identity.count")
  once="one invocation alone +$(fmt %.1f "$(calc "($(<"$work/expand-once-unvell.count") - $i) / 1e6")") M"
  once+=" (reparse +$(fmt %.1f "$(calc "($(<"$work/expand-once-reparse.count") - $i) / 1e6")") M)"
  for k in "${kinds[@]}"; do
    u=$(<"$work/expand-$k-unvell.count")
    i=$(<"$work/expand-$k-identity.count")
    f=$(<"$work/expand-$k-reparse.count")
    # The same source through a rewriting macro must come out rewritten.
    if cmp -s "$work/expand-$k-unvell.rs" "$work/expand-$k-reparse.rs"; then
      echo "run.sh: $k! expanded exactly as the reparse floor did: nothing was unindented" >&2
      exit 1
    fi
    over_u=$(calc "($u - $i) / $expand_n")
    over_f=$(calc "($f - $i) / $expand_n")
    row "expansion instructions per \`$k!\` over identity, vs reparse" \
      "$(calc "$over_u / $over_f")" "≤ 1.5×" \
      "unvell +$(fmt %.0f "$over_u"), reparse +$(fmt %.0f "$over_f") per invocation; identity $(fmt %.1f "$(calc "$i / 1e6")") M in all${once:+; $once}"
    once=  # said once, on the first row
  done
}

# ---- one big literal -------------------------------------------------------------

# A crate with one `unvell!` of `big_mib` MiB of indented code-like text.
big_source() {
  awk -v size=$((big_mib << 20)) 'BEGIN {
    n = split("let value = compute(first, second) + offset;|if count > limit {|}|" \
      "return Err(Error::new(span, message));|for (index, item) in items.iter().enumerate() {|" \
      "// the cache is cold here: fill it before the loop|out.push_str(&name);|" \
      "SELECT id, name FROM users WHERE id = 42|<li class=item>entry</li>", frag, "|")
    printf "pub const BIG: &str = unvell::unvell!(\"\n"
    s = 12345; total = 0
    while (total < size) {
      s = (s * 69069 + 1) % 4294967296
      pick = int(s / 256)
      if (pick % 8 == 0) line = ""
      else line = sprintf("%*s%s", 4 + pick % 9, "", frag[1 + int(pick / 16) % n])
      print line
      total += length(line) + 1
    }
    printf "    \");\n\npub fn big_len() -> usize {\n    BIG.len()\n}\n"
  }'
}

big() {
  local src=$work/big.rs w r t
  big_source >"$src"
  local -A took=() rss=()
  # `rewrite` is reparse changing one letter first (see floors/reparse).
  for w in unvell reparse rewrite; do
    new_crate "$work/big-$w" "$w" "$src"
    say "cargo check of a $big_mib MiB literal on $w, first build"
    quiet "$work/big-$w.log" cargo_in "$work/big-$w" check
  done
  say "cargo check of a $big_mib MiB literal after a touch, $runs runs of each"
  for ((r = 0; r < runs; r++)); do
    for w in $(turns "$r" unvell reparse) rewrite; do
      touch "$work/big-$w/src/lib.rs"
      t=$EPOCHREALTIME
      # Peak RSS of cargo and of everything it waited for: rustc's.
      wrap=(/usr/bin/time -f %M -o "$work/big-$w.rss")
      quiet "$work/big-$w.log" cargo_in "$work/big-$w" check
      wrap=()
      took[$w]+=" $(since "$t")"
      rss[$w]+=" $(tail -n 1 "$work/big-$w.rss")"
    done
  done
  local u f
  samples "unvell (KiB)" "${rss[unvell]}"
  samples "reparse (KiB)" "${rss[reparse]}"
  u=$(median_of "${rss[unvell]}")
  f=$(median_of "${rss[reparse]}")
  row "one $big_mib MiB literal, \`cargo check\` peak RSS, vs reparse" "$(paired_ratio "${rss[unvell]}" "${rss[reparse]}")" "≤ 1.10×" \
    "unvell $(fmt %.0f "$(calc "$u / 1024")") MiB, reparse $(fmt %.0f "$(calc "$f / 1024")") MiB$(spread "${rss[unvell]}" "${rss[reparse]}")"
  samples "rewrite (KiB)" "${rss[rewrite]}"
  f=$(median_of "${rss[rewrite]}")
  row "the same, vs a reparse that changes one letter" "$(paired_ratio "${rss[unvell]}" "${rss[rewrite]}")" "—" \
    "rewrite $(fmt %.0f "$(calc "$f / 1024")") MiB$(spread "${rss[unvell]}" "${rss[rewrite]}")"
  samples "unvell (s)" "${took[unvell]}"
  samples "reparse (s)" "${took[reparse]}"
  u=$(median_of "${took[unvell]}")
  f=$(median_of "${took[reparse]}")
  row "one $big_mib MiB literal, \`cargo check\` time, vs reparse" "$(paired_ratio "${took[unvell]}" "${took[reparse]}")" "≤ 1.05×" \
    "unvell $(fmt %.3f "$u") s, reparse $(fmt %.3f "$f") s$(spread "${took[unvell]}" "${took[reparse]}")"
}

# ---- unindent throughput --------------------------------------------------------

unindent() {
  # The unindent as the crate builds it: the language and level of
  # build/core-flags.txt. On its own, not the crate's object: there it
  # shares a unit with code that calls the host's ABI.
  local cxx flags language level
  read -ra language <<<"$(sed -n 's/^language://p' "$repo/build/core-flags.txt")"
  read -ra level <<<"$(sed -n 's/^level://p' "$repo/build/core-flags.txt")"
  flags=("${language[@]}" -I"$repo/core" -I"$repo")
  read -ra cxx <<<"${CXX:-c++}"  # CXX may carry leading arguments
  mkdir -p "$work/core"
  quiet "$work/core/unindent.log" "${cxx[@]}" "${flags[@]}" "${level[@]}" -c "$repo/core/unindent.cpp" \
    -o "$work/core/unindent.o"
  quiet "$work/core/bench.log" "${cxx[@]}" "${flags[@]}" -O2 -Wall -Wextra "$bench/unindent_throughput.cpp" \
    "$work/core/unindent.o" -o "$work/unindent_throughput"

  say "unindent of $unindent_mib MiB, $runs runs"
  local out in_bytes mem copy un over_copy over_mem
  out=$("$work/unindent_throughput" "$unindent_mib" "$runs")
  read -r in_bytes _ mem copy un over_copy over_mem <<<"$out"
  local gib="$in_bytes / 1073741824"
  row "unindent of $unindent_mib MiB of indented text, vs an owned copy" "$over_copy" "≤ 1.2×" \
    "unindent $(fmt %.1f "$(calc "$un / 1e6")") ms ($(fmt %.2f "$(calc "$gib / ($un / 1e9)")") GiB/s), copy $(fmt %.1f "$(calc "$copy / 1e6")") ms"
  row "unindent of $unindent_mib MiB of indented text, vs memcpy" "$over_mem" "—" \
    "memcpy $(fmt %.1f "$(calc "$mem / 1e6")") ms ($(fmt %.2f "$(calc "$gib / ($mem / 1e9)")") GiB/s)"
}

# ---- the run ----------------------------------------------------------------------

say "$(rustc --version), runs $runs, jobs $jobs, scratch $work"
for part in "${parts[@]}"; do
  if wants "$part"; then "$part"; fi
done

rev=$(git -C "$repo" describe --always --dirty 2>/dev/null || echo unknown)
echo
echo "unvell $rev, $(rustc --version | cut -d' ' -f1-2), median of $runs"
echo
echo "| what | ratio | goal | raw |"
echo "|---|---|---|---|"
printf '%s\n' "${rows[@]}"
echo
echo "run took $(fmt %.0f "$(since "$started")") s"
