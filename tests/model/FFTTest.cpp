/*
 * Checks the CFFT transform and the trace alignment built around it against references computed
 * here in double precision. Random signals test the transform against a direct sum, and smooth
 * pulses with a known delay test the peak search, rotation and fractional shift that alignment
 * needs. Neither transform direction divides by the length, so a forward and inverse pair returns
 * n times the input and the tests divide by n themselves. The transform, phase shift, rotation and
 * alignment all change the caller's array in place, which is why inputs are copied before they are
 * compared.
 */
#include "FFT.h"

#include "TestEnv.h"

#include <cmath>
#include <complex>
#include <random>
#include <vector>

using namespace dlv;

namespace {

using cf = std::complex<float>;

// Sums the definition term by term, which takes n * n steps but shares nothing with the fast
// algorithm. The inverse differs only in the sign of the exponent and is not scaled.
std::vector<std::complex<double>> DirectDft(const std::vector<cf>& x, bool inverse) {
    const size_t n = x.size();
    std::vector<std::complex<double>> y(n);
    const double sign = inverse ? 1.0 : -1.0;
    for (size_t k = 0; k < n; ++k) {
        std::complex<double> s = 0;
        // Reducing k * j modulo n keeps the angle within one turn, so large products do not cost
        // precision.
        for (size_t j = 0; j < n; ++j)
            s += std::complex<double>(x[j]) * std::polar(1.0, sign * 2 * M_PI * double((k * j) % n) / double(n));
        y[k] = s;
    }
    return y;
}

std::vector<cf> RandomSignal(size_t n, unsigned seed) {
    // A fixed seed makes every run use the same numbers, so a failure can be repeated.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::vector<cf> x(n);
    for (auto& v : x)
        v = {u(rng), u(rng)};
    return x;
}

// Relative error in the 2-norm.
double RelError(const std::vector<cf>& got, const std::vector<std::complex<double>>& want) {
    double err = 0, scale = 0;
    for (size_t i = 0; i < want.size(); ++i) {
        err += std::norm(std::complex<double>(got[i]) - want[i]);
        scale += std::norm(want[i]);
    }
    // The reference must not be all zeros, or this divides by zero.
    return std::sqrt(err / scale);
}

// A band-limited pulse (Ricker wavelet) centred at c.
float Ricker(double t, double c, double amp = 1000.0) {
    // 0.08 is the wavelet's peak frequency in cycles per sample, far below the limit of 0.5, so a
    // shift by a fraction of a sample loses almost nothing. At t = c the value is exactly amp.
    const double a = M_PI * 0.08 * (t - c);
    return float(amp * (1 - 2 * a * a) * std::exp(-a * a));
}

std::vector<float> Pulse(int n, double centre, double amp = 1000.0) {
    std::vector<float> v(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        v[size_t(i)] = Ricker(i, centre, amp);
    return v;
}

} // namespace

TEST(FFT, TransformMatchesDirectDftAndRoundTripsScaledByN) {
    const CFFT fft;
    // The running twiddle factor is built by repeated float multiplication,
    // so the error grows with the longest stage: 1e-5 holds to 2048 points.
    for (auto [n, tol] : {std::pair{2, 1e-5}, {8, 1e-5}, {64, 1e-5}, {512, 1e-5}, {2048, 1e-5}, {4096, 4e-5}}) {
        SCOPED_TRACE(n);
        const auto x = RandomSignal(size_t(n), unsigned(n));
        auto y = x;
        ASSERT_TRUE(fft.Transform(n, false, y.data()));
        EXPECT_LT(RelError(y, DirectDft(x, false)), tol);
        auto z = x;
        ASSERT_TRUE(fft.Transform(n, true, z.data()));
        EXPECT_LT(RelError(z, DirectDft(x, true)), tol);
        // y already holds the forward result, so this call completes the round trip and must give
        // n * x.
        ASSERT_TRUE(fft.Transform(n, true, y.data()));
        std::vector<std::complex<double>> nx(x.begin(), x.end());
        for (auto& v : nx)
            v *= double(n);
        EXPECT_LT(RelError(y, nx), tol);
    }
}

TEST(FFT, TransformRefusesSizesThatAreNotPowersOfTwoInRange) {
    // The buffer is as long as the largest size tried. 131072 is a power of two but above the
    // accepted maximum of 65536, 96 is in range but no power of two, and 1 lies below the minimum
    // of 2.
    std::vector<cf> x(131072, cf(1, 0));
    for (int n : {0, 1, 3, 96, 131072})
        EXPECT_FALSE(g_fft.Transform(n, false, x.data())) << n;
    EXPECT_TRUE(g_fft.Transform(65536, false, x.data()));
}

TEST(FFT, PhaseShiftDelaysABinFrequencyCosineByAFraction) {
    const int n = 64;
    const double delay = 0.37;
    std::vector<cf> x(n);
    for (int i = 0; i < n; ++i)
        x[size_t(i)] = {float(std::cos(2 * M_PI * 5 * i / n) + 0.5 * std::sin(2 * M_PI * 11 * i / n)), 0};
    g_fft.Transform(n, false, x.data());
    g_fft.PhaseShift(x.data(), float(delay), n);
    g_fft.Transform(n, true, x.data());
    for (int i = 0; i < n; ++i) {
        const double t = i - delay;
        const double want = std::cos(2 * M_PI * 5 * t / n) + 0.5 * std::sin(2 * M_PI * 11 * t / n);
        EXPECT_NEAR(x[size_t(i)].real() / n, want, 1e-5) << i;
        // A vanishing imaginary part shows that the shifted spectrum kept its conjugate symmetry.
        EXPECT_NEAR(x[size_t(i)].imag() / n, 0.0, 1e-5) << i;
    }
}

TEST(FFT, PhaseShiftByZeroKeepsLowerBinsAndMirrorsThem) {
    const int n = 16;
    // Random complex bins have no symmetry of their own, so the rewritten upper half is plain to
    // see.
    auto x = RandomSignal(n, 7);
    const auto before = x;
    g_fft.PhaseShift(x.data(), 0.0f, n);
    for (int i = 0; i < n / 2; ++i)
        EXPECT_EQ(x[size_t(i)], before[size_t(i)]);
    EXPECT_EQ(x[n / 2], before[n / 2]);
    // Upper bins are rebuilt from the lower ones, whatever they held: x[15] becomes the conjugate
    // of bin 1. The function therefore suits only spectra of real signals.
    for (int i = 1; i < n / 2; ++i)
        EXPECT_EQ(x[size_t(n - i)], std::conj(before[size_t(i)]));
}

TEST(FFT, FindPeakSearchesItsWindowAndKeepsTheEarliestOfEqualValues) {
    struct Case {
        const char* name;
        std::vector<std::pair<int, float>> set; // index, value over a zero array
        int pos;
        bool negate;
        int want;
    };
    // With a position given, the search covers pos - 30 up to but not including pos + 30: for pos
    // 5 index 34 counts and 35 does not, and for pos 40 index 10 counts and 9 does not. A position
    // of -1 searches the whole array.
    const Case cases[] = {
        {"whole array", {{50, 3}, {70, 4}}, -1, false, 70},
        {"window ends before pos+30", {{34, 2}, {35, 9}}, 5, false, 34},
        {"window starts at pos-30", {{9, 9}, {10, 2}}, 40, false, 10},
        {"nothing beats data[0]", {{0, 5}, {3, 4}, {20, 5}}, 5, false, 0},
        {"ties keep the earliest", {{12, 7}, {20, 7}}, -1, false, 12},
        {"negate finds the trough", {{30, 6}, {40, -8}}, -1, true, 40},
        {"data[0] not negated", {{0, -1}, {40, 0.5f}}, -1, true, 0},
    };
    for (const auto& c : cases) {
        std::vector<float> v(100, 0.0f);
        for (auto [i, x] : c.set)
            v[size_t(i)] = x;
        EXPECT_EQ(CFFT::FindPeak(v.data(), 100, c.pos, c.negate), c.want) << c.name;
    }
    float one = 1;
    // An empty array has no peak, so the result is -1 and not index 0.
    EXPECT_EQ(CFFT::FindPeak(&one, 0, -1, false), -1);
}

TEST(FFT, RotationIsCircular) {
    std::vector<float> v{0, 1, 2, 3, 4};
    CFFT::RotateLeft(v.data(), 5, 2);
    EXPECT_EQ(v, (std::vector<float>{2, 3, 4, 0, 1}));
    // The array is now {2, 3, 4, 0, 1}; its last three values move to the front.
    CFFT::RotateRight(v.data(), 5, 3);
    EXPECT_EQ(v, (std::vector<float>{4, 0, 1, 2, 3}));
    // A length of 0 leaves the array as it is.
    CFFT::RotateRight(v.data(), 0, 3);
    EXPECT_EQ(v, (std::vector<float>{4, 0, 1, 2, 3}));
}

TEST(FFT, TraceShiftRecoversAKnownFractionalDelay) {
    struct Case {
        int n;
        double refCentre, delay;
        double amp;
    };
    const Case cases[] = {
        {512, 200, 3.37, 1000},   // later trace moves earlier
        {512, 200, -2.61, 1000},  // earlier trace moves later
        {512, 200, 0.41, 1000},   // sub-sample only
        {500, 250, 37.8, 1000},   // n not a power of two, searched over all samples
        {512, 10, 1.23, 1000},    // peak near the start: window from 0
        {512, 495, -0.77, 1000},  // peak near the end: last 64 samples
        {512, 200, 1.55, -1000},  // inverted pulse: troughs are matched
        {512, 200, 100.0, 1000},  // the largest whole shift allowed
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "centre " << c.refCentre << " delay " << c.delay);
        const auto ref = Pulse(c.n, c.refCentre, c.amp);
        auto data = Pulse(c.n, c.refCentre + c.delay, c.amp);
        // Beyond the +-30 window of the hint the peaks are searched over the whole trace.
        const int hint = std::fabs(c.delay) < 25 ? int(c.refCentre) : -1;
        const double got = g_fft.TraceShift(ref.data(), data.data(), c.n, hint, 0.02f);
        // The result is the movement applied to data, the opposite of its delay: a pulse 3.37
        // samples late gives about -3.37.
        EXPECT_NEAR(got, -c.delay, 0.05);
        double err = 0;
        // Only the 20 samples on either side of the pulse are compared, clipped at the trace ends
        // for centres 10 and 495.
        for (int i = int(c.refCentre) - 20; i <= int(c.refCentre) + 20; ++i)
            if (i >= 0 && i < c.n)
                err = std::max(err, double(std::fabs(ref[size_t(i)] - data[size_t(i)])));
        // The limit is 5 percent of the peak, 50 for an amplitude of 1000; fabs keeps it positive
        // for the inverted pulse.
        EXPECT_LT(err, 0.05 * std::fabs(c.amp));
    }
}

