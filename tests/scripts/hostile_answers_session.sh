#!/usr/bin/env bash
# Outside services that answer too much, through the headless harness: a shop (WooCommerce), a CRM
# (E-deal), an e-mailing service (Brevo) and the update manifest, played by the sandbox's stand-ins,
# answer a 1 GiB string, a body that never ends, a gzip bomb and (the services) the same page
# again and again. Each call ends with its clear message, and the harness's peak memory (VmHWM,
# its own harness for each case) stays under 256 MiB. The shop also sends new pages without end,
# until what it staged passes the text a file's sheet may hold.
# Usage: tests/scripts/hostile_answers_session.sh BUILD_DIR
set -euo pipefail
export PYTHONPATH="$(cd "$(dirname "$0")" && pwd)${PYTHONPATH:+:$PYTHONPATH}"
build=$(cd "${1:?usage: $0 BUILD_DIR}" && pwd)
exec python3 - "$build" <<'PY'
import json, os, resource, shutil, subprocess, sys, tempfile, urllib.request
from session_lib import Harness, PrivateMariadb, checker, harness_env, start_sandbox, stand_in_control, sandbox_post

build = sys.argv[1]
root = tempfile.mkdtemp(prefix="ruvarivedo-hostile-")
sandbox, base = start_sandbox(build, root, stderr=open(os.devnull, "w"))
os.environ["RUVARIVEDO_CONNECTOR_HOSTS"] = (f"brevo={base}/brevo/v3,helloasso={base}/helloasso,weezevent={base}/weezevent,"
                                           f"axonaut={base}/axonaut,mailjet={base}/mailjet/v3/REST")
os.environ["RUVARIVEDO_SERVICE_URL"] = base  # the update check asks this service's manifest
failures = []
check = checker(failures, shown=600)
stand_in, requests = stand_in_control(base)
GIB = 1 << 30
MEMORY_CAP = 256 << 20


def peak_rss(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) * 1024
    return 0


def guarded():
    # Should a bound give way, the harness fails on its own address space, not the machine.
    resource.setrlimit(resource.RLIMIT_AS, (8 * GIB, 8 * GIB))


def run_case(name, prepare, cmd, args, expected, app=False, cap=MEMORY_CAP):
    """One case in a harness of its own: the call's error holds `expected`, and the harness's
    peak resident memory stays under the cap."""
    prepare()
    home = tempfile.mkdtemp(dir=root)
    p = subprocess.Popen([os.path.join(build, "ruvarivedo-call")], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL, env=harness_env(home), text=True, bufsize=1, preexec_fn=guarded)
    if not app:  # a stage reads into an open campaign
        p.stdin.write(json.dumps({"cmd": "doc_new", "args": {}}) + "\n")
    p.stdin.write(json.dumps({"app": cmd, "args": args} if app else {"cmd": cmd, "args": args}) + "\n")
    p.stdin.flush()
    if not app:
        p.stdout.readline()
    line = p.stdout.readline()
    r = json.loads(line) if line else {"error": "the harness ended"}
    peak = peak_rss(p.pid)
    p.stdin.close()
    p.wait(timeout=60)
    check(f"{name}: {expected}", expected in r.get("error", ""), r)
    check(f"{name}: peak memory {peak >> 20} MiB under {cap >> 20} MiB", peak < cap, {"peak": peak})
    print(f"{name}: VmHWM {peak >> 20} MiB", flush=True)


hostile = [("a 1 GiB string", {"status": 200, "bytes": GIB}),
           ("an endless body", {"status": 200, "endless": True}),
           ("a gzip bomb", {"status": 200, "gzipBomb": GIB})]

# ---------------------------------------------------------------- a shop: WooCommerce
site = base + "/boutique"
KEY, SECRET = "ck_3f9a1c2e7b", "cs_8d4e6f0a2b"
woo_args = {"site": site, "key": KEY, "secret": SECRET, "options": {"billing": False, "shipping": False}, "save": False}
customers = [{"id": n, "email": f"client{n}@exemple.fr", "first_name": "C", "role": "customer"} for n in range(1, 101)]
for what, fault in hostile:
    run_case(f"woocommerce, {what}", lambda f=fault: stand_in("woocommerce", {"key": KEY, "secret": SECRET}, [f]),
             "import_stage_woocommerce", woo_args, "Site a renvoyé une réponse trop volumineuse (plus de 32 Mo) : lecture arrêtée.")
