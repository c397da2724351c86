#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
./tools/setup.sh
jobs=$(nproc)
# Clones in other folders share the compiler cache.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$(pwd)}"
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
# Line tables are enough for the backtraces of a failing test and cost far
# less to compile than full debug information.
lean=(-DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG"
      -DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1)
# The sanitizer and fuzz trees find faults, not speed: -O1 compiles far faster
# and keeps the stacks they print readable.
lean1=(-DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG")
# Each tree says what it took, for keeping a two-core CI run within its hour.
took() { TIMEFORMAT="$1: %0R s wall, %0U s user, %0S s system"; }

took "normal tree"
time {
# The benchmarks are never run here; a developer's build has them.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDLV_BUILD_BENCH=OFF "${lean[@]}" "${launcher[@]}"
cmake --build build -j "$jobs"
# Each test runs once: a test that fails is a fault to mend, never to re-run.
ctest --test-dir build --output-on-failure -j "$jobs" --timeout 600
}
# File readers and protocol parsers once more under AddressSanitizer and UBSan
# (float-to-int overflow included): only the test programs labelled sanitize
# and what they need are built there.
took "AddressSanitizer tree"
time {
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DDLV_BUILD_BENCH=OFF -DDLV_SANITIZE=address "${lean[@]}" "${launcher[@]}"
cmake --build build-asan -j "$jobs" --target sanitized_tests
ctest --test-dir build-asan --output-on-failure -j "$jobs" -L sanitize --timeout 900
}
# The device port's threads and the trace storage once under ThreadSanitizer.
took "ThreadSanitizer tree"
time {
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDLV_BUILD_BENCH=OFF -DDLV_SANITIZE=thread "${lean1[@]}" "${launcher[@]}"
cmake --build build-tsan -j "$jobs" --target devport_tests storage_tests acqengine_tests acqprocess_tests acqfeeds_tests acqsets_tests dx9test_tests radartest_catalogue_tests metro_feeds_tests camera_tests panels_thread_tests
ctest --test-dir build-tsan --output-on-failure -L tsan --timeout 600
}
# Every reader of outside input under libFuzzer (ASan and UBSan) for a few seconds each.
took "fuzz tree"
time {
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDLV_FUZZ=ON \
    -DDLV_BUILD_GUI=OFF -DDLV_BUILD_BENCH=OFF "${lean1[@]}" "${launcher[@]}"
cmake --build build-fuzz -j "$jobs" --target fuzzers
ctest --test-dir build-fuzz --output-on-failure -j "$jobs" -L fuzz
}
