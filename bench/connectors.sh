#!/usr/bin/env bash
# Staging 100,000 customers from the WooCommerce stand-in (1,000 pages of 100) through the headless
# harness, beside curl fetching the same 1,000 pages with the same authentication on one connection
# in the same run; with the harness's peak memory.
# Usage: bench/connectors.sh BUILD_DIR [CUSTOMERS]
set -euo pipefail
export PYTHONPATH="$(cd "$(dirname "$0")/../tests/scripts" && pwd)${PYTHONPATH:+:$PYTHONPATH}"
build=$(cd "${1:?usage: $0 BUILD_DIR}" && pwd)
exec python3 - "$build" "${2:-100000}" <<'PY'
import json, os, shutil, subprocess, sys, tempfile, time
from session_lib import call_ok, sandbox_post, start_harness, start_sandbox

build, n = sys.argv[1], int(sys.argv[2])
root = tempfile.mkdtemp(prefix="ruvarivedo-connectors-bench-")
sandbox, base = start_sandbox(build, root, stderr=subprocess.DEVNULL)
KEY, SECRET = "ck_bench0001", "cs_bench0001"
sandbox_post(base, "/sandbox/services/woocommerce", {"data": {"key": KEY, "secret": SECRET, "generate": n}})
pages = (n + 99) // 100

def hwm(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) * 1024
    return 0

p = start_harness(os.path.join(build, "ruvarivedo-call"), root)
call_ok(p, "doc_new")
idle = hwm(p.pid)
site = base + "/boutique/"
args = {"site": site, "key": KEY, "secret": SECRET, "options": {"billing": True, "shipping": False}, "save": False}
t0 = time.perf_counter()
preview = call_ok(p, "import_stage_woocommerce", args)
ours = time.perf_counter() - t0
peak = hwm(p.pid)
assert preview["totalRows"] == n, preview["totalRows"]
p.stdin.close()
p.wait(timeout=120)

# The anchor: the bare requests, every page's body read and dropped.
urls = [f"{site}wp-json/wc/v3/customers?role=all&per_page=100&page={i}" for i in range(1, pages + 1)]
config = os.path.join(root, "urls.txt")
with open(config, "w") as f:
    f.writelines(f'url = "{u}"\noutput = "/dev/null"\n' for u in urls)
t0 = time.perf_counter()
subprocess.run(["curl", "-sS", "--fail", "-u", f"{KEY}:{SECRET}", "-H", "Accept: application/json", "-K", config], check=True)
anchor = time.perf_counter() - t0

print(f"import_stage_woocommerce {n:,} customers ({pages:,} pages): {ours:.3f} s, curl of the same pages {anchor:.3f} s, "
      f"ratio {ours / anchor:.2f}; harness peak memory {peak / 2**20:.0f} MiB ({(peak - idle) / 2**20:.0f} MiB above idle)")
sandbox.terminate()
sandbox.wait(10)
shutil.rmtree(root, ignore_errors=True)
PY
