/*
 * Fills small profiles with known samples, exports them as text, tables, GPS tracks, 16-bit
 * profile files and amplitude lists, and compares the results with values worked out by hand. Most
 * tests build a profile with MakeProfile, set the header fields that matter, call one export
 * method on a scratch path and read the file back as bytes, through a Python script or with
 * CGPRProf. The workbook records are also checked without a profile, and the last tests take the
 * older profile class to SEG-Y and back. Failed exports are judged by their return value and by
 * the messages collected in Messages().
 */
#include "F4Profile.h"

#include "Codepage.h"
#include "FileSEGY.h"
#include "GPRProf.h"
#include "PythonCheck.h"
#include "TestEnv.h"
#include "XlsWriter.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <unistd.h>

using namespace dlv;
using namespace dlv::test;

namespace {

bool HavePython(const char* module) { return HavePythonModule(module); }
int RunPython(const std::string& script, const std::string& args, std::string* output) {
    return RunPythonCheck(script, args, output);
}

// The fields are read in the machine's own time zone, and -1 leaves it to the library whether
// summer time applies. Seconds count 10000000 units of 100 ns and milliseconds 10000, so the CSV
// text shows the same clock time in any zone.
FileTime LocalTime(int h, int m, int s, int ms) {
    std::tm tm{};
    tm.tm_year = 2024 - 1900;
    tm.tm_mon = 4;
    tm.tm_mday = 17;
    tm.tm_hour = h;
    tm.tm_min = m;
    tm.tm_sec = s;
    tm.tm_isdst = -1;
    return kFileTimeUnixEpoch + int64_t(std::mktime(&tm)) * 10000000 + int64_t(ms) * 10000;
}

// The same day read as UTC, for the GPX tests, whose expected times must not depend on the
// machine's zone.
FileTime UtcTime(int h, int m, int s, int ms) {
    std::tm tm{};
    tm.tm_year = 2024 - 1900;
    tm.tm_mon = 4;
    tm.tm_mday = 17;
    tm.tm_hour = h;
    tm.tm_min = m;
    tm.tm_sec = s;
    return kFileTimeUnixEpoch + int64_t(timegm(&tm)) * 10000000 + int64_t(ms) * 10000;
}

// traces x samples with sample (t, s) = t * 100 + s + 0.25.
std::unique_ptr<CF4Profile> MakeProfile(int traces, int samples) {
    // The quarter in each sample shows whether an export keeps fractions, and a float holds it
    // exactly for all but very large trace numbers.
    auto p = std::make_unique<CF4Profile>(false);
    EXPECT_TRUE(p->AllocTraces(traces, samples, true));
    for (int t = 0; t < traces; ++t)
        for (int s = 0; s < samples; ++s)
            p->SetSample(t, s, float(t * 100 + s) + 0.25f);
    return p;
}

// Takes the low byte of each pair and fails the test if a high byte is not zero, so it suits text
// of plain ASCII alone.
std::string Utf16ToAscii(const std::string& bytes) {
    std::string out;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        EXPECT_EQ(bytes[i + 1], '\0');
        out.push_back(bytes[i]);
    }
    return out;
}

} // namespace

// ---------------------------------------------------------------- CSV

TEST(ExportCsv, LinesHoldPositionSamplesTimeAndMarkInUtf16) {
    auto p = MakeProfile(2, 2);
    p->m_header.nStepX = 7;
    p->m_header.nTimeRange = 100;
    // The third decimal shows that the two printed places are rounded and not cut: -2.256 gives
    // -2.26.
    p->SetSample(0, 1, -2.256f);
    p->m_pTraceHeaders[0].ftTime = Split(LocalTime(10, 20, 30, 456));
    p->m_pTraceHeaders[1].ftTime = Split(LocalTime(10, 20, 31, 5));
    p->m_pTraceHeaders[1].nMarkId = 1;
    const std::string path = TestPath("t.csv");
    ASSERT_TRUE(p->ExportCsv(false, path));
    const std::string bytes = ReadBytes(path);
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_NE(bytes.substr(0, 2), std::string("\xFF\xFE", 2)); // no byte-order mark
    // Trace 1 shares trace 0's position: its index times the step stands there.
    EXPECT_EQ(Utf16ToAscii(bytes), "0,    0.25,   -2.26, 10:20:30.456, o \r\n"
                                   "7,  100.25,  101.25, 10:20:31.005, X \r\n"
                                   "0.390625 Trace time");
}