run_case("woocommerce, the same page again",
         lambda: stand_in("woocommerce", {"key": KEY, "secret": SECRET}, [{"status": 200, "body": customers, "repeat": True}]),
         "import_stage_woocommerce", woo_args, "Le site renvoie la même page plusieurs fois : lecture arrêtée.")
check("woocommerce: the repeat stops at the second page", len(requests("woocommerce")) == 2, requests("woocommerce"))
long_name = [{"id": 1, "email": "long@exemple.fr", "first_name": "x" * 40000, "role": "customer"}]
run_case("woocommerce, a cell longer than a file's", lambda: stand_in("woocommerce", {"key": KEY, "secret": SECRET, "customers": long_name}),
         "import_stage_woocommerce", woo_args, "une cellule dépasse 32 767 caractères")

# Distinct pages, each well under its limit, that together pass what a file's sheet may hold: the
# reading stops at the page that goes past it, not once the 5,000 pages (15 GB) are in. The rows
# kept up to there are in a scratch file, not in memory.
big_customer = {"id": "{n}", "email": "client{n}@exemple.fr", "first_name": "x" * 30000, "role": "customer"}
run_case("woocommerce, new pages past the text a sheet holds",
         lambda: stand_in("woocommerce", {"key": KEY, "secret": SECRET},
                          [{"status": 200, "pageOf": {"items": 100, "item": big_customer}, "repeat": True}]),
         "import_stage_woocommerce", woo_args, "Lecture de « WooCommerce » impossible : la feuille dépasse 1 Go de texte")
pages_read = len(requests("woocommerce"))
check(f"woocommerce: the text cap stops the reading at page {pages_read}", pages_read < 400, pages_read)

# ---------------------------------------------------------------- a CRM: E-deal
access = base + "/edeal/api"
TOKEN = "edeal-token-5c1"
edeal_args = {"url": access, "token": TOKEN, "save": False}
for what, fault in hostile:
    run_case(f"edeal, {what}", lambda f=fault: stand_in("edeal", {"token": TOKEN}, [f]), "edeal_populations", edeal_args,
             "E-deal a renvoyé une réponse trop volumineuse (plus de 32 Mo) : lecture arrêtée.")
same_page = {"data": {"query_results": [{"PopID": "P1", "PopName": "Abonnés"}], "next_page_uri": access + "/Population?offset=1"}}
run_case("edeal, the same page again",
         lambda: stand_in("edeal", {"token": TOKEN}, [{"status": 200, "body": same_page, "repeat": True}]),
         "edeal_populations", edeal_args, "E-deal renvoie la même page plusieurs fois : lecture arrêtée.")

# ---------------------------------------------------------------- an e-mailing service: Brevo
BK = "xkeysib-hostile-0a1b2c"
brevo_args = {"service": "brevo", "creds": {"apiKey": BK}, "save": False}
for what, fault in hostile:
    run_case(f"brevo, {what}", lambda f=fault: stand_in("brevo", {"key": BK}, [f]), "competitor_lists", brevo_args,
             "Brevo a renvoyé une réponse trop volumineuse (plus de 32 Mo) : lecture arrêtée.")
# New pages of contacts that together pass the text a file's sheet holds: the contacts stop piling
# up at the page that goes past it.
big_contact = {"email": "contact{n}@exemple.fr", "attributes": {"NOTE": "x" * 30000}}
run_case("brevo, new pages past the text a sheet holds",
         lambda: stand_in("brevo", {"key": BK}, [{"status": 200, "pageOf": {"items": 500, "key": "contacts", "item": big_contact},
                                                  "repeat": True}]),
         "import_stage_competitor", {"service": "brevo", "creds": {"apiKey": BK}, "listId": "42", "listName": "Clients", "all": True},
         "Lecture de « Brevo (Clients) » impossible : la feuille dépasse 1 Go de texte")
