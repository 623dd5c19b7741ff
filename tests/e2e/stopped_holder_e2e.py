#!/usr/bin/env python3
"""End-to-end: a campaign file whose other instance (another person's, in a home of its own) stopped
with the file open. The window opening it is told so, in French then in English (screenshots), and
its sending then goes once the service has been asked what it holds of the campaign."""
import os
import signal
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "scripts"))
import campaign_e2e  # noqa: E402
import held_file_e2e  # noqa: E402
from held_file_e2e import requests_received  # noqa: E402
from signed_in_app import SignedInApp  # noqa: E402

# The holder's name starts with a vowel: French elides "de" before it.
STOPPED = ("L'instance d'{owner} qui avait ce fichier ouvert (sur ce poste ou un autre) s'est arrêtée sans le rendre : "
           "si elle a envoyé la campagne, cet envoi sera recherché sur le service avant tout envoi d'ici, pour que "
           "personne ne reçoive le message deux fois.")


class StoppedHolder(SignedInApp, unittest.TestCase):
    new_saved_campaign = held_file_e2e.HeldFile.new_saved_campaign
    confirm_send = held_file_e2e.HeldFile.confirm_send
    signed_in_with_credit = held_file_e2e.HeldFile.signed_in_with_credit

    holder = held_file_e2e.HeldFile.holder

    def stopped_holder(self, path):
        """Élise's instance, in a home of its own, opens the file and is killed with it open."""
        p = self.holder(path, "Élise")
        p.send_signal(signal.SIGKILL)
        p.wait(timeout=60)

    def test_a_file_whose_other_instance_stopped_with_it_open_says_so_then_sends_in_french_then_english(self):
        self.signed_in_with_credit()
        saved = self.new_saved_campaign("Rentree", 3)
        self.click("Fichier")
        self.click("Accueil", ".bs-item")
        self.wait_text("Reprendre où vous en étiez")

        self.stopped_holder(saved)
        self.click(saved, ".hp-recent")
        self.wait_text(STOPPED.replace("{owner}", "Élise"))
        self.screenshot("stopped-holder-fr")
        # Closed and reopened (in English) before anything was sent: still told.
        self.reopen_in_english(saved)
        self.wait_text(campaign_e2e.ENGLISH[STOPPED].replace("{owner}", "Élise"))
        self.screenshot("stopped-holder-en")
        before = requests_received()
        self.click("Filters & sending", ".sn-item")
        self.wait_text("recipients kept")
        self.click("Send to 3 recipients")
        self.confirm_send("Send the campaign?", "Send")
        self.app.wait_for(lambda: requests_received() == before + 1, "the sending to reach the service", 60)


if __name__ == "__main__":
    unittest.main()
