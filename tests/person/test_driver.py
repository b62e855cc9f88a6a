#!/usr/bin/env python3
"""The person driver's own judgement, without an X server: each check must
tell the wrong screen from the right one (another item of the same words
but one, a moved or missing trace, a dead program, a screen that has not
yet answered, one at rest but for a caret's blink), and the sweep must stay
in step with the menu table."""

import os
import re
import shutil
import signal
import struct
import sys
import tempfile
import unittest
from pathlib import Path
from unittest import mock

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import journeys  # noqa: E402
import person  # noqa: E402
import sweep  # noqa: E402
import tracefile  # noqa: E402
from person import BLACK, Shot  # noqa: E402

WHITE = b"\xff\xff\xff"


def screen(trace=None, markers=(), events=()):
    """A 640 x 480 screen: `trace(x)` the row of the trace in column x of
    the plot (None: no trace there), black marker lines and event ticks."""
    rgb = bytearray(WHITE * person.SCREEN_W * person.SCREEN_H)

    def put(x, y):
        i = (y * person.SCREEN_W + x) * 3
        rgb[i:i + 3] = BLACK

    px, py, pw, ph = journeys.TRACE_PLOT
    for x in range(px, px + pw):
        y = trace(x) if trace else None
        if y is not None and py <= y < py + ph:
            put(x, y)
            put(x, y + 1)
    for x in markers:
        for y in range(py, py + ph):
            put(x, y)
    ex, ey, _, eh = journeys.EVENT_BAR
    for x in events:
        for y in range(ey + 4, ey + eh - 4):
            put(x, y)
    return Shot(person.SCREEN_W, person.SCREEN_H, bytes(rgb))


def falling(x, shift=0):
    x -= shift
    return 60 + x * 200 // 500 if 5 <= x < 480 else None


class Labels(unittest.TestCase):
    def test_items_that_differ_in_a_word_are_different(self):
        for read, label, same in [
            ("RS 232 Settings Port A", "RS 232 Settings Port B", False),
            ("RS 232 Settings Port B", "RS 232 Settings Port B", True),
            ("Unassign Settings/Macros", "Assign Settings/Macros", False),
            ("Reflective Events", "Non-Reflective Events", False),
            ("Store Setting", "Store Settings", False),
            ("Open...", "Open...", True),
            ("Open.. .", "Open...", True),          # dots OCR spaces otherwise
            ("Start Recordlng", "Start Recording", True),   # one letter slipped in a long word
            ("Start Reoordinq", "Start Recording", False),  # two
            ("Color l", "Color 1", True),
            ("Sav as ...", "Save as ...", False),
            ("", "Save as ...", False),
        ]:
            with self.subTest(read=read, label=label):
                self.assertEqual(person.same_label(read, label), same)

    def test_a_title_stands_whole_in_its_strip(self):
        self.assertTrue(person.words_find("x RS 232 Settings Port B ~", "RS 232 Settings Port B"))
        self.assertFalse(person.words_find("RS 232 Settings Port A", "RS 232 Settings Port B"))
        # What the fuzzy match of before let pass.
        self.assertTrue(person.fuzzy_find("RS 232 Settings Port A", "RS 232 Settings Port B"))