pages_read = len(requests("brevo"))
check(f"brevo: the text cap stops the reading at page {pages_read}", pages_read < 100, pages_read)
lists = {"lists": [{"id": n, "name": f"Liste {n}", "uniqueSubscribers": 1} for n in range(1, 51)], "count": 1000000}
run_case("brevo, the same page again", lambda: stand_in("brevo", {"key": BK}, [{"status": 200, "body": lists, "repeat": True}]),
         "competitor_lists", brevo_args, "Brevo renvoie la même page plusieurs fois : lecture arrêtée.")

# ---------------------------------------------------------------- the update manifest
for what, fault in hostile:
    run_case(f"update manifest, {what}", lambda f=fault: sandbox_post(base, "/sandbox/update/manifest-fault", f),
             "update_check", {}, "Recherche de mise à jour impossible : réponse trop volumineuse", app=True)
urllib.request.urlopen(urllib.request.Request(base + "/sandbox/update/manifest-fault", data=b"", method="POST"), timeout=60)

# ---------------------------------------------------------------- a ticketing service: HelloAsso
# Registrations on new pages without end, past the text a sheet holds, once the token is given.
big_registration = {"payer": {"email": "membre{n}@asso.fr"}, "name": "Adhésion",
                    "customFields": [{"name": "Note", "answer": "x" * 30000}]}
run_case("helloasso, new pages past the text a sheet holds",
         lambda: stand_in("helloasso", {"clientId": "ha-client", "secret": "ha-secret"},
                          [{"status": 200, "body": {"access_token": "stand-in-helloasso-token", "token_type": "bearer", "expires_in": 1800}},
                           {"status": 200, "repeat": True,
                            "pageOf": {"items": 100, "key": "data", "item": big_registration,
                                       "extra": {"pagination": {"totalPages": 5000}}}}]),
         "import_stage_helloasso", {"clientId": "ha-client", "secret": "ha-secret", "org": "asso", "formType": "Membership",
                                    "formSlug": "adhesion", "formTitle": "Adhésion"},
         "Lecture de « HelloAsso (Adhésion) » impossible : la feuille dépasse 1 Go de texte")
pages_read = len(requests("helloasso"))
check(f"helloasso: the text cap stops the reading at page {pages_read - 1}", pages_read < 400, pages_read)

# ---------------------------------------------------------------- pick lists and imports paging without end
# Each page new, each check made on what the page added: a pick list stops once it holds more
# entries or text than anyone picks from, under the memory cap.
big_name = "x" * 30000
run_case("edeal populations, new pages without end",
         lambda: stand_in("edeal", {"token": TOKEN},
                          [{"status": 200, "repeat": True,
                            "pageOf": {"items": 100, "key": "/data/query_results", "item": {"PopID": "P{n}", "PopName": big_name},
                                       "extra": {"data": {"next_page_uri": access + "/Population?offset={n}"}}}}]),
         "edeal_populations", edeal_args, "E-deal renvoie une liste trop longue : lecture arrêtée.")
run_case("brevo lists, new pages without end",
         lambda: stand_in("brevo", {"key": BK}, [{"status": 200, "repeat": True,
                                                  "pageOf": {"items": 50, "key": "lists", "item": {"id": "{n}", "name": big_name}}}]),
         "competitor_lists", brevo_args, "Brevo renvoie une liste trop longue : lecture arrêtée.")
MK, MS = "mj-hostile-key", "mj-hostile-secret"
mj_creds = {"apiKey": MK, "secretKey": MS}
run_case("mailjet lists, new pages without end",
         lambda: stand_in("mailjet", {"key": MK, "secret": MS}, [{"status": 200, "repeat": True,
                                                                  "pageOf": {"items": 1000, "key": "Data",
                                                                             "item": {"ID": "{n}", "Name": "Liste {n}"}}}]),
         "competitor_lists", {"service": "mailjet", "creds": mj_creds, "save": False},
         "Mailjet renvoie une liste trop longue : lecture arrêtée.")
