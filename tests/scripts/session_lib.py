"""What the session scripts share: a harness in a home of its own, the sandbox service on a free
port, a browser that follows the sign-in link, and the requests another client of the service
makes. Imported by the scripts (and by the window tests for the latter), never run by itself."""
import base64, datetime, fcntl, getpass, hashlib, json, os, random, secrets, shutil, signal, socket, stat, subprocess, sys, tempfile
import threading, time
import urllib.error, urllib.parse, urllib.request

# How long one answer of the harness (or the sandbox's first line) may take: a harness that hangs
# ends the script with the request it was given, instead of stopping the whole run for ever.
READ_TIMEOUT = float(os.environ.get("RUVARIVEDO_HARNESS_READ_TIMEOUT", "600"))


def read_line(proc, what):
    """The next line proc writes, within READ_TIMEOUT seconds; past it, proc is killed and the
    script ends, naming itself and what it waited for."""
    fired = threading.Event()

    def stop():
        fired.set()
        proc.kill()

    timer = threading.Timer(READ_TIMEOUT, stop)
    timer.daemon = True
    timer.start()
    try:
        line = proc.stdout.readline()
    finally:
        timer.cancel()
    if fired.is_set():
        script = os.environ.get("RUVARIVEDO_SCRIPT") or os.path.basename(sys.argv[0])
        raise SystemExit("%s: no answer to %s within %g s (the harness was stopped)" % (script, what, READ_TIMEOUT))
    return line


def harness_env(home, browser=None):
    """The environment of a harness whose settings, data and keyring all live under home."""
    env = dict(os.environ)
    for var, sub in (("XDG_CONFIG_HOME", "config"), ("XDG_DATA_HOME", "data"), ("XDG_RUNTIME_DIR", "run"), ("HOME", "home")):
        os.makedirs(os.path.join(home, sub), exist_ok=True)
        env[var] = os.path.join(home, sub)
    env["RUVARIVEDO_CREDENTIALS"] = "memory"
    if browser:
        env["RUVARIVEDO_BROWSER"] = browser
    return env


def start_harness(harness, home, browser=None):
    """The headless harness, one JSON request a line in, one answer a line out."""
    return subprocess.Popen([harness], stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                            env=harness_env(home, browser), text=True, bufsize=1)


class Harness:
    """A harness in a home of its own. call() waits for its answer; start() and wait() let a request
    run while others are made. With an issuer, doc commands go to that service's API and sign_in()
    signs in there. With ids, every call carries an id as the window's calls do, and runs while the
    following lines are read; without, each is answered before the next line is read."""

    def __init__(self, build, home, issuer=None, browser=None, ids=False):
        self.p = start_harness(os.path.join(build, "ruvarivedo-call"), home, browser)
        self.issuer = issuer
        self.ids = ids
        self.pending = {}  # answers read while waiting for another, by id (None: a request without one)
        self.last = None  # the last request written, named when its answer does not come

    def write(self, obj):
        self.last = obj.get("cmd") or obj.get("app")
        self.p.stdin.write(json.dumps(obj) + "\n")
        self.p.stdin.flush()

    def read(self):
        line = read_line(self.p, "after " + str(self.last))
        if not line:
            raise SystemExit("the harness ended")
        return json.loads(line)

    def start(self, key, cmd, args=None):
        request = {"cmd": cmd, "args": args or {}}
        if self.issuer:
            request["apiUrl"] = self.issuer + "/api"
        if key is not None:
            request["id"] = key
        self.write(request)

    def wait(self, key=None):
        while key not in self.pending:
            r = self.read()
            self.pending[r.pop("id", None)] = r
        return self.pending.pop(key)

    def call(self, cmd, args=None, key=None):
        if key is None and self.ids:
            key = "c"
        self.start(key, cmd, args)
        return self.wait(key)

    def ok(self, cmd, args=None):
        """The result of a sub-command that must succeed; a refusal ends the script with it."""
        r = self.call(cmd, args)
        if "ok" not in r:
            raise SystemExit(f"{cmd}: {r}")
        return r["ok"]

    def call_app(self, name, args=None):
        """An app command (not a campaign sub-command), answered before the next line is read."""
        self.write({"app": name, "args": args or {}})
        return self.wait()

    def sign_in(self):
        config = {"issuerUrl": self.issuer, "clientId": "ruvarivedo-desktop", "redirectPort": reserve_port()}
        self.write({"app": "auth_login", "args": {"config": config}})
        return self.wait()

    def close(self):
        self.p.stdin.close()
        self.p.wait(timeout=60)

    def kill(self):
        self.p.send_signal(signal.SIGKILL)
        self.p.wait(timeout=60)


