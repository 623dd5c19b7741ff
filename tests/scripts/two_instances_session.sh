#!/usr/bin/env bash
# One campaign file of 3,000 recipients opened by two harnesses (two homes, one account) against
# the sandbox. The second is warned at its open; both try to send and both are refused, each
# naming the other. Once both have closed it, the second opens it alone and sends; the first, who
# opens it before that sending is saved, cannot save over the file nor send from it; saved
# elsewhere, each file keeps its own sendings. Reopened alone, the file shows everyone sent and
# a new sending has nobody left: the sandbox received each address exactly once.
# Usage: tests/scripts/two_instances_session.sh BUILD_DIR
set -euo pipefail
export PYTHONPATH="$(cd "$(dirname "$0")" && pwd)${PYTHONPATH:+:$PYTHONPATH}"
build=$(cd "${1:?usage: $0 BUILD_DIR}" && pwd)
exec python3 - "$build" <<'PY'
import os, sqlite3, sys
from session_lib import HELLO, sending_session, checker

build = sys.argv[1]
SIZE = 3000
session = sending_session(build, "two-instances")
failures = []
check = checker(failures)
message = HELLO


def real_sendings(path):
    db = sqlite3.connect(f"file:{path}?mode=ro", uri=True)
    got = db.execute("SELECT COUNT(*) FROM sendings WHERE kind = 'real'").fetchone()[0]
    db.close()
    return got


try:
    shared = os.path.join(session.root, "partage", "offre.ruvarivedo")
    os.makedirs(os.path.dirname(shared))
    maker = session.signed_in("Marc")
    maker.ok("doc_new")
    maker.ok("rows_insert", {"rows": [{"email": f"d{i}@exemple.fr"} for i in range(SIZE)], "source": None})
    maker.ok("message_set", {"message": message})
    maker.ok("doc_save_as", {"path": shared})
    maker.ok("doc_close")
    maker.close()

    first, second = session.signed_in("Marc"), session.signed_in("Claire")
    check("the first opens without a warning", not first.ok("doc_open", {"path": shared}).get("warning"))
    opened = second.ok("doc_open", {"path": shared})
    check("the second is warned at its open", "Marc" in (opened.get("warning") or ""), opened.get("warning"))
    base = session.get("/sandbox/send-count")

    refused = first.call("send_campaign", {"mode": "real", "scheduledAt": None})
    check("the first is refused, naming who holds the file",
          "Claire" in refused.get("error", "") and "ok" not in refused, refused)
    check("nothing reached the sandbox from the refused one", session.get("/sandbox/send-count") == base)
    first.ok("test_addresses_set", {"emails": ["essai@exemple.fr"]})
    test = first.call("send_campaign", {"mode": "test", "scheduledAt": None})
    check("a test is not refused", "fermez-la là-bas" not in str(test), test)
    held = second.call("send_campaign", {"mode": "real", "scheduledAt": None})
    check("the second, who found the file held, is refused too, naming the first",
          "Marc" in held.get("error", "") and "ok" not in held, held)
    second.ok("doc_close")
    first.ok("doc_close")

    options = second.ok("options_get")["options"]
    options["autoSaveOnSend"] = False
    second.ok("options_set", {"options": options, "proxyPassword": None})
    check("alone, the second opens without a warning", not second.ok("doc_open", {"path": shared}).get("warning"))
    sent = second.call("send_campaign", {"mode": "real", "scheduledAt": None})
    check("the second sends to everyone", sent.get("ok", {}).get("result", {}).get("ok") == SIZE, sent)
    check("the first is warned, naming the second",
          "Claire" in (first.ok("doc_open", {"path": shared}).get("warning") or ""))
    second.ok("doc_save")

    # The first's window never saw that sending: saving over the file would drop it.
    first.ok("rows_insert", {"rows": [{"email": "nouveau@exemple.fr"}], "source": None})
    saved = first.call("doc_save")
    check("the first's save over the file is refused", "error" in saved and "1 envoi" in saved["error"], saved)
    check("the file keeps the second's sending", real_sendings(shared) == 1)
    second.ok("doc_close")
    stale = first.call("send_campaign", {"mode": "real", "scheduledAt": None})
    check("the first cannot send from the file it does not know", "rouvrez-la" in stale.get("error", ""), stale)
    copy = os.path.join(session.root, "partage", "offre-marc.ruvarivedo")
    first.ok("doc_save", {"path": copy})
    check("saved elsewhere, the copy keeps the first's own history (its test)",
          sqlite3.connect(copy).execute("SELECT COUNT(*) FROM sendings WHERE kind = 'test'").fetchone()[0] == 1)
    check("and the shared file keeps the second's sending", real_sendings(shared) == 1)
    first.ok("doc_close")

    second.ok("doc_open", {"path": shared})
    selection = second.ok("send_state")["selection"]
    check("reopened, the file shows everyone sent", selection["alreadySent"] == SIZE and selection["selected"] == 0,
          selection)
    again = second.call("send_campaign", {"mode": "real", "scheduledAt": None})
    check("the second's new send has nobody left",
          again.get("error") == "Aucun destinataire à envoyer avec les filtres actuels.", again)

    emails = [r["email"] for r in session.get(f"/sandbox/send-received?after={base['last']}") if not r["scheduled"]
              and r["email"] != "essai@exemple.fr"]
    check("the sandbox received each address exactly once",
          len(emails) == SIZE and set(emails) == {f"d{i}@exemple.fr" for i in range(SIZE)},
          {"received": len(emails), "distinct": len(set(emails))})
    first.close()
    second.close()
finally:
    session.stop()

if failures:
    print(f"two instances session: {len(failures)} check(s) failed", file=sys.stderr)
    for f in failures:
        print("  " + f, file=sys.stderr)
    sys.exit(1)
print("two instances session: all checks passed")
PY