class Traces(unittest.TestCase):
    def test_the_same_trace_matches(self):
        a = screen(falling, markers=(100, 300), events=(120, 250))
        b = screen(falling, markers=(100, 300), events=(120, 250))
        self.assertEqual(journeys.trace_differences(a, b), [])

    def test_a_wrong_trace_is_seen(self):
        right = screen(falling, markers=(100, 300), events=(120, 250))
        for name, wrong in [
            ("moved 20 columns", screen(lambda x: falling(x, 20), markers=(100, 300), events=(120, 250))),
            ("moved 20 rows", screen(lambda x: falling(x) and falling(x) + 20, markers=(100, 300),
                                     events=(120, 250))),
            ("moved 2 rows", screen(lambda x: falling(x) and falling(x) + 2, markers=(100, 300), events=(120, 250))),
            ("no trace", screen(None, markers=(100, 300), events=(120, 250))),
            ("a marker moved", screen(falling, markers=(100, 310), events=(120, 250))),
            ("an event moved", screen(falling, markers=(100, 300), events=(120, 260))),
        ]:
            with self.subTest(name):
                self.assertTrue(journeys.trace_differences(right, wrong))

    def test_the_pixel_count_of_before_let_a_moved_trace_pass(self):
        right = screen(falling)
        moved = screen(lambda x: falling(x, 20))
        area = journeys.TRACE_AREA
        self.assertLess(moved.crop(area).differs(right.crop(area)), 0.02 * area[2] * area[3])
        self.assertTrue(journeys.trace_differences(right, moved))


class Dialog:
    """A dialog of four edit fields, as the parameter dialog draws them: the
    focused one marked, its caret blinking as Qt's does (drawn by inverting
    a column a line high, shown 0.5 s and hidden 0.5 s, shown afresh at each
    focus change). A detent moves the focus on `lag` seconds after its key
    (None: never)."""

    W, H = 160, 60
    MARK = b"\x31\x7c\xb0"

    def __init__(self):
        self.moves, self.pictures = [], {}

    def detent(self, now, lag):
        if lag is not None:
            self.moves.append(now + lag)

    def picture(self, now):
        moves = [t for t in self.moves if t <= now]
        field, caret = len(moves), (now - max(moves, default=-10.0)) % 1.0 < 0.5
        if (field, caret) not in self.pictures:
            rgb = bytearray(WHITE * self.W * self.H)
            left = 8 + 38 * field
            for y in range(20, 40):
                for x in range(left, left + 32):
                    if y in (20, 39) or x in (left, left + 31):
                        rgb[(y * self.W + x) * 3:(y * self.W + x + 1) * 3] = self.MARK
            for y in range(23, 37) if caret else ():
                i = (y * self.W + left + 4) * 3
                rgb[i:i + 3] = bytes(255 - v for v in rgb[i:i + 3])
            self.pictures[field, caret] = Shot(self.W, self.H, bytes(rgb))
        return self.pictures[field, caret]

    def shows(self, shot):
        """The field a picture marks."""
        return next(f for (f, _), p in self.pictures.items() if p is shot)


class ClockedDesk(person.Desk):
    """A desk on a clock of the test's own: each picture takes `delay`
    seconds, and shows `model` as it is when the picture is done."""

    def __init__(self, model, delay, folder):
        person.Desk.__init__(self, None, "driver", folder)
        self.model, self.delay, self.now = model, delay, 0.0
        self.clock = lambda: self.now
        self.pause = self.wait

    def wait(self, seconds):
        self.now += seconds

    def screen(self):
        self.wait(self.delay)
        self._last = self.model.picture(self.now)
        return self._last

    def detent(self, lag):
        self.did("a detent right (End)")
        self.model.detent(self.now, lag)


# Every picture delay from none to a second, by hundredths.
DELAYS = [d / 100 for d in range(101)]


