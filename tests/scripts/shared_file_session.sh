#!/usr/bin/env bash
# Two instances (two homes, one account) on one campaign file of 200 recipients against the
# sandbox, in the orders beside those of the other two-instance scripts: the file reached through
# a link to it, or through a second name of it; both opening it at the same moment, many times over; the first killed while the
# second has the file, then recovering its copy; killed once its sending is saved, then recovering; two computers sharing one home, each with its
# own working copy. Nobody is sent the message twice, and the instance that may not send or
# recover is told why.
# Usage: tests/scripts/shared_file_session.sh BUILD_DIR
set -euo pipefail
export PYTHONPATH="$(cd "$(dirname "$0")" && pwd)${PYTHONPATH:+:$PYTHONPATH}"
build=$(cd "${1:?usage: $0 BUILD_DIR}" && pwd)
exec python3 - "$build" <<'PY'
import os, sys
from session_lib import HELLO, sending_session, autosave, checker

build = sys.argv[1]
SIZE = 200
ROUNDS = 150
session = sending_session(build, "shared-file")
failures = []
check = checker(failures)
message = HELLO
REAL = {"mode": "real", "scheduledAt": None}
HELD_AT_OPENING = "quand vous l'avez ouverte ici"


signed_in = session.signed_in


def campaign(maker, name):
    return session.shared_campaign(maker, name, [f"{name}-{i}@exemple.fr" for i in range(SIZE)], message)


def sent_ok(reply):
    return reply.get("ok", {}).get("result", {}).get("ok")


def exactly_once(what, name, base):
    emails = [r["email"] for r in session.get(f"/sandbox/send-received?after={base['last']}") if not r["scheduled"]]
    check(f"{what}: the sandbox received each address exactly once",
          len(emails) == SIZE and set(emails) == {f"{name}-{i}@exemple.fr" for i in range(SIZE)},
          {"received": len(emails), "distinct": len(set(emails))})


def sent_killed_and_recovered(h, what, path):
    """`h` opens `path`, sends to everyone and is killed; Marc, started again, recovers its copy."""
    h.ok("doc_open", {"path": path})
    check(f"{what}: A sends to everyone", sent_ok(h.call("send_campaign", REAL)) == SIZE)
    h.kill()
    h = signed_in("Marc")
    orphans = [o for o in h.ok("work_orphans") if o.get("source") == path]
    check(f"{what}: A is offered its copy", len(orphans) == 1, orphans)
    h.ok("work_recover", {"id": orphans[0]["id"]})
    return h