pages_read = len(requests("mailjet"))
check(f"mailjet lists: stopped at page {pages_read}", pages_read <= 101, pages_read)
# Imports: every reading counts what it keeps page by page against what a file's sheet holds.
run_case("mailjet import, recipients without end",
         lambda: stand_in("mailjet", {"key": MK, "secret": MS}, [{"status": 200, "repeat": True,
                                                                  "pageOf": {"items": 1000, "key": "Data",
                                                                             "item": {"ContactID": "{n}", "IsUnsubscribed": False}}}]),
         "import_stage_competitor", {"service": "mailjet", "creds": mj_creds, "listId": "3", "listName": "Clients", "all": True},
         "Lecture de « Mailjet (Clients) » impossible : la feuille dépasse 1 048 576 lignes")
pages_read = len(requests("mailjet"))
check(f"mailjet import: stopped at page {pages_read}", pages_read <= 1050, pages_read)
big_company = {"id": "{#}", "name": "Société {n}", "is_customer": True,
               "employees": [{"id": "{n}", "email": "contact{n}@societe.fr", "lastname": big_name}]}
run_case("axonaut, new pages past the text a sheet holds",
         lambda: stand_in("axonaut", {"key": "ax-hostile"}, [{"status": 200, "repeat": True,
                                                              "pageOf": {"items": 100, "item": big_company}}]),
         "import_stage_axonaut", {"key": "ax-hostile", "kinds": {"customers": True, "prospects": False, "suppliers": False},
                                  "save": False},
         "Lecture de « Axonaut » impossible : la feuille dépasse 1 Go de texte")
pages_read = len(requests("axonaut"))
check(f"axonaut: the text cap stops the reading at page {pages_read}", pages_read < 400, pages_read)

# ---------------------------------------------------------------- staged rows past what stays in memory
# Past a few megabytes, what a service stages goes to a scratch file only the harness can reach
# (0600, its folder removed at once, the file gone with the harness): the preview and the commit
# give back every row as the service sent it, in the staged order.
N = 400
def note(i):
    return f"{i:04}" + "n" * 30000
def person(i):
    return f"c{i:04}@exemple.fr"
HA_FORM = "asso/Membership/adhesion"
spill_cases = [
    ("woocommerce", {"key": KEY, "secret": SECRET,
                     "customers": [{"id": i + 1, "email": person(i), "first_name": note(i), "role": "customer"} for i in range(N)]},
     "import_stage_woocommerce", woo_args),
    ("brevo", {"key": BK, "contacts": {"42": [{"email": person(i), "id": i, "emailBlacklisted": False, "listIds": [42],
                                              "listUnsubscribed": [], "attributes": {"NOTE": note(i)}} for i in range(N)]}},
     "import_stage_competitor", {"service": "brevo", "creds": {"apiKey": BK}, "listId": "42", "listName": "Clients", "all": True}),
    ("helloasso", {"clientId": "ha-client", "secret": "ha-secret",
                   "items": {HA_FORM: [{"payer": {"email": person(i)}, "name": "Adhésion",
                                        "customFields": [{"name": "Note", "answer": note(i)}]} for i in range(N)]}},
     "import_stage_helloasso", {"clientId": "ha-client", "secret": "ha-secret", "org": "asso", "formType": "Membership",
                                "formSlug": "adhesion", "formTitle": "Adhésion"}),
    # Companies sent out of order: the rows go out in the companies' order, read back from the file.
    ("axonaut", {"key": "ax-hostile", "companies": [{"id": N - i, "name": f"Société {i}", "is_customer": True,
                                                     "employees": [{"id": i, "email": person(N - 1 - i), "lastname": note(N - 1 - i)}]}
                                                    for i in range(N)]},
     "import_stage_axonaut", {"key": "ax-hostile", "kinds": {"customers": True, "prospects": False, "suppliers": False}, "save": False}),
]
for service, data, cmd, args in spill_cases:
    stand_in(service, data)
    h = Harness(build, tempfile.mkdtemp(dir=root))
    h.call("doc_new")
    p = h.call(cmd, args).get("ok", {})
    sample = p.get("sample", [])
    check(f"{service} staged past memory: the preview's rows", p.get("totalRows") == N and len(sample) > 0
          and all(person(i) == row[0] and note(i) in row for i, row in enumerate(sample)), {k: p.get(k) for k in ("totalRows", "headers")})
    scratch = []
    for fd in os.listdir(f"/proc/{h.p.pid}/fd"):
        try:
            target = os.readlink(f"/proc/{h.p.pid}/fd/{fd}")
            mode = os.stat(f"/proc/{h.p.pid}/fd/{fd}").st_mode
        except FileNotFoundError:  # a descriptor a background task closed meanwhile
            continue
        if "ruvarivedo-scratch-" in target:
            scratch.append((target, oct(mode & 0o777), os.path.exists(os.path.dirname(target.removesuffix(" (deleted)")))))
    check(f"{service} staged past memory: in a scratch file of 0600 whose folder is gone",
          scratch and all(t.endswith(" (deleted)") and mode == "0o600" and not folder for t, mode, folder in scratch), scratch)
    r = h.call("import_commit", {"source": {"kind": "staged"}, "mapping": p.get("mapping"), "headers": p.get("headers"), "link": False})
    rows = h.call("view_rows", {"offset": 0, "limit": N}).get("ok", [])
    got = [(x["email"], [v for v in x["values"] if len(v) > 1000]) for x in rows]
    check(f"{service} staged past memory: every row committed whole", r.get("ok", {}).get("report", {}).get("added") == N
          and got == [(person(i), [note(i)]) for i in range(N)], (r.get("error"), len(got), got[:1] and got[0][0]))
    h.close()

