"""Prints the records of a CSV file as a JSON array of arrays of strings, read by Python's
csv module (the excel dialect, RFC 4180) after a UTF-8 byte order mark, if any. Used by the
exchange tests to check the CSV export."""
import csv
import json
import sys

with open(sys.argv[1], newline="", encoding="utf-8-sig") as f:
    json.dump(list(csv.reader(f)), sys.stdout, ensure_ascii=True)