def call_line(p, cmd, args=None):
    """One request to a harness started by start_harness, and its answer."""
    p.stdin.write(json.dumps({"cmd": cmd, "args": args or {}}) + "\n")
    p.stdin.flush()
    return json.loads(read_line(p, cmd))


def free_port():
    """A loopback port free at this moment, for a server started with it at once. One kept for a
    while (a sign-in's, one that must stay unanswered) comes from reserve_port()."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def _ports_the_system_hands_out():
    try:
        with open("/proc/sys/net/ipv4/ip_local_port_range") as f:
            low, high = (int(v) for v in f.read().split())
            return low, high
    except (OSError, ValueError):
        return 32768, 60999


_held_ports = []  # the lock files that keep this process's ports its own


def reserve_port():
    """A loopback TCP port for the life of this process, chosen at run time: below the range the
    system hands out for port 0 (so no server or connection of another program is given it), free
    now, and held by a lock file that every other run of these tests respects. Several suites and
    several runs of the tests can thus each start their servers on ports of their own."""
    low, _ = _ports_the_system_hands_out()
    first = max(1025, low - 12000)
    folder = os.path.join(tempfile.gettempdir(), "ruvarivedo-test-ports")
    os.makedirs(folder, exist_ok=True)
    candidates = list(range(first, low))
    random.SystemRandom().shuffle(candidates)
    for port in candidates:
        lock = open(os.path.join(folder, "%d.lock" % port), "a")
        try:
            fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except OSError:
            lock.close()
            continue
        with socket.socket() as s:
            s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)  # as the servers bind
            try:
                s.bind(("127.0.0.1", port))
            except OSError:
                lock.close()
                continue
        _held_ports.append(lock)
        return port
    raise RuntimeError("no free loopback port between %d and %d" % (first, low))


def _port_free_for_udp_and_tcp():
    """A loopback port free for both protocols at this moment: a DNS server binds both."""
    while True:
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as u:
            u.bind(("127.0.0.1", 0))
            port = u.getsockname()[1]
            with socket.socket() as t:
                try:
                    t.bind(("127.0.0.1", port))
                    return port
                except OSError:
                    continue


class LoopbackDnsmasq:
    """dnsmasq answering local zones on a loopback port, and a resolv.conf naming it. A port found
    free can be taken before dnsmasq binds it, and dnsmasq then exits: it is started again on another
    port. A loaded machine can take seconds to start it."""

    DNSMASQ = "/usr/sbin/dnsmasq"

    def __init__(self, folder, zone_lines):
        conf = os.path.join(folder, "dnsmasq.conf")
        for _ in range(10):
            self.port = _port_free_for_udp_and_tcp()
            with open(conf, "w") as f:
                f.write("port=%d\nlisten-address=127.0.0.1\nbind-interfaces\nno-resolv\nno-hosts\npid-file=\n"
                        % self.port + "".join(line + "\n" for line in zone_lines))
            self.proc = subprocess.Popen([self.DNSMASQ, "-k", "--conf-file=" + conf], stdout=subprocess.DEVNULL,
                                         stderr=subprocess.DEVNULL)
            if self._listens_within(30):
                break
            if self.proc.poll() is None:
                self.proc.kill()
                self.proc.wait()
                raise RuntimeError("dnsmasq never listened on port %d" % self.port)
        else:
            raise RuntimeError("dnsmasq exited on every port tried")
        self.resolv_conf = os.path.join(folder, "resolv.conf")
        with open(self.resolv_conf, "w") as f:
            f.write("nameserver 127.0.0.1\n")

    def _listens_within(self, seconds):
        deadline = time.monotonic() + seconds
        while self.proc.poll() is None and time.monotonic() < deadline:
            with socket.socket() as s:
                if s.connect_ex(("127.0.0.1", self.port)) == 0:
                    return True
            time.sleep(0.05)
        return False

    def stop(self):
        self.proc.terminate()
        self.proc.wait(10)


def start_sandbox(build, root, **popen):
    """The sandbox service on a free port, approving what it is asked; returns it and its base address."""
    sandbox = subprocess.Popen([os.path.join(build, "ruvarivedo-sandbox"), "--port", "0", "--state",
                                os.path.join(root, "sandbox.db"), "--auto", "approve"],
                               stdout=subprocess.PIPE, text=True, **popen)
    return sandbox, read_line(sandbox, "the sandbox's start").strip().rsplit(" ", 1)[-1]


class SandboxSession:
    """A session's scratch folder with the sandbox service on a free port, a browser that signs in,
    and harnesses that use that service."""

    def __init__(self, build, name):
        self.build = build
        self.root = tempfile.mkdtemp(prefix=f"ruvarivedo-{name}-")
        self.sandbox, self.base = start_sandbox(build, self.root, stderr=subprocess.DEVNULL)
        self.browser = fake_browser(self.root)

    def post(self, path, body):
        return sandbox_post(self.base, path, body)

    def get(self, path):
        return json.loads(urllib.request.urlopen(self.base + path, timeout=60).read())

    def validate_sender(self, email, owner="demo@rovure.example"):
        """email becomes a validated sender of the account: the service sends from no other."""
        return self.post("/sandbox/senders", {"owner": owner, "email": email})

    def harness(self, home, ids=True):
        return Harness(self.build, home, issuer=self.base, browser=self.browser, ids=ids)

    def signed_in(self, name, home=None, host=None):
        """A harness of the person `name`, in a home of its own (or `home`), signed in: the lock
        file names it as its user. Two of them are two people on one account. `host` is the
        machine-id file of the computer it plays (by default the one it runs on)."""
        os.environ["USERNAME"] = name
        if host:
            os.environ["RUVARIVEDO_CALL_HOST_ID_FILE"] = host
        else:
            os.environ.pop("RUVARIVEDO_CALL_HOST_ID_FILE", None)
        h = self.harness(home or os.path.join(self.root, name))
        r = h.sign_in()
        if "ok" not in r:
            raise SystemExit(f"sign-in of {name}: {r}")
        return h

    def shared_campaign(self, maker, name, emails, message=None):
        """A campaign of `emails` made and saved by `maker` in the folder the people share, then
        closed; its path."""
        path = os.path.join(self.root, "partage", name + ".ruvarivedo")
        maker.ok("doc_new")
        maker.ok("rows_insert", {"rows": [{"email": e} for e in emails], "source": None})
        if message:
            maker.ok("message_set", {"message": message})
        maker.ok("doc_save_as", {"path": path})
        maker.ok("doc_close")
        return path

    def stop(self):
        self.sandbox.terminate()
        self.sandbox.wait(10)
        shutil.rmtree(self.root, ignore_errors=True)


# The message the two-instance scripts send, from the sender they validate.
HELLO = {"fromEmail": "demo@rovure.example", "fromName": "Démo", "replyTo": None,
         "subject": "Bonjour", "html": "<html><body><p>Bonjour</p></body></html>"}


def sending_session(build, name):
    """A sandbox session whose account sends from the sender of HELLO with credit to spare."""
    session = SandboxSession(build, name)
    session.validate_sender(HELLO["fromEmail"])
    session.post("/sandbox/credits", {"email": HELLO["fromEmail"], "credits": 1000000, "dailyLimit": 1000000})
    return session


def autosave(h, on):
    """Turns the automatic save before a sending on or off in the options of `h`."""
    options = h.ok("options_get")["options"]
    options["autoSaveOnSend"] = on
    h.ok("options_set", {"options": options, "proxyPassword": None})


def sandbox_post(base, path, body):
    """A request to the sandbox's own control routes; its answer's bytes."""
    req = urllib.request.Request(base + path, data=json.dumps(body).encode(), method="POST",
                                 headers={"Content-Type": "application/json"})
    return urllib.request.urlopen(req, timeout=60).read()


def stand_in_control(base):
    """The two control calls of the outside services' stand-ins in the sandbox: set a service's data
    and faults (which also clears the requests it has seen), and read the requests it received."""
    def stand_in(service, data, faults=()):
        sandbox_post(base, f"/sandbox/services/{service}", {"data": data, "faults": list(faults)})

    def requests(service):
        return json.loads(urllib.request.urlopen(f"{base}/sandbox/services/{service}/requests", timeout=60).read())
    return stand_in, requests


class _NoRedirect(urllib.request.HTTPRedirectHandler):
    def redirect_request(self, *a, **k):
        return None


def access_token(issuer):
    """An access token of the demo account, as another client of the API (the web application) holds one."""
    verifier = secrets.token_urlsafe(32)
    challenge = base64.urlsafe_b64encode(hashlib.sha256(verifier.encode()).digest()).rstrip(b"=").decode()
    redirect = "http://127.0.0.1:9/callback"
    q = urllib.parse.urlencode({"client_id": "ruvarivedo-desktop", "response_type": "code", "redirect_uri": redirect,
                                "state": "s", "code_challenge": challenge, "code_challenge_method": "S256",
                                "scope": "openid email ruvarivedo.api"})
    try:
        urllib.request.build_opener(_NoRedirect).open(issuer + "/authorize?" + q, timeout=10)
        raise AssertionError("the sign-in did not redirect")
    except urllib.error.HTTPError as e:
        code = urllib.parse.parse_qs(urllib.parse.urlparse(e.headers["Location"]).query)["code"][0]
    form = urllib.parse.urlencode({"grant_type": "authorization_code", "client_id": "ruvarivedo-desktop", "code": code,
                                   "redirect_uri": redirect, "code_verifier": verifier}).encode()
    return json.loads(urllib.request.urlopen(issuer + "/token", form, timeout=10).read())["access_token"]


def schedule_sending(issuer, bearer, campaign, subject, sender, mails, seconds):
    """A sending scheduled on the server in `seconds`, as one made elsewhere (the web application)
    would be; its number."""
    at = (datetime.datetime.now(datetime.timezone.utc) + datetime.timedelta(seconds=seconds)).strftime("%Y-%m-%dT%H:%M:%SZ")
    body = {"Recipients": [{"Email": "r%d@exemple.fr" % i} for i in range(mails)],
            "Message": {"Subject": subject, "From": sender, "Html": "<p>Bonjour</p>"},
            "Options": {"CampaignName": campaign, "ScheduledDateTime": at}}
    req = urllib.request.Request(issuer + "/api/send", json.dumps(body).encode(),
                                 {"Content-Type": "application/json", "Authorization": "Bearer " + bearer})
    return json.loads(urllib.request.urlopen(req, timeout=10).read())["SendingId"]


def fake_browser(root):
    """A browser that fetches the sign-in page, which the sandbox answers at once with the redirect."""
    browser = os.path.join(root, "browser")
    with open(browser, "w") as f:
        f.write("#!/usr/bin/env python3\nimport os, sys, urllib.request\n"
                "if os.fork() == 0:\n    urllib.request.urlopen(sys.argv[1], timeout=20).read()\n")
    os.chmod(browser, stat.S_IRWXU)
    return browser


def call_ok(p, cmd, args=None):
    """One request to a harness that must succeed: its answer, or the run stops with the error."""
    r = call_line(p, cmd, args)
    if "error" in r:
        raise SystemExit(f"{cmd}: {r['error']}")
    return r["ok"]


def marked_emails(path):
    """The addresses a saved campaign file holds marked sent, read from the file itself."""
    import sqlite3
    db = sqlite3.connect(f"file:{path}?mode=ro", uri=True)
    got = {e for (e,) in db.execute("SELECT email FROM recipients WHERE sent_marked_at IS NOT NULL")}
    db.close()
    return got


def poll(what, ready, limit=120, pause=0.01):
    """Asks `what` again until `ready` holds of its answer (`limit` seconds at most); the answer.
    `pause` between two askings: short where a moment that passes quickly is waited for."""
    deadline = time.monotonic() + limit
    while True:
        got = what()
        if ready(got) or time.monotonic() > deadline:
            return got
        time.sleep(pause)


def stepper(failures, shown=600):
    """A numbered step printer: step(name, reply, check) prints ok or FAIL with the reply (cut at
    shown characters), adds a failed step's name to failures and returns the reply's ok part."""
    count = [0]

    def step(name, reply, check):
        count[0] += 1
        try:
            ok = check(reply)
        except Exception as e:  # a missing key is a failed step
            ok = False
            reply = {"exception": repr(e), "reply": reply}
        text = json.dumps(reply, ensure_ascii=False)
        print(f"{'ok  ' if ok else 'FAIL'} {count[0]:2} {name}" + ("" if ok else f": {text[:shown]}"), flush=True)
        if not ok:
            failures.append(name)
        return reply.get("ok") if isinstance(reply, dict) else None

    return step


def report_steps(failures, session):
    """The end of a run of steps: the run fails if any step did (stepper has shown which)."""
    if failures:
        print(f"{len(failures)} step(s) failed", file=sys.stderr)
        sys.exit(1)
    print(f"{session}: all steps passed")


def checker(failures, shown=None):
    """A check printer: check(what, ok, detail) prints ok or FAIL with what, and adds a failed check's
    what and detail (cut at shown characters) to failures."""

    def check(what, ok, detail=""):
        print(("ok   " if ok else "FAIL ") + what)
        if not ok:
            failures.append(f"{what}: {str(detail)[:shown]}")

    return check


class PrivateMariadb:
    """A MariaDB server of the caller's own: its data folder made by mariadb-install-db under
    `folder`, root through a socket in that folder, clients on a loopback port chosen at run time;
    `extra` adds server options. Killed, and its folder removed, by stop()."""

    def __init__(self, folder, extra=()):
        self.root = os.path.join(folder, "mariadb")
        os.makedirs(self.root)
        data, self.sock, self.port = os.path.join(self.root, "db"), os.path.join(self.root, "sock"), reserve_port()
        user = getpass.getuser()
        # Its bootstrap server's temporary tables go to a folder of its own: in the shared /tmp, two
        # installs at once may take each other's names and fail.
        made = subprocess.run(["mariadb-install-db", "--no-defaults", "--auth-root-authentication-method=normal",
                               "--skip-test-db", f"--user={user}", f"--datadir={data}", f"--tmpdir={self.root}"],
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        if made.returncode != 0:
            raise AssertionError("mariadb-install-db failed:\n" + made.stdout[-4000:])
        self.server = subprocess.Popen(
            ["mariadbd", "--no-defaults", f"--datadir={data}", f"--socket={self.sock}", f"--port={self.port}",
             "--bind-address=127.0.0.1", f"--log-error={self.root}/error.log", "--skip-log-bin", f"--user={user}",
             f"--tmpdir={self.root}", *extra])
        deadline = time.monotonic() + 120
        while self.run("SELECT 1").returncode != 0:  # ready once root gets in through the socket
            if self.server.poll() is not None or time.monotonic() > deadline:
                self.stop()
                raise AssertionError("mariadbd did not start: see " + self.root + "/error.log")
            time.sleep(0.05)

    def run(self, text):
        return subprocess.run(["mariadb", "--no-defaults", "-S", self.sock, "-uroot", "-e", text], capture_output=True, text=True)

    def sql(self, text):
        r = self.run(text)
        if r.returncode != 0:
            raise AssertionError(r.stderr)

    def stop(self):
        if self.server.poll() is None:
            self.server.kill()
            self.server.wait(60)
        shutil.rmtree(self.root, ignore_errors=True)
