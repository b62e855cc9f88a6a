#!/usr/bin/env python3
"""Keeps every phrase id the programs ask for a name of talvern/phraseids.h.

The check of the shipped phrase file reads its ids from that header, so an
id written anywhere else goes unseen. A phrase slot is where a phrase id
goes: the argument of GetPhrase (and of the message line's id), and,
followed back from there, whatever reaches one:
- a parameter: the argument of every call of its function;
- a local variable: what it is set to; a loop variable: the elements of what
  the loop runs over (for a table of records, the field that is used);
- a member: what it is set to, in its own file (m_name) or anywhere (.name);
- a constant, enumerator or table: its value, or each element;
- a call of a function of ours: what the function returns.
Every value that reaches a slot must be written as a name of the header
(phrase::kName, or kName where the file says `using namespace phrase`). An
error number may be named kErr... anywhere, as the phrase check reads every
such constant; 0 (no phrase), negative numbers and marks past the last id
(65535) pass. A number there, or a constant that the check cannot find, is
listed. Texts and the menu table (the phrase check walks it itself) are not
followed. Exit status 1 lists every number found.

    python3 phrase_id_names.py [top]    # top: the tree holding talvern/
"""
import os
import re
import sys

import layout_check

HEADER = "talvern/phraseids.h"
PHRASES = "talvern/shell/phrases.h"  # where the number of ids read stands
FOLDERS = ("talvern", "platform", "mensorix", "scrutor", "radixor", "dravisk")
# Where an id is asked for: the function and the place of the id among its
# arguments.
SEEDS = {"GetPhrase": 0, "MessageLine": 0}
HEADER_ID = re.compile(r"inline\s+constexpr\s+\w+\s+(k\w+)\s*=")
WORDS = {"if", "for", "while", "switch", "catch", "return", "sizeof", "alignof", "decltype", "new", "delete",
         "true", "false", "nullptr", "this", "const", "constexpr", "static", "unsigned", "signed", "int", "long",
         "short", "char", "bool", "auto", "uint16_t", "uint32_t", "int16_t", "int32_t", "uint8_t", "int8_t"}
NUMBER = re.compile(r"(?<![\w.])(?:0[xX][0-9a-fA-F]+|\d+)[uUlL]*\b")
NO_ID = re.compile(r"\s*(?:0[uUlL]*|-\s*\d+[uUlL]*)\s*")
NAME = re.compile(r"(?<![\w.>])((?:\w+::)*)([A-Za-z_]\w*)((?:\s*(?:\.|->)\s*\w+)*)")
PAIRS = {"(": ")", "[": "]", "{": "}"}


def blank_out(text):
    """The text with comments, preprocessor lines and the insides of string
    and character literals made blanks, positions and lines kept."""
    out = list(text)
    i, n = 0, len(text)

    def blank(a, b):
        out[a:b] = [ch if ch == "\n" else " " for ch in text[a:b]]

    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            blank(i, j)
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            blank(i, j)
            i = j
        elif c == "#" and text[text.rfind("\n", 0, i) + 1:i].strip() == "":
            j = text.find("\n", i)
            j = n if j < 0 else j
            if not re.match(r"#\s*include", text[i:j]):
                blank(i, j)
            i = j
        elif text.startswith('R"', i) and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            open_paren = text.find("(", i)
            delim = text[i + 2:open_paren]
            j = text.find(")" + delim + '"', open_paren)
            j = n if j < 0 else j + len(delim) + 2
            blank(i + 2, j - 1)
            i = j
        elif c == '"' or (c == "'" and not (i > 0 and text[i - 1].isalnum())):
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            blank(i + 1, j)
            i = j + 1
        else:
            i += 1
    return "".join(out)


def closing(text, i):
    """The index just past the bracket that closes the one at i."""
    stack = [PAIRS[text[i]]]
    j = i + 1
    while j < len(text) and stack:
        c = text[j]
        if c in PAIRS:
            stack.append(PAIRS[c])
        elif c in ")]}":
            stack.pop()
        j += 1
    return j


def opening(text, i):
    """The index of the bracket that opens the one that closes at i."""
    depth = 0
    for j in range(i, -1, -1):
        if text[j] in ")]}":
            depth += 1
        elif text[j] in "([{":
            depth -= 1
            if depth == 0:
                return j
    return None


def split_top(text, seps=","):
    """(offset, part) of each part of text between separators that stand
    outside any bracket."""
    parts, depth, start = [], 0, 0
    for i, c in enumerate(text):
        if c in "([{":
            depth += 1
        elif c in ")]}":
            depth -= 1
        elif c in seps and depth == 0:
            parts.append((start, text[start:i]))
            start = i + 1
    parts.append((start, text[start:]))
    return parts