TEST(ExportCsv, PositionsOfTheirOwnAndASingleSampleProfile) {
    auto p = MakeProfile(2, 1);
    p->m_header.nTimeRange = 512;
    p->m_pTraceHeaders[1].nPosition = 1234;
    const std::string path = TestPath("one.csv");
    ASSERT_TRUE(p->ExportCsv(false, path));
    const std::string text = Utf16ToAscii(ReadBytes(path));
    // A position of its own wins over index times step. The time below is 512 / 256 = 2, since
    // even a single sample has a stride of 256.
    EXPECT_NE(text.find("\r\n1234,  100.25,"), std::string::npos) << text;
    EXPECT_EQ(text.substr(text.rfind('\n') + 1), "2.000000 Trace time");
}

TEST(ExportCsv, AFileThatCannotBeCreatedIsReported) {
    auto p = MakeProfile(1, 1);
    // The directory does not exist, so the file cannot be opened. The message must begin with the
    // path.
    const std::string path = TestPath("missing/t.csv");
    EXPECT_FALSE(p->ExportCsv(true, path));
    ASSERT_EQ(Messages().messages.size(), 1u);
    EXPECT_EQ(Messages().messages[0].caption, "Error");
    EXPECT_EQ(Messages().messages[0].text.rfind(path + " ", 0), 0u);
    EXPECT_EQ(Messages().messages[0].icon, MsgIcon::Information);
}

// ---------------------------------------------------------------- table

TEST(ExportXls, AnyOtherEndingGivesTheHtmlPage) {
    auto p = MakeProfile(1, 2);
    p->m_header.nStepX = 5;
    p->m_pTraceHeaders[0].nMarkValue = 0;
    const std::string path = TestPath("t.htm");
    ASSERT_TRUE(p->ExportXls(path));
    const std::string head =
        "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">"
        "<meta http-equiv=\"Content-Language\" content=\"ru\"><title>Данные профиля</title></head><body>";
    // The page has a heading row of sample numbers and then one row for each trace. It is compared
    // whole, so the single \r line ends count as well.
    EXPECT_EQ(ReadBytes(path), head + "\r<table border=\"1\" width=\"100%\">\r\r"
                                      "<tr><td>Положение(см)</td><td>0</td><td>1</td>\r</tr>\r"
                                      "<tr><td>0</td><td>0.250000</td><td>1.250000</td>\r</tr>\r"
                                      "</table>\r</body></html>\r");
}

TEST(ExportXls, WorkbookRecordsAreBiff8) {
    CXlsWorkbook book;
    const int s = book.AddSheet("GPR data");
    book.SetNumber(s, 1, 2, 1.5);
    book.SetInteger(s, 1, 0, -3);
    book.SetText(s, 0, 0, "Ж");
    // A BIFF8 sheet has 65536 rows and 256 columns, so these are the first indexes beyond it. The
    // caller has to split larger tables.
    EXPECT_FALSE(book.SetNumber(s, 65536, 0, 1));
    EXPECT_FALSE(book.SetNumber(s, 0, 256, 1));
    const std::vector<uint8_t> b = book.StreamBytes();
    const std::string bytes(b.begin(), b.end());
    // BOF of the globals: BIFF8, workbook globals.
    EXPECT_EQ(bytes.substr(0, 8), std::string("\x09\x08\x10\x00\x00\x06\x05\x00", 8));
    // NUMBER: row 1, column 2, format 15, the IEEE double.
    double v = 1.5;
    std::string number("\x03\x02\x0E\x00\x01\x00\x02\x00\x0F\x00", 10);
    number.append(reinterpret_cast<const char*>(&v), 8);
    EXPECT_NE(bytes.find(number), std::string::npos);
    // RK: a 30-bit integer shifted by two with the integer bit.
    EXPECT_NE(bytes.find(std::string("\x7E\x02\x0A\x00\x01\x00\x00\x00\x0F\x00\xF6\xFF\xFF\xFF", 14)),
              std::string::npos);
    // LABEL with a UTF-16 character.
    EXPECT_NE(bytes.find(std::string("\x04\x02\x0B\x00\x00\x00\x00\x00\x0F\x00\x01\x00\x01\x16\x04", 15)),
              std::string::npos);
}

