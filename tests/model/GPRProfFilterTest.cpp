/*
 * Checks the signal processing of profiles against results that can be worked out by hand:
 * transforms, envelope, median, trend and mean removal, the 3 x 3 filters, convolution, spectra
 * and aperture synthesis. Each test builds a small profile whose answer is known, runs the filter
 * in place and reads the samples back. Where two filters need the same input, the profile is
 * copied before the first one runs, since a filter overwrites its traces.
 */
#include "GPRProf.h"

#include "TestEnv.h"

#include <cmath>
#include <vector>

using namespace dlv;
using namespace dlv::test;

namespace {

// Sets the samples alone; the channel word at index nSample is not written here, so a test that
// needs a value there sets it itself.
void Flat(CGPRProf& p, int traces, int nSample, short v) {
    ASSERT_TRUE(p.Allocate(traces, nSample));
    for (int t = 0; t < traces; ++t)
        for (int j = 0; j < nSample; ++j)
            p.SetSample(t, j, v);
}

} // namespace

TEST(GPRProfFilter, FFTIsUnscaledBothWays) {
    CGPRProf p(false);
    std::vector<CGPRProf::Complex> z(64), orig(64);
    for (int i = 0; i < 64; ++i)
        orig[size_t(i)] = z[size_t(i)] = {std::sin(i * 0.3) * 100, double(i % 5)};
    // The flag is false for the forward transform and true for the inverse. Neither divides by the
    // length, so going both ways multiplies the data by 64, and callers must scale it themselves.
    p.FFT(64, false, z.data());
    // Bin 0 is the plain sum.
    double sr = 0, si = 0;
    for (auto& c : orig) {
        sr += c.re;
        si += c.im;
    }
    EXPECT_NEAR(z[0].re, sr, 1e-9);
    EXPECT_NEAR(z[0].im, si, 1e-9);
    // Forward matches the direct DFT with e^-i at bin 3.
    double dr = 0, di = 0;
    for (int k = 0; k < 64; ++k) {
        const double a = -2 * M_PI * 3 * k / 64;
        // Complex product of the sample with cos a + i sin a, where a is negative; a transform
        // with the opposite sign convention would fail here.
        dr += orig[size_t(k)].re * std::cos(a) - orig[size_t(k)].im * std::sin(a);
        di += orig[size_t(k)].re * std::sin(a) + orig[size_t(k)].im * std::cos(a);
    }
    EXPECT_NEAR(z[3].re, dr, 1e-7);
    EXPECT_NEAR(z[3].im, di, 1e-7);
    p.FFT(64, true, z.data());
    for (int i = 0; i < 64; ++i)
        ASSERT_NEAR(z[size_t(i)].re, 64 * orig[size_t(i)].re, 1e-7) << i;
}

TEST(GPRProfFilter, EnvelopeOfZeroSineAndConstantTraces) {
    CGPRProf p(false);
    ASSERT_TRUE(p.Allocate(3, 255));
    // Trace 0 is not written and serves as the zero trace. The sine has a period of 16 samples and
    // amplitude 1000, so its envelope should be level at 1000.
    for (int j = 0; j < 255; ++j) {
        p.SetSample(1, j, short(std::lround(1000 * std::sin(2 * M_PI * j / 16))));
        p.SetSample(2, j, 500);
    }
    for (int t = 0; t < 3; ++t)
        ASSERT_TRUE(p.Envelope(t));
    for (int j = 0; j < 255; ++j)
        ASSERT_EQ(p.GetSample(0, j), 0);
    // The ends are left out of the check, because a trace cut off at its ends disturbs the
    // envelope there.
    for (int j = 40; j < 215; ++j)
        ASSERT_NEAR(p.GetSample(1, j), 1000, 30) << j;
    // A constant has no oscillation, so its envelope comes out near 0 and not near 500.
    for (int j = 80; j < 175; ++j)
        ASSERT_LT(std::abs(p.GetSample(2, j)), 60) << j;
}

