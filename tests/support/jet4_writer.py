#!/usr/bin/env python3
"""Writes small Access (Jet 4) database files, for test fixtures only.

Debian ships readers of Access files (mdbtools) but no writer: the tests describe the tables of an
old campaign in JSON and this writes them as a real .mdb/.edb file, which the tests then check
with mdb-tables and mdb-export before using it.

Input (a JSON file, or "-" for standard input):
  {"tables": [{"name": "ADDRESSES",
               "columns": [{"name": "e-mail", "type": "text"}, {"name": "__sended", "type": "bool"}],
               "rows": [["a@example.com", true], [null, false]]}]}
Types: bool, byte, int, long, money, single, double, datetime (days since 1899-12-30 as a number),
text, memo, binary (hex text). A null cell is a null value (a false bool).

Usage: jet4_writer.py SPEC.json OUT.edb
"""
import json
import struct
import sys

PAGE = 4096
ROW_COUNT_AT = 0x0C
MAX_ROW_BYTES = PAGE - ROW_COUNT_AT - 2 - 2
MAX_ROWS_PER_PAGE = 255
INLINE_MEMO_BYTES = 1024
LVAL_CHUNK = 4000

TYPES = {
    # name: (type code, fixed size or None for variable, column length)
    "bool": (0x01, 0, 1),
    "byte": (0x02, 1, 1),
    "int": (0x03, 2, 2),
    "long": (0x04, 4, 4),
    "money": (0x05, 8, 8),
    "single": (0x06, 4, 4),
    "double": (0x07, 8, 8),
    "datetime": (0x08, 8, 8),
    "binary": (0x09, None, 255),
    "text": (0x0A, None, 510),
    "ole": (0x0B, None, 0),
    "memo": (0x0C, None, 0),
}


def rc4(key, data):
    s = list(range(256))
    j = 0
    for i in range(256):
        j = (j + s[i] + key[i % len(key)]) & 0xFF
        s[i], s[j] = s[j], s[i]
    out = bytearray()
    i = j = 0
    for b in data:
        i = (i + 1) & 0xFF
        j = (j + s[i]) & 0xFF
        s[i], s[j] = s[j], s[i]
        out.append(b ^ s[(s[i] + s[j]) & 0xFF])
    return bytes(out)


def jet_text(s):
    """Jet 4 text: the compressed form (FF FE + one byte a character) when every character fits a
    byte and none is NUL, UTF-16LE otherwise."""
    if s and all(0 < ord(c) < 256 for c in s):
        return b"\xff\xfe" + s.encode("latin-1")
    return s.encode("utf-16-le")


class Pages:
    def __init__(self):
        self.pages = {}
        self.count = 0

    def new(self):
        n = self.count
        self.count += 1
        self.pages[n] = bytearray(PAGE)
        return n


def rows_page(buf, owner, rows, lval=False):
    """Fills a data page with rows placed from the end of the page, in order."""
    buf[0] = 0x01
    buf[1] = 0x01
    if lval:
        buf[4:8] = b"LVAL"
    else:
        struct.pack_into("<I", buf, 4, owner)
    struct.pack_into("<H", buf, ROW_COUNT_AT, len(rows))
    pos = PAGE
    for i, row in enumerate(rows):
        pos -= len(row)
        buf[pos:pos + len(row)] = row
        struct.pack_into("<H", buf, ROW_COUNT_AT + 2 + 2 * i, pos)
    free = pos - (ROW_COUNT_AT + 2 + 2 * len(rows))
    struct.pack_into("<H", buf, 2, max(free, 0))


class Table:
    def __init__(self, name, columns, rows, system=False):
        self.name = name
        self.system = system
        self.columns = []
        fixed_at = 0
        var_index = 0
        for i, c in enumerate(columns):
            code, size, length = TYPES[c["type"]]
            col = {"name": c["name"], "type": c["type"], "code": code, "num": i, "size": size,
                   "length": c.get("length", length)}
            if size is None:
                col["var"] = var_index
                var_index += 1
            else:
                col["fixed_at"] = fixed_at
                fixed_at += size
            self.columns.append(col)
        self.fixed_bytes = fixed_at
        self.var_count = var_index
        self.rows = rows
        self.tdef_page = None


