#!/usr/bin/env bash
# Installs every Debian package Mirvel needs to build, run and test.
# Does nothing when they are all present already.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config git
  # Qt 6 widgets, multimedia playback, coroutines
  qt6-base-dev qt6-base-dev-tools qt6-multimedia-dev qt6-svg-dev qcoro-qt6-dev
  qt6-qpa-plugins libqt6svg6 fonts-dejavu-core
  # secret service
  libsecret-1-dev gnome-keyring dbus dbus-x11
  # JSON reading
  libsimdjson-dev
  # media: capture, encoding, decoding
  ffmpeg libavdevice-dev libavformat-dev libavcodec-dev libavutil-dev
  libswresample-dev libswscale-dev libavfilter-dev libx265-dev
  libx11-dev libxrandr-dev libxfixes-dev libpulse-dev
  # language detection
  libcld2-dev libicu-dev
  # playback of every audio track mixed, with the video
  libmpv-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth x11-utils pulseaudio pulseaudio-utils sox imagemagick
  xdg-user-dirs python3
  # fake cloud services and spoken test media
  libcpp-httplib-dev espeak-ng
  # export: DOCX packaging; opening exported files in the tests
  libzip-dev libreoffice-writer-nogui python3-docx
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get -o DPkg::Lock::Timeout=900 update -qq
$SUDO apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends "${missing[@]}"
