// Cross-trace filters against references computed here from their definitions.
#include "F4Profile.h"
#include "FilterFixture.h"
#include "Settings.h"
#include "TestEnv.h"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

using namespace dlv;
using namespace dlv::test;

namespace {

// The value depends on both trace and sample, so a filter that mixes up trace indices or sample
// rows gives numbers that miss the reference.
float Wiggle(int t, int j) { return float(std::sin(j * 0.13 + t * 0.4) * 500 + std::cos(t * 0.9) * 80 + j); }

// Mean of traces lo..hi of rows, per sample.
std::vector<double> MeanOf(const Rows& rows, int lo, int hi) {
    // The caller must pass at least one row and lo <= hi inside the rows. Both ends count, so the
    // divisor is hi - lo + 1. Sums are kept in double, which keeps the reference's own rounding
    // well below the tolerances.
    std::vector<double> m(rows[0].size(), 0.0);
    for (int t = lo; t <= hi; ++t)
        for (size_t s = 0; s < m.size(); ++s)
            m[s] += rows[size_t(t)][s];
    for (double& v : m)
        v /= (hi - lo + 1);
    return m;
}

// Background removal from its definition: window w already resolved (0 =
// whole profile), weights W per sample.
Rows BackgroundRef(const Rows& x, int w, float f, const std::vector<float>& W) {
    const int T = int(x.size());
    // The means are taken from x while results go to y; traces already corrected must not feed the
    // background of later ones.
    Rows y = x;
    for (int i = 0; i < T; ++i) {
        // The window holds w traces, leaning to the earlier side when w is odd: w = 4 gives i-2 ..
        // i+1, w = 3 gives i-2 .. i. At the profile's ends it is clipped, so the mean there is
        // over fewer traces.
        const int lo = w == 0 ? 0 : std::max(0, i - (w + 1) / 2);
        const int hi = w == 0 ? T - 1 : std::min(T - 1, i + w / 2 - 1);
        const auto m = MeanOf(x, lo, hi);
        // With a sliding window the factor counts twice, once in W and once as f: factor 0.8
        // removes 0.64 of the mean. Over the whole profile only W applies, so 0.7 removes 0.7.
        for (size_t s = 0; s < m.size(); ++s)
            y[size_t(i)][s] = float(x[size_t(i)][s] - m[s] * W[s] * (w == 0 ? 1.0 : f));
    }
    return y;
}

} // namespace

TEST(CrossTraceFilters, MovingAverageAgainstDirectMean) {
    // Half the window, rounded down, is taken on each side, so an even window averages one trace
    // more than it says: window 4 spans 5 traces, and window 2 the same 3 as window 3.
    struct Case {
        int traces, window;
    } cases[] = {{4, 3}, {10, 2}, {10, 5}, {50, 9}, {7, 4}}; // 7 traces in file mode
    for (auto c : cases) {
        auto p = MakeProfile(c.traces, 40, Wiggle, c.traces == 7);
        const Rows x = ReadRows(*p);
        ASSERT_EQ(p->MovingAverage(c.window), 1);
        const int a = c.window / 2;
        Rows want = x;
        for (int i = 0; i < c.traces; ++i) {
            // Near the ends the average is over the traces that exist. With window 9 (4 on each
            // side) trace 0 is the mean of traces 0..4, divided by 5 and not by 9.
            const auto m = MeanOf(x, std::max(0, i - a), std::min(c.traces - 1, i + a));
            want[size_t(i)].assign(m.begin(), m.end());
        }
        ExpectRowsNear(ReadRows(*p), want, 1e-3, "moving average");
    }
    // The refusals have two codes: -1 when the full span reaches the trace count, -2 for window 1,
    // whose half width is 0. Three traces are refused for window 3, while the four of the first
    // case above are enough.
    auto p = MakeProfile(3, 10, Wiggle);
    EXPECT_EQ(p->MovingAverage(3), -1) << "2 x 1 + 1 >= 3 traces";
    EXPECT_EQ(p->MovingAverage(1), -2);
    EXPECT_EQ(p->MovingAverage(400), -1) << "window larger than the profile";
}

