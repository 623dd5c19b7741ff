#!/usr/bin/env bash
# Two instances (two homes, one account) on one campaign file of 300 recipients against the
# sandbox, in every order in which two people open, send, close and reopen it, with the automatic
# save on or off, the same file reached through a linked folder, and two computers that share one
# home folder; an instance killed with the file open, during its sending or after it, and a
# colleague who follows the refusal's own words; the Cloud copy of a campaign and its file; copies
# of one model, a colleague's copy, a sending closed unsaved, a follow-up and a scheduled sending
# from a copy. A sending the service holds and the file does not know is asked about, never turned
# into marks: in each order nobody is reached twice, and nobody counts as sent in the saved file
# whom the sandbox never received. Each answer of the question is walked. The orders of the
# question run again in English (the names the service keeps never follow the interface's
# language), and a file a colleague sent under a name stamped in English by an earlier version is
# asked about too. Two copies that start at the same instant race several times, their look-ups
# released together or 50 ms apart: exactly one goes on.
# Usage: tests/scripts/one_file_orders_session.sh BUILD_DIR
set -euo pipefail
export PYTHONPATH="$(cd "$(dirname "$0")" && pwd)${PYTHONPATH:+:$PYTHONPATH}"
build=$(cd "${1:?usage: $0 BUILD_DIR}" && pwd)
exec python3 - "$build" <<'PY'
import os, shutil, sqlite3, sys, time
from session_lib import HELLO, sending_session, autosave, checker

build = sys.argv[1]
SIZE = 300
# Three requests (two whole ones and 100), for the moments between the answer of one and the next.
LONG = 4100
REQUEST = 2000
session = sending_session(build, "one-file-orders")
failures = []
check = checker(failures)
message = HELLO
REAL = {"mode": "real", "scheduledAt": None}
NOBODY_LEFT = "Aucun destinataire à envoyer avec les filtres actuels."
REOPEN = "fermez-la et rouvrez-la ici"
STOPPED = "s'est arrêtée sans le rendre"
ASKED = "Le service tient un envoi de « "
# What the French checks look for, as the English interface words it.
ENGLISH = {NOBODY_LEFT: "No recipient to send to with the current filters.",
           ASKED: "The service holds a sending of “"}
RACE_STOP = {"fr": "a commencé en même temps", "en": "started at the same time"}


signed_in = session.signed_in


def campaign(maker, order, size=SIZE):
    return session.shared_campaign(maker, f"offre{order}", [f"o{order}-{i}@exemple.fr" for i in range(size)], message)


def real_sendings(path):
    db = sqlite3.connect(f"file:{path}?mode=ro", uri=True)
    got = db.execute("SELECT COUNT(*) FROM sendings WHERE kind = 'real'").fetchone()[0]
    db.close()
    return got


def sent_ok(reply):
    return reply.get("ok", {}).get("result", {}).get("ok")


def refused_naming(what, reply, other):
    check(what, "ok" not in reply and other in reply.get("error", ""), reply)


def warned_naming(what, info, other):
    check(what, other in (info.get("warning") or ""), info.get("warning"))


def exactly_once(order, base, size=SIZE):
    emails = [r["email"] for r in session.get(f"/sandbox/send-received?after={base['last']}") if not r["scheduled"]]
    expected = {f"o{order}-{i}@exemple.fr" for i in range(size)}
    check(f"order {order}: the sandbox received each address exactly once",
          len(emails) == size and set(emails) == expected, {"received": len(emails), "distinct": len(set(emails))})
    if order in files:
        nobody_twice_nobody_lost(f"order {order}", base, f"o{order}-", [files[order]])


def received(base, prefix):
    """The addresses of `prefix` the sandbox received since `base`, scheduled ones included, with repeats."""
    return [r["email"] for r in session.get(f"/sandbox/send-received?after={base['last']}")
            if r["email"].startswith(prefix)]


def counted_as_sent(path):
    """The addresses the saved file counts as sent: marked, or accepted by one of its real sendings."""
    db = sqlite3.connect(f"file:{path}?mode=ro", uri=True)
    got = {e for (e,) in db.execute(
        "SELECT email FROM recipients WHERE sent_marked_at IS NOT NULL OR token IN (SELECT r.token FROM "
        "sending_recipients r JOIN sendings s ON s.id = r.sending_id WHERE s.kind = 'real' AND r.result = 'ok')")}
    db.close()
    return got


def nobody_twice_nobody_lost(what, base, prefix, paths, twice=0):
    """Both counts of an order: the addresses received twice (or more) and, in each saved file of
    `paths`, the recipients it counts as sent whom the sandbox never received."""
    got = received(base, prefix)
    doubled = sorted({e for e in got if got.count(e) > 1})
    lost = sorted(set().union(*(counted_as_sent(p) for p in paths)) - set(got)) if paths else []
    print(f"  {what}: received twice {len(doubled)}, counted sent but never received {len(lost)}")
    check(f"{what}: received twice {twice}", len(doubled) == twice, doubled[:5])
    check(f"{what}: nobody counted as sent whom the sandbox never received", not lost, lost[:5])


