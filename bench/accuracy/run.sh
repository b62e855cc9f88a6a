#!/usr/bin/env bash
# The detection accuracy report in one command: builds it in a Release tree
# and runs it (200 random links unless told otherwise: run.sh --links 40 --details).
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build="$top/build-release"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DOTDR_TESTS=OFF -DOTDR_BENCH=ON >/dev/null
cmake --build "$build" -j 6 --target bench_accuracy >/dev/null
exec "$build/bin/bench_accuracy" "$@"
