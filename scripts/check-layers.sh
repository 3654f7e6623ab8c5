#!/usr/bin/env bash
# Fails when an include points up a layer, when a library's CMake dependencies do, or when code above
# the engine includes a file-format header.
#
# The layers, lowest first: platform, engine, app, table, db, repair (the tools under tools/ sit on
# top). A file in src/<layer>/ may include "<other>/..." only for a layer at or below its own, and
# keldrane_library(<layer> ... DEPS ...) in CMakeLists.txt may name only layers below it. The record,
# memo and index formats are owned by the engine: dbf_format.h, memo_format.h and index/cdx_format.h
# are included from src/engine/ (and tools that inspect files) only, never from src/app, src/table,
# src/db or src/repair.
# Usage: scripts/check-layers.sh [tree-root]   (default: this tree; it needs src/ and CMakeLists.txt)
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
src=$root/src

layers=(platform engine app table db repair)
declare -A rank
for i in "${!layers[@]}"; do rank[${layers[$i]}]=$i; done

include_re='^[[:space:]]*#[[:space:]]*include[[:space:]]*"([a-z_]+)/[^"]*"'
format_re='^[[:space:]]*#[[:space:]]*include[[:space:]]*"engine/(dbf_format|memo_format|index/cdx_format)\.h"'

status=0
for layer in "${layers[@]}"; do
  [ -d "$src/$layer" ] || continue
  while IFS= read -r -d '' file; do
    rel=${file#"$src"/}
    while IFS= read -r hit; do
      [ -n "$hit" ] || continue
      line=${hit%%:*}
      text=${hit#*:}
      [[ $text =~ $include_re ]] || continue
      target=${BASH_REMATCH[1]}
      [ -n "${rank[$target]+x}" ] || continue
      if [ "${rank[$target]}" -gt "${rank[$layer]}" ]; then
        echo "$rel:$line:$text: $layer includes from $target, a layer above it"
        status=1
      fi
      if [ "${rank[$layer]}" -gt "${rank[engine]}" ] && [[ $text =~ $format_re ]]; then
        echo "$rel:$line:$text: file format header above the engine"
        status=1
      fi
    done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" || true)
  done < <(find "$src/$layer" -type f \
             \( -name '*.h' -o -name '*.hpp' -o -name '*.cpp' -o -name '*.cc' -o -name '*.c' \) -print0)
done

# keldrane_library(name DIRS ... DEPS a b c): every dependency a layer below name.
if [ -f "$root/CMakeLists.txt" ]; then
  while IFS= read -r decl; do
    words=$(sed -E 's/^[[:space:]]*keldrane_library\(([^)]*)\).*/\1/' <<<"$decl")
    read -r -a parts <<<"$words"
    name=${parts[0]}
    [ -n "${rank[$name]+x}" ] || continue
    in_deps=0
    for w in "${parts[@]:1}"; do
      case $w in
        DEPS) in_deps=1 ;;
        DIRS) in_deps=0 ;;
        *)
          if [ "$in_deps" -eq 1 ] && [ -n "${rank[$w]+x}" ] && [ "${rank[$w]}" -ge "${rank[$name]}" ]; then
            echo "CMakeLists.txt: library $name depends on $w, which is not below it"
            status=1
          fi
          ;;
      esac
    done
  done < <(grep -E '^[[:space:]]*keldrane_library\(' "$root/CMakeLists.txt")
fi

if [ "$status" -ne 0 ]; then
  echo "layers violated: platform -> engine -> app -> table -> db -> repair; formats stay in the engine" >&2
fi
exit "$status"
