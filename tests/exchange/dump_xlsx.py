"""Prints the first sheet of an .xlsx workbook as JSON, read by openpyxl: the sheet names,
the row count and the rows, each cell as its value (a text cell as a string, a number as a
number, a blank cell as null). Text is shown as a spreadsheet program shows it: openpyxl
leaves the format's _xHHHH_ character escapes as written, so they are decoded here. With
"--edges N" only the first and the last N rows are listed (as "head" and "tail"). Used by
the exchange tests to check the .xlsx export."""
import collections
import json
import sys

import openpyxl
from openpyxl.utils.escape import unescape


def cells(row):
    return [unescape(value) if isinstance(value, str) else value for value in row]


book = openpyxl.load_workbook(sys.argv[1], read_only=True)
sheet = book.worksheets[0]
edges = int(sys.argv[3]) if len(sys.argv) > 3 and sys.argv[2] == "--edges" else None
head, tail, count = [], collections.deque(maxlen=edges), 0
for row in sheet.iter_rows(max_col=sheet.max_column, values_only=True):
    count += 1
    if edges is None or len(head) < edges:
        head.append(cells(row))
    if edges:
        tail.append(cells(row))
out = {"sheets": book.sheetnames, "nrows": count}
if edges is None:
    out["rows"] = head
else:
    out["head"] = head
    out["tail"] = list(tail)
json.dump(out, sys.stdout, ensure_ascii=True)
