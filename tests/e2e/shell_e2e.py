#!/usr/bin/env python3
"""End-to-end tests of the windowed application: the real `ruvarivedo` executable in a display,
driven through its test hook (RUVARIVEDO_TEST_HOOK). Run by tests/e2e/run-all <build-dir>."""
import http.server
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

BUILD = os.path.abspath(os.environ.get("RUVARIVEDO_BUILD", "build"))
EXE = os.path.join(BUILD, "ruvarivedo")
TEST_TIMEOUT = 90  # seconds a test may take before it is stopped

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "scripts"))
from session_lib import reserve_port  # noqa: E402


# The service and sign-in ports of every window this process starts: the application is told them at
# start-up (RUVARIVEDO_SERVICE_URL, RUVARIVEDO_SIGN_IN_PORT) in place of the addresses it was built with.
SANDBOX_PORT = reserve_port()
SIGN_IN_PORT = reserve_port()
SANDBOX_URL = "http://127.0.0.1:%d" % SANDBOX_PORT
os.environ["RUVARIVEDO_SERVICE_URL"] = SANDBOX_URL
os.environ["RUVARIVEDO_SIGN_IN_PORT"] = str(SIGN_IN_PORT)

APP_COMMANDS = [
    "auth_cancel", "auth_login", "auth_logout", "auth_restore", "dev_log", "doc_call", "editor_close",
    "editor_focus", "editor_message", "editor_open", "launch_take", "rollback_start", "update_check",
    "update_install",
]


def settle(app, label="main", timeout=20):
    """Waits until the page has drawn its last change: fonts loaded, no animation or transition
    running (spinners, which never end, aside), and two frames painted since (what a screenshot
    must show)."""
    app.wait_for(lambda: app.eval(label, """
        await document.fonts.ready;
        if (document.getAnimations().some(a => a.playState === 'running'
            && a.effect && a.effect.getTiming().iterations !== Infinity)) return false;
        await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)));
        return true;"""), "the page to settle", timeout)


class TimedOut(Exception):
    pass


def on_alarm(signum, frame):
    raise TimedOut("the test ran past its time-out")


class LoopbackPage:
    """A page served on 127.0.0.1 (port 0) for the life of a `with` block."""

    def __init__(self, body):
        class Handler(http.server.BaseHTTPRequestHandler):
            timeout = 5  # a connection opened ahead of time and never used must not hold the server

            def do_GET(self):
                self.send_response(200)
                self.send_header("Content-Type", "text/html")
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *a):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.server.daemon_threads = True
        self.url = "http://127.0.0.1:%d/page.html" % self.server.server_address[1]

    def __enter__(self):
        threading.Thread(target=self.server.serve_forever, daemon=True).start()
        return self

    def __exit__(self, *exc):
        self.server.shutdown()
        self.server.server_close()


