// Convolution, spectral filters and deconvolution against references
// computed here from their definitions.
#include "F4Profile.h"
#include "FilterFixture.h"
#include "TestEnv.h"

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

using namespace dlv;
using namespace dlv::test;

namespace {

constexpr double kPiDeconv = std::numbers::pi;
using cplx = std::complex<double>;

// Full convolution y[i] = sum over m of c[n-1-m] x[i-m], i = 0 .. L+n-2.
std::vector<double> FullConvolution(const std::vector<double>& x, const std::vector<double>& c) {
    // The coefficients are applied in reverse, so y[0] is the last coefficient times x[0]. For c =
    // {1, -2, 3, 0.5} that is 0.5 x[0].
    const int L = int(x.size()), n = int(c.size());
    std::vector<double> y(size_t(L + n - 1), 0.0);
    for (int i = 0; i < L + n - 1; ++i)
        for (int m = 0; m < n; ++m)
            if (i - m >= 0 && i - m < L)
                y[size_t(i)] += c[size_t(n - 1 - m)] * x[size_t(i - m)];
    return y;
}

// Zero outside the result lets the tests read past its tail. With a shift of n the last sample
// asks for index L + n - 1, one beyond the end.
double At(const std::vector<double>& y, int i) { return i >= 0 && i < int(y.size()) ? y[size_t(i)] : 0.0; }

// Normal equations by plain Gaussian elimination with pivoting.
std::vector<double> SolveDense(std::vector<std::vector<double>> A, std::vector<double> b) {
    // A and b are taken by value because the elimination overwrites them. The matrix must be
    // regular, as each pivot is divided by.
    const int n = int(b.size());
    for (int r = 0; r < n; ++r) {
        // The largest entry left in column r becomes the pivot, which keeps the factors f at 1 or
        // below in size. The right-hand side is swapped along with the rows so that equations stay
        // whole.
        int piv = r;
        for (int i = r + 1; i < n; ++i)
            if (std::fabs(A[size_t(i)][size_t(r)]) > std::fabs(A[size_t(piv)][size_t(r)]))
                piv = i;
        std::swap(A[size_t(r)], A[size_t(piv)]);
        std::swap(b[size_t(r)], b[size_t(piv)]);
        for (int i = r + 1; i < n; ++i) {
            const double f = A[size_t(i)][size_t(r)] / A[size_t(r)][size_t(r)];
            // Starting at column r is enough: the columns to the left are already zero in both
            // rows.
            for (int k = r; k < n; ++k)
                A[size_t(i)][size_t(k)] -= f * A[size_t(r)][size_t(k)];
            b[size_t(i)] -= f * b[size_t(r)];
        }
    }
    std::vector<double> x(static_cast<size_t>(n));
    // Back substitution runs from the last unknown up, since row r needs the values of all later
    // ones.
    for (int r = n - 1; r >= 0; --r) {
        double s = b[size_t(r)];
        for (int k = r + 1; k < n; ++k)
            s -= A[size_t(r)][size_t(k)] * x[size_t(k)];
        x[size_t(r)] = s / A[size_t(r)][size_t(r)];
    }
    return x;
}

std::vector<double> Autocorr(const std::vector<float>& x) {
    // Lags 0 .. N-1 without normalising, so r[0] is the trace's energy and the tests divide by it
    // to compare ratios.
    std::vector<double> r(x.size(), 0.0);
    for (size_t k = 0; k < x.size(); ++k)
        for (size_t l = 0; l + k < x.size(); ++l)
            r[k] += double(x[l]) * x[l + k];
    return r;
}

// Two slow waves plus a spike at each 23rd sample, so the input has both low and high frequencies.
// It is the same for each trace.
float Signal(int, int j) { return float(800 * std::sin(j * 0.21) + 300 * std::cos(j * 0.047) + (j % 23 == 0 ? 1500 : 0)); }

} // namespace

