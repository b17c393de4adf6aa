#!/usr/bin/env bash
# Builds the Debian package of this build, installs it with apt on a clean
# Debian 12 (debootstrap, in a chroot) and starts the installed program there,
# offscreen, for five seconds: it must still be running then.
# The clean base system and the downloaded packages are kept in CACHE_DIR, so
# only the first run downloads them. So is the system with the dependencies that
# apt installed for the package, under the package's exact Depends field: a run
# whose package depends on the same installs only the package itself, and any
# change to the dependencies starts again from the clean base.
# Exits 77 (skipped) only where no chroot can be made at all: without
# debootstrap or without root.
# Usage: clean-debian-package-test.sh BUILD_DIR CACHE_DIR
set -euo pipefail
build=$1
cache=$2
mirror=http://deb.debian.org/debian

command -v debootstrap >/dev/null || { echo "debootstrap is not installed (scripts/setup.sh installs it)"; exit 77; }
[ "$(id -u)" -eq 0 ] || { echo "a chroot needs root"; exit 77; }

mkdir -p "$cache/archives/partial" "$cache/lists/partial"
if [ ! -f "$cache/bookworm-minbase.tar" ]; then
  rm -rf "$cache/base"
  debootstrap --variant=minbase bookworm "$cache/base" "$mirror" >"$cache/debootstrap.log" 2>&1 \
    || { tail -20 "$cache/debootstrap.log"; exit 1; }
  tar -C "$cache/base" -cf "$cache/bookworm-minbase.tar.part" .
  mv "$cache/bookworm-minbase.tar.part" "$cache/bookworm-minbase.tar"
  rm -rf "$cache/base"
fi

work=$(mktemp -d)
root="$work/root"
cleanup() {
  for mount in var/lib/apt/lists var/cache/apt/archives dev proc; do
    mountpoint -q "$root/$mount" && umount -l "$root/$mount"
  done
  rm -rf "$work"
}
trap cleanup EXIT

cpack -G DEB -B "$work/package" --config "$build/CPackConfig.cmake" >"$work/cpack.log" 2>&1 \
  || { cat "$work/cpack.log"; exit 1; }
package=$(ls "$work/package"/mirvel_*.deb)
echo "package: $(basename "$package")"
depends=$(dpkg-deb --field "$package" Depends)
echo "$depends"
layer="$cache/with-dependencies-$(echo "$depends" | sha256sum | cut -c1-16).tar"

mkdir -p "$root"
if [ -f "$layer" ]; then
  tar -C "$root" -xf "$layer"
else
  tar -C "$root" -xf "$cache/bookworm-minbase.tar"
fi
cat >"$root/etc/apt/sources.list" <<SOURCES
deb $mirror bookworm main
deb $mirror bookworm-updates main
deb http://deb.debian.org/debian-security bookworm-security main
SOURCES
cp /etc/resolv.conf "$root/etc/resolv.conf"
mount -t proc proc "$root/proc"
mount --bind /dev "$root/dev"
mount --bind "$cache/archives" "$root/var/cache/apt/archives"
mount --bind "$cache/lists" "$root/var/lib/apt/lists"
# A throwaway system: dpkg need not sync every file it unpacks.
echo force-unsafe-io >"$root/etc/dpkg/dpkg.cfg.d/unsafe-io"
cp "$package" "$root/tmp/"

in_root() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive "$@"; }
in_root apt-get -qq update
in_root apt-get install -y -qq --no-install-recommends "/tmp/$(basename "$package")" >"$work/apt.log" 2>&1 \
  || { tail -30 "$work/apt.log"; exit 1; }
echo "installed: $(in_root dpkg-query -W -f='${Package} ${Version}' mirvel)"

# Started the way a launcher would, by the name the desktop entry gives.
command=$(sed -n 's/^Exec=//p' "$root/usr/share/applications/mirvel.desktop")
set +e
in_root sh -c "mkdir -p /tmp/home /tmp/runtime && chmod 700 /tmp/runtime && \
  HOME=/tmp/home XDG_RUNTIME_DIR=/tmp/runtime QT_QPA_PLATFORM=offscreen timeout 5 $command" >"$work/run.log" 2>&1
status=$?
set -e
if [ "$status" -ne 124 ]; then
  echo "the installed program ended with status $status within five seconds:"
  cat "$work/run.log"
  exit 1
fi
echo "the installed program ran for five seconds; it printed:"
cat "$work/run.log"

if [ ! -f "$layer" ]; then
  in_root dpkg --remove mirvel >/dev/null
  rm -f "$cache"/with-dependencies-*.tar
  tar -C "$root" --exclude=./proc/* --exclude=./dev/* --exclude=./var/cache/apt/archives/* \
    --exclude=./var/lib/apt/lists/* --exclude=./tmp/* -cf "$layer.part" .
  mv "$layer.part" "$layer"
fi
