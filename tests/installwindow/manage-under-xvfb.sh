#!/bin/sh
# Owns an installed product through the real window on a virtual display:
# installs Drumforge, uninstalls it through its card's manage menu (the
# confirmation names both bundles; one administrator prompt removes them),
# installs it again, damages one of its files, verifies it (the check finds
# the changed file) and repairs it (the file is whole again). The program's
# own log tells what each job ended with.
#   manage-under-xvfb.sh <program> <kvl-prepare-root> <session helper> <folder for screenshots and logs>
# Needs KVL_STANDIN_STATE (the ctest fixture "standin").
set -eu

here="$(cd "$(dirname "$0")" && pwd)"
. "$here/../support/xvfb-window.sh"
. "$here/../support/standin-window.sh"
start_signed_in_window_test managewindow "$@"
export XDG_STATE_HOME="$root/state"
applog="$XDG_STATE_HOME/kvl-software-center/logs/kvl-software-center.log"
prompts="$root/private/var/db/kvl-standins/osascript-prompts.log"

keep_results() {
    keep_installer_logs
    if [ -f "$applog" ]; then cp "$applog" "$shots/"; fi
}

component="Library/Audio/Plug-Ins/Components/Drumforge.component"
vst3="Library/Audio/Plug-Ins/VST3/Drumforge.vst3"

# Drumforge's card (standin-window.sh) shows up to date.
drumforge_up_to_date() {
    up_to_date "$1" "$drumforge"
}

# A product dialog's card is 680 x 440 in the middle of the view; its
# confirm button (552, 552, 200, 40) is red when it removes something
# (the uninstallation's) and in the accent colour otherwise (REPAIR).
confirmation_shown() {
    [ "$(count_near "$1" 552 552 200 40 10% '#ff4f5e')" -gt 4000 ]
}

repair_offered() {
    [ "$(count_near "$1" 552 552 200 40 10% '#ff792b')" -gt 4000 ]
}

# Waits up to 60 s until more than $2 jobs whose label starts with $1 have
# ended, then prints the line of the last one. Other jobs (the start-up's,
# a library sync when the window comes to the front) may end meanwhile.
job_end() {
    pattern="job \\(ended\\|failed\\) after [0-9]* ms: $1"
    for _ in $(seq 1 240); do
        if [ "$(log_lines "$pattern")" -gt "$2" ]; then
            grep "$pattern" "$applog" | tail -n 1
            return 0
        fi
        kill -0 "$pid" 2>/dev/null || fail "the program ended while a job ran"
        sleep 0.25
    done
    fail "no job '$1' ended (see $applog)"
}

ended() {
    log_lines "job \\(ended\\|failed\\) after [0-9]* ms: $1"
}

# INSTALL on Drumforge's card, pressed until the installation runs (a job of
# the start-up may still hold the view busy), then waits for its end.
install_drumforge() {
    before="$(ended 'Downloading and installing Drumforge')"
    started="$(log_lines 'job started: Downloading and installing Drumforge')"
    for _ in $(seq 1 20); do
        xdotool mousemove --window "$window" 966 $((drumforge + 90)) click 1
        sleep 0.5
        [ "$(log_lines 'job started: Downloading and installing Drumforge')" -gt "$started" ] && break
    done
    line="$(job_end 'Downloading and installing Drumforge' "$before")"
    for bundle in "$component" "$vst3"; do
        [ -d "$root/$bundle" ] || fail "$bundle was not installed ($line)"
    done
}

