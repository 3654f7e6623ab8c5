#!/usr/bin/env bash
# Fails when a source file outside src/platform/ reaches the operating system directly: includes
# <fcntl.h>, <unistd.h>, <dirent.h> or a <sys/...> header, or mentions errno. Everything the program
# needs from the system goes through src/platform/platform.h.
# Usage: scripts/check-platform-boundary.sh [source-root]   (default: the src/ folder of this tree)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
src=${1:-$root/src}

include_re='^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"](fcntl\.h|unistd\.h|dirent\.h|sys/[^>"]*)[>"]'
errno_re='(^|[^[:alnum:]_])errno([^[:alnum:]_]|$)'

status=0
while IFS= read -r -d '' file; do
  rel=${file#"$src"/}
  if hits=$(grep -nE "$include_re" "$file"); then
    while IFS= read -r hit; do
      echo "$rel:$hit: operating-system header outside src/platform/"
    done <<<"$hits"
    status=1
  fi
  if hits=$(grep -nE "$errno_re" "$file"); then
    while IFS= read -r hit; do
      echo "$rel:$hit: errno outside src/platform/"
    done <<<"$hits"
    status=1
  fi
done < <(find "$src" -path "$src/platform" -prune -o -type f \
           \( -name '*.h' -o -name '*.hpp' -o -name '*.cpp' -o -name '*.cc' -o -name '*.c' \) -print0)

if [ "$status" -ne 0 ]; then
  echo "platform boundary violated: use src/platform/platform.h instead" >&2
fi
exit "$status"
