#!/usr/bin/env bash
# The pre-send checklist through the headless harness against the sandbox, as a new user meets it:
# sign in, a sender and a domain of the account made valid, a clean campaign tested and checked
# (every point passes), then campaigns built to fail one point each (no subject, a message too
# heavy, images without alt text, a link to a page that does not answer, an unverified sender, no
# unsubscribe link, too little credit, a sender domain whose DMARC policy is "reject" as a DNS
# server on loopback publishes it), each getting that point with its exact status and summary;
# and the step bar's offline summary.
# Usage: tests/scripts/checks_session.sh BUILD_DIR
set -euo pipefail
export PYTHONPATH="$(cd "$(dirname "$0")" && pwd)${PYTHONPATH:+:$PYTHONPATH}"
build=$(cd "${1:?usage: $0 BUILD_DIR}" && pwd)
exec python3 - "$build" <<'PY'
import json, os, subprocess, sys, tempfile, urllib.request
from session_lib import LoopbackDnsmasq, call_line, fake_browser, free_port, harness_env, read_line, reserve_port, start_sandbox

build = sys.argv[1]
root = tempfile.mkdtemp(prefix="ruvarivedo-checks-")
failures = []
if not os.access(LoopbackDnsmasq.DNSMASQ, os.X_OK):
    raise SystemExit("dnsmasq is needed for the DMARC step (apt-get install dnsmasq-base)")

# The DNS of the session: a strict DMARC policy for strict.test, nothing for the rest of .test.
dns = LoopbackDnsmasq(root, ["local=/test/",
                             'txt-record=_dmarc.strict.test,"v=DMARC1; p=reject; rua=mailto:dmarc@strict.test"',
                             "mx-host=strict.test,mail.strict.test,10", "host-record=mail.strict.test,192.0.2.1"])

sandbox, base = start_sandbox(build, root, stderr=subprocess.DEVNULL)
api = base + "/api"
env = harness_env(os.path.join(root, "user"), fake_browser(root))
env["RUVARIVEDO_RESOLV_CONF"] = dns.resolv_conf
env["RUVARIVEDO_DNS_PORT"] = str(dns.port)
h = subprocess.Popen([os.path.join(build, "ruvarivedo-call")], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                     stderr=subprocess.DEVNULL, env=env, text=True, bufsize=1)


def control(path, body):
    req = urllib.request.Request(base + path, data=json.dumps(body).encode(), method="POST",
                                 headers={"Content-Type": "application/json"})
    urllib.request.urlopen(req, timeout=20).read()


def call(cmd, args=None, online=True, api_url=None):
    req = {"cmd": cmd, "args": args or {}}
    if online:
        req["apiUrl"] = api_url or api
    h.stdin.write(json.dumps(req) + "\n")
    h.stdin.flush()
    return json.loads(read_line(h, cmd))


def ok(cmd, args=None, online=True, api_url=None):
    r = call(cmd, args, online, api_url)
    if "error" in r:
        raise SystemExit(f"{cmd}: {r['error']}")
    return r["ok"]


def check(name, cond, shown=None):
    print(("ok   " if cond else "FAIL ") + name + ("" if cond else f": {json.dumps(shown, ensure_ascii=False)[:1500]}"),
          flush=True)
    if not cond:
        failures.append(name)


# The closed port of a page that does not answer.
dead_port = reserve_port()

SENDER = "news@atelier-durand.fr"
CLEAN_HTML = ('<html><body><p>Bonjour {{Prénom}}, voici les nouveautés de l\'atelier ce mois-ci.</p>'
              '<img src="https://cdn.atelier-durand.fr/vitrine.png" alt="La vitrine">'
              '<p><a href="#TRCKCONSENT#">Suivi des ouvertures</a> <a href="#UNSUB#">Se désabonner</a></p>'
              '</body></html>')
CLEAN = {"fromEmail": SENDER, "fromName": "Atelier Durand", "replyTo": None, "subject": "Les nouveautés de juin",
         "html": CLEAN_HTML}


def campaign(message, rows=3):
    info = ok("doc_new")
    col = [c["id"] for c in info["columns"] if c["label"] == "Prénom"][0]
    ok("rows_insert", {"rows": [{"email": f"client{i}@exemple.fr", "values": [[col, f"P{i}"]]} for i in range(rows)],
                       "source": None})
    ok("message_set", {"message": message})