TEST(ConvolutionFilters, ConvolveTraceAgainstDirectConvolution) {
    struct Case {
        std::vector<double> c;
        int mode;
    } cases[] = {
        {{1}, 1}, {{1}, 0}, {{1}, 3}, {{0.25, 0.5, 0.25}, 1}, {{1, -2, 3, 0.5}, 0}, {{1, -2, 3, 0.5}, 2},
    };
    std::vector<Case> all(std::begin(cases), std::end(cases));
    Case fir{std::vector<double>(31), 1};
    // A 31-tap sinc under a Hamming window. The 1e-9 avoids 0 / 0 at the centre tap k = 15, where
    // the quotient then comes out as 1.
    for (int k = 0; k < 31; ++k)
        fir.c[size_t(k)] = std::sin(0.3 * (k - 15) + 1e-9) / (0.3 * (k - 15) + 1e-9) * (0.54 - 0.46 * std::cos(2 * kPiDeconv * k / 30));
    all.push_back(fir);
    for (const auto& c : all) {
        const int N = 200;
        auto p = MakeProfile(2, N, Signal);
        const auto x0 = Stride(*p, 1);
        std::vector<double> x(x0.begin(), x0.end()); // over the stride, zeros beyond N
        ASSERT_TRUE(p->ConvolveTrace(1, c.c.data(), int(c.c.size()), c.mode));
        const auto y = FullConvolution(x, c.c);
        const int n = int(c.c.size());
        // Mode 0 drops the first n output samples, the other modes n / 2, which centres the
        // filter. For a single coefficient that is a shift by 1 in mode 0 and none otherwise.
        const int shift = c.mode == 0 ? n : n / 2;
        // From 2 up the mode is also the gain: the coefficient {1} with mode 3 triples the trace.
        const double gain = c.mode >= 2 ? c.mode : 1;
        const auto got = Stride(*p, 1);
        // The whole stride is checked and not just the N samples, because the filter's tail runs
        // on into the padding behind them.
        for (int j = 0; j < p->m_nStride; ++j)
            ASSERT_NEAR(got[size_t(j)], At(y, j + shift) * gain, 0.02) << "n " << n << " mode " << c.mode << " j " << j;
    }
    // The one-coefficient cases in words.
    auto p = MakeProfile(1, 4, [](int, int j) { return float(j + 1); });
    const double one = 1;
    p->ConvolveTrace(0, &one, 1, 0);
    EXPECT_EQ(ReadRows(*p)[0], (std::vector<float>{2, 3, 4, 0}));
}

TEST(ConvolutionFilters, ConvolveSampleRowRoundsHalfAway) {
    auto p = MakeProfile({{2.3f, 1}, {-2.3f, 1}, {0.5f, 1}}, false);
    const double one = 1;
    ASSERT_TRUE(p->ConvolveSampleRow(0, &one, 1, 1));
    const Rows got = ReadRows(*p);
    // Half a unit is added in the direction of the sign and the fraction is kept: 2.3 becomes 2.8
    // and not 2 or 3.
    EXPECT_FLOAT_EQ(got[0][0], 2.8f);
    EXPECT_FLOAT_EQ(got[1][0], -2.8f);
    EXPECT_FLOAT_EQ(got[2][0], 1.0f);
    EXPECT_EQ(got[0][1], 1.0f) << "other rows untouched";

    // Three taps across 12 traces, gain 2, in file mode.
    const std::vector<double> c = {0.2, 1, -0.4};
    auto q = MakeProfile(12, 5, Signal, true);
    std::vector<double> row;
    // The convolution runs across the traces, so its input is sample 3 of each trace, with zeros
    // assumed before the first and after the last.
    for (const auto& r : ReadRows(*q))
        row.push_back(r[3]);
    ASSERT_TRUE(q->ConvolveSampleRow(3, c.data(), 3, 2));
    const auto y = FullConvolution(row, c);
    const Rows out = ReadRows(*q);
    for (int t = 0; t < 12; ++t) {
        // The offset 1 is n / 2 for three taps, which puts the middle coefficient on trace t.
        const double v = At(y, t + 1);
        // The gain comes after the half is added, so the offset is scaled too: with gain 2 a value
        // of 10 becomes 21.
        EXPECT_NEAR(out[size_t(t)][3], 2 * (v + (v < 0 ? -0.5 : 0.5)), 1e-3) << t;
    }
}

