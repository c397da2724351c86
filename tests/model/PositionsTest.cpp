/*
 * Tests how trace headers get their positions, coordinates, heights and times, by interpolation,
 * by scaling or from a GPS track. The profiles are bare: headers are filled in directly, without
 * sample storage, and read back after the call. GPS curves are straight lines, so expected values
 * follow from a rate times the seconds since kT0. Positions and coordinates are whole millimetres,
 * and many expected numbers depend on fractions being cut off, not rounded. The last tests cover
 * GpsImportData, which builds such curves from track points, fills gaps in them and reads the
 * antenna offsets.
 */
#include "F4Profile.h"

#include "CubicSpline.h"
#include "GpsImportData.h"
#include "TestEnv.h"

#include <climits>
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

using namespace dlv;

namespace {

constexpr double kMmPerMinute = 1853280.7751122655; // a minute of latitude on a sphere of 6371 km
constexpr FileTime kT0 = 133500000000000000LL;
// Header times count these ticks while curves count tenths of a millisecond, so one curve unit is
// 1000 ticks.
constexpr int64_t kSecond = 10000000;                // FILETIME ticks
constexpr double kCurveSecond = 10000;               // curve units (0.1 ms)

// Trace count and header array are set together, since the methods under test rely on both. No
// samples are allocated, so only methods that work on headers may be called on the result.
std::unique_ptr<CF4Profile> MakeProfile(int n) {
    auto p = std::make_unique<CF4Profile>(false);
    p->m_header.nTraces = n;
    p->m_pTraceHeaders.assign(size_t(n), F4TraceHeader{});
    return p;
}

std::unique_ptr<CF4Profile> WithPositions(const std::vector<int>& pos) {
    auto p = MakeProfile(int(pos.size()));
    for (size_t k = 0; k < pos.size(); ++k)
        p->m_pTraceHeaders[k].nPosition = pos[k];
    return p;
}

std::vector<int> Positions(const CF4Profile& p) {
    std::vector<int> r;
    for (const auto& h : p.m_pTraceHeaders)
        r.push_back(h.nPosition);
    return r;
}

// value0 + perSecond x seconds over 0..20 s of curve time.
CCubicSpline Line(double value0, double perSecond) {
    std::vector<double> t, v;
    for (int i = 0; i <= 20; ++i) {
        t.push_back(i * kCurveSecond);
        v.push_back(value0 + perSecond * i);
    }
    // The knots lie on a straight line, so the spline follows that line between them as well, and
    // a test can work out a value at any time within the 20 s by hand.
    CCubicSpline s;
    s.Build(int(t.size()), t.data(), v.data());
    return s;
}

// Rounds to the nearest tick because products such as 59.01 * 10000000 need not be exact in a
// double, and cutting off could lose a tick.
void SetTimes(CF4Profile& p, const std::vector<double>& seconds) {
    for (size_t k = 0; k < seconds.size(); ++k)
        p.m_pTraceHeaders[k].ftTime = Split(kT0 + int64_t(std::llround(seconds[k] * kSecond)));
}

} // namespace

// A position of 0 counts as missing, except at the first trace, which anchors the row. Gaps
// between known positions are divided evenly and ignore nStepX: 35 to 40 over two traces gives
// 37.5, stored as 37. Only traces after the last known position advance by nStepX, which may be
// negative.
TEST(Positions, InterpolateFillsMissingPositions) {
    struct Case {
        std::vector<int> in;
        int step;
        std::vector<int> out;
    } cases[] = {
        {{0, 0, 100, 0, 0}, 10, {0, 50, 100, 110, 120}},
        {{5, 0, 0, 35, 0, 40}, 3, {5, 15, 25, 35, 37, 40}},
        {{7, 0, 0}, -2, {7, 5, 3}},
        {{0, 0, 0}, 4, {0, 4, 8}},
    };
    for (const Case& c : cases) {
        auto p = WithPositions(c.in);
        p->m_header.nStepX = c.step;
        EXPECT_TRUE(p->InterpolatePositions());
        EXPECT_EQ(Positions(*p), c.out);
    }
    EXPECT_FALSE(WithPositions({0})->InterpolatePositions());
}

