#!/bin/sh
# Plays a PLUS video through the real windows on a virtual display, against
# the stand-in account service and a throwaway Secret Service. The demo
# account (Club plan "plus") opens Club PLUS and sees the cards with their
# thumbnails; play opens the player window, whose video area shows moving
# frames; a click on the seek bar jumps there; the play button pauses (its
# caption changes and the frames stand still) and resumes; then the player
# is closed: with openbox (started after the program) by the close button
# of its title bar, without a window manager by signing out. A second start
# with the media endpoint failing shows the failure text and Retry, and
# Retry plays once the endpoint works again. The program quits with status 0
# both times.
#   plus-under-xvfb.sh <program> <kvl-prepare-root> <session helper> <folder for screenshots> [openbox]
# Needs KVL_STANDIN_STATE (the ctest fixture "standin").
set -eu

manager="${5:-}"
here="$(cd "$(dirname "$0")" && pwd)"
. "$here/../support/xvfb-window.sh"
. "$here/../support/standin-window.sh"
start_signed_in_window_test pluswindow "$@"

media_fault() {
    curl -sS --fail -o /dev/null --cacert "$state/ca.pem" -H 'Content-Type: application/json' \
        -d "{\"scope\": \"$scope\", \"media\": \"$1\"}" "$site/__control/plus" || fail "the media endpoint could not be switched to $1"
}

# The section starts at (260, 146) of the main window; its cards are 204
# high from y = 140, with the thumbnail frame at (18, 26, 236, 133) and the
# play button at (W - 166, 150, 142, 32), W = 846. The second card holds the
# 30-second video that is played.
title="Drumforge: patrones de batería"
thumbnails_shown() {
    [ "$(spread "$1" 290 320 210 115)" -gt 60 ] && [ "$(spread "$1" 290 524 210 115)" -gt 60 ]
}

# The player's layout from its size (it opens at 1000 x 680): the video
# area above the 96-pixel control bar; the seek bar (16, V + 8, W - 177, 26)
# below it, V the video area's height; the play button (16, H - 44, 110,
# 36); the retry button 140 x 30, centred, 70 pixels above the control bar;
# the status text inset 50 pixels within the video area.
player_layout() {
    eval "$(xdotool getwindowgeometry --shell "$player")"
    player_width=$WIDTH
    video_height=$((HEIGHT - 96))
    video_area="0 0 $WIDTH $video_height"
    seek_y=$((video_height + 21))
    seek_row="16 $seek_y $((WIDTH - 177)) 1"
    play_y=$((HEIGHT - 26))
    play_caption="30 $((HEIGHT - 36)) 82 20"
    retry_area="$(((WIDTH - 140) / 2)) $((video_height - 70)) 140 30"
    status_area="50 $((video_height / 2 - 50)) $((WIDTH - 100)) 100"
}

# The accent-coloured part of the seek bar runs from its left end to the
# thumb: its length in pixels.
seek_length() {
    # shellcheck disable=SC2086
    count_near "$1" $seek_row 15% '#ff792b'
}

# The play button's caption as a black and white mask, into $shots/$2: the
# button's orange lightens with the pointer over it, its dark text stays.
caption_mask() {
    # shellcheck disable=SC2086
    set -- "$1" "$2" $play_caption
    convert "$1" -crop "${5}x${6}+${3}+${4}" +repage -colorspace Gray -threshold 25% "$shots/$2"
}

same_caption() {
    caption_mask "$1" caption-a.png
    caption_mask "$2" caption-b.png
    [ "$(compare -metric AE "$shots/caption-a.png" "$shots/caption-b.png" null: 2>&1 || true)" -lt 50 ]
}

player_window() {
    for _ in $(seq 1 50); do
        found="$(xdotool search --onlyvisible --name "^$title\$" 2>/dev/null | head -n 1 || true)"
        [ -n "$found" ] && { echo "$found"; return 0; }
        sleep 0.1
    done
    return 1
}

