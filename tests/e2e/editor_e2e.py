#!/usr/bin/env python3
"""End-to-end editor window: the real windows against the sandbox's editor. The editor opens on
the waiting page, then on the editor's session page; what is typed there marks the editor dirty,
closing unsaved work asks first, a save lands in the campaign it was opened for, and a page of
another origin in the editor window gets no bridge."""
import json
import os
import sqlite3
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import shell_e2e  # noqa: E402
from message_e2e import Pointer  # noqa: E402
from sign_in_e2e import SANDBOX_PORT, SIGN_IN_PORT, start_window, stop_window  # noqa: E402

EDITOR_URL = "http://127.0.0.1:%d/editor" % SANDBOX_PORT
EDITOR_ORIGIN = "http://127.0.0.1:%d" % SANDBOX_PORT
CONFIG = {"issuerUrl": "http://127.0.0.1:%d" % SANDBOX_PORT, "clientId": "ruvarivedo-desktop", "redirectPort": SIGN_IN_PORT}

# Fetches sign-in addresses like a browser tab; notes every other address it is asked to show, in
# opened.txt beside it.
BROWSER = """#!/usr/bin/env python3
import os, sys, urllib.request
url = sys.argv[1]
if "/authorize" in url:
    if os.fork() == 0:
        urllib.request.urlopen(url, timeout=20).read()
else:
    with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "opened.txt"), "a") as f:
        f.write(url + "\\n")
"""