TEST(Positions, ClearPositionsAndCoordinates) {
    auto p = WithPositions({3, 4});
    p->m_pTraceHeaders[1].nX = 5;
    p->m_pTraceHeaders[1].nY = 6;
    p->m_pTraceHeaders[1].nHeight = 7;
    EXPECT_TRUE(p->ClearCoordinates());
    EXPECT_TRUE(p->ClearPositions());
    EXPECT_EQ(Positions(*p), (std::vector<int>{0, 0}));
    // The OR of the three fields is 0 only if each of them is 0.
    EXPECT_EQ(p->m_pTraceHeaders[1].nX | p->m_pTraceHeaders[1].nY | p->m_pTraceHeaders[1].nHeight, 0);
    EXPECT_FALSE(MakeProfile(0)->ClearPositions());
}

// Traces whose coordinates are all 0 count as unknown. Trace 1 lies halfway between traces 0 and
// 2, so its height is (30 - 10) / 2 = 10. Beyond trace 2 the last slope continues, here -20 in
// height per 100 mm: -30, then -50.
TEST(Positions, LinearCoordinatesInterpolateAndExtrapolateByPosition) {
    auto p = WithPositions({0, 100, 200, 300, 400});
    auto& h = p->m_pTraceHeaders;
    h[0].nX = 10, h[0].nY = 20, h[0].nHeight = 30;
    h[2].nX = 30, h[2].nY = 40, h[2].nHeight = -10;
    ASSERT_TRUE(p->InterpolateCoordinates(1));
    const int expect[5][3] = {{10, 20, 30}, {20, 30, 10}, {30, 40, -10}, {40, 50, -30}, {50, 60, -50}};
    for (int k = 0; k < 5; ++k) {
        EXPECT_EQ(h[k].nX, expect[k][0]) << k;
        EXPECT_EQ(h[k].nY, expect[k][1]) << k;
        EXPECT_EQ(h[k].nHeight, expect[k][2]) << k;
    }
    // Of the modes used here, 1 is linear and 3 the spline; 2 is refused.
    EXPECT_FALSE(p->InterpolateCoordinates(2));
    EXPECT_FALSE(WithPositions({0})->InterpolateCoordinates(1));
}

TEST(Positions, LinearCoordinatesFailWhenTheLastIntervalHasNoLength) {
    auto p = WithPositions({0, 100, 100, 200});
    auto& h = p->m_pTraceHeaders;
    h[0].nX = 10;
    h[1].nX = 20, h[1].nY = 5;
    h[2].nX = 50, h[2].nY = 9; // same position as trace 1: takes its values
    // Traces 1 and 2 share position 100, so there is no slope to carry on to trace 3. Failure does
    // not undo earlier work: trace 2 has already been overwritten when the call returns false.
    EXPECT_FALSE(p->InterpolateCoordinates(1));
    EXPECT_EQ(h[2].nX, 20);
    EXPECT_EQ(h[2].nY, 5);
    EXPECT_EQ(h[3].nX, 0); // nothing beyond the last known trace
}

// Heights 10, 20, 10 at 0, 100, 200 mm scale the natural spline through
// (0,0), (1,1), (2,0), which is -x^3/2 + 3x/2 on [0, 1]: 0.6875 at x = 0.5.
TEST(Positions, SplineCoordinatesFollowTheNaturalSpline) {
    auto p = WithPositions({0, 50, 100, 150, 200});
    auto& h = p->m_pTraceHeaders;
    // Heights reach the spline as 10 + 10 * 0.6875 = 16.875 at 50 mm, and by symmetry at 150 mm
    // too.
    h[0].nHeight = 10, h[2].nHeight = 20, h[4].nHeight = 10;
    h[1].nX = 7, h[3].nX = 9; // two points only: x stays
    // X, y and height are treated separately, and a component needs three known values. The call
    // succeeds because the heights have them, although x has only two.
    ASSERT_TRUE(p->InterpolateCoordinates(3));
    EXPECT_EQ(h[1].nHeight, 16); // 16.875 truncated
    EXPECT_EQ(h[3].nHeight, 16);
    EXPECT_EQ(h[2].nHeight, 20);
    EXPECT_EQ(h[0].nX, 0);
    EXPECT_EQ(h[1].nX, 7);

    // Three traces, but only two known y values and nothing else, so no component can be
    // interpolated and the call fails.
    auto few = WithPositions({0, 50, 100});
    few->m_pTraceHeaders[0].nY = 1;
    few->m_pTraceHeaders[1].nY = 2;
    EXPECT_FALSE(few->InterpolateCoordinates(3));
}

