#!/usr/bin/env bash
# The Brevo, Mailjet, Sarbacane and Mailchimp imports through the headless harness against their stand-ins in
# the sandbox: the lists of each account, the rows each stages (paging, unsubscribed and
# blacklisted contacts, attributes), the refusals' messages, the dispatch by service name with
# its saved credentials, and the refresh of a list linked to a Brevo list.
# Usage: tests/scripts/competitor_session.sh BUILD_DIR
set -euo pipefail
export PYTHONPATH="$(cd "$(dirname "$0")" && pwd)${PYTHONPATH:+:$PYTHONPATH}"
build=$(cd "${1:?usage: $0 BUILD_DIR}" && pwd)
exec python3 - "$build" <<'PY'
import base64, json, os, shutil, sys, tempfile, urllib.request
from session_lib import Harness, checker, start_sandbox, stand_in_control

build = sys.argv[1]
root = tempfile.mkdtemp(prefix="ruvarivedo-competitor-")
sandbox, base = start_sandbox(build, root, stderr=open(os.devnull, "w"))
os.environ["RUVARIVEDO_CONNECTOR_HOSTS"] = f"brevo={base}/brevo/v3,mailjet={base}/mailjet/v3/REST,sarbacane={base}/sarbacane/v1,mailchimp={base}/mailchimp"
h = Harness(build, root)
call = h.call
failures = []
check = checker(failures, shown=800)

stand_in, requests = stand_in_control(base)

def table(preview):
    return [preview.get("headers")] + [r[: len(preview["headers"])] for r in preview.get("sample", [])]

def lists(service, creds, save=False):
    return call("competitor_lists", {"service": service, "creds": creds, "save": save})

def stage(service, creds, list_id, all_=False, name=" Ma liste "):
    return call("import_stage_competitor", {"service": service, "creds": creds, "listId": list_id, "listName": name, "all": all_})

call("doc_new")
INVALID_NUMBERS = ["", "   ", "-1", "+", "42a", "4 2", "18446744073709551616", "7.5"]

# ---------------------------------------------------------------- Brevo
BK = "xkeysib-4f2a9c1e"
brevo_creds = {"apiKey": f"  {BK} "}

def brevo(data, faults=()):
    stand_in("brevo", {"key": BK, **data}, faults)

brevo({"lists": [{"id": 9, "name": "zèbres", "uniqueSubscribers": 4}, {"id": 2, "name": "b clients", "uniqueSubscribers": None, "totalSubscribers": 12},
                 {"id": "  ", "name": "sans id"}, {"id": 3, "name": "B Clients", "totalSubscribers": 12},
                 {"id": 5, "name": "Écoles", "uniqueSubscribers": 3.0}, {"id": 6, "name": "abonnés", "uniqueSubscribers": -1, "totalSubscribers": 1}]})
r = lists("brevo", brevo_creds)
check("brevo lists: sorted by lower-cased name, equal names in the order sent, counts only from non-negative integers", r == {"ok": [
    {"id": "6", "name": "abonnés", "count": None}, {"id": "2", "name": "b clients", "count": None},
    {"id": "3", "name": "B Clients", "count": 12}, {"id": "9", "name": "zèbres", "count": 4}, {"id": "5", "name": "Écoles", "count": None}]}, r)
q = requests("brevo")
check("brevo lists request: path, key header, page of 50", [(x["path"], x["query"], x["headers"]) for x in q] == [
    ("/brevo/v3/contacts/lists", {"limit": "50", "offset": "0"}, {"Accept": "application/json", "api-key": BK})], q)

many = [{"id": i, "name": f"L{i:03}", "uniqueSubscribers": i} for i in range(1, 101)]
for name, data, offsets in [("the total reached on a full page ends the reading", {"lists": many}, ["0", "50"]),
                            ("without a total, full pages go on until a short one", {"lists": many, "count": False}, ["0", "50", "100"]),
                            ("an empty account", {"lists": []}, ["0"])]:
    brevo(data)
    r = lists("brevo", brevo_creds)
    seen = [x["query"]["offset"] for x in requests("brevo")]
    check(f"brevo lists paging: {name}", len(r.get("ok", [None])) == len(data["lists"]) and seen == offsets, (r, seen))

