"""Workbooks saved with a password as the tests need them, written from the formats' documentation:
a compound file (version 4) and the agile scheme's description inside it. Imported by the session
scripts and the window tests, never run by itself."""
import base64, hashlib, os, struct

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


def _description(key_salt, pw_salt, spin_count, verifier_input, verifier_value, key_value):
    b64 = lambda b: base64.b64encode(b).decode()
    params = lambda salt: (f'saltSize="{len(salt)}" blockSize="16" keyBits="256" hashSize="64" cipherAlgorithm="AES" '
                           f'cipherChaining="ChainingModeCBC" hashAlgorithm="SHA512" saltValue="{b64(salt)}"')
    xml = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\r\n'
           '<encryption xmlns="http://schemas.microsoft.com/office/2006/encryption" '
           'xmlns:p="http://schemas.microsoft.com/office/2006/keyEncryptor/password">'
           f'<keyData {params(key_salt)}/><keyEncryptors><keyEncryptor uri="http://schemas.microsoft.com/office/2006/keyEncryptor/password">'
           f'<p:encryptedKey spinCount="{spin_count}" {params(pw_salt)} encryptedVerifierHashInput="{b64(verifier_input)}" '
           f'encryptedVerifierHashValue="{b64(verifier_value)}" encryptedKeyValue="{b64(key_value)}"/>'
           '</keyEncryptor></keyEncryptors></encryption>')
    return struct.pack("<HHI", 4, 4, 0x40) + xml.encode().ljust(4096, b" ")  # white space after the XML: a large stream


def agile_encrypted(package, password="VelvetSweatshop", spin_count=100000):
    """The ZIP archive of an xlsx encrypted in the agile scheme as Excel does it (SHA-512, AES-256
    in CBC mode by segments of 4,096 bytes), under Excel's built-in password unless told."""
    from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
    sha = lambda *parts: hashlib.sha512(b"".join(parts)).digest()
    aes = lambda key, iv, data: (lambda e: e.update(data.ljust(-(-len(data) // 16) * 16, b"\0")) + e.finalize())(
        Cipher(algorithms.AES(key), modes.CBC(iv[:16])).encryptor())
    key_salt, pw_salt, package_key, verifier = os.urandom(16), os.urandom(16), os.urandom(32), os.urandom(16)
    h = sha(pw_salt, password.encode("utf-16-le"))
    for i in range(spin_count):
        h = sha(struct.pack("<I", i), h)
    key_for = lambda block: sha(h, block)[:32]
    body = b"".join(aes(package_key, sha(key_salt, struct.pack("<I", i)), package[at:at + 4096])
                    for i, at in enumerate(range(0, len(package), 4096)))
    info = _description(key_salt, pw_salt, spin_count, aes(key_for(b"\xFE\xA7\xD2\x76\x3B\x4B\x9E\x79"), pw_salt, verifier),
                        aes(key_for(b"\xD7\xAA\x0F\x6D\x30\x61\x34\x4E"), pw_salt, sha(verifier)),
                        aes(key_for(b"\x14\x6E\x0B\xE7\xAB\xAC\xD0\xD6"), pw_salt, package_key))
    return compound_file([("EncryptionInfo", info), ("EncryptedPackage", struct.pack("<Q", len(package)) + body)])


def agile_package(salt, spin_count):
    """An xlsx saved with a password in the agile scheme, its description naming this salt and spin
    count; its encrypted fields are noise, so no password opens it once the rounds are done."""
    info = _description(salt, salt, spin_count, os.urandom(16), os.urandom(64), os.urandom(32))
    package = struct.pack("<Q", 8192) + os.urandom(8192)
    return compound_file([("EncryptionInfo", info), ("EncryptedPackage", package)])