TEST(FFT, TraceShiftLeavesTheTraceAloneWhenItCannotAlign) {
    // Identical traces: both first steps raise the error, nothing moves.
    auto ref = Pulse(64, 30);
    auto same = ref;
    EXPECT_EQ(g_fft.TraceShift(ref.data(), same.data(), 64, 30, 0.02f), 0.0);
    EXPECT_EQ(same, ref);

    auto ref512 = Pulse(512, 100);
    // The peaks lie 101 samples apart, one more than the largest shift accepted above, so the call
    // returns -1 and leaves the data alone.
    auto far = Pulse(512, 201);
    const auto farBefore = far;
    EXPECT_EQ(g_fft.TraceShift(ref512.data(), far.data(), 512, -1, 0.02f), -1.0);
    EXPECT_EQ(far, farBefore);

    // 63 samples is one too few: the identical pair of 64 above is processed and returns 0, while
    // this pair is refused with -1.
    auto shortRef = Pulse(63, 30), shortData = Pulse(63, 32);
    const auto shortBefore = shortData;
    EXPECT_EQ(g_fft.TraceShift(shortRef.data(), shortData.data(), 63, 30, 0.02f), -1.0);
    EXPECT_EQ(shortData, shortBefore);

    // Silent comparison window: the error never rises; the search stops.
    std::vector<float> zero(256, 0.0f), zero2(256, 0.0f);
    EXPECT_EQ(g_fft.TraceShift(zero.data(), zero2.data(), 256, 100, 0.02f), 0.0);
    EXPECT_EQ(zero2, zero);
}
