// The Sensors & Software reader on hand-built .HD/.DT1/.GPS files: the
// header's fields, both sample widths, the traces' positions and comments,
// a header the traces disagree with, cut files, the GPS log and refusals.
#include "Dt1File.h"
#include "F4Profile.h"
#include "ForeignImport.h"
#include "StringTable.h"
#include "StrFormat.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

using namespace dlv;
using dlv::test::TestPath;
using dlv::test::WriteBytes;

namespace {

// Trace t's sample k as the fixture writes it.
int SampleOf(int t, int k) { return (k % 2 ? -1 : 1) * (100 * t + 7 * k + 1); }

// Writes the float's four bytes as the machine holds them; the string must already reach at least
// to at + 4.
void PutF32(std::string& s, size_t at, float v) { std::memcpy(&s[at], &v, 4); }

// n records of points samples, bytes wide, at positions t * step; trace
// headers say their own point count (own) and carry a comment where given.
std::string Dt1Bytes(int n, int points, int bytes, float step, int own = 0,
                     const std::vector<std::string>& comments = {}) {
    std::string out;
    for (int t = 0; t < n; ++t) {
        // A header of zeros, so fields left unset read as 0 and a comment copied in without its
        // terminator still ends at a zero byte.
        std::string h(kDt1TraceHeaderSize, '\0');
        PutF32(h, 0, float(t + 1));
        // The position is in the units that the .HD names, centimetres in HdText. The trace number
        // before it counts from 1.
        PutF32(h, 4, float(t) * step);
        PutF32(h, 8, float(own ? own : points));
        PutF32(h, 20, float(bytes));
        // This window of 50 differs on purpose from the 64 in HdText, so a test can tell which of
        // the two was used.
        PutF32(h, 24, 50.0f);
        if (size_t(t) < comments.size())
            std::memcpy(&h[kDt1CommentOffset], comments[size_t(t)].data(), comments[size_t(t)].size());
        out += h;
        // With own given, the header and the number of samples written agree with each other, and
        // only the .HD is out of step.
        for (int k = 0; k < (own ? own : points); ++k) {
            const int32_t v = SampleOf(t, k);
            if (bytes == 2) {
                // Values beyond 16 bits wrap here. That happens in long lines, so a test reading
                // them back has to apply the same cast.
                const int16_t w = int16_t(v);
                out.append(reinterpret_cast<const char*>(&w), 2);
            } else {
                out.append(reinterpret_cast<const char*>(&v), 4);
            }
        }
    }
    return out;
}

std::string HdText(int traces, int points, const std::string& extra = "") {
    // Positions, step and antenna separation are in centimetres here, while the survey gives
    // metres: 10 becomes 0.1, 20 becomes 0.2 and 38 becomes 0.38.
    return "1234\nData Collected with Sensors & Software pulseEKKO\n05/21/2024\n"
           "NUMBER OF TRACES   = " + std::to_string(traces) + "\nNUMBER OF PTS/TRC  = " + std::to_string(points) +
           "\nTIMEZERO AT POINT  = 3\nTOTAL TIME WINDOW  = 64\nSTARTING POSITION  = 20\nSTEP SIZE USED     = 10\n"
           "POSITION UNITS     = cm\nNOMINAL FREQUENCY  = 250\nANTENNA SEPARATION = 38\n" + extra;
}

// A line stem in the test folder with its .HD and .DT1 (and .GPS when given).
std::string WriteLine(const std::string& stem, const std::string& hd, const std::string& dt1,
                      const std::string& gps = "") {
    // The three files share one stem, which is how the reader finds the others from the .DT1 path
    // returned here. Without GPS text no .GPS file is written.
    const std::string base = TestPath(stem);
    WriteBytes(base + ".HD", hd);
    WriteBytes(base + ".DT1", dt1);
    if (!gps.empty())
        WriteBytes(base + ".GPS", gps);
    return base + ".DT1";
}

// An NMEA sentence with its checksum.
std::string Nmea(const std::string& body) {
    // The checksum is the XOR of the characters between the dollar sign and the asterisk, written
    // as two upper-case hex digits.
    unsigned char sum = 0;
    for (char c : body)
        sum ^= static_cast<unsigned char>(c);
    char tail[8];
    std::snprintf(tail, sizeof tail, "*%02X", sum);
    return "$" + body + tail;
}

} // namespace

