#!/bin/sh
# Runs the program in a window. Without a display it runs under Xvfb, saves a
# screenshot once the start-up has settled, says where, and ends; the
# program's output then goes to a log file beside the screenshot, since the
# windowing layer reports many harmless X errors on the virtual display.
#   run-program.sh <program> <folder for the screenshot>
set -eu

program="$1"
folder="$2"

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
    exec "$program"
fi

screenshot="$folder/screenshot.png"
log="$folder/program.log"
echo "No display: running the window under Xvfb (program output: $log)."

xvfb-run -a -s "-screen 0 1400x1000x24" sh -c '
    "$0" >"$2" 2>&1 &
    pid=$!
    if ! timeout 30 xdotool search --sync --onlyvisible --name "KVL Software Center" >/dev/null; then
        echo "run-program.sh: the window did not appear; see $2" >&2
        kill "$pid" 2>/dev/null
        exit 1
    fi
    # Let the start-up job (session, library, installations) finish.
    sleep 8
    import -window root "$1"
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null || true
' "$program" "$screenshot" "$log"

echo "Screenshot of the window after start-up: $screenshot"
echo "The program's output: $log"
