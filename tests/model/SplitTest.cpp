/*
 * Checks how a profile of interleaved channels is cut into one file per channel, and the table of
 * antenna defaults that the cut draws on. ThreeChannels builds a 13-trace line whose samples and
 * positions can be worked out from the trace number. SaveChannels or SplitProfileFile writes
 * numbered files into the test directory, and the tests load them back and compare them with the
 * source traces. The source profile is looked at again afterwards, since its header has to come
 * out of the save unchanged.
 */
#include "F4Profile.h"

#include "AntennaTable.h"
#include "Codepage.h"
#include "TestEnv.h"

#include <cstring>

using namespace dlv;
using namespace dlv::test;

namespace {

// With 8 samples per trace the values never collide, so a sample tells which trace it came from:
// 405 is trace 4, sample 5.
float SplitValue(int t, int s) { return float(t * 100 + s); }

// Twelve traces of channels 1, 2, 3 in turn and a single trace of channel 7.
// Mark 0: default time range 50 ns; mark 1 (channel 2): antenna code 3 and
// 80 ns; mark 2 (channel 3): antenna code 5, no time range of its own.
std::unique_ptr<CF4Profile> ThreeChannels() {
    auto p = std::make_unique<CF4Profile>(false);
    // EXPECT rather than ASSERT, because a fatal GoogleTest assertion can only stand in a function
    // returning void.
    EXPECT_TRUE(p->AllocTraces(13, 8, true));
    F4ProfileHeader& h = p->m_header;
    h.dwFlags |= F4F_MULTICHANNEL | F4F_KEEP_POSITIONS;
    h.dwFlags &= ~uint32_t(F4F_BZIP2);
    h.nStepX = 10;
    h.nTimeRange = 100;
    h.nAntennaBase = 215;
    h.llStartCoordinate = 1000;
    h.nLevelShift = 4;
    ToAnsiField("Своя", h.szAntenna, sizeof h.szAntenna);
    for (int t = 0; t < 13; ++t) {
        for (int s = 0; s < 8; ++s)
            p->SetSample(t, s, SplitValue(t, s));
        F4TraceHeader& th = p->m_pTraceHeaders[size_t(t)];
        th.nChannel = t < 12 ? t % 3 + 1 : 7;
        th.nPosition = t * 10;
        // Each trace gets its own time, which matters because marks are matched between channels
        // by time.
        th.ftTime = Split(FileTime(1000000000 + t * 10000000LL));
    }
    // Channel 1 at 0, 30, 30, 90: the repeated position is spread to 60.
    p->m_pTraceHeaders[6].nPosition = 30;
    p->m_pTraceHeaders[9].nPosition = 90;
    // A mark of channel 1 lands on the next trace of channels 2 and 3; a
    // mark of channel 2 at the same time as channel 1's stays its own.
    p->m_pTraceHeaders[0].nMarkId = 1;
    p->m_pTraceHeaders[3].nMarkId = 1;
    p->m_pTraceHeaders[4].nMarkId = 1;
    p->m_pTraceHeaders[4].nMarkValue = 44;
    // Gives traces 3 and 4 the same time, the case where a mark of channel 2 has to win over the
    // one from channel 1.
    p->m_pTraceHeaders[4].ftTime = p->m_pTraceHeaders[3].ftTime;
    // The mark value packs two numbers: the low byte is the antenna code and the part above it the
    // time range. 50 * 256 has code 0, and 80 * 256 + 3 reads as 80 ns with code 3.
    p->SetMark(2, "profile", 50 * 256);
    p->SetMark(3, "channel 2", 80 * 256 + 3);
    // With nothing above the low byte, channel 3 has to fall back to the 50 ns of the first mark.
    p->SetMark(4, "channel 3", 5);
    return p;
}

} // namespace

