#!/usr/bin/env bash
# The WooCommerce and E-deal imports through the headless harness, against their stand-ins in the
# sandbox, as a new user would: the rows and columns each stages, the pick list, the refusals'
# messages, the saved connection kept in the keyring and the refresh of a linked list.
# Usage: tests/scripts/connectors_session.sh BUILD_DIR
set -euo pipefail
export PYTHONPATH="$(cd "$(dirname "$0")" && pwd)${PYTHONPATH:+:$PYTHONPATH}"
build=$(cd "${1:?usage: $0 BUILD_DIR}" && pwd)
exec python3 - "$build" <<'PY'
import json, os, shutil, sys, tempfile, urllib.request
from session_lib import Harness, checker, free_port, start_sandbox, stand_in_control

build = sys.argv[1]
root = tempfile.mkdtemp(prefix="ruvarivedo-connectors-")
sandbox, base = start_sandbox(build, root, stderr=open(os.devnull, "w"))
# Axonaut, HelloAsso and Weezevent have fixed hosts: the harness is pointed at its stand-in at start-up.
os.environ["RUVARIVEDO_CONNECTOR_HOSTS"] = f"axonaut={base}/axonaut,helloasso={base}/helloasso,weezevent={base}/weezevent"
h = Harness(build, root)
call = h.call
failures = []
check = checker(failures, shown=600)

stand_in, requests = stand_in_control(base)

def rows_of(preview):
    return [r[: len(preview["headers"])] for r in preview["sample"]]

call("doc_new")

# ---------------------------------------------------------------- WooCommerce
site = base + "/boutique"  # a sub-folder; no final "/"
KEY, SECRET = "ck_3f9a1c2e7b", "cs_8d4e6f0a2b"
woo_cols = ["e-mail", "ID_Woo", "Prénom", "Nom", "Date_creation", "Role"]
addr = ["Prénom", "Nom", "Société", "Adresse 1", "Adresse 2", "CP", "Ville", "Pays", "Téléphone"]

def woo(data, options=None, save=False, key=KEY, secret=SECRET, at=site, faults=()):
    stand_in("woocommerce", {"key": KEY, "secret": SECRET, **data}, faults)
    opts = {"billing": False, "shipping": False} if options is None else options
    return call("import_stage_woocommerce", {"site": at, "key": key, "secret": secret, "options": opts, "save": save})

ann = {"id": 7, "email": "Ann@Exemple.fr", "first_name": " Ann ", "last_name": "Martin", "role": "customer",
       "date_created": "2023-05-06T07:08:09", "billing": {"email": "ann@exemple.fr", "city": "Lyon", "phone": "0601"},
       "meta_data": [{"key": "Segment", "value": "VIP Or"}]}
bob = {"id": 8, "email": "bob@exemple.fr", "first_name": "Bob", "billing": {"email": "compta@bob.fr", "company": "Bob SA"},
       "shipping": {"email": "BOB@exemple.fr", "city": "Nice"}}
cid = {"id": 9, "email": "", "billing": {"email": ""}, "last_name": "Sans adresse"}
# name, stand-in data, options, headers, rows
cases = [
    ("main address only, case repeats folded", {"customers": [ann, bob, cid]}, None, woo_cols,
     [["Ann@Exemple.fr", "7", "Ann", "Martin", "2023-05-06", "customer"],
      ["bob@exemple.fr", "8", "Bob", "", "", ""], ["compta@bob.fr", "8", "Bob", "", "", ""]]),
    ("billing and shipping columns", {"customers": [ann, bob]}, {"billing": True, "shipping": True},
     woo_cols + ["Facturation_" + a for a in addr] + ["Livraison_" + a for a in addr],
     [["Ann@Exemple.fr", "7", "Ann", "Martin", "2023-05-06", "customer", "", "", "", "", "", "", "Lyon", "", "0601"] + [""] * 9,
      ["bob@exemple.fr", "8", "Bob", "", "", "", "", "", "Bob SA", "", "", "", "", "", ""] + [""] * 6 + ["Nice", "", ""],
      ["compta@bob.fr", "8", "Bob", "", "", "", "", "", "Bob SA", "", "", "", "", "", ""] + [""] * 6 + ["Nice", "", ""]]),
    ("metadata filter keeps", {"customers": [ann, bob]}, {"billing": False, "shipping": False, "metaFilter": "  vip OR ",
                                                         "metaKeep": True}, woo_cols,
     [["Ann@Exemple.fr", "7", "Ann", "Martin", "2023-05-06", "customer"]]),
    ("metadata filter leaves out", {"customers": [ann, bob]}, {"billing": False, "shipping": False, "metaFilter": "VIP",
                                                              "metaKeep": False}, woo_cols,
     [["bob@exemple.fr", "8", "Bob", "", "", ""], ["compta@bob.fr", "8", "Bob", "", "", ""]]),
]
for name, data, options, headers, rows in cases:
    r = woo(data, options)
    p = r.get("ok", {})
    check(f"woocommerce: {name}", p.get("headers") == headers and rows_of(p) == rows and p.get("totalRows") == len(rows), r)

# Pagination: pages read as the total says, or until an empty page when it is not a number.
for name, total_pages, want_pages in [("announced total", True, ["1", "2", "3"]),
                                      ("no total", False, ["1", "2", "3", "4"]),
                                      ("total not a number", "3 pages", ["1", "2", "3", "4"])]:
    r = woo({"generate": 300, "totalPages": total_pages})
    seen = [q["query"].get("page") for q in requests("woocommerce")]
    check(f"woocommerce pages, {name}", r.get("ok", {}).get("totalRows") == 300 and seen == want_pages, (r, seen))
q = requests("woocommerce")[0]
check("woocommerce query and Basic authentication",
      q["path"] == "/boutique/wp-json/wc/v3/customers" and q["query"] == {"role": "all", "per_page": "100", "page": "1"}
      and q["headers"].get("Authorization", "").startswith("Basic ") and q["headers"].get("Accept") == "application/json", q)

# A page found wrong stops the reading: only the page already asked for beside it goes out after it.
five = {"X-WP-TotalPages": "5"}
for name, faults, want_pages in [("first page unreadable", [{"status": 200, "body": "<html>", "headers": five}], ["1", "2"]),
                                 ("second page unreadable", [{"status": 200, "body": [ann], "headers": five},
                                                             {"status": 200, "body": "<html>", "headers": five}], ["1", "2", "3"])]:
    r = woo({"generate": 500}, faults=faults)
    seen = [q["query"].get("page") for q in requests("woocommerce")]
    check(f"woocommerce pages, {name}",
          r == {"error": "Réponse du site illisible : est-ce bien l'adresse d'un site WooCommerce ?"} and seen == want_pages, (r, seen))

