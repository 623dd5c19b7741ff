#!/usr/bin/env bash
# What the grid asks of a big list, through the headless harness as the page calls it, on the
# generated campaign of 1,000,000 recipients x 20 columns: the search pane's text keystroke by
# keystroke as the window sends it (view_set with an empty quick search and the finder's text, then
# the first page), sorts and state filters, and the state counts after an edit and
# its undo; each beside an anchor doing the same work on the same file in the same run (the
# sqlite3 shell: a plain scan of the cells, an FTS5 trigram index, the state inputs scan), with
# the harness's peak memory. Goal of every grid line: under 200 ms.
# Usage: bench/grid_interactions.sh BUILD_DIR   (GRID_BENCH_SIZE=1000000 by default)
set -euo pipefail
. "$(dirname "$0")/generated_campaign.bash"
build=$(cd "${1:?usage: $0 BUILD_DIR}" && pwd)
gen="$build/recipients_gen"
if [ ! -x "$gen" ] || [ ! -x "$build/ruvarivedo-call" ]; then echo "grid interactions: $gen or the harness missing (make bench builds them)" >&2; exit 1; fi
if ! command -v sqlite3 >/dev/null; then echo "grid interactions: no sqlite3 shell (scripts/install-deps)" >&2; exit 1; fi
n=${GRID_BENCH_SIZE:-1000000}
generated_copy "$build" "$n"
export PYTHONPATH="$(cd "$(dirname "$0")" && pwd)${PYTHONPATH:+:$PYTHONPATH}"
export GRID_BENCH_SOURCES="$(cd "$(dirname "$0")/.." && pwd)/src"
# Not exec: the shell's EXIT trap removes the copy once Python is done.
/usr/bin/python3 - "$build/ruvarivedo-call" "$work" "$n" <<'PY'
import json, os, re, statistics, subprocess, sys, time
from bench_harness import Harness, hwm, rss

harness, work, n = sys.argv[1], sys.argv[2], int(sys.argv[3])
db = os.path.join(work, "bench.ruvarivedo")


h = Harness(harness, work)
p, call, timed = h.p, h.call, h.timed


def finder(text, **view):
    """The view the search pane sends for a text typed in it: no quick search, the finder's text in
    every field."""
    return dict(view, search="", finder={"text": text, "mode": "contains"})


def view(spec):
    """view_set and the first page, as one keystroke or click costs the page."""
    t0 = time.perf_counter()
    call("view_set", {"spec": spec})
    call("view_rows", {"offset": 0, "limit": 100})
    return time.perf_counter() - t0


def last_page():
    """The last page of the view: it waits for an order still being finished in the background."""
    t0 = time.perf_counter()
    info = call("doc_info")
    call("view_rows", {"offset": max(0, info["viewLen"] - 100), "limit": 100})
    return time.perf_counter() - t0


def shell(script, path=db):
    t0 = time.perf_counter()
    subprocess.run(["sqlite3", "-batch", path], input=script.encode(), check=True, stdout=subprocess.DEVNULL)
    return time.perf_counter() - t0


def shell_query(sql, path=db):
    return subprocess.run(["sqlite3", "-batch", path, sql], check=True, capture_output=True, text=True).stdout


def per_run(sql, path=db, k=20):
    empty = min(shell(".output /dev/null\nSELECT 1;\n", path) for _ in range(3))
    full = min(shell(".output /dev/null\n" + (sql + ";\n") * k, path) for _ in range(3))
    return max(full - empty, 0.0) / k


lines = []


def row(what, ours, anchor, anchor_what, goal="< 200 ms"):
    ratio = f"{ours / anchor:7.2f}" if anchor else "      -"
    a = f"{anchor * 1000:9.1f}" if anchor is not None else "        -"
    lines.append(f"| {what:<46} | {ours * 1000:9.1f} | {a} | {ratio} | {anchor_what:<44} | {goal}")


cols = [r for r in shell_query("SELECT id FROM columns ORDER BY position").split()]
cells = "email || char(1) || " + " || char(1) || ".join(f"COALESCE(c{c}, '')" for c in cols)

# The quick search: the copy is read in the background from the opening, alongside the working
# copy's write. A keystroke at once waits for what may be left of it; one typed a few seconds
# later finds it ready.
t_open, info = timed("doc_open", {"path": db})
first = view(finder("m"))
row("search, first keystroke right after opening", first, None, "finder text, as the window sends it")
call("doc_close")
t_open, info = timed("doc_open", {"path": db})
open_rss = rss(p.pid)
time.sleep(3)  # the user looks at the list before typing
typed = ["m", "ma", "mar", "mart", "marti", "martin"]
first = view(finder(typed[0]))
row("search, first keystroke 3 s after opening", first, None, "finder text, as the window sends it")
after_build = rss(p.pid)
times = {}
for rep in range(3):
    call("view_set", {"spec": {"search": "", "finder": None}})
    for t in typed:
        times.setdefault(t, []).append(view(finder(t)))
