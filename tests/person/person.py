"""The instrument as a person uses it: its real programs on an X server of
our own, driven through that server with real key events and read back from
the screen's pixels.

Everything here goes through the X server: keys are xdotool's XTEST events
(the soft keys as Alt with a digit, so their scan codes are the keyboard's),
the screen is ImageMagick's `import` of the root window, window places come
from xwininfo. Nothing is injected into the programs, and a window's name
proves nothing: what counts is in the pixels (read with tesseract where it
is text).
"""

import contextlib
import ctypes
import ctypes.util
import difflib
import fnmatch
import glob
import os
import re
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.environ.get("OTDR_SOURCE_DIR") or os.path.dirname(os.path.dirname(HERE))

SCREEN_W, SCREEN_H = 640, 480

# Where the panes stand on the 640 x 480 screen (x, y, width, height).
TRACE_VIEW = (0, 0, 554, 344)
SOFT_KEYS = (556, 0, 78, 476)
OVERVIEW = (0, 346, 180, 132)
EVENT_INFO = (180, 346, 174, 112)
SMALL_TRACE = (179, 365, 175, 99)
PARAM_BAR = (354, 346, 202, 117)
MESSAGE_LINE = (180, 463, 376, 15)
ERROR_BOX = (20, 122, 514, 50)

# The soft-key buttons, top to bottom, inside the panel.
SOFT_KEY_BUTTONS = [(558, 2 + 79 * i, 74, 74) for i in range(6)]

# Colours of the instrument's 16-colour screen.
BLACK = b"\x00\x00\x00"          # the first trace, marker lines, letters
# The current item of a menu or list: Qt's highlight, in lists with a slight
# gradient (from 2b7cb0 to 3190cc).
HIGHLIGHT_PIXEL = re.compile(rb"[\x24-\x3c][\x70-\xa0][\xa8-\xd8]")

# The enlargements tesseract reads the screen at, in turn: (factor, smooth).
READINGS = ((3, True), (3, False), (4, True), (4, False), (6, True))
MAX_READING_AREA = 2_500_000      # pixels of the enlarged picture

# Time-outs: long enough for a loaded machine, so that only what never comes fails.
START_TIMEOUT = 90
STEP_TIMEOUT = 30
# How long the screen stays unchanged to count as at rest: by the clock, so
# that a slow machine's fewer pictures do not shorten it.
QUIET_TIME = 0.4
# A text caret: a column this wide at most, about as high as a line of text.
CARET_WIDTH, CARET_HEIGHTS = 2, (8, 24)


class Failure(AssertionError):
    """What a journey waited for and did not see, with where its screen is kept."""


# The helper programs run beside other cases: one thread each (tesseract's and
# ImageMagick's own threads only fight each other on a busy machine).
for _name in ("OMP_THREAD_LIMIT", "OMP_NUM_THREADS", "MAGICK_THREAD_LIMIT"):
    os.environ[_name] = "1"


def tool(name):
    path = shutil.which(name)
    if not path:
        raise Failure(f"{name} is not installed (scripts/install.sh installs it)")
    return path


# --- Pictures -------------------------------------------------------------------


def _png(width, height, rgb):
    raw = b"".join(b"\x00" + rgb[y * width * 3:(y + 1) * width * 3] for y in range(height))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b""))


def _ppm(data):
    """(width, height, rgb) of a binary PPM as import writes it."""
    fields, pos = [], 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos)
            continue
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    if fields[0] != b"P6" or fields[3] != b"255":
        raise Failure("import gave no 8-bit PPM")
    width, height = int(fields[1]), int(fields[2])
    rgb = data[pos + 1:pos + 1 + width * height * 3]
    if len(rgb) != width * height * 3:
        raise Failure("import gave a short picture")
    return width, height, rgb


def normalise(text):
    return " ".join(text.lower().split())


def fuzzy_find(text, wanted, ratio=0.8):
    """True when `wanted` stands in `text` up to OCR's usual slips."""
    text, wanted = normalise(text), normalise(wanted)
    if not wanted:
        return True
    if wanted in text:
        return True
    n = len(wanted)
    best = 0.0
    for start in range(0, max(1, len(text) - n + 1)):
        for length in (n - 1, n, n + 1):
            piece = text[start:start + length]
            if piece:
                best = max(best, difflib.SequenceMatcher(None, piece, wanted).ratio())
        if best >= ratio:
            return True
    return best >= ratio


# What OCR takes for one another in the screen's font: both sides are read
# through it, so a slip between them is no difference.
_LOOKALIKES = str.maketrans({"0": "o", "q": "o", "1": "l", "i": "l", "|": "l", "!": "l"})


def words(text):
    """The words of a text as compared: letters and digits, lower case,
    punctuation and spacing left out ("Open..." and "open" are one)."""
    return [w.translate(_LOOKALIKES) for w in re.findall(r"[a-z0-9|!]+", text.lower())]


def same_word(read, word):
    """One word read from the screen is `word`: the same letters up to one
    slip of OCR in a long word (a letter read as another, none added or
    dropped). Short words ("A", "B", "232") must read exactly."""
    if read == word:
        return True
    if len(read) != len(word) or len(word) < 5:
        return False
    return sum(a != b for a, b in zip(read, word)) <= 1


def same_words(read, wanted):
    return len(read) == len(wanted) and all(same_word(r, w) for r, w in zip(read, wanted))


def same_label(read, label):
    """True when an item read from the screen is the item `label`: the same
    words in the same order, none more or fewer ("RS 232 Settings Port B" is
    not "... Port A", "Unassign ..." is not "Assign ...")."""
    return bool(words(label)) and same_words(words(read), words(label))


def words_find(text, wanted):
    """True when the words of `wanted` stand in `text` one after the other,
    each the same word (a title within the other texts of its strip)."""
    have, want = words(text), words(wanted)
    if not want:
        return True
    return any(same_words(have[i:i + len(want)], want) for i in range(len(have) - len(want) + 1))