# A server that drops Basic: every page, the first included, goes with the keys in the query.
r = woo({"generate": 150, "basic": False})
qs = requests("woocommerce")
check("woocommerce keys in the address after Basic is refused",
      r.get("ok", {}).get("totalRows") == 150 and len(qs) == 3 and "consumer_key" not in qs[0]["query"]
      and all(x["query"].get("consumer_key") == KEY and x["query"].get("consumer_secret") == SECRET and
              "Authorization" not in x["headers"] for x in qs[1:]), qs)

refused = ("WooCommerce refuse l'accès : vérifiez les clés d'API (WooCommerce > Réglages > Avancé > API REST, "
           "droits en lecture).")
errors = [
    ("wrong keys", dict(data={"generate": 5}, key="ck_wrong_key1"), refused),
    ("404", dict(data={}, faults=[{"status": 404}]),
     "API WooCommerce introuvable à cette adresse : vérifiez l'adresse du site, et dans WordPress, Réglages > "
     "Permaliens, un autre réglage que « Simple »."),
    ("500", dict(data={}, faults=[{"status": 500}]), "Le site a répondu par une erreur (HTTP 500)."),
    ("429", dict(data={}, faults=[{"status": 429}]), "Le site a répondu par une erreur (HTTP 429)."),
    ("not JSON", dict(data={}, faults=[{"status": 200, "body": "<html>"}]),
     "Réponse du site illisible : est-ce bien l'adresse d'un site WooCommerce ?"),
    ("not a list", dict(data={}, faults=[{"status": 200, "body": {"code": "x"}}]),
     "Réponse du site inattendue (une liste de clients était attendue)."),
    ("no customer", dict(data={"customers": [cid]}), "Aucun client avec une adresse e\u2011mail à importer."),
    ("empty site", dict(data={}, at="  "), "Indiquez l'adresse de votre site WordPress."),
    ("http site", dict(data={}, at="http://boutique.exemple.fr"),
     "L'adresse du site doit être en https:// : les clés d'API y circulent."),
    ("empty secret", dict(data={}, secret=" "), "Indiquez la clé client et la clé secrète de l'API WooCommerce."),
    ("redirect to another port", dict(data={}, faults=[{"status": 302, "headers": {"Location": f"http://127.0.0.1:{free_port()}/x"}}]),
     "Le site a répondu par une erreur (HTTP 302)."),
]
for name, kw, message in errors:
    r = woo(**kw)
    check(f"woocommerce refusal: {name}", r == {"error": message}, r)
    if name == "wrong keys":
        check("woocommerce wrong keys: Basic, then the keys in the address", len(requests("woocommerce")) == 2)

# Unreachable: the address and the keys it would carry stay out of the message.
r = woo({}, at=f"http://127.0.0.1:{free_port()}/")
check("woocommerce unreachable", r.get("error", "").startswith("Site injoignable : ") and "127.0.0.1" not in r["error"]
      and KEY not in r["error"], r)

# A key far longer than any server takes (pasted twice over, or a file's content) is refused before
# anything is sent, saying so, rather than as a site out of reach.
too_long = "une valeur donnée est trop longue ("
limits = " octets dans l'adresse et les en-têtes de la demande, 65\u202f536 au plus)."
for size in (70000, 1500000):
    r = woo({"generate": 1}, key="ck_" + "a" * size)
    check(f"woocommerce: a key of {size} characters", r.get("error", "").startswith("Demande non envoyée au site : " + too_long)
          and r["error"].endswith(limits) and requests("woocommerce") == [], r)

# Saved connection: written after a success, read back without its secrets, used for blank fields.
check("nothing saved at first", call("connector_saved", {"connector": "woocommerce"}) == {"ok": None})
opts = {"billing": True, "shipping": False, "metaFilter": "", "metaKeep": True}
r = woo({"customers": [ann, bob]}, opts, save=True, key=" " + KEY + " ")
saved = call("connector_saved", {"connector": "woocommerce"}).get("ok")
check("woocommerce saved without its secrets",
      r.get("ok", {}).get("totalRows") == 3 and saved == {"site": site, "hasKey": True, "hasSecret": True, "billing": True,
                                                          "shipping": False, "metaFilter": "", "metaKeep": True}, saved)
r = woo({"customers": [ann]}, opts, key="", secret="", save=True)
check("a blank form keeps the saved keys", r.get("ok", {}).get("totalRows") == 1, r)
r = woo({"customers": [ann]}, opts, key="", secret="", at=base + "/autre/")
check("saved keys go to their own site only", r == {"error": "Indiquez la clé client et la clé secrète de l'API WooCommerce."}, r)
woo({"generate": 1}, key="ck_wrong_key1", save=False)
check("a refused connection forgets nothing", call("connector_saved", {"connector": "woocommerce"}).get("ok") == saved)

# Commit with a link, then refresh the list from the shop.
r = woo({"customers": [ann, bob]}, opts, save=True)
p = r["ok"]
r = call("import_commit", {"source": {"kind": "staged"}, "mapping": p["mapping"], "headers": p["headers"], "link": True})
check("woocommerce rows committed and linked", r.get("ok", {}).get("report", {}).get("added") == 3
      and r["ok"]["info"].get("listSource", {}).get("label") == "WooCommerce", r)
link = call("source_get").get("ok", {})
check("the link keeps no secret", KEY not in json.dumps(link) and SECRET not in json.dumps(link), link)
stand_in("woocommerce", {"key": KEY, "secret": SECRET, "customers": [ann, bob, {"id": 10, "email": "neuf@exemple.fr"}]})
r = call("source_sync", {"apply": False})
check("woocommerce refresh sees the new customer", r.get("ok", {}).get("plan", {}).get("added") == 1, r)
woo({"customers": [ann]}, opts, save=False)
check("save false forgets", call("connector_saved", {"connector": "woocommerce"}) == {"ok": None})
r = call("source_sync", {"apply": False})
check("refresh without a saved connection says so", "ne sont pas enregistrées sur ce poste" in r.get("error", ""), r)

# ---------------------------------------------------------------- E-deal
access = base + "/edeal/api"  # no final "/"
TOKEN = "tok-5e1d9c7a3b"
pops = [{"PopID": "P2", "PopName": "zèbres", "PopIsPer": 1}, {"PopID": "P1", "PopName": "Abonnés", "PopIsPer": 1},
        {"PopID": "P9", "PopName": "Sociétés", "PopIsPer": 0}, {"PopID": "", "PopName": "Sans id", "PopIsPer": 1},
        {"PopID": "P3", "PopName": "abonnés", "PopIsPer": 1}]
