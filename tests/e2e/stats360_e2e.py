#!/usr/bin/env python3
"""End-to-end "Vizorude 360°" in the real window signed in to the sandbox: an account with a year
of campaigns, the dialog opened from the Compte tab with its charts, five campaigns ticked, their
openers and clickers read, then highlighted in the open campaign's grid and the highlight undone;
screenshots in French and in English."""
import json
import os
import sqlite3
import sys
import unittest
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import campaign_e2e  # noqa: E402  (a module import: its test case is not collected twice)
from signed_in_app import SignedInApp  # noqa: E402
from sign_in_e2e import SANDBOX_PORT  # noqa: E402

SANDBOX_URL = "http://127.0.0.1:%d" % SANDBOX_PORT
# A large screen, read by run_suites.py: the window shows at 1920x1080 maximised, then at 1280x800.
SCREEN = "1920x1080x24"
POOL = 90  # the addresses the sandbox's campaigns share (three times the recipients of a sending)


def control(path, body):
    req = urllib.request.Request(SANDBOX_URL + path, json.dumps(body).encode(), {"Content-Type": "application/json"})
    return json.loads(urllib.request.urlopen(req, timeout=60).read() or b"null")


def events_of(sending):
    url = SANDBOX_URL + "/sandbox/results-events?sendingId=%d" % sending
    return json.loads(urllib.request.urlopen(url, timeout=30).read())