TEST(CrossTraceFilters, HorizontalMedianAlongOneRow) {
    // Sample 0 carries the data with two spikes, sample 1 stays zero in each trace to show that
    // the filter leaves the other row alone.
    const Rows rows = {{1, 0}, {9000, 0}, {3, 0}, {4, 0}, {-7000, 0}, {6, 0}, {7, 0}};
    // Window 40 is even and wider than the profile. It becomes h = 19, that is 39 values, of which
    // at least 32 are the zeros outside the profile, so each median is 0.
    for (int w : {3, 5, 40}) {
        auto p = MakeProfile(rows);
        EXPECT_TRUE(p->HorizontalMedianFilter(w, 0));
        // Recursive: later windows see the replaced values; 0 outside the profile.
        std::vector<float> row;
        for (const auto& r : rows)
            row.push_back(r[0]);
        const int h = (w - 1) / 2, n = int(row.size());
        // The replacement is in place and in trace order, which changes the result. For window 3
        // the row becomes 1, 3, 3, 3, 3, 6, 6; trace 2 is the median of 3, 3, 4 and not of 9000,
        // 3, 4, which would give 4.
        for (int j = 0; j < n; ++j) {
            std::vector<float> v;
            for (int i = j - h; i <= j + h; ++i)
                v.push_back(i >= 0 && i < n ? row[size_t(i)] : 0.0f);
            // There are 2h + 1 values, so position h of the sorted order is the median;
            // nth_element places just that one.
            std::nth_element(v.begin(), v.begin() + h, v.end());
            row[size_t(j)] = v[size_t(h)];
        }
        const Rows got = ReadRows(*p);
        for (int t = 0; t < n; ++t) {
            EXPECT_EQ(got[size_t(t)][0], row[size_t(t)]) << "window " << w << " trace " << t;
            EXPECT_EQ(got[size_t(t)][1], 0.0f);
        }
    }
    auto p = MakeProfile(rows, true);
    p->HorizontalMedianFilter(3, 0);
    EXPECT_EQ(ReadRows(*p)[1][0], 3.0f) << "file mode";
}

TEST(CrossTraceFilters, BackgroundRemovalKeepsTheHyperbola) {
    // One repeated trace (the direct wave and ringing) plus a diffraction.
    const int T = 60, N = 128;
    auto bg = [](int j) { return float(3000 * std::exp(-0.05 * j) * std::cos(0.6 * j)); };
    auto hyper = [&](int t, int j) {
        // The root reduces to 3 |t - 30|, so the event is a V with its tip at sample 70, three
        // samples deeper per trace. It leaves the 128 samples more than 19 traces away from the
        // tip. A sample row is therefore hit by at most two traces, one on each side.
        const int apex = 70 + int(std::lround(std::sqrt(double((t - 30) * (t - 30)) * 9 + 0.0)));
        return (j == apex || j == apex + 1) ? 2000.0f : 0.0f;
    };
    auto f = [&](int t, int j) { return bg(j) + hyper(t, j); };
    for (int window : {0, 20}) {
        auto p = MakeProfile(T, N, f);
        ASSERT_TRUE(p->RemoveBackground(window, 1.0f, false));
        const Rows got = ReadRows(*p);
        // The weakest sample on the curve and the strongest one off it are kept, each starting
        // from a value that the first comparison replaces or that is the lowest possible.
        double offCurve = 0, onCurve = 1e9;
        for (int t = 0; t < T; ++t)
            for (int j = 0; j < N; ++j) {
                const float h = hyper(t, j);
                if (h != 0)
                    onCurve = std::min(onCurve, double(got[size_t(t)][size_t(j)]));
                else
                    offCurve = std::max(offCurve, std::fabs(double(got[size_t(t)][size_t(j)])));
            }
        // The limits follow from at most two hits per row. With 20 traces in the window the mean
        // is up to 2 * 2000 / 20 = 200, which leaves 1800 on the curve and 200 off it. Over all 60
        // traces it is about 67.
        EXPECT_GT(onCurve, 1700) << "window " << window;
        EXPECT_LT(offCurve, 210) << "window " << window;
    }
    // Identical traces vanish.
    auto same = MakeProfile(8, 50, [&](int, int j) { return bg(j); });
    same->RemoveBackground(0, 1.0f, false);
    ExpectRowsNear(ReadRows(*same), Rows(8, std::vector<float>(50, 0.0f)), 1e-3, "identical traces");
}

