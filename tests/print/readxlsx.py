#!/usr/bin/env python3
"""Prints a workbook as JSON: sheet names in order, the active sheet, and per sheet the cells
(value, number format) and the column widths that were set."""
import datetime
import json
import sys

import openpyxl

wb = openpyxl.load_workbook(sys.argv[1])
out = {"sheets": wb.sheetnames, "active": wb.active.title, "cells": {}, "widths": {}}
for ws in wb.worksheets:
    cells = {}
    for row in ws.iter_rows():
        for c in row:
            if c.value is not None:
                v = c.value
                # Cells with time formats come back as time objects: turn them into day fractions.
                if isinstance(v, datetime.datetime):
                    v = (v - datetime.datetime(1899, 12, 30)).total_seconds() / 86400
                elif isinstance(v, datetime.time):
                    v = (v.hour * 3600 + v.minute * 60 + v.second + v.microsecond / 1e6) / 86400
                elif isinstance(v, datetime.timedelta):
                    v = v.total_seconds() / 86400
                elif not isinstance(v, (int, float, str)):
                    v = str(v)
                cells[c.coordinate] = [v, c.number_format]
    out["cells"][ws.title] = cells
    out["widths"][ws.title] = {k: d.width for k, d in ws.column_dimensions.items() if d.width}
print(json.dumps(out, ensure_ascii=False))