class Stats360View(SignedInApp, unittest.TestCase):

    def count(self, selector):
        return self.js("return document.querySelectorAll(%s).length" % json.dumps(selector))

    def wait_count(self, selector, n):
        self.app.wait_for(lambda: self.count(selector) == n, "%d of %s (now %d)" % (n, selector, self.count(selector)))

    def tick(self, label):
        ok = self.js("const b = document.querySelector('[aria-label=%s]'); if (!b) return false; b.click(); return true"
                     % json.dumps(label))
        self.assertTrue(ok, label)

    def window_size(self, width, height):
        self.app.ok(op="resize", label="main", width=width, height=height)
        self.wait_js("return window.innerWidth <= %d && window.innerWidth > %d" % (width, width - 40),
                     "the window %dx%d" % (width, height))

    def assert_table_kept(self):
        height = self.js("return document.querySelector('.s360-table-wrap').getBoundingClientRect().height")
        self.assertGreaterEqual(height, 200)
        self.assertTrue(self.js("const b = document.querySelector('.s360-dialog .acc-body');"
                                " return b.scrollHeight > b.clientHeight"), "the dialog's body scrolls")

    def test_campaigns_reactors_and_their_highlight(self):
        # Beside the 40 campaigns, the application's test sends of one of them (two sendings): they
        # are not campaigns, and would pull the trends down.
        names = ["Lettre %d" % (n + 1) for n in range(40)] + ["Test - Lettre 1 18.12.2026 09h20.11"]
        made = control("/sandbox/stats-account", {"campaigns": 41, "sendings": 120, "recipients": 30, "rate": 0.6,
                                                  "seed": 11, "names": names})["sendings"]
        tests = sum(1 for s in made if s["campaign"].startswith("Test - "))
        self.assertEqual(tests, 2)
        chosen = ["Lettre 3", "Lettre 8", "Lettre 15", "Lettre 22", "Lettre 37"]
        reactors = set()
        for s in made:
            if s["campaign"] in chosen:
                for e in events_of(s["sendingId"]):
                    if e["type"] == "open" or (e["type"] == "click" and e["linkType"] not in (0, 2)):
                        reactors.add(e["email"])

        self.sign_in()
        self.click("Nouvelle campagne")
        self.wait_text("Destinataires du message")
        rows = [{"email": "contact%d@liste.example" % n} for n in range(POOL)] + [{"email": "autre@exemple.fr"}]
        self.doc_call("rows_insert", {"rows": rows, "source": None})

        self.click("Compte", ".rb-tab")
        self.click("Vizorude 360°", ".rb-btn")
        self.wait_count(".s360-table tbody tr", 40)
        # Every sending of the account tracked its opens: the four charts draw.
        self.wait_count(".s360-chart", 4)
        self.wait_count(".s360-chart svg", 4)
        self.wait_text("40 campagnes cochées sur 40")
        self.wait_text("2 envois de test ne sont pas comptés parmi les campagnes.")
        self.assertNotIn("Test - Lettre", self.text())
        self.screenshot("campaigns-fr")

        # Five campaigns ticked: the charts follow them, their people are read.
        self.tick("Tout cocher")
        self.wait_text("0 campagne cochée sur 40")
        self.wait_text("Cochez des campagnes")
        for name in chosen:
            self.tick("Cocher %s" % name)
        self.wait_text("5 campagnes cochées sur 40")
        self.click("Lire les réactions (5)")
        self.wait_text("%d personnes ont réagi à au moins une des 5 campagnes" % len(reactors))
        self.wait_count(".s360-people tbody tr", len(reactors))
        # The people read below leave the campaigns' table its height: the body scrolls instead.
        self.assert_table_kept()
        self.screenshot("reactors-fr-1920")
        self.window_size(1280, 800)
        self.assert_table_kept()
        self.screenshot("reactors-fr-1280")

        # A sixth ticked: the people read are stale until read again.
        self.tick("Cocher Lettre 1")
        self.wait_text("Les campagnes cochées ont changé : relisez les réactions pour les prendre en compte.")
        self.assertTrue(self.js("return [...document.querySelectorAll('.s360-highlight button')]"
                                ".find(b => b.textContent === 'Surligner').disabled"))
        self.tick("Cocher Lettre 1")
        self.wait_text("Relire (5)")

        self.click("Surligner")
        self.wait_text("%d destinataires de la campagne ouverte surlignés en" % len(reactors))
        self.click("Fermer", ".dialog-foot button")
        self.wait_js("return document.querySelectorAll('.swatch:not(.empty)').length > 0", "highlighted rows in the grid")
        self.screenshot("highlighted-fr")
        self.key("z", ctrl=True)
        self.wait_js("return document.querySelectorAll('.swatch:not(.empty)').length === 0", "the highlight undone")

        # The same view in English, the campaign left unsaved.
        with sqlite3.connect(self.state) as db:
            db.execute("UPDATE users SET locale = 'en' WHERE email = 'demo@rovure.example'")
        self.click("Compte", ".rb-tab")
        self.click("Changer de compte")
        self.click("Ne pas enregistrer")
        self.wait_text("Welcome!", 40)
        self.click("New campaign")
        self.wait_text("Message recipients")
        self.click("Account", ".rb-tab")
        self.click("Vizorude 360°", ".rb-btn")
        self.wait_count(".s360-table tbody tr", 40)
        self.wait_text("40 campaigns ticked out of 40")
        self.tick("Tick all")
        for name in chosen:
            self.tick("Tick %s" % name)
        self.click("Read reactions (5)")
        self.wait_text("%d people reacted to at least one of the 5 campaigns" % len(reactors))
        self.wait_text("2 test sendings are not counted among the campaigns.")
        self.assert_table_kept()
        self.screenshot("reactors-en-1280")
        self.window_size(1920, 1080)
        self.assert_table_kept()
        self.screenshot("reactors-en-1920")
        self.click("Close", ".dialog-foot button")

    def summary_in_view(self):
        """Whether the line that sums up the people read is within the dialog's visible body."""
        return self.js("""const s = document.querySelector('.s360-summary'); if (!s) return false;
            const b = document.querySelector('.s360-dialog .acc-body').getBoundingClientRect();
            const r = s.getBoundingClientRect();
            return r.top >= b.top && r.bottom <= b.bottom && r.bottom <= window.innerHeight""")

    def test_the_reactions_read_come_into_view_on_a_small_screen(self):
        control("/sandbox/stats-account", {"campaigns": 12, "sendings": 24, "recipients": 30, "rate": 0.6, "seed": 5,
                                           "names": ["Lettre %d" % (n + 1) for n in range(12)]})
        self.sign_in()
        for lang, tab, read, ticked, tick in (
                ("fr", "Compte", "Lire les réactions (3)", "3 campagnes cochées sur 12", "Cocher %s"),
                ("en", "Account", "Read reactions (3)", "3 campaigns ticked out of 12", "Tick %s")):
            if lang == "en":
                with sqlite3.connect(self.state) as db:
                    db.execute("UPDATE users SET locale = 'en' WHERE email = 'demo@rovure.example'")
                self.click("Compte", ".rb-tab")
                self.click("Changer de compte")
                self.wait_text("Welcome!", 40)
            self.window_size(1280, 800)
            self.click(tab, ".rb-tab")
            self.click("Vizorude 360°", ".rb-btn")
            self.wait_count(".s360-table tbody tr", 12)
            self.tick("Tout cocher" if lang == "fr" else "Tick all")
            for name in ("Lettre 2", "Lettre 5", "Lettre 9"):
                self.tick(tick % name)
            self.wait_text(ticked)
            self.assertFalse(self.js("return !!document.querySelector('.s360-summary')"))
            self.click(read)
            self.app.wait_for(self.summary_in_view, "the people read in view")
            self.screenshot("reactors-in-view-%s-1280" % lang)
            self.click("Fermer" if lang == "fr" else "Close", ".dialog-foot button")
            self.app.ok(op="resize", label="main", width=1920, height=1080)


if __name__ == "__main__":
    unittest.main()
