"""The anchor of the xlsx read-back benchmark: openpyxl in read-only mode reads every row of the
first sheet, values only. Prints the milliseconds and the peak resident memory in KiB.
    readback_anchor.py <file.xlsx>"""
import resource, sys, time

from openpyxl import load_workbook

t0 = time.monotonic()
wb = load_workbook(sys.argv[1], read_only=True)
rows = sum(1 for _ in wb.worksheets[0].iter_rows(values_only=True))
print((time.monotonic() - t0) * 1000, resource.getrusage(resource.RUSAGE_SELF).ru_maxrss, rows)
