#!/bin/bash
# Runs a program on a private X server of its own: Xvfb picks a free display
# itself (-displayfd), so that tests of parallel runs on one machine never
# reach for the same display, and only the program gets its cookie.
# Usage: private-x.sh [-s "SERVER ARGS"] PROGRAM [ARGS...]
set -u
args="-screen 0 1280x1024x24"
if [ "${1:-}" = -s ]; then
    args=$2
    shift 2
fi
dir=$(mktemp -d "${TMPDIR:-/tmp}/dlvx-XXXXXX") || exit 2
xpid=""
cleanup() {
    [ -z "$xpid" ] || { kill "$xpid" 2>/dev/null; wait "$xpid" 2>/dev/null; }
    rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 143' TERM INT
export XAUTHORITY="$dir/auth"
cookie=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
# The server takes the cookie whatever its display number turns out to be.
xauth -q -f "$dir/server-auth" add ":0" . "$cookie" 2>/dev/null || exit 2
mkfifo "$dir/display"
# shellcheck disable=SC2086
Xvfb -displayfd 3 $args -nolisten tcp -auth "$dir/server-auth" 3>"$dir/display" >"$dir/log" 2>&1 &
xpid=$!
read -r -t 120 number <"$dir/display"
if [ -z "${number:-}" ]; then
    echo "private-x: Xvfb did not start" >&2
    cat "$dir/log" >&2
    exit 2
fi
xauth -q -f "$XAUTHORITY" add ":$number" . "$cookie" 2>/dev/null
export DISPLAY=":$number"
# Programs that start themselves again on a private server know theirs by it.
export DLV_PRIVATE_DISPLAY="$DISPLAY"
"$@"
rc=$?
exit $rc
