#!/usr/bin/env bash
# The update archive goes to a private file as it comes, never into the harness's memory: a
# harness installed by hand (its helpers beside it, no record) is offered releases whose archive
# is 500 MiB with a signature that does not match, 600 MiB without a length, and announced at
# 600 MiB. Each install is refused with its reason, the harness's peak memory (VmHWM) stays under
# 64 MiB, the installed files are as they were and no downloaded file stays behind.
# Usage: tests/scripts/update_memory_session.sh BUILD_DIR
set -euo pipefail
export PYTHONPATH="$(cd "$(dirname "$0")" && pwd)${PYTHONPATH:+:$PYTHONPATH}"
build=$(cd "${1:?usage: $0 BUILD_DIR}" && pwd)
config_source="$(cd "$(dirname "$0")/../../src/update" && pwd)/config.cpp"
exec python3 - "$build" "$config_source" <<'PY'
import base64, hashlib, http.server, json, os, shutil, sys, threading, urllib.request
from session_lib import Harness, SandboxSession, checker

build, config_source = sys.argv[1:3]
MiB = 1 << 20
session = SandboxSession(build, "update-memory")
failures = []
check = checker(failures, 400)
zeros = bytes(MiB)


class Archives(http.server.BaseHTTPRequestHandler):
    """Zeros: /NAME?mib=N&length=0|1, with or without a Content-Length."""

    def do_GET(self):
        path, _, query = self.path.partition("?")
        args = dict(p.split("=") for p in query.split("&") if p)
        size = int(args.get("mib", "1")) * MiB
        self.send_response(200)
        self.send_header("Content-Type", "application/zip")
        if args.get("length") == "1":
            self.send_header("Content-Length", str(size))
        self.end_headers()
        try:
            for _ in range(size // MiB):
                self.wfile.write(zeros)
        except (BrokenPipeError, ConnectionResetError):
            pass

    def log_message(self, *args):
        pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Archives)
threading.Thread(target=server.serve_forever, daemon=True).start()
archives = f"http://127.0.0.1:{server.server_address[1]}"


def signature_of_compiled_key():
    """A well-formed signature bearing the compiled key's id whose bytes match nothing: the whole
    file is hashed before it is refused."""
    config = open(config_source).read()
    b64 = "".join(part.split('"')[1] for part in config.split("release_public_key =")[1].split(";")[0].split("\n") if '"' in part)
    key_line = base64.b64decode(b64).decode().splitlines()[1]
    kid = base64.b64decode(key_line)[2:10]
    text = ("untrusted comment: signature\n" + base64.b64encode(b"ED" + kid + bytes(64)).decode() +
            "\ntrusted comment: version:99.0.0\n" + base64.b64encode(bytes(64)).decode() + "\n")
    return base64.b64encode(text.encode()).decode()


def publish(url):
    manifest = {"version": "99.0.0", "platforms": {"linux-x86_64": {"url": url, "signature": signature_of_compiled_key()}}}
    req = urllib.request.Request(session.base + "/sandbox/update/manifest", data=json.dumps(manifest).encode(), method="POST")
    urllib.request.urlopen(req, timeout=60).read()


def vm_hwm(pid):
    for line in open(f"/proc/{pid}/status"):
        if line.startswith("VmHWM:"):
            return int(line.split()[1]) * 1024
    return 0


def digests(folder):
    return {n: hashlib.sha256(open(os.path.join(folder, n), "rb").read()).hexdigest() for n in sorted(os.listdir(folder))}


try:
    # A release installed by hand: the harness and its helpers, copied into a folder of their own.
    opt = os.path.join(session.root, "opt")
    os.makedirs(opt)
    for name in ("ruvarivedo-call", "ruvarivedo-xls", "ruvarivedo-access"):
        shutil.copy2(os.path.join(build, name), opt)
    before = digests(opt)
    tmp = os.path.join(session.root, "tmp")
    os.makedirs(tmp)
    os.environ["TMPDIR"] = tmp
    os.environ["RUVARIVEDO_SERVICE_URL"] = session.base
    h = Harness(opt, os.path.join(session.root, "user"))
    try:
        cases = (("a 500 MiB archive whose signature does not match", "mib=500&length=1", "signature invalide"),
                 ("600 MiB without a length", "mib=600&length=0", ""),
                 ("600 MiB announced", "mib=600&length=1", ""))
        for what, query, reason in cases:
            publish(f"{archives}/release.zip?{query}")
            found = h.call_app("update_check")
            check(f"{what}: the release is offered", (found.get("ok") or {}).get("version") == "99.0.0", found)
            r = h.call_app("update_install")
            error = r.get("error", "")
            check(f"{what}: the install is refused with its reason",
                  error.startswith("Installation de la mise à jour impossible : ") and reason in error, r)
            peak = vm_hwm(h.p.pid)
            print(f"     {what}: harness VmHWM {peak / MiB:.1f} MiB")
            check(f"{what}: the harness's peak memory stays under 64 MiB", peak < 64 * MiB, f"{peak / MiB:.1f} MiB")
            check(f"{what}: no downloaded file stays behind", os.listdir(tmp) == [], os.listdir(tmp))
        check("the harness answers after the refusals", "ok" in h.call("doc_new"), "")
    finally:
        h.close()
    check("the installed release is as it was, its helpers included", digests(opt) == before, sorted(digests(opt)))
finally:
    server.shutdown()
    session.stop()
if failures:
    print("\n".join("FAIL " + f for f in failures), file=sys.stderr)
    sys.exit(1)
print("update memory session: all checks passed")
PY