def member(i, main, *contacts, **cells):
    m = {"PpePerID:PerMail": main, "PpePerID:PerToken": f"T{i}", "PpePerID:PerName": f"Nom{i}", "PpePerID:PerFstName": f"P{i}",
         "PpePerID:PerCivID:Val": "M.", "PpeEntID:EntCorpName": f"Soc{i}", "PpePerID": i}
    for k, c in enumerate(contacts, 1):
        m[f"PpePerID:PerMail{k}Contact_"] = c
    m.update(cells)
    return m
members = [member(1, "un@exemple.fr", "UN@exemple.fr", "pro.un@exemple.fr"), member(2, ""), member(3, None, "", "", "trois@exemple.fr"),
           member(4, "un@exemple.fr", **{"PpePerID:PerName": None})]
def edeal(data, faults=()):
    stand_in("edeal", {"token": TOKEN, "populations": pops, "members": {"P1": members}, **data}, faults)

edeal({})
r = call("edeal_populations", {"url": access, "token": TOKEN, "save": True})
check("edeal populations sorted, persons only", r == {"ok": [{"id": "P1", "name": "Abonnés"}, {"id": "P3", "name": "abonnés"},
                                                               {"id": "P2", "name": "zèbres"}]}, r)
q = requests("edeal")[0]
check("edeal populations query", q["path"] == "/edeal/api/Population" and q["query"].get("filter") == "{{[PopIsPer,=,1]}}"
      and q["query"].get("restrict_to") == "{PopID,PopName}" and q["headers"].get("X-Authorization") == TOKEN, q)
check("edeal saved without its token", call("connector_saved", {"connector": "edeal"}) == {"ok": {"url": access, "hasToken": True}})

want_rows = [["un@exemple.fr", "T1", "M.", "Nom1", "P1", "Soc1"], ["pro.un@exemple.fr", "T1", "M.", "Nom1", "P1", "Soc1"],
             ["trois@exemple.fr", "T3", "M.", "Nom3", "P3", "Soc3"], ["un@exemple.fr", "T4", "M.", "", "P4", "Soc4"]]
for name, data in [("one page", {}), ("pages of one, absolute next", {"pageSize": 1}),
                   ("pages of two, relative next", {"pageSize": 2, "next": "relative"})]:
    edeal(data)
    r = call("import_stage_edeal", {"url": access, "token": "", "populationId": " P1 ", "populationName": " Abonnés "})
    p = r.get("ok", {})
    check(f"edeal members: {name}", p.get("headers") == ["e-mail", "Token", "Civilite", "Nom", "Prenom", "Societe"]
          and rows_of(p) == want_rows, r)
qs = requests("edeal")
check("edeal members query", len(qs) == 2 and qs[0]["query"].get("filter") == "{{[PpePopID,=,P1]}}"
      and qs[0]["query"].get("nb_of_result") == "9000" and "PpeEntID:EntCorpName" in qs[0]["query"].get("restrict_to", ""), qs)

other = f"http://localhost:{free_port()}/edeal/api/PopulationEntry"
stage = {"url": access, "token": TOKEN, "populationId": "P1", "populationName": "Abonnés"}
edeal_errors = [
    ("wrong token", "edeal_populations", {"url": access, "token": "faux-jeton", "save": True}, {}, [],
     "Erreur lors de la récupération des populations.\n\nE-deal refuse l'accès : vérifiez l'adresse d'accès et le jeton de sécurité."),
    ("no population of persons", "edeal_populations", {"url": access, "token": TOKEN, "save": False},
     {"populations": [pops[2]]}, [], "Aucune population de personnes disponible sur ce compte E-deal."),
    ("http on a real host", "edeal_populations", {"url": "http://crm.exemple.fr/api/", "token": TOKEN, "save": False}, {}, [],
     "L'adresse d'accès E-deal doit commencer par https:// (elle reçoit vos identifiants)."),
    ("empty address", "edeal_populations", {"url": "", "token": TOKEN, "save": False}, {}, [],
     "Adresse d'accès E-deal invalide : /"),
    ("empty token, none saved for this address", "import_stage_edeal", {**stage, "url": base + "/edeal/autre/", "token": " "},
     {}, [], "Indiquez le jeton de sécurité E-deal."),
    ("population id that would change the filter", "import_stage_edeal", {**stage, "populationId": "P1]}},{{[x"}, {}, [],
     "Identifiant de population E-deal invalide."),
    ("404 is final", "import_stage_edeal", stage, {}, [{"status": 404}],
     "Erreur lors de la récupération des contacts.\n\nE-deal a refusé la requête (HTTP 404) : vérifiez l'adresse d'accès."),
    ("not JSON", "import_stage_edeal", stage, {}, [{"status": 200, "body": "<html>"}],
     "Erreur lors de la récupération des contacts.\n\nRéponse d'E-deal illisible : l'adresse d'accès est-elle bien celle de l'API ?"),
    ("next page on another site", "import_stage_edeal", stage, {"pageSize": 1, "next": other}, [],
     "E-deal a renvoyé une page suivante sur un autre site : lecture arrêtée."),
    ("empty population, as the other services say it", "import_stage_edeal", {**stage, "populationId": "P3"}, {}, [],
     "Aucun abonné dans cette population E-deal."),
    ("population of persons without an address", "import_stage_edeal", stage, {"members": {"P1": [member(2, "")]}}, [],
     "Aucun abonné dans cette population E-deal."),
]
for name, cmd, args, data, faults, message in edeal_errors:
    edeal(data, faults)
    r = call(cmd, args)
    check(f"edeal refusal: {name}", r == {"error": message}, r)
check("a refused picker forgets nothing", call("connector_saved", {"connector": "edeal"}) == {"ok": {"url": access, "hasToken": True}})
for size in (70000, 1500000):
    edeal({})
    r = call("edeal_populations", {"url": access, "token": "t" * size, "save": False})
    check(f"edeal: a token of {size} characters", r.get("error", "").startswith(
        "Erreur lors de la récupération des populations.\n\nDemande non envoyée à E-deal : " + too_long)
          and r["error"].endswith(limits) and requests("edeal") == [], r)

edeal({"pageSize": 1, "next": "same"})
r = call("import_stage_edeal", stage)
check("edeal next page equal to the current one ends the reading", rows_of(r.get("ok", {})) == want_rows[:2]
      and len(requests("edeal")) == 1, r)
