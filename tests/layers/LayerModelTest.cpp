// The layer model: default rows, depth/sample conversion, boundary edits.
#include "LayerTestUtil.h"
#include "LayersProf.h"
#include "Settings.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

using namespace dlv;
using dlv::test::MakeProfile;
using dlv::test::ProfileSpec;

namespace {

// The source profile dies when this returns, so whatever the tests read later has to come from the
// layer set's own m_profile and rows.
std::unique_ptr<CLayersProf> MakeLayers(const ProfileSpec& s = {}) {
    auto p = MakeProfile(s);
    return std::make_unique<CLayersProf>(p.get());
}

// Sorted by sample and depth; thickness k leads to depth k+1 where positive.
void ExpectRowConsistent(const LayerRow& r) {
    // These two asserts bound nCount before the loops below index b; a failure leaves only this
    // helper, and the calling test goes on.
    ASSERT_GE(r.nCount, 2);
    ASSERT_LE(r.nCount, kMaxBoundaries);
    EXPECT_EQ(r.b[0].nId, 0);
    for (int k = 0; k + 1 < r.nCount; ++k) {
        EXPECT_LE(r.b[k].nSample, r.b[k + 1].nSample) << "at " << k;
        EXPECT_LE(r.b[k].nDepth, r.b[k + 1].nDepth) << "at " << k;
    }
    for (int k = r.nCount; k < kMaxBoundaries; ++k)
        EXPECT_EQ(r.b[k].nId, -1) << "free slot " << k;
}

} // namespace

TEST(LayerModel, DefaultRowsFromFloatProfile) {
    auto l = MakeLayers();
    ASSERT_EQ(l->m_nRows, 4);
    EXPECT_EQ(l->m_nSamplesPerTrace, 256);
    EXPECT_EQ(l->m_nSamples, 256);
    EXPECT_EQ(l->GetTraceCount(), 4);
    const LayerRow& r = l->m_pRows[0];
    ASSERT_EQ(r.nCount, 2);
    EXPECT_EQ(r.b[0].nSample, 0);
    EXPECT_EQ(r.b[0].nDepth, 0);
    // Two-way travel halves the path: 150 mm/ns * 64 ns / 2 = 4800 mm.
    EXPECT_EQ(r.b[0].nThickness, 4800);
    EXPECT_EQ(r.b[0].crColor, 0xFF00FFu);
    EXPECT_DOUBLE_EQ(r.b[0].dVelocity, 150.0);
    EXPECT_EQ(r.b[1].nSample, 256); // one past the last sample
    EXPECT_EQ(r.b[1].nDepth, 4800);
    EXPECT_EQ(r.b[1].nId, 1);
    EXPECT_EQ(r.b[1].crColor, 0xFFFFFFu);
    EXPECT_EQ(l->m_nMaxDepth, 4800);
    EXPECT_EQ(l->m_nMinDepth, 0);
    // m_nLastNameId is the index of the last name, not a count, so 1 means two names.
    ASSERT_EQ(l->m_nLastNameId, 1);
    EXPECT_EQ(l->m_pNames[0].name, "Верхняя граница");
    EXPECT_EQ(l->m_pNames[1].name, "Нижняя граница");
}

TEST(LayerModel, DefaultRowsFollowShiftFirstArrivalAndHeights) {
    ProfileSpec s;
    s.flags = F4F_FIRST_ARRIVAL_DONE;
    s.shift = 10;
    s.firstArrival = 20;
    auto p = MakeProfile(s);
    // The height has to be in the trace header before the layer set is built, because the
    // constructor computes the default rows.
    p->m_pTraceHeaders[1].nHeight = 50;
    CLayersProf l(p.get());
    const LayerRow& r0 = l.m_pRows[0];
    EXPECT_EQ(r0.b[0].nSample, 20);
    EXPECT_EQ(r0.b[0].nDepth, 187);      // 150 * 10 * 64 / 512
    EXPECT_EQ(r0.b[0].nThickness, 4425); // 150 * 64 * (256 - 20) / 512
    EXPECT_EQ(r0.b[1].nDepth, 187 + 4425);
    // The height of 50 is taken off the depth, 187 - 50 = 137, and this row then sets the minimum
    // of the whole set.
    EXPECT_EQ(l.m_pRows[1].b[0].nDepth, 137);
    EXPECT_EQ(l.m_nMinDepth, 137);

    // The first arrival of 20 is still in the spec; without the flag it is ignored and the top
    // boundary starts at sample 0.
    s.flags = 0;
    CLayersProf plain(MakeProfile(s).get());
    EXPECT_EQ(plain.m_pRows[0].b[0].nSample, 0);
}

