#!/bin/sh
# Runs a command on a virtual display managed by openbox, with openbox's
# settings kept out of the user's home.
#   with-openbox.sh <command> [arguments...]
set -eu

. "$(cd "$(dirname "$0")" && pwd)/xvfb-window.sh"
run_on_virtual_display "" "$@"

config="$(mktemp -d "${TMPDIR:-/tmp}/kvl-openbox.XXXXXX")"
trap 'stop_openbox; rm -rf "$config"' EXIT
start_openbox "$config" "$config/openbox.log" || fail "openbox did not start"

"$@"
