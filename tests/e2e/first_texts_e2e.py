#!/usr/bin/env python3
"""End-to-end texts a first user meets, in the real window against the sandbox, in French then in
English (screenshots): a save under a name the file chooser takes but the folder cannot hold with the
save's suffixes says so in words; a good test
sending leaves no "no test sent" on the banner beside its notice; the sending's confirmation quotes
the subject without a second space, typographically in English; the import's report and its typo dialog count an invalid address of a mistyped
domain as invalid only; the dialog a real click opened gives the focus back to that button when
it closes; the welcome of former users names
the old campaigns' folder as Linux writes it."""
import json
import os
import sqlite3
import sys
import unittest
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import campaign_e2e  # noqa: E402
import first_steps_e2e  # noqa: E402
from message_e2e import Pointer  # noqa: E402
from signed_in_app import SignedInApp  # noqa: E402
from sign_in_e2e import SANDBOX_PORT  # noqa: E402

SANDBOX_URL = "http://127.0.0.1:%d" % SANDBOX_PORT
SENDER = "contact@boutique-exemple.fr"
NBSP = "\u00a0"
TOO_LONG = "Enregistrement impossible : le nom du fichier est trop long. Choisissez un nom plus court."
NO_TEST = "Aucun envoi de test"
SUBJECT = {"fr": "Les nouveautés de printemps, ", "en": "Our spring news, "}
QUOTED = {"fr": "«" + NBSP + "Les nouveautés de printemps," + NBSP + "»", "en": "“Our spring news,”"}
FOLDER = "Documents/Ruvarivedo/Campagnes"


def control(path, body):
    req = urllib.request.Request(SANDBOX_URL + path, json.dumps(body).encode(), {"Content-Type": "application/json"})
    return urllib.request.urlopen(req, timeout=10).read()


