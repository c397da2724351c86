// The fragment spectrum and the band filters of the spectrum window.
#include "BandFilter.h"
#include "F4Profile.h"
#include "FFT.h"
#include "GPRProf.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace dlv;

namespace {

constexpr double kPi = std::numbers::pi;

// traces x samples of two tones at the given cycles per sample.
void TwoTones(CF4Profile& p, int traces, int samples, double f1, double a1, double f2, double a2) {
    p.SetStorage(false);
    ASSERT_TRUE(p.AllocTraces(traces, samples, true));
    for (float& g : p.m_gain)
        g = 1.0f;
    // The expected frequency steps rest on these two values: the time range for spectra down a
    // trace, the trace step for spectra along a row.
    p.m_header.nTimeRange = 100;
    p.m_header.nStepX = 50;
    p.m_header.dwFlags = F4F_FIRST_ARRIVAL_DONE | F4F_IGNORE_FIRST_ARRIVAL;
    // Only the first tone's phase moves with the trace, by 0.1 rad each. The second is the same in
    // all traces and so adds nothing to a deviation taken across them.
    for (int t = 0; t < traces; ++t)
        for (int s = 0; s < samples; ++s)
            p.SetSample(t, s, float(a1 * std::sin(2 * kPi * f1 * s + 0.1 * t) + a2 * std::sin(2 * kPi * f2 * s)));
    p.m_nCachedTrace = -1;
}

// Amplitude of one frequency in samples lo..hi-1 of a trace (a DFT bin).
double ToneAmplitude(CF4Profile& p, int trace, double f, int lo, int hi) {
    std::complex<double> z;
    for (int s = lo; s < hi; ++s)
        z += double(p.GetSample(trace, s)) * std::polar(1.0, -2 * kPi * f * s);
    // A real sine of amplitude a splits evenly between +f and -f, so its sum over n samples is
    // about a * n / 2; the factor 2 / n brings back a. This is exact when the range holds whole
    // cycles.
    return 2 * std::abs(z) / (hi - lo);
}

} // namespace

TEST(BandFilter, FirTapsFollowTheWindowedSinc) {
    // Band-pass: c(0) = 2(h - l); band-stop adds 1; every tap Hamming weighted.
    const double l = 0.05, h = 0.2;
    // The order of the edges selects the filter: low before high passes the band, high before low
    // stops it.
    const auto bp = band::FirTaps(65, l, h), bs = band::FirTaps(65, h, l);
    ASSERT_EQ(bp.size(), 65u);
    // The window weight is 25/46 + 21/46 = 1 at the centre tap, so the values are 2 * 0.15 = 0.3
    // for the pass and 1 - 0.3 = 0.7 for the stop.
    EXPECT_DOUBLE_EQ(bp[32], 2 * (h - l) * (25.0 / 46 + 21.0 / 46));
    EXPECT_DOUBLE_EQ(bs[32], (2 * (l - h) + 1) * (25.0 / 46 + 21.0 / 46));
    const int m = 7;
    const double w = 25.0 / 46 + 21.0 / 46 * std::cos(2 * kPi * m / 65);
    EXPECT_NEAR(bp[32 + m], (std::sin(2 * kPi * m * h) - std::sin(2 * kPi * m * l)) / (kPi * m) * w, 1e-15);
    EXPECT_NEAR(bp[32 - m], bp[32 + m], 1e-15) << "symmetric: linear phase";
    // Equal edges still give a filter: h raised by 1 %.
    double lo, hi;
    band::NormalisedBand(40, 40, 256, false, &lo, &hi);
    EXPECT_DOUBLE_EQ(lo, 40.0 / 512);
    EXPECT_DOUBLE_EQ(hi, 40.0 / 512 * 1.01);
    // With the flag set the position acts as an exponent: 128 of 256 gives 256^0.5 = 16, truncated
    // and raised by one to 17, so the lower edge is 17 / 512.
    band::NormalisedBand(128, 192, 256, true, &lo, &hi);
    EXPECT_DOUBLE_EQ(lo, (std::trunc(std::pow(256.0, 0.5)) + 1) / 512);
}

