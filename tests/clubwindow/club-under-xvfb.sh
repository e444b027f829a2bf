#!/bin/sh
# The Club section in the real window on a virtual display: signed in as the
# plus account, the Club tab shows the plans and the included plugins; the
# language box turns the section German (the rest of the view stays English)
# and back; DOWNLOAD AND INSTALL on Velmira's Club card installs it through
# the Club route, and the card then reads UP TO DATE.
#   club-under-xvfb.sh <program> <kvl-prepare-root> <session helper> <folder for screenshots and logs> [openbox]
# With "openbox" the window has a window manager's frame around it.
# Needs KVL_STANDIN_STATE (the ctest fixture "standin").
set -eu

here="$(cd "$(dirname "$0")" && pwd)"
. "$here/../support/xvfb-window.sh"
. "$here/../support/standin-window.sh"
start_signed_in_window_test clubwindow "$@"

keep_results() {
    keep_installer_logs
}

if [ "${5:-}" = openbox ]; then
    start_openbox "$root/config" "$shots/openbox.log" || fail "openbox did not start"
fi

start_program "$shots/program.log"
await library signed_in || fail "the program did not start signed in (see $shots/library.png)"

# Made taller than it opens, so that the first product card shows in full
# below the subscription card (156 high), the plans (158) and the heading
# (140). Only once the window was painted: its first painting sets the size
# the program knows once more. Every place below follows from the size the
# window has on the screenshots.
xdotool windowsize --sync "$window" 1160 1000 || fail "the window could not be resized"
tall() {
    [ "$(identify -format %h "$1")" -ge 1000 ]
}
await resized tall || fail "the window did not stay 1000 pixels high (see $shots/resized.png)"
WIDTH="$(identify -format %w "$shots/resized.png")"
HEIGHT="$(identify -format %h "$shots/resized.png")"

# The rows area starts at (260, 146); its cards are its width minus 14 wide.
rows_y=146
card_width=$((WIDTH - 314))
velmira=$((rows_y + 156 + 158 + 140))
# A card's buttons are 204 wide at x = card width - 226: Velmira's primary
# one (without a third button and with a status line) at y 52, 34 high. It
# is drawn in full accent only while enabled: current Club data, the plugin
# in the plan, no job running.
button_x=$((260 + card_width - 226))
button_y=$((velmira + 52))

install_enabled() {
    [ "$(count_near "$1" $((button_x + 4)) $((button_y + 4)) 196 26 10% '#ff792b')" -gt 3000 ]
}

# Velmira's status line (112, 79, card width - 364, 21) of the card, in the
# up-to-date green; not installed, it is in the accent colour.
velmira_up_to_date() {
    [ "$(count_near "$1" 372 $((velmira + 79)) $((card_width - 364)) 21 12% '#39d27d')" -gt 30 ]
}

# The progress bar, (266, H - 40, W - 306, 14), in the accent colour.
progress_shown() {
    [ "$(count_near "$1" 266 $((HEIGHT - 40)) $((WIDTH - 306)) 14 20% '#ff792b')" -gt 500 ]
}

installed() {
    velmira_up_to_date "$1" && ! progress_shown "$1"
}

# The section's own texts: the subscription card's title, (24, 20, ..., 28)
# of the first card. The rest of the view: the sidebar and the header above
# the rows area, without the language box and what its menu covered.
section_texts() {
    convert "$1" -crop "400x28+284+$((rows_y + 20))" +repage "$2"
}

view_texts() {
    convert "$1" -fill black -draw "rectangle 229,$rows_y $WIDTH,$HEIGHT" \
        -draw "rectangle $((WIDTH - 200)),0 $WIDTH,$rows_y" "$2"
}

# Hovered buttons look different: the pointer rests on an empty spot of the
# header between clicks.
rest_pointer() {
    xdotool mousemove --window "$window" $((WIDTH / 2)) $((rows_y - 16))
}

same_image() {
    [ "$(compare -metric AE "$1" "$2" null: 2>&1 || true)" = 0 ]
}

section_differs_from_english() {
    section_texts "$1" "$shots/section-now.png"
    ! same_image "$shots/section-en.png" "$shots/section-now.png"
}

section_is_english() {
    ! section_differs_from_english "$1"
}

# Opening the menu can make the program refresh Club, which holds the view
# busy for a moment; the screenshots compared are of the idle view.
german_idle() {
    section_differs_from_english "$1" && install_enabled "$1"
}

english_idle() {
    section_is_english "$1" && install_enabled "$1"
}

# The Club tab (22, 288, 182, 40). The refresh it starts may be dropped while
# a start-up job runs; that job's end refreshes Club itself.
xdotool mousemove --window "$window" 113 308 click 1
rest_pointer
await club install_enabled || fail "the Club section did not offer Velmira's installation (see $shots/club.png)"
velmira_up_to_date "$shots/club.png" && fail "on a fresh Mac Velmira's Club card already reads up to date"
section_texts "$shots/club.png" "$shots/section-en.png"

# The language box (W - 188, 16, 132, 27) opens a menu window listing the six
# languages in order (Español, English, Deutsch, ...), one item per sixth of
# its height.
language_menu() {
    xdotool search --all --onlyvisible --pid "$pid" --name '^menu$' 2>/dev/null | head -n 1
}

# Chooses item $1 of the menu. The menu takes a click only some time after it
# opened, so the item is clicked until the menu closes.
choose_language() {
    menu=""
    for _ in 1 2 3; do
        xdotool mousemove --window "$window" $((WIDTH - 122)) 29 click 1
        for _ in $(seq 1 50); do
            menu="$(language_menu)"
            [ -n "$menu" ] && break 2
            sleep 0.1
        done
    done
    [ -n "$menu" ] || fail "the language box opened no menu"
    eval "$(xdotool getwindowgeometry --shell "$menu" | sed 's/^/MENU_/')"
    for _ in $(seq 1 10); do
        xdotool mousemove --window "$menu" $((MENU_WIDTH / 2)) $(((2 * $1 - 1) * MENU_HEIGHT / 12)) click 1 2>/dev/null || true
        for _ in $(seq 1 20); do
            if [ -z "$(language_menu)" ]; then
                rest_pointer
                return 0
            fi
            sleep 0.1
        done
    done
    fail "the language menu did not take a click on item $1"
}

choose_language 3
await de german_idle || fail "the Club section did not change language (see $shots/de.png)"

choose_language 2
await back english_idle || fail "the section did not return to English (see $shots/back.png)"
# Both with the pointer resting on the header, so no button shows hovered.
view_texts "$shots/de.png" "$shots/view-de.png"
view_texts "$shots/back.png" "$shots/view-back.png"
same_image "$shots/view-back.png" "$shots/view-de.png" || fail "German did not keep the rest of the view English (see $shots/de.png)"

# DOWNLOAD AND INSTALL on Velmira's Club card.
xdotool mousemove --window "$window" $((button_x + 102)) $((button_y + 17)) click 1
await installed installed || fail "Velmira's Club card did not become up to date (see $shots/installed.png)"

for bundle in "Library/Audio/Plug-Ins/Components/Velmira.component" "Library/Audio/Plug-Ins/VST3/Velmira.vst3"; do
    [ -d "$root/$bundle" ] || fail "$bundle was not installed"
    [ "$(plist_version "$root/$bundle")" = 3.0.18 ] || fail "$bundle is not at version 3.0.18"
done
ls "$root"/Users/*/Library/"$downloads"/Club/tavrin-velmira/* >/dev/null 2>&1 || fail "the package did not come through the Club route"

quit_program

echo "club window checks passed: the section in English and German, Velmira installed from its Club card"
