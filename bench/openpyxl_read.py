#!/usr/bin/python3
"""Reads every cell of the first sheet with openpyxl in read-only mode, the way a Python
importer would, and prints the seconds taken and the peak resident memory in MB."""
import resource
import sys
import time

import openpyxl

start = time.perf_counter()
wb = openpyxl.load_workbook(sys.argv[1], read_only=True)
ws = wb.worksheets[0]
rows = 0
for row in ws.iter_rows(values_only=True):
    texts = [None if v is None else str(v) for v in row]
    rows += 1
wb.close()
elapsed = time.perf_counter() - start
peak_mb = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024.0
print("%f %f %d" % (elapsed, peak_mb, rows))
