#!/usr/bin/env bash
# Every test runs on a private D-Bus session with a keyring daemon of its own: once the test
# ends, nothing of that session may run on (one keyring daemon was left behind per test, and
# one of them hung a later run). The stand-in test starts the keyring, leaves a process of its
# own behind and fails; run-test must still end them all and pass the failure on.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
marks=$(mktemp -d "${TMPDIR:-/tmp}/quillora-session-check.XXXXXX")
trap 'rm -rf "$marks"' EXIT

status=0
"$top/tests/support/run-test" sh -c '
  echo "$QUILLORA_TEST_ROOT" >"$1/root"
  # Asks the keyring for something, so that it is surely up.
  dbus-send --session --print-reply --dest=org.freedesktop.secrets /org/freedesktop/secrets \
    org.freedesktop.DBus.Peer.Ping >/dev/null
  setsid sleep 300 </dev/null >/dev/null 2>&1 &
  exit 3' sh "$marks" >"$marks/log" 2>&1 || status=$?
if [ "$status" -ne 3 ]; then
  cat "$marks/log" >&2
  echo "run-test gave exit status $status for a test that exited with 3" >&2
  exit 1
fi
check_ended() {
  local root
  root=$(cat "$marks/root")
  sleep 0.5
  left=()
  for environ in /proc/[0-9]*/environ; do
    if { tr '\0' '\n' <"$environ"; } 2>/dev/null | grep -qxF "QUILLORA_TEST_ROOT=$root"; then
      pid=${environ#/proc/}
      left+=("${pid%/environ}: $(tr '\0' ' ' <"/proc/${pid%/environ}/cmdline" 2>/dev/null)")
    fi
  done
  if [ "${#left[@]}" -gt 0 ]; then
    echo "$1: processes of the finished test still run:" >&2
    printf '  %s\n' "${left[@]}" >&2
    for line in "${left[@]}"; do kill "${line%%:*}" 2>/dev/null || true; done
    exit 1
  fi
  if [ -e "$root" ]; then
    echo "$1: the test's folder is left" >&2
    exit 1
  fi
}
check_ended "a test that ended"

# CTest ends a test past its time-out by sending SIGTERM to run-test alone.
rm -f "$marks/root"
"$top/tests/support/run-test" sh -c '
  echo "$QUILLORA_TEST_ROOT" >"$1/root.part"
  dbus-send --session --print-reply --dest=org.freedesktop.secrets /org/freedesktop/secrets \
    org.freedesktop.DBus.Peer.Ping >/dev/null
  setsid sleep 300 </dev/null >/dev/null 2>&1 &
  mv "$1/root.part" "$1/root"
  sleep 300' sh "$marks" >"$marks/log" 2>&1 &
runner=$!
for _ in $(seq 400); do
  [ -s "$marks/root" ] && break
  sleep 0.05
done
if [ ! -s "$marks/root" ]; then
  cat "$marks/log" >&2
  echo "the test that waits did not start" >&2
  kill "$runner" 2>/dev/null || true
  exit 1
fi
kill -TERM "$runner"
wait "$runner" || true
check_ended "a test whose run-test got SIGTERM"
echo "the test's session ended whole"
