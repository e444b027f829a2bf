#!/bin/sh
# Runs the program in a real window on a virtual display: checks the window's
# size and title, switches sections with mouse clicks and keeps screenshots.
#   window-under-xvfb.sh <program> <folder for screenshots>
set -eu

program="$1"
shots="$2"
. "$(cd "$(dirname "$0")/../support" && pwd)/xvfb-window.sh"
run_on_virtual_display "" "$@"

mkdir -p "$shots"
prepare_offline_mac es_ES.UTF-8

rm -f "$shots/program.log"
start_program "$shots/program.log"

xdotool getwindowname "$window" | grep -qx 'KVL Software Center' || fail "wrong title"

geometry="$(xdotool getwindowgeometry --shell "$window")"
eval "$geometry"
[ "$WIDTH" = 1160 ] && [ "$HEIGHT" = 800 ] || fail "window is ${WIDTH}x${HEIGHT}, expected 1160x800"
# Centred on the 1920 x 1200 screen.
[ "$X" = 380 ] && [ "$Y" = 200 ] || fail "window at $X,$Y, expected centred at 380,200"

# The tab marker is accent orange at 80 % over the sidebar; no marker is the sidebar colour.
is_marker() {
    r="${1%%,*}"
    [ "$r" -gt 200 ]
}

# Lets the view repaint after a click, then takes a screenshot.
settled_shot() {
    sleep 0.4
    shot "$1"
}

settled_shot library
is_marker "$(pixel "$shots/library.png" 13 200)" || fail "no tab marker at My library"

# Free and demos tab: (22, 236, 182, 40) in the window.
xdotool mousemove --window "$window" 113 256 click 1
settled_shot free
is_marker "$(pixel "$shots/free.png" 13 250)" || fail "the marker did not move to Free and demos"
is_marker "$(pixel "$shots/free.png" 13 200)" && fail "the marker stayed at My library"

# Club PLUS tab: (22, 340, 182, 40).
xdotool mousemove --window "$window" 113 360 click 1
settled_shot plus
is_marker "$(pixel "$shots/plus.png" 13 350)" || fail "the marker did not move to Club PLUS"

# The gear opens the settings overlay, which dims the sidebar.
xdotool mousemove --window "$window" 1131 27 click 1
settled_shot settings
sidebar="$(pixel "$shots/settings.png" 5 600)"
[ "${sidebar%%,*}" -lt 12 ] || fail "the settings overlay did not dim the view ($sidebar)"

kill -0 "$pid" 2>/dev/null || fail "the program ended while being used"

# A second ordinary start for the same emulated Mac, even under another
# spelling of its folder, ends by itself and leaves the running one alone;
# a preview renders beside it.
timeout 20 "$program" >"$shots/second-start.log" 2>&1 || fail "a second start did not end by itself"
ln -s "$root" "$root.link"
KVL_PLATFORM_ROOT="$root.link/Users/.." timeout 20 "$program" >>"$shots/second-start.log" 2>&1 || fail "a start through a link to the root did not end by itself"
rm -f "$root.link"
[ "$(xdotool search --onlyvisible --name '^KVL Software Center$' | wc -l)" = 1 ] || fail "a second window opened"

# Another emulated Mac is another program: it opens a window of its own.
other_root="$root/other-mac"
KVL_PLATFORM_ROOT="$other_root" "$program" >"$shots/other-root.log" 2>&1 &
other_pid=$!
opened=""
for _ in $(seq 1 150); do
    [ "$(xdotool search --onlyvisible --name '^KVL Software Center$' | wc -l)" = 2 ] && opened=1 && break
    kill -0 "$other_pid" 2>/dev/null || break
    sleep 0.1
done
kill "$other_pid" 2>/dev/null || true
wait "$other_pid" 2>/dev/null || true
[ -n "$opened" ] || fail "a program for another emulated Mac did not open its window"
rm -f "$shots/preview.png"
timeout 30 "$program" --render="$shots/preview.png" >"$shots/preview.log" 2>&1 || fail "the preview failed beside the running program"
[ "$(identify -format '%wx%h' "$shots/preview.png")" = 1160x800 ] || fail "the preview is not a 1160 x 800 PNG"
kill -0 "$pid" 2>/dev/null || fail "the first program ended when others were started"

echo "window checks passed"