def checklist():
    return ok("checklist_run", {"editorUrl": base, "scheduledAt": None})


def point(reply, pid):
    found = [p for p in reply["items"] if p["id"] == pid]
    return found[0] if len(found) == 1 else None


def expect(name, message, pid, status, summary, details=None, fix=None, before=None):
    campaign(message)
    if before:
        before()
    reply = checklist()
    p = point(reply, pid)
    good = p is not None and p["status"] == status and p["summary"] == summary
    if details is not None:
        good = good and p["details"] == details
    if fix is not None:
        good = good and p["fix"] == fix
    check(name, good, p if p is not None else [x["id"] for x in reply["items"]])
    return reply


try:
    control("/sandbox/credits", {"email": "demo@rovure.example", "credits": 100000, "dailyLimit": 100000})
    config = {"issuerUrl": base, "clientId": "ruvarivedo-desktop", "redirectPort": reserve_port()}
    h.stdin.write(json.dumps({"app": "auth_login", "args": {"config": config}}) + "\n")
    h.stdin.flush()
    check("signed in", "ok" in json.loads(read_line(h, "auth_login")))

    # The account: one validated sender on an authenticated domain, one sender still pending.
    ok("api_sender_add", {"email": SENDER})
    control("/sandbox/senders/confirm", {"email": SENDER})
    ok("api_sender_add", {"email": "attente@atelier-durand.fr"})
    ok("api_sender_add", {"email": "news@strict.test"})
    control("/sandbox/senders/confirm", {"email": "news@strict.test"})
    ok("api_domain_add", {"domain": "atelier-durand.fr"})
    control("/sandbox/domains/publish", {"domain": "atelier-durand.fr",
                                         "records": ["SPF", "DKIM", "DMARC", "TRCK:stats.atelier-durand.fr"]})
    ok("api_domain_refresh", {"domain": "atelier-durand.fr"})
    ok("api_domain_tracking", {"domain": "atelier-durand.fr",
                               "settings": {"method": "dns", "https": False, "subdomain": "stats"}})

    # A clean campaign, tested (the test takes one credit): every point passes.
    campaign(CLEAN)
    ok("test_addresses_set", {"emails": ["essai@exemple.fr"]})
    ok("send_campaign", {"mode": "test", "scheduledAt": None})
    reply = checklist()
    failing = [p for p in reply["items"] if p["status"] not in ("ok", "info")]
    check("a clean campaign passes every point", reply["online"] is True and failing == [] and reply["errors"] == 0
          and reply["warnings"] == 0, failing)
    check("the clean campaign's points", [p["id"] for p in reply["items"]][:3] == ["recipients", "excluded", "consent"]
          and point(reply, "sender")["summary"] == "Atelier Durand <news@atelier-durand.fr>"
          and point(reply, "auth")["summary"] == "atelier-durand.fr : SPF, DKIM, DMARC et tracking valides."
          and point(reply, "test")["summary"] == "Le message actuel a été testé."
          and point(reply, "credit")["summary"] == "Envoi possible : 99\u202f999 e\u2011mails disponibles à cette date.",
          [p for p in reply["items"] if p["id"] in ("recipients", "sender", "auth", "test", "credit")])
    steps = ok("steps", online=False)
    check("steps of the clean campaign", steps["selected"] == 3 and steps["total"] == 3 and steps["points"] == []
          and steps["lastSent"] is None and steps["upcoming"] == 0, steps)

    # One failing point each.
    expect("no subject", dict(CLEAN, subject="  "), "subject", "error",
           "L'objet est vide : saisissez-le dans « Sujet du message ».", fix="message")
    heavy = CLEAN_HTML.replace("</body>", "<p>" + "x" * 6_000_000 + "</p></body>")
    expect("a message too heavy", dict(CLEAN, html=heavy), "weight", "error",
           "Le message pèse 5,7 Mo : au-delà de 5,0 Mo, il ne peut pas partir. Allégez-le dans l'éditeur (images plus "
           "légères) ou retirez des pièces jointes.", fix="editor")
    no_alt = CLEAN_HTML.replace('alt="La vitrine"', "") + '<img src="https://cdn.atelier-durand.fr/img/plan.jpg?v=2" alt=" ">'
    expect("images without alt text", dict(CLEAN, html=no_alt), "images_alt", "warn",
           "2 images sans texte alternatif (le texte affiché quand les images sont bloquées) : dans l'éditeur, cliquez sur "
           "chacune et remplissez « Texte alternatif ».", details=["vitrine.png", "plan.jpg"], fix="editor")
    dead = f"https://127.0.0.1:{dead_port}/programme"
    expect("a link to a page that does not answer",
           dict(CLEAN, html=CLEAN_HTML.replace("</body>", f'<a href="{dead}">Le programme</a></body>')), "links", "warn",
           "1 lien ne répond pas ou est mal formé : corrigez son adresse dans l'éditeur (détail ci-dessous).",
           details=[f"Ne répond pas : {dead}"], fix="editor")
    expect("a sender that is not on the account", dict(CLEAN, fromEmail="inconnu@atelier-durand.fr"), "sender", "error",
           "L'adresse « inconnu@atelier-durand.fr » n'est pas un expéditeur autorisé : ajoutez-la (« Gérer mes "
           "expéditeurs ») ou choisissez-en une autre dans « Expéditeur (e\u2011mail) ».", fix="senders")
    expect("a sender waiting for its validation", dict(CLEAN, fromEmail="attente@atelier-durand.fr"), "sender", "error",
           "L'adresse « attente@atelier-durand.fr » attend sa validation : cliquez sur le lien reçu dans cette boîte "
           "(« Gérer mes expéditeurs » pour le renvoyer).", fix="senders")
    expect("no unsubscribe link", dict(CLEAN, html=CLEAN_HTML.replace('<a href="#UNSUB#">Se désabonner</a>', "")),
           "unsub", "error",
           "Aucun lien de désabonnement, obligatoire sur votre compte : dans l'éditeur, ajoutez en bas du message un lien "
           "de type « Lien de désabonnement ».", fix="editor")
    expect("too little credit", CLEAN, "credit", "error", "Envoi impossible : crédit insuffisant à cette date.",
           fix="credits",
           before=lambda: control("/sandbox/credits", {"email": "demo@rovure.example", "credits": 2, "dailyLimit": 100000}))
    control("/sandbox/credits", {"email": "demo@rovure.example", "credits": 100000, "dailyLimit": 100000})
    expect("a sender domain whose DMARC policy is reject", dict(CLEAN, fromEmail="news@strict.test"), "auth", "error",
           "Le domaine strict.test demande aux messageries de refuser (DMARC « reject ») les e\u2011mails qu'il n'a pas "
           "autorisés : authentifiez-le, ou envoyez depuis une autre adresse.", fix="domains")

    # The API out of reach: the DNS still answers; the points that need the API say they could not check.
    campaign(dict(CLEAN, fromEmail="news@strict.test", subject=""))
    away = ok("checklist_run", {"editorUrl": f"http://127.0.0.1:{dead_port}", "scheduledAt": None},
              api_url=f"http://127.0.0.1:{dead_port}/api")
    check("the API out of reach", away["online"] is True and point(away, "sender")["status"] == "unknown"
          and point(away, "sender")["summary"].startswith("Expéditeurs autorisés non vérifiés : ")
          and point(away, "auth")["status"] == "error" and point(away, "credit")["status"] == "unknown"
          and point(away, "unsub")["status"] == "ok" and point(away, "antispam")["label"] == "Analyse antispam (règles Rovure)",
          away)
    steps = ok("steps", online=False)
    by_id = {p["id"]: p for p in steps["points"]}
    check("steps name the failing points by step", by_id.get("subject", {}).get("step") == "message"
          and by_id.get("test", {}).get("step") == "send" and "sender" not in by_id and "credit" not in by_id
          and all(p["status"] in ("error", "warn") for p in steps["points"]), steps)
    ok("i18n_set", {"locale": "en"}, online=False)
    en = ok("checklist_run", {"scheduledAt": None})
    ok("i18n_set", {"locale": "fr"}, online=False)
    check("the checklist in English", point(en, "subject")["summary"] == "The subject is empty: enter it in “Message subject”."
          and point(en, "subject")["group"] == "Sender and subject", point(en, "subject"))
finally:
    h.stdin.close()
    h.wait(timeout=60)
    sandbox.terminate()
    dns.stop()

if failures:
    print(f"{len(failures)} step(s) failed: {', '.join(failures)}")
    sys.exit(1)
print("checks session: every step passed")
PY
