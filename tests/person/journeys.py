"""What a person does with the instrument, each journey on a fresh data
folder: measure, save (also after the key assignment and to the floppy),
open, the table view, a macro, print, help, the parameter dialog, the
network and serial set-up, quit, and the measurement process killed."""

import os
import re
import signal
import struct
import subprocess

import person
import tracefile
from person import (BLACK, ERROR_BOX, EVENT_INFO, MESSAGE_LINE, OVERVIEW, PARAM_BAR, SMALL_TRACE, SOFT_KEYS,
                    Failure, fuzzy_find, normalise, phrase)

# The shipped link's events (data/links/default.link), km from the front panel.
LINK_EVENTS = [("Reflective", 0.0), ("Non-Refl.", 2.0), ("Reflective", 5.5), ("Non-Refl.", 9.5),
               ("Non-Refl.", 12.0), ("Fiber End", 15.0)]
# What the screen may differ from them: sampling, the pulse and the
# refractive index the setting holds against the fibre's.
LOCATION_TOLERANCE = 0.03

DIALOG_FILL = b"\xef\xef\xef"      # the face of dialogs and boxes

# The backscatter of the shipped link fills the first ~15 km of the 20 km
# range: the trace's own columns, under the marker labels.
TRACE_AREA = (10, 40, 400, 270)
# The plot whole, between the marker labels and the event bar; the event bar at its foot.
TRACE_PLOT = (0, 40, 554, 266)
EVENT_BAR = (0, 308, 554, 20)


# --- What a person sees -------------------------------------------------------


def trace_shown(shot, rect=TRACE_AREA, share=0.75):
    """The trace's colour in most columns of the plot (the grid and the
    marker lines are other colours or a few columns only)."""
    part = shot.crop(rect)
    return part.columns_with([BLACK]) >= share * part.width


def black_spans(part):
    """For each column of a picture the first and last row of the trace's
    colour in it, None where it has none."""
    spans = [None] * part.width
    for y, row in enumerate(part.rows()):
        for x in range(part.width):
            if row[x * 3:x * 3 + 3] == BLACK:
                spans[x] = (y, y) if spans[x] is None else (spans[x][0], y)
    return spans


def marker_columns(part):
    """The columns a marker line crosses from top to bottom."""
    counts = [0] * part.width
    for row in part.rows():
        for x in range(part.width):
            if row[x * 3:x * 3 + 3] == BLACK:
                counts[x] += 1
    return {x for x, n in enumerate(counts) if n >= 0.9 * part.height}


def trace_differences(before, after, slack=1):
    """Where the trace drawn in `after` is not the one in `before` (two
    pictures of the plot): the columns where it stands higher or lower by
    more than `slack` rows, or shows in one only; the marker lines that
    moved; the event bar's symbols that moved. Empty when they match."""
    found = []
    a, b = before.crop(TRACE_PLOT), after.crop(TRACE_PLOT)
    ma, mb = marker_columns(a), marker_columns(b)
    if ma != mb:
        found.append(f"marker lines at columns {sorted(ma)} then {sorted(mb)}")
    skip = {x + d for x in ma | mb for d in (-1, 0, 1)}
    moved = [x for x, (sa, sb) in enumerate(zip(black_spans(a), black_spans(b)))
             if x not in skip and (sa is None) != (sb is None) or
             sa and sb and (abs(sa[0] - sb[0]) > slack or abs(sa[1] - sb[1]) > slack)]
    if moved:
        found.append(f"the trace differs in {len(moved)} columns of {a.width}, from {moved[:8]}")
    ea, eb = ({x for x, span in enumerate(black_spans(p.crop(EVENT_BAR))) if span} for p in (before, after))
    lost = {x for x in ea if not {x - 1, x, x + 1} & eb} | {x for x in eb if not {x - 1, x, x + 1} & ea}
    if lost:
        found.append(f"event symbols differ at columns {sorted(lost)[:8]}")
    return found


def events_shown(shot):
    """Event symbols on the event bar at the foot of the plot, where the
    link has its events (beyond the front connector)."""
    bar = shot.crop((40, 308, 400, 20))
    return bar.columns_with([BLACK]) >= 20


def error_box(shot):
    """The text of the error box over the trace, or None when none shows."""
    part = shot.crop(ERROR_BOX)
    if part.colours().get(DIALOG_FILL, 0) < 0.6 * part.width * part.height:
        return None
    return shot.read(ERROR_BOX)


def box_reads(shot, text):
    """True when the error box shows `text` whole and nothing much besides."""
    return any(fuzzy_find(t, text, 0.9) and len(t) <= len(text) + 4 for t in shot.readings(ERROR_BOX))


def expect_no_error(ui, shot, after):
    text = error_box(shot)
    ui.expect(text is None, f"after {after} the error box says \"{text}\"", shot)


def soft_key_frames(shot):
    """The outline of each soft key: what stays the same whatever the labels say."""
    strips = []
    for x, y, w, h in person.SOFT_KEY_BUTTONS:
        strips += [shot.crop((x, y, w, 2)), shot.crop((x, y + h - 2, w, 2)),
                   shot.crop((x, y, 2, h)), shot.crop((x + w - 2, y, 2, h))]
    return strips


def soft_keys_as_before(before, now):
    return all(a.differs(b) == 0 for a, b in zip(soft_key_frames(before), soft_key_frames(now)))


def expect_window_placed(ui, window, what, title=None, labels=(), before=None, covers_soft_keys=False):
    """A dialog, list or box as a person must see it: on the screen, the
    soft keys beside it, its title drawn inside it, its soft keys labelled."""
    shot = ui.screen()
    ui.expect(window.inside_screen(), f"{what} reaches past the 640 x 480 screen: {window}", shot)
    if not covers_soft_keys:
        ui.expect(not window.overlaps(SOFT_KEYS), f"{what} covers the soft keys: {window}", shot)
        if before is not None:
            ui.expect(soft_keys_as_before(before, shot), f"the soft keys do not show whole beside {what}", shot)
    if title:
        # Drawn inside, at the top, as the event information draws its caption.
        strip = (window.x, window.y, window.w, min(window.h, 48))
        ui.expect(shot.has_words(strip, title), f"{what} shows no title \"{title}\" at its top", shot)
    for n, label in labels:
        ui.expect(ui.has_label(shot, n, label), f"soft key {n} is not labelled \"{label}\" with {what}", shot)


def new_window(ui, before_ids, what, timeout=person.STEP_TIMEOUT):
    def appeared():
        new = [w for w in ui.others() if w.id not in before_ids and not w.popup]
        return new[-1] if new else None
    return ui.wait_until(appeared, what, timeout)


def window_showing(ui, before_ids, text, what, timeout=person.STEP_TIMEOUT):
    """The new window whose pixels read `text`."""
    def find():
        shot = ui.screen()
        for w in reversed([w for w in ui.others() if w.id not in before_ids]):
            if shot.has_text(w.rect, text):
                return w
        return None
    return ui.wait_until(find, what, timeout)


def ids(ui):
    return {w.id for w in ui.windows()}


# --- Steps a person takes ---------------------------------------------------------------


AVERAGING_READOUT = (354, 430, 202, 20)     # "Avg.Time: 0:03 / 0:30"


def averaged_seconds(shot):
    for text in shot.readings(AVERAGING_READOUT, psm=7):
        m = re.search(r"(\d+):(\d\d)\s*/", text)
        if m:
            return int(m.group(1)) * 60 + int(m.group(2))
    return None


def measure(ui, seconds=2):
    """F9, the trace on the screen, a few seconds of averaging, F9 again and
    the events the scan then finds on the event bar."""
    ui.key("F9")
    ui.wait_for(trace_shown, "a trace on the screen after F9")
    ui.wait_for(lambda s: (averaged_seconds(s) or 0) >= seconds, f"{seconds} s of averaging on the read-out")
    ui.key("F9")
    ui.wait_for(events_shown, "the events of the link on the event bar")
    # The measurement has stopped once the read-outs stand still.
    ui.settled(rect=PARAM_BAR)


def table_rows(ui, shot, rows=6):
    """The event table's rows as read from the screen: (type, location) each,
    the location None where no reading gave a number, None for a row where
    no reading shows an event."""
    found = []
    for i in range(rows):
        rect = (2, 44 + 15 * i, 534, 16)
        best = None
        for text in shot.readings(rect, psm=7):
            m = re.match(r"\W*(\d+)\s+(Reflective|Non-Refl\.?|Fiber End|Fibre End)\s+(-?\d+\.\d{3,4})", text, re.I)
            if m:
                best = (m.group(2), float(m.group(3)))
                break
            m = re.search(r"(Reflective|Non-Refl|Fiber End)", text, re.I)
            if m and best is None:
                best = (m.group(1), None)
        found.append(best)
    return found


def event_table(ui):
    """F6, and the event table's rows once it is at rest: every event row
    read whole (type and location), and the row after the last one empty."""
    ui.key("F6")
    ui.wait_for(lambda s: s.has_text((0, 0, 540, 40), "Location"), "the event table after F6")
    shot = ui.settled()
    rows = table_rows(ui, shot, rows=len(LINK_EVENTS) + 1)
    ui.expect(rows[-1] is None, f"the event table has a row after the link's {len(LINK_EVENTS)} events: {rows[-1]}",
              shot)
    rows = rows[:-1]
    for i, row in enumerate(rows, start=1):
        ui.expect(row is not None and row[1] is not None, f"event row {i} does not read whole: {rows}", shot)
    return rows, shot


def same_kind(shown, kind):
    return normalise(shown).startswith(normalise(kind)[:6])


def file_kind(event):
    """The event table's word for an event of a trace file, by its code."""
    if event["code"][1:2] in ("E", "D"):
        return "Fiber End"
    return "Reflective" if event["code"][:1] in ("1", "2") else "Non-Refl."


PARAMETERS = {  # what the parameter bar shows, read for the file's fields
    "pulse": r"(\d+)\s*[nu]s\b", "wavelength": r"(\d{4})\s*nm", "index": r"n:\s*(\d\.\d{5})",
    "spacing": r"(\d+\.\d)\s*m\b", "range": r"-\s*(\d+\.\d)\s*km",
}


def parameter_bar(shot):
    """{name: number} of the parameter bar's read-outs, from any reading that shows each."""
    found = {}
    for text in shot.readings(PARAM_BAR):
        for name, pattern in PARAMETERS.items():
            m = re.search(pattern, text)
            if m and name not in found:
                found[name] = float(m.group(1))
    return found


def expect_saved_as_shown(ui, relative, rows=None):
    """The saved trace file holds what the screen shows: its pulse width,
    wavelength, group index and sample spacing those of the parameter bar,
    as many samples as the range shown takes, a trace that falls along the
    fibre, and the events of the event table (`rows`, else the link's)."""
    shot = ui.settled(rect=PARAM_BAR)
    try:
        trace = tracefile.Trace(ui.path(relative))
    except (OSError, ValueError, IndexError, struct.error) as e:
        raise Failure(f"{relative} does not read as a trace file: {e}")
    bar = parameter_bar(shot)
    for name in PARAMETERS:
        ui.expect(name in bar, f"the parameter bar shows no {name}: {bar}", shot)
    pairs = (("pulse", trace.pulse_widths[-1], 0), ("wavelength", trace.wavelength_nm, 0),
             ("index", trace.group_index / 100000, 0.000005), ("spacing", trace.sample_distance_m, 0.05))
    for name, saved, tolerance in pairs:
        ui.expect(abs(saved - bar[name]) <= tolerance,
                  f"{relative} holds {name} {saved} where the screen shows {bar[name]}", shot)
    points = trace.points
    ui.expect(len(points) == sum(trace.point_counts) and points, f"{relative} holds {len(points)} samples "
              f"where its parameters give {trace.point_counts}")
    covered = len(points) * trace.sample_distance_m / 1000
    ui.expect(abs(covered - bar["range"]) <= 0.1 + trace.sample_distance_m / 1000,
              f"{relative}'s {len(points)} samples cover {covered:.2f} km, the screen shows {bar['range']} km", shot)
    # The backscatter falls from the front to the fibre's far end (at 15 km of 20).
    quarter = len(points) // 8
    front, far = sum(points[quarter:2 * quarter]) / quarter, sum(points[5 * quarter:6 * quarter]) / quarter
    ui.expect(front > far, f"{relative}'s samples do not fall along the fibre ({front:.0f} then {far:.0f})")
    want = rows or [(kind, km) for kind, km in LINK_EVENTS]
    saved = [(file_kind(e), e["km"]) for e in trace.events]
    ui.expect(len(saved) == len(want), f"{relative} holds the events {saved}, the screen {want}")
    tolerance = 0.001 if rows else LOCATION_TOLERANCE
    for (kind, km), (skind, skm) in zip(want, saved):
        ui.expect(same_kind(skind, kind) and abs(skm - km) <= tolerance,
                  f"{relative} holds a {skind} at {skm:.4f} km where the screen has a {kind} at {km} km")
    return trace