TEST(Positions, SplineCoordinatesSkipRepeatedPositions) {
    auto p = WithPositions({0, 100, 100, 200, 150});
    auto& h = p->m_pTraceHeaders;
    // Only traces that move forward become knots. Trace 2 repeats position 100 and trace 4 steps
    // back from 200 to 150, so their heights 30 and 99 are dropped and replaced by the spline's
    // values.
    h[0].nHeight = 10, h[1].nHeight = 20, h[2].nHeight = 30, h[3].nHeight = 10, h[4].nHeight = 99;
    ASSERT_TRUE(p->InterpolateCoordinates(3));
    // The spline runs through (0,10), (100,20), (200,10) only.
    EXPECT_EQ(h[1].nHeight, 20);
    EXPECT_EQ(h[2].nHeight, 20);
    EXPECT_EQ(h[4].nHeight, 16);
}

TEST(Positions, NormalizeShiftsToZeroAndReturnsTheSpan) {
    auto p = WithPositions({50, 20, 80});
    // Without the shift the result is 80, not the span of 60, and the positions stay as they are.
    EXPECT_EQ(p->NormalizePositions(false), 80);
    EXPECT_EQ(Positions(*p), (std::vector<int>{50, 20, 80}));
    EXPECT_EQ(p->NormalizePositions(true), 60);
    EXPECT_EQ(Positions(*p), (std::vector<int>{30, 0, 60}));

    // With this flag the positions are left alone and the result is 0, which a caller must not
    // take for a measured span.
    p->m_header.dwFlags |= F4F_KEEP_POSITIONS;
    EXPECT_EQ(p->NormalizePositions(true), 0);
    EXPECT_EQ(Positions(*p), (std::vector<int>{30, 0, 60}));

    std::vector<int> many(3000);
    for (int k = 0; k < 3000; ++k)
        many[k] = 1000 + k;
    auto big = WithPositions(many); // the parallel path
    EXPECT_EQ(big->NormalizePositions(true), 2999);
    EXPECT_EQ(big->m_pTraceHeaders[0].nPosition, 0);
    EXPECT_EQ(big->m_pTraceHeaders[2999].nPosition, 2999);
}

// The span of 200 is stretched to 1000, a factor of 5. Positions are first shifted to start at 0,
// (200 - 100) * 5 = 500, whereas nX and nY are multiplied by the same factor without a shift.
TEST(Positions, CorrectHorizontalScaleStretchesToTheLength) {
    auto p = WithPositions({100, 200, 300});
    for (int k = 0; k < 3; ++k)
        p->m_pTraceHeaders[k].nX = 50 * k, p->m_pTraceHeaders[k].nY = -20 * k;
    p->CorrectHorizontalScale(1000);
    EXPECT_EQ(Positions(*p), (std::vector<int>{0, 500, 1000}));
    EXPECT_EQ(p->m_pTraceHeaders[2].nX, 500);
    EXPECT_EQ(p->m_pTraceHeaders[2].nY, -200);

    auto keep = WithPositions({100, 200, 300});
    // Under this flag the requested length is ignored and positions are rebuilt from nStepX: 0, 7,
    // 14.
    keep->m_header.dwFlags |= F4F_KEEP_POSITIONS;
    keep->m_header.nStepX = 7;
    keep->CorrectHorizontalScale(1000);
    EXPECT_EQ(Positions(*keep), (std::vector<int>{0, 7, 14}));
}

