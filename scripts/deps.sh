#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need, when any is missing.
set -euo pipefail

# clang-14 and its sanitizer runtime build the fuzzers (Debian 12's clang). avahi-daemon,
# dbus-daemon, iproute2 and util-linux: the LAN discovery tests run a private system bus and Avahi
# daemon in namespaces of their own (tests/lan/run.sh). man-db, groff-base and locales render the
# manual pages in English and in Chinese (tests/packages/check_manpages.sh). The rest checks the
# packages.
packages=(cmake make g++ pkg-config qt6-base-dev qt6-base-dev-tools libgl-dev libgtest-dev
          fonts-wqy-microhei qt6-translations-l10n clang-14 libclang-rt-14-dev
          librsvg2-bin dpkg-dev file lintian desktop-file-utils appstream
          avahi-daemon dbus-daemon dbus-bin iproute2 util-linux man-db groff-base locales)
if [ "${1:-}" = "--run" ]; then
    packages+=(qt6-qpa-plugins)
fi

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || { echo "Need root or sudo to install: ${missing[*]}" >&2; exit 1; }
    sudo="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
$sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