TEST(BandFilter, FragmentSpectrumIsTheMeanOfTheLinesSpectra) {
    CF4Profile p(false);
    TwoTones(p, 20, 256, 0.05, 100, 0.3, 30);
    // A fragment: traces 4..9, samples 10..73 (64 samples).
    band::Spectrum sp;
    // The corners are passed last one first. The checks on firstTrace and lastSample below show
    // that they come back in ascending order.
    ASSERT_TRUE(band::FragmentSpectrum(p, 9, 73, 4, 10, false, &sp));
    const int N = 256;
    ASSERT_EQ(int(sp.amp.size()), N);
    std::vector<double> P(N, 0.0);
    for (int t = 4; t <= 9; ++t) {
        // The 64 samples, less their mean, go to the front of a 512-point buffer and the rest
        // stays zero. That padding is why the frequency step is 0.5 / 100, half of one over the
        // time range.
        std::vector<std::complex<float>> x(2 * N);
        double mean = 0;
        for (int s = 10; s <= 73; ++s)
            mean += p.GetSample(t, s);
        mean /= 64;
        for (int s = 10; s <= 73; ++s)
            x[size_t(s - 10)] = float(p.GetSample(t, s) - mean);
        g_fft.Transform(2 * N, false, x.data());
        for (int k = 0; k < N; ++k)
            P[size_t(k)] += std::norm(x[size_t(k)]);
    }
    // Power is summed over the six traces and divided by 2N times one less than their number, plus
    // one: 512 * 5 + 1 = 2561. The tolerance grows with the amplitude.
    for (int k = 0; k < N; ++k)
        EXPECT_NEAR(sp.amp[size_t(k)], std::sqrt(P[size_t(k)] / (2.0 * N * 5 + 1)), 1e-3 * (1 + sp.amp[size_t(k)]));
    EXPECT_DOUBLE_EQ(sp.freqStep, 0.5 / 100);
    EXPECT_FALSE(sp.horizontal);
    EXPECT_EQ(sp.firstTrace, 4);
    EXPECT_EQ(sp.lastSample, 73);
    // The strong tone's bin: 0.05 cycles per sample of a 512-point transform.
    const auto peak = std::max_element(sp.amp.begin(), sp.amp.end()) - sp.amp.begin();
    EXPECT_NEAR(double(peak), 0.05 * 2 * N, 2);
    // The RMS is taken about each row's mean across the traces, not about the mean of a trace, so
    // whatever all six traces share drops out.
    double dev2 = 0;
    for (int s = 10; s <= 73; ++s) {
        double mean = 0;
        for (int t = 4; t <= 9; ++t)
            mean += p.GetSample(t, s);
        mean /= 6;
        for (int t = 4; t <= 9; ++t)
            dev2 += (p.GetSample(t, s) - mean) * (p.GetSample(t, s) - mean);
    }
    EXPECT_NEAR(sp.rms, std::sqrt(dev2 / (6 * 64)), 1e-6);

    // Three samples high: along the rows; one trace and 3 samples: nothing.
    ASSERT_TRUE(band::FragmentSpectrum(p, 0, 5, 19, 7, false, &sp));
    EXPECT_TRUE(sp.horizontal);
    EXPECT_EQ(sp.amp.size(), 256u);
    // Traces 50 mm apart reach at most 10 cycles per metre; spread over 256 bins that is 10 / 256
    // = 0.0390625 per bin.
    EXPECT_DOUBLE_EQ(sp.freqStep, 500.0 / (50 * 256));
    EXPECT_FALSE(band::FragmentSpectrum(p, 3, 5, 3, 8, false, &sp));
}

