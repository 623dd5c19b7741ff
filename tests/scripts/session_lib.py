"""What the session scripts share: a harness in a home of its own, the sandbox service on a free
port and a browser that follows the sign-in link. Imported by the scripts, never run by itself."""
import json, os, socket, stat, subprocess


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


def call_line(p, cmd, args=None):
    """One request to a harness started by start_harness, and its answer."""
    p.stdin.write(json.dumps({"cmd": cmd, "args": args or {}}) + "\n")
    p.stdin.flush()
    return json.loads(p.stdout.readline())


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def start_sandbox(build, root, **popen):
    """The sandbox service on a free port, approving what it is asked; returns it and its base address."""
    sandbox = subprocess.Popen([os.path.join(build, "ruvarivedo-sandbox"), "--port", "0", "--state",
                                os.path.join(root, "sandbox.db"), "--auto", "approve"],
                               stdout=subprocess.PIPE, text=True, **popen)
    return sandbox, sandbox.stdout.readline().strip().rsplit(" ", 1)[-1]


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