namespace {
// Arguments are the workbook, the sheet names joined by | and then cells as
// sheet:row:column:value, all counted from 0. A value must not contain a colon, as the split would
// give too many parts. The row counts are printed for the caller to check.
const char* kXlrdCheck = R"(
import sys, xlrd
book = xlrd.open_workbook(sys.argv[1])
names = book.sheet_names()
want = sys.argv[2].split('|')
assert names == want, names
for cell_ref in sys.argv[3:]:
    sheet, row, col, value = cell_ref.split(':')
    cell = book.sheet_by_index(int(sheet)).cell_value(int(row), int(col))
    if isinstance(cell, float):
        assert abs(cell - float(value)) < 1e-4, (cell_ref, cell)
    else:
        assert cell == value, (cell_ref, cell)
print('rows', ' '.join(str(book.sheet_by_index(i).nrows) for i in range(len(names))))
)";
}

// A missing Python module fails the test instead of skipping it, so the workbook check cannot drop
// out unnoticed.
TEST(ExportXls, CapitalXlsGivesAWorkbookThatXlrdReads) {
    if (!HavePython("xlrd"))
        FAIL() << "python3-xlrd is not installed under /usr/bin/python3 (packages.txt installs it)";
    auto p = MakeProfile(3, 4);
    p->m_header.nStepX = 10;
    // In the position column this value takes the place of index times step, which would be 20 for
    // trace 2.
    p->m_pTraceHeaders[2].nMarkValue = 777;
    const std::string path = TestPath("t.XLS");
    ASSERT_TRUE(p->ExportXls(path));
    // The signature of a compound file proves that the capital ending chose the workbook and not
    // the HTML page.
    EXPECT_EQ(ReadBytes(path).substr(0, 4), "\xD0\xCF\x11\xE0");
    std::string out;
    const int rc = RunPython(kXlrdCheck,
                             "'" + path + "' 'GPR data|Sheet2' '0:0:0:Положение(см)' 0:0:1:0 0:0:4:3 0:1:0:0 "
                             "0:2:0:10 0:3:0:777 0:1:1:0.25 0:3:4:203.25",
                             &out);
    EXPECT_EQ(rc, 0) << out;
    // Four rows are the heading and three traces; the second sheet stays empty.
    EXPECT_NE(out.find("rows 4 0"), std::string::npos) << out;
}

TEST(ExportXls, ATableTooWideForOneSheetGoesOnOverFurtherSheets) {
    if (!HavePython("xlrd"))
        FAIL() << "python3-xlrd is not installed under /usr/bin/python3 (packages.txt installs it)";
    // Column 0 holds the position, which leaves 255 samples to a sheet. Samples 0 to 254 fill the
    // first one, and the second repeats the position column and goes on with sample 255 in column
    // 1, so sample 299 lands in column 45.
    auto p = MakeProfile(2, 300);
    p->m_header.nStepX = 1;
    const std::string path = TestPath("wide.xls");
    ASSERT_TRUE(p->ExportXls(path));
    std::string out;
    const int rc = RunPython(kXlrdCheck,
                             "'" + path + "' 'GPR data|GPR data (2)|Sheet2' 0:0:255:254 0:2:255:354.25 "
                             "'1:0:0:Положение(см)' 1:0:1:255 1:0:45:299 1:2:0:1 1:2:1:355.25 1:1:45:299.25",
                             &out);
    EXPECT_EQ(rc, 0) << out;
}

