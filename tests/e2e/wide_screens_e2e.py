#!/usr/bin/env python3
"""The screens a first-time user tripped on, on a 1920x1080 screen (the other suites show them at
1280x800): the import wizard's preview with its column menus, the import's report and its notice
beside the wizard opened again; the results pages while and once they are read; the sending's
confirmation with its subject; the About dialog's build stamp; the sign-in screen; the recovery
copy offered before its file, and two copies asked about in turn over the home page; in French and
in English. The flows are those of their own suites, run again here at the large size; the 360°
dialog shows at both sizes in its own."""
import os
import sqlite3
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import campaign_e2e  # noqa: E402  (module imports: their test cases are not collected twice)
import results_e2e  # noqa: E402
import sending_e2e  # noqa: E402
import shell_e2e  # noqa: E402
import sources_e2e  # noqa: E402
import updates_e2e  # noqa: E402

# A large screen, read by run_suites.py: the window shows maximised at 1920x1080.
SCREEN = "1920x1080x24"


# The flows inherited from the campaign suite run once here, in WideRecovery (and the save conflict
# not at all: it is no trip screen).
class WideImport(sources_e2e.ImportAndListSource):
    test_a_save_over_a_file_that_gained_another_instances_sending_asks_in_french_then_english = None
    test_a_save_over_another_campaign_saved_under_its_name_asks_before_replacing_it = None


class WideResults(results_e2e.ResultsStep):
    test_a_campaign_without_sendings_shows_the_empty_view_on_every_results_page = None


class WideSending(sending_e2e.SendingStep):
    pass


class WideAbout(updates_e2e.AboutAndUpdates):
    test_return_to_the_previous_version_is_offered_only_where_it_replaced_it = None
    test_a_save_over_a_file_that_gained_another_instances_sending_asks_in_french_then_english = None
    test_a_save_over_another_campaign_saved_under_its_name_asks_before_replacing_it = None


class WideRecovery(campaign_e2e.CampaignFlows):
    test_new_campaign_saved_closed_and_reopened_in_french_then_english = None
    test_campaign_of_a_killed_process_is_recovered_and_quitting_asks_first = None
    test_a_save_over_a_file_that_gained_another_instances_sending_asks_in_french_then_english = None
    test_a_save_over_another_campaign_saved_under_its_name_asks_before_replacing_it = None

    def killed_with_a_new_campaign(self, welcome, words):
        self.sign_in(welcome, words["sign in"])
        if welcome != words["welcome"]:
            self.click(words["later"])
        self.wait_campaign_prepared()
        self.wait_text(words["new"])
        self.click(words["new"])
        self.wait_text(words["recipients"])
        self.doc_call("row_add")
        root = self.app.root
        self.app.kill()
        self.app = shell_e2e.App(root)

    def two_copies_asked_about_in_turn(self, words, lang):
        self.killed_with_a_new_campaign(words["welcome"], words)
        self.killed_with_a_new_campaign(words["recover?"], words)
        self.sign_in(words["recover?"] + " " + words["1 of 2"], words["sign in"])
        self.assert_asked_over_the_home_page(words["welcome"], words["recipients:"])
        self.screenshot("two-copies-" + lang)
        self.click(words["later"])
        self.wait_text(words["recover?"] + " " + words["2 of 2"])
        self.click(words["recover"])
        self.wait_text(words["recovered"])
        self.wait_text(words["recipients:"] + " 1")

    def test_the_sign_in_screen_then_two_recovery_copies_asked_about_in_turn(self):
        self.wait_text(campaign_e2e.SIGN_IN)
        self.screenshot("sign-in-fr")
        self.two_copies_asked_about_in_turn(FRENCH, "fr")

        # The account now speaks English: the recovered campaign is let go; the copy put off is not
        # asked about again in this run (it waits for the next start), so it is deleted as the
        # question's "Delete this copy" would; then its sign-in screen, and the same two copies.
        with sqlite3.connect(self.state) as db:
            db.execute("UPDATE users SET locale = 'en' WHERE email = 'demo@rovure.example'")
        self.click("Compte", ".rb-tab")
        self.click("Changer de compte")
        self.wait_text("Enregistrer les modifications ?")
        self.click("Ne pas enregistrer")
        self.wait_text(ENGLISH["welcome"], 40)
        self.wait_campaign_prepared()
        self.assertNotIn(ENGLISH["recover?"], self.text())
        put_off = self.doc_call("work_orphans")
        self.assertEqual(len(put_off), 1, put_off)
        self.doc_call("work_discard", {"id": put_off[0]["id"]})
        self.click("Account", ".rb-tab")
        self.click("Sign out")
        self.wait_text(ENGLISH["sign in"])
        self.screenshot("sign-in-en")
        self.two_copies_asked_about_in_turn(ENGLISH, "en")


FRENCH = {"sign in": campaign_e2e.SIGN_IN, "welcome": "Bienvenue !", "later": "Plus tard", "new": "Nouvelle campagne",
          "recipients": "Destinataires du message", "recover?": "Récupérer une campagne ?", "1 of 2": "(1 sur 2)",
          "2 of 2": "(2 sur 2)", "recover": "Récupérer", "recipients:": "Destinataires :",
          "recovered": "récupérée : enregistrez-la pour conserver ces modifications."}
ENGLISH = {"sign in": "Sign in with my Rovure account", "welcome": "Welcome!", "later": "Later", "new": "New campaign",
           "recipients": "Message recipients", "recover?": "Recover a campaign?", "1 of 2": "(1 of 2)",
           "2 of 2": "(2 of 2)", "recover": "Recover", "recipients:": "Recipients:",
           "recovered": "recovered: save it to keep these changes."}

if __name__ == "__main__":
    unittest.main()
