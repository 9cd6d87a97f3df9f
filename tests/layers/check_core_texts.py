#!/usr/bin/env python3
"""Fails on a string literal with non-ASCII text in the core folders, outside the one header
of the values the cells and files carry: the core hands up values, and the words for the user
are made in the window layer. Comments may say anything. Usage: check_core_texts.py SRC_DIR"""
import pathlib
import re
import sys

CORE = ["text", "http", "netdisk", "queue", "store", "workspace"]
# The fixed texts the queue's cells and the exported files carry (paths inside src/).
VALUES_HEADER = "text/cell_values.h"


def literals(source):
    """Yields (line, text) for every string literal of a C++ source, comments skipped; raw
    strings included."""
    i, line, n = 0, 1, len(source)
    while i < n:
        c = source[i]
        if c == "\n":
            line += 1
            i += 1
        elif source.startswith("//", i):
            i = source.find("\n", i)
            i = n if i < 0 else i
        elif source.startswith("/*", i):
            end = source.find("*/", i + 2)
            end = n if end < 0 else end + 2
            line += source.count("\n", i, end)
            i = end
        elif c == "'":
            # A character literal; skipped whole so that '"' starts no string.
            j = i + 1
            while j < n and source[j] != "'":
                j += 2 if source[j] == "\\" else 1
            i = j + 1
        elif c == '"':
            raw = re.search(r'(?:u8|u|U|L)?R$', source[max(0, i - 3):i])
            if raw:
                delim_end = source.find("(", i)
                delimiter = source[i + 1:delim_end]
                close = ")" + delimiter + '"'
                end = source.find(close, delim_end)
                end = n if end < 0 else end + len(close)
                text = source[delim_end + 1:end - len(close)]
            else:
                j = i + 1
                while j < n and source[j] not in '"\n':
                    j += 2 if source[j] == "\\" else 1
                end = j + 1
                text = source[i + 1:j]
            yield line, text
            line += source.count("\n", i, end)
            i = end
        else:
            i += 1


def main():
    src = pathlib.Path(sys.argv[1]).resolve()
    problems = []
    files = []
    for folder in CORE:
        files += sorted(p for p in (src / folder).rglob("*") if p.suffix in (".h", ".cpp"))
    for path in files:
        relative = path.relative_to(src).as_posix()
        if relative == VALUES_HEADER:
            continue
        source = path.read_text(encoding="utf-8", errors="replace")
        for line, text in literals(source):
            if all(ord(ch) < 0x80 for ch in text):
                continue
            problems.append(f"{relative}:{line}: \"{text}\"")
    for problem in problems:
        print(problem)
    print(f"{len(files)} files read, {len(problems)} literals with words in the core")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
