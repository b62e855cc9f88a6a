#!/usr/bin/env bash
# Builds the benchmarks in a Release tree and runs them all (by hand: their
# figures mean nothing under sanitizers or on a loaded machine).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install.sh"
build="$top/build-release"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DOTDR_TESTS=OFF -DOTDR_BENCH=ON
cmake --build "$build" -j "$(nproc)"
for b in "$build"/bin/bench_*; do
    [ -x "$b" ] || continue
    echo "== $(basename "$b")"
    "$b" "$@"
done
# A key press on the real display until the screen has changed, beside the X
# server's own round trip: the person tests' driver on an Xvfb of its own,
# with the programs of this tree.
echo "== key to screen"
OTDR_TEST_BIN_DIR="$build/bin" python3 "$top/tests/person/run.py" --measure
