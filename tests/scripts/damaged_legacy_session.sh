#!/usr/bin/env bash
# An old campaign whose database is damaged where the Access library trusts it (one byte of a
# table's page usage, which sends the library reading outside its page): through legacy_import
# and through import_preview of the file as a campaign source, bare and inside an archive, the
# harness answers that the file is damaged, naming it, and answers its next request. The same
# database undamaged converts whole, and no working copy stays in the temporary folder.
# Usage: tests/scripts/damaged_legacy_session.sh BUILD_DIR
set -euo pipefail
export PYTHONPATH="$(cd "$(dirname "$0")" && pwd)${PYTHONPATH:+:$PYTHONPATH}"
build=$(cd "${1:?usage: $0 BUILD_DIR}" && pwd)
writer="$(cd "$(dirname "$0")/../support" && pwd)/jet4_writer.py"
exec python3 - "$build" "$writer" <<'PY'
import json, os, shutil, subprocess, sys, tempfile, zipfile
from session_lib import Harness, checker

build, writer = sys.argv[1:3]
root = tempfile.mkdtemp(prefix="ruvarivedo-damaged-legacy-")
failures = []
check = checker(failures, 300)
spec = {"tables": [
    {"name": "ADDRESSES", "columns": [{"name": "__recipientid", "type": "long"}, {"name": "e-mail", "type": "text"},
                                      {"name": "Nom", "type": "text"}, {"name": "Notes", "type": "memo"},
                                      {"name": "__sended", "type": "bool"}],
     "rows": [[i, f"c{i}@exemple.fr", f"Nom {i}", "n" * (3000 if i % 5 == 0 else 10), i % 2 == 0] for i in range(60)]},
    {"name": "EDB_MAILINGS", "columns": [{"name": "fieldsubject", "type": "text"}, {"name": "messagehtml", "type": "memo"}],
     "rows": [["Bonjour", "<p>Bonjour</p>" * 300]]}]}
with open(os.path.join(root, "spec.json"), "w") as f:
    json.dump(spec, f)
intact = os.path.join(root, "Salon.edb")
subprocess.run(["python3", writer, os.path.join(root, "spec.json"), intact], check=True)
subprocess.run(["mdb-export", intact, "ADDRESSES"], check=True, stdout=subprocess.DEVNULL)
data = bytearray(open(intact, "rb").read())
data[3 * 4096 + 55] = 0x40  # in the definition page of ADDRESSES
damaged = os.path.join(root, "Abimee.edb")
open(damaged, "wb").write(data)
archive = os.path.join(root, "Abimee.emailing")
with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED) as z:
    z.write(damaged, "edb.edb")
    z.writestr("message.html", "<p>Bonjour</p>")

tmp = os.path.join(root, "tmp")
os.makedirs(tmp)
os.environ["TMPDIR"] = tmp
h = Harness(build, os.path.join(root, "home"))
try:
    h.ok("doc_new")
    for path in (damaged, archive):
        name = os.path.basename(path)
        told = f"« {name} » est endommagé : sa base de campagne ne peut pas être lue."
        roads = (("legacy_import", {"path": path, "newName": None}),
                 ("import_preview", {"source": {"kind": "campaign", "path": path}}))
        for cmd, args in roads:
            r = h.call(cmd, args)
            check(f"{cmd} of {name} says the file is damaged", r == {"error": told}, r)
            after = h.call("doc_new")
            check(f"after {cmd} of {name} the harness answers its next request", "ok" in after, after)
    preview = h.call("import_preview", {"source": {"kind": "campaign", "path": intact}})
    check("the undamaged database previews its recipients", "ok" in preview, preview)
    converted = h.call("legacy_import", {"path": intact, "newName": None})
    check("the undamaged database converts whole", converted.get("ok", {}).get("report", {}).get("rows") == 60,
          converted)
    check("no working copy stays in the temporary folder",
          not [n for n in os.listdir(tmp) if n.startswith("reprise-")], os.listdir(tmp))
finally:
    h.close()
    shutil.rmtree(root)
if failures:
    print("\n".join("FAIL " + f for f in failures), file=sys.stderr)
    sys.exit(1)
print("damaged legacy session: all checks passed")
PY
