#!/usr/bin/env bash
# Imports as a new user makes them, through the headless harness: every kind of file of the
# fixtures is previewed with the options it was detected with, then committed into the open
# campaign; a saved campaign is imported into another; bad sources change nothing.
# Usage: tests/scripts/import_session.sh BUILD_DIR
set -euo pipefail
export PYTHONPATH="$(cd "$(dirname "$0")" && pwd)${PYTHONPATH:+:$PYTHONPATH}"
build=$(cd "${1:?usage: $0 BUILD_DIR}" && pwd)
fixtures=$(cd "$(dirname "$0")/../fixtures/imports" && pwd)
exec python3 - "$build" "$fixtures" <<'PY'
import os, shutil, sys, tempfile
from session_lib import Harness, checker

build, fixtures = sys.argv[1], sys.argv[2]
root = tempfile.mkdtemp(prefix="ruvarivedo-imports-")
h = Harness(build, root)
call = h.call
failures = []
check = checker(failures)

def f(name):
    return os.path.join(fixtures, name)

# source, expected preview fields, rows the commit adds, columns it makes
cases = [
    ({"kind": "csv", "path": f("contacts-1252.csv")},
     {"encoding": "windows-1252", "delimiter": ";", "headers": ["Adresse e-mail", "Nom", "Prénom", "Commentaire"]}, 2, 1),
    ({"kind": "csv", "path": f("contacts-bom.csv")},
     {"encoding": "UTF-8", "delimiter": ",", "headers": ["email", "ville", "consentement RGPD"]}, 3, 1),
    ({"kind": "paste", "text": "E-mail\tNom\tPays\nann@x.fr\tAnn\tFrance\n"},
     {"delimiter": "\t", "headers": ["E-mail", "Nom", "Pays"]}, 1, 1),
    ({"kind": "paste", "text": "Ann <ann@x.fr>; Bob <bob@y.com>\nann@x.fr"},
     {"emailsOnly": True, "headers": ["e-mail"], "totalRows": 3}, 3, 0),
    ({"kind": "excel", "path": f("contacts.xlsx")},
     {"sheet": "Contacts", "sheets": ["Contacts", "Autre feuille"], "headers":
      ["E-mail", "Nom", "Inscrit le", "Dernière visite", "Commandes", "Remise", "Actif"]}, 2, 5),
    ({"kind": "excel", "path": f("contacts.ods")}, {"sheet": "Contacts", "totalRows": 2}, 2, 0),
    ({"kind": "excel", "path": f("contacts.xls")}, {"sheet": "Contacts", "totalRows": 2}, 2, 0),
    # Rows of formulas only, written by LibreOffice (Excel 97) and Gnumeric (Excel 5/95)
    ({"kind": "excel", "path": f("formulas.xls")}, {"sheet": "Formules", "totalRows": 4}, 4, 7),
    ({"kind": "excel", "path": f("formulas-biff5.xls")}, {"sheet": "Formules", "totalRows": 4}, 4, 0),
    ({"kind": "excel", "path": f("contacts.xlsb"), "sheet": "Autre feuille"},
     {"sheet": "Autre feuille", "headers": ["Courriel"]}, 1, 0),
    ({"kind": "vcard", "path": f("contacts.vcf")}, {"totalRows": 4}, 4, 6),
]

call("doc_new")
total = 0
for source, expected, added, made in cases:
    name = source.get("path", source["kind"]).rsplit("/", 1)[-1]
    r = call("import_preview", {"source": source})
    prev = r.get("ok", {})
    check(f"preview {name}", all(prev.get(k) == v for k, v in expected.items()), r)
    if not prev:
        continue
    # The page sends the detected options back with the commit.
    for k in ("delimiter", "encoding", "header", "sheet"):
        if k in source or (source["kind"] == "csv" and k != "sheet") or (source["kind"] == "excel" and k in ("sheet", "header")):
            source[k] = prev[k]
    columns_before = len(call("doc_info")["ok"]["columns"])
    r = call("import_commit", {"source": source, "mapping": prev["mapping"], "headers": prev["headers"]})
    rep = r.get("ok", {}).get("report", {})
    info = r.get("ok", {}).get("info", {})
    total += added
    check(f"commit {name}", rep.get("added") == added and len(info.get("columns", [])) == columns_before + made
          and info.get("undo") == "l'import" and info.get("counts", {}).get("total") == total, r)

saved = os.path.join(root, "home", "premiere.ruvarivedo")
check("save", "ok" in call("doc_save_as", {"path": saved}))
before = open(saved, "rb").read()
call("doc_new")
r = call("import_preview", {"source": {"kind": "campaign", "path": saved}})
prev = r.get("ok", {})
check("preview another campaign", prev.get("totalRows") == total and prev.get("headers", [None])[0] == "e-mail"
      and prev.get("headers", [])[-1] == "Consentement suivi", r)
r = call("import_commit", {"source": {"kind": "campaign", "path": saved}, "mapping": prev.get("mapping", [])})
check("commit another campaign", r.get("ok", {}).get("report", {}).get("added") == total, r)
check("the other campaign is untouched", open(saved, "rb").read() == before)

os.mkfifo(os.path.join(root, "home", "pipe.csv"))
for source, message in [
    ({"kind": "csv", "path": os.path.join(root, "home", "pipe.csv")}, "Lecture de « pipe.csv » impossible : ce n'est pas un fichier ordinaire"),
    ({"kind": "csv", "path": "/dev/zero"}, "Lecture de « zero » impossible : ce n'est pas un fichier ordinaire"),
    ({"kind": "excel", "path": os.path.join(root, "home")}, "Lecture de « home » impossible : c'est un dossier"),
    ({"kind": "excel", "path": f("contacts-bom.csv")}, "Lecture de « contacts-bom.csv » impossible : format de classeur non reconnu"),
    ({"kind": "csv", "path": f("contacts-bom.csv"), "encoding": "x-klingon"}, "Encodage inconnu : x-klingon"),
]:
    r = call("import_commit", {"source": source, "mapping": [{"kind": "email"}]})
    check(f"refused {source['path'].rsplit('/', 1)[-1]}", r == {"error": message}, r)
check("nothing changed", call("doc_info")["ok"]["counts"]["total"] == total)

h.close()
shutil.rmtree(root, ignore_errors=True)
if failures:
    print("\n".join(failures))
    sys.exit(1)
PY
