#!/usr/bin/env python3
"""End-to-end Cloud flows: the real window signed in to the sandbox saves a campaign to the Cloud,
makes a folder, renames and moves the campaign there from the Cloud browser, opens it again, meets
the copy changed elsewhere and overwrites it, and finds it among the recents. Screenshot of the
Cloud browser in the build folder."""
import json
import os
import sqlite3
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import campaign_e2e  # noqa: E402


class CloudFlows(campaign_e2e.CampaignFlows):
    # The local flows run in their own module.
    test_new_campaign_saved_closed_and_reopened_in_french_then_english = None
    test_campaign_of_a_killed_process_is_recovered_and_quitting_asks_first = None
    test_a_saved_campaign_of_a_killed_process_offers_its_recovery_copy_before_the_file = None
    test_a_save_over_a_file_that_gained_another_instances_sending_asks_in_french_then_english = None
    test_a_save_over_another_campaign_saved_under_its_name_asks_before_replacing_it = None

    def type_into(self, selector, value):
        """Types into an input as the keyboard would, so that the page's state follows."""
        self.app.wait_for(lambda: self.app.eval("main", "return !!document.querySelector(%s)" % json.dumps(selector)),
                          "the field " + selector)
        self.app.eval("main", """
            const el = document.querySelector(%s);
            const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
            set.call(el, %s);
            el.dispatchEvent(new Event('input', {bubbles: true}));
            return null;""" % (json.dumps(selector), json.dumps(value)))

    def pick_row(self, name, double=False):
        """Selects (or activates) the browser's row of that name once it is listed."""
        script = """
            const row = [...document.querySelectorAll('.cloud-list tbody tr')]
                .find(r => r.querySelector('.cloud-name')?.textContent === %s);
            if (!row) return false;
            for (const kind of %s) row.dispatchEvent(new MouseEvent(kind, {bubbles: true}));
            return true;"""
        # A double click goes to the row its click found, in one step: the list redrawn between
        # the two would take it on a row no longer shown.
        kinds = ["click", "dblclick"] if double else ["click"]
        self.app.wait_for(lambda: self.app.eval("main", script % (json.dumps(name), json.dumps(kinds))),
                          "the row " + name)

    def prompt(self, value):
        self.type_into(".backdrop-host input.wide-input", value)
        self.click("Valider")

    def test_saved_renamed_moved_reopened_and_overwritten_in_the_cloud(self):
        self.wait_text(campaign_e2e.SIGN_IN)
        self.sign_in()
        self.click("Nouvelle campagne")
        self.wait_text("Destinataires du message")
        for _ in range(3):
            self.doc_call("row_add")

        # Save: the Cloud, then the browser's name field.
        self.key("s", ctrl=True)
        self.click("Dans le Cloud")
        self.wait_text("Enregistrer dans le Cloud")
        self.type_into(".cloud-name-field input", "Relance")
        self.click("Enregistrer", ".cloud-browser button")
        self.wait_text("« Relance.ruvarivedo » enregistrée dans le Cloud.")
        self.wait_title("Relance.ruvarivedo – Ruvarivedo")

        # Open from the Cloud: a folder made, the campaign renamed and moved into it.
        self.key("o", ctrl=True)
        self.click("Dans le Cloud")
        self.wait_text("Ouvrir depuis le Cloud")
        self.pick_row("Relance.ruvarivedo")
        self.click("Nouveau dossier")
        self.prompt("Clients")
        self.wait_text("Dossier « Clients » créé.")
        self.pick_row("Relance.ruvarivedo")
        self.click("Renommer")
        self.prompt("Bilan")
        self.wait_text("Renommé.")
        self.pick_row("Bilan.ruvarivedo")
        self.click("Déplacer vers un autre dossier")
        self.wait_text("Déplacer « Bilan.ruvarivedo » vers")
        self.click("Déplacer", ".cloud-move button")
        self.wait_text("« Bilan.ruvarivedo » déplacée.")
        self.pick_row("Clients", double=True)
        self.pick_row("Bilan.ruvarivedo")
        self.wait_text("ouverte")  # the open campaign followed the rename and the move
        self.screenshot("cloud-browser")
        self.click("Ouvrir", ".cloud-browser button")
        self.wait_title("Bilan.ruvarivedo – Ruvarivedo")
        self.app.wait_for(lambda: self.doc_call("doc_info")["cloud"]["folder"] == "/Clients", "the Cloud place")
        self.assertEqual(self.doc_call("doc_info")["counts"]["total"], 3)

        # Another computer replaced the file: saving asks, "Écraser" replaces it.
        with sqlite3.connect(self.state) as db:
            db.execute("UPDATE cloud_files SET modified = modified + 60, bytes = bytes || x'00'")
        self.doc_call("row_add")
        self.key("s", ctrl=True)
        self.wait_text("Campagne modifiée dans le Cloud")
        self.screenshot("cloud-conflict")
        self.click("Écraser")
        self.wait_text("« Bilan.ruvarivedo » enregistrée dans le Cloud.")
        with sqlite3.connect(self.state) as db:
            size = db.execute("SELECT length(bytes) FROM cloud_files WHERE name = 'Bilan.ruvarivedo'").fetchone()[0]
        self.assertEqual(size, self.doc_call("doc_info")["cloud"]["size"])

        # The recents hold the Cloud campaign.
        self.click("Fichier")
        self.wait_text("Campagnes récentes")
        self.wait_text("Bilan.ruvarivedo")


if __name__ == "__main__":
    unittest.main()
