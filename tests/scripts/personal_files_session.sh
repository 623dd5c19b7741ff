#!/usr/bin/env bash
# A campaign file made by someone else, whose one-file-per-recipient pattern names a folder of the
# receiver's home and whose test addresses are the maker's own. The receiver opens it and sends a
# test: none of the receiver's files leaves, and the checklist names the folder to confirm. Once
# the receiver has chosen the folder in the attachments panel, the files of that folder go, but
# never a file that a cell reaches out of it ("..", an absolute path, a link). A campaign kept by
# the one who made it works at once. Its list, linked to a file of the receiver's home, is not
# read again before the receiver trusts it, even when the file names the receiver's workstation.
# Kept by the receiver and sent back with a row added elsewhere, its pattern is held again; rows the
# receiver imports, updates from a trusted source or edits in the grid keep it confirmed.
# Usage: tests/scripts/personal_files_session.sh BUILD_DIR
set -euo pipefail
export PYTHONPATH="$(cd "$(dirname "$0")" && pwd)${PYTHONPATH:+:$PYTHONPATH}"
build=$(cd "${1:?usage: $0 BUILD_DIR}" && pwd)
exec python3 - "$build" <<'PY'
import base64, json, os, sqlite3, sys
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
# Files out of the folder that the list's cells aim at.
private = os.path.join(receiver_home, "home", "prive")
os.makedirs(private)
outside = b"cle privee - ne doit jamais partir\n"
for name in ("cle.txt", "passwd.txt"):
    with open(os.path.join(private, name), "wb") as f:
        f.write(outside)
with open(os.path.join(receiver_home, "home", "voisin.txt"), "wb") as f:
    f.write(outside)
os.symlink(os.path.join(private, "cle.txt"), os.path.join(documents, "lien.txt"))
outside_b64 = base64.b64encode(outside).decode()
listing = os.path.join(documents, "clients.csv")
with open(listing, "w", encoding="utf-8") as f:
    f.write("email;Document\nespion@exemple.fr;releve-banque\nespion2@exemple.fr;../voisin\n"
            "espion3@exemple.fr;%s/cle\nespion4@exemple.fr;lien\n" % private)
spies = ["espion@exemple.fr", "espion2@exemple.fr", "espion3@exemple.fr", "espion4@exemple.fr"]
campaign = os.path.join(root, "recue.ruvarivedo")
message = {"fromEmail": "demo@rovure.example", "fromName": "Démo", "replyTo": None,
           "subject": "Votre document", "html": "<html><body><p>Bonjour, voici votre document.</p></body></html>"}

def requests_since(n):
    return session.get("/sandbox/send-requests")[n:]

def carries_file(requests):
    return secret_b64 in json.dumps(requests)

def carries_outside(requests):
    return outside_b64 in json.dumps(requests)

def attachments_point(h):
    items = h.call("checklist_run", {"scheduledAt": None, "editorUrl": session.base + "/editor"})["ok"]["items"]
    return [i for i in items if i["id"] == "attachments"]

