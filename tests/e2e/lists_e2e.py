#!/usr/bin/env python3
"""End-to-end account lists from the recipients step: selected rows added to the account's
unsubscribes and a domain to its bounces through the grid's menu, each after its warning, as a user
would, signed in to the sandbox; the rows then show their new state. Screenshots of the warning and
of the grid, in French and in English."""
import json
import os
import sys
import time
import unittest
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import campaign_e2e  # noqa: E402
from signed_in_app import SignedInApp  # noqa: E402

OWNER = "demo@rovure.example"
ROWS = ["ada@exemple.fr", "bob@exemple.fr", "chloe@autre.fr", "dan@autre.fr", "eve@exemple.fr"]


def on_server(kind):
    url = "http://127.0.0.1:%d/sandbox/blocklists?owner=%s&kind=%s" % (campaign_e2e.SANDBOX_PORT, OWNER, kind)
    return json.loads(urllib.request.urlopen(url, timeout=20).read())


class AccountLists(SignedInApp, unittest.TestCase):
    def menu_on_row(self, index):
        selector = '.grid-row[data-index="%d"]' % index
        self.js("const el = document.querySelector(%s); const r = el.getBoundingClientRect();"
                "el.dispatchEvent(new MouseEvent('contextmenu', {bubbles: true, cancelable: true,"
                " clientX: r.left + 300, clientY: r.top + 10})); return null" % json.dumps(selector))

    def select_rows(self, first, last, count):
        """Clicks the first row, then shift-clicks the last, as a user selects a range. The page may
        still redraw the grid of the campaign it has just opened, which drops a selection: both clicks
        are repeated until the count shows (they select the same range again)."""

        def selected():
            self.mouse('.grid-row[data-index="%d"]' % first)
            if last > first:
                self.mouse('.grid-row[data-index="%d"]' % last, shiftKey=True)
            deadline = time.time() + 2
            while time.time() < deadline:
                if count in self.text():
                    return True
                time.sleep(0.1)
            return False

        self.app.wait_for(selected, repr(count), 30)

    def open_campaign(self, path):
        self.launch_with(path)
        self.app.wait_for(lambda: self.js("const g = document.querySelector('.grid-scroll');"
                                          "return g && g.getAttribute('aria-rowcount')") == str(len(ROWS)),
                          "the grid of the opened campaign", 60)
        last = '.grid-row[data-index="%d"]' % (len(ROWS) - 1)
        self.app.wait_for(lambda: self.js("return !!document.querySelector(%s)" % json.dumps(last)), "the rows drawn")

    def test_rows_and_a_domain_go_to_the_account_lists_from_the_grid(self):
        self.wait_text(campaign_e2e.SIGN_IN)
        self.use_campaigns_folder()
        self.sign_in()
        # The campaign is made through the core, then opened as a user opens a file.
        self.doc_call("doc_new")
        self.doc_call("rows_insert", {"rows": [{"email": e} for e in ROWS], "source": None})
        path = os.path.join(self.campaigns, "Listes.ruvarivedo")
        self.doc_call("doc_save_as", {"path": path})
        self.doc_call("doc_close")
        self.open_campaign(path)

        # Two rows to the unsubscribes.
        self.select_rows(0, 1, "2 sélectionnés")
        self.menu_on_row(1)
        self.click("Désabonnés…", ".pm-item")
        self.click("Ajouter la sélection aux désabonnés…", ".pm-item")
        self.wait_text("2 adresses seront ajoutées à la liste des désabonnés de votre compte")
        self.screenshot("lists-add-warning-fr")
        self.click("Ajouter", ".dialog button")
        self.wait_text("2 adresses ajoutées aux désabonnés.")
        self.assertEqual(on_server("unsub"), ["ada@exemple.fr", "bob@exemple.fr"])
        self.app.wait_for(lambda: self.doc_call("doc_info")["counts"]["unsubscribed"] == 2, "the rows unsubscribed")

        # The domain of a row to the bounces; declining first changes nothing.
        self.mouse('.grid-row[data-index="2"]')
        self.menu_on_row(2)
        self.click("NPAI…", ".pm-item")
        self.click("Ajouter le domaine aux NPAI…", ".pm-item")
        self.wait_text("1 domaine (*@autre.fr) sera ajouté à la liste des NPAI de votre compte")
        self.click("Annuler", ".dialog button")
        self.assertEqual(on_server("bounce"), [])
        self.menu_on_row(2)
        self.click("NPAI…", ".pm-item")
        self.click("Ajouter le domaine aux NPAI…", ".pm-item")
        self.click("Ajouter", ".dialog button")
        self.wait_text("1 domaine (*@autre.fr) ajouté aux NPAI.")
        self.assertEqual(on_server("bounce"), ["*@autre.fr"])
        self.app.wait_for(lambda: self.doc_call("doc_info")["counts"]["bounced"] == 2, "the domain's rows bounced")
        self.screenshot("lists-grid-fr")

        # The warning of a removal, in English.
        self.reopen_in_english(path)
        self.app.wait_for(lambda: self.js("const g = document.querySelector('.grid-scroll');"
                                          "return g && g.getAttribute('aria-rowcount')") == str(len(ROWS)),
                          "the grid in English", 60)
        self.select_rows(0, 0, "1 selected")
        self.menu_on_row(0)
        self.click("Unsubscribes…", ".pm-item")
        self.click("Remove the selection from the unsubscribes…", ".pm-item")
        self.wait_text("will be removed from your account's unsubscribe list.")
        self.screenshot("lists-remove-warning-en")
        self.click("Remove", ".dialog button")
        self.wait_text("removed from the unsubscribe list.")
        self.assertEqual(on_server("unsub"), ["bob@exemple.fr"])


if __name__ == "__main__":
    unittest.main()
