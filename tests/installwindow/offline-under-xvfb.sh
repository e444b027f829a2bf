#!/bin/sh
# An offline start through the real window on a virtual display: a first
# run keeps the account's library; in a second run the library request gets
# no answer, so the window shows the kept library with installing disabled
# and Retry beside the status line; once the service answers again, Retry
# goes online and installing is enabled.
#   offline-under-xvfb.sh <program> <kvl-prepare-root> <session helper> <folder for screenshots and logs>
# Needs KVL_STANDIN_STATE (the ctest fixture "standin").
set -eu

here="$(cd "$(dirname "$0")" && pwd)"
. "$here/../support/xvfb-window.sh"
. "$here/../support/standin-window.sh"
start_signed_in_window_test offlinewindow "$@"
export XDG_STATE_HOME="$root/state"
applog="$XDG_STATE_HOME/kvl-software-center/logs/kvl-software-center.log"

keep_results() {
    control reset '{"scope": "'"$scope"'"}' || true
    if [ -f "$applog" ]; then cp "$applog" "$shots/"; fi
}

# POST /__control/<what> to the stand-in service.
control() {
    curl -sf --cacert "$state/ca.pem" -H 'Content-Type: application/json' -d "$2" "$site/__control/$1" >/dev/null
}

# Drumforge's INSTALL, (W - 188, 77, 96, 27) of its card at y = 286: the
# accent colour when it can be pressed, the field colour when disabled.
install_enabled() {
    [ "$(count_near "$1" 922 367 88 19 10% '#ff792b')" -gt 1000 ]
}

# Waits up to $2 seconds until a line matching $1 is in the program's log.
await_log() {
    for _ in $(seq 1 $(($2 * 4))); do
        [ "$(log_lines "$1")" -gt 0 ] && return 0
        kill -0 "$pid" 2>/dev/null || fail "the program ended while waiting for '$1'"
        sleep 0.25
    done
    fail "no '$1' in the program's log after $2 s"
}

# The first run answers: its library is kept.
start_program "$shots/program.log"
await library install_enabled || fail "the first run does not offer Drumforge's INSTALL (see $shots/library.png)"
quit_program
ls "$root"/Users/*/Library/"TAVRIN Software/Software Center/Library Cache/"*.json >/dev/null || fail "the library was not kept"
rm -f "$applog"

# The second run's library requests get no answer (each is abandoned
# after 15 s).
control fault '{"scope": "'"$scope"'", "path": "/wp-json/kvl-center/v1/library", "fault": "never_answer"}' || fail "the fault could not be set"
start_program "$shots/program.log"
await_log 'job \(ended\|failed\) after [0-9]* ms: Detectando plugins' 90
sleep 0.5
shot offline
install_enabled "$shots/offline.png" && fail "INSTALL can be pressed while the library is the kept one (see $shots/offline.png)"
drumforge_shown="$(count_near "$shots/offline.png" 405 310 300 30 12% '#ffffff')"
[ "$drumforge_shown" -gt 30 ] || fail "the kept library's cards are not shown (see $shots/offline.png)"

# Retry, right of the status line at (W - 172, H - 83, 132, 32), once the
# service answers again.
# While another job waits for the service, Retry is disabled: press it until
# its library sync starts.
control reset '{"scope": "'"$scope"'"}' || fail "the fault could not be lifted"
retried=""
for _ in $(seq 1 40); do
    before="$(log_lines 'job started: Sincronizando biblioteca')"
    xdotool mousemove --window "$window" 1054 733 click 1
    sleep 1
    if [ "$(log_lines 'job started: Sincronizando biblioteca')" -gt "$before" ]; then retried=1; break; fi
done
[ -n "$retried" ] || fail "Retry started no library sync"
await online install_enabled || fail "Retry did not go online (see $shots/online.png)"

quit_program
echo "offline window checks passed: the kept library, installing disabled, Retry went online"
