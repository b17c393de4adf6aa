#!/usr/bin/env bash
# The user's own API keys come through the tests that read, write or delete
# keys untouched, however those are started. This makes a desktop session of
# its own, as a user has one: a home, a D-Bus session and GNOME Keyring
# unlocked, holding an OpenAI and an Anthropic key under the program's service,
# planted as the desktop's own tools plant them. It runs the test binaries
# there as a plain ctest does, with none of the test services around them, and
# then finds both keys as they were and no call to the session's keyring.
# usage: users-keys-test.sh BINARY GTEST_FILTER [BINARY GTEST_FILTER ...]
set -euo pipefail

if [ "${1:-}" != "--inside" ]; then
  user=$(mktemp -d /tmp/mirvel-user.XXXXXX)
  trap 'rm -rf "$user"' EXIT
  export HOME="$user" XDG_RUNTIME_DIR="$user/runtime"
  mkdir -m 700 "$XDG_RUNTIME_DIR"
  unset XDG_DATA_HOME XDG_CONFIG_HOME XDG_CACHE_HOME XDG_STATE_HOME DBUS_SESSION_BUS_ADDRESS GNOME_KEYRING_CONTROL
  status=0
  dbus-run-session -- bash "$0" --inside "$@" || status=$?
  exit $status
fi
shift

eval "$(printf '%s' "the-users-password" | gnome-keyring-daemon --unlock --components=secrets)"
openai=sk-proj-the-users-own-openai-key
anthropic=sk-ant-the-users-own-anthropic-key
printf '%s' "$openai" | secret-tool store --label="Mirvel OpenAI API key" service com.mirvel.app account openai-api-key
printf '%s' "$anthropic" | secret-tool store --label="Mirvel Anthropic API key" service com.mirvel.app account anthropic-api-key

# Every call to the session's keyring from here on.
calls="$XDG_RUNTIME_DIR/keyring-calls"
dbus-monitor --session "type='method_call',interface='org.freedesktop.Secret.Service'" \
  "type='method_call',interface='org.freedesktop.Secret.Collection'" \
  "type='method_call',interface='org.freedesktop.Secret.Item'" >"$calls" 2>&1 &
monitor=$!
for _ in $(seq 100); do grep -q NameLost "$calls" && break; sleep 0.05; done

status=0
while [ $# -ge 2 ]; do
  echo "== $(basename "$1") --gtest_filter=$2"
  # The tests' fake online services listen on loopback.
  QT_QPA_PLATFORM=offscreen MIRVEL_ALLOW_LOOPBACK_HTTP=1 "$1" --gtest_filter="$2" --gtest_brief=1 || status=1
  shift 2
done
kill "$monitor"
wait "$monitor" 2>/dev/null || true

for entry in "openai-api-key:$openai" "anthropic-api-key:$anthropic"; do
  account=${entry%%:*}
  kept=$(secret-tool lookup service com.mirvel.app account "$account" || true)
  if [ "$kept" != "${entry#*:}" ]; then
    echo "FAIL: the user's $account is ${kept:-gone}"
    status=1
  fi
done
if grep -q '^method call' "$calls"; then
  echo "FAIL: the tests called the session's keyring:"
  grep '^method call' "$calls"
  status=1
fi
[ $status -eq 0 ] && echo "PASS: both of the user's keys are as they were, and no test called the session's keyring"
exit $status
