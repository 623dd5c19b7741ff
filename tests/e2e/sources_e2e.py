#!/usr/bin/env python3
"""End-to-end import and list source: the real window signed in to the sandbox service, a CSV
imported through the wizard (separator changed, one column mapped elsewhere), the list kept
linked to its file, the file changed, the banner's update previewed and applied, then undone; a
protected workbook whose reading shows its progress and is stopped; screenshots of the wizard's
preview, its reading and its stop, the banner and the update dialog, in French and in English."""
import json
import os
import sqlite3
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "scripts"))
import campaign_e2e  # noqa: E402
import shell_e2e  # noqa: E402
from protected_package import agile_package  # noqa: E402

with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "src", "i18n", "en.json"),
          encoding="utf-8") as f:
    ENGLISH = json.load(f)


class ImportAndListSource(campaign_e2e.CampaignFlows):
    # Only the flows of this class run here.
    test_new_campaign_saved_closed_and_reopened_in_french_then_english = None
    test_campaign_of_a_killed_process_is_recovered_and_quitting_asks_first = None
    test_a_saved_campaign_of_a_killed_process_offers_its_recovery_copy_before_the_file = None
    test_a_save_over_a_file_that_gained_another_instances_sending_asks_in_french_then_english = None
    test_a_save_over_another_campaign_saved_under_its_name_asks_before_replacing_it = None

    def tr(self, text):
        return ENGLISH.get(text, text) if self.lang == "en" else text

    def choose(self, aria, value):
        """Picks an option of the drop-down list named `aria`, as the user's choice would."""
        ok = self.app.eval("main", """
            const s = [...document.querySelectorAll('select')].find(e => e.getAttribute('aria-label') === %s && !e.disabled);
            if (!s) return false;
            s.value = %s;
            s.dispatchEvent(new Event('change', {bubbles: true}));
            return true;""" % (json.dumps(aria), json.dumps(value)))
        self.assertTrue(ok, "no list %r in:\n%s" % (aria, self.text()))

    def heads(self):
        return self.app.eval("main", "return [...document.querySelectorAll('.wiz-head')].map(e => e.textContent)")

    def wait_heads(self, test, what):
        deadline = time.time() + 20
        while not test(self.heads()):
            if time.time() > deadline:
                self.fail("timed out waiting for %s (columns %r) in:\n%s" % (what, self.heads(), self.text()))
            time.sleep(0.1)

    def rows(self):
        return self.doc_call("view_rows", {"offset": 0, "limit": 100})

    def wait_rows(self, test, what):
        self.app.wait_for(lambda: test(self.rows()), what)

    def flow(self, lang):
        self.lang = lang
        if lang == "en":
            with sqlite3.connect(self.state) as db:
                db.execute("UPDATE users SET locale = 'en' WHERE email = 'demo@rovure.example'")
        self.wait_text(campaign_e2e.SIGN_IN)
        self.sign_in(self.tr("Bienvenue !"))
        self.click(self.tr("Nouvelle campagne"))
        self.wait_text(self.tr("Destinataires du message"))

        csv = os.path.join(self.folder, "clients.csv")
        with open(csv, "w", encoding="utf-8") as f:
            f.write("Courriel|Prénom usuel|Ville de résidence\nann@exemple.fr|Ann|Lyon\nbob@exemple.fr|Bob|Nice\n"
                    "cid@exemple.fr|Cid|Metz\n")

        # The wizard: the CSV tile opens the system's file dialog.
        self.import_file(self.tr("Fichier CSV"), csv)
        self.wait_heads(lambda h: len(h) == 3, "the preview's three columns")

        # Another separator reads the file again: one column, then the right one gives three.
        self.choose(self.tr("Séparateur"), ";")
        self.wait_heads(lambda h: len(h) == 1, "one column with ';'")
        self.choose(self.tr("Séparateur"), "|")
        self.wait_heads(lambda h: h == ["Courriel", "Prénom usuel", "Ville de résidence"], "three columns with '|'")
        # The first names go to the campaign's own first-name column.
        columns = self.doc_call("doc_info")["columns"]
        first = next(c for c in columns if c["label"] in ("Prénom", "First name"))
        self.choose("Prénom usuel", "col:%d" % first["id"])
        # Each column's menu fits its column: its arrow shows, it looks like a menu.
        clipped = self.app.eval("main", """return [...document.querySelectorAll('.wiz-table th')].filter(th => {
            const s = th.querySelector('select'); if (!s) return false;
            return s.getBoundingClientRect().right > th.getBoundingClientRect().right + 0.5; }).length""")
        self.assertEqual(clipped, 0)
        # Each menu shows its chosen target whole ("Nouvelle colonne « Ville de résidence »"): the text, in the
        # menu's own font, fits between its left padding and its arrow.
        cut = self.app.eval("main", """const ctx = document.createElement('canvas').getContext('2d');
            return [...document.querySelectorAll('.wiz-table th select')].filter(s => {
                const cs = getComputedStyle(s);
                ctx.font = cs.font;
                const text = s.options[s.selectedIndex].text;
                return ctx.measureText(text).width + parseFloat(cs.paddingLeft) + 16 > s.clientWidth;
            }).map(s => s.options[s.selectedIndex].text)""")
        self.assertEqual(cut, [])
        linked = self.app.eval("main", "return [...document.querySelectorAll('.wiz-link input')].map(e => e.checked)")
        self.assertEqual(linked, [True])  # an empty list starts linked
        self.screenshot("import-preview-" + lang)

        self.click(self.tr("Importer"))
        self.wait_text("3 destinataires importés" if lang == "fr" else "3 recipients imported")
        # A clean file: its report speaks of no typo, and the correction is not offered.
        self.assertNotIn(self.tr("Adresses mal tapées"), self.text())
        # The report's notice covers no control of the wizard opened again while it shows.
        self.click(self.tr("Importer…"))
        self.wait_text(self.tr("Choisissez la source"))
        covered = self.app.eval("main", """const n = document.querySelector('.notice');
            if (!n) return 'no notice';
            const r = n.getBoundingClientRect();
            return [...document.querySelectorAll('.backdrop button, .backdrop select, .backdrop input')].filter(b => {
                const c = b.getBoundingClientRect();
                return c.width > 0 && c.left < r.right && c.right > r.left && c.top < r.bottom && c.bottom > r.top;
            }).map(b => b.textContent || b.getAttribute('aria-label'))""")
        self.assertEqual(covered, [])
        self.screenshot("import-notice-" + lang)

        # A workbook whose password takes the format's most rounds: the wizard shows how far the
        # reading is, and the user stops it.
        book = os.path.join(self.folder, "protégé.xlsx")
        with open(book, "wb") as f:
            f.write(agile_package(os.urandom(16), 10_000_000))
        self.click(self.tr("Fichier Excel"), ".wiz-tile")
        self.pick_in_open_dialog(book)
        opening = self.tr("Ouverture du classeur protégé… {pct} %").split("…")[0]
        self.wait_text(opening)
        # The line and its button sit in the dialog's foot, beside the others, none cut off.
        outside = self.app.eval("main", """const foot = document.querySelector('.wiz .dialog-foot').getBoundingClientRect();
            return [...document.querySelectorAll('.wiz .dialog-foot > *, .wiz-reading > *')].filter(e => {
                const r = e.getBoundingClientRect();
                return r.width > 0 && (r.left < foot.left - 0.5 || r.right > foot.right + 0.5 || r.top < foot.top - 0.5 || r.bottom > foot.bottom + 0.5);
            }).map(e => e.textContent)""")
        self.assertEqual(outside, [])
        self.screenshot("import-reading-" + lang)
        self.click(self.tr("Arrêter la lecture"), ".wiz-reading button")
        self.wait_text(self.tr("Lecture du fichier arrêtée."))
        self.assertNotIn(self.tr("Arrêter la lecture"), self.text())
        self.screenshot("import-stopped-" + lang)
        self.click(self.tr("Annuler"), ".dialog-foot button")
        self.app.wait_for(lambda: not self.app.eval("main", "return !!document.querySelector('.backdrop')"), "the wizard closed")
        rows = self.rows()
        self.assertEqual([r["email"] for r in rows], ["ann@exemple.fr", "bob@exemple.fr", "cid@exemple.fr"])
        self.assertIn("Ann", rows[0]["values"])
        self.wait_text("clients.csv")
        self.screenshot("source-banner-" + lang)

        # The file changes: Bob moves, Cid leaves, Dan arrives.
        with open(csv, "w", encoding="utf-8") as f:
            f.write("Courriel|Prénom usuel|Ville de résidence\nann@exemple.fr|Ann|Lyon\nbob@exemple.fr|Bob|Brest\n"
                    "dan@exemple.fr|Dan|Albi\n")
        self.click(self.tr("Mettre à jour"), ".source-banner button")
        self.wait_text(self.tr("À ajouter"))
        self.wait_text("dan@exemple.fr")
        self.wait_text("cid@exemple.fr")
        figures = self.app.eval("main", "return [...document.querySelectorAll('.source-plan b')].map(e => e.textContent)")
        self.assertEqual(figures, ["3", "+1", "1", "1", "\u22121"])
        self.screenshot("source-update-" + lang)
        self.click(self.tr("Mettre à jour"), ".source-dialog .btn-primary")
        self.wait_rows(lambda r: [x["email"] for x in r] == ["ann@exemple.fr", "bob@exemple.fr", "dan@exemple.fr"],
                       "the updated list")
        self.assertIn("Brest", self.rows()[1]["values"])
        self.app.wait_for(lambda: not self.app.eval("main", "return !!document.querySelector('.source-dialog')"),
                          "the dialog closed")

        # One undo brings the list back as it was.
        self.key("z", ctrl=True)
        self.wait_rows(lambda r: [x["email"] for x in r] == ["ann@exemple.fr", "bob@exemple.fr", "cid@exemple.fr"]
                       and "Nice" in r[1]["values"], "the list as before the update")

        # The campaign as another workstation would hand it over: nothing its user linked here
        # (another workstation id, no record of the link). The update asks before it reads the file.
        os.remove(os.path.join(self.app.root, "config", "com.rovure.ruvarivedo", "poste.id"))
        os.remove(os.path.join(self.app.root, "config", "com.rovure.ruvarivedo", "chosen-here.json"))
        self.click(self.tr("Mettre à jour"), ".source-banner button")
        self.wait_text(self.tr("Source reliée sur un autre poste"))
        self.wait_text(csv)
        self.screenshot("source-foreign-" + lang)
        self.click(self.tr("Continuer"))
        self.wait_text(self.tr("À ajouter"))
        self.wait_text("dan@exemple.fr")

    def test_import_link_update_and_undo_in_french(self):
        self.flow("fr")

    def test_import_link_update_and_undo_in_english(self):
        self.flow("en")


if __name__ == "__main__":
    unittest.main()
