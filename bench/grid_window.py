#!/usr/bin/env python3
"""The recipients grid in the real window on a campaign of 1,000,000 recipients: from `view_set` (a
header click that sorts the view) to the first painted page, and from a jump to the end of the view
to its last rows painted. Anchor: the same sub-commands (view_set, then the page of rows) through
the headless harness on a copy of the same file, in the same run. Then the first search after an
opening: the file opened afresh, its grid painted, a word typed into the search pane at a typist's
pace, and the time from the last key to the first page of its hits painted (goal: under 1 s).
The header clicks are then made once more with the page's calls traced, and the median of each
phase printed: where the time between the core's answers and the painted page goes.
  grid_window.py <build> <campaign file>"""
import contextlib
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import unittest

here = os.path.dirname(os.path.abspath(__file__))
build = os.path.abspath(sys.argv[1])
source = os.path.abspath(sys.argv[2])
os.environ["RUVARIVEDO_BUILD"] = build
sys.path.insert(0, os.path.join(here, "..", "tests", "e2e"))
import campaign_e2e  # noqa: E402
import shell_e2e  # noqa: E402

ROUNDS = 3
SORTS = [("email", "ascending"), ("email", "descending"), ("email", None)]

# Measured inside the page: from the action to the frame after the grid shows the rows it waited for.
PAINTED = """
const g = document.querySelector('.grid-scroll');
const t0 = performance.now();
%s
await new Promise((resolve) => {
  const check = () => (%s) ? requestAnimationFrame(() => resolve()) : requestAnimationFrame(check);
  check();
});
return performance.now() - t0;"""


# Where a header click's time goes: the page's bridge turns each message into JSON text on its way
# out and reads each reply from JSON text, so wrapping those two records when each call left and
# came back (and how long its reply took to read); a watcher of the grid records when the rows of
# the new order reached the document. Installed once per page.
TRACE = """
if (!window.__gridTrace) {
  const trace = window.__gridTrace = [];
  const stringify = JSON.stringify;
  JSON.stringify = function (v, ...rest) {
    if (v && v.kind === 'invoke' && v.name === 'doc_call' && v.args) trace.push({what: 'sent ' + v.args.cmd, at: performance.now()});
    return stringify.call(this, v, ...rest);
  };
  const parse = JSON.parse;
  JSON.parse = function (text, ...rest) {
    const at = performance.now();
    const out = parse.call(this, text, ...rest);
    trace.push({what: 'answer', at, read: performance.now() - at, size: typeof text === 'string' ? text.length : 0});
    return out;
  };
}
return null;"""

# The phases of one click, from the trace: the view's answer, the rows asked and answered, the rows
# in the document and the frame after.
TRACED = """
const g = document.querySelector('.grid-scroll');
const header = document.querySelector(%s);
const want = %s;
const before = g.getAttribute('data-ready');
const trace = window.__gridTrace;
trace.length = 0;
let inDocument = null, laidOut = null, firstFrame = null;
const watcher = new MutationObserver(() => {
  if (inDocument === null && header.getAttribute('aria-sort') === want && g.getAttribute('data-ready') && g.getAttribute('data-ready') !== before) {
    inDocument = performance.now();
    // The style and layout the new rows need, forced here: what remains to the frame is painting.
    void g.getBoundingClientRect();
    void g.querySelector('.grid-row[data-id]').offsetWidth;
    laidOut = performance.now();
  }
});
watcher.observe(g, {subtree: true, childList: true, attributes: true, characterData: true});
const t0 = performance.now();
// The spans the page's thread was busy for more than 4 ms, seen by a message sent to itself again
// and again: where the page's own work lies between the answers.
const busy = [];
let last = t0, probing = true;
const probe = new MessageChannel();
probe.port1.onmessage = () => {
  const now = performance.now();
  if (now - last > 4) busy.push([Math.round(last - t0), Math.round(now - t0)]);
  last = now;
  if (probing) probe.port2.postMessage(0);
};
probe.port2.postMessage(0);
header.click();
const clicked = performance.now();
await new Promise((resolve) => {
  const check = () => {
    if (inDocument === null) return requestAnimationFrame(check);
    firstFrame = performance.now();
    requestAnimationFrame(() => resolve());
  };
  check();
});
const painted = performance.now();
probing = false;
watcher.disconnect();
const at = (i) => (i >= 0 ? trace[i].at - t0 : null);
const sentView = trace.findIndex((e) => e.what === 'sent view_set');
const viewAnswer = trace.findIndex((e, i) => i > sentView && e.what === 'answer');
const sentRows = trace.findIndex((e, i) => i > viewAnswer && e.what === 'sent view_rows');
const rowsAnswer = trace.findIndex((e, i) => i > sentRows && e.what === 'answer');
return {click: clicked - t0, viewSent: at(sentView), viewAnswer: at(viewAnswer), viewSize: viewAnswer >= 0 ? trace[viewAnswer].size : 0,
        viewRead: viewAnswer >= 0 ? trace[viewAnswer].read : 0, rowsSent: at(sentRows), rowsAnswer: at(rowsAnswer),
        rowsSize: rowsAnswer >= 0 ? trace[rowsAnswer].size : 0, inDocument: inDocument - t0, laidOut: laidOut - t0,
        firstFrame: firstFrame - t0, painted: painted - t0, nodes: g.getElementsByTagName('*').length, busy,
        calls: trace.filter((e) => e.what.startsWith('sent ')).map((e) => e.what.slice(5))};"""


