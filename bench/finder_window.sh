#!/usr/bin/env bash
# The search pane as the window sends it (view_set with an empty quick search and a finder, then
# the first page), on the generated campaign of 1,000,000 recipients x 20 columns: its text in
# every field, in one field, with a colour criterion, with the not-sent criterion, in the domain field; first, each
# criterion on results, reactions and domains as the first click right after an opening, with no search before it,
# with two sendings that count and with one, each beside the same click warm, the results page's own on a picked
# sending, and the first keystroke right after ten fresh openings, all as the pane sends them; then with a broad
# text (or none) and a results segment, a reaction or a list of domains, on a sending's results and
# events written into the campaign before it opens; the first such search after a deletion of
# 10,000 rows and after another sending's results; then the first search and the first sorts
# right after a bulk change of 100,000 rows (colour, consent, sent marks, deletion) and its undo,
# and after a replace over every row (with its peak memory), its undo and its redo. Everything,
# the harness and the sqlite3 anchor alike, runs pinned to the same two cores (BENCH_CPUS, 0,1 by
# default). Goal of every line: first page under 200 ms; a first click also at most 4 times its warm click.
# Usage: bench/finder_window.sh BUILD_DIR   (FINDER_BENCH_SIZE=1000000 by default; FINDER_BENCH_FIRST_ONLY=1
# stops after the first clicks and keystrokes)
set -euo pipefail
if [ -z "${FINDER_BENCH_PINNED:-}" ]; then
  FINDER_BENCH_PINNED=1 exec taskset -c "${BENCH_CPUS:-0,1}" "$0" "$@"
fi
. "$(dirname "$0")/generated_campaign.bash"
build=$(cd "${1:?usage: $0 BUILD_DIR}" && pwd)
gen="$build/recipients_gen"
if [ ! -x "$gen" ] || [ ! -x "$build/ruvarivedo-call" ]; then echo "finder window: $gen or the harness missing" >&2; exit 1; fi
n=${FINDER_BENCH_SIZE:-1000000}
generated_copy "$build" "$n"
export PYTHONPATH="$(cd "$(dirname "$0")" && pwd)${PYTHONPATH:+:$PYTHONPATH}"
# Not exec'd: the shell's EXIT trap removes the copy once Python is done.
/usr/bin/python3 - "$build/ruvarivedo-call" "$work" "$n" <<'PY'
import os, statistics, subprocess, sys, time
from bench_harness import Harness, hwm, reset_hwm, rss

harness, work, n = sys.argv[1], sys.argv[2], int(sys.argv[3])
db = os.path.join(work, "bench.ruvarivedo")
h = Harness(harness, work)
call, timed = h.call, h.timed


def view(spec):
    """view_set and the first page, as one keystroke or click costs the page."""
    t0 = time.perf_counter()
    call("view_set", {"spec": spec})
    call("view_rows", {"offset": 0, "limit": 100})
    return time.perf_counter() - t0


def shell(script):
    t0 = time.perf_counter()
    subprocess.run(["sqlite3", "-batch", db], input=script.encode(), check=True, stdout=subprocess.DEVNULL)
    return time.perf_counter() - t0


def shell_query(sql):
    return subprocess.run(["sqlite3", "-batch", db, sql], check=True, capture_output=True, text=True).stdout


def per_run(sql, k=3):
    empty = min(shell(".output /dev/null\nSELECT 1;\n") for _ in range(3))
    full = min(shell(".output /dev/null\n" + (sql + ";\n") * k) for _ in range(3))
    return max(full - empty, 0.0) / k


def finder(**parts):
    f = {"text": "", "mode": "contains"}
    f.update(parts)
    return {"search": "", "finder": f}


def picked(segment, sending):
    f = {"text": "", "field": None, "mode": "contains", "highlights": [], "highlightNone": False, "rules": [],
         "any": False, "states": [], "sent": None, "domains": [], "consent": [], "opened": None, "clicked": None,
         "unsubscribed": None, "results": {"segment": segment, "sending": sending}}
    return {"search": "", "state": None, "highlight": None, "sortBy": None, "sortAsc": True, "finder": f}


lines = []


def row(what, ours, anchor=None, anchor_what="", goal="< 200 ms"):
    ratio = f"{ours / anchor:7.2f}" if anchor else "      -"
    a = f"{anchor * 1000:9.1f}" if anchor is not None else "        -"
    lines.append(f"| {what:<52} | {ours * 1000:9.1f} | {a} | {ratio} | {anchor_what:<40} | {goal}")


