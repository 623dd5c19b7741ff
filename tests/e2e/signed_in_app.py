"""The signed-in window and sandbox of the campaign flows, and their ways of driving the page, lent
to the tests of other pages. A mixin, not a subclass of CampaignFlows, so that its tests are not
run again; its name keeps it out of the discovery of *_e2e.py."""
import json
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import campaign_e2e  # noqa: E402
import shell_e2e  # noqa: E402

_flows = campaign_e2e.CampaignFlows


class SignedInApp:
    setUp = _flows.setUp
    tearDown = _flows.tearDown
    text = _flows.text
    wait_text = _flows.wait_text
    click = _flows.click
    try_click = _flows.try_click
    doc_call = _flows.doc_call
    sign_in = _flows.sign_in
    sign_in_again_in_english = _flows.sign_in_again_in_english
    screenshot = _flows.screenshot
    key = _flows.key
    save_dialog = _flows.save_dialog
    use_campaigns_folder = _flows.use_campaigns_folder
    import_file = _flows.import_file
    pick_in_open_dialog = _flows.pick_in_open_dialog

    def js(self, body):
        return self.app.eval("main", body)

    def wait_js(self, body, what, timeout=20):
        self.app.wait_for(lambda: self.js(body), what, timeout)

    def set_value(self, selector, value):
        """Gives a React field a value as typing would, once the field shows (a step just clicked in
        the navigation may still be drawing it)."""
        script = """
            const el = document.querySelector(%s);
            if (!el) return false;
            const proto = el instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype
                : el instanceof HTMLSelectElement ? HTMLSelectElement.prototype : HTMLInputElement.prototype;
            el.focus();
            Object.getOwnPropertyDescriptor(proto, 'value').set.call(el, %s);
            el.dispatchEvent(new Event(el instanceof HTMLSelectElement ? 'change' : 'input', {bubbles: true}));
            return true;""" % (json.dumps(selector), json.dumps(value))
        # Through js and app alone: classes that borrow this method have those two.
        self.app.wait_for(lambda: self.js(script), "the field " + selector)

    def editor_input(self, html):
        """The editor page's body set to html as typing would, once the application has heard that
        the editor holds unsaved work (a save clicked before that could be followed by it)."""
        self.js("window.__editorDirty = false; window.__RUVARIVEDO__.listen('editor-message', m => {"
                " if (m && m.type === 'dirty') window.__editorDirty = m.dirty; }); return null")
        self.app.eval("editor", "const b = document.getElementById('body'); b.innerHTML = %s;"
                                "b.dispatchEvent(new Event('input')); return null" % json.dumps(html))
        self.wait_js("return window.__editorDirty === true", "the editor's unsaved work to reach the application")

    def mouse(self, selector, kind="mousedown", **keys):
        init = {"bubbles": True, "cancelable": True, "button": 0}
        init.update(keys)
        ok = self.js("const el = document.querySelector(%s); if (!el) return false;"
                     "el.dispatchEvent(new MouseEvent(%s, %s)); return true"
                     % (json.dumps(selector), json.dumps(kind), json.dumps(init)))
        self.assertTrue(ok, "no element %s" % selector)

    def launch_with(self, path):
        """A second launch of the program with that campaign, as opening the file does; the running
        window opens it."""
        env = dict(self.app.env)
        del env["RUVARIVEDO_TEST_HOOK"]
        second = subprocess.run([shell_e2e.EXE, path], env=env, cwd=self.app.root, timeout=30, capture_output=True)
        self.assertEqual(second.returncode, 0, second.stderr)

    def reopen_in_english(self, path):
        """The account switched to English, signed in again and that recent campaign opened."""
        self.sign_in_again_in_english()
        self.click(path, ".hp-recent")

    def save_and_reopen_in_english(self, name):
        """The campaign saved under name in the campaigns folder, then reopened in English on its
        recipients."""
        self.key("s", ctrl=True)
        self.save_dialog(name)
        self.wait_text("« %s.ruvarivedo » enregistré." % name)
        self.reopen_in_english(os.path.join(self.campaigns, name + ".ruvarivedo"))
        self.wait_text("Message recipients")
