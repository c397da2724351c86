// The MALA reader on hand-built .rad/.rd3/.rd7/.cor files: the header's
// fields, both sample widths, a SAMPLES field the data disagree with, cut
// files, the coordinates file and refusals.
#include "MalaFile.h"
#include "StringTable.h"
#include "StrFormat.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using namespace dlv;
using dlv::test::TestPath;
using dlv::test::WriteBytes;

namespace {

// The sign changes with each sample, so both widths are tested with negative values too. The
// numbers stay small enough for 16 bits: sample 19 of trace 3 is -1111.
int SampleOf(int t, int k) { return (k % 2 ? -1 : 1) * (300 * t + 11 * k + 2); }

// traces x samples, little-endian words of bytes each.
std::string MalaBytes(int traces, int samples, int bytes) {
    std::string out;
    for (int t = 0; t < traces; ++t)
        for (int k = 0; k < samples; ++k) {
            // The unsigned conversion gives two's complement, whose low 16 bits are also the right
            // 16-bit value. For -13 the bytes are F3 FF, followed by FF FF in the wide format.
            const uint32_t v = uint32_t(SampleOf(t, k));
            for (int b = 0; b < bytes; ++b)
                out += char((v >> (8 * b)) & 0xFF);
        }
    return out;
}

// samples is text, not a number, so that a test can write a value such as "12a". No TIMEWINDOW is
// given, which leaves the time window to SAMPLES and FREQUENCY.
std::string RadText(const std::string& samples, int lastTrace, const std::string& extra = "") {
    return "SAMPLES:" + samples + "\nFREQUENCY:2000.0\nLAST TRACE:" + std::to_string(lastTrace) +
           "\nDISTANCE FLAG:1\nDISTANCE INTERVAL:0.05\nSTART POSITION:1.5\nANTENNAS:500MHz shielded\n"
           "ANTENNA SEPARATION:0.18\n" + extra;
}

// The last four characters of name are cut off, so it must end in a dot and three letters. The
// .rad and .cor files get the same base name, and an empty cor writes no coordinates file. The
// path of the data file is returned for Open.
std::string WriteLine(const std::string& name, const std::string& rad, const std::string& data,
                      const std::string& cor = "") {
    const std::string base = TestPath(name.substr(0, name.size() - 4));
    WriteBytes(base + ".rad", rad);
    WriteBytes(TestPath(name), data);
    if (!cor.empty())
        WriteBytes(base + ".cor", cor);
    return TestPath(name);
}

} // namespace

TEST(MalaFile, HeaderFieldsAndSamplesOfBothWidths) {
    for (const char* name : {"line.rd3", "line32.rd7"}) {
        SCOPED_TRACE(name);
        const int bytes = std::string(name).back() == '7' ? 4 : 2;
        CMalaFile f;
        ASSERT_TRUE(f.Open(WriteLine(name, RadText("6", 3), MalaBytes(3, 6, bytes)))) << f.Error();
        const ForeignSurvey& s = f.m_survey;
        EXPECT_EQ(f.m_nBytesPerSample, bytes);
        EXPECT_EQ(s.traces, 3);
        EXPECT_EQ(s.samples, 6);
        EXPECT_DOUBLE_EQ(s.timeWindowNs, 3) << "6 samples at 2000 MHz without TIMEWINDOW";
        EXPECT_DOUBLE_EQ(s.stepM, 0.05);
        EXPECT_DOUBLE_EQ(s.startM, 1.5);
        EXPECT_DOUBLE_EQ(s.separationM, 0.18);
        EXPECT_EQ(s.antenna, "500MHz shielded");
        EXPECT_TRUE(s.warning.empty()) << s.warning;
        std::vector<float> out(6);
        for (int t = 0; t < 3; ++t) {
            ASSERT_TRUE(f.ReadTrace(t, out.data()));
            for (int k = 0; k < 6; ++k)
                EXPECT_EQ(out[size_t(k)], float(SampleOf(t, k))) << t << "/" << k;
        }
        // The traces are counted from 0, so 3 is one past the last.
        EXPECT_FALSE(f.ReadTrace(3, out.data()));
    }
    // TIMEWINDOW holds over the sampling frequency; without DISTANCE FLAG the traces go by time.
    CMalaFile f;
    ASSERT_TRUE(f.Open(WriteLine("timed.rd3", "SAMPLES:4\nFREQUENCY:1000\nTIMEWINDOW:25.5\nDISTANCE FLAG:0\n"
                                             "DISTANCE INTERVAL:0.1\n",
                                 MalaBytes(2, 4, 2))))
        << f.Error();
    // By the frequency alone it would be 4 samples at 1000 MHz, or 4 ns.
    EXPECT_DOUBLE_EQ(f.m_survey.timeWindowNs, 25.5);
    // The file does give an interval of 0.1, but a DISTANCE FLAG of 0 makes it void.
    EXPECT_DOUBLE_EQ(f.m_survey.stepM, 0);
    EXPECT_EQ(f.m_survey.traces, 2) << "counted from the data without LAST TRACE";
}

