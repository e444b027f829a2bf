# Shell functions for the tests that drive the program's real window on a
# virtual display. Source this file, then set:
#   program   the program to start
#   shots     the folder for screenshots
# start_program sets pid and window.

pid=""
window=""

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# Runs the calling script again on a 1920 x 1200 virtual display, with the
# same arguments, inside a throwaway Secret Service when $1 names
# run-with-keyring.sh (empty: none). The keyring session clears DISPLAY, so
# the display starts inside it. Returns when the script already runs there.
# xvfb-run takes the first display number without a server from where it is
# told to start, here from one that the script's process number picks; two of
# them starting at once can still take the same one, and then one script's
# clients meet the other's server, which turns them away or goes away when the
# other script ends. Such a script ends with status 75 and runs again on
# another display.
#   run_on_virtual_display <keyring script or ""> "$@"
run_on_virtual_display() {
    if [ -n "${KVL_ON_VIRTUAL_DISPLAY:-}" ]; then
        xdpyinfo >/dev/null 2>&1 || { echo "the display $DISPLAY is another test's; trying again" >&2; exit 75; }
        return 0
    fi
    keyring="$1"
    shift
    export KVL_ON_VIRTUAL_DISPLAY=1
    screen="-screen 0 1920x1200x24 -nolisten tcp"
    for attempt in 1 2 3; do
        status=0
        first="$((100 + ($$ + attempt * 271) % 800))"
        if [ -n "$keyring" ]; then
            sh "$keyring" xvfb-run -a -n "$first" -s "$screen" sh "$0" "$@" || status=$?
        else
            xvfb-run -a -n "$first" -s "$screen" sh "$0" "$@" || status=$?
        fi
        [ "$status" -eq 75 ] || exit "$status"
    done
    exit "$status"
}

# Starts openbox on the display, its settings in folder $1 rather than the
# user's home and its output in file $2, and waits until it manages windows.
# prepare_mac's exit trap stops it. A display that went away since the
# script's start (see run_on_virtual_display) makes the script run again.
start_openbox() {
    mkdir -p "$1"
    XDG_CONFIG_HOME="$1" openbox --sm-disable >"$2" 2>&1 &
    openbox_pid=$!
    for _ in $(seq 1 100); do
        xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && return 0
        if ! kill -0 "$openbox_pid" 2>/dev/null && grep -q "Failed to open the display" "$2"; then
            echo "the display $DISPLAY went away; trying again" >&2
            exit 75
        fi
        sleep 0.1
    done
    return 1
}

stop_openbox() {
    if [ -n "${openbox_pid:-}" ]; then
        kill "$openbox_pid" 2>/dev/null || true
        wait "$openbox_pid" 2>/dev/null || true
        openbox_pid=""
    fi
}

# Prints the id of the program's window once it is shown and settled, or
# fails when the program (process $1) ends first or no window settles within
# 30 s (a loaded machine starts it slowly). The framework replaces the window
# it first creates while it sets it up (native title bar, resizing), so an id
# counts only when three searches in a row agree.
program_window() {
    last=""
    agreed=0
    for _ in $(seq 1 300); do
        kill -0 "$1" 2>/dev/null || return 1
        found="$(xdotool search --onlyvisible --name '^KVL Software Center$' 2>/dev/null | head -n 1 || true)"
        if [ -n "$found" ] && [ "$found" = "$last" ]; then
            agreed=$((agreed + 1))
        else
            agreed=0
        fi
        last="$found"
        if [ "$agreed" -ge 2 ]; then
            echo "$found"
            return 0
        fi
        sleep 0.1
    done
    return 1
}

# Starts the program with its output added to file $1, and waits for its window.
start_program() {
    "$program" >>"$1" 2>&1 &
    pid=$!
    window="$(program_window "$pid")" && return 0
    if ! xdpyinfo >/dev/null 2>&1; then
        echo "the display $DISPLAY went away; trying again" >&2
        exit 75
    fi
    fail "no settled window titled 'KVL Software Center'"
}

