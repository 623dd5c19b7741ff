#!/usr/bin/env python3
"""End-to-end dialogs of the recipients step in the real window signed in to the sandbox: the
domains dialog (counts, a typo fix, a deletion undone, DNS checks against a dnsmasq on loopback),
the export to a file chosen in the save dialog, the columns dialog, find and replace with its live
count and the batch update, with screenshots of each dialog in French and in English."""
import csv
import json
import os
import socket
import sqlite3
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import campaign_e2e  # noqa: E402
from signed_in_app import SignedInApp  # noqa: E402
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "scripts"))
from session_lib import LoopbackDnsmasq  # noqa: E402

ROWS = [
    ("a@mx.test", "Martin"), ("b@mx.test", "Martin"), ("c@aonly.test", "Durand"), ("d@nullmx.test", "Martin"),
    ("e@nowhere.test", "Petit"), ("f@gmial.com", "Leroy"), ("g@gmial.com", "Moreau"), ("h@silent.example", "Roux"),
]


class LoopbackDns(LoopbackDnsmasq):
    """Local zones for the domains dialog; silent.example goes to a socket that never answers."""

    def __init__(self, folder):
        self.silent = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.silent.bind(("127.0.0.1", 0))
        super().__init__(folder, ["local=/test/", "mx-host=mx.test,mail.mx.test,10",
                                  "host-record=mail.mx.test,192.0.2.1", "host-record=aonly.test,192.0.2.2",
                                  "dns-rr=nullmx.test,15,000000", "host-record=nullmx.test,192.0.2.3",
                                  "server=/silent.example/127.0.0.1#%d" % self.silent.getsockname()[1]])

    def stop(self):
        super().stop()
        self.silent.close()


