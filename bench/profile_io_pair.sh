#!/bin/sh
# Whole-process bzip2 load and save of the 100,000 x 512 profile beside
# lbzip2 -n 8 on the same body, interleaved round by round so that a change
# of the machine's load hits both sides:
#   bench/profile_io_pair.sh BUILD_BIN_DIR WORK_DIR [ROUNDS]
# Prints the median wall time of each side, their ratio, and the peak
# resident memory of the load and the save over the sample bytes, on every
# processor and on one (each bzip2 thread holds libbz2's own work arrays,
# about 3.7 MB to decode and 7.6 MB to encode 900 kB blocks: what the two
# differ by).
set -eu
bin=$1
dir=$2
rounds=${3:-5}
tool="$bin/bench_profile_io"
command -v lbzip2 >/dev/null || { echo "lbzip2 is not installed" >&2; exit 1; }
mkdir -p "$dir"
[ -f "$dir/bz.gpr2" ] || "$tool" make "$dir"
samples=$((100000 * 512 * 4))

# wall seconds and peak KiB of one command, on one line
run() {
    /usr/bin/time -f '%e %M' -o "$dir/.t" "$@" >/dev/null
    cat "$dir/.t"
}

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR + 1) / 2)]}'; }

: >"$dir/.load"; : >"$dir/.lload"; : >"$dir/.save"; : >"$dir/.lsave"
i=0
while [ "$i" -lt "$rounds" ]; do
    run "$tool" load "$dir/bz.gpr2" >>"$dir/.load"
    run sh -c "lbzip2 -d -n 8 <'$dir/body.bz2' >/dev/null" >>"$dir/.lload"
    run "$tool" save "$dir/plain.gpr2" "$dir/out.gpr2" >>"$dir/.save"
    run sh -c "lbzip2 -9 -n 8 <'$dir/body.raw' >/dev/null" >>"$dir/.lsave"
    i=$((i + 1))
done
# The save loads a plain file first: its load alone is taken off.
: >"$dir/.pload"
i=0
while [ "$i" -lt "$rounds" ]; do
    run "$tool" load "$dir/plain.gpr2" >>"$dir/.pload"
    i=$((i + 1))
done

load=$(cut -d' ' -f1 "$dir/.load" | median)
lload=$(cut -d' ' -f1 "$dir/.lload" | median)
save=$(cut -d' ' -f1 "$dir/.save" | median)
pload=$(cut -d' ' -f1 "$dir/.pload" | median)
lsave=$(cut -d' ' -f1 "$dir/.lsave" | median)
loadkb=$(cut -d' ' -f2 "$dir/.load" | sort -n | tail -1)
savekb=$(cut -d' ' -f2 "$dir/.save" | sort -n | tail -1)
awk -v l="$load" -v ll="$lload" -v s="$save" -v p="$pload" -v ls="$lsave" -v lk="$loadkb" -v sk="$savekb" \
    -v b="$samples" 'BEGIN {
    printf "load  %.2f s  lbzip2 -d %.2f s  ratio %.2f\n", l, ll, l / ll
    printf "save  %.2f s (less the plain load %.2f s)  lbzip2 %.2f s  ratio %.2f\n", s - p, p, ls, (s - p) / ls
    printf "peak memory of sample bytes: load %.2f  save %.2f\n", lk * 1024 / b, sk * 1024 / b
}'
if command -v taskset >/dev/null; then
    onekb=$(run taskset -c 0 "$tool" load "$dir/bz.gpr2" | cut -d' ' -f2)
    onesavekb=$(run taskset -c 0 "$tool" save "$dir/plain.gpr2" "$dir/out.gpr2" | cut -d' ' -f2)
    awk -v lk="$loadkb" -v sk="$savekb" -v l1="$onekb" -v s1="$onesavekb" -v b="$samples" -v t="$(nproc)" 'BEGIN {
        printf "the same on one processor: load %.2f  save %.2f", l1 * 1024 / b, s1 * 1024 / b
        if (t > 1)
            printf " (each further thread of the %d: load %.1f MB  save %.1f MB)", t, (lk - l1) / 1024 / (t - 1),
                (sk - s1) / 1024 / (t - 1)
        printf "\n"
    }'
fi
