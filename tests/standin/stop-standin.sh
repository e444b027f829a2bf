#!/bin/sh
# Cleanup of the ctest fixture "standin": stops the service that
# start-standin.sh started for this state folder. Usage: stop-standin.sh <state folder>
set -eu

state="$1"
pidfile="$state/service.pid"

[ -f "$pidfile" ] || exit 0
pid="$(cat "$pidfile")"

# The recorded process, and only while it still is the service: after a
# reboot the number may belong to something else.
if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null && grep -q kvl-standin-service "/proc/$pid/cmdline" 2>/dev/null; then
    kill -TERM "$pid"

    tries=0
    while kill -0 "$pid" 2>/dev/null && grep -q kvl-standin-service "/proc/$pid/cmdline" 2>/dev/null; do
        tries=$((tries + 1))

        if [ "$tries" -gt 200 ]; then
            echo "stop-standin: the service did not stop within 10 seconds; killing it" >&2
            kill -KILL "$pid" 2>/dev/null || true
            break
        fi

        sleep 0.05
    done
fi

rm -f "$pidfile"
