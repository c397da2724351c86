// The operations that rewrite a whole layer set: straightening one layer,
// thinning to every second trace and copying the layers of another set.
#include "LayerTestUtil.h"
#include "LayersProf.h"

#include <gtest/gtest.h>

using namespace dlv;
using dlv::test::DepthOf;

namespace {

// Rows of n traces: the surface at sample surface, a layer id 2 at the
// depths given (samples follow at 10 mm per sample), the bottom at 3000 mm.
void Rows(CLayersProf& L, int n, int surface, std::initializer_list<int> depths) {
    ASSERT_TRUE(L.m_profile.AllocTraces(n, 256, true));
    L.m_pRows.assign(size_t(n), LayerRow{});
    L.m_nRows = n;
    L.m_pNames.resize(3);
    L.m_nLastNameId = 2;
    std::vector<int> d(depths);
    for (int t = 0; t < n; ++t) {
        LayerRow& r = L.m_pRows[size_t(t)];
        r.nCount = 3;
        const int depth = d[size_t(std::min(t, int(d.size()) - 1))];
        r.b[0] = LayerBoundary{0, surface, 0xFF, 0, 4, 150, depth, 0};
        r.b[1] = LayerBoundary{depth, surface + depth / 10, 0xFF00, 2, 4, 150, 3000 - depth, 0};
        r.b[2] = LayerBoundary{3000, surface + 300, 0xFF, 1, 4, 150, 0, 0};
    }
}

} // namespace

TEST(LayerOps, StraighteningMovesEveryRowToTheDeepestDepthOfTheLayer) {
    CLayersProf L(false);
    Rows(L, 4, 0, {400, 600, 500, 500});
    // On trace 3 the layer is the row's last boundary: that row stays.
    L.m_pRows[3].nCount = 2;
    std::vector<int> S;
    EXPECT_EQ(L.StraightenLayer(2, &S), 2);
    EXPECT_EQ(DepthOf(L, 0, 2), 600);
    EXPECT_EQ(DepthOf(L, 1, 2), 600);
    EXPECT_EQ(DepthOf(L, 2, 2), 600);
    EXPECT_EQ(DepthOf(L, 3, 2), 500);
    EXPECT_EQ(L.m_pRows[0].b[2].nDepth, 3200) << "the whole row moves";
    EXPECT_EQ(S, (std::vector<int>{40, 60, 50, 50}));

    // The profile copy: each trace up by its sample less the smallest.
    CF4Profile p(false);
    ASSERT_TRUE(p.AllocTraces(3, 100, true));
    for (int t = 0; t < 3; ++t)
        p.SetSample(t, 70, 1);
    ASSERT_TRUE(StraightenedProfile(p, {40, 60, 0}));
    EXPECT_EQ(p.GetSample(0, 70), 1.0f);
    EXPECT_EQ(p.GetSample(1, 50), 1.0f);
    EXPECT_EQ(p.GetSample(1, 99), 0.0f) << "zeros come in at the end";
    EXPECT_EQ(p.GetSample(2, 70), 1.0f) << "a trace without the layer stays";
}

TEST(LayerOps, ThinningKeepsTheLastTraceOfAnOddCount) {
    for (auto [n, kept] : {std::pair{7, 4}, {8, 4}, {1, 1}}) {
        CLayersProf L(false);
        Rows(L, n, 0, {500});
        for (int t = 0; t < n; ++t) {
            L.m_profile.SetSample(t, 5, float(t));
            L.m_pRows[size_t(t)].b[1].nDepth = 100 * t;
        }
        L.m_profile.m_header.nStepX = 50;
        ASSERT_EQ(L.ThinTraces(), kept) << n;
        EXPECT_EQ(L.m_nRows, kept);
        EXPECT_EQ(L.m_profile.m_header.nTraces, kept);
        for (int a = 0; a < kept; ++a) {
            EXPECT_EQ(L.m_profile.GetSample(a, 5), float(2 * a)) << n << " " << a;
            EXPECT_EQ(L.m_pRows[size_t(a)].b[1].nDepth, 200 * a);
        }
        EXPECT_EQ(L.m_profile.m_header.nStepX, 100);
    }
}

TEST(LayerOps, CopiedLayersFollowTheSurfaceAndRepeatTheLastRow) {
    CLayersProf src(false), L(false);
    Rows(src, 3, 20, {400, 500, 600});
    src.m_pNames[2].name = "Асфальт";
    src.m_profile.m_header.nSamples = 256;
    Rows(L, 5, 10, {900});
    L.m_pNames.resize(2);
    L.m_nLastNameId = 1;
    // A boundary that would land beyond the samples stops at the last one.
    src.m_pRows[2].b[2].nSample = 270;
    L.CopyLayersFrom(src);
    EXPECT_EQ(L.m_pRows[0].b[1].nSample, 20 + 40 - 10) << "a later first arrival moves the boundary up";
    EXPECT_EQ(DepthOf(L, 1, 2), 500) << "depths copy unchanged";
    EXPECT_EQ(L.m_pRows[2].b[2].nSample, 256);
    EXPECT_EQ(L.m_pRows[2].b[2].nThickness, 0);
    EXPECT_EQ(DepthOf(L, 3, 2), 600);
    EXPECT_EQ(DepthOf(L, 4, 2), 600);
    EXPECT_EQ(L.m_nLastNameId, 2);
    EXPECT_EQ(L.m_pNames[2].name, "Асфальт");
}