def text_field(ui, window):
    """The text input's edit line: the first wide white band at the top of its window."""
    part = ui.screen().crop(window.rect)
    rows = []
    for i, row in enumerate(part.rows()):
        run = best = 0
        for k in range(0, len(row), 3):
            run = run + 1 if row[k:k + 3] == b"\xff\xff\xff" else 0
            best = max(best, run)
        if best >= part.width // 2:
            rows.append(i)
        elif rows:
            break
    if len(rows) < 10:
        raise Failure(f"no edit line in the text input {window}")
    return (window.x + 4, window.y + rows[0] + 1, window.w // 2 + 40, len(rows) - 2)


def clear_text_input(ui, field):
    """Empties the on-screen text input's field with its Delete key (soft key 3)."""
    for _ in range(30):
        shot = ui.screen()
        if shot.crop(field).columns_with([BLACK]) <= 3:   # the caret alone
            return
        ui.soft_key(3)
        ui.settled(rect=field, changed_from=shot)
    raise Failure("the text input's field does not empty with soft key 3")


def enter_text(ui, window, name, shown=None):
    """In the on-screen text input: the offered text cleared, `name` typed, OK.
    `shown` is what of it must read back first, where OCR misses a part (a
    dot); the typed letters arrive in order, so its last part showing shows
    the whole."""
    field = text_field(ui, window)
    clear_text_input(ui, field)
    ui.type(name)
    ui.wait_for(lambda s: s.has_text(field, shown or name), f"\"{name}\" in the text input")
    ui.soft_key(6)
    ui.wait_until(lambda: window.id not in ids(ui), "the text input to close")


def save_as(ui, name, shown=None):
    """File > Save as ..., the offered name cleared, `name` typed, OK."""
    before_shot = ui.screen()
    before = ids(ui)
    ui.menu("File", "Save as ...")
    window = new_window(ui, before, "the text input of Save As")
    ui.settled()
    expect_window_placed(ui, window, "the text input of Save As", title=phrase(155),
                         labels=[(3, "Delete"), (5, "Cancel"), (6, "OK")], before=before_shot)
    enter_text(ui, window, name, shown)


def start_recording(ui, name):
    """Config > Macro Recorder > Start Recording, `name` typed into its text input, OK."""
    before = ids(ui)
    ui.menu("Config", "Macro Recorder", "Start Recording")
    window = new_window(ui, before, "the text input of the macro's name")
    ui.settled()
    expect_window_placed(ui, window, "the text input of the macro's name", title=phrase(344))
    enter_text(ui, window, name)


def expect_caption(ui, name):
    """The overview's caption shows `name` in its pixels."""
    strip = (OVERVIEW[0], OVERVIEW[1], OVERVIEW[2], 20)
    ui.wait_for(lambda s: s.has_text(strip, name), f"the overview's caption \"{name}\"")


# --- The journeys ----------------------------------------------------------------------


def journey_measure(ui):
    """F9 measures the link: its trace and, in the table view, its six events where the link has them."""
    measure(ui)
    rows, shot = event_table(ui)
    for (kind, km), row in zip(LINK_EVENTS, rows):
        ui.expect(same_kind(row[0], kind) and abs(row[1] - km) <= LOCATION_TOLERANCE,
                  f"the event table has {row} where the link has a {kind} at {km} km", shot)


def journey_save(ui):
    """F5 keeps the trace in a fresh data folder; Save As keeps it under a typed name."""
    measure(ui)
    ui.key("F5")
    saved = ui.wait_until(lambda: ui.files_matching("C/QM6203/TRACES/*.SOR"), "a trace file after F5")
    expect_no_error(ui, ui.settled(), "F5")
    expect_saved_as_shown(ui, saved[0])
    save_as(ui, "LINK5")
    ui.wait_file("C/QM6203/TRACES/LINK5.SOR", "LINK5.SOR after Save As")
    expect_no_error(ui, ui.settled(), "Save As")
    ui.expect(len(ui.files_matching("C/QM6203/TRACES/*.SOR")) == len(saved) + 1,
              f"Save As wrote other files: {ui.files_matching('C/QM6203/TRACES/*')}")
    # A folder of its own below the traces, from the list's first row.
    before = ids(ui)
    ui.menu("File", "Create Directory")
    listing = new_window(ui, before, "the list of Create Directory")
    ui.settled()
    ui.pick(listing, "New directory here")
    window = new_window(ui, before | {listing.id}, "the text input of Create Directory")
    ui.settled()
    expect_window_placed(ui, window, "the text input of Create Directory", title=phrase(95))
    enter_text(ui, window, "JOBS")
    ui.wait_until(lambda: os.path.isdir(ui.path("C/QM6203/TRACES/JOBS")), "the folder JOBS below the traces")
    expect_no_error(ui, ui.settled(), "Create Directory")
    # The events as the event table shows them, to the metre.
    rows, _ = event_table(ui)
    expect_saved_as_shown(ui, "C/QM6203/TRACES/LINK5.SOR", rows)


def journey_save_after_assign(ui):
    """Config > Assign Settings/Macros stops neither F5 nor Save As from saving into the trace folder."""
    measure(ui)
    before_shot, before = ui.screen(), ids(ui)
    ui.menu("Config", "Assign Settings/Macros")
    window = new_window(ui, before, "the list of Assign Settings/Macros")
    ui.settled()
    expect_window_placed(ui, window, "the list of Assign Settings/Macros", title=phrase(389),
                         labels=[(5, "Cancel"), (6, "OK")], before=before_shot)
    ui.soft_key(5)
    ui.wait_until(lambda: window.id not in ids(ui), "the list to close on Cancel")
    ui.key("F5")
    saved = ui.wait_until(lambda: ui.files_matching("C/QM6203/TRACES/*.SOR"),
                          "a trace file in the trace folder after F5")
    expect_no_error(ui, ui.settled(), "F5")
    expect_saved_as_shown(ui, saved[0])
    save_as(ui, "KEYS")
    ui.wait_file("C/QM6203/TRACES/KEYS.SOR", "KEYS.SOR in the trace folder after Save As")
    expect_no_error(ui, ui.settled(), "Save As")
    expect_saved_as_shown(ui, "C/QM6203/TRACES/KEYS.SOR")
    ui.expect(not ui.files_matching("C/QM6203/TRACES/*/*.SOR"),
              f"a save went into a folder below the traces: {ui.files_matching('C/QM6203/TRACES/*/*')}")


def journey_save_floppy(ui):
    """With the floppy as the storage device F5 and Save As keep the trace on the floppy."""
    measure(ui)
    ui.menu("Config", "Storage Device", "Floppy")
    ui.settled()
    ui.key("F5")
    saved = ui.wait_file("A/*.SOR", "a trace file on the floppy after F5")
    expect_no_error(ui, ui.settled(), "F5 to the floppy")
    expect_saved_as_shown(ui, saved[0])
    save_as(ui, "DISK")
    ui.wait_file("A/DISK.SOR", "DISK.SOR on the floppy after Save As")
    expect_no_error(ui, ui.settled(), "Save As to the floppy")
    expect_saved_as_shown(ui, "A/DISK.SOR")
    ui.expect(not ui.files_matching("C/QM6203/TRACES/*.SOR"), "the floppy's trace went to the hard disk too")


def journey_open(ui):
    """A saved trace opens again from the file browser, with its name in the overview's caption."""
    measure(ui)
    expect_caption(ui, "UNNAMED.SOR")
    measured = ui.settled()
    save_as(ui, "FIBRE")
    ui.wait_file("C/QM6203/TRACES/FIBRE.SOR", "FIBRE.SOR after Save As")
    ui.menu("File", "Close All")
    ui.wait_for(lambda s: not trace_shown(s, share=0.1), "the screen without a trace after Close All")

    before_shot, before = ui.screen(), ids(ui)
    ui.menu("File", "Open...")
    window = new_window(ui, before, "the file browser")
    ui.settled()
    expect_window_placed(ui, window, "the file browser", labels=[(6, "Cancel")], before=before_shot)
    # The knob walks the list to the file; the push opens it.
    ui.pick(window, "FIBRE.SOR")
    ui.wait_until(lambda: window.id not in ids(ui), "the file browser to close on the push")
    ui.wait_for(trace_shown, "the opened trace on the screen")
    shot = ui.settled()
    differences = trace_differences(measured, shot)
    ui.expect(not differences, "the opened trace is not the one saved: " + "; ".join(differences), shot)
    expect_caption(ui, "FIBRE.SOR")


def journey_table(ui):
    """In the table view the small trace view shows beside the event table and follows the selected row."""
    measure(ui)
    ui.key("F6")
    ui.wait_for(lambda s: s.has_text((0, 0, 540, 40), "Location"), "the event table after F6")
    shot = ui.settled()
    # The small view's plot, clear of the box's frame and the view's own scale at its foot.
    inner = (SMALL_TRACE[0] + 4, SMALL_TRACE[1] + 4, SMALL_TRACE[2] - 8, SMALL_TRACE[3] - 20)
    ui.expect(shot.crop(inner).columns_with([BLACK]) >= 0.4 * inner[2],
              "the small trace view beside the event table shows no trace", shot)
    # The event information's caption is drawn whole, clear of its right edge.
    caption = shot.crop((EVENT_INFO[0], EVENT_INFO[1] + 2, EVENT_INFO[2], 14))
    background = max(caption.colours().items(), key=lambda kv: kv[1])[0]
    # The strip's last columns of its own colour (a frame may follow) hold no letter.
    last = max(x for x in range(caption.width) if caption.pixel(x, 0) == background)
    edge = caption.crop((last - 2, 0, 3, caption.height))
    ui.expect(edge.uniform() and edge.pixel(0, 0) == background,
              "the event information's caption is cut at its right edge", shot)
    # Another row: the small view zooms around that event.
    ui.knob(1)
    moved = ui.settled(changed_from=shot)
    ui.expect(moved.crop(inner).differs(shot.crop(inner)) > 0, "the small view does not follow the selected row",
              moved)
    ui.expect(moved.crop(inner).columns_with([BLACK]) >= 0.4 * inner[2], "the small view lost its trace", moved)


def journey_macro(ui):
    """A recorded macro plays back what was done while it was recorded."""
    start_recording(ui, "DEMO")
    shot = ui.wait_for(lambda s: s.has_text(MESSAGE_LINE, phrase(491)), "the message line to say a macro records")
    expect_no_error(ui, shot, "Start Recording")

    readout = (180, 346, 174, 22)       # "A <-> B:" and the distance in the length unit
    in_km = ui.screen().read(readout)
    ui.menu("Config", "Length Unit", "Feet")
    in_feet = ui.wait_for(lambda s: s.read(readout) and normalise(s.read(readout)) != normalise(in_km),
                          "the read-outs in feet").read(readout)
    ui.menu("Config", "Macro Recorder", "Stop Recording")
    ui.wait_for(lambda s: not s.has_text(MESSAGE_LINE, phrase(491)), "the message line to stop saying it records")
    ui.expect(ui.files_matching("C/QM6203/MACROS/DEMO*"), "no macro file DEMO in the macro folder")

    ui.menu("Config", "Length Unit", "Meter")
    ui.wait_for(lambda s: fuzzy_find(s.read(readout), in_km, 0.9), "the read-outs in km again")
    before = ids(ui)
    ui.menu("Config", "Macro Recorder", "Play Macro")
    window = new_window(ui, before, "the list of macros")
    ui.settled()
    expect_window_placed(ui, window, "the list of macros")
    ui.pick(window, "DEMO")
    ui.wait_until(lambda: window.id not in ids(ui), "the list of macros to close")
    ui.wait_for(lambda s: fuzzy_find(s.read(readout), in_feet, 0.9), "the played macro to show the read-outs in feet")


def journey_print(ui):
    """F7 prints the trace; the printout's event table reads as the screen's."""
    measure(ui)
    ui.key("F6")
    ui.wait_for(lambda s: s.has_text((0, 0, 540, 40), "Location"), "the event table after F6")
    shot = ui.settled()
    screen_rows = [list(shot.readings((2, 44 + 15 * i, 534, 16), psm=7)) for i in range(6)]
    ui.key("F7")
    pdf = ui.wait_file("C/QM6203/PRINT/*.PDF", "the printout after F7", timeout=60)[0]
    text = subprocess.run(["pdftotext", "-layout", ui.path(pdf), "-"], capture_output=True, text=True,
                          timeout=60).stdout
    ui.expect("UNNAMED.SOR" in text, "the printout does not name the trace")
    printed = {}
    for line in text.splitlines():
        m = re.match(r"\s*([1-6])\s+(\S.*)$", line)
        if m and re.search(r"\d+\.\d{4}", line):
            printed[int(m.group(1))] = " ".join(m.group(2).split())

    def cells(line):
        return [c for c in line.replace("|", " ").split() if c]

    for i, readings in enumerate(screen_rows, start=1):
        ui.expect(i in printed, f"the printout has no event row {i}: {sorted(printed)}")
        # The printout may order its columns otherwise; each of its cells is
        # one of the screen's (in one reading or another: each slips somewhere).
        shown = [cells(re.sub(r"^\W*\d+\s+", "", r)) for r in readings]
        for cell in cells(printed[i]):
            ui.expect(any(cell in s for s in shown),
                      f"event row {i} prints \"{cell}\" ({printed[i]}) where the screen shows \"{readings[0]}\"",
                      shot)
        ui.expect(any(len(cells(printed[i])) == len(s) for s in shown),
                  f"event row {i} prints {len(cells(printed[i]))} cells, the screen shows {readings[0]}", shot)


def journey_print_note(ui):
    """F7 once printed with nothing on the screen to show for it: the message
    line says where the printout went, after "Printing ..." has gone, and
    keeps saying it; the PDF is where it says, the shipped link's six events
    on its one page."""
    measure(ui)
    ui.key("F7")
    where = "Printed to C:\\QM6203\\PRINT\\JOB00001.PDF"
    shot = ui.wait_for(lambda s: message_reads_whole(s, where), f"the message line to say \"{where}\"", timeout=60)
    if os.environ.get("TALVERN_SCREENSHOT_DIR"):
        ui.keep(shot, "the message line after F7")
    # Kept as the line keeps its notes: no repaint of its own takes it off.
    shot = ui.settled(rect=MESSAGE_LINE)
    ui.expect(message_reads_whole(shot, where), f"the message line no longer says \"{where}\"", shot)
    pdf = ui.files_matching("C/QM6203/PRINT/JOB00001.PDF")
    ui.expect(pdf, "no JOB00001.PDF in the print folder of the data folder")
    info = subprocess.run(["pdfinfo", ui.path(pdf[0])], capture_output=True, text=True, timeout=60).stdout
    ui.expect(re.search(r"^Pages:\s+1$", info, re.M), f"the printout is not one page: {info}")
    text = subprocess.run(["pdftotext", "-layout", ui.path(pdf[0]), "-"], capture_output=True, text=True,
                          timeout=60).stdout
    rows = {int(m.group(1)) for m in re.finditer(r"^\s*([1-9])\s+\S+.*\d+\.\d{4}", text, re.M)}
    ui.expect(rows == set(range(1, len(LINK_EVENTS) + 1)), f"the printout's page holds the event rows {sorted(rows)}")


def journey_help(ui):
    """F1 opens the help beside the soft keys; soft key 6 leaves it."""
    before = ids(ui)
    ui.key("F1")
    viewer = new_window(ui, before, "the help viewer after F1")
    ui.wait_label(6, "Close help to leave")
    expect_window_placed(ui, viewer, "the help viewer")
    shot = ui.settled()
    words = re.findall(r"[A-Za-z]{3,}", shot.read((viewer.x, viewer.y, viewer.w - 20, 200)))
    ui.expect(len(words) >= 5, f"the help viewer shows no text: {words}", shot)
    # The busy box of the opening stays only while the viewer comes up.
    ui.wait_until(lambda: [w.id for w in ui.others()] == [viewer.id], "the help viewer alone on the screen")
    ui.soft_key(6)
    ui.wait_until(lambda: not ui.others(), "the help viewer to close on soft key 6")
    ui.wait_label(1, "Start")


def marked_fields(shot, window):
    """The places (x, y) of the highlighted fields in a window: one a field."""
    part = shot.crop(window.rect)
    bands, current, gap = [], None, 0
    for y, row in enumerate(part.rows()):
        xs = [m.start() // 3 for m in person.HIGHLIGHT_PIXEL.finditer(row) if m.start() % 3 == 0]
        if len(xs) >= 6:
            if current is None:
                current = {"top": y, "rows": []}
                bands.append(current)
            current["rows"].append(xs)
            gap = 0
        elif current is not None:
            gap += 1       # a line of light letters across the highlight
            if gap > 4:
                current = None
    places = []
    for band in bands:
        xs = band["rows"][len(band["rows"]) // 2]
        start = xs[0]
        for a, b in zip(xs, xs[1:] + [None]):
            if b is None or b - a > 10:
                places.append((start, band["top"]))
                if b is not None:
                    start = b
    return places


def journey_parameters(ui):
    """The knob walks the parameter dialog's fields in the order the screen shows them, one marked at a time."""
    ui.soft_key(6)
    ui.wait_label(1, "Meas. param.")
    before_shot, before = ui.screen(), ids(ui)
    ui.soft_key(1)
    window = new_window(ui, before, "the measurement-parameter dialog")
    ui.settled()
    expect_window_placed(ui, window, "the measurement-parameter dialog", title=phrase(542),
                         labels=[(5, "Cancel"), (6, "OK")], before=before_shot)
    places = []
    shot = None
    for turn in range(16):
        if turn:
            ui.knob(1)
        # Each detent moves the mark: its answer, then the dialog at rest.
        shot = ui.settled(rect=window.rect, changed_from=shot)
        marked = marked_fields(shot, window)
        ui.expect(len(marked) == 1, f"after {turn} detents {len(marked)} fields look marked: {marked}", shot)
        places.append(marked[0])
    # Row by row, left to right, once round and on again from the first.
    backwards = [(a, b) for a, b in zip(places, places[1:])
                 if not (b[1] > a[1] + 8 or (abs(b[1] - a[1]) <= 8 and b[0] > a[0]))]
    ui.expect(len(backwards) <= 1, f"the knob leaves the screen's order of the fields: {places}")
    ui.expect(len({p for p in places}) >= 12, f"the knob reaches too few fields: {sorted(set(places))}")
    ui.soft_key(5)
    ui.wait_until(lambda: window.id not in ids(ui), "the parameter dialog to close on Cancel")


LAN_OPTION = {"C/TALVERN/LIB/TALVERN.SNR": "#K2650A/K3827A\n#12345678901\n#\n#--345\n"}


def open_network_setup(ui):
    """Config > LAN Settings, its warning answered OK with the knob and the push;
    the windows then on the screen."""
    before_shot, before = ui.screen(), ids(ui)
    ui.menu("Config", "LAN Settings")
    warning = new_window(ui, before, "the warning of the LAN set-up")
    ui.settled()
    expect_window_placed(ui, warning, "the warning of the LAN set-up", before=before_shot)
    ui.expect(ui.screen().has_text(warning.rect, phrase(486)[:30]), "the warning of the LAN set-up shows no text")
    ui.knob(1)          # the mark from Cancel to OK
    ui.settled(rect=warning.rect)
    ui.key("Return")
    return before


def focus_marks(shot, window):
    """The places (x, y) in `window` of the mark that shows the focus of a
    keys-driven dialog: a black arrow, about 18 pixels high at its straight
    edge, pointing right over 10 columns."""
    part = shot.crop(window.rect)
    rows = list(part.rows())

    def black(x, y):
        return 0 <= x < part.width and 0 <= y < part.height and rows[y][3 * x:3 * x + 3] == BLACK

    marks = []
    for x in range(1, part.width - 10):
        run = 0
        for y in range(part.height + 1):
            if y < part.height and black(x, y):
                run += 1
                continue
            if 16 <= run <= 20:
                top = y - run
                edge_alone = not any(black(x - 1, top + k) for k in range(run))
                middle = sum(black(x + 4, top + k) for k in range(run))
                tip = sum(black(x + 8, top + k) for k in range(run))
                if edge_alone and 6 <= middle <= 13 and 1 <= tip <= 6:
                    marks.append((window.x + x, window.y + top))
            run = 0
    return marks


def marked_texts(shot, window):
    """The readings of the control beside the one focus mark of `window`
    (none unless exactly one mark shows)."""
    marks = focus_marks(shot, window)
    if len(marks) != 1:
        return []
    x, y = marks[0]
    return list(shot.readings((x + 15, y, min(180, window.x + window.w - x - 17), 19), psm=7))


def wait_marked(ui, window, text, what):
    return ui.wait_for(lambda s: any(fuzzy_find(t, text, 0.8) for t in marked_texts(s, window)), what)


def journey_network(ui):
    """The LAN set-up's first use is answered with the keys alone; the set-up
    is then filled in and left with the keys alone: the mark shows the focus,
    the arrows walk the fields, the typed text replaces a field's and the push
    on OK writes what the set-up shows when it opens again."""
    before = open_network_setup(ui)
    first_use = phrase(519)[:40]
    box = window_showing(ui, before, first_use, "the first-use box of the LAN set-up")
    expect_window_placed(ui, box, "the first-use box of the LAN set-up")
    opened = [w for w in ui.others() if w.id not in before and w.id != box.id]
    ui.key("Return")
    ui.wait_until(lambda: box.id not in ids(ui), "the first-use box to close on the push")
    shot = ui.settled()
    left = [w for w in ui.others() if w.id not in before]
    ui.expect(len(left) <= 1 and all(w.id in {o.id for o in opened} for w in left),
              f"the push on the first-use box opened more: {left} after {opened}", shot)
    if left:
        # The unfilled set-up of the first use: the push on its Cancel, which has the focus.
        ui.key("Return")
        ui.wait_until(lambda: not [w for w in ui.others() if w.id not in before], "the LAN set-up to close")

    before_shot = ui.screen()
    before = open_network_setup(ui)
    setup = new_window(ui, before, "the LAN set-up")
    ui.settled()
    expect_window_placed(ui, setup, "the LAN set-up", title=phrase(528), before=before_shot)
    shot = ui.screen()
    for text in ("IP address", "Cancel", "OK"):
        ui.expect(shot.has_text(setup.rect, text), f"the LAN set-up shows no \"{text}\"", shot)
    wait_marked(ui, setup, "Cancel", "the mark beside Cancel, which has the focus")

    # Down from Cancel: OK, then round to the station name, which the typing replaces.
    ui.key("Down", "Down")
    wait_marked(ui, setup, "K2650A", "the mark beside the station name after Down, Down")
    ui.type("LAB7")
    ui.wait_for(lambda s: any(normalise(t) == "lab7" for t in marked_texts(ui.caret_hidden(s, setup.rect), setup)),
                "the typed station name in place of the old one")
    ui.key("Down", "Down", "Down")
    wait_marked(ui, setup, "0.0.0.0", "the mark beside the IP address")
    ui.type("10.1.2.3")
    ui.wait_for(lambda s: any(t.strip() == "10.1.2.3" for t in marked_texts(ui.caret_hidden(s, setup.rect), setup)),
                "the typed IP address in place of the old one")
    # Up from the first field goes round to OK.
    ui.key("Up", "Up", "Up", "Up")
    wait_marked(ui, setup, "OK", "the mark beside OK after four Up")
    before = ids(ui)
    ui.key("Return")
    written = window_showing(ui, before, phrase(526)[:30], "the box that the settings are written")
    ui.expect(setup.id not in ids(ui), "the LAN set-up stays open under its box", ui.screen())
    ui.key("Return")
    ui.wait_until(lambda: written.id not in ids(ui), "the box to close on the push")
    with open(ui.path("netreg.ini"), encoding="latin-1") as f:
        registry = f.read()
    for text in ("LAB7", "10.1.2.3"):
        ui.expect(text in registry, f"the LAN set-up did not write \"{text}\"")

    # Opened again it shows what was written; Escape leaves it.
    before_shot = ui.settled()
    before = open_network_setup(ui)
    setup = new_window(ui, before, "the LAN set-up opened again")
    ui.wait_for(lambda s: s.has_text(setup.rect, "LAB7") and s.has_text(setup.rect, "10.1.2.3"),
                "the written station name and IP address in the set-up opened again")
    ui.key("Escape")
    ui.wait_until(lambda: not [w for w in ui.others() if w.id not in before], "the LAN set-up to close on Escape")


def journey_serial(ui):
    """The RS 232 set-up's lists open, change and close with the knob and its push."""
    before_shot, before = ui.screen(), ids(ui)
    ui.menu("Config", "RS 232 Settings", "RS 232 Settings Port A")
    window = new_window(ui, before, "the RS 232 set-up")
    ui.settled()
    expect_window_placed(ui, window, "the RS 232 set-up", before=before_shot)
    first = ui.screen().crop(window.rect)
    ui.key("Return")
    lists = ui.wait_until(lambda: ui.popups(), "the baud rates to drop down on the push")
    shot = ui.settled()
    ui.knob(-1)
    ui.wait_for(lambda s: s.crop(lists[0].rect).differs(shot.crop(lists[0].rect)) > 0,
                "the knob to move the mark in the dropped-down list")
    ui.key("Return")
    ui.wait_until(lambda: not ui.popups(), "the list to close on the push")
    chosen = ui.settled()
    ui.expect(chosen.crop(window.rect).differs(first) > 0, "the baud rate stayed as it was after a turn in its list",
              chosen)
    # The same with the arrow keys on the next list.
    ui.knob(-1)
    ui.settled(rect=window.rect)
    ui.key("Return")
    lists = ui.wait_until(lambda: ui.popups(), "the parities to drop down on the push")
    shot = ui.settled()
    ui.key("Down")
    ui.wait_for(lambda s: s.crop(lists[0].rect).differs(shot.crop(lists[0].rect)) > 0,
                "Down to move the mark in the dropped-down list")
    ui.key("Return")
    ui.wait_until(lambda: not ui.popups(), "the list to close on Return")
    # Out with the knob: from the parity down past data bits, stop bits and
    # flow control to Cancel, and the push.
    ui.knob(-4)
    ui.settled(rect=window.rect)
    ui.key("Return")
    ui.wait_until(lambda: window.id not in ids(ui), "the RS 232 set-up to close on Cancel")


def journey_trace_colour(ui):
    """View > Preferences > Trace Colour opens beside Preferences, inside the
    screen and clear of the View menu, whose items stay readable; its Close
    Submenu goes back to the View menu."""
    view = ui.open_menu("View")
    ui.settled(rect=view.rect)
    before = {w.id for w in ui.popups()}
    ui.choose("Preferences", popup=view, menu=("View",))
    prefs = ui.wait_until(lambda: next((w for w in ui.popups() if w.id not in before), None), "the Preferences submenu")
    before = {w.id for w in ui.popups()}
    ui.choose("Trace Colour", popup=prefs, menu=("View", "Preferences"))
    colour = ui.wait_until(lambda: next((w for w in ui.popups() if w.id not in before), None),
                           "the Trace Colour submenu")
    shot = ui.settled()
    ui.expect(colour.inside_screen(), f"the Trace Colour submenu reaches past the screen: {colour}", shot)
    ui.expect(not colour.overlaps(view.rect), f"the Trace Colour submenu {colour} lies over the View menu {view}",
              shot)
    right, left = prefs.x + prefs.w, prefs.x
    beside = abs(colour.x - right) <= 2 or abs(colour.x + colour.w - left) <= 2
    level = colour.y < prefs.y + prefs.h and colour.y + colour.h > prefs.y
    ui.expect(beside and level, f"the Trace Colour submenu {colour} does not stand beside Preferences {prefs}", shot)
    for text in ("Vertical Offset", "Current Trace"):
        ui.expect(shot.has_text(view.rect, text), f"the View menu's \"{text}\" is hidden by its submenus", shot)
    ui.expect(shot.has_text(colour.rect, phrase(290)), "the Trace Colour submenu shows no closing item", shot)
    # The closing item reopens the View menu (the soft key's own menu).
    ui.choose(phrase(290), popup=colour, menu=("View", "Preferences", "Trace Colour"))
    reopened = ui.wait_until(lambda: len(ui.popups()) == 1 and ui.popups(), "the View menu alone after Close Submenu")
    shot = ui.settled()
    ui.expect(shot.has_text(reopened[0].rect, "Preferences"), "Close Submenu did not go back to the View menu", shot)
    ui.key("Escape")
    ui.wait_until(lambda: not ui.popups(), "the View menu to close on Escape")


def journey_quit(ui):
    """Closing the window ends every process of the instrument, and none leaves
    its presence file."""
    measure(ui)
    started = ui.processes()
    ui.expect(len(started) >= 5, f"the instrument runs {len(started)} processes")
    ui.quit()
    ui.expect(not ui.processes(), f"processes left after quitting: {ui.processes()}")
    ui.expect(not ui.presence_files(), f"presence files left: {ui.presence_files()}")


def journey_interrupt(ui):
    """Ctrl-C in the terminal of scripts/start.sh ends every process of the
    instrument cleanly, and none leaves its presence file."""
    measure(ui)
    started = ui.processes()
    ui.expect(len(started) >= 5, f"the instrument runs {len(started)} processes")
    ui.interrupt()
    ui.expect(not ui.presence_files(), f"presence files left: {ui.presence_files()}")
    ui.expect(not ui.bad_ends(), f"programs that did not end cleanly: {ui.bad_ends()}")


def journey_interrupt_start(ui):
    """Ctrl-C in the terminal of scripts/start.sh as soon as the window could
    appear, while the others still wait for their release, ends every process
    cleanly; the next start in the same data folder comes up and measures."""
    ui.wait_until(lambda: ui.main_window() is not None, "the instrument's window", person.START_TIMEOUT)
    ui.interrupt()
    ui.expect(not ui.presence_files(), f"presence files left: {ui.presence_files()}")
    ui.expect(not ui.bad_ends(), f"programs that did not end cleanly: {ui.bad_ends()}")
    ui.start_again()
    measure(ui)


def phrase_named(name):
    """The English text of the phrase file's entry whose heading names `name`."""
    with open(os.path.join(person.SOURCE_DIR, "data", "phrasesc.lng"), encoding="latin-1") as f:
        for line in f:
            m = re.match(r"#(\d+) " + re.escape(name) + r"\s*$", line)
            if m:
                return phrase(int(m.group(1)))
    raise Failure(f"the phrase file names no {name}")


def program_pid(ui, name):
    """The process of this instrument (the starter's session) running program `name`."""
    for pid in ui.processes():
        try:
            with open(f"/proc/{pid}/comm") as f:
                if f.read().strip() == name:
                    return pid
        except OSError:
            continue
    return None


def kill_and_read_its_end(ui, program, what, phrase):
    """Kills `program` of the instrument; the error box and the message line
    must then say in the words of `phrase`, whole, that it ended and what
    brings it back. Gives the words, their start and a test of a text for
    that start."""
    words = phrase_named(phrase)
    ended = words.split(":")[0]                 # "Print process ended", say
    pid = ui.wait_until(lambda: program_pid(ui, program), f"{what} among the instrument's")
    ui.expect_end(pid)
    os.kill(pid, signal.SIGKILL)

    def says_ended(text):
        return text is not None and "???" not in text and fuzzy_find(text, ended)

    shot = ui.wait_for(lambda s: says_ended(error_box(s)), f"the error box to say \"{ended}\"")
    ui.expect(box_reads(shot, words), f"the error box does not read \"{words}\" whole", shot)
    ui.expect(message_reads_whole(shot, words), f"the message line does not read \"{words}\" whole", shot)
    return words, ended, says_ended


def journey_gone(ui):
    """The measurement process killed while it measures: the error box, the
    message line and the box of the next F9 say in words, whole, that it
    ended and what brings measuring back."""
    ui.key("F9")
    ui.wait_for(trace_shown, "a trace on the screen after F9")
    _, ended, says_ended = kill_and_read_its_end(ui, "mensorix", "the measurement process",
                                                 "kErrMeasurementProcessGone")
    # The box goes on its time or a key; the next start is refused with the same words.
    ui.wait_for(lambda s: error_box(s) is None, "the error box to close")
    ui.key("F9")
    ui.wait_for(lambda s: says_ended(error_box(s)), f"the error box of F9 to say \"{ended}\"")


def journey_print_gone(ui):
    """The print process killed with the instrument running: the box and the
    message line say in words, whole, that it ended and what brings printing
    back; F7 then prints nothing, says so in the same words and puts no
    "Printing ..." on the line. Quit, start again, and F7 prints."""
    measure(ui)
    words, ended, says_ended = kill_and_read_its_end(ui, "print", "the print process", "kErrPrintProcessGone")
    ui.wait_for(lambda s: error_box(s) is None, "the error box to close")
    ui.key("F7")
    shot = ui.wait_for(lambda s: says_ended(error_box(s)), f"the error box of F7 to say \"{ended}\"")
    ui.expect(box_reads(shot, words), f"the error box of F7 does not read \"{words}\" whole", shot)
    ui.wait_for(lambda s: error_box(s) is None, "the error box of F7 to close")
    # "Printing ..." would stand over the words on the line.
    shot = ui.settled(rect=MESSAGE_LINE)
    ui.expect(message_reads_whole(shot, words), f"after F7 the message line no longer reads \"{words}\"", shot)
    ui.expect(not ui.files_matching("C/QM6203/PRINT/*.PDF"), "a printout with no print process to make it")

    ui.quit()
    ui.start_again()
    ui.key("F7")
    where = "Printed to C:\\QM6203\\PRINT\\JOB00001.PDF"
    ui.wait_for(lambda s: message_reads_whole(s, where), f"the message line to say \"{where}\" after the new start",
                timeout=60)
    ui.expect(ui.files_matching("C/QM6203/PRINT/JOB00001.PDF"), "no JOB00001.PDF after the new start")


# A setting of its own for the second trace: a pulse width the module's
# automatic choice for the shipped link does not take.
SHORT_PULSE = {"C/QM6203/CONFIG/SHORT.SET": (
    "[Setting]\r\nStart_value=0\r\nStop_value=20000000\r\nPulse_width=100\r\nWave_length=1310\r\n"
    "Data_Points=16000\r\nAveraging_period=30\r\nMeasurement_state=averaging\r\nAuto_measurement=manual\r\n"
    "Optimization=standard\r\n")}


def bar_pulse(shot):
    """The pulse width the parameter bar shows, as "100 ns" or "1 us"; None unread."""
    for text in shot.readings(PARAM_BAR):
        m = re.search(r"(?<![\d.])(\d{1,5})\s*(ns|[µuμp]s)\b", text)
        if m:
            return f"{m.group(1)} {'ns' if m.group(2) == 'ns' else 'us'}"
    return None


def journey_close_second(ui):
    """Closing the current slot 1 leaves the parameter bar with the pulse width of slot 0, now current."""
    measure(ui)
    first = ui.wait_until(lambda: bar_pulse(ui.settled(rect=PARAM_BAR)), "the pulse width of slot 0 on the bar")
    ui.expect(first != "100 ns", f"slot 0 was measured at {first}: the second trace's pulse width")
    # The short pulse into the working copy, slot 1 current (its soft key in
    # the file browser, whose close row then closes it), a trace measured there.
    before = ids(ui)
    ui.menu("Settings", "Recall Settings")
    listing = new_window(ui, before, "the list of Recall Settings")
    ui.settled()
    ui.pick(listing, "SHORT.SET")
    ui.wait_until(lambda: listing.id not in ids(ui), "the list of Recall Settings to close")
    ui.wait_for(lambda s: bar_pulse(s) == "100 ns", "the recalled 100 ns on the bar")
    before = ids(ui)
    ui.menu("File", "Open...")
    browser = new_window(ui, before, "the file browser")
    ui.settled()
    ui.soft_key(2)
    ui.wait_until(lambda: browser.id not in ids(ui), "the file browser to close on soft key 2 at its close row")
    measure(ui)
    ui.expect(bar_pulse(ui.settled(rect=PARAM_BAR)) == "100 ns", "slot 1 was not measured at 100 ns", ui.screen())
    save_as(ui, "SHORT")
    ui.wait_file("C/QM6203/TRACES/SHORT.SOR", "SHORT.SOR after Save As")
    expect_caption(ui, "SHORT.SOR")
    ui.menu("File", "Close", "SHORT.SOR")
    # Slot 0 is current again, and the bar shows its pulse width: the next
    # Run/Stop measures with it.
    expect_caption(ui, "UNNAMED.SOR")
    ui.wait_for(lambda s: bar_pulse(s) == first, f"the bar with slot 0's {first} after slot 1 closed")
    ui.wait_for(trace_shown, "slot 0's trace after slot 1 closed")


# --- Odd files and names -------------------------------------------------------------

# A shipped file the instrument measures without: the factory setting, read
# only after a start that did not complete (the settings folder's copy is
# the one recalled).
START_FOLDER = "C/TALVERN/BIN/DEFAULT.SET"

def journey_start_folder(ui):
    """A folder where a shipped file goes: a box at the start names it, and
    once the box is closed the instrument comes up and measures."""
    def box():
        # Before the main window shows, every window is the box's.
        shot = ui.screen()
        for window in ui.others():
            readings = list(shot.readings(window.rect))
            if any(fuzzy_find(t, "DEFAULT.SET") for t in readings) and any(fuzzy_find(t, "folder") for t in readings):
                return window
        return None

    window = ui.wait_until(box, "a box at the start naming DEFAULT.SET and the folder in its place",
                           person.START_TIMEOUT)
    ui.key("Return")
    ui.wait_until(lambda: window.id not in ids(ui), "the box to close on Return")
    ui.wait_ready()
    measure(ui)
    ui.expect(os.path.isdir(ui.path(START_FOLDER)), f"the folder at {START_FOLDER} is gone")

TRACES = "C/QM6203/TRACES"


def hidden_traces(ui):
    folder = ui.path(TRACES)
    return sorted(n for n in os.listdir(folder) if n.startswith(".")) if os.path.isdir(folder) else []


def journey_save_dotname(ui):
    """Save As refuses a name with nothing before its first dot, makes no
    hidden file, and saves the next plain name."""
    measure(ui)
    # What OCR reads of each: it sees no lone dot.
    for name, shown in ((".SOR", "SOR"), ("..X", "X")):
        save_as(ui, name, shown)

        def answered():
            shot = ui.screen()
            return shot if hidden_traces(ui) or error_box(shot) is not None else None

        shot = ui.wait_until(answered, f"the error box or a file after Save As \"{name}\"")
        ui.expect(not hidden_traces(ui), f"Save As \"{name}\" made {hidden_traces(ui)} in the traces", shot)
        ui.expect(box_reads(shot, phrase(115)),
                  f"after Save As \"{name}\" the box says \"{error_box(shot)}\", not \"{phrase(115)}\"", shot)
        ui.wait_for(lambda s: error_box(s) is None, "the error box to go")
    save_as(ui, "PLAIN")
    ui.wait_file(TRACES + "/PLAIN.SOR", "PLAIN.SOR after Save As")
    expect_no_error(ui, ui.settled(), "Save As \"PLAIN\"")
    ui.expect(not hidden_traces(ui), f"hidden files in the traces: {hidden_traces(ui)}")


def journey_save_note(ui):
    """The note after Save As of a 6- to 8-character name reads whole with
    that name and can be followed: F5 then saves the name with _01, and the
    name the note proposes saves without a note and F5 numbers it on as the
    note says."""
    phrased = phrase(118)
    ui.expect(phrased.count("%s") == 1, f"the note has no place for the name typed: \"{phrased}\"")
    named = re.findall(r"\b([A-Z]+_\d\d)\b", phrased)
    ui.expect(len(named) == 2, f"the note names no example and what F5 makes of it: \"{phrased}\"")
    example, numbered = named
    note = phrased.replace("%s", "LINK15")
    measure(ui)
    save_as(ui, "LINK15")
    ui.wait_file(TRACES + "/LINK15.SOR", "LINK15.SOR after Save As")
    shot = ui.wait_for(lambda s: error_box(s) is not None, "the note after Save As \"LINK15\"")
    ui.expect(box_reads(shot, note), f"the note reads \"{error_box(shot)}\", not \"{note}\"", shot)
    ui.expect(any(fuzzy_find(t, "saves LINK15_01", 0.9) for t in shot.readings(ERROR_BOX)),
              f"the note does not say that F5 saves LINK15_01: \"{error_box(shot)}\"", shot)
    ui.wait_for(lambda s: error_box(s) is None, "the note to go")
    ui.key("F5")
    ui.wait_file(TRACES + "/LINK15_01.SOR", "LINK15_01.SOR after F5, as the note says")
    save_as(ui, example)
    ui.wait_file(f"{TRACES}/{example}.SOR", f"{example}.SOR after Save As")
    expect_no_error(ui, ui.settled(), f"Save As \"{example}\"")
    ui.key("F5")
    ui.wait_file(f"{TRACES}/{numbered}.SOR", f"{numbered}.SOR after F5, as the note says")
    expect_no_error(ui, ui.settled(), f"F5 after Save As \"{example}\"")


MACROS = "C/QM6203/MACROS"


def journey_macro_full_disk(ui):
    """Start Recording on a disk that takes no macro file says so at once with
    the macro's own error, leaves no file, and the next name records."""
    start_recording(ui, "FULL")
    shot = ui.wait_for(lambda s: error_box(s) is not None or s.has_text(MESSAGE_LINE, phrase(491)),
                       "the error box or the message line after Start Recording")
    ui.expect(box_reads(shot, phrase(130)),
              f"Start Recording on a full disk: the box says \"{error_box(shot)}\", not \"{phrase(130)}\"", shot)
    ui.expect(not shot.has_text(MESSAGE_LINE, phrase(491)), "a refused recording says a macro records", shot)
    ui.expect(not ui.files_matching(MACROS + "/*"), f"files left: {ui.files_matching(MACROS + '/*')}", shot)
    shot = ui.wait_for(lambda s: error_box(s) is None, "the error box to go")
    ui.expect(not shot.has_text(MESSAGE_LINE, phrase(491)), "after the box the message line says a macro records",
              shot)
    # The menu is as it was: a name the disk takes records.
    start_recording(ui, "DEMO")
    ui.wait_for(lambda s: s.has_text(MESSAGE_LINE, phrase(491)), "the message line to say a macro records")
    ui.menu("Config", "Macro Recorder", "Stop Recording")
    ui.wait_for(lambda s: not s.has_text(MESSAGE_LINE, phrase(491)), "the message line to stop saying it records")
    ui.expect(ui.files_matching(MACROS + "/DEMO.MAC"), "no macro file DEMO.MAC in the macro folder")


JOURNEYS = {
    "measure": (journey_measure, {}),
    "save": (journey_save, {}),
    "save-assign": (journey_save_after_assign, {}),
    "save-floppy": (journey_save_floppy, {}),
    "open": (journey_open, {}),
    "table": (journey_table, {}),
    "macro": (journey_macro, {}),
    "print": (journey_print, {}),
    "print-note": (journey_print_note, {}),
    "help": (journey_help, {}),
    "parameters": (journey_parameters, {}),
    "network": (journey_network, {"files": LAN_OPTION}),
    "serial": (journey_serial, {}),
    "trace-colour": (journey_trace_colour, {}),
    "quit": (journey_quit, {}),
    "interrupt": (journey_interrupt, {}),
    "interrupt-start": (journey_interrupt_start, {"ready": False}),
    "gone": (journey_gone, {}),
    "print-gone": (journey_print_gone, {}),
    "close-second": (journey_close_second, {"files": SHORT_PULSE}),
    "start-folder": (journey_start_folder, {"folders": [START_FOLDER], "ready": False}),
    "save-dotname": (journey_save_dotname, {}),
    "save-note": (journey_save_note, {}),
    "macro-fulldisk": (journey_macro_full_disk, {"environment": {"OTDR_FAULT_NO_SPACE": "FULL.MAC"}}),
}


# --- The parameter bar, the markers, the event table and the user keys ------------------------

# The parameter bar's fields, each where its value stands (and shows
# highlighted while its soft key has it on the knob).
BAR_FIELDS = {"start": (430, 350, 44, 16), "stop": (488, 350, 60, 16), "index": (388, 370, 60, 16),
              "resolution": (486, 370, 60, 16), "pulse": (388, 390, 60, 16), "wavelength": (486, 390, 60, 16),
              "averaging": (436, 434, 116, 16)}
BAR_MODE = (354, 412, 202, 16)
# The root soft keys of Expert mode and the fields they put on the knob.
PARAMETER_KEYS = {1: ("Start", "start"), 2: ("Span", "stop"), 3: ("Pulse width", "pulse"),
                  4: ("Wavelength", "wavelength"), 5: ("Avg.Time", "averaging")}

# The plot: its columns run from the window's start to its end.
PLOT_WIDTH = 554
PLOT_CENTRE = PLOT_WIDTH // 2
SYMBOL_BAR = (0, 306, PLOT_WIDTH, 24)          # the event bar with the symbols' full height
MARKER_LABELS = (0, 8, PLOT_WIDTH, 54)            # the marker labels over the plot, stacked in two rows
HORIZONTAL_SCALE = (380, 330, 174, 14)            # "4.000 km/DIV" under the plot's right end
AB_DISTANCE = (180, 348, 174, 16)                 # "A <-> B:  35.9980 km"
AB_VALUE = (180, 370, 174, 16)                    # "2-Pt Loss:  20.971 dB"


def message_band(shot):
    """The dark band of the message line that its message stands on; None
    when it shows none."""
    line = shot.crop(MESSAGE_LINE)
    dark = [x for x in range(line.width) if line.pixel(x, line.height // 2) == BLACK]
    if not dark:
        return None
    return (MESSAGE_LINE[0] + dark[0], MESSAGE_LINE[1], dark[-1] - dark[0] + 1, MESSAGE_LINE[3])


def message_says(shot, text):
    """The message line shows `text` (light letters on the dark band that its
    messages stand on)."""
    band = message_band(shot)
    return band is not None and shot.has_text(band, text, psm=7)


def message_reads_whole(shot, text):
    """The message line shows every word of `text` whole, in turn: a text cut
    at either end ("easurement ... agai") does not read."""
    band = message_band(shot)
    return band is not None and shot.has_words(band, text, psm=7)


def _numbers(text):
    return text.replace(",", ".").replace(" ", "")


def bar_value(shot, field):
    """The value a field of the parameter bar shows, in the units the data
    model keeps (km, ns, nm, m, seconds; the averaging field as (elapsed,
    total)); None when no reading gives one."""
    for text in shot.readings(BAR_FIELDS[field], psm=7):
        t = _numbers(text)
        if field in ("start", "stop", "index"):
            m = re.search(r"(\d+\.\d+)", t)
            value = float(m.group(1)) if m else None
        elif field == "resolution":
            m = re.search(r"(\d+\.\d)m", t)
            value = float(m.group(1)) if m else None
        elif field == "pulse":
            m = re.search(r"(\d+)(ns|[µuμpj]s)", t)
            value = int(m.group(1)) * (1 if m.group(2) == "ns" else 1000) if m else None
        elif field == "wavelength":
            m = re.search(r"(\d{4})nm", t)
            value = int(m.group(1)) if m else None
        else:
            m = re.search(r"(\d+):(\d\d)/(\d+):(\d\d)", t)
            value = (int(m.group(1)) * 60 + int(m.group(2)), int(m.group(3)) * 60 + int(m.group(4))) if m else None
        if value is not None:
            return value
    return None


def bar_values(shot, fields=("start", "stop", "pulse", "wavelength", "averaging")):
    return {f: bar_value(shot, f) for f in fields}


def field_marked(shot, field):
    """The field shows highlighted: its value light on a dark band."""
    part = shot.crop(BAR_FIELDS[field])
    return part.colours().get(BLACK, 0) >= 0.5 * part.width * part.height


def set_parameter(ui, key, turns):
    """A parameter soft key, then the knob a detent at a time, each detent
    read back on the bar (`turns`: (detents, value the field then shows));
    the push ends the editing. Returns the screen after the push."""
    label, field = PARAMETER_KEYS[key]
    shot = ui.screen()
    if not ui.has_label(shot, key, label) and ui.has_label(shot, 6, "Parameters"):
        ui.soft_key(6)          # from the menus row back to the parameter keys
        ui.wait_label(key, label)
    ui.soft_key(key)
    ui.wait_for(lambda s: field_marked(s, field), f"the bar's {field} field highlighted after soft key \"{label}\"")
    for detents, value in turns:
        ui.knob(detents)
        ui.wait_for(lambda s: field_marked(s, field) and bar_value(s, field) == value,
                    f"the bar's {field} field to read {value} after {detents} detents")
    ui.key("Return")
    shot = ui.wait_for(lambda s: not field_marked(s, field), f"the {field} field's highlight to go on the knob's push")
    return ui.settled(rect=person.PARAM_BAR)


def plot_x(km, start, span):
    return (km - start) / span * PLOT_WIDTH


def event_symbols(shot, before=PLOT_WIDTH):
    """The middles of the event symbols on the event bar (each ten columns
    or so wide), left of `before` (the noise behind the fibre's end crosses
    the bar too)."""
    bar = shot.crop(SYMBOL_BAR)
    black = [any(bar.pixel(x, y) == BLACK for y in range(bar.height)) for x in range(min(before, bar.width))]
    runs, x = [], 0
    while x < len(black):
        if black[x]:
            end = x
            while end < len(black) and black[end]:
                end += 1
            if 6 <= end - x <= 14:
                runs.append((x + end - 1) / 2)
            x = end
        x += 1
    return runs


def noise_begins(shot):
    """The first column of the noise behind the fibre's end: eight columns in
    a row with trace pixels low in the plot, where the backscatter never is
    (a marker line is one or two columns)."""
    plot = shot.crop((0, 250, PLOT_WIDTH, 50))
    low = [any(plot.pixel(x, y) == BLACK for y in range(plot.height)) for x in range(plot.width)]
    for x in range(10, plot.width - 8):
        if all(low[x:x + 8]):
            return x
    return None


def expect_events_at(ui, shot, start, span, what, kms=(2.0, 5.5, 9.5, 12.0)):
    """The link's events lie on the event bar where the window puts them."""
    end = noise_begins(shot) or PLOT_WIDTH
    symbols = event_symbols(shot, end - 4)
    for km in kms:
        x = plot_x(km, start, span)
        if not 8 <= x <= end - 8:
            continue
        ui.expect(any(abs(s - x) <= 4 for s in symbols),
                  f"{what}: no event symbol at column {x:.0f} for the link's event at {km} km "
                  f"(window {start}..{start + span} km; symbols at {symbols})", shot)


# -- the trace file as saved

def sor_settings(path):
    """What a saved trace says of its measurement: wavelength (nm), pulse
    width (ns), group index, averages, start and range (km), points, the
    sample distance (m) and the samples (the file's, 0.001 dB below the top)."""
    t = tracefile.Trace(path)
    return {"wavelength": t.wavelength_nm, "pulse": t.pulse_widths[-1], "index": t.group_index / 100000.0,
            "averages": t.averages, "start": t.start_km, "range": t.range_km, "points": sum(t.point_counts),
            "distance": t.sample_distance_m, "samples": t.samples}


def saved_trace(ui):
    """F5, and the settings of the file it wrote."""
    before = set(ui.files_matching("C/QM6203/TRACES/*.SOR"))
    ui.key("F5")
    new = ui.wait_until(lambda: set(ui.files_matching("C/QM6203/TRACES/*.SOR")) - before, "a trace file after F5")
    path = ui.path(sorted(new)[0])
    # Written whole once its blocks can be read.
    return ui.wait_until(lambda: _readable(path), f"{path} written whole")


def _readable(path):
    try:
        return sor_settings(path)
    except Exception:
        return None


def measure_until_done(ui, total):
    """F9, and the measurement left to end by itself once its averaging time has passed."""
    ui.key("F9")
    # Any trace: where it lies is for the caller to check.
    ui.wait_for(lambda s: trace_shown(s, share=0.3), "a trace on the screen after F9")
    ui.wait_for(lambda s: averaged_seconds(s) == total, f"the averaging read-out at {total} s",
                timeout=person.STEP_TIMEOUT + 2 * total)
    wait_for_events(ui)
    return ui.settled(rect=person.PARAM_BAR)


def wait_for_events(ui):
    """The scan's events on the event bar. Its table of a short measurement
    comes once the measurement has ended; the noise behind the fibre's end
    crosses the bar too, so the symbols count."""
    return ui.wait_for(lambda s: len(event_symbols(s, (noise_begins(s) or PLOT_WIDTH) - 4)) >= 3,
                       "the events of the link on the event bar")


def expect_bar(ui, shot, wanted, when):
    seen = bar_values(shot, wanted)
    ui.expect(seen == wanted, f"{when} the parameter bar shows {seen} where {wanted} was set", shot)


# The values the journeys set with the keys, and the detents that set them
# from the power-on setting (0.0 - 40.0 km, 1 µs, 1310 nm, 30 s).
SET_BY_KEYS = {"start": 1.0, "stop": 21.0, "pulse": 100, "wavelength": 1550, "averaging": (0, 10)}


def set_parameters_with_keys(ui):
    shot = ui.settled()
    for n, (label, _) in PARAMETER_KEYS.items():
        ui.expect(ui.has_label(shot, n, label), f"soft key {n} is not labelled \"{label}\"", shot)
    expect_bar(ui, shot, {"start": 0.0, "stop": 40.0, "pulse": 1000, "wavelength": 1310, "averaging": (0, 30)},
               "at power-on")
    # Each detent a step of the hardware's pulse widths, the span's and the averaging time's tables.
    set_parameter(ui, 3, [(-1, 300), (-1, 100)])
    ui.wait_for(lambda s: message_says(s, phrase(485)), "the message line to say Run/Stop measures them")
    set_parameter(ui, 2, [(-1, 35.0), (-1, 30.0), (-2, 20.0)])
    set_parameter(ui, 1, [(1, 1.0)])
    set_parameter(ui, 5, [(-1, (0, 20)), (-1, (0, 10))])
    set_parameter(ui, 4, [])
    shot = ui.settled()
    expect_bar(ui, shot, SET_BY_KEYS, "after the soft keys and the knob")
    # A range or pulse width of one's own is a manual measurement.
    ui.expect(shot.has_text(BAR_MODE, phrase(101)) and not shot.has_text(BAR_MODE, phrase(186)),
              f"the bar's mode is not \"{phrase(101)}\" after the pulse width was set: {shot.read(BAR_MODE)}", shot)
    return shot


def expect_measured_with(ui, shot, saved, set_values, what):
    """The trace on the screen and in its file is the one of the settings set."""
    start, stop = set_values["start"], set_values["stop"]
    span = stop - start
    ui.expect(shot.has_text(HORIZONTAL_SCALE, f"{span / 10:.3f} km/DIV"),
              f"{what}: the plot is not scaled for {span} km: {shot.read(HORIZONTAL_SCALE)}", shot)
    expect_events_at(ui, shot, start, span, what)
    end = noise_begins(shot)
    x = plot_x(15.0, start, span)
    ui.expect(end is not None and abs(end - x) <= 5,
              f"{what}: the fibre's end at 15 km shows at column {end}, not {x:.0f}", shot)
    ui.expect(saved["pulse"] == set_values["pulse"] and saved["wavelength"] == set_values["wavelength"],
              f"{what}: the file holds {saved['pulse']} ns at {saved['wavelength']} nm", shot)
    ui.expect(abs(saved["start"] - start) <= 0.01 and abs(saved["range"] - span) <= 0.01,
              f"{what}: the file's range starts at {saved['start']:.3f} km and spans {saved['range']:.3f} km", shot)
    total = set_values["averaging"][1]
    ui.expect(saved["averages"] == total,
              f"{what}: the file counts {saved['averages']} s of averaging where {total} s were set", shot)
    shown = bar_values(shot, ("index", "resolution"))
    ui.expect(shown["index"] == round(saved["index"], 5) and shown["resolution"] == round(saved["distance"], 1),
              f"{what}: the bar shows n {shown['index']} and {shown['resolution']} m, the file "
              f"{saved['index']} and {saved['distance']:.2f} m", shot)
    ui.expect(abs(saved["points"] * saved["distance"] / 1000 - span) <= 0.01,
              f"{what}: {saved['points']} points of {saved['distance']:.3f} m do not span {span} km", shot)


def journey_parameter_keys(ui):
    """The soft keys and the knob set range, pulse width, wavelength and
    averaging time on the bar; F9 measures with them and F5 keeps them."""
    set_parameters_with_keys(ui)
    shot = measure_until_done(ui, SET_BY_KEYS["averaging"][1])
    expect_bar(ui, shot, {**SET_BY_KEYS, "averaging": (10, 10)}, "after the measurement")
    expect_measured_with(ui, shot, saved_trace(ui), SET_BY_KEYS, "the measured trace")


# -- the markers and the zoom

def active_line(shot):
    """The column of the active marker's line: the one drawn solid from the
    labels to the event bar (the others are dashed)."""
    plot = shot.crop((0, 62, PLOT_WIDTH, 240))
    full = [x for x in range(plot.width)
            if sum(1 for y in range(plot.height) if plot.pixel(x, y) == BLACK) >= 0.95 * plot.height]
    return sum(full) / len(full) if full and full[-1] - full[0] <= 3 else None


def active_label(shot):
    """The distance the active marker's label reads (light on its dark box over the plot)."""
    area = shot.crop(MARKER_LABELS)
    box = None
    for y, row in enumerate(area.rows()):
        for m in re.finditer(b"(?:\x00\x00\x00){30,}", row):
            if m.start() % 3 == 0:
                x0, x1 = m.start() // 3, m.end() // 3
                box = (min(box[0], x0), min(box[1], y), max(box[2], x1), y + 1) if box else (x0, y, x1, y + 1)
    if box is None:
        return None
    rect = (area.origin[0] + box[0], area.origin[1] + box[1], box[2] - box[0], box[3] - box[1])
    for text in shot.readings(rect, psm=7):
        m = re.search(r"(\d+\.\d{3})km", _numbers(text))
        if m:
            return float(m.group(1))
    return None


def read_number(shot, rect, pattern):
    for text in shot.readings(rect, psm=7):
        m = re.search(pattern, _numbers(text))
        if m:
            return m
    return None


def ab_distance(shot):
    m = read_number(shot, AB_DISTANCE, r"(\d+\.\d{4})km")
    return float(m.group(1)) if m else None


def two_point_loss(shot):
    m = read_number(shot, AB_VALUE, r"(-?\d+\.\d{3})dB")
    return float(m.group(1)) if m else None


def km_per_division(shot):
    m = read_number(shot, HORIZONTAL_SCALE, r"(\d+(?:\.\d+)?)(km|m)/DIV")
    return float(m.group(1)) / (1 if m.group(2) == "km" else 1000) if m else None


def move_active_marker(ui, detents, was):
    """Knob detents, and the active marker's label once it has moved and the screen has come to rest."""
    ui.knob(detents)
    ui.wait_for(lambda s: active_label(s) not in (None, was), f"the active marker's label to move from {was} km")
    shot = ui.settled()
    return shot, active_label(shot)


def expect_marker(ui, shot, km, start, span, what):
    x, line = plot_x(km, start, span), active_line(shot)
    ui.expect(line is not None and abs(line - x) <= 2,
              f"{what}: the active marker's line stands at column {line}, its label says {km} km (column {x:.0f})",
              shot)


def journey_markers(ui):
    """The knob moves markers A and B, with the A <-> B and 2-point loss
    read-outs; Around Marker zooms on A, the zoom follows it and Full Trace
    shows the whole trace again."""
    measure(ui)
    wait_for_events(ui)
    shot = ui.settled()
    # The automatic measurement takes the range for the link's 15 km.
    ui.expect(bar_value(shot, "start") == 0.0 and bar_value(shot, "stop") == 20.0,
              f"the automatic measurement's range is not 0 - 20 km: {bar_values(shot, ('start', 'stop'))}", shot)
    full = 20.0
    ui.expect(km_per_division(shot) == full / 10, f"the measured trace is not shown whole: {shot.read(HORIZONTAL_SCALE)}",
              shot)
    a0, d0 = active_label(shot), ab_distance(shot)
    ui.expect(a0 is not None and d0 is not None, f"no marker A read-out: label {a0}, A <-> B {d0}", shot)
    expect_marker(ui, shot, a0, 0, full, "marker A")
    b0 = round(a0 + d0, 3)
    per_detent = full / PLOT_WIDTH       # a detent moves the marker by one column of the plot

    # A to before the reflection at 5.5 km, B back from the end of the range into the backscatter.
    shot, a1 = move_active_marker(ui, 90, a0)
    ui.expect(abs(a1 - a0 - 90 * per_detent) <= 0.15 * 90 * per_detent,
              f"90 detents moved marker A from {a0} to {a1} km", shot)
    expect_marker(ui, shot, a1, 0, full, "marker A moved")
    ui.expect(abs(ab_distance(shot) - (b0 - a1)) <= 0.0015,
              f"A <-> B reads {ab_distance(shot)} km with A at {a1} and B at {b0} km", shot)

    ui.key("F2")
    shot = ui.wait_for(lambda s: active_label(s) == b0, f"marker B at {b0} km active after F2")
    expect_marker(ui, shot, b0, 0, full, "marker B")
    loss = two_point_loss(shot)
    shot, b1 = move_active_marker(ui, -150, b0)
    ui.expect(abs(b0 - b1 - 150 * per_detent) <= 0.15 * 150 * per_detent, f"150 detents moved marker B from {b0} to {b1} km",
              shot)
    expect_marker(ui, shot, b1, 0, full, "marker B moved")
    ui.expect(abs(ab_distance(shot) - (b1 - a1)) <= 0.0015,
              f"A <-> B reads {ab_distance(shot)} km with A at {a1} and B at {b1} km", shot)
    ui.expect(two_point_loss(shot) not in (None, loss), f"the 2-point loss stayed {loss} dB as B moved", shot)

    # Next Marker round to A: C, A-B, A.
    for _ in range(3):
        before = ui.screen().crop(MARKER_LABELS)
        ui.key("F2")
        ui.wait_for(lambda s: s.crop(MARKER_LABELS).differs(before), "the next marker's label to show as active")
        ui.settled()
    shot = ui.wait_for(lambda s: active_label(s) == a1, f"marker A at {a1} km active again after F2 three times")

    ui.key("F3")
    shot = ui.wait_for(lambda s: (km_per_division(s) or full) < full / 10, "the zoom around marker A after F3")
    shot = ui.settled()
    span = 10 * km_per_division(shot)
    expect_marker(ui, shot, a1, a1 - span / 2, span, "the zoom around A")
    ui.expect(abs(active_line(shot) - PLOT_CENTRE) <= 2, f"the zoom around A does not centre it", shot)
    ui.expect(trace_shown(shot), "the zoom around A shows no trace", shot)
    expect_events_at(ui, shot, a1 - span / 2, span, "the zoom around A", kms=(2.0, 5.5, 9.5))

    ui.key("alt+Right")
    shot = ui.wait_for(lambda s: (km_per_division(s) or span) < span / 10, "a finer zoom after Alt+Right")
    shot = ui.settled()
    span = 10 * km_per_division(shot)
    ui.expect(abs(active_line(shot) - PLOT_CENTRE) <= 2, "the finer zoom does not keep A in the middle", shot)
    shot, a2 = move_active_marker(ui, 5, a1)
    # A detent moves a column of the window, or a sample where a column is less.
    step = max(span / PLOT_WIDTH, bar_value(shot, "resolution") / 1000)
    ui.expect(0 < a2 - a1 <= 5 * step * 1.1 + 0.001,
              f"5 detents in a window of {span} km moved A from {a1} to {a2} km", shot)
    ui.expect(abs(active_line(shot) - PLOT_CENTRE) <= 2, "the zoom does not follow marker A", shot)
    expect_events_at(ui, shot, a2 - span / 2, span, "the zoom following A", kms=(2.0, 5.5, 9.5))

    ui.key("F4")
    shot = ui.wait_for(lambda s: km_per_division(s) == full / 10, "the whole trace again after F4")
    shot = ui.settled()
    expect_marker(ui, shot, a2, 0, full, "marker A on the whole trace")
    loss = two_point_loss(shot)
    ui.expect(abs(ab_distance(shot) - (b1 - a2)) <= 0.0015,
              f"A <-> B reads {ab_distance(shot)} km with A at {a2} and B at {b1} km", shot)

    # The 2-point loss is the trace's level at A less its level at B, as the file keeps them.
    saved = saved_trace(ui)
    samples, d = saved["samples"], saved["distance"] / 1000
    ia, ib = round(a2 / d), round(b1 / d)
    near = [(samples[j] - samples[i]) / 1000 for i in (ia - 1, ia, ia + 1) for j in (ib - 1, ib, ib + 1)]
    ui.expect(loss is not None and any(abs(loss - v) < 0.0005 for v in near),
              f"the 2-point loss reads {loss} dB, the saved trace has {near[4]:.3f} dB between A and B", shot)


# -- the event table

EVENT_ROW = re.compile(r"^\W*(\d+)\s+(?:([am])\s+)?(Non-Refl\.?|Reflective|Fiber End|Fibre End|Gain|[A-Z][\w.-]+)\s+"
                       r"(\d+\.\d{4})")


def event_rows(shot, most=12):
    """The event table's rows, each (number, mark, type, location in km):
    the mark "a" of an event added by hand, "m" of one modified, "" else."""
    rows = []
    for i in range(most):
        rect = (2, 44 + 15 * i, 534, 16)
        part = shot.crop((rect[0], rect[1] + 2, rect[2], rect[3] - 4))
        if part.columns_with([BLACK]) < 5 and not any(person.HIGHLIGHT_PIXEL.search(r) for r in part.rows()):
            break               # no letters, and not the selected row: the table ends
        found = None            # a row that no reading parses stays None
        for text in shot.readings(rect, psm=7):
            m = EVENT_ROW.match(text)
            if m:
                found = (int(m.group(1)), m.group(2) or "", m.group(3), float(m.group(4)))
                break
        rows.append(found)
    return rows


def selected_row(ui, shot):
    """The number of the event table's highlighted row (None when none shows)."""
    band = ui.highlighted(shot, person.Window(0, 0, 40, 540, 270, False))
    return None if band is None else (band[1] + band[3] // 2 - 44) // 15 + 1


def table_view(ui):
    ui.wait_for(lambda s: s.has_text((0, 0, 540, 40), "Location"), "the event table")
    return ui.settled()


def expect_rows(ui, shot, rows, wanted, what):
    """`rows` hold the events of `wanted` ((type, km, mark) each), numbered in
    order of their locations."""
    ui.expect(len(rows) == len(wanted) and None not in rows, f"{what}: the table reads {rows}, not {len(wanted)} rows",
              shot)
    for n, (row, (kind, km, mark)) in enumerate(zip(rows, wanted), start=1):
        ui.expect(row[0] == n and row[1] == mark and abs(row[3] - km) <= 0.0015 and
                  (kind is None or normalise(row[2]).startswith(normalise(kind)[:6])),
                  f"{what}: row {n} reads {row} where {kind or 'an event'} at {km} km, mark \"{mark}\", stands", shot)


def event_prompt(ui, before, title):
    """The box that asks for the splice markers, titled `title`, with Cancel and OK on the soft keys."""
    box = window_showing(ui, before, phrase(583)[:30], f"the \"{title}\" prompt")
    expect_window_placed(ui, box, f"the \"{title}\" prompt", title=title, labels=[(5, "Cancel"), (6, "OK")],
                         covers_soft_keys=False)
    return box


def answer_ok(ui, before, question):
    """A question of the instrument, answered OK with the knob (the mark from Cancel to OK) and its push."""
    box = window_showing(ui, before, question[:30], f"the question \"{question}\"")
    ui.knob(1)
    ui.settled(rect=box.rect)
    ui.key("Return")
    ui.wait_until(lambda: box.id not in ids(ui), f"the question \"{question}\" to close on the push")


def journey_event_edit(ui):
    """An event added by hand at marker A shows in the event table; selected
    there, it moves with marker C when modified and leaves the table when
    deleted."""
    measure(ui)
    wait_for_events(ui)
    # Add: marker A with the knob between the link's events at 2 and 5.5 km,
    # the prompt over the trace, OK, and the table with the new row.
    shot = ui.settled()
    shot, a1 = move_active_marker(ui, 50, active_label(shot))
    ui.expect(a1 is not None and 3.0 < a1 < 4.5, f"50 detents took marker A to {a1} km", shot)
    before = ids(ui)
    ui.menu("Analysis", "Add/Modify Event", phrase(287))
    box = event_prompt(ui, before, phrase(584))
    ui.soft_key(6)
    ui.wait_until(lambda: box.id not in ids(ui), "the prompt to close on OK")
    ui.key("F6")
    shot = table_view(ui)
    rows = event_rows(shot)
    measured = [(r[2], r[3], "") for r in rows if r and r[1] == ""]
    ui.expect(len(measured) == len(LINK_EVENTS) and
              all(abs(r[1] - km) <= LOCATION_TOLERANCE for r, (_, km) in zip(measured, LINK_EVENTS)),
              f"the table reads {rows} where the link's events and one added at {a1} km stand", shot)
    added = sorted(measured + [(None, a1, "a")], key=lambda r: r[1])
    expect_rows(ui, shot, rows, added, "after the event was added")
    new = next(n for n, r in enumerate(added, start=1) if r[2] == "a")
    ui.expect(selected_row(ui, shot) == new, f"row {selected_row(ui, shot)} is selected, not the new row {new}", shot)

    # Move: the selected event modified, marker C moved with the knob, OK.
    before = ids(ui)
    ui.menu("Analysis", "Add/Modify Event", phrase(287))
    answer_ok(ui, before, phrase(149))
    box = event_prompt(ui, before, phrase(585))
    shot = ui.settled()
    c0 = active_label(shot)
    ui.expect(c0 == a1, f"marker C stands at {c0} km, not on the event at {a1} km", shot)
    shot, c1 = move_active_marker(ui, 20, c0)
    ui.soft_key(6)
    ui.wait_until(lambda: box.id not in ids(ui), "the prompt to close on OK")
    shot = table_view(ui)
    moved = sorted(measured + [(None, c1, "m")], key=lambda r: r[1])
    expect_rows(ui, shot, event_rows(shot), moved, f"after the event was moved from {a1} to {c1} km")

    # Delete: the question answered OK, and the table as measured.
    before = ids(ui)
    ui.menu("Analysis", "Delete Event")
    answer_ok(ui, before, phrase(578))
    shot = ui.wait_for(lambda s: len(event_rows(s)) == len(measured), "the table without the deleted event")
    expect_rows(ui, shot, event_rows(shot), measured, "after the event was deleted")


# -- a setting on a user key

def ini_values(path):
    """The key=value lines of an INI file (the sections' names dropped: the first of a key counts)."""
    values = {}
    with open(path, encoding="latin-1") as f:
        for line in f:
            key, sep, value = line.partition("=")
            if sep and not line.startswith("["):
                values.setdefault(key.strip(), value.strip())
    return values


def list_row(ui, window, name):
    """The place (0 the first) of the row that reads `name` in a list window."""
    shot = ui.screen()
    for text in shot.readings(window.rect):
        names = [line.strip() for line in text.splitlines() if re.search(r"\.(SET|MAC)\b", line, re.I)]
        for i, line in enumerate(names):
            if fuzzy_find(line, name, 0.9):
                return i
    raise Failure(f"no row {name} in the list {window}")


def journey_user_key(ui):
    """A setting stored under a name and assigned to a user key comes back in
    Easy mode with that key: the bar shows it, the trace goes, and F9
    measures with it."""
    set_parameters_with_keys(ui)
    before = ids(ui)
    ui.menu("Settings", "Store Setting")
    window = new_window(ui, before, "the text input of Store Setting")
    ui.settled()
    enter_text(ui, window, "SHORT")
    stored = ui.wait_file("C/QM6203/CONFIG/SHORT.SET", "SHORT.SET in the settings folder after Store Setting")[0]
    kept = ini_values(ui.path(stored))
    wanted = {"Start_value": "1000000", "Stop_value": "21000000", "Pulse_width": "100", "Wave_length": "1550",
              "Averaging_period": "10"}
    ui.expect(all(kept.get(k) == v for k, v in wanted.items()),
              f"SHORT.SET holds {[(k, kept.get(k)) for k in wanted]} where the bar shows {SET_BY_KEYS}")

    # Other settings with the keys, and a trace measured with them.
    set_parameter(ui, 3, [(1, 300), (1, 1000)])
    set_parameter(ui, 4, [])
    expect_bar(ui, ui.settled(), {"pulse": 1000, "wavelength": 1310}, "after the pulse width and wavelength keys")
    measure(ui)

    before = ids(ui)
    ui.menu("Config", "Assign Settings/Macros")
    window = new_window(ui, before, "the list of Assign Settings/Macros")
    ui.settled()
    ui.knob(-list_row(ui, window, "SHORT.SET"))
    ui.settled(rect=window.rect)
    ui.key("Return")           # marks the row under the caret
    shot = ui.wait_for(lambda s: ui.highlighted(s, window) is not None, "the row SHORT.SET marked on the push")
    band = ui.highlighted(shot, window)
    ui.expect(shot.has_text(band, "SHORT.SET", psm=7), f"the push marked \"{shot.read(band, psm=7)}\", not SHORT.SET",
              shot)
    ui.key("Return")           # ends the marking
    ui.settled(rect=window.rect)
    ui.soft_key(6)
    ui.wait_until(lambda: window.id not in ids(ui), "the list to close on OK")
    ui.wait_until(lambda: ini_values(ui.path("DEVICE.INI")).get("Softkey 0") == "SHORT.SET",
                  "DEVICE.INI to give user key 1 SHORT.SET")

    ui.menu("Config", phrase(58))
    ui.wait_label(1, "short")
    shot = ui.wait_label(6, phrase(41))
    for n in range(2, 6):
        ui.expect(not ui.soft_key_label(n, shot), f"soft key {n} is labelled in Easy mode with one user key", shot)
    ui.soft_key(1)
    shot = ui.wait_for(lambda s: not trace_shown(s, share=0.1), "the trace to go when the user key recalls its setting")
    shot = ui.wait_for(lambda s: bar_values(s, ("start", "stop", "pulse", "wavelength")) ==
                       {k: SET_BY_KEYS[k] for k in ("start", "stop", "pulse", "wavelength")},
                       "the bar to show the setting of the user key")
    ui.expect(bar_value(shot, "averaging")[1] == SET_BY_KEYS["averaging"][1],
              f"the bar's averaging time is {bar_value(shot, 'averaging')} after the user key", shot)
    shot = measure_until_done(ui, SET_BY_KEYS["averaging"][1])
    expect_measured_with(ui, shot, saved_trace(ui), SET_BY_KEYS, "the trace measured in Easy mode")


JOURNEYS.update({
    "parameter-keys": (journey_parameter_keys, {}),
    "markers": (journey_markers, {}),
    "event-edit": (journey_event_edit, {}),
    "user-key": (journey_user_key, {}),
})


# --- What a restart, a language change and the fibre's settings leave on the screen ---------------

# The factory power-on setting as the bar shows it.
POWER_ON_BAR = {"start": 0.0, "stop": 40.0, "pulse": 1000, "wavelength": 1310, "index": 1.4718}
BAR_READING = ("start", "stop", "pulse", "wavelength", "index", "averaging")


def bar_at_rest(ui, when):
    """Every field of the parameter bar, read from the bar at rest."""
    def whole():
        values = bar_values(ui.settled(rect=PARAM_BAR), BAR_READING)
        return values if None not in values.values() else None
    return ui.wait_until(whole, f"the parameter bar read whole {when}")


def change_language(ui):
    """Config > Language > English: the language in use chosen again (the
    only one shipped; the others are grey), which relabels the whole screen.
    Its item is walked to by hand: the check mark before it reads as letters."""
    menu = ui.open_menu("Config")
    before = {w.id for w in ui.popups()}
    ui.choose(phrase(59), popup=menu, menu=("Config",))
    submenu = ui.wait_until(lambda: next((w for w in ui.popups() if w.id not in before), None),
                            "the Language submenu")
    for _ in range(4):
        if "english" in normalise(ui.current_item(submenu)[1]):
            break
        ui.knob(-1)
        ui.settled(rect=submenu.rect)
    else:
        raise Failure(f"no item English in the Language submenu: {ui.current_item(submenu)[1]}")
    ui.key("Return")
    ui.wait_until(lambda: not ui.popups(), "the Config menu to close")
    ui.settled()


def journey_language(ui):
    """A language change leaves the bar with the settings the next
    measurement takes: the power-on setting after a restart over a kept
    trace, and a pulse width set for the next measurement."""
    measure(ui)
    measured = bar_at_rest(ui, "after the measurement")
    ui.expect(measured["stop"] != POWER_ON_BAR["stop"],
              f"the automatic measurement took the power-on setting's range: {measured}")
    ui.restart()
    ui.wait_for(trace_shown, "the kept trace after the restart")
    before = bar_at_rest(ui, "after the restart")
    ui.expect({k: before[k] for k in POWER_ON_BAR} == POWER_ON_BAR,
              f"after the restart the bar shows {before}, not the power-on setting {POWER_ON_BAR}")
    change_language(ui)
    after = bar_at_rest(ui, "after the language change")
    ui.expect(after == before, f"the language change made the bar {after} from {before}")

    set_parameter(ui, 3, [(1, 3000)])
    before = bar_at_rest(ui, "after the pulse width was set")
    change_language(ui)
    after = bar_at_rest(ui, "after the second language change")
    ui.expect(after == before, f"the language change made the bar {after} from {before}")


def overview_marker_lines(shot):
    """The columns of the overview's dotted grey lines: the markers that are
    not the active one (its line is solid black)."""
    part = shot.crop((OVERVIEW[0] + 1, OVERVIEW[1] + 20, OVERVIEW[2] - 2, 95))
    columns = []
    for x in range(part.width):
        grey = 0
        for y in range(part.height):
            r, g, b = part.pixel(x, y)
            grey += 1 if r == g == b and 100 <= r <= 160 else 0
        if grey >= 10 and not (columns and columns[-1][-1] == x - 1):
            columns.append([x])
        elif grey >= 10:
            columns[-1].append(x)
    return [sum(c) / len(c) for c in columns]


def journey_section_cancel(ui):
    """Back from the table view after the section editor's Cancel, the
    overview shows the lines of markers A and B beside the active one."""
    measure(ui)
    # A off the first event (where the table view puts C) and B off the
    # trace's end (where the overview's frame edge covers it), into the fibre.
    shot, a = move_active_marker(ui, 50, active_label(ui.settled()))
    ui.key("F2")
    shot = ui.wait_for(lambda s: active_label(s) not in (None, a), "marker B active after F2")
    move_active_marker(ui, -150, active_label(shot))
    ui.key("F6")
    table_view(ui)
    ui.menu("Settings", phrase(49), phrase(273))
    ui.wait_label(5, "Cancel")
    # The first run chosen, its index up a step, then Cancel.
    ui.key("Return")
    ui.settled()
    ui.key("Return")
    ui.settled()
    ui.knob(1)
    ui.settled()
    ui.soft_key(5)
    ui.wait_for(lambda s: not ui.has_label(s, 5, "Cancel"), "the section editor to close on Cancel")
    table_view(ui)
    ui.key("F6")
    shot = ui.wait_for(lambda s: not s.has_text((0, 0, 540, 40), "Location"), "the trace view after F6")
    shot = ui.settled()
    lines = overview_marker_lines(shot)
    ui.expect(len(lines) == 2, f"back from the table the overview shows the lines {lines} besides the active "
              "marker's, not those of A and B", shot)


INDEX_TEXT = re.compile(r"\b1[.,]4\d{4}\b")


def journey_param_wavelength(ui):
    """In the measurement-parameter dialog the refractive index follows the
    wavelength chosen, and OK shows it on the bar."""
    ui.soft_key(6)
    ui.wait_label(1, "Meas. param.")
    before = ids(ui)
    ui.soft_key(1)
    window = new_window(ui, before, "the measurement-parameter dialog")
    ui.settled()

    def index_shown():
        shot = ui.settled(rect=window.rect)
        for text in shot.readings(window.rect):
            m = INDEX_TEXT.search(text)
            if m:
                return m.group(0).replace(",", ".")
        return None

    first = ui.wait_until(index_shown, "the dialog's refractive index")
    ui.expect(first == f"{POWER_ON_BAR['index']:.5f}", f"the dialog opens with the index {first}")
    # From the start four detents on to the automatic-or-manual list, its
    # second entry (Manual); a detent back to the wavelengths, the second
    # (1550 nm). A detent at a time, as a hand turns it.
    for detents in (4, -1):
        for _ in range(abs(detents)):
            ui.knob(1 if detents > 0 else -1)
            ui.settled(rect=window.rect)
        ui.key("Return")
        ui.settled()
        ui.knob(-1)
        ui.settled()
        ui.key("Return")
        ui.wait_until(lambda: not ui.popups(), "the list to close on the push")
    # The bar after OK says which wavelength was chosen.
    shown = ui.wait_until(index_shown, "the dialog's refractive index after the choice")
    ui.expect(shown != first, f"at 1550 nm the dialog still shows the index {shown} of 1310 nm")
    ui.soft_key(6)
    ui.wait_until(lambda: window.id not in ids(ui), "the dialog to close on OK")
    bar = bar_at_rest(ui, "after OK")
    ui.expect(bar["wavelength"] == 1550 and f"{bar['index']:.5f}" == shown,
              f"after OK the bar shows {bar}, the dialog showed n {shown} at 1550 nm")


JOURNEYS.update({
    "language": (journey_language, {}),
    "section-cancel": (journey_section_cancel, {}),
    "param-wavelength": (journey_param_wavelength, {}),
})
