#!/bin/sh
# Whole-process DZT job (read a 100,000 x 512 16-bit DZT, subtract the mean
# trace, dewow, save) by the program's code beside the numpy/scipy script
# bench/dzt_job.py on the same file, interleaved round by round so that a
# change of the machine's load hits both sides:
#   bench/dzt_job_pair.sh BUILD_BIN_DIR WORK_DIR [ROUNDS]
# Prints the median wall time of each side and numpy's time over ours, and
# the time of a synced write of as many bytes as ours saves (dd conv=fsync):
# the program's save makes its file durable before it takes the name, which
# numpy's does not, so numpy's time over that write bounds the ratio.
set -eu
bin=$1
dir=$2
rounds=${3:-5}
tool="$bin/bench_dzt_job"
script="$(dirname "$0")/dzt_job.py"
/usr/bin/python3 -c 'import numpy, scipy' 2>/dev/null || { echo "python3-numpy and python3-scipy are not installed" >&2; exit 1; }
mkdir -p "$dir"
[ -f "$dir/in.dzt" ] || "$tool" make "$dir/in.dzt"

# wall seconds of one command
run() {
    /usr/bin/time -f '%e' -o "$dir/.t" "$@" >/dev/null 2>&1
    cat "$dir/.t"
}

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR + 1) / 2)]}'; }

: >"$dir/.ours"; : >"$dir/.numpy"; : >"$dir/.sync"
i=0
while [ "$i" -lt "$rounds" ]; do
    run "$tool" run "$dir/in.dzt" "$dir/out.gpr2" >>"$dir/.ours"
    run /usr/bin/python3 "$script" "$dir/in.dzt" "$dir/out.npy" >>"$dir/.numpy"
    mib=$(( ($(wc -c <"$dir/out.gpr2") + 1048575) / 1048576 ))
    run dd if=/dev/zero of="$dir/synced" bs=1M count="$mib" conv=fsync >>"$dir/.sync"
    i=$((i + 1))
done
ours=$(median <"$dir/.ours")
numpy=$(median <"$dir/.numpy")
synced=$(median <"$dir/.sync")
rm -f "$dir/synced"
awk -v o="$ours" -v n="$numpy" -v w="$synced" 'BEGIN {
    printf "DZT job  ours %.2f s  numpy %.2f s  numpy / ours %.2f\n", o, n, n / o
    printf "synced write of the saved bytes %.2f s  numpy / it %.2f\n", w, n / w
}'
