#!/bin/sh
# Runs the program in a window. Without a display it runs under Xvfb, saves a
# screenshot once the start-up has settled, says where, and ends.
#   run-program.sh <program> <folder for the screenshot>
set -eu

program="$1"
folder="$2"

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
    exec "$program"
fi

screenshot="$folder/screenshot.png"
echo "No display: running the window under Xvfb."

xvfb-run -a -s "-screen 0 1400x1000x24" sh -c '
    "$0" &
    pid=$!
    if ! timeout 30 xdotool search --sync --onlyvisible --name "KVL Software Center" >/dev/null; then
        echo "run-program.sh: the window did not appear" >&2
        kill "$pid" 2>/dev/null
        exit 1
    fi
    # Let the start-up job (session, library, installations) finish.
    sleep 8
    import -window root "$1"
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null || true
' "$program" "$screenshot"

echo "Screenshot of the window after start-up: $screenshot"
