// Profile measures against values worked out by hand on synthetic traces.
#include "F4Profile.h"

#include "FilterFixture.h"
#include "TestEnv.h"

#include <cmath>
#include <vector>

using namespace dlv;
using dlv::test::MakeProfile;

namespace {

class Measures : public ::testing::TestWithParam<bool> {
protected:
    bool inFile() const { return GetParam(); }
};

} // namespace

INSTANTIATE_TEST_SUITE_P(Storage, Measures, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "File" : "Memory"; });

TEST_P(Measures, AutoGainCurveFollowsTheEnvelopeOfTheSummedTraces) {
    // Two traces whose sum is a Hann-tapered burst of amplitude 600 over
    // samples 64..191 (envelope 600 sin^2), on offsets that the mean removes.
    auto p = MakeProfile(2, 256, [](int t, int i) {
        const double w = i >= 64 && i < 192 ? std::pow(std::sin(M_PI * (i - 64) / 128), 2) : 0.0;
        return float(300.0 * w * std::cos(2 * M_PI * 16 * i / 256.0) + (t == 0 ? 50.0 : -20.0));
    }, inFile());
    std::vector<double> out(256, -1.0);
    p->CalcAutoGainCurve(out.data());
    const double M = 600.0;
    // Quiet ends: the 40-sample mean floors at 1, the factor is M / 6.
    for (int j : {0, 10, 20, 200, 215, 230, 255})
        EXPECT_NEAR(out[size_t(j)], M / 6, M / 6 * 0.01) << j;
    // At 108 the mean runs over 108..147 around the crest: 600 x 0.9234.
    EXPECT_NEAR(out[108], 1 / (6 * 0.9234), 0.002);
}

TEST_P(Measures, AutoGainCurveOfSilenceAndOfNothing) {
    auto p = MakeProfile(3, 200, [](int, int) { return 0.0f; }, inFile());
    std::vector<double> out(256, -1.0);
    p->CalcAutoGainCurve(out.data());
    const double M = 0.5 / 256;
    EXPECT_DOUBLE_EQ(out[0], M / 6);
    EXPECT_DOUBLE_EQ(out[199], M / 6);
    EXPECT_EQ(out[200], 0.0);

    CF4Profile empty(true);
    ASSERT_TRUE(empty.AllocTraces(0, 200, true));
    std::fill(out.begin(), out.end(), -1.0);
    empty.CalcAutoGainCurve(out.data());
    for (double v : out)
        ASSERT_EQ(v, 0.0);
}

TEST_P(Measures, DirectWaveStacksAlignedPulsesAndCutsTheTail) {
    // Per trace: a pulse at o, a positive plateau 56..75 after it and a late
    // blob 96..101 after it; o = 20 + 2t, first sample >= 1000 at o + 1.
    const float pulse[] = {500, 1500, 3000, 1500, 500, -400, -800, -400};
    auto shape = [&](int k) -> float {
        if (k >= 0 && k < 8)
            return pulse[k];
        if (k >= 56 && k < 76)
            return 100;
        if (k >= 96 && k < 102)
            return 70;
        return 0;
    };
    auto p = MakeProfile(5, 256, [&](int t, int i) { return shape(i - (20 + 2 * t)); }, inFile());
    p->m_header.fThreshold = 1000;
    std::vector<float> out(256, -1.0f);
    float peak = 0;
    int mean = -1;
    p->ExtractDirectWave(&peak, &mean, out.data());
    EXPECT_EQ(mean, 25); // first arrivals 21..29
    EXPECT_EQ(peak, 3000.0f);
    // All five aligned at o = 24: the stack is the shape itself.
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(out[size_t(i)], shape(i - 24)) << i;
    // Peak 26, first negative 29: the cut seeks a sign change from 26 + 60.
    for (int i = 100; i < 256; ++i)
        ASSERT_EQ(out[size_t(i)], 0.0f) << i;
}

