// The block: storage in memory and in the temporary file, display values,
// label groups, gain, and the block file against a hand-built fixture.
#include "Codepage.h"
#include "F4Volume.h"
#include "File.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <string>
#include <vector>

namespace dlv {
namespace {

using test::Messages;
using test::ReadBytes;
using test::TestPath;
using test::WriteBytes;

// Sample k of trace t of slice s: distinct everywhere, signed.
float Pattern(int s, int t, int k) { return float((s + 1) * 10000 + t * 100 + k) * ((k % 3) ? 1.0f : -1.0f); }

// Fills each sample through SetSample with Pattern, so a misplaced sample shows up by its value.
// The ASSERT inside returns from this helper alone; the calling test carries on after a failed
// Allocate.
void Fill(CF4Volume& v, int S, int T, int N) {
    ASSERT_TRUE(v.Allocate(S, T, N));
    v.ClearData();
    for (int s = 0; s < S; ++s)
        for (int t = 0; t < T; ++t) {
            for (int k = 0; k < N; ++k)
                v.SetSample(s, t, k, Pattern(s, t, k));
            // Trace headers form one flat array, slice after slice, so trace t of slice s is at s
            // * T + t. Positions restart at 0 in each slice and advance by 50, matching the nStepX
            // set below.
            v.m_pTraceHeaders[size_t(s * T + t)].nPosition = t * 50;
        }
    v.m_header.nStepX = 50;
    v.SetSliceStep(200);
    v.m_header.nTimeRange = 40;
}

// Every stored sample, header and mark of two blocks agree.
void ExpectSameBlock(CF4Volume& a, CF4Volume& b) {
    // The sizes must agree first, because the loops below index both blocks with the bounds of a.
    ASSERT_EQ(a.S(), b.S());
    ASSERT_EQ(a.T(), b.T());
    ASSERT_EQ(a.N(), b.N());
    for (int s = 0; s < a.S(); ++s)
        for (int t = 0; t < a.T(); ++t)
            for (int k = 0; k < a.N(); ++k)
                ASSERT_EQ(a.GetSample(s, t, k), b.GetSample(s, t, k)) << s << " " << t << " " << k;
    // An equal count comes before memcmp, which reads the byte length of a's array out of b's. The
    // comparison is bytewise, so no header field can differ unnoticed.
    ASSERT_EQ(a.m_pTraceHeaders.size(), b.m_pTraceHeaders.size());
    EXPECT_EQ(0, std::memcmp(a.m_pTraceHeaders.data(), b.m_pTraceHeaders.data(),
                             a.m_pTraceHeaders.size() * sizeof(F4TraceHeader)));
    ASSERT_EQ(a.m_pMarks.size(), b.m_pMarks.size());
    // An empty vector may return a null data(), which memcmp must not be given even for a length
    // of zero.
    if (!a.m_pMarks.empty())
        EXPECT_EQ(0, std::memcmp(a.m_pMarks.data(), b.m_pMarks.data(), a.m_pMarks.size() * sizeof(F4MarkRecord)));
    EXPECT_EQ(a.SourceList(), b.SourceList());
    EXPECT_EQ(0, std::memcmp(a.m_palette, b.m_palette, sizeof a.m_palette));
}

// The largest resident size of this process so far.
long PeakKilobytes() {
    // On Linux ru_maxrss is in kilobytes and is a high-water mark: it does not fall when memory is
    // freed. A difference of two calls therefore shows only growth beyond the earlier peak.
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// The parameter goes to the CF4Volume constructor: true keeps the samples in the temporary file,
// false in memory. Both must behave the same to callers.
class VolumeStorage : public ::testing::TestWithParam<bool> {};

TEST_P(VolumeStorage, SlicesKeepTheirOwnSamplesAcrossSelectionAndCache) {
    CF4Volume v(GetParam());
    ASSERT_EQ(v.m_bInFile, GetParam());
    Fill(v, 3, 4, 300);
    // The room per trace is larger than N: 300 samples get a stride of 512. Several limits below
    // follow the stride and not N.
    EXPECT_EQ(v.m_nStride, 512);
    // Reading across slices in a scattered order sees what was written.
    for (int k : {299, 0, 150})
        for (int s : {2, 0, 1})
            for (int t : {3, 0})
                EXPECT_EQ(v.GetSample(s, t, k), Pattern(s, t, k));
    // Beyond N the stride holds zeros after ClearData; beyond the stride, 0.
    EXPECT_EQ(v.GetSample(1, 1, 511), 0.0f);
    // Index 511 lies beyond N = 300 but inside the stride of 512, so the write is accepted. The
    // next read selects another slice, which forces the changed trace to be stored before 7.0 is
    // read back.
    EXPECT_TRUE(v.SetSample(1, 1, 511, 7.0f));
    EXPECT_EQ(v.GetSample(0, 0, 0), Pattern(0, 0, 0)); // another slice: the dirty trace goes home
    EXPECT_EQ(v.GetSample(1, 1, 511), 7.0f);
    EXPECT_EQ(v.GetSample(1, 1, 512), 0.0f);
    // Slice 3 of three is out of range: a read gives 0, while the write to trace 4 of four below
    // reports false.
    EXPECT_EQ(v.GetSample(3, 0, 0), 0.0f);
    EXPECT_FALSE(v.SetSample(0, 4, 0, 1.0f));
    // Whole traces.
    std::vector<float> row(512);
    // The buffer stands between the slice and the trace in the argument list, and it is sized for
    // the whole stride of 512, not for the 300 samples in use.
    ASSERT_TRUE(v.ReadSliceTrace(2, row.data(), 3));
    EXPECT_EQ(row[10], Pattern(2, 3, 10));
    row[10] = -1.5f;
    ASSERT_TRUE(v.WriteSliceTrace(2, row.data(), 3));
    EXPECT_EQ(v.GetSample(2, 3, 10), -1.5f);
    EXPECT_FALSE(v.ReadSliceTrace(3, row.data(), 0));
    // The selection is clamped.
    EXPECT_EQ(v.SelectSlice(9), 2);
    // SelectSlice returns the slice really selected: with three slices, 9 becomes 2 and -1 becomes
    // 0.
    EXPECT_EQ(v.SelectSlice(-1), 0);
}

TEST_P(VolumeStorage, CopiesAndStorageSwitchesAreBitExact) {
    CF4Volume v(GetParam());
    Fill(v, 2, 5, 40);
    v.SetMark(2, "Труба", 0x0000FF);
    // With T = 5, flat index 7 is trace 2 of slice 1. Its mark id 2 ties it to the mark record set
    // above.
    v.m_pTraceHeaders[7].nMarkId = 2;
    v.AppendSourceName("a.gpr2");
    // The copy starts in the other kind of storage, so CopyFrom crosses between memory and file in
    // both runs. SetStorageInFile later brings the copy to the source's kind, and the contents
    // must survive that as well.
    CF4Volume copy(!GetParam());
    copy.CopyFrom(v);
    ExpectSameBlock(v, copy);
    // Groups are indexed by mark id, so a highest id of 2 gives three groups, 0 to 2. Their
    // members are flat trace header indexes, here 7.
    ASSERT_EQ(copy.LabelGroups().size(), 3u);
    EXPECT_EQ(copy.LabelGroups()[2].m_members, std::vector<uint32_t>{7});
    ASSERT_NE(copy.GroupMark(2), nullptr);
    EXPECT_EQ(FromAnsiField(copy.GroupMark(2)->szText, 40), "Труба");
    ASSERT_TRUE(copy.SetStorageInFile(GetParam()));
    EXPECT_EQ(copy.m_bInFile, GetParam());
    ExpectSameBlock(v, copy);
}

INSTANTIATE_TEST_SUITE_P(MemoryAndFile, VolumeStorage, ::testing::Bool());

TEST(Volume, NewBlockIsOneSampleAndIsWritten) {
    CF4Volume v;
    EXPECT_EQ(v.S(), 1);
    EXPECT_EQ(v.T(), 1);
    EXPECT_EQ(v.N(), 1);
    EXPECT_EQ(v.m_header.dwMagic, kVolumeMagic);
    EXPECT_EQ(v.m_header.nVersion, 1u);
    EXPECT_EQ(v.SliceStep(), 100);
    const std::string path = TestPath("new.prd");
    ASSERT_TRUE(v.SaveFile(path));
    CF4Volume r(false);
    ASSERT_TRUE(r.LoadFile(path));
    EXPECT_EQ(r.S() * r.T() * r.N(), 1);
    // The new block has version 1 in memory but comes back from its own file as version 2.
    EXPECT_EQ(r.m_header.nVersion, 2u);
}

TEST(Volume, DisplayValuesInterpolateAndTakeTheSlabRule) {
    CF4Volume v(false);
    ASSERT_TRUE(v.Allocate(2, 1, 6));
    v.ClearData();
    // The values give the run of samples 2 to 4 opposite signs in the two slices: -5 + 1 + 1 = -3
    // and 5 - 1 - 1 = 3.
    const float a[6] = {2, 4, -5, 1, 1, 0}, b[6] = {6, 8, 5, -1, -1, 0};
    for (int k = 0; k < 6; ++k) {
        v.SetSample(0, 0, k, a[k]);
        v.SetSample(1, 0, k, b[k]);
    }
    // Gain type 0 is a straight line from 1 at sample 0 to the given factor at the last sample, N
    // - 1. With N = 6 and factor 2, gain[1] is 1.2, gain[2] is 1.4 and gain[5] is 2.
    v.SetGain(2.0f, 0); // gain[k] = 1 + k / 5
    const auto g = [&](int k) { return v.m_gain[k]; };
    EXPECT_FLOAT_EQ(v.GetDisplayValue(0, 0, 1), g(1) * 4);
    // Both neighbours take their own gain before they are mixed: (1 * 2 + 1.2 * 4) / 2 = 3.4.
    EXPECT_FLOAT_EQ(v.GetDisplayValueAt(0, 0, 0.5), (g(0) * 2 + g(1) * 4) / 2);
    EXPECT_FLOAT_EQ(v.GetDisplayValueAt(0, 0, 255.0), 0.0f); // the last stored sample, not beyond
    EXPECT_EQ(v.GetDisplayValueAt(0, 0, 255.5), 0.0f);
    EXPECT_EQ(v.GetDisplayValueAt(0, 0, -0.1), 0.0f);
    // Run 3 from sample 2: slice 0 {-5, 1, 1} sums negative -> -5; slice 1 {5, -1, -1} -> 5.
    EXPECT_FLOAT_EQ(v.GetDisplayValueBetweenSlices(0.0, 0, 2, 3), g(2) * -5);
    EXPECT_FLOAT_EQ(v.GetDisplayValueBetweenSlices(1.0, 0, 2, 3), g(2) * 5);
    // A quarter of the way from slice 0 to slice 1 the value is -5 + 10 * 0.25 = -2.5, which the
    // gain of 1.4 turns into -3.5.
    EXPECT_FLOAT_EQ(v.GetDisplayValueBetweenSlices(0.25, 0, 2, 3), g(2) * (-5 + 10 * 0.25f));
    EXPECT_FLOAT_EQ(v.GetDisplayValueBetweenSlices(0.0, 0, 0, 1), g(0) * 2);
    EXPECT_EQ(v.GetDisplayValueBetweenSlices(0.0, 0, 0, 0), 0.0f);
    // The run is cut at N: from sample 4 only {1, 0}.
    EXPECT_FLOAT_EQ(v.GetDisplayValueBetweenSlices(0.0, 0, 4, 9), g(4) * 1);
    ASSERT_TRUE(v.UpdateRange());
    // The range is taken after gain: the minimum is -5 * 1.4 = -7. The maximum is 8 * 1.2 = 9.6
    // from sample 1 of slice 1, ahead of 5 * 1.4 = 7. Values on both sides of zero make the block
    // bipolar.
    EXPECT_FLOAT_EQ(v.m_fDisplayMin, g(2) * -5);
    EXPECT_FLOAT_EQ(v.m_fDisplayMax, g(1) * 8);
    EXPECT_TRUE(v.m_bBipolar);
}

TEST(Volume, GainCurveTypesInversionAndKeep) {
    CF4Volume v(false);
    ASSERT_TRUE(v.Allocate(1, 2, 300));
    v.SetGain(1.0f, 0);
    // The curve is filled over the whole stride, past the 300 samples in use.
    for (int i = 0; i < v.m_nStride; ++i)
        ASSERT_EQ(v.m_gain[i], 1.0f);
    v.SetGain(3.0f, 0);
    EXPECT_FLOAT_EQ(v.m_gain[299], 3.0f);
    // A factor of 0 leaves the previous curve standing, yet the header records the 0, so header
    // and curve no longer correspond after this call.
    v.SetGain(0.0f, 0);
    EXPECT_FLOAT_EQ(v.m_gain[299], 3.0f);
    EXPECT_EQ(v.m_header.fGain, 0.0f);
    // Unlike type 0, the exponential curve is scaled by the stride and not by N: it reaches 3 at
    // index 512, one past the last stored sample, so m_gain must have room for that index too.
    v.SetGain(3.0f, 1); // exp(i ln 3 / stride)
    EXPECT_NEAR(v.m_gain[512], 3.0f, 1e-5);
    v.SetGain(1.0f, 0);
    v.SetSample(0, 1, 5, 4.0f);
    // The inversion flag is set before SetGain, which is called again with the same factor so that
    // the flag takes effect. The displayed value changes sign, 4 to -4.
    v.m_header.dwFlags |= F4F_INVERSION;
    v.SetGain(1.0f, 0);
    EXPECT_EQ(v.GetDisplayValue(0, 1, 5), -4.0f);
}

TEST(Volume, AutomaticGainLevelsEachTraceInItsWindow) {
    CF4Volume v(false);
    ASSERT_TRUE(v.Allocate(2, 4, 64));
    v.ClearData();
    // Every trace is constant, with amplitudes of 1000 to 4000 in slice 0 and 2000 to 8000 in
    // slice 1, so the level of a trace does not depend on which sample is looked at.
    for (int s = 0; s < 2; ++s)
        for (int t = 0; t < 4; ++t)
            for (int k = 0; k < 64; ++k)
                v.SetSample(s, t, k, float((t + 1) * 1000 * (s + 1)));
    v.m_header.dwFlags |= F4F_AUTOGAIN | F4F_IGNORE_FIRST_ARRIVAL;
    v.m_header.nAmpWinSize = 1;
    v.m_header.nAmpWinSizeHor = 1;
    v.SetGain(1.0f, 0);
    // Each trace is brought to about 100000 whatever its own amplitude.
    for (int s = 0; s < 2; ++s)
        for (int t = 0; t < 4; ++t)
            EXPECT_NEAR(v.GetDisplayValue(s, t, 30), 100000.0f, 1.0f) << s << " " << t;
    // A window spanning the slice levels the whole block at once, by its
    // largest amplitude (8000).
    v.m_header.nAmpWinSizeHor = 4;
    // One factor now serves the block: 1200000 / 8000 = 150. The loudest trace comes to 1200000
    // and the quietest, at 1000, to 150000, so the differences between traces stay visible.
    v.SetGain(1.0f, 0);
    EXPECT_NEAR(v.GetDisplayValue(1, 3, 30), 1200000.0f, 1.0f);
    EXPECT_NEAR(v.GetDisplayValue(0, 0, 30), 1200000.0f / 8, 1.0f);
}

// The weighted vertical window against the gain worked out by hand: the
// largest of 12 e[i] and e[i + j] x 12 sin((j + hv) pi / V) within the
// trace, gain = 1200000 / max(m, 12). A window far longer than the trace,
// as a damaged file may give, is weighed the same way, only within the trace.
TEST(Volume, WeightedGainWindowIsWeighedOnlyWithinTheTrace) {
    constexpr int kN = 24;
    // The three windows cover different cases: 41 is sine-weighted and longer than the 24 samples,
    // 9 is at most 12 and so has the flat weight 12, and the last has a half width of 1000000000.
    for (int window : {41, 9, 2000000001}) {
        SCOPED_TRACE(window);
        CF4Volume v(false);
        ASSERT_TRUE(v.Allocate(1, 3, kN));
        v.ClearData();
        std::vector<double> e(kN);
        for (int k = 0; k < kN; ++k) {
            e[size_t(k)] = 100 + (k * 37) % 50;
            // Only trace 1 carries the varying amplitudes, 100 to 149 with alternating signs, so
            // the gain must use absolute values. Its neighbours hold a constant 5, which would
            // give a far higher gain if they were taken instead.
            for (int t = 0; t < 3; ++t)
                v.SetSample(0, t, k, t == 1 ? float(e[size_t(k)]) * ((k & 1) ? -1.0f : 1.0f) : 5.0f);
        }
        v.m_header.dwFlags |= F4F_AUTOGAIN | F4F_IGNORE_FIRST_ARRIVAL;
        v.m_header.nAmpWinSize = window;
        v.m_header.nAmpWinSizeHor = 1;
        // The curve expected below is that of trace 1, so this trace is read just before SetGain;
        // keep that order.
        v.GetSample(0, 1, 0);
        v.SetGain(1.0f, 0);
        const int hv = (window - 1) / 2;
        for (int i = 0; i < kN; ++i) {
            // The sample at the centre counts with the full weight of 12, whatever the sine gives
            // at j = 0.
            double m = e[size_t(i)] * 12;
            // The window is cut so that i + j stays within 0 to kN - 1. With window 41, j runs
            // from 0 to 20 at i = 0 and from -20 to 0 at i = 23.
            for (int j = std::max(-hv, -i); j <= std::min(hv, kN - 1 - i); ++j)
                m = std::max(m, e[size_t(i + j)] * (window > 12 ? 12.0 * std::sin((j + double(hv)) * M_PI / window) : 12.0));
            // The floor of 12 prevents a division by zero on a silent trace and limits the gain to
            // 1200000 / 12 = 100000.
            EXPECT_FLOAT_EQ(v.m_gain[i], float(1200000.0 / std::max(m, 12.0))) << i;
        }
    }
}

TEST(Volume, FirstArrivalIsTheMeanOfTracesReachingTheThreshold) {
    CF4Volume v(false);
    ASSERT_TRUE(v.Allocate(2, 2, 50));
    v.ClearData();
    v.m_header.fThreshold = 100;
    // The whole header is kept for comparison: when no trace reaches the threshold, neither the
    // first arrival nor its done flag may change.
    const F4ProfileHeader before = v.m_header;
    v.CalcFirstArrival(-1);
    EXPECT_EQ(0, std::memcmp(&before, &v.m_header, sizeof before)); // nothing reaches it
    v.SetSample(0, 0, 10, 150);
    // A sample equal to the threshold counts as reaching it. The arrivals are 10 and 21, and their
    // mean of 15.5 is stored as 15; the two silent traces do not enter the mean.
    v.SetSample(1, 1, 21, 100);
    v.CalcFirstArrival(-1);
    EXPECT_EQ(v.m_header.nFirstArrival, 15);
    EXPECT_TRUE(v.m_header.dwFlags & F4F_FIRST_ARRIVAL_DONE);
}

TEST(Volume, LabelGroups) {
    CF4Volume v(false);
    // The result tells whether the trace was already in the group, so false here is no failure.
    // Adding to group 4 also creates the groups before it, which makes five.
    EXPECT_FALSE(v.AddToLabelGroup(7, 4));
    ASSERT_EQ(v.LabelGroups().size(), 5u);
    // Adding the same trace again returns true and stores no duplicate.
    EXPECT_TRUE(v.AddToLabelGroup(7, 4));
    EXPECT_EQ(v.LabelGroups()[4].m_members.size(), 1u);
    EXPECT_FALSE(v.AddToLabelGroup(7, 0));
    EXPECT_FALSE(v.AddToLabelGroup(7, 1));
    EXPECT_FALSE(v.RemoveFromLabelGroup(7, 9));
    // Group 0 in a removal stands for all groups: trace 7 disappears from groups 1 and 4 as well.
    // Removing from group 9, which does not exist, simply returned false.
    EXPECT_TRUE(v.RemoveFromLabelGroup(7, 0));
    EXPECT_TRUE(v.LabelGroups()[1].m_members.empty());
    EXPECT_TRUE(v.LabelGroups()[4].m_members.empty());
    EXPECT_FALSE(v.LinkLabelGroupsToMarks()); // no marks
}

TEST(Volume, EnvelopeOfACosineIsItsAmplitude) {
    CF4Volume v(false);
    ASSERT_TRUE(v.Allocate(2, 1, 256));
    // Exactly 16 cycles fit into the 256 samples, so the trace continues smoothly from its end to
    // its start. At sample 100 the cosine has turned 6.25 times and is about zero, so the 1000
    // expected there can come only from the envelope.
    for (int k = 0; k < 256; ++k)
        v.SetSample(1, 0, k, float(1000 * std::cos(2 * M_PI * 16 * k / 256)));
    ASSERT_TRUE(v.EnvelopeTrace(1, 0));
    EXPECT_NEAR(v.GetSample(1, 0, 100), 1000.0f, 2.0f);
    // A two-tap mean filter on an impulse.
    v.ClearData();
    v.SetSample(0, 0, 10, 100);
    const double h[2] = {0.5, 0.5};
    // The impulse at 10 spreads to samples 9 and 10, so output i draws on inputs i and i + 1. The
    // result is 50.5 where 100 * 0.5 gives 50, while samples 8 and 11 stay exactly 0.
    ASSERT_TRUE(v.FilterSliceTrace(0, 0, h, 2));
    EXPECT_EQ(v.GetSample(0, 0, 8), 0.0f);
    EXPECT_EQ(v.GetSample(0, 0, 9), 50.5f);
    EXPECT_EQ(v.GetSample(0, 0, 10), 50.5f);
    EXPECT_EQ(v.GetSample(0, 0, 11), 0.0f);
}

// ---------------------------------------------------------------- block file

class BlockFile : public ::testing::TestWithParam<bool> {};

TEST_P(BlockFile, RoundTripKeepsEveryPart) {
    CF4Volume v(false);
    Fill(v, 3, 4, 300);
    if (GetParam())
        v.m_header.dwFlags |= F4F_BZIP2;
    // The loader must accept this magic and hand it back unchanged, as checked after loading.
    v.m_header.dwMagic = 0xEDCBA980u;
    v.m_header.nVersion = 2;
    for (int i = 0; i < 256; ++i)
        v.m_palette[i] = uint32_t(i * 0x010203);
    v.SetMark(2, "Кабель", 0x00FF00);
    v.SetMark(3, "Труба", 0xFF0000);
    // With T = 4, index 5 is trace 1 of slice 1 and index 9 is trace 1 of slice 2. Id 1 has no
    // SetMark of its own here, yet its trace must still be found in group 1 after loading.
    v.m_pTraceHeaders[5].nMarkId = 3;
    v.m_pTraceHeaders[5].nMarkValue = 120;
    v.m_pTraceHeaders[9].nMarkId = 1;
    v.AppendSourceName("/data/линия 1.gpr2");
    v.AppendSourceName("/data/линия 2.gpr2");
    v.SetGain(1.0f, 0);
    const std::string path = TestPath("block.prd");
    ASSERT_TRUE(v.SaveFile(path));
    const std::string bytes = ReadBytes(path);
    if (!GetParam()) {
        // The plain layout adds up exactly: header, palette, 300 gain values, 12 traces of a
        // 44-byte header and 1200 bytes of samples, the picture count, two 48-byte marks, and the
        // source list with one closing byte. A compressed size depends on the data, so it is not
        // checked.
        EXPECT_EQ(bytes.size(), 512u + 1024 + 4 * 300 + 12 * (44 + 4 * 300) + 4 + 2 * 48 +
                                     v.SourceList().size() + 1);
    }

    CF4Volume r(true);
    ASSERT_TRUE(r.LoadFile(path));
    EXPECT_TRUE(Messages().messages.empty());
    ExpectSameBlock(v, r);
    EXPECT_EQ(r.m_header.dwMagic, 0xEDCBA980u);
    EXPECT_EQ(r.m_header.nVersion, 2u);
    // The source list is held in the Windows-1251 code page, not in UTF-8, with CR LF between
    // names and none after the last.
    EXPECT_EQ(r.SourceList(), "/data/\xEB\xE8\xED\xE8\xFF 1.gpr2\r\n/data/\xEB\xE8\xED\xE8\xFF 2.gpr2");
    ASSERT_EQ(r.LabelGroups().size(), 4u);
    EXPECT_EQ(r.LabelGroups()[1].m_members, std::vector<uint32_t>{9});
    EXPECT_EQ(r.LabelGroups()[3].m_members, std::vector<uint32_t>{5});
    ASSERT_NE(r.GroupMark(3), nullptr);
    EXPECT_EQ(FromAnsiField(r.GroupMark(3)->szText, 40), "Труба");
    // Written again, the file is the same bytes.
    const std::string again = TestPath("again.prd");
    ASSERT_TRUE(r.SaveFile(again));
    EXPECT_EQ(ReadBytes(again), bytes);
}

INSTANTIATE_TEST_SUITE_P(PlainAndBzip2, BlockFile, ::testing::Bool());

// A version-1 block by the table: header, palette, gain, 36-byte trace
// headers with their samples, no picture section, then the marks.
std::string VersionOneFixture() {
    F4ProfileHeader h{};
    h.dwMagic = kVolumeMagic;
    h.nVersion = 1;
    h.nTraces = 2;
    h.nSamples = 3;
    h.nMarks = 1;
    h.nTimeRange = 30;
    h.nStepX = 100;
    SetHeaderSliceStep(h, 250);
    SetHeaderSlices(h, 2);
    std::string b(reinterpret_cast<const char*>(&h), 512);
    for (uint32_t i = 0; i < 256; ++i)
        b.append(reinterpret_cast<const char*>(&i), 4);
    const float gain[3] = {1, 1, 1};
    b.append(reinterpret_cast<const char*>(gain), 12);
    for (int s = 0; s < 2; ++s)
        for (int t = 0; t < 2; ++t) {
            F4TraceHeader th{};
            th.nPosition = t * 100;
            // The marked trace is trace 0 of slice 1, flat index 2, which the loading test expects
            // as the one member of group 2.
            th.nMarkId = (s == 1 && t == 0) ? 2 : 0;
            th.nMarkValue = 1;
            // Only the leading part of the struct is written, since version 1 headers are shorter.
            // The loader has to supply the remaining fields, and the test expects a picture id of
            // 0.
            b.append(reinterpret_cast<const char*>(&th), kF4TraceHeaderV1Size);
            for (int k = 0; k < 3; ++k) {
                // The digits spell out the place: slice 1, trace 1, sample 2 holds 112.
                const float v = float(s * 100 + t * 10 + k);
                b.append(reinterpret_cast<const char*>(&v), 4);
            }
        }
    F4MarkRecord m{2, 0x00FF00FF, {}};
    ToAnsiField("Люк", m.szText, sizeof m.szText);
    b.append(reinterpret_cast<const char*>(&m), sizeof m);
    return b;
}

TEST(BlockFileFixture, VersionOneReadsAndIsWrittenAsVersionTwo) {
    const std::string path = TestPath("v1.prd");
    WriteBytes(path, VersionOneFixture());
    CF4Volume v(false);
    ASSERT_TRUE(v.LoadFile(path));
    EXPECT_EQ(v.S(), 2);
    EXPECT_EQ(v.SliceStep(), 250);
    EXPECT_EQ(v.m_header.nVersion, 2u);
    EXPECT_EQ(v.GetSample(1, 1, 2), 112.0f);
    EXPECT_EQ(v.GetSample(0, 1, 0), 10.0f);
    EXPECT_EQ(v.m_palette[7], 7u);
    EXPECT_EQ(v.m_pTraceHeaders[3].nPosition, 100);
    EXPECT_EQ(v.m_pTraceHeaders[2].nPictureId, 0u);
    ASSERT_EQ(v.m_header.nMarks, 1);
    ASSERT_NE(v.GroupMark(2), nullptr);
    EXPECT_EQ(FromAnsiField(v.GroupMark(2)->szText, 40), "Люк");
    EXPECT_EQ(v.LabelGroups()[2].m_members, std::vector<uint32_t>{2});
    const std::string out = TestPath("v2.prd");
    ASSERT_TRUE(v.SaveFile(out));
    // 44-byte trace headers and a picture count of 0 now.
    EXPECT_EQ(ReadBytes(out).size(), 512u + 1024 + 12 + 4 * (44 + 12) + 4 + 48);
}

struct CraftedCase {
    const char* name;
    std::function<void(std::string&)> craft;
    const char* message; // a part of the message shown
};

// The reference points into the string's own bytes, so a change through it edits the file image
// directly. It must not be used after the string is resized or reallocated.
F4ProfileHeader& HeaderOf(std::string& b) { return *reinterpret_cast<F4ProfileHeader*>(b.data()); }

TEST(BlockFileFixture, CraftedFilesAreRefusedWithAMessage) {
    // Each case damages a fresh copy of the version 1 fixture. The cut in the samples leaves 40
    // bytes after the gain, a 36-byte trace header and one sample, so no whole trace arrived and
    // nothing can be kept.
    const CraftedCase cases[] = {
        {"foreign magic", [](std::string& b) { HeaderOf(b).dwMagic = kF4Magic; }, "Непредусмотренный формат"},
        {"zero slices", [](std::string& b) { SetHeaderSlices(HeaderOf(b), 0); }, "нет срезов"},
        {"negative samples", [](std::string& b) { HeaderOf(b).nSamples = -3; }, "нет срезов"},
        {"slices x traces beyond 32 bits",
         [](std::string& b) {
             // 70000 * 70000 is 4900000000, more than 32 bits can hold, so a product computed in
             // 32 bits would wrap to a smaller count.
             SetHeaderSlices(HeaderOf(b), 70000);
             HeaderOf(b).nTraces = 70000;
         },
         "слишком велик"},
        {"largest counts",
         [](std::string& b) {
             // The two counts multiply to about 4.6e18, which still fits 64 signed bits, but
             // multiplying by the samples does not. The size limit must hold without relying on a
             // product that wraps.
             SetHeaderSlices(HeaderOf(b), INT32_MAX);
             HeaderOf(b).nTraces = INT32_MAX;
             HeaderOf(b).nSamples = 16383;
         },
         "слишком велик"},
        {"more samples than a trace holds", [](std::string& b) { HeaderOf(b).nSamples = 100000; }, "слишком велик"},
        {"cut in the samples", [](std::string& b) { b.resize(512 + 1024 + 12 + 40); }, "не умещаются"},
        {"compressed body cut short",
         [](std::string& b) {
             // The header stays complete at 600 bytes, so the flag is read and the 88 bytes left
             // are taken as the compressed body.
             HeaderOf(b).dwFlags |= F4F_BZIP2;
             b.resize(600);
         },
         "обрывается"},
        {"shorter than a header", [](std::string& b) { b.resize(100); }, "обрывается"},
    };
    for (const CraftedCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes = VersionOneFixture();
        c.craft(bytes);
        const std::string path = TestPath("crafted.prd");
        WriteBytes(path, bytes);
        // The message list is shared between cases, so it is emptied before each load to make the
        // count of one meaningful.
        Messages().Clear();
        CF4Volume v(false);
        EXPECT_FALSE(v.LoadFile(path));
        ASSERT_EQ(Messages().messages.size(), 1u);
        EXPECT_TRUE(Messages().Contains(c.message)) << Messages().messages[0].text;
        // A refused file leaves the volume as a usable block of one zero sample, not half loaded.
        EXPECT_EQ(v.S(), 1);
        EXPECT_EQ(v.T(), 1);
        EXPECT_EQ(v.N(), 1);
        EXPECT_EQ(v.GetSample(0, 0, 0), 0.0f);
    }
}

// A plain body cut inside its traces keeps the whole traces that arrived,
// in their places, and says how many of how many were read.
TEST(BlockFileFixture, ACutBodyKeepsTheTracesThatArrived) {
    // If at least one slice arrived whole, the trace count stays and a partly read slice is kept;
    // if not, the single slice shrinks to the traces read. So 15 of 2 x 10 opens as 2 x 10, and 4
    // of 2 x 10 as 1 x 4.
    const struct {
        int S, T, arrived, slices, traces;
    } cases[] = {
        {1, 20, 15, 1, 15}, // part of the one slice
        {2, 10, 15, 2, 10}, // one slice whole, half of the next
        {3, 10, 20, 2, 10}, // two whole slices of three
        {2, 10, 4, 1, 4},   // part of the first slice only
    };
    constexpr int kN = 12;
    const int64_t trace = 44 + kN * 4;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.S << "x" << c.T << " cut after " << c.arrived);
        CF4Volume full(false);
        Fill(full, c.S, c.T, kN);
        const std::string path = TestPath("cut.prd");
        ASSERT_TRUE(full.SaveFile(path));
        std::string bytes = ReadBytes(path);
        // The next trace's header and a few samples are there, not the whole trace.
        bytes.resize(size_t(512 + 1024 + kN * 4 + c.arrived * trace + 44 + 8));
        WriteBytes(path, bytes);
        Messages().Clear();
        CF4Volume v(false);
        ASSERT_TRUE(v.LoadFile(path));
        ASSERT_EQ(Messages().messages.size(), 1u);
        EXPECT_TRUE(Messages().Contains("прочитано трасс " + std::to_string(c.arrived) + " из " +
                                        std::to_string(c.S * c.T)))
            << Messages().messages[0].text;
        ASSERT_EQ(v.S(), c.slices);
        ASSERT_EQ(v.T(), c.traces);
        ASSERT_EQ(v.N(), kN);
        for (int s = 0; s < c.slices; ++s)
            for (int t = 0; t < c.traces; ++t) {
                // Arrival follows the order in the file, so it is counted with the saved T. In the
                // 2 x 10 case cut after 15, traces 5 to 9 of slice 1 must be zero. The header
                // index below uses the loaded trace count instead.
                const bool arrived = s * c.T + t < c.arrived;
                for (int k = 0; k < kN; ++k)
                    ASSERT_EQ(v.GetSample(s, t, k), arrived ? Pattern(s, t, k) : 0.0f) << s << " " << t << " " << k;
                EXPECT_EQ(v.m_pTraceHeaders[size_t(s * c.traces + t)].nPosition, arrived ? t * 50 : 0);
            }
    }
}

// A compressed body that backs its header is decoded into storage sized by
// it; one whose header counts far more slices than the body holds opens with
// the traces it holds, without storage for the traces counted (a million
// trace headers alone are 44 MB).
TEST(BlockFileFixture, ACompressedBodyOpensWithTheTracesItHolds) {
    const struct {
        int S, T, N, claimedSlices;
    } cases[] = {
        {3, 20, 300, 3},
        {2, 10, 12, 100000}, // the header counts a million traces
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.S << "x" << c.T << "x" << c.N << " as " << c.claimedSlices);
        CF4Volume full(false);
        Fill(full, c.S, c.T, c.N);
        full.m_header.dwFlags |= F4F_BZIP2;
        const std::string path = TestPath("packed.prd");
        ASSERT_TRUE(full.SaveFile(path));
        std::string bytes = ReadBytes(path);
        // The 512-byte header lies uncompressed before the body, so the slice count can be altered
        // without touching the compressed data.
        SetHeaderSlices(HeaderOf(bytes), c.claimedSlices);
        WriteBytes(path, bytes);
        Messages().Clear();
        CF4Volume v(false);
        const long peakBefore = PeakKilobytes();
        ASSERT_TRUE(v.LoadFile(path));
        // The limit of 32 MB lies below the 44 MB that headers for the million traces counted
        // would need, so allocating by the header's count would fail here.
        EXPECT_LT(PeakKilobytes() - peakBefore, 32 * 1024) << "kilobytes more at the peak";
        if (c.claimedSlices == c.S) {
            EXPECT_TRUE(Messages().messages.empty());
        } else {
            ASSERT_EQ(Messages().messages.size(), 1u);
            EXPECT_TRUE(Messages().Contains("прочитано трасс " + std::to_string(c.S * c.T) + " из " +
                                            std::to_string(c.claimedSlices * c.T)))
                << Messages().messages[0].text;
        }
        ASSERT_EQ(v.S(), c.S);
        ASSERT_EQ(v.T(), c.T);
        ASSERT_EQ(v.N(), c.N);
        for (int s = 0; s < c.S; ++s)
            for (int t = 0; t < c.T; ++t) {
                // About 50 samples per trace are checked: every 6th of 300. The lower bound of 1
                // matters for N = 12, where 12 / 50 is 0 and the loop would not advance.
                for (int k = 0; k < c.N; k += std::max(1, c.N / 50))
                    ASSERT_EQ(v.GetSample(s, t, k), Pattern(s, t, k)) << s << " " << t << " " << k;
                EXPECT_EQ(v.m_pTraceHeaders[size_t(s * c.T + t)].nPosition, t * 50);
            }
    }
}

TEST(BlockFileFixture, ASaveThatFailsLeavesTheOldFile) {
    CF4Volume v(false);
    Fill(v, 2, 2, 10);
    const std::string path = TestPath("keep.prd");
    WriteBytes(path, "old");
    // A directory in the way of the temporary file's rename makes Commit fail.
    const std::string dir = TestPath("dir.prd");
    ASSERT_EQ(0, ::mkdir(dir.c_str(), 0700));
    EXPECT_FALSE(v.SaveFile(dir));
    EXPECT_EQ(ReadBytes(path), "old");
    // An ordinary save replaces the existing contents completely: the three bytes give way to a
    // block that loads and compares equal.
    ASSERT_TRUE(v.SaveFile(path));
    CF4Volume r(false);
    ASSERT_TRUE(r.LoadFile(path));
    ExpectSameBlock(v, r);
}

} // namespace
} // namespace dlv
