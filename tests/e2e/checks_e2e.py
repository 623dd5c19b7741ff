#!/usr/bin/env python3
"""End-to-end checks step in the real window signed in to the sandbox, as a new user would: a
campaign of five recipients (one address mistyped) whose message is written in the sandbox's
editor but has no sender yet; the checklist lists its points, "Montre-moi" leads to the sender
field, the sender chosen there puts the point in order, and "Voir la liste" shows the invalid
address; the antispam analysis scores the message, and an analysis carrying a script, an image
and links is shown cleaned, its domains link opening the sending domains dialog. Screenshots of
both pages in French and English."""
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
ROWS = ["ana@exemple.fr", "bob@exemple.fr", "chloe@exemple.fr", "zoe@exemple.fr", "pas-une-adresse"]
BODY = ('<p>Bonjour {{Prénom}}, la livraison est gratuit pour vous cette semaine.</p>'
        '<p><a href="{{UNSUB_LINK}}">Se désabonner</a></p>')


def control(path, body):
    req = urllib.request.Request(SANDBOX_URL + path, json.dumps(body).encode(), {"Content-Type": "application/json"})
    return urllib.request.urlopen(req, timeout=10).read()


class ChecksStep(SignedInApp, unittest.TestCase):
    # ---- driving the page

    def point(self, pid):
        """The shown point of that identifier: its status class, its text and its buttons."""
        return self.js("""
            const li = document.querySelector('.cp-item[data-point=%s]');
            if (!li) return null;
            return {status: [...li.classList].find(c => c.startsWith('cp-') && c !== 'cp-item').slice(3),
                    text: li.innerText, buttons: [...li.querySelectorAll('.cp-actions button')].map(b => b.textContent)};"""
                       % json.dumps(pid))

    def click_in_point(self, pid, label):
        self.assertTrue(self.js("""
            const b = [...document.querySelectorAll('.cp-item[data-point=%s] .cp-actions button')]
                .find(b => b.textContent === %s);
            if (!b) return false;
            b.click();
            return true;""" % (json.dumps(pid), json.dumps(label))), (pid, label, self.point(pid)))

    def page(self, label):
        self.click(label, ".sn-item")

    # ---- the campaign

    def prepare_campaign(self):
        """Five recipients and a message written in the editor, with a subject but no sender."""
        self.wait_text(campaign_e2e.SIGN_IN)
        self.use_campaigns_folder()
        self.sign_in()
        self.click("Nouvelle campagne")
        self.wait_text("Destinataires du message")
        first = {c["label"]: c["id"] for c in self.doc_call("doc_info")["columns"]}["Prénom"]
        self.doc_call("rows_insert", {"rows": [{"email": e, "values": [[first, e.split("@")[0].capitalize()]]} for e in ROWS],
                                      "source": None})
        self.doc_call("api_sender_add", {"email": SENDER})
        control("/sandbox/senders/confirm", {"email": SENDER})

        self.page("Message")
        self.wait_text("Pas encore de message")
        self.set_value(".merge-input input", "Nos nouveautés de printemps")
        self.app.wait_for(lambda: self.doc_call("doc_info")["message"].get("subject") == "Nos nouveautés de printemps",
                          "the subject saved")
        self.click("Créer le message")
        self.app.wait_for(lambda: "editor" in self.app.ok(op="windows"), "the editor window")
        self.app.wait_for(lambda: self.app.eval("editor", "return document.readyState === 'complete' && "
                                                          "!!document.getElementById('body') && !!window.RuvarivedoDesktop"),
                          "the editor page", 30)
        self.editor_input(BODY)
        self.app.eval("editor", "document.getElementById('save').click(); return null")
        self.wait_text("Message mis à jour depuis l'éditeur")
        self.app.ok(op="close", label="editor")
        self.wait_js("return !document.querySelector('.editor-veil')", "the veil to go with the editor")

    def switch_to_english(self):
        self.save_and_reopen_in_english("Printemps")

    # ---- the step

    def test_checklist_points_shown_and_one_fixed_through_its_action(self):
        self.prepare_campaign()

        # The message page's banner already names the missing sender.
        self.wait_js("return !!document.querySelector('.step-banner')", "the step banner of the message page")
        self.assertIn("Aucune adresse d'expéditeur", self.js("return document.querySelector('.step-banner').innerText"))
        self.screenshot("step-banner-fr")

        self.page("Checklist")
        self.wait_js("return !!document.querySelector('.cp-summary-line')", "the checklist result", 40)
        groups = self.js("return [...document.querySelectorAll('.cp-group h3')].map(h => h.textContent)")
        self.assertEqual(groups[:3], ["Destinataires", "Expéditeur et objet", "Message"])
        sender = self.point("sender")
        self.assertEqual(sender["status"], "error")
        self.assertIn("Aucune adresse d'expéditeur", sender["text"])
        self.assertEqual(sender["buttons"], ["Montre-moi"])  # the fix leads to the same page
        quality = self.point("quality")
        self.assertEqual(quality["buttons"], ["Montre-moi", "Voir la liste"])
        self.assertEqual(self.point("recipients")["status"], "ok")
        self.assertIn("problème bloquant", self.text())
        self.screenshot("checklist-fr")

        # "Montre-moi" leads to the sender field, highlighted and focused; the sender is chosen there.
        self.click_in_point("sender", "Montre-moi")
        self.wait_js("return document.querySelector('#mp-from')?.classList.contains('show-me')", "the sender field shown")
        self.wait_js("return document.activeElement && document.activeElement.id === 'mp-from'", "the sender field focused")
        self.wait_js("return [...document.querySelectorAll('#mp-from option')].some(o => o.value === %s && !o.disabled)"
                     % json.dumps(SENDER), "the validated sender among the choices")
        self.set_value("#mp-from", SENDER)
        self.app.wait_for(lambda: self.doc_call("doc_info")["message"].get("fromEmail") == SENDER, "the sender saved")

        self.page("Checklist")
        self.app.wait_for(lambda: (self.point("sender") or {}).get("status") == "ok", "the sender point in order", 40)
        self.assertIn(SENDER, self.point("sender")["text"])

        # "Voir la liste" shows the invalid address alone.
        self.click_in_point("quality", "Voir la liste")
        self.wait_text("Destinataires du message")
        self.app.wait_for(lambda: self.doc_call("doc_info")["view"]["state"] == "invalid", "the invalid view")
        self.wait_text("pas-une-adresse")
        self.assertNotIn("ana@exemple.fr", self.text())

        # The sender named since the last run of the checklist: one point fewer before the sending.
        message = dict(self.doc_call("doc_info")["message"])
        message["fromName"] = "Boutique Exemple"
        self.doc_call("message_set", {"message": message})
        badge = lambda: self.js("return [...document.querySelectorAll('.sn-item')].find(i => i.textContent.startsWith('Checklist'))"
                                "?.querySelector('.badge')?.textContent ?? ''")

        # Before a sending the same checks come first: warnings only, so the sending may go on.
        self.page("Filtres & envoi")
        self.app.wait_for(lambda: self.js("""const b = [...document.querySelectorAll('button.btn-primary')]
            .find(b => b.textContent.startsWith('Envoyer à ') && !b.disabled); if (!b) return false; b.click(); return true;"""),
            "the send button")
        self.wait_js("return !!document.querySelector('.presend-dialog')", "the checks before sending", 40)
        self.assertEqual(self.js("return [...document.querySelectorAll('.presend-dialog .dialog-foot button')].map(b => b.textContent)"),
                         ["Annuler", "Continuer quand même"])
        self.wait_js("return document.activeElement && document.activeElement.textContent === 'Annuler'",
                     "the safe choice focused")
        shown = self.js("return [...document.querySelectorAll('.presend-dialog .cp-item')].map(li => li.dataset.point)")
        self.assertNotIn("sender_name", shown)  # named since
        self.assertNotIn("sender", shown)  # in order now
        # The checklist's badge counts what these checks found, not the checklist's last run.
        found = self.js("return document.querySelectorAll('.presend-dialog .cp-error, .presend-dialog .cp-warn').length")
        self.app.wait_for(lambda: badge() == ("%d point à voir" if found == 1 else "%d points à voir") % found,
                          "the checklist's badge at %d" % found)
        self.assertNotIn("recipients", shown)
        self.screenshot("presend-fr")
        self.click("Annuler", ".presend-dialog button")
        self.wait_js("return !document.querySelector('.presend-dialog')", "the dialog closed")
        self.assertEqual(self.doc_call("doc_info")["counts"]["total"], 5)

        self.switch_to_english()
        self.page("Checklist")
        self.wait_js("return !!document.querySelector('.cp-summary-line')", "the checklist in English", 40)
        self.wait_text("Check again")
        self.screenshot("checklist-en")

    def test_antispam_analysis_scored_then_an_analysis_shown_cleaned(self):
        self.prepare_campaign()
        self.set_value("#mp-from", SENDER)
        self.app.wait_for(lambda: self.doc_call("doc_info")["message"].get("fromEmail") == SENDER, "the sender saved")

        self.page("Analyse antispam")
        self.wait_js("return !!document.querySelector('.as-score')", "the analysis", 40)
        self.assertIn("Score 3,1", self.text())
        self.assertIn("/ seuil 5", self.text())
        self.assertIn("Quelques points à surveiller.", self.text())
        self.assertIn("SPAM_WORDS", self.text())
        self.assertEqual(self.js("return document.querySelector('.as-meter > div').style.width"), "62%")
        self.screenshot("antispam-fr")

        # An analysis whose descriptions carry what must not be drawn.
        control("/sandbox/refusals", {"path": "/desktop/antispam", "status": 200, "body": {
            "score": 7.44, "threshold": 5, "status": "fail", "rules": [
                {"code": "DKIM_NONE", "note": 4.2, "description":
                    '<p onclick="alert(1)">Signez vos envois depuis <a href="#domains">vos domaines</a>'
                    '<script>document.title = "pris"</script><img src="x" onerror="document.title=\'pris\'">.</p>'},
                {"code": "LINK_JS", "note": 3.24, "description": '<a href="javascript:document.title=\'pris\'">lien</a>'},
                {"code": "HTML_ONLY", "note": 0, "description": ""}]}})
        self.click("Relancer le test")
        self.wait_text("Score 7,4")
        self.assertIn("Risque spam élevé", self.text())
        self.screenshot("antispam-rules-fr")
        self.assertEqual(self.js("return document.querySelector('.as-meter > div').style.width"), "100%")
        rules = self.js("return document.querySelector('.as-rules tbody').innerHTML")
        for gone in ("<script", "<img", "onclick", "javascript:", "onerror"):
            self.assertNotIn(gone, rules)
        self.assertEqual(self.js("return [...document.querySelectorAll('.as-rules a')].map(a => a.getAttribute('href'))"),
                         ["#domains", None])
        self.assertEqual(self.js("return document.querySelectorAll('.as-rules tr:last-child td:last-child div').length"), 2)
        self.js("[...document.querySelectorAll('.as-rules a')][1].click(); return null")
        self.assertNotEqual(self.js("return document.title"), "pris")
        self.js("document.querySelector('.as-rules a[href=\"#domains\"]').click(); return null")
        self.wait_js("return !!document.querySelector('.dialog[role=dialog]')", "the sending domains dialog")
        self.assertNotEqual(self.js("return document.title"), "pris")
        # Escape closes the dialog once it listens for keys, which can be a moment after it shows.
        def escape_closes():
            if not self.js("return !!document.querySelector('.dialog[role=dialog]')"):
                return True
            self.key("Escape")
            return False
        self.app.wait_for(escape_closes, "Escape to close the sending domains dialog")

        # A refusal of the service is shown in the banner, with the way to the message page.
        control("/sandbox/refusals", {"path": "/desktop/antispam", "status": 400, "body": {"Reason": "INVALID_SENDER"}})
        self.wait_js("return !document.querySelector('.dialog[role=dialog]')", "the dialog closed")
        self.click("Relancer le test")
        self.wait_text("Analyse impossible : l'adresse de l'expéditeur est invalide.")
        self.assertIn("Score 7,4", self.text())  # the last result stays
        self.click("Page Message", ".as-error button")
        self.wait_js("return !!document.querySelector('#mp-from')", "the message page")

        self.switch_to_english()
        self.page("Spam analysis")
        self.wait_js("return !!document.querySelector('.as-score')", "the analysis in English", 40)
        self.wait_text("A few things to watch.")
        self.screenshot("antispam-en")


if __name__ == "__main__":
    unittest.main()