class EditorWindow(unittest.TestCase):
    def setUp(self):
        start_window(self, "ruvarivedo-editor-e2e-", BROWSER, shell_e2e.TEST_TIMEOUT * 2)
        self.opened = os.path.join(self.folder, "opened.txt")

    def tearDown(self):
        stop_window(self)

    # ---------------------------------------------------------------- helpers

    def doc(self, cmd, args=None):
        r = self.app.invoke("main", "doc_call", {"cmd": cmd, "args": args or {}, "apiUrl": "http://127.0.0.1:%d/api" % SANDBOX_PORT})
        self.assertIn("ok", r, (cmd, r))
        return r["ok"]

    def opened_urls(self):
        if not os.path.exists(self.opened):
            return ""
        with open(self.opened) as f:
            return f.read()

    def events(self):
        return self.app.eval("main", "return window.__editorEvents || []")

    def info(self, label):
        return self.app.ok(op="window_info", label=label)

    def open_editor(self):
        init = self.doc("editor_init")
        self.assertEqual(self.app.invoke("main", "editor_open", {"editorUrl": EDITOR_URL, "init": init,
                                                                 "title": "Éditeur : Essai – Ruvarivedo"}), {"ok": None})
        # A new web view's first page can take long on a loaded machine: these are waits for a state.
        self.app.wait_for(lambda: self.info("editor")["uri"].startswith(EDITOR_ORIGIN + "/desktop/editor/s/"),
                          "the editor's session page", 60)
        self.app.wait_for(lambda: self.app.eval("editor", "return document.readyState === 'complete' && "
                                                          "!!document.getElementById('body')"), "the editor page", 60)

    def type_in_editor(self, subject, body):
        self.app.eval("editor", """
            const s = document.getElementById('subject'); s.value = %s; s.dispatchEvent(new Event('input'));
            const b = document.getElementById('body'); b.innerHTML = %s; b.dispatchEvent(new Event('input'));
            return null""" % (json.dumps(subject), json.dumps(body)))

    def pending_close(self, confirm):
        self.app.eval("main", "window.__closed = undefined; window.__RUVARIVEDO__.invoke('editor_close', {confirm: %s})"
                              ".then(v => { window.__closed = v; }, e => { window.__closed = 'error: ' + e; }); return null"
                      % ("true" if confirm else "false"))

    def closed_answer(self):
        return self.app.eval("main", "return window.__closed === undefined ? null : window.__closed")

    # ---------------------------------------------------------------- the test

    def test_editor_round_trip(self):
        app = self.app
        app.wait_for(lambda: "Se connecter avec mon compte Rovure" in app.eval("main", "return document.body.innerText"),
                     "the sign-in screen")
        self.assertIn("ok", app.invoke("main", "auth_login", {"config": CONFIG}))
        self.doc("doc_new")
        app.eval("main", "window.__editorEvents = []; window.__RUVARIVEDO__.listen('editor-message', "
                         "p => window.__editorEvents.push(p)); return null")

        self.open_editor()
        self.assertEqual(self.info("main")["sensitive"], False)
        editor = self.info("editor")
        self.assertEqual(editor["title"], "Éditeur : Essai – Ruvarivedo")
        self.assertGreaterEqual((editor["width"], editor["height"]), (800, 560))
        page = app.eval("editor", """return { history: history.length,
            desktop: typeof window.RuvarivedoDesktop, frozen: Object.isFrozen(window.RuvarivedoDesktop),
            campaign: window.RuvarivedoDesktop.init.campaignName, keys: Object.keys(window.RuvarivedoDesktop).sort() }""")
        # The waiting page came first, then the session page the editor server handed out.
        self.assertEqual(page, {"history": 2, "desktop": "object", "frozen": True, "campaign": "Sans titre",
                                "keys": ["init", "postMessage"]})
        app.ok(op="screenshot", path=os.path.join(shell_e2e.BUILD, "e2e", "editor-open.png"))
        app.wait_for(lambda: {"type": "ready"} in self.events(), "the ready event")

        # Typing marks the editor dirty; closing then asks, and "keep editing" keeps it open.
        self.type_in_editor("Nouveautés d'été", "<p>Bonjour <b>à tous</b></p>")
        app.wait_for(lambda: {"type": "dirty", "dirty": True} in self.events(), "the dirty event")
        self.pending_close(True)
        app.wait_for(lambda: app.request(op="message_dialog").get("ok"), "the close question")
        dialog = app.ok(op="message_dialog")
        self.assertEqual(dialog, {"title": "Fermer l'éditeur ?", "parent": "editor",
                                  "text": "Les dernières modifications n'ont pas été enregistrées dans l'éditeur : "
                                          "elles seront perdues.",
                                  "buttons": ["Continuer à modifier", "Fermer sans enregistrer"]})
        app.ok(op="screenshot", path=os.path.join(shell_e2e.BUILD, "e2e", "editor-close-question.png"))
        app.ok(op="message_dialog_respond", button="Continuer à modifier")
        app.wait_for(lambda: self.closed_answer() is False, "editor_close to answer false")
        self.assertIn("editor", app.ok(op="windows"))
        # The window's own close button asks too.
        app.ok(op="close", label="editor")
        app.wait_for(lambda: app.request(op="message_dialog").get("ok"), "the close question again")
        app.ok(op="message_dialog_respond", button="Continuer à modifier")

        # A link to another site leaves for the browser; the window stays on the editor.
        other = "http://localhost:%d/ailleurs" % SANDBOX_PORT
        app.eval("editor", "location.href = %s; return null" % json.dumps(other))
        app.wait_for(lambda: other in self.opened_urls(), "the browser to get the link")
        self.assertTrue(self.info("editor")["uri"].startswith(EDITOR_ORIGIN + "/desktop/editor/s/"))

        # Saving stores the message in the campaign the editor was opened for.
        app.eval("editor", "document.getElementById('save').click(); return null")
        app.wait_for(lambda: any(e.get("type") == "saved" for e in self.events()), "the saved event")
        saved = [e for e in self.events() if e.get("type") == "saved"][-1]
        self.assertEqual(saved["subject"], "Nouveautés d'été")
        self.assertIn("<p>Bonjour <b>à tous</b></p>", saved["html"])
        self.assertEqual(saved["mode"], "html")
        info = self.doc("editor_saved", {k: saved[k] for k in ("templateId", "html", "subject", "mode", "source")})
        self.assertEqual(info["message"]["subject"], "Nouveautés d'été")
        self.assertEqual(self.doc("doc_info")["message"]["subject"], "Nouveautés d'été")
        path = os.path.join(self.folder, "essai.ruvarivedo")
        self.doc("doc_save_as", {"path": path})
        with sqlite3.connect(path) as db:
            html, subject, ref = db.execute("SELECT html, subject, editor_ref FROM message").fetchone()
        self.assertIn("<p>Bonjour <b>à tous</b></p>", html)
        self.assertEqual((subject, ref), ("Nouveautés d'été", saved["templateId"]))

        # The preview opens in the browser, and the editor window then closes (nothing unsaved). The
        # click comes after the script's answer: a view closed under a running script answers nothing.
        app.eval("editor", "setTimeout(() => document.getElementById('preview').click()); return null")
        app.wait_for(lambda: "editor" not in app.ok(op="windows"), "the editor to close after the preview")
        app.wait_for(lambda: EDITOR_ORIGIN + "/desktop/editor/preview/" in self.opened_urls(), "the browser to get the preview")
        app.wait_for(lambda: {"type": "closed"} in self.events(), "the closed event")
        self.assertEqual(self.info("main")["sensitive"], True)

        # A save arriving after another campaign was opened stays out of it.
        self.open_editor()
        self.type_in_editor("Pour l'ancienne campagne", "<p>Ancienne</p>")
        self.doc("doc_new")
        app.eval("editor", "document.getElementById('save').click(); return null")
        app.wait_for(lambda: [e for e in self.events() if e.get("type") == "saved"][-1]["subject"] ==
                     "Pour l'ancienne campagne", "the second saved event")
        late = [e for e in self.events() if e.get("type") == "saved"][-1]
        r = app.invoke("main", "doc_call", {"cmd": "editor_saved", "apiUrl": None,
                                            "args": {k: late[k] for k in ("templateId", "html", "subject", "mode", "source")}})
        self.assertIn("autre campagne", r.get("rejected", ""), r)
        self.assertIsNone(self.doc("doc_info")["message"]["subject"])

        # A page of another origin in the editor window has no bridge and cannot reach the command.
        # (Another site's address never loads there, as above; a blank page of its own origin does.)
        app.eval("editor", "location.href = 'about:blank'; return null")
        app.wait_for(lambda: self.info("editor")["uri"] == "about:blank", "the other page")
        app.wait_for(lambda: app.eval("editor", "return document.readyState") == "complete", "the other page to load")
        seen = app.eval("editor", """return { desktop: typeof window.RuvarivedoDesktop, bridge: typeof window.__RUVARIVEDO__ }""")
        self.assertEqual(seen, {"desktop": "undefined", "bridge": "undefined"})
        before = len(self.events())
        refused = self.info("editor")["refusedCalls"]
        forged = app.settle("editor", "window.webkit.messageHandlers.ruvarivedo.postMessage({kind: 'invoke', "
                                      "name: 'editor_message', args: {message: {type: 'dirty', dirty: true}}, token: 'x'})")
        # The shell's own handler answers raw text: the refusal, never a command's result.
        self.assertIn("error", json.loads(forged["ok"]), forged)
        # Counted as refused by the window, so nothing of it can reach the main window later.
        app.wait_for(lambda: self.info("editor")["refusedCalls"] == refused + 1, "the editor window to refuse the call")
        self.assertEqual(len(self.events()), before)

        # Closing without confirmation closes at once, whatever was unsaved.
        self.pending_close(False)
        app.wait_for(lambda: self.closed_answer() is True, "editor_close to answer true")
        self.assertNotIn("editor", app.ok(op="windows"))
        self.assertEqual(self.info("main")["sensitive"], True)

    def test_frames_of_other_sites_open_no_browser(self):
        """Frames of other sites in the message are neither loaded nor handed to the browser when the
        editor loads it; the user's click on a link of the message still goes to the browser."""
        app = self.app
        app.wait_for(lambda: "Se connecter avec mon compte Rovure" in app.eval("main", "return document.body.innerText"),
                     "the sign-in screen")
        self.assertIn("ok", app.invoke("main", "auth_login", {"config": CONFIG}))
        self.doc("doc_new")
        other = "http://localhost:%d" % SANDBOX_PORT
        frames = ["%s/cadre-%d" % (other, i) for i in range(3)]
        link = other + "/lien-clique"
        html = ("<html><body><p>Bonjour</p>%s<p><a id=\"lien\" href=\"%s\">Notre site</a></p></body></html>"
                % ("".join('<iframe src="%s"></iframe>' % f for f in frames), link))
        self.doc("message_set", {"message": {"fromEmail": "demo@rovure.example", "fromName": "Démo", "replyTo": None,
                                             "subject": "Cadres", "html": html}})
        self.open_editor()
        app.wait_for(lambda: app.eval("editor", "return document.querySelectorAll('#body iframe').length") == 3,
                     "the frames in the editor")
        app.wait_for(lambda: app.eval("editor", "return document.readyState") == "complete", "the frames' turn")
        # Not loaded in the window either: each frame stays empty.
        self.assertEqual(app.eval("editor", "return [...document.querySelectorAll('#body iframe')].map(f => "
                                            "{ try { return f.contentWindow.location.href; } catch (e) { return 'loaded'; } })"),
                         ["about:blank"] * 3)
        app.ok(op="screenshot", path=os.path.join(shell_e2e.BUILD, "e2e", "editor-frames.png"))
        # The user's real click on the link (the editing area made a reading one, where links are
        # followed). The frames were decided on before it: once its address has
        # reached the browser, theirs would have too.
        app.eval("editor", "document.getElementById('body').contentEditable = 'false'; return null")
        box = app.eval("editor", "const r = document.getElementById('lien').getBoundingClientRect();"
                                 "return [r.left + r.width / 2, r.top + r.height / 2]")
        page = self.info("editor")
        pointer = Pointer(self)
        try:
            pointer.click(int(page["pageX"] + box[0]), int(page["pageY"] + box[1]))
            app.wait_for(lambda: link in self.opened_urls(), "the browser to get the clicked link")
        finally:
            pointer.close()
        self.assertEqual([f for f in frames if f in self.opened_urls()], [])
        self.assertTrue(self.info("editor")["uri"].startswith(EDITOR_ORIGIN + "/desktop/editor/s/"))


if __name__ == "__main__":
    unittest.main()