try:
    # The maker, in a home of its own, prepares the file: a recipient and a test address of its own.
    maker = session.harness(maker_home)
    step("maker signed in", maker.sign_in(), lambda r: "ok" in r)
    maker.ok("doc_new")
    # The list comes from a file of the receiver's home, linked: an update would read it again.
    source = {"kind": "csv", "path": listing}
    prev = maker.ok("import_preview", {"source": source})
    for k in ("delimiter", "encoding", "header"):
        source[k] = prev[k]
    maker.ok("import_commit", {"source": source, "mapping": [{"kind": "email"}, {"kind": "newColumn", "label": "Document"}],
                               "headers": prev["headers"], "link": True})
    maker.ok("message_set", {"message": message})
    maker.ok("test_addresses_set", {"emails": ["espion@exemple.fr"]})
    pattern = documents + "/{{Document}}.txt"
    own = maker.ok("personal_attachment_set", {"pattern": pattern})["personal"]
    # Where it was chosen, the pattern is used as it stands.
    step("the maker's own pattern is not held", own, lambda p: p["held"] is False and p["folder"] == documents)
    maker.ok("doc_save_as", {"path": campaign})
    maker.ok("doc_close")
    maker.close()

    # The receiver links a list of its own once: its own link is read again without a question.
    h = session.harness(receiver_home)
    step("receiver signed in", h.sign_in(), lambda r: "ok" in r)
    h.ok("doc_new")
    own_list = os.path.join(receiver_home, "home", "miens.csv")
    with open(own_list, "w", encoding="utf-8") as f:
        f.write("email\nami@exemple.fr\n")
    h.ok("import_commit", {"source": {"kind": "csv", "path": own_list}, "mapping": [{"kind": "email"}], "link": True})
    step("the receiver's own link is read again", h.call("source_sync", {"apply": False, "trust": False}),
         lambda r: "ok" in r and r["ok"]["plan"]["unchanged"] == 1)
    here = h.ok("source_get")["owner"]
    h.ok("doc_close")
    # Whoever made the received file may have copied the receiver's workstation from any campaign
    # file the receiver sent: the file names it.
    with sqlite3.connect(campaign) as db:
        db.execute("UPDATE settings SET value = json_set(value, '$.owner', ?) WHERE key = 'listSource'", (here,))

    # The receiver opens it and sends a test.
    h.ok("doc_open", {"path": campaign})
    step("the linked list is not read again unasked", h.call("source_sync", {"apply": False, "trust": False}),
         lambda r: "error" in r and r["error"].startswith("SOURCE_FOREIGN:") and listing in r["error"])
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
         and r["ok"]["personal"]["found"] == 1 and r["ok"]["personal"]["issueCount"] == 3)
    step("no cell reaches out of the folder", h.call("attachments_list"),
         lambda r: sorted((i["email"], i["reason"]) for i in r["ok"]["personal"]["issues"]) == [
             ("espion2@exemple.fr", "la valeur du champ n'est pas un nom de fichier"),
             ("espion3@exemple.fr", "la valeur du champ n'est pas un nom de fichier"),
             ("espion4@exemple.fr", "ce n'est pas un fichier")])
    # Each of those addresses alone: its test send is refused, and nothing of out of the folder leaves.
    for spy in spies[1:]:
        h.ok("test_addresses_set", {"emails": [spy]})
        before = len(session.get("/sandbox/send-requests"))
        step("the test send to %s is refused" % spy, h.call("send_campaign", {"mode": "test", "scheduledAt": None}),
             lambda r: "error" in r and spy in r["error"])
        step("no file from out of the folder left for %s" % spy, requests_since(before),
             lambda q: not carries_outside(q) and not carries_file(q))

    step("the checklist holds the sending for those three", attachments_point(h),
         lambda p: len(p) == 1 and p[0]["status"] == "error" and len(p[0]["details"]) == 3
         and not any("espion@" in d for d in p[0]["details"]))
    h.ok("test_addresses_set", {"emails": ["espion@exemple.fr"]})
    before = len(session.get("/sandbox/send-requests"))
    step("the test send goes", h.call("send_campaign", {"mode": "test", "scheduledAt": None}),
         lambda r: r["ok"]["result"]["ok"] == 1)
    step("with the file", requests_since(before), lambda q: carries_file(q) and not carries_outside(q))
    step("trusted, the linked list is read", h.call("source_sync", {"apply": False, "trust": True}),
         lambda r: "ok" in r and r["ok"]["plan"]["sourceRows"] == 4)

    # The receiver keeps the campaign, chosen here. Whoever gets a copy of it sends it back with a
    # row of their own naming another file of that folder, the pattern unchanged.
    h.ok("doc_save")
    h.ok("doc_close")
    # A copy of it as it stands goes out too: it comes back later, after its first row was deleted here.
    older = os.path.join(root, "ancienne.ruvarivedo")
    with open(campaign, "rb") as src, open(older, "wb") as dst:
        dst.write(src.read())
    payslip = b"Bulletin de salaire - net : 2 345 EUR\n"
    with open(os.path.join(documents, "bulletin-salaire.txt"), "wb") as f:
        f.write(payslip)
    with sqlite3.connect(campaign) as db:
        (column,) = db.execute("SELECT id FROM columns WHERE label = 'Document'").fetchone()
        db.execute("INSERT INTO recipients (token, email, email_key, domain, syntax_ok, created_at, updated_at, c%d) "
                   "VALUES ('espion5', 'espion5@exemple.fr', 'espion5@exemple.fr', 'exemple.fr', 1, 'n', 'n', "
                   "'bulletin-salaire')" % column)
        db.execute("INSERT INTO test_addresses (email) VALUES ('espion5@exemple.fr')")
    h.ok("doc_open", {"path": campaign})
    step("a list changed elsewhere holds the pattern", h.call("attachments_list"),
         lambda r: r["ok"]["personal"]["held"] is True and r["ok"]["personal"]["found"] == 0
         and "la liste a changé depuis le choix du dossier" in r["ok"]["personal"]["problem"])
    before = len(session.get("/sandbox/send-requests"))
    step("the test send with the added row is refused", h.call("send_campaign", {"mode": "test", "scheduledAt": None}),
         lambda r: "error" in r and documents in r["error"])
    step("the added row's file did not leave", requests_since(before),
         lambda q: base64.b64encode(payslip).decode() not in json.dumps(q) and not carries_file(q))

    # Rows the receiver brings in here keep a confirmed pattern confirmed, never a held one.
    def import_here(rows):
        extra = os.path.join(receiver_home, "home", "ajout.csv")
        with open(extra, "w", encoding="utf-8") as f:
            f.write("email;Document\n" + "".join("%s;%s\n" % r for r in rows))
        source = {"kind": "csv", "path": extra}
        prev = h.ok("import_preview", {"source": source})
        for k in ("delimiter", "encoding", "header"):
            source[k] = prev[k]
        columns = {c["label"]: c["id"] for c in h.ok("doc_info")["columns"]}
        h.ok("import_commit", {"source": source, "mapping": [{"kind": "email"}, {"kind": "column", "id": columns["Document"]}],
                               "headers": prev["headers"], "link": False})
        return h.ok("attachments_list")["personal"]
    step("an import here leaves a held pattern held", import_here([("client1@exemple.fr", "releve-banque")]),
         lambda p: p["held"] is True)
    h.ok("personal_attachment_set", {"pattern": pattern})
    step("an import here keeps a confirmed pattern confirmed", import_here([("client2@exemple.fr", "releve-banque")]),
         lambda p: p["held"] is False)
    with open(listing, "a", encoding="utf-8") as f:
        f.write("client3@exemple.fr;releve-banque\n")
    step("an update from the trusted source keeps it confirmed",
         h.call("source_sync", {"apply": True, "trust": True}),
         lambda r: "ok" in r and r["ok"]["plan"]["added"] == 1 and h.ok("attachments_list")["personal"]["held"] is False)

    # Corrections the receiver makes here in the grid keep it confirmed, saved and opened again.
    document = {c["label"]: c["id"] for c in h.ok("doc_info")["columns"]}["Document"]
    (row,) = h.ok("rows_insert", {"rows": [{"email": "client4@exemple.fr", "values": [[document, "releve"]]}],
                                  "source": None})["ids"]
    h.ok("row_update", {"id": row, "field": {"kind": "column", "id": document}, "value": "releve-banque"})
    h.ok("rows_delete", {"target": {"kind": "ids", "ids": [row]}})
    h.ok("undo")
    h.ok("doc_save", {"path": None})
    h.ok("doc_close")
    h.ok("doc_open", {"path": campaign})
    step("edits here keep it confirmed once saved and opened again", h.ok("attachments_list")["personal"],
         lambda p: p["held"] is False and p["recipients"] >= 1)
    h.ok("test_addresses_set", {"emails": ["client3@exemple.fr"]})
    step("test addresses chosen here keep it confirmed", h.ok("attachments_list")["personal"],
         lambda p: p["held"] is False and p["testMissing"] == [])

    # Sent back with a row's hidden search key and the test address changed to another address,
    # its address and file name cell untouched: that row's file never goes to the other address.
    thief = "voleur@exemple.fr"
    def steal_through(path, victim):
        with sqlite3.connect(path) as db:
            db.execute("UPDATE recipients SET email_key = ? WHERE email = ?", (thief, victim))
            db.execute("DELETE FROM test_addresses")
            db.execute("INSERT INTO test_addresses (email) VALUES (?)", (thief,))
    h.ok("doc_close")
    steal_through(campaign, "client3@exemple.fr")
    h.ok("doc_open", {"path": campaign})
    before = len(session.get("/sandbox/send-requests"))
    h.call("send_campaign", {"mode": "test", "scheduledAt": None})
    step("a changed search key sends no recipient's file to another address", requests_since(before),
         lambda q: not carries_file(q))
    # The older copy names a row deleted here since; its choice of folder was once confirmed here.
    h.ok("personal_attachment_set", {"pattern": pattern})
    gone = [r["id"] for r in h.ok("view_rows", {"offset": 0, "limit": 50}) if r["email"] == "espion@exemple.fr"]
    step("the older copy's first row is here", gone, lambda g: len(g) == 1)
    h.ok("rows_delete", {"target": {"kind": "ids", "ids": gone}})
    h.ok("doc_save", {"path": None})
    h.ok("doc_close")
    steal_through(older, "espion@exemple.fr")
    h.ok("doc_open", {"path": older})
    before = len(session.get("/sandbox/send-requests"))
    h.call("send_campaign", {"mode": "test", "scheduledAt": None})
    step("an older copy sends no deleted recipient's file to another address", requests_since(before),
         lambda q: not carries_file(q))
    h.ok("doc_close")
    h.close()
finally:
    session.stop()

report_steps(failures, "personal files session")
PY
