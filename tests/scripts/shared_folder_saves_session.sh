#!/usr/bin/env bash
# A campaign folder that every user of the computer may write (no sticky bit). A colleague, another
# user of the system, has a save in progress there (its hidden temporary file, private and locked
# by their running process) and files of theirs named like our saves' leftovers. Our harness is
# killed (SIGKILL) during a save under another name into the same folder, and a leftover of ours
# sits beside a recent campaign. The next start of the application removes our own leftovers and
# every file of the colleague's is still there, unchanged. The colleague is a uid of no account,
# played with setpriv, which needs root (as the tests run in CI) or sudo without a password.
# Usage: tests/scripts/shared_folder_saves_session.sh BUILD_DIR
set -euo pipefail
export PYTHONPATH="$(cd "$(dirname "$0")" && pwd)${PYTHONPATH:+:$PYTHONPATH}"
build=$(cd "${1:?usage: $0 BUILD_DIR}" && pwd)
exec python3 - "$build" <<'PY'
import os, pwd, subprocess, sys
from session_lib import SandboxSession, checker, poll

build = sys.argv[1]
failures = []
check = checker(failures, shown=600)

if os.geteuid() == 0:
    as_other = []
elif subprocess.run(["sudo", "-n", "true"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0:
    as_other = ["sudo", "-n"]
else:
    sys.exit("shared folder saves session: playing another user needs root or sudo without a password")
colleague = next(u for u in range(61000, 65000) if not any(p.pw_uid == u for p in pwd.getpwall()))
as_other += ["setpriv", "--reuid=%d" % colleague, "--regid=%d" % colleague, "--clear-groups"]

# The colleague's files: name, mode, whether their process holds it as a save in progress does.
THEIRS = {
    ".Campagne.ruvarivedo.d0000000000000000000a.tmp": (0o600, True),
    ".Campagne.ruvarivedo.d0000000000000000000a.tmp-journal": (0o600, False),
    ".Campagne.ruvarivedo.d0000000000000000000b.tmp": (0o600, False),
    ".Campagne.ruvarivedo.d0000000000000000000c.tmp": (0o666, False),
    ".Campagne.ruvarivedo.d0000000000000000000d.tmp-wal": (0o600, False),
    ".Ancienne.ruvarivedo.d0000000000000000000e.tmp": (0o600, False),
}
# What a save of theirs in progress does: makes its files, holds the first, waits to be told to end.
PLANT = r"""
import fcntl, os, sys
held = []
for name, mode, locked in eval(sys.argv[1]):
    fd = os.open(name, os.O_RDWR | os.O_CREAT | os.O_EXCL, mode)
    os.fchmod(fd, mode)
    os.write(fd, b"the colleague's own bytes of " + name.encode())
    if locked:
        fcntl.lockf(fd, fcntl.LOCK_EX | fcntl.LOCK_NB, 1, 1 << 62)  # the in-use mark of a save
    held.append(fd)
print("ready", flush=True)
sys.stdin.read()
"""

session = SandboxSession(build, "shared-folder-saves")
planter = None
try:
    os.chmod(session.root, 0o711)  # the colleague reaches the shared folder, nothing else of ours
    folder = os.path.join(session.root, "partage")
    os.makedirs(folder)
    os.chmod(folder, 0o777)
    home = os.path.join(session.root, "user")

    def owner(name):
        """The owner of a file of the shared folder, None once the start's clean-up took it."""
        try:
            return os.lstat(os.path.join(folder, name)).st_uid
        except FileNotFoundError:
            return None

    def ours():
        """Our saves' leftovers in the shared folder: the files like ours that we own."""
        return sorted(f for f in os.listdir(folder) if f.startswith(".") and ".tmp" in f
                      and owner(f) == os.geteuid())

    def notes():
        work = os.path.join(home, "config", "com.rovure.ruvarivedo", "work")
        return sorted(f for f in os.listdir(work) if f.endswith(".saving")) if os.path.isdir(work) else []

    h = session.harness(home)
    h.ok("doc_new")
    first = h.ok("doc_info")["columns"][0]["id"]
    filler = "rue des Lilas, bâtiment B, escalier 4, troisième étage, porte gauche, 75011 Paris "
    for start in range(0, 60000, 6000):
        h.ok("rows_insert", {"rows": [{"email": f"client{i}@exemple.fr", "values": [[first, filler + str(i)]]}
                                      for i in range(start, start + 6000)], "source": None})
    # A recent campaign of ours in the folder, with the leftover of a save of it that was killed.
    h.ok("doc_save_as", {"path": os.path.join(folder, "Ancienne.ruvarivedo")})
    our_recent_leftover = os.path.join(folder, ".Ancienne.ruvarivedo.dzzzzzzzzzzzzzzzzzzzz.tmp")
    with open(our_recent_leftover, "wb") as f:
        f.write(b"half a copy")
    os.chmod(our_recent_leftover, 0o600)
    # Killed during a save under another name, once its temporary file is there.
    h.start("save", "doc_save_as", {"path": os.path.join(folder, "Campagne.ruvarivedo")})
    seen = poll(lambda: [f for f in ours() if f.startswith(".Campagne.")], bool, 60, pause=0.002)
    h.kill()
    killed_left = [f for f in ours() if f.startswith(".Campagne.")]
    check("the killed save left its temporary file", bool(seen and killed_left), ours())
    check("and its note", bool(notes()), notes())

    planter = subprocess.Popen(as_other + [sys.executable, "-c", PLANT, repr([(n, m, l) for n, (m, l) in THEIRS.items()])],
                               cwd=folder, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    check("the colleague's save is in progress", planter.stdout.readline().strip() == "ready")
    before = {}
    for name in THEIRS:
        st = os.lstat(os.path.join(folder, name))
        with open(os.path.join(folder, name), "rb") as f:
            before[name] = (st.st_uid, st.st_ino, f.read())
    check("the colleague's files are theirs", all(v[0] == colleague for v in before.values()), before)

    # The next start cleans up on its own; the harness ends once its start-up tasks have.
    h = session.harness(home)
    gone = poll(lambda: (ours(), notes()), lambda r: r == ([], []), 60, pause=0.01)
    h.close()
    check("our killed save's leftovers and its note are gone", gone == ([], []), gone)
    for name, (uid, ino, data) in before.items():
        path = os.path.join(folder, name)
        try:
            st = os.lstat(path)
            with open(path, "rb") as f:
                same = (st.st_uid, st.st_ino, f.read()) == (uid, ino, data)
        except OSError as e:
            same = repr(e)
        check("the colleague's %s is still there, unchanged" % name, same is True, same)
    check("the colleague's save still runs", planter.poll() is None, planter.returncode)
finally:
    if planter:
        planter.stdin.close()
        planter.wait(60)
    session.stop()

if failures:
    print("shared folder saves session: %d check(s) failed" % len(failures))
    for f in failures:
        print("  " + f)
    sys.exit(1)
print("shared folder saves session: all checks passed")
PY
