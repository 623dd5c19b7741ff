#!/usr/bin/env python3
"""End-to-end first steps in the real window against the sandbox, in French and English, at
1920x1080 and 1280x800: the network dialog of the sign-in screen checks the updates where the
application reads them (it edits settings, so only its buttons close it); the keyboard works again
once the editor window has closed, on a preview that names its recipient's empty merge field; the sending's confirmation counts
the mistyped addresses it takes. Keys are pressed for real, through XTest."""
import ctypes
import json
import os
import sqlite3
import sys
import unittest
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import campaign_e2e  # noqa: E402
import shell_e2e  # noqa: E402
from signed_in_app import SignedInApp  # noqa: E402
from sign_in_e2e import BROWSER, SANDBOX_PORT, start_window, stop_window  # noqa: E402

# A large screen, read by run_suites.py: the window shows at 1920x1080 maximised, then at 1280x800.
SCREEN = "1920x1080x24"
SANDBOX_URL = "http://127.0.0.1:%d" % SANDBOX_PORT
SENDER = "contact@boutique-exemple.fr"
EN = {
    campaign_e2e.SIGN_IN: "Sign in with my Rovure account",
    "Réseau et diagnostic": "Network and diagnosis",
    "Lancer le diagnostic": "Run the diagnosis",
    "Mises à jour": "Updates",
    "Nouvelle campagne": "New campaign",
    "Destinataires du message": "Message recipients",
    "Créer le message": "Create the message",
    "Prévisualiser": "Preview",
    "Filtres & envoi": "Filters & sending",
    "Envoyer à 3 destinataires": "Send to 3 recipients",
    "Envoyer la campagne ?": "Send the campaign?",
    "Annuler": "Cancel",
    "Continuer quand même": "Continue anyway",
    "Paramètres": "Settings",
    "Options": "Options",
    "Connexion": "Connection",
}


def control(path, body):
    req = urllib.request.Request(SANDBOX_URL + path, json.dumps(body).encode(), {"Content-Type": "application/json"})
    return urllib.request.urlopen(req, timeout=10).read()


class Keyboard:
    """Real key presses, where the X keyboard focus is (the pointer is first put over the main window)."""

    def __init__(self, test):
        try:
            self.xlib = ctypes.CDLL("libX11.so.6")
            self.xtst = ctypes.CDLL("libXtst.so.6")
        except OSError:
            test.fail("no libX11 / libXtst to press keys (scripts/install-deps installs them)")
        self.xlib.XOpenDisplay.restype = ctypes.c_void_p
        self.xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.xlib.XFlush.argtypes = [ctypes.c_void_p]
        self.xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.xlib.XStringToKeysym.restype = ctypes.c_ulong
        self.xlib.XStringToKeysym.argtypes = [ctypes.c_char_p]
        self.xlib.XKeysymToKeycode.restype = ctypes.c_ubyte
        self.xlib.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_ulong]
        self.dpy = self.xlib.XOpenDisplay(None)
        test.assertTrue(self.dpy)
        self.test = test

    def press(self, name):
        info = self.test.app.ok(op="window_info", label="main")
        self.xtst.XTestFakeMotionEvent(self.dpy, -1, int(info["pageX"] + 200), int(info["pageY"] + 200), 0)
        code = self.xlib.XKeysymToKeycode(self.dpy, self.xlib.XStringToKeysym(name.encode()))
        for down in (1, 0):
            self.xtst.XTestFakeKeyEvent(self.dpy, code, down, 0)
        self.xlib.XFlush(self.dpy)

    def close(self):
        self.xlib.XCloseDisplay(self.dpy)


class Walk:
    """What both walks share: the language's texts, the window's size, real keys."""
    lang = "fr"

    def tr(self, text):
        return EN.get(text, text) if self.lang == "en" else text

    def js(self, body):
        return self.app.eval("main", body)

    def wait_js(self, body, what, timeout=20):
        self.app.wait_for(lambda: self.js(body), what, timeout)

    def window_size(self, width, height):
        self.app.ok(op="resize", label="main", width=width, height=height)
        self.wait_js("return window.innerWidth <= %d && window.innerWidth > %d" % (width, width - 40),
                     "the window %dx%d" % (width, height))

    def press(self, name):
        keyboard = Keyboard(self)
        try:
            keyboard.press(name)
        finally:
            keyboard.close()


def diagnosis_rows(test):
    return test.js("return [...document.querySelectorAll('.rv-results li')].map(li => ({name: "
                   "li.querySelector('strong').textContent, url: li.querySelector('.rv-break').textContent, "
                   "ok: !!li.querySelector('.rv-ok')}))")


def assert_updates_line(test):
    """The diagnosis run: its updates line checked the manifest on the sandbox, and reached it."""
    test.click(test.tr("Lancer le diagnostic"))
    test.app.wait_for(lambda: len(diagnosis_rows(test)) == 5, "the five lines of the diagnosis", 40)
    name = test.tr("Mises à jour")
    test.assertEqual([r for r in diagnosis_rows(test) if r["name"] == name],
                     [{"name": name, "url": "http://127.0.0.1:%d/desktop/ruvarivedo/latest.json" % SANDBOX_PORT, "ok": True}])