TEST(LayerModel, LinearConversionTable) {
    auto l = MakeLayers();
    // At 18.75 mm per sample both directions cut the fraction off: sample 255 gives 4781.25, so
    // 4781, and 4781 / 18.75 = 254.99 comes back as 254. Depths clamp to sample 255, the last real
    // one, while samples clamp to 256, the bottom boundary.
    struct Case { int depth, sample; } d2s[] = {
        {-10, 0}, {0, 0}, {1875, 100}, {4781, 254}, {4800, 255}, {10000, 255},
    };
    for (auto c : d2s)
        EXPECT_EQ(l->DepthToSample(0, c.depth), c.sample) << "depth " << c.depth;
    struct { int sample, depth; } s2d[] = {
        {-5, 0}, {0, 0}, {100, 1875}, {255, 4781}, {256, 4800}, {300, 4800},
    };
    for (auto c : s2d)
        EXPECT_EQ(l->SampleToDepth(0, c.sample), c.depth) << "sample " << c.sample;
    EXPECT_EQ(l->DepthToSample(-1, 1000), 0);
    EXPECT_EQ(l->SampleToDepth(4, 10), 0);
}

TEST(LayerModel, HyperbolicFirstLayerOnly) {
    // Written before the layer set is built, which picks its depth type up from the settings.
    WriteProfileInt("LayerProf", "DeepType", 1);
    ProfileSpec s;
    s.antennaBase = 400; // D = 10 samples, C = 400 cm^2
    auto l = MakeLayers(s);
    ASSERT_EQ(l->m_nDepthType, 1);
    const LayerRow& r = l->m_pRows[0];
    // With half the antenna base at 200 mm, sample 256 gives a slant of (256 + 10) * 18.75 =
    // 4987.5 mm and a depth of sqrt(4987.5^2 - 200^2) = 4983 mm. Sample 44 gives a slant of 1012.5
    // mm, so 992. The other way, 1000 mm needs a slant of 1019.8 mm, which is 54.4 samples less
    // 10, cut to 44.
    EXPECT_EQ(r.b[0].nThickness, 4983);
    EXPECT_EQ(l->DepthToSample(0, 1000), 44);
    EXPECT_EQ(l->SampleToDepth(0, 44), 992);

    // A boundary at 1000 mm: the first layer stays hyperbolic, the one below it linear.
    int id = -1;
    ASSERT_TRUE(l->InsertBoundary(0, 1000, 0, &id, nullptr));
    const LayerRow& r2 = l->m_pRows[0];
    ASSERT_EQ(r2.nCount, 3);
    EXPECT_EQ(r2.b[1].nSample, 44);
    EXPECT_EQ(r2.b[0].nThickness, 992);
    EXPECT_EQ(r2.b[1].nDepth, 992);
    // Sample 150 lies in the second layer, where both conversions interpolate between its two
    // boundaries in whole numbers. The product comes before the division, since a quotient taken
    // first would lose its fraction.
    const int mid = (44 + 256) / 2;
    const int depth = l->SampleToDepth(0, mid);
    EXPECT_EQ(depth, r2.b[1].nDepth + (r2.b[2].nDepth - r2.b[1].nDepth) * (mid - 44) / (256 - 44));
    EXPECT_EQ(l->DepthToSample(0, depth), 44 + (depth - 992) * (256 - 44) / r2.b[1].nThickness);

    // Puts the stored setting back to linear, so layer sets built later do not start out
    // hyperbolic.
    l->SetDepthType(0);
    EXPECT_EQ(GetProfileInt("LayerProf", "DeepType", -1), 0);
}