def caret_blink(a, b):
    """True when two pictures of one size differ only as a text caret blinks:
    the focused edit's caret (Qt draws it by inverting what lies beneath)
    comes or goes in a column a line of text high, every pixel there the
    inverse of the other picture's. A marker line, a moved caret or a
    changed letter is no blink."""
    box = a.difference_box(b)
    if box is None:
        return False
    x, y, w, h = box
    if w > CARET_WIDTH or not CARET_HEIGHTS[0] <= h <= CARET_HEIGHTS[1]:
        return False
    here, there = a.crop(box).rgb, b.crop(box).rgb
    return all(p + q == 255 for p, q in zip(here, there))


def caret_off(a, b):
    """Of two pictures that differ by a caret's blink, the one without the
    caret: the one whose column there is more like the columns beside it."""
    x, y, w, h = a.difference_box(b)

    def alike(p):
        return sum(p.pixel(side, r) == p.pixel(inner, r) for r in range(y, y + h)
                   for side, inner in ((x - 1, x), (x + w, x + w - 1)) if 0 <= side < p.width)

    return a if alike(a) >= alike(b) else b


class RestWatch:
    """A watcher fed (picture, time) in turn; true once the pictures, after
    one that differs from `changed_from` (when given), have stayed the same
    from the first of them to one at least `quiet` seconds later. A caret's
    blink is no change: it comes and goes every half second whatever the
    program does, and pictures taken far apart might otherwise never be the
    same twice.

    For a wait in vain to say why, it keeps the last picture (`last`) and
    the last change it saw: `last_change` is (picture before, picture
    after, time), None while the pictures have not changed from
    `changed_from`."""

    def __init__(self, quiet, changed_from=None):
        self.quiet, self.changed_from = quiet, changed_from
        self.changed = changed_from is None
        self.current = self.since = self.last = self.last_change = None

    @staticmethod
    def same(a, b):
        return a.differs(b) == 0 or caret_blink(a, b)

    def __call__(self, picture, now):
        self.last = picture
        if not self.changed:
            if self.same(self.changed_from, picture):
                return False
            self.changed = True
            self.last_change = (self.changed_from, picture, now)
        elif self.current is not None and not self.same(self.current, picture):
            self.last_change = (self.current, picture, now)
        elif self.current is not None:
            return now - self.since >= self.quiet
        self.current, self.since = picture, now
        return False


