#!/usr/bin/env python3
"""Checks a translation catalogue (.ts) against the sources it is made from.

Runs lupdate over the source folder into a temporary copy of the committed catalogue, so that
a text added to the sources is seen even before anyone has updated the committed file, and
fails:
  - naming every message whose translation is missing, empty or marked unfinished;
  - naming every difference between the committed file and what lupdate makes of the
    sources: messages not in the file yet, messages whose text has left the sources, and
    obsolete or vanished entries left behind; with how to update the file.

usage: check_translations.py --lupdate PROGRAM --sources DIR --ts FILE [-- LUPDATE_OPTIONS...]
Exit status: 0 when the file is current and complete, 1 when not, 2 when lupdate fails.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

STALE_TYPES = ("obsolete", "vanished")


def read_catalogue(path):
    """Messages of a .ts file: {(context, source, comment): (type, texts)}.

    texts is a tuple: one text, or one per plural form for a numerus message."""
    messages = {}
    root = ET.parse(path).getroot()
    for context in root.iter("context"):
        name = context.findtext("name", default="")
        for message in context.iter("message"):
            key = (name, message.findtext("source", default=""),
                   message.findtext("comment", default=""))
            translation = message.find("translation")
            if translation is None:
                messages[key] = ("missing", ())
                continue
            forms = translation.findall("numerusform")
            texts = tuple(f.text or "" for f in forms) if forms else (translation.text or "",)
            messages[key] = (translation.get("type", ""), texts)
    return messages


def describe(key):
    context, source, comment = key
    text = source.replace("\n", "\\n")
    return f'{context}: "{text}"' + (f" ({comment})" if comment else "")


def unfinished(messages):
    problems = []
    for key, (kind, texts) in messages.items():
        if kind in STALE_TYPES:
            continue
        if kind == "missing" or not texts:
            problems.append(f"no translation: {describe(key)}")
        elif kind == "unfinished":
            problems.append(f"marked unfinished: {describe(key)}")
        elif any(not t.strip() for t in texts):
            problems.append(f"empty translation: {describe(key)}")
    return problems


def differences(committed, fresh):
    problems = []
    for key in fresh:
        if key not in committed or committed[key][0] in STALE_TYPES:
            problems.append(f"not in the committed file yet: {describe(key)}")
    for key, (kind, _) in committed.items():
        if kind in STALE_TYPES:
            problems.append(f"{kind} entry left in the file: {describe(key)}")
        elif key not in fresh:
            problems.append(f"no longer in the sources: {describe(key)}")
    return problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--lupdate", required=True)
    parser.add_argument("--sources", required=True)
    parser.add_argument("--ts", required=True)
    parser.add_argument("options", nargs="*")
    args = parser.parse_args()

    committed = read_catalogue(args.ts) if os.path.exists(args.ts) else {}
    with tempfile.TemporaryDirectory(prefix="corvina-ts-") as folder:
        scratch = os.path.join(folder, os.path.basename(args.ts))
        if os.path.exists(args.ts):
            shutil.copyfile(args.ts, scratch)
        run = subprocess.run([args.lupdate, *args.options, "-I", args.sources, args.sources,
                              "-ts", scratch], capture_output=True, text=True)
        if run.returncode != 0 or not os.path.exists(scratch):
            sys.stdout.write(run.stdout + run.stderr)
            print(f"lupdate failed on {args.sources}")
            return 2
        fresh = read_catalogue(scratch)

    stale = differences(committed, fresh)
    missing = unfinished(fresh)
    for problem in stale + missing:
        print(problem)
    if stale:
        print(f"{args.ts} is not what lupdate makes of {args.sources}: update it with "
              "`cmake --build build --target update_translations`.")
    if missing:
        print(f"{len(missing)} message(s) lack an English translation: translate them in "
              f"{args.ts} (by hand or with `linguist {args.ts}`).")
    if stale or missing:
        return 1
    print(f"{len(fresh)} messages, all translated; {args.ts} is current.")
    return 0


if __name__ == "__main__":
    sys.exit(main())