# A sending's results for every other row and its events: opens, clicks, unsubscriptions, bounces.
# With the generated campaign's own, two real sendings the service knows: the results page offers both.
shell("""
UPDATE sendings SET api_sending_id = '900000' WHERE kind = 'real' AND api_sending_id IS NULL;
INSERT INTO sendings (kind, campaign_name, status, requested_at, nb_requested, api_sending_id) VALUES ('real', 'c', 'done', '2026-01-01T10:00:00Z', 0, '900001');
CREATE TEMP TABLE s AS SELECT max(id) AS id FROM sendings;
INSERT INTO sending_recipients (sending_id, token, email, result) SELECT s.id, token, email, 'ok' FROM recipients, s WHERE recipients.id % 2 = 0;
INSERT INTO events (sending_id, token, type, at) SELECT s.id, token, 'open', '2026-01-02T10:00:00Z' FROM recipients, s WHERE recipients.id % 4 = 0;
INSERT INTO events (sending_id, token, type, at, url, link_type) SELECT s.id, token, 'click', '2026-01-02T11:00:00Z', 'https://x/', 1 FROM recipients, s WHERE recipients.id % 10 = 0;
INSERT INTO events (sending_id, token, type, at) SELECT s.id, token, 'unsub', '2026-01-02T12:00:00Z' FROM recipients, s WHERE recipients.id % 50 = 0;
INSERT INTO events (sending_id, token, type, at) SELECT s.id, token, 'hardbounce', '2026-01-02T12:00:00Z' FROM recipients, s WHERE recipients.id % 100 = 2;
""")
sending = int(shell_query("SELECT max(id) FROM sendings").split()[0])
top_domains = shell_query("SELECT domain FROM recipients GROUP BY domain ORDER BY count(*) DESC LIMIT 2").split()
cols = shell_query("SELECT id FROM columns ORDER BY position").split()
cells = "email || char(1) || " + " || char(1) || ".join(f"COALESCE(c{c}, '')" for c in cols)
scan = per_run(f"SELECT count(*) FROM recipients WHERE instr(lower({cells}), 'martin') > 0")
first_col = f"c{cols[0]}"

def page_finder(**parts):
    """The view the search pane sends: every field of the view, the finder whole (the page's fullFinder)."""
    f = {"text": "", "field": None, "mode": "contains", "highlights": [], "highlightNone": False, "rules": [],
         "any": False, "states": [], "sent": None, "domains": [], "consent": [], "opened": None, "clicked": None,
         "unsubscribed": None, "results": None}
    f.update(parts)
    return {"search": "", "state": None, "highlight": None, "sortBy": None, "sortAsc": True, "finder": f}


# A copy where one sending counts: the generated campaign's own cancelled, the bench's alone left.
one_db = os.path.join(work, "one-sending.ruvarivedo")
subprocess.run(["cp", db, one_db], check=True)
subprocess.run(["sqlite3", "-batch", one_db, f"UPDATE sendings SET status = 'cancelled' WHERE id <> {sending};"],
               check=True)


def first_and_warm(path, spec):
    """The click right after an opening, then the same click warm: the median of three more, each
    after the view is set back, as the page sends a second click on the same criterion (right after
    the first answer, the opening's later readings possibly still under way)."""
    timed("doc_open", {"path": path})
    first = view(spec)
    warm = []
    for _ in range(3):
        call("view_set", {"spec": {}})
        warm.append(view(spec))
    call("doc_close")
    return first, statistics.median(warm)


def click_row(what, first, warm):
    ratio = f"{first / warm:7.2f}" if warm else "      -"
    lines.append(f"| {what:<52} | {first * 1000:9.1f} | {warm * 1000:9.1f} | {ratio} | {'the same click warm (median of 3)':<40} "
                 f"| < 200 ms, <= 4 x warm")


# Each criterion on results, reactions and domains as the first click right after an opening, with
# no search before it, as the search pane sends it: what it needs is read from the opening on,
# beside the search copy. With two sendings that count, then one; the results page's own finder on
# the sending picked in its chooser, as its "show in the list" sends it: no search, state or
# colour, the segment alone.
for counted, path in (("two sendings", db), ("one sending", one_db)):
    for what, parts in (("results opened", {"results": {"segment": "opened", "sending": None}}),
                        ("results not opened", {"results": {"segment": "unopened", "sending": None}}),
                        ("results clicked", {"results": {"segment": "clicked", "sending": None}}),
                        ("opened", {"opened": True}),
                        ("not opened", {"opened": False}),
                        ("clicked", {"clicked": True}),
                        ("not unsubscribed", {"unsubscribed": False}),
                        (f"domains {' '.join(top_domains)}", {"domains": top_domains})):
        click_row(f"first click, {counted}: {what}", *first_and_warm(path, page_finder(**parts)))
    for segment in ("opened", "unopened", "clicked"):
        click_row(f"first click, {counted}: sending picked, {segment}",
                  *first_and_warm(path, picked(segment, sending)))
