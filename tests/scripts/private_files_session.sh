#!/usr/bin/env bash
# Every file and folder the application writes along a whole road (a previous-generation archive
# imported, the account's lists synchronised, exports, a save, a sending and its results), under
# the common umask 022: each is the user's alone (folders 0700, files 0600), except the exports the
# user asked for, which follow the umask like any file they save.
# Usage: tests/scripts/private_files_session.sh BUILD_DIR
set -euo pipefail
export PYTHONPATH="$(cd "$(dirname "$0")" && pwd)${PYTHONPATH:+:$PYTHONPATH}"
build=$(cd "${1:?usage: $0 BUILD_DIR}" && pwd)
support=$(cd "$(dirname "$0")/../support" && pwd)
exec python3 - "$build" "$support" <<'PY'
import json, os, stat, subprocess, sys, zipfile
from session_lib import SandboxSession, report_steps, stepper

build, support = sys.argv[1], sys.argv[2]
os.umask(0o022)
session = SandboxSession(build, "private-files")
root = session.root
owner = "demo@rovure.example"
account = "TECH-DEMO@127.0.0.1"
# Temporary files of the harness go to a folder of the session's own.
tmp = os.path.join(root, "tmp")
os.makedirs(tmp)
os.environ["TMPDIR"] = tmp
failures = []
step = stepper(failures)

session.validate_sender(owner)
session.post("/sandbox/credits", {"email": owner, "credits": 1000, "dailyLimit": 1000})
session.post("/sandbox/blocklists", {"owner": owner, "kind": "unsub", "entries": ["parti@exemple.fr"]})
session.post("/sandbox/blocklists", {"owner": owner, "kind": "complaint", "entries": ["plainte@exemple.fr"]})

def table(name, columns, rows):
    return {"name": name, "columns": [{"name": n, "type": t} for n, t in columns], "rows": rows}

old = {"tables": [
    table("ADDRESSES", [("__recipientid", "long"), ("e-mail", "text"), ("Nom", "text")],
          [[1, "a@exemple.fr", "Dupont"], [2, "b@exemple.fr", "Martin"], [3, "parti@exemple.fr", "Durand"]]),
    table("EDB_MAILINGS", [("guid", "text"), ("messagehtmltype", "int"), ("fieldfrom", "text"), ("fieldfromshowas", "text"),
                           ("fieldreplyto", "text"), ("fieldsubject", "text"), ("messagehtml", "memo")],
          [["{GUID-1}", 1, owner, "Démo", "", "Bonjour [Nom]", "<p>Bonjour [Nom]</p>"]]),
]}

try:
    home = os.path.join(root, "user")
    h = session.harness(home)
    # The user's own folder, where the archive lies and where they save and export.
    mine = os.path.join(home, "home", "Campagnes")
    os.makedirs(mine)
    spec = os.path.join(root, "old.json")
    with open(spec, "w") as f:
        json.dump(old, f)
    db = os.path.join(root, "edb.edb")
    subprocess.run([sys.executable, os.path.join(support, "jet4_writer.py"), spec, db], check=True)
    archive = os.path.join(mine, "Salon.emailing")
    with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED) as z:
        z.write(db, "edb.edb")
    ours = {archive}  # what the test wrote there

    step("signed in", h.sign_in(), lambda r: "ok" in r)
    step("the archive imported", h.call("legacy_import", {"path": archive, "newName": None}),
         lambda r: r["ok"]["info"]["counts"]["total"] == 3)
    step("lists synchronised", h.call("lists_sync", {"account": account, "force": True}), lambda r: r["ok"]["done"] is True)
    exports = [os.path.join(mine, "destinataires.csv"), os.path.join(mine, "plaintes.csv")]
    step("recipients exported", h.call("export_rows", {"target": {"kind": "all"}, "spec": {"path": exports[0]}}), lambda r: "ok" in r)
    step("list exported", h.call("lists_export", {"account": account, "kind": "complaint", "path": exports[1]}), lambda r: "ok" in r)
    saved = os.path.join(mine, "Salon.ruvarivedo")
    step("saved", h.call("doc_save_as", {"path": saved}), lambda r: "ok" in r)
    step("sent", h.call("send_campaign", {"mode": "real", "scheduledAt": None}), lambda r: r["ok"]["result"]["ok"] >= 1)
    step("results", h.call("results_refresh"), lambda r: "ok" in r)
    h.close()

    # Folders the test made (the home and the user's own folder) are not the application's.
    made_here = {os.path.join(home, d) for d in ("config", "data", "run", "home")} | {home, mine, tmp}
    # Two small files hold no recipient: this computer's identifier and the line that says who has
    # a campaign open (its user, computer and process).
    no_recipients = {os.path.join(home, "data", "com.rovure.ruvarivedo", "poste.id"),
                     os.path.join(mine, ".~lock.Salon.ruvarivedo#")}
    modes = {}
    for top in (home, tmp):
        for folder, dirs, files in os.walk(top):
            for name in dirs + files:
                path = os.path.join(folder, name)
                st = os.lstat(path)
                if path in made_here or path in ours or path in no_recipients or stat.S_ISLNK(st.st_mode) or stat.S_ISSOCK(st.st_mode):
                    continue
                modes[os.path.relpath(path, root)] = oct(stat.S_IMODE(st.st_mode))
    for path, mode in sorted(modes.items()):
        print(f"      {mode} {path}")
    expected = {p: ("0o644" if os.path.join(root, p) in exports else
                    "0o700" if os.path.isdir(os.path.join(root, p)) else "0o600") for p in modes}
    step("every file 0600 in 0700 folders, exports by the umask", {p: m for p, m in modes.items() if m != expected[p]},
         lambda wrong: wrong == {})
    step("the road wrote the cache, the save and the exports",
         [p for p in modes if p.endswith(".db") or p.endswith(".ruvarivedo") or p.endswith(".csv")],
         lambda found: sum(p.endswith(".csv") for p in found) == 2 and any(p.endswith("Salon.ruvarivedo") for p in found)
         and any("lists" in p for p in found))
finally:
    session.stop()

report_steps(failures, "private files session")
PY
