"""The sending as the window runs it: the harness opens the campaign file (doc_open), is given the
bench's message and sends the list for real (send_campaign with the window's arguments) to the
sandbox, from a file without sending history as send_bench's; then send_bench's plain loop replays
the same requests, for the same recipients, read back from the file the sending saved. The option
"save on send" makes the sending save the campaign twice, the message just set before it and the
results after it: the sqlite3 tool's VACUUM INTO of the file as it was before and after the sending
times those two copies beside, untimed in the sending's own figure. The sending and the plain loop
run SEND_BENCH_ROUNDS times each (3), in turn, each round on a fresh copy of the file with a
campaign name of its own (the service would take a second round for the same campaign sent again),
and count by their median times: single runs on a shared machine move a long way, on either side.
  send_window.py <build> <sandbox address> <sending-file>"""
import json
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
    h = Harness(build, os.path.join(root, "user"), issuer=base, browser=fake_browser(root))
    if "ok" not in h.sign_in():
        sys.exit("send_window: sign-in refused")
    rounds = []
    for r in range(int(os.environ.get("SEND_BENCH_ROUNDS", "3"))):
        copy = os.path.join(root, f"round-{r + 1}.ruvarivedo")
        shutil.copyfile(path, copy)
        db = sqlite3.connect(copy)
        db.execute("INSERT OR REPLACE INTO settings (key, value) VALUES ('trackingCampaignName', ?)",
                   (json.dumps(f"{os.path.splitext(os.path.basename(path))[0]} {r + 1}"),))
        db.commit()
        db.close()
        saved_before = vacuum_ms(copy, os.path.join(root, "before.ruvarivedo"))
        info = h.ok("doc_open", {"path": copy})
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
        saved_after = vacuum_ms(copy, os.path.join(root, "after.ruvarivedo"))
        plain = float(subprocess.run([os.path.join(build, "send_bench"), "--anchor", base, copy], check=True,
                                     stdout=subprocess.PIPE, text=True).stdout)
        for leftover in [copy] + [copy + suffix for suffix in ("-wal", "-shm")]:
            if os.path.exists(leftover):
                os.remove(leftover)
        print(f"  round {r + 1}: the window's sending {ours:.0f} ms, {result['ok']} accepted; plain loop {plain:.0f} ms; "
              f"the two copies {saved_before:.0f} + {saved_after:.0f} ms", flush=True)
        rounds.append((ours, plain, saved_before, saved_after))
    h.close()

    def median(i):
        values = sorted(round_[i] for round_ in rounds)
        return values[len(values) // 2]

    ours, plain, saved_before, saved_after = (median(i) for i in range(4))
    print(f"the window's sending of {rows} recipients (doc_open, then send_campaign through the harness, its save "
          f"after the sending included), median of {len(rounds)}: {ours:.0f} ms; plain loop {plain:.0f} ms; "
          f"time ratio {ours / plain:.2f}", flush=True)
    print(f"its two saves (the option « save on send »: the message just set, then the results), as the sqlite3 "
          f"tool's VACUUM INTO of the file before and after the sending: {saved_before:.0f} + {saved_after:.0f} ms; "
          f"the window's sending against the plain loop and those two copies: time ratio "
          f"{ours / (plain + saved_before + saved_after):.2f}", flush=True)
finally:
    # The harness's home and the fake browser's folder go with the run.
    shutil.rmtree(root, ignore_errors=True)
