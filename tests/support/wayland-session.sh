#!/bin/sh
# Runs a command in a headless Wayland session of its own, with the desktop's
# ScreenCast portal: a private D-Bus session bus, PipeWire and WirePlumber,
# mutter --headless with one 1280x720 virtual monitor, xdg-desktop-portal with
# the GNOME backend, and a restore token for that monitor seeded in the
# portal's permission store, so that a screen cast with the token needs no
# chooser dialog. The token is in MIRVEL_TEST_SCREENCAST_TOKEN. Everything
# stops when the command ends.
#
# Run inside scripts/test-services.sh: the command keeps its PulseAudio server
# and its X display (DISPLAY), so the X11 route can be compared in one run.
#   tests/support/wayland-session.sh <command> [arguments...]
set -eu

stack=$(mktemp -d "${TMPDIR:-/tmp}/mirvel-wayland.XXXXXX")
mkdir -p "$stack/run" "$stack/config" "$stack/data" "$stack/log"
chmod 700 "$stack/run"
: >"$stack/pids"
stop_stack() {
    tac "$stack/pids" | xargs -r kill 2>/dev/null || true
    # The bus's activated helpers (permission store, portals) end with the bus.
    sleep 0.2
    rm -rf "$stack"
}
trap stop_stack EXIT
fail() {
    echo "wayland-session: $* (logs follow)" >&2
    tail -n 20 "$stack"/log/*.log >&2 || true
    exit 1
}
start() {  # start <log name> <command...>
    log=$1
    shift
    "$@" >"$stack/log/$log.log" 2>&1 &
    echo $! >>"$stack/pids"
}
wait_socket() {
    n=250
    while [ ! -S "$1" ]; do
        n=$((n - 1))
        [ $n -gt 0 ] || fail "no socket $1"
        sleep 0.04
    done
}
wait_name() { gdbus wait --session --timeout 20 "$1" || fail "$1 did not appear on the bus"; }

# The sound server stays the one the tests already use.
if [ -z "${PULSE_SERVER:-}" ] && [ -n "${XDG_RUNTIME_DIR:-}" ] && [ -S "$XDG_RUNTIME_DIR/pulse/native" ]; then
    export PULSE_SERVER="unix:$XDG_RUNTIME_DIR/pulse/native"
fi
export XDG_RUNTIME_DIR="$stack/run"
export XDG_CONFIG_HOME="$stack/config"
export XDG_DATA_HOME="$stack/data"  # the permission store keeps the restore tokens here
export XDG_CURRENT_DESKTOP=GNOME     # xdg-desktop-portal picks the GNOME backend for it
export XDG_SESSION_TYPE=wayland
export GSETTINGS_BACKEND=memory
export WAYLAND_DISPLAY=wayland-mirvel
export DBUS_SESSION_BUS_ADDRESS="unix:path=$XDG_RUNTIME_DIR/bus"

start dbus dbus-daemon --session --address="$DBUS_SESSION_BUS_ADDRESS" --nofork --nopidfile
wait_socket "$XDG_RUNTIME_DIR/bus"
start pipewire pipewire
wait_socket "$XDG_RUNTIME_DIR/pipewire-0"
start wireplumber wireplumber
# Software rendering, no GPU, no Xwayland.
start mutter mutter --headless --wayland --no-x11 --sm-disable --virtual-monitor 1280x720 \
    --wayland-display "$WAYLAND_DISPLAY"
wait_name org.gnome.Mutter.ScreenCast
wait_socket "$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY"
start portal-gnome /usr/libexec/xdg-desktop-portal-gnome
wait_name org.freedesktop.impl.portal.desktop.gnome
start portal /usr/libexec/xdg-desktop-portal
wait_name org.freedesktop.portal.Desktop

# A token as xdg-desktop-portal 1.16 and its GNOME backend store one: table
# "screencast", app "" (any program outside a sandbox) allowed, and the data
# ('GNOME', 1, (created, used, [(stream id, source type monitor, "vendor:product:serial")])).
monitor=$(gdbus call --session --dest org.gnome.Mutter.DisplayConfig --object-path /org/gnome/Mutter/DisplayConfig \
    --method org.gnome.Mutter.DisplayConfig.GetCurrentState |
    sed -n "s/^[^[]*\[(('[^']*', '\([^']*\)', '\([^']*\)', '\([^']*\)').*/\1:\2:\3/p")
[ -n "$monitor" ] || fail "mutter reported no monitor"
token=$(cat /proc/sys/kernel/random/uuid)
gdbus call --session --dest org.freedesktop.impl.portal.PermissionStore \
    --object-path /org/freedesktop/impl/portal/PermissionStore \
    --method org.freedesktop.impl.portal.PermissionStore.Set screencast true "$token" "{'': ['yes']}" \
    "<('GNOME', uint32 1, <(int64 0, int64 0, [(uint32 0, uint32 1, <'$monitor'>)])>)>" >/dev/null ||
    fail "could not seed the restore token"
export MIRVEL_TEST_SCREENCAST_TOKEN="$token"

status=0
"$@" || status=$?
if [ $status -ne 0 ]; then
    echo "wayland-session: the command failed ($status); the session's logs follow" >&2
    tail -n 15 "$stack"/log/*.log >&2 || true
fi
exit $status