TEST(CrossTraceFilters, BackgroundWindowsAgainstDefinition) {
    // The resolved column holds the rules under test: 0, 1 or at least all traces by percentage or
    // exact count mean the whole profile, but a count beyond the profile still slides, 50 on 6
    // traces becoming 5. A percentage is taken of the trace count, so 50 of 10 is 5.
    struct Case {
        const char* name;
        int traces, window;
        bool percent;
        float factor;
        int resolved; // window the definition uses, 0 = whole profile
    } cases[] = {
        {"whole profile", 10, 0, false, 1.0f, 0},
        {"window 1 is the whole profile", 10, 1, false, 0.7f, 0},
        {"window of the trace count", 10, 10, false, 0.7f, 0},
        {"sliding 4", 10, 4, false, 0.8f, 4},
        {"sliding 3", 12, 3, false, 1.0f, 3},
        {"sliding beyond the profile", 6, 50, false, 1.0f, 5},
        {"percent 100", 10, 100, true, 1.0f, 0},
        {"percent 50 of 10 traces", 10, 50, true, 0.9f, 5},
        {"two traces", 2, 2, false, 1.0f, 0},
    };
    for (const auto& c : cases) {
        for (bool inFile : {false, true}) {
            auto p = MakeProfile(c.traces, 30, Wiggle, inFile);
            // This flag on the profile decides whether the window argument is a percentage or a
            // number of traces, so it has to be set before the call.
            p->m_bWindowPercent = c.percent;
            // The filter works in place, so the input for the reference must be read first.
            const Rows x = ReadRows(*p);
            ASSERT_TRUE(p->RemoveBackground(c.window, c.factor, false));
            // Without the ramp (last argument false) the weight is the factor itself at each
            // sample.
            const std::vector<float> W(30, c.factor);
            ExpectRowsNear(ReadRows(*p), BackgroundRef(x, c.resolved, c.factor, W), 5e-3, c.name);
        }
    }
    // A single trace is its own background and would be erased, so the call refuses and the
    // samples must stay as they were.
    auto one = MakeProfile(1, 10, Wiggle);
    const Rows before = ReadRows(*one);
    EXPECT_FALSE(one->RemoveBackground(0, 1.0f, false));
    EXPECT_EQ(ReadRows(*one), before);
}

TEST(CrossTraceFilters, BackgroundRampAroundFirstArrival) {
    // Identical traces of ones: what is left is 1 - W.
    auto p = MakeProfile(5, 80, [](int, int) { return 1.0f; });
    // The ramp is measured from this sample, so it is set before the filter runs.
    p->m_header.nFirstArrival = 10;
    ASSERT_TRUE(p->RemoveBackground(0, 0.5f, true));
    const auto r = ReadRows(*p)[2];
    auto W = [&](int s) { return 1.0 - r[size_t(s)]; };
    // The weight is 0 at the first arrival and grows away from it on both sides: upwards as (10 -
    // s) / 30, so 5/30 at sample 5, and downwards to 0.5 after 20 samples and 1 after 40.
    EXPECT_NEAR(W(10), 0.0, 1e-6);
    EXPECT_NEAR(W(0), 1.0 / 3, 1e-5);
    EXPECT_NEAR(W(5), 5.0 / 30, 1e-5);
    EXPECT_NEAR(W(30), 0.5, 1e-5);
    EXPECT_NEAR(W(50), 1.0, 1e-5);
    // Right after the ramp's end at sample 50 the weight drops from 1 to the plain factor, 0.5.
    EXPECT_NEAR(W(51), 0.5, 1e-6);
}