class Shot:
    """One picture of the screen (or of a part of it), 8-bit RGB."""

    def __init__(self, width, height, rgb, origin=(0, 0)):
        self.width, self.height, self.rgb, self.origin = width, height, rgb, origin

    def pixel(self, x, y):
        i = (y * self.width + x) * 3
        return self.rgb[i:i + 3]

    def crop(self, rect):
        x, y, w, h = self.clip(rect)
        rows = [self.rgb[((y + r) * self.width + x) * 3:((y + r) * self.width + x + w) * 3] for r in range(h)]
        return Shot(w, h, b"".join(rows), (self.origin[0] + x, self.origin[1] + y))

    def clip(self, rect):
        x, y, w, h = rect
        x0, y0 = max(0, x), max(0, y)
        x1, y1 = min(self.width, x + w), min(self.height, y + h)
        return x0, y0, max(0, x1 - x0), max(0, y1 - y0)

    def rows(self):
        stride = self.width * 3
        for r in range(self.height):
            yield self.rgb[r * stride:(r + 1) * stride]

    def colours(self):
        counts = {}
        for row in self.rows():
            for i in range(0, len(row), 3):
                c = row[i:i + 3]
                counts[c] = counts.get(c, 0) + 1
        return counts

    def columns_with(self, colours):
        """How many columns hold at least one pixel of `colours`."""
        colours = set(colours)
        seen = [False] * self.width
        for row in self.rows():
            for x in range(self.width):
                if not seen[x] and row[x * 3:x * 3 + 3] in colours:
                    seen[x] = True
        return sum(seen)

    def differs(self, other):
        """How many pixels differ from a picture of the same size."""
        if (self.width, self.height) != (other.width, other.height):
            return self.width * self.height
        n = 0
        for a, b in zip(self.rows(), other.rows()):
            if a != b:
                n += sum(1 for i in range(0, len(a), 3) if a[i:i + 3] != b[i:i + 3])
        return n

    def difference_box(self, other):
        """The smallest box (x, y, width, height, in this picture) that holds
        every pixel where a picture of the same size differs; None where
        none does."""
        if (self.width, self.height) != (other.width, other.height):
            return (0, 0, self.width, self.height)
        top = bottom = None
        left, right = self.width, -1
        for y, (a, b) in enumerate(zip(self.rows(), other.rows())):
            if a == b:
                continue
            bits = int.from_bytes(a, "big") ^ int.from_bytes(b, "big")
            first = (len(a) * 8 - bits.bit_length()) // 8
            last = len(a) - 1 - ((bits & -bits).bit_length() - 1) // 8
            left, right = min(left, first // 3), max(right, last // 3)
            top = y if top is None else top
            bottom = y
        if top is None:
            return None
        return (left, top, right - left + 1, bottom - top + 1)

    def without(self, boxes):
        """The same picture with each box (screen coordinates) painted black:
        what changes there by itself, a clock, left out of a comparison."""
        rgb = bytearray(self.rgb)
        for bx, by, bw, bh in boxes:
            x, y, w, h = self.clip((bx - self.origin[0], by - self.origin[1], bw, bh))
            for r in range(y, y + h):
                rgb[(r * self.width + x) * 3:(r * self.width + x + w) * 3] = bytes(3 * w)
        return Shot(self.width, self.height, bytes(rgb), self.origin)

    def uniform(self):
        return len(self.colours()) <= 1

    def light_text_dark(self):
        """The same picture with every row of a dark background inverted:
        light letters on a highlight or a caption strip become dark letters
        on light, as on the rest of the screen."""
        out = []
        for row in self.rows():
            counts = {}
            for i in range(0, len(row), 3):
                c = row[i:i + 3]
                counts[c] = counts.get(c, 0) + 1
            r, g, b = max(counts, key=counts.get) if counts else (255, 255, 255)
            if r * 299 + g * 587 + b * 114 < 128 * 1000:
                row = bytes(255 - v for v in row)
            out.append(row)
        return Shot(self.width, self.height, b"".join(out), self.origin)

    def levelled(self, limit=240):
        """The same picture in black and white: every pixel darker than
        `limit` black. Grey letters (an item that cannot be chosen) read
        then as well as black ones."""
        lut = bytes(0 if v < limit else 255 for v in range(256))
        out = bytearray(len(self.rgb))
        for i in range(0, len(self.rgb), 3):
            r, g, b = self.rgb[i], self.rgb[i + 1], self.rgb[i + 2]
            out[i] = out[i + 1] = out[i + 2] = lut[(r * 299 + g * 587 + b * 114) // 1000]
        return Shot(self.width, self.height, bytes(out), self.origin)

    def png(self):
        return _png(self.width, self.height, self.rgb)

    def save(self, path):
        with open(path, "wb") as f:
            f.write(self.png())
        return path

    def text(self, rect=None, psm=6, scale=3, smooth=True):
        """The text tesseract reads in `rect` (screen coordinates). The screen's
        small letters are enlarged first, smoothly or pixel by pixel: each
        way tesseract misreads other things (a 0 as a 6, a lone word as
        nothing), so callers that know what to expect try several."""
        part = (self.crop(rect) if rect else self).light_text_dark()
        if part.width == 0 or part.height == 0:
            return ""
        with tempfile.TemporaryDirectory() as folder:
            small, large = os.path.join(folder, "small.png"), os.path.join(folder, "large.png")
            part.save(small)
            subprocess.run([tool("convert"), small, "-resize" if smooth else "-scale", f"{scale * 100}%", large],
                           check=True, timeout=60)
            r = subprocess.run([tool("tesseract"), large, "stdout", "--psm", str(psm), "-l", "eng"],
                               capture_output=True, text=True, timeout=60)
        return r.stdout.strip()

    def readings(self, rect, psm=6):
        """What tesseract reads there, one enlargement after the other."""
        _, _, width, height = self.clip(rect) if rect else (0, 0, self.width, self.height)
        tried = set()
        for scale, smooth in READINGS:
            # A large part is enlarged less: tesseract slows with the size of its picture.
            scale = max(1, min(scale, int((MAX_READING_AREA / max(1, width * height)) ** 0.5)))
            if (scale, smooth) in tried:
                continue
            tried.add((scale, smooth))
            yield self.text(rect, psm=psm, scale=scale, smooth=smooth)

    def read(self, rect, psm=6):
        """The first reading that finds any text."""
        return next((t for t in self.readings(rect, psm) if t.strip()), "")

    def has_text(self, rect, wanted, ratio=0.8, psm=6):
        """True when one of the readings holds `wanted`."""
        return any(fuzzy_find(t, wanted, ratio) for t in self.readings(rect, psm))

    def has_words(self, rect, wanted, psm=6):
        """True when one of the readings holds every word of `wanted` in turn (a title)."""
        return any(words_find(t, wanted) for t in self.readings(rect, psm))


# --- The X server ---------------------------------------------------------------------


class Window:
    def __init__(self, wid, x, y, w, h, popup):
        self.id, self.x, self.y, self.w, self.h, self.popup = wid, x, y, w, h, popup

    @property
    def rect(self):
        return (self.x, self.y, self.w, self.h)

    def inside_screen(self):
        return self.x >= 0 and self.y >= 0 and self.x + self.w <= SCREEN_W and self.y + self.h <= SCREEN_H

    def overlaps(self, rect):
        x, y, w, h = rect
        return self.x < x + w and x < self.x + self.w and self.y < y + h and y < self.y + self.h

    def __repr__(self):
        return f"{'popup ' if self.popup else 'window '}{self.id} {self.w}x{self.h}+{self.x}+{self.y}"


class XServer:
    """Xvfb (or Xephyr, to watch) on a display number it picks itself."""

    def __init__(self, folder):
        self.folder = folder
        self.process = None
        self.display = None

    def start(self):
        server = os.environ.get("PERSON_X_SERVER", "Xvfb")
        read_end, write_end = os.pipe()
        args = [tool(server), "-displayfd", str(write_end), "-nolisten", "tcp", "-noreset"]
        args += ["-screen", f"{SCREEN_W}x{SCREEN_H}"] if server == "Xephyr" else \
            ["-screen", "0", f"{SCREEN_W}x{SCREEN_H}x24"]
        log = open(os.path.join(self.folder, "xserver.log"), "wb")
        self.process = subprocess.Popen(args, pass_fds=(write_end,), stdout=log, stderr=log,
                                        stdin=subprocess.DEVNULL)
        os.close(write_end)
        number = b""
        deadline = time.monotonic() + 30
        while not number.endswith(b"\n"):
            left = deadline - time.monotonic()
            ready, _, _ = select.select([read_end], [], [], max(0, left))
            chunk = os.read(read_end, 16) if ready else b""
            if not chunk:
                os.close(read_end)
                raise Failure(f"{server} gave no display number (see {log.name})")
            number += chunk
        os.close(read_end)
        self.display = ":" + number.decode().strip()
        return self.display

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


def _x11():
    lib = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
    lib.XOpenDisplay.restype = ctypes.c_void_p
    lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    lib.XInternAtom.restype = ctypes.c_ulong
    lib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    lib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
    lib.XFlush.argtypes = [ctypes.c_void_p]
    lib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    lib.XCloseDisplay.argtypes = [ctypes.c_void_p]
    lib.XGetInputFocus.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_int)]
    lib.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                               ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_void_p),
                               ctypes.POINTER(ctypes.c_uint)]
    lib.XFree.argtypes = [ctypes.c_void_p]
    return lib


def focus_chain(display):
    """The window that has the keyboard focus and its ancestors up to the
    root, innermost first; [] when the focus is on no window (None or
    PointerRoot: keys then go wherever the pointer happens to be)."""
    x11 = _x11()
    dpy = x11.XOpenDisplay(display.encode())
    if not dpy:
        raise Failure(f"cannot open {display}")
    try:
        focus, revert = ctypes.c_ulong(), ctypes.c_int()
        x11.XGetInputFocus(dpy, ctypes.byref(focus), ctypes.byref(revert))
        chain, wid = [], focus.value
        while wid > 1:
            chain.append(wid)
            root, parent, children, n = ctypes.c_ulong(), ctypes.c_ulong(), ctypes.c_void_p(), ctypes.c_uint()
            if not x11.XQueryTree(dpy, wid, ctypes.byref(root), ctypes.byref(parent), ctypes.byref(children),
                                  ctypes.byref(n)):
                break
            if children:
                x11.XFree(children)
            if parent.value == root.value:
                break
            wid = parent.value
        return chain
    finally:
        x11.XCloseDisplay(dpy)


