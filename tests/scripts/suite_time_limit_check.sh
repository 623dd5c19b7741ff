#!/usr/bin/env bash
# The window suites' runner (tests/e2e/run_suites.py) on a planted suite that starts the real
# application and a sandbox, then hangs: the runner stops it at its time limit, fails it, and
# leaves none of the processes it started running (the application, its web processes, the
# sandbox, the suite itself).
#   tests/scripts/suite_time_limit_check.sh <build folder>
set -uo pipefail
cd "$(dirname "$0")/../.."
build=$(cd "${1:-build}" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/ruvarivedo-suite-limit-XXXXXX")
trap 'rm -rf "$work"' EXIT
limit=60
failed=0
fail() { echo "FAIL: $*"; failed=1; }

mkdir -p "$work/tests"
cp -r tests/e2e tests/scripts "$work/tests/"
cat >"$work/tests/e2e/hang_e2e.py" <<'EOF'
import os
import subprocess
import threading
import unittest

import shell_e2e


def descendants(pid):
    found = []
    for task in os.listdir("/proc/%d/task" % pid):
        with open("/proc/%d/task/%s/children" % (pid, task)) as f:
            for child in map(int, f.read().split()):
                found += [child] + descendants(child)
    return found


class Hang(unittest.TestCase):
    def test_hangs_with_the_application_and_a_sandbox_open(self):
        app = shell_e2e.App()  # returns once the main page has loaded: its web processes are up
        subprocess.Popen([os.path.join(shell_e2e.BUILD, "ruvarivedo-sandbox"), "--port", "0", "--state",
                          os.path.join(app.root, "sandbox.db")], stdout=subprocess.DEVNULL)
        with open(os.environ["HANG_PIDS"] + ".tmp", "w") as f:
            f.write(" ".join(map(str, [os.getpid()] + descendants(os.getpid()))))
        os.rename(os.environ["HANG_PIDS"] + ".tmp", os.environ["HANG_PIDS"])
        threading.Event().wait()
EOF
mkdir -p "$work/build/e2e"
if [ -x "$build/e2e/mini-wm" ]; then cp "$build/e2e/mini-wm" "$work/build/e2e/"; fi

HANG_PIDS="$work/pids" RUVARIVEDO_SUITE_TIMEOUT=$limit RUVARIVEDO_BUILD="$build" \
  python3 "$work/tests/e2e/run_suites.py" "$build" 1 hang_e2e >"$work/run.log" 2>&1
rc=$?
[ "$rc" != 0 ] || fail "the hanging suite passed"
grep -q "hang_e2e stopped after $limit s" "$work/run.log" || fail "the runner did not say it stopped the suite"
if [ ! -s "$work/pids" ]; then
  fail "the planted suite did not get its application up within $limit s:"
  cat "$work/run.log"
else
  pids=($(cat "$work/pids"))
  [ "${#pids[@]}" -ge 4 ] || fail "the suite, its application, a web process and the sandbox were expected: ${pids[*]}"
  for pid in "${pids[@]}"; do
    # Gone, or ended and not yet reaped by whoever adopted it.
    if [ -e "/proc/$pid" ] && [ "$(awk '{print $3}' "/proc/$pid/stat" 2>/dev/null)" != Z ]; then
      fail "process $pid ($(cat "/proc/$pid/comm" 2>/dev/null)) outlived its stopped suite"
      kill -KILL "$pid" 2>/dev/null
    fi
  done
fi
[ "$failed" = 0 ] && echo "suite_time_limit_check: the stopped suite left no process"
exit "$failed"
