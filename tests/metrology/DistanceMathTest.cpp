// The reflection searches, the calibration text and its corrections, the
// horn thickness, the parabola and the running mean.
#include "DistanceMath.h"

#include "Paths.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

using namespace dlv::metrology;

namespace {

CalValues Read(const std::string& text, int maxRows, CalValues v = {}) {
    std::istringstream in(text);
    ReadCalText(in, v, maxRows);
    return v;
}

} // namespace

TEST(Parabola, ThroughThreePointsInThousandths) {
    const float x[3] = {1000, 2000, 3000}, y[3] = {10, 30, 70};
    float A = 0, B = 0, C = 0;
    ASSERT_TRUE(FitParabola(x, y, A, B, C));
    EXPECT_NEAR(A, 0.01f, 1e-6);
    EXPECT_NEAR(B, -0.01f, 1e-6);
    EXPECT_NEAR(C, 0.01f, 1e-6);
}

TEST(Parabola, EqualXFailsAndKeepsTheCoefficients) {
    const float cases[3][3] = {{1000, 1000, 3000}, {1000, 2000, 1000}, {500, 2000, 2000}};
    for (const auto& x : cases) {
        const float y[3] = {10, 30, 70};
        float A = 7, B = 8, C = 9;
        EXPECT_FALSE(FitParabola(x, y, A, B, C));
        EXPECT_EQ(A, 7);
        EXPECT_EQ(B, 8);
        EXPECT_EQ(C, 9);
    }
}

TEST(CalText, LineKinds) {
    CalValues v = Read("a1=2500\nA2=400\nu=7\nD1=20\n1.5 2\n0 1 0.5 0 10\nx\nfoo bar\n12\n", 12);
    EXPECT_EQ(v.firstAmp, 2500);
    EXPECT_EQ(v.lastAmp, 400);
    EXPECT_EQ(v.uklon, 7);
    EXPECT_EQ(v.rost, 20);
    ASSERT_EQ(v.table.size(), 1u);
    EXPECT_FLOAT_EQ(v.table[0].trueDistance, 1.5f);
    EXPECT_FLOAT_EQ(v.table[0].measuredDistance, 2);
    const float pol[5] = {0, 1, 0.5f, 0, 10};
    for (int i = 0; i < 5; ++i)
        EXPECT_FLOAT_EQ(v.pol[i], pol[i]) << i;
}

TEST(CalText, PolynomialOfFourAndThreeNumbers) {
    CalValues before;
    before.pol[3] = 5;
    before.pol[4] = 33;
    CalValues four = Read("0 1 0.5 10\n", 12, before);
    EXPECT_FLOAT_EQ(four.pol[3], 0);
    EXPECT_FLOAT_EQ(four.pol[4], 10);
    // Three numbers: Pol3 cleared, Pol4 kept; a fifth of 0 counts as absent.
    CalValues three = Read("1 2 3\n", 12, before);
    EXPECT_FLOAT_EQ(three.pol[2], 3);
    EXPECT_FLOAT_EQ(three.pol[3], 0);
    EXPECT_FLOAT_EQ(three.pol[4], 33);
    CalValues zeroFifth = Read("1 2 3 4 0\n", 12, before);
    EXPECT_FLOAT_EQ(zeroFifth.pol[3], 0);
    EXPECT_FLOAT_EQ(zeroFifth.pol[4], 4);
}

TEST(CalText, RowLimitAndResets) {
    std::string text;
    for (int i = 1; i <= 13; ++i)
        text += std::to_string(i) + " " + std::to_string(i) + ".5\r\n";
    EXPECT_EQ(Read(text, 12).table.size(), 12u);
    EXPECT_EQ(Read(text, 50).table.size(), 13u);
    // Opening a file empties the table and clears Rost; a file without "D1=" leaves it 0.
    CalValues v;
    v.rost = 15;
    v.table.push_back({1, 1});
    v = Read("ab\n", 12, v);
    EXPECT_EQ(v.rost, 0);
    EXPECT_TRUE(v.table.empty());
}

TEST(CalText, MissingFileChangesNothingAndNamesAreOneComponent) {
    CalValues v;
    v.rost = 15;
    EXPECT_FALSE(ReadCalFile(dlv::test::TestPath("none.cal"), v, 12));
    EXPECT_EQ(v.rost, 15);
    const std::string dir = dlv::ProgramDir();
    for (const char* name : {"../../etc/passwd", "a/b\\AB-90"}) {
        const std::string p = CalFilePath(name);
        EXPECT_EQ(p.find(".."), std::string::npos) << p;
        EXPECT_EQ(p.substr(0, p.rfind('/')), dir.back() == '/' ? dir.substr(0, dir.size() - 1) : dir);
    }
    EXPECT_EQ(CalFilePath("AB-90").substr(CalFilePath("AB-90").rfind('/') + 1), "AB-90.cal");
}

