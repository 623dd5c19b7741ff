#!/usr/bin/env bash
# Imports through the headless harness, each against an anchor doing the same work in the same
# run: preview + commit of a 1,000,000-row x 20-column CSV against sqlite3's .import of the same
# file (time), the harness's peak memory against the file's size, and the reading of a
# 100,000-row xlsx against openpyxl in read-only mode. The CSV's sides are each the median of three
# runs (each import in a harness of its own, then one run of each anchor; the highest peak of the
# three).
# Usage: bench/imports.sh BUILD_DIR [ROWS] [XLSX_ROWS]
set -euo pipefail
# The harness is driven as the session scripts drive it.
export PYTHONPATH="$(cd "$(dirname "$0")/../tests/scripts" && pwd):$(cd "$(dirname "$0")" && pwd)${PYTHONPATH:+:$PYTHONPATH}"
build=$(cd "${1:?usage: $0 BUILD_DIR}" && pwd)
# The system interpreter: the one that sees the Debian python3-openpyxl package.
py=/usr/bin/python3
[ -x "$py" ] || py=python3
exec "$py" - "$build/ruvarivedo-call" "${2:-1000000}" "${3:-100000}" <<'PY'
import json, os, shutil, statistics, subprocess, sys, tempfile, time
from session_lib import call_ok, start_harness
from campaign_table_floor import campaign_table_seconds

harness, rows, xrows = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
root = tempfile.mkdtemp(prefix="ruvarivedo-import-bench-")
csv_path = os.path.join(root, "list.csv")
with open(csv_path, "w", encoding="utf-8") as f:
    f.write(";".join(["email"] + [f"champ{c}" for c in range(1, 20)]) + "\n")
    for i in range(rows):
        f.write(";".join([f"contact{i}@exemple{i % 97}.fr"] + [f"v{c}-{i % 1013}" for c in range(1, 20)]) + "\n")
size = os.path.getsize(csv_path)

def vm_hwm(pid):
    for line in open(f"/proc/{pid}/status"):
        if line.startswith("VmHWM:"):
            return int(line.split()[1]) * 1024
    return 0

RUNS = 3


def import_once():
    """Preview and commit of the CSV into a new campaign of a new harness: the harness, its time,
    its peak memory and what it held idle before."""
    p = start_harness(harness, root)
    call_ok(p, "doc_new")
    idle = vm_hwm(p.pid)
    source = {"kind": "csv", "path": csv_path}
    t0 = time.perf_counter()
    preview = call_ok(p, "import_preview", {"source": source})
    for k in ("delimiter", "encoding", "header"):
        source[k] = preview[k]
    report = call_ok(p, "import_commit", {"source": source, "mapping": preview["mapping"], "headers": preview["headers"]})["report"]
    took = time.perf_counter() - t0
    assert report["added"] == rows, report
    return p, took, vm_hwm(p.pid), idle


def dot_import():
    db = os.path.join(root, "anchor.db")
    t0 = time.perf_counter()
    subprocess.run(["sqlite3", db, ".mode csv", ".separator ;", f".import {csv_path} t"], check=True)
    took = time.perf_counter() - t0
    os.remove(db)
    return took


# Each import followed by one run of each anchor, so that both sides see the machine's load alike;
# the floor fills the table of the campaign the first import made.
imported = os.path.join(root, "imported.ruvarivedo")
runs, anchors, floors = [], [], []
for r in range(RUNS):
    p, took, run_peak, run_idle = import_once()
    runs.append((took, run_peak, run_idle))
    if r == 0:
        call_ok(p, "doc_save_as", {"path": imported})
    if r < RUNS - 1:
        p.stdin.close()
        p.wait(timeout=600)
    anchors.append(dot_import())
    floors.append(campaign_table_seconds(imported, csv_path, ";", root))
ours = statistics.median(t for t, _, _ in runs)
_, peak, idle = max(runs, key=lambda run: run[1])
anchor, floor = statistics.median(anchors), statistics.median(floors)
def call(cmd, args=None):
    return call_ok(p, cmd, args)

xlsx_path = os.path.join(root, "list.xlsx")
try:
    import openpyxl
except ImportError:
    openpyxl = None
if openpyxl:
    wb = openpyxl.Workbook(write_only=True)
    ws = wb.create_sheet("Contacts")
    ws.append(["email", "nom", "ville", "montant", "date"])
    import datetime
    d = datetime.datetime(2024, 3, 5)
    for i in range(xrows):
        ws.append([f"c{i}@exemple.fr", f"Nom {i}", f"Ville {i % 300}", i * 1.5, d])
    wb.save(xlsx_path)
    t0 = time.perf_counter()
    x = call("import_preview", {"source": {"kind": "excel", "path": xlsx_path}})
    ours_x = time.perf_counter() - t0
    assert x["totalRows"] == xrows, x["totalRows"]
p.stdin.close()
p.wait(timeout=600)


print(f"CSV {rows:,} rows x 20 columns ({size / 2**20:.0f} MiB), each side the median of {RUNS}")
print(f"  preview + commit      {ours:8.2f} s")
print(f"  sqlite3 .import       {anchor:8.2f} s")
print(f"  ratio                 {ours / anchor:8.2f} x")
print(f"  sqlite3, the rows into the campaign's table {floor:8.2f} s: ours {ours / floor:.2f} x (goal <= 1.2), "
      f".import {anchor / floor:.2f} x")
print(f"  peak memory           {peak / 2**20:8.0f} MiB  ({(peak - idle) / 2**20:.0f} MiB above the idle harness)")
print(f"  peak / file size      {peak / size:8.2f} x   (goal <= 2); above idle {(peak - idle) / size:.2f} x")
print(f"  load average          {' '.join(f'{x:.1f}' for x in os.getloadavg())}")
if openpyxl:
    t0 = time.perf_counter()
    wb = openpyxl.load_workbook(xlsx_path, read_only=True)
    n = sum(1 for row in wb["Contacts"].iter_rows(values_only=True))
    anchor_x = time.perf_counter() - t0
    print(f"xlsx {xrows:,} rows x 5 columns")
    print(f"  import_preview        {ours_x:8.2f} s")
    print(f"  openpyxl read-only    {anchor_x:8.2f} s  ({n} rows)")
    print(f"  speed-up              {anchor_x / ours_x:8.2f} x   (goal >= 3)")
else:
    print("xlsx: python3-openpyxl is not installed (scripts/install-deps installs it)")
shutil.rmtree(root, ignore_errors=True)
PY
