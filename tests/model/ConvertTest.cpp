/*
 * Fills an older CGPRProf profile with known samples, marks and header values, loads it into a
 * CF4Profile and checks what each value became. Two tests share the same filled profile and differ
 * in trace length and flags, so that both outcomes of the conversion's choices are seen. The last
 * test leaves conversion aside and takes the header defaults from the "Header Init" settings into
 * a profile and back.
 */
#include "F4Profile.h"
#include "GPRProf.h"

#include "AppOptions.h"
#include "Codepage.h"
#include "Settings.h"
#include "TestEnv.h"

#include <climits>
#include <cstring>
#include <vector>

using namespace dlv;
using namespace dlv::test;

namespace {

// Each trace gets nSample samples and one more word behind them, so 255 samples make a trace of
// 256 words. Sample values depend on both trace and index, which exposes rows or columns that were
// mixed up; they run from -1197 to 500 in these tests and fit a short.
void MakeOld(CGPRProf& old, int traces, int nSample) {
    ASSERT_TRUE(old.Allocate(traces, nSample));
    for (int t = 0; t < traces; ++t) {
        for (int j = 0; j < nSample; ++j)
            old.SetSample(t, j, short(t * 100 - j * 3));
        old.SetSample(t, nSample, 1);
    }
    GprProfHeader& h = old.m_header;
    h.Word1 = 17;
    h.TimeRange = 120;
    h.Er10 = 65;
    h.Ddx = 25;
    h.La = 140;
    h.FirstArrival = 9;
    h.FirstArrivalState = 2;
    h.ShiftActive = 1;
    h.Migrated = 1;
    h.Shift = 4;
    h.StartPos = -10; // the start coordinate takes the low 32 bits only
    h.Kraz = 3;
    h.Marks[0] = 2;
    h.Marks[1] = 4;
    h.Marks[2] = 50; // beyond the traces
    std::strcpy(h.Date, "13.05.99");
    std::strcpy(h.Operator, "\xC8\xE2\xE0\xED\xEE\xE2");
    std::strcpy(h.Object, "obj");
    std::strcpy(h.Desc1, "\xC0\xC1-12"); // "АБ-12": an antenna name
    std::strcpy(h.Desc2, "two");
    std::strcpy(h.Desc3, "three");
    old.m_nAmpWin = 11;
    old.m_nAmpWinHor = 7;
    old.m_nThreshold = 1500;
    old.m_nWhite = 40;
    old.m_nBlack = 70;
    old.m_nInversion = -1;
    old.m_bSpectrum = 1;
    old.m_nMin = -500;
    old.m_nMax = 900;
    old.m_depth[100] = 37;
    old.m_gain[100] = 2.5f;
}

} // namespace

TEST(Convert, OlderProfileBecomesAProfileWithItsSamplesAndHeader) {
    // The two profiles get opposite constructor flags, so the conversion runs in both mixed
    // pairings.
    for (bool inFile : {false, true}) {
        SCOPED_TRACE(inFile);
        // The stamp is a global option and must be set before the load, which copies it into the
        // new header.
        AppOptions::Instance().writerStamp = 0xABCD;
        CGPRProf old(inFile);
        MakeOld(old, 6, 255);
        CF4Profile p(!inFile);
        // A mark from before the load must be gone afterwards.
        p.SetMark(5, "stale", 1);
        ASSERT_TRUE(p.LoadFromGprProf(old));

        const F4ProfileHeader& h = p.m_header;
        EXPECT_EQ(h.nTraces, 6);
        EXPECT_EQ(h.nSamples, 255);
        // The row has room for m_nStride floats, which may be more than the 255 compared.
        std::vector<float> row(static_cast<size_t>(p.m_nStride));
        for (int t = 0; t < 6; ++t) {
            ASSERT_TRUE(p.ReadTrace(row.data(), t));
            for (int j = 0; j < 255; ++j)
                ASSERT_EQ(row[size_t(j)], float(t * 100 - j * 3)) << t << " " << j;
            EXPECT_EQ(p.m_pTraceHeaders[size_t(t)].nPosition, 25 * t);
        }
        EXPECT_TRUE(p.m_pMarks.empty());
        EXPECT_EQ(h.nMarks, 0);
        // Marks are trace indices; 50 is beyond the profile.
        EXPECT_EQ(p.m_pTraceHeaders[2].nMarkId, 1u);
        // Marked traces get the id 1, not the mark's place in the old list, while the profile's
        // own mark list stays empty.
        EXPECT_EQ(p.m_pTraceHeaders[4].nMarkId, 1u);
        EXPECT_EQ(p.m_pTraceHeaders[3].nMarkId, 0u);

        EXPECT_EQ(h.nScanMode, 3);
        EXPECT_EQ(h.nOrigin, -3);
        EXPECT_EQ(h.nProfileNumber, 17);
        EXPECT_EQ(h.nTimeRange, 60); // halved for 256-word traces
        EXPECT_FLOAT_EQ(h.fEpsilon, 6.5f);
        EXPECT_EQ(h.nStepX, 25);
        EXPECT_EQ(h.nAntennaBase, 140);
        EXPECT_EQ(h.nFirstArrival, 9);
        EXPECT_EQ(h.nCutSamples, 4);
        // -10 has the low 32 bits 0xFFFFFFF6, which arrive as 4294967286 because the sign is not
        // extended.
        const int64_t start = h.llStartCoordinate; // packed field: no reference to it
        EXPECT_EQ(start, int64_t(0xFFFFFFF6u));
        EXPECT_EQ(h.fGain, 3.0f);
        EXPECT_EQ(h.nAmpWinSize, 11);
        EXPECT_EQ(h.nAmpWinSizeHor, 7);
        EXPECT_EQ(h.fThreshold, 1500.0f);
        EXPECT_EQ(h.nWhitePercent, 40);
        EXPECT_EQ(h.nBlackPercent, 70);
        EXPECT_EQ(h.nShiftPercent, 0);
        const uint32_t want = F4F_SPECTRA | F4F_INVERSION | F4F_FIRST_ARRIVAL_GIVEN | F4F_IGNORE_FIRST_ARRIVAL |
                              F4F_APERTURE_DONE;
        // Adding F4F_FIRST_ARRIVAL_DONE to the mask but not to the expected value demands that it
        // is clear: state 2 means given, not done. Flags outside the mask are ignored.
        EXPECT_EQ(h.dwFlags & (want | F4F_FIRST_ARRIVAL_DONE), want);
        EXPECT_STREQ(h.szOperator, "\xC8\xE2\xE0\xED\xEE\xE2");
        EXPECT_STREQ(h.szObject, "obj");
        EXPECT_STREQ(h.szComment1, "\xC0\xC1-12");
        EXPECT_STREQ(h.szAntenna, "\xC0\xC1-12");
        EXPECT_STREQ(h.szComment3, "three");
        FileTime created = 0;
        ASSERT_TRUE(CF4Profile::ParseHeaderDate(&created, "13.05.99"));
        EXPECT_EQ(Join(h.ftCreated), created);
        EXPECT_EQ(h.dwWriterStamp, 0xABCDu);
        EXPECT_EQ(p.m_fDisplayMin, -500.0f);
        EXPECT_EQ(p.m_fDisplayMax, 900.0f);
        EXPECT_EQ(p.m_depth[100], 37.0f);
        EXPECT_EQ(p.m_gain[100], 2.5f);
        EXPECT_EQ(p.m_palette[0], old.m_palette[0]);
    }
}

