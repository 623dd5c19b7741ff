#!/usr/bin/env bash
# Two instances (two homes, one account) and a campaign file that one has open while the other
# saves another campaign as that file. The first one's save is then refused and its window asks
# before replacing (the other's campaign stays in the file until the user replaces it); the one
# that saved as it saves again freely, and the first closing without saving writes nothing. Edits
# of one same campaign by both still follow "the last save wins".
# Usage: tests/scripts/save_as_onto_open_session.sh BUILD_DIR
set -euo pipefail
export PYTHONPATH="$(cd "$(dirname "$0")" && pwd)${PYTHONPATH:+:$PYTHONPATH}"
build=$(cd "${1:?usage: $0 BUILD_DIR}" && pwd)
exec python3 - "$build" <<'PY'
import os, sqlite3, sys
from session_lib import SandboxSession, checker, report_steps

build = sys.argv[1]
session = SandboxSession(build, "save-as-onto-open")
failures = []
check = checker(failures)
REPLACED = "remplacée depuis son ouverture ici par une autre campagne"


def campaign(maker, name, emails):
    return session.shared_campaign(maker, name, emails)


def emails(path):
    db = sqlite3.connect(f"file:{path}?mode=ro", uri=True)
    got = sorted(r[0] for r in db.execute("SELECT email FROM recipients"))
    db.close()
    return got


def add(h, email):
    h.ok("rows_insert", {"rows": [{"email": email}], "source": None})


def saved_as_while_open(name):
    """A has the file `name` open and edits it while B, with a campaign of its own open, saves it
    as that file: the file's path."""
    f = campaign(a, name, ["f@exemple.fr"])
    g = campaign(a, name + "-autre", ["g@exemple.fr"])
    a.ok("doc_open", {"path": f})
    b.ok("doc_open", {"path": g})
    add(a, "de-marc@exemple.fr")
    b.ok("doc_save_as", {"path": f})
    return f


try:
    os.makedirs(os.path.join(session.root, "partage"))
    a, b = session.signed_in("Marc"), session.signed_in("Claire")

    # B saves its campaign as the file A has open, A edits and saves: the window is asked first.
    f = saved_as_while_open("offre")
    b_content = emails(f)
    check("B's campaign is in the file", b_content == ["g@exemple.fr"], b_content)
    conflict = a.call("doc_save_conflict")
    check("A's window is told the file holds another campaign",
          (conflict.get("ok") or {}).get("replaced") is True, conflict)
    saved = a.call("doc_save", {"path": None})
    check("A's save is refused, naming the replacement", REPLACED in saved.get("error", ""), saved)
    check("the file keeps B's campaign", emails(f) == b_content, emails(f))
    a.ok("doc_save_replace", {"path": None})
    check("A's replace writes A's campaign", emails(f) == ["de-marc@exemple.fr", "f@exemple.fr"], emails(f))
    check("A saves again without a question", "ok" in a.call("doc_save", {"path": None}))
    a.ok("doc_close")
    b.ok("doc_close")

    # The other way: B saves as the file A has open, edits and saves again; A closes unsaved.
    f = saved_as_while_open("relance")
    add(b, "de-claire@exemple.fr")
    check("B, whose own file it now is, is told of no conflict", b.call("doc_save_conflict").get("ok", 0) is None)
    check("B saves again", "ok" in b.call("doc_save", {"path": None}))
    a.ok("doc_close")
    check("A's closing without saving leaves B's campaign", emails(f) == ["de-claire@exemple.fr", "g@exemple.fr"],
          emails(f))
    b.ok("doc_close")

    # One campaign edited by both: the last save wins, without a question.
    f = campaign(a, "commune", ["f@exemple.fr"])
    a.ok("doc_open", {"path": f})
    b.ok("doc_open", {"path": f})
    add(b, "de-claire@exemple.fr")
    b.ok("doc_save", {"path": None})
    add(a, "de-marc@exemple.fr")
    check("A is told of no conflict over its own campaign", a.call("doc_save_conflict").get("ok", 0) is None)
    check("A's save over B's of the same campaign goes through", "ok" in a.call("doc_save", {"path": None}))
    check("the last save wins", emails(f) == ["de-marc@exemple.fr", "f@exemple.fr"], emails(f))
    a.ok("doc_close")
    b.ok("doc_close")
    a.close()
    b.close()
finally:
    session.stop()

report_steps(failures, "save as onto open session")
PY