class Rest(unittest.TestCase):
    def setUp(self):
        # The pictures a wait in vain keeps go to a folder of the test's own.
        self.folder = tempfile.mkdtemp(prefix="person-driver-")
        self.addCleanup(shutil.rmtree, self.folder, ignore_errors=True)
        kept = mock.patch.dict(os.environ, {"TALVERN_SCREENSHOT_DIR": self.folder})
        kept.start()
        self.addCleanup(kept.stop)

    def test_rest_is_measured_by_the_clock(self):
        a, b = screen(falling), screen(None)
        watch = person.RestWatch(0.4)
        # Pictures in quick succession are no rest, however many.
        self.assertFalse(any(watch(a, t / 100) for t in range(30)))
        self.assertTrue(watch(a, 0.45))
        watch = person.RestWatch(0.4)
        self.assertFalse(watch(a, 0.0))
        self.assertFalse(watch(b, 0.3))       # a change starts the time again
        self.assertFalse(watch(b, 0.6))
        self.assertTrue(watch(b, 0.75))

    def test_an_answer_is_waited_for_before_the_rest(self):
        before, after = screen(None), screen(falling)
        watch = person.RestWatch(0.4, changed_from=before)
        self.assertFalse(any(watch(before, t) for t in (0.0, 1.0, 5.0)))
        self.assertFalse(watch(after, 5.1))
        self.assertTrue(watch(after, 5.6))

    def test_a_blink_is_no_change_but_a_thin_line_or_a_moved_caret_is(self):
        dialog = Dialog()
        on, off = dialog.picture(0.0), dialog.picture(0.7)
        self.assertTrue(person.caret_blink(on, off) and person.caret_blink(off, on))
        self.assertEqual(on.difference_box(off), (12, 23, 1, 14))
        self.assertIsNone(on.difference_box(on))
        dialog.detent(0.0, 0.0)
        self.assertFalse(person.caret_blink(on, dialog.picture(0.1)))   # the mark and its caret moved on
        self.assertFalse(person.caret_blink(on, dialog.picture(0.7)))
        line, shifted = screen(markers=(100,)), screen(markers=(101,))
        self.assertFalse(person.caret_blink(line, shifted))
        self.assertFalse(person.caret_blink(screen(), line))
        # A column of a letter that changes, not inverted, as a "3" turns into an "8".
        letter = bytearray(off.rgb)
        for y in range(23, 37, 2):
            i = (y * Dialog.W + 30) * 3
            letter[i:i + 3] = BLACK
        self.assertFalse(person.caret_blink(off, Shot(Dialog.W, Dialog.H, bytes(letter))))

    def test_a_blinking_caret_comes_to_rest_and_a_detent_is_seen_at_any_picture_delay(self):
        failures = []
        for delay in DELAYS:
            for start in (0.0, 0.13, 0.29, 0.41):
                for lag in (0.05, 0.7, 2.0):
                    dialog = Dialog()
                    desk = ClockedDesk(dialog, delay, self.folder)
                    desk.now = start
                    try:
                        before = desk.settled()
                        desk.detent(lag)
                        pressed = desk.now
                        after = desk.settled(changed_from=before)
                    except person.Failure as failure:
                        failures.append((delay, start, lag, str(failure)))
                        continue
                    # The dialog at rest on the next field, the mark's move seen.
                    if dialog.shows(after) != 1 or desk.now < pressed + lag + person.QUIET_TIME:
                        failures.append((delay, start, lag, dialog.shows(after), desk.now - pressed))
        self.assertEqual(failures, [])

    def test_a_mark_that_does_not_move_is_no_answer(self):
        blinks = 0
        for delay in (0.0, 0.25, 0.45, 0.5, 1.0):
            with self.subTest(delay=delay):
                desk = ClockedDesk(Dialog(), delay, self.folder)
                before = desk.screen()
                desk.detent(None)
                with self.assertRaises(person.Failure) as raised:
                    desk.settled(changed_from=before, timeout=5)
                said = str(raised.exception)
                self.assertIn("after step 1, a detent right (End); it never changed from the picture before the step",
                              said)
                # Where the last picture caught the caret in the other phase, the blink is named.
                blink = re.search(r"but for a caret's blink in the box (\S+, \S+, \S+, \S+\))", said)
                if blink:
                    self.assertEqual(blink.group(1), "(12, 23, 1, 14)")
                    blinks += 1
        self.assertGreater(blinks, 0)

    def test_a_thin_line_that_moves_is_news(self):
        class Marker:
            """A marker line that moves a column right at `when`."""

            def __init__(self, when):
                self.when = when

            def picture(self, now):
                return screen(markers=(101 if now >= self.when else 100,))

        for delay in DELAYS:
            with self.subTest(delay=delay):
                # The line moves before the first picture has stood for the quiet time.
                when = delay + person.QUIET_TIME - 0.1
                desk = ClockedDesk(Marker(when), delay, self.folder)
                shot = desk.settled()
                self.assertEqual((shot.pixel(100, 100), shot.pixel(101, 100)), (WHITE, BLACK))
                self.assertGreaterEqual(desk.now, when + person.QUIET_TIME)

    def test_an_edit_is_read_without_its_caret_at_any_picture_delay(self):
        failures = []
        for delay in DELAYS:
            for start in (0.0, 0.13, 0.29, 0.41, 0.5, 0.77):
                dialog = Dialog()
                desk = ClockedDesk(dialog, delay, self.folder)
                desk.now = start
                shot = desk.screen()
                if desk.caret_hidden(shot, (0, 0, Dialog.W, Dialog.H)) is not dialog.picture(0.6):
                    failures.append((delay, start))
        self.assertEqual(failures, [])
        # A screen that changes otherwise comes back as it is now; one with no caret, unchanged.
        desk = ClockedDesk(Dialog(), 0.2, self.folder)
        desk.model.detent(0.0, 0.1)
        self.assertEqual(desk.model.shows(desk.caret_hidden(desk.model.picture(0.0), (0, 0, Dialog.W, Dialog.H))), 1)
        still = screen(falling)
        self.assertIs(ClockedDesk(mock.Mock(picture=lambda now: still), 0.3, self.folder).caret_hidden(
            still, journeys.TRACE_PLOT), still)

    def test_a_clock_left_out_does_not_hold_the_rest(self):
        class Clock:
            """A line that steps on every second, as a clock's seconds do."""

            def picture(self, now):
                return screen(markers=(200 + int(now) % 10,))

        clock = (195, 0, 20, person.SCREEN_H)
        for delay in (0.0, 0.45, 1.0):
            with self.subTest(delay=delay):
                ClockedDesk(Clock(), delay, self.folder).settled(live=[clock])
        # A picture a second after the last always shows another second.
        with self.assertRaises(person.Failure):
            ClockedDesk(Clock(), 1.0, self.folder).settled(timeout=10)

    def test_a_wait_in_vain_keeps_the_last_change_and_names_its_box_and_step(self):
        class Marker:
            def picture(self, now):
                return screen(markers=(100 + int(now / 0.3),))

        desk = ClockedDesk(Marker(), 0.05, self.folder)
        desk.did("the push on the item \"Zoom\" of the menu View")
        with self.assertRaises(person.Failure) as raised:
            desk.settled(rect=journeys.TRACE_PLOT, timeout=5)
        said = str(raised.exception)
        _, py, _, ph = journeys.TRACE_PLOT
        self.assertIn("for the screen to come to rest after step 1, the push on the item \"Zoom\" of the menu View; "
                      "it changed last", said)
        # Two columns side by side, the plot's height: the line's place before and after.
        m = re.search(rf"in the box \((\d+), {py}, 2, {ph}\) \(x, y, width, height\), from the picture kept", said)
        self.assertTrue(m, said)
        x = int(m.group(1))
        self.assertLessEqual(x, 100 + int(desk.now / 0.3))
        kept = re.findall(r"kept at (\S+?\.png)", said)
        self.assertEqual(len(kept), 3)
        before, after = (Path(path).read_bytes() for path in kept[:2])
        self.assertEqual(before, screen(markers=(x,)).crop(journeys.TRACE_PLOT).png())
        self.assertEqual(after, screen(markers=(x + 1,)).crop(journeys.TRACE_PLOT).png())