def asked(what, reply, count, lang="fr"):
    """The sending stopped on the question: nothing posted, the service's count said."""
    said = reply.get("error", "")
    start, counted = (ASKED, f" à {count} destinataire") if lang == "fr" else (ENGLISH[ASKED], f" to {count} recipient")
    check(f"{what}: the sending stops on the question, naming the service's count",
          "ok" not in reply and start in said and counted in said, reply)


def nobody_left(reply, lang="fr"):
    return reply.get("error") == (NOBODY_LEFT if lang == "fr" else ENGLISH[NOBODY_LEFT])


def speaking(h, lang):
    """`h`, its interface in `lang`."""
    h.ok("i18n_set", {"locale": lang})
    return h


def sending_held(h, base):
    """`h` starts its sending, whose request the service holds until released."""
    session.post("/sandbox/send-faults", {"kind": "hold", "ms": 300000, "count": 1})
    h.start("a-send", "send_campaign", REAL)
    wait_for("A's request to be held by the service",
             lambda: (lambda c: c["requests"] > base["requests"] and c["running"] > 0)(session.get("/sandbox/send-count")))


def killed_at(h, moment, base):
    """`h` starts its sending and is killed at `moment`: "before" its first request (confirmed and
    looked up on the service, its /user held there while it prepares), "between" the answer of its
    first request and that answer's write (the second request is held at the service while the
    first answer waits in the batch's log for the batch's end)."""
    if moment == "before":
        session.post("/sandbox/holds", {"path": "/user", "count": 1})
        h.start("a-send", "send_campaign", REAL)
        wait_for("A's /user to be held", lambda: session.get("/sandbox/holds")["waiting"] > 0)
    else:
        session.post("/sandbox/send-faults", {"kind": "delay", "ms": 0, "count": 1})
        session.post("/sandbox/send-faults", {"kind": "hold", "ms": 300000, "count": 1})
        h.start("a-send", "send_campaign", REAL)
        wait_for("A's second request to be held by the service",
                 lambda: (lambda c: c["requests"] >= base["requests"] + 2 and c["running"] > 0)(
                     session.get("/sandbox/send-count")))
    h.kill()
    session.post("/sandbox/holds/release", {})
    session.post("/sandbox/send-release", {})
    wait_for("A's requests to be over at the service", lambda: session.get("/sandbox/send-count")["running"] == 0)


def recovery_sends_the_rest(order, path, left):
    """The killed instance's recovery copy sends once to the `left` its sending did not reach."""
    h = signed_in("Marc")
    copies = [o for o in h.ok("work_orphans") if o["fileName"] == os.path.basename(path)]
    if copies:
        h.ok("work_recover", {"id": copies[0]["id"]})
    else:
        h.ok("doc_open", {"path": path})  # saved at the end of its sending: nothing left to recover
    reply = h.call("send_campaign", REAL)
    check(f"order {order}: the recovery copy sends to the {left} its sending did not reach",
          reply.get("error") == NOBODY_LEFT if left == 0 else sent_ok(reply) == left, reply)
    h.ok("doc_save")
    h.ok("doc_close")
    return h


def mark_sent(h, ids):
    h.ok("rows_set_sent", {"target": {"kind": "ids", "ids": ids}, "sent": True})


def wait_for(what, test, seconds=120):
    deadline = time.monotonic() + seconds
    while not test():
        if time.monotonic() > deadline:
            raise SystemExit(f"waited in vain for {what}")
        time.sleep(0.05)


def colleague_sends(h, path):
    """`h` sends from `path` as its user would: refused until it closes and reopens the file, it
    does so once, then sends again. Its replies to the sendings."""
    replies = [h.call("send_campaign", REAL)]
    if REOPEN in replies[-1].get("error", ""):
        h.ok("doc_close")
        h.ok("doc_open", {"path": path})
        replies.append(h.call("send_campaign", REAL))
    return replies


def posted_nothing_and_said_why(what, replies):
    check(f"{what}: the colleague's sending posts nothing and asks about the other's on the service",
          all("ok" not in r for r in replies) and ASKED in replies[-1].get("error", ""), replies)


def stopped_named(what, info, other):
    warning = info.get("warning") or ""
    check(what, STOPPED in warning and other in warning, warning)


