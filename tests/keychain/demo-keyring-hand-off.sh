#!/bin/sh
# The demo's keyring (tools/with-demo-keyring.sh) outlives a self-update's
# hand-off: a stand-in for the program stores a session, starts a successor
# in a session of its own (as the hand-off script and the relaunched program
# are) and quits at once; the successor reads the session a moment later.
# When the wrapper returns, the successor must have read it.
#   demo-keyring-hand-off.sh <with-demo-keyring.sh> <kvl_keychain_probe>
set -eu

wrapper="$1"
probe="$2"

work="$(mktemp -d "${TMPDIR:-/tmp}/kvl-demo-keyring.XXXXXX")"
trap 'rm -rf "$work"' EXIT INT TERM
mkdir -p "$work/home"
export HOME="$work/home"
unset DBUS_SESSION_BUS_ADDRESS GNOME_KEYRING_CONTROL SSH_AUTH_SOCK DISPLAY WAYLAND_DISPLAY

cat >"$work/program.sh" <<'PROGRAM'
#!/bin/sh
"$KVL_PROBE" save "session before the hand-off" || exit 1
setsid sh -c 'sleep 2; "$KVL_PROBE" read >"$KVL_RESULT" 2>&1' </dev/null >/dev/null 2>&1 &
PROGRAM
chmod 755 "$work/program.sh"

KVL_PROBE="$probe" KVL_RESULT="$work/result" "$wrapper" "$work/keyring" "$work/program.sh"

if [ ! -f "$work/result" ]; then
    echo "demo-keyring-hand-off.sh: the wrapper returned before the successor had read the session" >&2
    exit 1
fi

read_back="$(cat "$work/result")"
if [ "$read_back" != "session before the hand-off" ]; then
    echo "demo-keyring-hand-off.sh: the successor read: $read_back" >&2
    exit 1
fi
