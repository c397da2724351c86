// Conditioning, extremes and line tracking inside one working area.
#include "SyntheticRoad.h"
#include "WorkingArea.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

using namespace stratafind_test;

namespace {

// A trace of zeros with narrow peaks (value, at sample).
std::vector<short> Peaks(int n, std::initializer_list<std::pair<int, int>> peaks)
{
    // Neighbours get half the peak's value, so a peak of 3000 has 1500 on each side. Peaks are
    // written in the order given, and a later one overwrites an earlier one where they touch. A
    // peak's position must lie within the trace.
    std::vector<short> t(n, 0);
    for (auto [at, v] : peaks) {
        t[at] = static_cast<short>(v);
        if (at > 0)
            t[at - 1] = static_cast<short>(v / 2);
        if (at + 1 < n)
            t[at + 1] = static_cast<short>(v / 2);
    }
    return t;
}

std::vector<signed char> Flags(int w, const std::vector<short>& v)
{
    // One flag per sample: 1 for a maximum, -1 for a minimum and 0 for neither.
    std::vector<signed char> f(v.size());
    WorkingArea::getLocalMaximumMinimum(w, v.data(), static_cast<int>(v.size()), f.data());
    return f;
}

// Returns the first line that covers trace x and passes within the tolerance of depth y, or
// nullptr. The range is tested before coordAt, so the depth is asked only for a trace the line
// has; end is one past its last trace.
GPR_Line* LineThrough(const std::vector<GPR_Line*>& lines, int x, int y, int tolerance = 1)
{
    for (GPR_Line* l : lines)
        if (l->start <= x && x < l->end && std::abs(l->coordAt(x) - y) <= tolerance)
            return l;
    return nullptr;
}

} // namespace

TEST(StratafindExtremes, WindowVotesMarkMaximaAndMinima)
{
    std::vector<short> v(40, 0);
    v[10] = 500;
    v[20] = -500;
    v[30] = 32766; // clipped high: a maximum
    const auto f = Flags(8, v);
    EXPECT_EQ(f[10], 1);
    EXPECT_EQ(f[20], -1);
    EXPECT_EQ(f[30], 1);
    // Just the three set samples are flagged, so the flat stretches of zeros between them yield
    // neither maxima nor minima.
    EXPECT_EQ(std::count_if(f.begin(), f.end(), [](signed char c) { return c != 0; }), 3);
    // The searches start from the clip values: a trace clipped high has no
    // minimum there, one clipped low no maximum.
    const std::vector<short> high(30, 32766), low(30, -32766);
    for (signed char c : Flags(8, high))
        EXPECT_NE(c, -1);
    for (signed char c : Flags(8, low))
        EXPECT_NE(c, 1);
    // Sample 0 never gets a vote, however strong.
    std::vector<short> edge(20, 0);
    edge[0] = 9000;
    EXPECT_EQ(Flags(8, edge)[0], 0);
    // An empty window width flags nothing.
    const auto none = Flags(0, v);
    EXPECT_EQ(std::count(none.begin(), none.end(), 0), 40);
}

TEST(StratafindExtremes, MeanSpacingOfMaxima)
{
    std::vector<short> d(60);
    std::vector<signed char> f(60, 0);
    // With fewer than two maxima there is no spacing to measure, and 15 is the value used in its
    // place.
    EXPECT_EQ(WorkingArea::getDistanceBetweenMaxMin(f.data(), 60, d.data()), 15) << "no maxima";
    f[20] = 1;
    EXPECT_EQ(WorkingArea::getDistanceBetweenMaxMin(f.data(), 60, d.data()), 15) << "one maximum";
    f[30] = 1;
    f[51] = 1;
    f[40] = -1; // minima do not count
    EXPECT_EQ(WorkingArea::getDistanceBetweenMaxMin(f.data(), 60, d.data()), 15); // (10 + 21) / 2
    // The second output holds, at each maximum, its distance from the one before: 51 - 30 = 21.
    // The mean of 10 and 21 is 15.5, cut to 15.
    EXPECT_EQ(d[51], 21);
}

TEST(StratafindExtremes, TwoMainLayersRankedByDepth)
{
    const int n = 300;
    std::vector<short> v(n, 0);
    std::vector<signed char> f(n, 0);
    // Three maxima: the two strong shallow ones are the main layers.
    v[40] = 3000, f[40] = 1;
    v[120] = 2500, f[120] = 1;
    v[250] = 200, f[250] = 1;
    v[60] = -4000, f[60] = -1;
    std::vector<WorkingArea::MainMark> m(n);
    // Strength decides which two maxima are taken, 3000 and 2500 over 200. Depth then ranks them,
    // with 0 for the shallower. Minima are ranked apart from the maxima.
    WorkingArea::getOnly2MainLayersForTrace(v.data(), f.data(), n, m.data());
    EXPECT_EQ(m[40].sign, 1);
    EXPECT_EQ(m[40].rank, 0);
    EXPECT_EQ(m[120].sign, 1);
    EXPECT_EQ(m[120].rank, 1);
    EXPECT_EQ(m[250].sign, 0) << "a third maximum is no main layer";
    EXPECT_EQ(m[60].sign, -1) << "a lone minimum is the shallower of its sign";
    EXPECT_EQ(m[60].rank, 0);
}

