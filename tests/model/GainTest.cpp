/*
 * Checks how CF4Profile turns stored samples into what a view shows: the gain curve, the displayed
 * value and its range, the first arrival and the depth scale. A test fills a small synthetic
 * profile, sets header fields directly, calls the method under test and compares public state such
 * as m_gain, m_depth or the header. The header and m_nCachedTrace are the shared inputs, so they
 * are set after filling and before the call. Where storage matters, the same data runs once in
 * memory and once in file mode, chosen by the constructor's bool. Expected numbers are worked out
 * by hand from the sample values.
 */
#include "F4Profile.h"

#include "TestEnv.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

using namespace dlv;

namespace {

using FillGain = std::function<float(int trace, int sample)>;

// Allocates the profile and writes f(trace, sample) into it row by row. The ASSERT macros need a
// void function, and a failure returns from this helper only, not from the test that called it.
void FillProfile(CF4Profile& p, int traces, int samples, const FillGain& f) {
    ASSERT_TRUE(p.AllocTraces(traces, samples, true));
    // The row is one stride long, not just samples long; entries beyond samples stay 0 for each
    // trace because the loop below never touches them.
    std::vector<float> row(static_cast<size_t>(p.m_nStride), 0.0f);
    for (int t = 0; t < traces; ++t) {
        for (int i = 0; i < samples; ++i)
            row[size_t(i)] = f(t, i);
        ASSERT_TRUE(p.WriteTrace(row.data(), t));
    }
}

// Makes trace current as a view does before reading its samples.
void MakeCurrent(CF4Profile& p, int trace) {
    // In file mode the samples have to be loaded into m_cache as well; in memory mode setting the
    // index is enough. Index and cache must name the same trace, or a gain computed next would use
    // another trace's samples.
    if (p.m_bInFile) {
        ASSERT_TRUE(p.ReadTrace(p.m_cache, trace));
    }
    p.m_nCachedTrace = trace;
}

// Compares only the first want.size() factors, so a shorter list leaves the rest unchecked. The
// tolerance is relative to each expected value because factors here run from 0.003 to tens of
// thousands; an expected 0 would demand an exact match.
void ExpectGain(const CF4Profile& p, const std::vector<double>& want, double rel = 1e-4) {
    for (size_t i = 0; i < want.size(); ++i)
        EXPECT_NEAR(p.m_gain[i], want[i], std::fabs(want[i]) * rel) << "sample " << i;
}

// Expands run lengths into one value per sample: {{3, 0.1}, {2, 50}} becomes 0.1, 0.1, 0.1, 50,
// 50.
std::vector<double> Repeat(std::initializer_list<std::pair<int, double>> runs) {
    std::vector<double> v;
    for (auto [count, value] : runs)
        v.insert(v.end(), size_t(count), value);
    return v;
}

} // namespace

