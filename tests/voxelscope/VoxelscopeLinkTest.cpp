// The colour image the binding sends: the level formula of the profile's
// header, worked out by hand on a small profile, and the row order.
#include "F4Profile.h"
#include "F4Volume.h"
#include "VoxelscopeLink.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace dlv;

namespace {

// Three traces of two samples; the palette entry is its own index, so the
// image holds the palette indices.
struct Small {
    CF4Profile p{false};
    explicit Small(const float (&values)[3][2]) {
        EXPECT_TRUE(p.AllocTraces(3, 2, true));
        for (int t = 0; t < 3; ++t)
            for (int s = 0; s < 2; ++s)
                p.SetSample(t, s, values[t][s]);
        for (int k = 0; k < 2; ++k)
            p.m_gain[k] = 1;
        for (uint32_t i = 0; i < 256; ++i)
            p.m_palette[i] = i;
        p.m_header.nWhitePercent = 1000;
        p.m_header.nBlackPercent = 1000;
        p.m_header.nShiftPercent = 0;
        p.m_header.nDeadZone = 0;
        p.m_fDisplayMin = -100;
        p.m_fDisplayMax = 100;
    }
    std::vector<uint32_t> Image() {
        std::vector<uint32_t> img(6, 999);
        EXPECT_EQ(CVoxelscopeLink().MakeColorImage(&p, img.data()), 0);
        return img;
    }
};

} // namespace

TEST(VoxelscopeLink, ColourImageFollowsTheLevelsAndPutsTheDeepestSampleFirst) {
    // lo = -100, hi = 100, step 200 / 254: below lo 0, above hi 255,
    // 10 -> trunc(110 / 0.7874) + 1 = 140, -50 -> trunc(50 / 0.7874) + 1 = 64.
    Small s({{-150, 150}, {10, -50}, {99, -100}});
    const std::vector<uint32_t> img = s.Image();
    // Row 0 is sample 1 (the deepest), row 1 sample 0.
    EXPECT_EQ(img[0], 255u); // trace 0, sample 1
    EXPECT_EQ(img[3], 0u);   // trace 0, sample 0
    EXPECT_EQ(img[4], 140u); // trace 1, sample 0
    EXPECT_EQ(img[1], 64u);  // trace 1, sample 1
    EXPECT_EQ(img[5], 253u); // 99: trunc(199 / step) + 1
    EXPECT_EQ(img[2], 1u);   // -100: trunc(0) + 1
}

TEST(VoxelscopeLink, ZeroBandShiftAndLogarithmicLevels) {
    Small s({{10, 50}, {-50, -10}, {0, 0}});
    s.p.m_header.nDeadZone = 20;
    // step |200 - 20| / 254; zero index |trunc(-100 / step)| + 1 = 142.
    std::vector<uint32_t> img = s.Image();
    EXPECT_EQ(img[3], 142u); // 10 lies in the band
    EXPECT_EQ(img[0], 184u); // 50: trunc((50 - 20 + 100) / step) + 1
    EXPECT_EQ(img[4], 99u);  // -50: trunc((-50 + 20 + 100) / step) + 1
    EXPECT_EQ(img[1], 142u); // -10 in the band

    // Shift 100 per mille: lo = (1000 - 100) * -100 / 1000 = -90, hi = 110.
    Small shifted({{-95, 105}, {0, 0}, {0, 0}});
    shifted.p.m_header.nShiftPercent = 100;
    img = shifted.Image();
    EXPECT_EQ(img[3], 0u);   // -95 < lo
    EXPECT_EQ(img[0], 248u); // trunc(195 / (200 / 254)) + 1

    // Logarithmic: lo = 10^(1000 * 0.005 - 5) * min = min, hi = max.
    Small logs({{-150, 150}, {10, 0}, {0, 0}});
    logs.p.m_header.dwFlags |= 0x2000;
    img = logs.Image();
    EXPECT_EQ(img[3], 0u);
    EXPECT_EQ(img[0], 255u);
    EXPECT_EQ(img[4], 140u);
    EXPECT_EQ(CVoxelscopeLink().MakeColorImage(nullptr, img.data()), -2);
}

TEST(VoxelscopeLink, BlockGoesAsItsSlicesBackAndForth) {
    // 3 slices x 4 traces x 2 samples, 1 m between traces, 2 m between slices.
    constexpr int S = 3, T = 4, N = 2;
    CF4Volume b(false);
    ASSERT_TRUE(b.Allocate(S, T, N));
    b.ClearData();
    auto value = [](int s, int t, int k) { return float((s * T + t) * 10 - 55 + k * 3); };
    for (int s = 0; s < S; ++s)
        for (int t = 0; t < T; ++t) {
            for (int k = 0; k < N; ++k)
                b.SetSample(s, t, k, value(s, t, k));
            F4TraceHeader& th = b.m_pTraceHeaders[size_t(s * T + t)];
            th.nPosition = 1000 * t;
            th.nX = 1000 * t;
        }
    b.SetSliceStep(2000);
    for (int k = 0; k < N; ++k)
        b.m_gain[k] = 1;
    for (uint32_t i = 0; i < 256; ++i)
        b.m_palette[i] = i;
    b.m_header.nWhitePercent = b.m_header.nBlackPercent = 1000;
    b.m_header.nShiftPercent = b.m_header.nDeadZone = 0;
    b.m_fDisplayMin = -100;
    b.m_fDisplayMax = 100;
    b.m_depth[N - 1] = 150; // cm

    VoxelscopeInput in;
    ASSERT_EQ(CVoxelscopeLink().BuildInput(&b, 3, in), 0);
    ASSERT_EQ(in.n, 12);
    ASSERT_EQ(in.N, N);
    const float x[12] = {0, 1, 2, 3, 3, 2, 1, 0, 0, 1, 2, 3};
    for (int i = 0; i < 12; ++i) {
        EXPECT_FLOAT_EQ(in.xyz[size_t(3 * i)], x[i]) << i;
        // No y across the lines: the slice's place by the slice step.
        EXPECT_FLOAT_EQ(in.xyz[size_t(3 * i + 1)], 2.0f * float(i / T)) << i;
        EXPECT_FLOAT_EQ(in.depth[size_t(i)], 1.5f);
    }
    // The colour columns of slice 1 are reversed in every row, like its x.
    const double step = 200.0 / 254;
    auto index = [&](float u) { return uint32_t(std::trunc((u + 100) / step) + 1); };
    for (int r = 0; r < N; ++r)
        for (int c = 0; c < T; ++c) {
            const int k = N - 1 - r;
            EXPECT_EQ(in.image[size_t(r * 12 + c)], index(value(0, c, k))) << r << "," << c;
            EXPECT_EQ(in.image[size_t(r * 12 + T + c)], index(value(1, T - 1 - c, k))) << r << "," << c;
            EXPECT_EQ(in.image[size_t(r * 12 + 2 * T + c)], index(value(2, c, k))) << r << "," << c;
        }
    // Only profiles and blocks are converted here.
    EXPECT_EQ(CVoxelscopeLink().BuildInput(&b, 2, in), -1);
}
