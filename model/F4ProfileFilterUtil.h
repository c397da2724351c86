#pragma once
// Helpers shared by the trace filters, measures and searches of CF4Profile.
#include "F4Profile.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace dlv::filters {

// How many traces the whole-profile dewow filters side by side: 16, 8 or 1,
// the widest the processor has up to the limit. The limit lets a caller
// compare the narrower paths on a machine that has the wider ones; it
// returns the limit before.
int DewowLanesWidth();
int LimitDewowLanes(int widest);

// The per-trace filters run in callers' parallel loops; the modification
// stamp is the one thing they all write. A call that finds another one
// stamping at this moment leaves it to that one: the stamp is the same.
inline void TouchModifiedShared(CF4Profile& p) {
    static std::mutex mutex;
    std::unique_lock<std::mutex> lock(mutex, std::try_to_lock);
    if (lock.owns_lock())
        p.TouchModified();
}

// The trace over the stride into a buffer of the caller's thread; false
// for a trace outside the profile.
inline bool ReadWholeTrace(CF4Profile& p, int trace, std::vector<float>& buf) {
    buf.resize(size_t(p.m_nStride));
    return p.ReadTrace(buf.data(), trace);
}

// Zero beyond the data samples, as those samples read.
inline void ClearTail(CF4Profile& p, std::vector<float>& buf) {
    const int n = std::max(0, std::min(p.m_header.nSamples, int(buf.size())));
    std::fill(buf.begin() + n, buf.end(), 0.0f);
}

// A sample with the cache loaded first in file mode; 0 outside the profile.
inline float SampleAt(CF4Profile& p, int t, int i) {
    if (t < 0 || t >= p.m_header.nTraces || i < 0 || i >= p.m_header.nSamples)
        return 0.0f;
    if (p.m_bInFile && p.m_nCachedTrace != t && !p.LoadCache(t))
        return 0.0f;
    return p.GetSample(t, i);
}

} // namespace dlv::filters