for t in typed:
    row(f"search, keystroke '{t}'", statistics.median(times[t]), None, "finder text, as the window sends it")
fresh = [view(finder(s)) for s in ("lyon", "zzz", "dupont", "@exemple")]
row("search, a needle unlike the previous", statistics.median(fresh), None, "finder text, as the window sends it")
scan = per_run(f"SELECT count(*) FROM recipients WHERE instr(lower({cells}), 'martin') > 0", k=3)
row("  anchor: plain SQLite scan of the 21 cells", scan, None, "sqlite3 shell, lower() not the fold", goal="")
fts = os.path.join(work, "fts.db")
shell(f"VACUUM INTO '{fts}';\n")
before = os.path.getsize(fts)
build_fts = shell(f"CREATE VIRTUAL TABLE f USING fts5(email, {', '.join('c' + c for c in cols)}, "
                  "tokenize='trigram', content='recipients', content_rowid='id');\n"
                  "INSERT INTO f(f) VALUES('rebuild');\n", fts)
fts_size = os.path.getsize(fts) - before
fts_query = per_run("SELECT count(*) FROM f WHERE f MATCH '\"martin\"'", fts, k=10)
os.remove(fts)
ours = statistics.median(times["martin"])
row("search 'martin' against the FTS5 trigram index", ours, fts_query, "count(*) MATCH 'martin'")
row("search 'martin' against the plain scan", ours, scan, "instr(lower(cells)) over the table")
lines.append(f"|   memory: {after_build / 2**20:.0f} MiB with the search copy (read in the background, "
             f"{open_rss / 2**20:.0f} MiB as doc_open returned); FTS5 index: {fts_size / 2**20:.0f} MiB on disk, "
             f"built in {build_fts:.1f} s")
call("view_set", {"spec": {"search": "", "finder": None}})

# Sorts and state filters: the first sort of a column reads and folds its cells; again, the other
# direction and a filter walk the kept order, which an edit of another column leaves in place.
first_col, other_col = f"c{cols[0]}", int(cols[1])
by_col = {"sortBy": first_col, "sortAsc": True}
row("sort by a user column, first (cold)", view(by_col), None, "")
row("  then the last page (the whole order)", last_page(), None, "", goal="")
for what, spec in (("same column again", by_col),
                   ("same column, other direction", {"sortBy": first_col, "sortAsc": False})):
    row(what, statistics.median([view(spec) for _ in range(3)]), None, "")
edited = []
for i in range(3):
    call("row_update", {"id": 1000 + i, "field": {"kind": "column", "id": other_col}, "value": f"autre {i}"})
    edited.append(view(by_col))
row("same column after an edit of another column", statistics.median(edited), None, "")
call("row_update", {"id": 1000, "field": {"kind": "column", "id": int(cols[0])}, "value": "Zorro"})
row("same column after an edit of that column", view(by_col), None, "")
call("view_set", {"spec": {}})
row("sort by the address, first (cold)", view({"sortBy": "email", "sortAsc": True}), None, "")
row("  then the last page (the whole order)", last_page(), None, "", goal="")
row("sort by the address, reversed", statistics.median([view({"sortBy": "email", "sortAsc": False}) for _ in range(3)]),
    None, "")
for what, spec in (("state filter", {"state": "duplicate"}),
                   ("sort by state", {"sortBy": "state", "sortAsc": True}),
                   ("sort by colour", {"sortBy": "highlight", "sortAsc": True}),
                   ("sort by consent", {"sortBy": "consent", "sortAsc": True}),
                   ("sort by sent date", {"sortBy": "sent", "sortAsc": True})):
    cold = view(spec)
    row(f"{what}, first (cold)", cold, None, "")
    row(f"{what}, again / reversed", statistics.median([view(dict(spec, sortAsc=asc)) for asc in (True, False, True)]),
        None, "")
    call("view_set", {"spec": {}})
# A first sort by the colour, the consent or the sent date after an edit of that key (another
# column's order kept in between, so that nothing is walked): the keys kept beside the search copy
# follow the edit.
some = {"kind": "ids", "ids": list(range(2000, 2100))}
for what, by, cmd, args in (("colour", "highlight", "rows_highlight", {"target": some, "code": 4}),
                            ("consent", "consent", "rows_set_consent", {"target": some, "value": True}),
                            ("sent date", "sent", "rows_set_sent", {"target": some, "sent": True})):
    view({"sortBy": first_col, "sortAsc": True})
    call(cmd, args)
    row(f"sort by {what}, first after an edit of it", view({"sortBy": by, "sortAsc": True}), None, "")
    call("view_set", {"spec": {}})
