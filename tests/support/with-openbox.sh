#!/bin/sh
# Runs a command on a virtual display managed by openbox, with openbox's
# settings kept out of the user's home.
#   with-openbox.sh <command> [arguments...]
set -eu

if [ -z "${KVL_WITH_OPENBOX:-}" ]; then
    export KVL_WITH_OPENBOX=1
    exec xvfb-run -a -s "-screen 0 1920x1200x24 -nolisten tcp" sh "$0" "$@"
fi

config="$(mktemp -d "${TMPDIR:-/tmp}/kvl-openbox.XXXXXX")"
XDG_CONFIG_HOME="$config" openbox --sm-disable >/dev/null 2>&1 &
openbox_pid=$!
trap 'kill "$openbox_pid" 2>/dev/null || true; rm -rf "$config"' EXIT
for _ in $(seq 1 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
    sleep 0.1
done

"$@"
