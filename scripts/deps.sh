#!/usr/bin/env bash
# Installs the Debian packages Quorvel needs to build, run, test and benchmark; only the ones
# that are missing. Uses sudo when not run as root.
set -euo pipefail

packages=(
    cmake ninja-build g++ pkg-config dbus
    qt6-base-dev qt6-base-dev-tools qt6-charts-dev qt6-tools-dev qt6-tools-dev-tools qt6-svg-dev
    qt6-l10n-tools libgl-dev libqt6opengl6-dev
    libssl-dev libcurl4-openssl-dev libsystemd-dev systemd
    googletest libgtest-dev libgmock-dev libbenchmark-dev
    fonts-noto-cjk
    xvfb xauth x11-utils
    weston xwayland
    trayer
    appstream desktop-file-utils dpkg-dev file
)
packages+=("$@")

missing=()
for p in "${packages[@]}"; do
    if [ "$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null)" != "install ok installed" ]; then
        missing+=("$p")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
