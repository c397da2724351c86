/*
 * Checks CF4Profile's numeric helpers against answers found by slower or independent means: a
 * quadratic transform, a full sort, a solution multiplied back into its matrix, and dates and
 * means worked out by hand. The functions in the unnamed namespace supply the reference transform,
 * the time conversion and the test pulse. Random input comes from fixed seeds, so a failing case
 * returns on the next run. Static functions are called without a profile; the transforms and the
 * trace alignment need one, and alignment runs once with traces in memory and once with traces in
 * a file.
 */
#include "F4Profile.h"

#include "TestEnv.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

using namespace dlv;

namespace {

using cd = std::complex<double>;

// Quadratic-time reference. Reducing k * j modulo n before it becomes an angle keeps the argument
// within one turn, so large products cost no precision. Neither direction divides by n, so the
// transform under test has to leave its results unscaled as well.
std::vector<cd> DirectDft(const std::vector<cd>& x, bool inverse) {
    const size_t n = x.size();
    std::vector<cd> y(n);
    for (size_t k = 0; k < n; ++k)
        for (size_t j = 0; j < n; ++j)
            y[k] += x[j] * std::polar(1.0, (inverse ? 2 : -2) * M_PI * double((k * j) % n) / double(n));
    return y;
}

// The loop runs over a's length, so b must hold at least as many values.
double MaxDiff(const std::vector<cd>& a, const std::vector<cd>& b) {
    double m = 0;
    for (size_t i = 0; i < a.size(); ++i)
        m = std::max(m, std::abs(a[i] - b[i]));
    return m;
}

FileTime FromUnix(int64_t seconds) { return kFileTimeUnixEpoch + seconds * 10000000; }

// Sets TZ for one test and restores it after.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* tz) {
        // The old value is copied into a string because setenv may invalidate the pointer getenv
        // returned. m_had tells an unset TZ from an empty one.
        if (const char* old = std::getenv("TZ"))
            m_old = old, m_had = true;
        setenv("TZ", tz, 1);
        tzset();
    }
    ~ScopedTimeZone() {
        if (m_had)
            setenv("TZ", m_old.c_str(), 1);
        else
            unsetenv("TZ");
        // Makes the C library take up the restored zone; setting the variable alone need not
        // affect later conversions.
        tzset();
    }

private:
    std::string m_old;
    bool m_had = false;
};

// Pulse with its crest of 1000 at t = c. It crosses zero where 2 * a * a = 1, about 2.8 samples to
// either side.
float Ricker(double t, double c) {
    const double a = M_PI * 0.08 * (t - c);
    return float(1000 * (1 - 2 * a * a) * std::exp(-a * a));
}

} // namespace

TEST(ProfileNumeric, FftMatchesDirectDftInBothDirections) {
    CF4Profile p(false);
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> u(-1, 1);
    for (int n : {2, 16, 256, 1024}) {
        SCOPED_TRACE(n);
        std::vector<cd> x(static_cast<size_t>(n));
        for (auto& v : x)
            v = {u(rng), u(rng)};
        for (bool inverse : {false, true}) {
            // The transform works in place, so x stays intact for the reference and for the second
            // direction.
            auto y = x;
            ASSERT_TRUE(p.FFTComplex(n, inverse, y.data()));
            EXPECT_LT(MaxDiff(y, DirectDft(x, inverse)), 1e-9 * n);
            // The pair layout gives the same numbers. To rounding only: the
            // pairs lie at another offset from a vector boundary, and that
            // offset's plan may be another (measured or estimated, as the
            // machine's load decided).
            std::vector<double> pairs;
            for (auto v : x)
                pairs.insert(pairs.end(), {v.real(), v.imag()});
            ASSERT_TRUE(p.FFT(n, inverse, reinterpret_cast<double(*)[2]>(pairs.data())));
            std::vector<cd> fromPairs;
            for (int i = 0; i < n; ++i)
                fromPairs.emplace_back(pairs[size_t(2 * i)], pairs[size_t(2 * i + 1)]);
            EXPECT_LT(MaxDiff(fromPairs, y), 1e-12 * n);
        }
    }
}

TEST(ProfileNumeric, FftOfDataAtAnyOffsetFromAVectorBoundary) {
    // Plans depend on the data's alignment; callers' arrays need only be
    // aligned for a double, and the same size at every offset must come out
    // right (each offset served by a plan made for it).
    CF4Profile p(false);
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> u(-1, 1);
    const int n = 64;
    std::vector<cd> x(static_cast<size_t>(n));
    for (auto& v : x)
        v = {u(rng), u(rng)};
    const auto want = DirectDft(x, false);
    // The data take 128 doubles and the largest offset is 7, so 135 of these 144 are needed.
    std::vector<double> store(2 * n + 16);
    for (int offset = 0; offset < 8; ++offset) {
        SCOPED_TRACE(offset);
        auto* data = reinterpret_cast<cd*>(store.data() + offset);
        std::copy(x.begin(), x.end(), data);
        ASSERT_TRUE(p.FFTComplex(n, false, data));
        EXPECT_LT(MaxDiff(std::vector<cd>(data, data + n), want), 1e-9 * n);
    }
}

