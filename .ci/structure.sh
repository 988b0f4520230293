#!/usr/bin/env bash
# Structure checks of the core and the model host that no compiler makes:
# every include runs down the layers of core/README.md (that file says how
# its list reads), each text of core/messages.hpp is written there alone
# (that file says how its rows read), the release goes through the core
# as one value, UTF-8 is encoded in one place, and only tokens.* asks the
# host and only emit.cpp hands it the expansion. Prints each fault and
# fails when there is one.
set -euo pipefail
cd "$(dirname "$0")/.."

faults=0
fault() {
  echo "$1"
  faults=$((faults + 1))
}

# The layers, top first: `model/model`, `expand`, ..., `abi.h`, `base`.
layers=()
while read -r name _; do
  [[ -n $name && $name != '```' ]] && layers+=("$name")
done < <(sed -n '/^<!-- layers -->$/,/^<!-- layers -->$/p' core/README.md | grep -v '^<!--')

# The layer of a file: its path under the repository without the
# extension, or its name for a core file (abi.h keeps its own).
layer_of() {
  local path=$1 name
  name=${path#core/}
  [[ $name == abi.h ]] || name=${name%.*}
  for i in "${!layers[@]}"; do
    [[ ${layers[$i]} == "$name" ]] && { echo "$i"; return; }
  done
  echo -1
}

for file in core/*.h core/*.hpp core/*.cpp core/*.inc model/*; do
  own=$(layer_of "$file")
  if ((own < 0)); then
    fault "$file: in no layer of core/README.md"
    continue
  fi
  dir=$(dirname "$file")
  while IFS= read -r line; do
    target=${line#*\"}
    target=${target%%\"*}
    # core/ includes its neighbours by name, model/ everything by path.
    [[ $target == */* ]] || target=$dir/$target
    below=$(layer_of "$target")
    if ((below < 0)); then
      fault "$file: includes $target, in no layer of core/README.md"
    elif ((below < own)); then
      fault "$file: includes $target, which is above it in core/README.md"
    fi
  done < <(grep -E '^#include "' "$file" || true)
done

# Each text of core/messages.hpp is written there only: no other file of
# the core holds a string literal that starts as a row's text, or as a
# piece of it between its `…`s (12 bytes or more), once literals written
# side by side are joined as the compiler joins them; comments may quote
# a text.
declare -A flat
for file in core/*.h core/*.hpp core/*.cpp; do
  [[ $file == core/messages.hpp ]] && continue
  flat[$file]=$(sed 's|//.*||' "$file" | tr '\n' ' ' | sed 's/" *"//g')
done
ellipsis=$'\u2026'
while IFS= read -r text; do
  rest=$text
  while :; do
    piece=${rest%%"$ellipsis"*}
    if ((${#piece} >= 12)); then
      for file in "${!flat[@]}"; do
        if [[ ${flat[$file]} == *"\"$piece"* ]]; then
          fault "$file: writes again a text of core/messages.hpp: \"$piece\""
        fi
      done
    fi
    [[ $rest == *"$ellipsis"* ]] || break
    rest=${rest#*"$ellipsis"}
  done
done < <(sed -n 's/^ *{\(MessageId\|DetailId\|InvariantId\)::[A-Za-z]*, "\(\([^"\\]\|\\.\)*\)".*/\2/p' core/messages.hpp)

# The release is one value, `Release`, made once in `unvell_expand` from
# the number the host gives: no other function of the core takes that
# number.
while IFS=: read -r file line text; do
  [[ $file == core/expand.cpp && ($text == *"unvell_expand("* || $text == *"Release(rustc_minor)"*) ]] &&
    continue
  fault "$file:$line: takes the release as a bare number, not as a Release"
done < <(grep -n 'rustc_minor' core/*.hpp core/*.cpp || true)

# UTF-8 is encoded, and a continuation byte told, in core/unicode.hpp
# alone: no lead byte made by hand (`0xC0 | ...`), no `& 0xC0) == 0x80`
# anywhere else in the C++ of the project.
while IFS=: read -r file line _; do
  fault "$file:$line: UTF-8 by hand, where core/unicode.hpp has it"
done < <(grep -nE '0x[cCeEfF]0 *\||& *0x[cC]0\) *[!=]= *0x80' core/*.hpp core/*.cpp model/*.cpp model/*.hpp \
  fuzz/*.cpp fuzz/*.hpp tests/unit/*.cpp tests/unit/*.hpp tests/*/*.cpp tests/*/*.hpp bench/*.cpp 2>/dev/null |
  grep -v '^core/unicode.hpp:' || true)

# Only tokens.* asks the host and only emit.cpp hands it the expansion
# (`unvell_emit`): no other file of the core calls a function of abi.h
# (`unvell_expand`, the entry the host calls, is defined in expand.cpp).
while IFS=: read -r file line _; do
  fault "$file:$line: calls the host's ABI, which only tokens.* and emit.cpp do"
done < <(grep -nE '\bunvell_[a-z_]+ *\(' core/*.hpp core/*.cpp |
  grep -vE '^core/(abi\.h|tokens\.hpp|tokens\.cpp|emit\.cpp):' |
  grep -v 'extern "C" void unvell_expand(' || true)

if ((faults > 0)); then
  echo "$faults structure faults"
  exit 1
fi
