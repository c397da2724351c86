#include "CubicSpline.h"

#include "TestEnv.h"

#include <cmath>
#include <vector>

using namespace dlv;

// Knots 0, 1, 3, 4 with values 0, 2, 1, 3. The natural-spline equations
//   6 M1 + 2 M2 = 6 (-1/2 - 2) = -15,   2 M1 + 6 M2 = 6 (2 + 1/2) = 15
// give M1 = -3.75, M2 = 3.75; the values below follow from the piecewise
// cubic A y0 + B y1 + ((A^3 - A) M0 + (B^3 - B) M1) h^2 / 6 worked by hand.
TEST(CubicSpline, MatchesHandComputedNaturalSpline) {
    const double x[] = {0, 1, 3, 4};
    const double y[] = {0, 2, 1, 3};
    CCubicSpline s;
    s.Build(4, x, y);
    ASSERT_TRUE(s.built);
    ASSERT_EQ(s.count, 4);
    const double m[] = {0, -3.75, 3.75, 0};
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(s.y2[i], m[i], 1e-12) << i;

    struct Case {
        double t, value;
    } cases[] = {
        {0.5, 1.234375}, {1.5, 1.984375}, {2.0, 1.5}, {3.5, 1.765625},
        {0.0, 0.0},      {1.0, 2.0},      {3.0, 1.0}, // knots give their values
        {4.0, 3.0},      {-7.0, 0.0},     {9.0, 3.0}, // no extrapolation
    };
    for (const Case& c : cases)
        EXPECT_NEAR(s.Evaluate(c.t), c.value, 1e-12) << "t = " << c.t;
}

// Three equally spaced points: M1 = 6 (s1 - s0) / (h0 + h1) / 2 = -3 for
// (0,0), (1,1), (2,0); on [0, 1] the spline is -x^3/2 + 3x/2.
TEST(CubicSpline, ThreePointsFollowTheClosedForm) {
    const double x[] = {0, 1, 2};
    const double y[] = {0, 1, 0};
    CCubicSpline s;
    s.Build(3, x, y);
    EXPECT_NEAR(s.y2[1], -3.0, 1e-12);
    for (double t : {0.1, 0.25, 0.5, 0.9}) {
        EXPECT_NEAR(s.Evaluate(t), -t * t * t / 2 + 1.5 * t, 1e-12) << t;
        EXPECT_NEAR(s.Evaluate(2 - t), -t * t * t / 2 + 1.5 * t, 1e-12) << 2 - t; // symmetric
    }
}

// Away from the ends, where the natural end condition does not hold for a
// cubic, the spline of a cubic's samples converges to the cubic and its
// second derivatives to the cubic's.
TEST(CubicSpline, FollowsAKnownCubicAwayFromTheEnds) {
    auto f = [](double t) { return t * t * t - 2 * t * t + t + 1; };
    auto f2 = [](double t) { return 6 * t - 4; };
    std::vector<double> x, y;
    for (int i = 0; i <= 40; ++i) {
        x.push_back(i * 0.25);
        y.push_back(f(i * 0.25));
    }
    CCubicSpline s;
    s.Build(int(x.size()), x.data(), y.data());
    for (int i = 12; i <= 28; ++i)
        EXPECT_NEAR(s.y2[i], f2(x[i]), 2e-2) << x[i];
    for (double t = 3.0; t <= 7.0; t += 0.1)
        EXPECT_NEAR(s.Evaluate(t), f(t), 1e-4) << t;
}

TEST(CubicSpline, PointsOnALineGiveTheLine) {
    const double x[] = {-2, 0.5, 7};
    const double y[] = {-5, 0, 13}; // y = 2x - 1
    CCubicSpline s;
    s.Build(3, x, y);
    for (double m : s.y2)
        EXPECT_NEAR(m, 0.0, 1e-12);
    for (double t : {-2.0, -1.0, 0.5, 3.3, 6.99})
        EXPECT_NEAR(s.Evaluate(t), 2 * t - 1, 1e-12) << t;
}

TEST(CubicSpline, TooFewPointsOrNullInputChangeNothing) {
    const double x[] = {0, 1, 2};
    const double y[] = {5, 6, 8};
    CCubicSpline s;
    s.Build(2, x, y);
    EXPECT_FALSE(s.built);
    EXPECT_EQ(s.count, 0);
    EXPECT_EQ(s.Evaluate(0.5), 0.0);

    s.Build(3, x, y);
    ASSERT_TRUE(s.built);
    const double v = s.Evaluate(1.5);
    const double x2[] = {0, 10};
    const double y2[] = {100, 200};
    s.Build(2, x2, y2);
    s.Build(3, nullptr, y);
    s.Build(3, x, nullptr);
    EXPECT_TRUE(s.built);
    EXPECT_EQ(s.Evaluate(1.5), v);
}

TEST(CubicSpline, RebuildReusesArraysOnlyForTheSameCount) {
    const double x[] = {0, 1, 2, 3};
    const double y[] = {0, 1, 4, 9};
    const double z[] = {3, 2, 1, 0};
    CCubicSpline s;
    s.Build(4, x, y);
    const double* before = s.y2.data();
    s.Build(4, x, z);
    EXPECT_EQ(s.y2.data(), before);
    EXPECT_NEAR(s.Evaluate(1.5), 1.5, 1e-12); // the new, straight values

    s.Build(3, x, y);
    EXPECT_EQ(s.count, 3);
    EXPECT_EQ(s.y2.size(), 3u);
    EXPECT_EQ(s.Evaluate(2.0), 4.0); // the last point is now x = 2
    EXPECT_EQ(s.Evaluate(2.5), 4.0);

    s.Free();
    EXPECT_EQ(s.Evaluate(1.0), 0.0);
    s.Build(3, x, z);
    EXPECT_NEAR(s.Evaluate(1.5), 1.5, 1e-12);
}

TEST(CubicSpline, LocateBisects) {
    const double x[] = {0, 1, 2, 5, 9};
    struct Case {
        double t;
        int lo, hi;
    } cases[] = {{0.0, 0, 1}, {0.99, 0, 1}, {1.0, 1, 2}, {4.0, 2, 3}, {5.0, 3, 4}, {8.9, 3, 4}};
    for (const Case& c : cases) {
        int lo = -1, hi = -1;
        CCubicSpline::Locate(5, x, c.t, &lo, &hi);
        EXPECT_EQ(lo, c.lo) << c.t;
        EXPECT_EQ(hi, c.hi) << c.t;
    }
}