def sort_click(key, want):
    header = "document.querySelector('.gh-cell[data-sort=\"%s\"]')" % key
    act = "const before = g.getAttribute('data-ready'); %s.click();" % header
    done = ("%s.getAttribute('aria-sort') === %s && g.getAttribute('data-ready') && g.getAttribute('data-ready') !== before"
            % (header, json.dumps(want)))
    return PAINTED % (act, done)


def traced_click(key, want):
    return TRACED % (json.dumps('.gh-cell[data-sort="%s"]' % key), json.dumps(want))


def jump_to_end():
    act = "const last = Number(g.getAttribute('aria-rowcount')) - 1; g.scrollTop = g.scrollHeight;"
    done = "!!g.querySelector('.grid-row[data-index=\"' + last + '\"][data-id]')"
    return PAINTED % (act, done)


def back_to_top():
    return PAINTED % ("g.scrollTop = 0;", "!!g.querySelector('.grid-row[data-index=\"0\"][data-id]')")


FIRST_SEARCHES = 3
WORD = "martin"

# The word typed key by key into the pane as the page receives typing; from the last key to the frame
# after the grid draws rows that all hold it.
TYPED = """
const input = document.querySelector('.search-pane input');
const g = document.querySelector('.grid-scroll');
const type = (t) => {
  Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, t);
  input.dispatchEvent(new Event('input', {bubbles: true}));
};
const word = %s;
for (let i = 1; i < word.length; i++) {
  type(word.slice(0, i));
  await new Promise((r) => setTimeout(r, 90));
}
type(word);
const t0 = performance.now();
await new Promise((resolve) => {
  const check = () => {
    const rows = [...g.querySelectorAll('.grid-row[data-id]')];
    (rows.length > 0 && rows.every((r) => r.textContent.toLowerCase().includes(word))) ? requestAnimationFrame(() => resolve()) : requestAnimationFrame(check);
  };
  check();
});
return performance.now() - t0;""" % json.dumps(WORD)


def first_searches(flows, source, work):
    """The first search after each of a few fresh openings, each of its own copy of the file."""
    app = flows.app
    env = dict(app.env)
    del env["RUVARIVEDO_TEST_HOOK"]
    times = []
    for k in range(FIRST_SEARCHES):
        path = os.path.join(work, "Recherche %d.ruvarivedo" % k)
        shutil.copy(source, path)
        subprocess.run([shell_e2e.EXE, path], env=env, cwd=app.root, timeout=60, check=True, capture_output=True)
        app.wait_for(lambda: app.eval("main", "const g = document.querySelector('.grid-scroll');"
                                              "return !!g && !!g.querySelector('.grid-row[data-index=\"0\"][data-id]')"
                                              " && document.title.includes(%s)" % json.dumps("Recherche %d" % k)),
                     "the grid of the opened campaign", 180)
        if not app.eval("main", "return !!document.querySelector('.search-pane input')"):
            app.eval("main", "[...document.querySelectorAll('.tb-btn')].find((b) => b.textContent.includes('Rechercher')).click(); return null")
        app.wait_for(lambda: app.eval("main", "return !!document.querySelector('.search-pane input')"), "the search pane")
        times.append(app.eval("main", TYPED))
        if k > 0:  # the campaign this one replaced
            os.remove(os.path.join(work, "Recherche %d.ruvarivedo" % (k - 1)))
        # The count of the answer, before the next opening.
        app.wait_for(lambda: app.eval("main", "const e = document.querySelector('.sp-count');"
                                              " return !!e && e.getAttribute('aria-busy') !== 'true'"), "the count of the answer", 120)
        app.eval("main", "const i = document.querySelector('.search-pane input');"
                         "Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(i, '');"
                         "i.dispatchEvent(new Event('input', {bubbles: true})); return null")
    return times


@contextlib.contextmanager
def signed_in_window():
    """A window of its own, signed in to its sandbox, closed after use."""
    flows = campaign_e2e.CampaignFlows("test_new_campaign_saved_closed_and_reopened_in_french_then_english")
    try:
        flows.setUp()
    except unittest.SkipTest as e:
        raise SystemExit("grid window: %s" % e)
    try:
        flows.wait_text(campaign_e2e.SIGN_IN)
        flows.sign_in()
        yield flows
    finally:
        flows.tearDown()


def first_search_window(source, work):
    """The first searches in a window of their own, signed in afresh."""
    with signed_in_window() as flows:
        return first_searches(flows, source, work)