os.remove(one_db)
# And the first keystroke in the pane right after an opening, over ten fresh openings.
first_keys = []
for _ in range(10):
    timed("doc_open", {"path": db})
    first_keys.append(view(page_finder(text="m")))
    call("doc_close")
row("first keystroke right after the opening, worst of 10", max(first_keys), scan, "plain scan of the 21 cells")
row(f"  over 200 ms: {sum(k >= 0.2 for k in first_keys)} of 10; median", statistics.median(first_keys), scan,
    "plain scan of the 21 cells")



def report(t_open, peak, replace_peak=None, before_replace=None):
    load = open("/proc/loadavg").read().split()[:3]
    cpus = os.sched_getaffinity(0)
    replaced = "" if replace_peak is None else (
        f"; the replace over every row: peak {replace_peak / 2**20:.0f} MiB, "
        f"{(replace_peak - before_replace) / 2**20:.0f} MiB above what was held before it")
    print(f"\n{n:,} recipients x 20 columns, pinned to CPUs {sorted(cpus)} (load average {' '.join(load)}); "
          f"doc_open {t_open:.2f} s; peak memory {peak / 2**20:.0f} MiB{replaced}\n")
    print(f"| {'operation (ms)':<52} | {'ours':>9} | {'anchor':>9} | {'ratio':>7} | {'anchor is':<40} | goal")
    print(f"|{'-' * 54}|{'-' * 11}|{'-' * 11}|{'-' * 9}|{'-' * 42}|------")
    for l in lines:
        print(l)


t_open, _ = timed("doc_open", {"path": db})
if os.environ.get("FINDER_BENCH_FIRST_ONLY"):
    # The first clicks and keystrokes alone: what the opening's order of work decides.
    peak = hwm(h.p.pid)
    call("doc_close")
    h.close()
    report(t_open, peak)
    sys.exit(0)
view({"search": "zzz"})  # the copy read in the background from the opening is there
call("view_set", {"spec": {}})
typed = ["m", "ma", "mar", "mart", "marti", "martin"]
for what, make in (("in every field", lambda t: finder(text=t)),
                   ("in one field", lambda t: finder(text=t, field=first_col)),
                   ("with a colour criterion", lambda t: finder(text=t, highlights=[2, 3])),
                   ("with the not-sent criterion", lambda t: finder(text=t, sent=False)),
                   ("in the domain field", lambda t: finder(text=t, field="domain"))):
    per = {t: [] for t in typed}
    for _ in range(3):
        call("view_set", {"spec": {}})
        for t in typed:
            per[t].append(view(make(t)))
    worst = max(statistics.median(v) for v in per.values())
    row(f"finder text {what}, slowest keystroke (median)", worst, scan, "plain scan of the 21 cells")
    row(f"  keystroke 'martin'", statistics.median(per["martin"]), scan, "plain scan of the 21 cells")
for mode in ("starts", "exact"):
    row(f"finder text in every field, mode {mode}", statistics.median([view(finder(text="martin", mode=mode)) for _ in range(3)]),
        scan, "plain scan of the 21 cells")
call("view_set", {"spec": {}})

# The criteria on results, reactions and domains with a broad text and with none: the first such
# search reads the rows' results and events once, the next ones find them kept.
t_first = view(finder(text="ma", results={"segment": "opened"}))
row("finder 'ma' + results opened, first after the opening", t_first, scan, "plain scan of the 21 cells")
for what, parts in (("results opened", {"results": {"segment": "opened"}}),
                    ("results delivered of the sending", {"results": {"segment": "delivered", "sending": sending}}),
                    ("opened", {"opened": True}),
                    ("not opened", {"opened": False}),
                    ("clicked", {"clicked": True}),
                    ("not unsubscribed", {"unsubscribed": False}),
                    (f"domains {' '.join(top_domains)}", {"domains": top_domains})):
    for text in ("ma", ""):
        call("view_set", {"spec": {}})
        t = statistics.median([view(finder(text=text, **parts)) for _ in range(3)])
        row(f"finder {repr(text) if text else 'no text'} + {what}", t, scan, "plain scan of the 21 cells")
call("view_set", {"spec": {}})