TEST(MalaFile, SamplesOffByALittleTakesTheDataCount) {
    // 20 samples a trace over 4 traces, the header says 21: the data's count, with a warning.
    CMalaFile f;
    // The data are 4 * 20 * 2 = 160 bytes, while 21 samples would need 168. Divided by the 4
    // traces of the header, 160 bytes give exactly 20 samples each.
    ASSERT_TRUE(f.Open(WriteLine("off.rd3", RadText("21", 4), MalaBytes(4, 20, 2)))) << f.Error();
    EXPECT_EQ(f.m_survey.samples, 20);
    EXPECT_EQ(f.m_survey.warning, StrFormat(LoadString(64616).c_str(), "off.rad", "SAMPLES", 21, 160LL, 4, 20));
    std::vector<float> out(20);
    ASSERT_TRUE(f.ReadTrace(3, out.data()));
    // The last sample of the last trace: with 21 samples a trace, each trace would start one
    // sample further off than the one before, and trace 3 would run past the end.
    EXPECT_EQ(out[19], float(SampleOf(3, 19)));
    // A file cut short is no such evidence: its complete traces, as SAMPLES says.
    CMalaFile cut;
    // 90 bytes are two whole traces of 40 and a quarter of the third, and do not divide evenly
    // among the 4 traces of the header.
    ASSERT_TRUE(cut.Open(WriteLine("cut.rd3", RadText("20", 4), MalaBytes(4, 20, 2).substr(0, 2 * 40 + 10))))
        << cut.Error();
    EXPECT_EQ(cut.m_survey.samples, 20);
    EXPECT_EQ(cut.m_survey.traces, 2);
    EXPECT_EQ(cut.m_survey.warning, StrFormat(LoadString(64608).c_str(), 4, 2));
}

TEST(MalaFile, RefusalsSayWhy) {
    struct Case {
        const char* name;
        std::string rad, data, error;
    };
    // "12a" is refused instead of being read as 12, although the data hold just 12 samples. In the
    // last case 14 bytes are less than the 16 of a single trace.
    const Case cases[] = {
        {"text.rd3", RadText("12a", 1), MalaBytes(1, 12, 2),
         StrFormat(LoadString(64615).c_str(), "text.rad", "SAMPLES", "12a")},
        {"zero.rd3", RadText("0", 1), MalaBytes(1, 4, 2), StrFormat(LoadString(64606).c_str(), "SAMPLES")},
        {"short.rd3", RadText("8", 1), MalaBytes(1, 7, 2), LoadString(64607)},
    };
    for (const Case& c : cases) {
        CMalaFile f;
        EXPECT_FALSE(f.Open(WriteLine(c.name, c.rad, c.data))) << c.name;
        EXPECT_EQ(f.Error(), c.error) << c.name;
    }
    // Written directly and not through WriteLine, which would add the .rad file.
    WriteBytes(TestPath("alone.rd3"), MalaBytes(1, 4, 2));
    CMalaFile alone;
    EXPECT_FALSE(alone.Open(TestPath("alone.rd3")));
    EXPECT_EQ(alone.Error(), StrFormat(LoadString(64605).c_str(), ".rad"));
}

TEST(MalaFile, TheCorFileGivesDatedFixesInTheirHemispheres) {
    // The second line ends after the hemisphere of its longitude and so has no height; the third
    // cannot be read as a fix at all.
    const std::string cor = "1\t2024-05-21\t10:15:00\t55.75\tN\t37.61\tE\t150.5\tM\t1.2\n"
                            "3\t2024-05-21\t10:15:02\t33.9\tS\t18.4\tW\n"
                            "garbage line\n";
    CMalaFile f;
    ASSERT_TRUE(f.Open(WriteLine("gps.rd3", RadText("4", 3), MalaBytes(3, 4, 2), cor))) << f.Error();
    const std::vector<GeoFix>& fixes = f.m_survey.fixes;
    ASSERT_EQ(fixes.size(), 2u);
    EXPECT_DOUBLE_EQ(fixes[0].trace, 0);
    EXPECT_DOUBLE_EQ(fixes[0].lat, 55.75);
    EXPECT_DOUBLE_EQ(fixes[0].lon, 37.61);
    EXPECT_TRUE(fixes[0].hasHeight);
    EXPECT_DOUBLE_EQ(fixes[0].height, 150.5);
    // Seconds since 1970: 2024-05-21 10:15:00, with the clock taken as UTC.
    EXPECT_DOUBLE_EQ(fixes[0].time, 1716286500);
    EXPECT_DOUBLE_EQ(fixes[1].trace, 2);
    EXPECT_DOUBLE_EQ(fixes[1].lat, -33.9);
    EXPECT_DOUBLE_EQ(fixes[1].lon, -18.4);
    EXPECT_FALSE(fixes[1].hasHeight);
    EXPECT_DOUBLE_EQ(fixes[1].time, 1716286502);
    // A line that cannot be read does not stop the file from opening; the warning gives the number
    // of such lines, here 1.
    EXPECT_EQ(f.m_survey.warning, StrFormat(LoadString(64612).c_str(), "gps.cor", 1));
}
