#!/usr/bin/env python3
"""End-to-end campaign flows: the real window signed in to the sandbox service, driven as a user
would (clicks, shortcuts, the native save dialog, the close button), with screenshots of the home
page, the shell with an open campaign and the backstage, in French and in English."""
import json
import os
import sqlite3
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import shell_e2e  # noqa: E402
from sign_in_e2e import BROWSER, SANDBOX_PORT, start_window, stop_window  # noqa: E402

SIGN_IN = "Se connecter avec mon compte Rovure"
# The French -> English table the core and the page share.
with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "src", "i18n", "en.json"), encoding="utf-8") as f:
    ENGLISH = json.load(f)
NOT_A_CAMPAIGN = "Ce fichier n'est pas un fichier de campagne Ruvarivedo."
_screenshots_taken = {}  # path -> the test that took it, in this process


class CampaignFlows(unittest.TestCase):
    def setUp(self):
        # A whole flow of a user, on a machine that may be loaded: a hang guard, not a speed goal.
        start_window(self, "ruvarivedo-flows-e2e-", BROWSER, 4 * shell_e2e.TEST_TIMEOUT)
        self.campaigns = os.path.join(self.folder, "Campagnes")
        os.makedirs(self.campaigns)

    def tearDown(self):
        stop_window(self)

    # ---- driving the page

    def text(self):
        return self.app.eval("main", "return document.body.innerText")

    def wait_text(self, needle, timeout=20):
        self.app.wait_for(lambda: needle in self.text(), repr(needle), timeout)

    def click(self, label, selector="button"):
        """Clicks the first enabled element whose text or tooltip is the label, once it shows (a step
        of the navigation pane by its label, whatever its badge says)."""
        deadline = time.time() + 10
        while not self.try_click(label, selector):
            if time.time() > deadline:
                self.fail("no button %r in:\n%s" % (label, self.text()))
            time.sleep(0.1)

    def try_click(self, label, selector):
        return self.app.eval("main", """
            const want = %s;
            const el = [...document.querySelectorAll(%s)].find(b => !b.disabled &&
                (b.textContent.trim() === want || b.querySelector('b')?.textContent === want || b.title === want || b.getAttribute('aria-label') === want
                 || b.querySelector('.sn-label')?.textContent === want));
            if (!el) return false;
            el.click();
            return true;""" % (json.dumps(label), json.dumps(selector)))

    def key(self, key, ctrl=False, shift=False):
        # The window takes its own shortcuts (save, new, open) only while no dialog is up: a
        # progress or a question still closing after what the test waited for would drop them.
        if ctrl and key.lower() in ("s", "n", "o"):
            self.app.wait_for(lambda: self.app.eval("main", "return !document.querySelector('.backdrop')"),
                              "no dialog in front of the window's shortcuts", 60)
        self.app.eval("main", "window.dispatchEvent(new KeyboardEvent('keydown', {key: %s, ctrlKey: %s, shiftKey: %s,"
                              " bubbles: true, cancelable: true})); return null"
                      % (json.dumps(key), json.dumps(ctrl), json.dumps(shift)))

    def doc_call(self, cmd, args=None):
        r = self.app.invoke("main", "doc_call", {"cmd": cmd, "args": args or {},
                                                 "apiUrl": "http://127.0.0.1:%d/api" % SANDBOX_PORT})
        self.assertIn("ok", r, r)
        return r["ok"]

    def title(self):
        return self.app.ok(op="window_info", label="main")["title"]

    def wait_title(self, expected):
        self.app.wait_for(lambda: self.title() == expected, "the title %r (now %r)" % (expected, self.title()))

    def sign_in(self, welcome="Bienvenue !", button=SIGN_IN):
        self.wait_text(button)
        self.click(button)
        # The sign-in port may still be held a moment by the previous test's instance: the screen
        # then offers the button again, and a second click signs in.
        deadline = time.time() + 40
        while welcome not in self.text():
            if time.time() > deadline:
                self.fail("never signed in:\n%s\n%s" % (self.text(), self.app.output()))
            self.try_click(button, "button")
            time.sleep(1)

    def sign_in_again_in_english(self):
        """The account now speaks English: changing account signs in again, on the English home page."""
        with sqlite3.connect(self.state) as db:
            db.execute("UPDATE users SET locale = 'en' WHERE email = 'demo@rovure.example'")
        self.click("Compte", ".rb-tab")
        self.click("Changer de compte")
        self.wait_text("Welcome!", 40)

    def save_dialog(self, name):
        # Signed in with a Cloud, the application first asks where to save: this computer.
        def native_dialog():
            if "ok" in self.app.request(op="dialog"):
                return True
            self.try_click("Sur cet ordinateur", "button") or self.try_click("On this computer", "button")
            return False
        self.app.wait_for(native_dialog, "the save dialog")
        info = self.app.ok(op="dialog")
        self.assertEqual(info["folder"], self.campaigns)
        self.app.ok(op="dialog_respond", accept=True, name=name)

    def screenshot(self, name):
        """build/e2e-<suite>-<name>.png, the suite being the test's module without "_e2e": names are
        unique across suites, and a test that takes a name another test of the run took fails."""
        module = sys.modules[type(self).__module__]
        suite = os.path.splitext(os.path.basename(getattr(module, "__file__", None) or type(self).__module__))[0]
        suite = suite[:-len("_e2e")] if suite.endswith("_e2e") else suite
        path = os.path.join(shell_e2e.BUILD, "e2e-%s-%s.png" % (suite, name))
        taken = _screenshots_taken.setdefault(path, self.id())
        self.assertEqual(taken, self.id(), "the screenshot %s was already taken by %s" % (path, taken))
        shell_e2e.settle(self.app)
        self.app.ok(op="screenshot", path=path)
        print("\nscreenshot: " + path, file=sys.stderr)

    def assert_asked_over_the_home_page(self, welcome, no_campaign_figure):
        """A start-up question shows over the shell's home page (its welcome and its ribbon, which take
        no click until a campaign is ready), and the status bar names no campaign yet."""
        self.app.wait_for(lambda: welcome in self.text(), "the home page behind the question")
        self.assertTrue(self.app.eval("main", "return !!document.querySelector('.app[inert] .ribbon') && !!document.querySelector('[role=alertdialog]')"))
        self.assertNotIn(no_campaign_figure, self.text())

    def open_dialog(self, path):
        """The native open dialog (after "this computer" when the application asks where), answered with path."""
        def native_dialog():
            if "ok" in self.app.request(op="dialog"):
                return True
            self.try_click("Sur cet ordinateur", "button") or self.try_click("On this computer", "button")
            return False
        self.app.wait_for(native_dialog, "the open dialog")

        def selected():
            self.app.ok(op="dialog_select", paths=[path], all=False)
            return self.app.ok(op="dialog")["selected"] == [path]
        self.app.wait_for(selected, "the file selected in the dialog")
        self.app.ok(op="dialog_respond", accept=True)

    def wait_campaign_prepared(self):
        """After the start-up questions the shell prepares its campaign; until then it takes no click."""
        self.app.wait_for(lambda: self.app.eval("main", "return !!document.querySelector('.app:not([inert])')"),
                          "the shell's campaign to be ready")

    def import_file(self, tile, path):
        """The import wizard opened (its labels through the suite's tr), the tile chosen and path
        picked in the system's file dialog."""
        self.click(self.tr("Importer…"))
        self.wait_text(self.tr("Choisissez la source"))
        self.click(tile, ".wiz-tile")
        self.pick_in_open_dialog(path)

    def pick_in_open_dialog(self, path):
        """Chooses this file in the open dialog a click brought up."""
        self.app.wait_for(lambda: "ok" in self.app.request(op="dialog"), "the open dialog")
        # The dialog reads its folder in the background: select until the selection holds.
        def selected():
            self.app.ok(op="dialog_select", paths=[path], all=False)
            return len(self.app.ok(op="dialog")["selected"]) >= 1
        self.app.wait_for(selected, "the file selected in the dialog")
        self.app.ok(op="dialog_respond", accept=True)

    def use_campaigns_folder(self):
        options = self.doc_call("options_get")["options"]
        options["campaignsFolder"] = self.campaigns
        self.doc_call("options_set", {"options": options, "proxyPassword": None})

    # ---- the flows

    def test_new_campaign_saved_closed_and_reopened_in_french_then_english(self):
        self.wait_text(SIGN_IN)
        self.use_campaigns_folder()
        self.sign_in()
        self.wait_text("Vos campagnes récentes apparaîtront ici.")
        # The account record reached the credit block and lit the API indicator.
        self.app.wait_for(lambda: self.app.eval("main", "return !!document.querySelector('.led.on')"), "the API indicator")
        self.screenshot("home-fr")

        self.click("Nouvelle campagne")
        self.wait_text("Destinataires du message")
        self.wait_title("Sans titre.ruvarivedo – Ruvarivedo")
        self.assertIn("12\u202f500 e\u2011mails", self.text())
        self.doc_call("row_add")

        # An existing file is never replaced by a name typed without its extension unasked.
        existing = os.path.join(self.campaigns, "Printemps.ruvarivedo")
        with open(existing, "w") as f:
            f.write("a file of the user")
        self.key("s", ctrl=True)
        self.save_dialog("Printemps")
        self.wait_text("Remplacer le fichier ?")
        self.click("Annuler")
        with open(existing) as f:
            self.assertEqual(f.read(), "a file of the user")

        self.key("s", ctrl=True)
        self.save_dialog("Campagne de printemps")
        saved = os.path.join(self.campaigns, "Campagne de printemps.ruvarivedo")
        self.wait_text("« Campagne de printemps.ruvarivedo » enregistré.")
        self.wait_title("Campagne de printemps.ruvarivedo – Ruvarivedo")
        with sqlite3.connect(saved) as db:
            self.assertEqual(db.execute("SELECT count(*) FROM recipients").fetchone()[0], 1)
        self.screenshot("shell-fr")

        # A file that is no campaign: the core's failure is shown, in French, and kept in the bell.
        self.key("o", ctrl=True)
        self.open_dialog(existing)
        self.wait_text(NOT_A_CAMPAIGN)

        # Backstage: the recents, then back home closes the campaign.
        self.click("Fichier")
        self.wait_text("Campagnes récentes")
        self.app.wait_for(lambda: self.app.eval("main", "return !!document.querySelector('.bs-recent[aria-current]')"),
                          "the open campaign marked among the recents")
        self.screenshot("backstage-fr")
        self.click("Accueil", ".bs-item")
        self.wait_text("Reprendre où vous en étiez")
        self.wait_text("Campagne de printemps")
        self.assertNotIn("Campagnes récentes", self.text())

        # Reopened from the home page's recents, then again from the backstage's.
        self.click(saved, ".hp-recent")
        self.wait_title("Campagne de printemps.ruvarivedo – Ruvarivedo")
        self.wait_text("Destinataires : 1")
        self.click("Fichier")
        self.click("Accueil", ".bs-item")
        self.wait_text("Reprendre où vous en étiez")
        self.click("Fichier")
        self.wait_text("Campagnes récentes")
        self.click(saved, ".bs-recent")
        self.wait_title("Campagne de printemps.ruvarivedo – Ruvarivedo")
        self.assertNotIn("Campagnes récentes", self.text())

        # The account now speaks English: changing account signs in again, in English.
        self.sign_in_again_in_english()
        self.screenshot("home-en")
        self.click(saved, ".hp-recent")
        self.wait_text("Message recipients")
        self.wait_text("Recipients: 1")
        self.screenshot("shell-en")
        self.click("File")
        self.wait_text("Recent campaigns")
        self.screenshot("backstage-en")
        self.click("← Back")

        # The bell shows the core's failure of before in the language of now.
        self.click("Notifications")
        self.wait_text(ENGLISH[NOT_A_CAMPAIGN])
        panel = self.app.eval("main", "return document.querySelector('.bell-panel').innerText")
        self.assertNotIn(NOT_A_CAMPAIGN, panel)
        self.assertIn("“Campagne de printemps.ruvarivedo” saved.", panel)
        self.screenshot("notifications-en")

    def test_campaign_of_a_killed_process_is_recovered_and_quitting_asks_first(self):
        self.wait_text(SIGN_IN)
        self.sign_in()
        self.click("Nouvelle campagne")
        self.wait_text("Destinataires du message")
        self.doc_call("row_add")
        self.doc_call("row_add")
        root = self.app.root
        self.app.kill()
        self.app = shell_e2e.App(root)

        self.sign_in("Récupérer une campagne ?")
        self.assertIn("(2 destinataires, dernière modification le", self.text())
        self.click("Récupérer")
        self.wait_text("récupérée : enregistrez-la pour conserver ces modifications.")
        self.wait_title("• Sans titre.ruvarivedo – Ruvarivedo")
        self.assertIn("Sans titre.ruvarivedo (modifié)", self.text())

        # The close button asks first; "Annuler" keeps everything.
        self.app.ok(op="close", label="main")
        self.wait_text("Enregistrer les modifications ?")
        self.click("Annuler")
        self.app.wait_for(lambda: "Enregistrer les modifications ?" not in self.text(), "the question to go")
        self.assertIsNone(self.app.proc.poll())
        self.assertEqual(self.title(), "• Sans titre.ruvarivedo – Ruvarivedo")
        # "Ne pas enregistrer" closes the campaign and the window.
        self.app.ok(op="close", label="main")
        self.wait_text("Enregistrer les modifications ?")
        self.click("Ne pas enregistrer")
        self.assertEqual(self.app.proc.wait(20), 0)
        # Nothing is left to recover at the next start.
        self.app.stop(keep=True)
        self.app = shell_e2e.App(root)
        self.sign_in()
        self.assertNotIn("Récupérer une campagne ?", self.text())

    def test_a_saved_campaign_of_a_killed_process_offers_its_recovery_copy_before_the_file(self):
        self.wait_text(SIGN_IN)
        self.use_campaigns_folder()
        self.sign_in()
        self.click("Nouvelle campagne")
        self.wait_text("Destinataires du message")
        saved = os.path.join(self.campaigns, "Soldes.ruvarivedo")
        self.doc_call("doc_save_as", {"path": saved})
        self.doc_call("row_add")
        root = self.app.root
        self.app.kill()
        self.app = shell_e2e.App(root)

        # Put off at start, the copy is offered again when the file itself is opened. The question
        # at start is asked over the home page, with no campaign open yet.
        self.sign_in("Récupérer une campagne ?")
        self.assert_asked_over_the_home_page("Bienvenue !", "Destinataires :")
        self.screenshot("startup-recovery-fr")
        self.click("Plus tard")
        self.wait_campaign_prepared()
        self.wait_text("Reprendre où vous en étiez")
        self.click(saved, ".hp-recent")
        self.wait_text("Une version plus récente existe")
        # Only a row was added: the copy holds edits, and no sending is spoken of.
        self.assertIn("garde des modifications que le fichier enregistré n'a pas", self.text())
        self.assertNotIn("envoi interrompu", self.text())
        self.screenshot("recovery-first-fr")
        self.click("Ouvrir le fichier enregistré")
        self.wait_text("les modifications qu'elle gardait n'y sont pas")
        self.assertNotIn("deux fois", self.text())
        self.wait_title("Soldes.ruvarivedo – Ruvarivedo")
        self.screenshot("older-file-fr")

        # The copy is still there: chosen this time, it brings the row the file lacks.
        self.click("Fichier")
        self.click("Accueil", ".bs-item")
        self.wait_text("Reprendre où vous en étiez")
        self.click(saved, ".hp-recent")
        self.wait_text("Une version plus récente existe")
        self.click("Récupérer")
        self.wait_text("récupérée : enregistrez-la pour conserver ces modifications.")
        self.wait_text("Destinataires : 1")

        # In English, the copy of a process killed while a sending was in progress says so.
        self.key("s", ctrl=True)
        self.wait_text("« Soldes.ruvarivedo » enregistré.")
        self.sign_in_again_in_english()
        self.click(saved, ".hp-recent")
        self.wait_text("Recipients: 1")
        self.doc_call("row_add")
        with sqlite3.connect(self.work_copy_of(saved)) as db:
            db.execute("INSERT INTO sendings (kind, campaign_name, status, requested_at, nb_requested) "
                       "VALUES ('real', 'Soldes', 'pending', '2026-12-18T09:00:00Z', 2)")
        root = self.app.root
        self.app.kill()
        self.app = shell_e2e.App(root)
        # Signed in again at start, or after the sign-in button (in the language kept) is pressed.
        english_sign_in = "Sign in with my Rovure account"

        def offered():
            if "Recover a campaign?" in self.text():
                return True
            self.try_click(english_sign_in, "button") or self.try_click(SIGN_IN, "button")
            return False
        self.app.wait_for(offered, "the recovery offer in English", 60)
        self.assert_asked_over_the_home_page("Welcome!", "Recipients:")
        self.screenshot("startup-recovery-en")
        self.click("Later")
        self.wait_campaign_prepared()
        self.wait_text("Pick up where you left off")
        self.click(saved, ".hp-recent")
        self.wait_text("A more recent version exists")
        self.assertIn("who an interrupted sending already reached", self.text())
        self.screenshot("recovery-first-en")
        self.click("Open the saved file")
        self.wait_text("may be offered again and receive the message twice")
        self.screenshot("older-file-en")

    def work_copy_of(self, saved):
        """The working copy of the open campaign: the database beside the sidecar that names the file."""
        for folder, _, names in os.walk(self.app.root):
            if os.path.basename(folder) != "work":
                continue
            for name in names:
                if name.endswith(".json"):
                    with open(os.path.join(folder, name), encoding="utf-8") as f:
                        if json.load(f).get("source") == saved:
                            return os.path.join(folder, name[:-5] + ".db")
        self.fail("no working copy of %s under %s" % (saved, self.app.root))

    def saved_campaign_of_one_row(self):
        """Signed in, a new campaign of one row saved as Soldes with the shortcut: its path."""
        self.wait_text(SIGN_IN)
        self.use_campaigns_folder()
        self.sign_in()
        self.click("Nouvelle campagne")
        self.wait_text("Destinataires du message")
        self.doc_call("row_add")
        self.key("s", ctrl=True)
        self.save_dialog("Soldes")
        self.wait_text("« Soldes.ruvarivedo » enregistré.")
        return os.path.join(self.campaigns, "Soldes.ruvarivedo")

    def gained_elsewhere(self, path, api_sending_id):
        """What another instance's save does to the file: a new file, with one more sending, renamed into place."""
        copy = path + ".autre"
        with sqlite3.connect(path) as src, sqlite3.connect(copy) as dst:
            src.backup(dst)
        with sqlite3.connect(copy) as db:
            db.execute("INSERT INTO sendings (kind, campaign_name, status, requested_at, nb_requested, api_sending_id) "
                       "VALUES ('real', 'Soldes', 'sent', '2026-01-01T00:00:00Z', 1, ?)", (api_sending_id,))
        os.replace(copy, path)

    def sendings_of(self, path):
        with sqlite3.connect(path) as db:
            return sorted(r[0] for r in db.execute("SELECT api_sending_id FROM sendings WHERE kind = 'real'"))

    def test_a_save_over_a_file_that_gained_another_instances_sending_asks_in_french_then_english(self):
        saved = self.saved_campaign_of_one_row()
        # Its own sending, then another instance's, saved to the file while it is open here.
        self.click("Fichier")
        self.click("Accueil", ".bs-item")
        self.wait_text("Reprendre où vous en étiez")
        self.gained_elsewhere(saved, "111")
        self.click(saved, ".hp-recent")
        self.wait_title("Soldes.ruvarivedo – Ruvarivedo")
        self.gained_elsewhere(saved, "999")
        self.doc_call("row_add")
        self.key("s", ctrl=True)
        self.wait_text("Campagne enregistrée ailleurs")
        self.assertIn("avec 1 envoi que celle-ci ne connaît pas", self.text())
        self.screenshot("save-conflict-fr")
        self.click("Enregistrer sous…")
        self.save_dialog("Soldes-moi")
        mine = os.path.join(self.campaigns, "Soldes-moi.ruvarivedo")
        self.wait_text("« Soldes-moi.ruvarivedo » enregistré.")
        self.wait_title("Soldes-moi.ruvarivedo – Ruvarivedo")
        # Each file keeps its own sendings: the other's stays where it was saved.
        self.assertEqual(self.sendings_of(saved), ["111", "999"])
        self.assertEqual(self.sendings_of(mine), ["111"])

        # In English, and replacing is the user's choice.
        self.sign_in_again_in_english()
        self.click(mine, ".hp-recent")
        self.wait_title("Soldes-moi.ruvarivedo – Ruvarivedo")
        self.gained_elsewhere(mine, "998")
        self.key("s", ctrl=True)
        self.wait_text("Campaign saved elsewhere")
        self.assertIn("with 1 sending this one does not know", self.text())
        self.screenshot("save-conflict-en")
        self.click("Replace anyway")
        self.wait_text("“Soldes-moi.ruvarivedo” saved.")
        self.assertEqual(self.sendings_of(mine), ["111"])


    def replaced_by_another_campaign(self, path):
        """What another instance's save as of its own campaign onto the file does: a file of another
        campaign, without these rows, renamed into place."""
        copy = path + ".autre"
        with sqlite3.connect(path) as src, sqlite3.connect(copy) as dst:
            src.backup(dst)
        with sqlite3.connect(copy) as db:
            db.execute("UPDATE meta SET value = 'une-autre-campagne' WHERE key = 'file_uuid'")
            db.execute("DELETE FROM recipients")
        os.replace(copy, path)

    def identity_and_rows_of(self, path):
        db = sqlite3.connect(f"file:{path}?mode=ro", uri=True)
        try:
            return (db.execute("SELECT value FROM meta WHERE key = 'file_uuid'").fetchone()[0],
                    db.execute("SELECT COUNT(*) FROM recipients").fetchone()[0])
        finally:
            db.close()

    def test_a_save_over_another_campaign_saved_under_its_name_asks_before_replacing_it(self):
        saved = self.saved_campaign_of_one_row()
        self.replaced_by_another_campaign(saved)
        self.doc_call("row_add")
        self.key("s", ctrl=True)
        self.wait_text("Campagne enregistrée ailleurs")
        self.assertIn("par une autre campagne enregistrée sous ce nom", self.text())
        self.screenshot("save-replaced-elsewhere-fr")
        self.assertEqual(self.identity_and_rows_of(saved), ("une-autre-campagne", 0))
        self.click("Remplacer quand même")
        self.app.wait_for(lambda: self.identity_and_rows_of(saved)[0] != "une-autre-campagne",
                          "the campaign of this window in the file", 20)
        self.assertEqual(self.identity_and_rows_of(saved)[1], 2)


if __name__ == "__main__":
    unittest.main()
