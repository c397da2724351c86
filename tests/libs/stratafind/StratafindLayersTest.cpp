// The container: working areas, the layers they choose along a road profile
// and the operator's corrections.
#include "Stratafind.h"
#include "SyntheticRoad.h"
#include "WorkingArea.h"

#include <gtest/gtest.h>

#include "TestEnv.h"

#include <cmath>
#include <filesystem>
#include <string>
#include <cstdlib>
#include <vector>

using namespace stratafind_test;

namespace {

struct FollowCase {
    const char* name;
    int areas;      // 1: one area over the trace, layers 0 and 1; 2: one area per boundary
    int firstTrace; // where following is judged from
};

// Feeds the profile and counts the traces on which each layer lies within
// two samples of its boundary.
void Follow(GPR_LinesContainer& c, const RoadProfile& p, int firstTrace, int hits[2], int& judged)
{
    // The outputs are reset here, so callers may pass them in without setting them.
    hits[0] = hits[1] = 0;
    judged = 0;
    // The traces before firstTrace are fed as well, because tracking needs its history; they are
    // just not judged.
    for (size_t t = 0; t < p.traces.size(); ++t) {
        const auto tr = ToShorts(p.traces[t]);
        // -1 in both places means that the operator gives no correction on this trace.
        int user[2] = {-1, -1}, ret[2] = {-1, -1};
        c.addTraceAndGetLastPointsLayers(tr.data(), p.samples, user, ret);
        if (static_cast<int>(t) < firstTrace)
            continue;
        ++judged;
        const bool near1 = std::abs(ret[0] - std::lround(p.depth1[t])) <= 2;
        const bool near2 = std::abs(ret[1] - std::lround(p.depth2[t])) <= 2;
        hits[0] += near1;
        hits[1] += near2;
        // Through the drop-out the layers are kept (they may wander on the
        // noise a little) and they are back on the boundaries soon after.
        if (p.inDropOut(static_cast<int>(t))) {
            EXPECT_LE(std::abs(ret[0] - std::lround(p.depth1[t])), 4) << "trace " << t;
            EXPECT_LE(std::abs(ret[1] - std::lround(p.depth2[t])), 4) << "trace " << t;
        } else if (p.inDropOut(static_cast<int>(t) - p.dropLength - 10)) {
            // Shifting the trace number back by dropLength + 10 moves the drop-out window to the
            // stretch that starts ten traces after its end. There both layers must be within two
            // samples again on each trace.
            EXPECT_TRUE(near1 && near2) << "trace " << t << ": " << ret[0] << ", " << ret[1];
        }
    }
}

// Clean reflectors: maxima of the given strengths at the given depths.
std::vector<short> Reflectors(int n, std::initializer_list<std::pair<int, int>> at)
{
    // Each reflector is a triangle seven samples wide. A strength of 3000 gives 3000 at its depth,
    // then 2250, 1500 and 750 on either side. Samples beyond the ends of the trace are skipped,
    // and where two reflectors overlap the later one overwrites the earlier.
    std::vector<short> t(n, 0);
    for (auto [y, v] : at)
        for (int k = -3; k <= 3; ++k)
            if (y + k >= 0 && y + k < n)
                t[y + k] = static_cast<short>(v * (4 - std::abs(k)) / 4);
    return t;
}

} // namespace

class StratafindFollow : public ::testing::TestWithParam<FollowCase> {};

TEST_P(StratafindFollow, LayersFollowBothBoundariesAcrossADropOut)
{
    const FollowCase s = GetParam();
    const RoadProfile p = MakeRoadProfile(1500);
    GPR_LinesContainer c(true, false);
    c.setOnlyMax();
    // For one area the container is left as constructed, with a single area that serves both
    // layers.
    if (s.areas == 2) {
        const int tops[2] = {50, 170}, bottoms[2] = {140, 330};
        c.setWorkingAreas(tops, bottoms, 2);
    }
    c.setModeLayer(0);
    int hits[2], judged;
    Follow(c, p, s.firstTrace, hits, judged);
    // Whole-number arithmetic: with 1500 judged traces at least 1425 must hit, and with the 1299
    // left after skipping 201 at least 1234.
    EXPECT_GE(hits[0], judged * 95 / 100) << s.name << ": upper boundary";
    EXPECT_GE(hits[1], judged * 95 / 100) << s.name << ": lower boundary";
}

