#!/usr/bin/env python3
"""End-to-end options dialog: the real window signed in to the sandbox service; every option of
options.json changed through its tab (the campaigns folder through the system's folder chooser,
the proxy password kept by the credential store, never written in the file), each save read back
from the file. Screenshots of the five tabs in French and in English."""
import json
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import campaign_e2e  # noqa: E402
import first_steps_e2e  # noqa: E402
import signed_in_app  # noqa: E402

with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "src", "i18n", "en.json"),
          encoding="utf-8") as f:
    ENGLISH = json.load(f)


class OptionsDialogFlows(campaign_e2e.CampaignFlows):
    # Only the flows of this class run here.
    test_new_campaign_saved_closed_and_reopened_in_french_then_english = None
    test_campaign_of_a_killed_process_is_recovered_and_quitting_asks_first = None
    test_a_saved_campaign_of_a_killed_process_offers_its_recovery_copy_before_the_file = None
    test_a_save_over_a_file_that_gained_another_instances_sending_asks_in_french_then_english = None
    test_a_save_over_another_campaign_saved_under_its_name_asks_before_replacing_it = None

    js = signed_in_app.SignedInApp.js
    set_value = signed_in_app.SignedInApp.set_value

    def tr(self, text):
        return ENGLISH.get(text, text) if self.lang == "en" else text

    def options_file(self):
        with open(os.path.join(self.app.root, "config", "com.rovure.ruvarivedo", "options.json"), encoding="utf-8") as f:
            return json.load(f)

    def open_options(self):
        self.click(self.tr("Paramètres"), ".rb-tab")
        self.click(self.tr("Options"))
        self.wait_text(self.tr("Au démarrage"))

    def tab(self, label, shot):
        self.click(self.tr(label), ".opt-tab")
        self.screenshot("%s-%s" % (shot, self.lang))

    def save(self):
        self.click("OK")
        self.app.wait_for(lambda: not self.app.eval("main", "return !!document.querySelector('.opt-dialog')"),
                          "the options dialog to close")

    def escape_keeps_what_was_typed(self):
        """A real Escape key, the focus in the password field: the dialog stays, the typed proxy with it."""
        self.js("window.escapes = 0; window.addEventListener('keydown', (e) => { if (e.key === 'Escape') window.escapes++; }, true);"
                "document.querySelector('#proxy-password').focus(); return null")
        keyboard = first_steps_e2e.Keyboard(self)
        try:
            keyboard.press("Escape")
        finally:
            keyboard.close()
        self.app.wait_for(lambda: self.js("return window.escapes") >= 1, "the Escape key in the page")
        self.assertTrue(self.js("return !!document.querySelector('.opt-dialog')"), "Escape closed the options")
        self.assertEqual(self.js("return [document.querySelector('#proxy-host').value, document.querySelector('#proxy-port').value]"),
                         ["proxy.exemple.fr", "3128"])
        self.screenshot("connection-after-escape-%s" % self.lang)

    def each_option_saved(self, lang):
        self.lang = lang
        self.open_options()
        self.screenshot("general-" + lang)
        self.click(self.tr("Rouvrir la dernière campagne"), "label")
        self.click(self.tr("Rechercher une nouvelle version au démarrage"), "label")
        self.click(self.tr("Choisir…"))
        self.app.wait_for(lambda: "ok" in self.app.request(op="dialog"), "the folder chooser")
        # The chooser loads folders as it goes: the selection is asked for until it holds.
        def selected():
            self.app.ok(op="dialog_select", paths=[self.campaigns])
            return self.campaigns in self.app.ok(op="dialog")["selected"]
        self.app.wait_for(selected, "the campaigns folder selected in the chooser")
        self.app.ok(op="dialog_respond", accept=True)
        self.app.wait_for(lambda: self.app.eval("main", "return document.querySelector('.opt-folder')?.value") == self.campaigns,
                          "the chosen folder in its field")
        self.tab("Envoi", "send")
        self.click(self.tr("Enregistrer automatiquement la campagne avant et après un envoi"), "label")
        self.tab("Anonymisation", "anonymize")
        self.click(self.tr("Activer l'anonymisation"), "label")
        self.set_value(".opt-months", "24")
        self.click(self.tr("Poser la question à l'ouverture de la campagne (sinon : automatique)"), "label")
        self.tab("Connexion", "connection")
        self.click(self.tr("Proxy manuel"), "label")
        self.set_value("#proxy-host", "proxy.exemple.fr")
        self.set_value("#proxy-port", "3128")
        self.click(self.tr("Ce serveur demande une authentification"), "label")
        self.set_value("#proxy-user", "ana")
        self.set_value("#proxy-password", "s3cret-proxy")
        self.escape_keeps_what_was_typed()
        self.tab("Avancé", "advanced")
        self.click(self.tr("Activer le journal de diagnostic"), "label")
        self.save()

        saved = self.options_file()
        self.assertEqual(saved["startup"], "last")
        self.assertEqual(saved["checkUpdates"], False)
        self.assertEqual(saved["campaignsFolder"], self.campaigns)
        self.assertEqual(saved["autoSaveOnSend"], False)
        self.assertEqual(saved["anonymize"], {"enabled": True, "months": 24, "ask": False})
        self.assertEqual(saved["proxy"], {"mode": "manual", "kind": "http", "host": "proxy.exemple.fr", "port": 3128,
                                          "auth": True, "username": "ana"})
        self.assertEqual(saved["diagnosticLog"], True)
        with open(os.path.join(self.app.root, "config", "com.rovure.ruvarivedo", "options.json"), encoding="utf-8") as f:
            self.assertNotIn("s3cret-proxy", f.read())
        self.assertTrue(self.doc_call("options_get")["hasProxyPassword"])

        # Back to the defaults, the password erased with the authentication.
        self.open_options()
        self.click(self.tr("Afficher l'accueil (campagnes récentes, envois planifiés, crédit)"), "label")
        self.click(self.tr("Rechercher une nouvelle version au démarrage"), "label")
        self.click(self.tr("Retirer"))
        self.click(self.tr("Envoi"), ".opt-tab")
        self.click(self.tr("Enregistrer automatiquement la campagne avant et après un envoi"), "label")
        self.click(self.tr("Anonymisation"), ".opt-tab")
        self.set_value(".opt-months", "0")
        self.click(self.tr("Poser la question à l'ouverture de la campagne (sinon : automatique)"), "label")
        self.click(self.tr("Activer l'anonymisation"), "label")
        self.click(self.tr("Connexion"), ".opt-tab")
        self.click(self.tr("Ce serveur demande une authentification"), "label")
        self.click(self.tr("Utiliser les réglages du système (recommandé)"), "label")
        self.click(self.tr("Avancé"), ".opt-tab")
        self.click(self.tr("Activer le journal de diagnostic"), "label")
        self.save()
        saved = self.options_file()
        self.assertEqual((saved["startup"], saved["checkUpdates"], saved["campaignsFolder"], saved["autoSaveOnSend"],
                          saved["anonymize"], saved["proxy"]["mode"], saved["proxy"]["auth"], saved["diagnosticLog"]),
                         ("home", True, "", True, {"enabled": False, "months": 1, "ask": True}, "system", False, False))
        self.assertFalse(self.doc_call("options_get")["hasProxyPassword"])

    def test_every_option_saved_and_read_back_in_french_then_english(self):
        self.sign_in()
        self.each_option_saved("fr")
        self.sign_in_again_in_english()
        self.each_option_saved("en")


if __name__ == "__main__":
    unittest.main()
