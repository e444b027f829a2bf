#!/bin/sh
# Installs what is missing from Debian's packages, builds everything and runs
# the whole test suite. Run as root on a fresh Debian 12 machine, from anywhere.
set -eu

project="$(cd "$(dirname "$0")/.." && pwd)"
build="${KVL_BUILD_DIR:-$project/build/test}"

"$project/tools/install-deps.sh"

cmake -S "$project" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug
cmake --build "$build"
ctest --test-dir "$build" --output-on-failure --parallel 2 --timeout 600