class _ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5), ("pad", ctypes.c_long * 24)]


def close_window(display, wid):
    """What a window manager's close button does: WM_DELETE_WINDOW to the window."""
    x11 = _x11()
    dpy = x11.XOpenDisplay(display.encode())
    if not dpy:
        raise Failure(f"cannot open {display}")
    try:
        ev = _ClientMessage()
        ev.type = 33  # ClientMessage
        ev.window = wid
        ev.message_type = x11.XInternAtom(dpy, b"WM_PROTOCOLS", 0)
        ev.format = 32
        ev.data[0] = x11.XInternAtom(dpy, b"WM_DELETE_WINDOW", 0)
        ev.data[1] = 0  # CurrentTime
        x11.XSendEvent(dpy, wid, 0, 0, ctypes.byref(ev))
        x11.XSync(dpy, 0)
    finally:
        x11.XCloseDisplay(dpy)


# --- Phrases ----------------------------------------------------------------------------


_phrases = None


def phrase(number):
    """The English text of a phrase of the shipped phrase file."""
    global _phrases
    if _phrases is None:
        _phrases = {}
        current = None
        with open(os.path.join(SOURCE_DIR, "data", "phrasesc.lng"), encoding="latin-1") as f:
            for line in f:
                m = re.match(r"#(\d+)\b", line)
                if m:
                    current = int(m.group(1))
                elif current is not None and line.startswith("en "):
                    _phrases[current] = line[3:].rstrip("\n")
                    current = None
    return _phrases[number]


# --- The instrument's processes -------------------------------------------------------------


def _processes():
    """Every process of the machine as (pid, name, the stat fields after the
    name: state, parent, group, ...)."""
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        yield int(entry), stat[stat.index("(") + 1:stat.rindex(")")], stat[stat.rindex(")") + 2:].split()


def _group_members(group):
    return [pid for pid, _name, fields in _processes() if fields[0] != "Z" and int(fields[2]) == group]


def _ended_children(skip=()):
    """Reaps the children of this process that have ended (the starter, and
    the programs handed to us when it ended) but those in `skip`:
    [(pid, name, status)], status as waitpid gives it."""
    ended = []
    me = os.getpid()
    for entry, name, fields in _processes():
        if entry in skip or fields[0] != "Z" or int(fields[1]) != me:
            continue
        with contextlib.suppress(ChildProcessError, OSError):
            pid, status = os.waitpid(entry, os.WNOHANG)
            if pid:
                ended.append((pid, name, status))
    return ended


def how_ended(status):
    """A waitpid status in words; None for a clean end (exit code 0)."""
    if os.WIFSIGNALED(status):
        number = os.WTERMSIG(status)
        with contextlib.suppress(ValueError):
            return f"ended by signal {number} ({signal.Signals(number).name})"
        return f"ended by signal {number}"
    if os.WIFEXITED(status) and os.WEXITSTATUS(status) != 0:
        return f"exited with code {os.WEXITSTATUS(status)}"
    return None


def _become_subreaper():
    # Programs whose starter has ended are handed to us, so that we reap them
    # and see them end.
    libc = ctypes.CDLL(None, use_errno=True)
    PR_SET_CHILD_SUBREAPER = 36
    libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)


SANITIZER_REPORTS = ("ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:",
                     "ERROR: UndefinedBehaviorSanitizer")