// The single area is judged from trace 201 because it chooses no layer by itself during the first
// two hundred traces. With two areas the choice starts at once, so trace 0 already counts.
INSTANTIATE_TEST_SUITE_P(Setups, StratafindFollow,
                         ::testing::Values(FollowCase{"two areas", 2, 0}, FollowCase{"one area", 1, 201}),
                         [](const auto& info) { return info.param.areas == 2 ? "TwoAreas" : "OneArea"; });

TEST(StratafindContainer, AreasFollowTheCountAndTakeThePolarity)
{
    GPR_LinesContainer c(true, false);
    ASSERT_EQ(c.areaCount(), 1);
    // The polarity is set while there is one area. The area added below must receive it from the
    // container, which the check of area 1 shows.
    c.setOnlyMax();
    const int tops[2] = {50, 150}, bottoms[2] = {120, 400};
    c.setWorkingAreas(tops, bottoms, 2);
    ASSERT_EQ(c.areaCount(), 2);
    EXPECT_EQ(c.area(1)->onlyMinMax, 1);
    EXPECT_EQ(c.area(1)->areaID, 1);
    EXPECT_EQ(c.area(1)->workingAreaStartY, 150);
    EXPECT_EQ(c.area(0)->nAreas, 2);
    EXPECT_EQ(c.area(1)->xTrace, 0) << "choosing at trace -1 on a new area does nothing";
    // The count decides, not the length of the arrays: just the first pair is used and the second
    // area goes away.
    c.setWorkingAreas(tops, bottoms, 1);
    EXPECT_EQ(c.areaCount(), 1);
    EXPECT_EQ(c.area(0)->nAreas, 1);
}

TEST(StratafindContainer, LookupsWithoutALineLeaveTheOutputs)
{
    GPR_LinesContainer c(true, false);
    const int tops[2] = {20, 100}, bottoms[2] = {90, 180};
    c.setWorkingAreas(tops, bottoms, 2);
    // The 7 and the 42 are markers: if a failed lookup wrote to its outputs, they would be gone.
    std::vector<short> points{7};
    int start = 42;
    // There are two areas, so layer 5 does not exist.
    EXPECT_EQ(c.getLayer(5, points, start), -1);
    EXPECT_EQ(points, std::vector<short>{7});
    EXPECT_EQ(start, 42);
    EXPECT_EQ(c.getLineNearestCursor(3, 50, points, start), -1) << "no trace yet";
    const auto tr = Reflectors(200, {{60, 3000}});
    int user[2] = {-1, -1}, ret[2];
    c.addTraceAndGetLastPointsLayers(tr.data(), 200, user, ret);
    EXPECT_EQ(c.getLineNearestCursor(5, 50, points, start), -1) << "trace 5 was never added";
    // Sample 58 is near the reflector at 60, and trace 0 is the one trace added, so a line is
    // found and its start of 0 replaces the 42.
    EXPECT_GE(c.getLineNearestCursor(0, 58, points, start), 0);
    EXPECT_EQ(start, 0);
}

TEST(StratafindContainer, OneAreaChoosesNothingBeforeTwoHundredTracesButTakesATypedDepth)
{
    GPR_LinesContainer c(true, false);
    c.setOnlyMax();
    const auto tr = Reflectors(200, {{60, 3000}, {130, 2000}});
    int ret[2];
    for (int t = 0; t < 150; ++t) {
        int user[2] = {-1, -1};
        c.addTraceAndGetLastPointsLayers(tr.data(), 200, user, ret);
        ASSERT_EQ(ret[0], -1);
        ASSERT_EQ(ret[1], -1);
    }
    // The second place belongs to layer 1. The typed 128 snaps to the line at 130 even before two
    // hundred traces, while layer 0 remains unset at -1.
    int user[2] = {-1, 128};
    c.addTraceAndGetLastPointsLayers(tr.data(), 200, user, ret);
    EXPECT_EQ(ret[0], -1);
    EXPECT_NEAR(ret[1], 130, 1);
}

