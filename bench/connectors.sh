#!/usr/bin/env bash
# Staging 100,000 customers from the WooCommerce stand-in (1,000 pages of 100) through the headless
# harness, beside curl fetching the same 1,000 pages with the same authentication on one connection
# in the same run, both pinned to the same two cores; with the harness's peak memory. The two take
# turns for a few rounds (the machine's load moves from one second to the next) and the medians
# are compared.
# Usage: bench/connectors.sh BUILD_DIR [CUSTOMERS [ROUNDS [CORES]]]   (CORES for taskset, default 0,1)
set -euo pipefail
export PYTHONPATH="$(cd "$(dirname "$0")/../tests/scripts" && pwd)${PYTHONPATH:+:$PYTHONPATH}"
build=$(cd "${1:?usage: $0 BUILD_DIR}" && pwd)
exec python3 - "$build" "${2:-100000}" "${3:-3}" "${4:-0,1}" <<'PY'
import json, os, shutil, statistics, subprocess, sys, tempfile, time
from session_lib import call_ok, harness_env, sandbox_post, start_sandbox

build, n, rounds = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
pin = ["taskset", "-c", sys.argv[4]]
root = tempfile.mkdtemp(prefix="ruvarivedo-connectors-bench-")
sandbox, base = start_sandbox(build, root, stderr=subprocess.DEVNULL)
KEY, SECRET = "ck_bench0001", "cs_bench0001"
sandbox_post(base, "/sandbox/services/woocommerce", {"data": {"key": KEY, "secret": SECRET, "generate": n}})
pages = (n + 99) // 100
site = base + "/boutique/"

def hwm(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) * 1024
    return 0

def cpu(pid):  # user and system time of the process so far, in seconds
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

# The anchor: the bare requests, every page's body read and dropped.
urls = [f"{site}wp-json/wc/v3/customers?role=all&per_page=100&page={i}" for i in range(1, pages + 1)]
config = os.path.join(root, "urls.txt")
with open(config, "w") as f:
    f.writelines(f'url = "{u}"\noutput = "/dev/null"\n' for u in urls)

p = subprocess.Popen(pin + [os.path.join(build, "ruvarivedo-call")], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                     stderr=subprocess.DEVNULL, env=harness_env(root), text=True, bufsize=1)
call_ok(p, "doc_new")
idle = hwm(p.pid)
args = {"site": site, "key": KEY, "secret": SECRET, "options": {"billing": True, "shipping": False}, "save": False}
ours, anchor, busy = [], [], []
for r in range(rounds):
    t0, c0 = time.perf_counter(), cpu(p.pid)
    preview = call_ok(p, "import_stage_woocommerce", args)
    ours.append(time.perf_counter() - t0)
    busy.append(cpu(p.pid) - c0)
    assert preview["totalRows"] == n, preview["totalRows"]
    t0 = time.perf_counter()
    subprocess.run(pin + ["curl", "-sS", "--fail", "-u", f"{KEY}:{SECRET}", "-H", "Accept: application/json", "-K", config], check=True)
    anchor.append(time.perf_counter() - t0)
    print(f"round {r + 1}: import_stage_woocommerce {ours[-1]:.3f} s (harness CPU {busy[-1]:.2f} s), curl {anchor[-1]:.3f} s",
          flush=True)
peak = hwm(p.pid)
p.stdin.close()
p.wait(timeout=120)

mine, theirs = statistics.median(ours), statistics.median(anchor)
with open("/proc/loadavg") as f:
    load = " ".join(f.read().split()[:3])
print(f"import_stage_woocommerce {n:,} customers ({pages:,} pages), median of {rounds}: {mine:.3f} s, curl of the same pages "
      f"{theirs:.3f} s, ratio {mine / theirs:.2f} (goal at most 1.3); harness peak memory {peak / 2**20:.0f} MiB "
      f"({(peak - idle) / 2**20:.0f} MiB above idle); load average {load}")
sandbox.terminate()
sandbox.wait(10)
shutil.rmtree(root, ignore_errors=True)
PY
