/*
 * Checks the tables a profile derives for display: gain factors per sample, depth per sample and
 * the colour palettes, along with the search for the direct wave that fixes where depth starts.
 * Tests set header fields and members directly and then call the method that rebuilds the table,
 * as changing a field does not rebuild it. Expected values repeat the arithmetic, integer
 * truncation included.
 */
#include "GPRProf.h"

#include "TestEnv.h"

#include <cmath>
#include <cstdint>
#include <string>

using namespace dlv;
using namespace dlv::test;

TEST(GPRProfGain, CurvesByTypeSignAndInversion) {
    CGPRProf p(false);
    ASSERT_TRUE(p.Allocate(2, 255));
    p.m_gain[300] = 7.0f;
    ASSERT_TRUE(p.SetGain(1, 0));
    EXPECT_EQ(p.m_gain[0], 1.0f);
    EXPECT_EQ(p.m_gain[254], 1.0f);
    EXPECT_EQ(p.m_gain[300], 7.0f); // beyond NSample the flat curve leaves factors alone

    // Type 0 runs from 1 at the first sample to the given factor at the last, index 254. A
    // negative factor mirrors this, from -1 to -3.
    ASSERT_TRUE(p.SetGain(5, 0));
    EXPECT_EQ(p.m_header.Kraz, 5);
    EXPECT_FLOAT_EQ(p.m_gain[0], 1.0f);
    EXPECT_FLOAT_EQ(p.m_gain[254], 5.0f);

    // Type 1 is exponential over 256 samples and goes on past NSample: factor 5 gives about 1.5 at
    // sample 64 and about 24.8 at 511.
    ASSERT_TRUE(p.SetGain(5, 1));
    for (int i : {0, 64, 200, 511})
        EXPECT_NEAR(p.m_gain[i], std::pow(5.0, i / 256.0), 1e-4 * std::pow(5.0, i / 256.0)) << i;

    ASSERT_TRUE(p.SetGain(-3, 0));
    EXPECT_FLOAT_EQ(p.m_gain[0], -1.0f);
    EXPECT_FLOAT_EQ(p.m_gain[254], -3.0f);

    p.SetGain(40000, 0);
    EXPECT_EQ(p.m_header.Kraz, 32767);

    // Inversion turns the sign of the factors of the 255 samples only; those beyond stay positive.
    p.m_nInversion = -1;
    p.SetGain(4, 0);
    for (int i = 0; i < 255; ++i)
        ASSERT_LT(p.m_gain[i], 0.0f) << i;
    EXPECT_GT(p.m_gain[300], 0.0f);
}

TEST(GPRProfGain, AutomaticGainNeedsATraceAndStaysBounded) {
    CGPRProf p(false);
    ASSERT_TRUE(p.Allocate(6, 255));
    for (int t = 0; t < 6; ++t)
        for (int j = 0; j < 255; ++j)
            p.SetSample(t, j, short(j < 30 ? 20000 : 3000 - 10 * j));
    p.m_gain[10] = 3.0f;
    p.m_nCachedTrace = -1;
    // Factor 0 asks for automatic gain, which is measured from the cached trace. With none cached
    // it is refused and the old factors stay.
    EXPECT_FALSE(p.SetGain(0, 0));
    EXPECT_EQ(p.m_gain[10], 3.0f);

    p.m_nAmpWin = 9;
    for (int hor : {1, 3, 1000}) { // per trace, with neighbours, whole profile
        SCOPED_TRACE(hor);
        p.m_nAmpWinHor = hor;
        p.m_nCachedTrace = 2;
        p.m_bGainCurrent = false;
        ASSERT_TRUE(p.SetGain(0, 0));
        for (int i = 0; i < 255; ++i) {
            ASSERT_LE(p.m_gain[i], 100000.0f) << i;
            ASSERT_GT(p.m_gain[i], 0.0f) << i;
        }
        // Quiet late samples are raised more than the strong early ones.
        EXPECT_GT(p.m_gain[250], p.m_gain[40]);
    }
    // The value read back through the gain is the factor times the sample.
    p.SetGain(2, 0);
    EXPECT_EQ(p.GetDisplayValue(1, 100), int(p.GetSample(1, 100) * p.m_gain[100]));
    EXPECT_EQ(p.GetDisplayValue(1, 256), 0);
    const double r = double(p.m_gain[100]) * p.GetSample(1, 100);
    // Halfway between two samples the value is interpolated after each has its own gain, then
    // truncated. At 255.5 the right neighbour lies outside the trace, so the result is 0.
    EXPECT_EQ(p.GetGainedSample(1, 100.5), int(r + 0.5 * (double(p.m_gain[101]) * p.GetSample(1, 101) - r)));
    EXPECT_EQ(p.GetGainedSample(1, 255.5), 0);
    p.SetSample(0, 5, -100);
    EXPECT_TRUE(p.UpdateAmplitudeRange());
    EXPECT_TRUE(p.m_bSigned);
}

