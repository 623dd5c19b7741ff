#!/usr/bin/env python3
"""End-to-end conversion of campaigns of the previous generation: an archive and a bare database,
written by the test-only Access writer and checked with mdbtools, open from the home page of the
real window; the name dialog, then the new campaign with what the old one held, then the report.
Screenshots of the name dialog and the report in French and English."""
import json
import os
import subprocess
import sys
import sqlite3
import unittest
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from signed_in_app import SignedInApp  # noqa: E402

WRITER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support", "jet4_writer.py")
MARCH_4_10H = 43528.0 + 10.0 / 24.0


def table(name, columns, rows):
    return {"name": name, "columns": [{"name": n, "type": t} for n, t in columns], "rows": rows}


OLD_CAMPAIGN = {"tables": [
    table("ADDRESSES", [("__recipientid", "long"), ("e-mail", "text"), ("Nom", "text"), ("Ville", "text"),
                        ("__sended", "bool"), ("__npai", "bool")],
          [[5, "b@exemple.fr", "Martin", "Lyon", True, False],
           [6, "c@exemple.fr", "Durand", "Paris", False, False],
           [2, "a@exemple.fr", "Dupont", "Paris", False, True]]),
    table("EDB_MAILINGS", [("guid", "text"), ("messagehtmltype", "int"), ("fieldfrom", "text"), ("fieldfromshowas", "text"),
                           ("fieldreplyto", "text"), ("fieldsubject", "text"), ("messagehtml", "memo")],
          [["{GUID-1}", 1, "moi@exemple.fr", "Moi", "rep@exemple.fr", "Bonjour [Nom]", "<p>Bonjour [Nom] de [Ville]</p>"]]),
    table("EDB_FUNCTIONS", [("functionname", "text"), ("functionsql", "memo"), ("functionresultok", "text"),
                            ("functionresulterr", "text")],
          [["Civilité", "[Ville] = 'Paris'", "Cher [Nom]", "Bonjour"]]),
    table("EDB_TESTSMAILS_NEW", [("avt_email", "text")], [["test@exemple.fr"]]),
    table("LOGSHISTO", [("idenvoi", "long"), ("senddate", "datetime"), ("scheduleddate", "datetime"), ("test", "bool"),
                        ("nbmails", "long"), ("nbenvoyes", "long"), ("nberr", "long"), ("methode", "text"), ("idlot", "long")],
          [[1, MARCH_4_10H, None, False, 3, 2, 1, "api", 4521]]),
]}


# The same campaign with a file per recipient to attach, which the report offers.
WITH_ATTACHMENT = json.loads(json.dumps(OLD_CAMPAIGN))
WITH_ATTACHMENT["tables"].append(table("ATTACHMENTS", [("filepath", "text"), ("perso", "bool")],
                                       [["C:\\Factures\\[Nom].pdf", True]]))
OFFERED_PATTERN = "C:\\Factures\\{{Nom}}.pdf"


def write_old_database(test, path, campaign=OLD_CAMPAIGN):
    """The old campaign's database, accepted by mdbtools as a real Access file."""
    spec = path + ".json"
    with open(spec, "w") as f:
        json.dump(campaign, f)
    subprocess.run([sys.executable, WRITER, spec, path], check=True)
    listed = subprocess.run(["mdb-tables", "-1", path], check=True, capture_output=True, text=True).stdout.split()
    test.assertEqual(sorted(listed), sorted(t["name"] for t in campaign["tables"]))
    exported = subprocess.run(["mdb-export", path, "ADDRESSES"], check=True, capture_output=True, text=True).stdout
    test.assertEqual(len(exported.strip().splitlines()), 1 + 3, exported)


