#!/usr/bin/env bash
# Installs what building and testing need, when it is missing: compilers, CMake, Ninja, GoogleTest,
# Debian's python3-dbf, which the interoperability tests use as an independent reader and writer, and
# man-db with groff, with which the install test renders the manual pages.
set -euo pipefail
need=()
for pkg in cmake ninja-build g++ clang libclang-rt-14-dev libgtest-dev python3-dbf man-db groff-base; do
  dpkg -s "$pkg" >/dev/null 2>&1 || need+=("$pkg")
done
if ((${#need[@]})); then
  sudo_cmd=()
  [ "$(id -u)" = 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${need[@]}"
fi
