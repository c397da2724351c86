// Single-trace filters against references computed here from their definitions.
#include "F4Profile.h"
#include "F4ProfileFilterUtil.h"
#include "FilterFixture.h"
#include "TestEnv.h"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <numbers>
#include <vector>

using namespace dlv;
using namespace dlv::test;

namespace {

constexpr double kPi = std::numbers::pi;

std::vector<float> OneTrace(CF4Profile& p, int t = 0) { return ReadRows(p)[size_t(t)]; }

// Mean over j - (w-1)/2 .. j + w/2 - 1, clipped, subtracted.
std::vector<float> DewowRef(const std::vector<float>& x, int w) {
    const int n = int(x.size());
    std::vector<float> y(x.size());
    for (int j = 0; j < n; ++j) {
        double s = 0;
        int c = 0;
        for (int i = j - (w - 1) / 2; i < j + w / 2; ++i)
            if (i >= 0 && i < n) {
                s += x[size_t(i)];
                ++c;
            }
        y[size_t(j)] = float(x[size_t(j)] - s / c);
    }
    return y;
}

// Recursive running median, 0 outside the n samples, over `length` outputs.
std::vector<float> MedianRef(std::vector<float> x, int w, int length) {
    const int n = int(x.size()), h = (w - 1) / 2;
    x.resize(size_t(length), 0.0f);
    for (int j = 0; j < length && h > 0; ++j) {
        std::vector<float> v;
        for (int i = j - h; i <= j + h; ++i)
            v.push_back(i >= 0 && i < n ? x[size_t(i)] : 0.0f);
        std::nth_element(v.begin(), v.begin() + h, v.end());
        x[size_t(j)] = v[size_t(h)];
    }
    return x;
}

} // namespace

TEST(SingleTraceFilters, DewowAgainstWindowMean) {
    // A DC offset and a slow ramp under a fast wiggle.
    auto wow = [](int, int j) { return float(300.0 + 0.75 * j + 40.0 * std::sin(2 * kPi * j / 6.0)); };
    struct Case {
        int samples, window;
    } cases[] = {{200, 2}, {200, 5}, {200, 4}, {200, 31}, {200, 5000}, {1, 7}};
    for (auto c : cases) {
        auto p = MakeProfile(2, c.samples, wow);
        const auto before = OneTrace(*p, 1);
        EXPECT_EQ(p->Dewow(1, c.window), 1);
        const auto ref = DewowRef(before, c.window);
        const auto got = OneTrace(*p, 1);
        for (int j = 0; j < c.samples; ++j)
            ASSERT_NEAR(got[size_t(j)], ref[size_t(j)], 2e-3) << "window " << c.window << " sample " << j;
        EXPECT_EQ(OneTrace(*p, 0), OneTrace(*MakeProfile(2, c.samples, wow), 0)) << "other trace untouched";
    }
    // The window of 31 takes the offset and ramp away in the middle of the trace.
    auto p = MakeProfile(1, 200, wow);
    p->Dewow(0, 31);
    EXPECT_LT(std::fabs(OneTrace(*p)[100] - 40.0 * std::sin(2 * kPi * 100 / 6.0)), 10.0);

    EXPECT_EQ(p->Dewow(0, 1), -2);
    EXPECT_EQ(p->Dewow(-1, 5), -1);
    EXPECT_EQ(p->Dewow(1, 5), -1);
}

TEST(SingleTraceFilters, MedianFilterRecursive) {
    struct Case {
        std::vector<float> x;
        int window;
    } cases[] = {
        {{0, 10, 0, 10, 0}, 3},
        {{1, 2, 900, 4, 5, 6, -800, 8, 9, 10, 11, 700, 13}, 5}, // spikes on a ramp
        {{5, 1, 4, 2, 3}, 9000},                                 // window beyond the stride
        {{7}, 3},
    };
    for (const auto& c : cases) {
        auto p = MakeProfile(1, int(c.x.size()), [&](int, int j) { return c.x[size_t(j)]; });
        EXPECT_TRUE(p->MedianFilterTrace(c.window, 0));
        const auto want = MedianRef(c.x, c.window, p->m_nStride);
        EXPECT_EQ(Stride(*p, 0), want) << "window " << c.window;
    }
    // Spikes gone on the ramp.
    auto p = MakeProfile(1, 13, [&](int, int j) { return cases[1].x[size_t(j)]; });
    p->MedianFilterTrace(5, 0);
    for (float v : OneTrace(*p))
        EXPECT_LT(std::fabs(v), 20.0f);
    // Windows 1 and 2 keep the trace.
    for (int w : {1, 2}) {
        auto q = MakeProfile(1, 5, [](int, int j) { return float(j * j); });
        q->MedianFilterTrace(w, 0);
        EXPECT_EQ(OneTrace(*q), (std::vector<float>{0, 1, 4, 9, 16}));
    }
}

