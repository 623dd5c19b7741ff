#!/usr/bin/env bash
# tests/run-with-keyring leaves no bus or keyring daemon behind, however its command ends: passing,
# failing, stopped by a time limit (TERM to its group) or killed outright; and the keyring it gives
# answers on the bus.
#   tests/scripts/keyring_helper_check.sh [build folder, unused]
set -uo pipefail
cd "$(dirname "$0")/../.."
# Every home the helper makes is under this folder, which names the daemons started here.
work=$(mktemp -d "${TMPDIR:-/tmp}/ruvarivedo-keyring-check-XXXXXX")
trap 'rm -rf "$work"' EXIT
export TMPDIR=$work
failed=0

# The bus and keyring daemons whose environment points into this check's folder.
ours() {
  local pid
  for pid in $(pgrep -x dbus-daemon) $(pgrep -x gnome-keyring-d); do
    if tr '\0' '\n' 2>/dev/null <"/proc/$pid/environ" | grep -q "^HOME=$work/"; then
      echo "$pid"
    fi
  done
}

# none_left <what>: waits (at most 10 s) until no daemon of ours is left, else fails naming them.
none_left() {
  local deadline=$((SECONDS + 10)) left
  while left=$(ours) && [ -n "$left" ]; do
    if ((SECONDS >= deadline)); then
      echo "FAIL: $1: daemons left behind: $(ps -o pid=,args= -p "${left//$'\n'/,}" | tr '\n' ';')"
      failed=1
      kill $left 2>/dev/null
      return
    fi
    sleep 0.05
  done
  echo "ok: $1"
}

if ! tests/run-with-keyring dbus-send --session --dest=org.freedesktop.DBus --print-reply \
    --type=method_call /org/freedesktop/DBus org.freedesktop.DBus.NameHasOwner \
    string:org.freedesktop.secrets | grep -q true; then
  echo "FAIL: the keyring is not on the helper's bus"
  failed=1
fi

for i in $(seq 1 15); do
  tests/run-with-keyring true || { echo "FAIL: run $i of a passing command failed"; failed=1; }
  tests/run-with-keyring false && { echo "FAIL: run $i of a failing command passed"; failed=1; }
done
none_left "30 runs of a passing or failing command"

for i in $(seq 1 5); do
  timeout 1 tests/run-with-keyring sleep 60
  [ $? = 124 ] || { echo "FAIL: the time limit did not stop run $i"; failed=1; }
done
none_left "5 runs stopped by a time limit"

for i in $(seq 1 5); do
  tests/run-with-keyring sleep 60 &
  helper=$!
  deadline=$((SECONDS + 30))
  until pgrep -P "$helper" -x sleep >/dev/null; do
    if ((SECONDS >= deadline)); then
      echo "FAIL: run $i never started its command"
      failed=1
      break
    fi
    sleep 0.05
  done
  command=$(pgrep -P "$helper" -x sleep)
  kill -KILL "$helper"
  wait "$helper" 2>/dev/null
  [ -n "$command" ] && kill "$command" 2>/dev/null
done
none_left "5 runs killed outright"

exit $failed