class Ends(unittest.TestCase):
    def test_a_program_that_dies_or_fails_is_named(self):
        for status, how in [(0, None), (1 << 8, "exited with code 1"), (signal.SIGKILL, "ended by signal 9 (SIGKILL)"),
                            (signal.SIGSEGV, "ended by signal 11 (SIGSEGV)")]:
            with self.subTest(status=status):
                self.assertEqual(person.how_ended(status), how)

    def test_ends_are_reaped_from_the_children(self):
        pid = os.fork()
        if pid == 0:
            os.kill(os.getpid(), signal.SIGABRT)
        os.waitid(os.P_PID, pid, os.WEXITED | os.WNOWAIT)
        ended = person._ended_children()
        self.assertIn((pid, "python3", signal.SIGABRT), [(p, n[:7], s) for p, n, s in ended])

    def test_a_case_that_fails_on_a_bad_end_leaves_no_instance(self):
        """The programs have ended as the case quit, one of them badly: the
        case fails and keeps its data folder, and its instance in shared
        memory goes all the same."""
        with tempfile.TemporaryDirectory() as top:
            ui = person.Instrument.__new__(person.Instrument)
            ui.root, ui.log_path = os.path.join(top, "root"), os.path.join(top, "root", "instrument.log")
            instance = os.path.join(top, "instance")
            os.makedirs(instance)
            Path(instance, "evt.sync_ui").touch()
            os.makedirs(ui.root)
            Path(ui.log_path).touch()
            ui.x = mock.Mock()
            with mock.patch.object(person.Instrument, "processes", return_value=[]), \
                    mock.patch.object(person.Instrument, "instance_folder", return_value=instance), \
                    mock.patch.object(person.Instrument, "bad_ends", return_value=["remvox (7) ended by signal 9"]), \
                    mock.patch("sys.stderr"):
                with self.assertRaisesRegex(person.Failure, "remvox"):
                    ui.__exit__(None, None, None)
            self.assertFalse(os.path.exists(instance))
            self.assertTrue(os.path.exists(ui.root))


