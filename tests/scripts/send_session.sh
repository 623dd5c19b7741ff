#!/usr/bin/env bash
# Sendings through the headless harness against the sandbox, as a new user lives them: sign in,
# a test send to two test addresses, a send now of 5,000 recipients (three requests), a second
# send that skips them, a test send then, a scheduled send, a plan of five batches, a cancel during a 20,000
# send, an answer broken after its head, and a harness killed in the middle of a send.
# Usage: tests/scripts/send_session.sh BUILD_DIR
set -euo pipefail
export PYTHONPATH="$(cd "$(dirname "$0")" && pwd)${PYTHONPATH:+:$PYTHONPATH}"
build=$(cd "${1:?usage: $0 BUILD_DIR}" && pwd)
exec python3 - "$build" <<'PY'
import datetime, os, sqlite3, sys, time
from session_lib import SandboxSession, poll, report_steps, stepper

build = sys.argv[1]
session = SandboxSession(build, "send")
session.validate_sender("demo@rovure.example")
root = session.root
sandbox_post = session.post
failures = []

def received():
    return session.get("/sandbox/send-requests")

# Enough credit for every sending of the session.
sandbox_post("/sandbox/credits", {"email": "demo@rovure.example", "credits": 1000000, "dailyLimit": 1000000})

step = stepper(failures)

message = {"fromEmail": "demo@rovure.example", "fromName": "Démo", "replyTo": None,
           "subject": "Bonjour {{Prénom}}", "html": "<html><body><p>Bonjour {{Prénom}}</p></body></html>"}

def campaign(h, n, name, first=0):
    info = h.call("doc_new")["ok"]
    col = [c["id"] for c in info["columns"] if c["label"] == "Prénom"][0]
    rows = [{"email": f"{name}{i}@exemple.fr", "values": [[col, f"P{i}"]]} for i in range(first, first + n)]
    h.call("rows_insert", {"rows": rows, "source": None})
    h.call("message_set", {"message": message})
    return col

def sent_tokens(path):
    db = sqlite3.connect(f"file:{path}?mode=ro", uri=True)
    got = db.execute("SELECT sr.token FROM sending_recipients sr JOIN sendings s ON s.id = sr.sending_id "
                     "WHERE s.kind = 'real' AND sr.result = 'ok'").fetchall()
    db.close()
    return {t for (t,) in got}

def wait_until_sent(h, done):
    """Waits, a minute at the most, until the sending under way has sent to done recipients."""
    deadline = time.time() + 60
    while time.time() < deadline:
        p = h.call("send_progress")["ok"]
        if p and p["done"] >= done:
            break
        time.sleep(0.05)

def tokens_of(requests):
    return [r["Token"] for q in requests for r in q["body"]["Recipients"]]