TEST(GPRProfGain, DepthTableAndDirectWave) {
    CGPRProf p(false);
    ASSERT_TRUE(p.Allocate(3, 255));
    EXPECT_FALSE(p.BuildDepthTable()); // no time range yet
    EXPECT_EQ(p.m_depth[100], 0);
    p.m_header.TimeRange = 10;
    p.m_header.Er10 = 90;
    p.m_header.La = 0;
    ASSERT_TRUE(p.BuildDepthTable());
    // 1500 / sqrt(90 x 10) = 1500 / 30 = 50.
    EXPECT_EQ(p.m_depth[256], 50);

    // Samples in the ground start at the first arrival.
    p.m_header.FirstArrivalState = 1;
    p.m_header.FirstArrival = 20;
    ASSERT_TRUE(p.BuildDepthTable());
    EXPECT_EQ(p.m_depth[19], 0);
    EXPECT_EQ(p.m_depth[20 + 256], int(256 * (1500.0 / 256) / std::sqrt(900.0)));

    p.m_header.FirstArrivalState = 0;
    p.m_header.La = 100;
    p.m_nThreshold = 1000;
    for (int t = 0; t < 3; ++t)
        p.SetSample(t, 10 + 3 * t, 1500);
    // The samples above the threshold sit at 10, 13 and 16, which gives a first arrival of 13. The
    // state is reset to 0 beforehand so that the search is made.
    p.FindDirectWave();
    EXPECT_EQ(p.m_header.FirstArrivalState, 1);
    EXPECT_EQ(p.m_header.FirstArrival, 13);
    // Integer division at each step: 230400 / 300 = 768, 768 / 10 = 76, so the zero sample is 13 -
    // 76 + 1 = -62 and may be negative.
    EXPECT_EQ(p.m_header.ZeroSample, 13 - 100 * 9 * 256 / 300 / 10 + 1);
}

TEST(GPRProfGain, ColourTableFromAColourSetFile) {
    CGPRProf p(false);
    EXPECT_EQ(p.m_palette[0], 0xFFFFFFu);
    EXPECT_EQ(p.m_palette[255], 0u);
    EXPECT_EQ(p.m_palette16[0], 0xFFFF);

    // Keys are COLORREF: key 0 pure red, key 1 pure blue, key 16 green.
    std::string keys(68, '\0');
    keys[0] = char(0xFF);
    keys[4 + 2] = char(0xFF);
    keys[64 + 1] = char(0xFF);
    const std::string path = TestPath("set.cs");
    WriteBytes(path, keys);
    p.m_strColorTable = path;
    ASSERT_TRUE(p.LoadColorTable());
    EXPECT_EQ(p.m_palette[0], 0xFF0000u);
    EXPECT_EQ(p.m_palette[8], uint32_t(0x7F << 16 | 0x7F)); // halfway from red to blue
    EXPECT_EQ(p.m_palette[16], 0x0000FFu);
    EXPECT_EQ(p.m_palette[255], 0x00FF00u);
    EXPECT_EQ(p.m_palette16[0], 0xF800);
    p.SetPalette555(true);
    EXPECT_EQ(p.m_palette16[0], 0x7C00);
    p.SetPalette555(false);
    EXPECT_EQ(p.m_palette16[0], 0xF800);

    // One byte short of 17 keys: the file is rejected as a whole and both the name and the colours
    // go back to the default.
    WriteBytes(path, keys.substr(0, 67));
    p.LoadColorTable();
    EXPECT_EQ(p.m_strColorTable, "DefaultColor");
    EXPECT_EQ(p.m_palette[0], 0xFFFFFFu);
}
