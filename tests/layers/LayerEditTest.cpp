// Line operations of the layer set: edit points into a boundary, straight
// lines, tracing a reflector from a click, relabelling and splitting,
// trace shifts and the surface filled by position.
#include "LayerTestUtil.h"
#include "LayersProf.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace dlv;
using dlv::test::DepthOf;
using dlv::test::MakeProfile;
using dlv::test::ProfileSpec;

namespace {

// 18.75 mm per sample, 4800 mm to the bottom (see ProfileSpec).
std::unique_ptr<CLayersProf> MakeLayersLayerEdit(int traces = 20) {
    ProfileSpec s;
    s.traces = traces;
    auto p = MakeProfile(s);
    return std::make_unique<CLayersProf>(p.get());
}

// A reflector: a crest whose sample moves by slope per trace from s0.
void AddReflector(CLayersProf& l, double s0, double slope) {
    CF4Profile& p = l.m_profile;
    for (int t = 0; t < p.m_header.nTraces; ++t)
        for (int i = 0; i < p.m_header.nSamples; ++i) {
            const double c = s0 + slope * t;
            p.SetSample(t, i, float(1000 * std::exp(-(i - c) * (i - c) / 8.0)));
        }
}

} // namespace

TEST(LayerLines, EditPointsMakeStraightSegmentsOrASpline) {
    auto l = MakeLayersLayerEdit();
    // Depths on whole samples (multiples of 75 mm are 4 samples) survive the
    // round trip through samples unchanged.
    l->SetEditPoint(2, 1200);
    l->SetEditPoint(10, 1800);
    int id = -1;
    // Two points: straight even with smooth asked for.
    ASSERT_TRUE(l->ApplyEditPoints(false, true, &id));
    EXPECT_EQ(id, 2);
    EXPECT_EQ(DepthOf(*l, 2, 2), 1200);
    EXPECT_EQ(DepthOf(*l, 6, 2), 1500);
    EXPECT_EQ(DepthOf(*l, 10, 2), 1800);
    EXPECT_EQ(DepthOf(*l, 11, 2), -1);
    EXPECT_TRUE(l->m_pEditPoints.empty());
    EXPECT_EQ(l->m_nTrackEnd, 10);

    // Three points with smooth: a curve through all of them, not the chords.
    l->SetEditPoint(0, 3000);
    l->SetEditPoint(8, 2100);
    l->SetEditPoint(16, 3000);
    id = -1;
    ASSERT_TRUE(l->ApplyEditPoints(false, true, &id));
    EXPECT_EQ(id, 3);
    EXPECT_EQ(DepthOf(*l, 0, 3), 3000);
    EXPECT_NEAR(DepthOf(*l, 8, 3), 2100, 19);
    EXPECT_LT(DepthOf(*l, 4, 3), 2550 - 19) << "the spline bows below the chord";
}

TEST(LayerLines, SplineBeyondTheBottomIsClampedToIt) {
    auto l = MakeLayersLayerEdit();
    l->SetEditPoint(0, 4700);
    l->SetEditPoint(1, 4790);
    l->SetEditPoint(19, 100);
    int id = -1;
    ASSERT_TRUE(l->ApplyEditPoints(false, true, &id));
    for (int t = 0; t < 19; ++t) {
        const int d = DepthOf(*l, t, id);
        EXPECT_GE(d, 0) << t;
        EXPECT_LE(d, 4800) << t;
    }
}

TEST(LayerLines, StraightLineOnOneTraceCoversTwoAndTheTopMovesEverything) {
    auto l = MakeLayersLayerEdit();
    int id = -1;
    ASSERT_TRUE(l->InsertBoundary(3, 900, 0, &id));
    ASSERT_TRUE(l->SetBoundaryLine(3, 1050, 3, 1200, &id));
    EXPECT_EQ(DepthOf(*l, 3, id), 1050);
    EXPECT_EQ(DepthOf(*l, 4, id), 1200);
    EXPECT_EQ(l->m_pRows[3].nCount, 3) << "the old boundary of the id was replaced";

    int top = 0;
    const int before = DepthOf(*l, 4, id);
    ASSERT_TRUE(l->SetBoundaryLine(4, 100, 5, 100, &top));
    EXPECT_EQ(DepthOf(*l, 4, 0), 100);
    EXPECT_EQ(DepthOf(*l, 4, id), before + 100);
    EXPECT_EQ(DepthOf(*l, 4, 1), 4900);
}

