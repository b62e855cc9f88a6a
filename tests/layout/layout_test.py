#!/usr/bin/env python3
"""The layout checks themselves: the include check finds the breach in a small
tree, tells each pair of layers as its rules say and reports an include of
ours that names no file; the id check finds a copy of an id of the header;
the name check finds a number that reaches a phrase id by each way it follows.
So their passes on the real tree mean something."""
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import include_layers  # noqa: E402
import phrase_id_copies  # noqa: E402
import phrase_id_names  # noqa: E402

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


class PhraseIdNames(unittest.TestCase):
    HEADER = "namespace phrase {\ninline constexpr uint16_t kTitle = 50;\ninline constexpr uint16_t kOk = 143;\n}\n"
    PHRASES = "inline constexpr uint32_t kMaxPhrases = 605;\n"

    def found(self, source, path="talvern/dialogs/box.cpp"):
        """The lines of source that the check lists."""
        files = {"talvern/phraseids.h": self.HEADER, "talvern/shell/phrases.h": self.PHRASES, path: source}
        with tree(files) as top:
            problems = phrase_id_names.check(top)
        return sorted({int(p.split(":")[1]) for p in problems})

    def test_a_number_is_found_by_every_way_to_a_phrase(self):
        cases = {
            "straight": ("void F() { GetPhrase(507); }\n", [1]),
            "a choice": ("void F(bool a) { GetPhrase(a ? phrase::kOk : 529); }\n", [1]),
            "a constant of its own": ("constexpr unsigned kAsk = 566;\nvoid F() { GetPhrase(kAsk); }\n", [1]),
            "an element of a table": ("constexpr unsigned kT[2] = {phrase::kOk,\n 594};\n"
                                      "void F(int i) { GetPhrase(kT[i]); }\n", [2]),
            "a loop over a table": ("constexpr unsigned kT[] = {71, 72};\n"
                                    "void F() { for (unsigned id : kT)\n GetPhrase(id); }\n", [1]),
            "a field of records": ("struct Row { int x, y; unsigned phrase; };\n"
                                   "constexpr Row kRows[] = {\n{1, 2, phrase::kOk},\n{3, 4, 464}};\n"
                                   "void F() { for (const Row& r : kRows) GetPhrase(r.phrase); }\n", [4]),
            "a parameter": ("void Ask(int x, unsigned id) { GetPhrase(id); }\n"
                            "void G() {\n Ask(7, phrase::kOk);\n Ask(7, 576);\n}\n", [4]),
            "a lambda's parameter": ("void G() {\n auto ask = [&](unsigned id) { GetPhrase(id); };\n"
                                     " ask(582);\n}\n", [3]),
            "a table handed on": ("constexpr unsigned kT[] = {phrase::kOk,\n 81};\n"
                                  "void Fill(std::span<const unsigned> ids) { for (unsigned id : ids) GetPhrase(id); }\n"
                                  "void G() { Fill(kT); }\n", [2]),
            "a member": ("C::C(unsigned message) : m_message(message) {}\n"
                         "void C::Paint() { GetPhrase(m_message); }\n"
                         "void G() { new C(phrase::kOk); new C(405); }\n", [3]),
            "a member of a record": ("void Menu(const Item& item) { GetPhrase(item.textPhrase); }\n"
                                     "void G(Item& item) {\n item.textPhrase = 6;\n}\n", [3]),
            "a local variable": ("void F(bool a) {\n const unsigned id = a ? 469 : phrase::kOk;\n GetPhrase(id); }\n",
                                 [2]),
            "what a function returns": ("unsigned Title(int m) {\n if (m) return phrase::kOk;\n return 298;\n}\n"
                                        "void F() { GetPhrase(Title(3)); }\n", [3]),
            "the message line": ("void Report(Comm& c) { c.MessageLine(470); }\n", [1]),
            "a name the header lacks": ("void F() { GetPhrase(phrase::kGone); }\n", [1]),
        }
        for what, (source, lines) in cases.items():
            with self.subTest(what):
                self.assertEqual(self.found(source), lines)

    def test_names_texts_and_marks_pass(self):
        source = (
            "using namespace phrase;\n"
            "enum Live : int { kBlank = 0, kSlot = -2 };\n"
            "constexpr int kPage[] = {kTitle, kOk, kBlank, kSlot};\n"
            "constexpr uint16_t kFreeText = 65535;  // a mark past the last id\n"
            "constexpr int kErrOwn = 32;            // an error: read wherever it is named\n"
            "void F(int i, int state) {\n"
            " GetPhrase(kPage[i < 3 ? i : 0]);\n"
            " GetPhrase(state != 0 && state != 3 ? phrase::kOk : phrase::kTitle);\n"
            " GetPhrase(static_cast<unsigned>(kErrOwn));\n"
            " GetPhrase(kFreeText);\n"
            " SetPhrases(0, phrase::kTitle);\n"
            " c.MessageLine(\"a text\");\n"
            " Item(222)->SetWindowText(GetPhrase(kTitle));\n"
            "}\n"
            "void SetPhrases(unsigned text, unsigned title) { GetPhrase(text); GetPhrase(title); }\n"
        )
        self.assertEqual(self.found(source), [])


if __name__ == "__main__":
    unittest.main()
