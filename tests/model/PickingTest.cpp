// Layer picking searches on hand-built traces.
#include "F4Profile.h"

#include "FilterFixture.h"
#include "TestEnv.h"

#include <vector>

using namespace dlv;
using dlv::test::MakeProfile;
using dlv::test::Rows;

namespace {

class Picking : public ::testing::TestWithParam<bool> {
protected:
    bool inFile() const { return GetParam(); }
    std::unique_ptr<CF4Profile> Make(const Rows& rows) { return dlv::test::MakeProfile(rows, inFile()); }
};

// Positive above the boundary b(t) = 40 + 3t, negative from it on.
float Step(int t, int i) { return i < 40 + 3 * t ? 500.0f : -500.0f; }

} // namespace

INSTANTIATE_TEST_SUITE_P(Storage, Picking, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "File" : "Memory"; });

TEST_P(Picking, NearestExtremaClimbToTheirPeak) {
    struct Case {
        std::vector<float> trace;
        int start, max, min;
    };
    const Case cases[] = {
        {{0, 1, 2, 3, 2, 1}, 1, 3, -1},
        {{0, 1, 2, 3, 2, 1}, 0, 3, -1},               // clamped to 1
        {{5, 5, 5, 5, 5, 5}, 2, -1, -1},              // flat
        {{0, 1, 4, 4, 4, 4, 4, 1, 0}, 3, 4, -1},      // the middle of a plateau
        {{0, 1, 2, 3, 4, 5}, 2, -1, -1},              // runs off the end
        {{1, 0, 2, 6, 2, 0, -4, -1, 0}, 1, 3, 1},     // from a trough towards the higher side
        {{9, -2, 0, -5, -1, 2, 7, 1, 0}, 4, 6, 3},
    };
    for (const Case& c : cases) {
        auto p = Make({c.trace});
        EXPECT_EQ(p->FindNearestMaximum(0, c.start), c.max) << c.trace.size() << " from " << c.start;
        EXPECT_EQ(p->FindNearestMinimum(0, c.start), c.min) << c.trace.size() << " from " << c.start;
    }
}

TEST_P(Picking, ZeroCrossingWithAndWithoutADirection) {
    //                       0  1  2  3  4   5   6   7   8  9 10 11 12 13 14 15
    auto p = Make({{3, 3, 3, 2, 1, -1, -2, -2, -1, 1, 2, 2, 2, 2, 2, 2}});
    struct Case {
        int start, dir, result, dirOut;
    };
    const Case cases[] = {
        {4, 0, 5, -1},  // the next sample is negative: falling
        {3, 0, 5, -1},
        {7, 0, 9, 1},   // nearest change after a trough: rising
        {7, 1, 8, 1},   // rising given: one back towards the start
        {7, -1, 5, -1}, // falling given: searched before the start
        {2, -1, 4, -1}, // falling from a positive sample: after the start
        {13, 0, -1, 0}, // only the end of the trace
    };
    for (const Case& c : cases) {
        int dir = c.dir;
        EXPECT_EQ(p->FindNearestZeroCrossing(0, c.start, &dir), c.result) << c.start << " " << c.dir;
        if (c.result >= 0) {
            EXPECT_EQ(dir, c.dirOut) << c.start << " " << c.dir;
        }
    }
    EXPECT_EQ(p->FindNearestZeroCrossing(0, 4, nullptr), 5);
    auto z = Make({{1, 1, 0, -1, -1}});
    EXPECT_EQ(z->FindNearestZeroCrossing(0, 2, nullptr), 2);
}

TEST_P(Picking, ExtremumNearAndLobes) {
    //                      0  1  2  3  4  5   6   7  8  9 10
    auto p = Make({{0, 2, 9, 1, 3, 5, -1, -6, -2, 4, 8}});
    EXPECT_EQ(p->FindExtremumNear(0, 5, 2, 1), 5);  // 3..6: 9 lies outside
    EXPECT_EQ(p->FindExtremumNear(0, 4, 10, 1), 2); // from 0
    EXPECT_EQ(p->FindExtremumNear(0, 6, 3, 2), 7);
    EXPECT_EQ(p->FindExtremumNear(0, 2, 2, 2), 0);  // no trough
    EXPECT_EQ(p->FindExtremumNear(0, 4, 2, 3), 0);
    // The lobe of the start (1..5) only: 8 belongs to another lobe.
    EXPECT_EQ(p->FindLobeExtremum(0, 4, 10, 1, true), 2);
    EXPECT_EQ(p->FindLobeExtremum(0, 4, 1, 1, true), 4); // within 3..4
    EXPECT_EQ(p->FindLobeExtremum(0, 8, 5, 2, true), 7);
}

