#!/usr/bin/env python3
"""The figures of scripts/bench.sh: each goal's measured value beside its
floor from the same runs, as medians over the runs, with the machine's load.

    figures.py RESULTS_FOLDER < table

RESULTS_FOLDER holds PROGRAM.N.json, Google Benchmark's JSON output of run N
of each program. Each line of the table is "what | goal | measured | floor";
measured and floor are PROGRAM/BENCHMARK (its real time) or
PROGRAM/BENCHMARK:COUNTER (a counter of it, already in the goal's unit). The
goal is one of
    <= 5 x               measured at most 5 times its floor
    < 2 ms, <= 100 MB    the measured value itself (ms or MB)
    <= floor + 10 ms     measured at most the floor plus 10 ms
Exit status 0; a figure that misses its goal is marked, not fatal."""

import json
import math
import re
import statistics
import sys
from pathlib import Path

TO_MS = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}


def load_runs(folder):
    """{program: {run: json}}"""
    runs = {}
    for path in sorted(Path(folder).glob("*.json")):
        m = re.fullmatch(r"(.+)\.(\d+)\.json", path.name)
        if not m:
            continue
        try:
            data = json.loads(path.read_text())
        except (OSError, ValueError):
            continue
        runs.setdefault(m.group(1), {})[int(m.group(2))] = data
    return runs


def value(data, name, counter):
    """The benchmark's value in one run (median of its repetitions), in ms
    for a time, as it stands for a counter; None when it is not there."""
    found = []
    aggregate = None
    for b in data.get("benchmarks", []):
        if b.get("run_name", b.get("name")) != name or b.get("error_occurred"):
            continue
        v = b.get(counter) if counter else b.get("real_time", math.nan) * TO_MS.get(b.get("time_unit", "ns"), 1e-6)
        if v is None:
            continue
        if b.get("run_type") == "aggregate":
            if b.get("aggregate_name") == "median":
                aggregate = v
        else:
            found.append(v)
    if found:
        return statistics.median(found)
    return aggregate


def parse_ref(ref):
    program, _, rest = ref.partition("/")
    # A counter follows the last ':' (names hold ':' too: "iterations:3").
    name, colon, counter = rest.rpartition(":")
    if not colon or "/" in counter:
        name, counter = rest, ""
    return program.strip(), name.strip(), counter.strip() or None


def samples(runs, ref):
    """{run: value} of a reference."""
    program, name, counter = parse_ref(ref)
    out = {}
    for run, data in runs.get(program, {}).items():
        v = value(data, name, counter)
        if v is not None:
            out[run] = v
    return out


def loads(runs, refs):
    out = []
    for ref in refs:
        program, _, _ = parse_ref(ref)
        for data in runs.get(program, {}).values():
            load = data.get("context", {}).get("load_avg")
            if load:
                out.append(load[0])
    return out


def build_types(runs):
    kinds = set()
    for per_run in runs.values():
        for data in per_run.values():
            kinds.add(data.get("context", {}).get("otdr_build_type", "unknown"))
    return ", ".join(sorted(kinds)) or "unknown"


def show(v, unit):
    if unit == "MB":
        return f"{v:.1f} MB"
    if v < 0.1:
        return f"{v * 1000:.1f} us"
    return f"{v:.2f} ms"


def main():
    runs = load_runs(sys.argv[1])
    rows = []
    for line in sys.stdin:
        line = line.strip()
        if not line or line.startswith("#"):
            continue
        parts = [p.strip() for p in line.split("|")]
        if len(parts) != 4:
            rows.append((line, "", "", "", "", "bad line"))
            continue
        what, goal, measured_ref, floor_ref = parts
        measured, floor = samples(runs, measured_ref), samples(runs, floor_ref)
        common = sorted(set(measured) & set(floor))
        if not common:
            rows.append((what, goal, "-", "-", "-", "not measured"))
            continue
        m = statistics.median(measured[r] for r in common)
        f = statistics.median(floor[r] for r in common)
        # Each run's ratio, measured side by side, then their median.
        ratio = statistics.median(measured[r] / floor[r] for r in common if floor[r] > 0) if f > 0 else math.nan
        g = re.fullmatch(r"(<=|<)\s*(?:floor\s*\+\s*)?([\d.]+)\s*(x|ms|MB)", goal)
        unit = g.group(3) if g else "ms"
        if not g:
            met = "bad goal"
        else:
            limit = float(g.group(2))
            strict = g.group(1) == "<"
            if unit == "x":
                got = ratio
            elif "floor" in goal:
                got = m - f
            else:
                got = m
            ok = got < limit if strict else got <= limit
            met = "met" if ok else "NOT MET"
        shown_unit = "MB" if unit == "MB" else "ms"
        load = loads(runs, [measured_ref, floor_ref])
        load_text = f"{min(load):.1f}-{max(load):.1f}" if load else "?"
        beside = f"+{show(m - f, shown_unit)}" if g and "floor" in goal else f"{ratio:.2f} x"
        rows.append((what, goal, show(m, shown_unit), show(f, shown_unit), beside, met + f", load {load_text}"))

    print()
    print(f"Figures (medians of {max((len(r) for r in runs.values()), default=0)} runs; "
          f"build type measured: {build_types(runs)})")
    header = ("what", "goal", "measured", "floor", "ratio or +", "")
    widths = [max(len(r[i]) for r in rows + [header]) for i in range(5)]
    for r in [header] + rows:
        print("  " + "  ".join(r[i].ljust(widths[i]) for i in range(5)) + "  " + r[5])
    return 0


if __name__ == "__main__":
    sys.exit(main())
