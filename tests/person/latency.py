"""How long a key press takes to show on the real display: the measuring mode
of the person tests' driver (run.py --measure, which scripts/bench.sh runs).

The key goes in through the X server's XTEST extension, as xdotool's do, and
the screen is read back with XGetImage until the part that the key changes
differs from before. Beside each figure stands the X server's own round trip
(XSync) and one read of that part of the screen, measured in the same run:
the floor that no key can beat. Nothing here fails on a time.
"""

import ctypes
import ctypes.util
import os
import statistics
import time

import journeys
import person


class _XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int),
                ("red_mask", ctypes.c_ulong), ("green_mask", ctypes.c_ulong), ("blue_mask", ctypes.c_ulong),
                ("obdata", ctypes.c_void_p), ("create_image", ctypes.c_void_p),
                ("destroy_image", ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p))]


class Wire:
    """One client connection of our own to the X server."""

    ALL_PLANES = 0xFFFFFFFF
    Z_PIXMAP = 2

    def __init__(self, display):
        self.x = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
        self.xtst = ctypes.CDLL(ctypes.util.find_library("Xtst") or "libXtst.so.6")
        x = self.x
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XDefaultRootWindow.restype = ctypes.c_ulong
        x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x.XStringToKeysym.restype = ctypes.c_ulong
        x.XStringToKeysym.argtypes = [ctypes.c_char_p]
        x.XKeysymToKeycode.restype = ctypes.c_ubyte
        x.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        x.XGetImage.restype = ctypes.POINTER(_XImage)
        x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x.XFlush.argtypes = [ctypes.c_void_p]
        x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.dpy = x.XOpenDisplay(display.encode())
        if not self.dpy:
            raise person.Failure(f"cannot open {display}")
        self.root = x.XDefaultRootWindow(self.dpy)

    def close(self):
        self.x.XCloseDisplay(self.dpy)

    def keycode(self, name):
        return self.x.XKeysymToKeycode(self.dpy, self.x.XStringToKeysym(name.encode()))

    def press(self, name):
        """Down and up of one key, flushed to the server."""
        code = self.keycode(name)
        self.xtst.XTestFakeKeyEvent(self.dpy, code, 1, 0)
        self.xtst.XTestFakeKeyEvent(self.dpy, code, 0, 0)
        self.x.XFlush(self.dpy)

    def round_trip(self):
        started = time.perf_counter()
        self.x.XSync(self.dpy, 0)
        return time.perf_counter() - started

    def pixels(self, rect):
        x, y, w, h = rect
        image = self.x.XGetImage(self.dpy, self.root, x, y, w, h, self.ALL_PLANES, self.Z_PIXMAP)
        if not image:
            raise person.Failure("XGetImage failed")
        try:
            return ctypes.string_at(image.contents.data, image.contents.bytes_per_line * h)
        finally:
            image.contents.destroy_image(image)


def key_to_screen(wire, key, rect, timeout=5.0):
    """Seconds from the key's events leaving us until `rect` of the screen differs."""
    before = wire.pixels(rect)
    started = time.perf_counter()
    wire.press(key)
    while True:
        now = time.perf_counter()
        if wire.pixels(rect) != before:
            return now - started
        if now - started > timeout:
            return None


def settle(wire, rect, quiet=0.3, timeout=10.0):
    """Waits until `rect` has not changed for `quiet` seconds."""
    last, since, started = wire.pixels(rect), time.perf_counter(), time.perf_counter()
    while time.perf_counter() - started < timeout:
        now = wire.pixels(rect)
        if now != last:
            last, since = now, time.perf_counter()
        elif time.perf_counter() - since >= quiet:
            return
        time.sleep(0.005)


def summary(values):
    ms = sorted(v * 1000 for v in values)
    p90 = ms[min(len(ms) - 1, int(0.9 * len(ms)))]
    return f"median {statistics.median(ms):6.2f} ms  p90 {p90:6.2f} ms  max {ms[-1]:6.2f} ms  (n={len(ms)})"


# What is pressed, and the part of the screen that shows it.
KEYS = [
    ("knob detent (End): marker C on the trace", ["End", "Home"], person.TRACE_VIEW),
    ("soft key 6 (Alt+6): the next row of labels", None, person.SOFT_KEYS),
]


def main(presses=40):
    os.environ.setdefault("PERSON_TIME_SCALE", "0.05")
    with person.Instrument("latency") as ui:
        journeys.measure(ui)
        wire = Wire(ui.display)
        try:
            ui.focus()
            rows = []
            trips = []
            for what, keys, rect in KEYS:
                times = []
                for n in range(presses):
                    settle(wire, rect)
                    trips += [wire.round_trip() for _ in range(5)]
                    if keys is None:
                        # Soft key 6 walks the rows: root, further functions, menus, root.
                        t = key_to_screen_chord(wire, "Alt_L", "6", rect)
                    else:
                        t = key_to_screen(wire, keys[n % 2], rect)
                    if t is not None:
                        times.append(t)
                rows.append((what, times))
            read_times = []
            for _ in range(50):
                started = time.perf_counter()
                wire.pixels(person.TRACE_VIEW)
                read_times.append(time.perf_counter() - started)
            # The same key as the person tests press it (one xdotool process)
            # and read the screen (one import of the root window).
            tool_times, spawn_times, import_times = [], [], []
            for n in range(max(10, presses // 2)):
                settle(wire, person.TRACE_VIEW)
                before = ui.screen().crop(person.TRACE_VIEW)
                started = time.perf_counter()
                ui.key(["End", "Home"][n % 2])
                spawn_times.append(time.perf_counter() - started)
                while True:
                    shot_started = time.perf_counter()
                    now = ui.screen().crop(person.TRACE_VIEW)
                    import_times.append(time.perf_counter() - shot_started)
                    if now.differs(before):
                        tool_times.append(time.perf_counter() - started)
                        break
                    if time.perf_counter() - started > 5:
                        break
        finally:
            wire.close()
    print("key press on the real display until the screen has changed (Xvfb, 640x480x24; goal under 50 ms)")
    for what, times in rows:
        print(f"  {what:46s} {summary(times) if times else 'never changed'}")
    print(f"  {'floor: X server round trip (XSync)':46s} {summary(trips)}")
    print(f"  {'floor: one read of the trace view (XGetImage)':46s} {summary(read_times)}")
    print("the same knob detent through the person tests' tools:")
    print(f"  {'xdotool key until import shows the change':46s} {summary(tool_times)}")
    print(f"  {'  of which the xdotool process (focus, key)':46s} {summary(spawn_times)}")
    print(f"  {'  and each import of the root window':46s} {summary(import_times)}")
    return 0


def key_to_screen_chord(wire, modifier, key, rect, timeout=5.0):
    """As key_to_screen, for a key held with a modifier (down, down, up, up)."""
    before = wire.pixels(rect)
    mod, code = wire.keycode(modifier), wire.keycode(key)
    started = time.perf_counter()
    for c, down in ((mod, 1), (code, 1), (code, 0), (mod, 0)):
        wire.xtst.XTestFakeKeyEvent(wire.dpy, c, down, 0)
    wire.x.XFlush(wire.dpy)
    while True:
        now = time.perf_counter()
        if wire.pixels(rect) != before:
            return now - started
        if now - started > timeout:
            return None
