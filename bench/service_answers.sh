#!/usr/bin/env bash
# The reading of outside answers, whatever their shape, beside Python's json.loads of the same
# text in the same run (both pinned to the same two cores): about 38 MB each of an object of many
# keys, an array of small objects, objects of many keys inside an object, long texts and numbers.
# Then the same through the harness: an E-deal answer of many keys just under the 32 MB a service
# answer may hold, read by `edeal_populations`, beside curl fetching the same answer.
# Usage: bench/service_answers.sh BUILD_DIR [CORES]   (CORES: two CPUs for taskset, default 0,1)
set -euo pipefail
export PYTHONPATH="$(cd "$(dirname "$0")/../tests/scripts" && pwd)${PYTHONPATH:+:$PYTHONPATH}"
build=$(cd "${1:?usage: $0 BUILD_DIR [CORES]}" && pwd)
exec python3 - "$build" "${2:-0,1}" <<'PY'
import json, os, shutil, subprocess, sys, tempfile, time
from session_lib import call_line, harness_env, start_sandbox, stand_in_control

build, cores = sys.argv[1], sys.argv[2]
pin = ["taskset", "-c", cores]
root = tempfile.mkdtemp(prefix="ruvarivedo-answers-bench-")
MB = 1e6

def shape(name, target):
    """A text of about `target` bytes of the named shape."""
    if name == "object of many keys":
        n = target // 34
        return json.dumps({f"key{i * 7919 % n:08d}": f"value number {i}" for i in range(n)})
    if name == "array of small objects":
        n = target // 150
        return json.dumps([{"id": i, "email": f"client{i}@exemple.fr", "first_name": "Jean", "last_name": "Dupont",
                            "billing": {"city": "Paris", "postcode": "75001"}} for i in range(n)])
    if name == "objects of many keys in an object":
        n = target // 2000
        return json.dumps({"data": {f"k{i}": {f"f{j}": j for j in range(200)} for i in range(n)}})
    if name == "long texts":
        return json.dumps(["x" * (1 << 20) for _ in range(target >> 20)])
    if name == "numbers":
        return json.dumps([i * 1.5 if i % 2 else i for i in range(target // 10)])
    raise ValueError(name)

shapes = ["object of many keys", "array of small objects", "objects of many keys in an object", "long texts", "numbers"]
files = []
for name in shapes:
    path = os.path.join(root, f"{len(files)}.json")
    with open(path, "w") as f:
        f.write(shape(name, 38_000_000))
    files.append((name, path))

anchor = ("import json, sys, time\n"
          "for path in sys.argv[1:]:\n"
          "    text = open(path, 'rb').read()\n"
          "    best = min((lambda t0: (json.loads(text), time.perf_counter() - t0)[1])(time.perf_counter()) for _ in range(3))\n"
          "    print(path, len(text), f'{best:.4f}')\n")
ours = subprocess.run(pin + [os.path.join(build, "answer_read_bench")] + [p for _, p in files], check=True,
                      capture_output=True, text=True).stdout.split("\n")
theirs = subprocess.run(pin + [sys.executable, "-c", anchor] + [p for _, p in files], check=True,
                        capture_output=True, text=True).stdout.split("\n")
for (name, _), mine, py in zip(files, ours, theirs):
    _, size, plain, refusing = mine.split()
    size, plain, refusing, anchor_s = int(size), float(plain), float(refusing), float(py.split()[2])
    print(f"{name}: {size / MB:.1f} MB read in {plain:.3f} s ({size / MB / plain:.0f} MB/s), repeated keys refused "
          f"{refusing:.3f} s ({size / MB / refusing:.0f} MB/s); Python json.loads {anchor_s:.3f} s "
          f"({size / MB / anchor_s:.0f} MB/s), ratio {plain / anchor_s:.2f} (goal at least 50 MB/s)", flush=True)

# The whole path: an answer of many keys through the connector.
sandbox, base = start_sandbox(build, root, stderr=subprocess.DEVNULL)
stand_in, _ = stand_in_control(base)
TOKEN = "bench-token"
n = 30_000_000 // 34
answer = {"data": {"query_results": [{"PopID": "P1", "PopName": "Abonnés"}], "next_page_uri": None,
                   "fields": {f"key{i * 7919 % n:08d}": f"value number {i}" for i in range(n)}}}
stand_in("edeal", {"token": TOKEN}, [{"status": 200, "body": answer, "repeat": True}])
url = base + "/edeal/api/Population?filter=%7B%7B%5BPopIsPer%2C%3D%2C1%5D%7D%7D&restrict_to=%7BPopID%2CPopName%7D"
p = subprocess.Popen(pin + [os.path.join(build, "ruvarivedo-call")], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                     stderr=subprocess.DEVNULL, text=True, bufsize=1, env=harness_env(os.path.join(root, "home")))
call_line(p, "doc_new")
calls, fetches, size = [], [], 0
for _ in range(3):
    t0 = time.perf_counter()
    r = call_line(p, "edeal_populations", {"url": base + "/edeal/api", "token": TOKEN, "save": False})
    calls.append(time.perf_counter() - t0)
    assert r.get("ok") is not False and "error" not in r, str(r)[:300]
    t0 = time.perf_counter()
    out = subprocess.run(pin + ["curl", "-sS", "--fail", "-H", f"X-Authorization: {TOKEN}", "-o", "/dev/null", "-w", "%{size_download}",
                                url], check=True, capture_output=True, text=True).stdout
    fetches.append(time.perf_counter() - t0)
    size = int(out)
p.stdin.close()
p.wait(timeout=60)
mine, theirs = min(calls), min(fetches)
print(f"edeal_populations, an answer of many keys ({size / MB:.1f} MB): {mine:.3f} s, curl of the same answer {theirs:.3f} s, "
      f"ratio {mine / theirs:.2f}; reading beyond the fetch {max(mine - theirs, 1e-9):.3f} s "
      f"({size / MB / max(mine - theirs, 1e-9):.0f} MB/s)")
sandbox.terminate()
sandbox.wait(10)
shutil.rmtree(root, ignore_errors=True)
PY
