#!/usr/bin/env python3
"""End-to-end account lists dialog and typo correction, as a user lives them signed in to the
sandbox: the unsubscribes browsed and searched, 250 pasted addresses added, 11 removed with the typed
count (the backup written), the list exported and read back, the bounces shown from the status bar;
then an import with one invalid address and one mistyped domain whose report leads to both, the typo
fix being one undo step. Screenshots in French and in English."""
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


def sandbox(path, body=None):
    url = "http://127.0.0.1:%d%s" % (campaign_e2e.SANDBOX_PORT, path)
    data = None if body is None else json.dumps(body).encode()
    req = urllib.request.Request(url, data=data, method="GET" if body is None else "POST",
                                 headers={"Content-Type": "application/json"})
    raw = urllib.request.urlopen(req, timeout=30).read()
    return json.loads(raw) if raw else None


class AccountListsDialog(SignedInApp, unittest.TestCase):
    def open_workspace(self):
        self.wait_text(campaign_e2e.SIGN_IN)
        self.use_campaigns_folder()
        self.sign_in()
        self.click("Nouveau", ".rb-btn")
        self.wait_text("Destinataires : 0")

    def dialog_text(self):
        return self.js("const d = document.querySelector('.lists-dialog'); return d ? d.innerText : ''")

    def wait_dialog(self, needle, timeout=30):
        self.app.wait_for(lambda: needle in self.dialog_text(), repr(needle), timeout)

    def tab(self, label):
        """Chooses a list by its tab, whose label is followed by its count."""
        self.app.wait_for(lambda: self.js("const t = [...document.querySelectorAll('.lists-tab')]"
                                          ".find(x => x.firstChild && x.firstChild.textContent === %s);"
                                          "if (!t) return false; t.click(); return true" % json.dumps(label)),
                          "the tab %r" % label)

    def test_unsubscribes_browsed_added_removed_exported_and_bounces_from_the_status_bar(self):
        sandbox("/sandbox/blocklists", {"owner": OWNER, "kind": "unsub",
                                        "entries": ["parti%d@exemple.fr" % i for i in range(30)]})
        sandbox("/sandbox/blocklists", {"owner": OWNER, "kind": "bounce",
                                        "entries": [{"email": "npai@exemple.fr", "origin": "hard",
                                                     "reason": "boîte inconnue"}]})
        self.open_workspace()
        # The status bar sums the lists once the shell has synchronised them.
        self.wait_text("Désabonnés : 30", 40)

        self.click("Compte", ".rb-tab")
        self.click("Désabonnés", ".rb-btn")
        self.wait_dialog("30 éléments")
        self.wait_dialog("parti0@exemple.fr")
        self.set_value(".lists-search input", "parti1")
        self.wait_dialog("11 éléments trouvés")
        self.screenshot("account-lists-search-fr")
        self.set_value(".lists-search input", "")
        self.wait_dialog("30 éléments")

        # 250 pasted addresses, one per line and some on one line.
        pasted = "\n".join("ajout%03d@exemple.fr" % i for i in range(240)) + "\n" + \
                 "; ".join("ligne%d@exemple.fr" % i for i in range(10))
        self.click("Ajouter…", ".lists-toolbar button")
        self.wait_text("Ajouter aux désabonnés")
        self.set_value(".lists-add textarea", pasted)
        self.wait_text("250 adresses reconnues.")
        self.screenshot("account-lists-add-fr")
        self.click("Ajouter", ".lists-add button")
        self.wait_text("250 adresses ajoutées aux désabonnés.", 60)
        self.wait_dialog("280 éléments")
        self.assertEqual(len(sandbox("/sandbox/blocklists?owner=%s&kind=unsub" % OWNER)), 280)

        # Eleven of them removed: the typed count, then the backup.
        self.set_value(".lists-search input", "parti1")
        self.wait_dialog("11 éléments trouvés")
        self.js("document.querySelector('.lists-table').focus(); return null")
        self.key("a", ctrl=True)
        self.wait_dialog("11 sélectionnés")
        self.key("Delete")
        self.wait_text("Pour confirmer, tapez le nombre d'entrées : 11")
        self.screenshot("account-lists-mass-removal-fr")
        self.set_value(".ask input", "11")
        self.click("Retirer définitivement", ".ask button")
        self.wait_text("Retrait effectué", 60)
        backup = self.js("const t = document.querySelector('.ask')?.innerText || '';"
                         "const m = t.match(/Copie des entrées retirées : (.*)/); return m ? m[1].trim() : null")
        self.assertTrue(backup and os.path.exists(backup), backup)
        with open(backup, encoding="utf-8-sig") as f:
            saved = f.read().splitlines()
        self.assertEqual(len(saved), 12)  # the header and the eleven entries
        self.assertTrue(any(line.startswith("parti1@exemple.fr;") for line in saved))
        self.click("Fermer", ".ask button")
        self.set_value(".lists-search input", "")
        self.wait_dialog("269 éléments")
        self.assertEqual(len(sandbox("/sandbox/blocklists?owner=%s&kind=unsub" % OWNER)), 269)

        # The export, read back.
        self.click("Exporter…", ".lists-toolbar button")
        self.app.wait_for(lambda: "ok" in self.app.request(op="dialog"), "the export dialog")
        self.app.ok(op="dialog_respond", accept=True, name="desabonnes.csv")
        self.wait_text("269 adresses exportées.", 60)
        exported = os.path.join(self.campaigns, "desabonnes.csv")
        with open(exported, encoding="utf-8-sig") as f:
            rows = f.read().splitlines()
        self.assertEqual(rows[0], "e-mail;Ajouté le;Origine")
        self.assertEqual(len(rows), 270)
        self.assertIn("ligne9@exemple.fr", [r.split(";")[0] for r in rows])
        self.screenshot("account-lists-unsub-fr")
        self.click("Fermer", ".lists-dialog .dialog-foot button")

        # The bounces, from the status bar's lists summary.
        self.wait_text("Désabonnés : 269")
        self.assertTrue(self.js("const b = [...document.querySelectorAll('.statusbar button')]"
                                ".find(x => x.textContent.includes('Désabonnés : 269'));"
                                "if (!b || b.disabled) return false; b.click(); return true"))
        self.wait_dialog("Désabonnés")
        self.tab("NPAI")
        self.wait_dialog("npai@exemple.fr")
        self.wait_dialog("Adresse inexistante ou refusée")
        self.screenshot("account-lists-bounces-fr")
        self.close_by_the_header("Fermer")

        # In English.
        self.sign_in_again_in_english()
        self.click("New", ".rb-btn")
        self.wait_text("Recipients: 0")
        self.click("Account", ".rb-tab")
        self.click("Bounced", ".rb-btn")
        self.wait_dialog("npai@exemple.fr")
        self.wait_dialog("1 item")
        self.screenshot("account-lists-bounces-en")
        self.tab("Unsubscribed")
        self.wait_dialog("269 items")
        self.screenshot("account-lists-unsub-en")
        self.close_by_the_header("Close")

    def close_by_the_header(self, close):
        """The dialog's header holds its title and the usual close control (a cross), no word."""
        head = self.js("""const h = document.querySelector('.lists-dialog .dialog-head');
            return [...h.querySelectorAll('button')].map(b => [b.textContent.trim(), b.getAttribute('aria-label'),
                                                                 !!b.querySelector('svg')])""")
        self.assertEqual(head, [["", close, True]])
        self.js("document.querySelector('.lists-dialog .dialog-head button').click(); return null")
        self.wait_js("return !document.querySelector('.lists-dialog')", "the lists dialog closed")

    def test_an_import_report_leads_to_the_invalid_address_and_to_the_typo_fix(self):
        self.open_workspace()
        self.click("Importer des destinataires", "button")
        self.click("Copier / coller", ".wiz-tile")
        self.wait_text("Collez vos données")
        # Two columns, as copied from a spreadsheet: the address column keeps what is not an address.
        self.set_value(".wiz-body textarea", "email\tnom\nada@exemple.fr\tAda\nbob@gmial.com\tBob\n"
                                             "pas-une-adresse\tPas\nchloe@exemple.fr\tChloé\n")
        self.click("Suivant", ".dialog button")
        self.wait_text("lignes à importer")
        self.click("Importer", ".dialog button")
        # The report, and the typos offered at once.
        self.wait_text("1 adresse invalide, 1 adresse semble mal tapée", 30)
        self.wait_text("Adresses mal tapées", 30)
        self.screenshot("account-lists-typos-fr")
        self.click("Ne rien changer", ".typo-dialog button")

        # The report's action (in the notifications) shows the invalid address.
        self.click("Notifications", ".icon-btn")
        self.click("Voir l'adresse invalide", ".bell-panel button")
        self.app.wait_for(lambda: self.doc_call("doc_info")["view"]["state"] == "invalid", "the invalid addresses shown")
        self.wait_text("Uniquement : Invalide")
        self.screenshot("account-lists-invalid-fr")

        # The recipients' clean menu reopens the typo correction; the fix is one undo step.
        self.click("Vérifier / nettoyer", ".tb-btn")
        self.click("Corriger les adresses mal tapées…", ".pm-item")
        self.wait_text("Adresses mal tapées")
        self.click("Corriger (1)", ".typo-dialog button")
        self.wait_text("1 adresse corrigée.", 30)
        emails = lambda: sorted(self.doc_call("rows_emails", {"target": {"kind": "all"}, "domains": False}))
        self.app.wait_for(lambda: "bob@gmail.com" in emails(), "the corrected address")
        self.assertEqual(self.doc_call("doc_info")["undo"], "la correction des adresses mal tapées")
        self.doc_call("undo")
        self.assertIn("bob@gmial.com", emails())
        # Nothing left to correct once it is corrected again.
        self.doc_call("redo")
        self.click("Vérifier / nettoyer", ".tb-btn")
        self.click("Corriger les adresses mal tapées…", ".pm-item")
        self.wait_text("Aucune adresse ne semble mal tapée.")


if __name__ == "__main__":
    unittest.main()
