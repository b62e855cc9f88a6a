#!/usr/bin/env python3
"""Keeps the user interface's layers apart.

Every include of a file below talvern/ is resolved to the file it names (a
quoted one beside the including file first, then from the top of the tree, as
the compiler does with the project's one include folder; one in angle brackets
from the top alone) and the pair of layers is checked against the rules
below. Exit status 1 lists every breach.

    python3 include_layers.py [top]    # top: the tree holding talvern/
"""
import os
import re
import sys

import layout_check

# A layer may include nothing of the layers listed for it. The ids of the
# phrases and errors (talvern/phraseids.h) stand below every layer; the macro
# player stands apart, below the application alone.
FORBIDDEN = {
    "ids": {"shell", "display", "dialogs", "app", "macro"},
    "shell": {"display", "dialogs", "app", "macro"},
    "display": {"dialogs", "app", "macro"},
    "dialogs": {"app", "macro"},
    "macro": {"shell", "display", "dialogs", "app"},
}

INCLUDE = re.compile(r'^\s*#\s*include\s*(?:"([^"]+)"|<(talvern/[^>]+)>)', re.MULTILINE)
SOURCES = (".h", ".hpp", ".cpp", ".cc", ".inc")


def layer_of(rel):
    """The layer of a path relative to the top, or None outside the layers."""
    parts = rel.split("/")
    if rel == "talvern/phraseids.h":
        return "ids"
    if len(parts) < 3 or parts[0] != "talvern":
        return None
    if parts[1] == "shell":
        if len(parts) >= 4 and parts[2] in ("app", "macro"):
            return parts[2]
        return "shell"
    if parts[1] in ("display", "dialogs"):
        return parts[1]
    return None


def resolve(top, including, name, quoted):
    """The file an include names, relative to top, or None when it is not ours."""
    for base in (os.path.dirname(including), top) if quoted else (top,):
        path = os.path.normpath(os.path.join(base, name))
        if os.path.isfile(path):
            return os.path.relpath(path, top).replace(os.sep, "/")
    return None


def breaches(top):
    found = []
    unresolved = []
    for folder, _, files in os.walk(os.path.join(top, "talvern")):
        for f in sorted(files):
            if not f.endswith(SOURCES):
                continue
            path = os.path.join(folder, f)
            rel = os.path.relpath(path, top).replace(os.sep, "/")
            source_layer = layer_of(rel)
            if source_layer is None:
                continue
            with open(path, encoding="utf-8", errors="replace") as fh:
                text = fh.read()
            for match in INCLUDE.finditer(text):
                quoted = match.group(1) is not None
                name = match.group(1) if quoted else match.group(2)
                target = resolve(top, path, name, quoted)
                line = text.count("\n", 0, match.start()) + 1
                if target is None:
                    # An include of ours that names no file would hide a breach.
                    if name.startswith("talvern/") or name.startswith(".."):
                        unresolved.append(f"{rel}:{line}: \"{name}\" names no file")
                    continue
                target_layer = layer_of(target)
                if target_layer in FORBIDDEN.get(source_layer, ()):
                    found.append(f"{rel}:{line}: {source_layer} includes {target_layer} ({target})")
    return found + unresolved


def main():
    return layout_check.run("talvern/", breaches, "include(s) reach across the layers")


if __name__ == "__main__":
    sys.exit(main())
