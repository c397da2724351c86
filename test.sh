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
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}"
cmake --build build -j "$jobs"
# A few window and engine tests still fail now and then under a full machine;
# until they are mended, a test that fails runs once more and fails the build
# when it fails again.
ctest --test-dir build --output-on-failure -j "$jobs" --timeout 600 --repeat until-pass:2
# File readers and protocol parsers once more under AddressSanitizer and UBSan
# (float-to-int overflow included): only the test programs labelled sanitize
# and what they need are built there.
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DDLV_BUILD_BENCH=OFF -DDLV_SANITIZE=address "${launcher[@]}"
cmake --build build-asan -j "$jobs" --target sanitized_tests
ctest --test-dir build-asan --output-on-failure -j "$jobs" -L sanitize --timeout 900
# The device port's threads and the trace storage once under ThreadSanitizer.
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDLV_BUILD_BENCH=OFF -DDLV_SANITIZE=thread "${launcher[@]}"
cmake --build build-tsan -j "$jobs" --target devport_tests storage_tests acqengine_tests acqprocess_tests acqfeeds_tests dx9test_tests radartest_catalogue_tests
ctest --test-dir build-tsan --output-on-failure -L tsan --timeout 600
# Every reader of outside input under libFuzzer (ASan and UBSan) for a few seconds each.
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDLV_FUZZ=ON \
    -DDLV_BUILD_GUI=OFF -DDLV_BUILD_BENCH=OFF "${launcher[@]}"
cmake --build build-fuzz -j "$jobs" --target fuzzers
ctest --test-dir build-fuzz --output-on-failure -j "$jobs" -L fuzz