def sor_file(named, points, events):
    """A trace file of the two layouts, as far as the reader looks."""
    fxd = struct.pack("<I2sHiH", 0, b"km", 13100, 0, 1) + struct.pack("<HII", 300, 1111110, len(points)) + \
        struct.pack("<I", 147180) + bytes(26)
    data = struct.pack("<IhIh", len(points), 1, len(points), 1000) + \
        struct.pack(f"<{len(points)}H", *(65535 - p for p in points))
    keys = struct.pack("<h", len(events)) + b"".join(
        struct.pack("<HIhhi6s2s", i + 1, t, 0, 100, -40000, code, b"LS") + b" \0" for i, (t, code) in enumerate(events)) \
        + bytes(22)
    body = [("GenParams", bytes(12)), ("FxdParams", fxd), ("DataPts", data), ("KeyEvents", keys), ("Cksum", bytes(2))]
    entries = [(n, b if not named else n.encode() + b"\0" + b) for n, b in body]
    head = b"".join(n.encode() + b"\0" + struct.pack("<HI", 100, len(b)) for n, b in entries)
    map_size = 8 + len(head) + (4 if named else 0)
    return (b"Map\0" if named else b"") + struct.pack("<HIH", 110 if named else 100, map_size, len(body) + 1) + \
        head + b"".join(b for _, b in entries)


class TraceFiles(unittest.TestCase):
    def test_both_layouts_read(self):
        points = [30000 - 2 * i for i in range(1000)]
        # 2 km one way at the group index 1.4718: 98,188 units of 100 ps.
        events = [(0, b"1F9999"), (98188, b"0F9999"), (147282, b"1E9999")]
        for named in (False, True):
            with self.subTest(named=named), tempfile.NamedTemporaryFile(suffix=".SOR") as f:
                f.write(sor_file(named, points, events))
                f.flush()
                trace = tracefile.Trace(f.name)
                self.assertEqual(trace.points, points)
                self.assertEqual((trace.pulse_widths, trace.wavelength_nm), ([300], 1310))
                self.assertAlmostEqual(trace.sample_distance_m, 2.263, places=3)
                self.assertEqual([journeys.file_kind(e) for e in trace.events], ["Reflective", "Non-Refl.", "Fiber End"])
                self.assertAlmostEqual(trace.events[1]["km"], 2.0, places=3)

    def test_a_cut_file_is_refused(self):
        with tempfile.NamedTemporaryFile(suffix=".SOR") as f:
            f.write(sor_file(False, [1, 2, 3], [])[:-10])
            f.flush()
            with self.assertRaises(tracefile.TraceFileError):
                tracefile.Trace(f.name)


