#!/usr/bin/env python3
"""End-to-end account dialogs: the real window signed in to the sandbox service adds a sender
(pending, then validated once its link is clicked), adds a sending domain and checks it again
until its records are valid, sets its tracking, and cancels two scheduled sendings at once, one
of which had already gone. Screenshots of the dialogs in French and in English."""
import json
import os
import sys
import time
import unittest
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "scripts"))
import campaign_e2e  # noqa: E402  (a module import: its test case is not collected twice)
from session_lib import access_token, sandbox_post, schedule_sending  # noqa: E402
from signed_in_app import SignedInApp  # noqa: E402
from sign_in_e2e import SANDBOX_PORT  # noqa: E402

SANDBOX_URL = "http://127.0.0.1:%d" % SANDBOX_PORT
DOMAIN = "atelier-durand.fr"


def control(path, body):
    return sandbox_post(SANDBOX_URL, path, body)


def schedule(bearer, campaign, subject, mails, seconds):
    return schedule_sending(SANDBOX_URL, bearer, campaign, subject, "contact@%s" % DOMAIN, mails, seconds)


class AccountDialogs(SignedInApp, unittest.TestCase):

    def type_into(self, selector, value):
        self.app.eval("main", """
            const el = document.querySelector(%s);
            Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(el, %s);
            el.dispatchEvent(new Event('input', {bubbles: true}));
            return null""" % (json.dumps(selector), json.dumps(value)))

    def count(self, selector):
        return self.app.eval("main", "return document.querySelectorAll(%s).length" % json.dumps(selector))

    def wait_count(self, selector, n):
        self.app.wait_for(lambda: self.count(selector) == n, "%d of %s (now %d)" % (n, selector, self.count(selector)))

    def open_account(self, button):
        self.click("Compte", ".rb-tab")
        self.click(button, ".rb-btn")

    def test_senders_domains_and_tracking_then_scheduled_sendings(self):
        self.sign_in()
        self.click("Nouvelle campagne")
        self.wait_text("Destinataires du message")

        # A sender: pending until its validation link is clicked.
        self.open_account("Expéditeurs")
        self.wait_text("Aucun expéditeur pour l'instant.")
        self.type_into(".acc-form input", "contact@%s" % DOMAIN)
        self.click("Ajouter")
        self.wait_text("En attente de validation")
        self.wait_text("Un e-mail de validation lui a été envoyé".replace("e-mail", "e\u2011mail"))
        control("/sandbox/senders/confirm", {"email": "contact@%s" % DOMAIN})
        self.click("Actualiser")
        self.wait_text("Validé")
        self.assertNotIn("En attente de validation", self.text())
        self.type_into(".acc-form input", "ventes@%s" % DOMAIN)
        self.click("Ajouter")
        self.wait_text("En attente de validation")
        self.screenshot("senders-fr")
        self.click("Fermer", ".dialog-foot button")

        # A domain: its records become valid once published and checked again. Beside it, one the
        # maker manages for the account, still being activated.
        control("/sandbox/domains/reserved", {"owner": "demo@rovure.example", "domain": "durand.ruvarivedo-mail.example",
                                              "ready": False, "expirationDate": "2027-12-31"})
        self.open_account("Domaines")
        self.wait_text("Géré par Rovure, en cours d'activation, expire le 31 déc. 2027")
        self.type_into(".acc-form input", " Atelier-Durand.FR. ")
        self.click("Ajouter un domaine")
        self.wait_text(DOMAIN)
        self.wait_count(".acc-checks .ko", 4)
        control("/sandbox/domains/publish", {"domain": DOMAIN, "records": ["SPF", "DKIM", "DMARC",
                                                                           "TRCK:stats.%s" % DOMAIN]})
        self.click("Vérifier")
        self.wait_text("Authentification de %s vérifiée à nouveau." % DOMAIN)
        self.wait_count(".acc-checks .ko", 1)  # the tracking is not set yet
        self.click("Tracking")
        self.wait_text("Tracking de %s" % DOMAIN)
        # A domain without tracking starts in files mode: the first choice is DNS.
        self.app.eval("main", "document.querySelector('.acc-choice input').click(); return null")
        self.wait_text("stats.%s. IN CNAME" % DOMAIN)
        self.screenshot("tracking-fr")
        self.click("Enregistrer")
        self.wait_text("vos liens personnalisés fonctionnent.")
        self.wait_count(".acc-checks .ko", 0)
        self.assertNotIn("Tracking de", self.text())
        self.screenshot("domains-fr")
        self.click("Fermer", ".dialog-foot button")

        # Scheduled sendings of the account, two of them cancelled at once; one leaves meanwhile.
        bearer = access_token(SANDBOX_URL)
        kept = schedule(bearer, "Portes ouvertes", "Venez nous voir samedi", 1200, 3 * 3600)
        schedule(bearer, "", "Rappel", 40, 26 * 3600)
        leaving = schedule(bearer, "Relance", "Dernier jour", 300, 25)
        self.open_account("Planifications")
        self.wait_count(".acc-scheduled tbody tr", 3)
        self.assertIn("(sans nom)", self.text())
        for n in (kept, leaving):
            self.app.eval("main", "document.querySelector('[aria-label=\"Sélectionner l\\'envoi %d\"]').click(); return null" % n)
        self.wait_text("Annuler la sélection (2)")
        self.screenshot("scheduled-fr")
        # The service no longer lists it once it has left.
        def left():
            req = urllib.request.Request(SANDBOX_URL + "/api/scheduled", headers={"Authorization": "Bearer " + bearer})
            return leaving not in [s["SendingId"] for s in json.loads(urllib.request.urlopen(req, timeout=10).read())]
        self.app.wait_for(left, "the sending %d to leave" % leaving, 60)
        self.click("Annuler la sélection (2)")
        self.wait_text("Annuler ces 2 envois planifiés (1\u202f500 e\u2011mails) ?")
        self.click("Annuler les envois")
        self.wait_text("Envoi %d : déjà parti ou déjà annulé." % leaving)
        # The notice of the cancellation came first; the bell's notifications keep both.
        self.assertIn("Envoi planifié annulé.", self.app.eval("main", "return JSON.stringify(localStorage)"))
        self.wait_count(".acc-scheduled tbody tr", 1)
        self.assertIn("Rappel", self.text())
        self.click("Fermer", ".dialog-foot button")

        # The same dialogs in English.
        self.sign_in_again_in_english()
        self.click("New campaign")
        self.wait_text("Message recipients")
        self.click("Account", ".rb-tab")
        self.click("Senders", ".rb-btn")
        self.wait_text("Waiting for validation")
        self.screenshot("senders-en")
        self.click("Close", ".dialog-foot button")
        self.click("Domains", ".rb-btn")
        self.wait_text(DOMAIN)
        self.wait_count(".acc-checks .ok", 4)
        self.screenshot("domains-en")
        self.click("Close", ".dialog-foot button")
        self.click("Schedules", ".rb-btn")
        self.wait_count(".acc-scheduled tbody tr", 1)
        self.wait_text("(no name)")
        self.screenshot("scheduled-en")
        self.click("Close", ".dialog-foot button")


if __name__ == "__main__":
    unittest.main()