TEST(SingleTraceFilters, RemoveTrendOfKnownPolynomials) {
    struct Case {
        int degree;
        std::vector<double> c; // coefficients in t = j + 1
    } cases[] = {{0, {42}}, {1, {3, -0.5}}, {2, {100, 2, -0.01}}, {3, {-20, 1.5, 0.02, -0.0001}}};
    for (const auto& c : cases) {
        auto poly = [&](int, int j) {
            double t = j + 1, y = 0, p = 1;
            for (double k : c.c) {
                y += k * p;
                p *= t;
            }
            return float(y);
        };
        auto p = MakeProfile(1, 120, poly);
        EXPECT_TRUE(p->RemoveTrend(0, c.degree));
        for (float v : OneTrace(*p))
            ASSERT_NEAR(v, 0.0f, 0.05) << "degree " << c.degree;
    }
    // A quadratic leaves its curvature under a straight-line fit.
    auto q = MakeProfile(1, 120, [](int, int j) { return float((j - 60) * (j - 60)); });
    q->RemoveTrend(0, 1);
    EXPECT_GT(OneTrace(*q)[0], 1000.0f);

    auto bumpy = [](int, int j) { return float(std::sin(j * 0.1) * 50 + j); };
    auto a = MakeProfile(1, 64, bumpy), b = MakeProfile(1, 64, bumpy), keep = MakeProfile(1, 64, bumpy);
    a->RemoveTrend(0, 9);
    b->RemoveTrend(0, 6);
    EXPECT_EQ(OneTrace(*a), OneTrace(*b)) << "degree above 6 is 6";
    keep->RemoveTrend(0, -1);
    EXPECT_EQ(OneTrace(*keep), OneTrace(*MakeProfile(1, 64, bumpy))) << "negative degree keeps the trace";
    // One sample: only a constant is determined, no NaN.
    auto one = MakeProfile(1, 1, [](int, int) { return 5.0f; });
    one->RemoveTrend(0, 3);
    EXPECT_NEAR(OneTrace(*one)[0], 0.0f, 1e-5);
}

TEST(SingleTraceFilters, EnvelopeOfModulatedSine) {
    const int N = 256;
    // Sidebands at bins 30 and 34 only: the analytic signal is exact.
    auto a = [&](int j) { return 1000.0 * (1.0 + 0.5 * std::cos(2 * kPi * 2 * j / N)); };
    auto p = MakeProfile(1, N, [&](int, int j) { return float(a(j) * std::sin(2 * kPi * 32 * j / N)); });
    EXPECT_TRUE(p->EnvelopeTrace(0));
    const auto env = OneTrace(*p);
    for (int j = 0; j < N; ++j)
        ASSERT_NEAR(env[size_t(j)], a(j) + 0.5 / N, 1e-2) << j;

    auto z = MakeProfile(1, 100, [](int, int) { return 0.0f; });
    z->EnvelopeTrace(0);
    for (float v : OneTrace(*z))
        EXPECT_FLOAT_EQ(v, 0.5f / 256);
}

TEST(SingleTraceFilters, SpectrumEnergyAgainstDft) {
    const int N = 200;
    auto f = [](int, int j) { return float(100 * std::cos(0.3 * j) + 30 * std::sin(1.1 * j + 0.2) + 5); };
    for (bool normalize : {true, false}) {
        auto p = MakeProfile(2, N, f);
        p->m_bNormalize = normalize;
        std::vector<double> d(N);
        for (int j = 0; j < N; ++j)
            d[size_t(j)] = p->GetDisplayValue(1, j);
        ASSERT_TRUE(p->SpectrumEnergy(1));
        const int P = 2 * p->m_nStride;
        std::vector<double> mag(N / 2), ph(N / 2);
        for (int k = 0; k < N / 2; ++k) {
            std::complex<double> X;
            for (int j = 0; j < N; ++j)
                X += d[size_t(j)] * std::polar(1.0, -2 * kPi * k * j / P);
            mag[size_t(k)] = std::abs(X);
            ph[size_t(k)] = std::arg(X);
        }
        const double s = normalize ? 32766.0 / *std::max_element(mag.begin(), mag.end()) : 1.0 / p->m_nStride;
        const auto got = OneTrace(*p, 1);
        for (int k = 0; k < N / 2; ++k) {
            ASSERT_NEAR(got[size_t(k)], mag[size_t(k)] * s, std::max(1e-3, mag[size_t(k)] * s * 1e-4)) << k;
            if (mag[size_t(k)] > 1.0)
                ASSERT_NEAR(got[size_t(N / 2 + k)], ph[size_t(k)] * 10000, 2.0) << k;
        }
    }
    auto p = MakeProfile(1, 5, f);
    EXPECT_TRUE(p->SpectrumEnergy(0));
    EXPECT_EQ(OneTrace(*p)[4], 0.0f) << "odd count: last sample 0";
    EXPECT_FALSE(p->SpectrumEnergy(1));
    EXPECT_FALSE(p->SpectrumEnergy(-1));
}