TEST(StratafindTracking, FirstTraceStartsLinesAndSetsTheSpacing)
{
    WorkingArea a(0, true, false);
    // Maxima 15 samples apart from sample 30 on.
    std::vector<short> t(200, 0);
    // The peaks run from 30 to 180, which makes eleven; the check below asks for at least ten
    // lines.
    for (int y = 30; y < 190; y += 15)
        t[y] = 2000;
    a.addTrace(t.data(), 200);
    // xTrace counts the traces added, so it is also the number that the next trace will get.
    EXPECT_EQ(a.xTrace, 1);
    EXPECT_FLOAT_EQ(a.meanDistance, 15);
    EXPECT_GE(a.linesMax.size(), 10u);
    for (GPR_Line* l : a.linesMax) {
        EXPECT_EQ(l->start, 0);
        EXPECT_EQ(l->length, 1);
    }
}

TEST(StratafindTracking, LinesStayInsideTheWindow)
{
    const RoadProfile p = MakeRoadProfile(60);
    WorkingArea a(0, true, false);
    a.setWorkingArea(100, 300, 0, 1);
    for (const auto& tr : p.traces)
        a.addTrace(ToShorts(tr).data(), p.samples);
    ASSERT_FALSE(a.linesMax.empty());
    // Makes sure that the lower boundary is being followed within the window, so the limits below
    // are tested on a real line.
    ASSERT_TRUE(LineThrough(a.linesMax, 59, static_cast<int>(std::lround(p.depth2[59]))));
    for (const auto* list : {&a.linesMax, &a.linesMin})
        for (const GPR_Line* l : *list)
            for (short y : l->coordPoints) {
                // Both limits are exclusive: a point on sample 100 or 300 itself would fail.
                EXPECT_GT(y, 100);
                EXPECT_LT(y, 300);
            }
}

TEST(StratafindTracking, LongLineBridgesEighteenTracesThenStops)
{
    WorkingArea a(0, true, false);
    const auto strong = Peaks(200, {{120, 3000}});
    const std::vector<short> silent(200, 0);
    // Sixty traces make the line long enough to be bridged; compare the thirty of the next test,
    // which are not.
    for (int t = 0; t < 60; ++t)
        a.addTrace(strong.data(), 200);
    GPR_Line* line = LineThrough(a.linesMax, 59, 120);
    ASSERT_TRUE(line);
    for (int t = 0; t < 40; ++t)
        a.addTrace(silent.data(), 200);
    // The blur history still shows the peak on the first silent traces; after
    // that the line repeats its depth 18 times and stops growing.
    EXPECT_EQ(line->end - line->realEnd, 18);
    EXPECT_LT(line->end, a.xTrace);
    // The bridge repeats the last measured depth and does not extrapolate.
    EXPECT_EQ(line->lastPoint(), line->coordAt(line->realEnd - 1));
    // Bridged traces carry the mark -1, which tells them from measured ones in the line's own
    // records.
    for (int t = line->realEnd; t < line->end; ++t)
        EXPECT_EQ(line->nambersLayerAuto[t - line->start], -1);
}

TEST(StratafindTracking, ShortLineIsNotBridged)
{
    WorkingArea a(0, true, false);
    const auto strong = Peaks(200, {{120, 3000}});
    const std::vector<short> silent(200, 0);
    for (int t = 0; t < 30; ++t)
        a.addTrace(strong.data(), 200);
    GPR_Line* line = LineThrough(a.linesMax, 29, 120);
    ASSERT_TRUE(line);
    for (int t = 0; t < 20; ++t)
        a.addTrace(silent.data(), 200);
    // With no bridge the line ends at its last measured point, although twenty silent traces
    // follow.
    EXPECT_EQ(line->end, line->realEnd);
}

TEST(StratafindTracking, PerTraceCallTrimsAndDeletesButTrackingAloneDoesNot)
{
    const auto strong = Peaks(200, {{120, 3000}});
    const auto early = Peaks(200, {{60, 3000}, {120, 3000}});
    int user[2] = {-1, -1}, ret[2];

    // Both areas get the same traces, so differences in their lines come from the call used.
    WorkingArea live(0, true, false);
    WorkingArea plain(0, true, false);
    for (int t = 0; t < 1500; ++t) {
        const auto& tr = t < 100 ? early : strong;
        live.addTraceAndGetLastPointsLayers(tr.data(), 200, user, ret);
        plain.addTrace(tr.data(), 200);
    }
    GPR_Line* kept = LineThrough(live.linesMax, 1499, 120);
    ASSERT_TRUE(kept);
    // The per-trace call keeps the newest 1000 points and cuts the line from its front, so the
    // start moves to 1499 - 999 = 500.
    EXPECT_EQ(kept->length, 1000);
    EXPECT_EQ(kept->start, 1499 - 999);
    EXPECT_FALSE(LineThrough(live.linesMax, 90, 60)) << "a line that ended 1400 traces ago is deleted";

    GPR_Line* whole = LineThrough(plain.linesMax, 1499, 120);
    ASSERT_TRUE(whole);
    // Tracking alone keeps the points from trace 0 on, and the line at 60 that ended early is
    // still listed as well.
    EXPECT_EQ(whole->length, 1500);
    EXPECT_TRUE(LineThrough(plain.linesMax, 90, 60));
}

TEST(StratafindTracking, TracesOfAnotherLengthAreAnIndexFault)
{
    WorkingArea a(0, true, false);
    const std::vector<short> t(100, 0), other(90, 0);
    a.addTrace(t.data(), 100);
    // The first trace fixes the length at 100; another length is refused by an exception even when
    // it is shorter.
    EXPECT_THROW(a.addTrace(other.data(), 90), std::out_of_range);
    EXPECT_THROW(a.addTrace(t.data(), 1), std::out_of_range);
    // The refused traces are not counted, so the numbering goes on as if they had not been sent.
    EXPECT_EQ(a.xTrace, 1);
}