# The first such search right after a deletion of 10,000 rows (its undo after it), and right after
# a second sending's results written into the campaign by another program.
small = {"kind": "ids", "ids": list(range(3, min(n, 40000) + 1, 4))[:10000]}
timed("rows_delete", {"target": small})
row("deletion of 10,000 rows, then 'ma' + results opened", view(finder(text="ma", results={"segment": "opened"})),
    scan, "plain scan of the 21 cells")
call("view_set", {"spec": {}})
call("undo")
view(finder(text="ma", results={"segment": "opened"}))
call("view_set", {"spec": {}})
for k, text in enumerate(("ma", "")):
    shell(f"""
INSERT INTO sendings (kind, campaign_name, status, requested_at, nb_requested) VALUES ('real', 'c', 'done', '2026-01-05T10:00:00Z', 0);
CREATE TEMP TABLE s AS SELECT max(id) AS id FROM sendings;
INSERT INTO sending_recipients (sending_id, token, email, result) SELECT s.id, token, email, 'ok' FROM recipients, s WHERE recipients.id % {3 + k} = 0;
INSERT INTO events (sending_id, token, type, at) SELECT s.id, token, 'open', '2026-01-06T10:00:00Z' FROM recipients, s WHERE recipients.id % {9 + k} = 0;
""")
    what = repr(text) if text else "no text"
    row(f"a sending's results, then {what} + results opened", view(finder(text=text, results={"segment": "opened"})),
        scan, "plain scan of the 21 cells")
    call("view_set", {"spec": {}})

# A bulk change of 100,000 rows, then at once the next search and a first sort of its key.
bulk = {"kind": "ids", "ids": list(range(1, min(n, 200000) + 1, 2))[:100000]}
# The second change sets another value on the same rows, so that the sort comes right after it.
for what, by, cmd, first, second in (("colour", "highlight", "rows_highlight", {"code": 4}, {"code": 5}),
                                     ("consent", "consent", "rows_set_consent", {"value": True}, {"value": False}),
                                     ("sent mark", "sent", "rows_set_sent", {"sent": True}, {"sent": False})):
    view({"sortBy": first_col, "sortAsc": True})  # another order kept, so that nothing is walked
    call("view_set", {"spec": {}})
    t_change, _ = timed(cmd, dict(first, target=bulk))
    row(f"{what} of 100,000 rows: the change itself", t_change, None, "", goal="")
    row(f"  then the finder's search", view(finder(text="martin")), scan, "plain scan of the 21 cells")
    call("view_set", {"spec": {}})
    call(cmd, dict(second, target=bulk))
    row(f"  another {what} of them, then a first sort by it", view({"sortBy": by, "sortAsc": True}), None, "")
    call("view_set", {"spec": {}})
    call("undo")
    row(f"  its undo, then the finder's search", view(finder(text="martin")), scan, "plain scan of the 21 cells")
    call("view_set", {"spec": {}})
# A deletion of 100,000 rows, then the next search; its undo, then the next search.
t_delete, _ = timed("rows_delete", {"target": bulk})
row("deletion of 100,000 rows: the change itself", t_delete, None, "", goal="")
row("  then the finder's search", view(finder(text="martin")), scan, "plain scan of the 21 cells")
call("view_set", {"spec": {}})
call("undo")
row("  its undo, then the finder's search", view(finder(text="martin")), scan, "plain scan of the 21 cells")
call("view_set", {"spec": {}})

# A replace over every row of one column, then the next search and the first sort of that column;
# its peak memory over what the harness held before it; then its undo and its redo, each followed
# by the next search.
before_replace = rss(h.p.pid)
reset_hwm(h.p.pid)
t_replace, _ = timed("rows_replace", {"target": {"kind": "all"}, "apply": True,
                                      "spec": {"field": {"kind": "column", "id": int(cols[0])}, "find": "a",
                                               "replace": "à", "matchCase": False, "wholeCell": False}})
replace_peak = hwm(h.p.pid)
row("replace over every row: the change itself", t_replace, None, "", goal="")
row("  then the finder's search", view(finder(text="martin")), scan, "plain scan of the 21 cells")
call("view_set", {"spec": {}})
row("  then a first sort of that column", view({"sortBy": first_col, "sortAsc": True}), None, "")
call("view_set", {"spec": {}})
for what in ("undo", "redo"):
    call(what)
    row(f"  its {what}, then the finder's search", view(finder(text="martin")), scan, "plain scan of the 21 cells")
    call("view_set", {"spec": {}})

peak = hwm(h.p.pid)
call("doc_close")
h.close()
report(t_open, peak, replace_peak, before_replace)
PY
