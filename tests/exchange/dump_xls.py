"""Prints the first sheet of an .xls workbook as JSON, read by xlrd: the sheet names, the
row count and per cell its xlrd type and value. With "--edges N" only the first and the
last N rows are listed (as "head" and "tail"). Used by the exchange tests to check our
workbook writer."""
import json
import sys

import xlrd


def cells(sheet, r):
    return [[sheet.cell_type(r, c), sheet.cell_value(r, c)] for c in range(sheet.ncols)]


book = xlrd.open_workbook(sys.argv[1])
sheet = book.sheet_by_index(0)
out = {"sheets": book.sheet_names(), "nrows": sheet.nrows}
if len(sys.argv) > 3 and sys.argv[2] == "--edges":
    n = int(sys.argv[3])
    out["head"] = [cells(sheet, r) for r in range(min(n, sheet.nrows))]
    out["tail"] = [cells(sheet, r) for r in range(max(0, sheet.nrows - n), sheet.nrows)]
else:
    out["rows"] = [cells(sheet, r) for r in range(sheet.nrows)]
json.dump(out, sys.stdout, ensure_ascii=True)