TEST(ConvolutionFilters, FilterTraceSpectrum) {
    const int N = 256;
    auto slow = [](int, int j) { return float(1000 * std::sin(2 * kPiDeconv * 3 * j / 512.0) + 200); };
    auto p = MakeProfile(1, N, slow);
    // The transform is twice the stride long; the padding keeps the filtered end from wrapping
    // round onto the start.
    const int S = p->m_nStride, P = 2 * S;
    std::vector<cplx> ones(size_t(S), 1.0);
    std::vector<double> amp(size_t(S), 1.0);
    ASSERT_TRUE(p->FilterTraceSpectrum(0, ones.data(), amp.data(), 3));
    const auto got = ReadRows(*p)[0];
    // The inverse transform is not divided by its length, so a response of ones returns the trace
    // times P, and times the last argument, 3.
    for (int j = 0; j < N; ++j)
        ASSERT_NEAR(got[size_t(j)], slow(0, j) * P * 3, std::fabs(slow(0, j)) * P * 3 * 0.01 + 50) << j;

    // A low-pass response against a direct DFT: only bins below 20 pass, amp halves them.
    auto q = MakeProfile(1, N, Signal);
    const auto x = ReadRows(*q)[0];
    std::vector<cplx> lp(size_t(S), 0.0);
    // The 1 / P in the response makes up for the missing division, so the passed bins come back at
    // their own scale.
    for (int k = 0; k < 20; ++k)
        lp[size_t(k)] = 1.0 / P;
    std::vector<double> half(size_t(S), 0.5);
    q->FilterTraceSpectrum(0, lp.data(), half.data(), 1);
    const auto y = ReadRows(*q)[0];
    for (int i = 0; i < N; i += 7) {
        cplx z;
        // The response is given for bins 0..19 only, but a real trace has mirrored bins as well,
        // so the reference sums -19..19.
        for (int k = -19; k < 20; ++k) {
            cplx X;
            for (int j = 0; j < N; ++j)
                X += double(x[size_t(j)]) * std::polar(1.0, -2 * kPiDeconv * k * j / P);
            z += X * 0.5 / double(P) * std::polar(1.0, 2 * kPiDeconv * k * i / P);
        }
        // The filter returns the size of the complex result with the sign of its real part, and
        // the reference is folded in the same way.
        ASSERT_NEAR(y[size_t(i)], z.real() < 0 ? -std::abs(z) : std::abs(z), 0.05) << i;
    }
}

