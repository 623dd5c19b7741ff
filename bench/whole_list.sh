#!/usr/bin/env bash
# The whole-list table in one run: every line at 1,000,000 recipients x 20 columns (the conversion
# at 200,000 x 30, the connector at 100,000 customers), each against the anchor its own bench takes
# in the same run, with the load average at the end of that bench and the harness's peak memory.
# It runs the benches that measure those lines (campaign_ops, grid_interactions, imports, send,
# legacy_conversion, connectors), keeps their whole output in LOG_DIR, then prints one table drawn
# from them; a line a bench no longer prints shows as missing, with the log to read.
# About 15 minutes on a loaded machine class.
# It runs pinned to two cores (taskset -c), and so does everything it starts: our harness and
# every anchor alike, so that each ratio sets two programs side by side on the same two cores.
# Usage: bench/whole_list.sh BUILD_DIR [LOG_DIR]
#   WHOLE_LIST_CPUS: the two cores (default: the first two this shell may run on);
#   WHOLE_LIST_SIZE (1000000), WHOLE_LIST_SENDINGS ("100000 200000 400000 1000000"),
#   WHOLE_LIST_LEGACY_ROWS (200000), WHOLE_LIST_CUSTOMERS (100000) shrink it for a quick look.
set -uo pipefail
cpus=${WHOLE_LIST_CPUS:-$(python3 -c 'import os; print(",".join(map(str, sorted(os.sched_getaffinity(0))[:2])))')}
if [ "${WHOLE_LIST_PINNED:-}" != "$cpus" ]; then
  command -v taskset >/dev/null || { echo "whole_list: taskset (util-linux) is missing" >&2; exit 1; }
  exec env WHOLE_LIST_PINNED="$cpus" taskset -c "$cpus" "$0" "$@"
fi
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?usage: $0 BUILD_DIR [LOG_DIR]}" && pwd)
logs=${2:-$(mktemp -d "${TMPDIR:-/tmp}/ruvarivedo-whole-list-XXXXXX")}
mkdir -p "$logs"
n=${WHOLE_LIST_SIZE:-1000000}
sendings=${WHOLE_LIST_SENDINGS:-100000 200000 400000 1000000}
legacy_rows=${WHOLE_LIST_LEGACY_ROWS:-200000}
customers=${WHOLE_LIST_CUSTOMERS:-100000}
: >"$logs/runs.txt"

# One bench, its output kept whole; its wall time, exit status and the load at its end noted.
run() {
  local name=$1
  shift
  echo "== $name: $*" >&2
  local t0=$SECONDS
  "$@" >"$logs/$name.log" 2>&1
  local rc=$?
  echo "$name $((SECONDS - t0)) $rc $(cut -d' ' -f1-3 /proc/loadavg)" >>"$logs/runs.txt"
}

run campaign_ops "$here/campaign_ops.sh" "$build" "$n"
run grid env GRID_BENCH_SIZE="$n" "$here/grid_interactions.sh" "$build"
run finder env FINDER_BENCH_SIZE="$n" BENCH_CPUS="$cpus" "$here/finder_window.sh" "$build"
run imports "$here/imports.sh" "$build" "$n" 1000
run send env SEND_BENCH_SELECTION=1000 SEND_BENCH_SENDINGS="$sendings" "$here/send.sh" "$build"
run legacy "$here/legacy_conversion.sh" "$build" "$legacy_rows"
run connectors "$here/connectors.sh" "$build" "$customers"

exec python3 - "$logs" "$n" <<'PY'
import os, re, sys

logs, n = sys.argv[1], int(sys.argv[2])
pinned = ",".join(map(str, sorted(os.sched_getaffinity(0))))
runs = {}
for line in open(os.path.join(logs, "runs.txt")):
    name, secs, rc, *load = line.split()
    runs[name] = (int(secs), int(rc), " ".join(load))


def text(name):
    try:
        return open(os.path.join(logs, f"{name}.log"), errors="replace").read()
    except OSError:
        return ""


def table_rows(name):
    """The markdown rows a bench printed: the first cell, then the others."""
    out = []
    for line in text(name).splitlines():
        if line.startswith("| ") and not line.startswith("| operation"):
            cells = [c.strip() for c in line.strip().strip("|").split("|")]
            out.append(cells)
    return out


def find(name, label, after=None):
    rows = table_rows(name)
    start = 0
    if after:
        for i, r in enumerate(rows):
            if r[0].startswith(after.strip()):
                start = i + 1
                break
        else:
            return None
    for r in rows[start:]:
        if r[0].startswith(label.strip()):
            return r
    return None


def number(s):
    try:
        return float(s)
    except (TypeError, ValueError):
        return None


def mib(pattern, name, group=1):
    m = re.search(pattern, text(name))
    return f"{float(m.group(group)):.0f}" if m else "-"


lines = []