TEST(Gain, ManualCurves) {
    struct Case {
        const char* name;
        int type;
        float gain;
        uint32_t flags;
        std::vector<double> want;
    };
    // The linear curve runs from 1 at the first sample to the gain at the last: with 3 over five
    // samples the step is (3 - 1) / 4 = 0.5. A negative gain starts from -1 instead. The
    // logarithmic curve also starts at 1 but ends near 2.514, below the requested 3. Inversion
    // makes the curve negative rather than flipping its sign, so -3 with the flag still gives -3.
    const Case cases[] = {
        {"linear up", 0, 3.0f, 0, {1, 1.5, 2, 2.5, 3}},
        {"linear down from -1", 0, -3.0f, 0, {-1, -1.5, -2, -2.5, -3}},
        {"logarithmic", 1, 3.0f, 0, {1, 1.0950936, 1.3014266, 1.7165928, 2.5142966}},
        {"inverted", 0, 3.0f, F4F_INVERSION, {-1, -1.5, -2, -2.5, -3}},
        {"inverted stays negative", 0, -3.0f, F4F_INVERSION, {-1, -1.5, -2, -2.5, -3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CF4Profile p(false);
        FillProfile(p, 1, 5, [](int, int) { return 0.0f; });
        p.m_header.dwFlags = c.flags;
        // The flags are set beforehand because SetGain reads the inversion flag while it builds
        // the curve.
        EXPECT_TRUE(p.SetGain(c.type, c.gain));
        EXPECT_EQ(p.m_header.fGain, c.gain);
        ExpectGain(p, c.want, 1e-6);
    }
}

TEST(Gain, FlatAndKeptCurves) {
    CF4Profile p(false);
    FillProfile(p, 1, 5, [](int, int) { return 0.0f; });
    // Leaves a curve that ends at 3, so the next call can show that the old factors survive.
    p.SetGain(0, 3.0f);
    EXPECT_TRUE(p.SetGain(0, 0.0f)); // keeps the curve
    EXPECT_EQ(p.m_header.fGain, 0.0f);
    EXPECT_EQ(p.m_gain[4], 3.0f);
    // A gain of 1 is flat, and it has to replace the kept curve over the whole stride, not just
    // the samples that were filled.
    EXPECT_TRUE(p.SetGain(0, 1.0f));
    for (int i = 0; i < p.m_nStride; ++i)
        ASSERT_EQ(p.m_gain[i], 1.0f) << i;
}

// Amplitude equalisation on hand-made profiles. Cosines with a whole number
// of periods and constants have an envelope equal to their amplitude.
struct AutoCase {
    // Also names the generated test, so it must be unique and hold only letters and digits.
    const char* name;
    bool inFile;
    // current is the trace made current before the gain is computed; outside the whole-profile
    // cases it decides which trace the curve follows.
    int traces, samples, current;
    // vert and hor go to nAmpWinSize and nAmpWinSizeHor. The reach to either side, hv in the notes
    // below, is half of vert rounded down: 5 gives 2, 3 gives 1, 13 gives 6.
    int vert, hor, firstArrival;
    // Added to F4F_AUTOGAIN, which the test sets for each case.
    uint32_t flags;
    FillGain fill;
    // One expected factor per sample of the current trace's curve.
    std::vector<double> want;
};

// Runs one equalisation case per instance; the parameter carries both the profile and the curve
// expected from it.
class AutoGain : public testing::TestWithParam<AutoCase> {};

TEST_P(AutoGain, FollowsTheEnvelope) {
    const AutoCase& c = GetParam();
    CF4Profile p(c.inFile);
    FillProfile(p, c.traces, c.samples, c.fill);
    p.m_header.nAmpWinSize = c.vert;
    p.m_header.nAmpWinSizeHor = c.hor;
    p.m_header.nFirstArrival = c.firstArrival;
    // Stands in for the amplitude at the first arrival in the whole-profile cases: 100000 / 2000 =
    // 50 around that sample.
    p.m_header.fThreshold = 2000;
    p.m_header.dwFlags = F4F_AUTOGAIN | c.flags;
    MakeCurrent(p, c.current);
    // With the automatic flag set, a gain of 0 makes SetGain compute the curve from the samples
    // instead of keeping the old one.
    ASSERT_TRUE(p.SetGain(0, 0.0f));
    ExpectGain(p, c.want);
    // Neighbouring traces may be read on the way, yet the trace the caller made current must still
    // be current afterwards.
    EXPECT_EQ(p.m_nCachedTrace, c.current);
}

const float kPi = float(M_PI);

// hor selects the mode: 1 uses the current trace alone, 3 of 5 traces takes in the neighbours, and
// a width of at least the trace count covers the whole profile. The whole-profile factor is 100000
// / E, the others 400000 / E with E = 12 x A, and E is never below 6, which gives 100000 / 6 for
// silence. In TraceFileMagnitude each sample takes the larger next one: sample 0 gets 12 x 10 =
// 120, while sample 7 has no successor and shares 840 with sample 6.
INSTANTIATE_TEST_SUITE_P(
    Cases, AutoGain,
    testing::Values(
        // Whole profile: A = 100 (largest envelope), E = 100 -> 1000; the first
        // arrival's threshold 2000 reaches two samples further (hv = 2) -> 50.
        AutoCase{"WholeProfile", false, 2, 64, 0, 5, 2, 3, 0,
                 [](int t, int i) { return t == 0 ? 100 * std::cos(2 * kPi * 4 * i / 64) : 40.0f; },
                 Repeat({{3, 0.1}, {2, 50}, {59, 1000}})},
        AutoCase{"WholeProfileFile", true, 2, 64, 1, 5, 2, 3, 0,
                 [](int t, int i) { return t == 0 ? 100 * std::cos(2 * kPi * 4 * i / 64) : 40.0f; },
                 Repeat({{3, 0.1}, {2, 50}, {59, 1000}})},
        AutoCase{"WholeProfileIgnoresFirstArrival", false, 2, 64, 0, 5, 9, 3, F4F_IGNORE_FIRST_ARRIVAL,
                 [](int t, int i) { return t == 0 ? 100 * std::cos(2 * kPi * 4 * i / 64) : 40.0f; },
                 Repeat({{64, 1000}})},
        AutoCase{"WholeProfileSilent", false, 2, 16, 0, 5, 2, 0, 0, [](int, int) { return 0.0f; },
                 Repeat({{16, 100000.0 / 6}})},
        // One trace: envelope of the 48 samples after the first arrival = 100,
        // E = 12 x 100 -> 333.33; above the first arrival 0.01.
        AutoCase{"TraceEnvelope", false, 3, 64, 1, 1, 1, 16, 0,
                 [](int t, int i) {
                     // Three whole periods fill the 48 samples from 16 on, so their envelope is
                     // flat at 100. The constant 7 above the first arrival must not enter it.
                     return t == 1 && i >= 16 ? 100 * std::cos(2 * kPi * 3 * (i - 16) / 48) : 7.0f * t;
                 },
                 Repeat({{16, 0.01}, {48, 400000.0 / 1200}})},
        // File mode takes |sample| without envelope: A[i] = 10 i, hv = 1.
        AutoCase{"TraceFileMagnitude", true, 3, 8, 2, 3, 1, 0, 0, [](int t, int i) { return t == 2 ? -10.0f * i : 999.0f; },
                 {400000.0 / 120, 400000.0 / 240, 400000.0 / 360, 400000.0 / 480, 400000.0 / 600,
                  400000.0 / 720, 400000.0 / 840, 400000.0 / 840}},
        // Three traces around trace 2: A = max(20, 20, 10 i) -> [20 20 20 30 40 50 60 70],
        // the 15-sample mean spans all eight: 38.75, E = 465.
        AutoCase{"NeighbourTraces", false, 5, 8, 2, 1, 3, 0, 0,
                 [](int t, int i) { return t == 1 ? 10.0f : t == 2 ? 20.0f : t == 3 ? 10.0f * i : 5000.0f; },
                 Repeat({{8, 400000.0 / 465}})},
        AutoCase{"NeighbourTracesFile", true, 5, 8, 2, 1, 3, 0, 0,
                 [](int t, int i) { return t == 1 ? 10.0f : t == 2 ? 20.0f : t == 3 ? 10.0f * i : 5000.0f; },
                 Repeat({{8, 400000.0 / 465}})},
        // Thirteen-sample window with sine weights around a single spike at
        // sample 20: E(20 - j) = 100 x 12 sin(pi (6 + j) / 13).
        AutoCase{"SineWeights", true, 2, 40, 0, 13, 1, 0, 0, [](int t, int i) { return t == 0 && i == 20 ? 100.0f : 0.0f; },
                 [] {
                     // Samples out of the spike's reach have E = 0, which the floor raises to 6.
                     std::vector<double> w(40, 400000.0 / 6);
                     for (int j = -6; j <= 6; ++j)
                         w[size_t(20 - j)] = 400000.0 / std::max(6.0, 1200 * std::sin(M_PI * (6 + j) / 13));
                     // The spike itself counts in full, not with the 0.993 that the sine gives for
                     // j = 0.
                     w[20] = 400000.0 / 1200;
                     return w;
                 }()}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Gain, AutoGainNeedsACurrentTrace) {
    CF4Profile p(false);
    FillProfile(p, 3, 16, [](int, int) { return 1.0f; });
    p.m_header.dwFlags = F4F_AUTOGAIN;
    // Without a current trace there are no samples to follow, so SetGain must report failure.
    p.m_nCachedTrace = -1;
    EXPECT_FALSE(p.SetGain(0, 0.0f));
}

TEST(Gain, DisplayValuesAreEqualisedTraceByTrace) {
    CF4Profile p(false);
    const float level[] = {100, 10, 1};
    FillProfile(p, 3, 64, [&](int t, int) { return level[t]; });
    p.m_header.nAmpWinSize = 1;
    p.m_header.nAmpWinSizeHor = 1;
    p.m_header.dwFlags = F4F_AUTOGAIN;
    // The order jumps forwards and backwards, so each change of trace needs a new curve. Level
    // times 400000 / (12 x level) is 33333 for all three; trace 0's factor of 333 left in place
    // would show trace 2 as 333.
    for (int t : {0, 2, 1, 0})
        for (int s : {0, 31, 63})
            EXPECT_NEAR(p.GetDisplayValue(t, s), 400000.0 / 12, 1) << t << " " << s;
    // Reading a display value makes its trace current, and the last one read was 0. The
    // recomputing must not write a gain into the header either.
    EXPECT_EQ(p.m_nCachedTrace, 0);
    EXPECT_EQ(p.m_header.fGain, 0.0f);
    // The fractional accessor recomputes for a trace that is neither current nor its last.
    EXPECT_NEAR(p.GetDisplayValueAt(2, 10.5), 400000.0 / 12, 1);
    // Records which trace the curve now belongs to; this is what tells a later read whether the
    // curve is stale.
    EXPECT_EQ(p.m_nLastGainTrace, 2);
}

TEST(Gain, WholeProfileCurveIsNotRecomputedPerTrace) {
    CF4Profile p(false);
    FillProfile(p, 2, 64, [](int t, int) { return t == 0 ? 100.0f : 10.0f; });
    p.m_header.nAmpWinSize = 1;
    // Far wider than the two traces, which selects the whole-profile curve with one factor of
    // 100000 / 100 = 1000.
    p.m_header.nAmpWinSizeHor = 1000;
    p.m_header.dwFlags = F4F_AUTOGAIN;
    ASSERT_TRUE(p.UpdateRange()); // computes the curve from the largest envelope, 100
    // Trace 1 keeps a tenth of trace 0's height. A curve of its own would lift both to the same
    // level.
    EXPECT_NEAR(p.GetDisplayValue(1, 5), 1000.0 * 10, 1e-2);
    EXPECT_NEAR(p.GetDisplayValue(0, 5), 1000.0 * 100, 1e-1);
}

TEST(Gain, DisplayValueBoundsAndNaN) {
    CF4Profile p(false);
    // Samples are 10, 20, NaN, 40, 50 and the factors 1, 1.5, 2, 2.5, 3, so the last displayed
    // value is 50 x 3 = 150.
    FillProfile(p, 2, 5, [](int, int i) { return i == 2 ? std::numeric_limits<float>::quiet_NaN() : 10.0f * (i + 1); });
    p.SetGain(0, 3.0f);
    EXPECT_EQ(p.GetDisplayValue(0, 2), 0.0f);
    EXPECT_EQ(p.GetDisplayValue(0, 4), 150.0f);
    EXPECT_EQ(p.GetDisplayValue(0, 5), 0.0f);
    EXPECT_EQ(p.GetDisplayValue(2, 0), 0.0f);
    EXPECT_EQ(p.GetDisplayValue(-1, 0), 0.0f);
    // Between samples 0 and 1: 1 x 10 + (1.5 x 20 - 10) x 0.25.
    EXPECT_FLOAT_EQ(p.GetDisplayValueAt(1, 0.25), 15.0f);
    // Exactly the last sample is still inside although it has no right-hand neighbour; anything
    // beyond it gives 0.
    EXPECT_FLOAT_EQ(p.GetDisplayValueAt(1, 4.0), 150.0f);
    EXPECT_EQ(p.GetDisplayValueAt(1, 4.01), 0.0f);
    EXPECT_EQ(p.GetDisplayValueAt(1, -0.01), 0.0f);
    EXPECT_FLOAT_EQ(p.GetDisplayValueAt(1, 1.5), 0.5f * 30); // the NaN neighbour counts as 0
}

TEST(Gain, SampleMarks) {
    CF4Profile p(false);
    FillProfile(p, 1, 16, [](int, int) { return 1.0f; });
    // Starts at a value no lookup returns, so an output left unwritten on the first call shows up.
    int marks = -1;

    p.m_header.dwFlags = F4F_TWO_SAMPLE_MARKS;
    // Two 16-bit sample indices share the field: a match with the upper half reports 1, with the
    // lower half 2. Sample 5 matches neither and must write 0.
    p.m_pTraceHeaders[0].nPictureId = (7u << 16) | 3u;
    const std::pair<int, int> two[] = {{7, 1}, {3, 2}, {5, 0}};
    for (auto [s, want] : two) {
        p.GetDisplayValue(0, s, &marks);
        EXPECT_EQ(marks, want) << s;
    }
    p.GetDisplayValueAt(0, 6.5, &marks); // i + 1 matches too
    EXPECT_EQ(marks, 1);
    p.GetDisplayValueAt(0, 2.5, &marks);
    EXPECT_EQ(marks, 2);
    p.m_pTraceHeaders[0].nPictureId = (2u << 16) | 0xFFFFu; // low mark -1: no sample
    p.GetDisplayValue(0, 1, &marks);
    EXPECT_EQ(marks, 0);

    // Six 10-bit groups: index in bits 0..8, kind in bit 9.
    p.m_header.dwFlags = F4F_SIX_SAMPLE_MARKS;
    // Each 32-bit field holds three groups. Sample 5 appears here with the kind bit and in nLevel
    // without it, so its marks combine: 8 | 4 = 12. Sample 12 has only the plain kind, 4, and
    // sample 1 only the other, 8.
    p.m_pTraceHeaders[0].nPictureId = 9u | (12u << 10) | ((5u | 0x200u) << 20);
    p.m_pTraceHeaders[0].nLevel = int32_t(5u | (9u << 10) | ((1u | 0x200u) << 20));
    const std::pair<int, int> six[] = {{5, 12}, {12, 4}, {1, 8}, {3, 0}};
    for (auto [s, want] : six) {
        p.GetDisplayValue(0, s, &marks);
        EXPECT_EQ(marks, want) << s;
    }
    p.GetDisplayValueAt(0, 4.5, &marks);
    EXPECT_EQ(marks, 12);
    // Position 0.5 would reach sample 1 through the i + 1 match seen above, but the six-mark form
    // reports nothing there.
    p.GetDisplayValueAt(0, 0.5, &marks); // not before sample 1
    EXPECT_EQ(marks, 0);
    p.GetDisplayValueAt(0, 1.0, &marks);
    EXPECT_EQ(marks, 8);
}

// The parameter chooses the storage: true keeps the profile in a file, false in memory.
class Range : public testing::TestWithParam<bool> {};

TEST_P(Range, CoversEveryDisplayValueAndHeight) {
    CF4Profile p(GetParam());
    // 150 traces take the parallel path in memory mode.
    FillProfile(p, 150, 10, [](int t, int i) {
        // The extremes lie in different traces, far apart, so partial results of the parallel pass
        // must be merged correctly. The NaN in trace 7 must not spoil either bound.
        if (t == 120 && i == 3)
            return -7.0f;
        if (t == 40 && i == 9)
            return 11.0f;
        return t == 7 && i == 0 ? std::numeric_limits<float>::quiet_NaN() : 2.0f;
    });
    for (int t = 0; t < 150; ++t)
        p.m_pTraceHeaders[size_t(t)].nHeight = t == 99 ? -40 : t == 3 ? 25 : 1;
    p.SetGain(0, 1.0f);
    // Doubling only the last factor shows that the range is taken after the gain: 11 x 2 = 22, not
    // 11.
    p.m_gain[9] = 2.0f;
    EXPECT_TRUE(p.UpdateRange());
    EXPECT_EQ(p.m_fDisplayMin, -7.0f);
    EXPECT_EQ(p.m_fDisplayMax, 22.0f);
    EXPECT_TRUE(p.m_bSignedData);
    EXPECT_EQ(p.m_nHeightMin, -40);
    EXPECT_EQ(p.m_nHeightMax, 25);
}

TEST_P(Range, OneValueGivesFalse) {
    CF4Profile p(GetParam());
    FillProfile(p, 3, 10, [](int, int) { return 4.0f; });
    p.SetGain(0, 1.0f);
    // Minimum and maximum are both 4, so there is no span to scale by. The bounds are stored all
    // the same.
    EXPECT_FALSE(p.UpdateRange());
    EXPECT_EQ(p.m_fDisplayMin, 4.0f);
    EXPECT_FALSE(p.m_bSignedData);
}

TEST_P(Range, AutomaticOrKeptGainFixesTheRange) {
    // Both variants end with a header gain of 0, and then the range is the fixed -100000 to 100000
    // whatever the samples hold.
    for (bool automatic : {true, false}) {
        CF4Profile p(GetParam());
        FillProfile(p, 3, 32, [](int t, int i) { return float(t * 100 + i); });
        p.m_header.nAmpWinSizeHor = 1;
        // Starts away from trace 0 so that the switch made by UpdateRange is visible.
        p.m_nCachedTrace = 2;
        if (automatic)
            p.m_header.dwFlags |= F4F_AUTOGAIN;
        else
            p.SetGain(0, 0.0f);
        EXPECT_TRUE(p.UpdateRange());
        EXPECT_EQ(p.m_fDisplayMin, -100000.0f);
        EXPECT_EQ(p.m_fDisplayMax, 100000.0f);
        EXPECT_EQ(p.m_nCachedTrace, 0);
        // Checked in file mode only, where the curve uses plain magnitudes and the peak in reach
        // of sample 31 is 31 itself. In memory the envelope would give another value.
        if (automatic && GetParam()) { // the curve follows trace 0: |0..31| with hv = 12
            EXPECT_NEAR(p.GetDisplayValue(0, 31), 400000.0 / (12 * 31) * 31, 1);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Storage, Range, testing::Values(false, true),
                         [](const auto& info) { return info.param ? "File" : "Memory"; });

TEST(FirstArrival, MeanOfTheCrossings) {
    struct Case {
        bool inFile;
        uint32_t flags;
        int want; // -1: unchanged
    };
    // Trace 0 crosses 2000 at 2 and peaks at 4; trace 1 crosses at 6 (its
    // peak); trace 2 never crosses; trace 3 only at sample 0 and again at 8.
    // Either storage starts at sample 1 and walks to the crest: (4 + 6 + 8) / 3
    // = 6 (on disk it took the crossing from sample 0: (2 + 6 + 0) / 3 = 2).
    const Case cases[] = {
        {false, 0, 6},
        {true, 0, 6},
        {false, F4F_FIRST_ARRIVAL_GIVEN, -1},
        {false, F4F_IGNORE_FIRST_ARRIVAL, -1},
        {true, F4F_FIRST_ARRIVAL_DONE, -1},
    };
    // 2000 itself counts as a crossing and 1999 does not. Trace 0 climbs 2500, 3000, 3500 and then
    // drops, so its crest is sample 4; trace 2 is left out of the mean instead of adding a 0.
    const std::vector<std::vector<float>> traces = {
        {0, 100, 2500, 3000, 3500, 1000, 0, 0, 0, 0},
        {0, 0, 0, 0, 0, 0, 2200, 100, 0, 0},
        {0, 10, 1999, 0, 0, 0, 0, 0, 0, 0},
        {2100, 0, 0, 0, 0, 0, 0, 0, 2000, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "file " << c.inFile << " flags " << c.flags);
        CF4Profile p(c.inFile);
        FillProfile(p, 4, 10, [&](int t, int i) { return traces[size_t(t)][size_t(i)]; });
        p.m_header.fThreshold = 2000;
        // Outside the ten samples, so no computed arrival could be mistaken for an untouched
        // field.
        p.m_header.nFirstArrival = 77;
        p.m_header.nTimeRange = 0;
        p.m_header.dwFlags = c.flags;
        p.CalcFirstArrival();
        if (c.want < 0) {
            EXPECT_EQ(p.m_header.nFirstArrival, 77);
            // Any of the three flags stops the calculation, which must then leave the flags as
            // they were too.
            EXPECT_EQ(p.m_header.dwFlags, c.flags);
        } else {
            EXPECT_EQ(p.m_header.nFirstArrival, c.want);
            EXPECT_TRUE(p.m_header.dwFlags & F4F_FIRST_ARRIVAL_DONE);
            // A computed arrival also raises a time range of 0 to 1.
            EXPECT_EQ(p.m_header.nTimeRange, 1);
        }
    }
}

TEST(FirstArrival, NoCrossingChangesNothing) {
    CF4Profile p(false);
    FillProfile(p, 3, 10, [](int, int) { return 5.0f; });
    p.m_header.nFirstArrival = 9;
    p.CalcFirstArrival();
    EXPECT_EQ(p.m_header.nFirstArrival, 9);
    // The done flag stays clear, so the default arrival is not taken for a measured one.
    EXPECT_FALSE(p.m_header.dwFlags & F4F_FIRST_ARRIVAL_DONE);
}

TEST(DepthScale, PlainFormulaIsTheOneWayPathLessHalfTheBase) {
    CF4Profile p(false);
    FillProfile(p, 1, 512, [](int, int) { return 0.0f; });
    p.m_header.nTimeRange = 100; // ns over the 512-sample stride
    p.m_header.fEpsilon = 9;
    p.m_header.nAntennaBase = 200; // mm
    ASSERT_TRUE(p.CalcDepthScale());
    // Light at 30 cm/ns, slowed by sqrt(9), over half the two-way time.
    for (int i : {0, 5, 10, 11, 100, 511}) {
        // Half the 200 mm base is 10 cm, the shortest possible path. One sample adds 0.9765625 cm,
        // so the sign changes between sample 10 (9.77 cm, depth -2.15) and sample 11 (10.74 cm,
        // depth 3.92).
        const double path = 30.0 / 3.0 * (i * 100.0 / 512) / 2; // cm
        const double want = path >= 10 ? std::sqrt(path * path - 100) : -std::sqrt(100 - path * path);
        EXPECT_NEAR(p.m_depth[i], want, 1e-4) << i;
    }
}

TEST(DepthScale, FromTheFirstArrival) {
    // A computed and a given first arrival must lead to the same scale.
    for (uint32_t flag : {F4F_FIRST_ARRIVAL_DONE, F4F_FIRST_ARRIVAL_GIVEN}) {
        CF4Profile p(false);
        FillProfile(p, 1, 512, [](int, int) { return 0.0f; });
        p.m_header.nTimeRange = 100;
        p.m_header.fEpsilon = 9;
        p.m_header.nAntennaBase = 200;
        p.m_header.nFirstArrival = 40;
        p.m_header.nCutSamples = 2;
        p.m_header.dwFlags = flag;
        ASSERT_TRUE(p.CalcDepthScale());
        // 9.765625 mm per sample; the direct wave crosses half the base in
        // 10 samples, so depth 0 is sample 40 - 10 - 2 (cut) = 28.
        for (int i = 0; i <= 28; ++i)
            ASSERT_EQ(p.m_depth[i], 0.0f) << i;
        for (int i : {29, 38, 39, 50, 400}) {
            // Path in cm counted from sample 28. Up to sample 38 it is 9.77, shorter than half the
            // base, and the depth is held at 0 rather than going negative as in the plain formula;
            // sample 39 is the first with a real depth.
            const double T = (i - 28) * 0.9765625;
            EXPECT_NEAR(p.m_depth[i], T < 10 ? 0.0 : std::sqrt(T * T - 100), 1e-4) << i;
        }
    }
}

TEST(DepthScale, BadInputs) {
    CF4Profile p(false);
    FillProfile(p, 1, 256, [](int, int) { return 0.0f; });
    p.m_header.nTimeRange = 50;
    p.m_header.nAntennaBase = 0;
    p.m_header.fEpsilon = 0;
    ASSERT_TRUE(p.CalcDepthScale());
    // An epsilon of 0 would divide by zero, so it is replaced by 1 and the replacement is stored
    // in the header.
    EXPECT_EQ(p.m_header.fEpsilon, 1.0f);
    EXPECT_NEAR(p.m_depth[256 - 1], 255 * 50.0 / 256 * 15, 1e-3); // vacuum: 15 cm per ns
    p.m_header.nTimeRange = 0;
    EXPECT_FALSE(p.CalcDepthScale());
    // The failed call clears the scale; about 747 cm from the previous call must not remain.
    EXPECT_EQ(p.m_depth[255], 0.0f);
}

namespace {

// The gain profile's bytes: int8 mode, int32 dB, then (gain, depth) doubles.
std::string AcBytes(int mode, const int32_t* db, const std::vector<std::pair<double, double>>& pairs) {
    // Fields are appended one at a time, so no struct padding gets in and the size is 5 + 16 x
    // pairs. Numbers go out in the host's byte order. A null db leaves out the four dB bytes.
    std::string b(1, char(int8_t(mode)));
    auto put = [&](const void* p, size_t n) { b.append(static_cast<const char*>(p), n); };
    if (db)
        put(db, 4);
    for (auto [g, d] : pairs) {
        put(&g, 8);
        put(&d, 8);
    }
    return b;
}

// Converts decibels to amplitude factors, 10^(dB / 20), so 35 dB is about 56.2; scale is applied
// after the conversion.
std::vector<double> FromDb(std::initializer_list<double> db, double scale = 1) {
    std::vector<double> v;
    for (double x : db)
        v.push_back(std::pow(10.0, x / 20) * scale);
    return v;
}

} // namespace

TEST(GainCurveFile, BytesOfTheTableAreRead) {
    // Mode 0, 70 dB: mode byte 00, then 46 00 00 00 (70), no pairs.
    const std::string bytes("\x00\x46\x00\x00\x00", 5);
    const int32_t db70 = 70;
    // Ties AcBytes to the literal bytes, so the later tests can build their files with it.
    ASSERT_EQ(AcBytes(0, &db70, {}), bytes);
    CF4Profile p(false);
    FillProfile(p, 1, 5, [](int, int) { return 0.0f; });
    test::WriteBytes(test::TestPath("p.1.ac"), bytes);
    ASSERT_TRUE(p.LoadGainCurveFile(test::TestPath("p.1.ac")));
    ExpectGain(p, FromDb({0, 17.5, 35, 52.5, 70}), 1e-5);
    // The header takes the peak as a factor, not in dB: 70 dB is about 3162.
    EXPECT_NEAR(p.m_header.fGain, std::pow(10.0, 3.5), 1e-2);
}

TEST(GainCurveFile, Curves) {
    struct Case {
        const char* name;
        std::string bytes;
        int samples;
        std::vector<double> want;
        double fGain;
    };
    const int32_t db140 = 140, db5 = 5;
    // Gain 0.1 at depth 0, a hundred times over; in a user curve 0 to 1 spans 140 dB, so this is
    // 14 dB at the first sample. If the 101st pair were read, the last sample would rise to 140 dB
    // instead of 0.
    std::vector<std::pair<double, double>> many(100, {0.1, 0.0});
    many.push_back({1.0, 1.0}); // the 101st pair is not used
    // In the user curve 0.25 at half depth is 35 dB and 0.5 at the end 70 dB, with straight lines
    // in dB between them; the 5 dB in the file plays no part in mode 1. The header gain is the
    // largest factor wherever it lies, so the 100-pair case expects 14 dB from its first sample.
    const Case cases[] = {
        // 10^7 at the end exceeds 30000: every factor scaled by 30000 / 10^7.
        {"straight gain scaled", AcBytes(0, &db140, {}), 3, FromDb({0, 70, 140}, 30000 / 1e7), 30000},
        // Pairs outside 0..1 are skipped; entry 0 unset becomes 0 dB.
        {"user curve", AcBytes(1, &db5, {{0.25, 0.5}, {1.5, 0.2}, {0.3, -0.1}, {0.5, 1.0}}), 9,
         FromDb({0, 8.75, 17.5, 26.25, 35, 43.75, 52.5, 61.25, 70}), std::pow(10.0, 3.5)},
        // Last entry unset becomes 0 dB.
        {"at most 100 pairs", AcBytes(1, &db5, many), 5, FromDb({14, 10.5, 7, 3.5, 0}), std::pow(10.0, 0.7)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CF4Profile p(false);
        FillProfile(p, 1, c.samples, [](int, int) { return 0.0f; });
        test::WriteBytes(test::TestPath("c.1.ac"), c.bytes);
        ASSERT_TRUE(p.LoadGainCurveFile(test::TestPath("c.1.ac")));
        ExpectGain(p, c.want, 1e-5);
        EXPECT_NEAR(p.m_header.fGain, c.fGain, c.fGain * 1e-5);
    }
}

TEST(GainCurveFile, ShortEmptyOrMissingFilesChangeNothing) {
    const int32_t db0 = 0;
    // Twelve of the sixteen bytes of a pair: the gain is complete, the depth is cut off.
    const std::string halfPair = AcBytes(1, &db0, {}) + std::string(12, '\x01');
    const std::pair<const char*, std::string> files[] = {
        {"empty", ""},
        {"mode only", std::string(1, '\0')},
        {"mode 0 below 1 dB", AcBytes(0, &db0, {})},
        {"half a pair", halfPair},
    };
    for (const auto& [name, bytes] : files) {
        SCOPED_TRACE(name);
        CF4Profile p(false);
        FillProfile(p, 1, 5, [](int, int) { return 0.0f; });
        // A known curve from 1 to 2 is in place first, so a load that fails halfway would show in
        // the factors or in fGain.
        p.SetGain(0, 2.0f);
        test::WriteBytes(test::TestPath("s.1.ac"), bytes);
        EXPECT_FALSE(p.LoadGainCurveFile(test::TestPath("s.1.ac")));
        ExpectGain(p, {1, 1.25, 1.5, 1.75, 2}, 1e-6);
        EXPECT_EQ(p.m_header.fGain, 2.0f);
    }
    // Here the profile has not even been allocated; a missing file must still simply give false.
    CF4Profile p(false);
    EXPECT_FALSE(p.LoadGainCurveFile(test::TestPath("absent.1.ac")));
}
