#!/usr/bin/env bash
# Runs a command with the services the tests need, private to this run: a
# temporary HOME and XDG folders, a D-Bus session with GNOME Keyring's secret
# service unlocked by a throw-away password, an X server (Xvfb) and a PulseAudio
# server whose default output and default input are null sinks, so capture
# tests can play into both. Everything stops when the command ends.
set -euo pipefail

if [ "${1:-}" != "--inside" ]; then
  work=$(mktemp -d /tmp/mirvel-test.XXXXXX)
  trap 'rm -rf "$work"' EXIT
  export HOME="$work/home"
  export XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache"
  export XDG_STATE_HOME="$work/state" XDG_RUNTIME_DIR="$work/runtime"
  mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_STATE_HOME" "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
  unset DBUS_SESSION_BUS_ADDRESS DISPLAY WAYLAND_DISPLAY PULSE_SERVER XDG_SESSION_TYPE
  status=0
  dbus-run-session -- bash "$0" --inside "$@" || status=$?
  exit $status
fi
shift

# Lets the program reach the tests' fake online services over plain http on loopback.
export MIRVEL_ALLOW_LOOPBACK_HTTP=1

eval "$(printf '%s' "mirvel-test-keyring" | gnome-keyring-daemon --unlock --components=secrets)"
export GNOME_KEYRING_CONTROL

# Xvfb picks a free display number and writes it once it accepts connections.
# It must not reset when its last client leaves: tests connect and disconnect
# all the time, and a connection arriving during a reset fails.
display_file="$XDG_RUNTIME_DIR/xvfb.display"
Xvfb -displayfd 5 -screen 0 1920x1080x24 -nolisten tcp -noreset -maxclients 2048 5>"$display_file" 2>"$XDG_RUNTIME_DIR/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$display_file" ] && break; sleep 0.05; done
export DISPLAY=":$(head -n 1 "$display_file")"

# The microphone is the mono remap of a second null sink's monitor; tests play
# their "voice" into MIRVEL_TEST_MICROPHONE_SINK and the "call" into the default sink.
export MIRVEL_TEST_MICROPHONE_SINK=mirvel_mic_sink
pulseaudio --daemonize=no --exit-idle-time=-1 -n --disallow-exit --log-target=file:"$XDG_RUNTIME_DIR/pulse.log" \
  --load=module-native-protocol-unix \
  --load="module-null-sink sink_name=mirvel_output" \
  --load="module-null-sink sink_name=$MIRVEL_TEST_MICROPHONE_SINK" \
  --load="module-remap-source source_name=mirvel_microphone master=$MIRVEL_TEST_MICROPHONE_SINK.monitor channels=1 channel_map=mono" &
pulse_pid=$!
for _ in $(seq 50); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
pactl set-default-sink mirvel_output
pactl set-default-source mirvel_microphone

status=0
"$@" || status=$?
kill "$pulse_pid" "$xvfb_pid" 2>/dev/null || true
wait "$pulse_pid" 2>/dev/null || true
pkill -u "$(id -u)" -f "gnome-keyring-daemon.*$XDG_RUNTIME_DIR" 2>/dev/null || true
exit $status
