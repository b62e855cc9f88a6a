#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (tree build-fuzz) and runs each one
# with a fixed seed (unless it runs jobs at once) and its fixed number of
# runs over a seed corpus made from the project's own files, with the
# target's dictionary from fuzz/dict/ where it has one. Any finding fails the
# script; the input that caused it is kept in build-fuzz/findings/.
#
#   OTDR_FUZZ_RUNS     runs of every target (default: each target's own below)
#   OTDR_FUZZ_TARGETS  the targets to run (default: all, in the order below)
#   OTDR_JOBS          build jobs (default 8)
# Extra arguments go to every target (e.g. -max_total_time=600 for a longer
# run, -jobs=4 -workers=4 or -fork=4 for four at once: each job of a run
# takes a data folder and an instance of its own, and their logs are kept in
# build-fuzz/logs/).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)

# Each target with its runs in the test run: about ten seconds each.
targets=(
    "fuzz_load 3000"
    "fuzz_macro 20000"
    "fuzz_macro_play 3000"
    "fuzz_ini 5000"
    "fuzz_devini 6000"
    "fuzz_settings 3000"
    "fuzz_landmarks 10000"
    "fuzz_phrases 5000"
    "fuzz_kolv_tra 10000"
    "fuzz_kolv_cal 20000"
    "fuzz_link 50000"
)

build="$top/build-fuzz"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DOTDR_FUZZ=ON -DOTDR_TESTS=OFF -DOTDR_UI=OFF >/dev/null
cmake --build "$build" -j "${OTDR_JOBS:-8}" --target fuzz_targets

# A data folder and instance of the run's own; a memory file system when
# there is one, as every input is written and read as a file.
base=/dev/shm
[ -d "$base" ] && [ -w "$base" ] || base="${TMPDIR:-/tmp}"
work=$(mktemp -d "$base/otdr-fuzz-XXXXXX")
# Below the instance the caller gives (scripts/test.sh gives its run's own).
export OTDR_ROOT="$work/root" OTDR_INSTANCE="${OTDR_INSTANCE:+$OTDR_INSTANCE-}fuzz$$"
# The run's named objects live in an instance folder of their own as well.
cleanup() {
    rm -rf "$work"
    # Also those of jobs that ended with a finding (their data folders went
    # with $work; the finding's input is in build-fuzz/findings/).
    for b in /dev/shm "${XDG_RUNTIME_DIR:-/nonexistent}" /tmp; do
        rm -rf "$b/otdr-$(id -u)/$OTDR_INSTANCE" "$b/otdr-$(id -u)/$OTDR_INSTANCE"-*
    done
}
trap cleanup EXIT
mkdir -p "$OTDR_ROOT" "$work/corpus" "$build/findings" "$build/logs"

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
(cd "$OTDR_ROOT" && "$build/bin/fuzz_seeds" "$work/corpus")

# A fixed seed makes the test run repeatable; jobs run at once each take a
# seed of their own, or they would all fuzz alike.
seed=-seed=1
for a in "$@"; do
    case "$a" in -jobs=*|-workers=*|-fork=*) seed= ;; esac
done

rc=0
for entry in "${targets[@]}"; do
    read -r target runs <<<"$entry"
    if [ -n "${OTDR_FUZZ_TARGETS:-}" ] && [[ " $OTDR_FUZZ_TARGETS " != *" $target "* ]]; then
        continue
    fi
    runs=${OTDR_FUZZ_RUNS:-$runs}
    corpus="$work/corpus/$target"
    dict=()
    [ -f "$top/fuzz/dict/$target.dict" ] && dict=(-dict="$top/fuzz/dict/$target.dict")
    echo "== $target: $(ls "$corpus" | wc -l) seeds, $runs runs"
    # A unit that takes a minute is a hang.
    (cd "$OTDR_ROOT" && "$build/bin/$target" $seed -runs="$runs" -timeout=60 "${dict[@]}" \
        -artifact_prefix="$build/findings/$target-" -print_final_stats=1 "$@" "$corpus") || rc=$?
    for log in "$OTDR_ROOT"/fuzz-*.log; do
        [ -e "$log" ] && mv "$log" "$build/logs/$target-$(basename "$log")"
    done
done
exit $rc
