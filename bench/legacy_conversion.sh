#!/usr/bin/env bash
# The conversion of a previous-generation package (ROWS recipients x 30 columns, in a .emailing
# archive) through the headless harness, against an anchor doing the same reading and writing in
# the same run: mdb-export of the same tables piped into sqlite3's .import.
# Usage: bench/legacy_conversion.sh BUILD_DIR [ROWS [OTHER_BUILD_DIR...]]
# Further build folders (an earlier state, say) convert the same package in the same run.
set -euo pipefail
export PYTHONPATH="$(cd "$(dirname "$0")/../tests/scripts" && pwd):$(cd "$(dirname "$0")" && pwd)${PYTHONPATH:+:$PYTHONPATH}"
build=$(cd "${1:?usage: $0 BUILD_DIR [ROWS [OTHER_BUILD_DIR...]]}" && pwd)
rows=${2:-200000}
shift $(( $# >= 2 ? 2 : 1 ))
others=()
for b in "$@"; do others+=("$(cd "$b" && pwd)/ruvarivedo-call"); done
writer="$(cd "$(dirname "$0")/../tests/support" && pwd)/jet4_writer.py"
exec python3 - "$rows" "$writer" "$build/ruvarivedo-call" "${others[@]}" <<'PY'
import json, os, shutil, subprocess, sys, tempfile, time, zipfile
from session_lib import call_ok, start_harness

rows, writer, harnesses = int(sys.argv[1]), sys.argv[2], sys.argv[3:]
root = tempfile.mkdtemp(prefix="ruvarivedo-legacy-bench-")
columns = [{"name": "__recipientid", "type": "long"}, {"name": "e-mail", "type": "text"},
           {"name": "__sended", "type": "bool"}, {"name": "__highlightcolor", "type": "long"}]
columns += [{"name": f"Champ {c}", "type": "text"} for c in range(1, 31)]
spec = {"tables": [{"name": "ADDRESSES", "columns": columns,
                    "rows": [[i, f"contact{i}@exemple{i % 97}.fr", i % 7 == 0, 25856 if i % 11 == 0 else None]
                             + [f"v{c}-{i % 1013}" for c in range(1, 31)] for i in range(rows)]}]}
spec_path, db = os.path.join(root, "spec.json"), os.path.join(root, "edb.edb")
with open(spec_path, "w") as f:
    json.dump(spec, f)
del spec
subprocess.run(["python3", writer, spec_path, db], check=True)
package = os.path.join(root, "Salon.emailing")
with zipfile.ZipFile(package, "w", zipfile.ZIP_DEFLATED) as z:
    z.write(db, "edb.edb")

def vm_hwm(pid):
    for line in open(f"/proc/{pid}/status"):
        if line.startswith("VmHWM:"):
            return int(line.split()[1]) * 1024
    return 0

def convert(harness):
    p = start_harness(harness, root)
    call_ok(p, "doc_new")
    idle = vm_hwm(p.pid)
    t0 = time.perf_counter()
    reply = call_ok(p, "legacy_import", {"path": package, "newName": None})
    took = time.perf_counter() - t0
    peak = vm_hwm(p.pid)
    assert reply["report"]["rows"] == rows, reply["report"]["rows"]
    saved = os.path.join(root, "converted.ruvarivedo")
    call_ok(p, "doc_save_as", {"path": saved})
    call_ok(p, "doc_close")  # its working copy goes: the next harness is asked no recovery question
    p.stdin.close()
    p.wait(timeout=600)
    # What the converted campaign holds once open (page cache, search copy, states), apart from
    # the conversion: the same file opened in a fresh harness and searched.
    p = start_harness(harness, root)
    call_ok(p, "doc_new")
    call_ok(p, "doc_open", {"path": saved})
    # A search waits for the search copy, which the open campaign builds in the background.
    call_ok(p, "view_set", {"spec": {"search": "v1-"}})
    call_ok(p, "view_rows", {"offset": 0, "limit": 100})
    opened = vm_hwm(p.pid)
    p.stdin.close()
    p.wait(timeout=600)
    for side in ("", "-wal", "-shm"):
        if os.path.exists(saved + side):
            os.remove(saved + side)
    return took, peak, idle, opened

runs = [(h, *convert(h)) for h in harnesses]

# The anchor unpacks the archive too, then exports the table and imports it.
anchor_db = os.path.join(root, "anchor.db")
t0 = time.perf_counter()
with zipfile.ZipFile(package) as z:
    z.extract("edb.edb", os.path.join(root, "anchor"))
export = subprocess.Popen(["mdb-export", os.path.join(root, "anchor", "edb.edb"), "ADDRESSES"], stdout=subprocess.PIPE)
subprocess.run(["sqlite3", anchor_db, ".mode csv", ".import /dev/stdin t"], stdin=export.stdout, check=True)
export.wait()
anchor = time.perf_counter() - t0

print(f"Package of {rows:,} recipients x 30 columns ({os.path.getsize(package) / 2**20:.0f} MiB archive, "
      f"{os.path.getsize(db) / 2**20:.0f} MiB database)")
print(f"  mdb-export | sqlite3     {anchor:8.2f} s")
for harness, ours, peak, idle, opened in runs:
    if len(runs) > 1:
        print(f"  {harness}")
    print(f"  legacy_import            {ours:8.2f} s")
    print(f"  ratio                    {ours / anchor:8.2f}   (goal <= 2)")
    print(f"  peak memory              {peak / 2**20:8.0f} MiB  ({(peak - idle) / 2**20:.0f} MiB above the idle harness; "
          f"database {os.path.getsize(db) / 2**20:.0f} MiB)")
    print(f"  the result opened alone  {opened / 2**20:8.0f} MiB  (conversion above it: {(peak - opened) / 2**20:.0f} MiB)")
print(f"  load average             {' '.join(f'{x:.1f}' for x in os.getloadavg())}")
shutil.rmtree(root)
PY
