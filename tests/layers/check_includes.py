#!/usr/bin/env python3
"""Reads every #include "folder/..." under a source tree and fails on an edge between
folders that the layer table below does not allow. Usage: check_includes.py SRC_DIR"""
import pathlib
import re
import sys

# Who may include whom. Each folder may also include itself. The core runs from the bottom
# (text) up to the workspace, which holds one account's session, queue, runs and store; the
# simulated netdisk and the library loader stand apart and include no other
# folder (the simulator speaks the service's side of the wire with its own small helpers, so
# it shares no code with the client it is there to check); the front ends sit on top: the
# windows (app, with the widget kit and the export window) and the command line (cli), which
# takes from uikit only its Qt Core part, the words and the language (an entry naming a file
# allows that file alone).
ALLOWED = {
    "text": set(),
    "http": {"text"},
    "netdisk": {"http", "text"},
    "queue": {"netdisk", "http", "text"},
    "store": {"queue", "netdisk", "http", "text"},
    "exchange": {"queue", "netdisk", "http", "text"},
    "workspace": {"store", "exchange", "queue", "netdisk", "http", "text"},
    "uikit": {"workspace", "store", "exchange", "queue", "netdisk", "http", "text"},
    "exchange_ui": {"uikit", "exchange", "queue", "netdisk", "http", "text"},
    "cli": {"uikit/words.h", "uikit/language.h", "workspace", "store", "exchange", "queue",
            "netdisk", "http", "text"},
    "app": {"exchange_ui", "uikit", "workspace", "store", "exchange", "queue", "netdisk", "http",
            "text", "sim"},
    "sim": set(),
    "memlib": set(),
}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def folder_of(relative):
    """The layer a path inside src/ belongs to: the longest table entry it starts with."""
    best = None
    for name in ALLOWED:
        if relative == name or relative.startswith(name + "/"):
            if best is None or len(name) > len(best):
                best = name
    return best


def main():
    src = pathlib.Path(sys.argv[1]).resolve()
    problems = []
    files = [p for p in src.rglob("*") if p.suffix in (".h", ".cpp", ".in")]
    for path in sorted(files):
        here = folder_of(path.relative_to(src).parent.as_posix())
        if here is None:
            problems.append(f"{path.relative_to(src)}: folder not in the layer table")
            continue
        for target in INCLUDE.findall(path.read_text(encoding="utf-8", errors="replace")):
            if "/" not in target:
                continue  # a file of the same folder
            there = folder_of(pathlib.PurePosixPath(target).parent.as_posix())
            if there is None or there == here or there in ALLOWED[here] or target in ALLOWED[here]:
                continue
            problems.append(f"{path.relative_to(src)}: {here} may not include {target}")
    for line in problems:
        print(line)
    print(f"{len(files)} files read, {len(problems)} forbidden includes")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
