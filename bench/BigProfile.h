/*
 * Fills a document's profile with a sine pattern of amplitude 1000 and sets its gains, flags and
 * display range by hand.
 */
#pragma once
// The profile of the view benchmarks: 100,000 traces of 512 samples in memory.
#include "Delvora32Doc.h"
#include "F4Profile.h"

#include <cmath>
#include <memory>

namespace dlv::bench {

inline std::unique_ptr<CDelvora32Doc> MakeBigDoc() {
    auto doc = std::make_unique<CDelvora32Doc>();
    doc->m_nLiveProfile = 1;
    CF4Profile& p = doc->m_profile;
    p.SetStorage(false);
    p.AllocTraces(100000, 512, true);
    float* block = p.SampleBlock();
    // Traces start m_nStride floats apart, so the index uses the stride and not 512.
    for (int t = 0; t < 100000; ++t)
        for (int s = 0; s < 512; ++s)
            block[int64_t(t) * p.m_nStride + s] = float(1000 * std::sin(s * 0.1 + t * 0.001));
    for (float& g : p.m_gain)
        g = 1.0f;
    p.m_header.dwFlags = F4F_FIRST_ARRIVAL_DONE;
    p.m_header.nWhitePercent = p.m_header.nBlackPercent = 300;
    // Matches the sine's amplitude, so no sample falls outside the range.
    p.m_fDisplayMin = -1000;
    p.m_fDisplayMax = 1000;
    doc->RefreshCounts();
    return doc;
}

} // namespace dlv::bench
