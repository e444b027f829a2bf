#!/bin/sh
# Setup of the ctest fixture "standin": starts the stand-in service on a free
# port with the test faults enabled, and returns once it listens (its
# base-url file exists). With an update-signing key file it publishes the
# update channel too.
#   start-standin.sh <service program> <state folder> [<update-signing key file>]
set -eu

service="$1"
state="$2"
signing_key="${3:-}"

mkdir -p "$state"

# An instance left behind by an interrupted run still holds the state folder.
sh "$(dirname "$0")/stop-standin.sh" "$state"

set -- --port 0 --test-faults --state "$state"
if [ -n "$signing_key" ]; then
    set -- "$@" --update-signing-key "$signing_key"
fi

rm -f "$state/base-url"
"$service" "$@" >"$state/service.log" 2>&1 </dev/null &
pid=$!
echo "$pid" >"$state/service.pid"

tries=0
while [ ! -s "$state/base-url" ]; do
    if ! kill -0 "$pid" 2>/dev/null; then
        echo "start-standin: the service exited; its output:" >&2
        cat "$state/service.log" >&2
        exit 1
    fi

    tries=$((tries + 1))

    if [ "$tries" -gt 1800 ]; then
        echo "start-standin: the service did not start listening within 90 seconds" >&2
        cat "$state/service.log" >&2
        exit 1
    fi

    sleep 0.05
done

echo "stand-in service: $(cat "$state/base-url") (pid $pid, log $state/service.log)"
