#!/usr/bin/env bash
# Builds everything with warnings as errors under AddressSanitizer and UndefinedBehaviorSanitizer and
# runs every test; then builds the Release configuration as it ships (optimised, no sanitizers) and
# runs every test again there; then runs each fuzz target for a short while.
# Usage: scripts/test.sh [build-dir [release-build-dir]] (the Release build defaults to build-dir-release)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/ci}
release=${2:-$build-release}
"$root/scripts/deps.sh"
"$root/scripts/check-platform-boundary.sh" "$root/src"
"$root/scripts/check-layers.sh" "$root"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKELDRANE_SANITIZE=ON
cmake --build "$build"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
(cd "$build" && ctest --output-on-failure -j "$(nproc)")
# What users run: the optimiser may break what the checked build hides, so the same tests run there.
cmake -S "$root" -B "$release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKELDRANE_SANITIZE=OFF
cmake --build "$release"
(cd "$release" && ctest --output-on-failure -j "$(nproc)")
"$root/scripts/fuzz.sh" "${FUZZ_SECONDS:-20}"
