#!/usr/bin/env bash
# Every sub-command that reads a file the user names, given a device (/dev/zero, which never ends)
# and a named pipe (which waits for a writer): each must refuse it at once, saying it is not a
# regular file, before anything is read. A reader that opens either would hang here until the
# harness read limit ends the script.
# Usage: tests/scripts/devices_and_pipes_session.sh BUILD_DIR
set -euo pipefail
export PYTHONPATH="$(cd "$(dirname "$0")" && pwd)${PYTHONPATH:+:$PYTHONPATH}"
build=$(cd "${1:?usage: $0 BUILD_DIR}" && pwd)
exec python3 - "$build" <<'PY'
import os, shutil, sys, tempfile
from session_lib import SandboxSession, checker

build = sys.argv[1]
# Signed in to the sandbox: the account lists and the Cloud read their files only once signed in.
session = SandboxSession(build, "special-files")
root = session.root
failures = []
check = checker(failures, 300)
pipe = os.path.join(root, "liste.csv")
os.mkfifo(pipe)
# An earlier-generation campaign folder whose database and message are pipes.
old_folder = os.path.join(root, "ancienne")
os.makedirs(old_folder)
os.mkfifo(os.path.join(old_folder, "edb.edb"))
os.mkfifo(os.path.join(old_folder, "message.html"))
h = session.harness(os.path.join(root, "user"))
try:
    check("signed in", "ok" in h.sign_in())
    check("a new campaign", "ok" in h.call("doc_new"))
    for special in ("/dev/zero", pipe):
        table = [
            ("attachment_add", {"paths": [special]}, lambda r: r["ok"]["errors"][0]),
            ("api_cloud_upload", {"path": special}, None),
            ("legacy_import", {"path": special}, None),
            ("import_preview csv", {"source": {"kind": "csv", "path": special}}, None),
            ("import_preview excel", {"source": {"kind": "excel", "path": special}}, None),
            ("import_preview campaign", {"source": {"kind": "campaign", "path": special}}, None),
            ("import_preview vcard", {"source": {"kind": "vcard", "path": special}}, None),
            ("lists_add", {"account": "TECH-DEMO@127.0.0.1", "kind": "unsub", "file": special}, None),
            ("legacy_import of a folder", {"path": old_folder}, None),
            ("doc_open", {"path": special}, None),
            ("doc_open_older", {"path": special}, None),
        ]
        for name, args, message in table:
            reply = h.call(name.split()[0], args)
            try:
                text = message(reply) if message else reply["error"]
            except (KeyError, IndexError, TypeError):
                text = ""
            check(f"{name} of {special} is refused as not a regular file",
                  "n'est pas un fichier ordinaire" in text, reply)
finally:
    h.close()
    session.stop()
if failures:
    print("\n".join("FAIL " + f for f in failures), file=sys.stderr)
    sys.exit(1)
print("devices and pipes session: all checks passed")
PY
