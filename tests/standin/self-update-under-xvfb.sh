#!/bin/sh
# One self-update from end to end: the real program, in a window on a virtual
# display, against a stand-in service of its own on the port that the build's
# manifest address names. The program's start-up check finds 0.2.6 and opens
# the settings panel; the test presses DOWNLOAD AND INSTALL; the program
# downloads and verifies the installer, hands it to its resume script and
# quits; the Installer stand-in puts 0.2.6 into the emulated /Applications, the
# script checks its version and code signature and starts it, and the started
# "program" (a marker script the service packed as the application's
# executable) leaves a file behind.
#   self-update-under-xvfb.sh <program> <service> <kvl-prepare-root> <port>
#                             <update-signing key file> <run-with-keyring.sh> <folder for logs and screenshots>
# Exit 77 (skipped) when another process holds the port for 30 seconds.
set -eu

program="$1"
service="$2"
prepare_root="$3"
port="$4"
signing_key="$5"
keyring="$6"
shots="$7"
. "$(cd "$(dirname "$0")/../support" && pwd)/xvfb-window.sh"
run_on_virtual_display "$keyring" "$@"

rm -rf "$shots"
mkdir -p "$shots"

work="$(mktemp -d "${TMPDIR:-/tmp}/kvl-self-update.XXXXXX")"
state="$work/service"
root="$work/mac"
app="$root/Applications/KVL Software Center.app"
service_pid=""

# Everything this run started that is still running mentions the work folder
# on its command line: the service, the resume script, the Installer.
stop_leftovers() {
    for dir in /proc/[0-9]*; do
        other="${dir#/proc/}"
        [ "$other" != "$$" ] || continue
        if tr '\0' '\n' <"$dir/cmdline" 2>/dev/null | grep -qF "$work"; then
            kill "$other" 2>/dev/null || true
        fi
    done
}

cleanup() {
    stop_program
    if [ -n "$service_pid" ]; then kill "$service_pid" 2>/dev/null || true; fi
    stop_leftovers
    cp "$root/private/var/log/install.log" "$shots/install.log" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# The application the service packs: it notes that it was started, and as what.
cat >"$work/marker.sh" <<'EOF'
#!/bin/sh
printf '%s\n' "$0" >"$KVL_PLATFORM_ROOT/relaunched"
EOF
chmod 755 "$work/marker.sh"

# The service, on the port of the build's manifest address (another run may
# hold it for a while).
started=""
for _ in $(seq 1 30); do
    rm -f "$state/base-url"
    "$service" --state "$state" --port "$port" --update-signing-key "$signing_key" \
        --application-executable "$work/marker.sh" >"$shots/service.log" 2>&1 </dev/null &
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

export KVL_PLATFORM_ROOT="$root"
"$prepare_root" --trust-installer-key-file "$state/installer-key.pub" \
    --trust-codesign-key-file "$state/codesign-key.pub" >/dev/null || fail "kvl-prepare-root failed"

export SSL_CERT_FILE="$state/ca.pem"
export LANG=en_US.UTF-8
unset LC_ALL LC_MESSAGES KVL_CENTER_API_URL || true

start_program "$shots/program.log"

# Red of one pixel of a screenshot.
red() {
    p="$(pixel "$@")"
    echo "${p%%,*}"
}

# The start-up check opens the settings overlay once it found the release:
# the view behind it darkens, and the accent-coloured download button shows
# in the centred card (1160 x 800 view: card at 300,196; button at 328,480,
# 504 x 40).
update_panel_open() {
    [ "$(red "$1" 5 600)" -lt 12 ] && [ "$(red "$1" 580 500)" -gt 150 ]
}
await update-panel update_panel_open || fail "the settings panel with the download button did not open (see $shots/update-panel.png)"

xdotool mousemove --window "$window" 580 500 click 1

# Verified and handed off, the program quits.
for _ in $(seq 1 300); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
done
if kill -0 "$pid" 2>/dev/null; then
    shot not-quit 2>/dev/null || true
    fail "the program did not quit after the hand-off (see $shots/not-quit.png)"
fi
pid=""

# The resume script starts the installed version; it looks every 2 seconds.
for _ in $(seq 1 300); do
    [ -s "$root/relaunched" ] && break
    sleep 0.1
done
[ -s "$root/relaunched" ] || fail "the new version was not started"

[ "$(cat "$root/relaunched")" = "$app/Contents/MacOS/KVL Software Center" ] \
    || fail "something else was started: $(cat "$root/relaunched")"
[ "$("$root/usr/libexec/PlistBuddy" -c 'Print :CFBundleShortVersionString' "$app/Contents/Info.plist")" = 0.2.6 ] \
    || fail "the installed version is not 0.2.6"
"$root/usr/bin/codesign" --verify --deep --strict "$app" || fail "the installed application's signature is not valid"
grep -q "The install was successful." "$root/private/var/log/install.log" || fail "the Installer did not report success"
ls "$root"/Users/*/Library/"KVL Software Center/Updates/KVL-Software-Center-0.2.6.pkg" >/dev/null \
    || fail "the verified installer is not in the update folder"

echo "self-update passed: 0.2.6 installed, signature valid, relaunched"
