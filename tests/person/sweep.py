"""The place sweep: every dialog, list, popup menu and box that the menus and
keys open is opened once, and each of its windows must lie inside the
640 x 480 screen, leave the soft keys uncovered (unless its Part's own
place covers them) and show its Part's title and texts. One part per menu.
"""

import os
import re

import journeys
import person
from journeys import expect_window_placed, ids, measure
from person import SOFT_KEYS, Failure, phrase


class Opens:
    """A command and what it opens.

    kind:   "window" (dialogs and lists, each a window of its own), "submenu"
            (a popup menu), "box" (the error box over the trace), "keys" (the
            soft keys change, nothing opens).
    title:  the phrase id (or the text) that the window must show.
    texts:  further texts the window must show.
    labels: (soft key, label) pairs the soft keys must show meanwhile.
    close:  the keys that leave it again.
    covers: the Part's own place covers the soft keys.
    live:   a box of the window (x, y, width, height from its corner) that
            changes by itself, left out of the wait for rest (a clock).
    """

    def __init__(self, path, kind="window", title=None, texts=(), labels=(), close=("alt+5",), covers=False,
                 keys=None, live=None):
        self.path, self.kind, self.title, self.texts = path, kind, title, texts
        self.labels, self.close, self.covers, self.keys = labels, close, covers, keys
        self.live = live

    def __repr__(self):
        return " > ".join(self.path) if self.path else " ".join(self.keys)


def title_text(title):
    return phrase(title) if isinstance(title, int) else title


def open_it(ui, entry):
    """Chooses the command (or presses the keys) and waits for what it opens; the new windows."""
    before = ids(ui)
    if entry.keys:
        ui.key(*entry.keys)
    elif entry.kind == "submenu":
        popup = ui.open_menu(entry.path[0])
        if len(entry.path) > 1:
            ui.choose(*entry.path[1:], popup=popup, menu=(entry.path[0],))
    else:
        ui.menu(*entry.path)
    live = ()
    if entry.kind == "window":
        window = journeys.new_window(ui, before, f"a window from {entry}")
        if entry.live:
            x, y, w, h = entry.live
            live = [(window.x + x, window.y + y, w, h)]
    elif entry.kind == "submenu":
        ui.wait_until(lambda: [w for w in ui.popups() if w.id not in before], f"the menu {entry}")
    elif entry.kind == "box":
        ui.wait_for(lambda s: journeys.error_box(s) is not None, f"the box of {entry}")
    ui.settled(live=live)
    return [w for w in ui.windows() if w.id not in before]


def check(ui, entry, opened, before_shot):
    shot = ui.screen()
    what = str(entry)
    if entry.kind == "box":
        text = journeys.error_box(shot)
        want = title_text(entry.title)
        ui.expect(journeys.box_reads(shot, want),
                  f"the box of {what} shows \"{text}\", not the whole \"{want}\"", shot)
        return
    if entry.kind == "submenu":
        expect_items(ui, entry, [w for w in opened if w.popup] or ui.popups(), shot)
    for i, window in enumerate(opened):
        # The title belongs to the window that opened last (the top one).
        title = title_text(entry.title) if entry.title and i == len(opened) - 1 else None
        expect_window_placed(ui, window, f"the {'menu' if window.popup else 'window'} of {what}", title=title,
                             before=before_shot if not window.popup else None, covers_soft_keys=entry.covers)
    if entry.texts:
        area = opened[-1].rect if opened else (0, 0, SOFT_KEYS[0], 480)
        for text in entry.texts:
            ui.expect(shot.has_text(area, title_text(text)), f"{what} shows no \"{title_text(text)}\"", shot)
    for n, label in entry.labels:
        ui.expect(ui.has_label(shot, n, label), f"soft key {n} is not labelled \"{label}\" with {what}", shot)