# Two 503 then success: retried after a wait, then the reading goes on.
edeal({"pageSize": 2}, [{"status": 503}, {"status": 503}])
r = call("import_stage_edeal", stage)
check("edeal retries 503", rows_of(r.get("ok", {})) == want_rows and len(requests("edeal")) == 4, r)

# Linked E-deal list refreshed with the saved token.
edeal({})
p = call("import_stage_edeal", {**stage, "token": ""})["ok"]
r = call("import_commit", {"source": {"kind": "staged"}, "mapping": p["mapping"], "headers": p["headers"], "link": True})
check("edeal committed and linked", r.get("ok", {}).get("info", {}).get("listSource", {}).get("label") == "E-deal (Abonnés)", r)
edeal({"members": {"P1": members + [member(5, "cinq@exemple.fr")]}})
r = call("source_sync", {"apply": True})
check("edeal refresh adds the new member", r.get("ok", {}).get("plan", {}).get("added") == 1, r)
r = call("edeal_populations", {"url": access, "token": TOKEN, "save": False})
check("edeal save false forgets", "ok" in r and call("connector_saved", {"connector": "edeal"}) == {"ok": None}, r)

# ---------------------------------------------------------------- PrestaShop
shop = base + "/magasin"  # a sub-folder; no final "/"
SHOP_KEY = "WSKEY7Q2M9XKD4F1"
ps_cols = ["e-mail", "ID_Prestashop", "Nom", "Prenom", "Civilite", "Date_de_naissance", "Societe", "Date_ajout", "Date_maj",
           "OptIn", "Newsletter", "Date_ajout_newsletter", "Actif"]
def shop_stage(data, options=None, save=False, key=SHOP_KEY, at=shop, faults=()):
    stand_in("prestashop", {"key": SHOP_KEY, **data}, faults)
    opts = {"newsletterOnly": False, "optinOnly": False} if options is None else options
    return call("import_stage_prestashop", {"shop": at, "key": key, "options": opts, "save": save})

zoe = {"id": 3, "email": " zoe@exemple.fr ", "lastname": "Roux", "firstname": "Zoé", "id_gender": "2", "birthday": "1980-05-17 00:00:00",
       "company": "Roux SARL", "date_add": "2020-01-02 10:11:12", "date_upd": "0000-00-00 00:00:00", "optin": True, "newsletter": "1",
       "newsletter_date_add": "2021-03-04 05:06:07", "active": 1}
yan = {"id": 4, "email": "yan@exemple.fr", "id_gender": 1, "birthday": "0000-00-00", "optin": "0", "newsletter": 0}
nobody = {"id": 5, "email": "", "lastname": "Vide"}
ps_cases = [
    ("every field", {"customers": [zoe, yan, nobody, yan]}, None,
     [["zoe@exemple.fr", "3", "Roux", "Zoé", "Mme", "1980-05-17", "Roux SARL", "2020-01-02", "", "Oui", "Oui", "2021-03-04", "Oui"],
      ["yan@exemple.fr", "4", "", "", "M.", "", "", "", "", "Non", "Non", "", "Non"],
      ["yan@exemple.fr", "4", "", "", "M.", "", "", "", "", "Non", "Non", "", "Non"]]),
    ("newsletter only", {"customers": [zoe, yan]}, {"newsletterOnly": True, "optinOnly": False},
     [["zoe@exemple.fr", "3", "Roux", "Zoé", "Mme", "1980-05-17", "Roux SARL", "2020-01-02", "", "Oui", "Oui", "2021-03-04", "Oui"]]),
]
for name, data, options, rows in ps_cases:
    r = shop_stage(data, options)
    p = r.get("ok", {})
    check(f"prestashop: {name}", p.get("headers") == ps_cols and rows_of(p) == rows, r)

r = shop_stage({"generate": 2000}, {"newsletterOnly": True, "optinOnly": True, "advanced": "&filter[id_default_group]=[3]&&"})
qs = requests("prestashop")
check("prestashop batches: exactly 2000 customers take three requests",
      r.get("ok", {}).get("totalRows") == 2000 and [q["query"]["limit"] for q in qs] == ["0,1000", "1000,1000", "2000,1000"], (r, qs))
q = qs[0]
check("prestashop query and key as Basic user", q["path"] == "/magasin/api/customers" and q["query"] == {
    "output_format": "JSON", "display": "[id,email,lastname,firstname,id_gender,birthday,company,date_add,date_upd,optin,newsletter,"
    "newsletter_date_add,active]", "filter[newsletter]": "[1]", "filter[optin]": "[1]", "filter[id_default_group]": "[3]",
    "filter[deleted]": "[0]", "sort": "[id_ASC]", "limit": "0,1000"}
    and q["headers"].get("Authorization") == "Basic V1NLRVk3UTJNOVhLRDRGMTo=", q)

ps_errors = [
    ("wrong key", dict(data={"customers": [zoe]}, key="WRONGKEY00000000"),
     "Prestashop refuse la clé du webservice : vérifiez-la (Paramètres avancés > Webservice)."),
    ("no customers right", dict(data={"customers": [zoe], "access": False}),
     "Cette clé n'a pas accès aux clients : dans Paramètres avancés > Webservice, cochez « customers » en lecture (GET)."),
    ("503", dict(data={}, faults=[{"status": 503}]),
     "Webservice introuvable à cette adresse : vérifiez l'adresse de la boutique, et que le webservice est activé (Paramètres avancés > Webservice)."),
    ("500", dict(data={}, faults=[{"status": 500}]), "La boutique a répondu par une erreur (HTTP 500)."),
    ("not JSON", dict(data={}, faults=[{"status": 200, "body": "<?xml?>"}]),
     "Réponse de la boutique illisible : est-ce bien l'adresse d'une boutique Prestashop ?"),
    ("another shape", dict(data={}, faults=[{"status": 200, "body": [1]}]),
     "Réponse de la boutique inattendue (une liste de clients était attendue)."),
    ("nothing matches", dict(data={"customers": [nobody]}), "Aucun client à importer avec ces critères."),
    ("advanced piece without a key", dict(data={}, options={"newsletterOnly": True, "optinOnly": False, "advanced": "a=1& =2 "}),
     "Filtre avancé illisible : « =2 » (forme attendue : filter[champ]=[valeur])."),
    ("http shop", dict(data={}, at="http://boutique.exemple.fr/"),
     "L'adresse de la boutique doit être en https:// : la clé du webservice y circule."),
    ("empty key", dict(data={}, key="  "), "Indiquez la clé du webservice Prestashop."),
]
for name, kw, message in ps_errors:
    r = shop_stage(**kw)
    check(f"prestashop refusal: {name}", r == {"error": message}, r)