TEST(CrossTraceFilters, MetrologyBackgroundFromStartSample) {
    // The percentage of the trace count is cut to a whole number: 30 % of 7 is 2.1 and gives 2, 99
    // % of 4 is 3.96 and gives 3. 5 % of 10 gives 0, which stands for the whole profile just as
    // 100 % does.
    struct Case {
        int traces, percent, resolved; // window from the trace itself; 0 = whole profile
    } cases[] = {{10, 50, 5}, {10, 100, 0}, {10, 5, 0}, {7, 30, 2}, {4, 99, 3}};
    for (auto c : cases) {
        auto p = MakeProfile(c.traces, 40, Wiggle);
        const Rows x = ReadRows(*p);
        ASSERT_TRUE(p->RemoveBackgroundMetrology(c.percent, 0.5f, 20));
        Rows want = x;
        for (int k = 0; k < c.traces; ++k) {
            // Unlike RemoveBackground, the window runs forward from trace k and is clipped at the
            // last trace, so the last trace is compared with itself alone.
            const int lo = c.resolved ? k : 0, hi = c.resolved ? std::min(k + c.resolved - 1, c.traces - 1) : c.traces - 1;
            const auto m = MeanOf(x, lo, hi);
            // Samples above the start sample 20 keep their input values. The factor again counts
            // twice for a sliding window, 0.5 * 0.5 = 0.25 of the mean, and once for the whole
            // profile.
            for (int s = 20; s < 40; ++s)
                want[size_t(k)][size_t(s)] = float(x[size_t(k)][size_t(s)] - m[size_t(s)] * 0.5 * (c.resolved ? 0.5 : 1.0));
        }
        ExpectRowsNear(ReadRows(*p), want, 5e-3, "metrology");
    }
    auto one = MakeProfile(1, 10, Wiggle);
    EXPECT_FALSE(one->RemoveBackgroundMetrology(0, 1.0f, 0));
}

TEST(CrossTraceFilters, SmoothAndSharpen) {
    // Box mean in memory mode with the windows of the settings.
    WriteProfileInt("ProfSection", "HorzWin", 3);
    WriteProfileInt("ProfSection", "VertWin", 5);
    const int T = 9, N = 256;
    auto p = MakeProfile(T, N, Wiggle);
    const Rows x = ReadRows(*p);
    p->Smooth();
    EXPECT_EQ(p->m_nVertWin, 5);
    Rows want = x;
    const int H = 3, V = 5;
    // Only a block inside the profile is averaged, and its margins are not symmetric: with these
    // sizes traces 2..5 of 0..8 and samples 3..252 of 0..255. Everything else keeps its input.
    for (int t = H / 2 + 1; t <= T - H + H / 2 - 2; ++t)
        for (int s = V / 2 + 1; s <= N - V + V / 2 - 1; ++s) {
            double sum = 0;
            for (int a = t - H / 2; a < t - H / 2 + H; ++a)
                for (int b = s - V / 2; b < s - V / 2 + V; ++b)
                    sum += x[size_t(a)][size_t(b)];
            want[size_t(t)][size_t(s)] = float(sum / (H * V));
        }
    ExpectRowsNear(ReadRows(*p), want, 1e-3, "box mean");

    // On disk the same box mean, bit for bit (it was a fixed 3 x 3 mean).
    auto f = MakeProfile(T, N, Wiggle, true);
    ASSERT_TRUE(f->m_bInFile);
    f->Smooth();
    const Rows fr = ReadRows(*f), mr = ReadRows(*p);
    // Bytes are compared, not values within a tolerance, so both modes have to add the samples up
    // in the same order and precision.
    for (int t = 0; t < T; ++t)
        ASSERT_EQ(std::memcmp(fr[size_t(t)].data(), mr[size_t(t)].data(), fr[size_t(t)].size() * sizeof(float)), 0)
            << "trace " << t;
    EXPECT_EQ(GetProfileInt("ProfSection", "VertWin", 0), 5);

    // Sharpen in both modes.
    for (bool inFile : {false, true}) {
        auto s = MakeProfile(4, 12, Wiggle, inFile);
        const Rows sx = ReadRows(*s);
        s->Sharpen();
        // The neighbours come from the untouched input sx. Trace 0 and the end samples of traces 1
        // and 2 stay as they are.
        Rows sw = sx;
        for (int t = 1; t <= 2; ++t)
            for (int j = 1; j <= 10; ++j)
                sw[size_t(t)][size_t(j)] = 5 * sx[size_t(t)][size_t(j)] -
                                           (sx[size_t(t - 1)][size_t(j)] + sx[size_t(t + 1)][size_t(j)] +
                                            sx[size_t(t)][size_t(j - 1)] + sx[size_t(t)][size_t(j + 1)]);
        // The last trace becomes a copy of the one before it after sharpening, so this line has to
        // follow the loop.
        sw[3] = sw[2];
        ExpectRowsNear(ReadRows(*s), sw, 1e-2, "sharpen");
    }

    // Three traces change nothing; four with 3 x 3 windows have an empty block.
    WriteProfileInt("ProfSection", "VertWin", 3);
    // For four traces the last averaged trace would be 4 - 3 + 1 - 2 = 0, before the first one, 2,
    // so the block is empty.
    for (int traces : {3, 4}) {
        auto q = MakeProfile(traces, 30, Wiggle);
        const Rows before = ReadRows(*q);
        q->Smooth();
        // Sharpen is left out for four traces because it would change the inner traces 1 and 2, as
        // shown above.
        if (traces == 3)
            q->Sharpen();
        EXPECT_EQ(ReadRows(*q), before) << traces << " traces";
    }
}