class NetworkDialogAtSignIn(Walk, unittest.TestCase):
    screenshot = campaign_e2e.CampaignFlows.screenshot
    text = campaign_e2e.CampaignFlows.text
    wait_text = campaign_e2e.CampaignFlows.wait_text
    click = campaign_e2e.CampaignFlows.click
    try_click = campaign_e2e.CampaignFlows.try_click

    def setUp(self):
        start_window(self, "ruvarivedo-first-steps-e2e-", BROWSER, shell_e2e.TEST_TIMEOUT)

    def tearDown(self):
        stop_window(self)

    def test_the_diagnosis_checks_the_updates_where_the_application_reads_them(self):
        for lang in ("fr", "en"):
            self.lang = lang
            if lang == "en":
                self.js("localStorage.setItem('ruvarivedo.locale', 'en'); location.reload(); return null")
            self.wait_text(self.tr(campaign_e2e.SIGN_IN), 30)
            self.click(self.tr("Réseau et diagnostic"))
            assert_updates_line(self)
            self.screenshot("network-%s-1920" % lang)
            self.window_size(1280, 800)
            self.screenshot("network-%s-1280" % lang)
            self.click(self.tr("Annuler"), "button")
            self.wait_js("return !document.querySelector('.rv-dialog')", "the network dialog to close")
            self.app.ok(op="resize", label="main", width=1920, height=1080)