def expect_items(ui, entry, popups, shot):
    """The submenu shows every item the menu table gives it, in its own words
    (items the screen draws from elsewhere, trace names, colours, labels and
    languages, are left out)."""
    popup = popups[-1]
    readings = list(shot.readings(popup.rect))
    # The current item's light letters on the highlight read best alone,
    # grey items best in black and white.
    readings.append(ui.current_item(popup, shot)[1])
    readings += list(shot.crop(popup.rect).light_text_dark().levelled().readings(None))
    for item in table_items(entry.path):
        if item.text and not any(person.words_find(t, item.text) for t in readings):
            ui.expect(False, f"the menu {entry} shows no item \"{item.text}\": {readings[0]!r}", shot)


CLOSE_ROW = "<Close list>"


def close(ui, entry, opened):
    if callable(entry.close):
        entry.close(ui, opened)
    elif entry.close == CLOSE_ROW:
        # Lists without soft keys close on their first row.
        ui.pick(opened[-1], "Close list")
    else:
        ui.key(*entry.close)
    ui.wait_until(lambda: not ({w.id for w in opened} & ids(ui)), f"{entry} to close")
    if entry.kind == "box":
        ui.wait_for(lambda s: journeys.error_box(s) is None, f"the box of {entry} to close")
    shot = ui.settled()
    if ui.has_label(shot, 5, "Cancel") and not ui.others():
        # A question answered led on to a step of its own (placing an event): cancel that too.
        ui.soft_key(5)
        ui.settled()


def sweep(ui, entries, trace=True):
    if trace:
        measure(ui)
    failures = []
    for entry in entries:
        before_shot = ui.settled()
        try:
            opened = open_it(ui, entry)
            try:
                check(ui, entry, opened, before_shot)
            finally:
                close(ui, entry, opened)
        except Failure as failure:
            failures.append(f"{entry}: {failure}")
            # Back to a known screen for the next entry: close what is open.
            recover(ui)
    if failures:
        raise Failure(f"{len(failures)} of {len(entries)} failed:\n  " + "\n  ".join(failures))


def recover(ui):
    # A question's mark starts on its no side: the push there answers no.
    for keys in (("Escape",), ("Escape",), ("alt+5",), ("Return",), ("alt+6",)):
        if not ui.others() and journeys.error_box(ui.screen()) is None:
            break
        ui.key(*keys)
        ui.settled()
    if ui.others():
        raise Failure(f"cannot get back to the trace: {ui.others()}")


SUBMENU_CLOSE = ("Escape", "Escape")

# A question's mark starts on its no side: the push answers no.
QUESTION_CLOSE = ("Return",)


def answer_then_cancel(ui, opened):
    """The question's push; when that leads on to the prompt of placing the
    event (its own box beside the read-outs), the prompt must show on the
    screen beside the soft keys, and soft key 5 cancels it."""
    before_shot, before = ui.screen(), ids(ui)
    ui.key("Return")
    ui.wait_until(lambda: not ({w.id for w in opened} & ids(ui)), "the question to close on the push")
    shot = ui.settled()
    prompts = [w for w in ui.others() if w.id not in before]
    for prompt in prompts:
        expect_window_placed(ui, prompt, "the prompt of placing the event", labels=[(5, "Cancel"), (6, "OK")],
                             before=before_shot)
    if prompts or ui.has_label(shot, 5, "Cancel"):
        ui.soft_key(5)
        ui.wait_until(lambda: not [w for w in ui.others() if w.id not in before], "the prompt to close on Cancel")

SETTINGS = [
    Opens(("Settings",), "submenu", close=("Escape",)),
    Opens(("Settings", "Optimize Mode"), "submenu", close=SUBMENU_CLOSE),
    Opens(("Settings", "Refractive Index"), "submenu", close=SUBMENU_CLOSE),
    Opens(("Settings", "Scatter Coefficient"), "submenu", close=SUBMENU_CLOSE),
    Opens(("Settings", "Measurement Mode"), "submenu", close=SUBMENU_CLOSE),
    Opens(("Settings", "Event Thresholds"), "submenu", close=SUBMENU_CLOSE),
    Opens(("Settings", "Event Thresholds", "Non-Reflective Events"), close=("Return",)),
    Opens(("Settings", "Event Thresholds", "Reflective Events"), close=("Return",)),
    Opens(("Settings", "Event Thresholds", "Fiber End"), close=("Return",)),
    Opens(("Settings", "Event Thresholds", "Front Connector Threshold"), close=("Return",)),
    Opens(("Settings", "Recall Settings"), title=385, close=CLOSE_ROW),
    Opens(("Settings", "Store Setting"), title=384, labels=[(5, "Cancel"), (6, "OK")]),
    Opens(("Settings", "Copy Settings"), title=327),
    Opens(("Settings", "Delete Settings"), title=329),
]

