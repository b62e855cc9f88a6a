#!/usr/bin/env python3
"""Keeps the user interface's layers apart.

Every quoted include of a file below talvern/ is resolved to the file it names
(beside the including file first, then from the top of the tree, as the
compiler does with the project's one include folder) and the pair of layers
is checked against the rules below. Exit status 1 lists every breach.

    python3 include_layers.py [top]    # top: the tree holding talvern/
"""
import os
import re
import sys

# A layer may include nothing of the layers listed for it.
FORBIDDEN = {
    "shell": {"display", "dialogs", "app"},
    "display": {"dialogs", "app"},
    "dialogs": {"app"},
    "macro": {"shell", "display", "dialogs", "app"},
}

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.MULTILINE)
SOURCES = (".h", ".hpp", ".cpp", ".cc", ".inc")


def layer_of(rel):
    """The layer of a path relative to the top, or None outside the layers."""
    parts = rel.split("/")
    if len(parts) < 3 or parts[0] != "talvern":
        return None
    if parts[1] == "shell":
        if len(parts) >= 4 and parts[2] in ("app", "macro"):
            return parts[2]
        return "shell"
    if parts[1] in ("display", "dialogs"):
        return parts[1]
    return None


def resolve(top, including, name):
    """The file an include names, relative to top, or None when it is not ours."""
    for base in (os.path.dirname(including), top):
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
                name = match.group(1)
                target = resolve(top, path, name)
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
    top = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else
                          os.path.join(os.path.dirname(__file__), "..", ".."))
    if not os.path.isdir(os.path.join(top, "talvern")):
        print(f"no talvern/ below {top}", file=sys.stderr)
        return 2
    problems = breaches(top)
    for p in problems:
        print(p)
    if problems:
        print(f"{len(problems)} include(s) reach across the layers", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
