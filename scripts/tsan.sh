#!/usr/bin/env bash
# Builds the ThreadSanitizer tree and runs the tests labelled tsan. Only the
# test targets that ask for it are built (target tsan_tests), not the tree.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)

build="$top/build-tsan"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOTDR_TSAN=ON -DOTDR_TESTS=ON
cmake --build "$build" -j "${OTDR_JOBS:-8}" --target tsan_tests

export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}"
ctest --test-dir "$build" -L tsan -j "${OTDR_JOBS:-8}" --output-on-failure --timeout 300 "$@"
