#!/usr/bin/env bash
# The sandbox never reports as done a write its state did not take: while another process holds
# its state file locked, a route that writes answers 500 with SQLite's reason; once the lock is
# gone, the same request succeeds.
# Usage: tests/scripts/sandbox_writes_session.sh BUILD_DIR
set -euo pipefail
export PYTHONPATH="$(cd "$(dirname "$0")" && pwd)${PYTHONPATH:+:$PYTHONPATH}"
build=$(cd "${1:?usage: $0 BUILD_DIR}" && pwd)
exec python3 - "$build" <<'PY'
import json, os, shutil, sqlite3, sys, tempfile, urllib.error, urllib.request
from session_lib import checker, start_sandbox

build = sys.argv[1]
root = tempfile.mkdtemp(prefix="ruvarivedo-sandbox-writes-")
sandbox, base = start_sandbox(build, root, stderr=open(os.devnull, "w"))
failures = []
check = checker(failures, shown=600)


def post(path, body):
    req = urllib.request.Request(base + path, data=json.dumps(body).encode(), method="POST",
                                 headers={"Content-Type": "application/json"})
    try:
        with urllib.request.urlopen(req, timeout=60) as r:
            return r.status, r.read().decode()
    except urllib.error.HTTPError as e:
        return e.code, e.read().decode()


refusal = {"path": "/user", "status": 503, "body": {"error": "busy"}}
holder = sqlite3.connect(os.path.join(root, "sandbox.db"), isolation_level=None, timeout=60)
holder.execute("BEGIN EXCLUSIVE")  # every other writer now fails once its wait runs out
status, text = post("/sandbox/refusals", refusal)
check("a write the state refuses answers 500", status == 500, (status, text))
check("with SQLite's reason", "locked" in json.loads(text or "{}").get("message", ""), text)
holder.execute("ROLLBACK")
status, text = post("/sandbox/refusals", refusal)
check("the same write goes through once the lock is gone", status == 204, (status, text))
holder.close()

sandbox.terminate()
sandbox.wait(10)
shutil.rmtree(root, ignore_errors=True)
if failures:
    print(f"{len(failures)} check(s) failed:", *failures, sep="\n", file=sys.stderr)
    sys.exit(1)
print("sandbox writes session: all checks passed")
PY