ANALYSIS = [
    Opens(("Analysis",), "submenu", close=("Escape",)),
    # Which question depends on where the scan put the events around marker C.
    Opens(("Analysis", "Add/Modify Event", "Non-Reflective Events"), title=150, close=answer_then_cancel),
    Opens(("Analysis", "Add/Modify Event", "Reflective Events"), title=150, close=answer_then_cancel),
    Opens(("Analysis", "Delete Event"), title=150, texts=[578], close=QUESTION_CLOSE),
    Opens(("Analysis", "Subtract Measurements"), "box", title="Subtraction needs exactly two traces.",
          close=("Escape",)),
    Opens(("Analysis", "Add/Modify Event"), "submenu", close=SUBMENU_CLOSE),
    Opens(("Analysis", "Landmark"), "submenu", close=SUBMENU_CLOSE),
    Opens(("Analysis", "Add/Modify Event Comment"), title=574, labels=[(5, "Cancel"), (6, "OK")]),
    Opens(("Analysis", "Landmark", "Add/Modify"), title=343, labels=[(5, "Cancel"), (6, "OK")]),
    # No comment and no landmark stand near the marker on a fresh trace: their boxes say so.
    Opens(("Analysis", "Delete Event Comment"), "box", title=572, close=("Escape",)),
    Opens(("Analysis", "Landmark", "Delete"), "box", title=575, close=("Escape",)),
    Opens(("Analysis", "Landmark", "Delete all"), title=150, texts=[577], close=QUESTION_CLOSE),
    Opens(("Analysis", "Two Way Measurement"), "box", title=299, close=("Escape",)),
]

FILE = [
    Opens(("File",), "submenu", close=("Escape",)),
    Opens(("File", "Format Floppy", "High Density"), title=135, texts=["Format the floppy disk?"],
          close=QUESTION_CLOSE),
    Opens(("File", "Close"), "submenu", close=SUBMENU_CLOSE),
    Opens(("File", "Trace Information"), "submenu", close=SUBMENU_CLOSE),
    Opens(("File", "File Type"), "submenu", close=SUBMENU_CLOSE),
    Opens(("File", "Format Floppy"), "submenu", close=SUBMENU_CLOSE),
    Opens(("File", "Print Traces ..."), "submenu", close=SUBMENU_CLOSE),
    Opens(("File", "Print Layout"), "submenu", close=SUBMENU_CLOSE),
    Opens(("File", "Open..."), title=134, close=("alt+6",)),
    Opens(("File", "Delete..."), title=329),
    Opens(("File", "Trace Information", "View"), title=291, close=("Return",)),
    Opens(("File", "Save as ..."), title=155, labels=[(3, "Delete"), (4, "Insert"), (5, "Cancel"), (6, "OK")]),
    Opens(("File", "Copy"), title=327),
    Opens(("File", "Create Directory"), title=140, close=CLOSE_ROW),
    Opens(("File", "Delete Directory"), title=139, close=CLOSE_ROW),
    Opens(("File", "Print Traces ...", "Multiple"), title=331),
]

VIEW = [
    Opens(("View",), "submenu", close=("Escape",)),
    Opens(("View", "Preferences"), "submenu", close=SUBMENU_CLOSE),
    Opens(("View", "Preferences", "Trace Linestyle"), "submenu", close=SUBMENU_CLOSE + ("Escape",), covers=True),
    Opens(("View", "Preferences", "Trace Colour"), "submenu", close=SUBMENU_CLOSE + ("Escape",), covers=True),
    Opens(("View", "Current Trace"), "submenu", close=SUBMENU_CLOSE),
    Opens(("View", "Vertical Offset"), "submenu", close=SUBMENU_CLOSE),
]

