#!/usr/bin/env bash
# The account's blocklists through the headless harness against the sandbox, as a new user lives
# them: sign in, the lists synchronised with their progress, a list browsed and searched, addresses
# added from pasted text, a mass removal refused then confirmed with its backup, the export, the
# campaign's addresses verified and blocked, and a real sending that the lists stop once and then
# let go without the blocked recipients.
# Usage: tests/scripts/lists_session.sh BUILD_DIR
set -euo pipefail
export PYTHONPATH="$(cd "$(dirname "$0")" && pwd)${PYTHONPATH:+:$PYTHONPATH}"
build=$(cd "${1:?usage: $0 BUILD_DIR}" && pwd)
exec python3 - "$build" <<'PY'
import os, sys, time
from session_lib import SandboxSession, report_steps, stepper

build = sys.argv[1]
session = SandboxSession(build, "lists")
session.validate_sender("demo@rovure.example")
root = session.root
sandbox_post = session.post
failures = []
owner = "demo@rovure.example"
account = "TECH-DEMO@127.0.0.1"

def on_server(kind):
    return session.get(f"/sandbox/blocklists?owner={owner}&kind={kind}")

step = stepper(failures)

def status_of(status, kind):
    return [s for s in status if s["kind"] == kind][0]

try:
    # The account already has lists on the server: 12,000 unsubscribes (three pages), a few bounces.
    sandbox_post("/sandbox/blocklists", {"owner": owner, "kind": "unsub",
                                         "entries": [f"parti{i}@exemple.fr" for i in range(12000)]})
    sandbox_post("/sandbox/blocklists", {"owner": owner, "kind": "bounce",
                                         "entries": [{"email": "npai@exemple.fr", "origin": "hard", "reason": "boîte inconnue"}]})
    sandbox_post("/sandbox/credits", {"email": owner, "credits": 100000, "dailyLimit": 100000})
    home = os.path.join(root, "user")
    h = session.harness(home)
    step("signed in", h.sign_in(), lambda r: "ok" in r)
    step("no copy yet", h.call("lists_status", {"account": account}),
         lambda r: len(r["ok"]) == 3 and all(s["count"] == 0 and s["syncedAt"] is None for s in r["ok"]))

    # The dialog's refresh: forced, with its progress polled meanwhile.
    h.start("sync", "lists_sync", {"account": account, "force": True, "progress": True})
    seen = []
    deadline = time.time() + 60
    while "sync" not in h.pending and time.time() < deadline:
        p = h.call("lists_progress", key="p")
        if p.get("ok"):
            seen.append(p["ok"])
        time.sleep(0.02)
    synced = step("synchronised", h.wait("sync"),
                  lambda r: r["ok"]["done"] and status_of(r["ok"]["status"], "unsub")["count"] == 12000
                  and status_of(r["ok"]["status"], "bounce")["count"] == 1)
    step("progress named the lists", seen, lambda s: all(p["phase"] == "sync" for p in s)
         and any(p["kind"] == "unsub" and p["caption"] == "Compte démo" for p in s)
         and all(p["kind"] in (None, "unsub", "bounce", "complaint") for p in s))
    step("no progress afterwards", h.call("lists_progress"), lambda r: r["ok"] is None)

    step("a page of the list, searched", h.call("lists_page", {"account": account, "kind": "unsub", "search": "PARTI1199",
                                                               "offset": 0, "limit": 20}),
         lambda r: r["ok"]["total"] == 11 and "parti1199@exemple.fr" in [e["email"] for e in r["ok"]["rows"]])
    step("bounce with its reason", h.call("lists_page", {"account": account, "kind": "bounce", "offset": 0, "limit": 20}),
         lambda r: r["ok"]["rows"][0]["reason"] == "boîte inconnue" and r["ok"]["rows"][0]["origin"] == "hard")

    added = step("pasted addresses added", h.call("lists_add", {"account": account, "kind": "unsub",
                                                                "text": "Alice <alice@exemple.fr>; bob@exemple.fr, alice@exemple.fr. rien"}),
                 lambda r: r["ok"]["count"] == 2 and status_of(r["ok"]["status"], "unsub")["count"] == 12002)
    step("the server has them", on_server("unsub")[-2:], lambda r: r == ["alice@exemple.fr", "bob@exemple.fr"])
    eleven = [f"parti{i}@exemple.fr" for i in range(11)]
    step("mass removal refused without its count",
         h.call("lists_remove", {"account": account, "kind": "unsub", "entries": eleven, "confirm": 10}),
         lambda r: r["error"] == "Retrait massif non confirmé : rien n'a été retiré.")
    removed = step("mass removal confirmed", h.call("lists_remove", {"account": account, "kind": "unsub",
                                                                     "entries": eleven, "confirm": 11}),
                   lambda r: r["ok"]["count"] == 11 and status_of(r["ok"]["status"], "unsub")["count"] == 11991)
    if removed:
        with open(removed["backup"], encoding="utf-8-sig") as f:
            lines = f.read().splitlines()
        step("backup of what was removed", lines, lambda l: l[0] == "e-mail;Ajouté le;Origine" and len(l) == 12
             and os.path.basename(os.path.dirname(removed["backup"])) == "Sauvegardes")
    export = os.path.join(root, "npai.csv")
    step("export", h.call("lists_export", {"account": account, "kind": "bounce", "path": export}),
         lambda r: r["ok"]["rows"] == 1 and open(export, encoding="utf-8-sig").read().startswith("e-mail;Ajouté le;Origine;Motif"))

    # A campaign whose recipients the lists block, and one address the server would refuse the sending for.
    h.call("doc_new")
    rows = [{"email": e} for e in ["parti20@exemple.fr", "npai@exemple.fr", "bloque@exemple.fr", "client1@exemple.fr",
                                   "client2@exemple.fr"]]
    h.call("rows_insert", {"rows": rows, "source": None})
    h.call("message_set", {"message": {"fromEmail": owner, "fromName": "Démo", "replyTo": None, "subject": "Bonjour",
                                       "html": "<p>Bonjour</p>"}})
    sandbox_post("/sandbox/redlist", {"owner": owner, "emails": ["bloque@exemple.fr"], "critic": True})
    step("verification", h.call("lists_check", {"account": account}),
         lambda r: r["ok"]["checked"] == 5 and r["ok"]["critic"] == ["bloque@exemple.fr"])
    step("block reasons", h.call("blocks_refresh", {"account": account}),
         lambda r: r["ok"]["changed"] == 3 and r["ok"]["info"]["counts"]["unsubscribed"] == 1
         and r["ok"]["info"]["counts"]["bounced"] == 1 and r["ok"]["info"]["counts"]["redlist"] == 1)
    step("sending goes to the others", h.call("send_campaign", {"mode": "real", "account": account}),
         lambda r: r["ok"]["result"]["ok"] == 2)

    # A new critical address found just before a sending stops it and is left out of the next one.
    h.call("rows_insert", {"rows": [{"email": "neuf@exemple.fr"}, {"email": "client3@exemple.fr"}], "source": None})
    sandbox_post("/sandbox/redlist", {"owner": owner, "emails": ["neuf@exemple.fr"], "critic": True})
    step("the lists stop the sending", h.call("send_campaign", {"mode": "real", "account": account}),
         lambda r: r["error"].startswith("Envoi arrêté : 1 adresse ferait refuser tout l'envoi par le serveur (neuf@exemple.fr)."))
    step("sent again without it", h.call("send_campaign", {"mode": "real", "account": account}),
         lambda r: r["ok"]["result"]["ok"] == 1)
    h.close()
finally:
    session.stop()

report_steps(failures, "lists session")
PY