def contact(email, attrs=None, **extra):
    return {"email": email, "id": abs(hash(email)) % 10000, "emailBlacklisted": False, "listIds": [42],
            "listUnsubscribed": [], "attributes": attrs or {}, **extra}

people = [
    contact("ann@exemple.fr", {"PRENOM": " Ann ", "NOM": "Martin", "AGE": 41, "TAGS": ["vip", "", "or"]}),
    contact("noir@exemple.fr", {"PRENOM": "Noé"}, emailBlacklisted=True),
    contact("parti@exemple.fr", {"PRENOM": "Paul"}, listUnsubscribed=[7, 42]),
    contact("texte@exemple.fr", {"PRENOM": "Tom"}, emailBlacklisted="true", listUnsubscribed=["42", -42]),
    contact("ANN@exemple.fr", {"PRENOM": "Double"}),
    contact("", {"PRENOM": "Sans adresse"}),
    {"id": 1, "attributes": {"PRENOM": "Pas d'adresse"}},
    contact("vide@exemple.fr", {"PRENOM": "", "SMS": None}),
]
brevo({"contacts": {"42": people}})
r = stage("brevo", brevo_creds, " +42 ")
check("brevo stages active subscribers only; a string id or flag unsubscribes nobody", table(r.get("ok", {})) == [
    ["e-mail", "AGE", "NOM", "PRENOM", "TAGS"],
    ["ann@exemple.fr", "41", "Martin", "Ann", "vip, or"], ["texte@exemple.fr", "", "", "Tom", ""], ["vide@exemple.fr", "", "", "", ""]]
      and r["ok"].get("totalRows") == 3, r)
q = requests("brevo")
check("brevo contacts request", [(x["path"], x["query"]) for x in q] == [("/brevo/v3/contacts/lists/42/contacts", {"limit": "500", "offset": "0"})], q)
r = stage("brevo", brevo_creds, "42", all_=True)
check("brevo with every contact: a status column", table(r.get("ok", {})) == [
    ["e-mail", "AGE", "NOM", "PRENOM", "TAGS", "Statut"],
    ["ann@exemple.fr", "41", "Martin", "Ann", "vip, or", "Abonné"], ["noir@exemple.fr", "", "", "Noé", "", "Désabonné"],
    ["parti@exemple.fr", "", "", "Paul", "", "Désabonné"], ["texte@exemple.fr", "", "", "Tom", "", "Abonné"],
    ["vide@exemple.fr", "", "", "", "", "Abonné"]], r)

brevo({"contacts": {"42": [contact(f"p{i:04}@exemple.fr", {"N": i}) for i in range(1203)]}})
r = stage("brevo", brevo_creds, "42")
seen = [x["query"]["offset"] for x in requests("brevo")]
check("brevo contacts read 500 at a time", r.get("ok", {}).get("totalRows") == 1203 and seen == ["0", "500", "1000"], (r, seen))

brevo({"contacts": {"42": [people[1], people[2]]}})
for name, args, want in [
    ("all unsubscribed", ("42",), "Aucun abonné actif dans cette liste."),
    ("all unsubscribed, every contact asked", ("42", True), None),
    ("unknown list", ("43",), "Brevo a répondu par une erreur (HTTP 404)."),
] + [(f"list id {v!r}", (v,), "Liste Brevo invalide.") for v in INVALID_NUMBERS]:
    r = stage("brevo", brevo_creds, *args)
    check(f"brevo: {name}", r.get("error") == want if want else r.get("ok", {}).get("totalRows") == 2, r)
brevo({"lists": []})
for name, creds, faults, want in [
    ("refused key", {"apiKey": "xkeysib-wrong"}, (), "Brevo refuse l'accès : vérifiez les identifiants de l'API."),
    ("no key", {"apiKey": "  "}, (), "Indiquez votre clé d'API Brevo (Paramètres > SMTP et API > Clés API)."),
    ("key checked before the list id", {}, (), "Indiquez votre clé d'API Brevo (Paramètres > SMTP et API > Clés API)."),
    ("server error", brevo_creds, [{"status": 502}], "Brevo a répondu par une erreur (HTTP 502)."),
    ("unreadable answer", brevo_creds, [{"status": 200, "body": "<html>"}], "Réponse de Brevo illisible."),
]:
    brevo({"lists": []}, faults)
    r = lists("brevo", creds) if name != "key checked before the list id" else stage("brevo", creds, "x")
    check(f"brevo refusal: {name}", r == {"error": want}, r)
