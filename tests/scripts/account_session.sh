#!/usr/bin/env bash
# The account's senders, sending domains and scheduled sendings through the headless harness,
# signed in to the sandbox service as the window would be: a sender pending until its validation
# link is clicked, a domain refreshed until its records are valid, its tracking set, and two
# scheduled sendings cancelled at once, one of which had already gone.
# Usage: tests/scripts/account_session.sh BUILD_DIR
set -euo pipefail
export PYTHONPATH="$(cd "$(dirname "$0")" && pwd)${PYTHONPATH:+:$PYTHONPATH}"
build=$(cd "${1:?usage: $0 BUILD_DIR}" && pwd)
exec python3 - "$build" <<'PY'
import sys, time
from session_lib import SandboxSession, access_token, schedule_sending

build = sys.argv[1]
session = SandboxSession(build, "account")
issuer = session.base
control = session.post
failures = []

def check(what, ok):
    if not ok:
        failures.append(what)

def schedule(bearer, campaign, mails, seconds):
    return schedule_sending(issuer, bearer, campaign, "Portes ouvertes", "contact@atelier-durand.fr", mails, seconds)

h = session.harness(session.root, ids=False)
call = h.call

def ok(cmd, args=None):
    r = call(cmd, args)
    if "ok" not in r:
        raise SystemExit(f"{cmd} {args}: {r}")
    return r["ok"]

try:
    signed = h.sign_in()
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

    # Two scheduled sendings cancelled at once; one has left in the meantime and answers as gone.
    bearer = access_token(issuer)
    kept = schedule(bearer, "Portes ouvertes", 3, 3600)
    leaving = schedule(bearer, "Relance", 2, 4)
    listed = [s["SendingId"] for s in ok("api_scheduled")]
    check(f"both listed: {listed}", listed == [leaving, kept])
    # The service no longer lists it once it has left.
    deadline = time.monotonic() + 60
    while leaving in [s["SendingId"] for s in ok("api_scheduled")] and time.monotonic() < deadline:
        time.sleep(0.2)
    r = ok("api_scheduled_cancel", {"sendingIds": [kept, leaving]})
    check(f"cancelled: {r}", r["cancelled"] == [kept] and r["info"] is None)
    check(f"gone: {r}", r["errors"] == [f"Envoi {leaving} : déjà parti ou déjà annulé."])
    check("nothing left", ok("api_scheduled") == [])
finally:
    h.close()
    session.stop()

if failures:
    print("account session failures:\n  " + "\n  ".join(failures))
    sys.exit(1)
print("account session: ok")
PY
