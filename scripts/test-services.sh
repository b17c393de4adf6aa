#!/usr/bin/env bash
# Runs a command with the services the tests need, private to this run: a
# temporary HOME and XDG folders, a D-Bus session with GNOME Keyring's secret
# service unlocked by a throw-away password. Everything stops when the command ends.
set -euo pipefail

if [ "${1:-}" != "--inside" ]; then
  work=$(mktemp -d /tmp/mirvel-test.XXXXXX)
  trap 'rm -rf "$work"' EXIT
  export HOME="$work/home"
  export XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache"
  export XDG_STATE_HOME="$work/state" XDG_RUNTIME_DIR="$work/runtime"
  mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_STATE_HOME" "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
  unset DBUS_SESSION_BUS_ADDRESS DISPLAY WAYLAND_DISPLAY PULSE_SERVER
  status=0
  dbus-run-session -- bash "$0" --inside "$@" || status=$?
  exit $status
fi
shift

eval "$(printf '%s' "mirvel-test-keyring" | gnome-keyring-daemon --unlock --components=secrets)"
export GNOME_KEYRING_CONTROL

status=0
"$@" || status=$?
pkill -u "$(id -u)" -f "gnome-keyring-daemon.*$XDG_RUNTIME_DIR" 2>/dev/null || true
exit $status