TEST(ProfileNumeric, FftEdgeSizes) {
    CF4Profile p(false);
    cd one[1] = {{3, -2}};
    ASSERT_TRUE(p.FFTComplex(1, false, one));
    EXPECT_EQ(one[0], cd(3, -2));

    std::vector<cd> x{{1, 0}, {2, 1}, {-1, 3}, {0.5, 0}, {0, 0}, {4, -4}, {2, 2}, {-3, 1}};
    auto y = x;
    // Without scaling, forward then inverse multiplies the data by the size, hence the comparison
    // with 8 * x.
    p.FFTComplex(8, false, y.data());
    p.FFTComplex(8, true, y.data());
    for (size_t i = 0; i < 8; ++i)
        EXPECT_NEAR(std::abs(y[i] - 8.0 * x[i]), 0.0, 1e-12);

    EXPECT_FALSE(p.FFTComplex(12, false, y.data()));
    EXPECT_FALSE(p.FFTComplex(0, false, y.data()));
}

TEST(ProfileNumeric, BoxSmoothIsACentredMeanClippedAtTheEnds) {
    struct Case {
        int window;
        std::vector<float> want;
    };
    // Window 3 reaches one sample each way: (3 + 9) / 2 = 6 at the clipped start, then (3 + 9 + 0)
    // / 3 = 4. The second mean needs the original 3; a pass that read back its own output would
    // give (6 + 9 + 0) / 3 = 5.
    const std::vector<float> in{3, 9, 0, 6, 12, 3};
    const Case cases[] = {
        {0, in},
        {1, in},
        {3, {6, 4, 5, 6, 7, 7.5f}},
        {4, {4, 4.5f, 6, 6, 5.25f, 7}},   // h = 2
        {99, {5.5f, 5.5f, 5.5f, 5.5f, 5.5f, 5.5f}},
    };
    for (const auto& c : cases) {
        auto v = in;
        EXPECT_TRUE(CF4Profile::BoxSmooth(v.data(), int(v.size()), c.window));
        for (size_t i = 0; i < v.size(); ++i)
            EXPECT_FLOAT_EQ(v[i], c.want[i]) << "window " << c.window << " at " << i;
    }
}

TEST(ProfileNumeric, MedianOfWindow) {
    // The second argument is the half width: 2 means 2 * 2 + 1 = 5 values, 0 means a single one.
    std::vector<float> v{5, 1, 4, 2, 3};
    EXPECT_EQ(CF4Profile::MedianOfWindow(v.data(), 2), 3.0f);
    std::vector<float> one{7};
    EXPECT_EQ(CF4Profile::MedianOfWindow(one.data(), 0), 7.0f);
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> u(-50, 50); // ties included
    for (int half = 1; half <= 6; ++half) {
        std::vector<float> w(size_t(2 * half + 1));
        for (auto& x : w)
            x = float(u(rng));
        // Sorting a copy before the call keeps the expected value right even if the call reorders
        // w.
        auto sorted = w;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(CF4Profile::MedianOfWindow(w.data(), half), sorted[size_t(half)]) << half;
    }
}

TEST(ProfileNumeric, SolveToeplitzSolvesNonSymmetricSystems) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> u(-1, 1);
    for (int n : {1, 2, 3, 10, 40}) {
        for (bool rowFirst : {true, false}) {
            SCOPED_TRACE(testing::Message() << "n " << n << " rowFirst " << rowFirst);
            std::vector<double> r(size_t(std::max(1, 2 * n - 1))), g(static_cast<size_t>(n)), x(static_cast<size_t>(n));
            for (auto& v : r)
                v = u(rng);
            r[0] = 4.0 + u(rng); // well away from singular
            for (auto& v : g)
                v = u(rng);
            ASSERT_TRUE(CF4Profile::SolveToeplitz(n, r.data(), g.data(), x.data(), rowFirst));
            // Element (i, j): row values above the diagonal, column values below.
            const double* row = rowFirst ? r.data() : r.data() + (n - 1);
            // r holds the diagonal, then two groups of n - 1 values. For n = 3 with rowFirst the
            // rows are r0 r1 r2, r3 r0 r1 and r4 r3 r0. The n - 1 offset makes index 1 land on
            // r[n], the start of the second group.
            const double* col = rowFirst ? r.data() + (n - 1) : r.data();
            for (int i = 0; i < n; ++i) {
                double s = 0;
                for (int j = 0; j < n; ++j)
                    s += (i == j ? r[0] : j > i ? row[j - i] : col[i - j]) * x[size_t(j)];
                EXPECT_NEAR(s, g[size_t(i)], 1e-9) << "row " << i;
            }
        }
    }
}

