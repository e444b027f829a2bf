#!/bin/sh
# Runs a command on a virtual display managed by openbox, with openbox's
# settings kept out of the user's home.
#   with-openbox.sh <command> [arguments...]
set -eu

if [ -z "${KVL_WITH_OPENBOX:-}" ]; then
    export KVL_WITH_OPENBOX=1
    exec xvfb-run -a -s "-screen 0 1920x1200x24 -nolisten tcp" sh "$0" "$@"
fi

. "$(cd "$(dirname "$0")" && pwd)/xvfb-window.sh"
root="$(mktemp -d "${TMPDIR:-/tmp}/kvl-openbox.XXXXXX")"
trap 'stop_openbox; rm -rf "$root"' EXIT
start_openbox /dev/null

"$@"