r = shop_stage({"customers": [zoe]}, {"newsletterOnly": True, "optinOnly": False, "advanced": " filter[x]=[1] "}, save=True)
check("prestashop saved without its key", call("connector_saved", {"connector": "prestashop"}) == {"ok": {
    "shop": shop, "hasKey": True, "newsletterOnly": True, "optinOnly": False, "advanced": "filter[x]=[1]"}}, r)
shop_stage({"customers": [zoe]}, key="WRONGKEY00000000", save=False)
check("a failed shop import forgets nothing", call("connector_saved", {"connector": "prestashop"}).get("ok", {}).get("hasKey") is True)
r = shop_stage({"customers": [zoe]}, key="", save=False)
check("prestashop save false forgets, the blank key being the saved one", r.get("ok", {}).get("totalRows") == 1
      and call("connector_saved", {"connector": "prestashop"}) == {"ok": None}, r)

# ---------------------------------------------------------------- Axonaut
AX_KEY = "ax-9d2f7c1e5b3a"
ax_cols = ["e-mail", "ID_Axonaut_Company", "ID_Axonaut_Contact", "Civilite", "Nom", "Prenom", "Fonction", "Societe", "Ville",
           "Code_postal", "Pays", "Date_ajout", "Is_Customer", "Is_Prospect", "Is_Supplier", "Mobile", "Téléphone"]
def axonaut(data, kinds=None, save=False, key=AX_KEY, faults=()):
    stand_in("axonaut", {"key": AX_KEY, **data}, faults)
    k = {"customers": True, "prospects": True, "suppliers": False} if kinds is None else kinds
    return call("import_stage_axonaut", {"key": key, "kinds": k, "save": save})
acme = {"id": 20, "name": "Acme", "address_city": "Lyon", "address_zip_code": "69001", "address_country": "France",
        "creation_date": "2022-02-03T04:05:06+01:00", "is_customer": True, "is_prospect": True, "is_supplier": False,
        "employees": [{"id": 201, "email": "Ana@acme.fr", "gender": 2, "lastname": "Lopez", "firstname": "Ana", "job": "DG",
                       "cellphone_number": "0601", "phone_number": "0401"},
                      {"id": 202, "email": "ana@ACME.fr", "gender": "1"}, {"id": 203, "email": ""}]}
bolt = {"id": 10, "name": "Bolt", "is_customer": False, "is_prospect": True, "is_supplier": True,
        "employees": [{"id": 101, "email": "ana@acme.fr", "gender": 1}]}
odd = {"id": "30", "name": "Id en texte", "is_customer": True, "employees": [{"id": 1, "email": "x@odd.fr"}]}
ana = ["Ana@acme.fr", "20", "201", "Mme", "Lopez", "Ana", "DG", "Acme", "Lyon", "69001", "France", "2022-02-03", "Oui", "Oui", "Non", "0601", "0401"]
ax_cases = [
    ("a company of two kinds read once, in id order; ids that are not integers left out",
     {"companies": [acme, bolt, odd], "pageSize": 1}, None,
     [["ana@acme.fr", "10", "101", "M.", "", "", "", "Bolt", "", "", "", "", "Non", "Oui", "Oui", "", ""], ana]),
    ("suppliers only, the kind sets the supplier flag", {"companies": [acme, bolt]}, {"customers": False, "prospects": False, "suppliers": True},
     [["ana@acme.fr", "10", "101", "M.", "", "", "", "Bolt", "", "", "", "", "Non", "Oui", "Oui", "", ""]]),
    ("a page repeated past the end ends the kind", {"companies": [acme], "pastEnd": "repeat"},
     {"customers": True, "prospects": False, "suppliers": False}, [ana]),
]
for name, data, kinds, rows in ax_cases:
    r = axonaut(data, kinds)
    p = r.get("ok", {})
    check(f"axonaut: {name}", p.get("headers") == ax_cols and rows_of(p) == rows, r)
qs = requests("axonaut")
check("axonaut request", qs[0]["path"] == "/axonaut/api/v2/companies" and qs[0]["query"] == {"is_customer": "true", "sort": "id"}
      and qs[0]["headers"] == {"Accept": "application/json", "userApiKey": AX_KEY, "page": "1"} and len(qs) == 2, qs)
ax_errors = [
    ("wrong key", dict(data={"companies": [acme]}, key="ax-wrong-key-000"),
     "Axonaut refuse l'accès : vérifiez votre clé d'API (Axonaut > Paramètres > API)."),
    ("500", dict(data={}, faults=[{"status": 500}]), "Axonaut a répondu par une erreur (HTTP 500)."),
    ("not JSON", dict(data={}, faults=[{"status": 200, "body": "<html>"}]), "Réponse d'Axonaut illisible."),
    ("not a list", dict(data={}, faults=[{"status": 200, "body": {"error": "x"}}]),
     "Réponse d'Axonaut inattendue (une liste de sociétés était attendue)."),
    ("no kind", dict(data={}, kinds={"customers": False, "prospects": False, "suppliers": False}),
     "Cochez au moins un type de société : clients, prospects ou fournisseurs."),
    ("empty key", dict(data={}, key=" "), "Indiquez votre clé d'API Axonaut."),
    ("no employee with an address", dict(data={"companies": [odd]}), "Aucun contact avec une adresse e\u2011mail dans ces sociétés Axonaut."),
]
for name, kw, message in ax_errors:
    r = axonaut(**kw)
    check(f"axonaut refusal: {name}", r == {"error": message}, r)
r = axonaut({"companies": [acme]}, save=True)
check("axonaut saved without its key", call("connector_saved", {"connector": "axonaut"}) == {"ok": {
    "hasKey": True, "customers": True, "prospects": True, "suppliers": False}}, r)
r = axonaut({"companies": [acme]}, key="", save=False)
check("axonaut: a blank key is the saved one; save false forgets", r.get("ok", {}).get("totalRows") == 1
      and call("connector_saved", {"connector": "axonaut"}) == {"ok": None}, r)

# ---------------------------------------------------------------- HelloAsso
HA_ID, HA_SECRET = "ha-client-4c7e", "ha-secret-9b1d3f"
ha_creds = {"clientId": HA_ID, "secret": HA_SECRET}
def helloasso(data, faults=()):
    stand_in("helloasso", {"clientId": HA_ID, "secret": HA_SECRET, **data}, faults)