TEST(ProfileNumeric, SolveToeplitzReportsAZeroPivot) {
    // The matrix 0 1 / 1 0 can be inverted, with solution (2, 1), yet the call fails: false
    // reports a zero pivot, not only a singular matrix.
    const double r[] = {0.0, 1.0, 1.0};
    const double g[] = {1.0, 2.0};
    double x[2];
    EXPECT_FALSE(CF4Profile::SolveToeplitz(2, r, g, x, true));
    const double r1[] = {0.5};
    EXPECT_TRUE(CF4Profile::SolveToeplitz(1, r1, g, x, true));
    EXPECT_DOUBLE_EQ(x[0], 2.0);
}

TEST(ProfileNumeric, ParseHeaderDate) {
    struct Case {
        const char* text;
        bool ok;
        int64_t seconds;
    };
    // Dates stand for noon UTC. 31.02 is not exchanged, since 2 is a valid month, and fails
    // because February has no such day.
    const Case cases[] = {
        {"13.05.99", true, 926596800},   // 13 May 1999 12:00
        {"05.13.07", true, 1179057600},  // month above 12: day and month exchanged
        {"31.02.10", false, 0},
    };
    for (const auto& c : cases) {
        FileTime ft = 0;
        EXPECT_EQ(CF4Profile::ParseHeaderDate(&ft, c.text), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(ft, FromUnix(c.seconds)) << c.text;
        }
    }
}

TEST(ProfileNumeric, ParseDateTimeIsLocalTimeAndFormatsBack) {
    // POSIX TZ strings count hours west of Greenwich as positive, so "UTC-3" lies three hours
    // east.
    ScopedTimeZone tz("UTC-3"); // local = UTC + 3 h
    FileTime ft = 0;
    EXPECT_FALSE(CF4Profile::ParseDateTime(&ft, "1.2"));
    ASSERT_TRUE(CF4Profile::ParseDateTime(&ft, "01.02.15 10:20:30"));
    EXPECT_EQ(ft, FromUnix(1422775230)); // 2015-02-01 07:20:30 UTC
    EXPECT_EQ(CF4Profile::FormatFileTime(&ft), "01 02 2015  10:20:30");
    // Without a time: 12:00 local; a month above 12 is exchanged with the day.
    ASSERT_TRUE(CF4Profile::ParseDateTime(&ft, "05/13/2007"));
    EXPECT_EQ(ft, FromUnix(1179057600 - 3 * 3600));
}

class AlignTraces : public testing::TestWithParam<bool> {};

TEST_P(AlignTraces, EveryTraceMatchesTheReferenceAfterwards) {
    const int n = 400;
    const double delays[] = {0, 2.3, -1.7, 0.45, 12.6, -8.2};
    CF4Profile p(GetParam());
    ASSERT_TRUE(p.AllocTraces(6, n, true));
    // The calls take no length, so the buffer is sized by the stride and not by n.
    std::vector<float> row(static_cast<size_t>(p.m_nStride), 0.0f);
    for (int t = 0; t < 6; ++t) {
        for (int i = 0; i < n; ++i)
            row[size_t(i)] = Ricker(i, 150 + delays[t]);
        ASSERT_TRUE(p.WriteTrace(row.data(), t));
    }
    ASSERT_TRUE(p.AlignTracesToReference(0, 150));
    for (int t = 0; t < 6; ++t) {
        ASSERT_TRUE(p.ReadTrace(row.data(), t));
        // The pulse's steepest flank changes by about 490 per sample, so a limit of 30 allows a
        // leftover shift of roughly 0.06 sample. Moving the trace delayed by 2.3 by whole samples
        // would leave 0.3 and fail. Only 20 samples around the crest are compared, which keeps the
        // trace ends out of it.
        double err = 0;
        for (int i = 130; i <= 170; ++i)
            err = std::max(err, double(std::fabs(row[size_t(i)] - Ricker(i, 150))));
        EXPECT_LT(err, 30.0) << "trace " << t; // 3 % of the pulse height
    }
}

INSTANTIATE_TEST_SUITE_P(Storage, AlignTraces, testing::Values(false, true),
                         [](const auto& info) { return info.param ? "File" : "Memory"; });