// The search starts at hint[0] if that is not negative, else at hint[1], else at the cached trace,
// else at trace 0. It runs backward if the start lies beyond the target. In the rows starting at
// 30 the positions drop midway: from trace 3 towards 35 it passes 20, wraps to 30 at trace 0 and
// stops there, because 40 would be too far.
TEST(Positions, FindTraceByPositionSearchesFromTheHint) {
    struct Case {
        std::vector<int> pos;
        int target, hint0, hint1, cached, expect;
    } cases[] = {
        {{0, 10, 20, 30, 40}, 20, -1, -1, -1, 2},  // from trace 0, exact
        {{0, 10, 20, 30, 40}, 25, -1, -1, -1, 2},  // the trace before
        {{0, 10, 20, 30, 40}, 45, -1, -1, -1, 4},  // beyond the end: last trace
        {{0, 10, 20, 30, 40}, 30, 4, -1, -1, 3},   // backward from hint[0]
        {{0, 10, 20, 30, 40}, 15, -1, 4, -1, 1},   // backward from hint[1]
        {{0, 10, 20, 30, 40}, 40, 4, 0, -1, 4},    // start itself
        {{0, 10, 20, 30, 40}, -5, 2, -1, -1, 0},   // nothing fits
        {{0, 10, 20, 30, 40}, 20, -1, -1, 3, 2},   // from the current trace
        {{30, 40, 0, 10, 20}, 35, 3, -1, -1, 0},   // forward wraps to trace 0
        {{30, 40, 0, 10, 20}, 5, 1, -1, -1, 2},    // backward finds trace 2
        {{30, 40, 0, 10, 20}, 50, 2, -1, -1, 4},   // nothing reaches it: last trace
    };
    for (const Case& c : cases) {
        auto p = WithPositions(c.pos);
        p->m_nCachedTrace = c.cached;
        int hint[2] = {c.hint0, c.hint1};
        EXPECT_EQ(p->FindTraceByPosition(c.target, hint), c.expect) << "target " << c.target << " hint " << c.hint0;
    }
    EXPECT_EQ(WithPositions({0, 10, 20})->FindTraceByPosition(10), 1);
}

TEST(Positions, LatLonUsesTheSphericalConstants) {
    auto p = MakeProfile(2);
    // Reference latitude and longitude are held in minutes, while GetTraceLatLon returns degrees.
    p->m_header.dRefLatitude = 3600;  // 60 degrees
    p->m_header.dRefLongitude = 1800; // 30 degrees
    p->m_pTraceHeaders[1].nY = 1853281; // one minute north
    p->m_pTraceHeaders[1].nX = 926640;  // one minute east at cos 60 = 1/2
    double lat = -1, lon = -1;
    // Without F4F_GEOREF the call fails and leaves both outputs untouched, which the starting
    // value of -1 shows.
    EXPECT_FALSE(p->GetTraceLatLon(1, &lat, &lon));
    EXPECT_EQ(lat, -1);
    EXPECT_EQ(lon, -1);

    p->m_header.dwFlags |= F4F_GEOREF;
    ASSERT_TRUE(p->GetTraceLatLon(99, &lat, &lon)); // clamped to the last trace
    EXPECT_NEAR(lat, 60 + 1853281 / (kMmPerMinute * 60), 1e-12);
    // A minute of longitude shrinks with the cosine of the latitude, 0.5 at 60 degrees, so about
    // 926640 mm east make one minute.
    EXPECT_NEAR(lon, 30 + 926640 / (0.5 * kMmPerMinute * 60), 1e-12);
    EXPECT_NEAR(lat, 60 + 1.0 / 60, 1e-8);
    EXPECT_NEAR(lon, 30 + 1.0 / 60, 1e-8);
    ASSERT_TRUE(p->GetTraceLatLon(-3, &lat, &lon));
    EXPECT_DOUBLE_EQ(lat, 60);
}

TEST(Positions, HeightRange) {
    auto none = MakeProfile(0);
    none->CalcHeightRange();
    // With no traces the start values remain, minimum above maximum, so an empty range can be told
    // from a real one.
    EXPECT_EQ(none->m_nHeightMin, 2147483646);
    EXPECT_EQ(none->m_nHeightMax, -2147483647);
    auto p = MakeProfile(3);
    p->m_pTraceHeaders[0].nHeight = 5;
    p->m_pTraceHeaders[1].nHeight = -3;
    p->m_pTraceHeaders[2].nHeight = 12;
    p->CalcHeightRange();
    EXPECT_EQ(p->m_nHeightMin, -3);
    EXPECT_EQ(p->m_nHeightMax, 12);
}

