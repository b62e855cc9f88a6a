#!/usr/bin/env bash
# Installs what is missing, builds the instrument and starts it with the
# simulated hardware in a data folder of its own (run/ beside the sources,
# or $OTDR_ROOT).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install.sh"

build="$top/build"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOTDR_TESTS=OFF
cmake --build "$build" -j "$(nproc)"

export OTDR_ROOT="${OTDR_ROOT:-$top/run}"
mkdir -p "$OTDR_ROOT"
# The starter runs in the data folder: the shared record and the settings
# live there, and the programs it starts inherit it.
cd "$OTDR_ROOT"
if [ ! -x "$build/bin/radixor" ]; then
    echo "built into $build; the starter is not part of this build yet"
    exit 1
fi
if [ -x "$build/bin/talvern" ]; then
    exec "$build/bin/radixor" "$@"
fi

# Without the user interface nothing sends the terminate event that ends the
# other programs, so the start-up runs in a process group of its own: the
# programs run until Ctrl-C (or until they have all ended), and end with this
# script. The starter reports the programs it cannot find.
setsid "$build/bin/radixor" "$@" &
group=$!
trap 'kill -TERM -- "-$group" 2>/dev/null || true' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
status=0
wait "$group" || status=$?
if [ "$status" -ne 0 ]; then
    exit "$status"
fi
echo "start-up done; the user interface is not part of this build yet:"
echo "the other programs run in $OTDR_ROOT until Ctrl-C"
while kill -0 -- "-$group" 2>/dev/null; do
    sleep 1 &
    wait $! || true
done
