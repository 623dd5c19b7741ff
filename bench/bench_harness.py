"""The headless harness as the benches drive it: one process with a home of its own under a work
folder, a request a line, a refusal ending the bench with its text; and the memory figures of a
process read from /proc."""
import json
import os
import subprocess
import sys
import time


def hwm(pid):
    """The process's peak resident memory, in bytes."""
    for line in open(f"/proc/{pid}/status"):
        if line.startswith("VmHWM:"):
            return int(line.split()[1]) * 1024
    return 0


def reset_hwm(pid):
    """Starts the process's peak resident memory again from what it holds now (the kernel's
    clear_refs), so that the next hwm() is the peak of what runs in between."""
    with open(f"/proc/{pid}/clear_refs", "w") as f:
        f.write("5")


def rss(pid):
    """The process's resident memory now, in bytes."""
    for line in open(f"/proc/{pid}/status"):
        if line.startswith("VmRSS:"):
            return int(line.split()[1]) * 1024
    return 0


class Harness:
    def __init__(self, harness, root, stderr=None):
        env = dict(os.environ)
        for var, sub in (("XDG_CONFIG_HOME", "config"), ("XDG_DATA_HOME", "data"), ("XDG_RUNTIME_DIR", "run"),
                         ("HOME", "home")):
            os.makedirs(os.path.join(root, sub), exist_ok=True)
            env[var] = os.path.join(root, sub)
        env["RUVARIVEDO_CREDENTIALS"] = "memory"
        self.p = subprocess.Popen([harness], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  stderr=stderr if stderr is not None else subprocess.DEVNULL, env=env)

    def send(self, line):
        self.p.stdin.write(line)
        self.p.stdin.write(b"\n")
        self.p.stdin.flush()
        reply = json.loads(self.p.stdout.readline())
        if "error" in reply:
            sys.exit(f"harness: {reply['error']}")
        return reply["ok"]

    def call(self, cmd, args=None):
        return self.send(json.dumps({"cmd": cmd, "args": args or {}}).encode())

    def timed(self, cmd, args=None):
        t0 = time.perf_counter()
        out = self.call(cmd, args)
        return time.perf_counter() - t0, out

    def close(self):
        self.p.stdin.close()
        self.p.wait(timeout=600)
