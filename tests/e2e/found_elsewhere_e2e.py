#!/usr/bin/env python3
"""End-to-end: a copy of a campaign file taken before its first sending, in another folder. The
original is sent from the window; the copy's sending then stops on the question of a sending found
on the service, posts nothing, and shows the counts side by side, in French then in English
(screenshots); sent anyway, it goes once."""
import os
import shutil
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "scripts"))
import held_file_e2e  # noqa: E402
from held_file_e2e import requests_received  # noqa: E402
from signed_in_app import SignedInApp  # noqa: E402

TITLE_FR = "Envoi trouvé sur le service"
TITLE_EN = "Sending found on the service"


class FoundElsewhere(SignedInApp, unittest.TestCase):
    new_saved_campaign = held_file_e2e.HeldFile.new_saved_campaign
    confirm_send = held_file_e2e.HeldFile.confirm_send
    signed_in_with_credit = held_file_e2e.HeldFile.signed_in_with_credit

    def send(self, label, title, button):
        self.click(label)
        self.confirm_send(title, button)

    def test_a_copy_that_does_not_know_the_sending_asks_before_posting_in_french_then_english(self):
        self.signed_in_with_credit()
        saved = self.new_saved_campaign("Soldes", 3)
        copy = os.path.join(self.folder, "collegue", "Soldes.ruvarivedo")
        os.makedirs(os.path.dirname(copy))
        shutil.copyfile(saved, copy)

        before = requests_received()
        self.click("Filtres & envoi", ".sn-item")
        self.wait_text("destinataires retenus")
        self.send("Envoyer à 3 destinataires", "Envoyer la campagne ?", "Envoyer")
        self.app.wait_for(lambda: requests_received() == before + 1, "the original's sending", 60)

        self.launch_with(copy)
        self.app.wait_for(lambda: self.doc_call("doc_info").get("path") == copy, "the copy to be open", 60)
        self.click("Filtres & envoi", ".sn-item")
        self.wait_text("destinataires retenus")
        self.send("Envoyer à 3 destinataires", "Envoyer la campagne ?", "Envoyer")
        self.wait_text(TITLE_FR, 60)
        self.wait_text("Il ne dit pas lesquels : personne n’est marqué « envoyé » et rien n’est parti.")
        self.wait_text("reçus par le service, on ne sait pas lesquels")
        self.screenshot("question-fr")
        self.assertEqual(requests_received(), before + 1, "nothing posted while the question stands")
        self.click("Annuler", ".dialog button")
        # The sending's tracking account went into the copy: saved, the account changes without a question.
        self.key("s", ctrl=True)
        self.wait_text("« Soldes.ruvarivedo » enregistré.")
        self.reopen_in_english(copy)
        self.click("Filters & sending", ".sn-item")
        self.wait_text("recipients kept")
        self.send("Send to 3 recipients", "Send the campaign?", "Send")
        self.wait_text(TITLE_EN, 60)
        self.wait_text("It does not say which: nobody is marked “sent” and nothing has gone.")
        self.screenshot("question-en")
        self.assertEqual(requests_received(), before + 1, "nothing posted while the question stands")
        self.click("Send anyway", ".dialog button")
        self.confirm_send("Send the campaign?", "Send")
        self.app.wait_for(lambda: requests_received() == before + 2, "the sending sent anyway", 60)
        sendings = self.doc_call("send_state")["sendings"]
        self.assertEqual(sum(1 for s in sendings if (s.get("error") or "").endswith("envoyé quand même")), 1, sendings)


if __name__ == "__main__":
    unittest.main()
