#!/usr/bin/env python3
"""The screens a first-time user tripped on, on a 1920x1080 screen (the other suites show them at
1280x800): the import wizard's preview with its column menus, the import's report and its notice
beside the wizard opened again; the results pages while and once they are read; the sending's
confirmation with its subject; the About dialog's build stamp; the recovery copy offered before
its file, and two copies asked about in turn; in French and in English. The flows are those of
their own suites, run again here at the large size; the 360° dialog shows at both sizes in its own."""
import os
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


class WideResults(results_e2e.ResultsStep):
    test_a_campaign_without_sendings_shows_the_empty_view_on_every_results_page = None


class WideSending(sending_e2e.SendingStep):
    pass


class WideAbout(updates_e2e.AboutAndUpdates):
    test_return_to_the_previous_version_is_offered_only_where_it_replaced_it = None
    test_a_save_over_a_file_that_gained_another_instances_sending_asks_in_french_then_english = None


class WideRecovery(campaign_e2e.CampaignFlows):
    test_new_campaign_saved_closed_and_reopened_in_french_then_english = None
    test_campaign_of_a_killed_process_is_recovered_and_quitting_asks_first = None
    test_a_save_over_a_file_that_gained_another_instances_sending_asks_in_french_then_english = None

    def killed_with_a_new_campaign(self, welcome):
        self.sign_in(welcome)
        if welcome != "Bienvenue !":
            self.click("Plus tard")
        self.wait_text("Nouvelle campagne")
        self.click("Nouvelle campagne")
        self.wait_text("Destinataires du message")
        self.doc_call("row_add")
        root = self.app.root
        self.app.kill()
        self.app = shell_e2e.App(root)

    def test_the_sign_in_screen_then_two_recovery_copies_asked_about_in_turn(self):
        self.wait_text(campaign_e2e.SIGN_IN)
        self.screenshot("sign-in-fr")
        self.killed_with_a_new_campaign("Bienvenue !")
        self.killed_with_a_new_campaign("Récupérer une campagne ?")
        self.sign_in("Récupérer une campagne ? (1 sur 2)")
        self.screenshot("two-copies-fr")
        self.click("Plus tard")
        self.wait_text("Récupérer une campagne ? (2 sur 2)")
        self.click("Récupérer")
        self.wait_text("récupérée : enregistrez-la pour conserver ces modifications.")
        self.wait_text("Destinataires : 1")


if __name__ == "__main__":
    unittest.main()
