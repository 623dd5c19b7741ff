#!/usr/bin/env python3
"""End-to-end about dialog and update offer: the real window signed in to the sandbox service,
which publishes a newer release; the about dialog shows the installation, its update button runs
the check and the offer names both versions and the notes; "Plus tard" leaves the campaign open.
The return to the previous version is offered only where this installation replaced it, and this
system refuses it (the return exists only under Windows): what was open comes back. Screenshots of the about dialog, of the offer and of
the return dialog, in French and in English."""
import json
import os
import sqlite3
import sys
import unittest
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import campaign_e2e  # noqa: E402
from sign_in_e2e import SANDBOX_PORT  # noqa: E402

with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "src", "i18n", "en.json"),
          encoding="utf-8") as f:
    ENGLISH = json.load(f)


WINDOWS_ONLY = "Le retour à l'ancienne version n'existe que sous Windows."


def publish(manifest):
    body = json.dumps(manifest).encode() if manifest is not None else b""
    req = urllib.request.Request("http://127.0.0.1:%d/sandbox/update/manifest" % SANDBOX_PORT, data=body, method="POST")
    with urllib.request.urlopen(req, timeout=20) as r:
        assert r.status == 204, r.status


def manifest_reads():
    with urllib.request.urlopen("http://127.0.0.1:%d/sandbox/update/manifest-reads" % SANDBOX_PORT, timeout=20) as r:
        return int(r.read())