TEST(SingleTraceFilters, PolarityCorrections) {
    struct Case {
        const char* name;
        std::vector<float> x;
        bool inverted;
    } cases[] = {
        {"crest first", {0, 100, 500, 2500, 3000, 1000, -3000, 0}, true},
        {"trough first, deeper than the crest", {0, -500, -3000, -2500, 2500, 2800, 0}, true},
        {"trough first, larger crest", {0, -500, -2200, 0, 2500, 2800, 3000, 0}, false},
        {"trough deeper than the value before the crest", {0, -2500, 0, 2100, 2300, 100}, true},
        {"trough shallower than the value before the crest", {0, -1800, 0, 2100, 2300, 100}, false},
        {"weak trace", {10, -200, 300, -400, 500}, true},
        {"deep trough, never reaching the threshold", {0, -1500, 0}, false},
        {"crest at the last sample", {0, -2500, 2000, 2100, 2200}, true},
    };
    for (const auto& c : cases) {
        auto p = MakeProfile(1, int(c.x.size()), [&](int, int j) { return c.x[size_t(j)]; });
        p->m_header.fThreshold = 2000;
        EXPECT_EQ(p->CorrectInversion(0), c.inverted) << c.name;
        auto want = c.x;
        if (c.inverted)
            for (float& v : want)
                v = -v;
        EXPECT_EQ(OneTrace(*p), want) << c.name;
    }
    // The negated crest-first trace is negated back.
    auto p = MakeProfile(1, 8, [&](int, int j) { return cases[0].x[size_t(j)]; });
    p->m_header.fThreshold = 2000;
    EXPECT_TRUE(p->CorrectInversion(0));
    EXPECT_TRUE(p->CorrectInversion(0));
    EXPECT_EQ(OneTrace(*p), cases[0].x);
    EXPECT_FALSE(p->CorrectInversion(3));

    const Rows rows = {{0, 1500, -2500, 0}, {0, 2500, -2500, 0}, {100, -100, 1999, -1999}, {-2001, 5000, 0, 0}};
    auto q = MakeProfile(rows);
    EXPECT_TRUE(q->CorrectPhase());
    const Rows want = {{0, -1500, 2500, 0}, rows[1], rows[2], {2001, -5000, 0, 0}};
    EXPECT_EQ(ReadRows(*q), want);
}

// In parallel loops over traces, in either storage mode, each trace comes out as
// it does alone on one thread.
TEST(SingleTraceFilters, ParallelAndFileModeMatchOneThread) {
    const int traces = 48, samples = 300;
    auto f = [](int t, int j) { return float(std::sin(j * 0.07 * (1 + t % 5)) * 900 + t * 3 + (j % 17 == 0 ? 4000 : 0)); };
    using Op = std::function<void(CF4Profile&, int)>;
    const std::pair<const char*, Op> ops[] = {
        {"dewow", [](CF4Profile& p, int t) { p.Dewow(t, 21); }},
        {"median", [](CF4Profile& p, int t) { p.MedianFilterTrace(7, t); }},
        {"trend", [](CF4Profile& p, int t) { p.RemoveTrend(t, 4); }},
        {"envelope", [](CF4Profile& p, int t) { p.EnvelopeTrace(t); }},
        {"spectrum", [](CF4Profile& p, int t) { p.SpectrumEnergy(t); }},
        {"inversion", [](CF4Profile& p, int t) { p.CorrectInversion(t); }},
    };
    for (const auto& [name, fn] : ops) {
        // A plain reference: clang 14 lets no OpenMP region take a structured binding.
        const Op& op = fn;
        auto serial = MakeProfile(traces, samples, f);
        auto parallel = MakeProfile(traces, samples, f);
        auto file = MakeProfile(traces, samples, f, true);
        for (int t = 0; t < traces; ++t)
            op(*serial, t);
#pragma omp parallel for num_threads(4) schedule(dynamic, 1)
        for (int t = 0; t < traces; ++t)
            op(*parallel, t);
        for (int t = traces - 1; t >= 0; --t)
            op(*file, t);
        for (int t = 0; t < traces; ++t) {
            const auto a = Stride(*serial, t), b = Stride(*parallel, t), c = Stride(*file, t);
            ASSERT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(float)), 0) << name << " parallel, trace " << t;
            ASSERT_EQ(std::memcmp(a.data(), c.data(), a.size() * sizeof(float)), 0) << name << " file, trace " << t;
        }
    }
}

