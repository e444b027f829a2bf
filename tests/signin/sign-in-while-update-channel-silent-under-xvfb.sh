#!/bin/sh
# The start-up update check against a channel that takes the request and
# never answers: it runs on the worker every job waits for, so signing in
# must still work once the check's connection time-out (15 s) has passed.
# The real program in a window on a virtual display, against a stand-in
# service of its own on the port that the build's manifest address names.
#   sign-in-while-update-channel-silent-under-xvfb.sh <program> <service> <port>
#                                                     <run-with-keyring.sh> <folder for logs and screenshots>
# Exit 77 (skipped) when another process holds the port for 30 seconds.
set -eu

program="$1"
service="$2"
port="$3"
keyring="$4"
shots="$5"
. "$(cd "$(dirname "$0")/../support" && pwd)/xvfb-window.sh"
run_on_virtual_display "$keyring" "$@"

rm -rf "$shots"
mkdir -p "$shots"

work="$(mktemp -d "${TMPDIR:-/tmp}/kvl-silent-channel.XXXXXX")"
state="$work/service"
service_pid=""

cleanup() {
    stop_program
    if [ -n "$service_pid" ]; then
        kill "$service_pid" 2>/dev/null || true
        wait "$service_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

started=""
for _ in $(seq 1 30); do
    rm -f "$state/base-url"
    "$service" --state "$state" --port "$port" --test-faults >"$shots/service.log" 2>&1 </dev/null &
    service_pid=$!

    for _ in $(seq 1 200); do
        if [ -s "$state/base-url" ]; then started=1; break; fi
        kill -0 "$service_pid" 2>/dev/null || break
        sleep 0.05
    done

    [ -z "$started" ] || break
    wait "$service_pid" 2>/dev/null || true
    service_pid=""
    grep -q "cannot listen" "$shots/service.log" || fail "the service did not start: $(cat "$shots/service.log")"
    sleep 1
done
if [ -z "$started" ]; then
    echo "SKIPPED: port $port stayed busy" >&2
    exit 77
fi

curl -sf --cacert "$state/ca.pem" -H 'Content-Type: application/json' \
    -d '{"path": "/wp-content/uploads/kvl-center/updates/stable.json", "fault": "never_answer"}' \
    "https://127.0.0.1:$port/__control/fault" >/dev/null || fail "the channel could not be silenced"

export KVL_PLATFORM_ROOT="$work/mac"
export KVL_CENTER_API_URL="$(cat "$state/base-url")"
export SSL_CERT_FILE="$state/ca.pem"
export LANG=en_US.UTF-8
unset LC_ALL LC_MESSAGES || true

# A focused editor draws its top edge in the accent colour; a disabled one
# (while the start-up job runs) takes no focus. Clicks until it has it.
click_until_focused() {
    x="$1"
    for _ in $(seq 1 80); do
        xdotool mousemove --window "$window" "$x" 266 click 1
        sleep 0.1
        shot focus
        r="$(pixel "$shots/focus.png" "$x" 245)"
        [ "${r%%,*}" -gt 200 ] && return 0
        sleep 0.15
    done
    fail "the field at x = $x never took the focus"
}

began="$(date +%s)"
start_program "$shots/program.log"
click_until_focused 400
xdotool type --delay 15 "demo"
click_until_focused 700
xdotool type --delay 15 "demo-velmira"
xdotool key Return
await signed-in signed_in || fail "signing in did not finish while the update channel stayed silent"
took=$(($(date +%s) - began))

grep -q "never_answer" "$shots/service.log" || fail "the program never asked the silent channel"
# The check's 15 s, the start-up job, typing and the sign-in itself.
[ "$took" -le 40 ] || fail "signing in took $took s"
kill -0 "$pid" 2>/dev/null || fail "the program ended while being used"
quit_program
echo "signed in $took s after start while the update channel never answered"
