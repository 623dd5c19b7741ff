#!/usr/bin/env bash
# Workbooks saved with a password, made hostile, read through the headless harness as the window
# reads them: a description whose salt is 16 MiB (the format allows 65,536 bytes) and one whose
# password is spun the format's most rounds (ten million) are refused in bounded time, and the open
# campaign answers doc_info within 200 ms all along; the reading's progress is shown meanwhile and
# the user's stop ends it at once. Times, the slowest doc_info and the peak memory (VmHWM) of the
# harness and of its reader process are printed. A large workbook written by openpyxl, plain and
# saved with the built-in password, previews and imports whole, each value in its column, with the
# peak memory of both processes printed; stopped while its rows are read, its import leaves nothing,
# and so does a CSV file's. Stopped late (nine rows in ten of a workbook read, 97 % of the CSV file's), a stop the core acknowledges
# leaves the rows, the columns and the undo history as they were; one it refuses lands it whole.
# Usage: tests/scripts/protected_workbook_session.sh BUILD_DIR
set -euo pipefail
export PYTHONPATH="$(cd "$(dirname "$0")" && pwd)${PYTHONPATH:+:$PYTHONPATH}"
build=$(cd "${1:?usage: $0 BUILD_DIR}" && pwd)
# Debian's own Python: openpyxl and cryptography come from its packages (scripts/install-deps).
exec /usr/bin/python3 - "$build" <<'PY'
import os, shutil, sys, tempfile, time
from protected_package import agile_encrypted, agile_package
from session_lib import Harness, checker, poll

build = sys.argv[1]
root = tempfile.mkdtemp(prefix="ruvarivedo-protected-")
failures = []
check = checker(failures, shown=400)
MIB = 1 << 20
def status(pid, field):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith(field + ":"):
                    return int(line.split()[1]) * 1024
    except OSError:
        pass
    return 0


def children(pid):
    out = []
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/children") as f:
                out += [int(c) for c in f.read().split()]
        except OSError:
            pass  # a thread that ended meanwhile
    return out


locked = " est protégé par un mot de passe : enregistrez-le sans mot de passe puis importez-le."
cases = [("salt-16-mib.xlsx", agile_package(os.urandom(16 * MIB), 100000), 10),
         ("spin-at-cap.xlsx", agile_package(os.urandom(16), 10_000_000), 120)]
for name, data, limit in cases:
    with open(os.path.join(root, name), "wb") as f:
        f.write(data)
    h = Harness(build, tempfile.mkdtemp(dir=root), ids=True)
    h.ok("doc_new")
    source = {"kind": "excel", "path": os.path.join(root, name), "sheet": None, "header": None}
    started = time.monotonic()
    h.start("preview", "import_preview", {"source": source})
    slowest, asked, reader_peak, phases = 0.0, 0, 0, set()
    while "preview" not in h.pending and time.monotonic() - started < limit:
        t = time.monotonic()
        info = h.call("doc_info", key=f"info{asked}")
        slowest = max(slowest, time.monotonic() - t)
        asked += 1
        check_ok = "ok" in info
        if not check_ok:
            check(f"{name}: doc_info answers while the workbook is read", False, info)
        progress = h.call("import_progress", key=f"progress{asked}").get("ok")
        if progress:
            phases.add(progress["phase"])
        for child in children(h.p.pid):
            reader_peak = max(reader_peak, status(child, "VmHWM"))
        time.sleep(0.05)
    answer = h.wait("preview")
    took = time.monotonic() - started
    check(f"{name}: refused as protected in {took:.1f} s (bound {limit} s)", answer == {"error": f"« {name} »{locked}"} and took < limit,
          answer)
    check(f"{name}: doc_info answered {asked} times meanwhile, the slowest in {slowest * 1000:.0f} ms (under 200 ms)",
          asked >= 1 and slowest < 0.2, slowest)
    print(f"{name}: harness VmHWM {status(h.p.pid, 'VmHWM') // MIB} MiB, reader process VmHWM {reader_peak // MIB} MiB, "
          f"progress phases seen {sorted(phases)}", flush=True)
    if name == "spin-at-cap.xlsx":
        check(f"{name}: the rounds of the password are shown as they go", "decrypt" in phases, phases)
        # Read again, and stopped by the user once the rounds have begun.
        h.start("again", "import_preview", {"source": source})
        seen = poll(lambda: h.call("import_progress", key="p").get("ok"), lambda p: bool(p) and p["phase"] == "decrypt" and p["done"] > 0,
                    limit=60, pause=0.05)
        check(f"{name}: the reading shows its rounds before it is stopped", bool(seen) and seen["phase"] == "decrypt", seen)
        stopped_at = time.monotonic()
        check(f"{name}: the stop reaches the reading", h.call("import_stop", key="s") == {"ok": True})
        stopped = h.wait("again")
        waited = time.monotonic() - stopped_at
        check(f"{name}: stopped within {waited * 1000:.0f} ms (under 2 s), saying so",
              stopped == {"error": "Lecture du fichier arrêtée."} and waited < 2, stopped)
        check(f"{name}: no reading left to stop", h.call("import_stop", key="s2") == {"ok": False})
        check(f"{name}: the campaign is still open", "ok" in h.call("doc_info", key="after"))
    h.close()