TEST(CrossTraceFilters, BackgroundParallelMatchesOneThread) {
    const int T = 3000, N = 200;
    auto run = [&](int threads, int window) {
        // The thread count is global to the process, so it is put back before returning; otherwise
        // the later tests would run with this one.
        const int old = omp_get_max_threads();
        omp_set_num_threads(threads);
        auto p = MakeProfile(T, N, Wiggle);
        p->RemoveBackground(window, 0.9f, true);
        p->RemoveBackgroundMetrology(100, 0.5f, 10);
        omp_set_num_threads(old);
        std::vector<float> all;
        for (int t = 0; t < T; ++t) {
            auto r = Stride(*p, t);
            all.insert(all.end(), r.begin(), r.end());
        }
        return all;
    };
    const auto one = run(1, 0), many = run(4, 0);
    // Float sums depend on the order of addition, so equal bytes mean that the split among threads
    // does not change how a background is summed.
    EXPECT_EQ(std::memcmp(one.data(), many.data(), one.size() * sizeof(float)), 0);
}

// A profile without traces (file mode allows it) and one of single samples:
// every operation keeps within the storage and refuses or does nothing.
TEST(CrossTraceFilters, EmptyAndOneSampleProfiles) {
    CF4Profile empty(true);
    ASSERT_TRUE(empty.AllocTraces(0, 10, true));
    const double c[3] = {1, 2, 1};
    EXPECT_EQ(empty.MovingAverage(3), -1);
    EXPECT_FALSE(empty.RemoveBackground(0, 1.0f, true));
    EXPECT_FALSE(empty.RemoveBackgroundMetrology(50, 1.0f, 0));
    // With no traces, these three row and phase operations report success, having nothing to do,
    // while the filters that need a background or a trace report a refusal.
    EXPECT_TRUE(empty.HorizontalMedianFilter(5, 2));
    EXPECT_TRUE(empty.ConvolveSampleRow(2, c, 3, 1));
    EXPECT_TRUE(empty.CorrectPhase());
    EXPECT_EQ(empty.Dewow(0, 5), -1);
    EXPECT_FALSE(empty.SpectrumEnergy(0));
    EXPECT_FALSE(empty.CorrectInversion(0));
    EXPECT_FALSE(empty.SmoothByPosition());
    empty.Smooth();
    empty.Sharpen();

    const Rows rows = {{4}, {8}, {-6}, {10}, {2}};
    auto p = MakeProfile(rows);
    ASSERT_TRUE(p->RemoveBackground(0, 1.0f, false));
    // The mean is 18 / 5 = 3.6, which is taken from each trace: 4 becomes 0.4 and -6 becomes -9.6.
    ExpectRowsNear(ReadRows(*p), Rows{{0.4f}, {4.4f}, {-9.6f}, {6.4f}, {-1.6f}}, 1e-5, "one sample");
    auto q = MakeProfile(rows);
    ASSERT_EQ(q->MovingAverage(2), 1);
    // Window 2 reaches one trace to each side, and trace 0 has only its right neighbour: (4 + 8) /
    // 2 = 6.
    EXPECT_EQ(ReadRows(*q)[0][0], 6.0f);
    q->Sharpen(); // no inner samples: end samples copied, the last trace takes the one before
    EXPECT_EQ(ReadRows(*q)[4], ReadRows(*q)[3]);
}