def harness(path):
    """The same sub-commands through the headless harness, timed one by one."""
    call = os.path.join(build, "ruvarivedo-call")
    p = subprocess.Popen([call], stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)

    def ask(cmd, args):
        t0 = time.perf_counter()
        p.stdin.write(json.dumps({"cmd": cmd, "args": args, "apiUrl": "http://127.0.0.1:1/api"}) + "\n")
        p.stdin.flush()
        reply = json.loads(p.stdout.readline())
        if "error" in reply:
            raise SystemExit("harness: %s: %s" % (cmd, reply["error"]))
        return (time.perf_counter() - t0) * 1000, reply["ok"]

    _, info = ask("doc_open", {"path": path})
    view_ms, jump_ms = [], []
    for _ in range(ROUNDS):
        for key, want in SORTS:
            spec = {"search": "", "state": None, "highlight": None, "finder": None,
                    "sortBy": key if want else None, "sortAsc": want != "descending"}
            a, info = ask("view_set", {"spec": spec})
            b, _ = ask("view_rows", {"offset": 0, "limit": 100})
            view_ms.append(a + b)
            last = info["viewLen"] - 1
            c, _ = ask("view_rows", {"offset": last - last % 100, "limit": 100})
            jump_ms.append(c)
    p.stdin.close()
    p.wait(60)
    return view_ms, jump_ms


def window(path):
    with signed_in_window() as flows:
        env = dict(flows.app.env)
        del env["RUVARIVEDO_TEST_HOOK"]
        t0 = time.perf_counter()
        subprocess.run([shell_e2e.EXE, path], env=env, cwd=flows.app.root, timeout=60, check=True, capture_output=True)
        flows.app.wait_for(lambda: flows.app.eval("main", "const g = document.querySelector('.grid-scroll');"
                                                          "return !!g && !!g.querySelector('.grid-row[data-index=\"0\"][data-id]')"),
                           "the grid", 120)
        open_ms = (time.perf_counter() - t0) * 1000
        view_ms, jump_ms = [], []
        for _ in range(ROUNDS):
            for key, want in SORTS:
                view_ms.append(flows.app.eval("main", sort_click(key, want)))
                jump_ms.append(flows.app.eval("main", jump_to_end()))
                flows.app.eval("main", back_to_top())
        # The same clicks once more, traced apart: the trace's own work stays out of the figures above.
        flows.app.eval("main", TRACE)
        phases = []
        for _ in range(ROUNDS):
            for key, want in SORTS:
                phases.append(flows.app.eval("main", traced_click(key, want)))
                flows.app.eval("main", back_to_top())
        return open_ms, view_ms, jump_ms, phases


def main():
    work = tempfile.mkdtemp(prefix="grid-window-bench-")
    try:
        ours_file = os.path.join(work, "Grille.ruvarivedo")
        anchor_file = os.path.join(work, "anchor.ruvarivedo")
        shutil.copy(source, ours_file)
        shutil.copy(source, anchor_file)
        open_ms, view_ms, jump_ms, phases = window(ours_file)
        a_view, a_jump = harness(anchor_file)
        os.remove(anchor_file)
        os.remove(ours_file)
        search_ms = first_search_window(source, work)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    med = statistics.median
    print("grid window, 1,000,000 recipients (median of %d)" % len(view_ms))
    print("  open, second launch to first rows painted: %8.1f ms" % open_ms)
    print("  view_set -> first painted page:  window %8.1f ms   harness %8.1f ms   ratio %.2f"
          % (med(view_ms), med(a_view), med(view_ms) / med(a_view)))
    print("  the header click's phases (median of %d traced clicks, ms from the click):" % len(phases))
    for name, label in [("click", "click handled"), ("viewSent", "view_set sent"), ("viewAnswer", "view_set answered"),
                        ("rowsSent", "view_rows sent"), ("rowsAnswer", "view_rows answered"),
                        ("inDocument", "rows in the document"), ("laidOut", "their style and layout"),
                        ("firstFrame", "the frame after"), ("painted", "the frame after it")]:
        values = [p[name] for p in phases if p[name] is not None]
        print("    %-22s %8s" % (label, "%.1f" % med(values) if values else "never"))
    print("    elements in the grid: %d" % med([p["nodes"] for p in phases]))
    for p in phases[:3]:
        print("    the page's thread busy (ms from the click): %s" % ", ".join("%d-%d" % tuple(b) for b in p["busy"]))
    print("    replies: view_set %d bytes read in %.1f ms, view_rows %d bytes; calls of the first click: %s"
          % (med([p["viewSize"] for p in phases]), med([p["viewRead"] for p in phases]),
             med([p["rowsSize"] for p in phases]), ", ".join(phases[0]["calls"])))
    print("  jump to the last page painted:   window %8.1f ms   harness %8.1f ms   ratio %.2f"
          % (med(jump_ms), med(a_jump), med(jump_ms) / max(med(a_jump), 0.001)))
    print("  first search after an opening, last key to its first page painted (%d openings):"
          " median %8.1f ms   worst %8.1f ms   goal < 1000 ms" % (len(search_ms), med(search_ms), max(search_ms)))
    load = open("/proc/loadavg").read().split()[:3]
    print("  load average %s" % " ".join(load))


if __name__ == "__main__":
    main()