class AfterTheEditorAndBeforeSending(Walk, SignedInApp, unittest.TestCase):

    def switch_to_english(self):
        with sqlite3.connect(self.state) as db:
            db.execute("UPDATE users SET locale = 'en' WHERE email = 'demo@rovure.example'")
        self.click("Compte", ".rb-tab")
        self.click("Changer de compte")
        self.app.wait_for(lambda: "Welcome!" in self.text() or self.try_click("Ne pas enregistrer", "button"),
                          "the English home page", 40)
        self.lang = "en"

    def first_name(self):
        """The first-name column of a new campaign, named in the interface's language."""
        return "First name" if self.lang == "en" else "Prénom"

    def new_campaign(self, rows):
        self.click(self.tr("Nouvelle campagne"))
        self.wait_text(self.tr("Destinataires du message"))
        first = {c["label"]: c["id"] for c in self.doc_call("doc_info")["columns"]}[self.first_name()]
        self.doc_call("rows_insert", {"rows": [{"email": e, "values": [[first, n]]} for e, n in rows], "source": None})

    def test_escape_closes_the_preview_after_the_editor_which_names_the_empty_field(self):
        self.sign_in()
        empty = {
            "fr": "Pour ana@exemple.fr, ce champ de fusion est vide : {{Prénom}}. "
                  "Le message lui arrivera avec un blanc à sa place.",
            "en": "For ana@exemple.fr, this merge field is empty: {{First name}}. "
                  "The message will reach them with a blank in its place.",
        }
        for lang in ("fr", "en"):
            if lang == "en":
                self.switch_to_english()
            self.new_campaign([("ana@exemple.fr", ""), ("bob@exemple.fr", "Bob")])
            tag = "{{%s}}" % self.first_name()
            self.doc_call("message_set", {"message": {"fromEmail": SENDER, "fromName": "Boutique", "replyTo": None,
                                                      "subject": "Les nouveautés de printemps, " + tag, "html": ""}})
            self.click("Message", ".sn-item")
            self.click(self.tr("Créer le message"))
            self.app.wait_for(lambda: "editor" in self.app.ok(op="windows"), "the editor window")
            self.app.wait_for(lambda: self.app.eval("editor", "return document.readyState === 'complete' && "
                                                              "!!document.getElementById('body') && !!window.RuvarivedoDesktop"),
                              "the editor page", 30)
            self.editor_input("<p>Bonjour %s</p>" % tag)
            self.app.eval("editor", "document.getElementById('save').click(); return null")
            self.app.wait_for(lambda: "Bonjour " + tag in (self.doc_call("doc_info")["message"]["html"] or ""),
                              "the message saved from the editor")
            self.app.ok(op="close", label="editor")
            self.app.wait_for(lambda: "editor" not in self.app.ok(op="windows"), "the editor window to close")
            self.wait_js("return !document.querySelector('.editor-veil')", "the veil to go with the editor")

            self.click(self.tr("Prévisualiser"), ".rb-btn")
            self.wait_js("return !!document.querySelector('.preview-dialog .ph-number')", "the preview")
            self.app.wait_for(lambda: "Bonjour" in self.frame_html(), "the first recipient's message")
            bands = self.js("return [...document.querySelectorAll('.preview-dialog .banner.warn')].map(b => b.textContent)")
            self.assertEqual(bands, [empty[lang]])
            self.assertIn("ana@exemple.fr", self.js("return document.querySelector('.preview-head').innerText"))
            self.screenshot("preview-empty-field-%s-1920" % lang)
            self.window_size(1280, 800)
            self.screenshot("preview-empty-field-%s-1280" % lang)
            self.press("Escape")
            self.wait_js("return !document.querySelector('.preview-dialog')", "the preview to close on Escape")
            self.app.ok(op="resize", label="main", width=1920, height=1080)

    def test_the_options_diagnosis_checks_the_updates_where_the_application_reads_them(self):
        self.sign_in()
        for lang in ("fr", "en"):
            if lang == "en":
                self.switch_to_english()
            self.click(self.tr("Paramètres"), ".rb-tab")
            self.click(self.tr("Options"))
            self.click(self.tr("Connexion"), ".opt-tab")
            assert_updates_line(self)
            self.js("document.querySelector('.rv-results li:nth-child(4)').scrollIntoView({block: 'center'}); return null")
            self.screenshot("options-diagnosis-%s" % lang)
            self.click(self.tr("Annuler"))
            self.wait_js("return !document.querySelector('.opt-dialog')", "the options to close")

    def frame_html(self):
        return self.js("const f = document.querySelector('.preview-frame iframe'); const d = f && f.contentDocument;"
                       "return d && d.body ? d.body.innerHTML : ''")

    def test_the_banner_the_checklist_and_the_confirmation_count_the_mistyped_addresses_the_sending_takes(self):
        self.use_campaigns_folder()
        self.sign_in()
        control("/sandbox/credits", {"email": "demo@rovure.example", "credits": 100000, "dailyLimit": 100000})
        warning = {
            "fr": "2 adresses semblent mal tapées : elles partiront vers des domaines qui ne les reçoivent pas.",
            "en": "2 addresses seem mistyped: they will go to domains that do not take them.",
        }
        point = {
            "fr": "2 adresses semblent mal tapées : elles partiraient vers des domaines qui ne les reçoivent pas.",
            "en": "2 addresses seem mistyped: they would go to domains that do not take them.",
        }

        def banner_text():
            # Every point of the banner, the folded ones unfolded.
            return self.js("""const b = document.querySelector('.step-banner'); if (!b) return '';
                const more = b.querySelector('.sb-more'); if (more && more.textContent.startsWith('+')) more.click();
                return b.innerText""")
        for lang in ("fr", "en"):
            if lang == "en":
                self.switch_to_english()
            # Four addresses of mistyped domains: one invalid and one already sent stay behind. The
            # campaign is made through the core, then opened as a user opens a file.
            self.doc_call("doc_new")
            emails = ["ana@gmial.com", "bob@hotmial.com", "cy d@gmial.com", "dan@gmial.com", "eve@exemple.fr"]
            self.doc_call("rows_insert", {"rows": [{"email": e} for e in emails], "source": None})
            dan = [r["id"] for r in self.doc_call("view_rows", {"offset": 0, "limit": 10}) if r["email"] == "dan@gmial.com"]
            self.doc_call("rows_set_sent", {"target": {"kind": "ids", "ids": dan}, "sent": True})
            self.assertEqual(sum(d["count"] for d in self.doc_call("domains_typos")), 3)
            if lang == "fr":
                self.doc_call("api_sender_add", {"email": SENDER})
                control("/sandbox/senders/confirm", {"email": SENDER})
            self.doc_call("message_set", {"message": {
                "fromEmail": SENDER, "fromName": "Boutique Exemple", "replyTo": None, "subject": "Les soldes",
                "html": "<html><body><p>Bonjour, nos soldes commencent.</p>"
                        "<p><a href=\"#UNSUB#\">Se désabonner</a></p></body></html>"}})
            path = os.path.join(self.campaigns, "Soldes-%s.ruvarivedo" % lang)
            self.doc_call("doc_save_as", {"path": path})
            self.doc_call("doc_close")
            self.launch_with(path)
            self.wait_text(self.tr("Destinataires du message"), 60)
            self.app.wait_for(lambda: "mal tap" in banner_text() or "mistyped" in banner_text(), "the list's banner", 60)
            self.assertIn(point[lang], banner_text())
            self.screenshot("banner-typos-%s" % lang)
            self.click(self.tr("Checklist"), ".sn-item")
            self.wait_js("return !!document.querySelector('.cp-item[data-point=quality]')", "the list quality point", 60)
            self.assertIn(point[lang], self.js("return document.querySelector('.cp-item[data-point=quality]').innerText"))
            self.screenshot("checklist-typos-%s" % lang)
            self.click(self.tr("Filtres & envoi"), ".sn-item")
            self.wait_js("return (document.querySelector('.sp-big')?.textContent ?? '') === '3'", "3 recipients kept")
            self.click(self.tr("Envoyer à 3 destinataires"))

            def confirmation():
                if self.js("return !!document.querySelector('.dialog.ask')") and \
                        self.tr("Envoyer la campagne ?") in self.text():
                    return True
                self.try_click(self.tr("Continuer quand même"), "button")
                return False
            self.app.wait_for(confirmation, "the confirmation", 90)
            self.assertIn(warning[lang], self.js("return document.querySelector('.dialog.ask').innerText"))
            self.screenshot("confirmation-typos-%s" % lang)
            self.click(self.tr("Annuler"), ".dialog.ask button")
            self.wait_js("return !document.querySelector('.dialog.ask')", "the confirmation to close")


if __name__ == "__main__":
    unittest.main()
