#!/usr/bin/env bash
# Builds the benchmarks in a Release tree (the build scripts/start.sh makes
# for the user), runs every benchmark program and ends with the figures the
# speed and memory goals are judged by, each beside its floor from the same
# runs and with the machine's load. The machine may be shared and busy: each
# program runs several times and the figures are medians.
#   OTDR_JOBS=n        build jobs (default: every core)
#   OTDR_BENCH_RUNS=n  runs of each program (default 3); the first shows its table
#   arguments          go to every program (--benchmark_filter=..., ...)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
# Every benchmark names its instance below the run's, and what is left of
# them in shared memory at the end fails the run.
source "$top/scripts/shm.sh"
shm_begin
"$top/scripts/install.sh"
build="$top/build-release"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DOTDR_TESTS=OFF -DOTDR_BENCH=ON
cmake --build "$build" -j "${OTDR_JOBS:-$(nproc)}"

# The figures, one a line: what | goal | measured | floor. Measured and floor
# name a benchmark as program/benchmark (its time) or a counter of it as
# program/benchmark:counter; the goal is "<= 5 x" (measured at most 5 times
# its floor), "< 2 ms" or "< 100 MB" (the measured value itself) or
# "<= floor + 10 ms" (scripts/figures.py).
figures=(
    "test tool redraw, 16 x 32,000 points, line    | < 16 ms   | bench_kolv_graph/BM_GraphRedraw/16/32000/0 | bench_kolv_graph/BM_GraphRedraw/0/0/0"
    "test tool redraw, line and points             | <= 1.2 x  | bench_kolv_graph/BM_GraphRedraw/16/32000/1 | bench_kolv_graph/BM_GraphRedraw/16/32000/0"
    "test tool redraw, points                      | <= 1.2 x  | bench_kolv_graph/BM_GraphRedraw/16/32000/2 | bench_kolv_graph/BM_GraphRedraw/16/32000/0"
    "the same, styles alternating: line and points | <= 1.2 x  | bench_kolv_graph/BM_GraphStylesSideBySide:line_and_points_ms | bench_kolv_graph/BM_GraphStylesSideBySide:line_ms"
    "the same, styles alternating: points          | <= 1.2 x  | bench_kolv_graph/BM_GraphStylesSideBySide:points_ms | bench_kolv_graph/BM_GraphStylesSideBySide:line_ms"
    "detection of 16,384 samples, 100 ns pulse     | <= 150 x  | bench_detect/Detect/100                    | bench_detect/OnePass/100"
    "detection of 16,384 samples, 1 us pulse       | <= 150 x  | bench_detect/Detect/1000                   | bench_detect/OnePass/1000"
    "load of a 16,000-point trace file             | <= 5 x    | bench_tracefile/LoadTrace                  | bench_tracefile/PlainRead"
    "save over a file, empty folder                | <= 3 x    | bench_tracefile/SaveTrace/0                | bench_tracefile/PlainWrite/0"
    "save over a file, folder of 500 files         | <= 3 x    | bench_tracefile/SaveTrace/500              | bench_tracefile/PlainWrite/500"
    "save over a file, folder of 5,000 files       | <= 3 x    | bench_tracefile/SaveTrace/5000             | bench_tracefile/PlainWrite/5000"
    "save under a new name, empty folder           | <= 3 x    | bench_tracefile/SaveNewName/0/manual_time  | bench_tracefile/PlainWrite/0"
    "save under a new name, folder of 500 files    | <= 3 x    | bench_tracefile/SaveNewName/500/manual_time | bench_tracefile/PlainWrite/500"
    "save under a new name, folder of 5,000 files  | <= 3 x    | bench_tracefile/SaveNewName/5000/manual_time | bench_tracefile/PlainWrite/5000"
    "knob detent to repaint, four traces           | < 2 ms    | bench_trace_view/BM_KnobDetentToRepaint/0  | bench_trace_view/BM_RepaintOnly/0"
    "knob detent to repaint, zoom follows marker   | < 2 ms    | bench_trace_view/BM_KnobDetentToRepaint/1  | bench_trace_view/BM_RepaintOnly/1"
    "first trace of a measurement in the UI        | < 16 ms   | bench_talvern_trace_event/BM_TraceDataEvent/0/0 | bench_talvern_trace_event/BM_FloorColumnsRenderAndPaintOfTheTrace"
    "the same while the disk is busy               | < 16 ms   | bench_talvern_trace_event/BM_TraceDataEvent/0/1 | bench_talvern_trace_event/BM_FloorColumnsRenderAndPaintOfTheTrace"
    "all instrument processes, resident            | < 100 MB  | bench_resident/InstrumentResident/iterations:1/manual_time:resident_MB | bench_resident/BareProcessesResident/iterations:1:resident_MB"
    "all instrument processes, at their peak       | < 100 MB  | bench_resident/InstrumentResident/iterations:1/manual_time:peak_MB | bench_resident/BareProcessesResident/iterations:1:resident_MB"
    "macro player's first line                     | < 10 ms   | bench_talvern_macro_start/BM_PlayMacroUntilTheFirstLineRan/real_time | bench_talvern_macro_start/BM_FloorThreadReadsTheFirstLine/real_time"
    "first trace of a measurement, board time + x  | <= floor + 10 ms | bench_first_trace/FirstTrace/iterations:3/manual_time:first_trace_ms_at_0.1 | bench_first_trace/FirstTrace/iterations:3/manual_time:floor_ms_at_0.1"
)

results=$(mktemp -d "${TMPDIR:-/tmp}/otdr-bench-results-XXXXXX")
trap 'rm -rf "$results"' EXIT
runs=${OTDR_BENCH_RUNS:-3}
echo "load before: $(uptime)"
for b in "$build"/bin/bench_*; do
    [ -x "$b" ] || continue
    name=$(basename "$b")
    if [ "$name" = bench_accuracy ]; then
        # A report of its own, not a Google Benchmark: once.
        echo "== $name"
        "$b" || echo "$name failed ($?)"
        continue
    fi
    for run in $(seq 1 "$runs"); do
        out="$results/$name.$run.json"
        if [ "$run" -eq 1 ]; then
            echo "== $name"
            "$b" --benchmark_out="$out" --benchmark_out_format=json "$@" || echo "$name failed ($?)"
        else
            "$b" --benchmark_out="$out" --benchmark_out_format=json "$@" >/dev/null 2>&1 || echo "$name run $run failed ($?)"
        fi
    done
done
# A key press on the real display until the screen has changed, beside the X
# server's own round trip: the person tests' driver on an Xvfb of its own,
# with the programs of this tree.
echo "== key to screen"
OTDR_TEST_BIN_DIR="$build/bin" python3 "$top/tests/person/run.py" --measure || echo "key to screen failed ($?)"
echo "load after: $(uptime)"
rc=0
printf '%s\n' "${figures[@]}" | python3 "$top/scripts/figures.py" "$results" || rc=$?
shm_end || rc=1
exit $rc
