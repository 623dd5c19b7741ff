#!/usr/bin/env bash
# Outside readers fed valid new pages without end, through the headless harness and the sandbox's
# stand-ins: the pick lists (Mailchimp's audiences and merge fields, Sarbacane's lists, HelloAsso's
# forms), Axonaut's companies that give no row, Mailjet's recipients of long ids, and the Mailjet
# and Sarbacane imports of lists of a million and two million contacts. Each reading stops with a
# message that says what happened, and the harness's peak memory (VmHWM, its own harness for each
# case, printed) stays under 256 MiB. An answer that needs more memory than is left is told as such.
# Usage: tests/scripts/endless_readers_session.sh BUILD_DIR
set -euo pipefail
export PYTHONPATH="$(cd "$(dirname "$0")" && pwd)${PYTHONPATH:+:$PYTHONPATH}"
build=$(cd "${1:?usage: $0 BUILD_DIR}" && pwd)
exec python3 - "$build" <<'PY'
import json, os, resource, shutil, subprocess, sys, tempfile
from session_lib import checker, harness_env, start_sandbox, stand_in_control

build = sys.argv[1]
root = tempfile.mkdtemp(prefix="ruvarivedo-endless-")
sandbox, base = start_sandbox(build, root, stderr=open(os.devnull, "w"))
os.environ["RUVARIVEDO_CONNECTOR_HOSTS"] = (f"mailchimp={base}/mailchimp,mailjet={base}/mailjet/v3/REST,sarbacane={base}/sarbacane/v1,"
                                           f"helloasso={base}/helloasso,axonaut={base}/axonaut")
failures = []
check = checker(failures, shown=600)
stand_in, requests = stand_in_control(base)
MIB = 1 << 20
MEMORY_CAP = 256 * MIB


def status_of(pid, field):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1]) * 1024
    return 0


def guarded():
    # Should a bound give way, the harness runs out of its own address space, not the machine's.
    resource.setrlimit(resource.RLIMIT_AS, (3 << 30, 3 << 30))


def run_case(name, prepare, cmd, args, expected, memory_left=None):
    """One stage or pick-list call in a harness of its own, in an open campaign: its error is
    `expected`, and the harness's peak resident memory stays under the cap. With memory_left, the
    harness may map only that much more than it has once the campaign is open."""
    prepare()
    p = subprocess.Popen([os.path.join(build, "ruvarivedo-call")], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL, env=harness_env(tempfile.mkdtemp(dir=root)), text=True, bufsize=1,
                         preexec_fn=guarded)
    p.stdin.write(json.dumps({"cmd": "doc_new", "args": {}}) + "\n")
    p.stdin.flush()
    p.stdout.readline()
    if memory_left:
        mapped = status_of(p.pid, "VmSize") + memory_left
        resource.prlimit(p.pid, resource.RLIMIT_AS, (mapped, mapped))
    p.stdin.write(json.dumps({"cmd": cmd, "args": args}) + "\n")
    p.stdin.flush()
    line = p.stdout.readline()
    r = json.loads(line) if line else {"error": "the harness ended"}
    peak = status_of(p.pid, "VmHWM")
    p.stdin.close()
    p.wait(timeout=120)
    check(f"{name}: {expected}", r == {"error": expected}, r)
    if not memory_left:
        check(f"{name}: peak memory {peak // MIB} MiB under {MEMORY_CAP // MIB} MiB", peak < MEMORY_CAP, {"peak": peak})
        print(f"{name}: VmHWM {peak // MIB} MiB", flush=True)


def endless(item, items=1000, key=None, **extra):
    page = {"items": items, "item": item, **extra}
    if key:
        page["key"] = key
    return {"status": 200, "repeat": True, "pageOf": page}


too_long = "{} renvoie une liste trop longue : lecture arrêtée."
kilo_name = "x" * 1000

# ---------------------------------------------------------------- pick lists
MK = "0123456789abcdef0123456789abcdef-us21"
mc_creds = {"apiKey": MK}
run_case("mailchimp audiences, new pages without end",
         lambda: stand_in("mailchimp", {"key": MK}, [endless({"id": "a{n}", "name": kilo_name}, key="lists")]),
         "competitor_lists", {"service": "mailchimp", "creds": mc_creds, "save": False}, too_long.format("Mailchimp"))
pages = len(requests("mailchimp"))
check(f"mailchimp audiences: stopped at page {pages}", pages <= 101, pages)
run_case("mailchimp merge fields, new pages without end",
         lambda: stand_in("mailchimp", {"key": MK, "audiences": [{"id": "ab12", "name": "Clients"}]},
                          [endless({"tag": "F{n}", "name": kilo_name}, key="merge_fields")]),
         "import_stage_competitor", {"service": "mailchimp", "creds": mc_creds, "listId": "ab12", "listName": "Clients", "all": True},
         too_long.format("Mailchimp"))
