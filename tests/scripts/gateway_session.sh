#!/usr/bin/env bash
# Sendings through a gateway in front of the sandbox that forwards a POST /send and then answers a
# refusal of its own (400, 429, 503, 500, 401), on the first or a later request of a sending, and
# one that refuses without forwarding. After the refused sending and the next one, the sandbox has
# received every address exactly once, and the refused sending said the service holds the request.
# A test sending refused by the gateway after forwarding reaches its address once and says it may
# have gone.
# Usage: tests/scripts/gateway_session.sh BUILD_DIR
set -euo pipefail
export PYTHONPATH="$(cd "$(dirname "$0")" && pwd)${PYTHONPATH:+:$PYTHONPATH}"
build=$(cd "${1:?usage: $0 BUILD_DIR}" && pwd)
exec python3 - "$build" <<'PY'
import collections, http.client, http.server, sys, threading, urllib.parse
from session_lib import SandboxSession, report_steps, stepper

build = sys.argv[1]
session = SandboxSession(build, "gateway")
session.validate_sender("demo@rovure.example")
session.post("/sandbox/credits", {"email": "demo@rovure.example", "credits": 1000000, "dailyLimit": 1000000})
failures = []
step = stepper(failures)
upstream = urllib.parse.urlsplit(session.base)


class Gateway(http.server.ThreadingHTTPServer):
    """Forwards every request to the sandbox; the armed POST /send (its nth since arming) is
    forwarded or not, then answered with the gateway's own status instead of the service's answer."""
    daemon_threads = True

    def __init__(self):
        super().__init__(("127.0.0.1", 0), Handler)
        self.lock = threading.Lock()
        self.fault = None  # (status, forward, nth, answer)
        self.sends = 0

    def arm(self, status, forward, nth, answer=None):
        with self.lock:
            self.fault, self.sends = (status, forward, nth, answer), 0

    def take(self):
        with self.lock:
            if self.fault is None:
                return None
            self.sends += 1
            if self.sends != self.fault[2]:
                return None
            fault, self.fault = self.fault, None
            return fault


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *a):
        pass

    def handle_any(self):
        body = self.rfile.read(int(self.headers.get("Content-Length") or 0))
        fault = self.server.take() if self.command == "POST" and self.path.startswith("/api/send") \
            and not self.path.startswith("/api/send/") else None
        if fault is None or fault[1]:
            headers = {k: v for k, v in self.headers.items()
                       if k.lower() not in ("host", "accept-encoding", "connection", "content-length")}
            conn = http.client.HTTPConnection(upstream.hostname, upstream.port, timeout=120)
            conn.request(self.command, self.path, body=body, headers=headers)
            r = conn.getresponse()
            status, answer, kind = r.status, r.read(), r.getheader("Content-Type", "application/json")
            conn.close()
        if fault is not None and fault[3] is not None:  # the service's own words
            status, answer, kind = fault[0], fault[3], "application/json"
        elif fault is not None:
            status, answer, kind = fault[0], b"<html><body>Gateway</body></html>", "text/html"
        self.send_response(status)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(answer)))
        self.end_headers()
        self.wfile.write(answer)

    do_GET = do_POST = do_PUT = do_DELETE = handle_any


gateway = Gateway()
threading.Thread(target=gateway.serve_forever, daemon=True).start()
gateway_base = "http://127.0.0.1:%d" % gateway.server_address[1]

message = {"fromEmail": "demo@rovure.example", "fromName": "Démo", "replyTo": None,
           "subject": "Bonjour", "html": "<html><body><p>Bonjour</p></body></html>"}


def received_addresses():
    return collections.Counter(r["Email"] for q in session.get("/sandbox/send-requests")
                               for r in q["body"].get("Recipients", []))


HELD = "Le service a reçu cette demande (envoi "
# status, forwarded by the gateway, which POST /send of the sending it refuses
cases = [(400, True, 1), (429, True, 2), (503, True, 1), (500, True, 2), (500, True, 1),
         (401, True, 1), (401, True, 2), (503, False, 1), (429, False, 2)]
N = 2500  # two requests: 2000, then 500

try:
    h = session.harness(session.root + "/user")
    step("signed in", h.sign_in(), lambda r: "ok" in r)
    h.issuer = gateway_base  # sign-in and renewals at the service itself, the API through the gateway
    for status, forward, nth in cases:
        name = f"g{status}{'f' if forward else 'n'}{nth}x"
        h.ok("doc_new")
        h.ok("rows_insert", {"rows": [{"email": f"{name}{i}@exemple.fr", "values": []} for i in range(N)],
                             "source": None})
        h.ok("message_set", {"message": message})
        h.ok("doc_save_as", {"path": f"{session.root}/{name}.ruvarivedo"})  # its own name on the service
        gateway.arm(status, forward, nth)
        first = h.call("send_campaign", {"mode": "real", "scheduledAt": None})
        text = (first.get("error") or (first.get("ok") or {}).get("result", {}).get("error") or "")
        if forward:
            # Said once: received, not refused as well.
            step(f"{name}: the refused sending says the service holds the request", first,
                 lambda r: HELD in text and "L'API a refusé" not in text)
        second = h.call("send_campaign", {"mode": "real", "scheduledAt": None})
        # The service took every request that was refused after forwarding the last one: nobody is left.
        everyone = forward and nth == 2
        step(f"{name}: the next sending reaches only the others", second,
             lambda r: r["error"] == "Aucun destinataire à envoyer avec les filtres actuels." if everyone
             else r["ok"]["result"]["error"] is None)
        got = received_addresses()
        mine = {a: n for a, n in got.items() if a.startswith(name)}
        step(f"{name}: the sandbox received each of {N} addresses exactly once",
             {"addresses": len(mine), "twice": sorted(a for a, n in mine.items() if n != 1)[:5]},
             lambda r: len(mine) == N and all(n == 1 for n in mine.values()))
    # A test sending refused by the gateway after it forwarded the request: the test address got it
    # once, and nothing posts it again, the 401 included; the refusal says it may have gone.
    GONE = "il est peut-être parti. Vérifiez les boîtes des adresses de test avant de le renvoyer."
    for status in (400, 401, 429, 503, 500):
        name = f"t{status}"
        address = f"essai-{name}@exemple.fr"
        h.ok("doc_new")
        h.ok("rows_insert", {"rows": [{"email": f"{name}-{i}@exemple.fr", "values": []} for i in range(3)],
                             "source": None})
        h.ok("message_set", {"message": message})
        h.ok("test_addresses_set", {"emails": [address]})
        gateway.arm(status, True, 1)
        refused = h.call("send_campaign", {"mode": "test", "scheduledAt": None})
        step(f"{name}: the refused test says it may have gone", refused,
             lambda r: GONE in (r.get("error") or ""))
        got = received_addresses()
        step(f"{name}: the test address received the test once", {address: got[address]},
             lambda r: r[address] == 1)
    # The service's own refusal of a stale token: nothing went, the test is posted once more and goes.
    address = "essai-stale@exemple.fr"
    h.ok("test_addresses_set", {"emails": [address]})
    gateway.arm(401, False, 1, b'{"Reason": "INVALID_TOKEN", "Message": "Jeton expir\\u00e9."}')
    step("stale token: the test goes after the renewal", h.call("send_campaign", {"mode": "test", "scheduledAt": None}),
         lambda r: r["ok"]["result"]["ok"] == 1 and r["ok"]["result"]["error"] is None)
    step("stale token: the test address received the test once", {address: received_addresses()[address]},
         lambda r: r[address] == 1)
finally:
    gateway.shutdown()
    session.stop()
report_steps(failures, "gateway_session")
PY
