#!/usr/bin/env bash
# A campaign session as a new user lives it, through the headless harness: create, insert 10,000
# rows, search, edit, undo, redo, delete, save under a name, close, reopen and compare with the
# file on disk; then a campaign killed while dirty comes back from its recovery copy.
# Usage: tests/scripts/campaign_session.sh BUILD_DIR
set -euo pipefail
export PYTHONPATH="$(cd "$(dirname "$0")" && pwd)${PYTHONPATH:+:$PYTHONPATH}"
build=$(cd "${1:?usage: $0 BUILD_DIR}" && pwd)
exec python3 - "$build" <<'PY'
import os, shutil, sqlite3, subprocess, sys, tempfile
from session_lib import Harness, report_steps, stepper

build = sys.argv[1]
root = tempfile.mkdtemp(prefix="ruvarivedo-session-")
failures = []

step = stepper(failures, shown=400)

def ok(r):
    return "ok" in r

session = os.path.join(root, "session")
h = Harness(build, session)
target = os.path.join(session, "home", "clients")
file = target + ".ruvarivedo"
cities = ["Lyon", "Paris", "Nice", "Lille", "Brest"]
rows = [{"email": f"user{i}@exemple.fr", "values": [[1, f"Nom{i}"], [3, cities[i % 5]]]} for i in range(10000)]

info = step("new campaign", h.call("doc_new"), lambda r: r["ok"]["fileName"] == "Sans titre.ruvarivedo")
step("column added", h.call("column_add", {"label": "Ville"}), lambda r: [c["id"] for c in r["ok"]["columns"]] == [1, 2, 3])
added = step("10,000 rows inserted", h.call("rows_insert", {"rows": rows, "source": None}),
             lambda r: len(r["ok"]["ids"]) == 10000 and r["ok"]["index"] == 0 and r["ok"]["info"]["undo"] == "l'ajout de destinataires")
ids = added["ids"] if added else []
step("counts", h.call("doc_info"), lambda r: r["ok"]["counts"]["total"] == 10000 and r["ok"]["counts"]["ok"] == 10000 and r["ok"]["viewLen"] == 10000)
step("search", h.call("view_set", {"spec": {"search": "user42@"}}), lambda r: r["ok"]["viewLen"] == 1)
found = step("found row", h.call("view_rows", {"offset": 0, "limit": 5}),
             lambda r: [x["email"] for x in r["ok"]] == ["user42@exemple.fr"] and r["ok"][0]["values"] == ["Nom42", "", "Nice"])
row42 = found[0]["id"] if found else ids[42]
step("address edited", h.call("row_update", {"id": row42, "field": {"kind": "email"}, "value": "changed@exemple.fr"}),
     lambda r: r["ok"]["undo"] == "la modification de la cellule" and r["ok"]["dirty"] is True and r["ok"]["viewLen"] == 1)
step("edited row stays in the view", h.call("view_rows", {"offset": 0, "limit": 5}), lambda r: r["ok"][0]["email"] == "changed@exemple.fr")
step("undo", h.call("undo"), lambda r: r["ok"]["label"] == "la modification de la cellule" and r["ok"]["info"]["redo"] == "la modification de la cellule")
step("edit undone", h.call("view_rows", {"offset": 0, "limit": 5}), lambda r: r["ok"][0]["email"] == "user42@exemple.fr")
step("redo", h.call("redo"), lambda r: r["ok"]["label"] == "la modification de la cellule")
step("rows deleted", h.call("rows_delete", {"target": {"kind": "ids", "ids": ids[-2:]}}), lambda r: r["ok"]["counts"]["total"] == 9998)
step("deletion undone", h.call("undo"), lambda r: r["ok"]["label"] == "la suppression" and r["ok"]["info"]["counts"]["total"] == 10000)
step("saved under a name", h.call("doc_save_as", {"path": target}),
     lambda r: r["ok"]["cleared"] is False and r["ok"]["info"]["path"] == file and r["ok"]["info"]["dirty"] is False)
step("closed", h.call("doc_close"), lambda r: r == {"ok": None})
step("nothing open", h.call("doc_info"), lambda r: r == {"error": "Aucune campagne ouverte."})
everything = {"target": {"kind": "all"}}
closed_calls = [("doc_save", {"path": None}), ("view_rows", {"offset": 0, "limit": 5}), ("rows_delete", everything),
                ("row_update", {"id": 1, "field": {"kind": "email"}, "value": "x@y.fr"}), ("undo", {}),
                ("column_add", {"label": "Pays"}), ("anonymize_check", {}), ("setting_set", {"key": "k", "value": 1}),
                ("rows_emails", {**everything, "domains": False})]
step("every document command refuses", {c: h.call(c, a) for c, a in closed_calls},
     lambda r: all(v == {"error": "Aucune campagne ouverte."} for v in r.values()))
step("reopened", h.call("doc_open", {"path": file}),
     lambda r: r["ok"]["counts"]["total"] == 10000 and r["ok"]["dirty"] is False and r["ok"]["fileName"] == "clients.ruvarivedo")
step("recent campaigns", h.call("recents_list", {"account": None}), lambda r: r["ok"][0]["path"] == file and r["ok"][0]["exists"] is True)
page = step("last rows", h.call("view_rows", {"offset": 9995, "limit": 10}),
            lambda r: [x["email"] for x in r["ok"]] == [f"user{i}@exemple.fr" for i in range(9995, 10000)])
h.close()

expected = [(f"user{i}@exemple.fr" if i != 42 else "changed@exemple.fr", f"Nom{i}", cities[i % 5]) for i in range(10000)]
def on_disk(_):
    db = sqlite3.connect(f"file:{file}?mode=ro", uri=True)
    got = db.execute("SELECT email, c1, c3 FROM recipients ORDER BY id").fetchall()
    db.close()
    return [tuple(x) for x in got] == expected
step("file on disk holds the rows", {}, on_disk)
# The sqlite3 tool (installed with the build's packages) reads what was saved.
cli = subprocess.run(["sqlite3", "-readonly", file,
                      "SELECT COUNT(*), SUM(email = 'changed@exemple.fr'), SUM(c3 = 'Nice') FROM recipients"],
                     capture_output=True, text=True)
step("sqlite3 reads the saved file", {"out": cli.stdout, "err": cli.stderr},
     lambda r: r["out"].strip() == "10000|1|2000")

# A campaign killed while dirty is offered at the next start and comes back.
crash = os.path.join(root, "crash")
h = Harness(build, crash)
h.call("doc_new")
h.call("rows_insert", {"rows": [{"email": "a@x.fr"}, {"email": "b@x.fr"}, {"email": "c@x.fr"}], "source": None})
h.kill()
h = Harness(build, crash)
orphans = step("crashed copy offered", h.call("work_orphans"), lambda r: len(r["ok"]) == 1 and r["ok"][0]["rows"] == 3)
if orphans:
    step("crashed copy recovered", h.call("work_recover", {"id": orphans[0]["id"]}),
         lambda r: r["ok"]["counts"]["total"] == 3 and r["ok"]["dirty"] is True)
    step("no longer offered", h.call("work_orphans"), lambda r: r["ok"] == [])
h.close()

shutil.rmtree(root, ignore_errors=True)
report_steps(failures, "campaign session")
PY