TEST(StratafindContainer, OperatorMovesTheLayerBetweenLines)
{
    // One area over three reflectors; the strongest is chosen first.
    GPR_LinesContainer c(true, false);
    c.setOnlyMax();
    // The reflectors at 70, 110 and 150 lie in the first area. The second area has none, but
    // having two areas lets layer 0 be chosen without the wait for two hundred traces.
    const int tops[2] = {40, 200}, bottoms[2] = {190, 250};
    c.setWorkingAreas(tops, bottoms, 2);
    c.setModeLayer(0);
    const auto tr = Reflectors(300, {{70, 4000}, {110, 2500}, {150, 2000}});
    int ret[2] = {-1, -1};
    // Adds one more trace with an operator code for layer 0 and returns its depth. -1 leaves the
    // layer alone, -2 moves it to the next line above, -3 to the next line below, and a positive
    // number is a typed depth.
    auto step = [&](int code) {
        int user[2] = {code, -1};
        c.addTraceAndGetLastPointsLayers(tr.data(), 300, user, ret);
        return ret[0];
    };
    for (int t = 0; t < 20; ++t)
        step(-1);
    // Kept to compare exactly with the next step: a move that finds no line must leave the depth
    // unchanged and not merely close.
    const int strongest = ret[0];
    EXPECT_NEAR(strongest, 70, 1);
    EXPECT_EQ(step(-2), strongest) << "nothing lies above the shallowest line";
    const int below = step(-3);
    EXPECT_NEAR(below, 110, 1);
    EXPECT_NEAR(step(-3), 150, 1);
    EXPECT_NEAR(step(-3), 150, 1) << "nothing lies below the deepest line";
    EXPECT_NEAR(step(-2), 110, 1);
    EXPECT_NEAR(step(72), 70, 1) << "a typed depth takes the nearest line";
    EXPECT_NEAR(step(148), 150, 1);
    // With mode 0 the layer stays on its line although a stronger one exists.
    for (int t = 0; t < 30; ++t)
        step(-1);
    EXPECT_NEAR(ret[0], 150, 1);
    // Mode 1 takes the strongest line again once the layer is chosen anew.
    c.setModeLayer(1);
    // Setting the areas again is what makes the layer be chosen anew; changing the mode alone is
    // not the trigger used here.
    c.setWorkingAreas(tops, bottoms, 2);
    EXPECT_NEAR(step(-1), 70, 1);
}

TEST(StratafindContainer, LayerOneTakenFromLayerZerosLineLeavesLayerZeroEmpty)
{
    GPR_LinesContainer c(true, false);
    c.setOnlyMax();
    const auto tr = Reflectors(200, {{60, 3000}, {130, 2000}});
    int user[2] = {-1, -1}, ret[2];
    for (int t = 0; t < 10; ++t)
        c.addTraceAndGetLastPointsLayers(tr.data(), 200, user, ret);
    std::vector<short> pts;
    int start = -1;
    // Ten traces were added, so trace 9 is the last one and the lines reach it.
    ASSERT_EQ(c.setLayerPosition(0, 9, 60), 1);
    ASSERT_GE(c.getLayer(0, pts, start), 0);
    // A line serves one layer at a time. Giving it to layer 1 takes it from layer 0, whose lookup
    // fails afterwards.
    ASSERT_EQ(c.setLayerPosition(1, 9, 60), 1);
    EXPECT_GE(c.getLayer(1, pts, start), 0);
    EXPECT_NEAR(pts.back(), 60, 1);
    EXPECT_EQ(c.getLayer(0, pts, start), -1);
    EXPECT_EQ(c.setLayerPosition(0, 50, 60), 0) << "no line on a trace not yet added";
}

TEST(StratafindContainer, GivenLayerIsKeptAsACopyWithoutRealTime)
{
    GPR_LinesContainer c(false, false);
    // Three points from trace 10 on cover traces 10 to 12, so the line's end, which is exclusive,
    // is 13.
    c.setLayer(0, {100, 101, 102}, 10);
    std::vector<short> pts;
    int start = -1;
    ASSERT_EQ(c.getLayer(0, pts, start), 0);
    EXPECT_EQ(start, 10);
    EXPECT_EQ(pts, (std::vector<short>{100, 101, 102}));
    // The container's own getLayer copies out the points; the line itself is fetched from the area
    // to see its other fields.
    GPR_Line* line = nullptr;
    c.area(0)->getLayer(0, line);
    EXPECT_EQ(line->end, 13);
    EXPECT_EQ(line->maxMin, 0);
    EXPECT_EQ(line->nambersLayerAuto, (std::vector<short>{-1, 0, 0}));
    c.setLayer(0, {}, 0);
    EXPECT_EQ(c.getLayer(0, pts, start), 0) << "no points change nothing";
    c.clearAllLayer();
    EXPECT_EQ(c.getLayer(0, pts, start), -1);
}

