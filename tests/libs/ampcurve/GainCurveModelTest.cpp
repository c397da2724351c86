/*
 * Checks the gain model's arithmetic and its file handling. GainFactor turns a sample index and a
 * trace length into a multiplier, either from a linear dB slope or from a curve of gain and depth
 * points. Save and Load must round-trip that state byte for byte, and a refused Load must leave
 * the model and its change counter as they were.
 */
#include "GainCurveModel.h"

#include "TestEnv.h"

#include <cmath>

using namespace dlv;
using namespace dlv::test;

namespace {

template <class T> std::string RawGainCurveModel(const T& v) { return std::string(reinterpret_cast<const char*>(&v), sizeof v); }

// The 5 bytes before the points. Mode and gain are not checked here, so the refusal cases can pass
// values out of range.
std::string Head(int mode, int db) { return std::string(1, char(mode)) + RawGainCurveModel(int32_t(db)); }

} // namespace

TEST(GainCurveModel, FactorsOfTheLinearProfileAndOfAUserCurve) {
    GainCurveModel m;
    // A new model: linear, 1 dB at the bottom of the trace.
    for (int i : {0, 100, 511})
        EXPECT_DOUBLE_EQ(m.GainFactor(i, 512), std::pow(10.0, i / (20.0 * 512)));
    m.mode = 1;
    m.points = {{0, 0}, {1, 1}};
    // Gain equals depth on this curve, so index 256 of 512 gives 10^3.5, about 3162; the tolerance
    // therefore scales with the expected value.
    for (int i : {0, 37, 256})
        EXPECT_NEAR(m.GainFactor(i, 512), std::pow(10.0, 7.0 * i / 512), 1e-9 * std::pow(10.0, 7.0 * i / 512));
    // Points that do not reach the ends: extrapolated along the first segment.
    m.points = {{0.1, 0.2}, {0.3, 0.4}, {0.5, 0.8}};
    // The first segment has slope 1, so depth 0 gives gain 0.1 - 0.2 = -0.1, a factor below 1.
    EXPECT_NEAR(m.GainFactor(0, 100), std::pow(10.0, (0.1 - 0.2) * 7), 1e-12);
    EXPECT_NEAR(m.GainFactor(90, 100), std::pow(10.0, (0.1 + 0.7) * 7), 1e-9);
    // Depth 0.6 lies halfway between 0.4 and 0.8, so the gain is halfway between 0.3 and 0.5.
    EXPECT_NEAR(m.GainFactor(60, 100), std::pow(10.0, 0.4 * 7), 1e-9);
    // Two points at one depth give no division by zero.
    m.points = {{0.2, 0.5}, {0.4, 0.5}};
    EXPECT_TRUE(std::isfinite(m.GainFactor(50, 100)));
    m.mode = 7;
    EXPECT_EQ(m.GainFactor(3, 10), 10.0);
}

TEST(GainCurveModel, SaveWritesTheFileTableAndLoadReadsItBack) {
    GainCurveModel m;
    ASSERT_TRUE(m.Save(TestPath("init.ac")));
    EXPECT_EQ(ReadBytes(TestPath("init.ac")), Head(0, 1) + RawGainCurveModel(0.0) + RawGainCurveModel(0.0) + RawGainCurveModel(0.0) + RawGainCurveModel(1.0));

    m.mode = 1;
    m.linearGainDb = 77;
    m.points = {{0.125, 0}, {0.7, 0.33}, {0.9, 1}};
    ASSERT_TRUE(m.Save(TestPath("u.ac")));
    GainCurveModel back;
    const int before = back.changeCount;
    ASSERT_TRUE(back.Load(TestPath("u.ac")));
    EXPECT_EQ(back.changeCount, before + 1);
    EXPECT_EQ(back.mode, 1);
    EXPECT_EQ(back.linearGainDb, 77);
    ASSERT_EQ(back.points.size(), 3u);
    EXPECT_EQ(back.points[1].gain, 0.7);
    EXPECT_EQ(back.points[1].depth, 0.33);
    // Values such as 0.7 have no exact binary form, so equal bytes show that the doubles pass
    // through unrounded.
    ASSERT_TRUE(back.Save(TestPath("u2.ac")));
    EXPECT_EQ(ReadBytes(TestPath("u2.ac")), ReadBytes(TestPath("u.ac")));
}

TEST(GainCurveModel, ShortOrCraftedFilesAreRefusedAndChangeNothing) {
    // Two valid pairs, so that a bad mode or gain in the head is the only reason for refusal.
    const std::string good = RawGainCurveModel(0.0) + RawGainCurveModel(0.0) + RawGainCurveModel(0.5) + RawGainCurveModel(1.0);
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"short head", Head(1, 3).substr(0, 3)},
        {"head only", Head(1, 3)},
        {"one point", Head(1, 3) + RawGainCurveModel(0.0) + RawGainCurveModel(0.0)},
        {"cut pair", Head(1, 3) + good + RawGainCurveModel(0.5)},
        {"bad mode", Head(5, 3) + good},
        {"gain above 140", Head(0, 141) + good},
        {"NaN", Head(1, 3) + RawGainCurveModel(0.0) + RawGainCurveModel(std::nan("")) + RawGainCurveModel(0.5) + RawGainCurveModel(1.0)},
        {"depth above 1", Head(1, 3) + RawGainCurveModel(0.0) + RawGainCurveModel(0.0) + RawGainCurveModel(0.5) + RawGainCurveModel(2.0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(TestPath("bad.ac"), c.bytes);
        GainCurveModel m;
        // 42 differs from the initial 1 and from the gains in the cases, so a partly applied load
        // would show.
        m.linearGainDb = 42;
        EXPECT_FALSE(m.Load(TestPath("bad.ac")));
        EXPECT_EQ(m.changeCount, 1);
        EXPECT_EQ(m.mode, 0);
        EXPECT_EQ(m.linearGainDb, 42);
        EXPECT_EQ(m.points.size(), 2u);
    }
    GainCurveModel m;
    EXPECT_FALSE(m.Load(TestPath("missing.ac")));
}

TEST(GainCurveModel, FailedSaveLeavesTheOldFileWhole) {
    GainCurveModel m;
    ASSERT_TRUE(m.Save(TestPath("keep.ac")));
    const std::string before = ReadBytes(TestPath("keep.ac"));
    EXPECT_FALSE(m.Save(TestPath("no/such/folder/x.ac")));
    EXPECT_EQ(ReadBytes(TestPath("keep.ac")), before);
}