class RecipientTools(SignedInApp, unittest.TestCase):

    def setUp(self):
        self.assertTrue(os.access(LoopbackDnsmasq.DNSMASQ, os.X_OK), "no dnsmasq (scripts/install-deps installs it)")
        self.dns_folder = tempfile.mkdtemp(prefix="ruvarivedo-dns-e2e-")
        self.dns = LoopbackDns(self.dns_folder)
        os.environ["RUVARIVEDO_RESOLV_CONF"] = self.dns.resolv_conf
        os.environ["RUVARIVEDO_DNS_PORT"] = str(self.dns.port)
        campaign_e2e.CampaignFlows.setUp(self)

    def tearDown(self):
        campaign_e2e.CampaignFlows.tearDown(self)
        os.environ.pop("RUVARIVEDO_RESOLV_CONF", None)
        os.environ.pop("RUVARIVEDO_DNS_PORT", None)
        self.dns.stop()

    # ---- driving the page

    def set_field(self, selector, value):
        """Types a value into an input or picks it in a drop-down, through the element's own setter."""
        ok = self.js("""
            const el = document.querySelector(%s); if (!el) return false;
            const proto = el instanceof HTMLSelectElement ? HTMLSelectElement.prototype : HTMLInputElement.prototype;
            Object.getOwnPropertyDescriptor(proto, 'value').set.call(el, %s);
            el.dispatchEvent(new Event(el instanceof HTMLSelectElement ? 'change' : 'input', {bubbles: true}));
            return true""" % (json.dumps(selector), json.dumps(value)))
        self.assertTrue(ok, "no field %s" % selector)

    def press(self, selector, key):
        self.js("document.querySelector(%s).dispatchEvent(new KeyboardEvent('keydown', {key: %s, bubbles: true,"
                " cancelable: true})); return null" % (json.dumps(selector), json.dumps(key)))

    def domain_line(self, domain, **keys):
        """A mouse-down on the line of a domain in the domains dialog."""
        init = {"bubbles": True, "cancelable": True, "button": 0}
        init.update(keys)
        ok = self.js("""const row = [...document.querySelectorAll('.domains-table tbody tr')]
                          .find(r => r.cells[0] && r.cells[0].textContent === %s);
                        if (!row) return false; row.dispatchEvent(new MouseEvent('mousedown', %s)); return true"""
                     % (json.dumps(domain), json.dumps(init)))
        self.assertTrue(ok, "no line %s" % domain)

    def domain_cells(self):
        return self.js("return [...document.querySelectorAll('.domains-table tbody tr:not(.domains-group)')]"
                       ".map(r => [...r.cells].map(c => c.textContent.trim()))")

    def dialog_open(self, selector):
        return self.js("return !!document.querySelector(%s)" % json.dumps(selector))

    def close_dialog(self, selector):
        self.click("Fermer" if "Fermer" in self.text() else "Close", selector + " .dialog-foot button")
        self.app.wait_for(lambda: not self.dialog_open(selector), "%s to close" % selector)

    def prepare_campaign(self):
        """A saved campaign of ROWS, opened in the window as a second launch would open it."""
        self.doc_call("doc_new")
        self.doc_call("rows_insert", {"rows": [{"email": e, "values": [[1, n]]} for e, n in ROWS], "source": None})
        path = os.path.join(self.campaigns, "Outils.ruvarivedo")
        self.doc_call("doc_save_as", {"path": path})
        self.doc_call("doc_close")
        self.launch_with(path)
        self.app.wait_for(lambda: self.js("const g = document.querySelector('.grid-scroll');"
                                          " return g && g.getAttribute('aria-rowcount')") == str(len(ROWS)),
                          "the grid of the opened campaign", 60)
        return path

    # ---- the dialogs, used

    def test_domains_export_columns_replace_and_batch_in_the_window(self):
        self.wait_text(campaign_e2e.SIGN_IN)
        self.use_campaigns_folder()
        self.sign_in()
        self.prepare_campaign()

        # Domains: counts, the proposed fix, then the DNS check with its busy state.
        self.click("Domaines", ".tb-btn")
        self.wait_text("Domaines des destinataires")
        self.app.wait_for(lambda: len(self.domain_cells()) == 6, "the domain lines")
        cells = {c[0]: c for c in self.domain_cells()}
        self.assertEqual(cells["mx.test"][2], "2")
        self.assertEqual(cells["gmial.com"][4], "gmail.com ?")
        self.click("Vérifier les domaines", ".domains-dialog button")
        self.wait_text("Vérification des domaines…")
        self.assertTrue(self.js("return document.querySelector('.domains-dialog .dialog-head button').disabled"))
        self.screenshot("domains-checking-fr")
        self.wait_text("4 domaines à vérifier : ils sont affichés seuls.", 40)
        statuses = {c[0]: c[3] for c in self.domain_cells()}
        self.assertEqual(statuses, {"nullmx.test": "Ne reçoit pas de courrier", "nowhere.test": "Domaine inexistant",
                                    "gmial.com": "Pas de réponse", "silent.example": "Pas de réponse"})
        self.domain_line("gmial.com")
        self.screenshot("domains-fr")
        self.click("Corriger en gmail.com", ".domains-dialog button")
        self.wait_text("2 adresses passées en @gmail.com.")
        self.assertEqual({d["domain"]: d["count"] for d in self.doc_call("domains_list")}.get("gmail.com"), 2)

        # Deleting a domain asks, never calls it final, and is undone like any list change.
        self.domain_line("nowhere.test")
        self.click("Supprimer…", ".domains-dialog button")
        self.wait_text("Supprimer l'adresse du domaine « nowhere.test » ?")
        ask = self.js("return document.querySelector('[role=alertdialog]').innerText")
        self.assertNotIn("ne peut pas être annulée", ask)
        self.screenshot("domains-delete-fr")
        self.click("Supprimer", "[role=alertdialog] button")
        self.wait_text("1 adresse supprimée.")
        self.assertEqual(self.doc_call("doc_info")["counts"]["total"], len(ROWS) - 1)
        self.click("Fermer", ".domains-dialog .dialog-head button")
        self.app.wait_for(lambda: not self.dialog_open(".domains-dialog"), "the domains dialog to close")
        self.click("Annuler")
        self.wait_text("Annulé : la suppression de domaines.")
        self.assertEqual(self.doc_call("doc_info")["counts"]["total"], len(ROWS))

        # Export to a file chosen in the save dialog.
        self.click("Exporter…", ".tb-btn")
        self.wait_text("Exporter les destinataires")
        self.js("document.querySelector('.export-dialog input[type=checkbox]').click(); return null")  # no consent
        self.screenshot("export-fr")
        self.click("Exporter…", ".export-dialog .dialog-foot button")
        self.app.wait_for(lambda: "ok" in self.app.request(op="dialog"), "the save dialog")
        info = self.app.ok(op="dialog")
        self.assertEqual(info["folder"], self.campaigns)
        self.assertEqual(info["name"], "Outils.csv")
        self.app.ok(op="dialog_respond", accept=True, name="Liste exportée")
        self.wait_text("8 destinataires exportés dans « Liste exportée.csv ».")
        with open(os.path.join(self.campaigns, "Liste exportée.csv"), encoding="utf-8-sig", newline="") as f:
            rows = list(csv.reader(f, delimiter=";"))
        self.assertEqual(rows[0], ["e-mail", "Nom", "Prénom"])
        self.assertEqual(sorted(r[0] for r in rows[1:]), sorted(e.replace("gmial", "gmail") for e, _ in ROWS))

        # Columns: a new column, selected at once and moved up.
        self.click("Colonnes", ".tb-btn")
        self.wait_text("Colonnes de la liste")
        self.click("Ajouter…", ".columns-dialog button")
        self.wait_text("Nom de la colonne :")
        self.set_field("[aria-label='Ajouter une colonne'] input", "Pays")
        self.press("[aria-label='Ajouter une colonne'] input", "Enter")
        self.app.wait_for(lambda: [c["label"] for c in self.doc_call("doc_info")["columns"]] == ["Nom", "Prénom", "Pays"],
                          "the new column")
        self.wait_text("{{Pays}}")
        self.click("Monter", ".columns-dialog button")
        self.app.wait_for(lambda: [c["label"] for c in self.doc_call("doc_info")["columns"]] == ["Nom", "Pays", "Prénom"],
                          "the column moved up")
        self.screenshot("columns-fr")
        self.close_dialog(".columns-dialog")

        # Find and replace: the live count, then the replacement and a fresh count.
        self.click("Outils", ".tb-btn")
        self.click("Rechercher / remplacer…", ".pm-item")
        self.wait_text("Remplacer par")
        self.set_field("#replace-find", "Martin")
        self.set_field("#replace-with", "Dupont")
        self.wait_text("3 cellules trouvées dans 3 lignes")
        self.screenshot("replace-fr")
        self.click("Remplacer tout", ".replace-dialog button")
        self.wait_text("3 remplacements dans 3 lignes. Ctrl+Z pour annuler.")
        self.wait_text("Aucune cellule trouvée")
        self.close_dialog(".replace-dialog")
        names = [r["values"][0] for r in self.doc_call("view_rows", {"offset": 0, "limit": 20})]
        self.assertEqual(names.count("Dupont"), 3)

        # Batch update of the new column for the whole list.
        self.click("Outils", ".tb-btn")
        self.click("Mise à jour groupée…", ".pm-item")
        self.wait_text("Nouvelle valeur")
        pays = next(c["id"] for c in self.doc_call("doc_info")["columns"] if c["label"] == "Pays")
        self.set_field("#batch-column", str(pays))
        self.set_field("#batch-value", "France")
        self.screenshot("batch-fr")
        self.click("Appliquer et fermer", ".batch-dialog button")
        self.wait_text("8 lignes modifiées (« Pays » = « France »). Ctrl+Z pour annuler.")
        self.assertFalse(self.dialog_open(".batch-dialog"))
        rows = self.doc_call("view_rows", {"offset": 0, "limit": 20})
        self.assertEqual({r["values"][1] for r in rows}, {"France"})

    def test_the_dialogs_in_english(self):
        self.wait_text(campaign_e2e.SIGN_IN)
        with sqlite3.connect(self.state) as db:
            db.execute("UPDATE users SET locale = 'en' WHERE email = 'demo@rovure.example'")
        self.use_campaigns_folder()
        self.sign_in("Welcome!")
        self.prepare_campaign()
        self.click("Domains", ".tb-btn")
        self.wait_text("Recipient domains")
        self.app.wait_for(lambda: len(self.domain_cells()) == 6, "the domain lines")
        self.domain_line("gmial.com")
        self.screenshot("domains-en")
        self.click("Close", ".domains-dialog .dialog-head button")
        self.click("Export…", ".tb-btn")
        self.wait_text("Export the recipients")
        self.screenshot("export-en")
        self.click("Cancel", ".export-dialog button")
        self.click("Columns", ".tb-btn")
        self.wait_text("List columns")
        self.screenshot("columns-en")
        self.close_dialog(".columns-dialog")
        self.click("Tools", ".tb-btn")
        self.click("Find / replace…", ".pm-item")
        self.set_field("#replace-find", "Martin")
        self.wait_text("3 cells found in 3 rows")
        self.screenshot("replace-en")
        self.close_dialog(".replace-dialog")
        self.click("Tools", ".tb-btn")
        self.click("Batch update…", ".pm-item")
        self.wait_text("New value")
        self.screenshot("batch-en")


if __name__ == "__main__":
    unittest.main()