// The whole-profile dewow gives each trace what Dewow gives it alone and the
// range UpdateRange finds after it (NaN counted as zero, a gain curve applied,
// a fixed range left unread), in either storage mode, with traces for every
// thread of the team; read from another block, it filters that block's
// samples. Every lane width the processor has is checked: 1309 traces leave
// 13 past the last sixteen (one eight and five single rows), 130 samples are
// no multiple of 16 or 8, and 5 samples leave no whole tile at all.
TEST(SingleTraceFilters, DewowAllMatchesEachTraceAndTheRangeAfterIt) {
    auto f = [](int t, int j) {
        if (t == 17 && j == 40)
            return std::nanf("");
        // The range's ends in the last eight and in the single rows after
        // it: each lane width must take the range of every row once.
        if ((t == 1300 || t == 1307) && j == 50)
            return t == 1300 ? 4e25f : -4e25f;
        // Sums whose means are subnormal, tiny or exactly zero.
        if (t % 11 == 6)
            return j < 40 ? float(std::sin(j * 0.7) * 1e-40) : j < 80 ? float(std::sin(j * 0.9) * 1e-32) : 0.0f;
        // Some traces span thirty decades: their double sums round, so
        // sums taken in another order come out different. The widest of
        // them, trace 3, holds the range.
        if (t % 7 == 3)
            return float(std::sin(j * 1.3) * std::pow(10.0, (j * 5) % 31 - 15) * (3000 - t));
        return float(std::sin(j * 0.11 * (1 + t % 3)) * 700 + t * 2 + 0.3 * j * j - (t == 250 && j == 3 ? 9e4 : 0));
    };
    struct Case {
        const char* what;
        int window;
        bool inFile, autoGain, fromOther;
        int traces = 1309, samples = 130;
    } cases[] = {{"memory", 21, false, false, false},
                 {"memory, window 1", 1, false, false, false},
                 {"file", 21, true, false, false},
                 {"automatic gain", 9, false, true, false},
                 {"from another block", 21, false, false, true},
                 {"from another block, window 0", 0, false, false, true},
                 {"window 2", 2, false, false, false},
                 {"window past both ends", 301, false, false, true},
                 {"one trace", 21, false, false, true, 1},
                 {"sixteen traces of 5 samples", 4, false, false, false, 16, 5},
                 {"24 traces", 31, false, false, true, 24, 67}};
    // Put back even when an assertion leaves the loop early.
    struct LaneLimit {
        int before;
        explicit LaneLimit(int width) : before(filters::LimitDewowLanes(width)) {}
        ~LaneLimit() { filters::LimitDewowLanes(before); }
    };
    const int widest = filters::DewowLanesWidth();
    for (int width : {16, 8, 1}) {
        if (width > widest)
            continue;
        const LaneLimit limit(width);
        ASSERT_EQ(filters::DewowLanesWidth(), width);
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.what << ", " << width << " lanes");
            const int traces = c.traces, samples = c.samples;
            auto g = [&](int t, int j) { return f(traces - 1 - t, j) * 0.5f; };
            auto got = MakeProfile(traces, samples, f, c.inFile);
            auto want = MakeProfile(traces, samples, c.fromOther ? SampleFn(g) : SampleFn(f));
            auto other = MakeProfile(traces, samples, g);
            for (CF4Profile* p : {got.get(), want.get()}) {
                for (int s = 0; s < samples; ++s)
                    p->m_gain[s] = 1.0f + 0.01f * float(s);
                p->m_header.fGain = 1.0f;
                if (c.autoGain)
                    p->m_header.dwFlags |= F4F_AUTOGAIN;
                p->m_pTraceHeaders[size_t(traces / 2)].nHeight = -7;
                p->m_pTraceHeaders[0].nHeight = 40;
            }
            for (int t = 0; t < traces; ++t)
                want->Dewow(t, c.window);
            const bool wantRange = want->UpdateRange();
            EXPECT_EQ(got->DewowAll(c.window, c.fromOther ? other->SampleBlock() : nullptr), wantRange);
            EXPECT_EQ(got->m_fDisplayMin, want->m_fDisplayMin);
            EXPECT_EQ(got->m_fDisplayMax, want->m_fDisplayMax);
            EXPECT_EQ(got->m_nHeightMin, traces > 1 ? -7 : 40);
            EXPECT_EQ(got->m_nHeightMax, 40);
            EXPECT_EQ(got->m_bSignedData, want->m_bSignedData);
            for (int t = 0; t < traces; ++t) {
                const auto a = Stride(*got, t), b = Stride(*want, t);
                ASSERT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(float)), 0) << "trace " << t;
            }
        }
    }
}
