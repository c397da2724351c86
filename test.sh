#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
set -uo pipefail
cd "$(dirname "$0")"
./tools/setup.sh || exit 1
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
# Every tree is built and tested even when one before it failed (a tree whose
# build failed runs no tests); at the end each tree's verdict and times, and a
# non-zero exit when any failed. Each test runs once: a test that fails is a
# fault to mend, never to re-run.
mkdir -p build
times_file=$(mktemp)
declare -A took_lines verdicts
failed=0
# TREE LABEL COMMAND...: runs it timed, prints its wall and processor time and
# keeps the line for the tree's summary; returns its status.
timed() {
    local tree=$1 label=$2 rc
    shift 2
    TIMEFORMAT="$label: %0R s wall, %0U s user, %0S s system"
    { time "$@" 2>&3; } 3>&2 2>"$times_file"
    rc=$?
    cat "$times_file"
    took_lines[$tree]+="    $(cat "$times_file")"$'\n'
    return $rc
}
verdict() { # TREE TEXT [failed]
    verdicts[$1]=$2
    [ "${3:-}" = failed ] && failed=1
    return 0
}

# The next tree builds beside the tests of the one before, at the lowest
# priority: those tests mostly wait on lines, windows and child programs, and
# the build takes the processors they leave idle without slowing them.
kill_tree() { local p; for p in $(pgrep -P "$1"); do kill_tree "$p"; done; kill "$1" 2>/dev/null || true; }
trap 'rm -f "$times_file"; [ -z "${beside_pid:-}" ] || kill_tree "$beside_pid"' EXIT
beside() { # LOG TREE LABEL FUNCTION: runs it niced in the background, its output in LOG
    local log=$1 tree=$2 label=$3 fn=$4
    ( renice -n 19 -p "$BASHPID" >/dev/null; ionice -c 3 -p "$BASHPID" 2>/dev/null || true
      TIMEFORMAT="$label: %0R s wall, %0U s user, %0S s system"; time "$fn" ) >"$log" 2>&1 &
    beside_pid=$!
    beside_tree=$tree
}
# With the tests done the build beside goes on at the normal priority, or a
# loaded machine would starve it (possible where the run may raise priorities).
unnice_tree() {
    local p
    renice -n 0 -p "$1" >/dev/null 2>&1 || true # first: what it starts next inherits it
    ionice -c 2 -p "$1" 2>/dev/null || true
    for p in $(pgrep -P "$1"); do unnice_tree "$p"; done
}
joined() { # LOG: waits for the build beside and shows its end; its status
    local log=$1 rc=0
    unnice_tree "$beside_pid"
    wait "$beside_pid" || rc=$?
    beside_pid=""
    if [ $rc -ne 0 ]; then
        tail -n 60 "$log"
        echo "FAILED: the build logged in $log"
    fi
    tail -n 1 "$log"
    took_lines[$beside_tree]+="    $(tail -n 1 "$log")"$'\n'
    return $rc
}

build_normal() {
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${only[@]}" "${lean[@]}" "${launcher[@]}" &&
        cmake --build build -j "$jobs"
}
# File readers and protocol parsers once more under AddressSanitizer and UBSan
# (float-to-int overflow included), and every reader of outside input under
# libFuzzer for a few seconds each: one clang tree for both, with assertions,
# building only the test programs labelled sanitize, the fuzz targets and
# what they need.
build_san() {
    CC=clang CXX=clang++ cmake -S . -B build-san -G Ninja -DCMAKE_BUILD_TYPE=Debug -DDLV_SANITIZE=address -DDLV_FUZZ=ON \
        "${only[@]}" "${lean1[@]}" "${launcher[@]}" &&
        cmake --build build-san -j "$jobs" --target sanitized_tests fuzzers
}
# The device port's threads and the trace storage once under ThreadSanitizer.
build_tsan() {
    cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDLV_SANITIZE=thread "${only[@]}" "${lean1[@]}" "${launcher[@]}" &&
        cmake --build build-tsan -j "$jobs" --target devport_tests storage_tests instrument_panels_tests acqengine_tests acqprocess_tests acqfeeds_tests acqsets_tests alertsounds_tests dx9test_tests radartest_catalogue_tests metro_feeds_tests camera_tests panels_thread_tests
}
tests_of() { # TREE DIR LABEL CTEST-ARGS...: the tree's tests, and its verdict naming the failed ones
    local tree=$1 dir=$2 label=$3 list=$2/Testing/Temporary/LastTestsFailed.log names
    shift 3
    rm -f "$list"
    if timed "$tree" "$label" ctest --test-dir "$dir" "$@"; then
        verdict "$tree" passed
    else
        # The summary is what a shortened log keeps: the names go into it.
        names=$(cut -d: -f2- "$list" 2>/dev/null | tr '\n' ' ')
        verdict "$tree" "FAILED (tests): ${names:-see the log above}" failed
    fi
}

if timed normal "normal tree build" build_normal; then normal_built=1; else normal_built=0; fi
beside build/san-build.log san "AddressSanitizer and fuzz tree build" build_san
if [ $normal_built = 1 ]; then
    tests_of normal build "normal tree tests" --output-on-failure -j "$jobs" --timeout 600
else
    verdict normal "FAILED (build): no tests run" failed
fi
if joined build/san-build.log; then san_built=1; else san_built=0; fi
beside build/tsan-build.log tsan "ThreadSanitizer tree build" build_tsan
if [ $san_built = 1 ]; then
    tests_of san build-san "AddressSanitizer and fuzz tests" --output-on-failure -j "$jobs" \
        -L '^(sanitize|fuzz)$' --timeout 900
else
    verdict san "FAILED (build): no tests run" failed
fi
if joined build/tsan-build.log; then
    tests_of tsan build-tsan "ThreadSanitizer tests" --output-on-failure -j "$jobs" -L tsan --timeout 600
else
    verdict tsan "FAILED (build): no tests run" failed
fi

echo
echo "Verdicts:"
for t in normal san tsan; do
    case $t in
        normal) name="normal tree" ;;
        san) name="AddressSanitizer and fuzz tree" ;;
        tsan) name="ThreadSanitizer tree" ;;
    esac
    echo "  $name: ${verdicts[$t]}"
    printf '%s' "${took_lines[$t]:-}"
done
exit $failed
