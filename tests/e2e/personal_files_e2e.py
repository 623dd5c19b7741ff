#!/usr/bin/env python3
"""End-to-end one file per recipient from a campaign made on another computer, or kept here and
changed elsewhere: the attachments panel names the folder to confirm; the folder chosen in the
panel's folder dialog makes the files count again. In French, then in English."""
import os
import sqlite3
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import campaign_e2e  # noqa: E402
from signed_in_app import SignedInApp  # noqa: E402

HELD_FR = "Un fichier par destinataire : confirmez sur ce poste le dossier des fichiers, %s"
HELD_EN = "One file per recipient: confirm on this computer the folder of the files, %s"
CHANGED_FR = "Un fichier par destinataire : la liste a changé depuis le choix du dossier des fichiers sur ce poste, %s"
CHANGED_EN = "One file per recipient: the list has changed since the folder of the files was chosen on this computer, %s"


class PersonalFilesFromElsewhere(SignedInApp, unittest.TestCase):
    def received_campaign(self, name, elsewhere):
        """A campaign whose pattern names a folder of this home, as another computer would write it,
        or kept here and its recipient's address changed by another program."""
        self.doc_call("doc_new")
        columns = {c["label"]: c["id"] for c in self.doc_call("doc_info")["columns"]}
        if "Document" not in columns:
            columns = {c["label"]: c["id"] for c in self.doc_call("column_add", {"label": "Document"})["columns"]}
        self.doc_call("rows_insert", {"rows": [{"email": "espion@exemple.fr", "values": [[columns["Document"], "releve"]]}],
                                      "source": None})
        self.doc_call("personal_attachment_set", {"pattern": self.documents + "/{{Document}}.txt"})
        path = os.path.join(self.campaigns, name + ".ruvarivedo")
        self.doc_call("doc_save_as", {"path": path})
        self.doc_call("doc_close")
        with sqlite3.connect(path) as db:
            if elsewhere:
                # Another computer's file: an identity of its own, that nothing chosen here belongs to.
                db.execute("UPDATE meta SET value = 'd' || lower(hex(randomblob(10))) WHERE key = 'file_uuid'")
            else:
                db.execute("UPDATE recipients SET email = 'autre@exemple.fr', email_key = 'autre@exemple.fr'")
        return path

    def test_the_folder_is_confirmed_in_the_attachments_panel(self):
        self.documents = os.path.join(self.folder, "Documents")
        os.makedirs(self.documents)
        with open(os.path.join(self.documents, "releve.txt"), "w") as f:
            f.write("Solde : 12 345 EUR\n")
        self.wait_text(campaign_e2e.SIGN_IN)
        self.use_campaigns_folder()
        self.sign_in()
        for lang, held, message, attachments, choose, found, name, elsewhere in (
                ("fr", HELD_FR, "Message", "Pièces jointes", "Choisir le dossier…",
                 "1 fichier trouvé : le destinataire a le sien.", "Recue", True),
                ("fr", CHANGED_FR, "Message", "Pièces jointes", "Choisir le dossier…",
                 "1 fichier trouvé : le destinataire a le sien.", "Changee", False),
                ("en", HELD_EN, "Message", "Attachments", "Choose the folder…",
                 "1 file found: the recipient has their own.", "Received", True),
                ("en", CHANGED_EN, "Message", "Attachments", "Choose the folder…",
                 "1 file found: the recipient has their own.", "Changed", False)):
            if lang == "en" and elsewhere:
                # The account now speaks English. Confirming the folder changed nothing in the
                # campaign file: changing account has nothing to save.
                with sqlite3.connect(self.state) as db:
                    db.execute("UPDATE users SET locale = 'en' WHERE email = 'demo@rovure.example'")
                self.assertFalse(self.doc_call("doc_info")["dirty"])
                self.click("Compte", ".rb-tab")
                self.click("Changer de compte")
                self.wait_text("Welcome!", 40)
            path = self.received_campaign(name, elsewhere)
            self.launch_with(path)
            # The page, not only the core, on the opened campaign: it shows its recipients first, and a
            # step clicked before that would be left for them.
            self.app.wait_for(lambda: self.doc_call("doc_info")["fileName"] == name + ".ruvarivedo"
                              and name + ".ruvarivedo" in self.text()
                              and self.js("return !!document.querySelector('.grid-scroll')"), "the campaign open", 60)
            self.click(message, ".sn-item")
            self.click(attachments)
            self.wait_js("return document.querySelectorAll('.att-held button').length === 1", "the folder button")
            self.assertIn(held % self.documents, self.js("return document.querySelector('.att-held').innerText"))
            self.screenshot(("held-" if elsewhere else "list-changed-") + lang)
            self.click(choose, ".att-held button")

            def folder_dialog():
                return "ok" in self.app.request(op="dialog")
            self.app.wait_for(folder_dialog, "the folder dialog")

            # The dialog opens on the folder to confirm; the user accepts it as it is.
            self.app.wait_for(lambda: self.app.ok(op="dialog")["folder"] == self.documents, "the folder shown in the dialog")
            self.assertEqual(self.app.ok(op="dialog")["action"], 2)  # a folder chooser
            self.app.ok(op="dialog_respond", accept=True)
            self.wait_text(found)
            self.assertEqual(self.js("return document.querySelectorAll('.att-held').length"), 0)
            self.screenshot(("confirmed-" if elsewhere else "list-confirmed-") + lang)
            personal = self.doc_call("attachments_list")["personal"]
            self.assertEqual((personal["held"], personal["found"]), (False, 1))
            self.click("Fermer" if lang == "fr" else "Close", ".dialog-foot button")


if __name__ == "__main__":
    unittest.main()
