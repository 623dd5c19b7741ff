#!/usr/bin/env bash
# The results of a sending through the headless harness against the sandbox, as a user follows
# them: a send of 5,000 recipients, a first wave of reactions, a refresh that stores exactly those
# events once, a second refresh that adds nothing, a second wave whose refresh adds only it; the
# segments, the events and the click map checked against what the sandbox made; a follow-up of
# the non-openers holding exactly them; the report address.
# Usage: tests/scripts/results_session.sh BUILD_DIR
set -euo pipefail
export PYTHONPATH="$(cd "$(dirname "$0")" && pwd)${PYTHONPATH:+:$PYTHONPATH}"
build=$(cd "${1:?usage: $0 BUILD_DIR}" && pwd)
exec python3 - "$build" <<'PY'
import collections, json, os, sqlite3, sys, urllib.request
from session_lib import SandboxSession, report_steps, stepper

build = sys.argv[1]
session = SandboxSession(build, "results")
session.validate_sender("demo@rovure.example")
root, base = session.root, session.base
post, get = session.post, session.get
failures = []

post("/sandbox/credits", {"email": "demo@rovure.example", "credits": 1000000, "dailyLimit": 1000000})

step = stepper(failures)

links = ["https://www.exemple.fr/offre", "https://www.exemple.fr/agenda", "https://www.exemple.fr/contact"]
html = "<html><body><p>Bonjour {{Prénom}}</p>" + "".join(f'<p><a href="{u}">{u}</a></p>' for u in links) + "</body></html>"

def all_events(h, args):
    rows, offset = [], 0
    while True:
        page = h.call("events_page", dict(args, offset=offset, limit=1000))["ok"]
        rows += page["rows"]
        offset += 1000
        if offset >= page["total"]:
            return page["total"], rows

def expected_segments(made, emails):
    act = {e: collections.Counter() for e in emails}
    for ev in made:
        c = act[ev["email"]]
        c[ev["type"]] += 1
        if ev["type"] == "click" and ev["linkType"] not in (0, 2):
            c["clicks"] += 1
    seg = {"all": 0, "delivered": 0, "opened": 0, "clicked": 0, "unopened": 0, "unsubscribed": 0, "complained": 0, "bounced": 0, "unconfirmed": 0}
    unopened = set()
    for e, c in act.items():
        bounced = c["hardbounce"] > 0 or c["softbounce"] > 0
        opened = c["open"] > 0 or c["clicks"] > 0
        seg["all"] += 1
        seg["delivered"] += not bounced
        seg["opened"] += opened
        seg["clicked"] += c["clicks"] > 0
        seg["unsubscribed"] += c["unsub"] > 0
        seg["complained"] += c["complaint"] > 0
        seg["bounced"] += bounced
        if not bounced and not opened:
            seg["unopened"] += 1
            if not c["unsub"] and not c["complaint"]:
                unopened.add(e)
    return seg, unopened

