#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for the given number of seconds (default 20).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-20}
ls "$root"/tests/fuzz/*_fuzz.cpp >/dev/null 2>&1 || exit 0
build=$root/build/fuzz
# -O1: the checks stay (assertions, sanitizers), and each run costs a fraction of an unoptimised one.
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  "-DCMAKE_CXX_FLAGS_DEBUG=-g -O1" "-DCMAKE_C_FLAGS_DEBUG=-g -O1" \
  -DKELDRANE_SANITIZE=ON -DKELDRANE_FUZZ=ON -DKELDRANE_TESTS=OFF >/dev/null
cmake --build "$build"
for src in "$root"/tests/fuzz/*_fuzz.cpp; do
  name=$(basename "$src" .cpp)
  corpus=$build/corpus/$name
  mkdir -p "$corpus"
  seeds=()
  [ -d "$root/tests/fuzz/seeds/$name" ] && seeds=("$root/tests/fuzz/seeds/$name")
  echo "fuzzing $name for ${seconds}s"
  (cd "$build" && "$build/bin/$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
     "$corpus" "${seeds[@]}" 2>&1 | tail -n 3)
done
