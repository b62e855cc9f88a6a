#!/usr/bin/env python3
"""Runs one person test: a journey or a part of the place sweep.

    run.py CASE        one case (run.py --list names them)
    run.py --list
    run.py --measure   the key-to-screen time (scripts/bench.sh)

The programs come from OTDR_TEST_BIN_DIR (CTest sets it), else from
build-asan/bin of the source tree.
"""

import argparse
import os
import signal
import sys
import time

# Nothing is written into the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import journeys  # noqa: E402
import person  # noqa: E402
import sweep  # noqa: E402

CASES = {**{name: entry for name, entry in journeys.JOURNEYS.items()},
         **{"sweep-" + name: entry for name, entry in sweep.SWEEPS.items()}}


def ended_by_signal(number, frame):
    # CTest's time-out and Ctrl-C: unwind, so that the case ends what it started.
    raise SystemExit(f"ended by signal {number}")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("case", nargs="?")
    parser.add_argument("--list", action="store_true")
    parser.add_argument("--measure", action="store_true")
    parser.add_argument("--presses", type=int, default=40)
    args = parser.parse_args()
    if args.list:
        print("\n".join(CASES))
        return 0
    for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(number, ended_by_signal)
    if args.measure:
        import latency
        return latency.main(args.presses)
    if args.case not in CASES:
        parser.error(f"no case {args.case!r}; run.py --list names them")
    run, options = CASES[args.case]
    started = time.monotonic()
    try:
        with person.Instrument(args.case, **options) as ui:
            run(ui)
    except person.Failure as failure:
        print(f"{args.case}: FAILED: {failure}", file=sys.stderr)
        return 1
    print(f"{args.case}: passed in {time.monotonic() - started:.1f} s")
    return 0


if __name__ == "__main__":
    sys.exit(main())