brevo({"lists": [], "endless": True})
r = lists("brevo", brevo_creds)
# The lists pile up to what anyone picks from (100,000 entries), not to the page cap.
check("brevo paging without end is stopped", r == {"error": "Brevo renvoie une liste trop longue : lecture arrêtée."}
      and len(requests("brevo")) == 2001, {"answer": r, "requests": len(requests("brevo"))})

# ---------------------------------------------------------------- Mailjet
MK, MS = "mj-key-7c1e", "mj-secret-93af"
mj_creds = {"apiKey": MK, "secretKey": f" {MS} "}

def mailjet(data, faults=()):
    stand_in("mailjet", {"key": MK, "secret": MS, **data}, faults)

mailjet({"contactslist": [{"ID": 3, "Name": "Clients", "IsDeleted": False, "SubscriberCount": 120},
                          {"ID": 4, "Name": "Ancienne", "IsDeleted": True, "SubscriberCount": 5},
                          {"ID": 5, "Name": "Anciens en texte", "IsDeleted": "true"},
                          {"ID": "", "Name": "Sans id"}, {"ID": 1, "Name": "abonnés", "IsDeleted": 1, "SubscriberCount": "9"}]})
r = lists("mailjet", mj_creds)
check("mailjet lists: deleted ones left out, sorted", r == {"ok": [
    {"id": "1", "name": "abonnés", "count": None}, {"id": "5", "name": "Anciens en texte", "count": None},
    {"id": "3", "name": "Clients", "count": 120}]}, r)
q = requests("mailjet")[0]
check("mailjet lists request: Basic keys, Limit and Offset", q["path"] == "/mailjet/v3/REST/contactslist"
      and q["query"] == {"Limit": "1000", "Offset": "0"}
      and q["headers"]["Authorization"] == "Basic " + base64.b64encode(f"{MK}:{MS}".encode()).decode(), q)

mj_list = {
    "listrecipient": [{"ContactID": 11, "IsUnsubscribed": False}, {"ContactID": 12, "IsUnsubscribed": True},
                      {"ContactID": 13, "IsUnsubscribed": False}, {"ContactID": 14, "IsUnsubscribed": True},
                      {"ContactID": 15, "IsUnsubscribed": "true"}, {"ContactID": 11, "IsUnsubscribed": False}],
    "contact": [{"ID": 11, "Email": "ann@exemple.fr", "Name": "Ann", "IsExcludedFromCampaigns": False},
                {"ID": 12, "Email": "parti@exemple.fr", "Name": "Paul", "IsExcludedFromCampaigns": True},
                {"ID": 13, "Email": "exclu@exemple.fr", "Name": "Eva", "IsExcludedFromCampaigns": True},
                {"ID": 14, "Email": "ANN@exemple.fr", "Name": "Double", "IsExcludedFromCampaigns": False},
                {"ID": 15, "Email": "texte@exemple.fr", "Name": "", "IsExcludedFromCampaigns": "true"},
                {"ID": 16, "Email": "ailleurs@exemple.fr", "Name": "Pas dans la liste"}],
    "contactdata": [{"ContactID": 11, "Data": [{"Name": "ville", "Value": "Nice"}]},
                    {"ContactID": 11, "Data": [{"Name": "ville", "Value": "Lyon"}, {"Name": "age", "Value": 41}, {"Name": "note"}]},
                    {"ContactID": 13, "Data": "pas un tableau"}, {"ContactID": 15, "Data": [{"Name": "ville", "Value": ["Metz", None]}]}],
}
mailjet({"lists": {"7": mj_list}})
r = stage("mailjet", mj_creds, "+7")
check("mailjet stages subscribed recipients, the later data of a contact kept", table(r.get("ok", {})) == [
    ["e-mail", "Nom", "ville", "age"], ["ann@exemple.fr", "Ann", "Lyon", "41"], ["texte@exemple.fr", "", "Metz", ""]], r)
