#!/usr/bin/env bash
# Installs the build into a scratch prefix and checks what a desktop reads there:
# the desktop entry, the AppStream metainfo, and an icon for every hicolor size.
# Usage: validate-installed-files.sh BUILD_DIR
set -euo pipefail
build=$1
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT

cmake --install "$build" --prefix "$stage/usr" >/dev/null
desktop-file-validate "$stage/usr/share/applications/mirvel.desktop"
appstreamcli validate --no-net "$stage/usr/share/metainfo/org.mirvel.Mirvel.metainfo.xml"
test -x "$stage/usr/bin/mirvel"
test -f "$stage/usr/share/icons/hicolor/scalable/apps/mirvel.svg"
for size in 16 22 24 32 48 64 128 256; do
  icon="$stage/usr/share/icons/hicolor/${size}x${size}/apps/mirvel.png"
  [ "$(identify -format '%wx%h' "$icon")" = "${size}x${size}" ] || { echo "$icon is not ${size}x${size}"; exit 1; }
done
echo "installed files pass"
