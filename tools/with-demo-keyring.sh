#!/bin/sh
# Runs a command against the demo's own Secret Service, for machines without a
# session bus: a private bus and a gnome-keyring whose login keyring lives in
# the given folder and is unlocked with a password kept there, so a session
# stored by the program survives a restart of the demo. The bus and the
# keyring last until the command and whatever it handed over to have ended
# (with-successors.sh), so the program a self-update relaunches still finds
# its session.
#   with-demo-keyring.sh <folder> <program> [arguments...]
set -eu

folder="$1"
shift
successors="$(cd "$(dirname "$0")" && pwd)/with-successors.sh"

mkdir -p "$folder/data" "$folder/runtime"
chmod 700 "$folder" "$folder/runtime"
if [ ! -s "$folder/password" ]; then
    (umask 077 && od -An -N16 -tx1 /dev/urandom | tr -d ' \n' >"$folder/password")
fi

export XDG_DATA_HOME="$folder/data"
export XDG_RUNTIME_DIR="$folder/runtime"
unset GNOME_KEYRING_CONTROL SSH_AUTH_SOCK SECRET_BACKEND

exec dbus-run-session -- sh -c '
    folder="$0" successors="$1"
    shift
    gnome-keyring-daemon --unlock --components=secrets <"$folder/password" >/dev/null || exit 1

    # The daemon may answer before it owns its name on the bus.
    tries=0
    until dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.GetNameOwner string:org.freedesktop.secrets >/dev/null 2>&1; do
        tries=$((tries + 1))
        [ "$tries" -lt 400 ] || { echo "with-demo-keyring.sh: the Secret Service did not start" >&2; exit 1; }
        sleep 0.05
    done

    exec "$successors" "$@"
' "$folder" "$successors" "$@"
