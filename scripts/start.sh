#!/usr/bin/env bash
# Installs what is missing, builds the instrument and starts it with the
# simulated hardware in a data folder of its own (run/ beside the sources,
# or $OTDR_ROOT). The instrument runs until its window is closed (or the
# program ends on its terminate event); Ctrl-C ends it as well.
#   OTDR_JOBS=n   build jobs (default: every core)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)

# The window needs a screen: say so now rather than fail inside Qt later.
if [ -z "${QT_QPA_PLATFORM:-}" ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    cat >&2 <<'TEXT'
start.sh: no display: neither DISPLAY nor WAYLAND_DISPLAY is set.
On a console with a framebuffer the window runs full screen there:
    QT_QPA_PLATFORM=linuxfb scripts/start.sh
(the user needs read and write access to /dev/fb0, for instance through the
group video). Without any screen the instrument runs and shows nothing:
    QT_QPA_PLATFORM=offscreen scripts/start.sh
TEXT
    exit 1
fi

"$top/scripts/install.sh"

# The build the benchmarks measure (scripts/bench.sh), so that their figures
# are the instrument's.
build="$top/build"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DOTDR_TESTS=OFF
cmake --build "$build" -j "${OTDR_JOBS:-$(nproc)}"

export OTDR_ROOT="${OTDR_ROOT:-$top/run}"
mkdir -p "$OTDR_ROOT"
# The starter runs in the data folder: the shared record and the settings
# live there, and the programs it starts inherit it.
cd "$OTDR_ROOT"

# The instrument runs in a process group of its own. The starter ends after
# the start-up; the user interface ends the others with the terminate event
# when it quits, and the script ends with the last of them. Leaving the
# script (Ctrl-C) asks the group to end: the user interface quits as it
# would from its window.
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
while kill -0 -- "-$group" 2>/dev/null; do
    sleep 1 &
    wait $! || true
done
