#!/usr/bin/env python3
"""End-to-end feedback around a sending in the real window, as a new user would: a test refused for
lack of credit shows as an error, the credit check says so and its line goes once the credit is
back, the ribbon follows the credit, the confirmation shows the subject as the first recipient
reads it, the open dialog starts in the campaigns folder within the screen, the expiry date is
written day first in French, the progress bar runs during a sending of one request, and the notice after the sending
offers "Voir les résultats", which leads to the detailed results; screenshots in French and
English."""
import json
import os
import sys
import time
import unittest
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import campaign_e2e  # noqa: E402
from signed_in_app import SignedInApp  # noqa: E402
from sign_in_e2e import SANDBOX_PORT  # noqa: E402

SANDBOX_URL = "http://127.0.0.1:%d" % SANDBOX_PORT
SENDER = "contact@boutique-exemple.fr"
ACCOUNT = "demo@rovure.example"
NBSP = "\u202f"


def control(path, body):
    req = urllib.request.Request(SANDBOX_URL + path, json.dumps(body).encode(), {"Content-Type": "application/json"})
    return urllib.request.urlopen(req, timeout=10).read()


class SendFeedback(SignedInApp, unittest.TestCase):
    def blur(self, selector):
        self.js("document.querySelector(%s).blur(); return null" % json.dumps(selector))

    def ribbon_credit(self):
        return self.js("return document.querySelector('.rb-credit b')?.textContent ?? ''").replace("\u2011", "-")

    def notice(self):
        """The notice on screen: its class, its text and the labels of its buttons."""
        return self.js("const n = document.querySelector('.notice'); if (!n) return null;"
                       "return {cls: n.className, role: n.getAttribute('role'),"
                       " text: (n.querySelector('.notice-text')?.textContent ?? '').replaceAll('\\u2011', '-'),"
                       " buttons: [...n.querySelectorAll('button')].map(b => b.textContent)}")

    def wait_notice(self, text, timeout=30):
        self.app.wait_for(lambda: (self.notice() or {}).get("text", "").startswith(text), "the notice %r" % text, timeout)
        return self.notice()

    def recipients(self, names, prefix):
        col = [c["id"] for c in self.doc_call("doc_info")["columns"] if c["label"] == "Prénom"][0]
        rows = [{"email": "%s%d@exemple.fr" % (prefix, i), "values": [[col, n]]} for i, n in enumerate(names)]
        self.doc_call("rows_insert", {"rows": rows, "source": None})

    def credits(self, n):
        control("/sandbox/credits", {"email": ACCOUNT, "credits": n, "dailyLimit": 100000})
        # the window reads the account again when it gets the focus
        self.js("window.dispatchEvent(new Event('focus')); return null")

    def confirm(self, title, button):
        """Past the pre-send checks' warnings, the confirmation; its text is returned."""
        deadline = time.time() + 40
        while title not in self.text():
            if time.time() > deadline:
                self.fail("no confirmation %r in:\n%s" % (title, self.text()))
            self.try_click("Continuer quand même", "button") or self.try_click("Continue anyway", "button")
            time.sleep(0.2)
        asked = self.js("return document.querySelector('.dialog.ask')?.innerText ?? ''")
        return asked, lambda: self.click(button, ".dialog.ask button")

    def send_one_request(self, title, button, in_flight, shot):
        """A real sending of one slow request: the bar runs (indeterminate) while it is in flight."""
        control("/sandbox/send-faults", {"kind": "delay", "ms": 2500, "count": 1})
        asked, go = self.confirm(title, button)
        go()
        self.wait_text(in_flight, 30)
        self.wait_js("return !!document.querySelector('.sp-progress .sp-bar.indeterminate')", "the running bar", 10)
        self.screenshot(shot)
        self.wait_js("return !document.querySelector('.sp-progress')", "the progress dialog closed", 60)
        control("/sandbox/send-faults", {"kind": "clear"})
        return asked

    def test_feedback_around_the_send_as_a_new_user_would(self):
        self.wait_text(campaign_e2e.SIGN_IN)
        self.use_campaigns_folder()
        self.sign_in()
        control("/sandbox/credits", {"email": ACCOUNT, "credits": 0, "dailyLimit": 100000})
        self.click("Nouvelle campagne")
        self.wait_text("Destinataires du message")
        self.doc_call("api_sender_add", {"email": SENDER})
        control("/sandbox/senders/confirm", {"email": SENDER})
        self.recipients(["Zoé", "Luc", "Ana"], "client")
        self.doc_call("message_set", {"message": {
            "fromEmail": SENDER, "fromName": "Boutique Exemple", "replyTo": None,
            "subject": "Les soldes de {{Prénom}}",
            "html": "<html><body><p>Bonjour {{ prénom }}, nos soldes commencent. "
                    "<a href=\"https://boutique-exemple.fr/soldes?p={{url:Prénom}}\">Voir</a></p>"
                    "<p><a href=\"{{UNSUB_LINK}}\">Se désabonner</a></p></body></html>"}})
        self.doc_call("consent_declare", {"declared": True, "by": "Marie"})

        # The open dialog starts in the campaigns folder and fits the 1280 x 800 screen.
        self.click("Ouvrir")
        def native_dialog():
            if "ok" in self.app.request(op="dialog"):
                return True
            self.try_click("Sur cet ordinateur", "button")
            return False
        self.app.wait_for(native_dialog, "the open dialog")
        self.assertEqual(self.app.ok(op="dialog")["folder"], self.campaigns)
        self.app.wait_for(lambda: self.app.ok(op="dialog")["height"] <= 800 - 40, "the open dialog within the screen")
        self.assertLessEqual(self.app.ok(op="dialog")["width"], 1280)
        self.app.ok(op="dialog_respond", accept=False)

        # The expiry date as the French interface writes it (day first).
        self.doc_call("message_options_set", {"options": {"expiresAt": "2030-03-17T18:30:00+01:00"}})
        self.click("Message", ".sn-item")
        self.click("Options", "button[data-show=options]")
        self.wait_text("Aucune expiration")
        self.assertEqual(self.js("return document.documentElement.lang"), "fr")
        self.screenshot("feedback-expiry-fr")
        self.click("Annuler", ".dialog button")

        self.click("Filtres & envoi", ".sn-item")
        self.wait_text("destinataires retenus")

        # No credit: the test is refused, and says so as an error (no advice meant for a sending).
        self.js("window.dispatchEvent(new Event('focus')); return null")
        self.app.wait_for(lambda: self.ribbon_credit() == "0 e-mail", "the ribbon's credit of 0")
        self.set_value(".sp-field textarea", "test1@exemple.fr")
        self.blur(".sp-field textarea")
        self.app.wait_for(lambda: self.doc_call("send_state")["testAddresses"] == ["test1@exemple.fr"], "the test address")
        self.click("Envoyer le test")
        refused = self.wait_notice("Crédit insuffisant")
        self.assertIn("notice-error", refused["cls"])
        self.assertEqual(refused["role"], "alert")
        self.assertNotIn("marqué", refused["text"])
        self.assertNotIn("prochain envoi", refused["text"])
        self.screenshot("feedback-test-refused-fr")

        # Two e-mails of credit bought meanwhile: the check reads them, and so does the ribbon; it
        # says the credit does not cover the sending. Once enough is bought, the line goes.
        control("/sandbox/credits", {"email": ACCOUNT, "credits": 2, "dailyLimit": 100000})
        self.click("Vérifier le crédit")
        self.app.wait_for(lambda: self.ribbon_credit() == "2 e-mails", "the ribbon's credit read by the check")
        self.wait_js("return !!document.querySelector('.sp-credit.ko')", "the refused check")
        self.assertIn("crédit insuffisant", self.text())
        self.js("document.querySelector('.sp-credit').scrollIntoView({block: 'center'}); return null")
        self.screenshot("feedback-credit-refused-fr")
        self.credits(1000)
        self.app.wait_for(lambda: self.ribbon_credit() == "1" + NBSP + "000 e-mails", "the ribbon's credit of 1,000")
        self.wait_js("return !document.querySelector('.sp-credit')", "the refused check gone")

        # The sending: the subject as Zoé reads it, a running bar, then the notice and its action.
        # Meanwhile two addresses bounced elsewhere: the sending synchronises the lists first, and
        # the status bar follows.
        control("/sandbox/blocklists", {"owner": ACCOUNT, "kind": "bounce",
                                        "entries": ["ancien1@exemple.fr", "ancien2@exemple.fr"]})
        self.assertIn("NPAI : 0", self.text())
        self.wait_js("return !!document.querySelector('.sp-consent')", "the consent line while recipients are left")
        self.click("Envoyer à 3 destinataires")
        asked = self.send_one_request("Envoyer la campagne ?", "Envoyer", "Envoi en cours…", "feedback-progress-fr")
        # The subject holds to its quotes: no line starts with » nor ends with «.
        self.assertIn("«\u00a0Les soldes de Zoé\u00a0»", asked)
        self.assertNotIn("{{", asked)
        done = self.wait_notice("3 e-mails envoyés.")
        self.assertEqual(done["buttons"], ["Voir les résultats"])
        self.assertNotIn("notice-error", done["cls"])
        # Nobody left to send to: no count of opens measured "for 0 recipients out of 0".
        self.wait_js("return !!document.querySelector('.sp-history') && !document.querySelector('.sp-consent')",
                     "the consent line gone once everybody was sent to")
        self.app.wait_for(lambda: self.ribbon_credit() == "997 e-mails", "the ribbon's credit after the sending")
        self.wait_text("NPAI : 2")
        self.screenshot("feedback-sent-notice-fr")
        self.click("Voir les résultats", ".notice button")
        self.wait_js("return document.querySelector('.sn-item.current')?.textContent.includes('Résultats détaillés')",
                     "the detailed results shown")
        self.assertIsNone(self.notice())

        # In English: two more recipients, the same feedback.
        self.recipients(["Eve", "Max"], "nouveau")
        self.save_and_reopen_in_english("Soldes")
        self.assertEqual(self.js("return document.documentElement.lang"), "en")
        self.click("Message", ".sn-item")
        self.click("Options", "button[data-show=options]")
        self.wait_text("No expiry")
        self.screenshot("feedback-expiry-en")
        self.click("Cancel", ".dialog button")
        self.click("Filters & sending", ".sn-item")
        self.wait_text("Sending history")
        self.click("Send to 2 recipients")
        asked = self.send_one_request("Send the campaign?", "Send", "Sending…", "feedback-progress-en")
        self.assertIn('“Les soldes de Zoé”', asked)  # as the list's first recipient reads it
        done = self.wait_notice("2 emails sent.")
        self.assertEqual(done["buttons"], ["See the results"])
        self.wait_js("return !!document.querySelector('.sp-history') && !document.querySelector('.sp-consent')",
                     "the consent line gone once everybody was sent to, in English")
        self.screenshot("feedback-sent-notice-en")
        self.credits(0)
        self.app.wait_for(lambda: self.ribbon_credit() == "0 emails", "the ribbon's credit of 0")
        self.click("Send the test")
        refused = self.wait_notice("Not enough credit")
        self.assertIn("notice-error", refused["cls"])
        self.screenshot("feedback-test-refused-en")


if __name__ == "__main__":
    unittest.main()