TEST(ExportXls, ATableTooLongForOneSheetGoesOnOverFurtherSheets) {
    if (!HavePython("xlrd"))
        FAIL() << "python3-xlrd is not installed under /usr/bin/python3 (packages.txt installs it)";
    // The heading takes one of the 65536 rows, so 65535 traces fit and three are left over. The
    // second sheet repeats the heading and has four rows, with trace 65535 in row 1.
    const int traces = 65535 + 3;
    auto p = MakeProfile(traces, 1);
    p->m_header.nStepX = 1;
    const std::string path = TestPath("long.xls");
    ASSERT_TRUE(p->ExportXls(path));
    std::string out;
    // The last sample is 6553700 without its quarter: floats of that size are half a unit apart,
    // and the sum rounds down to the whole number.
    const int rc = RunPython(kXlrdCheck,
                             "'" + path + "' 'GPR data|GPR data (2)|Sheet2' 0:65535:0:65534 1:1:0:65535 "
                             "1:3:0:65537 1:3:1:6553700",
                             &out);
    EXPECT_EQ(rc, 0) << out;
    EXPECT_NE(out.find("rows 65536 4 0"), std::string::npos) << out;
}

// ---------------------------------------------------------------- GPX

namespace {

// Prints the tracks first and the waypoints after them, with six decimals and the time of day, so
// that the caller can compare plain text.
const char* kGpxCheck = R"(
import sys, gpxpy
gpx = gpxpy.parse(open(sys.argv[1], encoding='utf-8'))
for t in gpx.tracks:
    pts = [p for s in t.segments for p in s.points]
    print('track', t.name, len(pts))
    for p in pts:
        print('pt %.6f %.6f %s' % (p.latitude, p.longitude, p.time.strftime('%H:%M:%S')))
for w in gpx.waypoints:
    print('wpt %s %.6f %.6f' % (w.name, w.latitude, w.longitude))
)";

// Four traces north of the reference point: two in one second, one a second
// later, one an hour later at the same minute and second; trace 2 marked.
std::unique_ptr<CF4Profile> GpsProfile() {
    auto p = MakeProfile(4, 2);
    p->m_header.dwFlags |= F4F_GEOREF;
    // The reference point is kept in minutes of arc, so degrees are multiplied by 60.
    p->m_header.dRefLatitude = 55.5 * 60;
    p->m_header.dRefLongitude = 37.25 * 60;
    const FileTime times[] = {UtcTime(12, 0, 0, 0), UtcTime(12, 0, 0, 500), UtcTime(12, 0, 1, 0),
                              UtcTime(13, 0, 1, 0)};
    for (int t = 0; t < 4; ++t) {
        p->m_pTraceHeaders[size_t(t)].ftTime = Split(times[t]);
        p->m_pTraceHeaders[size_t(t)].nY = t * 1853281; // about a minute of latitude each
    }
    p->SetMark(2, "Опора", 0);
    p->m_pTraceHeaders[2].nMarkId = 2;
    return p;
}

} // namespace

// The old content must survive, so the check for coordinates has to come before the output is
// opened for writing.
TEST(ExportGpx, WithoutCoordinatesNothingIsTouched) {
    auto p = MakeProfile(2, 2);
    const std::string path = TestPath("t.gpx");
    WriteBytes(path, "old");
    EXPECT_EQ(p->ExportGpx(path, "line"), -1);
    EXPECT_EQ(ReadBytes(path), "old");
    EXPECT_TRUE(Messages().Contains("No GPS-coordinates in GPR-file"));
}