def colleague_partial_copy(order, a, b, lang):
    """A colleague (`b`) sends to one row from a copy of `a`'s file taken before its first
    sending; the original then asks, the user marks that row by hand, and the rest goes once."""
    files[order] = campaign(a, order)
    copy = os.path.join(session.root, "collegue", f"offre{order}.ruvarivedo")
    shutil.copyfile(files[order], copy)
    base = session.get("/sandbox/send-count")
    b.ok("doc_open", {"path": copy})
    b.ok("filters_set", {"filters": {**b.ok("send_state")["filters"], "limit": 1}})
    check(f"order {order}: the colleague's copy sends to one row", sent_ok(b.call("send_campaign", REAL)) == 1)
    b.ok("doc_close")
    a.ok("doc_open", {"path": files[order]})
    asked(f"order {order}", a.call("send_campaign", REAL), 1, lang)
    nobody_twice_nobody_lost(f"order {order} (the question stands, {lang})", base, f"o{order}-", [files[order], copy])
    a.ok("send_elsewhere_answer", {"choice": "marked"})
    mark_sent(a, [1])
    check(f"order {order}: the rest goes", sent_ok(a.call("send_campaign", REAL)) == SIZE - 1)
    a.ok("doc_close")
    exactly_once(order, base)
    nobody_twice_nobody_lost(f"order {order} (colleague's partial copy, {lang})", base, f"o{order}-",
                             [files[order], copy])


def unsaved_sending_then_new_rows(order, a, lang):
    """`a` sends with the automatic save off and closes without saving; three new rows, then the
    next sending asks, the five are marked by hand and the three new ones get it once."""
    autosave(a, False)
    prefix = f"o{order}-"
    files[order] = session.shared_campaign(a, f"offre{order}", [f"{prefix}{i}@exemple.fr" for i in range(5)], message)
    base = session.get("/sandbox/send-count")
    a.ok("doc_open", {"path": files[order]})
    check(f"order {order}: A sends to its 5", sent_ok(a.call("send_campaign", REAL)) == 5)
    a.ok("doc_close")
    a.ok("doc_open", {"path": files[order]})
    a.ok("rows_insert", {"rows": [{"email": f"{prefix}new-{i}@exemple.fr"} for i in range(3)], "source": None})
    asked(f"order {order}", a.call("send_campaign", REAL), 5, lang)
    a.ok("send_elsewhere_answer", {"choice": "marked"})
    mark_sent(a, [1, 2, 3, 4, 5])
    check(f"order {order}: the three new rows get it", sent_ok(a.call("send_campaign", REAL)) == 3)
    a.ok("doc_save")
    a.ok("doc_close")
    nobody_twice_nobody_lost(f"order {order} (unsaved sending, then new rows, {lang})", base, prefix, [files[order]])
    check(f"order {order}: all eight reached", len(set(received(base, prefix))) == 8)


def reopened_file_offers_its_recovery_copy(order, a, lang):
    """`a`, its automatic save off, is killed during its held request and reopens the saved file
    rather than its recovery copy: the question offers the copy, which knows, and takes it. The
    new instance of `a`."""
    autosave(a, False)
    files[order] = campaign(a, order)
    base = session.get("/sandbox/send-count")
    a.ok("doc_open", {"path": files[order]})
    sending_held(a, base)
    a.kill()
    session.post("/sandbox/send-release", {})
    wait_for("A's request to be over at the service", lambda: session.get("/sandbox/send-count")["running"] == 0)
    a = speaking(signed_in("Marc"), lang)
    a.ok("doc_open_older", {"path": files[order]})
    asked(f"order {order}", a.call("send_campaign", REAL), SIZE, lang)
    question = a.ok("send_state")["elsewhere"]
    check(f"order {order}: the question offers this computer's recovery copy", bool(question.get("recoveryCopy")),
          question)
    a.ok("work_recover", {"id": question["recoveryCopy"]})
    again = a.call("send_campaign", REAL)
    check(f"order {order}: the recovery copy has nobody left", nobody_left(again, lang), again)
    a.ok("doc_save")
    a.ok("doc_close")
    exactly_once(order, base)
    return a


