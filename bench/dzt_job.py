#!/usr/bin/python3
# The numpy side of bench/dzt_job_pair.sh: the job as a user scripts it.
#   dzt_job.py IN.dzt OUT.npy [WINDOW]
# Reads a one-channel 16-bit DZT (header, then the scans), subtracts the
# mean trace, subtracts from each sample the running mean of the WINDOW - 1
# samples around it, as bench_dzt_job does (the running mean of scipy, the
# fastest a script gets; it repeats the end samples where the program's
# window shrinks), and saves the float32 result.
import sys

import numpy as np
from scipy.ndimage import uniform_filter1d

path, out = sys.argv[1], sys.argv[2]
window = int(sys.argv[3]) if len(sys.argv) > 3 else 31

head = np.fromfile(path, dtype='<u2', count=512)
offset, samples, bits = int(head[1]), int(head[2]), int(head[3])
if bits != 16:
    sys.exit("only 16-bit files")
raw = np.memmap(path, dtype='<u2', mode='r', offset=offset)
scans = raw.size // samples
x = raw[: scans * samples].reshape(scans, samples).astype(np.float32) - np.float32(32768)

x -= x.mean(axis=0, dtype=np.float64).astype(np.float32)

x -= uniform_filter1d(x, window - 1, axis=1, mode='nearest')

np.save(out, x)
