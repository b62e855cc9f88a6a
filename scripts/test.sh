#!/usr/bin/env bash
# Installs what is missing, builds the sanitizer tree and runs every test.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
# The run's own instance, below which every test names its own; what is left
# of them in shared memory at the end fails the run.
source "$top/scripts/shm.sh"
shm_begin
"$top/scripts/install.sh"

build="$top/build-asan"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOTDR_SANITIZE=ON -DOTDR_TESTS=ON
cmake --build "$build" -j "$(nproc)"

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export QT_QPA_PLATFORM=offscreen
rc=0
ctest --test-dir "$build" -j "$(nproc)" --output-on-failure --timeout 300 "$@" || rc=$?

# The ThreadSanitizer tree: only the tests labelled tsan, built on their own.
"$top/scripts/tsan.sh" || rc=$?

# The fuzz targets (clang, libFuzzer): a fixed seed and number of runs.
"$top/scripts/fuzz.sh" || rc=$?

# Last, when nothing of the run is running any more.
shm_end || rc=1
exit $rc
