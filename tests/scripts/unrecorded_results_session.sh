#!/usr/bin/env bash
# Sendings of 24,000 recipients (12 requests, each answer held 200 ms by the sandbox) killed after
# request k, as the sandbox records it, as the harness counts its answer, or at a random moment of
# the request after it, with the automatic save on and off, in French and in English: the recovery
# copy is taken, the rest is sent, and then the results page's total and each of its segments, and
# the follow-up to the non-openers, equal what the sandbox received and the reactions it made;
# nobody received twice, nobody marked sent who never received. In every other pair of rounds the
# service cannot be asked at the reopening nor when the rest is sent: the people of the stopped
# batch show as unconfirmed, and once the rest went by a newer sending and the service answers,
# the older batch is settled and its rest sent. Then a request refused by a gateway before it
# reaches the service: its recipients show as unconfirmed, never delivered. One file made once is
# copied for each round.
# RUVARIVEDO_KILL_SEED repeats a run; RUVARIVEDO_UNRECORDED_PARTS picks "kills", "gateway" or both
# (the default); RUVARIVEDO_UNRECORDED_ROUNDS runs only the kill rounds whose name holds each of its
# words (say "client unreachable"), RUVARIVEDO_UNRECORDED_MOMENT gives every round after request k
# that moment ("server" or "client"), and RUVARIVEDO_UNRECORDED_KEEP names a folder that keeps, of
# each round that failed, the user's folder as the kill left it and the file as the checks read it.
# Usage: tests/scripts/unrecorded_results_session.sh BUILD_DIR
set -euo pipefail
export PYTHONPATH="$(cd "$(dirname "$0")" && pwd)${PYTHONPATH:+:$PYTHONPATH}"
build=$(cd "${1:?usage: $0 BUILD_DIR}" && pwd)
exec python3 - "$build" <<'PY'
import json, os, random, shutil, sys, time, urllib.error, urllib.request
from session_lib import HELLO, autosave, checker, marked_emails, poll, sending_session

build = sys.argv[1]
SIZE, REQUEST = 24000, 2000
seed = int(os.environ.get("RUVARIVEDO_KILL_SEED") or random.randrange(1 << 30))
rng = random.Random(seed)
print(f"unrecorded results session: seed {seed}", flush=True)

session = sending_session(build, "unrecorded")
failures = []
check = checker(failures, shown=400)
home = os.path.join(session.root, "user")
folder = os.path.join(home, "home")
everyone = {f"u{i}@exemple.fr" for i in range(SIZE)}


def count():
    return session.get("/sandbox/send-count")


def signed_in(language):
    h = session.harness(home)
    r = h.sign_in()
    if "ok" not in r:
        raise SystemExit(f"sign-in: {r}")
    h.ok("i18n_set", {"locale": language})
    return h


def expected_segments(received, sendings):
    """The results page's segments as the sandbox's own events make them."""
    by_token = {}
    for sid in sendings:
        for e in session.get(f"/sandbox/results-events?sendingId={sid}"):
            by_token.setdefault(e["token"], []).append(e)
    tokens = {r["token"] for r in received}
    opened = clicked = bounced = unsub = complained = 0
    for t in tokens:
        ev = by_token.get(t, [])
        clicks = any(e["type"] == "click" and e["linkType"] not in (0, 2) for e in ev)
        o = clicks or any(e["type"] == "open" for e in ev)
        b = any(e["type"] in ("hardbounce", "softbounce") for e in ev)
        opened += o
        clicked += clicks
        bounced += b
        unsub += any(e["type"] == "unsub" for e in ev)
        complained += any(e["type"] == "complaint" for e in ev)
    unopened = sum(1 for t in tokens if not any(
        e["type"] in ("hardbounce", "softbounce", "open") or (e["type"] == "click" and e["linkType"] not in (0, 2))
        for e in by_token.get(t, [])))
    return {"all": len(tokens), "delivered": len(tokens) - bounced, "opened": opened, "clicked": clicked,
            "unopened": unopened, "unsubscribed": unsub, "complained": complained, "bounced": bounced,
            "unconfirmed": SIZE - len(tokens)}


def sent_or_none_left(reply, language):
    """A sending of the rest went, or had nobody left to send to."""
    return "ok" in reply or reply.get("error") == ("Aucun destinataire à envoyer avec les filtres actuels."
                                                   if language == "fr" else
                                                   "No recipient to send to with the current filters.")


def segments(h):
    return h.ok("results_page", {"segment": "", "sort": "email", "limit": 10})["segments"]


def drain_refusals(path):
    """Takes back the refusals queued for an API path that no call used."""
    while True:
        try:
            urllib.request.urlopen(f"{session.base}/api{path}", timeout=60).read()
        except urllib.error.HTTPError as e:
            if e.code == 503:
                continue
        return