def ternary_values(expr, offset=0):
    """(offset, value) of each value a ?: expression can have: the
    expression itself when it is none."""
    depth = 0
    for i, c in enumerate(expr):
        if c in "([{":
            depth += 1
        elif c in ")]}":
            depth -= 1
        elif c == "?" and depth == 0:
            nested = 0
            for j in range(i + 1, len(expr)):
                d = expr[j]
                if d in "([{":
                    depth += 1
                elif d in ")]}":
                    depth -= 1
                elif depth == 0 and d == "?":
                    nested += 1
                elif depth == 0 and d == ":" and expr[j - 1] != ":" and expr[j + 1:j + 2] != ":":
                    if nested:
                        nested -= 1
                        continue
                    return (ternary_values(expr[i + 1:j], offset + i + 1) +
                            ternary_values(expr[j + 1:], offset + j + 1))
            break
    return [(offset, expr)]


class Body:
    """A function: where its parameters open, its body's braces, its name
    (None for a lambda), its parameters' names, whether it is seen only in
    its own file and the class it is a member of."""

    def __init__(self, head, open_, close, name, params, local, owner):
        self.head, self.open, self.close, self.name, self.params = head, open_, close, name, params
        self.local, self.owner = local, owner


class Source:
    def __init__(self, rel, text):
        self.rel = rel
        self.text = text
        self.code = blank_out(text)
        self.uses_phrase = re.search(r"\busing\s+namespace\s+phrase\s*;", self.code) is not None
        self._bodies = None

    def line(self, pos):
        return self.text.count("\n", 0, pos) + 1

    def anonymous(self):
        """The brace spans of the anonymous namespaces."""
        return [(m.end() - 1, closing(self.code, m.end() - 1))
                for m in re.finditer(r"\bnamespace\s*\{", self.code)]

    def bodies(self):
        if self._bodies is not None:
            return self._bodies
        self._bodies = []
        code = self.code
        hidden = self.anonymous()
        for m in re.finditer(r"\{", code):
            # A head is never longer than this.
            window = max(0, m.start() - 3000)
            before = code[window:m.start()]
            # Past the words after the parameters and an initializer list.
            last = self._skip_back(before, len(before) - 1, ("const", "override", "noexcept", "final", "mutable"))
            if last < 0 or before[last] not in ")}":
                continue
            close_paren = self._parameters_close(before, last)
            if close_paren is None:
                continue
            open_paren = opening(before, close_paren)
            head = before[:open_paren].rstrip()
            if head.endswith("]"):
                # A lambda; one kept in a variable is called by its name.
                bound = re.search(r"(\w+)\s*=\s*\[[^\[\]]*\]$", head)
                name = bound.group(1) if bound else None
                lambda_ = True
            else:
                lambda_ = False
                nm = re.search(r"(~?[A-Za-z_]\w*)$", head)
                if not nm or nm.group(1) in WORDS:
                    continue
                name = nm.group(1)
            params = []
            for _, p in split_top(before[open_paren + 1:close_paren]):
                words = re.findall(r"[A-Za-z_]\w*", p.split("=")[0])
                params.append(words[-1] if len(words) >= 2 else None)
            local = (lambda_ or any(a < m.start() < b for a, b in hidden) or
                     re.search(r"\bstatic\s+[^;{}]*$", head[-300:]) is not None)
            owner = re.search(r"(\w+)::~?\w+$", head) if not lambda_ else None
            self._bodies.append(Body(window + open_paren, m.start(), closing(code, m.start()), name, params, local,
                                     owner.group(1) if owner else None))
        return self._bodies

    @staticmethod
    def _skip_back(text, i, words):
        """The last index at or before i that is neither a blank nor one of
        words (a trailing return type skipped too)."""
        while i >= 0:
            if text[i].isspace():
                i -= 1
                continue
            for w in words:
                if text.endswith(w, 0, i + 1) and (i - len(w) < 0 or not (text[i - len(w)].isalnum() or
                                                                         text[i - len(w)] == "_")):
                    i -= len(w)
                    break
            else:
                arrow = re.search(r"->\s*[\w:<>*&]+$", text[max(0, i - 80):i + 1])
                if not arrow:
                    return i
                i -= len(arrow.group(0))
        return i

    @staticmethod
    def _parameters_close(before, i):
        """The ')' that closes the parameters of a body whose head ends at i
        (past an initializer list), or None when the head is no function's."""
        while True:
            start = opening(before, i)
            if start is None:
                return None
            k = start - 1
            while k >= 0 and before[k].isspace():
                k -= 1
            end_ident = k
            while k >= 0:
                if before[k].isalnum() or before[k] == "_":
                    k -= 1
                elif before[k] == ":" and k > 0 and before[k - 1] == ":":
                    k -= 2
                else:
                    break
            if k == end_ident and before[i] == "}":
                return None  # braces of a value
            while k >= 0 and before[k].isspace():
                k -= 1
            if k >= 0 and before[k] == ",":
                i = k - 1
                while i >= 0 and before[i].isspace():
                    i -= 1
                if i < 0 or before[i] not in ")}":
                    return None
                continue
            if k > 0 and before[k] == ":" and before[k - 1] != ":":
                i = Source._skip_back(before, k - 1, ("const", "noexcept"))
                return i if i >= 0 and before[i] == ")" else None
            return i if before[i] == ")" else None

    def enclosing(self, pos):
        best = None
        for b in self.bodies():
            if b.head < pos < b.close and (best is None or b.head > best.head):
                best = b
        return best

    def function_bodies(self, name):
        return [b for b in self.bodies() if b.name == name]


