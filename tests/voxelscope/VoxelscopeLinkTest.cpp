// The colour image the binding sends: the level formula of the profile's
// header, worked out by hand on a small profile, and the row order.
#include "F4Profile.h"
#include "VoxelscopeLink.h"

#include <gtest/gtest.h>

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