# Commands of the menu table the sweep does not open, with why. A command
# added to the table, or an entry dropped from the sweep, must come here
# with its reason, or into the sweep.
NOT_SWEPT = {
    # A choice the submenu's mark shows: nothing opens.
    "choice": [32934, 32935, 32936, 32980, 32788, 33000, 32823, 32999, 32838, 32839, 33013, 33010, 33014,
               32859, 32860, 32861, 32862, 33116, 33117, 33037, 33039, 33038, 33040, 33041, 33043, 33044,
               32867, 32868, 32881, 32882, 32883, 32884, 32870, 32851, 32852, 32853, 32854,
               32772, 32783, 32896, 32897, 33109, 33005, 33006, 33087, 33088, 33089, 33090, 33091, 33096, 33099,
               33104, 32929, 32930, 32931, 32848, 32849, 32989, 32990, 32880, 32840, 32841, 33115],
    # Acts on the trace, its events or the printer at once: results on the
    # screen, a box where refused (the save and print journeys save and print).
    "acts": [33101, 32799, 32893, 32801, 33103, 32796, 32871, 32797, 33114,
             32937, 33069, 32815, 33112, 33113, 33084, 57600, 57603, 57607, 32941, 32773, 32942],
    # The events menu: no soft key opens it.
    "events menu": [32789, 32791, 32792, 32894, 32793],
    # Grey but while a macro plays or records (the macro journey stops its recording).
    "while a macro runs": [32993, 32994, 32996],
    # The same dialog as an entry swept: the other density's question, the
    # other labels' text input, the LAN set-up of the network journey.
    "as one swept": [33078, 33046, 33047, 33048, 33049, 33053, 33054, 33055, 33056, 33057, 33085],
}


class SweepAndTable(unittest.TestCase):
    def test_every_command_is_swept_or_named(self):
        table = sweep.menu_table()
        lists = [sweep.SETTINGS, sweep.ANALYSIS, sweep.FILE, sweep.VIEW, sweep.CONFIG, sweep.CONFIG_MACROS]
        swept = [e for entries in lists for e in entries]
        for entry in swept:
            with self.subTest(entry=str(entry)):
                if entry.kind == "submenu":
                    self.assertTrue(sweep.table_items(entry.path, table))
                else:
                    *menu, last = entry.path
                    items = sweep.table_items(tuple(menu), table)
                    self.assertTrue([i for i in items if i.text and person.same_label(i.text, last)],
                                    f"the sweep opens {entry}, which the menu table does not hold")
        named = {i for ids in NOT_SWEPT.values() for i in ids}
        left = []
        for path, item in sweep.table_commands(table):
            if item.text and item.text.startswith("Close") and item.id in (33016, 33017, 33018, 33019, 33020,
                                                                           33072, 33073, 32768, 33074, 33075,
                                                                           33076):
                continue
            opened = any(len(e.path) == len(path) and e.kind != "submenu" and
                         all(p and person.same_label(p, q) for p, q in zip(path, e.path)) for e in swept)
            if not opened and item.id not in named:
                left.append((item.id, path))
            if opened and item.id in named:
                left.append(("swept and named", item.id, path))
        self.assertEqual(left, [], "commands the sweep neither opens nor names")


if __name__ == "__main__":
    unittest.main()