class Checker:
    def __init__(self, top):
        with open(os.path.join(top, HEADER), encoding="utf-8") as fh:
            self.ids = set(HEADER_ID.findall(fh.read()))
        with open(os.path.join(top, PHRASES), encoding="utf-8") as fh:
            self.last_id = int(re.search(r"kMaxPhrases\s*=\s*(\d+)", fh.read()).group(1))
        self.sources = []
        for folder in FOLDERS:
            for root, _, files in os.walk(os.path.join(top, folder)):
                for f in sorted(files):
                    path = os.path.join(root, f)
                    rel = os.path.relpath(path, top).replace(os.sep, "/")
                    if f.endswith((".h", ".cpp")) and rel != HEADER:
                        with open(path, encoding="utf-8", errors="replace") as fh:
                            self.sources.append(Source(rel, fh.read()))
        self.problems = set()
        self.seen = set()
        self.followed = set()
        self.work = []
        self.origin = None

    def run(self):
        for name, index in SEEDS.items():
            self.calls_of(name, index, self.sources)
        while self.work:
            s, paren, index, origin = self.work.pop()
            inner = s.code[paren + 1:closing(s.code, paren) - 1]
            args = split_top(inner)
            if index >= len(args) or self._declares(args):
                continue
            offset, arg = args[index]
            self.origin = origin
            self.value(s, paren + 1 + offset, arg)
        return sorted(self.problems)

    def calls_of(self, name, index, where, origin=None):
        for s in where:
            for m in re.finditer(r"(?<![\w~])(?:\w+::)*" + re.escape(name) + r"\s*\(", s.code):
                self.work.append((s, m.end() - 1, index, origin or f"{s.rel}:{s.line(m.start())}"))

    @staticmethod
    def _declares(args):
        """A declaration or definition: every argument a type and a name."""
        return all(re.fullmatch(r"\s*(?:const\s+)?[\w:<>]+(?:\s+|\s*[*&]+\s*)\w+\s*(?:=.*)?", a, re.S)
                   for _, a in args if a.strip())

    def problem(self, s, pos, what):
        self.problems.add(f"{s.rel}:{s.line(pos)}: {what} where a phrase id goes (the id of {self.origin})")

    # --- a value -------------------------------------------------------------

    def value(self, s, pos, expr):
        """Follows back every name and number of expr, a value that reaches
        a slot (at pos in s)."""
        pos += len(expr) - len(expr.lstrip())
        key = (s.rel, pos, expr)
        if key in self.seen:
            return
        self.seen.add(key)
        if '"' in expr:
            return  # a text
        for off, v in ternary_values(expr):
            self._value(s, pos + off, v)

    def _value(self, s, pos, expr):
        e = re.sub(r"\b\w+_cast\s*<[^<>]*>", "", expr)
        if NO_ID.fullmatch(e) or self._mark(e):
            return
        if e.strip().startswith("{"):
            base = pos + e.find("{") + 1
            for off, part in split_top(e.strip()[1:-1]):
                self.value(s, base + off, part)
            return
        e = self._calls(s, e)
        subscripted = set()
        while True:
            m = re.search(r"((?:\w+::)*\w+(?:\s*(?:\.|->)\s*\w+)*)\s*\[[^\[\]]*\]", e)
            if not m:
                break
            subscripted.add(re.sub(r"\s", "", m.group(1)))
            e = e[:m.start()] + m.group(1) + e[m.end():]
        if NO_ID.fullmatch(e) or re.fullmatch(r"\s*\{\s*\}\s*", e):
            return
        for m in NUMBER.finditer(e):
            self.problem(s, pos, f"the number {m.group(0)}")
        for m in NAME.finditer(e):
            qual, name, members = m.group(1), m.group(2), re.sub(r"\s", "", m.group(3))
            if name in WORDS or (qual == "std::"):
                continue
            self.name(s, pos, qual, name, members)

    def _mark(self, e):
        """A number past the last id: a mark, no id."""
        m = re.fullmatch(r"\s*(0[xX][0-9a-fA-F]+|\d+)[uUlL]*\s*", e)
        if m is None:
            return False
        digits = m.group(1)
        base = 16 if digits[:2] in ("0x", "0X") else 8 if len(digits) > 1 and digits[0] == "0" else 10
        return int(digits, base) >= self.last_id

    def _calls(self, s, e):
        """e without its calls; what each function of ours returns is
        followed back."""
        while True:
            m = re.search(r"((?:\w+::)*)(\w+)\s*\(", e)
            if not m:
                return e
            open_paren = m.end() - 1
            end = closing(e, open_paren)
            start = m.start()
            member = re.search(r"(?:\.|->)\s*$", e[:start])
            if not member and m.group(1) != "std::" and m.group(2) not in WORDS:
                self.returns(s, m.group(2))
            if member:
                start = member.start()
                while start > 0 and (e[start - 1].isalnum() or e[start - 1] in "_.>-:"):
                    start -= 1
            e = e[:start] + " " + e[end:]

    def returns(self, s, fname):
        for src in self.sources:
            for b in src.function_bodies(fname):
                if b.local and src is not s:
                    continue
                for m in re.finditer(r"\breturn\b([^;]*);", src.code[b.open:b.close]):
                    self.value(src, b.open + m.start(1), m.group(1))

    def name(self, s, pos, qual, name, members):
        if qual == "phrase::" or (not qual and s.uses_phrase and name in self.ids and not self.defs(s, name)):
            if name not in self.ids:
                self.problem(s, pos, f"phrase::{name}, which {HEADER} does not name")
            return
        if re.match(r"kErr[A-Z]", name) and not members:
            return  # an error number: the phrase check reads every one named so
        body = s.enclosing(pos)
        if members:
            field = re.split(r"\.|->", members)[-1]
            if body and not qual and self.loop_range(s, body, name, pos) is not None:
                at, over = self.loop_range(s, body, name, pos)
                self.records(s, at, over.strip(), field)
            elif re.match(r"k[A-Z]", name):
                self.records(s, pos, qual + name, field)
            else:
                self.member(s, field, dotted=True)
            return
        if body and not qual and self.local(s, body, name, pos):
            return
        if re.match(r"k[A-Z]", name):
            defs = self.defs(s, name) or [d for src in self.sources for d in self.defs(src, name)]
            if not defs:
                self.problem(s, pos, f"{qual}{name}, a constant the check cannot find,")
            for ds, dpos, dexpr in defs:
                self.value(ds, dpos, dexpr)
        elif name.startswith("m_"):
            self.member(s, name, dotted=False)

    # --- where a name gets its value -----------------------------------------

    def local(self, s, body, name, pos):
        """Follows a parameter, local variable or loop variable of the
        function around pos; False when name is none of them."""
        code = s.code
        found = False
        loop = self.loop_range(s, body, name, pos)
        if loop is not None:
            self.value(s, loop[0], loop[1])
            found = True
        for m in re.finditer(r"(?<![\w.>])" + re.escape(name) + r"\s*(=(?!=)|\{|\()", code[body.open:body.close]):
            at = body.open + m.start()
            before = code[body.open:at]
            declared = re.search(r"[\w>&*]\s+$", before) and not re.search(r"\b(?:return|else|case)\s+$", before)
            if m.group(1) == "=":
                found = True
                end = code.find(";", at)
                self.value(s, body.open + m.end(), code[body.open + m.end():end])
            elif declared:
                found = True
                bracket = body.open + m.end() - 1
                self.value(s, bracket + 1, code[bracket + 1:closing(code, bracket) - 1])
        if name in body.params:
            found = True
            if body.name is not None:
                self.parameter(s, body, body.params.index(name))
        return found

    def loop_range(self, s, body, name, pos):
        """(position, expression) of what a range-for over name runs over."""
        code = s.code
        for m in re.finditer(r"\bfor\s*\(", code[body.open:pos]):
            paren = body.open + m.end() - 1
            if closing(code, paren) > pos:
                continue
            inner = code[paren + 1:closing(code, paren) - 1]
            lm = re.match(r"[^;]*?\b" + re.escape(name) + r"\s*:(?!:)(.*)$", inner, re.S)
            if lm:
                return paren + 1 + lm.start(1), lm.group(1)
        return None

    def parameter(self, s, body, index):
        key = (s.rel, body.open, index)
        if key in self.followed:
            return
        self.followed.add(key)
        # A member function is called where its class is named.
        if body.local:
            where = [s]
        elif body.owner:
            where = [src for src in self.sources if re.search(r"\b" + body.owner + r"\b", src.code)]
        else:
            where = self.sources
        self.calls_of(body.name, index, where, self.origin)

    def member(self, s, name, dotted):
        """What a member that reaches a slot is set to: in its own file, or,
        reached through . or ->, anywhere (an initializer of its struct's
        records included)."""
        key = ("member", s.rel if not dotted else "", name)
        if key in self.followed:
            return
        self.followed.add(key)
        lead = r"(?:\.|->)\s*" if dotted else r"(?<![\w.>])"
        for ms in self.sources if dotted else [s]:
            for m in re.finditer(lead + re.escape(name) + r"\s*(?:\[[^\]]*\]\s*)*(=(?!=)|\(|\{)", ms.code):
                if m.group(1) == "=":
                    end = ms.code.find(";", m.end())
                    self.value(ms, m.end(), ms.code[m.end():end])
                elif not dotted and re.search(r"[:,]\s*$", ms.code[:m.start()]):
                    bracket = m.end() - 1  # an initializer list: m_name(value)
                    self.value(ms, bracket + 1, ms.code[bracket + 1:closing(ms.code, bracket) - 1])

    def defs(self, s, name):
        """(source, position, value) of each definition of the constant or
        enumerator name in s; a table's value is its braces."""
        out = []
        code = s.code
        for m in re.finditer(r"\b(?:const|constexpr)\s+[\w:<>\s]*?\b" + re.escape(name) +
                             r"\s*(?:\[[^\]]*\]\s*)*(=\s*|(?=\{))", code):
            start = m.end()
            end = closing(code, start) if code[start] == "{" else code.find(";", start)
            out.append((s, start, code[start:end]))
        for m in re.finditer(r"\benum\b[^{};]*\{", code):
            inner_start = m.end()
            inner = code[inner_start:closing(code, m.end() - 1) - 1]
            for off, part in split_top(inner):
                em = re.match(r"\s*" + re.escape(name) + r"\s*(?:=(.*))?$", part, re.S)
                if em:
                    value = em.group(1) or ""
                    out.append((s, inner_start + off, value if value.strip() else "0"))
        return out

    def records(self, s, pos, table, field):
        """The field of every record of a table of records."""
        defs = [(ds, dp, de) for ds, dp, de in (self.defs(s, table) or
                                                [d for src in self.sources for d in self.defs(src, table)])
                if de.lstrip().startswith("{")]
        if not defs:
            self.problem(s, pos, f"{table}, a table of records the check cannot find,")
        for ds, dpos, dexpr in defs:
            tm = re.search(r"(\w+)\s+" + re.escape(table) + r"\s*\[[^\]]*\]\s*=?\s*$", ds.code[:dpos])
            index = self.field_index(tm.group(1), field) if tm else None
            if index is None:
                self.problem(ds, dpos, f"{table}, whose records' field {field} the check cannot find,")
                continue
            inner = dexpr.strip()[1:-1]
            base = dpos + dexpr.find("{") + 1
            for off, row in split_top(inner):
                r = row.strip()
                if not r.startswith("{"):
                    continue
                row_base = base + off + row.find("{") + 1
                cells = split_top(r[1:-1])
                if index < len(cells):
                    self.value(ds, row_base + cells[index][0], cells[index][1])

    def field_index(self, struct, field):
        for s in self.sources:
            for m in re.finditer(r"\bstruct\s+" + re.escape(struct) + r"\s*\{", s.code):
                inner = s.code[m.end():closing(s.code, m.end() - 1) - 1]
                index = 0
                for _, decl in split_top(inner, ";"):
                    decl = re.sub(r"\{[^{}]*\}", "", decl).strip()
                    if not decl or "(" in decl or decl.startswith(("static", "using", "friend")):
                        continue
                    for _, d in split_top(decl):
                        dm = re.search(r"(\w+)\s*(?:\[[^\]]*\])?\s*(?:=.*)?$", d.strip(), re.S)
                        if dm and dm.group(1) == field:
                            return index
                        index += 1
        return None


def check(top):
    return Checker(top).run()


def main():
    return layout_check.run(HEADER, check, f"phrase id(s) not taken from {HEADER}")


if __name__ == "__main__":
    sys.exit(main())
