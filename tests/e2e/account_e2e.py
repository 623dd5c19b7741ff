#!/usr/bin/env python3
"""End-to-end account dialogs: the real window signed in to the sandbox service adds a sender
(pending, then validated once its link is clicked), adds a sending domain and checks it again
until its records are valid, sets its tracking, and cancels two scheduled sendings at once, one
of which had already gone. Screenshots of the dialogs in French and in English.
Needs the page's built-in service addresses (sandbox on 127.0.0.1:47900, sign-in port 47821)."""
import base64
import datetime
import hashlib
import json
import os
import secrets
import sqlite3
import sys
import time
import unittest
import urllib.error
import urllib.parse
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import campaign_e2e  # noqa: E402  (a module import: its test case is not collected twice)
from signed_in_app import SignedInApp  # noqa: E402
from sign_in_e2e import SANDBOX_PORT  # noqa: E402

SANDBOX_URL = "http://127.0.0.1:%d" % SANDBOX_PORT
DOMAIN = "atelier-durand.fr"


def control(path, body):
    req = urllib.request.Request(SANDBOX_URL + path, json.dumps(body).encode(), {"Content-Type": "application/json"})
    return urllib.request.urlopen(req, timeout=10).read()


class NoRedirect(urllib.request.HTTPRedirectHandler):
    def redirect_request(self, *a, **k):
        return None


def token():
    """An access token of the demo account, as another client of the API (the web application) holds one."""
    verifier = secrets.token_urlsafe(32)
    challenge = base64.urlsafe_b64encode(hashlib.sha256(verifier.encode()).digest()).rstrip(b"=").decode()
    redirect = "http://127.0.0.1:9/callback"
    q = urllib.parse.urlencode({"client_id": "ruvarivedo-desktop", "response_type": "code", "redirect_uri": redirect,
                                "state": "s", "code_challenge": challenge, "code_challenge_method": "S256",
                                "scope": "openid email ruvarivedo.api"})
    try:
        urllib.request.build_opener(NoRedirect).open(SANDBOX_URL + "/authorize?" + q, timeout=10)
        raise AssertionError("the sign-in did not redirect")
    except urllib.error.HTTPError as e:
        code = urllib.parse.parse_qs(urllib.parse.urlparse(e.headers["Location"]).query)["code"][0]
    form = urllib.parse.urlencode({"grant_type": "authorization_code", "client_id": "ruvarivedo-desktop", "code": code,
                                   "redirect_uri": redirect, "code_verifier": verifier}).encode()
    return json.loads(urllib.request.urlopen(SANDBOX_URL + "/token", form, timeout=10).read())["access_token"]


def schedule(bearer, campaign, subject, mails, seconds):
    """A sending scheduled on the server in `seconds`; its number."""
    at = (datetime.datetime.now(datetime.timezone.utc) + datetime.timedelta(seconds=seconds)).strftime("%Y-%m-%dT%H:%M:%SZ")
    body = {"Recipients": [{"Email": "r%d@exemple.fr" % i} for i in range(mails)],
            "Message": {"Subject": subject, "From": "contact@%s" % DOMAIN, "Html": "<p>Bonjour</p>"},
            "Options": {"CampaignName": campaign, "ScheduledDateTime": at}}
    req = urllib.request.Request(SANDBOX_URL + "/api/send", json.dumps(body).encode(),
                                 {"Content-Type": "application/json", "Authorization": "Bearer " + bearer})
    return json.loads(urllib.request.urlopen(req, timeout=10).read())["SendingId"]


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
        bearer = token()
        kept = schedule(bearer, "Portes ouvertes", "Venez nous voir samedi", 1200, 3 * 3600)
        schedule(bearer, "", "Rappel", 40, 26 * 3600)
        leaving_at = time.time() + 25
        leaving = schedule(bearer, "Relance", "Dernier jour", 300, 25)
        self.open_account("Planifications")
        self.wait_count(".acc-scheduled tbody tr", 3)
        self.assertIn("(sans nom)", self.text())
        for n in (kept, leaving):
            self.app.eval("main", "document.querySelector('[aria-label=\"Sélectionner l\\'envoi %d\"]').click(); return null" % n)
        self.wait_text("Annuler la sélection (2)")
        self.screenshot("scheduled-fr")
        time.sleep(max(0, leaving_at + 2 - time.time()))  # it has left by now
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
        with sqlite3.connect(self.state) as db:
            db.execute("UPDATE users SET locale = 'en' WHERE email = 'demo@rovure.example'")
        self.click("Compte", ".rb-tab")
        self.click("Changer de compte")
        self.wait_text("Welcome!", 40)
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
