#!/usr/bin/env bash
# Installs every Debian package that building, running and testing the shell needs.
# Safe to run again: apt-get skips what is already there.
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

packages=(
  # toolchain
  build-essential binutils cmake ninja-build pkg-config clang-format clang llvm libclang-rt-14-dev
  # libraries of the shell
  libgtk-3-dev libwebkit2gtk-4.1-dev libcurl4-openssl-dev libsodium-dev libarchive-dev
  libbrotli-dev libidn2-dev nlohmann-json3-dev libpng-dev zlib1g-dev
  # the desktop's proxy settings, which the web view and the program's own requests follow
  glib-networking gsettings-desktop-schemas dconf-gsettings-backend dconf-service
  # tests and benchmarks (locales: the sources of the locale the unit tests make)
  locales
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  xvfb xauth xdotool imagemagick minisign python3 openssl ca-certificates hyperfine
  dbus dbus-x11 iproute2 util-linux procps psmisc x11-utils desktop-file-utils xdg-utils
  fonts-dejavu-core policykit-1 libwebkit2gtk-4.1-0 python3-gi gir1.2-glib-2.0 openbox wmctrl
  # the demo's stand-ins draw what they receive in small GTK windows
  gir1.2-gtk-3.0
)

$SUDO apt-get update
$SUDO apt-get install -y --no-install-recommends "${packages[@]}"
