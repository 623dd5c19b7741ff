#!/usr/bin/env bash
# The open campaign's heavy operations at 100,000 and 1,000,000 recipients x 20 columns, through
# the headless harness as the page calls them, each beside an anchor doing the same work on the
# same data in the same run (the sqlite3 shell, or the step an undo takes back). Medians of a few
# runs where a run is short; the insert and its floor and the save-as of marked rows, both sides
# run in turn, as the median of seven at 100,000 rows or fewer (a second or less each, where one
# slow run of three moved the ratio by half) and of three above; the opening and the save-as of a
# campaign that has a file as the median of three; the other long ones run once.
# Usage: bench/campaign_ops.sh BUILD_DIR [SIZES...]   (CAMPAIGN_OPS_SIZES="100000 1000000" by default)
set -euo pipefail
build=$(cd "${1:?usage: $0 BUILD_DIR [SIZES...]}" && pwd)
shift
sizes=${*:-${CAMPAIGN_OPS_SIZES:-100000 1000000}}
if ! command -v sqlite3 >/dev/null; then echo "campaign_ops: no sqlite3 shell (scripts/install-deps)" >&2; exit 1; fi
for tool in ruvarivedo-call state_query_text window_message_bench; do
  if [ ! -x "$build/$tool" ]; then echo "campaign_ops: $build/$tool is missing (make bench builds it)" >&2; exit 1; fi
done
py=/usr/bin/python3
[ -x "$py" ] || py=python3
export PYTHONPATH="$(cd "$(dirname "$0")" && pwd)${PYTHONPATH:+:$PYTHONPATH}"
exec "$py" - "$build/ruvarivedo-call" "$("$build/state_query_text")" $sizes <<'PY'
import json, os, shutil, statistics, subprocess, sys, tempfile, time
from bench_harness import Harness, hwm, reset_hwm, rss
from campaign_table_floor import campaign_table_seconds

harness, state_query, sizes = sys.argv[1], sys.argv[2], [int(s) for s in sys.argv[3:]]
USER_COLUMNS = 19  # beside the address: 20 columns


def cpu_ticks(pid):
    """The CPU time the process and its threads have used, in clock ticks."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])


def wait_idle(pid, seconds=120):
    """Until the harness used no CPU for two tenths of a second running: the readers an opening
    starts in the background are done, and a timed command does not share the two cores with them."""
    deadline, last, quiet = time.monotonic() + seconds, cpu_ticks(pid), 0
    while quiet < 2:
        if time.monotonic() > deadline:
            raise SystemExit("campaign_ops: the harness is still busy %d s after an opening" % seconds)
        time.sleep(0.1)
        now = cpu_ticks(pid)
        quiet = quiet + 1 if now == last else 0
        last = now


def repeats(n):
    """How many runs of a side the medians of the insert and the marked save-as take at n rows."""
    return 7 if n <= 100_000 else 3


def shell(db, script):
    t0 = time.perf_counter()
    subprocess.run(["sqlite3", "-batch", db], input=script.encode(), check=True, stdout=subprocess.DEVNULL)
    return time.perf_counter() - t0


def shell_query(db, sql):
    return subprocess.run(["sqlite3", "-batch", db, sql], check=True, capture_output=True, text=True).stdout


def fsync_file(path):
    fd = os.open(path, os.O_RDONLY)
    os.fsync(fd)
    os.close(fd)


def per_run(db, sql, k=200):
    """The shell's time for one run of a statement too quick for a wall clock: k runs minus none."""
    empty = min(shell(db, ".output /dev/null\nSELECT 1;\n") for _ in range(3))
    full = min(shell(db, ".output /dev/null\n" + (sql + ";\n") * k) for _ in range(3))
    return max(full - empty, 0.0) / k


lines = []


def timed_peak(h, cmd, args):
    """A request's time, and the harness's peak memory while it ran with what it held before."""
    before = rss(h.p.pid)
    reset_hwm(h.p.pid)
    t, _ = h.timed(cmd, args)
    return t, hwm(h.p.pid), before


def peak_line(what, peak, before):
    lines.append(f"|   peak memory {peak / 2**20:.0f} MiB during {what} ({max(peak - before, 0) / 2**20:.0f} MiB above what "
                 f"the harness held before it)")


def row(what, ours, anchor, anchor_what, unit="s", goal=""):
    scale = 1000 if unit == "ms" else 1
    ratio = f"{ours / anchor:7.2f}" if anchor and anchor > 0 else "      -"
    a = f"{anchor * scale:10.2f}" if anchor is not None else "         -"
    lines.append(f"| {what:<44} | {ours * scale:10.2f} | {a} | {ratio} | {unit:<2} | {anchor_what:<40} | {goal}")


