#!/usr/bin/env python3
"""End-to-end: a campaign file that another instance (another person's, in a home of its own) has
open. The window opens it, is warned, and its sending is refused, naming that person, before
anything reaches the service; in French, then in English; screenshots of both refusals. And with
the automatic save off, closing a campaign whose sending its file does not hold yet asks first,
saying how many recipients the file would not know were sent, also when the window is closed the
instant a sending ends, before the page has taken in its answer; closed right after the sending is
confirmed, while it still asks the service, the window refuses, the sending goes on, and the next
close asks to save it."""
import sqlite3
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


def addresses_received():
    """Each address the sandbox received, as many times as it received it."""
    got = json.loads(urllib.request.urlopen(SANDBOX_URL + "/sandbox/send-received", timeout=10).read())
    return sorted(r["email"] for r in got)


def requests_held():
    return json.loads(urllib.request.urlopen(SANDBOX_URL + "/sandbox/holds", timeout=10).read())["waiting"]


class HeldFile(SignedInApp, unittest.TestCase):
    def new_saved_campaign(self, name, n):
        """A campaign of n recipients with its message, saved under name in the campaigns folder."""
        self.click("Nouvelle campagne")
        self.wait_text("Destinataires du message")
        self.doc_call("api_sender_add", {"email": SENDER})
        control("/sandbox/senders/confirm", {"email": SENDER})
        self.doc_call("rows_insert", {"rows": [{"email": "client%d@exemple.fr" % i} for i in range(n)], "source": None})
        self.doc_call("message_set", {"message": {
            "fromEmail": SENDER, "fromName": "Boutique Exemple", "replyTo": None, "subject": "Les soldes",
            "html": "<html><body><p>Bonjour, nos soldes commencent.</p>"
                    "<p><a href=\"#UNSUB#\">Se désabonner</a></p></body></html>"}})
        self.key("s", ctrl=True)
        self.save_dialog(name)
        self.wait_text("« %s.ruvarivedo » enregistré." % name)
        return os.path.join(self.campaigns, name + ".ruvarivedo")

    def confirm_send(self, title, button):
        """Past the pre-send checks' warnings, the confirmation."""
        def next_question():
            if title in self.text():
                return True
            self.try_click("Continuer quand même", "button") or self.try_click("Continue anyway", "button")
            return False
        self.app.wait_for(next_question, "the confirmation %r" % title, 90)
        self.click(button, ".dialog.ask button")

    def holder(self, path, name="Claire"):
        """Claire's instance (or that person's), in a home of its own, opens the file and keeps it open."""
        env_user = os.environ.get("USERNAME")
        os.environ["USERNAME"] = name
        try:
            p = start_harness(os.path.join(shell_e2e.BUILD, "ruvarivedo-call"), os.path.join(self.folder, name.lower()))
        finally:
            if env_user is None:
                os.environ.pop("USERNAME", None)
            else:
                os.environ["USERNAME"] = env_user
        self.addCleanup(lambda: (p.stdin.close(), p.wait(timeout=60)))
        self.assertIn("ok", call_line(p, "doc_open", {"path": path}))
        return p

    def test_the_window_opened_while_another_holds_the_file_is_refused_its_sending_in_french_then_english(self):
        self.signed_in_with_credit()
        saved = self.new_saved_campaign("Soldes", 3)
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


    def signed_in_with_credit(self):
        """Signed in, campaigns saved in the test's folder, and credit enough to send."""
        self.wait_text(campaign_e2e.SIGN_IN)
        self.use_campaigns_folder()
        self.sign_in()
        control("/sandbox/credits", {"email": "demo@rovure.example", "credits": 100000, "dailyLimit": 100000})

    def signed_in_without_automatic_save(self):
        """Signed in with the automatic save after a sending off, and credit enough."""
        self.wait_text(campaign_e2e.SIGN_IN)
        self.use_campaigns_folder()
        options = self.doc_call("options_get")["options"]
        options["autoSaveOnSend"] = False
        self.doc_call("options_set", {"options": options, "proxyPassword": None})
        self.sign_in()
        control("/sandbox/credits", {"email": "demo@rovure.example", "credits": 100000, "dailyLimit": 100000})

    def account_changed_to_english_saving_the_sending(self):
        """The account switched to English and signed in again, the question about a sending the
        file misses answered by saving it there."""
        with sqlite3.connect(self.state) as db:
            db.execute("UPDATE users SET locale = 'en' WHERE email = 'demo@rovure.example'")
        self.click("Compte", ".rb-tab")
        self.click("Changer de compte")
        self.wait_text("Enregistrer l'envoi ?")
        self.click("Enregistrer", ".dialog.ask button")
        self.wait_text("Welcome!", 40)

    def real_sendings(self, path):
        with sqlite3.connect("file:%s?mode=ro" % path, uri=True) as db:
            return db.execute("SELECT COALESCE(SUM(nb_ok), 0) FROM sendings WHERE kind = 'real'").fetchone()[0]

    def send_now(self, label, title, button):
        self.click(label)
        self.confirm_send(title, button)

    def sent_to_three_without_saving(self, name):
        """A saved campaign of three recipients sent with the automatic save off: its file misses the sending."""
        self.signed_in_without_automatic_save()
        saved = self.new_saved_campaign(name, 3)
        self.click("Filtres & envoi", ".sn-item")
        self.wait_text("destinataires retenus")
        self.send_now("Envoyer à 3 destinataires", "Envoyer la campagne ?", "Envoyer")
        self.app.wait_for(lambda: self.doc_call("doc_unsaved_sent") == 3, "the sending recorded in the campaign", 60)
        # The page refuses to leave until it has the sending's answer, which comes after the core's record.
        self.wait_js("return !document.querySelector('.backdrop')", "the sending's dialog to close", 60)
        return saved

    def test_closing_a_campaign_whose_file_misses_its_sending_asks_to_save_it_first_in_french_then_english(self):
        saved = self.sent_to_three_without_saving("Rentree")
        self.click("Fichier")
        self.click("Accueil", ".bs-item")
        self.wait_text("Enregistrer l'envoi ?")
        self.assertIn("Le fichier de « Rentree.ruvarivedo » ne sait pas encore que 3 destinataires ont reçu le message",
                      self.text())
        self.screenshot("unsaved-sending-fr")
        self.assertEqual(self.js("return document.querySelector('.dialog.ask button')?.textContent"), "Enregistrer")
        self.click("Enregistrer", ".dialog.ask button")
        self.wait_text("Reprendre où vous en étiez")
        self.assertEqual(self.real_sendings(saved), 3, "the first choice saved the sending into the file")

        self.reopen_in_english(saved)
        self.wait_text("Message recipients")
        self.doc_call("rows_insert", {"rows": [{"email": "nouveau%d@exemple.fr" % i} for i in range(2)], "source": None})
        self.click("Filters & sending", ".sn-item")
        self.wait_text("recipients kept")
        self.send_now("Send to 2 recipients", "Send the campaign?", "Send")
        self.app.wait_for(lambda: self.doc_call("doc_unsaved_sent") == 2, "the sending recorded in the campaign", 60)
        self.wait_js("return !document.querySelector('.backdrop')", "the sending's dialog to close", 60)
        self.click("File")
        self.click("Home", ".bs-item")
        self.wait_text("Save the sending?")
        self.screenshot("unsaved-sending-en")
        self.click("Don't save", ".dialog.ask button")
        self.wait_text("Pick up where you left off")
        self.assertEqual(self.real_sendings(saved), 3, "not saved: the file keeps only the first sending")

    def sent_before_the_page_takes_in_its_answer(self, n):
        """A sending with the automatic save off, ended in the core while the page has not taken in
        its answer (the page's own copy of the campaign still says saved), as when the window is
        closed the instant a sending ends: the sub-command the page sends, its answer not given to
        the page."""
        self.doc_call("send_campaign", {"mode": "real", "scheduledAt": None, "account": None, "trackingAccount": None})
        self.assertEqual(self.doc_call("doc_unsaved_sent"), n)
        title = self.app.ok(op="window_info", label="main")["title"]
        self.assertFalse(title.startswith("•"), "the page's copy does not say modified: " + title)

    def test_a_window_closed_the_instant_a_sending_ends_asks_to_save_it_first_in_french_then_english(self):
        self.signed_in_without_automatic_save()
        saved = self.new_saved_campaign("Noel", 3)
        self.sent_before_the_page_takes_in_its_answer(3)
        self.app.ok(op="close", label="main")
        self.wait_text("Enregistrer l'envoi ?")
        self.assertIn("Le fichier de « Noel.ruvarivedo » ne sait pas encore que 3 destinataires ont reçu le message",
                      self.text())
        self.screenshot("closed-after-sending-fr")
        self.click("Annuler", ".dialog.ask button")
        self.app.wait_for(lambda: "Enregistrer l'envoi ?" not in self.text(), "the question to go")
        self.assertIsNone(self.app.proc.poll(), "cancelled: the window stays")

        # Changing account asks the same, and saves the sending into the file first.
        self.account_changed_to_english_saving_the_sending()
        self.assertEqual(self.real_sendings(saved), 3, "the sending saved into the file before signing out")

        self.click(saved, ".hp-recent")
        self.wait_text("Message recipients")
        # Two more recipients, saved, so that the page's copy says saved again before the sending.
        self.doc_call("rows_insert", {"rows": [{"email": "nouveau%d@exemple.fr" % i} for i in range(2)], "source": None})
        self.key("s", ctrl=True)
        self.wait_text("“Noel.ruvarivedo” saved.")
        self.sent_before_the_page_takes_in_its_answer(2)
        self.app.ok(op="close", label="main")
        self.wait_text("Save the sending?")
        self.assertIn("The file of “Noel.ruvarivedo” does not know yet that 2 recipients received the message",
                      self.text())
        self.screenshot("closed-after-sending-en")
        self.click("Don't save", ".dialog.ask button")
        self.assertEqual(self.app.proc.wait(20), 0, "the window closed")
        self.assertEqual(self.real_sendings(saved), 3, "not saved: the file keeps only the first sending")

    def closed_while_the_sending_asks_the_service(self, label, title, button, busy, shot):
        """The sending confirmed in the page, then the window closed while the sending asks the
        service what it already holds of the campaign (that answer held back): the window refuses
        and stays; once let go, the sending ends."""
        control("/sandbox/holds", {"path": "/scheduled"})
        self.send_now(label, title, button)
        self.app.wait_for(lambda: requests_held() > 0, "the sending asking the service", 60)
        self.app.ok(op="close", label="main")
        self.wait_text(busy)
        self.screenshot(shot)
        self.assertIsNone(self.app.proc.poll(), "the window stays")
        control("/sandbox/holds/release", {})

    def test_a_window_closed_right_after_a_sending_is_confirmed_keeps_it_then_asks_to_save_it_in_french_then_english(self):
        self.signed_in_without_automatic_save()
        saved = self.new_saved_campaign("Paques", 3)
        self.click("Filtres & envoi", ".sn-item")
        self.wait_text("destinataires retenus")
        busy = "Un envoi est en cours : attendez qu'il se termine avant de fermer ou de changer de campagne."
        self.closed_while_the_sending_asks_the_service("Envoyer à 3 destinataires", "Envoyer la campagne ?", "Envoyer",
                                                       busy, "closed-while-sending-fr")
        self.app.wait_for(lambda: self.doc_call("doc_unsaved_sent") == 3, "the sending recorded in the campaign", 60)
        # The marks come before the request leaves: once the page has the sending's answer, the
        # service has what it received.
        self.wait_js("return !document.querySelector('.backdrop')", "the sending's dialog to close", 60)
        self.assertEqual(addresses_received(), ["client%d@exemple.fr" % i for i in range(3)])
        self.app.ok(op="close", label="main")
        self.wait_text("Enregistrer l'envoi ?")
        self.assertIn("Le fichier de « Paques.ruvarivedo » ne sait pas encore que 3 destinataires ont reçu le message",
                      self.text())
        self.screenshot("closed-after-confirming-fr")
        self.click("Annuler", ".dialog.ask button")
        self.app.wait_for(lambda: "Enregistrer l'envoi ?" not in self.text(), "the question to go")

        # In English, from the saved file with two more recipients.
        self.account_changed_to_english_saving_the_sending()
        self.assertEqual(self.real_sendings(saved), 3)
        self.click(saved, ".hp-recent")
        self.wait_text("Message recipients")
        self.doc_call("rows_insert", {"rows": [{"email": "nouveau%d@exemple.fr" % i} for i in range(2)], "source": None})
        self.click("Filters & sending", ".sn-item")
        self.wait_text("recipients kept")
        self.closed_while_the_sending_asks_the_service("Send to 2 recipients", "Send the campaign?", "Send",
                                                       campaign_e2e.ENGLISH[busy], "closed-while-sending-en")
        self.app.wait_for(lambda: self.doc_call("doc_unsaved_sent") == 2, "the sending recorded in the campaign", 60)
        self.wait_js("return !document.querySelector('.backdrop')", "the sending's dialog to close", 60)
        self.app.ok(op="close", label="main")
        self.wait_text("Save the sending?")
        self.assertIn("The file of “Paques.ruvarivedo” does not know yet that 2 recipients received the message",
                      self.text())
        self.screenshot("closed-after-confirming-en")
        self.click("Don't save", ".dialog.ask button")
        self.assertEqual(self.app.proc.wait(20), 0, "the window closed")
        self.assertEqual(addresses_received(), sorted(["client%d@exemple.fr" % i for i in range(3)] +
                                                      ["nouveau%d@exemple.fr" % i for i in range(2)]),
                         "each recipient received it once")

    def test_saving_as_a_new_campaign_after_a_sending_its_file_misses_asks_to_save_it_there_first(self):
        saved = self.sent_to_three_without_saving("Automne")
        # The new campaign starts without the sending: unless the file learns it first, the next
        # to open that file would send to the same three people again.
        self.key("s", ctrl=True, shift=True)
        self.save_dialog("Automne-bis")
        self.wait_text("Enregistrer l'envoi ?")
        self.assertIn("Le fichier de « Automne.ruvarivedo » ne sait pas encore que 3 destinataires ont reçu le message",
                      self.text())
        self.screenshot("save-as-unsaved-sending-fr")
        self.click("Enregistrer", ".dialog.ask button")
        self.wait_text("« Automne-bis.ruvarivedo » enregistrée comme nouvelle campagne")
        self.assertEqual(self.real_sendings(saved), 3, "the file the campaign came from keeps its sending")
        self.assertEqual(self.real_sendings(os.path.join(self.campaigns, "Automne-bis.ruvarivedo")), 0)


if __name__ == "__main__":
    unittest.main()
