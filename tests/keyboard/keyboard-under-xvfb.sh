#!/bin/sh
# Uses the real program by key presses alone on a virtual display, signed in
# as the demo account against the stand-in service: Tab to INSTALL on
# Drumforge's library card (its focus mark in the screenshots), Ctrl+, opens
# the settings, whose controls Tab marks in turn, Escape closes them and
# gives the focus back to INSTALL, Return installs Drumforge; then Shift+Tab
# back to the Club PLUS tab, Space opens it, Tab to a video's play button,
# Return starts the video in the player, Space pauses it and Escape closes
# the player. The program starts over a damaged settings file.
#   keyboard-under-xvfb.sh <program> <kvl-prepare-root> <session helper> <folder for screenshots> [openbox]
# Needs KVL_STANDIN_STATE (the ctest fixture "standin").
set -eu

manager="${5:-}"
here="$(cd "$(dirname "$0")" && pwd)"
. "$here/../support/xvfb-window.sh"
. "$here/../support/standin-window.sh"
start_signed_in_window_test keyboardwindow "$@"
prompt="$root/private/var/db/kvl-standins/osascript-prompt"

keep_results() {
    rm -f "$prompt"
    keep_installer_logs
}

# The focus mark is a 2-pixel accent outline one pixel outside the control:
# true when both its top and bottom edge show around (x, y, w, h), leaving
# out the rounded corners.
marked() {
    top="$(count_near "$1" $(($2 + 12)) $(($3 - 3)) $(($4 - 24)) 2 15% '#ff792b')"
    bottom="$(count_near "$1" $(($2 + 12)) $(($3 + $5 + 1)) $(($4 - 24)) 2 15% '#ff792b')"
    [ "$top" -gt $(($4 - 24)) ] && [ "$bottom" -gt $(($4 - 24)) ]
}

# Presses a key (xdotool's name for it) in the window that has the focus.
press() {
    xdotool key --clearmodifiers "$1"
    sleep 0.2
}

# Presses key $1 until the control at (x, y, w, h) shows the mark, for at
# most 60 presses; the last screenshot is $shots/$2.png.
#   press_until_marked <key> <name> <x> <y> <w> <h>
press_until_marked() {
    key="$1"
    name="$2"
    shift 2
    for _ in $(seq 1 60); do
        press "$key"
        shot "$name"
        marked "$shots/$name.png" "$@" && return 0
        kill -0 "$pid" 2>/dev/null || fail "the program ended while $key moved the focus"
    done
    return 1
}

# Controls of the 1160 x 800 window: INSTALL on Drumforge's card, (W - 188,
# 77, 96, 27) of the card; the settings' scale box (548, 372, 140, 28);
# the Club PLUS tab (22, 340, 182, 40); the play button of the second video
# card, (W - 166, 150, 142, 32) of the card at y = 344 of the section.
install_button="918 $((drumforge + 77)) 96 27"
scale_box="548 372 140 28"
plus_tab="22 340 182 40"
play_button="940 640 142 32"

# A damaged settings file is noted and the program starts as without one.
mkdir -p "$XDG_CONFIG_HOME/kvl-software-center"
printf '{"language": "de", "scale": ' >"$XDG_CONFIG_HOME/kvl-software-center/settings.json"

start_program "$shots/program.log"
if [ "$manager" = openbox ]; then
    start_openbox "$root/config" "$shots/openbox.log" || fail "openbox did not start"
fi
await library signed_in || fail "the program did not start signed in (see $shots/library.png)"
xdotool windowfocus --sync "$window"

# The administrator prompt approves at once.
printf 'approve\n' >"$prompt"

# shellcheck disable=SC2086
press_until_marked Tab focus-install $install_button || fail "Tab never reached INSTALL on Drumforge's card (see $shots/focus-install.png)"

press ctrl+comma
# shellcheck disable=SC2086
press_until_marked Tab focus-settings $scale_box || fail "Tab did not reach the settings' scale box after Ctrl+, (see $shots/focus-settings.png)"
press Escape
shot settings-closed
# shellcheck disable=SC2086
marked "$shots/settings-closed.png" $install_button || fail "closing the settings did not give the focus back to INSTALL (see $shots/settings-closed.png)"

press Return
await installed drumforge_installed || fail "Return on INSTALL did not install Drumforge (see $shots/installed.png)"
[ -d "$root/Library/Audio/Plug-Ins/VST3/Drumforge.vst3" ] || fail "Drumforge's VST3 bundle was not installed"

# shellcheck disable=SC2086
press_until_marked shift+Tab focus-plus-tab $plus_tab || fail "Shift+Tab never reached the Club PLUS tab (see $shots/focus-plus-tab.png)"
press space
thumbnails_shown() {
    [ "$(spread "$1" 290 320 210 115)" -gt 60 ] && [ "$(spread "$1" 290 524 210 115)" -gt 60 ]
}
await plus-cards thumbnails_shown || fail "Space on the Club PLUS tab did not show the PLUS cards (see $shots/plus-cards.png)"
# shellcheck disable=SC2086
press_until_marked Tab focus-play $play_button || fail "Tab never reached the second video's play button (see $shots/focus-play.png)"

title="Drumforge: patrones de batería"
player=""
for _ in $(seq 1 10); do
    press Return
    for _ in $(seq 1 20); do
        player="$(xdotool search --onlyvisible --name "^$title\$" 2>/dev/null | head -n 1 || true)"
        [ -n "$player" ] && break 2
        sleep 0.1
    done
done
[ -n "$player" ] || fail "Return on the play button opened no player"
xdotool windowfocus --sync "$player"

eval "$(xdotool getwindowgeometry --shell "$player")"
video_area="0 0 $WIDTH $((HEIGHT - 96))"
video_moves() {
    window_shot "$player" "$shots/$1-a.png"
    sleep 1
    window_shot "$player" "$shots/$1-b.png"
    # shellcheck disable=SC2086
    [ "$(changed "$shots/$1-a.png" "$shots/$1-b.png" $video_area)" -gt 200 ]
}
playing=""
for _ in $(seq 1 20); do
    if video_moves playing; then playing=1; break; fi
done
[ -n "$playing" ] || fail "the player shows no moving frames (see $shots/playing-b.png)"

press space
video_moves paused && fail "Space did not pause the video (see $shots/paused-a.png, $shots/paused-b.png)"

press Escape
for _ in $(seq 1 50); do
    xdotool search --onlyvisible --name "^$title\$" >/dev/null 2>&1 || break
    sleep 0.1
done
xdotool search --onlyvisible --name "^$title\$" >/dev/null 2>&1 && fail "Escape did not close the player"
kill -0 "$pid" 2>/dev/null || fail "the program ended when the player closed"
quit_program
grep -q "settings.json is ignored: it is not a JSON object" "$shots/program.log" || fail "the damaged settings file was not noted in the log"

echo "keyboard window checks passed ${manager:-without a window manager}: INSTALL, settings, PLUS video played and paused by keys alone"
