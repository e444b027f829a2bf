#!/bin/sh
# Installs what is missing from Debian's packages, builds everything and runs
# the whole test suite. Run as root on a fresh Debian 12 machine, from anywhere.
#
# Then the tests of the code that reads outside input run again in a build
# with AddressSanitizer and UndefinedBehaviorSanitizer (build/sanitize), and
# each fuzz target runs for a short while on its seeds (tests/fuzz/fuzz.sh).
# KVL_QUICK_TEST=1 skips these two.
set -eu

project="$(cd "$(dirname "$0")/.." && pwd)"
build="${KVL_BUILD_DIR:-$project/build/test}"
sanitize="${KVL_SANITIZE_BUILD_DIR:-$project/build/sanitize}"

"$project/tools/install-deps.sh"

cmake -S "$project" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug
cmake --build "$build"
ctest --test-dir "$build" --output-on-failure --parallel 2 --timeout 600

[ "${KVL_QUICK_TEST:-0}" = 1 ] && exit 0

# The test programs of the parsers, the transport, the session store, the
# archive checks and the update manifest, each run whole.
outside_input_tests="
  platform/kvl_platform_tests
  catalog/kvl_catalog_tests
  keychain/kvl_keychain_tests
  install/kvl_install_tests
  net/kvl_net_transport_tests
  net/kvl_net_api_tests
  update/kvl_update_tests
"
cmake -S "$project" -B "$sanitize" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKVL_SANITIZE=ON
# shellcheck disable=SC2086
cmake --build "$sanitize" --target $(for t in $outside_input_tests; do basename "$t"; done)

for t in $outside_input_tests; do
    echo "sanitizer build: $t"
    ( cd "$sanitize/tests/$(dirname "$t")" && "$sanitize/tests/$t" --gtest_brief=1 )
done

"$project/tests/fuzz/fuzz.sh" 20
