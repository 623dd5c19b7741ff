"""The sending as the window runs it: the harness opens the campaign file (doc_open), is given the
bench's message and sends the list for real (send_campaign with the window's arguments) to the
sandbox, from a file without sending history as send_bench's; then send_bench's plain loop replays
the same requests, for the same recipients, read back from the file the sending saved. The option
"save on send" makes the sending save the campaign twice, the message just set before it and the
results after it: the sqlite3 tool's VACUUM INTO of the file as it was before and after the sending
times those two copies beside, untimed in the sending's own figure.
  send_window.py <build> <sandbox address> <sending-file>"""
import os
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import time

from session_lib import Harness, fake_browser, sandbox_post

build, base, path = sys.argv[1:4]


def vacuum_ms(source, into):
    """The sqlite3 tool's copy of `source` into a new file, in ms; the copy is removed."""
    t0 = time.perf_counter()
    subprocess.run(["sqlite3", source, f"VACUUM INTO '{into}'"], check=True)
    ms = (time.perf_counter() - t0) * 1000
    os.remove(into)
    return ms


root = tempfile.mkdtemp(prefix="ruvarivedo-send-window-")
try:
    sandbox_post(base, "/sandbox/senders", {"owner": "demo@rovure.example", "email": "demo@rovure.example"})
    html = "<html><body>"
    while len(html) < 100_000:
        html += "<p>Bonjour {{Nom}}, voici les nouvelles du mois et nos offres pour vous.</p>"
    html += "</body></html>"

    # No sending history, as send_bench leaves its files: both send to the same recipients.
    db = sqlite3.connect(path)
    db.execute("PRAGMA foreign_keys = ON")
    db.execute("DELETE FROM sendings")
    db.commit()
    db.close()
    saved_before = vacuum_ms(path, os.path.join(root, "before.ruvarivedo"))
    h = Harness(build, os.path.join(root, "user"), issuer=base, browser=fake_browser(root))
    if "ok" not in h.sign_in():
        sys.exit("send_window: sign-in refused")
    info = h.ok("doc_open", {"path": path})
    rows = info.get("info", info)["counts"]["total"]
    h.ok("message_set", {"message": {"fromEmail": "demo@rovure.example", "fromName": "Démo", "replyTo": None,
                                     "subject": "Nouvelles", "html": html}})
    t0 = time.perf_counter()
    sent = h.ok("send_campaign", {"mode": "real", "scheduledAt": None, "account": None, "trackingAccount": None})
    ours = (time.perf_counter() - t0) * 1000
    result = sent["result"]
    if result["error"] or result["saveError"]:
        sys.exit(f"send_window: {result}")
    h.ok("doc_close")
    h.close()
    saved_after = vacuum_ms(path, os.path.join(root, "after.ruvarivedo"))
    plain = float(subprocess.run([os.path.join(build, "send_bench"), "--anchor", base, path], check=True,
                                 stdout=subprocess.PIPE, text=True).stdout)
    print(f"the window's sending of {rows} recipients (doc_open, then send_campaign through the harness, its save "
          f"after the sending included), {result['ok']} accepted: {ours:.0f} ms; plain loop {plain:.0f} ms; "
          f"time ratio {ours / plain:.2f}", flush=True)
    print(f"its two saves (the option « save on send »: the message just set, then the results), as the sqlite3 "
          f"tool's VACUUM INTO of the file before and after the sending: {saved_before:.0f} + {saved_after:.0f} ms; "
          f"the window's sending against the plain loop and those two copies: time ratio "
          f"{ours / (plain + saved_before + saved_after):.2f}", flush=True)
finally:
    # The harness's home and the fake browser's folder go with the run.
    shutil.rmtree(root, ignore_errors=True)