class LegacyConversion(SignedInApp, unittest.TestCase):
    def open_from_home(self, path):
        """The home page's open tile, this computer, then the native dialog on that file."""
        self.click("Ouvrir une campagne…" if self.french else "Open a campaign…")
        def native_dialog():
            if "ok" in self.app.request(op="dialog"):
                return True
            self.try_click("Sur cet ordinateur", "button") or self.try_click("On this computer", "button")
            return False
        self.app.wait_for(native_dialog, "the open dialog")
        self.app.ok(op="dialog_select", paths=[path])
        self.app.wait_for(lambda: self.app.ok(op="dialog")["selected"] == [path], "the old file selected")
        self.app.ok(op="dialog_respond", accept=True)

    def convert(self, path, source, name, shots, attach=None):
        self.open_from_home(path)
        field = "Nom de la nouvelle campagne" if self.french else "Name of the new campaign"
        self.wait_text(field)
        # The field takes the focus once the dialog has mounted, a frame after its text shows.
        self.wait_js("return document.activeElement && document.activeElement.id === 'convert-name-field'",
                     "the name field focused")
        self.assertEqual(self.js("return document.activeElement.value"), os.path.splitext(source)[0])
        if shots:
            self.screenshot("name-" + shots)
        self.set_value("#convert-name-field", "  " + name + " ")
        self.click("Convertir" if self.french else "Convert")
        title = ("« %s » convertie" if self.french else "“%s” converted") % source
        self.wait_text(title, 60)
        label = ("Bilan de la conversion de %s" if self.french else "Conversion report of %s") % source
        self.assertTrue(self.js("return !!document.querySelector('dialog[aria-label=%s]')" % json.dumps(json.dumps(label))[1:-1]))
        if attach is None:
            if shots:
                self.screenshot("report-" + shots)
            self.click("OK", ".conversion-report button")
        else:
            # The attachment is only offered: the report names it and waits for the user's word;
            # Enter declines (files of this computer go only on a click).
            self.wait_text(OFFERED_PATTERN)
            self.wait_js("return document.activeElement && document.activeElement.closest('.conversion-report') "
                         "&& document.activeElement.textContent === %s"
                         % json.dumps("Ne pas joindre" if self.french else "Do not attach"),
                         "the decline button focused")
            if shots:
                self.screenshot("report-attachments-" + shots)
            if attach:
                self.click("Joindre" if self.french else "Attach", ".conversion-report button")
            else:
                self.click("Ne pas joindre" if self.french else "Do not attach", ".conversion-report button")
        self.app.wait_for(lambda: not self.js("return !!document.querySelector('.conversion-report')"), "the report closed")

    def check_new_campaign(self, name):
        info = self.doc_call("doc_info")
        self.assertEqual(info["fileName"], name + ".ruvarivedo")
        self.assertIsNone(info["path"])
        self.assertEqual(info["counts"]["total"], 3)
        self.assertEqual(info["message"]["subject"], "Bonjour {{Nom}}")
        self.assertIn("{{Ville}}", info["message"]["html"])
        functions = self.doc_call("functions_get")
        functions = functions.get("functions", functions) if isinstance(functions, dict) else functions
        self.assertEqual([f["name"] for f in functions], ["Civilité"])
        self.assertEqual(functions[0]["ifTrue"], "Cher {{Nom}}")
        send = self.doc_call("send_state")
        self.assertIn(("legacy", 2), [(s["kind"], s["nbOk"]) for s in send["sendings"]])  # the old history
        self.assertEqual(send["testAddresses"], ["test@exemple.fr"])

    def test_an_archive_opens_from_the_home_page_as_a_new_campaign_in_french(self):
        self.french = True
        db = os.path.join(self.folder, "edb.edb")
        write_old_database(self, db)
        archive = os.path.join(self.campaigns, "Soldes.emailing")
        with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED) as z:
            z.write(db, "edb.edb")
        self.sign_in()
        self.convert(archive, "Soldes.emailing", "Soldes d'hiver", "fr")
        self.app.wait_for(lambda: "Soldes d'hiver.ruvarivedo – Ruvarivedo" in self.app.ok(op="window_info", label="main")["title"],
                          "the new campaign's title")
        self.check_new_campaign("Soldes d'hiver")
        with open(archive, "rb") as f, zipfile.ZipFile(f) as z:
            self.assertEqual(z.namelist(), ["edb.edb"])  # the old file is left as it was
        self.assertEqual([n for n in os.listdir(self.folder) if n.startswith("reprise-")], [])

    def test_a_bare_database_opens_from_the_home_page_as_a_new_campaign_in_english(self):
        self.french = False
        db = os.path.join(self.campaigns, "edb.edb")
        write_old_database(self, db, WITH_ATTACHMENT)
        with sqlite3.connect(self.state) as state:
            state.execute("UPDATE users SET locale = 'en' WHERE email = 'demo@rovure.example'")
        self.sign_in(welcome="Welcome!")
        self.convert(db, "edb.edb", "Winter sale", "en", attach=False)
        self.check_new_campaign("Winter sale")
        self.assertIsNone(self.doc_call("attachments_list")["personal"])  # declined: nothing attached

    def test_the_database_picked_in_an_old_campaign_folder_opens_the_whole_folder(self):
        self.french = True
        folder = os.path.join(self.campaigns, "Rentrée")
        os.makedirs(folder)
        # The message lives only in the folder's message file: the database's copy is empty.
        campaign = json.loads(json.dumps(WITH_ATTACHMENT))
        mailings = next(t for t in campaign["tables"] if t["name"] == "EDB_MAILINGS")
        mailings["rows"][0][-1] = ""
        db = os.path.join(folder, "edb.edb")
        write_old_database(self, db, campaign)
        os.remove(db + ".json")
        with open(os.path.join(folder, "message.html"), "w", encoding="utf-8") as f:
            f.write("\ufeff<p>Bonjour [Nom] de [Ville]</p>")
        before = sorted(os.listdir(folder))
        self.sign_in()
        self.convert(db, "edb.edb", "Rentrée", "folder-fr", attach=True)
        self.app.wait_for(lambda: (self.doc_call("attachments_list")["personal"] or {}).get("pattern") == OFFERED_PATTERN,
                          "the file per recipient attached once confirmed")
        self.check_new_campaign("Rentrée")
        self.assertEqual(sorted(os.listdir(folder)), before)  # the old folder is left as it was

    def test_an_archive_is_an_import_source_of_the_wizard(self):
        self.french = True
        db = os.path.join(self.folder, "edb.edb")
        write_old_database(self, db)
        archive = os.path.join(self.campaigns, "Contacts.emailing")
        with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED) as z:
            z.write(db, "edb.edb")
        self.sign_in()
        self.click("Nouvelle campagne")
        self.wait_text("Destinataires du message")
        self.click("Importer…")
        self.wait_text("Choisissez la source")
        self.click("Contacts d'une autre campagne", ".wiz-tile")
        self.app.wait_for(lambda: "ok" in self.app.request(op="dialog"), "the open dialog")
        def selected():
            self.app.ok(op="dialog_select", paths=[archive], all=False)
            return self.app.ok(op="dialog")["selected"] == [archive]
        self.app.wait_for(selected, "the archive selected in the dialog")
        self.app.ok(op="dialog_respond", accept=True)
        # Only the old list comes in: its address column and its own columns, not its state.
        heads = lambda: self.js("return [...document.querySelectorAll('.wiz-head')].map(e => e.textContent)")
        try:
            self.app.wait_for(lambda: heads() == ["e-mail", "Nom", "Ville"], "the preview of the old list")
        except AssertionError:
            self.fail("columns %r in:\n%s" % (heads(), self.text()))
        self.click("Importer")
        self.wait_text("3 destinataires importés")
        rows = self.doc_call("view_rows", {"offset": 0, "limit": 10})
        self.assertEqual(sorted(r["email"] for r in rows), ["a@exemple.fr", "b@exemple.fr", "c@exemple.fr"])
        self.assertIn("Durand", next(r for r in rows if r["email"] == "c@exemple.fr")["values"])
        functions = self.doc_call("functions_get")
        functions = functions.get("functions", functions) if isinstance(functions, dict) else functions
        self.assertEqual(functions, [])
        self.assertNotIn("legacy", [s["kind"] for s in self.doc_call("send_state")["sendings"]])
        self.assertEqual([n for n in os.listdir(self.folder) if n.startswith("reprise-")], [])

    def test_the_archive_opens_from_the_cloud_as_a_new_campaign(self):
        self.french = True
        db = os.path.join(self.folder, "edb.edb")
        write_old_database(self, db)
        archive = os.path.join(self.folder, "Salon.emailing")
        with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED) as z:
            z.write(db, "edb.edb")
        self.sign_in()
        # Placed in the Cloud as the earlier product left it there.
        with open(archive, "rb") as f, sqlite3.connect(self.state) as state:
            state.execute("INSERT INTO cloud_files (owner, folder, name, bytes, modified) VALUES (?, '/', ?, ?, strftime('%s'))",
                          ("demo@rovure.example", "Salon.emailing", f.read()))
        self.key("o", ctrl=True)
        self.click("Dans le Cloud")
        self.wait_text("ancien format")
        script = """
            const row = [...document.querySelectorAll('.cloud-list tbody tr')]
                .find(r => r.querySelector('.cloud-name')?.textContent === 'Salon.emailing');
            if (!row) return false;
            row.dispatchEvent(new MouseEvent('click', {bubbles: true}));
            row.dispatchEvent(new MouseEvent('dblclick', {bubbles: true}));
            return true;"""
        self.wait_js(script, "the old campaign in the Cloud")
        self.wait_text("L'ancien fichier n'est pas modifié et reste dans le Cloud.")
        self.set_value("#convert-name-field", "Salon 2025")
        self.click("Convertir")
        self.wait_text("« Salon.emailing » convertie", 60)
        self.click("OK", ".conversion-report button")
        self.check_new_campaign("Salon 2025")
        with sqlite3.connect(self.state) as state:
            names = [r[0] for r in state.execute("SELECT name FROM cloud_files")]
        self.assertEqual(names, ["Salon.emailing"])  # converted, not replaced


if __name__ == "__main__":
    unittest.main()