# ---------------------------------------------------------------- MySQL rows of 100 MB cells
# The row is held to the cell limit as it comes, before its cells are copied.
mdb = PrivateMariadb(os.path.join(root, "mariadb"), extra=["--max-allowed-packet=256M"])
mdb.sql("CREATE DATABASE crm; CREATE TABLE crm.notes (email VARCHAR(80), note LONGTEXT);"
        "INSERT INTO crm.notes VALUES ('a@example.com', REPEAT('x', 100000000)), ('b@example.com', REPEAT('y', 100000000));"
        "CREATE USER 'reader'@'127.0.0.1' IDENTIFIED BY 'S3cret!'; GRANT SELECT ON crm.* TO 'reader'@'127.0.0.1';")
run_case("mysql, rows of 100 MB cells", lambda: None, "import_stage_mysql",
         {"connection": {"host": "127.0.0.1", "port": mdb.port, "database": "crm", "user": "reader", "password": "S3cret!",
                         "tls": False}, "table": "notes", "query": None},
         "Lecture de « MySQL (notes) » impossible : une cellule dépasse 32 767 caractères")
mdb.stop()

# ---------------------------------------------------------------- a success that cannot be read
for service, cmd, args, data in (
        ("helloasso", "helloasso_organizations", {"clientId": "ha-client", "secret": "ha-secret", "save": False},
         {"clientId": "ha-client", "secret": "ha-secret"}),
        ("weezevent", "weezevent_events", {"apiKey": "wz-key", "user": "wz-user", "password": "wz-pass", "withClosed": False,
                                           "save": False}, {"key": "wz-key", "user": "wz-user", "password": "wz-pass"})):
    name = {"helloasso": "HelloAsso", "weezevent": "Weezevent"}[service]
    run_case(f"{service}, a token answer that is not JSON", lambda s=service, d=data: stand_in(s, d, [{"status": 200, "body": "<html>"}]),
             cmd, args, f"Réponse de {name} illisible.")

sandbox.terminate()
sandbox.wait(10)
shutil.rmtree(root, ignore_errors=True)
if failures:
    print(f"{len(failures)} check(s) failed:", *failures, sep="\n", file=sys.stderr)
    sys.exit(1)
print("hostile answers session: all checks passed")
PY