class AboutAndUpdates(campaign_e2e.CampaignFlows):
    # Only the flows of this class run here.
    test_new_campaign_saved_closed_and_reopened_in_french_then_english = None
    test_campaign_of_a_killed_process_is_recovered_and_quitting_asks_first = None
    test_a_saved_campaign_of_a_killed_process_offers_its_recovery_copy_before_the_file = None
    test_a_save_over_a_file_that_gained_another_instances_sending_asks_in_french_then_english = None
    test_a_save_over_another_campaign_saved_under_its_name_asks_before_replacing_it = None

    def tr(self, text):
        return ENGLISH.get(text, text) if self.lang == "en" else text

    def about_and_offer(self, lang):
        self.lang = lang
        self.click(self.tr("Assistance"), ".rb-tab")
        # The Support dialog first: its lines wrap, none loses its end.
        self.click(self.tr("Support"))
        self.wait_text(self.tr("Consulter la FAQ"))
        cut = self.app.eval("main", """return [...document.querySelectorAll('.support-text span')]
            .filter(s => s.scrollWidth > s.clientWidth + 1).map(s => s.textContent)""")
        self.assertEqual(cut, [])
        self.screenshot("support-" + lang)
        self.click(self.tr("Fermer"), ".dialog-foot button")
        self.app.wait_for(lambda: self.tr("Consulter la FAQ") not in self.text(), "the Support dialog to close")
        self.click(self.tr("À propos"))
        self.wait_text(self.tr("Connecté en tant que"))
        self.wait_text("Linux (")
        self.wait_text(self.tr("version optimisée"))
        # The data folder reads whole, however long: it wraps rather than losing its end.
        folder = os.path.join(self.app.root, "config", "com.rovure.ruvarivedo")
        shown = self.app.eval("main", """const dd = [...document.querySelectorAll('.about-lines dd')]
            .find(d => d.previousElementSibling?.textContent === %s);
            return dd ? [dd.textContent, dd.scrollWidth <= dd.clientWidth + 1,
                         getComputedStyle(dd).textOverflow] : null""" % json.dumps(self.tr("Dossier des données")))
        self.assertEqual(shown, [folder, True, "clip"])
        self.screenshot("about-" + lang)
        self.click(self.tr("Rechercher une mise à jour"))
        self.wait_text(self.tr("Nouvelle version d'Ruvarivedo"))
        self.wait_text("11.0.2")
        self.wait_text("Corrections et nouveautés")
        self.screenshot("update-offer-" + lang)
        self.click(self.tr("Plus tard"))
        self.app.wait_for(lambda: self.tr("Nouvelle version d'Ruvarivedo") not in self.text(), "the offer to close")

    def test_about_dialog_and_update_offer_in_french_then_english(self):
        # The silent check at start-up finds nothing; the manual one finds the release.
        publish(None)
        reads = manifest_reads()
        self.sign_in()
        self.app.wait_for(lambda: manifest_reads() > reads, "the silent check at start-up")
        release = {"version": "11.0.2", "notes": "Corrections et nouveautés.",
                   "pub_date": "2026-12-17T10:00:00+02:00",
                   "platforms": {"linux-x86_64": {"url": "http://127.0.0.1:%d/desktop/ruvarivedo/archives/r.zip" % SANDBOX_PORT,
                                                  "signature": "x"}}}
        publish(release)
        self.about_and_offer("fr")
        # The new session's own silent check must find nothing either, or its offer would stand
        # beside the one asked for.
        publish(None)
        reads = manifest_reads()
        self.sign_in_again_in_english()
        self.app.wait_for(lambda: manifest_reads() > reads, "the silent check of the new session")
        publish(release)
        self.about_and_offer("en")


    def help_tab_buttons(self):
        self.click(self.tr("Assistance"), ".rb-tab")
        self.wait_text(self.tr("Aide en ligne"))
        return self.app.eval("main", "return [...document.querySelectorAll('.rb-btn')].map(b => b.textContent.trim())")

    def return_refused(self, lang):
        """The return dialog from the help tab: on this system it says the return exists only under
        Windows and offers neither the return nor the answer that goes with it."""
        self.lang = lang
        self.assertIn(self.tr("Ancienne version"), self.help_tab_buttons())
        self.click(self.tr("Ancienne version"))
        self.wait_text(self.tr("Revenir à l'ancienne version ?"))
        # The Windows-only line first, and it promises neither an uninstall nor a download.
        first = lambda: self.app.eval("main", "return document.querySelector('.rollback h3')?.nextElementSibling?.textContent ?? ''")
        self.app.wait_for(lambda: first() == self.tr(WINDOWS_ONLY), "the Windows-only line first")
        said = self.app.eval("main", "return document.querySelector('.rollback-dialog').textContent")
        self.assertNotIn(self.tr("{product} va se fermer et se désinstaller, puis l'ancienne version sera téléchargée et installée.")
                         .replace("{product}", "Ruvarivedo"), said)
        self.assertNotIn(self.tr("Qu'est-ce qui n'a pas été ? (facultatif)"), said)
        self.assertFalse(self.app.eval("main", "return !!document.querySelector('.rollback-dialog .btn-danger, .rollback-dialog textarea')"))
        self.screenshot("rollback-" + lang)
        self.click(self.tr("Fermer"))
        self.app.wait_for(lambda: not self.app.eval("main", "return !!document.querySelector('.rollback-dialog')"),
                          "the dialog to close")
        self.assertNotIn("uninstall.exe", self.text())

    def signed_in_again(self, lang):
        """The account switched to that language and signed in again: the shell is built anew (the
        welcome of the other language tells the new one from the old)."""
        with sqlite3.connect(self.state) as db:
            db.execute("UPDATE users SET locale = ? WHERE email = 'demo@rovure.example'", (lang,))
        self.click(self.tr("Compte"), ".rb-tab")
        self.click(self.tr("Changer de compte"))
        self.lang = lang
        self.wait_text(self.tr("Bienvenue !"), 40)

    def test_return_to_the_previous_version_is_offered_only_where_it_replaced_it(self):
        self.wait_text("Se connecter avec mon compte Rovure")
        self.use_campaigns_folder()
        self.lang = "fr"
        self.sign_in()
        self.assertNotIn("Ancienne version", self.help_tab_buttons())

        # This installation replaced the previous one (its welcome notice already dismissed); the
        # shell asks as it is built, so once signed in again it offers the return.
        data = os.path.join(self.app.root, "config", "com.rovure.ruvarivedo")
        os.makedirs(data, exist_ok=True)
        for marker in ("legacy-replaced.txt", "legacy-notice-hidden.txt"):
            with open(os.path.join(data, marker), "w") as f:
                f.write("1")
        self.signed_in_again("en")

        # From the home page: a new campaign, and the home page again.
        self.return_refused("en")

        def home_again():
            # The refusal shows before the new campaign is made; the home page must follow it.
            r = self.app.invoke("main", "doc_call", {"cmd": "doc_info", "args": {},
                                                     "apiUrl": "http://127.0.0.1:%d/api" % SANDBOX_PORT})
            return "ok" in r and r["ok"]["path"] is None and self.app.eval(
                "main", "return !!document.querySelector('.hp-head') && !document.querySelector('.workspace')")
        self.app.wait_for(home_again, "a new campaign, on the home page again")

        # A saved campaign is closed for the return, then opened again once it is refused.
        self.signed_in_again("fr")
        self.click("Nouvelle campagne")
        self.wait_text("Destinataires du message")
        self.doc_call("row_add")
        self.key("s", ctrl=True)
        self.save_dialog("Avant le retour")
        self.wait_title("Avant le retour.ruvarivedo – Ruvarivedo")
        self.return_refused("fr")
        self.wait_title("Avant le retour.ruvarivedo – Ruvarivedo")
        self.wait_text("Destinataires : 1")
        self.assertEqual(self.doc_call("doc_info")["path"], os.path.join(self.campaigns, "Avant le retour.ruvarivedo"))


if __name__ == "__main__":
    unittest.main()
