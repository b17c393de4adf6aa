#!/usr/bin/env bash
# Installs the build as the README's `sudo cmake --install` does, into a scratch
# DESTDIR under a umask that would leave every folder 0700 if the modes followed
# it, and checks the modes Debian ships (folders and programs 0755, everything
# else 0644) and what a desktop reads there: the desktop entry, the AppStream
# metainfo, and an icon for every hicolor size.
# Usage: validate-installed-files.sh BUILD_DIR
set -euo pipefail
build=$1
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT

(umask 077 && DESTDIR="$stage" cmake --install "$build" >/dev/null)
bad=$(find "$stage" -mindepth 1 \( -type d ! -perm 0755 -o -type f ! -perm 0644 ! -perm 0755 \) -printf '%m %P\n')
[ -z "$bad" ] || { echo "installed with other modes than 0755 folders and 0644 or 0755 files:"; echo "$bad"; exit 1; }

prefix="$stage$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")"
desktop-file-validate "$prefix/share/applications/mirvel.desktop"
appstreamcli validate --no-net "$prefix/share/metainfo/org.mirvel.Mirvel.metainfo.xml"
test -x "$prefix/bin/mirvel"
test -f "$prefix/share/icons/hicolor/scalable/apps/mirvel.svg"
for size in 16 22 24 32 48 64 128 256; do
  icon="$prefix/share/icons/hicolor/${size}x${size}/apps/mirvel.png"
  [ "$(identify -format '%wx%h' "$icon")" = "${size}x${size}" ] || { echo "$icon is not ${size}x${size}"; exit 1; }
done
echo "installed files pass"