TEST(LayerModel, InsertKeepsRowsSortedAndRefusesThirteenth) {
    auto l = MakeLayers();
    int id = -1;
    ASSERT_TRUE(l->InsertBoundary(0, 2400, 0, &id, nullptr));
    EXPECT_EQ(id, 2);
    EXPECT_EQ(l->m_pNames[2].name, "Слой 2");
    // r refers to the live row, so the checks after the further inserts see the row as it is then.
    const LayerRow& r = l->m_pRows[0];
    EXPECT_EQ(r.b[1].nSample, 128);
    EXPECT_EQ(r.b[1].nDepth, 2400);
    EXPECT_EQ(r.b[0].nThickness, 2400);
    EXPECT_EQ(r.b[1].nThickness, 2400);
    EXPECT_EQ(r.b[1].bSelected, 0);

    // Out of order depths land in order; ten boundaries fill the row.
    for (int depth : {4000, 300, 3300, 1200, 600, 2000, 900, 3700, 1500}) {
        int nid = -1;
        ASSERT_TRUE(l->InsertBoundary(0, depth, 0, &nid, nullptr)) << depth;
    }
    ASSERT_EQ(r.nCount, 12);
    ExpectRowConsistent(r);
    const LayerRow before = r;
    const int names = l->m_nLastNameId;
    int more = -1;
    // A refusal has to change nothing: the id stays -1, no name is added and the row matches the
    // copy byte for byte. AddLayerPoint with an id the row lacks meets the same limit.
    EXPECT_FALSE(l->InsertBoundary(0, 2700, 0, &more, nullptr));
    EXPECT_EQ(more, -1);
    EXPECT_EQ(l->m_nLastNameId, names);
    EXPECT_EQ(std::memcmp(&before, &r, sizeof r), 0);
    EXPECT_FALSE(l->AddLayerPoint(0, 140, 40, 0x123456));
    EXPECT_EQ(std::memcmp(&before, &r, sizeof r), 0);

    // Above the top boundary there is nothing to take the depth from.
    ProfileSpec s;
    s.shift = 10; // top boundary at 187 mm
    auto shifted = MakeLayers(s);
    int top = -1;
    EXPECT_FALSE(shifted->InsertBoundary(0, 100, 0, &top, nullptr));
    EXPECT_EQ(shifted->m_pRows[0].nCount, 2);
}

TEST(LayerModel, InsertWithPropertiesShiftsBoundariesBelow) {
    auto l = MakeLayers();
    int a = -1, b = -1;
    ASSERT_TRUE(l->InsertBoundary(0, 1200, 0, &a, nullptr));
    ASSERT_TRUE(l->InsertBoundary(0, 3600, 0, &b, nullptr));
    LayerBoundary props = kFreeBoundary;
    props.crColor = 0x0300FF00;
    props.dEpsilon = 9.0;
    props.dVelocity = 100.0;
    int c = -1;
    const int bottomBefore = l->m_pRows[0].b[3].nDepth;
    ASSERT_TRUE(l->InsertBoundary(0, 2400, 0, &c, &props));
    const LayerRow& r = l->m_pRows[0];
    ASSERT_EQ(r.nCount, 5);
    EXPECT_EQ(r.b[2].nId, c);
    EXPECT_EQ(r.b[2].crColor, 0x0300FF00u);
    EXPECT_EQ(r.b[2].nSample, 128);
    // 64 samples at 100 mm/ns instead of 150: 800 mm instead of 1200.
    EXPECT_EQ(r.b[2].nThickness, 800);
    EXPECT_EQ(r.b[3].nDepth, 3200);
    EXPECT_EQ(r.b[4].nDepth, bottomBefore - 400);
    ExpectRowConsistent(r);
}

