"""The few fields of a saved trace file that a person test compares with
the screen: the samples, pulse width, wavelength, group index, sample
spacing and the events. Read straight from the file's bytes (both layouts:
blocks named by the map alone, or each block opening with its name), so
that what the instrument wrote is checked, not what it reads back."""

import struct

C = 299792458.0          # m/s


class TraceFileError(ValueError):
    pass


def _text(data, pos):
    end = data.find(b"\0", pos)
    if end < 0:
        raise TraceFileError(f"a text at {pos} has no end")
    return data[pos:end].decode("latin-1"), end + 1


def blocks(data):
    """{name: (offset of its content, size)} from the map at the file's start."""
    pos, named = 0, data.startswith(b"Map\0")
    if named:
        pos = 4
    if len(data) < pos + 8:
        raise TraceFileError("no map")
    _revision, map_size, count = struct.unpack_from("<HIH", data, pos)
    pos += 8
    found, offset = {}, map_size
    for _ in range(count - 1):
        name, pos = _text(data, pos)
        _rev, size = struct.unpack_from("<HI", data, pos)
        pos += 6
        start = offset
        if named:
            if not data.startswith(name.encode("latin-1") + b"\0", start):
                raise TraceFileError(f"block {name} does not open with its name at {start}")
            start += len(name) + 1
        found[name] = (start, offset + size - start)
        offset += size
    if offset != len(data):
        raise TraceFileError(f"the map's blocks end at {offset}, the file at {len(data)}")
    return found


class Trace:
    def __init__(self, path):
        with open(path, "rb") as f:
            data = f.read()
        self.blocks = blocks(data)
        for name in ("FxdParams", "DataPts"):
            if name not in self.blocks:
                raise TraceFileError(f"no {name} block")
        pos = self.blocks["FxdParams"][0]
        _stamp, _unit, wavelength, offset, n = struct.unpack_from("<I2sHiH", data, pos)
        pos += 14
        self.wavelength_nm = wavelength / 10
        self.pulse_widths = list(struct.unpack_from(f"<{n}H", data, pos))
        pos += 2 * n
        self.spacings = list(struct.unpack_from(f"<{n}I", data, pos))
        pos += 4 * n
        self.point_counts = list(struct.unpack_from(f"<{n}I", data, pos))
        pos += 4 * n
        self.group_index, _backscatter, self.averages, acquisition = struct.unpack_from("<IHII", data, pos)
        # One-way times in 100 ps, at the file's group index.
        self.start_km = self.km(offset)
        self.range_km = self.km(acquisition)

        pos = self.blocks["DataPts"][0]
        count, groups = struct.unpack_from("<Ih", data, pos)
        pos += 6
        self.points, self.samples = [], []
        for _ in range(max(0, groups)):
            size, factor = struct.unpack_from("<Ih", data, pos)
            pos += 6
            # Stored as 65535 minus the level, in thousandths of a dB at factor 1000.
            stored = struct.unpack_from(f"<{size}H", data, pos)
            self.samples += stored
            self.points += [(65535 - v) * factor / 1000 for v in stored]
            pos += 2 * size
        if len(self.points) != count:
            raise TraceFileError(f"DataPts says {count} points and holds {len(self.points)}")

        self.events = []
        if "KeyEvents" in self.blocks:
            pos = self.blocks["KeyEvents"][0]
            n, = struct.unpack_from("<h", data, pos)
            pos += 2
            for _ in range(n):
                _number, time, _att, loss, refl, code, _technique = struct.unpack_from("<HIhhi6s2s", data, pos)
                _comment, pos = _text(data, pos + 22)
                self.events.append({"km": self.km(time), "loss_db": loss / 1000, "reflectance_db": refl / 1000,
                                    "code": code.decode("latin-1")})

    def km(self, time):
        """A one-way propagation time in 100 ps as a distance in km, at the file's group index."""
        return time * 1e-10 * C / (self.group_index / 100000) / 1000

    @property
    def sample_distance_m(self):
        """Metres between samples, from the data spacing (100 ps per 10,000 samples) of the first pulse width."""
        return self.spacings[0] * 1e-10 / 10000 * C / (self.group_index / 100000)