TEST(Calibration, TableInterpolatesAndKeepsValuesBeyondIt) {
    const std::vector<CalPair> t = {{1.0f, 1.1f}, {2.0f, 2.2f}, {3.0f, 3.1f}};
    const float pol[5] = {};
    // Between rows 1 and 2: (2 - 1) x (1.65 - 1.1) / (2.2 - 1.1) + 1.
    EXPECT_NEAR(ApplyCalibration(1.65f, 0, t, pol), 1.5f, 1e-5);
    // Below the first row: from 0.
    EXPECT_NEAR(ApplyCalibration(0.55f, 0, t, pol), 0.5f, 1e-5);
    EXPECT_FLOAT_EQ(ApplyCalibration(4.0f, 0, t, pol), 4.0f);
    EXPECT_FLOAT_EQ(ApplyCalibration(4.0f, 7, t, pol), 4.0f);
}

TEST(Calibration, PolynomialAndItsZeroScale) {
    const float pol[5] = {1, 2, 0, 0, 100};
    bool undefined = true;
    // e = 1.5 x 100 / 100; 1.5 + 0.01 x (1 + 2 x 1.5).
    EXPECT_NEAR(ApplyCalibration(1.5f, 1, {}, pol, &undefined), 1.54f, 1e-5);
    EXPECT_FALSE(undefined);
    const float noScale[5] = {1, 2, 0, 0, 0};
    EXPECT_FLOAT_EQ(ApplyCalibration(1.5f, 1, {}, noScale, &undefined), 1.5f);
    EXPECT_TRUE(undefined);
}

TEST(Searches, LocalPeak) {
    const float rise[] = {0, 1, 2, 3, 9, 4, 1, 0};
    EXPECT_EQ(FindLocalPeak(rise, 1, 8), 4);
    EXPECT_EQ(FindLocalPeak(rise, 6, 8), 4); // downhill from the right
    const float plateau[] = {0, 1, 5, 5, 5, 5, 1, 0};
    EXPECT_EQ(FindLocalPeak(plateau, 1, 8), 3); // the plateau's middle
    const float flat[] = {2, 2, 2, 2, 2};
    EXPECT_EQ(FindLocalPeak(flat, 2, 5), -1);
    const float edge[] = {0, 1, 2, 3, 4};
    EXPECT_EQ(FindLocalPeak(edge, 1, 5), -1);
    EXPECT_EQ(FindLocalPeak(nullptr, 1, 5), -8);
}

TEST(Searches, EdgePositions) {
    // Downward crossing between samples 3 (value 2) and 4 (value -2).
    const float t[] = {0, 4, 6, 2, -2, -1};
    EXPECT_FLOAT_EQ(FindEdgePosition(t, 2, 6, false), 3.5f);
    EXPECT_FLOAT_EQ(FindEdgePosition(t, 4, 6, false), 0); // starts negative
    EXPECT_FLOAT_EQ(FindEdgePosition(t, 5, 5, false), 0);
    // Rising edge before the peak at 4: the walk meets t[n-1] > t[n] at n = 2.
    const float h[] = {0, 3, 1, 5, 9, 2};
    EXPECT_FLOAT_EQ(FindEdgePosition(h, 4, 6, true), ((2 + 2) * 0.5f + 4) * 0.5f);
    EXPECT_FLOAT_EQ(FindEdgePosition(h, 1, 6, true), 0);
    const float up[] = {-4, -2, 2, 6};
    EXPECT_FLOAT_EQ(UpwardCrossingBefore(up, 3, 0), 1.5f);
}

TEST(Horn, ThicknessFromTwoEdges) {
    // 512 samples over 51.2 ns: dt 0.1 ns; no base: legs 0.15 x t.
    const float d = HornThickness(51.2f, 512, 0, 1, 10, 30, 50, 1);
    EXPECT_NEAR(d, 0.6f - 0.3f, 1e-5);
    // A first edge on the reference: that leg is 0, so no thickness.
    EXPECT_FLOAT_EQ(HornThickness(51.2f, 512, 0, 1, 10, 10, 50, 1), 0);
}

TEST(RingAverage, MeanOfTheLastValues) {
    CRingAverage a;
    EXPECT_EQ(a.Push(1), 0); // no room yet
    ASSERT_TRUE(a.Allocate(3));
    EXPECT_EQ(a.Push(1), 1);
    EXPECT_EQ(a.Push(2), 2);
    EXPECT_EQ(a.Push(3), 3);
    EXPECT_FLOAT_EQ(a.Mean(), 2);
    EXPECT_EQ(a.Push(10), 3);
    EXPECT_FLOAT_EQ(a.Mean(), 5);
    a.Reset();
    EXPECT_FLOAT_EQ(a.Mean(), 0);
    EXPECT_FALSE(a.Allocate(0));
}
