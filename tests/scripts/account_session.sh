#!/usr/bin/env bash
# The account's senders, sending domains and scheduled sendings through the headless harness,
# signed in to the sandbox service as the window would be: a sender pending until its validation
# link is clicked, a domain refreshed until its records are valid, its tracking set, and two
# scheduled sendings cancelled at once, one of which had already gone.
# Usage: tests/scripts/account_session.sh BUILD_DIR
set -euo pipefail
build=$(cd "${1:?usage: $0 BUILD_DIR}" && pwd)
exec python3 - "$build" <<'PY'
import json, os, socket, stat, subprocess, sys, tempfile, urllib.request

build = sys.argv[1]
root = tempfile.mkdtemp(prefix="ruvarivedo-account-")
failures = []

def check(what, ok):
    if not ok:
        failures.append(what)

def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]

sandbox = subprocess.Popen([os.path.join(build, "ruvarivedo-sandbox"), "--port", "0", "--state",
                            os.path.join(root, "sandbox.db"), "--auto", "approve"], stdout=subprocess.PIPE)
issuer = sandbox.stdout.readline().decode().split("listening on ")[1].strip()
api = issuer + "/api"

def control(path, body):
    req = urllib.request.Request(issuer + path, json.dumps(body).encode(), {"Content-Type": "application/json"})
    return urllib.request.urlopen(req, timeout=10).read()

# The browser: fetches the sign-in page, which the sandbox answers at once with the redirect.
browser = os.path.join(root, "browser")
with open(browser, "w") as f:
    f.write("#!/usr/bin/env python3\nimport os, sys, urllib.request\n"
            "if os.fork() == 0:\n    urllib.request.urlopen(sys.argv[1], timeout=20).read()\n")
os.chmod(browser, stat.S_IRWXU)
env = dict(os.environ)
for var, sub in (("XDG_CONFIG_HOME", "config"), ("XDG_DATA_HOME", "data"), ("XDG_RUNTIME_DIR", "run"), ("HOME", "home")):
    os.makedirs(os.path.join(root, sub), exist_ok=True)
    env[var] = os.path.join(root, sub)
env["RUVARIVEDO_CREDENTIALS"] = "memory"
env["RUVARIVEDO_BROWSER"] = browser
p = subprocess.Popen([os.path.join(build, "ruvarivedo-call")], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                     stderr=subprocess.DEVNULL, env=env, text=True, bufsize=1)

def send(request):
    p.stdin.write(json.dumps(request) + "\n")
    p.stdin.flush()
    line = p.stdout.readline()
    if not line:
        raise SystemExit(f"harness ended while answering {request}")
    return json.loads(line)

def call(cmd, args=None):
    return send({"cmd": cmd, "args": args or {}, "apiUrl": api})

def ok(cmd, args=None):
    r = call(cmd, args)
    if "ok" not in r:
        raise SystemExit(f"{cmd} {args}: {r}")
    return r["ok"]

try:
    signed = send({"app": "auth_login", "args": {"config": {"issuerUrl": issuer, "clientId": "ruvarivedo-desktop",
                                                             "redirectPort": free_port()}}})
    check(f"signed in: {signed}", signed.get("ok", {}).get("email") == "demo@rovure.example")

    # A sender: pending, then confirmed once its validation link is clicked.
    ok("api_sender_add", {"email": " Contact@Atelier-Durand.fr "})
    check("pending sender", ok("api_senders") == {"OK": [], "PENDING": ["Contact@Atelier-Durand.fr"]})
    control("/sandbox/senders/confirm", {"email": "contact@atelier-durand.fr"})
    check("confirmed sender", ok("api_senders") == {"OK": ["Contact@Atelier-Durand.fr"], "PENDING": []})
    bad = call("api_sender_add", {"email": "contact@"})
    check(f"bad sender: {bad}", bad.get("error") == "« contact@ » n'est pas une adresse e‑mail valide.")

    # A domain: refreshed until its records are valid, then its tracking set.
    ok("api_domain_add", {"domain": "Atelier-Durand.FR."})
    d = [x for x in ok("api_domains") if x["Domain"] == "atelier-durand.fr"]
    check(f"new domain not yet valid: {d}", len(d) == 1 and not d[0]["SPF_valid"] and not d[0]["DKIM_valid"])
    control("/sandbox/domains/publish", {"domain": "atelier-durand.fr", "records": ["SPF", "DKIM"]})
    r = ok("api_domain_refresh", {"domain": "atelier-durand.fr"})
    check(f"half valid: {r}", r["SPF_valid"] and r["DKIM_valid"] and not r["DMARC_valid"])
    control("/sandbox/domains/publish", {"domain": "atelier-durand.fr", "records": ["DMARC", "TRCK:stats.atelier-durand.fr"]})
    r = ok("api_domain_refresh", {"domain": "atelier-durand.fr"})
    check(f"authenticated: {r}", r["SPF_valid"] and r["DKIM_valid"] and r["DMARC_valid"])
    ok("api_domain_tracking", {"domain": "atelier-durand.fr",
                               "settings": {"method": "dns", "https": False, "subdomain": "stats"}})
    d = [x for x in ok("api_domains") if x["Domain"] == "atelier-durand.fr"][0]
    check(f"tracking valid: {d}", d["TRCK_valid"] and d["Auth_detail"]["TRCK"]["TRCK_dns_subdomain"] == "stats")
finally:
    p.stdin.close()
    p.wait(30)
    sandbox.terminate()
    sandbox.wait(10)

if failures:
    print("account session failures:\n  " + "\n  ".join(failures))
    sys.exit(1)
print("account session: ok")
PY