TEST(Positions, StepHistogramCountsIncrementsInTheFirstLimitAboveThem) {
    // Increments 5, 15, 25, 0, -3.
    auto p = WithPositions({0, 5, 20, 45, 45, 42});
    // The result holds 4 limits followed by 4 counts. With limits 0, 1, 10 and 20, the increment
    // -3 falls below 0, 0 below 1, 5 below 10 and 15 below 20. Nothing lies above 25, so it joins
    // the last bin, which therefore counts 2.
    auto r = p->CalcStepHistogram(10, 4);
    ASSERT_TRUE(r);
    EXPECT_EQ(std::vector<int>(r.get(), r.get() + 8), (std::vector<int>{0, 1, 10, 20, 1, 1, 1, 2}));
    // A single bin is refused with a null result.
    EXPECT_FALSE(p->CalcStepHistogram(10, 1));
}

TEST(Positions, RotatePointTurnsTheOffsetAboutTheVertical) {
    AntennaOffset table[10] = {};
    table[3] = {1000, 0, 7};
    table[2] = {0, 1000, 0};
    double x, y, z;
    // The turn is counterclockwise: a quarter turn takes (1000, 0) to (0, 1000) and (0, 1000) to
    // (-1000, 0). z passes through unchanged, so it is compared exactly.
    ASSERT_TRUE(CF4Profile::RotatePoint(table, 3, std::numbers::pi / 2, &x, &y, &z));
    EXPECT_NEAR(x, 0, 1e-9);
    EXPECT_NEAR(y, 1000, 1e-9);
    EXPECT_EQ(z, 7);
    ASSERT_TRUE(CF4Profile::RotatePoint(table, 2, std::numbers::pi / 2, &x, &y, &z));
    EXPECT_NEAR(x, -1000, 1e-9);
    EXPECT_NEAR(y, 0, 1e-9);
    // The table has ten entries, so indices 10 and -1 are refused, as is a null table.
    EXPECT_FALSE(CF4Profile::RotatePoint(table, 10, 0, &x, &y, &z));
    EXPECT_FALSE(CF4Profile::RotatePoint(table, -1, 0, &x, &y, &z));
    EXPECT_FALSE(CF4Profile::RotatePoint(nullptr, 0, 0, &x, &y, &z));
}

// A track heading north at 0.001 minute of latitude per second, i.e.
// 1853.2807751 mm per second; heights rise by 100 mm per second.
TEST(Positions, ImportGpsTrackTiesTracesToANorthwardTrack) {
    auto p = MakeProfile(4);
    auto& h = p->m_pTraceHeaders;
    SetTimes(*p, {0, 1, 2, 2}); // the last one repeats: moved 7 ticks on
    // The channel picks the offset. Channel 1 uses table[1], which is all zero, so traces 1 and 3
    // show the GPS antenna's own track.
    for (int k = 0; k < 4; ++k)
        h[k].nChannel = k % 2;
    AntennaOffset table[10] = {};
    table[0] = {1000, 0, 50}; // 1 m right of the GPS antenna: ahead when heading north
    CCubicSpline lon = Line(2000, 0), lat = Line(3300, 0.001), height = Line(5000, 100);

    ASSERT_TRUE(p->ImportGpsTrack(table, lon, lat, height, 0.01, true, true));
    EXPECT_TRUE(p->m_header.dwFlags & F4F_GEOREF);
    // The reference is the GPS position at the first trace, not that of the radar antenna, which
    // is why nY starts at 1000 and nHeight at 50.
    EXPECT_DOUBLE_EQ(p->m_header.dRefLatitude, 3300);
    EXPECT_DOUBLE_EQ(p->m_header.dRefLongitude, 2000);
    EXPECT_DOUBLE_EQ(p->m_header.dRefHeight, 5000);
    EXPECT_EQ(Join(h[3].ftTime), kT0 + 2 * kSecond + 7);

    const int nY[] = {1000, 1853, 1000 + 3706, 3706};
    const int nHeight[] = {50, 100, 250, 200};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(h[k].nX, 0) << k;
        EXPECT_EQ(h[k].nY, nY[k]) << k;
        EXPECT_EQ(h[k].nHeight, nHeight[k]) << k;
    }
    // Channel 0 is followed; 2 x 1853.28 x 1.01 = 3743.6; channel 1 takes the running distance.
    EXPECT_EQ(Positions(*p), (std::vector<int>{0, 0, 3743, 3743}));

    auto wide = MakeProfile(3);
    SetTimes(*wide, {0, 1, 2});
    // A correction of 1 doubles distances: 2 x 1853.28 = 3706.56, stored as 3706. The two flags
    // switch heights and positions on separately.
    ASSERT_TRUE(wide->ImportGpsTrack(table, lon, lat, height, 5.0, false, true)); // correction clamped to 1
    EXPECT_EQ(wide->m_pTraceHeaders[1].nPosition, 3706);
    EXPECT_EQ(wide->m_pTraceHeaders[1].nHeight, 0); // heights not used
}