def reg(email, first="", last="", payer_first="", payer_last="", tariff="Adhésion", date="2024-03-05T10:11:12+01:00", fields=()):
    item = {"name": tariff, "order": {"date": date}, "payer": {"email": email, "firstName": payer_first, "lastName": payer_last},
            "user": {"firstName": first, "lastName": last}}
    if fields is not None:
        item["customFields"] = [{"name": n, "answer": a} for n, a in fields]
    return item
FORM = "asso-du-quartier/Membership/adhesion-2024"
ha_stage = {**ha_creds, "org": " asso-du-quartier ", "formType": "Membership", "formSlug": "adhesion-2024", "formTitle": " Adhésion 2024 "}
ha_fixed = ["e-mail", "Prénom", "Nom", "Tarif", "Date"]
ha_cases = [
    ("user names, else the payer's; date cut to the day; repeated payers kept",
     [reg("a@asso.fr", "Léa", "", "Paul", "Martin"), reg("a@asso.fr", "", "", "Paul", "Martin", tariff="Don", date=12)], {}, ha_fixed,
     [["a@asso.fr", "Léa", "Martin", "Adhésion", "2024-03-05"], ["a@asso.fr", "Paul", "Martin", "Don", "12"]]),
    ("custom fields in first-seen order; fixed names get _2 and share with a field named so",
     [reg("b@asso.fr", fields=[("Taille", "M"), ("DATE", "lundi"), ("Date", "1"), ("Date", "2")]),
      reg("", fields=[("Jamais", "vu")]),
      reg("c@asso.fr", fields=[("Date_2", "3"), ("", "x"), ("Club", 7), ("Nom_2", "z")])], {},
     ha_fixed + ["Taille", "DATE_2", "Date_2", "Club", "Nom_2"],
     [["b@asso.fr", "", "", "Adhésion", "2024-03-05", "M", "lundi", "1", "", ""],
      ["c@asso.fr", "", "", "Adhésion", "2024-03-05", "", "", "3", "7", "z"]]),
    ("missing payer names, order and fields give empty cells",
     [{"payer": {"email": " d@asso.fr "}}], {}, ha_fixed, [["d@asso.fr", "", "", "", ""]]),
    ("totalPages left out: one page read", [reg(f"p{i}@asso.fr") for i in range(150)], {"totalPages": False}, ha_fixed,
     [[f"p{i}@asso.fr", "", "", "Adhésion", "2024-03-05"] for i in range(100)]),
    ("totalPages as text: one page read", [reg(f"p{i}@asso.fr") for i in range(150)], {"totalPages": "text"}, ha_fixed,
     [[f"p{i}@asso.fr", "", "", "Adhésion", "2024-03-05"] for i in range(100)]),
]
for name, items, extra, headers, rows in ha_cases:
    helloasso({"items": {FORM: items}, **extra})
    r = call("import_stage_helloasso", ha_stage)
    p = r.get("ok", {})
    check(f"helloasso: {name}", p.get("headers") == headers and p.get("totalRows") == len(rows)
          and rows_of(p) == rows[: len(p.get("sample", []))], r)

helloasso({"items": {FORM: [reg(f"r{i}@asso.fr") for i in range(250)]}})
r = call("import_stage_helloasso", ha_stage)
qs = requests("helloasso")
check("helloasso: 250 registrations in three pages, the token first",
      r.get("ok", {}).get("totalRows") == 250 and [q["path"] for q in qs] == ["/helloasso/oauth2/token"] + [
          "/helloasso/v5/organizations/asso-du-quartier/forms/Membership/adhesion-2024/items"] * 3
      and [q["query"] for q in qs[1:]] == [{"pageIndex": str(i), "pageSize": "100", "withDetails": "true"} for i in (1, 2, 3)]
      and qs[0]["query"] == {"grant_type": "client_credentials", "client_id": HA_ID, "client_secret": HA_SECRET}
      and qs[1]["headers"].get("Authorization") == "Bearer stand-in-helloasso-token"
      and qs[1]["headers"].get("Accept") == "application/json", (r.get("error"), qs[:2]))

orgs = [{"organizationSlug": "zeta", "name": "Zèbres"}, {"organizationSlug": "b", "name": "asso B"},
        {"organizationSlug": "", "name": "Sans slug"}, {"organizationSlug": "a", "name": "Asso B"}]
forms = [{"formSlug": "f2", "formType": "Event", "title": "soirée"}, {"formSlug": "f1", "formType": "Membership", "title": "Adhésion"},
         {"formSlug": "", "formType": "Event", "title": "sans slug"}, {"formSlug": "f3", "formType": "", "title": "sans type"}]
helloasso({"organizations": orgs, "forms": {"asso-du-quartier": forms, "vide": []}})
r = call("helloasso_organizations", {**ha_creds, "save": True})
check("helloasso organizations sorted by name in lower case, stable, slugless left out", r == {"ok": [
    {"slug": "b", "name": "asso B"}, {"slug": "a", "name": "Asso B"}, {"slug": "zeta", "name": "Zèbres"}]}, r)
check("helloasso saved without its secret",
      call("connector_saved", {"connector": "helloasso"}) == {"ok": {"clientId": HA_ID, "hasSecret": True}})
r = call("helloasso_forms", {"clientId": HA_ID, "secret": "", "org": "asso-du-quartier"})
check("helloasso forms sorted by title, a blank secret being the saved one", r == {"ok": [
    {"slug": "f1", "formType": "Membership", "title": "Adhésion"}, {"slug": "f2", "formType": "Event", "title": "soirée"}]}, r)
check("helloasso: an organisation without forms", call("helloasso_forms", {**ha_creds, "org": "vide"}) == {"ok": []})

