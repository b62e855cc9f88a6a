"""What a person does with the instrument, each journey on a fresh data
folder: measure, save (also after the key assignment and to the floppy),
open, the table view, a macro, print, help, the parameter dialog, the
network and serial set-up, quit."""

import os
import re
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


def journey_network(ui):
    """The LAN set-up's first use is answered with the keys alone, and the set-up then opens on the screen."""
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
    ui.key("Return")     # Cancel has the focus
    ui.wait_until(lambda: not [w for w in ui.others() if w.id not in before], "the LAN set-up to close on the push")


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


def journey_quit(ui):
    """Closing the window ends every process of the instrument."""
    measure(ui)
    started = ui.processes()
    ui.expect(len(started) >= 5, f"the instrument runs {len(started)} processes")
    ui.quit()
    ui.expect(not ui.processes(), f"processes left after quitting: {ui.processes()}")
    ui.expect(not ui.held_presence_files(), f"presence files still held: {ui.held_presence_files()}")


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
    "help": (journey_help, {}),
    "parameters": (journey_parameters, {}),
    "network": (journey_network, {"files": LAN_OPTION}),
    "serial": (journey_serial, {}),
    "quit": (journey_quit, {}),
    "start-folder": (journey_start_folder, {"folders": [START_FOLDER], "ready": False}),
    "save-dotname": (journey_save_dotname, {}),
    "macro-fulldisk": (journey_macro_full_disk, {"environment": {"OTDR_FAULT_NO_SPACE": "FULL.MAC"}}),
}
