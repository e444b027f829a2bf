#!/bin/sh
# Installs, from Debian's packages, everything the project needs to build,
# test and run. Safe to run again: apt skips what is already there.
set -eu

packages="
  build-essential cmake ninja-build pkg-config git ca-certificates
  juce-modules-source
  libfreetype-dev libfontconfig1-dev libx11-dev libxrandr-dev libxinerama-dev
  libxcursor-dev libxext-dev libxcomposite-dev libgl-dev
  libcurl4-openssl-dev zlib1g-dev libpng-dev libjpeg-dev
  libsodium-dev libplist-dev libsecret-1-dev libglib2.0-dev
  libcpp-httplib-dev libssl-dev openssl
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth xdotool imagemagick x11-utils
  gnome-keyring dbus-daemon dbus-bin
  curl xdg-utils
  openbox
  clang libclang-rt-14-dev
  ffmpeg
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-libav
  gstreamer1.0-tools
"

missing=""
for p in $packages; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done

if [ -n "$missing" ]; then
    if [ "$(id -u)" -ne 0 ]; then
        echo "install-deps.sh: missing packages:$missing; run as root to install them" >&2
        exit 1
    fi
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    # shellcheck disable=SC2086
    apt-get install -y -qq --no-install-recommends $missing
fi
