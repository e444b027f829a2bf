#!/bin/sh
# "Export diagnostics…" through the real window on a virtual display: the
# settings' button opens a folder chooser at the home folder (the emulated
# Mac has no Desktop), Return takes it, and the archive lands there with the
# program's log and the system facts in it.
#   diagnostics-under-xvfb.sh <program> <folder for screenshots and logs>
set -eu

here="$(cd "$(dirname "$0")" && pwd)"
. "$here/../support/xvfb-window.sh"
program="$1"
shots="$2"
run_on_virtual_display "" "$@"
rm -rf "$shots"
mkdir -p "$shots"
prepare_offline_mac en_US.UTF-8
export XDG_STATE_HOME="$root/state"

# The settings' check button, (328, 560, 252, 40) in the 1160 x 800 window,
# in the accent colour; Export diagnostics… is right of the system's row,
# (612, 334, 220, 32).
settings_open() {
    [ "$(count_near "$1" 328 560 252 40 10% '#ff792b')" -gt 4000 ]
}

start_program "$shots/program.log"
for _ in $(seq 1 20); do
    xdotool mousemove --window "$window" 1131 27 click 1
    sleep 0.5
    shot settings
    settings_open "$shots/settings.png" && break
done
settings_open "$shots/settings.png" || fail "the settings did not open (see $shots/settings.png)"

xdotool mousemove --window "$window" 721 350 click 1
chooser=""
for _ in $(seq 1 40); do
    chooser="$(xdotool search --onlyvisible --name 'Choose where to save the diagnostics' 2>/dev/null | head -n 1 || true)"
    [ -n "$chooser" ] && break
    sleep 0.25
done
[ -n "$chooser" ] || fail "no folder chooser after Export diagnostics…"
sleep 0.5
window_shot root "$shots/chooser.png"
xdotool key Return

archive=""
for _ in $(seq 1 80); do
    archive="$(ls "$root"/Users/*/"KVL Software Center diagnostics "*.zip 2>/dev/null | head -n 1 || true)"
    [ -n "$archive" ] && break
    sleep 0.25
done
[ -n "$archive" ] || fail "no diagnostics archive in the home folder (see $shots/chooser.png)"
shot exported
unzip -l "$archive" >"$shots/archive.txt"
for entry in app-log/kvl-software-center.log system.txt library.json; do
    grep -q " $entry\$" "$shots/archive.txt" || fail "the archive lacks $entry: $(cat "$shots/archive.txt")"
done
unzip -p "$archive" app-log/kvl-software-center.log | grep -q 'job started: Exporting the diagnostics' || fail "the archived log does not reach the export itself"

quit_program
echo "diagnostics window checks passed: $(basename "$archive")"
