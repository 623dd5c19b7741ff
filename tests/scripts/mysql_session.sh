#!/usr/bin/env bash
# The MySQL import through the headless harness against a private MariaDB server: the pick list
# and the saved connection (its password kept out of the page's view), a query staged, a refused
# query's message.
# Usage: tests/scripts/mysql_session.sh BUILD_DIR
set -euo pipefail
export PYTHONPATH="$(cd "$(dirname "$0")" && pwd)${PYTHONPATH:+:$PYTHONPATH}"
build=$(cd "${1:?usage: $0 BUILD_DIR}" && pwd)
exec python3 - "$build" <<'PY'
import glob, json, os, shutil, sys, tempfile
from session_lib import Harness, PrivateMariadb, checker

build = sys.argv[1]
root = tempfile.mkdtemp(prefix="ruvarivedo-mysql-")
db = PrivateMariadb(root)
port, sql = db.port, db.sql
sql("CREATE DATABASE crm; CREATE TABLE crm.contacts (email VARCHAR(80), city VARCHAR(40));"
    "INSERT INTO crm.contacts VALUES ('a@example.com', 'Lyon'), ('b@example.com', 'Nantes');"
    "CREATE USER 'reader'@'127.0.0.1' IDENTIFIED BY 'S3cret!'; GRANT SELECT ON crm.* TO 'reader'@'127.0.0.1';"
    "CREATE DATABASE crm2; CREATE TABLE crm2.t (email VARCHAR(80)); GRANT SELECT ON crm2.* TO 'reader'@'127.0.0.1';"
    "CREATE USER 'reader2'@'127.0.0.1' IDENTIFIED BY 'S3cret!'; GRANT SELECT ON crm.* TO 'reader2'@'127.0.0.1';")

h = Harness(build, root)
call = h.call
failures = []
check = checker(failures, shown=600)
call("doc_new")
conn = {"host": "127.0.0.1", "port": port, "database": "crm", "user": "reader", "password": "S3cret!", "tls": False}

r = call("mysql_tables", {"connection": conn, "save": True})
check("tables listed", r == {"ok": [{"name": "contacts", "kind": "table"}]}, r)
r = call("connector_saved", {"connector": "mysql"})
check("connection saved, password only as a flag", r == {"ok": {"host": "127.0.0.1", "port": port, "database": "crm",
      "user": "reader", "hasPassword": True, "tls": False}}, r)
# The form sends an empty password to mean the saved one: only for the very connection it was saved with.
r = call("import_stage_mysql", {"connection": dict(conn, password=""), "table": "contacts", "query": None})
check("empty password takes the saved one", r.get("ok", {}).get("totalRows") == 2, r)
# Both would open with that password: only the rule keeps it from them.
for name, other in (("another account", {"user": "reader2"}), ("another database", {"database": "crm2"})):
    r = call("mysql_tables", {"connection": dict(conn, password="", **other), "save": False})
    check("saved password kept from " + name, "error" in r and "S3cret" not in str(r), r)
r = call("connector_saved", {"connector": "mysql"})
check("refused connections leave the saved one", r.get("ok", {}).get("hasPassword") is True, r)
r = call("import_stage_mysql", {"connection": conn, "table": "contacts", "query": "SELECT city AS Ville, email FROM contacts ORDER BY email"})
ok = r.get("ok", {})
check("query staged", ok.get("totalRows") == 2 and ok.get("headers") == ["Ville", "email"], r)
r = call("import_commit", {"source": {"kind": "staged"}, "mapping": ok.get("mapping"), "headers": ok.get("headers"), "link": True})
check("query rows committed and linked", r.get("ok", {}).get("report", {}).get("added") == 2, r)
link = call("source_get").get("ok", {})
check("the link keeps the query, not the password", "S3cret" not in json.dumps(link) and "SELECT city" in json.dumps(link), link)
sql("INSERT INTO crm.contacts VALUES ('c@example.com', 'Brest')")
r = call("source_sync", {"apply": True})
check("linked query refreshed with the saved password", r.get("ok", {}).get("plan", {}).get("added") == 1, r)

# A campaign linked on another workstation: its query runs only once the user has seen it whole,
# with its server; the row added meanwhile is not read before that.
for path in glob.glob(os.path.join(root, "**", "poste.id"), recursive=True):
    open(path, "w").write("dautreposte000000000")
for path in glob.glob(os.path.join(root, "**", "chosen-here.json"), recursive=True):
    os.remove(path)  # nothing this user linked there
sql("INSERT INTO crm.contacts VALUES ('d@example.com', 'Quimper')")
r = call("source_sync", {"apply": False})
err = r.get("error", "")
check("another workstation's query is shown whole with its server before it runs",
      err.startswith("SOURCE_FOREIGN:") and "SELECT city AS Ville, email FROM contacts ORDER BY email" in err
      and "127.0.0.1" in err and "crm" in err and "S3cret" not in err, r)
r = call("source_sync", {"apply": True, "trust": True})
check("once trusted, the query runs", r.get("ok", {}).get("plan", {}).get("added") == 1, r)
r = call("import_stage_mysql", {"connection": conn, "table": None, "query": "SELECT * FROM contacts INTO OUTFILE '/tmp/x'"})
check("writing query refused", r == {"error": "Seule une requête de lecture est acceptée (SELECT…)."}, r)
r = call("mysql_tables", {"connection": dict(conn, password="wrong"), "save": False})
check("wrong password named", r.get("error", "").startswith("Impossible de se connecter au serveur MySQL.") and "S3cret" not in str(r), r)

h.close()
db.stop()
shutil.rmtree(root, ignore_errors=True)
if failures:
    print("\n".join(failures))
    sys.exit(1)
PY