q = requests("mailjet")
check("mailjet reads recipients, contacts, then their data, of the list", [(x["path"].rsplit("/", 1)[1], x["query"]) for x in q] == [
    (res, {"ContactsList": "7", "Limit": "1000", "Offset": "0"}) for res in ["listrecipient", "contact", "contactdata"]], q)
r = stage("mailjet", mj_creds, "7", all_=True)
check("mailjet with every recipient: unsubscribed before excluded, non-recipients never", table(r.get("ok", {})) == [
    ["e-mail", "Nom", "ville", "age", "Statut"], ["ann@exemple.fr", "Ann", "Lyon", "41", "Abonné"],
    ["parti@exemple.fr", "Paul", "", "", "Désabonné"], ["exclu@exemple.fr", "Eva", "", "", "Exclu des campagnes"],
    ["texte@exemple.fr", "", "Metz", "", "Abonné"]], r)

mailjet({"lists": {"7": {"listrecipient": [{"ContactID": i} for i in range(1000)],
                         "contact": [{"ID": i, "Email": f"c{i}@exemple.fr"} for i in range(1000)]}}})
r = stage("mailjet", mj_creds, "7")
seen = [(x["path"].rsplit("/", 1)[1], x["query"]["Offset"]) for x in requests("mailjet")]
check("mailjet: a page of exactly 1000 is followed by one more request", r.get("ok", {}).get("totalRows") == 1000 and seen == [
    ("listrecipient", "0"), ("listrecipient", "1000"), ("contact", "0"), ("contact", "1000"), ("contactdata", "0")], (r, seen))
mailjet({"lists": {"7": {"listrecipient": [{"ContactID": 12, "IsUnsubscribed": True}], "contact": mj_list["contact"][1:2]}}})
for name, creds, list_id, faults, want in [
    ("nobody subscribed", mj_creds, "7", (), "Aucun abonné dans cette liste."),
    ("wrong secret", {**mj_creds, "secretKey": "nope"}, "7", (), "Mailjet refuse l'accès : vérifiez les identifiants de l'API."),
    ("no secret", {"apiKey": MK}, "7", (), "Indiquez la clé d'API et la clé secrète Mailjet (Compte > Clés API REST)."),
    ("the contacts' request fails", mj_creds, "7", [{"status": 200, "body": {"Data": []}}, {"status": 500}],
     "Mailjet a répondu par une erreur (HTTP 500)."),
] + [(f"list id {v!r}, before the keys", {}, v, (), "Liste Mailjet invalide.") for v in INVALID_NUMBERS]:
    mailjet({"lists": {"7": {"listrecipient": [{"ContactID": 12, "IsUnsubscribed": True}], "contact": mj_list["contact"][1:2]}}}, faults)
    r = stage("mailjet", creds, list_id)
    check(f"mailjet: {name}", r == {"error": want}, r)
mailjet({})
r = lists("mailjet", mj_creds)
check("mailjet: an account without lists", r == {"ok": []}, r)
mailjet({"endless": True})
r = lists("mailjet", mj_creds)
check("mailjet paging without end is stopped", r == {"error": "Mailjet renvoie une liste trop longue : lecture arrêtée."}
      and len(requests("mailjet")) == 101, {"answer": r, "requests": len(requests("mailjet"))})

# ---------------------------------------------------------------- Sarbacane
SA, SK = "acc-51b2", "sb-key-0d7e"
sb_creds = {"accountId": f" {SA}", "apiKey": SK}

def sarbacane(data, faults=()):
    stand_in("sarbacane", {"accountId": SA, "apiKey": SK, **data}, faults)

sb_lists = [{"id": "L-2", "name": "Prospects", "count": 0}, {"id": "L_1", "name": "clients", "count": 3.5},
            {"id": "", "name": "Sans id", "count": 1}, {"id": 17, "name": "Anciens"}]
for wrapped in (False, True):
    sarbacane({"lists": sb_lists, "wrapped": wrapped})
    r = lists("sarbacane", sb_creds)
    check(f"sarbacane lists ({'under their key' if wrapped else 'a bare array'})", r == {"ok": [
        {"id": "17", "name": "Anciens", "count": None}, {"id": "L_1", "name": "clients", "count": None},
        {"id": "L-2", "name": "Prospects", "count": 0}]}, r)
