#!/usr/bin/env bash
# The harness killed (SIGKILL) at random moments of sendings of 20,000 recipients, sent now,
# scheduled or in batches, through the sandbox: each time the saved campaign file offers its
# recovery copy, the recovered campaign knows everyone the sandbox received (and marks the
# request in flight), a new send reaches only the others, and every scheduled sending the
# sandbox holds can be cancelled from the recovered history. Two cases come first: a plan of five
# batches killed during batch 2 and a sending killed in flight, whose unanswered batch takes its
# id from the sandbox at recovery. Every wait is on a state: the sandbox's counts or the harness's
# replies. RUVARIVEDO_KILL_SEED repeats a run; RUVARIVEDO_KILL_ROUNDS sets the number of rounds.
# Usage: tests/scripts/kill_session.sh BUILD_DIR
set -euo pipefail
export PYTHONPATH="$(cd "$(dirname "$0")" && pwd)${PYTHONPATH:+:$PYTHONPATH}"
build=$(cd "${1:?usage: $0 BUILD_DIR}" && pwd)
exec python3 - "$build" <<'PY'
import datetime, os, random, shutil, sys, time
from session_lib import SandboxSession, checker, marked_emails, poll

build = sys.argv[1]
ROUNDS, SIZE = int(os.environ.get("RUVARIVEDO_KILL_ROUNDS") or 30), 20000
seed = int(os.environ.get("RUVARIVEDO_KILL_SEED") or random.randrange(1 << 30))
rng = random.Random(seed)
print(f"kill session: seed {seed}", flush=True)

session = SandboxSession(build, "kill")
session.validate_sender("demo@rovure.example")
session.post("/sandbox/credits", {"email": "demo@rovure.example", "credits": 100000000, "dailyLimit": 100000000})
failures = []
check = checker(failures, shown=400)
home = os.path.join(session.root, "user")
folder = os.path.join(home, "home")


def count():
    return session.get("/sandbox/send-count")


def received(after):
    return session.get(f"/sandbox/send-received?after={after}")




def signed_in():
    h = session.harness(home)
    r = h.sign_in()
    if "ok" not in r:
        raise SystemExit(f"sign-in: {r}")
    return h