TEST(Positions, ImportGpsTrackEastwardAndStandingStill) {
    AntennaOffset table[10] = {};
    table[0] = {1000, 0, 0};
    // At 60 degrees a minute of longitude is half a minute of latitude.
    auto p = MakeProfile(3);
    SetTimes(*p, {0, 1, 2});
    // Heading 0 means east, so the offset adds 1000 to nX without turning. The GPS moves 926.64 mm
    // east per second, giving 926 and 1853 after truncation. With the last flag false the
    // positions stay 0.
    ASSERT_TRUE(p->ImportGpsTrack(table, Line(1800, 0.001), Line(3600, 0), Line(0, 0), 0, false, false));
    EXPECT_EQ(p->m_pTraceHeaders[1].nX, 1000 + 926);
    EXPECT_EQ(p->m_pTraceHeaders[2].nX, 1000 + 1853);
    EXPECT_EQ(p->m_pTraceHeaders[2].nY, 0);
    EXPECT_EQ(Positions(*p), (std::vector<int>{0, 0, 0}));

    // A track that never moves keeps heading 0: the offset stays east.
    auto still = MakeProfile(2);
    SetTimes(*still, {0, 1});
    ASSERT_TRUE(still->ImportGpsTrack(table, Line(1800, 0), Line(3600, 0), Line(0, 0), 0, false, false));
    EXPECT_EQ(still->m_pTraceHeaders[1].nX, 1000);
    EXPECT_EQ(still->m_pTraceHeaders[1].nY, 0);

    auto none = MakeProfile(2);
    // An unbuilt latitude curve makes the import fail before F4F_GEOREF is set.
    EXPECT_FALSE(none->ImportGpsTrack(table, Line(1800, 0), CCubicSpline(), Line(0, 0), 0, false, false));
    EXPECT_FALSE(none->m_header.dwFlags & F4F_GEOREF);
}

TEST(Positions, ImportGpsByTimeUsesDistanceAndHeadingCurves) {
    auto p = MakeProfile(3);
    auto& h = p->m_pTraceHeaders;
    SetTimes(*p, {0, 1, 2});
    AntennaOffset table[10] = {};
    table[0] = {1000, 0, 50};
    CCubicSpline lon = Line(2000, 0), lat = Line(3300, 0.001), height = Line(5000, 100);
    CCubicSpline distance = Line(500, 1000), heading = Line(std::numbers::pi / 2, 0);
    CCubicSpline extra = Line(0, 0);

    // Every curve must be built, even the last one: passing an empty spline there fails and leaves
    // the profile without F4F_GEOREF.
    EXPECT_FALSE(p->ImportGpsByTime(table, lon, lat, height, distance, heading, extra, CCubicSpline(), true, true));
    EXPECT_FALSE(p->m_header.dwFlags & F4F_GEOREF);

    ASSERT_TRUE(p->ImportGpsByTime(table, lon, lat, height, distance, heading, extra, extra, true, true));
    EXPECT_TRUE(p->m_header.dwFlags & F4F_GEOREF);
    // The reference point is the antenna of trace 0, 1 m north of the GPS.
    EXPECT_NEAR(p->m_header.dRefLatitude, 3300 + 1000 / kMmPerMinute, 1e-12);
    EXPECT_NEAR(p->m_header.dRefLongitude, 2000, 1e-12);
    EXPECT_DOUBLE_EQ(p->m_header.dRefHeight, 5050);
    const int nY[] = {0, 1853, 3706};
    const int nHeight[] = {0, 100, 200};
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(h[k].nX, 0) << k;
        EXPECT_EQ(h[k].nY, nY[k]) << k;
        EXPECT_EQ(h[k].nHeight, nHeight[k]) << k;
    }
    // Positions come from the distance curve relative to its value at the first trace, 1500 - 500
    // = 1000, and not from the 1853 mm the coordinates move per second.
    EXPECT_EQ(Positions(*p), (std::vector<int>{0, 1000, 2000}));
}