CONFIG = [
    Opens(("Config",), "submenu", close=("Escape",)),
    Opens(("Config", "Language"), "submenu", close=SUBMENU_CLOSE),
    Opens(("Config", "Length Unit"), "submenu", close=SUBMENU_CLOSE),
    Opens(("Config", "Trace Info Labels"), "submenu", close=SUBMENU_CLOSE),
    Opens(("Config", "Storage Device"), "submenu", close=SUBMENU_CLOSE),
    Opens(("Config", "Print Device"), "submenu", close=SUBMENU_CLOSE),
    # The mark to Cancel; the time field's clock runs on.
    Opens(("Config", "Date / Time"), title=302, close=("Home", "Home", "Return"), live=(152, 76, 118, 24)),
    Opens(("Config", "Trace Info Labels", "Cable ID"), title=355, labels=[(5, "Cancel"), (6, "OK")]),
    Opens(("Config", "Setup External Printer"), title=380, close=CLOSE_ROW),
    Opens(("Config", "Power On Setting"), title=393, close=CLOSE_ROW),
    Opens(("Config", "Assign Settings/Macros"), title=389, labels=[(5, "Cancel"), (6, "OK")]),
    Opens(("Config", "Unassign Settings/Macros"), title=390),
    Opens(("Config", "About"), title="About QM6203", close=("Return",)),
]

# The Config menu's macro recorder and interfaces.
CONFIG_MACROS = [
    Opens(("Config", "Macro Recorder"), "submenu", close=SUBMENU_CLOSE),
    Opens(("Config", "Interfaces"), "submenu", close=SUBMENU_CLOSE),
    Opens(("Config", "RS 232 Settings"), "submenu", close=SUBMENU_CLOSE),
    Opens(("Config", "Macro Recorder", "Play Macro"), title=134, close=CLOSE_ROW),
    Opens(("Config", "Macro Recorder", "Start Recording"), title=344, labels=[(5, "Cancel"), (6, "OK")]),
    Opens(("Config", "Macro Recorder", "Copy Macros"), title=327),
    Opens(("Config", "Macro Recorder", "Delete Macros"), title=329),
    Opens(("Config", "RS 232 Settings", "RS 232 Settings Port A"), title=377, close=("Home",) * 5 + ("Return",)),
    Opens(("Config", "RS 232 Settings", "RS 232 Settings Port B"), title=378, close=("Home",) * 5 + ("Return",)),
    # Grey without the bus option (the sweep's data folder holds it).
    # Its soft keys are blank: the knob's push is its OK, and stores the address shown.
    Opens(("Config", "QM-IB Settings"), title=539, close=("Return",)),
]

def leave_help(ui, opened):
    # The busy box of the opening holds the keys until it has gone.
    viewer = max(opened, key=lambda w: w.w * w.h)
    ui.wait_until(lambda: [w.id for w in ui.others()] == [viewer.id], "the help viewer alone on the screen")
    ui.soft_key(6)


KEYS = [
    Opens((), "box", keys=("F5",), title="There is no trace.", close=("Escape",)),
    Opens((), keys=("alt+6", "alt+1"), title=542, labels=[(5, "Cancel"), (6, "OK")], close=("alt+5",)),
    Opens((), keys=("F1",), labels=[(6, "Close help to leave")], close=leave_help),
]

SWEEPS = {
    "settings": (lambda ui: sweep(ui, SETTINGS), {}),
    "analysis": (lambda ui: sweep(ui, ANALYSIS), {}),
    "file": (lambda ui: sweep(ui, FILE), {}),
    "view": (lambda ui: sweep(ui, VIEW), {}),
    "config": (lambda ui: sweep(ui, CONFIG, trace=False), {}),
    "config-macros": (lambda ui: sweep(ui, CONFIG_MACROS, trace=False), {"files": journeys.LAN_OPTION}),
    "keys": (lambda ui: sweep(ui, KEYS, trace=False), {}),
}