TEST_P(Picking, LobeEdgeFollowsTheNeighbourTrace) {
    Rows rows = {
        {-1, -1, -1, -1, -1, 1, 1, -1, -1, -1, -1, -1},
        {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
    };
    auto p = Make(rows);
    // Forward the first sample positive in both; nothing before the start.
    EXPECT_EQ(p->FindLobeEdge(0, 2, 8, 1, true), 5);
    // With a negative start the lobe search hands over to the edge.
    EXPECT_EQ(p->FindLobeExtremum(0, 2, 8, 1, true), 5);
    rows[0][1] = 1; // now one sample before the start is nearer
    auto q = Make(rows);
    EXPECT_EQ(q->FindLobeEdge(0, 2, 8, 1, true), 1);
    // The neighbour turning negative ends the forward search.
    rows[0][1] = -1;
    rows[1][3] = -1;
    auto r = Make(rows);
    EXPECT_EQ(r->FindLobeEdge(0, 2, 8, 1, true), 0);
    // The previous trace is the neighbour without next.
    EXPECT_EQ(r->FindLobeEdge(1, 5, 8, 1, false), 6);
}

TEST_P(Picking, NeighbourExtremumInTheOwnLobeOrNearbyTraces) {
    // A negative start picks troughs: the trough of its own lobe, not the crest.
    auto p = Make({{0, 0, 900, 0, -3, -8, -2, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}});
    int t = -1, s = -1;
    ASSERT_TRUE(p->FindNeighbourExtremum(0, 4, &t, &s, 5, 0, false));
    EXPECT_EQ(t, 0);
    EXPECT_EQ(s, 5);

    // From a zero sample: crests of the traces ahead, the highest wins.
    Rows rows(4, std::vector<float>(20, 0.0f));
    rows[1][10] = 500;
    rows[2][12] = 900;
    rows[3][9] = 700;
    auto q = Make(rows);
    ASSERT_TRUE(q->FindNeighbourExtremum(0, 10, &t, &s, 4, 0, false));
    EXPECT_EQ(t, 2);
    EXPECT_EQ(s, 12);
    // Troughs look only half as far ahead. The trace before keeps the lobe
    // edge search from answering.
    rows = Rows(5, std::vector<float>(20, 0.0f));
    rows[0] = std::vector<float>(20, 100.0f);
    rows[4][10] = -700;
    auto r = Make(rows);
    EXPECT_FALSE(r->FindNeighbourExtremum(1, 10, &t, &s, 4, 2, false));
    ASSERT_TRUE(r->FindNeighbourExtremum(1, 10, &t, &s, 6, 2, false));
    EXPECT_EQ(t, 4);
    EXPECT_EQ(s, 10);
}

TEST_P(Picking, TrackLayerFollowsADippingBoundary) {
    const int traces = 12;
    auto p = MakeProfile(traces, 128, Step, inFile());
    // Forward: each trace's first sample below the boundary.
    int sample = 40;
    for (int t = 1; t < traces; ++t) {
        sample = p->TrackLayer(&t, sample, 10, false);
        ASSERT_EQ(sample, 40 + 3 * t) << "trace " << t;
    }
    // Back: the last sample above it.
    for (int t = traces - 2; t >= 0; --t) {
        sample = p->TrackLayer(&t, sample, 10, true);
        ASSERT_EQ(sample, 40 + 3 * t - 1) << "trace " << t;
    }
}

TEST_P(Picking, TrackLayerSpreadsAGapOverTheTracesBetween) {
    // Traces 4 and 5 have no boundary nearby: trace 6 gives it, spread
    // over two traces from the start.
    auto gap = [](int t, int i) { return t == 4 || t == 5 ? 500.0f : Step(t, i); };
    auto p = MakeProfile(10, 128, gap, inFile());
    int t = 4;
    EXPECT_EQ(p->TrackLayer(&t, 49, 10, false), 49 + (58 - 49) / 2);
    // The same gap tracked backwards moves the same way.
    auto back = [](int t, int i) { return t == 3 || t == 2 ? -500.0f : Step(t, i); };
    auto q = MakeProfile(10, 128, back, inFile());
    t = 3;
    EXPECT_EQ(q->TrackLayer(&t, 50, 10, true), 50 + (42 - 50) / 2);
    // Nothing of the other class within reach.
    auto flat = MakeProfile(3, 64, [](int, int) { return 500.0f; }, inFile());
    t = 0;
    EXPECT_EQ(flat->TrackLayer(&t, 30, 10, false), -1);
}