class App:
    """One running instance with its own folders and hook socket."""

    def __init__(self, root=None):
        # A given root is that of an earlier instance: its folders (work copies, recents) are kept.
        self.keep = root is not None
        self.root = root or tempfile.mkdtemp(prefix="ruvarivedo-e2e-")
        self.env = dict(os.environ)
        for var, sub in (("XDG_CONFIG_HOME", "config"), ("XDG_DATA_HOME", "data"), ("XDG_CACHE_HOME", "cache"),
                         ("XDG_RUNTIME_DIR", "run"), ("HOME", "home")):
            path = os.path.join(self.root, sub)
            os.makedirs(path, mode=0o700, exist_ok=True)
            self.env[var] = path
        self.env["RUVARIVEDO_CREDENTIALS"] = "memory"
        # Screenshots read the X root window, which does not see layers composited through GL.
        self.env.setdefault("WEBKIT_DISABLE_COMPOSITING_MODE", "1")
        self.hook = os.path.join(self.root, "run", "hook.sock")
        self.env["RUVARIVEDO_TEST_HOOK"] = self.hook
        self.log_path = os.path.join(self.root, "app.log")
        self.log = open(self.log_path, "a")
        self.proc = subprocess.Popen([EXE], env=self.env, stdout=self.log, stderr=subprocess.STDOUT,
                                     cwd=self.root)
        self.sock = None
        deadline = time.time() + 30
        while time.time() < deadline:
            if self.proc.poll() is not None:
                raise AssertionError("the application ended at start:\n" + self.output())
            s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            try:
                s.settimeout(30)
                s.connect(self.hook)
                self.sock = s
                break
            except OSError:
                s.close()
                time.sleep(0.1)
        if not self.sock:
            raise AssertionError("the test hook never answered:\n" + self.output())
        self.reader = self.sock.makefile("r", encoding="utf-8")
        self.wait_loaded("main", "app://localhost/index.html")

    def output(self):
        self.log.flush()
        with open(self.log_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def request(self, **req):
        self.sock.sendall((json.dumps(req) + "\n").encode())
        line = self.reader.readline()
        if not line:
            raise AssertionError("the application closed the hook:\n" + self.output())
        return json.loads(line)

    def ok(self, **req):
        reply = self.request(**req)
        if "error" in reply:
            raise AssertionError("%s failed: %s" % (req, reply["error"]))
        return reply["ok"]

    def eval(self, label, script):
        return self.ok(op="eval", label=label, script=script)

    # The outcome of a bridge promise, as {"ok": value} or {"rejected": reason, "type": typeof reason}.
    def settle(self, label, expression):
        return self.eval(label, "return await (%s).then(v => ({ok: v === undefined ? null : v}),"
                                " e => ({rejected: e, type: typeof e}));" % expression)

    def invoke(self, label, cmd, args):
        return self.settle(label, "window.__RUVARIVEDO__.invoke(%s, %s)" % (json.dumps(cmd), json.dumps(args)))

    def shell(self, label, op, args):
        return self.settle(label, "window.__RUVARIVEDO__.shell(%s, %s)" % (json.dumps(op), json.dumps(args)))

    def wait_for(self, test, what, timeout=20):
        deadline = time.time() + timeout
        while time.time() < deadline:
            try:
                if test():
                    return
            except AssertionError:
                pass
            time.sleep(0.1)
        raise AssertionError("timed out waiting for %s:\n%s" % (what, self.output()))

    def wait_loaded(self, label, url):
        # A new view first shows an empty page whose state is already "complete".
        self.wait_for(lambda: self.eval(label, "return location.href + ' ' + document.readyState") == url + " complete",
                      "%s to show %s" % (label, url))

    def open_window(self, label, path, init_script=""):
        self.ok(op="open_window", label=label, url="app://localhost" + path, init_script=init_script)
        self.wait_loaded(label, "app://localhost" + path)

    def kill(self):
        """Ends the process at once, as a crash would: nothing is cleaned up."""
        self.proc.kill()
        self.proc.wait()
        self.stop(keep=True)

    def stop(self, keep=False):
        if self.sock:
            self.reader.close()
            self.sock.close()
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.log.close()
        if not keep:
            shutil.rmtree(self.root, ignore_errors=True)


class ShellTest(unittest.TestCase):
    def setUp(self):
        signal.signal(signal.SIGALRM, on_alarm)
        signal.alarm(TEST_TIMEOUT)
        self.app = App()

    def tearDown(self):
        signal.alarm(0)
        self.app.stop()

    def test_main_window_opens_maximised_on_the_embedded_page(self):
        self.app.wait_for(lambda: self.app.ok(op="window_info", label="main")["maximized"], "the window to be maximised")
        info = self.app.ok(op="window_info", label="main")
        self.assertEqual(info["title"], "Ruvarivedo")
        self.assertEqual(info["uri"], "app://localhost/index.html")
        page = self.app.eval("main", """return {
            title: document.title, lang: document.documentElement.lang,
            module: !!document.querySelector('script[type=module][src^="/assets/"]'),
            mounted: document.getElementById('root') ? document.getElementById('root').childElementCount : -1,
            bridge: typeof window.__RUVARIVEDO__, keys: Object.keys(window.__RUVARIVEDO__ || {}).sort() }""")
        self.assertEqual(page["title"], "Ruvarivedo")
        self.assertEqual(page["lang"], "fr")
        self.assertTrue(page["module"], "index.html of the asset table carries the interface's module script")
        self.app.wait_for(lambda: self.app.eval("main", "return document.getElementById('root').childElementCount") > 0,
                          "the interface to mount")
        self.assertEqual(page["bridge"], "object")
        self.assertEqual(page["keys"], ["__emit", "invoke", "listen", "shell"])
        # The page's policy is in force: connect-src does not include the page's own origin.
        fetched = self.app.settle("main", "fetch('/index.html').then(() => 'loaded')")
        self.assertIn("rejected", fetched)
        # The interface keeps its preferences in the page's local storage.
        self.assertEqual(self.app.eval("main", "localStorage.setItem('k', 'v'); return localStorage.getItem('k')"), "v")
        # The bridge cannot be replaced by a page script.
        self.assertEqual(self.app.eval("main", "try { window.__RUVARIVEDO__ = null; } catch (e) {} "
                                               "return typeof window.__RUVARIVEDO__;"), "object")

    def test_restored_main_window_keeps_its_minimum_size(self):
        self.app.wait_for(lambda: self.app.ok(op="window_info", label="main")["maximized"], "the window to be maximised")
        self.app.ok(op="resize", label="main", width=300, height=200)
        self.app.wait_for(lambda: not self.app.ok(op="window_info", label="main")["maximized"], "the window to be restored")
        # Restored and resized as asked, but no smaller than its minimum (GTK may report the size
        # asked a moment before the minimum applies: the size it settles at is what counts).
        def settled_at_minimum():
            info = self.app.ok(op="window_info", label="main")
            return info["width"] < 1280 and info["width"] >= 960 and info["height"] >= 600
        self.app.wait_for(settled_at_minimum, "the restored window at its minimum size (%s)"
                          % self.app.ok(op="window_info", label="main"))

    def test_unknown_sub_command_rejects_with_the_message_text(self):
        r = self.app.invoke("main", "doc_call", {"cmd": "nope", "args": {}, "apiUrl": None})
        self.assertEqual(r, {"rejected": "Opération inconnue : nope", "type": "string"})
        r = self.app.invoke("main", "launch_take", {})
        self.assertEqual(r, {"ok": []})
        r = self.app.invoke("main", "Doc_call", {"cmd": "nope", "args": {}, "apiUrl": None})
        self.assertEqual(r["type"], "string")
        self.assertNotIn("Opération inconnue", r["rejected"])

    def test_a_request_nested_deeper_than_the_limit_is_refused_and_the_next_one_answered(self):
        r = self.app.settle("main", """(() => {
              let v = 0;
              for (let i = 0; i < 200; i++) v = [v];
              return window.__RUVARIVEDO__.invoke('doc_call', {cmd: 'setting_set', args: {key: 'grid', value: v},
                                                               apiUrl: null});
            })()""")
        self.assertEqual(r["type"], "string", r)
        self.assertTrue(r["rejected"].startswith("Requête illisible : nesting deeper than 128 levels"), r)
        r = self.app.invoke("main", "doc_call", {"cmd": "nope", "args": {}, "apiUrl": None})
        self.assertEqual(r, {"rejected": "Opération inconnue : nope", "type": "string"})

    def test_events_reach_listeners_until_they_unlisten(self):
        got = self.app.eval("main", """
            const seen = [];
            const off = window.__RUVARIVEDO__.listen('launch-files', p => seen.push(p));
            window.__RUVARIVEDO__.__emit('launch-files', null);
            window.__RUVARIVEDO__.__emit('other', 1);
            off();
            window.__RUVARIVEDO__.__emit('launch-files', 2);
            return seen;""")
        self.assertEqual(got, [None])

    def test_editor_window_may_call_only_editor_message(self):
        self.app.open_window("editor", "/editor-loading.html",
                             init_script="window.EditorBridge = Object.freeze({ ready: !!window.__RUVARIVEDO__ });")
        # The window's own script ran at document start, after the page bridge.
        self.assertEqual(self.app.eval("editor", "return window.EditorBridge"), {"ready": True})
        for cmd in APP_COMMANDS:
            r = self.app.invoke("editor", cmd, {"message": {"type": "dirty", "dirty": False}} if cmd == "editor_message"
                                else {"cmd": "doc_info", "args": {}, "apiUrl": None})
            refused = "rejected" in r and "n'a pas le droit d'appeler" in r["rejected"]
            if cmd == "editor_message":
                self.assertFalse(refused, r)
            else:
                self.assertTrue(refused, (cmd, r))
        r = self.app.invoke("main", "editor_message", {"message": {"type": "dirty", "dirty": False}})
        self.assertEqual(r.get("rejected"), "La fenêtre main n'a pas le droit d'appeler editor_message.", r)
        # Shell operations belong to the main window alone.
        r = self.app.shell("editor", "window_set_title", {"title": "x"})
        self.assertIn("rejected", r)
        self.assertEqual(self.app.ok(op="window_info", label="editor")["title"], "editor")

    def test_pages_are_served_with_status_and_a_fresh_style_nonce(self):
        self.app.open_window("probe", "/no-such-page.html")
        self.assertEqual(self.app.eval("probe", "return document.body.textContent"), "Not Found")
        nonces = []
        for label in ("load1", "load2"):
            self.app.open_window(label, "/editor-loading.html")
            page = self.app.eval(label, """return {
                nonce: document.querySelector('style').nonce,
                attribute: document.documentElement.outerHTML.includes('__RUVARIVEDO_STYLE_NONCE__'),
                display: getComputedStyle(document.body).display }""")
            self.assertRegex(page["nonce"], r"^[0-9a-f]{32}$")
            self.assertFalse(page["attribute"])
            self.assertEqual(page["display"], "grid", "the style element must be allowed by the policy's nonce")
            nonces.append(page["nonce"])
        self.assertNotEqual(nonces[0], nonces[1])

    def test_second_launch_hands_its_file_to_the_running_instance(self):
        campaign = os.path.join(self.app.root, "x.RUVARIVEDO")
        with open(campaign, "w") as f:
            f.write("campaign")
        self.app.eval("main", "window.__seen = []; window.__RUVARIVEDO__.listen('launch-files', p => window.__seen.push(p)); return null")
        env = dict(self.app.env)
        del env["RUVARIVEDO_TEST_HOOK"]
        second = subprocess.run([EXE, campaign, os.path.join(self.app.root, "missing.ruvarivedo")], env=env,
                                cwd=self.app.root, timeout=30, capture_output=True)
        self.assertEqual(second.returncode, 0, second.stderr)
        self.app.wait_for(lambda: self.app.eval("main", "return window.__seen.length") == 1, "the launch-files event")
        self.assertEqual(self.app.eval("main", "return window.__seen"), [None])
        self.assertEqual(self.app.invoke("main", "launch_take", {}), {"ok": [campaign]})
        self.assertEqual(self.app.invoke("main", "launch_take", {}), {"ok": []})
        self.assertEqual(self.app.ok(op="windows"), ["main"], "the second launch opened no window")

    def dialog_round(self, op, args, respond):
        """Starts a dialog from the page, lets `respond(info)` answer it, returns (info, page result)."""
        self.app.eval("main", "window.__dialog = window.__RUVARIVEDO__.shell(%s, %s).then(v => ({ok: v}), "
                              "e => ({rejected: e})); return null" % (json.dumps(op), json.dumps(args)))
        self.app.wait_for(lambda: "ok" in self.app.request(op="dialog"), "the file dialog")
        info = self.app.ok(op="dialog")
        respond(info)
        return info, self.app.eval("main", "return await window.__dialog")

    def choose(self, paths=(), all=False, count=1):
        # The dialog reads its folder in the background: select until the selection holds.
        def selected():
            self.app.ok(op="dialog_select", paths=list(paths), all=all)
            return len(self.app.ok(op="dialog")["selected"]) >= count
        self.app.wait_for(selected, "the selection in the file dialog")
        self.app.ok(op="dialog_respond", accept=True)

    def test_file_dialogs_answer_paths_or_null(self):
        folder = os.path.join(self.app.root, "campagnes")
        os.makedirs(folder)
        files = [os.path.join(folder, n) for n in ("a.ruvarivedo", "b.RUVARIVEDO")]
        for f in files + [os.path.join(folder, "notes.txt")]:
            open(f, "w").close()
        filters = [{"name": "Campagnes Ruvarivedo", "extensions": ["ruvarivedo", "edb"]}]

        info, r = self.dialog_round("dialog_open", {"filters": filters, "defaultPath": folder, "title": "Ouvrir une campagne"},
                                    lambda i: self.choose(paths=files[:1]))
        self.assertEqual((info["title"], info["filters"], info["folder"], info["multiple"]),
                         ("Ouvrir une campagne", ["Campagnes Ruvarivedo"], folder, False))
        self.assertEqual(r, {"ok": files[0]})

        info, r = self.dialog_round("dialog_open", {"multiple": True, "filters": filters, "defaultPath": folder},
                                    lambda i: self.choose(all=True, count=2))
        self.assertTrue(info["multiple"])
        # Everything the filter shows: extensions in any case, nothing else.
        self.assertEqual(sorted(r["ok"]), sorted(files))

        _, r = self.dialog_round("dialog_open", {}, lambda i: self.app.ok(op="dialog_respond", accept=False))
        self.assertEqual(r, {"ok": None})

        info, r = self.dialog_round("dialog_save", {"defaultPath": os.path.join(folder, "Campagne.ruvarivedo"),
                                                    "filters": [{"name": "Campagne Ruvarivedo", "extensions": ["ruvarivedo"]}]},
                                    lambda i: self.app.ok(op="dialog_respond", accept=True, name="Nouvelle.ruvarivedo"))
        self.assertEqual((info["folder"], info["name"]), (folder, "Campagne.ruvarivedo"))
        self.assertEqual(r, {"ok": os.path.join(folder, "Nouvelle.ruvarivedo")})

        # With an extension: a bare name gets it, and the answer says when that names an existing
        # file, which the dialog could not ask about.
        for typed, path, replaces in (("c", os.path.join(folder, "c.ruvarivedo"), False), ("a", files[0], True)):
            _, r = self.dialog_round("dialog_save", {"defaultPath": os.path.join(folder, "Campagne.ruvarivedo"),
                                                     "extension": "ruvarivedo"},
                                     lambda i, typed=typed: self.app.ok(op="dialog_respond", accept=True, name=typed))
            self.assertEqual(r, {"ok": {"path": path, "replaces": replaces}}, typed)

    def test_opener_refuses_file_urls(self):
        r = self.app.shell("main", "open_url", {"url": "file:///etc/hostname"})
        self.assertEqual(r["type"], "string")
        self.assertEqual(r["rejected"], "Adresse refusée : seules les adresses mailto:, tel:, http: et https: s'ouvrent.")
        r = self.app.shell("main", "no_such_op", {})
        self.assertEqual(r.get("rejected"), "Opération de fenêtre inconnue : no_such_op", r)
        for path in ("relative/x.ruvarivedo", os.path.join(self.app.root, "missing.ruvarivedo"), ""):
            r = self.app.shell("main", "reveal", {"path": path})
            self.assertEqual(r.get("type"), "string", (path, r))

    def test_main_window_stays_on_the_application_pages(self):
        with LoopbackPage(b"<!doctype html><title>outside</title><p>outside</p>") as outside:
            self.app.eval("main", "window.__still_here = true; return null")
            navigations = [
                "location.href = %s" % json.dumps(outside.url),
                "location.href = 'file:///etc/hostname'",
                "location.href = 'data:text/html,<p>x</p>'",
                # A link the user follows goes to the system's opener, never into the window.
                "const a = document.createElement('a'); a.href = %s; document.body.appendChild(a); a.click()"
                % json.dumps(outside.url),
            ]
            def counts():
                info = self.app.ok(op="window_info", label="main")
                return info["navigationsAsked"], info["refusedNavigations"]

            for script in navigations:
                asked, refused = counts()
                # A navigation starts from a task of its own: two tasks later the engine has either
                # turned it away itself (a local file, a data: address in the top frame) or asked
                # the window, whose answer comes before this script's.
                self.app.eval("main", script + "; for (let i = 0; i < 2; ++i) await new Promise(r => setTimeout(r, 0));"
                                               " return null")
                if counts()[0] > asked:
                    # The window says each refusal (its count and a line of the log): once it has,
                    # the address is turned away and the page must still be the application's.
                    self.app.wait_for(lambda: counts()[1] > refused, "the main window to refuse: " + script)
                info = self.app.ok(op="window_info", label="main")
                self.assertEqual(info["uri"], "app://localhost/index.html", script)
                self.assertEqual(self.app.eval("main", "return window.__still_here === true && document.title"),
                                 "Ruvarivedo", script)

    def test_frames_of_other_origins_cannot_use_the_bridge(self):
        # A page on the loopback address (allowed as a frame by the policy) tries the message handler.
        frame_page = b"""<!doctype html><script>
          let outcome;
          try {
            const h = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.ruvarivedo;
            outcome = h ? h.postMessage({kind: 'invoke', name: 'launch_take', args: {}, token: ''})
                            .then(r => 'answered ' + r, e => 'rejected ' + e)
                        : Promise.resolve('no handler');
          } catch (e) { outcome = Promise.resolve('threw ' + e); }
          outcome.then(r => parent.postMessage({frame: r, bridge: typeof window.__RUVARIVEDO__}, '*'));
        </script>"""

        with LoopbackPage(frame_page) as frame:
            r = self.app.eval("main", """
                return await new Promise((resolve) => {
                  window.addEventListener('message', (e) => resolve(e.data));
                  const f = document.createElement('iframe');
                  f.src = %s;
                  document.body.appendChild(f);
                  setTimeout(() => resolve('no answer'), 10000);
                });""" % json.dumps(frame.url))
        self.assertIsInstance(r, dict, r)
        self.assertEqual(r["bridge"], "undefined")
        self.assertFalse(r["frame"].startswith("answered {\"ok\""), r)
        if r["frame"].startswith("answered"):
            self.assertIn("refusé", r["frame"])

    def test_close_request_goes_to_the_page_which_closes_the_window(self):
        self.app.eval("main", "window.__closes = []; window.__RUVARIVEDO__.listen('close-requested', p => window.__closes.push(p)); return null")
        self.app.ok(op="close", label="main")
        self.app.wait_for(lambda: self.app.eval("main", "return window.__closes.length") == 1, "close-requested")
        self.assertEqual(self.app.eval("main", "return window.__closes"), [None])
        self.assertEqual(self.app.ok(op="windows"), ["main"], "the close was prevented")
        self.app.shell("main", "window_set_title", {"title": "Campagne – Ruvarivedo"})
        self.assertEqual(self.app.ok(op="window_info", label="main")["title"], "Campagne – Ruvarivedo")
        # Later than the hook's answer: the process ends with the window.
        self.app.eval("main", "setTimeout(() => window.__RUVARIVEDO__.shell('window_destroy', {}), 200); return null")
        self.assertEqual(self.app.proc.wait(20), 0, "the last window closed ends the application")

    def test_files_dropped_on_the_main_window_reach_the_page(self):
        import ctypes
        import urllib.parse
        try:
            xlib = ctypes.CDLL("libX11.so.6")
            xtst = ctypes.CDLL("libXtst.so.6")
        except OSError:
            self.fail("no libX11 / libXtst to move the pointer (scripts/install-deps installs them)")
        xlib.XOpenDisplay.restype = ctypes.c_void_p
        xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        xlib.XFlush.argtypes = [ctypes.c_void_p]
        xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
        xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_ulong]
        xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        dpy = xlib.XOpenDisplay(None)
        self.assertTrue(dpy)

        files = [os.path.join(self.app.root, n) for n in ("pièce jointe.pdf", "b.png")]
        for f in files:
            open(f, "w").close()
        uris = ["file://" + urllib.parse.quote(f) for f in files]
        self.app.eval("main", "window.__drags = []; window.__RUVARIVEDO__.listen('drag-drop', p => window.__drags.push(p));"
                              "return null")
        self.app.ok(op="drag_source", uris=uris, x=0, y=0)
        time.sleep(0.5)

        def move(x, y):
            xtst.XTestFakeMotionEvent(dpy, -1, x, y, 0)
            xlib.XFlush(dpy)
            time.sleep(0.05)

        def drag(there_and_back):
            move(40, 40)
            xtst.XTestFakeButtonEvent(dpy, 1, True, 0)
            xlib.XFlush(dpy)
            for step in range(1, 30):
                move(40 + step * 20, 40 + step * 12)
            time.sleep(0.3)
            if there_and_back:  # back over the source window, released where nothing takes files
                for step in range(29, -1, -1):
                    move(40 + step * 20, 40 + step * 12)
                time.sleep(0.3)
            else:
                move(640, 400)
            xtst.XTestFakeButtonEvent(dpy, 1, False, 0)
            xlib.XFlush(dpy)

        try:
            drag(there_and_back=True)
            self.app.wait_for(lambda: any(d["type"] == "leave" for d in self.app.eval("main", "return window.__drags")),
                              "the leave event")
            # Once the source has ended the drag, no drop can follow; the page's events of it come
            # before the answer of a script asked after.
            self.app.wait_for(lambda: self.app.ok(op="drag_source_info")["ended"] == 1, "the first drag to end")
            drags = self.app.eval("main", "return window.__drags")
            self.assertEqual([d["type"] for d in drags][0], "enter")
            self.assertEqual(drags[-1], {"type": "leave", "paths": []})
            self.assertNotIn("drop", [d["type"] for d in drags])
            self.app.eval("main", "window.__drags = []; return null")
            time.sleep(0.5)
            drag(there_and_back=False)
        finally:
            xlib.XCloseDisplay(dpy)
        self.app.wait_for(lambda: any(d["type"] == "drop" for d in self.app.eval("main", "return window.__drags")),
                          "the drop event")
        drags = self.app.eval("main", "return window.__drags")
        kinds = [d["type"] for d in drags]
        self.assertEqual(kinds[0], "enter", kinds)
        self.assertEqual(kinds[-1], "drop", kinds)
        self.assertNotIn("leave", kinds, "a drop is not a leave")
        self.assertEqual(drags[-1]["paths"], files)
        self.assertEqual(drags[0]["paths"], files)
        # Nothing navigated to the dropped file.
        self.assertEqual(self.app.ok(op="window_info", label="main")["uri"], "app://localhost/index.html")

    def test_screenshot_of_the_main_window(self):
        self.app.wait_for(lambda: self.app.eval("main", "return document.getElementById('root').childElementCount") > 0,
                          "the interface to mount")
        settle(self.app)
        path = os.path.join(BUILD, "e2e-main-window.png")
        self.app.ok(op="screenshot", path=path)
        with open(path, "rb") as f:
            self.assertEqual(f.read(8), b"\x89PNG\r\n\x1a\n")
        print("\nscreenshot: " + path, file=sys.stderr)


if __name__ == "__main__":
    if not os.path.exists(EXE):
        print("no executable at %s: build with the shell first" % EXE, file=sys.stderr)
        sys.exit(1)
    if not os.environ.get("DISPLAY") and not os.environ.get("WAYLAND_DISPLAY"):
        print("no display: run under xvfb-run", file=sys.stderr)
        sys.exit(1)
    unittest.main(argv=[sys.argv[0]] + sys.argv[1:], verbosity=2)