# A first sort with a search or a state filter active, as the window sends them: the search typed
# (or the filter picked) first, then the header clicked, the view sent again with the sort (the
# finder's text, the state filter of the view), each by a column not sorted before (a first
# sort): the first page, then the whole order. Each whole order beside the shell doing the same work: the same hits
# (the same search over the 21 cells and the same state filter, the core's own state query read
# from its source), found before the clock starts, sorted by the same key.
def state_query():
    src = open(os.path.join(os.environ["GRID_BENCH_SOURCES"], "campaign", "store", "recipients", "state_sql.hpp")).read()
    body = re.search(r"STATE_QUERY =(.*?);", src, re.S).group(1)
    return "".join(re.findall(r'"((?:[^"\\]|\\.)*)"', body))


def hits_sorted(text, state, key):
    """The shell's time to sort the hits of the text and the state filter by the key: the hits are
    set aside first, untimed, so that the clock runs on the sort alone."""
    where = []
    if text:
        where.append(f"instr(lower({cells}), '{text}') > 0")
    if state:
        where.append(f"id IN (SELECT id FROM ({state_query()}) WHERE state = '{state}')")
    out = subprocess.run(
        ["sqlite3", "-batch", db], check=True, capture_output=True, text=True,
        input=f"CREATE TEMP TABLE hits AS SELECT id FROM recipients WHERE {' AND '.join(where)};\n"
              ".output /dev/null\n.timer on\n"
              f"SELECT r.id FROM temp.hits h JOIN recipients r ON r.id = h.id ORDER BY r.{key}, r.id;\n").stdout
    return float(re.search(r"Run Time: real ([\d.]+)", out).group(1))


under = []
for what, text, state, key in (("by a user column under a search", "mar", None, f"c{cols[2]}"),
                               ("by a user column under a state filter", "", "ok", f"c{cols[3]}"),
                               ("by the address under a search", "mar", None, "email"),
                               ("by colour under a search", "mar", None, "highlight"),
                               ("by a user column, search and state filter", "e", "ok", f"c{cols[4]}")):
    call("view_set", {"spec": {}})
    shown = dict(finder(text) if text else {})
    if state:
        shown["state"] = state
    view(shown)
    page = view(dict(shown, sortBy=key, sortAsc=True))
    under.append((what, page, page + last_page(), hits_sorted(text, state, key)))
    call("view_set", {"spec": {}})
for what, page, whole, anchor in under:
    row(f"first sort {what}", page, None, "finder text and state filter as sent")
    row("  then the whole order", whole, anchor, "sqlite3: the same hits sorted by the key", goal="<= 1.2")
consent_anchor = per_run("SELECT id, tracking_consent FROM recipients ORDER BY id", k=1)
row("  anchor: reading the consent of every row", consent_anchor, None, "sqlite3, table scan", goal="")

# State counts after an address edit and after its undo.
inputs = per_run("SELECT rr.id, rr.syntax_ok, rr.block_reason, rr.email_key, rr.token FROM recipients rr "
                 "NOT INDEXED ORDER BY rr.id", k=1)
ids = [int(x) for x in shell_query(f"SELECT id FROM recipients WHERE id % 997 = 0 LIMIT 5").split()]
edits, undos = [], []
for i, rid in enumerate(ids):
    t, _ = timed("row_update", {"id": rid, "field": {"kind": "email"}, "value": f"edit{i}@exemple.fr"})
    edits.append(t)
    t, _ = timed("undo")
    undos.append(t)
row("state counts after an address edit", statistics.median(edits), inputs, "the state inputs scan alone")
row("state counts after undo of that edit", statistics.median(undos), inputs, "the state inputs scan alone")

peak = hwm(p.pid)
call("doc_close")
p.stdin.close()
p.wait(timeout=600)
load = open("/proc/loadavg").read().split()[:3]
print(f"\n{n:,} recipients x 20 columns (load average {' '.join(load)}); doc_open {t_open:.2f} s; "
      f"peak memory {peak / 2**20:.0f} MiB\n")
print(f"| {'operation (ms)':<46} | {'ours':>9} | {'anchor':>9} | {'ratio':>7} | {'anchor is':<44} | goal")
print(f"|{'-' * 48}|{'-' * 11}|{'-' * 11}|{'-' * 9}|{'-' * 46}|------")
for l in lines:
    print(l)
PY