TEST(GPRProfFilter, MedianTrendAndMean) {
    CGPRProf p(false);
    ASSERT_TRUE(p.Allocate(3, 255));
    const short spike[] = {0, 100, 0, 0};
    for (int j = 0; j < 4; ++j)
        p.SetSample(0, j, spike[j]);
    // A window of one sample is its own median, so the spike stays. With three samples, the window
    // 0, 100, 0 around the spike gives 0.
    ASSERT_TRUE(p.MedianFilter(1, 0));
    EXPECT_EQ(p.GetSample(0, 1), 100);
    ASSERT_TRUE(p.MedianFilter(3, 0));
    for (int j = 0; j < 4; ++j)
        EXPECT_EQ(p.GetSample(0, j), 0) << j;
    int v[] = {5, 1, 4, 2, 3};
    // Sorted, the values are 1 2 3 4 5 and the one at index 2 is 3.
    EXPECT_EQ(CGPRProf::Median(v, 2), 3);

    // A straight ramp goes with a degree-1 fit; degree 9 fits as degree 6.
    for (int j = 0; j < 255; ++j) {
        p.SetSample(1, j, short(10 * j - 1000));
        p.SetSample(2, j, short(10 * j - 1000 + (j % 7) * 50));
    }
    ASSERT_TRUE(p.RemoveTrend(1, 1));
    // One unit is allowed for rounding the fitted line to whole samples.
    for (int j = 0; j < 255; ++j)
        ASSERT_LE(std::abs(p.GetSample(1, j)), 1) << j;
    // The copy is taken before trace 2 changes, so both fits start from the same samples.
    CGPRProf q(p);
    ASSERT_TRUE(p.RemoveTrend(2, 9));
    ASSERT_TRUE(q.RemoveTrend(2, 6));
    for (int j = 0; j < 255; ++j)
        ASSERT_EQ(p.GetSample(2, j), q.GetSample(2, j)) << j;

    CGPRProf same(true);
    Flat(same, 5, 255, 1234);
    same.SubtractMean(0);
    for (int t = 0; t < 5; ++t)
        for (int j = 0; j < 255; ++j)
            ASSERT_EQ(same.GetSample(t, j), 0);
}

TEST(GPRProfFilter, WindowedMeanUsesTheTracesAhead) {
    CGPRProf p(true);
    ASSERT_TRUE(p.Allocate(5, 255));
    const short level[] = {10, 20, 30, 40, 50};
    for (int t = 0; t < 5; ++t)
        p.SetSample(t, 0, level[t]);
    // The last mean, 35, comes from the original 30 and 40. It has to be formed before those
    // traces are overwritten and then kept for traces 3 and 4, giving 5 and 15.
    p.SubtractMean(2);
    // Means of traces (0,1) (1,2) (2,3); the last one also serves traces 3 and 4.
    const short want[] = {10 - 15, 20 - 25, 30 - 35, 40 - 35, 50 - 35};
    for (int t = 0; t < 5; ++t)
        EXPECT_EQ(p.GetSample(t, 0), want[t]) << t;
}

TEST(GPRProfFilter, SmoothAndSharpenWorkOnTheInnerTraces) {
    CGPRProf small(false);
    Flat(small, 3, 255, 0);
    small.SetSample(1, 5, 900);
    small.Smooth();
    EXPECT_EQ(small.GetSample(1, 5), 900); // fewer than 4 traces: nothing

    for (bool inFile : {false, true}) {
        SCOPED_TRACE(inFile);
        CGPRProf p(inFile);
        Flat(p, 5, 255, 0);
        for (int t = 0; t < 5; ++t)
            p.SetSample(t, 255, 7); // channel word
        p.SetSample(2, 10, 900);
        CGPRProf s(p);
        s.Smooth();
        // Smoothing is the mean of a 3 x 3 block of traces and samples: 900 / 9 = 100 at the spike
        // and at its diagonal neighbours alike.
        EXPECT_EQ(s.GetSample(2, 10), 100);
        EXPECT_EQ(s.GetSample(1, 9), 100);
        EXPECT_EQ(s.GetSample(3, 11), 100);
        EXPECT_EQ(s.GetSample(0, 10), 0); // edge traces stay
        EXPECT_EQ(s.GetSample(2, 255), 7);
        p.SharpenContours();
        // The kernel has 5 in the centre and -1 at the neighbours in trace and in sample, so 900
        // gives 4500 with -900 beside it.
        EXPECT_EQ(p.GetSample(2, 10), 4500);
        EXPECT_EQ(p.GetSample(1, 10), -900);
        EXPECT_EQ(p.GetSample(2, 11), -900);
        EXPECT_EQ(p.GetSample(4, 10), 0);
    }
}