def two_copies_race(order, gap_ms, lang):
    """Two copies of a campaign once sent, by two people, start their sendings at once; the
    service answers their look-ups together (`gap_ms` 0) or one `gap_ms` after the other."""
    a, b = speaking(signed_in("Marc"), lang), speaking(signed_in("Claire"), lang)
    autosave(a, True)
    autosave(b, True)
    prefix = f"o{order}-"
    size = REQUEST + 100
    path = session.shared_campaign(a, f"offre{order}", [f"{prefix}{i}@exemple.fr" for i in range(size)], message)
    a.ok("doc_open", {"path": path})
    filters = a.ok("send_state")["filters"]
    a.ok("filters_set", {"filters": {**filters, "limit": 1}})
    base = session.get("/sandbox/send-count")
    check(f"order {order}: the campaign first sends to one row", sent_ok(a.call("send_campaign", REAL)) == 1)
    a.ok("filters_set", {"filters": filters})
    a.ok("doc_save")
    copy = os.path.join(session.root, "collegue", f"offre{order}.ruvarivedo")
    os.makedirs(os.path.dirname(copy), exist_ok=True)
    shutil.copyfile(path, copy)
    b.ok("doc_open", {"path": copy})
    session.post("/sandbox/holds", {"path": "/history", "count": 2})
    a.start("race", "send_campaign", REAL)
    b.start("race", "send_campaign", REAL)
    wait_for("both look-ups to be held", lambda: session.get("/sandbox/holds")["waiting"] == 2)
    if gap_ms:
        session.post("/sandbox/holds/release", {"count": 1})
        time.sleep(gap_ms / 1000)  # the gap itself, not a wait for a state
    session.post("/sandbox/holds/release", {})
    replies = [a.wait("race"), b.wait("race")]
    said = [r.get("ok", {}).get("result", {}).get("error") or r.get("error") or "" for r in replies]
    got = received(base, prefix)
    doubled = {e for e in got if got.count(e) > 1}
    lost = (counted_as_sent(path) | counted_as_sent(copy)) - set(got)
    unreached = {f"{prefix}{i}@exemple.fr" for i in range(size)} - set(got)
    stopped = [e for e in said if RACE_STOP[lang] in e]
    what = f"order {order} (two copies at the same instant, {gap_ms} ms apart, {lang})"
    print(f"  {what}: received twice {len(doubled)}, counted sent but never received {len(lost)}, "
          f"reached by neither {len(unreached)}, copies stopped {len(stopped)}")
    check(f"{what}: at most one request's worth is received twice", len(doubled) <= REQUEST, len(doubled))
    check(f"{what}: nobody counted as sent whom the sandbox never received", not lost, sorted(lost)[:5])
    check(f"{what}: everyone is reached", not unreached, sorted(unreached)[:5])
    check(f"{what}: exactly one copy stops and says why", len(stopped) == 1, said)
    history = [e for p in (path, copy) for (e,) in sqlite3.connect(f"file:{p}?mode=ro", uri=True).execute(
        "SELECT error FROM sendings WHERE error LIKE ?", (f"%{RACE_STOP[lang]}%",))]
    check(f"{what}: the stop is in the history", len(history) == 1, said)
    a.ok("doc_close")
    b.ok("doc_close")
    a.close()
    b.close()


def english_orders():
    """The orders of the question again, in English: the unsaved sending, the crash with the
    automatic save off then the saved file, the colleague's copy, a colleague's copy that sent
    under a name stamped in English by an earlier version, and the race of two copies."""
    a, b = speaking(signed_in("Marc"), "en"), speaking(signed_in("Claire"), "en")
    colleague = os.path.join(session.root, "collegue")
    os.makedirs(colleague, exist_ok=True)

    # 31. A sending closed without saving, then three new rows (order 12).
    unsaved_sending_then_new_rows(31, a, "en")
    # 32. Killed during its held request with the automatic save off, A reopens the saved file
    # (order 16).
    a = reopened_file_offers_its_recovery_copy(32, a, "en")
    # 33. A colleague's copy taken before the first sending sends to one row (order 11).
    autosave(a, True)
    autosave(b, True)
    colleague_partial_copy(33, a, b, "en")

    # 34. A colleague's copy sent under the name an earlier version stamped in English: the
    # original, which never stored a name, asks about it.
    files[34] = campaign(a, 34)
    copy = os.path.join(colleague, "offre34.ruvarivedo")
    shutil.copyfile(files[34], copy)
    db = sqlite3.connect(copy)
    db.execute("INSERT OR REPLACE INTO settings (key, value) VALUES ('trackingCampaignName', ?)",
               ('"offre34 - ' + time.strftime("%Y-%m-%d %H:%M", time.gmtime()) + '"',))
    db.commit()
    db.close()
    base = session.get("/sandbox/send-count")
    b.ok("doc_open", {"path": copy})
    check("order 34: the colleague's copy sends to everyone", sent_ok(b.call("send_campaign", REAL)) == SIZE)
    b.ok("doc_close")
    a.ok("doc_open", {"path": files[34]})
    asked("order 34", a.call("send_campaign", REAL), SIZE, "en")
    a.ok("doc_close")
    exactly_once(34, base)
    a.close()
    b.close()

    # 35. The race of two copies (order 22).
    for run, gap in enumerate((0, 50)):
        two_copies_race(f"35.{run + 1}", gap, "en")


