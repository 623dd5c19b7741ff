#!/usr/bin/env bash
# Staging 1,000,000 rows x 10 columns from a private MariaDB server through the headless harness,
# beside the mariadb command-line client writing the same query's result to a file in the same
# run; with the harness's peak memory.
# Usage: bench/mysql.sh BUILD_DIR [ROWS]
set -euo pipefail
export PYTHONPATH="$(cd "$(dirname "$0")/../tests/scripts" && pwd)${PYTHONPATH:+:$PYTHONPATH}"
build=$(cd "${1:?usage: $0 BUILD_DIR}" && pwd)
exec python3 - "$build" "${2:-1000000}" <<'PY'
import os, shutil, subprocess, sys, tempfile, time
from session_lib import PrivateMariadb, call_ok, start_harness

build, n = sys.argv[1], int(sys.argv[2])
root = tempfile.mkdtemp(prefix="ruvarivedo-mysql-bench-")
db = PrivateMariadb(root, ["--max-recursive-iterations=100000000", "--innodb-buffer-pool-size=512M"])
port = db.port
cols = ", ".join(f"c{i} VARCHAR(40)" for i in range(2, 10))
db.sql(f"CREATE DATABASE bench; CREATE TABLE bench.t (id INT PRIMARY KEY, email VARCHAR(60), {cols});"
    f"INSERT INTO bench.t WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s WHERE n < {n}) "
    "SELECT n, CONCAT('user', n, '@example.com'), " + ", ".join(f"CONCAT('value {i} ', n)" for i in range(2, 10)) + " FROM s;"
    "CREATE USER 'reader'@'127.0.0.1' IDENTIFIED BY 'pw'; GRANT SELECT ON bench.* TO 'reader'@'127.0.0.1';")
query = "SELECT * FROM t"

def hwm(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) * 1024
    return 0

p = start_harness(os.path.join(build, "ruvarivedo-call"), root)
call_ok(p, "doc_new")
idle = hwm(p.pid)
conn = {"host": "127.0.0.1", "port": port, "database": "bench", "user": "reader", "password": "pw"}
t0 = time.perf_counter()
preview = call_ok(p, "import_stage_mysql", {"connection": conn, "table": None, "query": query})
ours = time.perf_counter() - t0
peak = hwm(p.pid)
assert preview["totalRows"] == n, preview["totalRows"]
p.stdin.close()
p.wait(timeout=120)

out = os.path.join(root, "anchor.tsv")
t0 = time.perf_counter()
with open(out, "w") as f:
    subprocess.run(["mariadb", "--no-defaults", "-h127.0.0.1", f"-P{port}", "-ureader", "-ppw", "--batch", "--quick",
                    "bench", "-e", query], stdout=f, check=True)
anchor = time.perf_counter() - t0

print(f"import_stage_mysql {n:,} rows x 10 columns: {ours:.3f} s, mariadb client to a file {anchor:.3f} s, "
      f"ratio {ours / anchor:.2f}; harness peak memory {peak / 2**20:.0f} MiB ({(peak - idle) / 2**20:.0f} MiB above idle)")
db.stop()
shutil.rmtree(root, ignore_errors=True)
PY
