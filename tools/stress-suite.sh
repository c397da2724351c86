#!/usr/bin/env bash
# Runs the normal tree's tests the way a shared machine does: two copies of
# `ctest -j$(nproc)` of the same tree at once, each in a temporary folder of
# its own, while a Delvora32 of this user runs with the Ethernet link started
# (the link's default program port held, and the radar's port and the port
# a "port pc = 6767" set-up takes), and a busy loop spins on every core.
# Prints each failing test with its output and exits non-zero when any
# failed. Each test runs once.
#   tools/stress-suite.sh [TREE]             (TREE: build, the normal tree)
#   taskset -c 0,1 tools/stress-suite.sh     as on a two-core machine
set -uo pipefail
cd "$(dirname "$0")/.."
tree=$(realpath "${1:-build}")
[ -x "$tree/bin/Delvora32" ] || { echo "stress-suite: no built program in $tree/bin" >&2; exit 2; }
jobs=$(nproc)
# Short folder names: the tests' local sockets lie below them.
work=$(mktemp -d "${TMPDIR:-/tmp}/dlvs-XXXXXX")
pids=()
kill_tree() { local p; for p in $(pgrep -P "$1"); do kill_tree "$p"; done; kill "$1" 2>/dev/null || true; }
cleanup() {
    local p
    for p in "${pids[@]}"; do kill_tree "$p"; done
    wait 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# The user's own program beside the suite: its own settings folder, the
# user's single-instance block and hand-over socket.
mkdir -p "$work/user/config" "$work/user/data"
XDG_CONFIG_HOME="$work/user/config" XDG_DATA_HOME="$work/user/data" QT_QPA_PLATFORM=offscreen \
    "$tree/bin/Delvora32" >"$work/user/program.log" 2>&1 &
pids+=($!)

# Its Ethernet link, started through the link library as the program does,
# on the default program port; the radar's port and 28442 held as a radar
# and another set-up would.
mkdir -p "$work/link"
printf 'Ip pc = 127.0.0.1\r\nIp radar = 127.0.0.1\r\n' >"$work/link/DlvOptions.ini"
DELVORA_PROGRAM_DIR="$work/link" python3 - "$tree/bin/libPulsebridge.so" >"$work/link/link.log" 2>&1 <<'EOF' &
import ctypes, signal, socket, sys, time
held = []
for port in (28698, 28442):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    try:
        s.bind(("0.0.0.0", port))
        held.append(s)
    except OSError as e:
        # Another run of this script beside this one holds it: held all the same.
        print("port", port, "already held:", e, flush=True)
lib = ctypes.CDLL(sys.argv[1])
Callback = ctypes.CFUNCTYPE(None, ctypes.c_void_p)
on_trace = Callback(lambda record: None)
lib.DlvInit2.argtypes = [Callback]
print("link started:", lib.DlvInit2(on_trace), flush=True)
signal.signal(signal.SIGTERM, lambda *a: (lib.DlvUnInit(), sys.exit(0)))
while True:
    time.sleep(1)
EOF
pids+=($!)

# Busy loops on every core this script may use.
for _ in $(seq "$jobs"); do
    (while :; do :; done) &
    pids+=($!)
done

# Give the program and the link their start before the tests.
for _ in $(seq 100); do
    grep -q "link started" "$work/link/link.log" 2>/dev/null && break
    sleep 0.1
done
grep -q "link started" "$work/link/link.log" || { echo "stress-suite: the link did not start" >&2; cat "$work/link/link.log" >&2; }

start=$(date +%s)
runs=()
for c in 1 2; do
    mkdir -p "$work/run$c/t"
    (cd "$work/run$c" && TMPDIR="$work/run$c/t" ctest --test-dir "$tree" -j "$jobs" --timeout 600 \
        --output-junit "$work/run$c/junit.xml" >"$work/run$c/ctest.log" 2>&1) &
    runs+=($!)
done
status=0
for r in "${runs[@]}"; do wait "$r" || status=1; done
echo "two copies of ctest -j$jobs: $(( $(date +%s) - start )) s wall"

for c in 1 2; do
    echo "== copy $c: $(grep -E '^[0-9]+% tests passed' "$work/run$c/ctest.log" || echo 'no summary')"
    python3 - "$work/run$c/junit.xml" <<'EOF'
import sys, xml.etree.ElementTree as ET
try:
    root = ET.parse(sys.argv[1]).getroot()
except Exception as e:
    print("  no test report:", e)
    sys.exit(0)
for case in root.iter("testcase"):
    status = case.get("status", "")
    if case.find("failure") is not None or case.find("error") is not None or status == "fail":
        print("--- FAILED:", case.get("name"), "(%s s)" % case.get("time"))
        out = case.findtext("system-out") or ""
        print(out[-20000:])
EOF
done
if [ $status -ne 0 ]; then
    echo "stress-suite: FAILED"
    exit 1
fi
echo "stress-suite: passed"
