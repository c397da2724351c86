#!/bin/bash
# Runs a GL test on a private X server of its own (24-bit, Mesa's software
# renderer through GLX).
export LIBGL_ALWAYS_SOFTWARE=1
# One rasteriser thread of our own: thread counts in the tests stay ours.
export LP_NUM_THREADS=0
export QT_QPA_PLATFORM=xcb
exec "$(dirname "$0")/../../support/private-x.sh" -s "-screen 0 1280x1024x24" "$@"