try:
    # One campaign of 20,000, saved as a new one for every round.
    h = signed_in()
    h.ok("doc_new")
    for start in range(0, SIZE, 5000):
        h.ok("rows_insert", {"rows": [{"email": f"k{i}@exemple.fr"} for i in range(start, start + 5000)], "source": None})
    h.ok("message_set", {"message": {"fromEmail": "demo@rovure.example", "fromName": "Démo", "replyTo": None,
                                      "subject": "Bonjour", "html": "<html><body><p>Bonjour</p></body></html>"}})
    template = os.path.join(folder, "modele.ruvarivedo")
    h.ok("doc_save_as", {"path": template})
    h.ok("doc_close")
    h.close()
    everyone = {f"k{i}@exemple.fr" for i in range(SIZE)}

    # A plan of 5 batches killed while the request of batch 2 is held by the sandbox (its answer
    # delayed): recovered, batch 2 takes the id the sandbox holds it under, from its scheduled list,
    # is cancelled from the campaign's history, and the results synchronise.
    path = os.path.join(folder, "tranches.ruvarivedo")
    h = signed_in()
    h.ok("doc_new")
    h.ok("rows_insert", {"rows": [{"email": f"t{i}@exemple.fr"} for i in range(5000)], "source": None})
    h.ok("message_set", {"message": {"fromEmail": "demo@rovure.example", "fromName": "Démo", "replyTo": None,
                                      "subject": "Bonjour", "html": "<html><body><p>Bonjour</p></body></html>"}})
    h.ok("setting_set", {"key": "batches", "value": {"enabled": True, "size": 1000, "intervalMinutes": 15}})
    h.ok("doc_save_as", {"path": path})
    base = count()
    session.post("/sandbox/send-faults", {"kind": "delay", "ms": 0, "count": 1})
    session.post("/sandbox/send-faults", {"kind": "delay", "ms": 60000, "count": 1})
    h.start("send", "send_campaign", {"mode": "real", "scheduledAt": None})
    poll(count, lambda c: c["requests"] >= base["requests"] + 2)
    h.kill()
    session.post("/sandbox/send-faults", {"kind": "clear"})
    held = [r for r in received(base["last"]) if r["scheduled"]]
    batch2 = {r["sendingId"] for r in held}
    h = signed_in()
    offered = h.ok("doc_open", {"path": path})
    check("plan killed in batch 2: the file offers its recovery copy", "recovery" in offered, offered)
    if "recovery" in offered:
        h.ok("work_recover", {"id": offered["recovery"]["id"]})
        rows = {s["batchIndex"]: s for s in h.ok("send_state")["sendings"]}
        second = rows.get(2, {})
        check("batch 2 shows scheduled with the sandbox's id",
              len(batch2) == 1 and second.get("status") == "scheduled" and second.get("apiSendingId") == str(min(batch2)),
              {"sandbox": sorted(batch2), "batch 2": second})
        if second.get("apiSendingId"):
            r = h.call("scheduled_cancel", {"sendingId": int(second["apiSendingId"])})
            check("batch 2 is cancelled from the history", "ok" in r, r)
            after = {s["batchIndex"]: s for s in h.ok("send_state")["sendings"]}
            check("batch 2 shows cancelled", after.get(2, {}).get("status") == "cancelled", after.get(2))
            check("the sandbox no longer holds it",
                  all(str(e["SendingId"]) != second["apiSendingId"] for e in h.call("api_scheduled").get("ok", [])))
    h.ok("doc_close")
    h.close()

    # A sending of one request sent now, killed while the sandbox holds its answer: recovered, it
    # takes its id from the sandbox's history, and its results synchronise.
    path = os.path.join(folder, "maintenant.ruvarivedo")
    h = signed_in()
    h.ok("doc_new")
    h.ok("rows_insert", {"rows": [{"email": f"m{i}@exemple.fr"} for i in range(500)], "source": None})
    h.ok("message_set", {"message": {"fromEmail": "demo@rovure.example", "fromName": "Démo", "replyTo": None,
                                      "subject": "Bonjour", "html": "<html><body><p>Bonjour</p></body></html>"}})
    h.ok("doc_save_as", {"path": path})
    base = count()
    session.post("/sandbox/send-faults", {"kind": "delay", "ms": 60000, "count": 1})
    h.start("send", "send_campaign", {"mode": "real", "scheduledAt": None})
    poll(count, lambda c: c["requests"] >= base["requests"] + 1)
    h.kill()
    session.post("/sandbox/send-faults", {"kind": "clear"})
    held = {r["sendingId"] for r in received(base["last"])}
    h = signed_in()
    offered = h.ok("doc_open", {"path": path})
    check("sending killed in flight: the file offers its recovery copy", "recovery" in offered, offered)
    if "recovery" in offered:
        h.ok("work_recover", {"id": offered["recovery"]["id"]})
        row = h.ok("send_state")["sendings"][0]
        check("the sending shows sent with the sandbox's id",
              len(held) == 1 and row["status"] == "sent" and row["apiSendingId"] == str(min(held)),
              {"sandbox": sorted(held), "row": row})
        made = session.post("/sandbox/results-generate", {"sendingId": min(held), "rate": 0.5, "seed": 7})
        refreshed = h.call("results_refresh", {"full": False})
        check("its results synchronise", refreshed.get("ok", {}).get("sendings") == 1 and
              refreshed["ok"].get("added", 0) > 0, {"generated": made, "refresh": str(refreshed)[:300]})
    h.ok("doc_close")
    h.close()
    started = time.monotonic()

    for n in range(ROUNDS):
        mode = ("now", "scheduled", "batches")[n % 3]
        path = os.path.join(folder, f"tour{n}.ruvarivedo")
        # A campaign of its own each round, saved as a new one from the template: a copy of the
        # file would be the same campaign, whose sendings the service already holds.
        h = signed_in()
        h.ok("doc_open", {"path": template})
        h.ok("doc_save_as", {"path": path})
        h.ok("doc_close")
        opened = h.ok("doc_open", {"path": path})
        if "recovery" in opened:
            raise SystemExit(f"round {n}: a fresh file offered a recovery copy")
        at = None
        if mode == "batches":
            h.ok("setting_set", {"key": "batches", "value": {"enabled": True, "size": 5000, "intervalMinutes": 60}})
        elif mode == "scheduled":
            at = (datetime.datetime.now(datetime.timezone.utc) + datetime.timedelta(days=2)).strftime("%Y-%m-%dT%H:%M:%SZ")
        base = count()
        sizes = [2000, 2000, 1000] * 4 if mode == "batches" else [2000] * 10
        k = rng.randrange(len(sizes))
        by_client = rng.random() < 0.5
        h.start("send", "send_campaign", {"mode": "real", "scheduledAt": at})

        def progress_until(ready):
            # The sending's progress as the harness reports it, until `ready` holds or the send ended.
            poll(lambda: (h.call("send_progress")["ok"], "send" in h.pending),
                 lambda t: t[1] or (t[0] is not None and ready(t[0])))

        if k == 0:
            # Before anything reached the sandbox: while preparing, checking or posting the first request.
            phase = rng.choice(("prepare", "check", "send"))
            progress_until(lambda p: p["phase"] in (phase, "send", "finish"))
        elif by_client:
            # Once the harness has recorded k answers.
            progress_until(lambda p: p["done"] >= sum(sizes[:k]))
        else:
            # As soon as the sandbox has recorded k requests: often before their answers arrive.
            poll(count, lambda c: c["requests"] >= base["requests"] + k)
        h.kill()
        poll(count, lambda c: c["running"] == 0)
        moment = f"round {n} ({mode}, k={k}, {'client' if by_client else 'server'})"

        h = signed_in()
        offered = h.ok("doc_open", {"path": path})
        check(f"{moment}: the saved file offers its recovery copy", "recovery" in offered, offered)
        if "recovery" not in offered:
            h.close()
            continue
        h.ok("work_recover", {"id": offered["recovery"]["id"]})
        h.ok("send_state")
        middle = count()
        first = received(base["last"])
        got = [r["email"] for r in first]
        check(f"{moment}: nobody twice before the kill", len(got) == len(set(got)), len(got) - len(set(got)))
        again = h.call("send_campaign", {"mode": "real", "scheduledAt": at})
        second = [r["email"] for r in received(middle["last"])]
        if "error" in again:
            check(f"{moment}: the new send had nobody left or said why",
                  again["error"] == "Aucun destinataire à envoyer avec les filtres actuels.", again)
        overlap = set(got) & set(second)
        check(f"{moment}: the new send reaches only recipients the sandbox never received",
              not overlap and len(second) == len(set(second)), sorted(overlap)[:5])
        marked = marked_emails(path)
        left = everyone - set(got) - set(second)
        check(f"{moment}: everyone else is marked sent by the conservative rule", left <= marked and len(left) <= 2000,
              {"left": len(left), "unmarked": len(left - marked)})
        # Every scheduled sending the sandbox holds is in the history, and can be cancelled from it.
        held = {r["sendingId"] for r in first if r["scheduled"]}
        history = h.ok("send_state")["sendings"]
        cancellable = {int(s["apiSendingId"]) for s in history if s["status"] == "scheduled" and s["apiSendingId"]}
        check(f"{moment}: every scheduled sending held is cancellable", held <= cancellable,
              {"held": sorted(held), "history": [(s["apiSendingId"], s["status"]) for s in history]})
        for sid in sorted(held & cancellable):
            r = h.call("scheduled_cancel", {"sendingId": sid})
            check(f"{moment}: sending {sid} cancelled from the history", "ok" in r, r)
        h.ok("doc_close")
        h.close()
    print(f"kill session: {ROUNDS} rounds in {time.monotonic() - started:.0f} s", flush=True)
finally:
    session.stop()

if failures:
    print(f"kill session (seed {seed}): {len(failures)} check(s) failed", file=sys.stderr)
    for f in failures:
        print("  " + f, file=sys.stderr)
    sys.exit(1)
print("kill session: all checks passed")
PY
