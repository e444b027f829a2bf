#!/bin/sh
# The program's main job, for a new user on a fresh Debian 12 machine (as
# root): installs what is missing from Debian's packages, builds everything,
# starts the local stand-in account service, prepares an emulated Mac for the
# program and opens the program against them.
#
# Everything lives below build/demo (KVL_DEMO_DIR): the service's state, the
# emulated Mac (KVL_PLATFORM_ROOT) and, when the machine has no Secret Service
# of its own, a keyring of the demo, so a session survives a restart of the
# program. Without a display the window runs under Xvfb and a screenshot is
# saved after start-up.
set -eu

project="$(cd "$(dirname "$0")/.." && pwd)"
build="${KVL_BUILD_DIR:-$project/build/main}"
demo="${KVL_DEMO_DIR:-$project/build/demo}"
port="${KVL_DEMO_PORT:-48443}"

"$project/tools/install-deps.sh"
cmake -S "$project" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKVL_STANDIN_PORT="$port" >/dev/null
cmake --build "$build" --target kvl-software-center kvl-standin-service kvl-prepare-root

mkdir -p "$demo"
service_state="$demo/service"
export KVL_PLATFORM_ROOT="$demo/mac"

# The stand-in service, on the port of the build's default settings. Unless
# the build was given the vendor's update key it signs its own updates, and the
# service publishes them: version 0.2.6 of this very program.
set --
vendor_key="$(sed -n 's/^KVL_UPDATE_PUBLIC_KEY:STRING=//p' "$build/CMakeCache.txt")"
if [ -z "$vendor_key" ] && [ -s "$build/update-signing/private.key" ]; then
    set -- --update-signing-key "$build/update-signing/private.key" \
        --application-executable "$build/app/kvl-software-center"
fi

rm -f "$service_state/base-url"
"$build/tools/standin-service/kvl-standin-service" --state "$service_state" --port "$port" "$@" \
    >"$demo/service.log" 2>&1 &
service_pid=$!
trap 'kill "$service_pid" 2>/dev/null || true' EXIT INT TERM

# The first start builds the packages (and the update's installer) first.
tries=0
until [ -s "$service_state/base-url" ]; do
    if ! kill -0 "$service_pid" 2>/dev/null || [ "$tries" -ge 600 ]; then
        echo "run.sh: the stand-in service did not start; see $demo/service.log" >&2
        exit 1
    fi
    tries=$((tries + 1))
    sleep 0.1
done
export SSL_CERT_FILE="$service_state/ca.pem"

# The emulated Mac, trusting the service's installer-signing and code-signing
# keys, so that its packages install and its update relaunches.
"$build/tools/prepare-root/kvl-prepare-root" \
    --trust-installer-key-file "$service_state/installer-key.pub" \
    --trust-codesign-key-file "$service_state/codesign-key.pub"

cat <<EOF

Stand-in service: $(cat "$service_state/base-url")   (log: $demo/service.log)
Sign in with "demo" / "demo-velmira" (more accounts in tools/standin-service/README.md).
E-mail codes are "sent" to $service_state/outbox.jsonl.
Emulated Mac: $KVL_PLATFORM_ROOT

EOF

app="$build/app/kvl-software-center"
exec_program="$project/tools/run-program.sh"

# Both ways wait for the program and for what it hands over to (a
# self-update relaunches it), so the service stays up for the relaunched one.
if [ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
    "$project/tools/with-successors.sh" "$exec_program" "$app" "$demo"
else
    # No session bus: a keyring of the demo's own, kept below the demo folder.
    "$project/tools/with-demo-keyring.sh" "$demo/keyring" "$exec_program" "$app" "$demo"
fi
