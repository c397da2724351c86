// The railway run file: values by key between quotes, sections, the
// kilometre table and the distance along the run.
#include "ProezdRun.h"

#include "TestEnv.h"

using namespace dlv;
using dlv::test::TestPath;

namespace {

// The length attribute counts both end metres: Km(12, 350, 999, 0) gets 999 - 350 + 1 = 650. begin
// is the distance along the run where the kilometre starts, so the kilometre after that one takes
// begin 650.
std::string Km(int number, int first, int last, int begin) {
    return "<Km number=\"" + std::to_string(number) + "\" m_begin=\"" + std::to_string(first) + "\" m_end=\"" +
           std::to_string(last) + "\" begin=\"" + std::to_string(begin) + "\" length=\"" +
           std::to_string(last - first + 1) + "\"/>";
}

std::string Section(const std::string& attrs, const std::string& kms) {
    return "<Fragment " + attrs + "><KmList>" + kms + "</KmList></Fragment>";
}

std::string RunText(const std::string& body) {
    return "<?xml version=\"1.0\"?><Proezd number=\"7\" car=\"ЦНИИ-4\" audit=\"1\" year=\"2024\" month=\"5\" "
           "railway=\"17\">" + body + "</Proezd>";
}

struct TableCase {
    const char* what;
    std::string text;
    // A position is the kilometre times 1000 plus the metre, so 12400 is metre 400 of kilometre
    // 12.
    int begin, end;        // positions chosen in the window
    int64_t distance;
    int kmMin, kmMax;      // the range the series window asks for
    int spinLo, spinHi, runLength;
};

} // namespace

TEST(ProezdRun, KilometreTableAndDistance) {
    // In the first row kilometre 12 starts at metre 350, so 12400 lies 50 m into the run; 13100
    // lies 650 + 100 = 750 m in, and the distance is 700. The mark range stays 0 to 0 for a single
    // kilometre. In the row of bad numbers "12x" reads as 12, "-" and "zz" as 0, and the oversized
    // m_end drives the run length to the largest int.
    const TableCase cases[] = {
        {"two kilometres", RunText(Section("name=\"A\"", Km(12, 350, 999, 0) + Km(13, 0, 999, 650))), 12400, 13100,
         700, 12, 13, 12350, 14000, 1650},
        {"one kilometre: a distance, no mark range", RunText(Section("name=\"A\"", Km(12, 0, 999, 0))), 12100, 12600,
         500, 0, 0, 12000, 13000, 1000},
        {"a kilometre in two sections merges",
         RunText(Section("name=\"A\"", Km(13, 500, 800, 900)) + Section("name=\"B\"", Km(13, 100, 999, 950) + Km(12, 0, 999, 0))),
         12000, 13000, 900, 12, 13, 12000, 13900, 1800},
        {"kilometres out of order are sorted", RunText(Section("name=\"A\"", Km(14, 0, 999, 2000) + Km(12, 0, 999, 0) + Km(13, 0, 999, 1000))),
         12000, 14000, 2000, 12, 14, 12000, 15000, 3000},
        {"bad numbers read as their digits or 0",
         RunText(Section("name=\"A\"", "<Km number=\"12x\" m_begin=\"-\" m_end=\"99999999999\" begin=\"zz\" length=\"5\"/>")),
         12000, 12000, 0, 0, 0, 12000, 2147483647, 2147483647},
        {"a kilometre not in the table gives no distance", RunText(Section("name=\"A\"", Km(12, 0, 999, 0))), 12000, 15000,
         0, 0, 0, 12000, 13000, 1000},
    };
    for (const TableCase& c : cases) {
        SCOPED_TRACE(c.what);
        CProezdRun run;
        run.Parse(c.text);
        // BuildTable gets a zeroed table and length, so each case starts without entries from the
        // one before.
        KmTable table{};
        int runLength = 0;
        run.BuildTable(table, runLength);
        EXPECT_EQ(runLength, c.runLength);
        EXPECT_EQ(GetDistance(table, c.begin, c.end), c.distance);
        int lo = 0, hi = 0;
        GetKmRange(table, lo, hi, false);
        EXPECT_EQ(lo, c.kmMin);
        EXPECT_EQ(hi, c.kmMax);
        // lo and hi are reused, so this call must succeed before they are compared; otherwise they
        // could still hold the kilometre range.
        ASSERT_TRUE(GetKmSpinRange(table, lo, hi));
        EXPECT_EQ(lo, c.spinLo);
        EXPECT_EQ(hi, c.spinHi);
    }
}

