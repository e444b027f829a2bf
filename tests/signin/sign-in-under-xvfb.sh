#!/bin/sh
# Signs in through the real window on a virtual display, against the stand-in
# account service and a throwaway Secret Service: types the demo account,
# sees its library, quits, starts again still signed in, and signs out.
#   sign-in-under-xvfb.sh <program> <probe> <folder for screenshots>
# Needs KVL_STANDIN_STATE (the ctest fixture "standin").
set -eu

program="$1"
probe="$2"
shots="$3"
here="$(cd "$(dirname "$0")" && pwd)"
. "$here/../support/xvfb-window.sh"
run_on_virtual_display "$here/../keychain/run-with-keyring.sh" "$@"

state="${KVL_STANDIN_STATE:-}"
[ -s "$state/base-url" ] || fail "the stand-in service is not running (KVL_STANDIN_STATE)"
mkdir -p "$shots"
rm -f "$shots"/*.png
base="$(cat "$state/base-url")"
prepare_mac en_US.UTF-8
export KVL_CENTER_API_URL="$base"
export SSL_CERT_FILE="$state/ca.pem"

# The badge of the card at a height: (15, 108, 58, 18) in the card.
badge() {
    convert "$1" -crop "58x18+275+$(($2 + 108))" +repage "$3"
}

# Badges are drawn over the product's box art at 94 % opacity, so a little of
# each box shows through; the same text leaves no more than a few pixels apart
# by over 10 %, another text (PRO, CLUB, ...) some hundreds.
same_badge() {
    [ "$(compare -metric AE -fuzz 10% "$1" "$2" null: 2>&1 || true)" -le 12 ]
}

# A focused editor draws its top edge in the accent colour; a disabled one
# (while the start-up job runs) takes no focus. Clicks until it has it.
focused_at() {
    r="$(pixel "$1" "$2" 245)"
    [ "${r%%,*}" -gt 200 ]
}

click_until_focused() {
    x="$1"
    for _ in $(seq 1 80); do
        xdotool mousemove --window "$window" "$x" 266 click 1
        sleep 0.1
        shot focus
        focused_at "$shots/focus.png" "$x" && return 0
        sleep 0.15
    done
    fail "the field at x = $x never took the focus"
}

# The library of the demo account: its three purchases first, each with the
# badge of an owned product (rows at y = 146, 286, 426 in the window).
expect_demo_library() {
    for y in 146 286 426; do
        badge "$shots/$1.png" "$y" "$shots/badge.png"
        same_badge "$shots/badge.png" "$shots/owned-badge.png" || fail "the card at y = $y of $1.png shows no owned badge"
    done
}

"$probe" owned-card "$shots/reference.png" || fail "the reference card could not be rendered"
badge "$shots/reference.png" 146 "$shots/owned-badge.png"

# First start: nothing stored, the panel asks for the account.
start_program "$shots/program.log"
click_until_focused 400
shot signed-out
signed_out "$shots/signed-out.png" || fail "a fresh start is signed in"
badge "$shots/signed-out.png" 354 "$shots/badge.png"
same_badge "$shots/badge.png" "$shots/owned-badge.png" && fail "signed out, the first card already shows an owned badge"

xdotool type --delay 15 "demo"
click_until_focused 700
xdotool type --delay 15 "demo-wrong"
xdotool key Return

# A refused password hands the keyboard back to the emptied password field,
# so the right one is typed at once.
password_focused() {
    focused_at "$1" 700
}
sleep 0.5
await refused password_focused || fail "the password field did not take the focus after a refused password"
xdotool type --delay 15 "demo-velmira"
xdotool key Return
await signed-in signed_in || fail "the demo account did not sign in"
expect_demo_library signed-in

digest="$("$probe" session-digest "$base")" || fail "the stored session could not be read"
[ -n "$digest" ] || fail "no session was stored in the Secret Service"
grep -q "$digest" "$state/sessions.json" || fail "the stored session is not open on the service"
quit_program

# Second start: the session comes back from the Secret Service.
start_program "$shots/program.log"
await restarted signed_in || fail "the second start is not signed in"
expect_demo_library restarted

# Sign out: (22, H - 72, 182, 36).
xdotool mousemove --window "$window" 113 746 click 1
await signed-out-again signed_out || fail "signing out did not bring the panel back"
[ -z "$("$probe" session-digest "$base")" ] || fail "the session is still stored after signing out"
grep -q "$digest" "$state/sessions.json" && fail "the service still honours the session after signing out"

kill -0 "$pid" 2>/dev/null || fail "the program ended while being used"
quit_program

# The password lived in memory only: not in the emulated root, the home of
# this session (with the keyring's files) or the program's output.
grep -rqs -- "demo-velmira" "$root" "$HOME" "$shots/program.log" && fail "the password was written to a file"
echo "sign-in window checks passed"
