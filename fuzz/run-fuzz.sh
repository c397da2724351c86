#!/usr/bin/env bash
# run-fuzz.sh FUZZER SEEDMAKER NAME FUZZDIR RUNS
# Runs the kept regression inputs once, then fuzzes RUNS inputs from fresh
# seeds; any finding fails and leaves its input in the work folder. The
# fixed random seed makes a run the same on every machine, so a finding
# comes back when the line is run again.
set -euo pipefail
fuzzer=$1 seeds=$2 name=$3 dir=$4 runs=$5
work=$(mktemp -d "${TMPDIR:-/tmp}/dlv-fuzz-$name.XXXXXX")
# The readers keep settings and temporary files: all of it stays in the work folder.
export XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data TMPDIR=$work/tmp DELVORA_PROGRAM_DIR=$work/program
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$TMPDIR" "$DELVORA_PROGRAM_DIR" "$work/corpus" "$work/found"
# One thread: the readers' parallel loops only slow a fuzz run down.
export OMP_NUM_THREADS=1
# Leaks are not looked for (detect_leaks=0 below), so libFuzzer need not run
# an input a second time to find one.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:allocator_may_return_null=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
"$seeds" "$work/seeds" "$name" >/dev/null
if [[ $name == profile ]]; then
    cp "$dir/../samples/"*.gpr2 "$work/seeds/profile/" 2>/dev/null || true
fi
regress=("$dir/regress/$name"/*)
if [[ -e ${regress[0]} ]]; then
    "$fuzzer" -rss_limit_mb=2048 -timeout=20 -detect_leaks=0 "${regress[@]}"
fi
"$fuzzer" -runs="$runs" -seed=1 -rss_limit_mb=2048 -timeout=20 -detect_leaks=0 -max_len=65536 -print_final_stats=1 \
    -artifact_prefix="$work/found/" "$work/corpus" "$work/seeds/$name"
rm -rf "$work"