check("mailchimp merge fields: no member asked for",
      all(q["path"].endswith("/merge-fields") for q in requests("mailchimp")), requests("mailchimp")[-1:])

SA, SK = "acc-51b2", "sb-key-0d7e"
sb_creds = {"accountId": SA, "apiKey": SK}
run_case("sarbacane lists, new pages without end",
         lambda: stand_in("sarbacane", {"accountId": SA, "apiKey": SK}, [endless({"id": "L{n}", "name": kilo_name})]),
         "competitor_lists", {"service": "sarbacane", "creds": sb_creds, "save": False}, too_long.format("Sarbacane"))

HA = {"clientId": "ha-client", "secret": "ha-secret"}
token = {"status": 200, "body": {"access_token": "stand-in-helloasso-token", "token_type": "bearer", "expires_in": 1800}}
run_case("helloasso forms, new pages without end",
         lambda: stand_in("helloasso", HA, [token, endless({"formSlug": "f{n}", "formType": "Event", "title": "x" * 30000}, items=100,
                                                           key="data", extra={"pagination": {"totalPages": 5000}})]),
         "helloasso_forms", {**HA, "org": "asso"}, too_long.format("HelloAsso"))

# ---------------------------------------------------------------- imports
# Companies that give no row (no employee with an address), each id a long text: only their ids
# are kept, and they are counted, with the page being read beside them (pages of 3 and 30 MB).
for items in (100, 1000):
    run_case(f"axonaut, companies without contacts and of long ids without end, {items} a page",
             lambda items=items: stand_in("axonaut", {"key": "ax-key"}, [endless({"id": "{n}" + "i" * 30000, "name": "Société {n}",
                                                                                 "is_customer": True}, items=items)]),
             "import_stage_axonaut", {"key": "ax-key", "kinds": {"customers": True, "prospects": False, "suppliers": False}, "save": False},
             too_long.format("Axonaut"))
    pages = len(requests("axonaut"))
    check(f"axonaut, {items} a page: stopped at page {pages}", pages < 100, pages)

MJ = {"apiKey": "mj-key", "secretKey": "mj-secret"}
mj_stand_in = {"key": "mj-key", "secret": "mj-secret"}
mj_stage = {"service": "mailjet", "creds": MJ, "listId": "3", "listName": "Clients", "all": True}
run_case("mailjet import, recipients of long contact ids without end",
         lambda: stand_in("mailjet", mj_stand_in, [endless({"ContactID": "{n}" + "i" * 3000, "IsUnsubscribed": False}, key="Data")]),
         "import_stage_competitor", mj_stage, too_long.format("Mailjet"))
pages = len(requests("mailjet"))
check(f"mailjet import: stopped at page {pages}", pages < 100, pages)

# Whole lists, each contact with a note of 1.1 KB: the rows go to the staged table's scratch file
# as they come (Sarbacane's before its blacklists are read, Mailjet's before their data), and the
# reading stops at what a file's sheet holds.
cases = [("mailjet import, a million contacts", "mailjet", {**mj_stand_in, "generate": {"count": 1000000, "note": 1100}}, mj_stage,
          "Lecture de « Mailjet (Clients) » impossible : la feuille dépasse 1 Go de texte"),
         ("mailjet import, two million contacts", "mailjet", {**mj_stand_in, "generate": {"count": 2000000, "note": 1100}}, mj_stage,
          "Lecture de « Mailjet (Clients) » impossible : la feuille dépasse 1 048 576 lignes"),
         ("sarbacane import, two million contacts", "sarbacane", {"accountId": SA, "apiKey": SK, "generate": {"count": 2000000, "note": 1100}},
          {"service": "sarbacane", "creds": sb_creds, "listId": "L1", "listName": "Clients", "all": False},
          "Lecture de « Sarbacane (Clients) » impossible : la feuille dépasse 1 Go de texte")]
for name, service, data, args, expected in cases:
    run_case(name, lambda s=service, d=data: stand_in(s, d), "import_stage_competitor", args, expected)

# ---------------------------------------------------------------- memory that runs out
# One answer of a million small entries, read by a harness left 160 MiB: its running out is said.
audiences = {"lists": [{"id": f"a{i}", "name": "n"} for i in range(1000000)], "total_items": 1000000}
run_case("mailchimp audiences, an answer past the memory left",
         lambda: stand_in("mailchimp", {"key": MK}, [{"status": 200, "body": audiences}]),
         "competitor_lists", {"service": "mailchimp", "creds": mc_creds, "save": False},
         "Mémoire insuffisante pour lire la réponse de Mailchimp : lecture arrêtée.", memory_left=160 * MIB)

sandbox.terminate()
sandbox.wait(10)
shutil.rmtree(root, ignore_errors=True)
if failures:
    print(f"{len(failures)} check(s) failed:", *failures, sep="\n", file=sys.stderr)
    sys.exit(1)
print("endless readers session: all checks passed")
PY
