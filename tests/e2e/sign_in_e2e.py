#!/usr/bin/env python3
"""End-to-end sign-in: the real window against the sandbox service, with a stand-in browser that
fetches the authorization address and follows its redirect. The service and the sign-in listen on
ports this process chose at run time (shell_e2e.SANDBOX_PORT, SIGN_IN_PORT), which the window is told.
Run in a display: xvfb-run -a tests/e2e/sign_in_e2e.py (RUVARIVEDO_BUILD names the build folder)."""
import json
import os
import re
import sqlite3
import signal
import stat
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import shell_e2e  # noqa: E402

SANDBOX = os.path.join(shell_e2e.BUILD, "ruvarivedo-sandbox")
SANDBOX_PORT = shell_e2e.SANDBOX_PORT
SIGN_IN_PORT = shell_e2e.SIGN_IN_PORT
# The start of a JWT: a base64url JSON header, a dot, a base64url JSON payload.
JWT_START = re.compile(rb"eyJ[A-Za-z0-9_-]+\.eyJ")

BROWSER = """#!/usr/bin/env python3
import sys, threading, urllib.request
# Like a browser tab: the page comes back later, the opener returns at once.
def visit():
    urllib.request.urlopen(sys.argv[1], timeout=20).read()
if __name__ == "__main__":
    import os
    if os.fork() == 0:
        visit()
"""


def port_free(port):
    """Whether no program listens on the port (kept for suites that ask; none needs to skip)."""
    import socket
    with socket.socket() as s:
        s.settimeout(2)
        return s.connect_ex(("127.0.0.1", port)) != 0