TEST(BandFilter, BandPassKeepsOneToneAndStopRemovesIt) {
    struct Case {
        int taps;
        bool butterworth;
        double maxRatio;  // removed / kept after a band-pass
        double stopRatio; // what a band-stop leaves of the stopped tone
    };
    // The Hamming window keeps side lobes near -53 dB; the Butterworth pair
    // falls off with its order.
    for (const Case c : {Case{65, false, 0.01, 0.01}, Case{129, false, 0.003, 0.003}, Case{257, false, 0.003, 0.003},
                         Case{129, true, 0.02, 0.04}, Case{257, true, 0.005, 0.02}}) {
        SCOPED_TRACE(testing::Message() << c.taps << (c.butterworth ? " IIR" : " FIR"));
        CF4Profile p(false);
        TwoTones(p, 4, 512, 0.04, 100, 0.25, 100);
        const double l = 0.15, h = 0.35;
        // Taps and edges must be given in the same order, since both say whether the band is
        // passed or stopped.
        ASSERT_TRUE(band::ApplyBand(p, band::FirTaps(c.taps, l, h), l, h, false, c.butterworth,
                                    band::ButterworthOrder(c.taps)));
        // Sample 150 lies beyond the 128 samples that the longest filter reaches to one side. The
        // 300 samples hold 12 and 75 whole cycles of the two tones, so neither leaks into the
        // other's sum.
        const double kept = ToneAmplitude(p, 2, 0.25, 150, 450), gone = ToneAmplitude(p, 2, 0.04, 150, 450);
        EXPECT_NEAR(kept, 100, 5);
        EXPECT_LT(gone / kept, c.maxRatio);

        // The same edges swapped stop the band instead.
        CF4Profile q(false);
        TwoTones(q, 4, 512, 0.04, 100, 0.25, 100);
        ASSERT_TRUE(band::ApplyBand(q, band::FirTaps(c.taps, h, l), h, l, false, c.butterworth,
                                    band::ButterworthOrder(c.taps)));
        EXPECT_NEAR(ToneAmplitude(q, 2, 0.04, 150, 450), 100, 5);
        EXPECT_LT(ToneAmplitude(q, 2, 0.25, 150, 450) / 100, c.stopRatio);
    }
}

TEST(BandFilter, HorizontalFilterWorksAlongSampleRows) {
    CF4Profile p(false);
    p.SetStorage(false);
    ASSERT_TRUE(p.AllocTraces(256, 16, true));
    for (int t = 0; t < 256; ++t)
        for (int s = 0; s < 16; ++s)
            p.SetSample(t, s, float(100 * std::sin(2 * kPi * 0.03 * t) + 100 * std::sin(2 * kPi * 0.3 * t)));
    ASSERT_TRUE(band::ApplyBand(p, band::FirTaps(65, 0.2, 0.45), 0.2, 0.45, true, false, 2));
    std::complex<double> lowTone, highTone;
    // 65 taps reach 32 traces to each side, so traces 60 to 195 stay clear of both ends. The sums
    // need no scaling because only their ratio is tested.
    for (int t = 60; t < 196; ++t) {
        lowTone += double(p.GetSample(t, 5)) * std::polar(1.0, -2 * kPi * 0.03 * t);
        highTone += double(p.GetSample(t, 5)) * std::polar(1.0, -2 * kPi * 0.3 * t);
    }
    EXPECT_LT(std::abs(lowTone) / std::abs(highTone), 0.02);
}

TEST(BandFilter, ButterworthRefusesCutoffsOutsideTheBand) {
    band::Butterworth b;
    // Cutoffs are in cycles per sample, and both limits, 0 and the Nyquist frequency 0.5, are
    // refused. The odd order 7 below is accepted.
    EXPECT_FALSE(b.Design(4, 0.0, false));
    EXPECT_FALSE(b.Design(4, 0.5, true));
    EXPECT_TRUE(b.Design(7, 0.1, false));
    // Unit gain at DC for the low-pass after the transient.
    std::vector<double> x(400, 1.0);
    b.Filter(x.data(), int(x.size()));
    EXPECT_NEAR(x.back(), 1.0, 1e-9);
}