# A fresh folder for the emulated Mac, named by KVL_PLATFORM_ROOT ($root),
# and the interface language $1. When the script exits, the program is
# stopped, keep_results runs if the script defines it, openbox stops if it
# was started, and the folder goes.
prepare_mac() {
    root="$(mktemp -d "${TMPDIR:-/tmp}/kvl-window.XXXXXX")"
    trap 'stop_program; if command -v keep_results >/dev/null; then keep_results; fi; stop_openbox; rm -rf "$root" ${own_runtime:-}' EXIT
    export KVL_PLATFORM_ROOT="$root"
    # The program's instance lock lives in the user's runtime folder; without
    # one it would fall back to the real home's cache.
    if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
        own_runtime="$(mktemp -d "${TMPDIR:-/tmp}/kvl-runtime.XXXXXX")"
        export XDG_RUNTIME_DIR="$own_runtime"
    fi
    # The choices the program remembers (language, scale) stay in it too.
    export XDG_CONFIG_HOME="$root/user-config"
    export LANG="$1"
    unset LC_ALL LC_MESSAGES || true
}

# A fresh emulated Mac (prepare_mac, locale $1) whose program reaches
# nothing: its service address is a closed loopback port and no desktop
# keyring answers.
prepare_offline_mac() {
    prepare_mac "$1"
    export KVL_CENTER_API_URL="https://127.0.0.1:9/wp-json/kvl-center/v1"
    export DBUS_SESSION_BUS_ADDRESS="unix:path=$root/no-bus"
}

# Quits the way the application's quit command does, and waits for the end.
quit_program() {
    kill -INT "$pid"
    for _ in $(seq 1 100); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -0 "$pid" 2>/dev/null && fail "the program did not quit"
    wait "$pid" || fail "the program quit with status $?"
    pid=""
}

# Ends a program still running, for a test's exit trap.
stop_program() {
    if [ -n "$pid" ]; then
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
        pid=""
    fi
}

# A screenshot of window $1 into file $2; a window that went away fails
# rather than blocking.
window_shot() {
    timeout 10 import -window "$1" "$2"
}

# A screenshot of the program's window into $shots/$1.png.
shot() {
    window_shot "$window" "$shots/$1.png"
}

# Takes screenshots $shots/$1.png until a predicate of the latest holds, for
# up to 30 s; fails when the program ends meanwhile.
#   await <name> <predicate command...>
await() {
    name="$1"
    shift
    for _ in $(seq 1 120); do
        shot "$name"
        "$@" "$shots/$name.png" && return 0
        kill -0 "$pid" 2>/dev/null || fail "the program ended while waiting for $name"
        sleep 0.25
    done
    return 1
}

# Red, green and blue of the pixel at ($2, $3) of a screenshot, as "r,g,b".
pixel() {
    convert "$1" -format "%[fx:int(255*p{$2,$3}.r)],%[fx:int(255*p{$2,$3}.g)],%[fx:int(255*p{$2,$3}.b)]" info:
}

# How many pixels of a screenshot's rectangle (x, y, w, h) are near a colour:
#   count_near <png> <x> <y> <w> <h> <fuzz> <colour>
count_near() {
    convert "$1" -crop "${4}x${5}+${2}+${3}" +repage -fuzz "$6" \
        -fill black +opaque "$7" -fill white -opaque "$7" \
        -format "%[fx:int(mean*w*h+0.5)]" info:
}

# The sign-out button sits at (22, H - 72, 182, 36) only while signed in;
# its border shows at its left edge over the sidebar.
signed_in() {
    y=$(($(identify -format %h "$1") - 54))
    [ "$(pixel "$1" 22 "$y")" != "$(pixel "$1" 12 "$y")" ]
}

signed_out() {
    ! signed_in "$1"
}

# Standard deviation of the grey values of a screenshot's rectangle
# (x, y, w, h), in thousandths: 0 for a plain area.
spread() {
    convert "$1" -crop "${4}x${5}+${2}+${3}" +repage -colorspace Gray -format "%[fx:int(1000*standard_deviation)]" info:
}

# How many pixels of a rectangle (x, y, w, h) differ between two screenshots.
changed() {
    convert "$1" -crop "${5}x${6}+${3}+${4}" +repage "$shots/crop-a.png"
    convert "$2" -crop "${5}x${6}+${3}+${4}" +repage "$shots/crop-b.png"
    compare -metric AE -fuzz 4% "$shots/crop-a.png" "$shots/crop-b.png" null: 2>&1 || true
}
