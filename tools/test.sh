#!/bin/sh
# Installs what is missing from Debian's packages, builds everything and runs
# the whole test suite. Run as root on a fresh Debian 12 machine, from anywhere.
#
# Then the tests of the code that reads outside input run again in a build
# with AddressSanitizer and UndefinedBehaviorSanitizer (build/sanitize), and
# each fuzz target runs for a short while on its seeds (tests/fuzz/fuzz.sh,
# build/fuzz). KVL_QUICK_TEST=1 skips these two.
set -eu

project="$(cd "$(dirname "$0")/.." && pwd)"
build="${KVL_BUILD_DIR:-$project/build/test}"
sanitize="${KVL_SANITIZE_BUILD_DIR:-$project/build/sanitize}"

# Each stage's wall-clock time is printed when the script ends, however it ends.
stages=""
stage_started=$(date +%s)
stage_name="packages"

next_stage() {
    now=$(date +%s)
    stages="$stages$(printf '%-28s %5d s' "$stage_name" $((now - stage_started)))
"
    stage_started=$now
    stage_name="$1"
}

print_stages() {
    status=$?
    next_stage ""
    printf '\nstage times:\n%s' "$stages"
    exit $status
}
trap print_stages EXIT

"$project/tools/install-deps.sh"

next_stage "build"
cmake -S "$project" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug
cmake --build "$build"
next_stage "tests"
ctest --test-dir "$build" --output-on-failure --parallel 2 --timeout 600

[ "${KVL_QUICK_TEST:-0}" = 1 ] && exit 0

# The test programs of the parsers, the transport, the session store, the
# archive checks, the install records and the library cache, the update
# manifest and its download, the Club documents, the PLUS documents,
# thumbnails and relay, and the remembered settings file: "<folder>/<program> [filter]".
# Those that need the stand-in service are left to the normal run.
outside_input_tests="
platform/kvl_platform_tests
catalog/kvl_catalog_tests
keychain/kvl_keychain_tests
install/kvl_install_tests
installs/kvl_installs_tests
net/kvl_net_transport_tests
net/kvl_net_package_tests
net/kvl_net_api_tests
update/kvl_update_tests
update/kvl_update_transfer_tests
ui/kvl_ui_tests Club*
plus/kvl_plus_tests
plus/kvl_plus_relay_tests
keyboard/kvl_keyboard_tests RememberedChoices*:UserConfigFolder*
"
programs="$(echo "$outside_input_tests" | while read -r path filter; do
    if [ -n "$path" ]; then basename "$path"; fi
done)"

next_stage "sanitizer build"
cmake -S "$project" -B "$sanitize" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKVL_SANITIZE=ON
# shellcheck disable=SC2086
cmake --build "$sanitize" --target $programs

next_stage "sanitizer tests"
echo "$outside_input_tests" | while read -r path filter; do
    [ -n "$path" ] || continue
    echo "sanitizer build: $path ${filter:-}"
    ( cd "$sanitize/tests/$(dirname "$path")" &&
        "$sanitize/tests/$path" --gtest_brief=1 --gtest_filter="${filter:-*}" ) || exit 1
done

next_stage "fuzz build and runs"
"$project/tests/fuzz/fuzz.sh" 20
