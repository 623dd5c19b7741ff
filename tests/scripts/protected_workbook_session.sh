#!/usr/bin/env bash
# Workbooks saved with a password, made hostile, read through the headless harness as the window
# reads them: a description whose salt is 16 MiB (the format allows 65,536 bytes) and one whose
# password is spun the format's most rounds (ten million) are refused in bounded time, and the open
# campaign answers doc_info within 200 ms all along; the reading's progress is shown meanwhile and
# the user's stop ends it at once. Times, the slowest doc_info and the peak memory (VmHWM) of the
# harness and of its reader process are printed.
# Usage: tests/scripts/protected_workbook_session.sh BUILD_DIR
set -euo pipefail
export PYTHONPATH="$(cd "$(dirname "$0")" && pwd)${PYTHONPATH:+:$PYTHONPATH}"
build=$(cd "${1:?usage: $0 BUILD_DIR}" && pwd)
exec python3 - "$build" <<'PY'
import base64, os, shutil, struct, sys, tempfile, time
from session_lib import Harness, checker, poll

build = sys.argv[1]
root = tempfile.mkdtemp(prefix="ruvarivedo-protected-")
failures = []
check = checker(failures, shown=400)
MIB = 1 << 20
SECTOR = 4096  # version 4 of the compound file: the FAT of a few dozen MiB fits the header's list


