#pragma once
// Small float profiles for the layer tests.
#include "F4Profile.h"

#include <gtest/gtest.h>

#include <memory>

namespace dlv::test {

// The defaults give 150 mm/ns, 18.75 mm per sample and 4800 mm down to the
// bottom boundary.
struct ProfileSpec {
    int traces = 4, samples = 256, timeRange = 64;
    float eps = 4.0f;
    uint32_t flags = 0;
    int shift = 0, firstArrival = 0, antennaBase = 0;
};

inline std::unique_ptr<CF4Profile> MakeProfile(const ProfileSpec& s = {}) {
    auto p = std::make_unique<CF4Profile>(false);
    EXPECT_TRUE(p->AllocTraces(s.traces, s.samples, true));
    p->m_header.nTimeRange = s.timeRange;
    p->m_header.fEpsilon = s.eps;
    p->m_header.dwFlags = s.flags;
    p->m_header.nCutSamples = s.shift;
    p->m_header.nFirstArrival = s.firstArrival;
    p->m_header.nAntennaBase = s.antennaBase;
    for (int t = 0; t < s.traces; ++t)
        p->m_pTraceHeaders[size_t(t)].nPosition = t * 50;
    return p;
}

// Depth of boundary id on trace, -1 when the row has none.
template <class Layers>
int DepthOf(const Layers& l, int trace, int id) {
    const auto& r = l.m_pRows[size_t(trace)];
    for (int k = 0; k < r.nCount; ++k)
        if (r.b[k].nId == id)
            return r.b[k].nDepth;
    return -1;
}

} // namespace dlv::test