TEST(LayerModel, AddLayerPointMovesExistingIdAndAddsOneName) {
    auto l = MakeLayers();
    ASSERT_TRUE(l->AddLayerPoint(1, 50, 2, 0x00FF00));
    // The same id on the same trace moves the boundary instead of adding one, so the count stays
    // at 3.
    ASSERT_TRUE(l->AddLayerPoint(1, 150, 2, 0x00FF00));
    const LayerRow& r = l->m_pRows[1];
    ASSERT_EQ(r.nCount, 3);
    EXPECT_EQ(r.b[1].nId, 2);
    EXPECT_EQ(r.b[1].nSample, 150);
    EXPECT_EQ(r.b[1].nDepth, 2812); // 150 * 18.75
    EXPECT_EQ(r.b[1].nThickness, 4800 - 2812);
    EXPECT_EQ(r.b[1].bSelected, 1);
    EXPECT_EQ(l->m_nLastNameId, 2);

    // An id two above the last named one adds only one name.
    ASSERT_TRUE(l->AddLayerPoint(1, 80, 4, 0x0000FF, "Асфальт"));
    EXPECT_EQ(l->m_nLastNameId, 3);
    EXPECT_EQ(l->m_pNames[3].name, "Асфальт");
    ExpectRowConsistent(r);

    // A point at or below the bottom boundary lands on it.
    ASSERT_TRUE(l->AddLayerPoint(2, 400, 2, 0));
    const LayerRow& r2 = l->m_pRows[2];
    ASSERT_EQ(r2.nCount, 3);
    EXPECT_EQ(r2.b[2].nSample, 256);
    EXPECT_EQ(r2.b[2].nDepth, 4800);
}

TEST(LayerModel, RemoveBoundaryKeepsDepthsBelowConsistent) {
    auto l = MakeLayers();
    EXPECT_FALSE(l->RemoveBoundary(0, 0));
    EXPECT_FALSE(l->RemoveBoundary(0, 1));
    EXPECT_FALSE(l->RemoveBoundary(0, 5));
    int a = -1, b = -1;
    ASSERT_TRUE(l->InsertBoundary(0, 1200, 0, &a, nullptr));
    LayerBoundary slow = kFreeBoundary;
    slow.dEpsilon = 9.0;
    slow.dVelocity = 100.0;
    ASSERT_TRUE(l->InsertBoundary(0, 2400, 0, &b, &slow));
    // 0 -64- 1200 -64- 2400 (slow) -128- bottom.
    ASSERT_EQ(l->m_pRows[0].b[3].nDepth, 2400 + 1600);
    ASSERT_TRUE(l->RemoveBoundary(0, 1));
    const LayerRow& r = l->m_pRows[0];
    ASSERT_EQ(r.nCount, 3);
    EXPECT_EQ(r.b[1].nId, b);
    EXPECT_EQ(r.b[0].nThickness, 2400);
    EXPECT_EQ(r.b[1].nDepth, 2400);
    EXPECT_EQ(r.b[2].nDepth, 4000);
    // ExpectRowConsistent checks only the order; this loop checks that depth plus thickness meets
    // the next depth exactly.
    for (int k = 0; k + 1 < r.nCount; ++k)
        EXPECT_EQ(r.b[k].nDepth + r.b[k].nThickness, r.b[k + 1].nDepth);
    EXPECT_EQ(r.b[3].nId, -1);
    ExpectRowConsistent(r);
}