q = requests("sarbacane")[0]
check("sarbacane lists request: account headers, offset and limit", q["path"] == "/sarbacane/v1/lists"
      and q["query"] == {"offset": "0", "limit": "1000"} and q["headers"] == {"Accept": "application/json", "accountId": SA, "apiKey": SK}, q)

sb_data = {
    "fields": {"L_1": [{"id": "f_mail", "caption": "Email"}, {"id": "f_tel", "caption": "PHONE"}, {"id": "f_ville", "caption": "Ville"},
                       {"id": "f_code", "caption": ""}, {"id": "", "caption": "Sans id"}, {"id": "f_m2", "caption": "e-mail"}]},
    "contacts": {"L_1": [
        {"email": "ann@exemple.fr", "phone": "0601", "f_ville": "Lyon", "f_code": 69, "f_m2": "autre@exemple.fr"},
        {"email": "Parti@Exemple.fr", "phone": "", "f_ville": "Nice"},
        {"email": "rebond@exemple.fr", "f_ville": ["Metz"]},
        {"email": "plainte@exemple.fr"},
        {"email": "double@exemple.fr", "f_ville": "Brest"}]},
    "blacklists": [{"id": "B1"}, {"id": "mauvais id"}, {"id": "B2"}],
    "blacklisted": {
        "B1": {"unsubscribers": [{"email": "parti@exemple.fr"}], "bounces": ["  REBOND@exemple.fr ", "pas une adresse", {"email": "parti@exemple.fr"}],
               "complaints": [{"contact": {"infos": [{"x": 1}, {"adresse": "plainte@exemple.fr"}]}}]},
        "B2": {"unsubscribers": [], "bounces": [{"email": "double@exemple.fr"}], "complaints": [{"email": "rebond@exemple.fr"}]}},
}
sarbacane(sb_data)
r = stage("sarbacane", sb_creds, "  L_1 ")
check("sarbacane stages the contacts in no blacklist; e-mail and phone captions give no column", table(r.get("ok", {})) == [
    ["e-mail", "Téléphone", "Ville", "f_code"], ["ann@exemple.fr", "0601", "Lyon", "69"]], r)
q = [x["path"] for x in requests("sarbacane")]
check("sarbacane reads fields, contacts, blacklists, then each valid blacklist's three kinds", q == [
    "/sarbacane/v1/lists/L_1/fields", "/sarbacane/v1/lists/L_1/contacts", "/sarbacane/v1/blacklists"] + [
    f"/sarbacane/v1/blacklists/{b}/{k}" for b in ("B1", "B2") for k in ("unsubscribers", "bounces", "complaints")], q)
r = stage("sarbacane", sb_creds, "L_1", all_=True)
check("sarbacane with every contact: the first blacklist's status, case ignored", table(r.get("ok", {})) == [
    ["e-mail", "Téléphone", "Ville", "f_code", "Statut"], ["ann@exemple.fr", "0601", "Lyon", "69", "Abonné"],
    ["Parti@Exemple.fr", "", "Nice", "", "Désabonné"], ["rebond@exemple.fr", "", "Metz", "", "En erreur"],
    ["plainte@exemple.fr", "", "", "", "Plainte"], ["double@exemple.fr", "", "Brest", "", "En erreur"]], r)

sarbacane({"fields": {"L_1": []}, "contacts": {"L_1": [{"email": f"c{i}@exemple.fr"} for i in range(1500)]}, "blacklists": []})
r = stage("sarbacane", sb_creds, "L_1")
seen = [(x["path"].rsplit("/", 1)[1], x["query"]["offset"]) for x in requests("sarbacane")]
check("sarbacane contacts read 1000 at a time", r.get("ok", {}).get("totalRows") == 1500 and seen == [
    ("fields", "0"), ("contacts", "0"), ("contacts", "1000"), ("blacklists", "0")], (r, seen))