TEST(Split, EachChannelGetsItsTracesTimeRangeAndAntenna) {
    auto p = ThreeChannels();
    const std::string path = TestPath("line.gpr2");
    ASSERT_TRUE(p->SaveChannels(false, path));
    std::vector<std::string> files;
    // The search from position 0 is a prefix test. The list is then compared in order, so ListDir
    // has to give the names sorted.
    for (const std::string& f : ListDir(TestDir()))
        if (f.rfind("line", 0) == 0)
            files.push_back(f);
    // No file for the channel of a single trace.
    EXPECT_EQ(files, (std::vector<std::string>{"line_01.gpr2", "line_02.gpr2", "line_03.gpr2"}));

    struct Expect {
        int channel, timeRange, base;
        std::string antenna;
        int64_t start;
    };
    // The expected antenna values come from the table itself, so editing an entry there does not
    // break this test.
    CAntennaRecord a3, a5;
    GetDefaultAntenna(3, &a3);
    GetDefaultAntenna(5, &a5);
    // Channel 1 has no mark of its own and keeps the header's 100 ns, base and name. Each start is
    // the old start plus the position of the channel's first trace, so channel 3 begins at 1000 +
    // 20 = 1020.
    const Expect cases[] = {{1, 100, 215, "Своя", 1000}, {2, 80, a3.La, a3.AntName, 1010}, {3, 50, a5.La, a5.AntName, 1020}};
    for (const Expect& e : cases) {
        SCOPED_TRACE(e.channel);
        CF4Profile c(false);
        ASSERT_TRUE(c.LoadFile(TestPath("line_0" + std::to_string(e.channel) + ".gpr2")));
        const F4ProfileHeader& h = c.m_header;
        ASSERT_EQ(h.nTraces, 4);
        EXPECT_FALSE(h.dwFlags & F4F_MULTICHANNEL);
        EXPECT_EQ(h.nTimeRange, e.timeRange);
        EXPECT_EQ(h.nAntennaBase, e.base);
        EXPECT_EQ(FromAnsiField(h.szAntenna, sizeof h.szAntenna), e.antenna);
        EXPECT_EQ(int64_t(h.llStartCoordinate), e.start);
        // Integer division: 130 / 3 gives 43, for four traces with three gaps.
        EXPECT_EQ(h.nStepX, 13 * 10 / 3); // the line's length over the gaps
        EXPECT_EQ(h.nLevelShift, 0);
        // All three marks go into each file, whichever channel they describe.
        EXPECT_EQ(c.m_pMarks.size(), 3u);
        for (int i = 0; i < 4; ++i) {
            // Maps a trace of the file back to the source line: trace 2 of channel 3 was trace 8,
            // so its sample 5 is 805.
            const int t = i * 3 + e.channel - 1;
            EXPECT_EQ(c.m_pTraceHeaders[size_t(i)].nChannel, e.channel);
            EXPECT_EQ(c.GetSample(i, 5), SplitValue(t, 5));
        }
    }
    CF4Profile c1(false), c2(false), c3(false);
    ASSERT_TRUE(c1.LoadFile(TestPath("line_01.gpr2")));
    ASSERT_TRUE(c2.LoadFile(TestPath("line_02.gpr2")));
    ASSERT_TRUE(c3.LoadFile(TestPath("line_03.gpr2")));
    const int positions[] = {0, 30, 60, 90};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(c1.m_pTraceHeaders[size_t(i)].nPosition, positions[i]);
    EXPECT_EQ(c2.m_pTraceHeaders[0].nMarkId, 1u); // from channel 1's trace 0
    EXPECT_EQ(c3.m_pTraceHeaders[0].nMarkId, 1u);
    // Trace 1 of this file was trace 4 of the line.
    EXPECT_EQ(c2.m_pTraceHeaders[1].nMarkValue, 44); // its own, same time as channel 1's
    // This was trace 5 of the line, which stays unmarked although trace 3 of channel 1 carries a
    // mark.
    EXPECT_EQ(c3.m_pTraceHeaders[1].nMarkId, 0u);

    // The profile is restored, apart from its positions.
    EXPECT_TRUE(p->m_header.dwFlags & F4F_MULTICHANNEL);
    EXPECT_EQ(p->m_header.nTraces, 13);
    EXPECT_EQ(p->m_header.nStepX, 10);
    EXPECT_EQ(p->m_header.nTimeRange, 100);
    EXPECT_EQ(int64_t(p->m_header.llStartCoordinate), 1000);
    EXPECT_EQ(p->m_header.nLevelShift, 4);
    EXPECT_EQ(FromAnsiField(p->m_header.szAntenna, 40), "Своя");
    // Marks handed from channel 1 to the others exist only in the files; the source trace is
    // unmarked again.
    EXPECT_EQ(p->m_pTraceHeaders[1].nMarkId, 0u);
}

