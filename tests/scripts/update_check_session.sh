#!/usr/bin/env bash
# The headless harness's update check goes to the service named at start-up
# (RUVARIVEDO_SERVICE_URL), as the application's does, never to the built-in address: it reads
# the sandbox's release manifest and finds what the sandbox publishes. A wrong address refuses
# to start.
# Usage: tests/scripts/update_check_session.sh BUILD_DIR
set -euo pipefail
export PYTHONPATH="$(cd "$(dirname "$0")" && pwd)${PYTHONPATH:+:$PYTHONPATH}"
build=$(cd "${1:?usage: $0 BUILD_DIR}" && pwd)
exec python3 - "$build" <<'PY'
import json, os, subprocess, sys, urllib.request
from session_lib import Harness, SandboxSession, checker, harness_env

build = sys.argv[1]
session = SandboxSession(build, "update-check")
failures = []
check = checker(failures, 400)


def publish(manifest):
    """The release the sandbox publishes; None: no manifest at all."""
    body = json.dumps(manifest).encode() if manifest is not None else b""
    req = urllib.request.Request(session.base + "/sandbox/update/manifest", data=body, method="POST")
    urllib.request.urlopen(req, timeout=60).read()


def manifest_reads():
    return int(session.get("/sandbox/update/manifest-reads"))


try:
    os.environ["RUVARIVEDO_SERVICE_URL"] = session.base
    h = Harness(build, os.path.join(session.root, "user"))
    try:
        publish(None)
        before = manifest_reads()
        nothing = h.call_app("update_check")
        check("with nothing published the check finds nothing", nothing == {"ok": None}, nothing)
        check("the check read the manifest of the service named at start-up", manifest_reads() == before + 1,
              manifest_reads() - before)
        publish({
            "version": "99.0.0", "notes": "Nouveautés.",
            "platforms": {"linux-x86_64": {"url": session.base + "/desktop/ruvarivedo/archives/r.zip", "signature": "x"}}})
        found = h.call_app("update_check")
        check("the release it publishes is found", (found.get("ok") or {}).get("version") == "99.0.0", found)
    finally:
        h.close()
    env = harness_env(os.path.join(session.root, "wrong"))
    env["RUVARIVEDO_SERVICE_URL"] = "ftp://127.0.0.1:1"
    wrong = subprocess.run([os.path.join(build, "ruvarivedo-call")], input="", capture_output=True, text=True,
                           env=env, timeout=60)
    check("a wrong service address refuses to start", wrong.returncode == 101 and "start-up failed" in wrong.stderr,
          (wrong.returncode, wrong.stderr))
finally:
    session.stop()
if failures:
    print("\n".join("FAIL " + f for f in failures), file=sys.stderr)
    sys.exit(1)
print("update check session: all checks passed")
PY