sarbacane({**sb_data, "contacts": {"L_1": [{"email": "parti@exemple.fr"}]}})
for name, creds, list_id, faults, want in [
    ("every contact blacklisted", sb_creds, "L_1", (), "Aucun abonné dans cette liste."),
    ("wrong key", {**sb_creds, "apiKey": "x"}, "L_1", (), "Sarbacane refuse l'accès : vérifiez les identifiants de l'API."),
    ("no account id", {"apiKey": SK}, "L_1", (), "Indiquez l'identifiant du compte et la clé d'API Sarbacane."),
    ("unknown list", sb_creds, "L_9", (), "Sarbacane a répondu par une erreur (HTTP 404)."),
    ("a blacklist request fails", sb_creds, "L_1", [{"status": 200, "body": []}, {"status": 200, "body": [{"email": "a@exemple.fr"}]},
                                                   {"status": 200, "body": [{"id": "B1"}]}, {"status": 503}],
     "Sarbacane a répondu par une erreur (HTTP 503)."),
] + [(f"list id {v!r}, before the keys", {}, v, (), "Liste Sarbacane invalide.") for v in ["", "   ", "a b", "a/b", "a.b", "../x"]]:
    sarbacane({**sb_data, "contacts": {"L_1": [{"email": "parti@exemple.fr"}]}}, faults)
    r = stage("sarbacane", creds, list_id)
    check(f"sarbacane: {name}", r == {"error": want}, r)

sarbacane({"endless": True})
r = lists("sarbacane", sb_creds)
check("sarbacane paging without end is stopped", r == {"error": "Sarbacane renvoie une liste trop longue : lecture arrêtée."}
      and len(requests("sarbacane")) == 101, {"answer": r, "requests": len(requests("sarbacane"))})

# ---------------------------------------------------------------- By name, saved credentials
brevo({"lists": [{"id": 1, "name": "Tous"}]})
for service in ["BREVO", "Brevo", "", "mailchimp2"]:
    r1, r2 = lists(service, brevo_creds, save=True), stage(service, brevo_creds, "1")
    check(f"unknown service {service!r}", r1 == r2 == {"error": f"Service inconnu : {service}"}, (r1, r2))
check("an unknown service sends nothing and saves nothing", requests("brevo") == []
      and call("connector_saved", {"connector": "BREVO"}) == {"ok": None})

r = lists("brevo", brevo_creds, save=True)
check("brevo credentials saved, the key shown only as a flag", "ok" in r and call("connector_saved", {"connector": "brevo"}) == {"ok": {"hasApiKey": True}}, r)
sarbacane({"lists": sb_lists})
lists("sarbacane", sb_creds, save=True)
check("sarbacane saved with its account id", call("connector_saved", {"connector": "sarbacane"}) == {"ok": {"accountId": f" {SA}", "hasApiKey": True}})
r = lists("brevo", {"apiKey": "xkeysib-wrong"}, save=True)
check("a refused key keeps the saved credentials", "error" in r and call("connector_saved", {"connector": "brevo"}) == {"ok": {"hasApiKey": True}}, r)
r = lists("brevo", {"apiKey": ""}, save=False)
check("a blank key is the saved one", r.get("ok") == [{"id": "1", "name": "Tous", "count": None}]
      and requests("brevo")[-1]["headers"]["api-key"] == BK, r)
r = lists("sarbacane", {"accountId": "autre-compte", "apiKey": ""})
check("a saved key goes to its own account only", r == {"error": "Indiquez l'identifiant du compte et la clé d'API Sarbacane."}, r)
check("save false forgot brevo only", call("connector_saved", {"connector": "brevo"}) == {"ok": None}
      and call("connector_saved", {"connector": "sarbacane"}).get("ok", {}).get("hasApiKey") is True)

# Linked Brevo list: committed, then refreshed with the key saved on this computer.
lists("brevo", brevo_creds, save=True)
brevo({"contacts": {"42": [people[0]]}})
p = stage("brevo", {"apiKey": ""}, "42", name="Clients")["ok"]
r = call("import_commit", {"source": {"kind": "staged"}, "mapping": p["mapping"], "headers": p["headers"], "link": True})
check("brevo list committed and linked", r.get("ok", {}).get("report", {}).get("added") == 1
      and r["ok"]["info"].get("listSource", {}).get("label") == "Brevo (Clients)", r)