player_shot() {
    window_shot "$player" "$shots/$1.png"
}

# Two screenshots of the player a second apart, $1-a and $1-b; true when the
# video area differs between them.
video_moves() {
    player_shot "$1-a"
    sleep 1
    player_shot "$1-b"
    # shellcheck disable=SC2086
    [ "$(changed "$shots/$1-a.png" "$shots/$1-b.png" $video_area)" -gt 200 ]
}

await_moving_video() {
    for _ in $(seq 1 20); do
        video_moves "$1" && return 0
        kill -0 "$pid" 2>/dev/null || fail "the program ended while the player opened"
    done
    return 1
}

# A click as a user makes it: the pointer rests on the spot first.
click_at() {
    xdotool mousemove --window "$1" "$2" "$3"
    sleep 0.2
    xdotool click 1
}

open_plus_and_play() {
    start_program "$shots/program-$1.log"
    # Openbox arrives after the program's first window, as in a session that
    # starts both at once; the second start finds it running. Its close
    # works only if the windows announced close requests without it.
    if [ "$manager" = openbox ] && [ -z "${openbox_pid:-}" ]; then
        start_openbox "$root/config" "$shots/openbox.log" || fail "openbox did not start"
    fi
    await "$1-signed-in" signed_in || fail "the stored session did not sign the program in"
    # The Club PLUS tab, (22, 340, 182, 40).
    xdotool mousemove --window "$window" 113 360 click 1
    await "$1-cards" thumbnails_shown || fail "the PLUS cards show no thumbnails (see $shots/$1-cards.png)"
    # The play buttons wait while a background job (the update check, a
    # sync) runs, so the press is repeated until the player opens.
    player=""
    for _ in $(seq 1 10); do
        click_at "$window" 1011 656
        player="$(player_window)" && break
    done
    [ -n "$player" ] || fail "no player window opened"
    player_layout
    echo "$1 start: the player opened at ${player_width} x $((video_height + 96))" >>"$shots/player-sizes.txt"
}

player_gone() {
    for _ in $(seq 1 50); do
        xdotool search --onlyvisible --name "^$title\$" >/dev/null 2>&1 || return 0
        sleep 0.1
    done
    return 1
}

# Under a window manager the player opens centred on the main window's
# screen (the only one, 1920 x 1200; openbox may shift it by its title bar)
# and in front, and its size limits hold for its content, whatever frame
# the manager adds.
check_placement_and_limits() {
    eval "$(xdotool getwindowgeometry --shell "$player")"
    centre_x=$((X + WIDTH / 2))
    centre_y=$((Y + HEIGHT / 2))
    [ "$centre_x" -ge 930 ] && [ "$centre_x" -le 990 ] && [ "$centre_y" -ge 560 ] && [ "$centre_y" -le 640 ] \
        || fail "the player opened at ($X, $Y), $WIDTH x $HEIGHT, off the screen's centre"
    in_front=""
    for _ in $(seq 1 30); do
        [ "$(xdotool getactivewindow)" = "$player" ] && { in_front=1; break; }
        sleep 0.1
    done
    [ -n "$in_front" ] || fail "the player did not open in front (the active window is $(xdotool getactivewindow getwindowname))"
    xdotool windowsize "$player" 300 200
    sleep 0.5
    eval "$(xdotool getwindowgeometry --shell "$player")"
    echo "asked for 300 x 200: the player's content is $WIDTH x $HEIGHT" >>"$shots/player-sizes.txt"
    [ "$WIDTH" -eq 680 ] && [ "$HEIGHT" -eq 440 ] || fail "asked to shrink to 300 x 200, the player's content became $WIDTH x $HEIGHT, not 680 x 440"
    xdotool windowsize "$player" 1000 680
    sleep 0.5
    player_layout
}

# First start: plays, seeks, pauses, resumes and closes.
open_plus_and_play first
if [ "$manager" = openbox ]; then
    check_placement_and_limits
