#!/bin/sh
# Installs a product through the real window on a virtual display: the demo
# account's library, INSTALL on its Drumforge card (a disk image holding a
# signed package), the progress bar while the administrator prompt is open,
# then the card's state "UP TO DATE" and Drumforge's bundles at the served
# version in the emulated Mac.
#   install-under-xvfb.sh <program> <kvl-prepare-root> <session helper> <folder for screenshots and logs>
# Needs KVL_STANDIN_STATE (the ctest fixture "standin").
set -eu

program="$1"
prepare_root="$2"
session="$3"
out="$4"
here="$(cd "$(dirname "$0")" && pwd)"
. "$here/../support/xvfb-window.sh"

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# A throwaway Secret Service, then a virtual display, then this script again.
if [ -z "${KVL_INSTALLWINDOW_INSIDE:-}" ]; then
    [ -s "${KVL_STANDIN_STATE:-}/base-url" ] || fail "the stand-in service is not running (KVL_STANDIN_STATE)"
    rm -rf "$out"
    mkdir -p "$out"
    export KVL_INSTALLWINDOW_INSIDE=1
    # The keyring session clears DISPLAY, so the display starts inside it.
    exec sh "$here/../keychain/run-with-keyring.sh" \
        xvfb-run -a -s "-screen 0 1920x1200x24 -nolisten tcp" sh "$0" "$@"
fi

state="$KVL_STANDIN_STATE"
site="$(sed 's|/wp-json/kvl-center/v1$||' "$state/base-url")"
root="$(mktemp -d "${TMPDIR:-/tmp}/kvl-install-window.XXXXXX")"
prompt="$root/private/var/db/kvl-standins/osascript-prompt"
downloads="TAVRIN Software/Software Center/Downloads"
pid=""

cleanup() {
    # An administrator prompt held open would keep the installer waiting.
    rm -f "$prompt"
    if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
    # The installer tools' logs, for a failed run.
    for log in "$root"/Users/*/Library/"$downloads"/KVL-mac-install-*/*.log; do
        if [ -f "$log" ]; then cp "$log" "$out/"; fi
    done
    rm -rf "$root"
}
trap cleanup EXIT

export KVL_PLATFORM_ROOT="$root"
# A scope of its own: other tests may switch faults on in the shared service.
export KVL_CENTER_API_URL="$site/__scope/installwindow-$$/wp-json/kvl-center/v1"
export SSL_CERT_FILE="$state/ca.pem"
export LANG=en_US.UTF-8
unset LC_ALL LC_MESSAGES || true

"$prepare_root" --trust-installer-key-file "$state/installer-key.pub" >/dev/null || fail "kvl-prepare-root failed"
"$session" "$KVL_CENTER_API_URL" demo demo-velmira || fail "the demo account's session could not be stored"

# The window is 1160 x 800. Signed in, the cards of My library are 140 high
# from y = 146 and 846 wide from x = 260: the demo account's purchases come
# first, Velmira, Drumforge, KVL Orvane.
velmira=146
drumforge=286
orvane=426

# How many pixels of a screenshot's rectangle (x, y, w, h) are near a colour.
count_near() {
    convert "$1" -crop "${4}x${5}+${2}+${3}" +repage -fuzz "$6" \
        -fill black +opaque "$7" -fill white -opaque "$7" \
        -format "%[fx:int(mean*w*h+0.5)]" info:
}

# The progress bar, (266, H - 40, W - 306, 14), in the accent colour (its
# moving stripes are drawn at 85 % over the bar's background).
progress_shown() {
    [ "$(count_near "$1" 266 760 854 14 20% '#ff792b')" -gt 500 ]
}

# A card's state text at (145, 108, W - 353, 20) of the card, in the
# up-to-date green; any other state is drawn in grey or red.
up_to_date() {
    [ "$(count_near "$1" 405 $(($2 + 108)) 493 20 12% '#39d27d')" -gt 30 ]
}

# The sign-out button sits at (22, H - 72, 182, 36) only while signed in;
# its border shows at its left edge over the sidebar.
signed_in() {
    [ "$(pixel "$1" 22 746)" != "$(pixel "$1" 12 746)" ]
}

drumforge_installed() {
    up_to_date "$1" "$drumforge" && ! progress_shown "$1"
}

window=""
shot() {
    window_shot "$window" "$out/$1.png"
}

# Takes screenshots until a predicate of the latest holds, for up to 20 s.
await() {
    name="$1"
    shift
    for _ in $(seq 1 80); do
        shot "$name"
        "$@" "$out/$name.png" && return 0
        kill -0 "$pid" 2>/dev/null || fail "the program ended while waiting for $name"
        sleep 0.25
    done
    return 1
}

"$program" >"$out/program.log" 2>&1 &
pid=$!
window="$(program_window "$pid")" || fail "no settled window titled 'KVL Software Center'"

await library signed_in || fail "the program did not start signed in (see $out/library.png)"
for y in $velmira $drumforge $orvane; do
    up_to_date "$out/library.png" "$y" && fail "on a fresh Mac the card at y = $y is already up to date"
done
progress_shown "$out/library.png" && fail "the progress bar shows before anything was installed"

# The administrator prompt stays open until the switch changes, so the
# installation cannot finish before its progress bar was seen.
printf 'hang\n' >"$prompt"

# INSTALL on Drumforge's card: (W - 188, 77, 96, 27) of the card. A job of the
# start-up (the update check, the first sync) may still hold the view busy, in
# which case a press does nothing; press again until the installation runs.
installing=""
for _ in $(seq 1 20); do
    xdotool mousemove --window "$window" 966 $((drumforge + 90)) click 1
    for _ in $(seq 1 8); do
        shot installing
        if progress_shown "$out/installing.png"; then installing=1; break 2; fi
        kill -0 "$pid" 2>/dev/null || fail "the program ended after INSTALL was pressed"
        sleep 0.25
    done
done
[ -n "$installing" ] || fail "no progress bar after pressing INSTALL (see $out/installing.png)"
up_to_date "$out/installing.png" "$drumforge" && fail "Drumforge shows up to date while its installer waits for the prompt"

printf 'approve\n' >"$prompt"
await installed drumforge_installed || fail "Drumforge did not become up to date with the progress bar gone (see $out/installed.png)"
for y in $velmira $orvane; do
    up_to_date "$out/installed.png" "$y" && fail "installing Drumforge made the card at y = $y up to date too"
done

# The disk image's package put both plug-ins in place at the served version.
plist_version() {
    "$root/usr/libexec/PlistBuddy" -c 'Print :CFBundleShortVersionString' "$1/Contents/Info.plist"
}
for bundle in "Library/Audio/Plug-Ins/Components/Drumforge.component" "Library/Audio/Plug-Ins/VST3/Drumforge.vst3"; do
    [ -d "$root/$bundle" ] || fail "$bundle was not installed"
    [ "$(plist_version "$root/$bundle")" = 1.0.54 ] || fail "$bundle is not at version 1.0.54"
done
ls "$root"/Users/*/Library/"$downloads/Drumforge-1.0.54-macOS.dmg" >/dev/null || fail "the downloaded disk image is not in the downloads folder"

kill -INT "$pid"
for _ in $(seq 1 100); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
done
kill -0 "$pid" 2>/dev/null && fail "the program did not quit"
wait "$pid" || fail "the program quit with status $?"
pid=""

echo "install window checks passed: Drumforge 1.0.54 installed, its card up to date"