// The step stays 10 here instead of becoming 43 as in the test above.
TEST(Split, ScanMode2KeepsTheStepAndGainCurvesGoByTensDigit) {
    auto p = ThreeChannels();
    p->m_header.nScanMode = 2;
    p->m_header.fGain = 1;
    // Two curves of 16384 gains, one after the other. The first repeats 2, 3, 4, 5 and the second
    // is 9 throughout, so a wrong choice of curve shows at once. Channel 2 has tens digit 0 and
    // takes the first, whose entry 3 is 2 + 3 = 5.
    std::vector<float> gains(2 * 16384, 0.0f);
    for (int i = 0; i < 16384; ++i) {
        gains[size_t(i)] = 2.0f + float(i % 4);
        gains[size_t(16384 + i)] = 9.0f;
    }
    const std::string path = TestPath("line.gpr");
    ASSERT_TRUE(p->SaveChannels(false, path, nullptr, gains.data()));
    CF4Profile c(false);
    ASSERT_TRUE(c.LoadFile(TestPath("line_02.gpr")));
    EXPECT_EQ(c.m_header.nVersion, 1u);
    EXPECT_EQ(c.m_header.nStepX, 10);
    EXPECT_EQ(c.m_gain[3], 5.0f);
    EXPECT_EQ(c.m_header.fGain, 5.0f);
    // The gain written for the channel must not remain in the source header.
    EXPECT_EQ(p->m_header.fGain, 1.0f);
}

// The header flag alone decides: the traces still carry channel numbers 1, 2, 3 and 7, yet the
// call succeeds and writes no file.
TEST(Split, AProfileOfOneChannelIsNotSplit) {
    auto p = ThreeChannels();
    p->m_header.dwFlags &= ~uint32_t(F4F_MULTICHANNEL);
    EXPECT_TRUE(p->SaveChannels(false, TestPath("line.gpr2")));
    for (const std::string& f : ListDir(TestDir()))
        EXPECT_NE(f.rfind("line", 0), 0u) << f;
}

TEST(Split, TheSwitchSplitsAFileAndReportsOneThatCannotOpen) {
    auto p = ThreeChannels();
    const std::string path = TestPath("run.gpr2");
    ASSERT_TRUE(p->SaveFile(path));
    EXPECT_EQ(CF4Profile::SplitProfileFile(path), 0);
    EXPECT_FALSE(ReadBytes(TestPath("run_03.gpr2")).empty());

    const std::string missing = TestPath("none.gpr2");
    EXPECT_EQ(CF4Profile::SplitProfileFile(missing), 1);
    // The list also holds one earlier entry, so the failure is the second. Only the start of its
    // text is compared; what follows the colon is left open.
    ASSERT_EQ(Messages().messages.size(), 2u);
    EXPECT_EQ(Messages().messages[1].text.rfind("GPR-file " + missing + " could not open: ", 0), 0u);
}

// The return value is the code really used, after clamping: -4 becomes 0 and 99 becomes 37. The
// same record is filled again and again, so each call has to overwrite the fields checked after
// it.
TEST(AntennaTable, CodesAreClampedAndEachHasItsEntry) {
    CAntennaRecord a;
    EXPECT_EQ(GetDefaultAntenna(0, &a), 0);
    EXPECT_EQ(a.Fzgpn, 8);
    EXPECT_EQ(a.MulDD, 12);
    EXPECT_EQ(a.MyRaz, 25);
    EXPECT_EQ(a.Fa, 200);
    EXPECT_EQ(a.Fb, 1200);
    EXPECT_EQ(a.La, 215);
    EXPECT_EQ(a.PorogDD, 1);
    EXPECT_EQ(a.C27, 1);
    EXPECT_EQ(a.BitRateADSP, 115200);
    EXPECT_FALSE(a.AntName.empty());
    EXPECT_EQ(GetDefaultAntenna(1, &a), 1);
    EXPECT_EQ(a.La, 1000);
    EXPECT_EQ(a.DinDiap, 1);
    EXPECT_EQ(a.MyRaz, 100);
    EXPECT_EQ(GetDefaultAntenna(-4, &a), 0);
    EXPECT_EQ(a.Ant_Kod, 0);
    EXPECT_EQ(GetDefaultAntenna(99, &a), 37);
    EXPECT_EQ(a.Ant_Kod, 37);
    // Ranges that each entry has to keep, so a new antenna added to the table is checked without
    // touching this test.
    for (int code = 0; code < kAntennaCodes; ++code) {
        GetDefaultAntenna(code, &a);
        EXPECT_EQ(a.Ant_Kod, code);
        EXPECT_GE(a.Fa, 10);
        EXPECT_LE(a.Fb, 6000);
        EXPECT_GE(a.MyRaz, 5);
        EXPECT_LE(a.MyRaz, 100);
        EXPECT_FALSE(a.AntName.empty());
    }
}