refused = "HelloAsso refuse ces identifiants : vérifiez l'identifiant et le secret du client API (Mon compte > Intégrations et API)."
no_right = "HelloAsso refuse l'accès à ces données : le client API a-t-il les droits sur cette organisation ?"
ha_errors = [
    ("empty secret", "helloasso_organizations", {"clientId": "x", "secret": " ", "save": False}, (),
     "Indiquez l'identifiant et le secret du client API HelloAsso."),
    ("wrong secret (400)", "helloasso_organizations", {"clientId": HA_ID, "secret": "nope", "save": False}, (), refused),
    ("token 401", "helloasso_organizations", {**ha_creds, "save": False}, [{"status": 401}], refused),
    ("token 429 is a refusal of the identifiers", "helloasso_organizations", {**ha_creds, "save": False}, [{"status": 429}],
     "HelloAsso refuse ces identifiants : vérifiez l'identifiant et le secret du client API (Mon compte > Intégrations et API)."),
    ("token 503", "helloasso_organizations", {**ha_creds, "save": False}, [{"status": 503}],
     "HelloAsso a répondu par une erreur (HTTP 503)."),
    ("token 200 without access_token", "helloasso_organizations", {**ha_creds, "save": False},
     [{"status": 200, "body": {"token_type": "bearer"}}], "Réponse de HelloAsso illisible."),
    ("organisation refused", "helloasso_forms", {**ha_creds, "org": "interdite"}, (), no_right),
    ("404", "helloasso_forms", {**ha_creds, "org": "inconnue"}, (), "HelloAsso a répondu par une erreur (HTTP 404)."),
    ("not JSON", "helloasso_forms", {**ha_creds, "org": "vide"},
     [{"status": 200, "body": {"access_token": "stand-in-helloasso-token"}}, {"status": 200, "body": "<html>"}],
     "Réponse de HelloAsso illisible."),
    ("a page answered 502", "helloasso_forms", {**ha_creds, "org": "vide"},
     [{"status": 200, "body": {"access_token": "stand-in-helloasso-token"}}, {"status": 502}],
     "HelloAsso a répondu par une erreur (HTTP 502)."),
    ("no organisation", "helloasso_organizations", {**ha_creds, "save": False}, "no-orgs",
     "Aucune organisation accessible avec ces identifiants HelloAsso."),
    ("slug with an inner space", "helloasso_forms", {**ha_creds, "org": "asso du"}, (), "Organisation HelloAsso invalide."),
    ("slug with a slash", "helloasso_forms", {**ha_creds, "org": "a/b"}, (), "Organisation HelloAsso invalide."),
    ("slug with an accent", "import_stage_helloasso", {**ha_stage, "org": "équipe"}, (), "Organisation HelloAsso invalide."),
    ("empty form type", "import_stage_helloasso", {**ha_stage, "formType": ""}, (), "Type de formulaire HelloAsso invalide."),
    ("form slug ../x", "import_stage_helloasso", {**ha_stage, "formSlug": "../x"}, (), "Formulaire HelloAsso invalide."),
    ("no registration with an address", "import_stage_helloasso", {**ha_stage, "formSlug": "vide"}, "no-address",
     "Aucune inscription avec une adresse e\u2011mail dans ce formulaire."),
]
for name, command, args, faults, message in ha_errors:
    data = {"organizations": [] if faults == "no-orgs" else orgs, "forms": {"vide": [], "interdite": []}, "denied": ["interdite"],
            "items": {"asso-du-quartier/Membership/vide": [reg("")]}}
    helloasso(data, faults if isinstance(faults, list) else ())
    r = call(command, args)
    check(f"helloasso refusal: {name}", r == {"error": message}, r)
    if "slug" in name or "form type" in name:
        check(f"helloasso: {name} sends nothing", requests("helloasso") == [])
check("a refused helloasso call forgets nothing",
      call("connector_saved", {"connector": "helloasso"}) == {"ok": {"clientId": HA_ID, "hasSecret": True}})

# Linked HelloAsso list refreshed with the saved secret.
helloasso({"items": {FORM: [reg("a@asso.fr", "Léa")]}})
p = call("import_stage_helloasso", {**ha_stage, "secret": ""})["ok"]
r = call("import_commit", {"source": {"kind": "staged"}, "mapping": p["mapping"], "headers": p["headers"], "link": True})
check("helloasso committed and linked", r.get("ok", {}).get("info", {}).get("listSource", {}).get("label") == "HelloAsso (Adhésion 2024)", r)
check("the helloasso link keeps no secret", HA_SECRET not in json.dumps(call("source_get")))
helloasso({"items": {FORM: [reg("a@asso.fr", "Léa"), reg("neuf@asso.fr")]}})
r = call("source_sync", {"apply": True})
check("helloasso refresh adds the new registration", r.get("ok", {}).get("plan", {}).get("added") == 1, r)
helloasso({"organizations": orgs})
r = call("helloasso_organizations", {**ha_creds, "save": False})
check("helloasso save false forgets", "ok" in r and call("connector_saved", {"connector": "helloasso"}) == {"ok": None}, r)

# ---------------------------------------------------------------- Weezevent
WZ_KEY, WZ_USER, WZ_PASS = "wz-key-7e21a9", "billetterie@asso.fr", "  "  # a password of spaces is a password
wz_creds = {"apiKey": WZ_KEY, "user": WZ_USER, "password": WZ_PASS}
def weezevent(data, faults=()):
    stand_in("weezevent", {"key": WZ_KEY, "user": WZ_USER, "password": WZ_PASS, **data}, faults)
def ticket(i, email, **cells):
    return {"id_participant": i, "id_ticket": 900 + i, "owner": {"email": email, "first_name": cells.pop("first", ""),
            "last_name": cells.pop("last", "")}, "create_date": "2023-11-02 18:30:00", **cells}
wz_cols = ["e-mail", "Prénom", "Nom", "ID_Participant", "ID_Billet", "Date_inscription", "Payé", "Remboursé", "Commentaire"]
def wz_row(i, email, first="", last="", paid="Non", refund="Non", comment=""):
    return [email, first, last, str(i), str(900 + i), "2023-11-02", paid, refund, comment]
wz_stage = {**wz_creds, "eventId": " 42 ", "eventName": " Gala "}
wz_cases = [
    ("cells, paid and refund flags, deleted tickets, owners without an address",
     [ticket(1, "a@x.fr", first="Ana", last="Lopez", paid=True, refund="1", comment=" VIP "), ticket(2, "a@x.fr", paid=1, deleted=True),
      ticket(3, "b@x.fr", paid="True", refund="yes", deleted=1), ticket(4, "c@x.fr", deleted="1"), ticket(5, "", paid="1"),
      {"id_participant": 6, "owner": {"email": "d@x.fr"}}],
     {}, [wz_row(1, "a@x.fr", "Ana", "Lopez", "Oui", "Oui", "VIP"), wz_row(2, "a@x.fr", paid="Oui"),
          ["d@x.fr", "", "", "6", "", "", "Non", "Non", ""]], 1),
    ("499 participants: one request", [ticket(i, f"p{i}@x.fr") for i in range(499)], {}, None, 1),
    ("500 participants: a second, empty page", [ticket(i, f"p{i}@x.fr") for i in range(500)], {}, None, 2),
    ("1200 participants over three pages", [ticket(i, f"p{i}@x.fr") for i in range(1200)], {}, None, 3),
    ("a page equal to the one before ends the reading", [ticket(i, f"p{i}@x.fr") for i in range(700)], {"ignorePage": True}, None, 2),
]
for name, participants, extra, rows, pages in wz_cases:
    weezevent({"participants": {"42": participants}, **extra})
    r = call("import_stage_weezevent", wz_stage)
    p = r.get("ok", {})
    want_total = len(rows) if rows is not None else min(len(participants), 500 if extra else len(participants))
    qs = requests("weezevent")
    check(f"weezevent: {name}", p.get("headers") == wz_cols and p.get("totalRows") == want_total
          and (rows is None or rows_of(p) == rows) and len(qs) == 1 + pages, (r.get("error"), p.get("totalRows"), len(qs)))