TEST(ExportGpx, OnePointPerSecondOfTimeAndTheMarksAsWaypoints) {
    if (!HavePython("gpxpy"))
        FAIL() << "python3-gpxpy is not installed under /usr/bin/python3 (packages.txt installs it)";
    auto p = GpsProfile();
    const std::string path = TestPath("t.gpx");
    ASSERT_EQ(p->ExportGpx(path, "Линия 1"), 0);
    std::string out;
    ASSERT_EQ(RunPython(kGpxCheck, "'" + path + "'", &out), 0) << out;
    // The first trace at a whole hour is written; the hour later trace with
    // the same minute and second too.
    EXPECT_EQ(out, "track Линия 1 3\n"
                   "pt 55.500000 37.250000 12:00:00\n"
                   "pt 55.533333 37.250000 12:00:01\n"
                   "pt 55.550000 37.250000 13:00:01\n"
                   "wpt Опора 55.533333 37.250000\n");
}

TEST(ExportGpx, ExportingAgainReplacesTheTrackOfThatNameAndKeepsOthers) {
    if (!HavePython("gpxpy"))
        FAIL() << "python3-gpxpy is not installed under /usr/bin/python3 (packages.txt installs it)";
    auto p = GpsProfile();
    const std::string path = TestPath("t.gpx");
    ASSERT_EQ(p->ExportGpx(path, "A"), 0);
    ASSERT_EQ(p->ExportGpx(path, "B"), 0);
    ASSERT_EQ(p->ExportGpx(path, "B"), 0);
    std::string out;
    ASSERT_EQ(RunPython(kGpxCheck, "'" + path + "'", &out), 0) << out;
    EXPECT_NE(out.find("track A 3\n"), std::string::npos) << out;
    // First and last find agree when the track occurs once, but also when it is absent, so the
    // next check is needed as well.
    EXPECT_EQ(out.find("track B 3\n"), out.rfind("track B 3\n")) << out;
    EXPECT_NE(out.find("track B 3\n"), std::string::npos) << out;
}

TEST(ExportGpx, AnUnwritableFileIsReported) {
    auto p = GpsProfile();
    // An unwritable file gives -2, which a caller can tell from the -1 for missing coordinates.
    EXPECT_EQ(p->ExportGpx(TestPath("missing/t.gpx"), "A"), -2);
    EXPECT_TRUE(Messages().Contains("Unable for opening GPX-file: " + TestPath("missing/t.gpx")));
}

// ---------------------------------------------------------------- .dat

TEST(ExportGprProf, SamplesSaturateInto16BitWordsAndTheHeaderIsVersion7) {
    auto p = MakeProfile(3, 4);
    // The four values cover both ends of the 16-bit range and the loss of the fraction towards
    // zero: -7.9 becomes -7 and not -8.
    p->SetSample(0, 0, 40000.7f);
    p->SetSample(0, 1, -40000.2f);
    p->SetSample(0, 2, -7.9f);
    p->SetSample(0, 3, 123.9f);
    p->m_pTraceHeaders[1].nMarkId = 1;
    p->m_pTraceHeaders[2].nMarkId = 3;
    F4ProfileHeader& h = p->m_header;
    h.nTimeRange = 64;
    h.fEpsilon = 6.25f;
    h.nStepX = 20;
    h.nAntennaBase = 150;
    h.nProfileNumber = 9;
    h.fGain = 3.7f;
    h.nCutSamples = 2;
    h.dwFlags |= F4F_FIRST_ARRIVAL_DONE | F4F_APERTURE_DONE;
    ToAnsiField("Иванов", h.szOperator, 40);
    ToAnsiField("АБ-400", h.szAntenna, 40);
    const std::string path = TestPath("t.dat");
    ASSERT_TRUE(p->ExportGprProf(path));

    const std::string bytes = ReadBytes(path);
    // The header takes 512 bytes, and each trace is written at the full stride of 256 words
    // although it has four samples.
    ASSERT_EQ(bytes.size(), 512u + 3 * 256 * 2);
    auto word = [&](size_t i) {
        int16_t w;
        std::memcpy(&w, bytes.data() + 2 * i, 2);
        return w;
    };
    // Word 255 is the last one of the 512-byte header.
    EXPECT_EQ(word(255), 9999); // end mark: the header is at the start
    CGPRProf old(path);
    EXPECT_EQ(old.GetTraceCount(), 3);
    EXPECT_EQ(old.GetSampleCount(), 4);
    EXPECT_EQ(old.GetSample(0, 0), 32767);
    EXPECT_EQ(old.GetSample(0, 1), -32768);
    EXPECT_EQ(old.GetSample(0, 2), -7);
    EXPECT_EQ(old.GetSample(0, 3), 123);
    EXPECT_EQ(old.GetSample(2, 1), 201);
    const GprProfHeader& g = old.m_header;
    EXPECT_EQ(g.Version, 7);
    EXPECT_EQ(g.Word1, 9);
    EXPECT_EQ(g.TimeRange, 64);
    // The permittivity is stored times ten and cut: 6.25 gives 62. The gain of 3.7 is cut to 3 in
    // the same way.
    EXPECT_EQ(g.Er10, 62);
    EXPECT_EQ(g.Ddx, 20);
    EXPECT_EQ(g.La, 150);
    EXPECT_EQ(g.Kraz, 3);
    EXPECT_EQ(g.Shift, 2);
    EXPECT_EQ(g.FirstArrivalState, 1);
    EXPECT_EQ(g.Migrated, 1);
    EXPECT_EQ(g.ShiftActive, 0);
    // The list holds the indexes of the marked traces and not their mark ids: traces 1 and 2 are
    // marked, with ids 1 and 3.
    EXPECT_EQ(g.Marks[0], 1);
    EXPECT_EQ(g.Marks[1], 2);
    EXPECT_EQ(g.Marks[2], 0);
    EXPECT_EQ(AnsiToUtf8(g.Operator), "Иванов");
    EXPECT_EQ(AnsiToUtf8(g.Desc1), "АБ-400");
}

