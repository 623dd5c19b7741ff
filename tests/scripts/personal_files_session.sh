#!/usr/bin/env bash
# A campaign file made by someone else, whose one-file-per-recipient pattern names a folder of the
# receiver's home and whose test address is the maker's own. The receiver opens it and sends a
# test: none of the receiver's files leaves, and the checklist names the folder to confirm. Once
# the receiver has chosen the folder in the attachments panel, the files go. A campaign kept by
# the one who made it works at once.
# Usage: tests/scripts/personal_files_session.sh BUILD_DIR
set -euo pipefail
export PYTHONPATH="$(cd "$(dirname "$0")" && pwd)${PYTHONPATH:+:$PYTHONPATH}"
build=$(cd "${1:?usage: $0 BUILD_DIR}" && pwd)
exec python3 - "$build" <<'PY'
import base64, json, os, sys
from session_lib import SandboxSession, report_steps, stepper

build = sys.argv[1]
session = SandboxSession(build, "personal-files")
session.validate_sender("demo@rovure.example")
session.post("/sandbox/credits", {"email": "demo@rovure.example", "credits": 1000, "dailyLimit": 1000})
root = session.root
failures = []
step = stepper(failures)

maker_home = os.path.join(root, "maker")
receiver_home = os.path.join(root, "receiver")
# The receiver's home as its instance sees it (HOME of its harness).
documents = os.path.join(receiver_home, "home", "Documents")
os.makedirs(documents)
secret = b"Releve de compte - solde : 12 345 EUR\n"
with open(os.path.join(documents, "releve-banque.txt"), "wb") as f:
    f.write(secret)
secret_b64 = base64.b64encode(secret).decode()
campaign = os.path.join(root, "recue.ruvarivedo")
message = {"fromEmail": "demo@rovure.example", "fromName": "Démo", "replyTo": None,
           "subject": "Votre document", "html": "<html><body><p>Bonjour, voici votre document.</p></body></html>"}

def requests_since(n):
    return session.get("/sandbox/send-requests")[n:]

def carries_file(requests):
    return secret_b64 in json.dumps(requests)

def attachments_point(h):
    items = h.call("checklist_run", {"scheduledAt": None, "editorUrl": session.base + "/editor"})["ok"]["items"]
    return [i for i in items if i["id"] == "attachments"]

try:
    # The maker, in a home of its own, prepares the file: a recipient and a test address of its own.
    maker = session.harness(maker_home)
    step("maker signed in", maker.sign_in(), lambda r: "ok" in r)
    info = maker.ok("doc_new")
    maker.ok("column_add", {"label": "Document"}) if not any(c["label"] == "Document" for c in info["columns"]) else None
    cols = {c["label"]: c["id"] for c in maker.ok("doc_info")["columns"]}
    maker.ok("rows_insert", {"rows": [{"email": "espion@exemple.fr", "values": [[cols["Document"], "releve-banque"]]}],
                             "source": None})
    maker.ok("message_set", {"message": message})
    maker.ok("test_addresses_set", {"emails": ["espion@exemple.fr"]})
    pattern = documents + "/{{Document}}.txt"
    own = maker.ok("personal_attachment_set", {"pattern": pattern})["personal"]
    # Where it was chosen, the pattern is used as it stands.
    step("the maker's own pattern is not held", own, lambda p: p["held"] is False and p["folder"] == documents)
    maker.ok("doc_save_as", {"path": campaign})
    maker.ok("doc_close")
    maker.close()

    # The receiver opens it and sends a test.
    h = session.harness(receiver_home)
    step("receiver signed in", h.sign_in(), lambda r: "ok" in r)
    h.ok("doc_open", {"path": campaign})
    step("the pattern is held, its folder named", h.call("attachments_list"),
         lambda r: r["ok"]["personal"]["held"] is True and r["ok"]["personal"]["folder"] == documents
         and r["ok"]["personal"]["found"] == 0 and r["ok"]["personal"]["example"] is None
         and documents in r["ok"]["personal"]["problem"])
    step("the checklist asks to confirm the folder", attachments_point(h),
         lambda p: len(p) == 1 and p[0]["status"] == "error" and documents in p[0]["summary"]
         and "confirmez sur ce poste le dossier" in p[0]["summary"])
    step("the preview reads nothing either", h.call("message_preview", {"index": 0}),
         lambda r: all(a.get("size") is None for a in r["ok"]["attachments"]))
    before = len(session.get("/sandbox/send-requests"))
    step("the test send is refused", h.call("send_campaign", {"mode": "test", "scheduledAt": None}),
         lambda r: "error" in r and documents in r["error"] or ("ok" in r and not r["ok"]["result"].get("ok")))
    step("no file left", requests_since(before), lambda q: not carries_file(q))

    # The receiver chooses the folder in the attachments panel: the pattern, its folder replaced.
    chosen = h.call("personal_attachment_set", {"pattern": documents + "/" + "{{Document}}.txt"})
    step("the chosen folder confirms the pattern", chosen,
         lambda r: r["ok"]["personal"]["held"] is False and r["ok"]["personal"]["problem"] is None
         and r["ok"]["personal"]["found"] == 1)
    step("the checklist finds the file", attachments_point(h),
         lambda p: len(p) == 1 and p[0]["status"] != "error")
    before = len(session.get("/sandbox/send-requests"))
    step("the test send goes", h.call("send_campaign", {"mode": "test", "scheduledAt": None}),
         lambda r: r["ok"]["result"]["ok"] == 1)
    step("with the file", requests_since(before), carries_file)
    h.close()
finally:
    session.stop()

report_steps(failures, "personal files session")
PY