def compound_file(streams):
    """A compound file (version 4) holding these streams under its root, each of 4,096 bytes or
    more (so that none goes to the mini stream)."""
    assert all(len(data) >= 4096 for _, data in streams)
    counts = [-(-len(data) // SECTOR) for _, data in streams]
    fat_sectors = 1
    while fat_sectors * SECTOR // 4 < fat_sectors + 1 + sum(counts):
        fat_sectors += 1
    assert fat_sectors <= 109
    fat = [0xFFFFFFFD] * fat_sectors + [0xFFFFFFFE]  # the FAT's own sectors, then the directory's
    starts = []
    for n in counts:
        starts.append(len(fat))
        fat += [len(fat) + k + 1 for k in range(n - 1)] + [0xFFFFFFFE]
    fat += [0xFFFFFFFF] * (fat_sectors * SECTOR // 4 - len(fat))

    def entry(name, kind, child, right, start, size):
        raw = name.encode("utf-16-le") + b"\0\0"
        return (raw.ljust(64, b"\0") + struct.pack("<HBB", len(raw), kind, 1) +
                struct.pack("<III", 0xFFFFFFFF, right, child) + b"\0" * 36 + struct.pack("<IQ", start, size))

    # The root's tree: the first stream under it, each next one the right sibling of the one before.
    dirs = entry("Root Entry", 5, 1, 0xFFFFFFFF, 0xFFFFFFFE, 0)
    for i, (name, data) in enumerate(streams):
        dirs += entry(name, 2, 0xFFFFFFFF, i + 2 if i + 1 < len(streams) else 0xFFFFFFFF, starts[i], len(data))
    header = (b"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1" + b"\0" * 16 + struct.pack("<HHHHH", 0x3E, 4, 0xFFFE, 12, 6) + b"\0" * 6 +
              struct.pack("<IIIIIIIII", 1, fat_sectors, fat_sectors, 0, 4096, 0xFFFFFFFE, 0, 0xFFFFFFFE, 0) +
              b"".join(struct.pack("<I", i if i < fat_sectors else 0xFFFFFFFF) for i in range(109)))
    out = header.ljust(SECTOR, b"\0") + b"".join(struct.pack("<I", v) for v in fat) + dirs.ljust(SECTOR, b"\0")
    for _, data in streams:
        out += data.ljust(-(-len(data) // SECTOR) * SECTOR, b"\0")
    return out


def agile_package(salt, spin_count):
    """An xlsx saved with a password in the agile scheme, its description naming this salt and spin
    count; its encrypted fields are noise, so no password opens it once the rounds are done."""
    b64 = lambda b: base64.b64encode(b).decode()
    params = (f'saltSize="{len(salt)}" blockSize="16" keyBits="256" hashSize="64" cipherAlgorithm="AES" '
              f'cipherChaining="ChainingModeCBC" hashAlgorithm="SHA512" saltValue="{b64(salt)}"')
    xml = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\r\n'
           '<encryption xmlns="http://schemas.microsoft.com/office/2006/encryption" '
           'xmlns:p="http://schemas.microsoft.com/office/2006/keyEncryptor/password">'
           f'<keyData {params}/><keyEncryptors><keyEncryptor uri="http://schemas.microsoft.com/office/2006/keyEncryptor/password">'
           f'<p:encryptedKey spinCount="{spin_count}" {params} encryptedVerifierHashInput="{b64(os.urandom(16))}" '
           f'encryptedVerifierHashValue="{b64(os.urandom(64))}" encryptedKeyValue="{b64(os.urandom(32))}"/>'
           '</keyEncryptor></keyEncryptors></encryption>')
    info = struct.pack("<HHI", 4, 4, 0x40) + xml.encode().ljust(4096, b" ")  # white space after the XML: a large stream
    package = struct.pack("<Q", 8192) + os.urandom(8192)
    return compound_file([("EncryptionInfo", info), ("EncryptedPackage", package)])


def status(pid, field):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith(field + ":"):
                    return int(line.split()[1]) * 1024
    except OSError:
        pass
    return 0


def children(pid):
    out = []
    for task in os.listdir(f"/proc/{pid}/task"):
        with open(f"/proc/{pid}/task/{task}/children") as f:
            out += [int(c) for c in f.read().split()]
    return out


locked = " est protégé par un mot de passe : enregistrez-le sans mot de passe puis importez-le."
cases = [("salt-16-mib.xlsx", agile_package(os.urandom(16 * MIB), 100000), 10),
         ("spin-at-cap.xlsx", agile_package(os.urandom(16), 10_000_000), 120)]
for name, data, limit in cases:
    with open(os.path.join(root, name), "wb") as f:
        f.write(data)
    h = Harness(build, tempfile.mkdtemp(dir=root), ids=True)
    h.ok("doc_new")
    source = {"kind": "excel", "path": os.path.join(root, name), "sheet": None, "header": None}
    started = time.monotonic()
    h.start("preview", "import_preview", {"source": source})
    slowest, asked, reader_peak, phases = 0.0, 0, 0, set()
    while "preview" not in h.pending and time.monotonic() - started < limit:
        t = time.monotonic()
        info = h.call("doc_info", key=f"info{asked}")
        slowest = max(slowest, time.monotonic() - t)
        asked += 1
        check_ok = "ok" in info
        if not check_ok:
            check(f"{name}: doc_info answers while the workbook is read", False, info)
        progress = h.call("import_progress", key=f"progress{asked}").get("ok")
        if progress:
            phases.add(progress["phase"])
        for child in children(h.p.pid):
            reader_peak = max(reader_peak, status(child, "VmHWM"))
        time.sleep(0.05)
    answer = h.wait("preview")
    took = time.monotonic() - started
    check(f"{name}: refused as protected in {took:.1f} s (bound {limit} s)", answer == {"error": f"« {name} »{locked}"} and took < limit,
          answer)
    check(f"{name}: doc_info answered {asked} times meanwhile, the slowest in {slowest * 1000:.0f} ms (under 200 ms)",
          asked >= 1 and slowest < 0.2, slowest)
    print(f"{name}: harness VmHWM {status(h.p.pid, 'VmHWM') // MIB} MiB, reader process VmHWM {reader_peak // MIB} MiB, "
          f"progress phases seen {sorted(phases)}", flush=True)
    if name == "spin-at-cap.xlsx":
        check(f"{name}: the rounds of the password are shown as they go", "decrypt" in phases, phases)
        # Read again, and stopped by the user once the rounds have begun.
        h.start("again", "import_preview", {"source": source})
        seen = poll(lambda: h.call("import_progress", key="p").get("ok"), lambda p: bool(p) and p["phase"] == "decrypt" and p["done"] > 0,
                    limit=60, pause=0.05)
        check(f"{name}: the reading shows its rounds before it is stopped", bool(seen) and seen["phase"] == "decrypt", seen)
        stopped_at = time.monotonic()
        check(f"{name}: the stop reaches the reading", h.call("import_stop", key="s") == {"ok": True})
        stopped = h.wait("again")
        waited = time.monotonic() - stopped_at
        check(f"{name}: stopped within {waited * 1000:.0f} ms (under 2 s), saying so",
              stopped == {"error": "Lecture du fichier arrêtée."} and waited < 2, stopped)
        check(f"{name}: no reading left to stop", h.call("import_stop", key="s2") == {"ok": False})
        check(f"{name}: the campaign is still open", "ok" in h.call("doc_info", key="after"))
    h.close()

shutil.rmtree(root, ignore_errors=True)
if failures:
    print(f"{len(failures)} check(s) failed:", *failures, sep="\n", file=sys.stderr)
    sys.exit(1)
print("protected workbook session: all checks passed")
PY
