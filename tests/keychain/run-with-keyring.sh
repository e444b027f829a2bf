#!/bin/sh
# Runs a command against a throwaway Secret Service: a fresh home and runtime
# folder in a temporary folder, a private session bus, and a gnome-keyring
# whose login keyring is created and unlocked with a random password. Nothing
# of the user's own session or keyring is touched.
#   run-with-keyring.sh <program> [arguments...]
set -eu

for tool in dbus-run-session dbus-send gnome-keyring-daemon od awk; do
    command -v "$tool" >/dev/null 2>&1 || { echo "run-with-keyring.sh: $tool is missing" >&2; exit 1; }
done

work="$(mktemp -d "${TMPDIR:-/tmp}/kvl-keyring.XXXXXX")"
trap 'rm -rf "$work"' EXIT INT TERM
mkdir -p "$work/home" "$work/runtime"
chmod 700 "$work/home" "$work/runtime"

export HOME="$work/home"
export XDG_RUNTIME_DIR="$work/runtime"
export XDG_DATA_HOME="$HOME/.local/share"
export XDG_CONFIG_HOME="$HOME/.config"
export XDG_CACHE_HOME="$HOME/.cache"
# Without a display no unlock prompt can appear, so a locked keyring stays
# locked the same way on every machine.
unset DBUS_SESSION_BUS_ADDRESS GNOME_KEYRING_CONTROL SSH_AUTH_SOCK SECRET_BACKEND DISPLAY WAYLAND_DISPLAY

# The tests refuse to run outside such a session, so they never write into a
# developer's real keyring.
export KVL_KEYCHAIN_TEST_SESSION=1

KVL_KEYRING_PASSWORD="$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')"
export KVL_KEYRING_PASSWORD

status=0
dbus-run-session -- sh -c '
    # The password stays in the environment: without a display, a test that
    # locked the keyring has no other way to unlock it again.
    printf %s "$KVL_KEYRING_PASSWORD" | gnome-keyring-daemon --unlock --components=secrets >/dev/null || exit 1

    # The daemon may answer before it owns its name on the bus; wait for that
    # (a client arriving earlier would have the bus start a second, locked one).
    keyring=""
    tries=0
    while [ -z "$keyring" ]; do
        keyring="$(dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus /org/freedesktop/DBus \
            org.freedesktop.DBus.GetConnectionUnixProcessID string:org.freedesktop.secrets 2>/dev/null | awk "{ print \$2 }")"
        tries=$((tries + 1))
        if [ -z "$keyring" ] && [ "$tries" -ge 400 ]; then
            echo "run-with-keyring.sh: the Secret Service did not start" >&2
            exit 1
        fi
        [ -n "$keyring" ] || sleep 0.05
    done

    status=0
    "$@" || status=$?

    # The daemon leaves with the bus only when it was used; end it either way.
    kill "$keyring" 2>/dev/null
    exit "$status"
' run-with-keyring "$@" || status=$?
exit "$status"