TEST(BandFilter, MatchedFilterPeaksWhereThePulseSits) {
    CF4Profile p(false);
    p.SetStorage(false);
    ASSERT_TRUE(p.AllocTraces(3, 256, true));
    // A Ricker-like pulse at sample 100 in every trace.
    for (int t = 0; t < 3; ++t)
        for (int s = 0; s < 256; ++s) {
            // The pulse is 100 at sample 100 and has fallen to about -2.2 at samples 90 and 110,
            // so the window given to InverseFilter holds nearly all of it.
            const double u = (s - 100) / 4.0;
            p.SetSample(t, s, float(100 * (1 - 2 * u * u) * std::exp(-u * u)));
        }
    std::vector<std::complex<double>> r;
    std::vector<double> a;
    band::InverseFilter(p, 1, 90, 110, 5, 120, 0.0, &r, &a);
    ASSERT_EQ(r.size(), 512u);
    ASSERT_EQ(a.size(), 512u);
    // The response built from trace 1 is applied to each trace in turn. It has 512 points, twice
    // the trace length.
    for (int t = 0; t < 3; ++t)
        p.FilterTraceSpectrum(t, r.data(), a.data(), 1);
    int best = 0;
    for (int s = 0; s < 256; ++s)
        if (std::abs(p.GetSample(1, s)) > std::abs(p.GetSample(1, best)))
            best = s;
    // Correlation with the pulse window from sample 90 (21 samples): the
    // output peaks where the window's end meets it, at 90 + 20.
    EXPECT_NEAR(best, 110, 2);
}

TEST(BandFilter, OlderProfileSpectrumUsesGainTimesSample) {
    CGPRProf o(false);
    ASSERT_TRUE(o.Allocate(12, 256));
    o.m_header.TimeRange = 80;
    o.m_header.Ddx = 20;
    for (int t = 0; t < 12; ++t)
        for (int s = 0; s < 256; ++s)
            o.SetSample(t, s, short(900 * std::sin(2 * kPi * 0.1 * s) + 10 * t));
    band::Spectrum sp;
    ASSERT_TRUE(band::FragmentSpectrum(o, 2, 20, 9, 147, false, &sp));
    // The number of bins comes from the profile's stride, and the reference transform below takes
    // twice that length.
    ASSERT_EQ(sp.amp.size(), size_t(o.m_nStride));
    const int N = o.m_nStride;
    std::vector<double> P(size_t(N), 0.0);
    for (int t = 2; t <= 9; ++t) {
        std::vector<std::complex<float>> x(size_t(2 * N));
        double mean = 0;
        for (int s = 20; s <= 147; ++s)
            mean += o.GetDisplayValue(t, s);
        mean /= 128;
        for (int s = 20; s <= 147; ++s)
            x[size_t(s - 20)] = float(o.GetDisplayValue(t, s) - mean);
        g_fft.Transform(2 * N, false, x.data());
        for (int k = 0; k < N; ++k)
            P[size_t(k)] += std::norm(x[size_t(k)]);
    }
    for (int k = 0; k < N; k += 7)
        EXPECT_NEAR(sp.amp[size_t(k)], std::sqrt(P[size_t(k)] / (2.0 * N * 7 + 1)), 1e-3 * (1 + sp.amp[size_t(k)]));
    EXPECT_DOUBLE_EQ(sp.freqStep, 0.5 / 80);
    // Rows differ by 10 per trace: the RMS about each row's mean.
    EXPECT_NEAR(sp.rms, std::sqrt((3.5 * 3.5 + 2.5 * 2.5 + 1.5 * 1.5 + 0.5 * 0.5) * 2 * 100 / 8), 1e-6);
}