TEST_P(Measures, DirectWaveWithoutAnArrivalAveragesUnshifted) {
    auto p = MakeProfile(4, 256, [](int t, int i) { return i == 5 ? 10.0f * (t + 1) : 0.0f; }, inFile());
    p->m_header.fThreshold = 1000;
    std::vector<float> out(256);
    float peak = 0;
    int mean = -1;
    p->ExtractDirectWave(&peak, &mean, out.data());
    EXPECT_EQ(mean, 0);
    EXPECT_EQ(out[5], 25.0f);
    EXPECT_EQ(peak, 25.0f);
}

TEST_P(Measures, DisplayValueAtPositionInterpolatesBetweenTraces) {
    auto p = MakeProfile(3, 64, [](int t, int i) { return float(100 * t + i); }, inFile());
    const int positions[] = {0, 100, 300};
    for (int t = 0; t < 3; ++t)
        p->m_pTraceHeaders[size_t(t)].nPosition = positions[t];
    p->m_pTraceHeaders[2].nHeight = -10;
    p->UpdateRange(); // height range 0..-10
    struct Case {
        int position;
        double sample;
        double relief;
        float expected;
    };
    const Case cases[] = {
        {100, 20, 0, 120},   // exactly at a trace
        {50, 20, 0, 70},     // halfway: mean of 20 and 120
        {200, 10.5, 0, 160.5}, // halfway between 110.5 and 210.5
        {300, 20, 0.5, 215}, // relief: 10 mm lower, 5 samples up
        {400, 20, 0, 0},     // beyond the line
        {-5, 20, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(p->GetDisplayValueAtPosition(c.position, c.sample, nullptr, c.relief, nullptr), c.expected)
            << c.position;
    // A hint keeps the bracketing trace; a given one is used without a search.
    int hint[2] = {-1, 2};
    EXPECT_FLOAT_EQ(p->GetDisplayValueAtPosition(150, 0, hint, 0, nullptr), 125.0f);
    EXPECT_EQ(hint[0], 1);
    EXPECT_FLOAT_EQ(p->GetDisplayValueAtPosition(200, 0, hint, 0, nullptr), 150.0f);
}

TEST_P(Measures, LayerAnalysisFindsPeakAndCrossings) {
    auto p = MakeProfile(1, 8, [](int, int i) {
        const float x[] = {0, -1, 2, 5, 2, -3, -1, 1};
        return x[i];
    }, inFile());
    float peak = 0, top = 0, bottom = 0;
    EXPECT_EQ(p->AnalyzeLayer(0, 0, 7, &peak, &top, &bottom), 1);
    EXPECT_EQ(peak, 5.0f);
    EXPECT_FLOAT_EQ(top, 2.0f - 2.0f / 3.0f);
    EXPECT_FLOAT_EQ(bottom, 6.5f);
    EXPECT_EQ(p->AnalyzeLayer(0, 0, 7, nullptr, nullptr, nullptr), 1);

    int index = -1;
    float zero = 0;
    EXPECT_TRUE(p->LayerPeak(0, 0, 7, &peak, &index, &zero));
    EXPECT_EQ(index, 3);
    EXPECT_FLOAT_EQ(zero, 4.0f + 2.0f / 5.0f);

    // The search range hides the bigger peak; no crossing back gives 0.
    auto q = MakeProfile(1, 10, [](int, int i) {
        const float x[] = {-2, 4, 1, -1, 9, 8, 7, 6, 5, 4};
        return x[i];
    }, inFile());
    EXPECT_EQ(q->AnalyzeLayer(0, 0, 3, &peak, &top, &bottom), 1);
    EXPECT_EQ(peak, 4.0f);
    EXPECT_FLOAT_EQ(top, 1 - 4.0f / 6.0f);
    EXPECT_FLOAT_EQ(bottom, 3 + -1.0f / (-1.0f - 9.0f));
    EXPECT_EQ(q->AnalyzeLayer(0, 4, 10, &peak, &top, &bottom), 0);
    EXPECT_EQ(bottom, 0.0f);
    EXPECT_FALSE(q->LayerPeak(0, 4, 10, &peak, &index, &zero));
    EXPECT_EQ(index, 4);
}