def start_window(test, prefix, browser, timeout):
    """The sandbox service on this process's port, with its state (test.state) in a new test.folder,
    the stand-in browser script `browser` and the window (test.app), for a test stopped after
    timeout seconds."""
    signal.signal(signal.SIGALRM, shell_e2e.on_alarm)
    signal.alarm(timeout)
    test.folder = tempfile.mkdtemp(prefix=prefix)
    program = os.path.join(test.folder, "browser")
    with open(program, "w") as f:
        f.write(browser)
    os.chmod(program, stat.S_IRWXU)
    test.state = os.path.join(test.folder, "sandbox.db")
    test.sandbox = subprocess.Popen(
        [SANDBOX, "--port", str(SANDBOX_PORT), "--state", test.state, "--auto", "approve"],
        stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    started = test.sandbox.stdout.readline()
    test.assertTrue(started.startswith(b"listening on "), "the sandbox did not start on port %d: %r%s"
                    % (SANDBOX_PORT, started, test.sandbox.stdout.read() if test.sandbox.poll() is not None else b""))
    os.environ["RUVARIVEDO_BROWSER"] = program
    test.app = shell_e2e.App()


def stop_window(test):
    signal.alarm(0)
    test.app.stop()
    test.sandbox.terminate()
    test.sandbox.wait(10)
    test.sandbox.stdout.close()
    os.environ.pop("RUVARIVEDO_BROWSER", None)


class SignInThroughTheWindow(unittest.TestCase):
    def setUp(self):
        start_window(self, "ruvarivedo-signin-e2e-", BROWSER, shell_e2e.TEST_TIMEOUT)

    def tearDown(self):
        stop_window(self)

    def text(self):
        return self.app.eval("main", "return document.body.innerText")

    def doc_call(self, cmd, args):
        return self.app.invoke("main", "doc_call", {"cmd": cmd, "args": args, "apiUrl": "http://127.0.0.1:%d/api" % SANDBOX_PORT})

    def files_holding(self, needle, *folders):
        found = []
        for folder in folders:
            for base, _, names in os.walk(folder):
                for name in names:
                    path = os.path.join(base, name)
                    try:
                        with open(path, "rb") as f:
                            if re.search(needle, f.read()):
                                found.append(path)
                    except OSError:
                        pass
        return found

    def test_sign_in_reaches_the_signed_in_place(self):
        self.app.wait_for(lambda: "Se connecter avec mon compte Rovure" in self.text(), "the sign-in screen")
        # With the diagnostic log on, so that the search for tokens below covers its lines too.
        options = self.doc_call("options_get", {})["ok"]["options"]
        options["diagnosticLog"] = True
        self.assertIn("ok", self.doc_call("options_set", {"options": options, "proxyPassword": None}))
        self.app.eval("main", "[...document.querySelectorAll('button')].find(b => b.textContent.includes("
                              "'Se connecter avec mon compte Rovure')).click(); return null")
        self.app.wait_for(lambda: "Compte : Compte démo (demo@rovure.example)" in self.text(), "the signed-in home page", 40)
        # Every token the service hands out is a signed JWT ("eyJ...": a header, then a payload, each
        # JSON in base64url): none is in a file of the application (its folders, its log, its standard
        # output and errors), nor in the service's state. The two parts are looked for together: three
        # letters alone turn up by chance in the base64 of the service's own key.
        self.assertEqual(self.files_holding(JWT_START, self.app.root, self.folder), [])
        # Sign-out from the page returns to the sign-in screen and forgets the stored session.
        self.app.eval("main", "[...document.querySelectorAll('.rb-tab')].find(b => b.textContent === 'Compte').click();"
                              "return null")
        self.app.eval("main", "[...document.querySelectorAll('button')].find(b => b.textContent === 'Se déconnecter')"
                              ".click(); return null")
        self.app.wait_for(lambda: "Se connecter avec mon compte Rovure" in self.text(), "the sign-in screen again")
        r = self.app.invoke("main", "auth_restore", {"config": {"issuerUrl": "http://127.0.0.1:%d" % SANDBOX_PORT,
                                                                 "clientId": "ruvarivedo-desktop", "redirectPort": SIGN_IN_PORT}})
        self.assertEqual(r, {"ok": None})


# A machine without a graphical browser: the opener starts and shows nothing.
NO_BROWSER = """#!/bin/sh
exit 0
"""


class SignInWithoutABrowser(unittest.TestCase):
    """The sign-in page opened nowhere: the screen gives its address, which the user opens in a
    browser elsewhere (here: fetched as the stand-in browser would)."""
    setUp = lambda self: start_window(self, "ruvarivedo-nobrowser-e2e-", NO_BROWSER, 2 * shell_e2e.TEST_TIMEOUT)
    tearDown = stop_window
    text = SignInThroughTheWindow.text

    def click(self, label):
        self.app.wait_for(lambda: self.app.eval("main", "const b = [...document.querySelectorAll('button')]"
                                                        ".find(b => b.textContent.trim() === %s && !b.disabled);"
                                                        "if (b) b.click(); return !!b" % json.dumps(label)),
                          "the button %r" % label)

    def address_shown(self, copy, copied, shot):
        """The address of the sign-in page, once the screen shows it with its copy button."""
        self.app.wait_for(lambda: self.app.eval("main", "return document.getElementById('rv-address-field')?.value ?? ''"),
                          "the address of the sign-in page")
        address = self.app.eval("main", "return document.getElementById('rv-address-field').value")
        self.assertTrue(address.startswith("http://127.0.0.1:%d/" % SANDBOX_PORT), address)
        self.assertIn("redirect_uri=http%%3A%%2F%%2F127.0.0.1%%3A%d" % SIGN_IN_PORT, address)
        # The field and its button fit the card, the address whole in the field.
        fits = self.app.eval("main", """const f = document.getElementById('rv-address-field');
            const card = f.closest('.rv-card').getBoundingClientRect();
            const b = f.nextElementSibling.getBoundingClientRect(), r = f.getBoundingClientRect();
            return r.left >= card.left && b.right <= card.right && r.width > 120""")
        self.assertTrue(fits)
        shell_e2e.settle(self.app)
        path = os.path.join(shell_e2e.BUILD, "e2e-sign_in-address-%s.png" % shot)
        self.app.ok(op="screenshot", path=path)
        print("\nscreenshot: " + path, file=sys.stderr)
        self.click(copy)
        self.app.wait_for(lambda: copied in self.text(), "the address copied")
        return address

    def test_the_screen_gives_the_address_to_open_in_french_then_english(self):
        self.app.wait_for(lambda: "Se connecter avec mon compte Rovure" in self.text(), "the sign-in screen")
        self.click("Se connecter avec mon compte Rovure")
        self.app.wait_for(lambda: "Aucune page ne s'est ouverte ? Ouvrez cette adresse dans un navigateur :" in self.text(),
                          "the address offered")
        address = self.address_shown("Copier l'adresse", "Copié", "fr")
        urllib.request.urlopen(address, timeout=20).read()
        self.app.wait_for(lambda: "Compte : Compte démo (demo@rovure.example)" in self.text(), "the signed-in home page", 40)
        # The account now speaks English: changing account, the next sign-in shows its address again.
        with sqlite3.connect(self.state) as db:
            db.execute("UPDATE users SET locale = 'en' WHERE email = 'demo@rovure.example'")
        self.app.eval("main", "[...document.querySelectorAll('.rb-tab')].find(b => b.textContent === 'Compte').click();"
                              "return null")
        self.click("Changer de compte")
        urllib.request.urlopen(self.address_shown("Copier l'adresse", "Copié", "again"), timeout=20).read()
        self.app.wait_for(lambda: "Welcome!" in self.text(), "the English home page", 40)
        self.app.eval("main", "[...document.querySelectorAll('.rb-tab')].find(b => b.textContent === 'Account').click();"
                              "return null")
        self.click("Switch account")
        self.app.wait_for(lambda: "No page opened? Open this address in a browser:" in self.text(), "the address offered in English")
        urllib.request.urlopen(self.address_shown("Copy the address", "Copied", "en"), timeout=20).read()
        self.app.wait_for(lambda: "Welcome!" in self.text(), "signed in again", 40)


class SignInWithNoOpener(unittest.TestCase):
    """No program on this machine opens addresses (the opener it would start is not there): the
    screen says so and still gives the address, with which the user signs in."""
    def setUp(self):
        start_window(self, "ruvarivedo-noopener-e2e-", NO_BROWSER, 2 * shell_e2e.TEST_TIMEOUT)
        os.remove(os.environ["RUVARIVEDO_BROWSER"])

    tearDown = stop_window
    text = SignInThroughTheWindow.text
    click = SignInWithoutABrowser.click
    address_shown = SignInWithoutABrowser.address_shown

    def test_the_screen_gives_the_address_when_nothing_opens_it_in_french_then_english(self):
        for lang, start, said, copy, copied, home, account, switch in (
                ("fr", "Se connecter avec mon compte Rovure", "Aucun navigateur n'a pu s'ouvrir sur ce poste.",
                 "Copier l'adresse", "Copié", "Compte : Compte démo (demo@rovure.example)", "Compte", "Changer de compte"),
                ("en", None, "No browser could open on this computer.",
                 "Copy the address", "Copied", "Welcome!", None, None)):
            if start:
                self.app.wait_for(lambda: start in self.text(), "the sign-in screen")
                self.click(start)
            self.app.wait_for(lambda: said in self.text(), "the screen saying no browser opened (%s)" % lang)
            self.assertNotIn("Impossible", self.text())
            self.assertNotIn("Operation not supported", self.text())
            urllib.request.urlopen(self.address_shown(copy, copied, "no-opener-" + lang), timeout=20).read()
            self.app.wait_for(lambda: home in self.text(), "signed in (%s)" % lang, 40)
            if lang == "fr":
                # The account speaks English: the next sign-in shows the screen in English.
                with sqlite3.connect(self.state) as db:
                    db.execute("UPDATE users SET locale = 'en' WHERE email = 'demo@rovure.example'")
                self.app.eval("main", "[...document.querySelectorAll('.rb-tab')].find(b => b.textContent === %s).click();"
                                      "return null" % json.dumps(account))
                self.click(switch)
                # This sign-in still speaks French (the account's language comes with it): through it.
                self.app.wait_for(lambda: said in self.text(), "the screen saying no browser opened again")
                urllib.request.urlopen(self.address_shown(copy, copied, "no-opener-again"), timeout=20).read()
                self.app.wait_for(lambda: "Welcome!" in self.text(), "the English home page", 40)
                self.app.eval("main", "[...document.querySelectorAll('.rb-tab')].find(b => b.textContent === 'Account')"
                                      ".click(); return null")
                self.click("Switch account")


if __name__ == "__main__":
    unittest.main()