try:
    h = session.harness(os.path.join(root, "user"))
    step("signed in", h.sign_in(), lambda r: "ok" in r)
    info = h.call("doc_new")["ok"]
    col = [c["id"] for c in info["columns"] if c["label"] == "Prénom"][0]
    emails = [f"lecteur{i}@exemple.fr" for i in range(5000)]
    h.call("rows_insert", {"rows": [{"email": e, "values": [[col, f"P{i}"]]} for i, e in enumerate(emails)], "source": None})
    h.call("message_set", {"message": {"fromEmail": "demo@rovure.example", "fromName": "Démo", "replyTo": None,
                                       "subject": "Nouvelles", "html": html}})
    step("no results before a sending", h.call("results_refresh"), lambda r: r["ok"]["sendings"] == 0 and r["ok"]["added"] == 0)
    sent = step("send of 5,000", h.call("send_campaign", {"mode": "real", "scheduledAt": None}),
                lambda r: r["ok"]["result"]["ok"] == 5000)
    sid = sent["result"]["sendingId"]

    wave1 = json.loads(post("/sandbox/results-generate", {"sendingId": sid, "rate": 0.35, "seed": 11}))
    step("a first wave of reactions", wave1, lambda w: w["events"] > 1000 and set(w["byType"]) >= {"open", "click", "unsub", "softbounce", "hardbounce", "complaint"})
    r1 = step("the refresh stores exactly them", h.call("results_refresh"),
              lambda r: r["ok"]["sendings"] == 1 and r["ok"]["added"] == wave1["events"] and r["ok"]["refreshedAt"])
    made = get(f"/sandbox/results-events?sendingId={sid}")
    total, rows = all_events(h, {"types": []})
    key = lambda e: (e["email"], e["type"] if "type" in e else e["kind"], e["at"], e["url"])
    step("every stored event is one the sandbox made", {"stored": total, "made": len(made)},
         lambda x: x["stored"] == x["made"] and sorted(map(key, rows)) == sorted(map(key, made)))
    step("a second refresh adds nothing", h.call("results_refresh"), lambda r: r["ok"]["added"] == 0)

    wave2 = json.loads(post("/sandbox/results-generate", {"sendingId": sid, "rate": 0.2, "seed": 12}))
    step("a refresh after more reactions adds only those", h.call("results_refresh"),
         lambda r: r["ok"]["added"] == wave2["events"] and wave2["events"] > 0)
    made = get(f"/sandbox/results-events?sendingId={sid}")
    total, rows = all_events(h, {"types": []})
    step("the events page holds both waves", total, lambda t: t == len(made) and sorted(map(key, rows)) == sorted(map(key, made)))
    clicks_made = [e for e in made if e["type"] == "click"]
    step("the click filter lists the clicks", h.call("events_page", {"types": ["Clics"], "limit": 1}),
         lambda r: r["ok"]["total"] == len(clicks_made))
    step("unknown event types select nothing", h.call("events_page", {"types": ["bogus"]}), lambda r: r["ok"]["total"] == 0)

    seg, unopened = expected_segments(made, emails)
    step("segments equal what the sandbox made", h.call("results_page", {"segment": "", "sort": "activity", "limit": 100}),
         lambda r: r["ok"]["segments"] == seg and r["ok"]["total"] == 5000 and len(r["ok"]["rows"]) == 100)
    step("the sending's own segments are the same", h.call("results_page", {"sending": sent["send"]["sendings"][0]["id"], "segment": "clicked"}),
         lambda r: r["ok"]["segments"] == seg and r["ok"]["total"] == seg["clicked"])

    cmap = h.call("click_map", {"sending": None})
    by_url = collections.Counter(e["url"] for e in clicks_made)
    def shares(m):
        total = sum(l["clicks"] for l in m["links"])
        return (total == len(clicks_made) and {l["url"]: l["clicks"] for l in m["links"]} == dict(by_url)
                and abs(sum(l["clicks"] / total for l in m["links"]) - 1) < 1e-9
                and all(l["clickers"] <= l["clicks"] for l in m["links"]) and "exemple.fr/offre" in m["html"])
    step("click-map shares add up", cmap, lambda r: shares(r["ok"]))

    step("a group that can select nobody is refused", h.call("followup_count", {"segments": ["unopened", "bounced"]}),
         lambda r: "bounced" in r["error"] and "jamais relancés" in r["error"])
    step("the follow-up count of the non-openers", h.call("followup_count", {"segments": ["unopened"]}),
         lambda r: r["ok"] == len(unopened))
    step("the follow-up is made", h.call("followup_create", {"segments": ["unopened"], "keepMessage": True}),
         lambda r: r["ok"]["count"] == len(unopened) and r["ok"]["info"]["counts"]["total"] == len(unopened))
    saved = os.path.join(root, "relance.ruvarivedo")
    h.call("doc_save_as", {"path": saved})
    db = sqlite3.connect(f"file:{saved}?mode=ro", uri=True)
    kept = {e for (e,) in db.execute("SELECT email FROM recipients")}
    history = db.execute("SELECT (SELECT COUNT(*) FROM sendings) + (SELECT COUNT(*) FROM events)").fetchone()[0]
    db.close()
    step("the follow-up holds exactly the non-openers, without history", {"kept": len(kept), "history": history},
         lambda x: kept == unopened and x["history"] == 0)
    h.close()

    # The report, from the campaign that was sent.
    h = session.harness(os.path.join(root, "report"))
    h.sign_in()
    h.call("doc_new")
    h.call("rows_insert", {"rows": [{"email": "rapport@exemple.fr"}], "source": None})
    h.call("message_set", {"message": {"fromEmail": "demo@rovure.example", "fromName": "Démo", "replyTo": None,
                                       "subject": "Rapport", "html": html}})
    step("no report before a sending", h.call("report_url", None), lambda r: r["error"] == "Aucun envoi réel : pas encore de rapport.")
    h.call("send_campaign", {"mode": "real", "scheduledAt": None})
    urls = step("the report address", h.call("report_url", None), lambda r: len(r["ok"]) == 1 and r["ok"][0].startswith(base + "/"))
    if urls:
        page = urllib.request.urlopen(urls[0], timeout=20).read().decode()
        step("the report page answers", page, lambda p: "trck-report:height" in p)
    step("statistics refreshed", h.call("stats_refresh"), lambda r: len(r["ok"]["send"]["stats"]["bySending"]) == 1)
    h.close()
finally:
    session.stop()

report_steps(failures, "results session")
PY