// The other side of the choices above: 401 words keep the time range of 120, state 1 sets the done
// flag instead of the given one, and a first description that is no antenna name leaves the
// antenna empty.
TEST(Convert, LongTracesKeepTheTimeRangeAndPlainFlags) {
    CGPRProf old(false);
    MakeOld(old, 3, 400);
    old.m_header.FirstArrivalState = 1;
    old.m_header.ShiftActive = 0;
    old.m_header.Migrated = 0;
    old.m_nInversion = 1;
    old.m_bSpectrum = 0;
    std::strcpy(old.m_header.Desc1, "plain");
    CF4Profile p(false);
    ASSERT_TRUE(p.LoadFromGprProf(old));
    EXPECT_EQ(p.m_header.nTimeRange, 120);
    EXPECT_EQ(p.m_header.nSamples, 400);
    EXPECT_EQ(p.GetSample(2, 399), float(200 - 399 * 3));
    EXPECT_EQ(p.m_header.dwFlags & (F4F_SPECTRA | F4F_INVERSION | F4F_FIRST_ARRIVAL_GIVEN | F4F_APERTURE_DONE), 0u);
    EXPECT_NE(p.m_header.dwFlags & F4F_FIRST_ARRIVAL_DONE, 0u);
    EXPECT_STREQ(p.m_header.szAntenna, "");
}

TEST(Convert, HeaderDefaultsOfTheProfile) {
    WriteProfileInt("Header Init", "NRel", 150);
    WriteProfileInt("Header Init", "NSample", 300);
    WriteProfileInt("Header Init", "Er10", 55);
    WriteProfileInt("Header Init", "WhiteProcent", 12);
    WriteProfileInt("Header Init", "SplitMultiChanal", 1);
    WriteProfileString("Header Init", "Operator", "Сидоров");
    CF4Profile p(false);
    p.LoadHeaderDefaults();
    // The stored count of 150 does not come through, while 300 samples do.
    EXPECT_EQ(p.m_header.nTraces, 100);
    EXPECT_EQ(p.m_header.nSamples, 300);
    EXPECT_FLOAT_EQ(p.m_header.fEpsilon, 5.5f);
    EXPECT_EQ(p.m_header.nWhitePercent, 12);
    // No black level was stored, so this is the built-in default.
    EXPECT_EQ(p.m_header.nBlackPercent, 80);
    EXPECT_TRUE(p.m_bSplitChannels);
    EXPECT_EQ(FromAnsiField(p.m_header.szOperator, 40), "Сидоров");

    p.m_header.nAmpWinSizeHor = 100;
    p.m_header.dwFlags |= F4F_INVERSION | F4F_SPECTRA;
    // This level must not reach the settings, because the spectra flag is set when saving.
    p.m_header.nWhitePercent = 99;
    p.m_header.fGain = 4.7f;
    p.SaveHeaderDefaults();
    // The fallback values given to these reads differ from the expected ones, so a key that was
    // not saved fails the test. A horizontal window of 100 is stored as INT_MAX.
    EXPECT_EQ(GetProfileInt("Header Init", "AmpWinSizeHor", 0), INT_MAX);
    EXPECT_EQ(GetProfileInt("Header Init", "Inversion", -1), 2);
    EXPECT_EQ(GetProfileInt("Header Init", "WhiteProcent", 0), 12); // spectra keep the levels
    EXPECT_EQ(GetProfileInt("Header Init", "NRel", 0), 100);
    // The gain is stored as a whole number, cut and not rounded: 4.7 becomes 4.
    EXPECT_EQ(GetProfileInt("Header Init", "Kraz", 0), 4);
    EXPECT_EQ(GetProfileInt("Header Init", "Er10", 0), 55);
    EXPECT_EQ(GetProfileString("Header Init", "Operator", ""), "Сидоров");
}