// 20 traces a second apart, a 40 s stall, three traces bunched within 30 ms,
// then one 2.03 s later. Mean interval 61.06 s / 24 = 2.54 s; the stall
// exceeds ten means and opens a run, the 2.03 s interval exceeds half a mean
// and closes it: traces 20..23 are spread by position over 59..61.03 s.
TEST(Positions, ImportGpsByTimeRetimesBunchedTracesWhenRecordedByTime) {
    std::vector<double> seconds;
    for (int k = 0; k < 20; ++k)
        seconds.push_back(k);
    for (double s : {59.0, 59.01, 59.02, 59.03, 61.03})
        seconds.push_back(s);
    CCubicSpline c = Line(3000, 0.001), d = Line(0, 1000);
    // With all offsets zero the heading has no effect, so curve c can stand in for it; only the
    // trace times matter in this test.
    AntennaOffset table[10] = {};
    for (int mode : {1, 0}) {
        auto p = MakeProfile(int(seconds.size()));
        SetTimes(*p, seconds);
        for (int k = 0; k < int(seconds.size()); ++k)
            p->m_pTraceHeaders[k].nPosition = 100 * k;
        // The same times are imported twice; only scan mode 1 spreads the bunched traces, and mode
        // 0 keeps them as recorded.
        p->m_header.nScanMode = mode;
        ASSERT_TRUE(p->ImportGpsByTime(table, c, c, c, d, c, c, c, false, false));
        auto at = [&](int k) { return Join(p->m_pTraceHeaders[k].ftTime) - kT0; };
        if (mode == 1) {
            EXPECT_EQ(at(20), 590000000);
            // Four equal position steps cover the 2.03 s from trace 20 to trace 24, so each is
            // worth 0.5075 s: 59 + 0.5075 = 59.5075 s. The two end traces keep their times.
            EXPECT_EQ(at(21), 595075000);
            EXPECT_EQ(at(22), 600150000);
            EXPECT_EQ(at(23), 605225000);
        } else {
            EXPECT_EQ(at(21), 590100000);
        }
        EXPECT_EQ(at(19), 190000000);
        EXPECT_EQ(at(24), 610300000);
    }
}

TEST(GpsImportData, BuildsCurvesInTenthsOfAMillisecondFromTheProfileStart) {
    GpsImportData d;
    d.m_profileStart = kT0;
    for (int i = 0; i < 5; ++i) {
        GpsTrackPoint pt{};
        // Point 1 therefore sits at curve time 0 and point i at i - 1 seconds. At 1.5 s the curves
        // read as if i were 2.5, hence latitude 3302.5.
        pt.time = i == 0 ? 0 : kT0 + (i - 1) * kSecond; // a leading point without time is skipped
        pt.latitude = 3300 + i;
        pt.longitude = 2000 - i;
        pt.altitude = 1000.0 * i;
        pt.gpcAngle = 1090;     // 90 degrees from the file's 0
        pt.gpc1 = 500.0 * i;    // distance
        d.m_points.push_back(pt);
    }
    d.BuildTrackCurves();
    ASSERT_TRUE(d.m_latCurve.built && d.m_lonCurve.built && d.m_altCurve.built);
    ASSERT_TRUE(d.m_angleCurve.built && d.m_gpcCurve1.built && d.m_gpcCurve2.built && d.m_gpcCurve3.built);
    EXPECT_NEAR(d.m_latCurve.Evaluate(1.5 * kCurveSecond), 3302.5, 1e-9);
    EXPECT_NEAR(d.m_lonCurve.Evaluate(0), 1999, 1e-9);
    EXPECT_NEAR(d.m_angleCurve.Evaluate(kCurveSecond), std::numbers::pi / 2, 1e-12);
    EXPECT_NEAR(d.m_gpcCurve1.Evaluate(2 * kCurveSecond), 1500, 1e-9);

    // A later track too short for curves leaves none of the earlier ones.
    d.m_points.resize(3);
    d.m_points[1].gpcAngle = 0;
    // After the cut only two points with a time remain. Rebuilding has to drop the old curves, or
    // a caller testing built would go on using those of the previous track.
    d.BuildTrackCurves();
    EXPECT_FALSE(d.m_latCurve.built);
    EXPECT_FALSE(d.m_angleCurve.built);
}

