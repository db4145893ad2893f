#!/usr/bin/python3
"""Prints a workbook as JSON: sheet names, the active sheet, and per sheet its cells
(value, number format), merged ranges and column widths."""
import datetime
import json
import sys

import openpyxl

wb = openpyxl.load_workbook(sys.argv[1])
out = {"sheets": wb.sheetnames, "active": wb.sheetnames.index(wb.active.title), "data": {}}
for ws in wb.worksheets:
    cells = {}
    for row in ws.iter_rows():
        for c in row:
            if c.value is None:
                continue
            v = c.value
            if isinstance(v, datetime.timedelta):
                v = v.total_seconds() / 86400
            elif isinstance(v, (datetime.datetime, datetime.date)):
                v = v.strftime("%Y-%m-%d")
            cells[c.coordinate] = [v, c.number_format]
    widths = {k: v.width for k, v in ws.column_dimensions.items() if v.width}
    out["data"][ws.title] = {"cells": cells, "merged": sorted(str(r) for r in ws.merged_cells.ranges),
                             "widths": widths}
print(json.dumps(out))
