#!/usr/bin/env python3
"""End-to-end: copies of campaign files taken before their first sending, in another folder. An
original is sent from the window; its copy's sending then stops on the question of a sending found
on the service, posts nothing, and shows the counts side by side; "Marquer à la main" leads to the
recipients with how to mark them. In French, then with a second campaign sent and asked about in
English, the names the service keeps being the same in both (screenshots of the question and of
the page after the answer)."""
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

    # The send page's words in each language: its item, its count, its button and its confirmation.
    SEND_PAGE = {"fr": ("Filtres & envoi", "destinataires retenus", "Envoyer à 3 destinataires", "Envoyer la campagne ?",
                        "Envoyer"),
                 "en": ("Filters & sending", "recipients kept", "Send to 3 recipients", "Send the campaign?", "Send")}

    def send(self, lang):
        """The real sending to the three, from the send page, confirmed."""
        item, kept, label, title, button = self.SEND_PAGE[lang]
        self.click(item, ".sn-item")
        self.wait_text(kept)
        self.click(label)
        self.confirm_send(title, button)

    def open_and_send(self, path, lang):
        """That file opened as opening it from the file manager does, then sent."""
        self.launch_with(path)
        self.app.wait_for(lambda: self.doc_call("doc_info").get("path") == path, "%s to be open" % path, 60)
        self.send(lang)

    def test_a_copy_that_does_not_know_the_sending_asks_before_posting_in_french_then_english(self):
        self.signed_in_with_credit()
        saved = self.new_saved_campaign("Soldes", 3)
        colleague = os.path.join(self.folder, "collegue")
        os.makedirs(colleague)
        copy = os.path.join(colleague, "Soldes.ruvarivedo")
        shutil.copyfile(saved, copy)
        # The campaign of the English half, never sent either, and its colleague's copy.
        english = os.path.join(self.campaigns, "Rabais.ruvarivedo")
        english_copy = os.path.join(colleague, "Rabais.ruvarivedo")
        shutil.copyfile(saved, english)
        shutil.copyfile(saved, english_copy)

        before = requests_received()
        self.send("fr")
        self.app.wait_for(lambda: requests_received() == before + 1, "the original's sending", 60)

        self.open_and_send(copy, "fr")
        self.wait_text(TITLE_FR, 60)
        self.wait_text("Il ne dit pas lesquels : personne n’est marqué « envoyé » et rien n’est parti.")
        self.wait_text("reçus par le service, on ne sait pas lesquels")
        self.screenshot("question-fr")
        self.assertEqual(requests_received(), before + 1, "nothing posted while the question stands")
        self.click("Marquer à la main", ".dialog button")
        self.wait_text("Destinataires du message")
        self.wait_text("clic droit\u00a0› «\u00a0Marquer…\u00a0»\u00a0› «\u00a0Comme envoyé\u00a0»")
        self.screenshot("marked-by-hand-fr")
        self.assertEqual(requests_received(), before + 1, "nothing posted by the answer")

        # In English, the second campaign is sent, then asked about from its colleague's copy.
        self.key("s", ctrl=True)
        self.sign_in_again_in_english()
        self.open_and_send(english, "en")
        self.app.wait_for(lambda: requests_received() == before + 2, "the English original's sending", 60)
        self.open_and_send(english_copy, "en")
        self.wait_text(TITLE_EN, 60)
        self.wait_text("It does not say which: nobody is marked “sent” and nothing has gone.")
        self.wait_text("“Rabais - ")
        self.screenshot("question-en")
        self.assertEqual(requests_received(), before + 2, "nothing posted while the question stands")
        self.click("Mark by hand", ".dialog button")
        self.wait_text("Message recipients")
        self.wait_text("right-click › “Mark…” › “As sent”")
        self.screenshot("marked-by-hand-en")
        # Nobody marked: the next sending goes to the three, once, and the history keeps the answer.
        self.send("en")
        self.app.wait_for(lambda: requests_received() == before + 3, "the sending after the answer", 60)
        sendings = self.doc_call("send_state")["sendings"]
        self.assertEqual(sum(1 for s in sendings if (s.get("error") or "").endswith("marqués à la main")), 1, sendings)
        names = {s["campaignName"] for s in sendings if s["kind"] == "real"}
        self.assertEqual(len(names), 1, names)
        self.assertRegex(names.pop(), r"^Rabais - \d\d\.\d\d\.\d{4} \d\dh\d\d$")

if __name__ == "__main__":
    unittest.main()
