#pragma once
// Small hand-made profiles for the view tests: memory storage, unit gain,
// a palette whose entry i is the word i (so a pixel reads as its index).
#include "Delvora32Doc.h"
#include "F4Profile.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace dlv::test {

inline std::unique_ptr<CDelvora32Doc> MakeDoc(int traces, int samples,
                                              const std::function<float(int, int)>& value, float lo = -100,
                                              float hi = 100) {
    auto doc = std::make_unique<CDelvora32Doc>();
    doc->m_nLiveProfile = 1;
    CF4Profile& p = doc->m_profile;
    p.SetStorage(false);
    EXPECT_TRUE(p.AllocTraces(traces, samples, true));
    for (int t = 0; t < traces; ++t)
        for (int s = 0; s < samples; ++s)
            p.SetSample(t, s, value(t, s));
    for (float& g : p.m_gain)
        g = 1.0f;
    for (int i = 0; i < 256; ++i)
        p.m_palette[i] = uint32_t(i);
    p.m_header.dwFlags = F4F_FIRST_ARRIVAL_DONE | F4F_IGNORE_FIRST_ARRIVAL;
    p.m_header.nWhitePercent = 1000;
    p.m_header.nBlackPercent = 1000;
    p.m_header.nShiftPercent = 0;
    p.m_header.nDeadZone = 0;
    p.m_header.nTimeRange = 256;
    p.m_header.nStepX = 100;
    p.m_header.fEpsilon = 9;
    p.m_header.nFirstArrival = 0;
    p.m_header.nAntennaBase = 0;
    p.m_fDisplayMin = lo;
    p.m_fDisplayMax = hi;
    p.m_nHeightMin = p.m_nHeightMax = 0;
    p.m_nCachedTrace = -1;
    doc->RefreshCounts();
    return doc;
}

} // namespace dlv::test