# ---------------------------------------------------------------- the largest, plain and protected
import openpyxl  # noqa: E402

ROWS = 100000
big = os.path.join(root, "big.xlsx")
book = openpyxl.Workbook(write_only=True)
sheet = book.create_sheet("Contacts")
for _ in range(3):
    sheet.append([])  # the table starts at B4
sheet.append([None, "E-mail", "Nom", "Ville", "Note"])
for i in range(ROWS):
    sheet.append([None, f"contact{i}@exemple.fr", f"Nom {i}", "Besançon" if i % 2 else None, f"note {i} " * 8])
book.save(big)
with open(big, "rb") as f, open(os.path.join(root, "big-protected.xlsx"), "wb") as out:
    out.write(agile_encrypted(f.read()))
def history(info):
    return {k: info.get(k) for k in ("counts", "columns", "undo", "redo")}


def stopped_late(h, name, cmd, args, rows, percent):
    """Stops the import once `percent` of its rows are read: acknowledged, it leaves the campaign as it
    was, the user's own last step on top; refused, it comes too late and the import lands whole."""
    h.ok("row_add")  # the user's own step, undone so that a redo stands too
    h.ok("row_add")
    h.ok("undo")
    before = history(h.ok("doc_info"))
    h.start("late", cmd, args)
    seen = poll(lambda: h.call("import_progress", key="p").get("ok"),
                lambda g: "late" in h.pending or (bool(g) and g["phase"] == "read" and g["done"] >= rows * percent // 100),
                limit=SAMPLED_FOR, pause=0.01)
    acknowledged = h.call("import_stop", key="s").get("ok") if "late" not in h.pending else None
    answer = h.wait("late")
    after = history(h.ok("doc_info"))
    print(f"{name}: stopped at {seen and seen['done']} of {rows} rows read, acknowledged {acknowledged}", flush=True)
    if acknowledged:
        check(f"{name}: a late stop acknowledged adds nothing", answer == {"error": "Lecture du fichier arrêtée."}, str(answer)[:300])
        check(f"{name}: rows, columns, undo and redo as before", after == before, (before, after))
    else:
        check(f"{name}: a late stop refused lands the import whole", (answer.get("ok") or {}).get("report", {}).get("added") == rows,
              str(answer)[:300])
        h.ok("undo")
    h.ok("undo")  # the user's own row gone: the campaign is empty again
    check(f"{name}: the campaign is empty again", h.ok("doc_info")["counts"]["total"] == 0)


# Memory is sampled while a reading runs, for so long at most; the answer is then awaited within
# the harness's own read limit, so a reading that never ends fails the script.
SAMPLED_FOR = 300
for name in ("big.xlsx", "big-protected.xlsx"):
    h = Harness(build, tempfile.mkdtemp(dir=root), ids=True)
    h0_columns = h.ok("doc_new")["columns"]
    source = {"kind": "excel", "path": os.path.join(root, name), "sheet": None, "header": None}
    reader_peak = 0
    started = time.monotonic()
    h.start("preview", "import_preview", {"source": source})
    while "preview" not in h.pending and time.monotonic() - started < SAMPLED_FOR:
        for child in children(h.p.pid):
            reader_peak = max(reader_peak, status(child, "VmHWM"))
        h.call("doc_info", key="i")
        time.sleep(0.02)
    p = h.wait("preview").get("ok") or {}
    previewed = time.monotonic() - started
    check(f"{name}: preview of the table at B4", p.get("headers") == ["E-mail", "Nom", "Ville", "Note"] and
          p.get("sample", [[]])[0][:3] == ["contact0@exemple.fr", "Nom 0", ""] and p.get("totalRows") == ROWS, str(p)[:300])
    commit_args = {"source": {**source, "sheet": p.get("sheet"), "header": p.get("header")}, "mapping": p.get("mapping"),
                   "consentDeclared": False, "link": False, "by": "", "headers": p.get("headers")}
    # Stopped once its rows are being read, the import leaves nothing behind.
    h.start("stopped", "import_commit", commit_args)
    seen = poll(lambda: h.call("import_progress", key="p").get("ok"), lambda g: bool(g) and g["phase"] == "read" and g["done"] > 0,
                limit=60, pause=0.01)
    check(f"{name}: the import shows the rows read", bool(seen) and seen["done"] > 0, seen)
    h.call("import_stop", key="s")
    stopped = h.wait("stopped")
    check(f"{name}: the import stopped says so", stopped == {"error": "Lecture du fichier arrêtée."}, stopped)
    counts = h.ok("doc_info")["counts"]
    check(f"{name}: a stopped import leaves no row and no column", counts["total"] == 0 and
          h.ok("doc_info")["columns"] == h0_columns, counts)
    stopped_late(h, name, "import_commit", commit_args, ROWS, 90)
    started = time.monotonic()
    h.start("commit", "import_commit", commit_args)
    while "commit" not in h.pending and time.monotonic() - started < SAMPLED_FOR:
        for child in children(h.p.pid):
            reader_peak = max(reader_peak, status(child, "VmHWM"))
        time.sleep(0.02)
        h.call("import_progress", key="g")
    r = h.wait("commit").get("ok") or {}
    committed = time.monotonic() - started
    check(f"{name}: {ROWS} rows imported", r.get("report", {}).get("added") == ROWS, str(r)[:300])
    last = h.ok("view_rows", {"offset": ROWS - 1, "limit": 1})
    check(f"{name}: the last row's values in their columns",
          last and last[0]["email"] == f"contact{ROWS - 1}@exemple.fr" and f"Nom {ROWS - 1}" in last[0]["values"]
          and "Besançon" in last[0]["values"], last)
    peak = status(h.p.pid, "VmHWM")
    print(f"{name} ({os.path.getsize(source['path']) // 1024} KiB, {ROWS} rows): preview {previewed:.1f} s, "
          f"commit {committed:.1f} s, harness VmHWM {peak // MIB} MiB, reader process VmHWM {reader_peak // MIB} MiB", flush=True)
    check(f"{name}: harness peak memory under 256 MiB", peak < 256 * MIB, peak)
    h.close()

# ---------------------------------------------------------------- a CSV file, stopped the same way
csv = os.path.join(root, "big.csv")
with open(csv, "w", encoding="utf-8") as f:
    f.write("E-mail;Nom\n")
    f.writelines(f"contact{i}@exemple.fr;Nom {i}\n" for i in range(2000000))
h = Harness(build, tempfile.mkdtemp(dir=root), ids=True)
columns = h.ok("doc_new")["columns"]
for cmd, args in (("import_preview", {"source": {"kind": "csv", "path": csv, "delimiter": None, "encoding": None, "header": None}}),
                  ("import_commit", {"source": {"kind": "csv", "path": csv, "delimiter": ";", "encoding": "UTF-8", "header": True},
                                     "mapping": [{"kind": "email"}, {"kind": "newColumn", "label": "Nom usuel"}], "consentDeclared": False,
                                     "link": False, "by": "", "headers": ["E-mail", "Nom"]})):
    h.start("csv", cmd, args)
    seen = poll(lambda: h.call("import_progress", key="p").get("ok"), lambda g: bool(g) and g["done"] > 0, limit=60, pause=0.01)
    check(f"big.csv, {cmd}: the records read show", bool(seen) and seen["phase"] == "read", seen)
    h.call("import_stop", key="s")
    stopped = h.wait("csv")
    check(f"big.csv, {cmd}: stopped, saying so", stopped == {"error": "Lecture du fichier arrêtée."}, stopped)
info = h.ok("doc_info")
check("big.csv: a stopped import leaves no row and no column", info["counts"]["total"] == 0 and info["columns"] == columns, info["counts"])
stopped_late(h, "big.csv", "import_commit", args, 2000000, 97)
h.close()

shutil.rmtree(root, ignore_errors=True)
if failures:
    print(f"{len(failures)} check(s) failed:", *failures, sep="\n", file=sys.stderr)
    sys.exit(1)
print("protected workbook session: all checks passed")
PY
