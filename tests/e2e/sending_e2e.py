#!/usr/bin/env python3
"""End-to-end filters and sending step in the real window signed in to the sandbox, as a new user
would: a campaign of 5,000 recipients with its message, a limit set among the filters, a test sent
to two addresses, a plan of three batches sent now while the progress dialog shows, one batch still
to come cancelled from the history, a second sending interrupted from its progress dialog, and the
history read; screenshots of the page and of the progress dialog in French and English."""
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
NBSP = "\u202f"


def control(path, body):
    req = urllib.request.Request(SANDBOX_URL + path, json.dumps(body).encode(), {"Content-Type": "application/json"})
    return urllib.request.urlopen(req, timeout=10).read()


def received():
    return json.loads(urllib.request.urlopen(SANDBOX_URL + "/sandbox/send-requests", timeout=10).read())


class SendingStep(SignedInApp, unittest.TestCase):
    # ---- driving the page

    def commit(self, selector, value):
        """Types into a number field and presses Enter."""
        self.set_value(selector, value)
        self.js("document.querySelector(%s).dispatchEvent(new KeyboardEvent('keydown', {key: 'Enter', bubbles: true}));"
                "return null" % json.dumps(selector))

    def blur(self, selector):
        self.js("document.querySelector(%s).blur(); return null" % json.dumps(selector))

    def scroll_to(self, selector):
        self.js("document.querySelector(%s).scrollIntoView({block: 'start'}); return null" % json.dumps(selector))

    def history(self):
        return self.js("return [...document.querySelectorAll('.sp-history tbody tr')]"
                       ".map(r => [...r.cells].map(c => c.innerText.trim()))")

    def head_count(self):
        return self.js("return document.querySelector('.sp-big')?.textContent ?? ''")

    def recipients(self, first, n, prefix):
        col = [c["id"] for c in self.doc_call("doc_info")["columns"] if c["label"] == "Prénom"][0]
        rows = [{"email": "%s%d@exemple.fr" % (prefix, i), "values": [[col, "P%d" % i]]} for i in range(first, first + n)]
        self.doc_call("rows_insert", {"rows": rows, "source": None})

    def confirm_send(self, title, button, shot=None):
        """The pre-send checks may stop on warnings first: going on anyway, then the confirmation
        (photographed under the name shot, when given)."""
        def next_question():
            if title in self.text():
                return True
            self.try_click("Continuer quand même", "button") or self.try_click("Continue anyway", "button")
            return False
        # The checks run in the core first, which takes a while on a loaded machine.
        self.app.wait_for(next_question, "the confirmation %r" % title, 90)
        if shot:
            self.screenshot(shot)
        self.click(button, ".dialog.ask button")

    # ---- the step

    def test_filters_test_batches_sending_interruption_and_history_as_a_new_user_would(self):
        self.wait_text(campaign_e2e.SIGN_IN)
        self.use_campaigns_folder()
        self.sign_in()
        control("/sandbox/credits", {"email": "demo@rovure.example", "credits": 100000, "dailyLimit": 100000})
        self.click("Nouvelle campagne")
        self.wait_text("Destinataires du message")
        self.doc_call("api_sender_add", {"email": SENDER})
        control("/sandbox/senders/confirm", {"email": SENDER})
        self.recipients(0, 5000, "client")
        self.doc_call("message_set", {"message": {
            "fromEmail": SENDER, "fromName": "Boutique Exemple", "replyTo": None,
            "subject": "Les soldes de {{Prénom}}",
            "html": "<html><body><p>Bonjour {{Prénom}}, nos soldes commencent. "
                    "<a href=\"https://boutique-exemple.fr/soldes\">Voir</a></p>"
                    "<p><a href=\"#UNSUB#\">Se désabonner</a></p></body></html>"}})

        self.click("Filtres & envoi", ".sn-item")
        self.wait_text("destinataires retenus")
        self.assertEqual(self.head_count(), "5" + NBSP + "000")
        self.wait_text("Ouvertures mesurées pour 0 destinataire sur 5" + NBSP + "000, plus les inconnus")

        # A filter: only the first 4,500 recipients.
        self.js("document.querySelector('input[aria-label=\"Nombre de destinataires\"]').closest('label')"
                ".querySelector('input[type=checkbox]').click(); return null")
        self.app.wait_for(lambda: self.head_count() == "1" + NBSP + "000", "the limit of 1,000")
        self.wait_text("4" + NBSP + "000 au-delà de la limite")
        self.commit("input[aria-label='Nombre de destinataires']", "4 500")
        self.app.wait_for(lambda: self.head_count() == "4" + NBSP + "500", "the limit of 4,500")
        self.wait_text("sur 5" + NBSP + "000 dans la liste ; écartés : 500 au-delà de la limite")
        self.assertEqual(self.doc_call("send_state")["filters"]["limit"], 4500)

        # Everyone's consent declared: the commitment must be ticked before saving.
        self.click("Modifier…")
        self.wait_text("Dans cette campagne : 0 oui · 0 non · 4" + NBSP + "500 inconnus.")
        self.click("J'ai recueilli le consentement de tous les destinataires", "label")
        self.assertTrue(self.js("return [...document.querySelectorAll('.sp-consent-dialog button')]"
                                ".find(b => b.textContent === 'Enregistrer').disabled"))
        self.click("Je m'engage à pouvoir en fournir la preuve sur demande (RGPD). Ma déclaration (date, compte) est conservée"
                   " dans le fichier de la campagne.", "label")
        self.screenshot("consent-fr")
        self.click("Enregistrer", ".sp-consent-dialog button")
        self.wait_text("Ouvertures mesurées pour 4" + NBSP + "500 destinataires sur 4" + NBSP + "500 (consentement de tous déclaré).")
        self.assertTrue(self.doc_call("send_state")["consent"]["declaredAll"])

        # A test to two addresses, committed when the field is left.
        self.set_value(".sp-field textarea", "test1@exemple.fr\ntest2@exemple.fr")
        self.blur(".sp-field textarea")
        self.app.wait_for(lambda: self.doc_call("send_state")["testAddresses"] == ["test1@exemple.fr", "test2@exemple.fr"],
                          "the test addresses stored")
        before = len(received())
        self.click("Envoyer le test")
        self.wait_text("Test envoyé à 2 adresses.", 30)
        got = received()[before:]
        self.assertEqual(sorted(r["Email"] for q in got for r in q["body"]["Recipients"]), ["test1@exemple.fr", "test2@exemple.fr"])

        # Three batches of 1,500, a day apart.
        self.click("Envoyer par tranches", "label")
        self.wait_js("return !!document.querySelector('input[aria-label=\"Taille des tranches\"]')", "the batch form")
        self.commit("input[aria-label='Taille des tranches']", "1500")
        self.set_value("select[aria-label=\"Unité de l'espacement\"]", "1440")
        self.wait_text("3 tranches : la première tout de suite, la dernière le", 20)
        batches = self.doc_call("send_state")["batches"]
        self.assertEqual((batches["enabled"], batches["size"], batches["intervalMinutes"]), (True, 1500, 1440))
        self.click("Vérifier le crédit")
        self.wait_text("Envoi possible en 3 tranches")
        self.scroll_to(".sp-send-card")
        self.screenshot("sending-batches-fr")
        self.scroll_to(".sp-head")
        self.screenshot("sending-fr")

        # Sent now in three batches, the progress dialog showing while the requests are slow.
        control("/sandbox/send-faults", {"kind": "delay", "ms": 1500, "count": 3})
        before = len(received())
        self.click("Envoyer à 4" + NBSP + "500 destinataires")
        self.confirm_send("Envoyer la campagne par tranches ?", "Planifier")
        self.wait_text("Planification sur le serveur : tranche", 30)
        self.assertIn("Laissez l'application ouverte jusqu'à la fin.", self.text())
        self.screenshot("send-progress-fr")
        self.wait_text("4" + NBSP + "500 e\u2011mails en 3 tranches, la dernière le", 60)
        got = received()[before:]
        self.assertEqual(len(got), 3)
        self.assertEqual(sum(len(q["body"]["Recipients"]) for q in got), 4500)
        rows = self.history()
        self.assertEqual([r[2] for r in rows[:3]], ["3/3", "2/3", "1/3"])
        self.assertIn("Planifié", rows[0][3])
        self.wait_text("Annuler les 2 tranches à venir")

        # The last batch cancelled from its row: its recipients are to send again.
        self.js("document.querySelector('.sp-history tbody tr button').click(); return null")
        self.wait_text("Annuler l'envoi planifié ?")
        self.click("Annuler l'envoi", ".dialog.ask button")
        self.app.wait_for(lambda: self.history()[0][3] == "Annulé", "the last batch cancelled")
        api_id = self.doc_call("send_state")["sendings"][0]["apiSendingId"]
        self.assertIsInstance(api_id, str)
        self.assertEqual(self.head_count(), "2" + NBSP + "000")  # the 500 beyond the limit and the 1,500 back

        # A second sending, bigger, interrupted from its progress dialog.
        self.js("document.querySelector('input[aria-label=\"Nombre de destinataires\"]').closest('label')"
                ".querySelector('input[type=checkbox]').click(); return null")
        self.click("Envoyer par tranches", "label")
        # The send button asks as its state stands: without batches once the core has stored that.
        self.app.wait_for(lambda: not self.doc_call("send_state")["batches"]["enabled"], "the batches turned off")
        self.recipients(5000, 6000, "nouveau")
        self.click("Destinataires du message", ".sn-item")
        self.click("Filtres & envoi", ".sn-item")
        self.app.wait_for(lambda: self.head_count() == "8" + NBSP + "000", "the 8,000 left to send")
        control("/sandbox/send-faults", {"kind": "delay", "ms": 1500, "count": 10})
        before = len(received())
        self.click("Envoyer à 8" + NBSP + "000 destinataires")
        self.confirm_send("Envoyer la campagne ?", "Envoyer", "send-confirm-fr")
        self.wait_text("Envoi en cours", 30)
        self.click("Interrompre l'envoi…")
        self.wait_text("Interrompre l'envoi ? Les destinataires déjà contactés")
        self.screenshot("send-interrupt-fr")
        self.click("Interrompre", ".sp-progress button")
        self.wait_text("Interruption après la requête en cours…")
        self.wait_js("return !document.querySelector('.sp-progress')", "the progress dialog closed", 60)
        control("/sandbox/send-faults", {"kind": "clear"})
        got = received()[before:]
        sent = sum(len(q["body"]["Recipients"]) for q in got)
        self.assertLess(sent, 8000)
        self.app.wait_for(lambda: self.history()[0][3] == "Interrompu", "the interrupted sending in the history")
        self.assertEqual(self.head_count(), "{:,}".format(8000 - sent).replace(",", NBSP))
        self.scroll_to(".sp-history")
        self.screenshot("sending-history-fr")

        # The same page in English, the campaign saved first.
        self.save_and_reopen_in_english("Soldes")
        self.click("Filters & sending", ".sn-item")
        self.wait_text("Sending history")
        self.wait_text("Interrupted")
        self.click("Send in batches", "label")
        self.wait_text("batches: the first right away")
        self.scroll_to(".sp-head")
        self.screenshot("sending-en")
        self.scroll_to(".sp-send-card")
        self.screenshot("sending-batches-en")
        control("/sandbox/send-faults", {"kind": "delay", "ms": 2500, "count": 2})
        self.click("Send the test")
        self.wait_text("Sending to the test addresses", 30)
        self.screenshot("send-progress-en")
        self.wait_text("Test sent to 2 addresses.", 30)
        # The confirmation in English (of the sending in batches), its subject quoted as a recipient
        # reads it; cancelled.
        self.click("Send to %s recipients" % self.head_count())
        self.confirm_send("Send the campaign in batches?", "Cancel", "send-confirm-en")
        self.app.wait_for(lambda: "Send the campaign in batches?" not in self.text(), "the confirmation closed")


if __name__ == "__main__":
    unittest.main()