# --- The menu table ------------------------------------------------------------------

MENU_TABLE = os.path.join(person.SOURCE_DIR, "talvern", "shell", "menutable.cpp")

_ITEM = re.compile(r'Cmd\((?P<cmd>\d+), "[^"]*", (?P<cmd_phrase>\d+)\)'
                   r'|Keep\((?P<keep>\d+), "(?P<keep_text>[^"]*)"\)'
                   r'|(?P<other>Drawn|Label|Lang)\((?P<other_id>\d+), "[^"]*"(?:, \d+)?\)'
                   r'|Pop\("[^"]*", (?P<pop_phrase>\d+), (?P<pop>k\w+)\)'
                   r'|KeepPop\("(?P<keeppop_text>[^"]*)", (?P<keeppop>k\w+)\)'
                   r'|\{K::Command, (?P<special>\d+), "[^"]*", T::\w+, \d+, \{\}\}')


# Items the user interface draws itself, as a fresh data folder shows them:
# the date and time item, and the trace-information labels.
DRAWN = {32808: "Date / Time",
         **dict(zip((33050, 33046, 33047, 33048, 33049), ("Cable ID", "Fiber ID", "Orig. Loc.", "Term. Loc.", "Operator"))),
         **dict(zip((33053, 33054, 33055, 33056, 33057), ("Cable ID", "Fiber ID", "Orig. Loc.", "Term. Loc.", "Operator")))}


class Item:
    """One item of the menu table: its id and text (None where the screen
    draws it from elsewhere: trace names, colours, labels), its submenu."""

    def __init__(self, kind, id=None, text=None, items=None):
        self.kind, self.id, self.text, self.items = kind, id, text, items

    def __repr__(self):
        return f"{self.kind} {self.id or ''} {self.text!r}"


def menu_table(path=MENU_TABLE):
    """The popup menus of the menu table as the user interface builds them:
    {menu name: [Item]}, submenus as items of kind "menu"."""
    with open(path) as f:
        source = f.read()
    arrays = {m.group(1): m.group(2) for m in
              re.finditer(r"constexpr MenuEntry (k\w+)\[\] = \{(.*?)\n\};", source, re.S)}

    def items(name):
        found = []
        for m in _ITEM.finditer(arrays[name]):
            if m.group("cmd"):
                found.append(Item("command", int(m.group("cmd")), phrase(int(m.group("cmd_phrase")))))
            elif m.group("keep"):
                found.append(Item("command", int(m.group("keep")), m.group("keep_text")))
            elif m.group("other"):
                found.append(Item("command", int(m.group("other_id")), DRAWN.get(int(m.group("other_id")))))
            elif m.group("special"):
                found.append(Item("command", int(m.group("special")), DRAWN.get(int(m.group("special")))))
            elif m.group("pop"):
                found.append(Item("menu", text=phrase(int(m.group("pop_phrase"))), items=items(m.group("pop"))))
            else:
                found.append(Item("menu", text=m.group("keeppop_text"), items=items(m.group("keeppop"))))
        return found

    return {item.text: item.items for item in items("kResource")}


def table_items(path, table=None):
    """The items of the menu or submenu at `path` (texts as the screen shows them)."""
    table = table or menu_table()
    found = table[path[0]]
    for label in path[1:]:
        menu = next((i for i in found if i.kind == "menu" and person.same_label(i.text, label)), None)
        if menu is None:
            raise Failure(f"no submenu \"{label}\" on the way {path} in the menu table")
        found = menu.items
    return found


def table_commands(table=None):
    """Every command of the table with the path of texts that reaches it:
    [(path, Item)]; commands drawn from elsewhere have None for their last text."""
    table = table or menu_table()
    found = []

    def walk(path, items):
        for item in items:
            if item.kind == "menu":
                walk(path + (item.text,), item.items)
            else:
                found.append((path + (item.text,), item))

    for name, items in table.items():
        walk((name,), items)
    return found
