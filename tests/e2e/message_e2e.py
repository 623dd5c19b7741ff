#!/usr/bin/env python3
"""End-to-end message step in the real window signed in to the sandbox, as a new user would: the
sender added and chosen, the name and subject typed, a merge function defined with its live count,
the message written and saved in the sandbox's editor and shown in the frame, two attachments
dropped then one file per recipient, an expiry and UTM parameters, and the preview of the third
recipient with its tags filled; screenshots of the page and of the preview in French and English."""
import ctypes
import json
import os
import sys
import time
import unittest
import urllib.parse
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import campaign_e2e  # noqa: E402
from signed_in_app import SignedInApp  # noqa: E402
from sign_in_e2e import SANDBOX_PORT  # noqa: E402

SANDBOX_URL = "http://127.0.0.1:%d" % SANDBOX_PORT
SENDER = "contact@boutique-exemple.fr"
PDF = b"%PDF-1.4\n1 0 obj\n<<>>\nendobj\n"


def control(path, body):
    req = urllib.request.Request(SANDBOX_URL + path, json.dumps(body).encode(), {"Content-Type": "application/json"})
    return urllib.request.urlopen(req, timeout=10).read()


class Pointer:
    """Drags files from the test hook's drag source onto the main window, through XTest."""

    def __init__(self, test):
        try:
            self.xlib = ctypes.CDLL("libX11.so.6")
            self.xtst = ctypes.CDLL("libXtst.so.6")
        except OSError:
            test.fail("no libX11 / libXtst to move the pointer (scripts/install-deps installs them)")
        self.xlib.XOpenDisplay.restype = ctypes.c_void_p
        self.xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.xlib.XFlush.argtypes = [ctypes.c_void_p]
        self.xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_ulong]
        self.xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.dpy = self.xlib.XOpenDisplay(None)
        test.assertTrue(self.dpy)

    def move(self, x, y):
        self.xtst.XTestFakeMotionEvent(self.dpy, -1, x, y, 0)
        self.xlib.XFlush(self.dpy)
        time.sleep(0.05)

    def drop(self, app, paths):
        app.ok(op="drag_source", uris=["file://" + urllib.parse.quote(p) for p in paths], x=0, y=0)
        time.sleep(0.5)
        self.move(40, 40)
        self.xtst.XTestFakeButtonEvent(self.dpy, 1, True, 0)
        self.xlib.XFlush(self.dpy)
        for step in range(1, 30):
            self.move(40 + step * 20, 40 + step * 12)
        time.sleep(0.3)
        self.move(640, 400)
        self.xtst.XTestFakeButtonEvent(self.dpy, 1, False, 0)
        self.xlib.XFlush(self.dpy)

    def click(self, x, y):
        """A press and release of the real button at (x, y) of the screen."""
        self.move(x, y)
        for down in (True, False):
            self.xtst.XTestFakeButtonEvent(self.dpy, 1, down, 0)
            self.xlib.XFlush(self.dpy)

    def close(self):
        self.xlib.XCloseDisplay(self.dpy)