try:
    home = os.path.join(root, "user")
    h = session.harness(home)
    step("signed in", h.sign_in(), lambda r: "ok" in r)
    campaign(h, 5000, "client")
    files = os.path.join(root, "files")
    os.makedirs(files)
    notice = os.path.join(files, "notice.txt")
    with open(notice, "w") as f:
        f.write("Conditions générales\n")
    step("attachment", h.call("attachment_add", {"paths": [notice]}), lambda r: r["ok"]["errors"] == [])
    state = step("send page state", h.call("send_state"),
                 lambda r: r["ok"]["selection"]["selected"] == 5000 and r["ok"]["blockers"] == [] and r["ok"]["sendings"] == [])
    step("test addresses", h.call("test_addresses_set", {"emails": ["essai1@exemple.fr", " Essai2@exemple.fr "]}),
         lambda r: r["ok"]["send"]["testAddresses"] == ["essai1@exemple.fr", "Essai2@exemple.fr"])
    step("51 test addresses refused", h.call("test_addresses_set", {"emails": [f"t{i}@exemple.fr" for i in range(51)]}),
         lambda r: "50" in r["error"])

    before = len(received())
    step("test send", h.call("send_campaign", {"mode": "test", "scheduledAt": None}),
         lambda r: r["ok"]["result"]["ok"] == 2 and r["ok"]["result"]["test"] is True)
    got = received()[before:]
    step("test send reached the sandbox", got, lambda g: len(g) == 1 and
         sorted(r["Email"] for r in g[0]["body"]["Recipients"]) == ["Essai2@exemple.fr", "essai1@exemple.fr"] and
         g[0]["body"]["Options"]["TrackEmails"] is False and g[0]["body"]["Options"]["CampaignName"].startswith("Test - Sans titre - ") and
         g[0]["body"]["Recipients"][0]["MetaData"]["Prénom"] == "P0" and
         g[0]["body"]["Message"]["Attachments"][0]["FileName"] == "notice.txt")

    before = len(received())
    r = step("send now of 5,000", h.call("send_campaign", {"mode": "real", "scheduledAt": None}),
             lambda r: r["ok"]["result"]["ok"] == 5000 and r["ok"]["result"]["error"] is None and
             r["ok"]["send"]["selection"]["alreadySent"] == 5000 and r["ok"]["send"]["selection"]["selected"] == 0)
    got = received()[before:]
    step("three requests with the right recipients", got, lambda g: [len(q["body"]["Recipients"]) for q in g] == [2000, 2000, 1000]
         and [q["body"]["Options"]["NewSending"] for q in g] == [True, False, False]
         and len({q["sendingId"] for q in g}) == 1
         and sorted(r["Email"] for q in g for r in q["body"]["Recipients"]) == sorted(f"client{i}@exemple.fr" for i in range(5000))
         and all(r["MetaData"]["Prénom"] == "P" + r["Email"][6:-11] for q in g for r in q["body"]["Recipients"])
         and all(q["body"]["Message"]["Attachments"][0]["FileName"] == "notice.txt" for q in g)
         and "TrackingAccountId" in g[0]["body"]["Options"])
    step("the history holds the sending", h.call("send_state"), lambda r: [(s["kind"], s["status"], s["nbOk"]) for s in r["ok"]["sendings"]]
         == [("real", "sent", 5000), ("test", "sent", 2)])
    before = len(received())
    step("a second send skips them", h.call("send_campaign", {"mode": "real", "scheduledAt": None}),
         lambda r: r["error"] == "Aucun destinataire à envoyer avec les filtres actuels.")
    step("nothing more reached the sandbox", received()[before:], lambda g: g == [])
    before = len(received())
    step("a test send once everyone is sent", h.call("send_campaign", {"mode": "test", "scheduledAt": None}),
         lambda r: r["ok"]["result"]["ok"] == 2)
    step("it takes the values of the list's first recipient", received()[before:],
         lambda g: len(g) == 1 and all(r["MetaData"]["Prénom"] == "P0" for r in g[0]["body"]["Recipients"]))

    # Scheduled in two days.
    campaign(h, 30, "planifie")
    at = (datetime.datetime.now(datetime.timezone.utc) + datetime.timedelta(days=2)).replace(microsecond=0).strftime("%Y-%m-%dT%H:%M:%SZ")
    before = len(received())
    sched = step("scheduled send", h.call("send_campaign", {"mode": "real", "scheduledAt": at}),
                 lambda r: r["ok"]["result"]["scheduled"] == at and r["ok"]["send"]["sendings"][0]["status"] == "scheduled")
    step("the request carries the departure", received()[before:], lambda g: len(g) == 1 and g[0]["body"]["Options"]["ScheduledDateTime"] == at)
    if sched:
        sid = int(sched["send"]["sendings"][0]["apiSendingId"])
        step("scheduled cancel by the history's id as a number", h.call("scheduled_cancel", {"sendingId": sid}),
             lambda r: r["ok"]["send"]["sendings"][0]["status"] == "cancelled" and r["ok"]["send"]["selection"]["selected"] == 30)

    # Five batches of 100, an hour apart.
    campaign(h, 500, "tranche")
    step("batch settings", h.call("setting_set", {"key": "batches", "value": {"enabled": True, "size": 100, "intervalMinutes": 60}}), lambda r: "ok" in r)
    step("plan of five", h.call("batches_plan", {"batches": {"enabled": True, "size": 100, "intervalMinutes": 60}, "total": 500}),
         lambda r: [s["count"] for s in r["ok"]["slots"]] == [100] * 5 and r["ok"]["slots"][0]["at"] is None)
    before = len(received())
    step("sent in five batches", h.call("send_campaign", {"mode": "real", "scheduledAt": None}),
         lambda r: r["ok"]["result"]["batches"] == 5 and r["ok"]["result"]["batchesSent"] == 5 and r["ok"]["result"]["ok"] == 500)
    got = received()[before:]
    step("five sendings on the server", got, lambda g: len(g) == 5 and len({q["sendingId"] for q in g}) == 5
         and "ScheduledDateTime" not in g[0]["body"]["Options"] and all("ScheduledDateTime" in q["body"]["Options"] for q in g[1:]))

    # A cancel during a 20,000 send stops after the request in flight.
    campaign(h, 20000, "grand")
    h.call("setting_set", {"key": "batches", "value": {"enabled": False}})
    sandbox_post("/sandbox/send-faults", {"kind": "delay", "ms": 400, "count": 10})
    before = len(received())
    h.start("big", "send_campaign", {"mode": "real", "scheduledAt": None})
    wait_until_sent(h, 2000)
    step("cancel asked", h.call("send_cancel"), lambda r: r["ok"] is True)
    big = step("stopped after the request in flight", h.wait("big"), lambda r: r["ok"]["result"]["cancelled"] is True
               and r["ok"]["result"]["ok"] in (2000, 4000) and r["ok"]["send"]["selection"]["selected"] == 20000 - r["ok"]["result"]["ok"])
    got = received()[before:]
    if big:
        step("the sandbox got exactly those requests", got, lambda g: len(tokens_of(g)) == big["result"]["ok"])

    # An answer broken after its head: unconfirmed, marked sent, never posted again.
    campaign(h, 50, "coupure")
    sandbox_post("/sandbox/send-faults", {"kind": "clear"})
    sandbox_post("/sandbox/send-faults", {"kind": "break", "count": 1})
    before = len(received())
    step("broken answer", h.call("send_campaign", {"mode": "real", "scheduledAt": None}),
         lambda r: r["error"].startswith("Le service a reçu cette demande (envoi ")
         and "ses 50 destinataires sont marqués « envoyé »" in r["error"])
    step("marked sent, nothing left to send", h.call("send_state"), lambda r: r["ok"]["selection"]["alreadySent"] == 50
         and r["ok"]["selection"]["selected"] == 0)
    step("posted once", received()[before:], lambda g: len(g) == 1)
    h.close()

    # Killed in the middle of a send, then recovered.
    crash = os.path.join(root, "crash")
    h = session.harness(crash)
    h.sign_in()
    campaign(h, 10000, "arret")
    saved = os.path.join(crash, "home", "arret.ruvarivedo")
    h.call("doc_save_as", {"path": saved})
    sandbox_post("/sandbox/send-faults", {"kind": "delay", "ms": 700, "count": 5})
    before = len(received())
    h.start("kill", "send_campaign", {"mode": "real", "scheduledAt": None})
    wait_until_sent(h, 4000)
    h.kill()
    # What the service took of the killed sending: once the requests it was still answering are done.
    step("the service has answered the killed sending's last requests",
         poll(lambda: session.get("/sandbox/send-count")["running"], lambda running: running == 0, limit=60, pause=0.05),
         lambda running: running == 0)
    sandbox_post("/sandbox/send-faults", {"kind": "clear"})
    got = received()[before:]
    accepted = set(tokens_of(got))
    h = session.harness(crash)
    h.sign_in()
    orphans = step("crashed copy offered", h.call("work_orphans"), lambda r: len(r["ok"]) == 1)
    if orphans:
        step("the saved file offers it before opening", h.call("doc_open", {"path": saved}),
             lambda r: r["ok"] == {"recovery": orphans[0]})
        step("the older file opens only when asked, knowing nothing of the sending", h.call("doc_open_older", {"path": saved}),
             lambda r: r["ok"]["counts"]["total"] == 10000 and r["ok"]["path"] == saved)
        step("and the copy is still offered", h.call("work_orphans"), lambda r: r["ok"] == orphans)
        step("recovered", h.call("work_recover", {"id": orphans[0]["id"]}), lambda r: r["ok"]["counts"]["total"] == 10000)
        st = step("the interrupted batch is closed", h.call("send_state"),
                  lambda r: r["ok"]["sendings"][0]["status"] == "partial" and r["ok"]["sendings"][0]["error"])
        if st:
            recorded = st["sendings"][0]["nbOk"]
            sel = st["selection"]
            # The batch's answers are written into its results when it ends: those of a batch
            # stopped before are only marked sent, until the recovery asks the service about them.
            step("the file knows what the sandbox accepted", {"recorded": recorded, "server": len(accepted), "sel": sel},
                 lambda r: r["server"] - 10000 <= r["recorded"] <= r["server"] and r["sel"]["alreadySent"] >= r["server"]
                 and r["sel"]["selected"] == 10000 - r["sel"]["alreadySent"])
            before = len(received())
            step("the rest goes out", h.call("send_campaign", {"mode": "real", "scheduledAt": None}),
                 lambda r: r["ok"]["result"]["ok"] == sel["selected"])
            again = set(tokens_of(received()[before:]))
            step("nobody twice", {"overlap": len(again & accepted)}, lambda r: r["overlap"] == 0)
    h.close()
finally:
    session.stop()

report_steps(failures, "send session")
PY
