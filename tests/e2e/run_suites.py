#!/usr/bin/env python3
"""Runs the end-to-end suites (every *_e2e.py here), each in a process and a virtual display of its
own with its own small window manager, several at a time:
  run_suites.py <build-dir> <jobs> [suite ...]
Each suite's output goes to <build-dir>/e2e/<suite>.log and is shown once the suite ends. A suite
chooses its own service ports (shell_e2e.reserve_port), so suites side by side share nothing but
the build folder, where their screenshots have names of their own."""
import concurrent.futures
import glob
import os
import re
import select
import shutil
import signal
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SUITE_TIMEOUT = int(os.environ.get("RUVARIVEDO_SUITE_TIMEOUT", "1200"))  # seconds, beyond the per-test
# time-outs: a suite that hangs is stopped
START_TIMEOUT = 120  # seconds for a display or the window manager to say it is ready


NO_XVFB = "the window tests need the virtual display Xvfb, which scripts/install-deps installs (Debian package xvfb)"


def ready_within(fd, seconds):
    """Whether fd has something to read (or is closed) within seconds."""
    return bool(select.select([fd], [], [], seconds)[0])


def screen_of(suite):
    """The screen a suite asks for with a top-level line SCREEN = "WxHxD", else 1280x800x24."""
    with open(os.path.join(HERE, suite + ".py"), encoding="utf-8") as f:
        m = re.search(r'^SCREEN = "(\d+x\d+x\d+)"', f.read(), re.M)
    return m.group(1) if m else "1280x800x24"


def start_display(log_path, screen="1280x800x24"):
    """An Xvfb on the first free display number, once it accepts clients; (process, ":n"). Its own
    messages (one for each display number already taken) go to log_path."""
    read, write = os.pipe()
    try:
        with open(log_path, "w") as log:
            xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", screen, "-nolisten", "tcp"],
                                    pass_fds=(write,), stdout=log, stderr=log)
    except OSError as e:
        os.close(read)
        raise RuntimeError("Xvfb could not be started (%s): %s" % (e.strerror, NO_XVFB))
    finally:
        os.close(write)
    with os.fdopen(read) as f:
        number = f.readline().strip() if ready_within(read, START_TIMEOUT) else ""  # written once it listens
    if not number:
        stop(xvfb)
        raise RuntimeError("Xvfb did not start within %d s (see %s)" % (START_TIMEOUT, log_path))
    return xvfb, ":" + number


def start_window_manager(wm, env, log):
    if not wm:
        return None
    proc = subprocess.Popen([wm], env=env, stdout=subprocess.PIPE, stderr=log, text=True)
    if not ready_within(proc.stdout.fileno(), START_TIMEOUT) or proc.stdout.readline().strip() != "mini-wm ready":
        stop(proc)
        raise RuntimeError("mini-wm did not start within %d s" % START_TIMEOUT)
    return proc


def stop(proc):
    if proc and proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(10)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


def group_members(pgid):
    """The live processes of a group (an ended one that nobody reaped yet runs nothing: not counted)."""
    members = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        if fields[0] != "Z" and int(fields[2]) == pgid:
            members.append(int(entry))
    return members


def end_group(proc, grace=10):
    """Ends the process group proc leads: every member is asked to stop, and killed when it has not
    within grace seconds."""
    pgid = proc.pid
    for sig in (signal.SIGTERM, signal.SIGKILL):
        try:
            os.killpg(pgid, sig)
        except ProcessLookupError:
            pass
        try:
            proc.wait(grace)  # reaped, so that a dead leader no longer counts as a member
        except subprocess.TimeoutExpired:
            continue
        deadline = time.monotonic() + grace
        while group_members(pgid) and time.monotonic() < deadline:
            time.sleep(0.05)
        if not group_members(pgid):
            return


def run_suite(build, wm, suite):
    # Written under a name of this run's own, then put in place: two runs in one build folder
    # do not write into each other's logs.
    log_path = os.path.join(build, "e2e", "%s.%d.log" % (suite, os.getpid()))
    started = time.monotonic()
    with open(log_path, "w") as log:
        xvfb = manager = None
        try:
            xvfb, display = start_display(log_path[:-len(".log")] + ".xvfb.log", screen_of(suite))
            env = dict(os.environ, DISPLAY=display, RUVARIVEDO_BUILD=build)
            env.pop("WAYLAND_DISPLAY", None)
            manager = start_window_manager(wm, env, log)
            # A suite that runs no test, or skips them all, fails (strict_unittest). It leads a
            # process group of its own, which is ended with it: the application, its web
            # processes and the sandbox it started go too, whether it ended or was stopped.
            proc = subprocess.Popen([sys.executable, "strict_unittest.py", suite], cwd=HERE, env=env,
                                    stdout=log, stderr=subprocess.STDOUT, start_new_session=True)
            try:
                code = proc.wait(SUITE_TIMEOUT)
            except subprocess.TimeoutExpired:
                log.write("\nrun_suites: %s stopped after %d s\n" % (suite, SUITE_TIMEOUT))
                log.flush()
                code = 124
            finally:
                end_group(proc)
        except RuntimeError as e:
            log.write("\nrun_suites: %s\n" % e)
            code = 1
        finally:
            stop(manager)
            stop(xvfb)
    kept = os.path.join(build, "e2e", suite + ".log")
    for ours, theirs in ((log_path, kept), (log_path[:-4] + ".xvfb.log", kept[:-4] + ".xvfb.log")):
        if os.path.exists(ours):
            os.replace(ours, theirs)
    return suite, code, time.monotonic() - started, kept


def longest_first(suites):
    """The suites in the order to start them: those tests/e2e/longest-first lists, longest first, then
    the others as given, so that the displays end together rather than one running the longest alone
    at the end."""
    seconds = {}
    try:
        with open(os.path.join(HERE, "longest-first"), encoding="utf-8") as f:
            for line in f:
                if line.strip() and not line.startswith("#"):
                    took, name = line.split()
                    seconds[name] = int(took)
    except FileNotFoundError:
        pass  # no list: name order
    return sorted(suites, key=lambda s: -seconds.get(s, 0))  # stable: unlisted ones keep their order


def main():
    build = os.path.abspath(sys.argv[1])
    jobs = max(1, int(sys.argv[2]))
    suites = sys.argv[3:] or sorted(os.path.basename(p)[:-3] for p in glob.glob(os.path.join(HERE, "*_e2e.py")))
    if not suites:
        print("run_suites: no end-to-end suite in " + HERE, file=sys.stderr)
        return 1
    if not shutil.which("Xvfb"):
        print("run_suites: no Xvfb on the path: " + NO_XVFB, file=sys.stderr)
        return 1
    os.makedirs(os.path.join(build, "e2e"), exist_ok=True)
    wm = os.path.join(build, "e2e", "mini-wm")
    if not os.access(wm, os.X_OK):
        wm = None
    printing = threading.Lock()
    failed = []
    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        for done in concurrent.futures.as_completed([pool.submit(run_suite, build, wm, s) for s in longest_first(suites)]):
            suite, code, seconds, log_path = done.result()
            with printing, open(log_path, encoding="utf-8", errors="replace") as f:
                print("== %s (%s, %.0f s)" % (suite, "ok" if code == 0 else "FAILED", seconds), flush=True)
                sys.stdout.write(f.read())
                sys.stdout.flush()
            if code:
                failed.append(suite)
    if failed:
        print("end-to-end suites failed: " + " ".join(sorted(failed)))
        return 1
    print("every end-to-end suite passed (%d)" % len(suites))
    return 0


if __name__ == "__main__":
    sys.exit(main())