try:
    h = signed_in("fr")
    h.ok("doc_new")
    for start in range(0, SIZE, 6000):
        h.ok("rows_insert", {"rows": [{"email": f"u{i}@exemple.fr"} for i in range(start, start + 6000)], "source": None})
    h.ok("message_set", {"message": HELLO})
    template = os.path.join(folder, "modele.ruvarivedo")
    h.ok("doc_save_as", {"path": template})
    h.ok("doc_close")
    h.close()

    parts = (os.environ.get("RUVARIVEDO_UNRECORDED_PARTS") or "kills gateway").split()
    rounds = []
    moment_asked = os.environ.get("RUVARIVEDO_UNRECORDED_MOMENT")
    for k in (2, 4, 6, 8, 11):
        for save in (True, False):
            chosen = rng.choice(("server", "client"))  # drawn all the same: a seed keeps its other rounds
            rounds.append((k, save, moment_asked or chosen))
    for save in (True, False):
        rounds.append((rng.randrange(1, 12), save, "within"))
    picked = (os.environ.get("RUVARIVEDO_UNRECORDED_ROUNDS") or "").split()
    keep = os.environ.get("RUVARIVEDO_UNRECORDED_KEEP")
    for n, (k, save, moment) in enumerate(rounds if "kills" in parts else []):
        language = ("fr", "en")[n % 2]
        name = f"k={k}, save {'on' if save else 'off'}, {moment}, {language}"
        path = os.path.join(folder, f"tour{n}.ruvarivedo")
        # Once the first answer gave the batch its service id (before it, the batch is looked for on
        # the service as one never answered, and the sending waits for that answer).
        unreachable = (n // 2) % 2 == 1 and k >= 2
        if unreachable:
            name += ", service unreachable at the reopening"
        if not all(word in name for word in picked):
            continue
        failed_before = len(failures)
        shutil.copyfile(template, path)
        h = signed_in(language)
        autosave(h, save)
        h.ok("doc_open", {"path": path})
        base = count()
        session.post("/sandbox/send-faults", {"kind": "delay", "ms": 200, "count": SIZE // REQUEST})
        h.start("send", "send_campaign", {"mode": "real", "scheduledAt": None})
        if moment == "client":
            # Once the harness has the answer of request k (its results perhaps not yet written).
            poll(lambda: (h.call("send_progress")["ok"], "send" in h.pending),
                 lambda t: t[1] or (t[0] is not None and t[0]["done"] >= k * REQUEST))
        else:
            poll(count, lambda c: c["requests"] >= base["requests"] + k)
            if moment == "within":
                # Anywhere in the 200 ms the sandbox holds that answer, or just after it.
                time.sleep(rng.uniform(0, 0.3))
        h.kill()
        poll(count, lambda c: c["running"] == 0)
        session.post("/sandbox/send-faults", {"kind": "clear"})
        if keep:
            at_kill = os.path.join(keep, f"round{n}-at-kill")
            shutil.rmtree(at_kill, ignore_errors=True)
            shutil.copytree(home, at_kill, ignore=shutil.ignore_patterns("tour*.ruvarivedo", "passerelle*"))

        h = signed_in(language)
        offered = h.ok("doc_open", {"path": path})
        check(f"{name}: the file offers its recovery copy", "recovery" in offered, offered)
        if "recovery" not in offered:
            h.close()
            continue
        h.ok("work_recover", {"id": offered["recovery"]["id"]})
        if unreachable:
            # The recovery the reopening runs finds the service unavailable: the batch's people show
            # as unconfirmed; so does the one the sending runs, which then sends the rest.
            session.post("/sandbox/refusals", {"path": "/statistics", "status": 503, "body": "Service indisponible"})
        h.ok("send_state")
        if unreachable:
            before = segments(h)
            check(f"{name}: the service unavailable, the stopped batch's people show as unconfirmed",
                  before["unconfirmed"] > 0, before)
            session.post("/sandbox/refusals", {"path": "/statistics", "status": 503, "body": "Service indisponible"})
        again = h.call("send_campaign", {"mode": "real", "scheduledAt": None})
        check(f"{name}: the rest is sent", sent_or_none_left(again, language), again)
        if unreachable:
            after = segments(h)
            check(f"{name}: the rest sent by a newer sending, the older batch's people still show as unconfirmed",
                  after["unconfirmed"] == before["unconfirmed"] and after["all"] + after["unconfirmed"] == SIZE, after)
            drain_refusals("/statistics")
            # Once the service answers, the older batch is settled: those it received get their
            # rows, those it never got lose their marks, and one more sending reaches them.
            h.ok("send_state")
            last = h.call("send_campaign", {"mode": "real", "scheduledAt": None})
            check(f"{name}: once the service answers, the stopped batch's rest is sent",
                  sent_or_none_left(last, language), last)
        received = session.get(f"/sandbox/send-received?after={base['last']}")
        emails = [r["email"] for r in received]
        sendings = sorted({r["sendingId"] for r in received})
        check(f"{name}: nobody received twice", len(emails) == len(set(emails)), len(emails) - len(set(emails)))
        if not save:
            h.ok("doc_save")  # the file then holds the marks the check reads
        never = marked_emails(path) - set(emails)
        check(f"{name}: everyone received", set(emails) == everyone, len(everyone - set(emails)))
        check(f"{name}: nobody marked sent who never received", not never, sorted(never)[:5])
        for i, sid in enumerate(sendings):
            session.post("/sandbox/results-generate", {"sendingId": sid, "rate": 0.4, "seed": n * 10 + i})
        h.ok("results_refresh", {"full": True})
        h.ok("stats_refresh")
        want = expected_segments(received, sendings)
        page = h.ok("results_page", {"segment": "", "sort": "email", "limit": 10})
        check(f"{name}: the results page's total and segments are what the sandbox received",
              page["segments"] == want and page["total"] == len(set(emails)), {"page": page["segments"], "want": want})
        unopened = h.call("followup_count", {"segments": ["unopened"]})
        check(f"{name}: the follow-up to the non-openers counts everyone not opened",
              unopened.get("ok") == want["unopened"], {"followup": unopened, "want": want["unopened"]})
        h.ok("doc_close")
        h.close()
        if keep and len(failures) == failed_before:
            shutil.rmtree(os.path.join(keep, f"round{n}-at-kill"), ignore_errors=True)
        elif keep:
            shutil.copyfile(path, os.path.join(keep, f"round{n}-checked.ruvarivedo"))
            # Every request the sandbox received in this session: its sending, first recipient and size.
            with open(os.path.join(keep, f"round{n}-received.json"), "w") as out:
                json.dump({"name": name, "seed": seed, "base": base,
                           "requests": [{"sendingId": r["sendingId"], "first": r["body"]["Recipients"][0]["Email"],
                                         "count": len(r["body"]["Recipients"]),
                                         "newSending": r["body"]["Options"].get("NewSending")}
                                        for r in session.get("/sandbox/send-requests")]}, out, indent=1)

    # A gateway refuses a request with 500 before it reaches the service: its recipients keep their
    # mark (the user is told it may have gone), and the results page shows them unconfirmed.
    for n, language in enumerate(("fr", "en") if "gateway" in parts else ()):
        path = os.path.join(folder, f"passerelle{n}.ruvarivedo")
        shutil.copyfile(template, path)
        h = signed_in(language)
        autosave(h, True)  # the file then holds the marks the check reads
        h.ok("doc_open", {"path": path})
        base = count()
        session.post("/sandbox/send-faults", {"kind": "hold", "ms": 60000, "count": 2})
        h.start("send", "send_campaign", {"mode": "real", "scheduledAt": None})
        for i in range(2):
            poll(count, lambda c: c["requests"] >= base["requests"] + i + 1)
            if i == 1:
                # The third request is answered by the gateway, the service never sees it.
                session.post("/sandbox/refusals", {"path": "/send", "status": 500, "body": "Bad gateway"})
            session.post("/sandbox/send-release", {})
        ended = h.wait("send")
        session.post("/sandbox/send-faults", {"kind": "clear"})
        received = session.get(f"/sandbox/send-received?after={base['last']}")
        emails = {r["email"] for r in received}
        marked = marked_emails(path)
        page = {"segments": segments(h)}
        name = f"gateway 500, {language}"
        check(f"{name}: the sending stopped at the third request", len(emails) == 2 * REQUEST, {"sent": len(emails), "reply": ended})
        check(f"{name}: the refused request's recipients stay marked", len(marked - emails) == REQUEST, len(marked - emails))
        check(f"{name}: the page counts them unconfirmed, not delivered",
              page["segments"]["all"] == len(emails) and page["segments"]["delivered"] == len(emails) and
              page["segments"]["unconfirmed"] == REQUEST, page["segments"])
        h.ok("doc_close")
        h.close()
finally:
    session.stop()

if failures:
    print(f"unrecorded results session (seed {seed}): {len(failures)} check(s) failed", file=sys.stderr)
    for f in failures:
        print("  " + f, file=sys.stderr)
    sys.exit(1)
print("unrecorded results session: all checks passed")
PY
