#!/usr/bin/env bash
# The first undo of a deletion of 100,000 rows (one in ten) of the generated campaign of
# 1,000,000 recipients x 20 columns, through the headless harness as the page calls it (the undo
# and its reply), beside the sqlite3 shell putting the same rows back with one INSERT ... SELECT
# from a table they were set aside in, on a copy of the same file in the same run (write-ahead log,
# synchronous NORMAL, the working copy's cache). The second anchor adds the shell's scan of every
# row's state inputs: what an undo costs at least when something changed a state since the deletion
# and the counts and the view must read every row again (a hundred thousand lookups cost more than
# that one pass). Then a redo and a second undo, for comparison. UNDO_BENCH_STDERR=FILE keeps the
# harness's error output.
# Usage: bench/undo_deletion.sh BUILD_DIR   (UNDO_BENCH_SIZE=1000000 by default)
set -euo pipefail
. "$(dirname "$0")/generated_campaign.bash"
build=$(cd "${1:?usage: $0 BUILD_DIR}" && pwd)
if [ ! -x "$build/recipients_gen" ] || [ ! -x "$build/ruvarivedo-call" ]; then
  echo "undo deletion: the generator or the harness is missing (make bench builds them)" >&2; exit 1
fi
if ! command -v sqlite3 >/dev/null; then echo "undo deletion: no sqlite3 shell (scripts/install-deps)" >&2; exit 1; fi
n=${UNDO_BENCH_SIZE:-1000000}
generated_copy "$build" "$n"
export PYTHONPATH="$(cd "$(dirname "$0")" && pwd)${PYTHONPATH:+:$PYTHONPATH}"
# Not exec: the shell's EXIT trap removes the copy once Python is done.
/usr/bin/python3 - "$build/ruvarivedo-call" "$work" "$n" <<'PY'
import json, os, shutil, subprocess, sys, time
from bench_harness import Harness

harness, work, n = sys.argv[1], sys.argv[2], int(sys.argv[3])
db = os.path.join(work, "bench.ruvarivedo")

h = Harness(harness, work, stderr=open(os.environ.get("UNDO_BENCH_STDERR", os.devnull), "w"))
p, call, timed = h.p, h.call, h.timed


ids = [int(x) for x in subprocess.run(["sqlite3", "-batch", db, "SELECT id FROM recipients ORDER BY id"],
                                      check=True, capture_output=True, text=True).stdout.split()]
doomed = ids[::10][:100000]

# The anchor first, on a copy of the file as it is before the deletion.
copy = os.path.join(work, "anchor.db")
shutil.copy(db, copy)
listed = ",".join(map(str, doomed))
out = subprocess.run(
    ["sqlite3", "-batch", copy], check=True, capture_output=True, text=True,
    input="PRAGMA journal_mode = WAL;\nPRAGMA synchronous = NORMAL;\nPRAGMA cache_size = -131072;\n"
          f"BEGIN;\nCREATE TEMP TABLE aside AS SELECT * FROM recipients WHERE id IN ({listed});\n"
          f"DELETE FROM recipients WHERE id IN ({listed});\nCOMMIT;\n.timer on\n"
          "BEGIN;\nINSERT INTO recipients SELECT * FROM aside;\nCOMMIT;\n.output /dev/null\n"
          "SELECT rr.id, rr.syntax_ok, rr.block_reason, rr.email_key, rr.token FROM recipients rr NOT INDEXED "
          "ORDER BY rr.id;\n").stdout
runs = [float(l.split()[3]) for l in out.splitlines() if l.startswith("Run Time: real")]
anchor, scan = sum(runs[:3]), runs[3]
for side in ("", "-wal", "-shm"):
    if os.path.exists(copy + side):
        os.remove(copy + side)

opened, _ = timed("doc_open", {"path": db})
call("view_rows", {"offset": 0, "limit": 100})
call("doc_info")
delete, _ = timed("rows_delete", {"target": {"kind": "ids", "ids": doomed}})
undo, _ = timed("undo")
total = call("doc_info")["counts"]["total"]
assert total == len(ids), (total, len(ids))
redo, _ = timed("redo")
undo2, _ = timed("undo")
call("doc_close")
p.stdin.close()
p.wait(timeout=600)
load = " ".join(open("/proc/loadavg").read().split()[:3])
print(f"{n:,} recipients x 20 columns, {len(doomed):,} deleted (load average {load})")
print(f"  doc_open {opened:.2f} s, rows_delete {delete:.2f} s")
print(f"  first undo {undo:.2f} s vs sqlite3 INSERT ... SELECT of the rows set aside {anchor:.2f} s: "
      f"{undo / anchor:.2f} (goal <= 1.5)")
print(f"  against that INSERT ... SELECT and the shell's scan of every row's state inputs after it "
      f"{anchor + scan:.2f} s (scan {scan:.2f} s): {undo / (anchor + scan):.2f}")
print(f"  redo {redo:.2f} s, second undo {undo2:.2f} s")
PY
