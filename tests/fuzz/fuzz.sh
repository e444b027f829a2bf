#!/bin/sh
# Builds the libFuzzer targets with clang in build/fuzz, writes their seed
# corpora (build/fuzz/seeds) and runs each target for the given number of
# seconds, one after another, on one core. A finding is kept in
# build/fuzz/findings/<target> and makes the script fail.
#
#   tests/fuzz/fuzz.sh [seconds] [target...]     (default 20 s; default targets: all)
#
# Inputs that reach new code are kept in build/fuzz/corpus/<target>, so a
# later run goes on from there.
set -eu

project="$(cd "$(dirname "$0")/../.." && pwd)"
build="${KVL_FUZZ_BUILD_DIR:-$project/build/fuzz}"
seconds="${1:-20}"
[ $# -gt 0 ] && shift
targets="${*:-plist json manifest zip plus_catalog plus_access thumbnail relay club}"

mkdir -p "$build"
cmake -S "$project" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
    -DKVL_FUZZ=ON -DKVL_WERROR=OFF -DKVL_PRECOMPILED_HEADERS=OFF > "$build/configure.log" 2>&1 || { cat "$build/configure.log"; exit 1; }
cmake --build "$build" --target kvl_fuzz

rm -rf "$build/seeds"
"$build/tests/fuzz/kvl_fuzz_seeds" "$build/seeds"

failed=""
for target in $targets; do
    corpus="$build/corpus/$target"
    findings="$build/findings/$target"
    log="$build/fuzz-$target.log"
    mkdir -p "$corpus" "$findings"

    # A single input that takes seconds is a hang, and is reported as one.
    if "$build/tests/fuzz/kvl_fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$findings/" "$corpus" "$build/seeds/$target" > "$log" 2>&1; then
        echo "fuzz $target: $(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$') executions in ${seconds} s, no finding"
    else
        tail -n 60 "$log"
        echo "fuzz $target: FAILED, input kept in $findings"
        failed="$failed $target"
    fi
done

[ -z "$failed" ] || { echo "fuzz targets with findings:$failed"; exit 1; }
