#!/usr/bin/env bash
# Two instances (two homes, one account) on one campaign file of 300 recipients against the
# sandbox, in every order in which two people open, send, close and reopen it, with the automatic
# save on or off, the same file reached through a linked folder, and two computers that share one
# home folder; an instance killed with the file open, during its sending or after it, and a
# colleague who follows the refusal's own words; the Cloud copy of a campaign and its file. In each
# order the sandbox receives every address exactly once, and the instance that may not send is told
# why, naming the other.
# Usage: tests/scripts/one_file_orders_session.sh BUILD_DIR
set -euo pipefail
export PYTHONPATH="$(cd "$(dirname "$0")" && pwd)${PYTHONPATH:+:$PYTHONPATH}"
build=$(cd "${1:?usage: $0 BUILD_DIR}" && pwd)
exec python3 - "$build" <<'PY'
import os, sqlite3, sys, time
from session_lib import HELLO, sending_session, autosave, checker

build = sys.argv[1]
SIZE = 300
session = sending_session(build, "one-file-orders")
failures = []
check = checker(failures)
message = HELLO
REAL = {"mode": "real", "scheduledAt": None}
NOBODY_LEFT = "Aucun destinataire à envoyer avec les filtres actuels."
REOPEN = "fermez-la et rouvrez-la ici"
STOPPED = "s'est arrêtée sans le rendre"
FOUND = "Ce fichier ne connaissait pas un envoi de cette campagne fait ailleurs"


signed_in = session.signed_in


def campaign(maker, order):
    return session.shared_campaign(maker, f"offre{order}", [f"o{order}-{i}@exemple.fr" for i in range(SIZE)], message)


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


def exactly_once(order, base):
    emails = [r["email"] for r in session.get(f"/sandbox/send-received?after={base['last']}") if not r["scheduled"]]
    expected = {f"o{order}-{i}@exemple.fr" for i in range(SIZE)}
    check(f"order {order}: the sandbox received each address exactly once",
          len(emails) == SIZE and set(emails) == expected, {"received": len(emails), "distinct": len(set(emails))})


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
    check(f"{what}: the colleague's sending posts nothing and says it found the other's on the service",
          all("ok" not in r for r in replies) and FOUND in replies[-1].get("error", ""), replies)


def stopped_named(what, info, other):
    warning = info.get("warning") or ""
    check(what, STOPPED in warning and other in warning, warning)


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
    session.post("/sandbox/send-faults", {"kind": "hold", "ms": 300000, "count": 1})
    a.start("a-send", "send_campaign", REAL)
    wait_for("A's request to be held by the service",
             lambda: (lambda c: c["requests"] > base["requests"] and c["running"] > 0)(session.get("/sandbox/send-count")))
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
    session.post("/sandbox/send-faults", {"kind": "hold", "ms": 300000, "count": 1})
    a.start("a-send", "send_campaign", REAL)
    wait_for("A's request to be held by the service",
             lambda: (lambda c: c["requests"] > base["requests"] and c["running"] > 0)(session.get("/sandbox/send-count")))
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
    check("order 7: then B has nobody left to send to", b.call("send_campaign", REAL).get("error") == NOBODY_LEFT)
    exactly_once(7, base)
    b.ok("doc_close")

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
    exactly_once(8, base)
    b.ok("doc_save")
    b.ok("doc_close")
    b.ok("doc_open", {"path": files[8]})
    again = b.call("send_campaign", REAL)
    check("order 8: saved and reopened, B has nobody left to send to", again.get("error") == NOBODY_LEFT, again)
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
finally:
    session.stop()

if failures:
    print(f"one file orders session: {len(failures)} check(s) failed", file=sys.stderr)
    for f in failures:
        print("  " + f, file=sys.stderr)
    sys.exit(1)
print("one file orders session: all checks passed")
PY
