#!/bin/sh
# Runs the program in a real window under a window manager (openbox), which
# gives it a title bar and borders: the window's size limits hold for the
# content, 980 x 720 to 1800 x 1200, whatever the frame adds around it.
#   limits-under-openbox.sh <program> <folder for screenshots>
set -eu

program="$1"
shots="$2"
. "$(cd "$(dirname "$0")/../support" && pwd)/xvfb-window.sh"
run_on_virtual_display "" "$@"

mkdir -p "$shots"
prepare_offline_mac en_US.UTF-8

start_openbox "$root/config" "$shots/openbox.log" || fail "openbox did not start"

rm -f "$shots/program.log"
start_program "$shots/program.log"

# The frame: openbox reports its extents on the window.
extents=""
for _ in $(seq 1 50); do
    extents="$(xprop -id "$window" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.* = //p')"
    [ -n "$extents" ] && break
    sleep 0.1
done
[ -n "$extents" ] || fail "the window got no frame"

content_size() {
    eval "$(xdotool getwindowgeometry --shell "$window")"
    echo "${WIDTH}x${HEIGHT}"
}

# Asks for a size and waits for the content to settle on the expected one.
# The request is repeated each second: one that reaches the window manager
# while it is still taking the new window in is dropped, which a loaded
# machine makes likely.
expect_size_after() {
    for attempt in $(seq 0 99); do
        [ $((attempt % 10)) -eq 0 ] && xdotool windowsize "$window" "$1" "$2"
        [ "$(content_size)" = "$3" ] && return 0
        sleep 0.1
    done
    fail "asked for $1 x $2, the content is $(content_size), expected $3 (frame $extents)"
}

expect_size_after 500 400 980x720
expect_size_after 3000 3000 1800x1200
expect_size_after 1200 900 1200x900
shot resized

kill -0 "$pid" 2>/dev/null || fail "the program ended while being resized"
echo "window limits under openbox passed (frame $extents)"