def cell_bytes(col, value, pages):
    t = col["type"]
    if t == "byte":
        return struct.pack("<B", int(value))
    if t == "int":
        return struct.pack("<h", int(value))
    if t == "long":
        return struct.pack("<i", int(value))
    if t == "money":
        return struct.pack("<q", int(round(float(value) * 10000)))
    if t == "single":
        return struct.pack("<f", float(value))
    if t in ("double", "datetime"):
        return struct.pack("<d", float(value))
    if t == "text":
        return jet_text(str(value))
    if t == "binary":
        return bytes.fromhex(value)
    if t in ("memo", "ole"):
        data = jet_text(str(value)) if t == "memo" else bytes.fromhex(value)
        if len(data) <= INLINE_MEMO_BYTES:
            return struct.pack("<III", len(data) | 0x80000000, 0, 0) + data
        # A chain of long-value pages, one piece a page, each piece led by the next piece's address.
        chunks = [data[i:i + LVAL_CHUNK] for i in range(0, len(data), LVAL_CHUNK)]
        page_numbers = [pages.new() for _ in chunks]
        for k, (pg, chunk) in enumerate(zip(page_numbers, chunks)):
            nxt = (page_numbers[k + 1] << 8) if k + 1 < len(chunks) else 0
            rows_page(pages.pages[pg], 0, [struct.pack("<I", nxt) + chunk], lval=True)
        return struct.pack("<III", len(data), page_numbers[0] << 8, 0)
    raise ValueError("unknown type " + t)