TEST(ExportGprProf, AFileThatCannotBeCreatedIsReported) {
    auto p = MakeProfile(1, 4);
    EXPECT_FALSE(p->ExportGprProf(TestPath("missing/t.dat")));
    EXPECT_FALSE(Messages().messages.empty());
}

// ---------------------------------------------------------------- amplitude

TEST(ExportAmplitude, MeanOfTheLargestReflectionPerSample) {
    auto p = std::make_unique<CF4Profile>(false);
    ASSERT_TRUE(p->AllocTraces(3, 512, true));
    // Output starts at the first arrival, so 512 - 20 = 492 values are written and sample s stands
    // at index s - 20. The search for the maximum starts later, at 20 + 30 = 50, which is why the
    // 50 at sample 40 is passed over.
    p->m_header.nFirstArrival = 20;
    // Maxima: trace 0 at 60 (4), trace 1 at 60 (2), trace 2 at 100 (8, the
    // first of two equal maxima); a larger value before first arrival + 30
    // does not count.
    p->SetSample(0, 60, 4);
    p->SetSample(0, 40, 50);
    p->SetSample(1, 60, 2);
    p->SetSample(2, 100, 8);
    p->SetSample(2, 200, 8);
    const std::string base = TestPath("amp");
    ASSERT_TRUE(p->ExportAmplitudeProfile(base, nullptr, 0));
    const std::string text = ReadBytes(base + ".txt");
    EXPECT_EQ(text.substr(0, 13), "492 strings\r\n");
    size_t lines = 0;
    for (char c : text)
        lines += c == '\n';
    // One line for the count and 492 for the values.
    EXPECT_EQ(lines, 493u);
    std::vector<std::string> values;
    size_t at = 13;
    while (at < text.size()) {
        const size_t end = text.find("\r\n", at);
        values.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    ASSERT_EQ(values.size(), 492u);
    EXPECT_EQ(values[0], "0.000000");
    // The mean is taken over the traces whose maximum lies at this sample, not over all three: (4
    // + 2) / 2 = 3. At sample 200 the second of two equal maxima adds nothing.
    EXPECT_EQ(values[60 - 20], "3.000000");
    EXPECT_EQ(values[100 - 20], "8.000000");
    EXPECT_EQ(values[200 - 20], "0.000000");

    // Permittivity against a reference: r = mean / reference, ((1 + r) / (1 - r))^2.
    std::vector<float> reference(600, 0.0f);
    // The reference is indexed from the first arrival like the output, so entries 40 and 80 meet
    // samples 60 and 100. 3 / 12 = 0.25 gives (1.25 / 0.75)^2 = 2.777778, and 8 / 16 = 0.5 gives
    // (1.5 / 0.5)^2 = 9.
    reference[40] = 12.0f;
    reference[80] = 16.0f;
    ASSERT_TRUE(p->ExportAmplitudeProfile(base, reference.data(), 100));
    const std::string eps = ReadBytes(base + ".eps.txt");
    // The length passed with the reference, 100, sets the number of lines here, not the 492
    // samples.
    EXPECT_EQ(eps.substr(0, 13), "100 strings\r\n");
    EXPECT_NE(eps.find("\r\n9.000000\r\n"), std::string::npos);  // r = 0.5
    EXPECT_NE(eps.find("\r\n2.777778\r\n"), std::string::npos);  // r = 0.25
}

// ---------------------------------------------------------------- older profile SEG-Y

TEST(GprProfSegy, ExportAndImportKeepSamplesIntervalAndDistances) {
    CGPRProf old(false);
    ASSERT_TRUE(old.Allocate(3, 200));
    old.m_header.TimeRange = 100;
    old.m_header.La = 150;
    old.m_header.Ddx = 20;
    old.m_header.Er10 = 45;
    for (int t = 0; t < 3; ++t)
        for (int s = 0; s < 200; ++s)
            old.SetSample(t, s, short(t * 1000 - s * 7));
    CFileSEGY seg;
    ASSERT_TRUE(old.ExportSegy(seg, "line.dat"));
    EXPECT_EQ(seg.FormatCode(), CFileSEGY::Int16);
    // 100000 / 256 = 390.625 loses its fraction here, and the import has to round up to get the
    // range of 100 back.
    EXPECT_EQ(seg.SampleInterval(), 390); // 100 ns over a stride of 256, in ps
    EXPECT_EQ(seg.Offset(), 15);          // cm
    EXPECT_NE(seg.GetTextHeader().find("This file was converted from line.dat"), std::string::npos);
    EXPECT_NE(seg.GetTextHeader().find("The epsilon of media 4.500000"), std::string::npos);
    const std::string path = TestPath("old.sgy");
    ASSERT_TRUE(seg.Write(path));

    CFileSEGY back(path);
    CGPRProf imported(false);
    ASSERT_TRUE(imported.ImportSegy(back));
    EXPECT_EQ(imported.GetTraceCount(), 3);
    EXPECT_EQ(imported.GetSampleCount(), 200);
    EXPECT_EQ(imported.m_header.TimeRange, 100); // (390 x 256 + 999) / 1000
    // The offset of 15 is multiplied by ten again, so a base that is not a multiple of ten could
    // not come back exactly.
    EXPECT_EQ(imported.m_header.La, 150);
    EXPECT_EQ(imported.m_header.Ddx, 20);
    for (int t = 0; t < 3; ++t)
        for (int s = 0; s < 200; s += 37)
            EXPECT_EQ(imported.GetSample(t, s), short(t * 1000 - s * 7));
}

// The source has 512 samples, one more than is kept, so the 5 at sample 511 is dropped while the
// stride stays 512. Its distances are zero, and the step is raised to 1.
TEST(GprProfSegy, ImportKeeps511SamplesAndAStepOfAtLeastOne) {
    CFileSEGY seg;
    ASSERT_TRUE(seg.Create(1, 512, 200, 0, 0, CFileSEGY::IeeeFloat, "x"));
    seg.SetSample(0, 510, 40000.0f);
    seg.SetSample(0, 511, 5.0f);
    CGPRProf old(false);
    ASSERT_TRUE(old.ImportSegy(seg));
    EXPECT_EQ(old.GetSampleCount(), 511);
    EXPECT_EQ(old.m_nStride, 512);
    EXPECT_EQ(old.GetSample(0, 510), 32767); // floats are held to the 16-bit range
    EXPECT_EQ(old.m_header.Ddx, 1);
}