TEST(StratafindContainer, CopiedLayerJoinsTheNearestLineWithoutRepeatingATrace)
{
    GPR_LinesContainer c(false, false);
    c.setOnlyMax();
    const int tops[2] = {20, 150}, bottoms[2] = {140, 190};
    c.setWorkingAreas(tops, bottoms, 2);
    // Spacings 50 and 20: the choice near the layer looks 35 samples around it.
    const auto tr = Reflectors(200, {{60, 3000}, {110, 2000}, {130, 500}});
    int ret[2];
    // The copy grows only when the layer is chosen again, ten traces after
    // its last point: at traces 10, 20 and 30.
    for (int t = 0; t <= 30; ++t) {
        // At trace 20 the operator types 108, which is nearest to the line at 110. This moves the
        // layer while its copy already holds points from the line at 60.
        int user[2] = {t == 20 ? 108 : -1, -1};
        c.addTraceAndGetLastPointsLayers(tr.data(), 200, user, ret);
    }
    std::vector<short> pts;
    int start = -1;
    ASSERT_GE(c.getLayer(0, pts, start), 0);
    EXPECT_EQ(start, 0);
    // Traces 0 to 30 make 31 points. A trace added twice when the copy joins the new line would
    // make it longer.
    ASSERT_EQ(pts.size(), 31u) << "one point per trace, none repeated";
    // The points before the move keep the depth of the old line; the new depth starts at trace 20
    // itself.
    EXPECT_NEAR(pts[19], 60, 1);
    EXPECT_NEAR(pts[20], 110, 1);
    EXPECT_NEAR(pts[30], 110, 1);
    EXPECT_NEAR(ret[0], 110, 1);
}

TEST(StratafindContainer, ChoosingAgainFollowsTheWholeHistory)
{
    GPR_LinesContainer c(true, false);
    c.setOnlyMax();
    const int tops[2] = {20, 150}, bottoms[2] = {140, 190};
    c.setWorkingAreas(tops, bottoms, 2);
    const auto tr = Reflectors(200, {{60, 3000}, {110, 2000}, {170, 2500}});
    int user[2] = {-1, -1}, ret[2];
    for (int t = 0; t < 30; ++t)
        c.addTraceAndGetLastPointsLayers(tr.data(), 200, user, ret);
    // Moves layer 0 by hand to the weaker line at 110, so that the automatic choice has something
    // to undo.
    c.setLayerPosition(0, 29, 110);
    c.chooseLayerAuto();
    std::vector<short> pts;
    int start = -1;
    ASSERT_GE(c.getLayer(0, pts, start), 0);
    EXPECT_NEAR(pts.back(), 60, 1) << "the strongest line is taken again";
    ASSERT_GE(c.getLayer(1, pts, start), 0);
    EXPECT_NEAR(pts.back(), 170, 1);
}

TEST(StratafindContainer, DebugLogsRecordTheCallsAndTheSteps)
{
    namespace fs = std::filesystem;
    const fs::path old = fs::current_path();
    // The logs are written to the current directory, so it is changed before the container is
    // constructed and put back afterwards.
    fs::current_path(dlv::test::TestDir());
    {
        // The inner block ends the container's life before the logs are read; otherwise the
        // destructor's entry could not be there yet.
        GPR_LinesContainer c(true, true);
        const auto tr = Reflectors(100, {{40, 3000}});
        int user[2] = {-1, -1}, ret[2];
        c.addTraceAndGetLastPointsLayers(tr.data(), 100, user, ret);
    }
    fs::current_path(old);
    const std::string log = dlv::test::ReadBytes(dlv::test::TestPath("StratafindLog.txt"));
    for (const char* text : {"GPR_LinesContainer constructor", "GPR_LinesContainer START addTraceAndGetLastPointsLayers",
                             "GPR_LinesContainer END addTraceAndGetLastPointsLayers OK", "GPR_LinesContainer DESTRUCTOR"})
        EXPECT_NE(log.find(text), std::string::npos) << text;
    const std::string area = dlv::test::ReadBytes(dlv::test::TestPath("StratafindLogArea0.txt"));
    // The last text ties the log to the data, since the single reflector lies at sample 40.
    for (const char* text : {"traceToEnhancementTrace ok", "traceToBlureTrace ok", "trMaxMinAddToLine ok", " y=40"})
        EXPECT_NE(area.find(text), std::string::npos) << text;
}