def add(what, name, ours, anchor, unit, goal, peak="-", anchor_what=""):
    secs, rc, load = runs.get(name, (0, 1, "-"))
    if ours is None:
        lines.append((what, "missing", "", "", "", goal, load, peak, f"see {name}.log" + (f" (exit {rc})" if rc else "")))
        return
    ratio = f"{ours / anchor:.2f}" if anchor else ""
    a = f"{anchor:.2f}" if anchor else ""
    lines.append((what, f"{ours:.2f}", a, ratio, unit, goal, load, peak, anchor_what))


def from_ops(what, label, goal, peak, after=None):
    r = find("campaign_ops", label, after)
    if not r:
        return add(what, "campaign_ops", None, None, "", goal)
    add(what, "campaign_ops", number(r[1]), number(r[2]), r[4] if len(r) > 4 else "s", goal, peak, r[5] if len(r) > 5 else "")


def from_grid(what, label, goal, peak, after=None, anchor=True):
    r = find("grid", label, after)
    if not r:
        return add(what, "grid", None, None, "", goal)
    add(what, "grid", number(r[1]), number(r[2]) if anchor else None, "ms", goal, peak, r[4] if anchor and len(r) > 4 else "")


size = f"{n:,}"
ops_peak = mib(r"peak memory (\d+) MiB \(\d+ MiB above idle\) for a", "campaign_ops")
ops_session = mib(r"harness peak memory (\d+) MiB", "campaign_ops")
grid_peak = mib(r"peak memory (\d+) MiB", "grid")
from_ops("doc_open", "doc_open, against the copy alone", "<= 1.5", ops_session)
from_ops("  doc_open against the copy and the state counts", "doc_open, time to the reply", "", ops_session)
from_grid("first keystroke right after doc_open", "search, first keystroke right after opening", "< 200 ms", grid_peak,
          anchor=False)
from_ops("rows_insert of the whole list", "rows_insert, against SQLite's own floor", "<= 1.2", ops_peak)
from_ops("  rows_insert against .import", "rows_insert, whole request", "", ops_peak)

m = re.search(r"preview \+ commit\s+([\d.]+) s.*?sqlite3 \.import\s+([\d.]+) s", text("imports"), re.S)
imp_peak = mib(r"peak memory\s+(\d+) MiB", "imports")
f = re.search(r"sqlite3, the rows into the campaign's table\s+([\d.]+) s", text("imports"))
if m and f:
    add("CSV import (preview + commit)", "imports", float(m.group(1)), float(f.group(1)), "s", "<= 1.2", imp_peak,
        "sqlite3: the rows into the campaign's table")
    add("  CSV import against .import", "imports", float(m.group(1)), float(m.group(2)), "s", "", imp_peak,
        "sqlite3 .import")
else:
    add("CSV import (preview + commit)", "imports", None, None, "", "<= 1.2")

for what in ("colour", "consent", "sent date"):
    from_grid(f"first sort by {what}, first page", f"sort by {what}, first (cold)", "< 200 ms", grid_peak, anchor=False)
for what in ("by a user column under a search", "by a user column under a state filter", "by the address under a search",
             "by colour under a search", "by a user column, search and state filter"):
    from_grid(f"first sort {what}, first page", f"first sort {what}", "< 200 ms", grid_peak, anchor=False)
    from_grid("  then the whole order", "  then the whole order", "<= 1", grid_peak, after=f"first sort {what}")

from_ops(f"undo of a {min(n // 10, 100000):,}-row deletion", "undo of that deletion, against the same SQL", "<= 1.5", ops_session)


def save_peak(what):
    return mib(rf"peak memory (\d+) MiB during the save-as{re.escape(what)}", "campaign_ops")


from_ops("doc_save_as of a campaign that has a file", "doc_save_as of a campaign that has a file", "<= 1.3",
         save_peak(" of a campaign that has a file"))
from_ops("  against the floor in the format (two byte copies)", "  the same, against the floor in the format", "",
         save_peak(" of a campaign that has a file"), after="doc_save_as of a campaign that has a file")
from_ops("doc_save_as of a campaign with a sending history", "doc_save_as of a campaign with a sending history",
         "<= 1.5", save_peak(" of a campaign with a sending history"))
for what in ("a tenth of the rows", "every row"):
    peak = save_peak(f", {what} marked sent by hand")
    label = f"doc_save_as, {what} marked sent by hand"
    from_ops(f"doc_save_as, {what} marked sent by hand", label, "<= 1.4", peak)
    from_ops("  against SQLite's own (VACUUM INTO, marks lifted)", "  the same, against SQLite's own", "", peak,
             after=label)
    from_ops("  against the floor in the format (byte copy, marks lifted, byte copy)",
             "  the same, against the floor in the format", "", peak, after=label)