try:
    os.makedirs(os.path.join(session.root, "partage"))
    a, b = signed_in("Marc"), signed_in("Claire")
    files = {order: campaign(a, order) for order in range(1, 7)}

    # 1. A sends with the automatic save off; B opens (warned) and sends at once.
    autosave(a, False)
    base = session.get("/sandbox/send-count")
    a.ok("doc_open", {"path": files[1]})
    check("order 1: A sends to everyone", sent_ok(a.call("send_campaign", REAL)) == SIZE)
    warned_naming("order 1: B is warned at its open, naming A", b.ok("doc_open", {"path": files[1]}), "Marc")
    refused_naming("order 1: B's sending is refused, naming A", b.call("send_campaign", REAL), "Marc")
    exactly_once(1, base)
    b.ok("doc_close")
    a.ok("doc_close")

    # 2. The same, but B closes the file and reopens it before sending: the lock went back to A.
    base = session.get("/sandbox/send-count")
    a.ok("doc_open", {"path": files[2]})
    check("order 2: A sends to everyone", sent_ok(a.call("send_campaign", REAL)) == SIZE)
    warned_naming("order 2: B is warned at its open", b.ok("doc_open", {"path": files[2]}), "Marc")
    b.ok("doc_close")
    warned_naming("order 2: reopened, B is warned again", b.ok("doc_open", {"path": files[2]}), "Marc")
    refused_naming("order 2: B's sending after its reopening is refused, naming A", b.call("send_campaign", REAL),
                   "Marc")
    exactly_once(2, base)
    b.ok("doc_close")
    a.ok("doc_close")

    # 3. A has the file open; B opens it, tries to send with the automatic save off, closes
    # without saving; A sends.
    autosave(b, False)
    base = session.get("/sandbox/send-count")
    a.ok("doc_open", {"path": files[3]})
    warned_naming("order 3: B is warned at its open", b.ok("doc_open", {"path": files[3]}), "Marc")
    refused_naming("order 3: B's sending is refused, naming A", b.call("send_campaign", REAL), "Marc")
    b.ok("doc_close")
    check("order 3: once B has gone, A sends to everyone", sent_ok(a.call("send_campaign", REAL)) == SIZE)
    exactly_once(3, base)
    a.ok("doc_close")

    # 4. With the automatic save on: A's sending is running; B opens the file during it and sends.
    autosave(a, True)
    autosave(b, True)
    base = session.get("/sandbox/send-count")
    a.ok("doc_open", {"path": files[4]})
    sending_held(a, base)
    warned_naming("order 4: B, opening during A's sending, is warned", b.ok("doc_open", {"path": files[4]}), "Marc")
    refused_naming("order 4: B's sending during A's is refused, naming A", b.call("send_campaign", REAL), "Marc")
    session.post("/sandbox/send-release", {})
    check("order 4: A's sending reaches everyone", sent_ok(a.wait("a-send")) == SIZE)
    b.ok("doc_close")
    a.ok("doc_close")
    b.ok("doc_open", {"path": files[4]})
    check("order 4: reopened alone, B has nobody left to send to", b.call("send_campaign", REAL).get("error") == NOBODY_LEFT)
    exactly_once(4, base)
    b.ok("doc_close")

    # 5. B's sending is saved in the file; A, who opened before that save, saves the file through a
    # linked folder, and saves it as itself through that folder.
    autosave(b, False)
    base = session.get("/sandbox/send-count")
    linked = os.path.join(session.root, "lien")
    os.symlink(os.path.join(session.root, "partage"), linked)
    through_link = os.path.join(linked, os.path.basename(files[5]))
    b.ok("doc_open", {"path": files[5]})
    check("order 5: B sends to everyone", sent_ok(b.call("send_campaign", REAL)) == SIZE)
    warned_naming("order 5: A is warned at its open", a.ok("doc_open", {"path": files[5]}), "Claire")
    b.ok("doc_save")
    a.ok("rows_insert", {"rows": [{"email": "nouveau@exemple.fr"}], "source": None})
    saved = a.call("doc_save", {"path": through_link})
    check("order 5: A's save through the linked folder is refused", "error" in saved and "1 envoi" in saved["error"],
          saved)
    saved_as = a.call("doc_save_as", {"path": through_link})
    check("order 5: A's save-as onto its own file through the link is refused",
          "error" in saved_as and "1 envoi" in saved_as["error"], saved_as)
    check("order 5: the file keeps B's sending", real_sendings(files[5]) == 1)
    refused_naming("order 5: A's sending is refused, naming B", a.call("send_campaign", REAL), "Claire")
    a.ok("doc_close")
    b.ok("doc_close")
    a.ok("doc_open", {"path": files[5]})
    check("order 5: the next to open it has nobody left to send to",
          a.call("send_campaign", REAL).get("error") == NOBODY_LEFT)
    exactly_once(5, base)
    a.ok("doc_close")
    a.close()
    b.close()

    # 6. Two computers sharing one home folder: the same user, the same workstation file.
    hosts = []
    for i, digits in enumerate(("1" * 32, "2" * 32)):
        hosts.append(os.path.join(session.root, f"machine-id-{i}"))
        with open(hosts[-1], "w") as f:
            f.write(digits + "\n")
    home = os.path.join(session.root, "reseau")
    first = signed_in("Marc", home, hosts[0])
    second = signed_in("Marc", home, hosts[1])
    autosave(first, False)
    base = session.get("/sandbox/send-count")
    check("order 6: the first computer opens without a warning",
          not first.ok("doc_open", {"path": files[6]}).get("warning"))
    check("order 6: the first computer sends to everyone", sent_ok(first.call("send_campaign", REAL)) == SIZE)
    warned_naming("order 6: the second computer is warned", second.ok("doc_open", {"path": files[6]}), "Marc")
    refused_naming("order 6: the second computer's sending is refused", second.call("send_campaign", REAL), "Marc")
    second.ok("doc_close")
    second.ok("doc_open", {"path": files[6]})
    refused_naming("order 6: reopened, it is still refused", second.call("send_campaign", REAL), "Marc")
    exactly_once(6, base)
    second.ok("doc_close")
    first.ok("doc_close")
    first.close()
    second.close()

    # 7. With the automatic save on, A is killed while its request is held at the service; B, who
    # opened the file during it and was refused, closes and reopens it as told, then sends.
    a, b = signed_in("Marc"), signed_in("Claire")
    autosave(a, True)
    autosave(b, True)
    files[7] = campaign(a, 7)
    base = session.get("/sandbox/send-count")
    a.ok("doc_open", {"path": files[7]})
    sending_held(a, base)
    warned_naming("order 7: B, opening during A's sending, is warned", b.ok("doc_open", {"path": files[7]}), "Marc")
    a.kill()
    session.post("/sandbox/send-release", {})
    wait_for("A's request to be over at the service", lambda: session.get("/sandbox/send-count")["running"] == 0)
    first = b.call("send_campaign", REAL)
    check("order 7: B's sending is refused until it reopens the file", REOPEN in first.get("error", ""), first)
    b.ok("doc_close")
    stopped_named("order 7: reopened, B is told that A stopped with the file open", b.ok("doc_open", {"path": files[7]}),
                  "Marc")
    posted_nothing_and_said_why("order 7", [b.call("send_campaign", REAL)])
    check("order 7: B's file marks nobody", b.ok("send_state")["selection"]["alreadySent"] == 0)
    exactly_once(7, base)
    b.ok("doc_close")
    # A's recovery copy knows who its sending reached: it has nobody left, asking nothing.
    a = signed_in("Marc")
    copies = [o for o in a.ok("work_orphans") if o["fileName"] == "offre7.ruvarivedo"]
    check("order 7: A finds its recovery copy", len(copies) == 1, copies)
    a.ok("work_recover", {"id": copies[0]["id"]})
    again = a.call("send_campaign", REAL)
    check("order 7: the recovery copy sends to nobody again", again.get("error") == NOBODY_LEFT, again)
    a.ok("doc_save")
    exactly_once(7, base)
    a.ok("doc_close")

    # 8. With the automatic save off, A sends to everyone and is killed; B opens the file and sends.
    a = signed_in("Marc")
    autosave(a, False)
    files[8] = campaign(a, 8)
    base = session.get("/sandbox/send-count")
    a.ok("doc_open", {"path": files[8]})
    check("order 8: A sends to everyone", sent_ok(a.call("send_campaign", REAL)) == SIZE)
    a.kill()
    stopped_named("order 8: B is told at its opening that A stopped with the file open",
                  b.ok("doc_open", {"path": files[8]}), "Marc")
    posted_nothing_and_said_why("order 8", colleague_sends(b, files[8]))
    # B knows from A that everyone got it: the answer "marked by hand", then every row marked.
    b.ok("send_elsewhere_answer", {"choice": "marked"})
    mark_sent(b, list(range(1, SIZE + 1)))
    b.ok("doc_save")
    b.ok("doc_close")
    b.ok("doc_open", {"path": files[8]})
    again = b.call("send_campaign", REAL)
    check("order 8: saved and reopened, B has nobody left to send to", again.get("error") == NOBODY_LEFT, again)
    exactly_once(8, base)
    b.ok("doc_close")

    # 9. A campaign saved to the Cloud, then on this computer: one campaign in two places. A sends
    # from the Cloud copy while B has the file open; B sends.
    a = signed_in("Marc")
    autosave(a, True)
    a.ok("doc_new")
    a.ok("rows_insert", {"rows": [{"email": f"o9-{i}@exemple.fr"} for i in range(SIZE)], "source": None})
    a.ok("message_set", {"message": message})
    a.ok("doc_save_as_cloud", {"path": "/", "name": "offre9", "overwrite": False})
    files[9] = os.path.join(session.root, "partage", "offre9.ruvarivedo")
    a.ok("doc_save_as", {"path": files[9]})
    a.ok("doc_close")
    base = session.get("/sandbox/send-count")
    a.ok("doc_open_cloud", {"path": "/", "name": "offre9.ruvarivedo"})
    check("order 9: B opens the file without a warning", not b.ok("doc_open", {"path": files[9]}).get("warning"))
    check("order 9: A sends from the Cloud copy to everyone", sent_ok(a.call("send_campaign", REAL)) == SIZE)
    posted_nothing_and_said_why("order 9", colleague_sends(b, files[9]))
    exactly_once(9, base)
    a.ok("doc_close")
    b.ok("doc_close")
    a.close()
    b.close()

    # 10. One model copied in the file manager to two campaigns before either is sent: each sends
    # to its own recipients, asking nothing.
    a = signed_in("Marc")
    autosave(a, True)
    model = session.shared_campaign(a, "modele", [], message)
    months = {}
    for month, n in (("janvier", 5), ("fevrier", 7)):
        months[month] = os.path.join(session.root, "partage", month + ".ruvarivedo")
        shutil.copyfile(model, months[month])
    base = session.get("/sandbox/send-count")
    for month, n in (("janvier", 5), ("fevrier", 7)):
        a.ok("doc_open", {"path": months[month]})
        a.ok("rows_insert", {"rows": [{"email": f"o10-{month}-{i}@exemple.fr"} for i in range(n)], "source": None})
        check(f"order 10: {month} sends to its {n}", sent_ok(a.call("send_campaign", REAL)) == n)
        a.ok("doc_close")
    nobody_twice_nobody_lost("order 10 (copies of one model)", base, "o10-", list(months.values()))
    check("order 10: each sent to its own", len(received(base, "o10-")) == 12)

    # 11. A colleague's copy of the file, taken before its first sending, sends to one row; the
    # original then asks, the user marks that row by hand, and the rest goes once.
    colleague = os.path.join(session.root, "collegue")
    os.makedirs(colleague)
    b = signed_in("Claire")
    autosave(b, True)
    colleague_partial_copy(11, a, b, "fr")

    # 12. A sending closed without saving, then three new rows: the next sending asks; marked by
    # hand, the three new ones get it once.
    unsaved_sending_then_new_rows(12, a, "fr")

    # 13. Another campaign of the same title in another folder, never sent: asked about the first
    # one's sending, the user sends anyway, to its own recipients.
    autosave(a, True)
    files[13] = session.shared_campaign(a, "offre13", [f"o13-{i}@exemple.fr" for i in range(4)], message)
    other13 = os.path.join(colleague, "offre13.ruvarivedo")
    b.ok("doc_new")
    b.ok("rows_insert", {"rows": [{"email": f"o13-b{i}@exemple.fr"} for i in range(6)], "source": None})
    b.ok("message_set", {"message": message})
    b.ok("doc_save_as", {"path": other13})
    b.ok("doc_close")
    base = session.get("/sandbox/send-count")
    a.ok("doc_open", {"path": files[13]})
    check("order 13: the first sends to its 4", sent_ok(a.call("send_campaign", REAL)) == 4)
    a.ok("doc_close")
    b.ok("doc_open", {"path": other13})
    asked("order 13", b.call("send_campaign", REAL), 4)
    answered = b.ok("send_elsewhere_answer", {"choice": "send"})
    check("order 13: the service's sending is in the history with the choice",
          any((s.get("error") or "").endswith("envoyé quand même") for s in answered["send"]["sendings"]), answered)
    check("order 13: sent anyway, to its own 6", sent_ok(b.call("send_campaign", REAL)) == 6)
    b.ok("doc_close")
    nobody_twice_nobody_lost("order 13 (same title, sent anyway)", base, "o13-", [files[13], other13])

    # 14. A follow-up keeps the campaign's name and sends to the unopened without asking.
    files[14] = session.shared_campaign(a, "offre14", [f"o14-{i}@exemple.fr" for i in range(6)], message)
    a.ok("doc_open", {"path": files[14]})
    check("order 14: the campaign sends to its 6", sent_ok(a.call("send_campaign", REAL)) == 6)
    base = session.get("/sandbox/send-count")
    a.ok("followup_create", {"segments": ["unopened"], "keepMessage": True})
    check("order 14: the follow-up sends to the 6 unopened, asking nothing",
          sent_ok(a.call("send_campaign", REAL)) == 6)
    names = {r["body"]["Options"]["CampaignName"] for r in session.get("/sandbox/send-requests")
             if any(x.get("Email", "").startswith("o14-") for x in r["body"].get("Recipients", []))}
    check("order 14: the follow-up sent under the campaign's name, without a code",
          len(names) == 1 and "#" not in next(iter(names)), names)
    again = a.call("send_campaign", REAL)
    check("order 14: the follow-up has nobody left", again.get("error") == NOBODY_LEFT, again)
    a.ok("doc_close")
    nobody_twice_nobody_lost("order 14 (the follow-up)", base, "o14-", [])

    # 15. A scheduled sending from a colleague's copy: the original's sending asks about it, posts
    # nothing and marks nobody.
    files[15] = session.shared_campaign(a, "offre15", [f"o15-{i}@exemple.fr" for i in range(6)], message)
    copy15 = os.path.join(colleague, "offre15.ruvarivedo")
    shutil.copyfile(files[15], copy15)
    base = session.get("/sandbox/send-count")
    b.ok("doc_open", {"path": copy15})
    tomorrow = time.strftime("%Y-%m-%dT%H:%M:00Z", time.gmtime(time.time() + 26 * 3600))
    scheduled = b.call("send_campaign", {"mode": "real", "scheduledAt": tomorrow})
    check("order 15: the copy schedules its sending", sent_ok(scheduled) == 6, scheduled)
    b.ok("doc_close")
    a.ok("doc_open", {"path": files[15]})
    asked("order 15", a.call("send_campaign", REAL), 6)
    check("order 15: the question names the scheduled sending",
          a.ok("send_state")["elsewhere"]["sendings"][0]["scheduled"] is True)
    a.ok("doc_save")
    a.ok("doc_close")
    nobody_twice_nobody_lost("order 15 (scheduled from a copy)", base, "o15-", [files[15], copy15])

    # 16. Killed during its held request with the automatic save off, A reopens the file itself
    # rather than its recovery copy: the question offers the copy, which knows, and takes it.
    reopened_file_offers_its_recovery_copy(16, a, "fr").close()
    b.close()
    # 17-21. A is killed at each moment of its sending, with the automatic save on and off: the
    # saved file counts nobody as sent whom the service did not receive, and its recovery copy then
    # reaches the rest once.
    for order, moment, save in ((17, "before", True), (18, "before", False), (19, "between", True),
                                (20, "between", False), (21, "after", True)):
        size = LONG if moment == "between" else SIZE
        a = signed_in("Marc")
        autosave(a, save)
        files[order] = campaign(a, order, size)
        base = session.get("/sandbox/send-count")
        a.ok("doc_open", {"path": files[order]})
        if moment == "after":
            check(f"order {order}: A sends to everyone", sent_ok(a.call("send_campaign", REAL)) == size)
            a.kill()
        else:
            killed_at(a, moment, base)
        what = f"order {order} (killed {moment}, automatic save {'on' if save else 'off'})"
        nobody_twice_nobody_lost(what, base, f"o{order}-", [files[order]])
        reached = len(set(received(base, f"o{order}-")))
        recovery_sends_the_rest(order, files[order], size - reached).close()
        exactly_once(order, base, size)

    # 22. Two copies of a campaign once sent start their next sending at the same instant (their
    # look-ups answered together, or 50 ms apart), three times each: exactly one goes on and
    # reaches everyone, at most one request's worth is reached twice, the copy that stops says why
    # in its history, and the recipients it did not post stay unmarked.
    for run, gap in enumerate((0, 0, 0, 50, 50, 50)):
        two_copies_race(f"22.{run + 1}", gap, "fr")
    # 23. A follow-up saved on one computer and sent from another, which never saw its parent's
    # sending: it knows its parent's sending on the service from its file, and asks nothing.
    a, b = signed_in("Marc"), signed_in("Claire")
    autosave(a, True)
    autosave(b, True)
    files[23] = session.shared_campaign(a, "offre23", [f"o23-{i}@exemple.fr" for i in range(6)], message)
    a.ok("doc_open", {"path": files[23]})
    check("order 23: the campaign sends to its 6", sent_ok(a.call("send_campaign", REAL)) == 6)
    base = session.get("/sandbox/send-count")
    a.ok("followup_create", {"segments": ["unopened"], "keepMessage": True})
    followup23 = os.path.join(session.root, "partage", "relance23.ruvarivedo")
    a.ok("doc_save_as", {"path": followup23})
    a.ok("doc_close")
    b.ok("doc_open", {"path": followup23})
    reply = b.call("send_campaign", REAL)
    check("order 23: the follow-up sends from another computer to the 6 unopened, asking nothing",
          sent_ok(reply) == 6, reply.get("error"))
    b.ok("doc_close")
    nobody_twice_nobody_lost("order 23 (follow-up from another computer)", base, "o23-", [followup23])
    a.close()
    b.close()
    english_orders()
finally:
    session.stop()

if failures:
    print(f"one file orders session: {len(failures)} check(s) failed", file=sys.stderr)
    for f in failures:
        print("  " + f, file=sys.stderr)
    sys.exit(1)
print("one file orders session: all checks passed")
PY