TEST(LayerModel, EditPointsAndDepthRange) {
    auto l = MakeLayers();
    // Points are kept sorted by trace, and the second point on trace 5 replaces the first, which
    // leaves traces 2, 5 and 9.
    for (auto [t, d] : {std::pair{5, 100}, {2, 200}, {9, 300}, {5, 400}})
        l->SetEditPoint(t, d);
    ASSERT_EQ(l->m_nEditPoints, 3);
    EXPECT_EQ(l->m_pEditPoints[0].nTrace, 2);
    EXPECT_EQ(l->m_pEditPoints[1].nDepth, 400);
    EXPECT_EQ(l->m_pEditPoints[2].nTrace, 9);
    l->RemoveEditPoint(7); // trace 5 and 9 equally near: the first goes
    ASSERT_EQ(l->m_nEditPoints, 2);
    EXPECT_EQ(l->m_pEditPoints[1].nTrace, 9);
    // The nearest point goes however far away it is, here the one on trace 9.
    l->RemoveEditPoint(100);
    ASSERT_EQ(l->m_nEditPoints, 1);
    // A single point is refused and stays; with two points the call clears them.
    EXPECT_FALSE(l->ClearEditPoints());
    EXPECT_EQ(l->m_nEditPoints, 1);
    l->SetEditPoint(3, 0);
    EXPECT_TRUE(l->ClearEditPoints());
    EXPECT_EQ(l->m_nEditPoints, 0);

    // With equal depths everywhere the minimum is put one below the maximum, so the range keeps a
    // height of 1.
    for (LayerRow& r : l->m_pRows)
        r.b[0].nDepth = r.b[1].nDepth = 700;
    EXPECT_EQ(l->UpdateDepthRange(), 700);
    EXPECT_EQ(l->m_nMinDepth, 699);
}

TEST(LayerModel, CopyIsDeep) {
    auto l = MakeLayers();
    l->m_profile.SetSample(1, 7, 3.5f);
    l->SetEditPoint(1, 10);
    int id = -1;
    ASSERT_TRUE(l->InsertBoundary(2, 1000, 0, &id, nullptr));
    CLayersProf copy(true);
    copy.Copy(*l);
    EXPECT_EQ(copy.m_nRows, 4);
    EXPECT_EQ(copy.m_pRows[2].nCount, 3);
    EXPECT_EQ(copy.m_nLastNameId, 2);
    EXPECT_EQ(copy.m_nEditPoints, 1);
    std::vector<float> trace(size_t(copy.m_profile.m_nStride));
    ASSERT_TRUE(copy.m_profile.ReadTrace(trace.data(), 1));
    EXPECT_FLOAT_EQ(trace[7], 3.5f);
    // Changing a row and a sample of the copy and then reading the source shows that neither is
    // shared.
    copy.m_pRows[2].nCount = 2;
    trace[7] = 0;
    copy.m_profile.WriteTrace(trace.data(), 1);
    EXPECT_EQ(l->m_pRows[2].nCount, 3);
    EXPECT_FLOAT_EQ(l->m_profile.GetSample(1, 7), 3.5f);
}

TEST(LayerModel, AmplitudesAtDepthAndPosition) {
    auto p = MakeProfile(); // traces at 0, 50, 100, 150 mm
    for (int t = 0; t < 4; ++t) {
        p->SetSample(t, 100, float(10 * (t + 1)));
        p->SetSample(t, 101, float(20 * (t + 1)));
    }
    CLayersProf l(p.get());
    // The getters apply the gain, so the stored 10 at sample 100 reads as 20, and halfway to
    // sample 101 the result is (10 + 20) / 2 * 2 = 30.
    std::fill(std::begin(l.m_profile.m_gain), std::end(l.m_profile.m_gain), 2.0f);
    EXPECT_DOUBLE_EQ(l.GetAmplitudeAtDepth(0, 1875), 20.0); // sample 100
    EXPECT_DOUBLE_EQ(l.GetAmplitudeAtDepth(0, 4800), 0.0);  // at the bottom boundary
    EXPECT_DOUBLE_EQ(l.GetAmplitudeAtDepth(9, 1875), 0.0);
    EXPECT_NEAR(l.GetAmplitudeAtDepthF(0, 1884.375), 30.0, 1e-4); // sample 100.5
    int trace = -1;
    // Traces 1 and 2 hold 20 and 30 here, so (20 + 30) / 2 * 2 = 50; the trace reported is the
    // left one of the pair.
    EXPECT_NEAR(l.GetAmplitudeAtPosition(75, 1875, &trace), 50.0, 1e-4); // halfway between traces 1 and 2
    EXPECT_EQ(trace, 1);
    EXPECT_NEAR(l.GetAmplitudeAtPosition(100, 1875, &trace), 60.0, 1e-4);
    EXPECT_EQ(trace, 2);
}
