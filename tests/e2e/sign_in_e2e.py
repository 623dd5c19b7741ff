#!/usr/bin/env python3
"""End-to-end sign-in: the real window against the sandbox service, with a stand-in browser that
fetches the authorization address and follows its redirect. The service and the sign-in listen on
ports this process chose at run time (shell_e2e.SANDBOX_PORT, SIGN_IN_PORT), which the window is told.
Run in a display: xvfb-run -a tests/e2e/sign_in_e2e.py (RUVARIVEDO_BUILD names the build folder)."""
import os
import re
import signal
import stat
import subprocess
import sys
import tempfile
import time
import unittest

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


if __name__ == "__main__":
    unittest.main()
