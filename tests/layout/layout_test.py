#!/usr/bin/env python3
"""The layout checks themselves: the include check finds the breach in a small
tree, tells each pair of layers as its rules say and reports an include of
ours that names no file; the id check finds a copy of an id of the header.
So their passes on the real tree mean something."""
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import include_layers  # noqa: E402
import phrase_id_copies  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))

# A file of each layer, by where it stands below the top.
FILES = {
    "ids": "talvern/phraseids.h",
    "shell": "talvern/shell/bottom.h",
    "display": "talvern/display/view.h",
    "dialogs": "talvern/dialogs/box.h",
    "app": "talvern/shell/app/frame.h",
    "macro": "talvern/shell/macro/player.h",
}

ALLOWED = {
    "ids": set(),
    "shell": {"ids"},
    "display": {"ids", "shell"},
    "dialogs": {"ids", "shell", "display"},
    "app": {"ids", "shell", "display", "dialogs", "macro"},
    "macro": {"ids"},
}


def tree(files):
    """A temporary top holding the given files (path: text)."""
    top = tempfile.TemporaryDirectory()
    for rel, text in files.items():
        path = os.path.join(top.name, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as fh:
            fh.write(text)
    return top


class IncludeLayers(unittest.TestCase):
    def test_the_fixture_has_its_one_breach_found(self):
        found = include_layers.breaches(os.path.join(HERE, "fixture"))
        self.assertEqual(found, ["talvern/shell/reach.cpp:3: shell includes display (talvern/display/view.h)"])

    def test_every_pair_of_layers_as_the_rules_say(self):
        for source, source_file in FILES.items():
            for target, target_file in FILES.items():
                if source == target:
                    continue
                with self.subTest(source=source, target=target):
                    files = {f: "" for f in FILES.values()}
                    files[source_file] = f'#include "{target_file}"\n'
                    with tree(files) as top:
                        found = include_layers.breaches(top)
                    self.assertEqual(bool(found), target not in ALLOWED[source], found)

    def test_each_form_of_an_include_is_resolved(self):
        forms = [
            '#include "talvern/display/view.h"',
            '#include "../display/view.h"',
            '#include "../../talvern/display/./view.h"',
            '  #  include <talvern/display/view.h>',
            '#include "talvern/shell/../display/view.h"',
        ]
        for form in forms:
            with self.subTest(form=form):
                with tree({FILES["display"]: "", FILES["shell"]: form + "\n"}) as top:
                    self.assertEqual(len(include_layers.breaches(top)), 1)

    def test_an_include_of_ours_naming_no_file_is_reported(self):
        with tree({FILES["shell"]: '#include "talvern/display/gone.h"\n#include "ui_local.h"\n'}) as top:
            found = include_layers.breaches(top)
        self.assertEqual(found, ['talvern/shell/bottom.h:1: "talvern/display/gone.h" names no file'])


class PhraseIdCopies(unittest.TestCase):
    def test_a_copy_of_an_id_is_found_and_other_numbers_are_not(self):
        header = "namespace phrase {\ninline constexpr uint16_t kErrMeasuring = 45;\n}\n"
        source = (
            "constexpr int16_t kErrMeasurementRuns = 45;\n"   # a copy under another name
            "constexpr int kErrOther = 46;\n"                 # an id of this file alone
            "constexpr int kRowHeight = 45;\n"                # a number that is no id
            "const int x = phrase::kErrMeasuring;\n"
        )
        with tree({"talvern/phraseids.h": header, "mensorix/process.h": source}) as top:
            found = phrase_id_copies.copies(top)
        self.assertEqual(found, ["mensorix/process.h:1: kErrMeasurementRuns = 45 copies phrase::kErrMeasuring"])


if __name__ == "__main__":
    unittest.main()
