#!/bin/sh
# Measures what each of the core's files adds to the compile of the unit
# that holds it, at its level (build/core-flags.txt), and prints the
# `costs:` line build/planner.rs deals the files into units by: the CPU
# of the file compiled alone, less that of a unit of every core header
# (the compiler's start and the headers, which every unit pays once), in
# milliseconds, the median of RUNS compiles (default 9), each counted by
# `perf stat`. Run it on
# an idle machine with the compiler the crate's users have (CXX, else
# c++), and paste the line over the old one when a file's cost moved.
set -eu
runs=${1:-9}
root=$(cd "$(dirname "$0")/.." && pwd)
core=$root/core
flags=$root/build/core-flags.txt
cxx=${CXX:-c++}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT INT TERM

value() { sed -n "s/^$1: *//p" "$flags"; }
common="$(value language) $(value unix) -w -I$core -c"
level=$(value level)
light_level=$(value light-level)
light_files=" $(value light-files) "

# Milliseconds of CPU (user and system, the compiler's children too), the
# median of the runs: a mean would take in whatever else the machine ran.
cpu() {
    i=0
    while [ "$i" -lt "$runs" ]; do
        perf stat -x, -e task-clock $cxx $common "$1" "$2" \
            -o "$scratch/unit.o" 2>&1 >/dev/null | awk -F, '/task-clock/ { print $1 }'
        i=$((i + 1))
    done | sort -n | awk '{ v[NR] = $1 } END { printf "%d", v[int((NR + 1) / 2)] + 0.5 }'
}

for header in "$core"/*.hpp; do
    echo "#include \"$(basename "$header")\""
done >"$scratch/headers.cpp"
base_level=$(cpu "$level" "$scratch/headers.cpp")
base_light=$(cpu "$light_level" "$scratch/headers.cpp")

line="costs:"
for source in "$core"/*.cpp; do
    name=$(basename "$source")
    case "$light_files" in
    *" $name "*) at=$light_level base=$base_light ;;
    *) at=$level base=$base_level ;;
    esac
    ms=$(($(cpu "$at" "$source") - base))
    [ "$ms" -ge 1 ] || ms=1
    line="$line $name=$ms"
done
echo "# a unit of the headers alone: $base_level ms at $level, $base_light ms at $light_level" >&2
echo "$line"
