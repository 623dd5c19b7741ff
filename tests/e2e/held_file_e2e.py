#!/usr/bin/env python3
"""End-to-end: a campaign file that another instance (another person's, in a home of its own) has
open. The window opens it, is warned, and its sending is refused, naming that person, before
anything reaches the service; in French, then in English; screenshots of both refusals."""
import json
import os
import sys
import unittest
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "scripts"))
import campaign_e2e  # noqa: E402
import shell_e2e  # noqa: E402
from session_lib import call_line, start_harness  # noqa: E402
from signed_in_app import SignedInApp  # noqa: E402
from sign_in_e2e import SANDBOX_PORT  # noqa: E402

SANDBOX_URL = "http://127.0.0.1:%d" % SANDBOX_PORT
SENDER = "contact@boutique-exemple.fr"
HELD = ("Cette campagne était déjà ouverte par {owner} (sur ce poste ou un autre) quand vous l'avez ouverte ici : "
           "fermez-la là-bas, puis fermez-la et rouvrez-la ici avant d'envoyer, pour que personne ne reçoive le "
           "message deux fois.")


def control(path, body):
    req = urllib.request.Request(SANDBOX_URL + path, json.dumps(body).encode(), {"Content-Type": "application/json"})
    return urllib.request.urlopen(req, timeout=10).read()


def requests_received():
    return json.loads(urllib.request.urlopen(SANDBOX_URL + "/sandbox/send-count", timeout=10).read())["requests"]


class HeldFile(SignedInApp, unittest.TestCase):
    def confirm_send(self, title, button):
        """Past the pre-send checks' warnings, the confirmation."""
        def next_question():
            if title in self.text():
                return True
            self.try_click("Continuer quand même", "button") or self.try_click("Continue anyway", "button")
            return False
        self.app.wait_for(next_question, "the confirmation %r" % title, 90)
        self.click(button, ".dialog.ask button")

    def holder(self, path):
        """Claire's instance, in a home of its own, opens the file and keeps it open."""
        env_user = os.environ.get("USERNAME")
        os.environ["USERNAME"] = "Claire"
        try:
            p = start_harness(os.path.join(shell_e2e.BUILD, "ruvarivedo-call"), os.path.join(self.folder, "claire"))
        finally:
            if env_user is None:
                os.environ.pop("USERNAME", None)
            else:
                os.environ["USERNAME"] = env_user
        self.addCleanup(lambda: (p.stdin.close(), p.wait(timeout=60)))
        self.assertIn("ok", call_line(p, "doc_open", {"path": path}))
        return p

    def test_the_window_opened_while_another_holds_the_file_is_refused_its_sending_in_french_then_english(self):
        self.wait_text(campaign_e2e.SIGN_IN)
        self.use_campaigns_folder()
        self.sign_in()
        control("/sandbox/credits", {"email": "demo@rovure.example", "credits": 100000, "dailyLimit": 100000})
        self.click("Nouvelle campagne")
        self.wait_text("Destinataires du message")
        self.doc_call("api_sender_add", {"email": SENDER})
        control("/sandbox/senders/confirm", {"email": SENDER})
        self.doc_call("rows_insert", {"rows": [{"email": "client%d@exemple.fr" % i} for i in range(3)], "source": None})
        self.doc_call("message_set", {"message": {
            "fromEmail": SENDER, "fromName": "Boutique Exemple", "replyTo": None, "subject": "Les soldes",
            "html": "<html><body><p>Bonjour, nos soldes commencent.</p>"
                    "<p><a href=\"#UNSUB#\">Se désabonner</a></p></body></html>"}})
        self.key("s", ctrl=True)
        self.save_dialog("Soldes")
        saved = os.path.join(self.campaigns, "Soldes.ruvarivedo")
        self.wait_text("« Soldes.ruvarivedo » enregistré.")
        self.click("Fichier")
        self.click("Accueil", ".bs-item")
        self.wait_text("Reprendre où vous en étiez")

        self.holder(saved)
        self.click(saved, ".hp-recent")
        self.wait_text("Ce fichier semble déjà ouvert par Claire")
        before = requests_received()
        self.click("Filtres & envoi", ".sn-item")
        self.wait_text("destinataires retenus")
        self.click("Envoyer à 3 destinataires")
        self.confirm_send("Envoyer la campagne ?", "Envoyer")
        self.wait_text(HELD.replace("{owner}", "Claire"), 60)
        self.screenshot("refusal-fr")
        self.assertEqual(requests_received(), before, "nothing reached the service")

        # Saved (saving is not refused), so that changing account closes it without a question.
        self.key("s", ctrl=True)
        self.wait_text("« Soldes.ruvarivedo » enregistré.")
        self.reopen_in_english(saved)
        self.wait_text("This file seems to be already open by Claire")
        self.click("Filters & sending", ".sn-item")
        self.wait_text("recipients kept")
        self.click("Send to 3 recipients")
        self.confirm_send("Send the campaign?", "Send")
        self.wait_text(campaign_e2e.ENGLISH[HELD].replace("{owner}", "Claire"), 60)
        self.screenshot("refusal-en")
        self.assertEqual(requests_received(), before, "nothing reached the service")


if __name__ == "__main__":
    unittest.main()