def bench(n, root):
    global lines
    lines = []
    def new_campaign(home):
        """A harness with a new campaign of USER_COLUMNS columns, and the columns' ids."""
        h = Harness(harness, home)
        info = h.call("doc_new")
        for c in range(len(info["columns"]) if "columns" in info else 2, USER_COLUMNS):
            h.call("column_add", {"label": f"champ{c + 1}"})
        info = h.call("doc_info")
        ids = [c["id"] for c in info["columns"]][:USER_COLUMNS]
        assert len(ids) == USER_COLUMNS, info["columns"]
        return h, ids

    h, ids = new_campaign(root)

    def cell(c, i):
        return f"v{c}-{i % 1013}"

    # The request as the page writes it, and the same rows as a CSV for the shell's .import.
    parts = []
    for i in range(n):
        values = ",".join(f'[{cid},"{cell(c, i)}"]' for c, cid in enumerate(ids))
        parts.append(f'{{"email":"contact{i}@exemple{i % 97}.fr","values":[{values}]}}')
    request = ('{"cmd":"rows_insert","args":{"rows":[' + ",".join(parts) + ']}}').encode()
    del parts
    csv_path = os.path.join(root, "rows.csv")
    with open(csv_path, "w") as f:
        f.write(",".join(["email"] + [f"champ{c + 1}" for c in range(USER_COLUMNS)]) + "\n")
        for i in range(n):
            f.write(",".join([f"contact{i}@exemple{i % 97}.fr"] + [cell(c, i) for c in range(USER_COLUMNS)]) + "\n")

    def timed_insert(h):
        """The insert's time, the harness's peak memory during it and what it held idle before."""
        idle = hwm(h.p.pid)
        t0 = time.perf_counter()
        h.send(request)
        took = time.perf_counter() - t0
        return took, hwm(h.p.pid), idle

    # The floor fills the table of an empty campaign of the same columns, saved.
    schema_home = os.path.join(root, "schema")
    schema_h, schema_ids = new_campaign(schema_home)
    assert schema_ids == ids, (schema_ids, ids)
    schema = os.path.join(root, "schema.ruvarivedo")
    schema_h.call("doc_save_as", {"path": schema})
    schema_h.close()
    shutil.rmtree(schema_home, ignore_errors=True)
    # The median of several, each into a new campaign of a harness of its own (the first one's
    # campaign is the one the lines below work on), with the highest peak of them; each run
    # followed by one of the floor, so that both sides see the machine's load alike.
    inserts, floors = [], []
    for r in range(repeats(n)):
        if r == 0:
            inserts.append(timed_insert(h))
        else:
            home = os.path.join(root, f"insert-{r}")
            other, other_ids = new_campaign(home)
            assert other_ids == ids, (other_ids, ids)
            inserts.append(timed_insert(other))
            other.close()
            shutil.rmtree(home, ignore_errors=True)
        floors.append(campaign_table_seconds(schema, csv_path, ",", root))
    insert = statistics.median(t for t, _, _ in inserts)
    _, peak, idle = max(inserts, key=lambda run: run[1])
    size = len(request)
    # The same rows as the window's bridge posts them: its reading, packed, beside a tree's.
    message_path = os.path.join(root, "message.json")
    with open(message_path, "wb") as f:
        f.write(b'{"kind":"invoke","name":"doc_call","args":' + request[:-1] +
                b',"apiUrl":"http://127.0.0.1:1/api"},"token":"bench"}')
    del request
    tool = os.path.join(os.path.dirname(harness), "window_message_bench")
    _, packed_s, tree_s = subprocess.run([tool, message_path], check=True, capture_output=True,
                                         text=True).stdout.split()
    window_line = (float(packed_s), float(tree_s))
    os.remove(message_path)
    imported = os.path.join(root, "import.db")
    import_time = shell(imported, f".mode csv\n.import {csv_path} recipients\n")
    row("rows_insert, whole request", insert, import_time, "sqlite3 .import of the rows as CSV")
    lines.append(f"|   peak memory {peak / 2**20:.0f} MiB ({(peak - idle) / 2**20:.0f} MiB above idle) for a "
                 f"{size / 2**20:.0f} MiB request: {peak / size:.2f}x the request (goal <= 3)")
    row("rows_insert, the window's message read", window_line[0], window_line[1],
        "the same message read as a JSON tree")

    undo, _ = h.timed("undo")
    redo, _ = h.timed("redo")

    saved = os.path.join(root, "campagne.ruvarivedo")
    save_as, _ = h.timed("doc_save_as", {"path": saved})
    copy = os.path.join(root, "vacuum.db")

    def vacuum_and_sync(source=saved):
        t0 = time.perf_counter()
        shell(source, f"VACUUM INTO '{copy}';\n")
        fsync_file(copy)
        took = time.perf_counter() - t0
        os.remove(copy)
        return took

    def two_byte_copies(source, lift=False):
        """The floor within the file format for a new campaign's two files: the file's bytes
        copied, the marks lifted in that copy without a journal, then its bytes copied again for
        the working copy, both synced."""
        second_copy = copy + "-2"
        t0 = time.perf_counter()
        shutil.copyfile(source, copy)
        if lift:
            shell(copy, "PRAGMA journal_mode = OFF;\nUPDATE recipients SET block_seen_at = NULL, sent_marked_at = NULL, "
                        "sent_reset = NULL WHERE block_seen_at IS NOT NULL OR sent_marked_at IS NOT NULL OR "
                        "sent_reset IS NOT NULL;\n")
        fsync_file(copy)
        shutil.copyfile(copy, second_copy)
        fsync_file(second_copy)
        took = time.perf_counter() - t0
        os.remove(copy)
        os.remove(second_copy)
        return took

    vacuum = vacuum_and_sync()
    # The same SQL as the undo and the redo of the insert, in the working copy's journal mode and
    # cache: the rows set aside in a temporary table and deleted, then put back from it.
    shutil.copy(saved, copy)
    first, last = shell_query(copy, "SELECT MIN(id), MAX(id) FROM recipients").strip().split("|")
    span = f"id BETWEEN {first} AND {last}"
    timed = subprocess.run(
        ["sqlite3", "-batch", copy], check=True, capture_output=True, text=True,
        input="PRAGMA journal_mode = WAL;\nPRAGMA synchronous = NORMAL;\nPRAGMA cache_size = -131072;\n.timer on\n"
              f"BEGIN;\nCREATE TEMP TABLE aside AS SELECT * FROM recipients WHERE {span};\n"
              f"DELETE FROM recipients WHERE {span};\nCOMMIT;\n"
              "BEGIN;\nINSERT INTO recipients SELECT * FROM aside;\nCOMMIT;\n").stdout
    runs = [float(l.split()[3]) for l in timed.splitlines() if l.startswith("Run Time: real")]
    undo_anchor, redo_anchor = sum(runs[:4]), sum(runs[4:])
    for side in ("", "-wal", "-shm"):
        if os.path.exists(copy + side):
            os.remove(copy + side)
    row("undo of that insert", undo, insert, "the insert itself", goal="<= 2")
    row("undo of that insert, against the same SQL", undo, undo_anchor, "rows set aside + DELETE", goal="<= 1.5")
    row("redo of that insert", redo, insert, "the insert itself", goal="<= 2")
    row("redo of that insert, against the same SQL", redo, redo_anchor,
        "INSERT...SELECT of the rows set aside", goal="<= 1.5")
    row("doc_save_as to a new name", save_as, vacuum, "VACUUM INTO + sync", goal="<= 1.5")
    # Now the campaign has a file: a save-as makes a new campaign (its sending history forgotten).
    # The median of three, each from the campaign the one before made (it has a file too), with
    # the highest peak of the three.
    filed_runs, filed_peaks = [], []
    for r in range(3):
        t, peak, before = timed_peak(h, "doc_save_as", {"path": os.path.join(root, f"campagne-2-{r}.ruvarivedo")})
        filed_runs.append(t)
        filed_peaks.append((peak, before))
    for r in range(2):
        os.remove(os.path.join(root, f"campagne-2-{r}.ruvarivedo"))
    save_as_filed = statistics.median(filed_runs)
    row("doc_save_as of a campaign that has a file", save_as_filed,
        statistics.median(vacuum_and_sync() for _ in range(3)), "VACUUM INTO + sync", goal="<= 1.3")
    row("  the same, against the floor in the format", save_as_filed,
        statistics.median(two_byte_copies(saved) for _ in range(3)), "two byte copies + sync (its two files)")
    peak_line("the save-as of a campaign that has a file", *max(filed_peaks))
    floor = statistics.median(floors)
    row("rows_insert, against SQLite's own floor", insert, floor, "sqlite3: the rows into the campaign's table",
        goal="<= 1.2")
    h.call("doc_close")

    # A real sending over every row, one in fifty filtered: the states and the grid read it.
    shell(saved, "INSERT INTO sendings (id, kind, campaign_name, status, requested_at, nb_requested) VALUES "
                 "(1, 'real', 'bench', 'done', '2024-01-01T00:00:00.000Z', 0);\n"
                 "INSERT INTO sending_recipients (sending_id, token, email, result) SELECT 1, token, email, "
                 "CASE WHEN id % 50 = 0 THEN 'filtered' ELSE 'ok' END FROM recipients;\n")

    # The median of three openings; the last stays open for the lines below.
    opens = []
    for k in range(3):
        if k:
            h.call("doc_close")
        t, opened = h.timed("doc_open", {"path": saved})
        opens.append(t)
    anchors, copies = [], []
    for _ in range(3):
        t0 = time.perf_counter()
        shell(saved, f"VACUUM INTO '{copy}';\n")
        copies.append(time.perf_counter() - t0)
        shell(copy, f"SELECT state, count(*) FROM ({state_query}) GROUP BY state;\n")
        anchors.append(time.perf_counter() - t0)
        os.remove(copy)
    row("doc_open, time to the reply", statistics.median(opens), statistics.median(anchors),
        "VACUUM INTO (read-write) + state counts", goal="<= 1.5")
    # The stricter anchor: the copy alone, as if the states came for nothing.
    row("doc_open, against the copy alone", statistics.median(opens), statistics.median(copies),
        "VACUUM INTO (read-write) of the file", goal="<= 1.5")

    all_ids = [int(x) for x in shell_query(saved, "SELECT id FROM recipients ORDER BY id").split()]
    for where, offset in (("first", 0), ("middle", n // 2), ("last", n - 100)):
        times = [h.timed("view_rows", {"offset": offset, "limit": 100})[0] for _ in range(15)]
        page = ",".join(str(i) for i in all_ids[offset:offset + 100])
        anchor = per_run(saved, f"SELECT * FROM recipients WHERE id IN ({page})")
        row(f"view_rows, 100 rows, {where} page", statistics.median(times), anchor,
            "the same rows by id", unit="ms", goal="< 5 ms")

    # One address edited, then undone: the reply carries the state counts, kept up to date by key.
    inputs = min(shell(saved, ".output /dev/null\nSELECT rr.id, rr.syntax_ok, rr.block_reason, rr.email_key, "
                              "rr.token FROM recipients rr NOT INDEXED ORDER BY rr.id;\n") for _ in range(3))
    edits, undos = [], []
    for i, rid in enumerate(all_ids[7::n // 5][:5]):
        edits.append(h.timed("row_update", {"id": rid, "field": {"kind": "email"}, "value": f"edit{i}@exemple.fr"})[0])
        undos.append(h.timed("undo")[0])
    row("state counts after an address edit", statistics.median(edits), inputs, "the state inputs scan alone",
        unit="ms", goal="< 200 ms")
    row("state counts after undo of one edit", statistics.median(undos), inputs, "the state inputs scan alone",
        unit="ms", goal="< 200 ms")

    doomed = all_ids[::10][:100000]
    delete, _ = h.timed("rows_delete", {"target": {"kind": "ids", "ids": doomed}})
    deleted = os.path.join(root, "delete.db")
    shutil.copy(saved, deleted)
    delete_anchor = shell(deleted, f"DELETE FROM recipients WHERE id IN ({','.join(map(str, doomed))});\n")
    os.remove(deleted)
    row(f"rows_delete of {len(doomed):,} listed ids", delete, delete_anchor, "DELETE of the same ids", goal="<= 1.5")
    undo, _ = h.timed("undo")
    row("undo of that deletion", undo, delete, "the deletion itself", goal="<= 2")
    # The same rows put back by one statement, as the undo puts them back: set aside and deleted
    # first, then INSERT ... SELECT, in the working copy's journal mode and cache.
    put_back = os.path.join(root, "put_back.db")
    shutil.copy(saved, put_back)
    listed = ",".join(map(str, doomed))
    shell(put_back, f"PRAGMA journal_mode = WAL;\nCREATE TABLE aside AS SELECT * FROM recipients WHERE id IN ({listed});\n"
                    f"DELETE FROM recipients WHERE id IN ({listed});\n")
    put_back_time = shell(put_back, "PRAGMA synchronous = NORMAL;\nPRAGMA cache_size = -131072;\n"
                                    "INSERT INTO recipients SELECT * FROM aside;\n")
    for side in ("", "-wal", "-shm"):
        if os.path.exists(put_back + side):
            os.remove(put_back + side)
    row("undo of that deletion, against the same SQL", undo, put_back_time, "INSERT...SELECT of the rows set aside",
        goal="<= 1.5")

    spec = {"find": "v1-", "replace": "w1-", "matchCase": True, "wholeCell": False}
    replace, reply = h.timed("rows_replace", {"target": {"kind": "all"}, "spec": spec, "apply": True})
    undo, _ = h.timed("undo")
    row("undo of a find and replace over all rows", undo, replace, "the replace itself", goal="<= 2")
    # Last, so that no line above runs on the new campaign: a save-as of the campaign that has a
    # file and the sending above makes a new campaign without that history.
    save_as_history, peak, before = timed_peak(h, "doc_save_as", {"path": os.path.join(root, "campagne-3.ruvarivedo")})
    row("doc_save_as of a campaign with a sending history", save_as_history, vacuum_and_sync(), "VACUUM INTO + sync",
        goal="<= 1.5")
    peak_line("the save-as of a campaign with a sending history", peak, before)
    # Rows marked sent by hand, saved in place, then the campaign saved as a new one, which lifts
    # the marks: a tenth of the rows as a bulk change marks them, then every row. The anchors copy
    # the file as it stands; the second adds what SQLite itself needs to lift the marks in a copy.
    marked = os.path.join(root, "campagne-3.ruvarivedo")
    marked_ids = [int(x) for x in shell_query(marked, "SELECT id FROM recipients ORDER BY id").split()]
    def lifted_copy():
        t0 = time.perf_counter()
        shell(marked, f"VACUUM INTO '{copy}';\n")
        shell(copy, "PRAGMA journal_mode = OFF;\nUPDATE recipients SET block_seen_at = NULL, sent_marked_at = NULL, "
                    "sent_reset = NULL WHERE block_seen_at IS NOT NULL OR sent_marked_at IS NOT NULL OR sent_reset IS NOT NULL;\n")
        fsync_file(copy)
        took = time.perf_counter() - t0
        os.remove(copy)
        return took

    # Each the median of several: the marked campaign opened again before each save-as but the
    # first, as a save-as makes the new campaign the open one, its marks lifted; each save-as
    # followed by one run of each anchor, so that both sides see the machine's load alike, and
    # timed once the opening's background readers are done (the anchors have none beside them).
    for k, (what, target) in enumerate((("a tenth of the rows", {"kind": "ids", "ids": marked_ids[::10][:100000]}),
                                        ("every row", {"kind": "all"}))):
        h.call("rows_set_sent", {"target": target, "sent": True})
        h.call("doc_save")
        runs, anchors, lifteds, floors = [], [], [], []
        for r in range(repeats(n)):
            if r:
                h.call("doc_close")
                h.call("doc_open", {"path": marked})
            wait_idle(h.p.pid)
            saved_as = os.path.join(root, f"campagne-marks-{k}-{r}.ruvarivedo")
            t, peak, before = timed_peak(h, "doc_save_as", {"path": saved_as})
            runs.append(t)
            if r < repeats(n) - 1:
                os.remove(saved_as)
            anchors.append(vacuum_and_sync(marked))
            lifteds.append(lifted_copy())
            floors.append(two_byte_copies(marked, lift=True))
        ours, anchor = statistics.median(runs), statistics.median(anchors)
        lifted, floor = statistics.median(lifteds), statistics.median(floors)
        row(f"doc_save_as, {what} marked sent by hand", ours, anchor, "VACUUM INTO + sync", goal="<= 1.4")
        row(f"  the same, against SQLite's own", ours, lifted, "VACUUM INTO + marks lifted + sync")
        row(f"  the same, against the floor in the format", ours, floor, "byte copy, marks lifted, byte copy + sync")
        peak_line(f"the save-as, {what} marked sent by hand", peak, before)
        h.call("doc_close")
        if k == 0:
            h.call("doc_open", {"path": marked})
    session_peak = hwm(h.p.pid)
    h.close()
    load = " ".join(open("/proc/loadavg").read().split()[:3])
    print(f"\n{n:,} recipients x {USER_COLUMNS + 1} columns (load average {load}; harness peak memory "
          f"{session_peak / 2**20:.0f} MiB)\n")
    print("Each line times the command through the headless harness, as the page sends it (ruvarivedo-call), "
          "or says the path it times.\n")
    print(f"| {'operation':<44} | {'ours':>10} | {'anchor':>10} | {'ratio':>7} |    | {'anchor is':<40} | goal")
    print(f"|{'-' * 46}|{'-' * 12}|{'-' * 12}|{'-' * 9}|----|{'-' * 42}|------")
    for l in lines:
        print(l)
    sys.stdout.flush()


for n in sizes:
    root = tempfile.mkdtemp(prefix="ruvarivedo-ops-bench-")
    try:
        bench(n, root)
    finally:
        shutil.rmtree(root, ignore_errors=True)
PY