try:
    os.makedirs(os.path.join(session.root, "partage"))
    os.makedirs(os.path.join(session.root, "bureau"))
    a, b = signed_in("Marc"), signed_in("Claire")
    autosave(a, False)

    # A link to the file itself, in another folder: B reaches A's file and finds A there.
    linked = campaign(a, "lien")
    link = os.path.join(session.root, "bureau", "raccourci.ruvarivedo")
    os.symlink(os.path.relpath(linked, os.path.dirname(link)), link)
    base = session.get("/sandbox/send-count")
    a.ok("doc_open", {"path": linked})
    check("link: A sends to everyone", sent_ok(a.call("send_campaign", REAL)) == SIZE)
    opened = b.ok("doc_open", {"path": link})
    check("link: B, opening through the link, is warned naming A", "Marc" in (opened.get("warning") or ""),
          opened.get("warning"))
    refused = b.call("send_campaign", REAL)
    check("link: B's sending is refused, naming A", "ok" not in refused and "Marc" in refused.get("error", ""), refused)
    a.ok("doc_close")
    refused = b.call("send_campaign", REAL)
    check("link: with A gone, B must reopen first", HELD_AT_OPENING in refused.get("error", ""), refused)
    exactly_once("link", "lien", base)
    b.ok("doc_close")

    # A second name of the same file (a hard link), with a lock file of its own: B still finds A
    # there. Reopened in A's own window, under either name, the file is not taken for another's.
    hard = campaign(a, "dur")
    other_name = os.path.join(session.root, "bureau", "autre-nom.ruvarivedo")
    os.link(hard, other_name)
    base = session.get("/sandbox/send-count")
    a.ok("doc_open", {"path": hard})
    check("hard link: reopened in A's window, no warning", not a.ok("doc_open", {"path": hard}).get("warning"))
    check("hard link: nor under its other name", not a.ok("doc_open", {"path": other_name}).get("warning"))
    a.ok("doc_open", {"path": hard})
    check("hard link: A sends to everyone", sent_ok(a.call("send_campaign", REAL)) == SIZE)
    opened = b.ok("doc_open", {"path": other_name})
    check("hard link: B, opening the other name, is warned", "un autre utilisateur" in (opened.get("warning") or ""),
          opened.get("warning"))
    refused = b.call("send_campaign", REAL)
    check("hard link: B's sending is refused", "ok" not in refused and "ouverte par" in refused.get("error", ""), refused)
    a.ok("doc_close")
    refused = b.call("send_campaign", REAL)
    check("hard link: with A gone, B must reopen first", HELD_AT_OPENING in refused.get("error", ""), refused)
    exactly_once("hard link", "dur", base)
    b.ok("doc_close")
    check("hard link: B alone under the other name", not b.ok("doc_open", {"path": other_name}).get("warning"))
    check("hard link: A, coming second, is warned", "un autre utilisateur" in (a.ok("doc_open", {"path": hard}).get("warning") or ""))
    refused = b.call("send_campaign", REAL)
    check("hard link: B, who came first, may not send while A has the file",
          "ok" not in refused and "ouverte par un autre utilisateur" in refused.get("error", ""), refused)
    a.ok("doc_close")
    b.ok("doc_close")

    # Both open the file at the same moment: never do both believe they have it alone.
    raced = campaign(a, "course")
    both_free = 0
    for _ in range(ROUNDS):
        a.start("race", "doc_open", {"path": raced})
        b.start("race", "doc_open", {"path": raced})
        got = [h.wait("race") for h in (a, b)]
        if not any(r.get("ok", {}).get("warning") for r in got):
            both_free += 1
        for h in (a, b):
            h.ok("doc_close")
    check("race: one of the two always finds the other", both_free == 0, {"rounds": ROUNDS, "both free": both_free})
    check("race: the lock file goes with the last to close",
          not os.path.exists(os.path.join(session.root, "partage", ".~lock.course.ruvarivedo#")))

    # A is killed while B has the file; B reopens and sends; A, started again, recovers its copy
    # and may neither send from it nor save it over B's sending.
    autosave(b, True)
    killed = campaign(a, "panne")
    base = session.get("/sandbox/send-count")
    a.ok("doc_open", {"path": killed})
    a.ok("rows_insert", {"rows": [{"email": "marc-seul@exemple.fr"}], "source": None})
    check("kill: B is warned at its open", "Marc" in (b.ok("doc_open", {"path": killed}).get("warning") or ""))
    a.kill()
    refused = b.call("send_campaign", REAL)
    check("kill: B must reopen before sending", HELD_AT_OPENING in refused.get("error", ""), refused)
    b.ok("doc_close")
    reopened = b.ok("doc_open", {"path": killed}).get("warning") or ""
    check("kill: reopened, B is told that A stopped with the file open",
          "s'est arrêtée sans le rendre" in reopened and "Marc" in reopened, reopened)
    check("kill: B sends to everyone", sent_ok(b.call("send_campaign", REAL)) == SIZE)
    b.ok("doc_close")
    a = signed_in("Marc")
    orphans = [o for o in a.ok("work_orphans") if o.get("fileName") == "panne.ruvarivedo"]
    check("kill: A is offered its copy", len(orphans) == 1, orphans)
    a.ok("work_recover", {"id": orphans[0]["id"]})
    stale = a.call("send_campaign", REAL)
    check("kill: A's recovered copy may not send", "ok" not in stale and "rouvrez-la" in stale.get("error", ""), stale)
    saved = a.call("doc_save")
    check("kill: nor be saved over B's sending", "error" in saved and "1 envoi" in saved["error"], saved)
    exactly_once("kill", "panne", base)
    a.ok("doc_close")

    # A sends, its sending saved into the file, and is killed: its recovered copy's sending is
    # no news to the file, so closing it tells of nobody; a sending after the recovery is.
    autosave(a, True)
    sent = campaign(a, "envoyee")
    a = sent_killed_and_recovered(a, "saved then killed", sent)
    check("saved then killed: the file already holds the recovered copy's sending", a.ok("doc_unsaved_sent") == 0)
    autosave(a, False)
    a.ok("rows_insert", {"rows": [{"email": f"apres-{i}@exemple.fr"} for i in range(2)], "source": None})
    check("saved then killed: the next sending reaches the newcomers", sent_ok(a.call("send_campaign", REAL)) == 2)
    check("saved then killed: the file does not know that sending yet", a.ok("doc_unsaved_sent") == 2)
    a.ok("doc_save")
    a.ok("doc_close")
    # Killed before that sending reached the file: the recovered copy still tells of all of it.
    unsaved = campaign(a, "non-enregistree")
    a = sent_killed_and_recovered(a, "killed unsaved", unsaved)
    check("killed unsaved: the file does not know the recovered copy's sending", a.ok("doc_unsaved_sent") == SIZE)
    a.ok("doc_save")
    a.ok("doc_close")
    a.close()
    b.close()

    # Two computers sharing one home: each has its working copy, which the other neither offers
    # for recovery nor takes.
    hosts = []
    for i, digits in enumerate(("3" * 32, "4" * 32)):
        hosts.append(os.path.join(session.root, f"machine-id-{i}"))
        with open(hosts[-1], "w") as f:
            f.write(digits + "\n")
    home = os.path.join(session.root, "reseau")
    first, second = signed_in("Marc", home, hosts[0]), signed_in("Marc", home, hosts[1])
    shared = campaign(first, "reseau")
    first.ok("doc_open", {"path": shared})
    first.ok("rows_insert", {"rows": [{"email": "non-enregistre@exemple.fr"}], "source": None})
    check("home: the second computer does not offer the first's copy",
          not [o for o in second.ok("work_orphans") if o.get("fileName") == "reseau.ruvarivedo"])
    copies = [os.path.splitext(n)[0] for d, _, names in os.walk(home) for n in names
              if os.path.basename(d) == "work" and n.endswith(".json") and shared in open(os.path.join(d, n), errors="replace").read()]
    check("home: the first's copy is in the shared home", len(copies) == 1, copies)
    taken = second.call("work_recover", {"id": copies[0]})
    check("home: the second computer may not recover the first's open copy",
          "ouverte par une autre instance" in taken.get("error", ""), taken)
    check("home: the first keeps its edit", first.ok("doc_info")["counts"]["total"] == SIZE + 1)
    first.close()
    second.close()
finally:
    session.stop()

if failures:
    print(f"shared file session: {len(failures)} check(s) failed", file=sys.stderr)
    for f in failures:
        print("  " + f, file=sys.stderr)
    sys.exit(1)
print("shared file session: all checks passed")
PY