TEST(Dt1File, HeaderFieldsAndSamplesOfBothWidths) {
    for (const int bytes : {2, 4}) {
        SCOPED_TRACE(bytes);
        const std::string path =
            WriteLine("w" + std::to_string(bytes), HdText(3, 5), Dt1Bytes(3, 5, bytes, 10, 0, {"F1", "", "Merge Point"}));
        CDt1File f;
        ASSERT_TRUE(f.Open(path)) << f.Error();
        const ForeignSurvey& s = f.m_survey;
        EXPECT_EQ(s.traces, 3);
        EXPECT_EQ(s.samples, 5);
        EXPECT_EQ(f.m_nBytesPerPoint, bytes);
        EXPECT_DOUBLE_EQ(s.timeWindowNs, 64) << "the .HD's window holds over the traces' 50";
        EXPECT_DOUBLE_EQ(s.stepM, 0.1);
        EXPECT_DOUBLE_EQ(s.startM, 0.2);
        EXPECT_DOUBLE_EQ(s.separationM, 0.38);
        EXPECT_EQ(s.antenna, "250MHz");
        EXPECT_DOUBLE_EQ(f.m_timeZero, 3);
        // 19864 is the number of days from 1970-01-01 to 2024-05-21.
        EXPECT_EQ(f.m_day, 19864) << "05/21/2024 as month/day/year";
        EXPECT_TRUE(s.warning.empty()) << s.warning;
        std::vector<float> out(5);
        // Reading the traces also collects their positions and comments, so this loop must come
        // before the checks on them below.
        for (int t = 0; t < 3; ++t) {
            ASSERT_TRUE(f.ReadTrace(t, out.data()));
            for (int k = 0; k < 5; ++k)
                EXPECT_EQ(out[size_t(k)], float(SampleOf(t, k))) << t << "/" << k;
        }
        // Indices run from 0 to traces - 1; one past the end and a negative one are both refused.
        EXPECT_FALSE(f.ReadTrace(3, out.data()));
        EXPECT_FALSE(f.ReadTrace(-1, out.data()));
        // Read to the end, the traces gave their positions (cm) and comments.
        ASSERT_EQ(f.m_survey.positionsM.size(), 3u);
        // Trace 2 lies at 2 * 10 cm by its own header. The starting position of 20 cm in the .HD
        // is not added to it.
        EXPECT_DOUBLE_EQ(f.m_survey.positionsM[2], 0.2);
        // The empty comment of trace 1 gives no mark, so the marks carry trace numbers 0 and 2.
        ASSERT_EQ(f.m_survey.marks.size(), 2u);
        EXPECT_EQ(f.m_survey.marks[0], (std::pair<int, std::string>{0, "F1"}));
        EXPECT_EQ(f.m_survey.marks[1], (std::pair<int, std::string>{2, "Merge Point"}));
    }
}

TEST(Dt1File, TracesOfAnotherPointCountThanTheHeaderSaysAreReadAsTheyAre) {
    // The .HD says 4 points, every trace header (and the bytes) 6.
    const std::string path = WriteLine("sheared", HdText(2, 4), Dt1Bytes(2, 4, 2, 10, 6));
    CDt1File f;
    ASSERT_TRUE(f.Open(path)) << f.Error();
    // The traces win over the .HD, and the difference is reported in the warning.
    EXPECT_EQ(f.m_survey.samples, 6);
    EXPECT_EQ(f.m_survey.traces, 2);
    EXPECT_EQ(f.m_survey.warning,
              StrFormat(LoadString(64610).c_str(), "sheared.HD", "NUMBER OF PTS/TRC", 4, 6, 6));
    std::vector<float> out(6);
    ASSERT_TRUE(f.ReadTrace(1, out.data()));
    // The last sample of the second trace, -136, lies beyond the four points of the .HD. It comes
    // out right only if the records are stepped through at six points each.
    EXPECT_EQ(out[5], float(SampleOf(1, 5)));
}

