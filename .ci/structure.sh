#!/usr/bin/env bash
# Structure checks of the core and the model host that no compiler makes:
# every include runs down the layers of core/README.md (that file says how
# its list reads). Prints each fault and fails when there is one.
set -euo pipefail
cd "$(dirname "$0")/.."

faults=0
fault() {
  echo "$1"
  faults=$((faults + 1))
}

# The layers, top first: `model/model`, `expand`, ..., `abi.h`, `text`.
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

if ((faults > 0)); then
  echo "$faults structure faults"
  exit 1
fi
