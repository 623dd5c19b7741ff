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
from session_lib import Harness, checker, free_port, start_sandbox, sandbox_post

build = sys.argv[1]
root = tempfile.mkdtemp(prefix="ruvarivedo-connectors-")
sandbox, base = start_sandbox(build, root, stderr=open(os.devnull, "w"))
# Axonaut has a fixed host: the harness is pointed at its stand-in at start-up.
os.environ["RUVARIVEDO_CONNECTOR_HOSTS"] = "axonaut=" + base + "/axonaut"
h = Harness(build, root)
call = h.call
failures = []
check = checker(failures, shown=600)

def stand_in(service, data, faults=()):
    sandbox_post(base, f"/sandbox/services/{service}", {"data": data, "faults": list(faults)})

def requests(service):
    return json.loads(urllib.request.urlopen(f"{base}/sandbox/services/{service}/requests", timeout=60).read())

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
]
for name, cmd, args, data, faults, message in edeal_errors:
    edeal(data, faults)
    r = call(cmd, args)
    check(f"edeal refusal: {name}", r == {"error": message}, r)
check("a refused picker forgets nothing", call("connector_saved", {"connector": "edeal"}) == {"ok": {"url": access, "hasToken": True}})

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

h.close()
sandbox.terminate()
sandbox.wait(10)
shutil.rmtree(root, ignore_errors=True)
if failures:
    print("\n".join(failures))
    sys.exit(1)
PY
