#!/usr/bin/env bash
# The harness killed (SIGKILL) during saves under another name of a campaign of 60,000 rows (20 MB), at
# moments chosen by what the folder shows: the hidden temporary file just made, half written, the
# target's lock file written. The next start of the application removes what the killed save left
# (the temporary file and its lock file), never the lock file of an instance still running, which
# holds the target open from another home: that one goes at a start after it closed. Every wait is on a state of the folder or a reply.
# RUVARIVEDO_KILL_SEED repeats a run.
# Usage: tests/scripts/killed_save_as_session.sh BUILD_DIR
set -euo pipefail
export PYTHONPATH="$(cd "$(dirname "$0")" && pwd)${PYTHONPATH:+:$PYTHONPATH}"
build=$(cd "${1:?usage: $0 BUILD_DIR}" && pwd)
exec python3 - "$build" <<'PY'
import os, random, sys, time
from session_lib import SandboxSession, checker, poll

build = sys.argv[1]
seed = int(os.environ.get("RUVARIVEDO_KILL_SEED") or random.randrange(1 << 30))
rng = random.Random(seed)
print(f"killed save-as session: seed {seed}", flush=True)

session = SandboxSession(build, "killed-save-as")
failures = []
check = checker(failures, shown=400)
home = os.path.join(session.root, "user")
folder = os.path.join(session.root, "campagnes")
os.makedirs(folder)




def leftovers(name):
    """The hidden temporary files and the lock file a save of `name` may leave in the folder."""
    return sorted(f for f in os.listdir(folder)
                  if (f.startswith("." + name + ".") and ".tmp" in f) or f == ".~lock." + name + "#")


def lock_text(name):
    try:
        with open(os.path.join(folder, ".~lock." + name + "#"), encoding="utf-8") as f:
            return f.read()
    except OSError:
        return ""


def tmp_size(name):
    sizes = []
    for f in os.listdir(folder):
        if f.startswith("." + name + ".") and f.endswith(".tmp"):
            try:
                sizes.append(os.path.getsize(os.path.join(folder, f)))
            except FileNotFoundError:  # the save renamed it into place meanwhile
                pass
    return max(sizes, default=-1)


# The moments a save is killed at: each a state of the folder.
moments = {
    "the temporary file made": lambda name, pid: tmp_size(name) >= 0,
    "the temporary file half written": lambda name, pid: tmp_size(name) >= 4 << 20,
    "the target's lock written": lambda name, pid: ("(%d," % pid) in lock_text(name),
}

def open_base(h, base):
    """Opens the base campaign, setting aside the recovery copy a killed round left of it."""
    opened = h.ok("doc_open", {"path": base})
    if "recovery" in opened:
        h.ok("work_discard", {"id": opened["recovery"]["id"]})
        h.ok("doc_open", {"path": base})


try:
    h = session.harness(home)
    h.ok("doc_new")
    info = h.ok("doc_info")
    first = info["columns"][0]["id"]
    filler = "rue des Lilas, bâtiment B, escalier 4, troisième étage, porte gauche, 75011 Paris "
    for start in range(0, 60000, 6000):
        h.ok("rows_insert", {"rows": [{"email": f"client{i}@exemple.fr", "values": [[first, filler + str(i)]]}
                                      for i in range(start, start + 6000)], "source": None})
    base = os.path.join(folder, "base.ruvarivedo")
    h.ok("doc_save_as", {"path": base})
    h.ok("doc_close")
    h.close()
    print("base: %.1f MB" % (os.path.getsize(base) / 1e6), flush=True)

    plan = [m for m in moments for _ in range(3)]
    rng.shuffle(plan)
    left = {m: 0 for m in moments}
    for n, moment in enumerate(plan):
        name = "copie-%d.ruvarivedo" % n
        h = session.harness(home)
        open_base(h, base)
        h.start("save", "doc_save_as", {"path": os.path.join(folder, name)})
        seen = poll(lambda: moments[moment](name, h.p.pid), lambda r: r, 60, pause=0.002)
        h.kill()
        found = leftovers(name)
        if seen and found:
            left[moment] += 1
        # The next start cleans up on its own; this one only waits for the folder to be clean.
        h = session.harness(home)
        clean = poll(lambda: leftovers(name), lambda r: not r, 60, pause=0.002)
        check("killed at %s (%s): nothing is left after the next start" % (moment, name), not clean,
              {"left at the kill": found, "left after the start": clean})
        h.close()
    print("kills that left files behind, by moment: %s" % left, flush=True)
    check("every moment left something to clean at least once", all(left.values()), left)

    # A target another instance holds open (from a home of its own): a save onto it killed once
    # its lock names the killed instance, the next start keeps the lock of the running one.
    other = session.harness(os.path.join(session.root, "autre"))
    shared = os.path.join(folder, "partage.ruvarivedo")
    with open(base, "rb") as src, open(shared, "wb") as dst:
        dst.write(src.read())
    other.ok("doc_open", {"path": shared})
    h = session.harness(home)
    open_base(h, base)
    h.start("save", "doc_save_as", {"path": shared})
    poll(lambda: moments["the target's lock written"]("partage.ruvarivedo", h.p.pid), lambda r: r, 120, pause=0.002)
    h.kill()
    h = session.harness(home)
    poll(lambda: tmp_size("partage.ruvarivedo"), lambda size: size < 0, 60, pause=0.002)
    check("the lock of the instance still running is kept", lock_text("partage.ruvarivedo") != "",
          leftovers("partage.ruvarivedo"))
    h.close()
    other.ok("doc_close")
    other.close()
    # That instance gone, the line the killed one wrote there goes at the next start.
    h = session.harness(home)
    clean = poll(lambda: leftovers("partage.ruvarivedo"), lambda r: not r, 60, pause=0.002)
    check("once nobody holds it, the next start removes the lock", not clean, clean)
    h.close()
finally:
    session.stop()

if failures:
    print("killed save-as session: %d check(s) failed (seed %d)" % (len(failures), seed))
    sys.exit(1)
print("killed save-as session: all checks passed")
PY