# send.sh prints one block a token layout ("tokens random:", "tokens imported:"), each with the
# sending through send_bench (the core's sending loop, no window) and the window's sending (doc_open
# then send_campaign through the harness, as the page runs it), each beside the plain loop.
send = text("send")
blocks = re.split(r"^tokens (\w+):$", send, flags=re.M)
found = window_found = False
for layout, block in zip(blocks[1::2], blocks[2::2]):
    for m in re.finditer(r"preparation and sending of (\d+) recipients.*?: (\d+) ms, peak (\d+) MiB.*?plain loop (\d+) ms, "
                         r"peak (\d+) MiB", block):
        found = True
        rows, ours, peak, plain, plain_peak = m.groups()
        apart = re.search(rf"^{rows} recipients: peak minus the page cache used.*?sending ([\d.]+) MiB, plain loop "
                          r"([\d.]+) MiB", block, re.M)
        note = f"page cache apart {apart.group(1)} MiB (plain {apart.group(2)})" if apart else ""
        add(f"sending {int(rows):,}, {layout} tokens (the core's loop)", "send", float(ours) / 1000, float(plain) / 1000,
            "s", "<= 2, peak flat", peak, f"plain loop, peak {plain_peak} MiB; {note}")
    for m in re.finditer(r"peak growth per 100,000 recipients from (\d+) to (\d+):.*?with the page cache apart: sending "
                         r"([\d.-]+) MiB, plain loop ([\d.-]+) MiB", block):
        a, b, ours, plain = m.groups()
        lines.append((f"  peak growth per 100k, {int(a):,} to {int(b):,}, {layout} tokens", ours, plain, "", "MiB",
                      "<= plain loop's", runs.get("send", (0, 0, "-"))[2], "", "page cache apart; anchor: the plain loop"))
    for m in re.finditer(r"the window's sending of (\d+) recipients.*?: (\d+) ms; plain loop (\d+) ms", block):
        window_found = True
        rows, ours, plain = m.groups()
        add(f"the window's sending {int(rows):,}, {layout} tokens (doc_open + send_campaign, harness)", "send",
            float(ours) / 1000, float(plain) / 1000, "s", "<= 2", "-", "plain loop")
if not found:
    add("sending (the core's loop)", "send", None, None, "", "<= 2, peak flat")
if not window_found:
    add("the window's sending (doc_open + send_campaign, harness)", "send", None, None, "", "<= 2")

leg = text("legacy")
m = re.search(r"mdb-export \| sqlite3\s+([\d.]+) s.*?legacy_import\s+([\d.]+) s.*?peak memory\s+(\d+) MiB\s+\((\d+) MiB above",
              leg, re.S)
if m:
    package = re.search(r"Package of ([\d,]+) recipients", leg)
    alone = re.search(r"the result opened alone\s+(\d+) MiB\s+\(conversion above it: (-?\d+) MiB\)", leg)
    beside = f"; the result opened alone {alone.group(1)} MiB, conversion {alone.group(2)} MiB above it" if alone else ""
    add(f"previous-generation conversion, {package.group(1) if package else '?'} x 30", "legacy", float(m.group(2)),
        float(m.group(1)), "s", "<= 2, one block", m.group(3), f"mdb-export into sqlite3; {m.group(4)} MiB above idle{beside}")
else:
    add("previous-generation conversion", "legacy", None, None, "", "<= 2")

m = re.search(r"import_stage_woocommerce ([\d,]+) customers.*?: ([\d.]+) s, curl of the same pages ([\d.]+) s.*?harness peak "
              r"memory (\d+) MiB", text("connectors"))
if m:
    add(f"shop connector staging, {m.group(1)} customers", "connectors", float(m.group(2)), float(m.group(3)), "s", "<= 1.3",
        m.group(4), "curl of the same pages")
else:
    add("shop connector staging", "connectors", None, None, "", "<= 1.3")

finder_peak = mib(r"peak memory (\d+) MiB", "finder")
for r in table_rows("finder"):
    if len(r) >= 6 and r[5]:
        add(f"window's finder: {r[0]}", "finder", number(r[1]), None, "ms", r[5], finder_peak)

print(f"\nWhole-list table, {size} recipients x 20 columns unless said, every bench and anchor pinned to CPUs "
      f"{pinned}; logs in {logs}")
for name, (secs, rc, load) in runs.items():
    print(f"  {name}: {secs} s{'' if rc == 0 else f', exit {rc}'}, load average at its end {load}")
print()
head = ("operation", "ours", "anchor", "ratio", "unit", "goal", "load", "peak MiB", "anchor is / note")
width = [max(len(str(l[i])) for l in lines + [head]) for i in range(len(head))]
print("| " + " | ".join(str(h).ljust(w) for h, w in zip(head, width)) + " |")
print("|" + "|".join("-" * (w + 2) for w in width) + "|")
for l in lines:
    print("| " + " | ".join(str(c).ljust(w) for c, w in zip(l, width)) + " |")
bad = [name for name, (_, rc, _) in runs.items() if rc != 0]
if bad:
    sys.exit(f"whole_list: failed: {', '.join(bad)} (their logs in {logs})")
PY