TEST(Dt1File, ACutFileKeepsItsCompleteTracesAndSaysSo) {
    const std::string whole = Dt1Bytes(4, 8, 2, 10);
    // Eight samples of 2 bytes after the trace header. The cases cut the file at multiples of this
    // size, plus 5 bytes where a partial record should remain.
    const size_t record = kDt1TraceHeaderSize + 16;
    struct Case {
        const char* name;
        int announced;
        size_t bytes;
        int traces;
        std::string warning;
    };
    // Two complete records and 5 bytes give two traces in both cut cases, but the warning depends
    // on the .HD: if it announced 4, it names 4 and 2; if it announced just the 2, it names trace
    // 3, the incomplete one.
    const Case cases[] = {
        {"fewer", 4, 2 * record + 5, 2, StrFormat(LoadString(64608).c_str(), 4, 2)},
        {"tail", 2, 2 * record + 5, 2, StrFormat(LoadString(64617).c_str(), 3)},
        {"whole", 4, 4 * record, 4, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CDt1File f;
        ASSERT_TRUE(f.Open(WriteLine(c.name, HdText(c.announced, 8), whole.substr(0, c.bytes)))) << f.Error();
        EXPECT_EQ(f.m_survey.traces, c.traces);
        EXPECT_EQ(f.m_survey.warning, c.warning);
        std::vector<float> out(8);
        EXPECT_TRUE(f.ReadTrace(c.traces - 1, out.data()));
        // The last kept trace must be complete up to its last sample, here -150 for trace 1 in the
        // cut cases.
        EXPECT_EQ(out[7], float(SampleOf(c.traces - 1, 7)));
        EXPECT_FALSE(f.ReadTrace(c.traces, out.data()));
    }
}

TEST(Dt1File, RefusalsSayWhy) {
    CDt1File none;
    // Written directly and not by WriteLine, so that no .HD stands beside it.
    WriteBytes(TestPath("alone.DT1"), Dt1Bytes(1, 4, 2, 1));
    EXPECT_FALSE(none.Open(TestPath("alone.DT1")));
    EXPECT_EQ(none.Error(), StrFormat(LoadString(64605).c_str(), ".HD"));

    CDt1File empty;
    // The .HD is good, but 100 bytes are less than one trace header, so there is no trace to read.
    EXPECT_FALSE(empty.Open(WriteLine("short", HdText(1, 4), std::string(100, '\0'))));
    EXPECT_EQ(empty.Error(), LoadString(64607));

    // No point count in the .HD, and none the traces can give.
    CDt1File points;
    std::string bytes = Dt1Bytes(1, 4, 2, 1);
    // Offset 8 is the trace's own point count; a negative fraction there cannot serve in place of
    // the one left out of the .HD.
    PutF32(bytes, 8, -3.5f);
    EXPECT_FALSE(points.Open(WriteLine("nopts", "NUMBER OF TRACES = 1\n", bytes)));
    EXPECT_EQ(points.Error(), StrFormat(LoadString(64606).c_str(), "NUMBER OF PTS/TRC"));
}

TEST(Dt1File, TheGpsLogTiesOneFixToEachTraceLine) {
    // The first trace line is followed by two sentences at the same time and place, which must
    // give one fix. The second has a GGA only, which carries a time of day but no date.
    const std::string gps = "Trace #1 at position 0.000000\n" + Nmea("GPGGA,101500.00,5545.0000,N,03736.6000,E,1,08,0.9,150.5,M,14.0,M,,") +
                            "\n" + Nmea("GPRMC,101500.00,A,5545.0000,N,03736.6000,E,0.0,0.0,210524,,,A") +
                            "\nTrace #3 at position 0.200000\n" +
                            Nmea("GPGGA,101502.00,5545.0100,N,03736.6100,E,1,08,0.9,151.0,M,14.0,M,,") +
                            "\nnot a sentence\n";
    CDt1File f;
    ASSERT_TRUE(f.Open(WriteLine("gps", HdText(3, 4), Dt1Bytes(3, 4, 2, 10), gps))) << f.Error();
    const std::vector<GeoFix>& fixes = f.m_survey.fixes;
    ASSERT_EQ(fixes.size(), 2u);
    // The log counts traces from 1, the survey from 0: #1 and #3 become 0 and 2.
    EXPECT_DOUBLE_EQ(fixes[0].trace, 0);
    EXPECT_DOUBLE_EQ(fixes[1].trace, 2);
    // NMEA packs degrees and minutes together: 5545.0000 is 55 degrees 45 minutes, or 55.75, and
    // 03736.6000 is 37 + 36.6 / 60 = 37.61.
    EXPECT_NEAR(fixes[0].lat, 55.75, 1e-9);
    EXPECT_NEAR(fixes[0].lon, 37.61, 1e-9);
    EXPECT_TRUE(fixes[0].hasHeight) << "the GGA's height, not the RMC's none";
    EXPECT_DOUBLE_EQ(fixes[0].height, 150.5);
    // The RMC's date, and the .HD's for the second line: 2024-05-21 10:15:00 and :02 UTC.
    EXPECT_DOUBLE_EQ(fixes[0].time, 1716286500);
    EXPECT_DOUBLE_EQ(fixes[1].time, 1716286502);
    // The count of 1 matches the single line in the log that is not a sentence.
    EXPECT_EQ(f.m_survey.warning, StrFormat(LoadString(64612).c_str(), "gps.GPS", 1));
}

// A line of some megabytes is read in many pieces: every sample, position and
// comment on either side of a piece's edge, out of order too, and a file cut
// while it is open gives its complete traces and says how many.
TEST(Dt1File, ALongLineIsReadWholeAcrossItsBlocksAndACutWhileOpenKeepsWhatIsThere) {
    constexpr int kTraces = 1500, kPoints = 1000; // records of 2128 or 4128 bytes: no block holds a whole number
    std::vector<std::string> comments(kTraces);
    // Seven traces carry a comment, some of them neighbours, so marks[2] is trace 246 and marks[6]
    // the last one.
    for (const int t : {0, 245, 246, 491, 492, 1000, kTraces - 1})
        comments[size_t(t)] = "F" + std::to_string(t);
    for (const int bytes : {2, 4}) {
        SCOPED_TRACE(bytes);
        const std::string path = WriteLine("long" + std::to_string(bytes), HdText(kTraces, kPoints),
                                           Dt1Bytes(kTraces, kPoints, bytes, 10, 0, comments));
        // Two-byte samples wrapped when they were written: trace 400 starts with 40001, stored as
        // -25535. Four-byte ones reach about 157000, which a float still holds exactly.
        auto expected = [&](int t, int k) {
            return bytes == 2 ? float(int16_t(SampleOf(t, k))) : float(SampleOf(t, k));
        };
        {
            // The inner block ends the life of this reader before the file is cut further down;
            // only the second reader lives through the cut.
            CDt1File f;
            ASSERT_TRUE(f.Open(path)) << f.Error();
            CF4Profile p(false);
            std::string error, warning;
            // The survey is handed over by reference and the traces are pulled through the
            // callback, so filling the profile also completes the survey's positions and marks,
            // which are checked afterwards.
            ASSERT_TRUE(FillProfileFromSurvey(
                p, f.m_survey, [&](int t, float* out) { return f.ReadTrace(t, out); }, &error, &warning))
                << error;
            EXPECT_EQ(warning, "");
            ASSERT_EQ(p.m_header.nTraces, kTraces);
            // Mismatches are counted and checked once, as an expectation for each of the 1.5
            // million samples could flood the output.
            int wrong = 0;
            for (int t = 0; t < kTraces; ++t) {
                // Rows lie m_nStride floats apart, which may be more than the 1000 samples of a
                // trace.
                const float* row = p.SampleBlock() + size_t(t) * size_t(p.m_nStride);
                for (int k = 0; k < kPoints; ++k)
                    wrong += row[k] != expected(t, k);
                // Positions 10 cm apart from the traces' own headers.
                if (p.m_pTraceHeaders[size_t(t)].nPosition != 100 * t)
                    ++wrong;
            }
            EXPECT_EQ(wrong, 0);
            ASSERT_EQ(f.m_survey.marks.size(), 7u);
            EXPECT_EQ(f.m_survey.marks[2], (std::pair<int, std::string>{246, "F246"}));
            EXPECT_EQ(f.m_survey.marks[6], (std::pair<int, std::string>{kTraces - 1, "F1499"}));
            // Back and forth across the pieces.
            std::vector<float> out(kPoints);
            // Jumping to the end, back to the start and then down from 246 to 245 means the reader
            // cannot rely on traces being asked for in order.
            for (const int t : {kTraces - 1, 0, 800, 246, 245}) {
                ASSERT_TRUE(f.ReadTrace(t, out.data())) << t;
                EXPECT_EQ(out[0], expected(t, 0)) << t;
                EXPECT_EQ(out[kPoints - 1], expected(t, kPoints - 1)) << t;
            }
        }
        // Cut inside trace 1000 after the header was read.
        CDt1File f;
        // Opened while the file is still whole, so the survey goes on announcing 1500 traces after
        // the cut.
        ASSERT_TRUE(f.Open(path)) << f.Error();
        const size_t record = size_t(kDt1TraceHeaderSize) + size_t(bytes) * kPoints;
        // 1000 complete records and half of the next remain, so trace 999 is the last that can be
        // read.
        std::filesystem::resize_file(path, 1000 * record + record / 2);
        CF4Profile p(false);
        std::string error, warning;
        ASSERT_TRUE(FillProfileFromSurvey(
            p, f.m_survey, [&](int t, float* out) { return f.ReadTrace(t, out); }, &error, &warning))
            << error;
        // Filling still succeeds: the profile shrinks to the traces that were read, and the
        // warning names both the 1000 kept and the 1500 announced.
        EXPECT_EQ(p.m_header.nTraces, 1000);
        EXPECT_EQ(warning, StrFormat(LoadString(64618).c_str(), 1000, kTraces));
        EXPECT_EQ(p.SampleBlock()[size_t(999) * size_t(p.m_nStride) + kPoints - 1], expected(999, kPoints - 1));
        std::vector<float> out(kPoints);
        // The reader stays usable after running into the cut: the incomplete trace is refused, and
        // the one before it can still be read.
        EXPECT_FALSE(f.ReadTrace(1000, out.data()));
        EXPECT_TRUE(f.ReadTrace(999, out.data()));
    }
}