class MessageStep(SignedInApp, unittest.TestCase):
    # ---- driving the page

    def blur(self, selector):
        self.js("document.querySelector(%s).blur(); return null" % json.dumps(selector))

    def frame_html(self, selector):
        return self.js("const f = document.querySelector(%s); const d = f && f.contentDocument;"
                       "return d && d.body ? d.body.innerHTML : ''" % json.dumps(selector))

    def message(self):
        return self.doc_call("doc_info")["message"]

    def write_files(self, names):
        paths = []
        for name in names:
            path = os.path.join(self.folder, name)
            with open(path, "wb") as f:
                f.write(PDF)
            paths.append(path)
        return paths

    # ---- the step

    def test_message_written_checked_and_previewed_as_a_new_user_would(self):
        self.wait_text(campaign_e2e.SIGN_IN)
        self.use_campaigns_folder()
        self.sign_in()
        self.click("Nouvelle campagne")
        self.wait_text("Destinataires du message")
        columns = {c["label"]: c["id"] for c in self.doc_call("doc_info")["columns"]}
        first = columns["Prénom"]
        rows = [("ana@exemple.fr", "Ana"), ("bob@exemple.fr", "Bob"), ("zoe@exemple.fr", "Zoé")]
        self.doc_call("rows_insert", {"rows": [{"email": e, "values": [[first, n]]} for e, n in rows], "source": None})
        self.click("Message", ".sn-item")
        self.wait_text("Pas encore de message")

        # The sender: added to the account, confirmed from its mailbox, then chosen.
        self.click("Gérer…")
        self.wait_text("Expéditeurs")
        self.set_value(".dialog input[type=email]", SENDER)
        self.click("Ajouter")
        self.wait_text(SENDER)
        control("/sandbox/senders/confirm", {"email": SENDER})
        self.click("Fermer", ".dialog-foot button")
        self.wait_js("return [...document.querySelectorAll('#mp-from option')].some(o => o.value === %s && !o.disabled)"
                     % json.dumps(SENDER), "the validated sender among the choices")
        self.set_value("#mp-from", SENDER)
        self.set_value("#mp-name", "Boutique Exemple")
        self.blur("#mp-name")

        # The subject, with a field inserted from its menu; saved 400 ms after the last key.
        # The step banner may redraw the page while the menu is open, which loses the insertion: the
        # text is typed again and the field inserted again until it shows (each try starts afresh).
        def inserted():
            self.set_value(".merge-input input", "Bonjour ")
            self.js("const i = document.querySelector('.merge-input input'); i.setSelectionRange(8, 8); return null")
            self.click("Insérer un champ de personnalisation")
            self.click("Prénom", ".pm-item")
            deadline = time.time() + 3
            while time.time() < deadline:
                if self.js("return document.querySelector('.merge-input input').value") == "Bonjour {{Prénom}}":
                    return True
                time.sleep(0.1)
            return False

        self.app.wait_for(inserted, "the field inserted (now %r)"
                          % self.js("return document.querySelector('.merge-input input').value"), 60)
        self.app.wait_for(lambda: self.message()["subject"] == "Bonjour {{Prénom}}", "the subject saved")
        self.assertEqual((self.message()["fromEmail"], self.message()["fromName"]), (SENDER, "Boutique Exemple"))

        # A merge function, with the live count of its condition.
        self.click("Insérer un champ de personnalisation")
        self.click("Gérer mes fonctions…", ".pm-item")
        self.wait_text("Fonctions de personnalisation")
        self.click("Créer une fonction")
        self.set_value(".fe-name-row input", "Politesse")
        self.wait_text("Sans contrainte, la condition est toujours remplie.")
        self.click("Ajouter une contrainte")
        self.set_value(".constraint select[aria-label=Champ]", "c%d" % first)
        self.set_value(".constraint select[aria-label=Opérateur]", "equals")
        self.set_value(".constraint-value", "Zoé")
        self.wait_text("1 destinataire remplit la condition.")
        self.set_value("textarea[aria-label='Si elle est remplie :']", "Chère {{Prénom}}")
        self.set_value("textarea[aria-label='Sinon :']", "Bonjour {{Prénom}}")
        self.screenshot("functions-fr")
        self.click("Enregistrer", ".functions-editor .dialog-foot button")
        self.wait_text("1 fonction enregistrée dans la campagne.")
        self.assertEqual(self.doc_call("functions_get")[0]["name"], "Politesse")

        # The message, written in the sandbox's editor: the page is veiled meanwhile.
        self.click("Créer le message")
        self.app.wait_for(lambda: "editor" in self.app.ok(op="windows"), "the editor window")
        self.app.wait_for(lambda: self.app.eval("editor", "return document.readyState === 'complete' && "
                                                          "!!document.getElementById('body') && !!window.RuvarivedoDesktop"),
                          "the editor page", 30)
        self.assertTrue(self.js("return !!document.querySelector('.editor-veil')"))
        body = ('<p>{{Politesse}}, voici nos nouveautés.</p><p><a href="https://boutique-exemple.fr/printemps">'
                'Voir la collection</a></p><p><a href="{{UNSUB_LINK}}">Se désabonner</a></p>')
        self.editor_input(body)
        self.app.eval("editor", "document.getElementById('save').click(); return null")
        self.wait_text("Message mis à jour depuis l'éditeur")
        self.app.ok(op="close", label="editor")
        self.wait_js("return !document.querySelector('.editor-veil')", "the veil to go with the editor")
        self.app.wait_for(lambda: "Voir la collection" in self.frame_html(".mp-frame iframe"), "the message in the frame")
        self.assertEqual(self.message()["subject"], "Bonjour {{Prénom}}")
        links = self.js("""const d = document.querySelector('.mp-frame iframe').contentDocument;
            return [...d.querySelectorAll('a')].map(a => [a.getAttribute('href'), a.getAttribute('data-cor-href')])""")
        self.assertEqual(links, [["javascript:void(0)", "https://boutique-exemple.fr/printemps"],
                                 ["javascript:void(0)", "{{UNSUB_LINK}}"]])
        # A click on a link opens the bubble instead of following it.
        self.js("""const f = document.querySelector('.mp-frame iframe'); const r = f.getBoundingClientRect();
            const a = f.contentDocument.querySelector('a').getBoundingClientRect();
            document.querySelector('.mp-frame .frame-layer').dispatchEvent(new MouseEvent('click',
                {bubbles: true, clientX: r.left + a.left + 3, clientY: r.top + a.top + 3})); return null""")
        self.wait_text("Lien « Voir la collection »")
        self.assertIn("Ouvrir dans le navigateur", self.text())
        self.key("Escape")
        self.wait_js("return !document.querySelector('.link-bubble')", "the bubble to close")

        # Two attachments dropped on the window, then one file per recipient found from a dropped one.
        self.click("Pièces jointes")
        self.wait_text("Glissez vos fichiers ici, ou")
        pointer = Pointer(self)
        try:
            pointer.drop(self.app, self.write_files(["Catalogue printemps.pdf", "Tarifs.pdf"]))
            self.wait_js("return document.querySelectorAll('.att-table .att-name').length === 2", "two attachments")
            self.assertEqual(sorted(a["fileName"] for a in self.doc_call("attachments_list")["attachments"]),
                             ["Catalogue printemps.pdf", "Tarifs.pdf"])
            for name in ("Catalogue printemps.pdf", "Tarifs.pdf"):
                self.click("Retirer %s" % name)
                self.wait_js("return ![...document.querySelectorAll('.att-name')].some(n => n.textContent === %s)"
                             % json.dumps(name), "the attachment removed")
            self.click("Un fichier par destinataire", "label")
            self.wait_text("Glissez un des fichiers ici, ou")
            invoices = os.path.join(self.folder, "Factures")
            os.makedirs(invoices)
            for name in ("Ana.pdf", "Bob.pdf", "Zoé.pdf"):
                with open(os.path.join(invoices, name), "wb") as f:
                    f.write(PDF)
            pointer.drop(self.app, [os.path.join(invoices, "Ana.pdf")])
        finally:
            pointer.close()
        self.wait_text("Les 3 fichiers sont trouvés : chaque destinataire a le sien.")
        self.assertEqual(self.js("return document.querySelector('.att-section input.mono').value"),
                         os.path.join(invoices, "{{Prénom}}.pdf"))
        self.screenshot("attachments-fr")
        self.click("Fermer", ".attachments-dialog .dialog-foot button")
        self.wait_text("Un fichier par destinataire : {{Prénom}}.pdf")
        self.wait_text("3 fichiers trouvés")

        # An expiry ten days after sending and UTM parameters on the links.
        self.click("Options")
        self.wait_text("Date d'expiration")
        self.js("[...document.querySelectorAll('.options-dialog input[name=expiry]')][2].click(); return null")
        self.set_value(".options-dialog input[aria-label='Nombre de jours']", "10")
        self.blur(".options-dialog input[aria-label='Nombre de jours']")
        self.click("Ajouter les paramètres UTM aux liens", "label")
        self.set_value(".opt-utm .opt-row:nth-child(3) input", "printemps")
        self.screenshot("options-fr")
        self.click("Enregistrer", ".options-dialog .dialog-foot button")
        self.wait_text("Options du message enregistrées.")
        options = self.doc_call("message_options_get")["options"]
        self.assertEqual(options["expiresAfterDays"], 10)
        self.assertEqual(options["utm"]["enabled"], True)
        self.assertEqual(options["utm"]["campaign"], "printemps")
        self.screenshot("message-fr")

        # The preview of the third recipient, its tags and function filled, its own file listed.
        self.preview_third()
        self.screenshot("preview-fr")
        self.key("Escape")
        self.wait_js("return !document.querySelector('.preview-dialog')", "the preview to close")

        # The same in English, the campaign saved first.
        self.save_and_reopen_in_english("Printemps")
        self.click("Message", ".sn-item")
        self.wait_text("Message subject:")
        self.app.wait_for(lambda: "Voir la collection" in self.frame_html(".mp-frame iframe"), "the message in the frame")
        self.wait_text("One file per recipient: {{Prénom}}.pdf")
        self.screenshot("message-en")
        self.click("Preview", ".rb-btn")
        self.wait_js("return !!document.querySelector('.ph-number')", "the preview in English")
        self.set_value(".ph-number", "3")
        self.js("document.querySelector('.ph-number').dispatchEvent(new KeyboardEvent('keydown', {key: 'Enter', bubbles: true}));"
                "return null")
        self.app.wait_for(lambda: "Chère Zoé" in self.frame_html(".preview-frame iframe"), "the third recipient in English")
        self.screenshot("preview-en")

    def preview_third(self):
        self.click("Prévisualiser", ".rb-btn")
        self.wait_text("Aperçu du message")
        self.app.wait_for(lambda: "Bonjour Ana" in self.frame_html(".preview-frame iframe"), "the first recipient")
        self.set_value(".ph-number", "3")
        self.js("document.querySelector('.ph-number').dispatchEvent(new KeyboardEvent('keydown', {key: 'Enter', bubbles: true}));"
                "return null")
        self.app.wait_for(lambda: "Chère Zoé" in self.frame_html(".preview-frame iframe"), "the third recipient")
        text = self.text()
        self.assertIn("zoe@exemple.fr", text)
        self.assertIn("Bonjour Zoé", text)  # the subject
        self.assertIn("Boutique Exemple <%s>" % SENDER, text)
        self.assertIn("Zoé.pdf", text)
        self.assertEqual(self.js("return document.querySelector('.ph-number').value"), "3")
        html = self.frame_html(".preview-frame iframe")
        self.assertIn("utm_campaign=printemps", html)
        self.assertNotIn("{{Politesse}}", html)


if __name__ == "__main__":
    unittest.main()
