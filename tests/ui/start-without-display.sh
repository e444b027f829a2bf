#!/bin/sh
# A normal start with no display to show the window on ends at once with one
# line that says so and how to run under a virtual display, and a non-zero
# status, before it touches the emulated Mac.
#   start-without-display.sh <program>
set -eu

program="$1"
work="$(mktemp -d "${TMPDIR:-/tmp}/kvl-no-display.XXXXXX")"
trap 'rm -rf "$work"' EXIT
export KVL_PLATFORM_ROOT="$work/mac"

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

check() {
    status=0
    timeout 20 env "$@" "$program" >"$work/out" 2>"$work/err" || status=$?
    [ "$status" -ne 0 ] || fail "$*: the program ended with status 0"
    [ "$status" -ne 124 ] || fail "$*: the program did not end by itself"
    [ "$status" -lt 128 ] || fail "$*: the program was ended by signal $((status - 128))"
    [ "$(wc -l <"$work/err")" -eq 1 ] || fail "$*: expected one line, got: $(cat "$work/err")"
    grep -q "no display is available" "$work/err" || fail "$*: the line does not say why: $(cat "$work/err")"
    grep -q "xvfb-run" "$work/err" || fail "$*: the line does not say how to run it: $(cat "$work/err")"
    [ ! -s "$work/out" ] || fail "$*: unexpected output: $(cat "$work/out")"
    [ ! -e "$KVL_PLATFORM_ROOT" ] || fail "$*: the emulated Mac was prepared"
}

# A display nobody serves.
check DISPLAY=:64999
# No DISPLAY at all: the framework would try ":0", so only where nothing is there.
[ -e /tmp/.X11-unix/X0 ] || check -u DISPLAY

echo "start without display checks passed"