TEST(GPRProfFilter, ConvolveSpectrumAndGainCurve) {
    CGPRProf p(false);
    ASSERT_TRUE(p.Allocate(2, 255));
    for (int j = 0; j < 255; ++j)
        p.SetSample(0, j, short(j));
    const double identity[] = {0, 1, 0};
    ASSERT_TRUE(p.Convolve(0, identity, 3, 1));
    EXPECT_EQ(p.GetSample(0, 100), 100);
    const double shift[] = {1, 0, 0};
    // The first weight applies to the sample before, so sample 100 takes the value 99. The half is
    // added before the factor: (99 + 0.5) x 2 = 199.
    ASSERT_TRUE(p.Convolve(0, shift, 3, 2));
    EXPECT_EQ(p.GetSample(0, 100), 2 * 99 + 1); // rounded half away before scaling
    std::vector<double> tooLong(800, 0.0);
    EXPECT_FALSE(p.Convolve(0, tooLong.data(), 800, 1));

    // Unit response: the filter gives back the trace scaled by amp.
    std::vector<CGPRProf::Complex> one(256, CGPRProf::Complex{1, 0});
    // The trace goes through a 512-point transform and back, unscaled both ways, so 1 / 512
    // restores the original size.
    std::vector<double> amp(256, 1.0 / 512);
    for (int j = 0; j < 255; ++j)
        p.SetSample(1, j, short(1000 * std::sin(2 * M_PI * j / 32)));
    const short before = p.GetSample(1, 8);
    ASSERT_TRUE(p.FilterTraceSpectrum(1, one.data(), amp.data(), 1));
    EXPECT_NEAR(p.GetSample(1, 8), before, 3);

    // The spectrum replaces the samples of the trace and is scaled so that its peak is about
    // 32766. Trace 2 does not exist in a profile of two and is refused.
    ASSERT_TRUE(p.SpectrumEnergy(1));
    EXPECT_FALSE(p.SpectrumEnergy(2));
    // The 32-sample sine peaks at bin 512 / 32 = 16 of the doubled transform.
    int peak = 0;
    for (int j = 1; j < 255; ++j)
        if (p.GetSample(1, j) > p.GetSample(1, peak))
            peak = j;
    EXPECT_EQ(peak, 16);
    EXPECT_NEAR(p.GetSample(1, 16), 32766, 1);

    // Starting from -1 makes an entry that was not written fail the check below.
    std::vector<double> curve(256, -1);
    p.CalcAutoGainCurve(curve.data());
    for (int k = 0; k < 255; ++k)
        ASSERT_TRUE(std::isfinite(curve[size_t(k)]) && curve[size_t(k)] >= 0) << k;
    EXPECT_EQ(curve[255], 0);
}

TEST(GPRProfFilter, ApertureSynthesisIsRefusedOnMigratedProfiles) {
    CGPRProf p(false);
    Flat(p, 6, 255, 0);
    for (int t = 0; t < 6; ++t)
        p.SetSample(t, 30, 5000);
    p.m_header.TimeRange = 50;
    p.m_header.Er10 = 90;
    p.m_header.La = 100;
    p.m_header.Ddx = 20;
    p.m_header.Migrated = 1;
    EXPECT_EQ(p.SyntheticAperture(0), 0);
    EXPECT_EQ(p.m_header.FirstArrivalState, 1); // the direct-wave search ran
    EXPECT_EQ(p.GetSample(2, 30), 5000);

    p.m_header.Migrated = 0;
    // The argument is the index of a sample and the result is one more, a count of samples: 40
    // gives 41.
    EXPECT_EQ(p.SyntheticAperture(40), 41);
    // The tail below the last focused sample is cleared.
    EXPECT_EQ(p.GetSample(3, 254), 0);
}