TEST(ProezdRun, FileOfEightMebibytesIsRefused) {
    const std::string text = RunText(Section("name=\"A\"", Km(12, 0, 999, 0)));
    // The limit is exclusive: one byte less than kMaxRunFileBytes is read, exactly that size is
    // refused.
    for (int64_t size : {kMaxRunFileBytes - 1, kMaxRunFileBytes}) {
        // Trailing spaces bring the file to the exact size without touching the run's own text.
        std::string bytes = text + std::string(size_t(size) - text.size(), ' ');
        dlv::test::WriteBytes(TestPath("run.xml"), bytes);
        CProezdRun run;
        const bool readable = size < kMaxRunFileBytes;
        EXPECT_EQ(run.ReadFile(TestPath("run.xml")),
                  readable ? CProezdRun::ReadStatus::Ok : CProezdRun::ReadStatus::TooLarge);
        EXPECT_EQ(run.HasRun(), readable);
    }
    CProezdRun run;
    int err = 0;
    EXPECT_EQ(run.ReadFile(TestPath("none.xml"), &err), CProezdRun::ReadStatus::OpenFailed);
    EXPECT_NE(err, 0);
}

TEST(ProezdRun, SectionsAndDescriptionsFromCodePageText) {
    // 8-bit text of the legacy code page: "Москва" in cp1251.
    const std::string moscow = "\xCC\xEE\xF1\xEA\xE2\xE0";
    // The first section has no name attribute of its own but does have napr_name; the second has a
    // name and no kilometres; the third is never closed.
    const std::string text = RunText(
        "<Fragment begin=\"0\" km_begin=\"12\" m_begin=\"350\" km_end=\"13\" m_end=\"999\" hod=\"1\" salon=\"0\" "
        "length=\"1650\" napr_name=\"" + moscow + "\" napr_code=\"11\" park_code=\"2\" num_way=\"1\">"
        "<KmList>" + Km(12, 350, 999, 0) + "</KmList></Fragment>" + Section("name=\"Второй\"", "") +
        "<Fragment name=\"broken ");
    dlv::test::WriteBytes(TestPath("run.xml"), "");
    {
        // the reader converts from the code page; write the cp1251 bytes directly
        std::string bytes = text;
        size_t at;
        // Each pass replaces one UTF-8 occurrence with its single-byte form. The replacement does
        // not contain the searched text, so the loop ends.
        while ((at = bytes.find("Второй")) != std::string::npos)
            bytes.replace(at, std::string("Второй").size(), "\xC2\xF2\xEE\xF0\xEE\xE9");
        while ((at = bytes.find("ЦНИИ")) != std::string::npos)
            bytes.replace(at, std::string("ЦНИИ").size(), "\xD6\xCD\xC8\xC8");
        dlv::test::WriteBytes(TestPath("run.xml"), bytes);
    }
    CProezdRun run;
    ASSERT_EQ(run.ReadFile(TestPath("run.xml")), CProezdRun::ReadStatus::Ok);
    EXPECT_EQ(run.RunDescription(), "Номер проезда 7; Номер путеизмерителя ЦНИИ-4; Тип проверки 1\r\n"
                                    "Год 2024; Месяц 5; Kод проверяемой дороги 17");
    ASSERT_EQ(run.Sections().size(), 2u) << "the unclosed last section is not listed";
    EXPECT_EQ(run.Sections()[0].name, "Москва") << "\"name\" is found inside \"napr_name\"";
    EXPECT_EQ(run.Sections()[1].name, "Второй");
    // hod="1" is worded as the reverse direction and salon="0" as the carriage facing back.
    EXPECT_EQ(run.SectionDescription(0), "Начало участка 0, от 12км 350м, до 13км 999м, длина 1650\r\n"
                                         "Направление Москва 11. Kод парка 2, номер пути 1\r\nХод обратный; Салон назад.");
    const auto lines = run.KmLines(0);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "12   350 999 Положение 0, длина 650");
    EXPECT_EQ(lines[0].length, 650);
    EXPECT_TRUE(run.KmLines(1).empty());
}

// The texts in the list have no expected results: they must get through parsing, table building
// and section description without a crash or a hang. The attribute reader is then checked by
// itself.
TEST(ProezdRun, BrokenTextIsHandled) {
    const char* const texts[] = {
        "", "<Proezd", "<Proezd number=\"1></Proezd>", "<Proezd><Fragment name=\"a\"><KmList><Km number=\"3",
        "<Proezd><Fragment name=\"a\"><KmList><Km number=\"3\" length=\"4</KmList></Fragment></Proezd>",
        "<Proezd><Fragment><Fragment></Proezd>",
    };
    for (const char* t : texts) {
        SCOPED_TRACE(t);
        CProezdRun run;
        run.Parse(t);
        KmTable table{};
        int runLength = 0;
        run.BuildTable(table, runLength);
        // The descriptions are asked for by the indexes actually listed, since broken text may
        // leave no section at all.
        for (int i = 0; i < int(run.Sections().size()); ++i)
            run.SectionDescription(i);
    }
    std::string value = "kept";
    // Without a closing quote the search fails and leaves the caller's value as it was.
    EXPECT_EQ(FindAttribute("a=\"x", 0, "a", value), std::string::npos);
    EXPECT_EQ(value, "kept");
    // Too long a value still counts as found, so a position comes back, but the text itself is
    // dropped.
    EXPECT_NE(FindAttribute("a=\"" + std::string(100, 'x') + "\"", 0, "a", value), std::string::npos);
    EXPECT_EQ(value, "") << "a value of 100 characters is empty";
}
