#!/bin/sh
# Renders every design preview of the program into OUTDIR, prints each
# preview's check lines and exit code, and puts all the screens side by side
# in OUTDIR/contact-sheet.png.
#   render-previews.sh OUTDIR
#
# The previews run in a throwaway emulated Mac in which the flagship's Audio
# Unit and VST3 bundles are installed in the version the update previews
# expect (3.0.18), with a small sample PLUS catalogue. The program is
# KVL_PROGRAM when set, else it is built in KVL_BUILD_DIR (default build/main).
# Ends with 1 when a preview wrote no PNG or a check failed.
set -eu

if [ "$#" -ne 1 ]; then
    echo "usage: render-previews.sh OUTDIR" >&2
    exit 2
fi

project="$(cd "$(dirname "$0")/.." && pwd)"
out="$1"
mkdir -p "$out"
out="$(cd "$out" && pwd)"

if [ -n "${KVL_PROGRAM:-}" ]; then
    program="$KVL_PROGRAM"
else
    build="${KVL_BUILD_DIR:-$project/build/main}"
    cmake -S "$project" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug >/dev/null
    cmake --build "$build" --target kvl-software-center >/dev/null
    program="$build/app/kvl-software-center"
fi

work="$(mktemp -d "${TMPDIR:-/tmp}/kvl-previews-XXXXXXXX")"
trap 'rm -rf "$work"' EXIT INT TERM
mac="$work/mac"

# One installed bundle of the flagship: Info.plist and executable.
install_flagship() {
    bundle="$mac/Library/Audio/Plug-Ins/$1"
    mkdir -p "$bundle/Contents/MacOS"
    printf '\177ELF' >"$bundle/Contents/MacOS/Velmira"
    cat >"$bundle/Contents/Info.plist" <<'PLIST'
<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
    <key>CFBundleExecutable</key>
    <string>Velmira</string>
    <key>CFBundleIdentifier</key>
    <string>com.tavrin.velmira</string>
    <key>CFBundlePackageType</key>
    <string>BNDL</string>
    <key>CFBundleShortVersionString</key>
    <string>3.0.18</string>
</dict>
</plist>
PLIST
}
install_flagship "Components/Velmira.component"
install_flagship "VST3/Velmira.vst3"

cat >"$work/plus-catalogue.json" <<'JSON'
{
  "schema_version": 1,
  "videos": [
    {
      "id": "5f1d7c0a9b3e4f2a8c6d1e0b",
      "title": "Velmira: primeros pasos",
      "description": "Un recorrido por los osciladores, los filtros y la matriz de modulación.",
      "preferred_codec": "h264",
      "categories": ["Velmira", "Síntesis"],
      "duration_seconds": 754,
      "thumbnail_available": true
    },
    {
      "id": "5f1d7c0a9b3e4f2a8c6d1e0c",
      "title": "Diseño de pads evolutivos",
      "description": "Capas, envolventes lentas y efectos para sonidos que cambian con el tiempo.",
      "preferred_codec": "auto",
      "categories": ["Velmira", "Sound design"],
      "duration_seconds": 1330.5,
      "thumbnail_available": false
    },
    {
      "id": "5f1d7c0a9b3e4f2a8c6d1e0d",
      "title": "Drumforge: baterías con pegada",
      "description": "",
      "preferred_codec": "h264",
      "categories": ["Drumforge"],
      "duration_seconds": 3725,
      "thumbnail_available": true
    }
  ]
}
JSON

options="--render
--render-updates
--render-updates-offline
--render-updates-club
--render-updates-club-offline
--render-fx-purchase
--render-fx-club
--render-settings
--render-settings-en
--render-settings-check
--render-plus
--render-club
--render-explore
--render-free"

failed=0
set --
for option in $options; do
    name="${option#--}"
    png="$out/$name.png"
    rm -f "$png"
    echo "== $option"
    code=0
    KVL_PLATFORM_ROOT="$mac" KVL_PLUS_PREVIEW_JSON="$work/plus-catalogue.json" \
        "$program" "$option=$png" 2>"$work/$name.log" || code=$?
    echo "exit code: $code"
    if [ ! -s "$png" ]; then
        echo "render-previews.sh: $option wrote no PNG; program output in $work/$name.log:" >&2
        cat "$work/$name.log" >&2
        failed=1
    else
        set -- "$@" -label "$name" "$png"
    fi
    [ "$code" -eq 0 ] || failed=1
done

if [ "$#" -gt 0 ]; then
    montage "$@" -tile 7x -geometry 464x+12+12 -depth 8 -background '#07090c' -fill '#edf0f2' -pointsize 14 \
        "$out/contact-sheet.png"
    echo "Contact sheet: $out/contact-sheet.png"
fi

exit "$failed"