link = json.dumps(call("source_get"))
check("the link keeps the list, never the key", BK not in link and '"listId": "42"' in link and "import_stage_competitor" in link, link)
brevo({"contacts": {"42": [people[0], contact("neuf@exemple.fr", {"PRENOM": "Néo"})]}})
r = call("source_sync", {"apply": True})
check("linked brevo list refreshed with the saved key", r.get("ok", {}).get("plan", {}).get("added") == 1
      and requests("brevo")[-1]["headers"].get("api-key") == BK, r)
lists("brevo", brevo_creds, save=False)
r = call("source_sync", {"apply": False})
check("no saved key, no refresh", "ne sont pas enregistrées sur ce poste" in r.get("error", ""), r)

# Linked Sarbacane list: its account id stays in the link, and another account's saved key never reads it.
sarbacane({**sb_data, "contacts": {"L_1": [{"email": "ann@exemple.fr"}]}})
lists("sarbacane", sb_creds, save=True)
p = stage("sarbacane", {"accountId": SA, "apiKey": ""}, "L_1", name="Clients")["ok"]
r = call("import_commit", {"source": {"kind": "staged"}, "mapping": p["mapping"], "headers": p["headers"], "link": True})
link = json.dumps(call("source_get"))
check("sarbacane list linked with its account id, without its key", "ok" in r and SA in link and SK not in link, (r, link))
sarbacane({**sb_data, "contacts": {"L_1": [{"email": "ann@exemple.fr"}, {"email": "sarah@exemple.fr"}]}})
r = call("source_sync", {"apply": True})
check("linked sarbacane list refreshed with the saved key", r.get("ok", {}).get("plan", {}).get("added") == 1, r)
sarbacane({"accountId": "autre-compte", "apiKey": "sb-autre", "lists": []})
lists("sarbacane", {"accountId": "autre-compte", "apiKey": "sb-autre"}, save=True)
sarbacane(sb_data)
r = call("source_sync", {"apply": False})
check("another Sarbacane account's saved key is refused", "vise un autre serveur" in r.get("error", "") and "accountId" in r["error"]
      and requests("sarbacane") == [], r)

# ---------------------------------------------------------------- Mailchimp, through the same dispatch
MK = "0123456789abcdef0123456789abcdef-us21"
stand_in("mailchimp", {"key": MK, "audiences": [
    {"id": "ab12cd", "name": "Clients", "stats": {"member_count": 2}, "merge_fields": [{"tag": "FNAME", "name": "Prénom"}],
     "members": [{"email_address": "ann@exemple.fr", "status": "subscribed", "merge_fields": {"FNAME": "Ann"}},
                 {"email_address": "bob@exemple.fr", "status": "unsubscribed", "merge_fields": {"FNAME": "Bob"}}]},
    {"id": "ef34", "name": "anciens"}]})
r = lists("mailchimp", {"apiKey": MK}, save=True)
check("mailchimp audiences by name, sorted, a missing count null", r == {"ok": [
    {"id": "ef34", "name": "anciens", "count": None}, {"id": "ab12cd", "name": "Clients", "count": 2}]}, r)
check("mailchimp key saved under its service's name, shown only as a flag",
      call("connector_saved", {"connector": "mailchimp"}) == {"ok": {"hasApiKey": True}}, call("connector_saved", {"connector": "mailchimp"}))
r = stage("mailchimp", {"apiKey": MK}, "ab12cd", name="Clients")
check("mailchimp audience staged: subscribers only, merge fields as columns",
      table(r.get("ok", {})) == [["e-mail", "Prénom"], ["ann@exemple.fr", "Ann"]], r)
stand_in("mailchimp", {"key": MK, "audiences": []})
r = lists("mailchimp", {"apiKey": "0123456789abcdef-us21.evil.example"})
check("a mailchimp key naming no data centre is refused before any request",
      "Clé d'API Mailchimp invalide" in r.get("error", "") and requests("mailchimp") == [], r)

h.close()
sandbox.terminate()
sandbox.wait(10)
shutil.rmtree(root, ignore_errors=True)
if failures:
    print("\n".join(failures))
    sys.exit(1)
PY
