#!/bin/sh
# Runs a command on a virtual display of its own, without a window manager
# (run_on_virtual_display: a display met by another test is left for a new
# one).
#   on-virtual-display.sh <command> [arguments...]
set -eu

. "$(cd "$(dirname "$0")" && pwd)/xvfb-window.sh"
run_on_virtual_display "" "$@"

"$@"