class FirstTexts(SignedInApp, unittest.TestCase):
    lang = "fr"
    switch_to_english = first_steps_e2e.AfterTheEditorAndBeforeSending.switch_to_english

    def tr(self, text):
        return campaign_e2e.ENGLISH.get(text, text) if self.lang == "en" else text

    def sign_in_speaking(self, lang):
        """Signs in with an account whose language is lang: the window then speaks it."""
        with sqlite3.connect(self.state) as db:
            db.execute("UPDATE users SET locale = ? WHERE email = 'demo@rovure.example'", (lang,))
        self.lang = lang
        self.wait_text(campaign_e2e.SIGN_IN)
        self.sign_in(self.tr("Bienvenue !"))

    def real_click(self, selector):
        """A press of the real pointer (XTest) on the element: WebKit decides what takes the focus."""
        box = self.js("const r = document.querySelector(%s).getBoundingClientRect();"
                      "return [r.left + r.width / 2, r.top + r.height / 2]" % json.dumps(selector))
        page = self.app.ok(op="window_info", label="main")
        pointer = Pointer(self)
        try:
            pointer.click(int(page["pageX"] + box[0]), int(page["pageY"] + box[1]))
        finally:
            pointer.close()

    def banner_text(self):
        return self.js("""const b = document.querySelector('.step-banner'); if (!b) return '';
            const more = b.querySelector('.sb-more'); if (more && more.textContent.startsWith('+')) more.click();
            return b.innerText""")

    def test_a_name_too_long_a_test_sent_and_the_confirmation_say_it_truly_in_french_then_english(self):
        self.use_campaigns_folder()
        self.sign_in()
        control("/sandbox/credits", {"email": "demo@rovure.example", "credits": 100000, "dailyLimit": 100000})
        self.doc_call("api_sender_add", {"email": SENDER})
        control("/sandbox/senders/confirm", {"email": SENDER})
        for lang in ("fr", "en"):
            if lang == "en":
                self.switch_to_english()
            self.click(self.tr("Nouvelle campagne"))
            self.wait_text(self.tr("Destinataires du message"))
            self.doc_call("rows_insert", {"rows": [{"email": e} for e in ("ana@exemple.fr", "bob@exemple.fr", "cy@exemple.fr")],
                                          "source": None})
            self.doc_call("message_set", {"message": {
                "fromEmail": SENDER, "fromName": "Boutique", "replyTo": None, "subject": SUBJECT[lang],
                "html": "<html><body><p>Bonjour</p><p><a href=\"#UNSUB#\">Se désabonner</a></p></body></html>"}})

            # A name the file chooser takes, too long once the save's own suffixes are added to it.
            self.key("s", ctrl=True)
            self.save_dialog("a" * 240)
            self.wait_text(self.tr(TOO_LONG), 30)
            self.assertNotIn("File name too long", self.text())
            self.screenshot("name-too-long-" + lang)
            # Saved under a name that fits: the window takes the campaign as the core holds it.
            self.key("s", ctrl=True)
            self.save_dialog("Printemps-" + lang)
            self.app.wait_for(lambda: self.doc_call("doc_info")["path"] is not None, "the campaign saved", 30)
            self.wait_text("Destinataires : 3" if lang == "fr" else "Recipients: 3", 30)

            # A good test sending: when its notice shows, the banner no longer says none was sent.
            self.click(self.tr("Filtres & envoi"), ".sn-item")
            self.app.wait_for(lambda: NO_TEST in self.banner_text() or "No test sending" in self.banner_text(),
                              "the banner asking for a test", 60)
            # The banner stands above every step: the sending step's own field is waited for too.
            self.wait_js("return !!document.querySelector('.sp-field textarea')", "the test addresses field", 30)
            self.set_value(".sp-field textarea", "test1@exemple.fr")
            self.js("document.querySelector('.sp-field textarea').blur(); return null")
            self.app.wait_for(lambda: self.doc_call("send_state")["testAddresses"] == ["test1@exemple.fr"], "the test address")
            self.click(self.tr("Envoyer le test"))
            sent = self.tr("Test envoyé à {n} adresse.").replace("{n}", "1")
            seen = []

            def notice_and_banner():
                # One look at both: what the user sees at the moment the notice shows.
                both = self.js("return [document.body.innerText, (document.querySelector('.step-banner') || {}).innerText || '']")
                seen[:] = both
                return sent in both[0]
            self.app.wait_for(notice_and_banner, "the test's notice", 60)
            self.assertNotIn(NO_TEST if lang == "fr" else "No test sending", seen[1])
            self.screenshot("test-sent-" + lang)

            # The confirmation quotes the subject without its final blank.
            self.click("Envoyer à 3 destinataires" if lang == "fr" else "Send to 3 recipients")

            def confirmation():
                if self.js("return !!document.querySelector('.dialog.ask')") and self.tr("Envoyer la campagne ?") in self.text():
                    return True
                self.try_click(self.tr("Continuer quand même"), "button")
                return False
            self.app.wait_for(confirmation, "the confirmation", 90)
            asked = self.js("return document.querySelector('.dialog.ask').innerText")
            self.assertIn(QUOTED[lang], asked)
            self.assertNotIn('"', asked)
            self.screenshot("confirmation-subject-" + lang)
            self.click(self.tr("Annuler"), ".dialog.ask button")
            self.wait_js("return !document.querySelector('.dialog.ask')", "the confirmation to close")

    def test_a_dialog_opened_by_a_real_click_gives_the_focus_back_to_its_button(self):
        self.use_campaigns_folder()
        self.sign_in()
        self.click("Nouvelle campagne")
        self.wait_text("Destinataires du message")
        opener = "[data-e2e=opener]"
        self.wait_js("const b = [...document.querySelectorAll('.rb-btn')].find(b => b.textContent.trim() === 'Ouvrir');"
                     "if (b) b.setAttribute('data-e2e', 'opener'); return !!b", "the ribbon's Ouvrir button")
        self.real_click(opener)
        # Signed in with a Cloud: the window asks where to open from.
        self.app.wait_for(lambda: self.js("return !!document.querySelector('.backdrop .dialog')"), "the question", 30)
        self.screenshot("dialog-opened-by-a-click-fr")
        self.key("Escape")
        self.wait_js("return !document.querySelector('.backdrop .dialog')", "the question to close")
        self.app.wait_for(lambda: self.js("const a = document.activeElement; return !!a && a.matches(%s)" % json.dumps(opener)),
                          "the focus back on the button that opened the dialog", 10)

    def typo_counts(self, lang):
        """A list with five mistyped addresses and an invalid one of a mistyped domain: the import's
        report and its typo dialog count five, as the sending does."""
        self.sign_in_speaking(lang)
        self.click(self.tr("Nouvelle campagne"))
        self.wait_text(self.tr("Destinataires du message"))
        csv = os.path.join(self.folder, "clients.csv")
        with open(csv, "w", encoding="utf-8") as f:
            f.write("e-mail\n" + "".join("%s@gmial.com\n" % n for n in ("ana", "bob", "cy", "dan", "eve"))
                    + "fay@gmail..com\ngus@exemple.fr\n")
        self.import_file(self.tr("Fichier CSV"), csv)
        self.wait_js("return document.querySelectorAll('.wiz-head').length === 1", "the preview")
        self.click(self.tr("Importer"))
        mistyped = lambda n: self.tr("{n} adresses semblent mal tapées").replace("{n}", str(n))
        self.wait_js("return !!document.querySelector('.typo-dialog')", "the typo dialog offered at once", 30)
        self.wait_text(self.tr("{n} adresse invalide").replace("{n}", "1"), 30)
        said = self.text()
        self.assertEqual(said.count(mistyped(5)), 2, said)  # the report and the dialog
        self.assertNotIn(mistyped(6), said)
        self.screenshot("typos-" + lang)

    def test_the_import_report_and_the_typo_dialog_count_the_mistyped_addresses_once_in_french(self):
        self.typo_counts("fr")

    def test_the_import_report_and_the_typo_dialog_count_the_mistyped_addresses_once_in_english(self):
        self.typo_counts("en")

    def welcome(self, lang):
        self.sign_in_speaking(lang)
        # This installation replaced the previous one: the sign-in screen shown next welcomes
        # the user, in the language the window speaks.
        data = os.path.join(self.app.root, "config", "com.rovure.ruvarivedo")
        os.makedirs(data, exist_ok=True)
        with open(os.path.join(data, "legacy-replaced.txt"), "w") as f:
            f.write("1")
        self.click(self.tr("Compte"), ".rb-tab")
        self.click(self.tr("Changer de compte"))
        self.wait_text(self.tr("Bienvenue dans le nouvel Ruvarivedo"), 40)
        # The notice's folder comes from the core after the title is drawn, and a sign-in that ends
        # meanwhile moves the notice to the signed-in place: its text is read as it is waited for.
        said = ""

        def naming_the_folder():
            nonlocal said
            said = self.js("const n = document.querySelector('.legacy-notice'); return n ? n.innerText : ''")
            return FOLDER in said
        self.app.wait_for(naming_the_folder, "the welcome notice naming the folder")
        self.assertNotIn("\\", said)
        self.screenshot("welcome-" + lang)

    def test_the_welcome_of_former_users_names_the_folder_as_linux_writes_it_in_french(self):
        self.welcome("fr")

    def test_the_welcome_of_former_users_names_the_folder_as_linux_writes_it_in_english(self):
        self.welcome("en")


if __name__ == "__main__":
    unittest.main()