TEST(ConvolutionFilters, SpectralResponseAndResampling) {
    auto p = MakeProfile(1, 300, Signal);
    const auto x = ReadRows(*p)[0];
    std::vector<cplx> unit(32768, 1.0 / 32768);
    // False is not a refusal here: the trace is changed, as the next check shows. Its samples move
    // 3 places forward and zeros fill the end. With a null response, below, the result is also
    // false but the trace stays.
    EXPECT_FALSE(p->ApplySpectralResponse(0, 3, unit.data()));
    const auto y = ReadRows(*p)[0];
    for (int i = 0; i < 300; ++i)
        ASSERT_NEAR(y[size_t(i)], i + 3 < 300 ? x[size_t(i + 3)] : 0.0f, 0.01) << i;
    EXPECT_FALSE(p->ApplySpectralResponse(0, 0, nullptr));
    EXPECT_EQ(ReadRows(*p)[0], y);

    // Every second sample of a slow sine rebuilds it, scaled by sqrt(E / stride).
    auto slow = [](int, int j) { return float(1000 * std::sin(2 * kPiDeconv * 4 * j / 512.0)); };
    auto r = MakeProfile(1, 512, slow);
    EXPECT_TRUE(r->ResampleTraceFFT(0, 2));
    const auto z = ReadRows(*r)[0];
    const double scale = std::sqrt(256.0 / 512);
    // The first 20 and last 32 samples are left out, as the rebuilt sine may stray at the ends.
    // The scale is sqrt(1/2), so the amplitude is about 707 and the tolerance near 2 % of it.
    for (int l = 20; l < 480; ++l)
        ASSERT_NEAR(z[size_t(l)], slow(0, l) * scale, 15) << l;
    EXPECT_FALSE(r->ResampleTraceFFT(0, 1));
    // Step 3 keeps samples 0 and 3 of the five, too few to rebuild from; step 2 keeps 0, 2 and 4,
    // which is enough. Step 1, above, is refused as well.
    auto shortTrace = MakeProfile(1, 5, slow);
    EXPECT_FALSE(shortTrace->ResampleTraceFFT(0, 3)) << "two kept samples";
    EXPECT_TRUE(shortTrace->ResampleTraceFFT(0, 2));
}

TEST(ConvolutionFilters, PredictiveDeconvolutionOfReverberation) {
    // A short wavelet ringing every 17 samples with ratio -0.7.
    const int N = 400, T = 17;
    auto reverb = [&](int, int j) {
        double v = 0, a = 1;
        // The first wavelet starts at sample 20 and earlier samples are zero. Sample 37, one
        // period later, is -700, and sample 54 is 490.
        for (int k = 0; 20 + k * T <= j; ++k, a *= -0.7) {
            const int d = j - 20 - k * T;
            v += a * (d == 0 ? 1000 : d == 1 ? -600 : d == 2 ? 200 : 0);
        }
        return float(v);
    };
    struct Case {
        int gap, n;
    } cases[] = {{T, 8}, {T - 1, 12}, {3, 30}};
    for (auto c : cases) {
        auto p = MakeProfile(1, N, reverb);
        const auto x = ReadRows(*p)[0];
        // The autocorrelation has to come from the trace before the call overwrites it.
        const auto r = Autocorr(x);
        ASSERT_TRUE(p->PredictiveDeconvolveTrace(0, c.gap, c.n));
        // Prediction filter from the normal equations, applied as the
        // reverse-order convolution: x[j+1] - sum f[k] x[j+1+gap+k].
        std::vector<std::vector<double>> A(size_t(c.n), std::vector<double>(size_t(c.n)));
        std::vector<double> g(static_cast<size_t>(c.n));
        // The matrix has the autocorrelation at lag |i - k|, the right side the lags from the gap
        // on. With gap 17 and 8 coefficients the right side uses lags 17..24.
        for (int i = 0; i < c.n; ++i) {
            g[size_t(i)] = r[size_t(c.gap + i)];
            for (int k = 0; k < c.n; ++k)
                A[size_t(i)][size_t(k)] = r[size_t(std::abs(i - k))];
        }
        const auto f = SolveDense(A, g);
        const auto y = ReadRows(*p)[0];
        // Past the trace's end the input is zero; j + 1 and beyond are never negative, so the
        // lower end needs no check.
        auto xv = [&](int i) { return i < N ? double(x[size_t(i)]) : 0.0; };
        for (int j = 0; j < N; ++j) {
            // The result is one sample early: output j is input j + 1 less what the samples from j
            // + 1 + gap onwards predict for it.
            double want = xv(j + 1);
            for (int k = 0; k < c.n; ++k)
                want -= f[size_t(k)] * xv(j + 1 + c.gap + k);
            ASSERT_NEAR(y[size_t(j)], want, 0.05) << "gap " << c.gap << " j " << j;
        }
        // The ringing at the prediction distance is gone from the autocorrelation.
        if (c.gap == T) {
            const auto ry = Autocorr(y);
            // Each repeat is -0.7 times the one before, so the input's autocorrelation at one
            // period is about -0.7 of its energy. After the filter that ratio must be close to
            // zero, also at two periods.
            EXPECT_NEAR(r[T] / r[0], -0.7, 0.05);
            EXPECT_LT(std::fabs(ry[T] / ry[0]), 0.05);
            EXPECT_LT(std::fabs(ry[2 * T] / ry[0]), 0.05);
        }
    }
    // Gap 0 is gap 1.
    auto a = MakeProfile(1, N, reverb), b = MakeProfile(1, N, reverb);
    a->PredictiveDeconvolveTrace(0, 0, 5);
    b->PredictiveDeconvolveTrace(0, 1, 5);
    EXPECT_EQ(ReadRows(*a), ReadRows(*b));
    // Refusals leave the trace unchanged.
    auto q = MakeProfile(1, 50, reverb);
    const Rows before = ReadRows(*q);
    // One coefficient more than the 50 samples is refused, and so is a gap as long as the trace.
    EXPECT_FALSE(q->PredictiveDeconvolveTrace(0, 1, 51));
    EXPECT_FALSE(q->PredictiveDeconvolveTrace(0, 50, 5));
    // A silent trace has r[0] = 0, so the first pivot of the normal equations is zero and there is
    // no filter to find.
    auto zero = MakeProfile(1, 50, [](int, int) { return 0.0f; });
    EXPECT_FALSE(zero->PredictiveDeconvolveTrace(0, 2, 5)) << "zero pivot";
    EXPECT_EQ(ReadRows(*q), before);
}