# Opens the manage menu (the "···" button at (W - 72, 10, 40, 18) of the
# card) and picks its item $1 (1 Verify, 2 Repair, 3 Uninstall…) with the
# keyboard, until a job labelled $2 starts (while another job runs, the
# menu's items are disabled).
manage() {
    before="$(log_lines "job started: $2")"
    for _ in $(seq 1 10); do
        xdotool mousemove --window "$window" 1054 $((drumforge + 19)) click 1
        sleep 0.7
        shot "menu-$1"
        for _ in $(seq 1 "$1"); do xdotool key Down; sleep 0.1; done
        xdotool key Return
        sleep 0.5
        [ "$(log_lines "job started: $2")" -gt "$before" ] && return 0
        xdotool key Escape
    done
    fail "no job '$2' started from the manage menu (see $shots/menu-$1.png)"
}

start_program "$shots/program.log"
await library signed_in || fail "the program did not start signed in (see $shots/library.png)"
grep -q '^.*start: ' "$applog" || fail "the program's log has no start line ($applog)"

install_drumforge
await installed drumforge_up_to_date || fail "Drumforge did not show up to date after its installation (see $shots/installed.png)"

# Uninstall…: a confirmation over the view that names exactly both bundles.
manage 3 'Preparing to uninstall Drumforge'
await confirmation confirmation_shown || fail "no confirmation after Uninstall… (see $shots/menu-3.png, $shots/confirmation.png)"
asked="$(grep 'uninstall confirmation for drumforge_pro' "$applog")" || fail "the confirmation was not logged"
for bundle in "$component" "$vst3"; do
    case "$asked" in *"/$bundle —"*) ;; *) fail "the confirmation does not name /$bundle: $asked" ;; esac
done
[ -d "$root/$component" ] || fail "Drumforge went before the confirmation was answered"

prompts_before="$(cat "$prompts" 2>/dev/null | wc -l)"
before="$(ended 'Uninstalling Drumforge')"
# The red confirm button of the dialog's card, (552, 552, 200, 40).
xdotool mousemove --window "$window" 652 572 click 1
line="$(job_end 'Uninstalling Drumforge' "$before")"
case "$line" in *"Drumforge uninstalled."*) ;; *) fail "the uninstallation ended otherwise: $line" ;; esac
for bundle in "$component" "$vst3"; do
    [ ! -e "$root/$bundle" ] || fail "$bundle is still there after the uninstallation"
done
[ "$(($(cat "$prompts" | wc -l) - prompts_before))" -eq 1 ] || fail "the uninstallation did not ask exactly once for the administrator"
shot uninstalled
drumforge_up_to_date "$shots/uninstalled.png" && fail "Drumforge's card still shows up to date after its uninstallation"

# Installed again, then one of its files damaged.
install_drumforge
damaged="$(find "$root/$component/Contents/MacOS" -type f | head -n 1)"
[ -n "$damaged" ] || fail "no file to damage in $component"
good="$(sha256sum <"$damaged")"
printf 'damaged' >>"$damaged"

before="$(ended 'Verifying Drumforge')"
manage 1 'Verifying Drumforge'
line="$(job_end 'Verifying Drumforge' "$before")"
case "$line" in *"1 changed"*) ;; *) fail "the verification did not find the changed file: $line" ;; esac
await report repair_offered || fail "the verification's differences were not shown (see $shots/report.png)"

# The report's REPAIR button, where the confirmation had its confirm button.
before="$(ended 'Repairing Drumforge')"
xdotool mousemove --window "$window" 652 572 click 1
line="$(job_end 'Repairing Drumforge' "$before")"
case "$line" in *"Drumforge 1.0.54 repaired."*) ;; *) fail "the repair ended otherwise: $line" ;; esac
[ "$(sha256sum <"$damaged")" = "$good" ] || fail "the damaged file is not whole again after the repair"

before="$(ended 'Verifying Drumforge')"
manage 1 'Verifying Drumforge'
line="$(job_end 'Verifying Drumforge' "$before")"
case "$line" in *"intact"*) ;; *) fail "the repaired product does not verify intact: $line" ;; esac
shot verified

quit_program
grep -q 'quit' "$applog" || fail "the program's log has no line of its end"

echo "manage window checks passed: Drumforge uninstalled, verified with a damaged file and repaired"
