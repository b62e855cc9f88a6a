#!/usr/bin/env python3
"""Keeps the phrase and error ids in their one header.

Every constant of talvern/ and mensorix/ named as a phrase, message, error or
title (kErr..., kMsg..., kPhrase..., ...) and set to a number that
talvern/phraseids.h holds is a copy of an id and is listed; the header's own
name is to be used instead. Exit status 1 lists every copy.

    python3 phrase_id_copies.py [top]    # top: the tree holding talvern/
"""
import os
import re
import sys

import layout_check

HEADER = "talvern/phraseids.h"
FOLDERS = ("talvern", "mensorix")
ID = re.compile(r"inline constexpr uint16_t (k\w+) = (\d+);")
COPY = re.compile(r"^\s*(?:inline\s+)?(?:static\s+)?constexpr\s+[\w:]+\s+"
                  r"(k(?:Err|Msg|Phrase|Busy|Hint|Notice|Sk|Title)\w*)\s*=\s*(\d+)\s*;", re.MULTILINE)


def copies(top):
    with open(os.path.join(top, HEADER), encoding="utf-8") as fh:
        ids = {}
        for name, number in ID.findall(fh.read()):
            ids.setdefault(int(number), name)
    found = []
    for folder in FOLDERS:
        for root, _, files in os.walk(os.path.join(top, folder)):
            for f in sorted(files):
                path = os.path.join(root, f)
                rel = os.path.relpath(path, top).replace(os.sep, "/")
                if rel == HEADER or not f.endswith((".h", ".cpp")):
                    continue
                with open(path, encoding="utf-8", errors="replace") as fh:
                    text = fh.read()
                for m in COPY.finditer(text):
                    number = int(m.group(2))
                    if number in ids:
                        line = text.count("\n", 0, m.start(1)) + 1
                        found.append(f"{rel}:{line}: {m.group(1)} = {number} copies phrase::{ids[number]}")
    return sorted(found)


def main():
    return layout_check.run(HEADER, copies, f"id(s) defined again beside {HEADER}")


if __name__ == "__main__":
    sys.exit(main())
