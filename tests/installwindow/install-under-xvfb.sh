#!/bin/sh
# Installs a product through the real window on a virtual display: the demo
# account's library, INSTALL on its Drumforge card (a disk image holding a
# signed package), the progress bar while the administrator prompt is open,
# then the card's state "UP TO DATE" and Drumforge's bundles at the served
# version in the emulated Mac.
#   install-under-xvfb.sh <program> <kvl-prepare-root> <session helper> <folder for screenshots and logs>
# Needs KVL_STANDIN_STATE (the ctest fixture "standin").
set -eu

here="$(cd "$(dirname "$0")" && pwd)"
. "$here/../support/xvfb-window.sh"
. "$here/../support/standin-window.sh"
start_signed_in_window_test installwindow "$@"
prompt="$root/private/var/db/kvl-standins/osascript-prompt"

keep_results() {
    # An administrator prompt held open would keep the installer waiting.
    rm -f "$prompt"
    keep_installer_logs
}

start_program "$shots/program.log"

await library signed_in || fail "the program did not start signed in (see $shots/library.png)"
for y in $velmira $drumforge $orvane; do
    up_to_date "$shots/library.png" "$y" && fail "on a fresh Mac the card at y = $y is already up to date"
done
progress_shown "$shots/library.png" && fail "the progress bar shows before anything was installed"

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
        if progress_shown "$shots/installing.png"; then installing=1; break 2; fi
        kill -0 "$pid" 2>/dev/null || fail "the program ended after INSTALL was pressed"
        sleep 0.25
    done
done
[ -n "$installing" ] || fail "no progress bar after pressing INSTALL (see $shots/installing.png)"
up_to_date "$shots/installing.png" "$drumforge" && fail "Drumforge shows up to date while its installer waits for the prompt"

printf 'approve\n' >"$prompt"
await installed drumforge_installed || fail "Drumforge did not become up to date with the progress bar gone (see $shots/installed.png)"
for y in $velmira $orvane; do
    up_to_date "$shots/installed.png" "$y" && fail "installing Drumforge made the card at y = $y up to date too"
done

# The disk image's package put both plug-ins in place at the served version.
for bundle in "Library/Audio/Plug-Ins/Components/Drumforge.component" "Library/Audio/Plug-Ins/VST3/Drumforge.vst3"; do
    [ -d "$root/$bundle" ] || fail "$bundle was not installed"
    [ "$(plist_version "$root/$bundle")" = 1.0.54 ] || fail "$bundle is not at version 1.0.54"
done
ls "$root"/Users/*/Library/"$downloads/Drumforge-1.0.54-macOS.dmg" >/dev/null || fail "the downloaded disk image is not in the downloads folder"

quit_program

echo "install window checks passed: Drumforge 1.0.54 installed, its card up to date"