class Desk:
    """A person at a display: the keys they press and the screen they read."""

    def __init__(self, display=None, case="desk", keep_folder=None):
        self.display = display
        self.case = case
        self.kept = []
        self.keep_folder = keep_folder
        self.step_pause = float(os.environ.get("PERSON_STEP_PAUSE", "0"))
        self._last = None
        self.shot = None
        self._menu_places = {}
        # The waits' clock and pause (the driver's own tests set theirs).
        self.clock, self.pause = time.monotonic, time.sleep
        # What the person did last, for a wait in vain to name: "step 12, a
        # detent left (Home) in the menu File from ... towards ...".
        self.steps, self.step = 0, "no step yet"

    # -- the screen

    def screen(self):
        r = subprocess.run([tool("import"), "-display", self.display, "-window", "root", "-depth", "8", "ppm:-"],
                           capture_output=True, timeout=60)
        if r.returncode != 0:
            raise Failure("import failed: " + r.stderr.decode(errors="replace"))
        self._last = Shot(*_ppm(r.stdout))
        return self._last

    def keep(self, shot, what):
        folder = os.environ.get("TALVERN_SCREENSHOT_DIR") or self.keep_folder or tempfile.gettempdir()
        os.makedirs(folder, exist_ok=True)
        name = re.sub(r"[^A-Za-z0-9]+", "-", what).strip("-")[:60]
        path = os.path.join(folder, f"person-{self.case}-{len(self.kept) + 1:02d}-{name}.png")
        shot.save(path)
        self.kept.append(path)
        return path

    def windows(self):
        """The viewable top-level windows, bottom to top."""
        r = subprocess.run([tool("xwininfo"), "-display", self.display, "-root", "-children"],
                           capture_output=True, text=True, timeout=30)
        found = []
        for line in r.stdout.splitlines():
            m = re.match(r"\s+(0x[0-9a-f]+) .*?\s(\d+)x(\d+)\+(-?\d+)\+(-?\d+)\s+\S+$", line)
            if not m:
                continue
            wid, w, h = int(m.group(1), 16), int(m.group(2)), int(m.group(3))
            if w < 8 or h < 8:
                continue
            info = subprocess.run([tool("xwininfo"), "-display", self.display, "-id", hex(wid)],
                                  capture_output=True, text=True, timeout=30).stdout
            if "IsViewable" not in info:
                continue
            def field(name):
                fm = re.search(name + r":\s+(-?\d+)", info)
                return int(fm.group(1)) if fm else 0
            popup = re.search(r"Override Redirect State:\s+yes", info) is not None
            found.append(Window(wid, field("Absolute upper-left X"), field("Absolute upper-left Y"),
                                field("Width"), field("Height"), popup))
        # xwininfo lists the root's children from the top down.
        found.reverse()
        return found

    def main_window(self):
        for w in self.windows():
            if not w.popup and (w.w, w.h) == (SCREEN_W, SCREEN_H) and (w.x, w.y) == (0, 0):
                return w
        return None

    def others(self):
        """The windows over the main window: dialogs, lists, menus, boxes."""
        main = self.main_window()
        return [w for w in self.windows() if main is None or w.id != main.id]

    # -- input

    def focus(self):
        """Gives the input focus to the topmost window, as a window manager
        would. The instrument has none: key() checks instead that the
        instrument gave the focus itself (see expect_focus)."""
        candidates = [w for w in self.windows() if not w.popup]
        if not candidates:
            return
        target = candidates[-1].id
        if focus_chain(self.display)[-1:] != [target]:
            subprocess.run([tool("xdotool"), "windowfocus", str(target)], env=self._x_env(), check=True, timeout=30)

    def expect_focus(self):
        """The topmost window (a dialog over the main window, else the main
        window) has the keyboard focus, given by the instrument itself: with
        no window manager nothing else gives it. A popup menu or list takes
        the keys by its grab and leaves the focus with its window."""
        candidates = [w for w in self.windows() if not w.popup]
        if not candidates:
            return
        top = candidates[-1]
        chain = focus_chain(self.display)
        if chain[-1:] != [top.id]:
            owner = next((w for w in candidates if chain and w.id == chain[-1]), None)
            where = f"{owner}" if owner else (f"window {chain[0]:#x}" if chain else "no window")
            self.expect(False, f"the keyboard focus is on {where}, not on the top {top}")

    def _x_env(self):
        env = dict(os.environ)
        env["DISPLAY"] = self.display
        return env

    def did(self, what):
        self.steps += 1
        self.step = f"step {self.steps}, {what}"

    def key(self, *keys, what=None):
        """Presses and releases each key in turn, by xdotool's names ("F9",
        "Home", "Return"). A chord ("alt+6") goes down and up as a hand does
        it: the modifier first down and last up (xdotool's own chords let go
        of the modifier first). `what` names the step (else the keys do)."""
        self.did(what or ("the keys " if len(keys) > 1 else "the key ") + " ".join(keys))
        self.focus()
        args = []
        for k in keys:
            *held, last = k.split("+")
            if held:
                args += ["keydown", *held, "key", "--delay", "12", last, "keyup", *reversed(held)]
            else:
                args += ["key", "--delay", "12", last]
        subprocess.run([tool("xdotool"), *args], env=self._x_env(), check=True, timeout=60)
        if self.step_pause:
            time.sleep(self.step_pause)

    def type(self, text):
        """Types text on the keyboard, a character at a time."""
        self.did(f"typing \"{text}\"")
        self.expect_focus()
        subprocess.run([tool("xdotool"), "type", "--delay", "60", text], env=self._x_env(), check=True, timeout=60)
        if self.step_pause:
            time.sleep(self.step_pause)

    def soft_key(self, n, what=None):
        self.key(f"alt+{n}", what=f"soft key {n}" + (f" ({what})" if what else ""))

    def knob(self, steps, where=None):
        """Turns the knob: End is a detent right, Home a detent left. `where`
        adds to the step's name ("in the menu File towards ...")."""
        if steps:
            turn = "a detent" if abs(steps) == 1 else f"{abs(steps)} detents"
            side, key = ("right", "End") if steps > 0 else ("left", "Home")
            self.key(*[key] * abs(steps), what=f"{turn} {side} ({key})" + (f" {where}" if where else ""))

    # -- waiting for what a person waits for

    def wait_until(self, condition, what, timeout=STEP_TIMEOUT, why=None):
        """condition()'s first true result; a failure after `timeout` seconds,
        with the screen kept and, where given, what why() says of it."""
        deadline = self.clock() + timeout
        while True:
            result = condition()
            if result:
                return result
            if self.clock() >= deadline:
                said = why() if why else ""
                shot = None
                with contextlib.suppress(Exception):
                    shot = self.screen()
                where = f"; screen kept at {self.keep(shot, 'waited for ' + what)}" if shot else ""
                raise Failure(f"waited {timeout} s for {what}{said}{where}")
            self.pause(0.1)

    def wait_for(self, check, what, timeout=STEP_TIMEOUT):
        """Waits until check(screenshot) holds; returns that screenshot."""
        found = {}

        def look():
            shot = self.screen()
            if check(shot):
                found["shot"] = shot
                return True
            return False

        self.wait_until(look, what, timeout)
        self.shot = found["shot"]
        return self.shot

    def settled(self, rect=None, timeout=STEP_TIMEOUT, quiet=None, changed_from=None, live=()):
        """The screen (or a part of it) once it has stayed the same for
        `quiet` seconds by the clock (QUIET_TIME), however many or few
        pictures a loaded machine takes meanwhile. With `changed_from` (a
        picture of the whole screen) it must first have changed from that:
        a step's answer, then the screen at rest. A caret's blink is no
        change (RestWatch); `live` boxes, which change by themselves (a
        clock's seconds), are left out. A wait in vain names the last step
        and keeps the last two pictures that differed, naming the box where
        they do."""
        def part(shot):
            shot = shot.crop(rect) if rect else shot
            return shot.without(live) if live else shot

        watch = RestWatch(quiet if quiet is not None else QUIET_TIME, changed_from and part(changed_from))

        def quiet_now():
            shot = self.screen()
            return shot if watch(part(shot), self.clock()) else None

        def why():
            if watch.last_change is None and watch.changed_from is None:
                return ""
            if watch.last_change is None:
                before = self.keep(watch.changed_from, "before the step")
                blink = ""
                if watch.last is not None and caret_blink(watch.changed_from, watch.last):
                    blink = f" but for a caret's blink in the box {self.box(watch.changed_from, watch.last)}"
                return f"; it never changed from the picture before the step{blink} (kept at {before})"
            before, after, when = watch.last_change
            return (f"; it changed last {self.clock() - when:.1f} s before the wait ended, in the box "
                    f"{self.box(before, after)}, from the picture kept at {self.keep(before, 'last change before')} "
                    f"to the one kept at {self.keep(after, 'last change after')}")

        what = "the screen to change and come to rest" if changed_from else "the screen to come to rest"
        return self.wait_until(quiet_now, f"{what} after {self.step}", timeout, why)

    @staticmethod
    def box(before, after):
        """Where two pictures differ, in screen coordinates, as words."""
        x, y, w, h = before.difference_box(after)
        return f"({before.origin[0] + x}, {before.origin[1] + y}, {w}, {h}) (x, y, width, height)"

    def caret_hidden(self, shot, rect, tries=3):
        """`shot` as a person reads the focused edit in `rect`: without its
        caret, which OCR takes for a letter ("LAB7|", "LABT"). The caret
        blinks every 0.5 s: each next picture is taken half a period after
        the last, so that it shows the other phase, until one shows the
        blink; of the two pictures the one without the caret comes back. A
        picture that changed otherwise comes back as it is; one in which
        nothing blinks, unchanged."""
        before = shot.crop(rect)
        for _ in range(tries):
            started = self.clock()
            other = self.screen()
            now = other.crop(rect)
            if now.differs(before) == 0:
                self.pause((0.5 - (self.clock() - started)) % 1.0)
                continue
            if not caret_blink(before, now):
                return other
            return shot if caret_off(before, now) is before else other
        return shot

    def expect(self, condition, what, shot=None):
        """Fails with the screen kept when something seen is wrong."""
        if not condition:
            shot = shot or self._last or self.screen()
            raise Failure(f"{what}; screen kept at {self.keep(shot, what)}")

    # -- what a person reads

    def soft_key_labels(self, shot=None):
        shot = shot or self.screen()
        return [normalise(shot.read((x + 2, y + 4, w - 4, h - 8))) for x, y, w, h in SOFT_KEY_BUTTONS]

    def soft_key_label(self, n, shot=None):
        shot = shot or self.screen()
        x, y, w, h = SOFT_KEY_BUTTONS[n - 1]
        return normalise(shot.read((x + 2, y + 4, w - 4, h - 8)))

    def has_label(self, shot, n, wanted):
        x, y, w, h = SOFT_KEY_BUTTONS[n - 1]
        return shot.has_text((x + 2, y + 4, w - 4, h - 8), wanted, 0.75)

    def wait_label(self, n, wanted, timeout=STEP_TIMEOUT):
        return self.wait_for(lambda s: self.has_label(s, n, wanted), f"\"{wanted}\" on soft key {n}", timeout)

    # -- the popup menus

    def popups(self):
        return [w for w in self.windows() if w.popup]

    def menu_row(self):
        """Goes from the root soft keys (or the row after them) to the row
        that opens the popup menus."""
        shot = self.screen()
        if self.has_label(shot, 1, "Settings"):
            return
        if self.has_label(shot, 6, "More"):
            self.soft_key(6)
            self.wait_label(6, "Menus")
        elif not self.has_label(shot, 6, "Menus"):
            raise Failure(f"not at the root soft keys: {self.soft_key_labels(shot)}")
        self.soft_key(6)
        self.wait_label(1, "Settings")

    MENUS = {"Settings": 1, "Analysis": 2, "File": 3, "View": 4, "Config": 5}

    def open_menu(self, name):
        """Opens a popup menu of the menus row; returns its window."""
        self.menu_row()
        before = {w.id for w in self.popups()}
        self.soft_key(self.MENUS[name], f"the {name} menu")

        def opened():
            new = [w for w in self.popups() if w.id not in before]
            return new[0] if new else None

        return self.wait_until(opened, f"the {name} menu")

    @staticmethod
    def highlighted(shot, window):
        """The rectangle of the current row of a menu or list in `window`: its
        band of the highlight colour (None when no row shows as current)."""
        part = shot.crop(window.rect)
        rows, left, right = [], part.width, 0
        for i, row in enumerate(part.rows()):
            xs = [m.start() // 3 for m in HIGHLIGHT_PIXEL.finditer(row) if m.start() % 3 == 0]
            if len(xs) < 40:
                if rows:
                    break       # the first band only
                continue
            rows.append(i)
            left, right = min(left, xs[0]), max(right, xs[-1])
        if len(rows) < 8:
            return None
        return (part.origin[0] + left, part.origin[1] + rows[0], right - left + 1, len(rows))

    def current_item(self, popup, shot=None):
        shot = shot or self.screen()
        band = self.highlighted(shot, popup)
        if band is None:
            return None, ""
        text = shot.read(band, psm=7)
        return band, normalise(re.sub(r"^\W+|\W+$", "", text))

    def choose(self, *path, turns=60, popup=None, menu=()):
        """Walks an open popup menu with the knob to each item of `path` and
        pushes it; a submenu on the way opens and is walked in turn. The mark
        on a grey item does not show, so the walk reads the mark again after
        each detent and goes round the menu until it sees the item. A menu
        walked once is remembered: the next time the knob turns straight to
        the item's place and the mark is read there."""
        popup = popup or self.popups()[-1]
        for depth, label in enumerate(path):
            where = tuple(menu) + tuple(path[:depth])
            name = " > ".join(where) or "open"
            towards = f"in the menu {name} towards \"{label}\""
            known = self._menu_places.get(where, [])
            shot = self.settled(popup.rect)
            place = next((i for i, t in enumerate(known) if t and same_label(t, label)), None)
            found = False
            if place is not None:
                self.knob(-place, towards)
                shot = self.settled(popup.rect)
                band, text = self.current_item(popup, shot)
                found = band is not None and same_label(text, label)
                if not found:
                    self.knob(place, towards)   # back to the first item, and walk
                    shot = self.settled(popup.rect)
            if not found:
                seen = []
                for _ in range(turns):
                    band, text = self.current_item(popup, shot)
                    if band is not None and same_label(text, label):
                        break
                    seen.append(text or None)
                    if len(seen) > 2 and text and text == seen[0]:
                        raise Failure(f"no item \"{label}\" in the menu: {seen[:-1]}")
                    # A detent left moves the mark down the menu: off an item it shows, the
                    # screen must answer; onto a grey item the mark may go unseen.
                    self.knob(-1, f"in the menu {name} from \"{text}\" towards \"{label}\"")
                    shot = self.settled(popup.rect, changed_from=shot if band is not None else None)
                else:
                    raise Failure(f"no item \"{label}\" in the menu after {turns} turns: {seen}")
                if len(seen) >= len(known):
                    self._menu_places[where] = seen + [text]
            before = {w.id for w in self.popups()}
            self.key("Return", what=f"the push on the item \"{label}\" of the menu {name}")
            if depth + 1 < len(path):
                def submenu():
                    new = [w for w in self.popups() if w.id not in before]
                    return new[0] if new else None
                popup = self.wait_until(submenu, f"the submenu {label}")

    def pick(self, window, label, turns=40, push=True):
        """Walks the list of `window` with the knob until its current row reads
        `label` (down the list first, then up from its end), then pushes the knob."""
        direction, turned_back = -1, False
        shot = self.screen()
        for _ in range(turns):
            band = self.highlighted(shot, window)
            if band and any(fuzzy_find(t, label, 0.85) for t in shot.readings(band, psm=7)):
                break
            self.knob(direction, f"in the list {window} towards \"{label}\"")
            shot = self.settled(rect=window.rect)
            if band and self.highlighted(shot, window) == band:
                if turned_back:
                    raise Failure(f"no row \"{label}\" in the list {window}")
                direction, turned_back = -direction, True
        else:
            raise Failure(f"no row \"{label}\" in the list {window}")
        if push:
            self.key("Return", what=f"the push on the row \"{label}\" of the list {window}")

    def menu(self, name, *path):
        """Chooses a command from a popup menu of the menus row: menu("File", "Save as ...")."""
        self.choose(*path, popup=self.open_menu(name), menu=(name,))
        self.wait_until(lambda: not self.popups(), f"the {name} menu to close")


class Instrument(Desk):
    """The starter from the build tree in a fresh data folder and instance, on
    an X server of its own. Use as a context manager; `case` names the folder
    and the kept screenshots."""

    def __init__(self, case, files=None, environment=None, folders=(), ready=True):
        self.case = case
        self.files = files or {}
        self.folders = folders
        self.extra_env = environment or {}
        # False: the journey meets what comes before the window (a box at
        # the start) and calls wait_ready itself.
        self.ready = ready
        self.bin = os.environ.get("OTDR_TEST_BIN_DIR") or os.path.join(SOURCE_DIR, "build-asan", "bin")
        self.root = None
        self.x = None
        self.starter = None
        self.group = None
        self.ends = []              # (pid, name, status, while quitting) of each program that ended
        self.expected_ends = set()
        self.quitting = False
        Desk.__init__(self, None, case)

    # -- start and end

    def __enter__(self):
        _become_subreaper()
        self.root = tempfile.mkdtemp(prefix=f"otdr-person-{self.case}-")
        self.keep_folder = self.root
        # Below the instance the caller gives, as every test's (tests/support/test_main.cpp).
        given = os.environ.get("OTDR_INSTANCE")
        self.instance = f"{given + '-' if given else ''}person-{self.case}-{os.getpid()}"
        for path, content in self.files.items():
            full = os.path.join(self.root, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w" if isinstance(content, str) else "wb") as f:
                f.write(content)
        for path in self.folders:
            os.makedirs(os.path.join(self.root, path))
        try:
            self.x = XServer(self.root)
            self.display = self.x.start()
            self._start_instrument()
            if self.ready:
                self.wait_ready()
        except BaseException:
            self._fail_cleanup()
            raise
        return self

    def _environment(self):
        env = dict(os.environ)
        # The simulated board as it ships; the caller's settings of it count for nothing.
        for name in ("OTDR_LINK", "OTDR_PORTS", "OTDR_PORTS_FILE", "OTDR_SARDAN_FAULTS", "OTDR_SARDAN_SELFTEST",
                     "OTDR_SARDAN_MODULE", "TALVERN_SCANCODE_OFFSET", "WAYLAND_DISPLAY", "OTDR_DATA_DIR",
                     "TALVERN_SCREENSHOT_FILE"):
            env.pop(name, None)
        runtime = os.path.join(self.root, "runtime")
        os.makedirs(runtime, mode=0o700, exist_ok=True)
        env.update({
            "OTDR_ROOT": self.root,
            "OTDR_INSTANCE": self.instance,
            "QT_QPA_PLATFORM": "xcb",
            "DISPLAY": self.display,
            "XDG_RUNTIME_DIR": runtime,
            "OTDR_SARDAN_TIME_SCALE": os.environ.get("PERSON_TIME_SCALE", "0.05"),
            "OTDR_SARDAN_SEED": "1",
            # Leaks of the X, font and bus libraries are theirs; ours still fail the case.
            "LSAN_OPTIONS": ":".join(filter(None, [os.environ.get("LSAN_OPTIONS", ""),
                                                   "suppressions=" + os.path.join(HERE, "lsan.supp"),
                                                   "print_suppressions=0"])),
            "ASAN_OPTIONS": os.environ.get("ASAN_OPTIONS") or "detect_leaks=1:abort_on_error=1",
            "UBSAN_OPTIONS": os.environ.get("UBSAN_OPTIONS") or "print_stacktrace=1:halt_on_error=1",
        })
        env.update(self.extra_env)
        return env

    def _start_instrument(self):
        starter = os.path.join(self.bin, "radixor")
        if not os.access(starter, os.X_OK):
            raise Failure(f"no starter at {starter}: build the tree first (OTDR_TEST_BIN_DIR)")
        self.log_path = os.path.join(self.root, "instrument.log")
        # Appended to: a restart keeps the first run's reports.
        log = open(self.log_path, "ab")
        # A session of its own: every program the starter starts is in its group.
        self.starter = subprocess.Popen([starter], cwd=self.root, env=self._environment(), stdout=log, stderr=log,
                                        stdin=subprocess.DEVNULL, start_new_session=True)
        self.group = self.starter.pid

    def processes(self):
        self.collect_ends()
        return _group_members(self.group) if self.group else []

    def collect_ends(self):
        """Takes the exit status of every program of the instrument that has
        ended and was ours to reap (the starter; the programs once it has
        handed them to us)."""
        skip = {self.x.process.pid} if self.x and self.x.process else set()
        for pid, name, status in _ended_children(skip):
            if self.starter and pid == self.starter.pid:
                # Reaped here, so that Popen no longer looks for it.
                self.starter.returncode = os.waitstatus_to_exitcode(status)
            self.ends.append((pid, name, status, self.quitting))

    def expect_end(self, pid):
        """A program the journey itself ends (a kill it makes): its end, by
        whatever signal or code, does not fail the case."""
        self.expected_ends.add(pid)

    def bad_ends(self):
        """Programs of the instrument that died by a signal or exited with an
        error, but those the journey ended itself: ["name (pid): how"]. The
        measurement process ends the remote-control program as it ends
        itself, as the instrument's own system ends a process (here by
        SIGKILL): that end, while the instrument quits, is its due, and so
        is the end of the leak checker's helper task it leaves behind when
        the kill meets it at its exit (the sanitizers' tracer, named as the
        program, exits with code 4 when its parent has gone)."""
        self.collect_ends()
        return [f"{name} ({pid}) {how_ended(status)}{' while quitting' if quitting else ''}"
                for pid, name, status, quitting in self.ends
                if pid not in self.expected_ends and how_ended(status) and
                not (quitting and name == "remvox" and
                     (os.WIFSIGNALED(status) and os.WTERMSIG(status) == signal.SIGKILL or
                      os.WIFEXITED(status) and os.WEXITSTATUS(status) == 4))]

    def instance_folder(self):
        return f"/dev/shm/otdr-{os.getuid()}/{self.instance}"

    def wait_ready(self):
        """The main window shows and the message line says the self-test passed."""
        self.wait_until(lambda: self.main_window() is not None, "the instrument's window", START_TIMEOUT)
        self.wait_for(lambda s: s.has_text(MESSAGE_LINE, "Self-test passed"),
                      "\"Self-test passed\" on the message line", START_TIMEOUT)

    def quit(self, timeout=60):
        """Closes the window as a window manager would; every process ends."""
        main = self.main_window()
        if main is None:
            raise Failure("no window to close")
        self.collect_ends()
        self.quitting = True
        close_window(self.display, main.id)
        self.wait_until(lambda: not self.processes(), "every process of the instrument to end", timeout)
        # The wait counts a program gone once it is a zombie; reaped only at
        # the next look, after a restart it would count as no end of the quit.
        self.collect_ends()
        self.starter.wait(5)

    def restart(self):
        """Quits, and starts the instrument again on the same data folder and
        instance: what the shared record kept comes back."""
        self.quit()
        self.start_again()

    def start_again(self):
        """Starts the instrument again on the same data folder and instance,
        once every process of the last start has ended; waits until it is ready."""
        self.quitting = False
        self._start_instrument()
        self.wait_ready()

    def interrupt(self, timeout=60):
        """Ends the instrument as Ctrl-C in the terminal of scripts/start.sh
        does: SIGTERM to its group; every process ends."""
        self.collect_ends()
        self.quitting = True
        os.killpg(self.group, signal.SIGTERM)
        self.wait_until(lambda: not self.processes(), "every process of the instrument to end", timeout)
        self.collect_ends()

    def presence_files(self):
        """Every presence file in the instance folder, held or left behind."""
        return sorted(glob.glob(os.path.join(self.instance_folder(), "pid.*")))

    def end(self, timeout=10):
        """Ends what this case started, by ids: the instrument's group, then the X server."""
        pids = self.processes()
        for pid in pids:
            with contextlib.suppress(ProcessLookupError):
                os.kill(pid, signal.SIGTERM)
        deadline = time.monotonic() + timeout
        while self.processes() and time.monotonic() < deadline:
            time.sleep(0.1)
        for pid in self.processes():
            with contextlib.suppress(ProcessLookupError):
                os.kill(pid, signal.SIGKILL)
        while self.processes() and time.monotonic() < deadline + 5:
            time.sleep(0.1)
        if self.starter and self.starter.poll() is None:
            self.starter.kill()
            self.starter.wait()
        if self.x:
            self.x.stop()

    def sanitizer_reports(self):
        with open(self.log_path, errors="replace") as f:
            log = f.read()
        return [line for line in log.splitlines() if any(r in line for r in SANITIZER_REPORTS)]

    def _fail_cleanup(self):
        with contextlib.suppress(Exception):
            if self.x and self.x.display and self.x.process.poll() is None:
                self.keep(self.screen(), "at-failure")
        self.end()
        if not self.processes():
            shutil.rmtree(self.instance_folder(), ignore_errors=True)
        print(f"data folder kept: {self.root}", file=sys.stderr)
        with contextlib.suppress(OSError):
            with open(self.log_path, errors="replace") as f:
                tail = f.read()[-4000:]
            print("--- end of the instrument's log ---\n" + tail, file=sys.stderr)

    def __exit__(self, kind, value, tb):
        if kind is not None:
            self._fail_cleanup()
            return False
        # Every case ends as a person ends the instrument, so the sanitizers'
        # exit checks run in every program.
        try:
            if self.processes():
                self.quit()
        except BaseException:
            self._fail_cleanup()
            raise
        self.x.stop()
        # Every program has ended: the instance goes, also when the case fails below.
        shutil.rmtree(self.instance_folder(), ignore_errors=True)
        reports = self.sanitizer_reports()
        if reports:
            print(f"data folder kept: {self.root}", file=sys.stderr)
            raise Failure("the sanitizers reported:\n" + "\n".join(reports[:20]) + f"\n(see {self.log_path})")
        # In every build, not only where a sanitizer reports: a program that
        # died or failed fails the case, whatever the screen showed.
        bad = self.bad_ends()
        if bad:
            print(f"data folder kept: {self.root}", file=sys.stderr)
            raise Failure("programs of the instrument ended badly: " + "; ".join(bad) + f" (see {self.log_path})")
        if not os.environ.get("OTDR_KEEP_TEST_ROOT"):
            shutil.rmtree(self.root, ignore_errors=True)
        return False

    # -- files of the data folder

    def path(self, relative):
        return os.path.join(self.root, relative)

    def files_matching(self, pattern):
        """Files below the data folder matching a glob, case-insensitively as the instrument names them."""
        found = []
        for folder, _, names in os.walk(self.root):
            for name in names:
                rel = os.path.relpath(os.path.join(folder, name), self.root)
                if fnmatch.fnmatchcase(rel.lower(), pattern.lower()):
                    found.append(rel)
        return sorted(found)

    def wait_file(self, pattern, what=None, timeout=STEP_TIMEOUT):
        return self.wait_until(lambda: self.files_matching(pattern), what or f"a file {pattern}", timeout)