def pack_row(table, values, pages):
    ncols = len(table.columns)
    if len(values) != ncols:
        raise ValueError("row of %d values for %d columns in %s" % (len(values), ncols, table.name))
    out = bytearray(struct.pack("<H", ncols))
    fixed = bytearray(table.fixed_bytes)
    present = [False] * ncols
    for col, v in zip(table.columns, values):
        if col["type"] == "bool":
            present[col["num"]] = bool(v)
        elif col["size"] is not None and v is not None:
            fixed[col["fixed_at"]:col["fixed_at"] + col["size"]] = cell_bytes(col, v, pages)
            present[col["num"]] = True
    out += fixed
    if table.var_count:
        offsets = []
        for col, v in zip(table.columns, values):
            if col["size"] is None:
                offsets.append(len(out))
                if v is not None:
                    out += cell_bytes(col, v, pages)
                    present[col["num"]] = True
        out += struct.pack("<H", len(out))  # end of the variable data
        for off in reversed(offsets):
            out += struct.pack("<H", off)
        out += struct.pack("<H", table.var_count)
    mask = bytearray((ncols + 7) // 8)
    for i, p in enumerate(present):
        if p:
            mask[i // 8] |= 1 << (i % 8)
    out += mask
    if len(out) > MAX_ROW_BYTES:
        raise ValueError("row too long for one page in " + table.name)
    return bytes(out)


def write_tdef(buf, table, used_map, free_map):
    buf[0] = 0x02
    buf[1] = 0x01
    buf[2:4] = b"VC"
    struct.pack_into("<I", buf, 0x10, len(table.rows))
    buf[0x28] = 0x53 if table.system else 0x4E
    ncols = len(table.columns)
    struct.pack_into("<HHH", buf, 0x29, ncols, table.var_count, ncols)
    struct.pack_into("<II", buf, 0x2F, 0, 0)
    struct.pack_into("<II", buf, 0x37, used_map, free_map)
    pos = 0x3F
    for col in table.columns:
        entry = bytearray(25)
        entry[0] = col["code"]
        struct.pack_into("<H", entry, 5, col["num"])
        struct.pack_into("<H", entry, 7, col.get("var", 0))
        struct.pack_into("<H", entry, 9, col["num"])
        if col["type"] in ("text", "memo"):
            struct.pack_into("<H", entry, 11, 0x0409)
            entry[16] = 0x01  # compressed unicode allowed
        entry[15] = (0x01 if col["size"] is not None else 0) | 0x02
        struct.pack_into("<H", entry, 21, col.get("fixed_at", 0))
        struct.pack_into("<H", entry, 23, col["length"])
        buf[pos:pos + 25] = entry
        pos += 25
    for col in table.columns:
        name = col["name"].encode("utf-16-le")
        buf[pos:pos + 2] = struct.pack("<H", len(name))
        buf[pos + 2:pos + 2 + len(name)] = name
        pos += 2 + len(name)
        if pos > PAGE - 16:
            raise ValueError("table definition too long for one page: " + table.name)
    struct.pack_into("<I", buf, 8, pos)


def usage_map(first, used):
    if not used:
        return b"\x00" + struct.pack("<I", 0)
    bits = bytearray((max(used) - first) // 8 + 1)
    for p in used:
        bits[(p - first) // 8] |= 1 << ((p - first) % 8)
    if len(bits) + 5 > MAX_ROW_BYTES:
        raise ValueError("too many pages for one usage map")
    return b"\x00" + struct.pack("<I", first) + bytes(bits)


def write_database(spec, path):
    pages = Pages()
    header = pages.new()
    pages.new()  # page 1: the global page map, left empty
    catalog_cols = [{"name": "Id", "type": "long"}, {"name": "ParentId", "type": "long"},
                    {"name": "Name", "type": "text"}, {"name": "Type", "type": "int"},
                    {"name": "Flags", "type": "long"}, {"name": "LvProp", "type": "ole"}]
    catalog = Table("MSysObjects", catalog_cols, [], system=True)
    user = [Table(t["name"], t["columns"], t["rows"]) for t in spec["tables"]]
    catalog.tdef_page = pages.new()
    assert catalog.tdef_page == 2
    for t in user:
        t.tdef_page = pages.new()
    catalog.rows = [[2, 0, "MSysObjects", 1, 0x80000002 - (1 << 32), None]]
    catalog.rows += [[t.tdef_page, 0, t.name, 1, 0, None] for t in user]

    for t in [catalog] + user:
        map_page = pages.new()
        data_pages = []
        current, current_bytes = [], 0
        packed = []
        for values in t.rows:
            packed.append(pack_row(t, values, pages))

        def flush():
            pg = pages.new()
            rows_page(pages.pages[pg], t.tdef_page, current)
            data_pages.append(pg)

        for row in packed:
            need = len(row) + 2
            if current and (current_bytes + need > PAGE - ROW_COUNT_AT - 2 or len(current) >= MAX_ROWS_PER_PAGE):
                flush()
                current, current_bytes = [], 0
            current.append(row)
            current_bytes += need
        if current:
            flush()
        first = data_pages[0] if data_pages else 0
        rows_page(pages.pages[map_page], 0, [usage_map(first, data_pages), usage_map(0, [])])
        write_tdef(pages.pages[t.tdef_page], t, map_page << 8, (map_page << 8) | 1)

    head = pages.pages[header]
    head[0:4] = b"\x00\x01\x00\x00"
    head[4:20] = b"Standard Jet DB\x00"
    struct.pack_into("<I", head, 0x14, 1)
    plain = bytearray(128)
    struct.pack_into("<H", plain, 0x3C - 0x18, 1252)
    struct.pack_into("<I", plain, 0x3E - 0x18, 0)
    struct.pack_into("<H", plain, 0x6E - 0x18, 0x0409)
    head[0x18:0x18 + 128] = rc4(struct.pack("<I", 0x6B39DAC7), bytes(plain))

    with open(path, "wb") as f:
        for n in range(pages.count):
            f.write(pages.pages[n])


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    src = sys.stdin if sys.argv[1] == "-" else open(sys.argv[1], encoding="utf-8")
    write_database(json.load(src), sys.argv[2])


if __name__ == "__main__":
    main()