TEST(LayerTracking, FollowsACrestAndJoinsTheGapOfAnEarlierRun) {
    auto l = MakeLayersLayerEdit(40);
    AddReflector(*l, 80, 0.25); // crest 80 at trace 0, 89.75 at trace 39
    CLayersProf::TrackRequest q;
    q.trace = 25;
    q.depth = int(86 * 18.75); // near the crest at 86.25
    q.length = 10;
    q.criterion = 1;
    q.right = true;
    q.shift = 2;
    l->TrackFromPick(q);
    const int id = l->m_nTrackId;
    ASSERT_GE(id, 2);
    // The crest lies on a whole sample, and depths go through samples and
    // back truncated: within about a sample of the crest.
    for (int t = 25; t < 35; ++t)
        EXPECT_NEAR(DepthOf(*l, t, id), (80 + 0.25 * t - 0.25) * 18.75, 1.3 * 18.75) << t;
    EXPECT_EQ(DepthOf(*l, 35, id), -1) << "the length limits the run";
    EXPECT_EQ(l->m_nTrackEnd, 34);

    // A second pick to the right leaves a gap, which is filled linearly.
    q.trace = 38;
    q.depth = int(89.5 * 18.75);
    q.length = 1;
    l->TrackFromPick(q);
    EXPECT_EQ(l->m_nTrackId, id);
    for (int t = 35; t < 38; ++t)
        EXPECT_NE(DepthOf(*l, t, id), -1) << t;
    EXPECT_EQ(l->m_nTrackEnd, 38);
}

TEST(LayerTracking, JumpLimitsDifferByDirection) {
    // A crest stepping 3 samples per trace: shift 2 accepts it to the right
    // (shift + 1), not to the left.
    for (bool right : {true, false}) {
        auto l = MakeLayersLayerEdit(10);
        AddReflector(*l, 60, 3);
        CLayersProf::TrackRequest q;
        q.trace = 5;
        q.depth = int(75 * 18.75);
        q.length = 3;
        q.criterion = 1;
        q.right = right;
        q.left = !right;
        q.shift = 2;
        l->TrackFromPick(q);
        const int id = l->m_nTrackId;
        EXPECT_NE(DepthOf(*l, 5, id), -1);
        EXPECT_EQ(DepthOf(*l, right ? 6 : 4, id) != -1, right) << (right ? "right" : "left");
    }
}

TEST(LayerIds, RelabelAndSplit) {
    auto l = MakeLayersLayerEdit(6);
    int a = -1, b = -1;
    for (int t = 0; t < 6; ++t) {
        ASSERT_TRUE(l->InsertBoundary(t, 1000, 0, &a));
        if (t >= 3)
            ASSERT_TRUE(l->InsertBoundary(t, 2000, 0, &b));
    }
    EXPECT_EQ(l->RelabelBoundary(0, a), 0);
    EXPECT_EQ(l->RelabelBoundary(a, 1), a);
    EXPECT_EQ(l->RelabelBoundary(a, b), b);
    for (int t = 3; t < 6; ++t)
        EXPECT_EQ(l->m_pRows[size_t(t)].nCount, 3) << "the old boundary of the new id went";
    EXPECT_EQ(l->m_pNames[size_t(a)].bUsed, 0);

    EXPECT_EQ(l->SplitLayer(0, 2), 0) << "the top boundary is never split off";
    const int names = l->m_nLastNameId;
    EXPECT_EQ(l->SplitLayer(1, 2), 4);
    EXPECT_EQ(l->m_nLastNameId, names + 1);
    const int d = DepthOf(*l, 0, b);
    EXPECT_EQ(DepthOf(*l, 1, b), d);
    EXPECT_EQ(DepthOf(*l, 2, names + 1), d);
    EXPECT_EQ(DepthOf(*l, 2, b), -1);
}

TEST(LayerTraces, ShiftMovesSamplesAndClearsWhatIsLeft) {
    auto l = MakeLayersLayerEdit(2);
    for (int i = 0; i < 256; ++i)
        l->m_profile.SetSample(0, i, float(i + 1));
    EXPECT_FALSE(l->ShiftTrace(0, 0));
    ASSERT_TRUE(l->ShiftTrace(0, 3));
    EXPECT_EQ(l->m_profile.GetSample(0, 2), 0.0f);
    EXPECT_EQ(l->m_profile.GetSample(0, 3), 1.0f);
    ASSERT_TRUE(l->ShiftTrace(0, -5));
    EXPECT_EQ(l->m_profile.GetSample(0, 0), 3.0f);
    EXPECT_EQ(l->m_profile.GetSample(0, 255), 0.0f);
    ASSERT_TRUE(l->ShiftTrace(0, 1000));
    for (int i = 0; i < 256; i += 51)
        EXPECT_EQ(l->m_profile.GetSample(0, i), 0.0f);
}

TEST(LayerSurface, FillsBetweenKnownTopsByPositionAndMakesDepthsAbsolute) {
    auto l = MakeLayersLayerEdit(5); // positions 0, 50, ..., 200
    EXPECT_FALSE(l->FillSurfaceByPosition(0));
    l->m_pRows[0].b[0].nDepth = 100;
    l->m_pRows[2].b[0].nDepth = 300;
    l->m_pRows[3].b[0].nDepth = 400;
    ASSERT_TRUE(l->FillSurfaceByPosition(1));
    EXPECT_EQ(l->m_pRows[1].b[0].nDepth, 200);
    EXPECT_EQ(l->m_pRows[4].b[0].nDepth, 500) << "extrapolated with the last slope";
    EXPECT_EQ(l->m_pRows[1].b[1].nDepth, 4800 + 200);
}