fi
await_moving_video playing || fail "the player's video area shows no changing frames (see $shots/playing-b.png)"

player_shot before-seek
before="$(seek_length "$shots/before-seek.png")"
# 600 of the bar's 823 pixels: about 0:21 of the 0:30.
click_at "$player" 600 "$seek_y"
sleep 0.5
player_shot after-seek
after="$(seek_length "$shots/after-seek.png")"
[ "$before" -lt 400 ] || fail "the seek bar was already at $before pixels before the click"
[ "$after" -gt 540 ] && [ "$after" -lt 680 ] || fail "after a click at 584 pixels of the seek bar it shows $after (before $before; see $shots/after-seek.png)"
video_moves after-seek || fail "the video stopped after the seek"

# Back near the start, so that the pause and resume below have twenty
# seconds of video left however slowly a loaded machine runs them.
click_at "$player" 100 "$seek_y"
sleep 0.5
player_shot rewound
rewound="$(seek_length "$shots/rewound.png")"
[ "$rewound" -lt 300 ] || fail "after a click at 84 pixels of the seek bar it shows $rewound (see $shots/rewound.png)"

click_at "$player" 71 "$play_y"
sleep 0.5
player_shot paused
same_caption "$shots/after-seek-b.png" "$shots/paused.png" && fail "the play button still reads Pause (see $shots/paused.png)"
video_moves paused && fail "the video still moves after pause (see $shots/paused-a.png, $shots/paused-b.png)"

click_at "$player" 71 "$play_y"
await_moving_video resumed || fail "play did not resume the video"
same_caption "$shots/after-seek-b.png" "$shots/resumed-b.png" || fail "the play button does not read Pause again (see $shots/resumed-b.png)"

if [ "$manager" = openbox ]; then
    # The close button of openbox's title bar: in its default theme, 10
    # pixels in from the window's right edge and 10 above its top.
    left="$(xwininfo -id "$player" | sed -n 's/.*Absolute upper-left X: *//p')"
    top="$(xwininfo -id "$player" | sed -n 's/.*Absolute upper-left Y: *//p')"
    xdotool mousemove $((left + player_width - 10)) $((top - 10))
    sleep 0.2
    xdotool click 1
    player_gone || { import -window root "$shots/not-closed.png"; fail "the title bar's close button did not close the player (see $shots/not-closed.png)"; }
else
    # Signing out, (22, H - 72, 182, 36), closes the player with the session.
    xdotool mousemove --window "$window" 113 746 click 1
    player_gone || fail "signing out did not close the player"
    await signed-out signed_out || fail "the program did not sign out"
fi
sleep 0.5
kill -0 "$pid" 2>/dev/null || fail "the program ended when the player closed (see $shots/program-first.log)"
shot after-close
quit_program

# Second start: the media endpoint fails; the player shows why and offers Retry.
"$session" "$KVL_CENTER_API_URL" demo demo-velmira || fail "the demo account's session could not be stored again"
media_fault unavailable
open_plus_and_play second
retry_shown() {
    # shellcheck disable=SC2086
    [ "$(spread "$1" $retry_area)" -gt 20 ]
}
for _ in $(seq 1 60); do
    player_shot failed
    retry_shown "$shots/failed.png" && break
    sleep 0.25
done
retry_shown "$shots/failed.png" || fail "the player shows no Retry while the media endpoint fails (see $shots/failed.png)"
# shellcheck disable=SC2086
[ "$(spread "$shots/failed.png" $status_area)" -gt 10 ] || fail "the player shows no failure text (see $shots/failed.png)"

media_fault normal
click_at "$player" $((player_width / 2)) $((video_height - 55))
await_moving_video retried || fail "Retry did not bring the video back (see $shots/retried-b.png)"
quit_program

echo "PLUS window checks passed ${manager:-without a window manager}: thumbnails, moving frames, seek, pause, close, failure and Retry"
