# Shell functions for the tests that drive the program's real window on a
# virtual display. Source this file.

# Prints the id of the program's window once it is shown and settled, or
# fails when the program (process $1) ends first or no window settles within
# 15 s. The framework replaces the window it first creates while it sets it up
# (native title bar, resizing), so an id counts only when three searches in a
# row agree.
program_window() {
    last=""
    agreed=0
    for _ in $(seq 1 150); do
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

# A screenshot of window $1 into file $2; a window that went away fails
# rather than blocking.
window_shot() {
    timeout 10 import -window "$1" "$2"
}

# Red, green and blue of the pixel at ($2, $3) of a screenshot, as "r,g,b".
pixel() {
    convert "$1" -format "%[fx:int(255*p{$2,$3}.r)],%[fx:int(255*p{$2,$3}.g)],%[fx:int(255*p{$2,$3}.b)]" info:
}
