"""The anchor of the export benchmark: the same rows read from the same campaign file, in id
order, written by Python's csv module or by openpyxl in write-only mode (strings, bold header).
Prints the milliseconds and the peak resident memory in KiB.
    export_anchor.py <campaign file> csv|xlsx <out>"""
import csv, resource, sqlite3, sys, time

path, kind, out = sys.argv[1:4]
t0 = time.monotonic()
db = sqlite3.connect(path)
cols = db.execute("SELECT id, label FROM columns ORDER BY position, id").fetchall()
select = "SELECT email, " + ", ".join('COALESCE("c%d", \'\')' % c for c, _ in cols) + " FROM recipients ORDER BY id"
header = ["e-mail"] + [label for _, label in cols]
if kind == "csv":
    with open(out, "w", newline="", encoding="utf-8") as f:
        w = csv.writer(f, delimiter=";")
        w.writerow(header)
        w.writerows(db.execute(select))
else:
    from openpyxl import Workbook
    from openpyxl.cell import WriteOnlyCell
    from openpyxl.styles import Font

    wb = Workbook(write_only=True)
    ws = wb.create_sheet("Destinataires")
    ws.freeze_panes = "A2"
    bold = Font(bold=True)
    head = []
    for h in header:
        c = WriteOnlyCell(ws, value=h)
        c.font = bold
        head.append(c)
    ws.append(head)
    for row in db.execute(select):
        ws.append([v if v != "" else None for v in row])
    wb.save(out)
ms = (time.monotonic() - t0) * 1000
print(ms, resource.getrusage(resource.RUSAGE_SELF).ru_maxrss)
