#!/usr/bin/env bash
# Builds the repair tool, makes a sample database in a fresh temporary directory, repairs it and
# checks both new indexes. Usage: scripts/demo.sh [accounts] [logs]   (default 1000 and 5000 records)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build/release
"$root/scripts/deps.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target keldrane-reindex mkvorlane cdxcheck messages
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/bin/mkvorlane" --accounts "${1:-1000}" --logs "${2:-5000}" "$work"
echo "--- keldrane-reindex in $work"
"$build/bin/keldrane-reindex" "$work"
echo
echo "--- cdxcheck"
for table in accounts logs; do
  "$build/bin/cdxcheck" "$work/@Vorlane/$table.dbf"
done
echo
echo "--- the account of the repair (last lines of @Vorlane/reindex.log)"
tail -n 8 "$work/@Vorlane/reindex.log"
