#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
./tools/setup.sh
# nproc honours the processor affinity (taskset); DLV_JOBS overrides it.
jobs=${DLV_JOBS:-$(nproc)}
# Idle OpenMP team threads sleep instead of spinning: on a loaded machine they leave the cores to the tests.
export OMP_WAIT_POLICY="${OMP_WAIT_POLICY:-passive}"
# Clones in other folders share the compiler cache.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$(pwd)}"
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
# The trees precompile their common headers; the cache takes such sources
# only with these allowances.
export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros}"
# Line tables are enough for the backtraces of a failing test and cost far
# less to compile than full debug information.
lean=(-DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG"
      -DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1)
# The sanitizer and fuzz trees find faults, not speed: -O1 compiles far faster
# and keeps the stacks they print readable.
lean1=(-DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG"
       -DCMAKE_C_FLAGS_DEBUG="-O1 -g1" -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1")
# Only what the tests run: no benchmarks, no programs made for a look by hand.
only=(-DDLV_BUILD_BENCH=OFF -DDLV_BUILD_DEMOS=OFF)
# Each target's sources compile in combined batches of eight: the headers of a
# batch are read once, which cuts the trees' compile time by about two fifths.
only+=(-DDLV_UNITY=ON)
# Each tree says what it took, for keeping a two-core CI run within its hour.
took() { TIMEFORMAT="$1: %0R s wall, %0U s user, %0S s system"; }

# The next tree builds beside the tests of the one before, at the lowest
# priority: those tests mostly wait on lines, windows and child programs, and
# the build takes the processors they leave idle without slowing them.
kill_tree() { local p; for p in $(pgrep -P "$1"); do kill_tree "$p"; done; kill "$1" 2>/dev/null || true; }
trap '[ -z "${beside_pid:-}" ] || kill_tree "$beside_pid"' EXIT
beside() { # LOG LABEL FUNCTION: runs it niced in the background, its output in LOG
    local log=$1 label=$2 fn=$3
    ( renice -n 19 -p "$BASHPID" >/dev/null; ionice -c 3 -p "$BASHPID" 2>/dev/null || true
      took "$label"; time "$fn" ) >"$log" 2>&1 &
    beside_pid=$!
}
# With the tests done the build beside goes on at the normal priority, or a
# loaded machine would starve it (possible where the run may raise priorities).
unnice_tree() {
    local p
    renice -n 0 -p "$1" >/dev/null 2>&1 || true # first: what it starts next inherits it
    ionice -c 2 -p "$1" 2>/dev/null || true
    for p in $(pgrep -P "$1"); do unnice_tree "$p"; done
}
joined() { # LOG: waits for the build beside, shows its end, stops on its failure
    local log=$1
    unnice_tree "$beside_pid"
    if ! wait "$beside_pid"; then
        tail -n 60 "$log"
        echo "FAILED: the build logged in $log"
        exit 1
    fi
    beside_pid=""
    tail -n 1 "$log"
}

build_normal() {
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${only[@]}" "${lean[@]}" "${launcher[@]}"
    cmake --build build -j "$jobs"
}
# File readers and protocol parsers once more under AddressSanitizer and UBSan
# (float-to-int overflow included), and every reader of outside input under
# libFuzzer for a few seconds each: one clang tree for both, with assertions,
# building only the test programs labelled sanitize, the fuzz targets and
# what they need.
build_san() {
    CC=clang CXX=clang++ cmake -S . -B build-san -G Ninja -DCMAKE_BUILD_TYPE=Debug -DDLV_SANITIZE=address -DDLV_FUZZ=ON \
        "${only[@]}" "${lean1[@]}" "${launcher[@]}"
    cmake --build build-san -j "$jobs" --target sanitized_tests fuzzers
}
# The device port's threads and the trace storage once under ThreadSanitizer.
build_tsan() {
    cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDLV_SANITIZE=thread "${only[@]}" "${lean1[@]}" "${launcher[@]}"
    cmake --build build-tsan -j "$jobs" --target devport_tests storage_tests instrument_panels_tests acqengine_tests acqprocess_tests acqfeeds_tests acqsets_tests alertsounds_tests dx9test_tests radartest_catalogue_tests metro_feeds_tests camera_tests panels_thread_tests
}

mkdir -p build
took "normal tree build"
time build_normal
beside build/san-build.log "AddressSanitizer and fuzz tree build" build_san
# Each test runs once: a test that fails is a fault to mend, never to re-run.
took "normal tree tests"
time ctest --test-dir build --output-on-failure -j "$jobs" --timeout 600
joined build/san-build.log
beside build/tsan-build.log "ThreadSanitizer tree build" build_tsan
took "AddressSanitizer and fuzz tests"
time ctest --test-dir build-san --output-on-failure -j "$jobs" -L '^(sanitize|fuzz)$' --timeout 900
joined build/tsan-build.log
took "ThreadSanitizer tests"
time ctest --test-dir build-tsan --output-on-failure -j "$jobs" -L tsan --timeout 600
