#!/usr/bin/env bash
# The update of a linked 100,000-row list from its file of 100,000 rows (1,000 changed, 1,000
# gone, 1,000 new) through the headless harness: the preview, then the apply (which reads the file
# again), each beside sqlite3 doing the same work on the same data in the same run: importing the
# file, matching it by address and counting (preview), then updating, deleting and inserting (apply).
# Usage: bench/sources.sh BUILD_DIR [ROWS]
set -euo pipefail
# The harness is driven as the session scripts drive it.
export PYTHONPATH="$(cd "$(dirname "$0")/../tests/scripts" && pwd)${PYTHONPATH:+:$PYTHONPATH}"
build=$(cd "${1:?usage: $0 BUILD_DIR}" && pwd)
exec python3 - "$build/ruvarivedo-call" "${2:-100000}" <<'PY'
import json, os, shutil, subprocess, sys, tempfile, time
from session_lib import call_ok, start_harness

harness, n = sys.argv[1], int(sys.argv[2])
root = tempfile.mkdtemp(prefix="ruvarivedo-sources-bench-")
def write(path, rows):
    with open(path, "w", encoding="utf-8") as f:
        f.write("email;nom;ville\n")
        f.writelines(f"{e};{nom};{ville}\n" for e, nom, ville in rows)
old = [(f"contact{i}@exemple{i % 97}.fr", f"Nom {i}", f"Ville {i % 500}") for i in range(n)]
new = [(e, nom, "Paris" if i < 1000 else ville) for i, (e, nom, ville) in enumerate(old[: n - 1000])]
new += [(f"neuf{i}@exemple.fr", f"Neuf {i}", "Nice") for i in range(1000)]
old_csv, csv = os.path.join(root, "old.csv"), os.path.join(root, "clients.csv")
write(old_csv, old)
write(csv, old)

p = start_harness(harness, root)
def call(cmd, args=None):
    return call_ok(p, cmd, args)

call("doc_new")
source = {"kind": "csv", "path": csv}
preview = call("import_preview", {"source": source})
call("import_commit", {"source": source, "mapping": preview["mapping"], "headers": preview["headers"], "link": True})
write(csv, new)
t0 = time.perf_counter()
plan = call("source_sync", {"apply": False})["plan"]
ours_preview = time.perf_counter() - t0
t0 = time.perf_counter()
applied = call("source_sync", {"apply": True, "expected": [plan["added"], plan["missing"]]})["plan"]
ours_apply = time.perf_counter() - t0
assert (plan["added"], plan["updated"], plan["missing"]) == (1000, 1000, 1000), plan
assert applied == plan, applied
p.stdin.close()
p.wait(timeout=120)

# The anchor: the same list in a SQLite table, the file imported and matched by the lower-cased address.
db = os.path.join(root, "anchor.db")
setup = f"""
CREATE TABLE recipients (id INTEGER PRIMARY KEY, email TEXT, email_key TEXT, c1 TEXT, c2 TEXT);
CREATE TABLE old (email TEXT, nom TEXT, ville TEXT);
.mode csv
.separator ;
.import --skip 1 {old_csv} old
INSERT INTO recipients (email, email_key, c1, c2) SELECT email, lower(trim(email)), nom, ville FROM old;
DROP TABLE old;
"""
run = subprocess.run(["sqlite3", "-bail", db], input=setup, text=True, capture_output=True)
assert run.returncode == 0, run.stderr
match = f"""
CREATE TEMP TABLE src (email TEXT, nom TEXT, ville TEXT);
.mode csv
.separator ;
.import --skip 1 {csv} src
CREATE TEMP TABLE keyed AS SELECT lower(trim(email)) AS k, trim(nom) AS nom, trim(ville) AS ville, min(rowid) AS r
  FROM src WHERE trim(email) <> '' GROUP BY lower(trim(email));
CREATE UNIQUE INDEX temp.keyed_k ON keyed (k);
.mode list
SELECT count(*) FROM recipients r JOIN keyed s ON s.k = r.email_key WHERE r.c1 IS NOT s.nom OR r.c2 IS NOT s.ville;
SELECT count(*) FROM recipients r WHERE NOT EXISTS (SELECT 1 FROM keyed s WHERE s.k = r.email_key);
SELECT count(*) FROM keyed s WHERE NOT EXISTS (SELECT 1 FROM recipients r WHERE r.email_key = s.k);
"""
apply = match + """
BEGIN;
UPDATE recipients SET c1 = s.nom, c2 = s.ville FROM keyed s WHERE s.k = recipients.email_key
  AND (recipients.c1 IS NOT s.nom OR recipients.c2 IS NOT s.ville);
DELETE FROM recipients WHERE NOT EXISTS (SELECT 1 FROM keyed s WHERE s.k = recipients.email_key);
INSERT INTO recipients (email, email_key, c1, c2) SELECT trim(src.email), s.k, s.nom, s.ville FROM keyed s
  JOIN src ON src.rowid = s.r WHERE NOT EXISTS (SELECT 1 FROM recipients r WHERE r.email_key = s.k);
COMMIT;
"""
subprocess.run(["sqlite3", db], input="CREATE INDEX recipients_key ON recipients (email_key);", text=True, check=True)
t0 = time.perf_counter()
run = subprocess.run(["sqlite3", "-bail", db], input=match, text=True, capture_output=True)
counts = run.stdout.split()
anchor_preview = time.perf_counter() - t0
assert counts == ["1000", "1000", "1000"], (counts, run.stderr)
t0 = time.perf_counter()
run = subprocess.run(["sqlite3", "-bail", db], input=apply, text=True, capture_output=True)
assert run.returncode == 0, run.stderr
anchor_apply = time.perf_counter() - t0

print(f"source_sync preview {n:,} x {n:,}: {ours_preview:.3f} s, sqlite3 match {anchor_preview:.3f} s, "
      f"ratio {ours_preview / anchor_preview:.2f}")
print(f"source_sync apply   {n:,} x {n:,}: {ours_apply:.3f} s, sqlite3 match + apply {anchor_apply:.3f} s, "
      f"ratio {ours_apply / anchor_apply:.2f}")
shutil.rmtree(root, ignore_errors=True)
PY