qs = requests("weezevent")
check("weezevent requests: log-in form, then keys in the query only",
      qs[0]["path"] == "/weezevent/auth/access_token" and qs[0]["query"] == {"username": WZ_USER, "password": WZ_PASS, "api_key": WZ_KEY}
      and qs[1]["path"] == "/weezevent/participant/list" and qs[1]["query"] == {
          "api_key": WZ_KEY, "access_token": "stand-in-weezevent-token", "id_event[]": "42", "page": "1", "max_per_page": "500"}
      and qs[1]["headers"] == {"Accept": "application/json"}, qs[:2])

events = [{"id": 1, "name": "mai", "participants": 3, "date": {"start": "2024-05-01 20:00:00"}, "sales_status": {"libelle_status": "En vente"}},
          {"id": 2, "name": "Sans date"}, {"id": 3, "name": "juin B", "date": {"start": "2024-06-01"}, "closed": True},
          {"id": 4, "name": "Juin a", "date": {"start": "2024-06-01"}}, {"id": "", "name": "sans id"}]
weezevent({"events": events})
r = call("weezevent_events", {**wz_creds, "withClosed": True, "save": True})
check("weezevent events: most recent first, then by name, undated last", r == {"ok": [
    {"id": "4", "name": "Juin a", "participants": "", "status": "", "start": "2024-06-01"},
    {"id": "3", "name": "juin B", "participants": "", "status": "", "start": "2024-06-01"},
    {"id": "1", "name": "mai", "participants": "3", "status": "En vente", "start": "2024-05-01"},
    {"id": "2", "name": "Sans date", "participants": "", "status": "", "start": ""}]}, r)
check("weezevent events query", requests("weezevent")[1]["query"] == {
    "api_key": WZ_KEY, "access_token": "stand-in-weezevent-token", "include_not_published": "true", "include_closed": "true",
    "include_without_sales": "false"})
check("weezevent saved without its key and password", call("connector_saved", {"connector": "weezevent"}) == {"ok": {
    "user": WZ_USER, "withClosed": True, "hasApiKey": True, "hasPassword": True}})
r = call("weezevent_events", {"apiKey": "", "user": WZ_USER, "password": "", "withClosed": False, "save": True})
check("weezevent: blank key and password are the saved ones; closed events hidden", [e["id"] for e in r.get("ok", [])] == ["4", "1", "2"], r)

wz_refused = "Weezevent refuse ces identifiants : vérifiez la clé d'API, l'utilisateur et le mot de passe."
wz_errors = [
    ("key of spaces", "weezevent_events", {"apiKey": "  ", "user": "u", "password": "p", "withClosed": True, "save": False}, {}, (),
     "Indiquez la clé d'API, l'utilisateur et le mot de passe Weezevent."),
    ("wrong password (400)", "weezevent_events", {**wz_creds, "password": "x", "withClosed": True, "save": False}, {}, (), wz_refused),
    ("log-in 429", "weezevent_events", {**wz_creds, "withClosed": True, "save": False}, {}, [{"status": 429}],
     "Weezevent a répondu par une erreur (HTTP 429)."),
    ("log-in 500", "weezevent_events", {**wz_creds, "withClosed": True, "save": False}, {}, [{"status": 500}],
     "Weezevent a répondu par une erreur (HTTP 500)."),
    ("log-in without a token", "weezevent_events", {**wz_creds, "withClosed": True, "save": False}, {}, [{"status": 200, "body": {}}],
     "Réponse de Weezevent illisible."),
    ("events refused", "weezevent_events", {**wz_creds, "withClosed": True, "save": False}, {},
     [{"status": 200, "body": {"accessToken": "stand-in-weezevent-token"}}, {"status": 403}], "Weezevent refuse l'accès à ces données."),
    ("events not JSON", "weezevent_events", {**wz_creds, "withClosed": True, "save": False}, {},
     [{"status": 200, "body": {"accessToken": "stand-in-weezevent-token"}}, {"status": 200, "body": "<html>"}], "Réponse de Weezevent illisible."),
    ("no event at all", "weezevent_events", {**wz_creds, "withClosed": True, "save": False}, {"events": []}, (),
     "Aucun événement sur ce compte Weezevent."),
    ("only finished events, hidden", "weezevent_events", {**wz_creds, "withClosed": False, "save": False},
     {"events": [{"id": 9, "name": "fini", "closed": True}]}, (),
     "Aucun événement en cours : cochez « Afficher aussi les événements terminés »."),
    ("event id with a sign", "import_stage_weezevent", {**wz_stage, "eventId": "+42"}, {}, (), "Événement Weezevent invalide."),
    ("event id with an inner space", "import_stage_weezevent", {**wz_stage, "eventId": "4 2"}, {}, (), "Événement Weezevent invalide."),
    ("empty event id", "import_stage_weezevent", {**wz_stage, "eventId": " "}, {}, (), "Événement Weezevent invalide."),
    ("no participant with an address", "import_stage_weezevent", wz_stage, {"participants": {"42": [ticket(1, "")]}}, (),
     "Aucun participant avec une adresse e\u2011mail pour cet événement."),
]
for name, command, args, data, faults, message in wz_errors:
    weezevent(data, faults)
    r = call(command, args)
    check(f"weezevent refusal: {name}", r == {"error": message}, r)
    if "event id" in name:
        check(f"weezevent: {name} sends nothing", requests("weezevent") == [])
check("a refused weezevent call forgets nothing", call("connector_saved", {"connector": "weezevent"}).get("ok", {}).get("hasApiKey") is True)
weezevent({"events": events})
r = call("weezevent_events", {**wz_creds, "withClosed": True, "save": False})
check("weezevent save false forgets", "ok" in r and call("connector_saved", {"connector": "weezevent"}) == {"ok": None}, r)

h.close()
sandbox.terminate()
sandbox.wait(10)
shutil.rmtree(root, ignore_errors=True)
if failures:
    print("\n".join(failures))
    sys.exit(1)
PY