TEST(GpsImportData, FillsCoordinateGapsTowardsTheNextKnownPoint) {
    GpsImportData d;
    d.m_profileStart = kT0;
    d.m_profileEnd = kT0 + 100 * kSecond;
    d.m_trackStart = kT0;
    d.m_trackEnd = kT0 + 50 * kSecond;
    // A coordinate of 0 means unknown, and longitude and latitude are filled independently of each
    // other.
    const double lon[] = {0, 10, 0, 0, 40, 0, 0};
    const double lat[] = {0, 5, 0, 11, 0, 13, 0};
    for (int i = 0; i < 7; ++i) {
        GpsTrackPoint pt{};
        pt.longitude = lon[i];
        pt.latitude = lat[i];
        d.m_points.push_back(pt);
    }
    d.FillCoordinateGaps();
    // Run 2..3 from 10 towards 40 over k - i = 2 steps: 25, 40.
    const double lonOut[] = {0, 10, 25, 40, 40, 0, 0};
    // A gap of one point has a single step, so it takes the next known value whole: 11 between 5
    // and 11. Zeros before the first or after the last known value stay, having no neighbour on
    // one side.
    const double latOut[] = {0, 5, 11, 11, 13, 13, 0};
    for (int i = 0; i < 7; ++i) {
        EXPECT_DOUBLE_EQ(d.m_points[i].longitude, lonOut[i]) << i;
        EXPECT_DOUBLE_EQ(d.m_points[i].latitude, latOut[i]) << i;
    }

    // Reopens a gap that the first call had filled, so that an unwanted fill would show.
    d.m_points[2].longitude = 0;
    d.m_trackEnd = kT0 - 1; // ends before the profile: nothing is filled
    d.FillCoordinateGaps();
    EXPECT_EQ(d.m_points[2].longitude, 0);
}

TEST(GpsImportData, ReadsTheOffsetTable) {
    const std::string path = test::TestPath("ant.cfg");
    test::WriteBytes(path, "# channel x y z\r\n"
                           "1 100 -200 300\r\n"
                           "3   7 8 9 comment\n"
                           "0 1 2 3 ignored\n"
                           "12 1 2 3 ignored\n"
                           "2 5 5\n"
                           "4 1 1 1\n"); // 8 characters or fewer: skipped
    GpsImportData d;
    // The marker shows that reading leaves entries without a usable line as they were instead of
    // clearing them.
    d.m_offsets[4] = {-1, -1, -1};
    ASSERT_TRUE(d.ReadOffsetFile(path));
    EXPECT_EQ(d.m_offsets[1].x, 100);
    EXPECT_EQ(d.m_offsets[1].y, -200);
    EXPECT_EQ(d.m_offsets[1].z, 300);
    // Entry 0 cannot be set from the file: its own line is ignored and it follows entry 1. Index
    // 12 lies outside the table and is ignored too.
    EXPECT_EQ(d.m_offsets[0].y, -200); // entry 0 copies entry 1
    EXPECT_EQ(d.m_offsets[3].z, 9);
    EXPECT_EQ(d.m_offsets[2].x, 0);
    EXPECT_EQ(d.m_offsets[4].x, -1);

    EXPECT_FALSE(d.ReadOffsetFile(test::TestPath("missing.cfg")));
    // The count is asserted before the first message is read, since indexing an empty list would
    // be undefined. A file that cannot be opened reports one message and leaves the offsets read
    // earlier in place.
    ASSERT_EQ(test::Messages().messages.size(), 1u);
    EXPECT_EQ(test::Messages().messages[0].caption, "Error opening CFG-file");
    EXPECT_EQ(d.m_offsets[1].x, 100);
}
