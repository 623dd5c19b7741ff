#!/usr/bin/env bash
# A list linked to its file, updated through the headless harness as a user would: 100,000 rows
# against a file with 1,000 changes, 1,000 removals and 1,000 additions; a campaign linked on
# another workstation asks first; a file that has gone changes nothing.
# Usage: tests/scripts/sources_session.sh BUILD_DIR
set -euo pipefail
export PYTHONPATH="$(cd "$(dirname "$0")" && pwd)${PYTHONPATH:+:$PYTHONPATH}"
build=$(cd "${1:?usage: $0 BUILD_DIR}" && pwd)
exec python3 - "$build" <<'PY'
import glob, os, shutil, sys, tempfile
from session_lib import Harness, checker

build = sys.argv[1]
root = tempfile.mkdtemp(prefix="ruvarivedo-sources-")
h = Harness(build, root)
call = h.call
failures = []
check = checker(failures, shown=400)

n = 100_000
csv = os.path.join(root, "home", "clients.csv")
def write(rows):
    with open(csv, "w", encoding="utf-8") as f:
        f.write("email;nom;ville\n")
        f.writelines(f"{e};{nom};{ville}\n" for e, nom, ville in rows)
rows = [(f"c{i}@exemple.fr", f"Nom {i}", "Lyon") for i in range(n)]
write(rows)

call("doc_new")
source = {"kind": "csv", "path": csv}
prev = call("import_preview", {"source": source})["ok"]
for k in ("delimiter", "encoding", "header"):
    source[k] = prev[k]
r = call("import_commit", {"source": source, "mapping": prev["mapping"], "headers": prev["headers"], "link": True})
info = r.get("ok", {}).get("info", {})
check("import linked", r.get("ok", {}).get("report", {}).get("added") == n
      and info.get("listSource", {}).get("label") == "clients.csv", r)

# 1,000 values changed, the 1,000 last rows gone, 1,000 new ones.
changed = [(e, nom, "Paris" if i < 1000 else ville) for i, (e, nom, ville) in enumerate(rows[: n - 1000])]
write(changed + [(f"new{i}@exemple.fr", f"Neuf {i}", "Nice") for i in range(1000)])
plan = call("source_sync", {"apply": False}).get("ok", {}).get("plan", {})
want = {"sourceRows": n, "added": 1000, "updated": 1000, "unchanged": n - 2000, "missing": 1000, "skipped": 0}
check("preview counts", all(plan.get(k) == v for k, v in want.items()), plan)
check("preview changes nothing", call("doc_info")["ok"]["counts"]["total"] == n)
r = call("source_sync", {"apply": True, "expected": [1000, 1000]}).get("ok", {})
check("apply counts", all(r.get("plan", {}).get(k) == v for k, v in want.items())
      and r.get("info", {}).get("counts", {}).get("total") == n
      and r.get("info", {}).get("undo") == "la mise à jour depuis la source", r.get("plan"))
page = call("view_rows", {"offset": 0, "limit": 1})["ok"]
check("values taken over", page[0]["values"][-1] == "Paris", page)
check("nothing left to do", call("source_sync", {"apply": False})["ok"]["plan"]["unchanged"] == n)
r = call("undo")
check("undo brings the list back", r.get("ok", {}).get("info", {}).get("counts", {}).get("total") == n
      and call("view_rows", {"offset": n - 1, "limit": 1})["ok"][0]["email"] == f"c{n - 1}@exemple.fr", r)
call("redo")

# Another workstation: its own poste.id, and no record of what its user linked. Nothing is read
# before the user says yes.
ids = glob.glob(os.path.join(root, "**", "poste.id"), recursive=True)
check("this workstation has its identifier", len(ids) >= 1, ids)
for path in ids:
    open(path, "w").write("dautreposte000000000")
chosen = glob.glob(os.path.join(root, "**", "chosen-here.json"), recursive=True)
check("this workstation keeps what its user linked", len(chosen) == 1, chosen)
os.remove(chosen[0])
os.rename(csv, csv + ".away")  # a read would fail: the question must come first
r = call("source_sync", {"apply": False})
check("asks before reading", r == {"error": "SOURCE_FOREIGN:le fichier " + csv}, r)
os.rename(csv + ".away", csv)
r = call("source_sync", {"apply": False, "trust": True}).get("ok", {})
check("trusted preview keeps the owner", r.get("source", {}).get("owner") not in (None, "dautreposte000000000")
      and r.get("plan", {}).get("unchanged") == n, r.get("source"))
r = call("source_sync", {"apply": True, "trust": True}).get("ok", {})
check("trusted update takes it over", r.get("source", {}).get("owner") == "dautreposte000000000", r.get("source"))

# The file has gone: a clear message, nothing changed.
before = call("doc_info")["ok"]
link = call("source_get")["ok"]
os.remove(csv)
r = call("source_sync", {"apply": True})
check("a missing file is named", r.get("error", "").startswith("Lecture de « clients.csv » impossible"), r)
after = call("doc_info")["ok"]
check("a missing file changes nothing", after["counts"] == before["counts"] and call("source_get")["ok"] == link)

h.close()
shutil.rmtree(root, ignore_errors=True)
if failures:
    print("\n".join(failures))
    sys.exit(1)
PY
