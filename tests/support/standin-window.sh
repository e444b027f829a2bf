# Shell functions for window tests that start the program signed in against
# the stand-in service (the ctest fixture "standin", KVL_STANDIN_STATE).
# Source xvfb-window.sh first.

# The emulated Mac's downloads folder, below a user's home.
downloads="TAVRIN Software/Software Center/Downloads"

# A fresh emulated Mac (prepare_mac) whose program talks to a scope $1 of its
# own in the stand-in service (other tests may switch faults on in theirs),
# trusts the service's installer key, and finds the session of account $4
# (password $5) stored, so the window starts signed in. Sets state and site.
#   prepare_signed_in_mac <scope> <kvl-prepare-root> <session helper> <account> <password>
prepare_signed_in_mac() {
    state="${KVL_STANDIN_STATE:-}"
    [ -s "$state/base-url" ] || fail "the stand-in service is not running (KVL_STANDIN_STATE)"
    site="$(sed 's|/wp-json/kvl-center/v1$||' "$state/base-url")"
    prepare_mac en_US.UTF-8
    export KVL_CENTER_API_URL="$site/__scope/$1/wp-json/kvl-center/v1"
    export SSL_CERT_FILE="$state/ca.pem"
    "$2" --trust-installer-key-file "$state/installer-key.pub" >/dev/null || fail "kvl-prepare-root failed"
    "$3" "$KVL_CENTER_API_URL" "$4" "$5" || fail "the $4 account's session could not be stored"
}

# The start every window test signed in as the demo account (Club plan
# "plus") shares: takes the arguments <program> <kvl-prepare-root> <session
# helper> <folder for screenshots and logs> (setting program, prepare_root,
# session and shots), moves the script onto a virtual display of its own
# with a throwaway keyring, empties the folder and prepares the emulated Mac
# against the service scope "$1-<pid>" (setting scope). The calling script
# sets here to its own folder, a sibling of tests/keychain.
#   start_signed_in_window_test <scope prefix> "$@"
start_signed_in_window_test() {
    scope="$1-$$"
    shift
    program="$1"
    prepare_root="$2"
    session="$3"
    shots="$4"
    run_on_virtual_display "$here/../keychain/run-with-keyring.sh" "$@"

    rm -rf "$shots"
    mkdir -p "$shots"
    prepare_signed_in_mac "$scope" "$prepare_root" "$session" demo demo-velmira
}

# Copies the installer tools' logs into $shots, for a failed run.
keep_installer_logs() {
    for log in "$root"/Users/*/Library/"$downloads"/KVL-mac-install-*/*.log; do
        if [ -f "$log" ]; then cp "$log" "$shots/"; fi
    done
}

# The version a bundle $1 of the emulated Mac states.
plist_version() {
    "$root/usr/libexec/PlistBuddy" -c 'Print :CFBundleShortVersionString' "$1/Contents/Info.plist"
}

# How many lines of the program's own log ($applog, which the script sets
# to the log in its XDG_STATE_HOME) match the pattern $1.
log_lines() {
    n="$(grep -c "$1" "$applog" 2>/dev/null)" || true
    echo "${n:-0}"
}

# The window is 1160 x 800. Signed in, the cards of My library are 140 high
# from y = 146 and 846 wide from x = 260: the demo account's purchases come
# first, Velmira, Drumforge, KVL Orvane.
velmira=146
drumforge=286
orvane=426

# The progress bar, (266, H - 40, W - 306, 14), in the accent colour (its
# moving stripes are drawn at 85 % over the bar's background).
progress_shown() {
    [ "$(count_near "$1" 266 760 854 14 20% '#ff792b')" -gt 500 ]
}

# A card's state text at (145, 108, W - 353, 20) of the card, in the
# up-to-date green; any other state is drawn in grey or red.
up_to_date() {
    [ "$(count_near "$1" 405 $(($2 + 108)) 493 20 12% '#39d27d')" -gt 30 ]
}

drumforge_installed() {
    up_to_date "$1" "$drumforge" && ! progress_shown "$1"
}