TEST(ConvolutionFilters, SolvePredictionFilterArguments) {
    auto p = MakeProfile(1, 20, Signal);
    const auto r = Autocorr(ReadRows(*p)[0]);
    std::vector<double> f(30);
    // At least two coefficients, a gap of at least 1, and each limited on its own by the 20
    // samples: n up to 20 and gap up to 19. Gap 0 is refused here, though
    // PredictiveDeconvolveTrace treats it as 1.
    struct Case {
        int n, gap;
        bool ok;
    } cases[] = {{1, 1, false}, {4, 0, false}, {21, 1, false}, {4, 20, false}, {4, 3, true}, {20, 19, true}};
    for (auto c : cases)
        EXPECT_EQ(p->SolvePredictionFilter(f.data(), r.data(), c.n, c.gap), c.ok) << c.n << " " << c.gap;
    EXPECT_FALSE(p->SolvePredictionFilter(nullptr, r.data(), 4, 1));
    EXPECT_FALSE(p->SolvePredictionFilter(f.data(), nullptr, 4, 1));
}

TEST(ConvolutionFilters, CepstralDeconvolution) {
    // A minimum-phase wavelet repeated: division by the spectrum's minimum-
    // phase part flattens it. The result is finite and the trace changes.
    auto p = MakeProfile(1, 256, [](int, int j) { return float(j % 64 == 5 ? 1000 : j % 64 == 6 ? 500 : 0); });
    const auto before = ReadRows(*p)[0];
    // False does not mean that nothing happened: the trace must differ afterwards.
    EXPECT_FALSE(p->CepstralDeconvolveTrace(0));
    const auto after = ReadRows(*p)[0];
    EXPECT_NE(after, before);
    for (float v : after)
        ASSERT_TRUE(std::isfinite(v));
    // A silent trace has nothing to divide by and stays silent, not NaN.
    auto z = MakeProfile(1, 100, [](int, int) { return 0.0f; });
    z->CepstralDeconvolveTrace(0);
    const auto silent = ReadRows(*z)[0];
    for (float v : silent)
        ASSERT_EQ(v, 0.0f);
}
