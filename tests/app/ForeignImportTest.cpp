// Other makers' surveys through the File menu's import commands of the
// running program: the shared real files against independent decoders,
// hand-built files for the GPS logs, the 32-bit variant and the refusals.
#include "Codepage.h"
#include "Delvora32App.h"
#include "Delvora32Doc.h"
#include "Delvora32Doc3d.h"
#include "DztFile.h"
#include "MainFrame.h"
#include "Settings.h"
#include "TestEnv.h"
#include "ImportTestUtil.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <sstream>
#include <sys/stat.h>

using namespace dlv;
using dlv::test::Messages;
using dlv::test::ReadBytes;
using dlv::test::TestPath;
using dlv::test::WriteBytes;

namespace {

// Settings shared by the tests that start the whole application. With installMessageSink off, the
// application leaves the message handling alone, and the tests read what the user was told through
// Messages().
CDelvora32App::Options TestOptions() {
    CDelvora32App::Options o;
    o.singleInstance = false;
    o.installMessageSink = false;
    return o;
}

// Answers the file dialogs that come while it lives, one text each in turn
// typed into the name box (a path, or several quoted paths), as a user
// would; an empty text cancels.
struct DialogAnswer {
    // One text makes a list of one, so a second file dialog finds no text left and is cancelled.
    explicit DialogAnswer(QString text) : DialogAnswer(QStringList{text}) {}
    explicit DialogAnswer(QStringList texts) {
        // An import command runs its dialog in a nested event loop, so trigger() does not return
        // until the dialog closes. A polling timer still fires inside that loop, so the object
        // must be alive before the command is triggered.
        timer.setInterval(20);
        // The lambda holds this. The connection ends with the sender, and the sender is a member,
        // so no tick can arrive after the object is gone.
        QObject::connect(&timer, &QTimer::timeout, [this, texts] {
            QWidget* modal = QApplication::activeModalWidget();
            auto* dlg = qobject_cast<QFileDialog*>(modal);
            // The dialog's own "file not found" before it had read the folder: closed, answered again.
            if (modal && !dlg && qobject_cast<QFileDialog*>(modal->parentWidget())) {
                // reject is called by name because the box is known here only as a QWidget. The
                // file dialog below it is still the current one, so shown does not rise and a
                // later tick types the same text again.
                QMetaObject::invokeMethod(modal, "reject");
                return;
            }
            if (!dlg || !dlg->isVisible())
                return;
            // A dialog can stay up for several ticks, so it is counted when its pointer first
            // differs from the last one seen. Without this check one slow dialog would use up the
            // texts meant for the next ones.
            if (dlg != current) {
                current = dlg;
                ++shown;
                if (dlg->fileMode() == QFileDialog::ExistingFiles)
                    multi = true;
            }
            // shown starts from 1 and the texts from 0. QStringList::value gives an empty string
            // past the end: with one text, a second dialog asks for value(1), gets nothing and is
            // rejected instead of hanging the test.
            const QString text = texts.value(shown - 1);
            if (text.isEmpty()) {
                dlg->reject();
                return;
            }
            // A folder question: the folder opened, then the button.
            if (dlg->fileMode() == QFileDialog::Directory) {
                dlg->setDirectory(text);
                QMetaObject::invokeMethod(dlg, "accept");
                return;
            }
            // fileNameEdit is the name box inside Qt's own file dialog. If it is not found, this
            // tick does nothing and the next one tries again.
            auto* edit = dlg->findChild<QLineEdit*>("fileNameEdit");
            if (!edit)
                return;
            edit->setText(text);
            QTest::keyClick(edit, Qt::Key_Return);
        });
        timer.start();
    }
    QTimer timer;
    // Kept for comparison and never dereferenced, so it may outlive the dialog it points to.
    QFileDialog* current = nullptr;
    int shown = 0;
    // Set once a dialog accepts several existing files, and not cleared by later dialogs.
    bool multi = false;
};

// Runs one import command from the menu to the finished document. Success is read from the growth
// of the document list, so a refusal or a cancel gives null. The pointer returned is borrowed: the
// application's document entry owns it, and it must not be used after the application is
// destroyed.
CDelvora32Doc* RunImport(CDelvora32App& app, unsigned id, const std::string& path) {
    const size_t before = app.Documents().size();
    DialogAnswer answer(QString::fromStdString(path));
    // The commands' state is refreshed before it is read. A disabled QAction ignores trigger(), so
    // the import would silently do nothing.
    app.MainFrame()->UpdateCommands();
    QAction* a = app.MainFrame()->Command(id);
    EXPECT_TRUE(a && a->isEnabled()) << id;
    if (a)
        a->trigger();
    // Tests of refused files expect a null result. Without this check they would also pass if the
    // command gave up before it had asked for a file.
    EXPECT_GT(answer.shown, 0) << "command " << id << " asks for its file";
    if (app.Documents().size() == before)
        return nullptr;
    return app.Documents().back()->doc.get();
}

// Writes the float's bytes as the host lays them. The four bytes at this offset must already exist
// in the string, as nothing here makes it longer.
void PutF32(std::string& b, size_t at, float v) { std::memcpy(&b[at], &v, 4); }

// A DT1 of n traces of pts 16-bit samples: sample k of trace t is t*100 - k;
// trace headers carry their number, position t*0.25 and a time window of 999.
std::string Dt1Bytes(int n, int pts) {
    // A record takes 128 + 2 * pts bytes: with 40 samples that is 208, so five traces make 1040
    // bytes. The tests that cut, patch or shear a file count on this length.
    std::string b;
    for (int t = 0; t < n; ++t) {
        std::string h(128, '\0');
        PutF32(h, 0, float(t + 1));
        PutF32(h, 4, float(t) * 0.25f);
        PutF32(h, 8, float(pts));
        PutF32(h, 20, 2);
        // This window disagrees on purpose with the 50 ns that Dt1Header writes, so a test of the
        // time range shows which of the two the import took.
        PutF32(h, 24, 999);
        b += h;
        for (int k = 0; k < pts; ++k) {
            // The values fall along a trace and rise by 100 between traces, so a shift by one
            // sample or one trace changes them. Trace 0 goes negative, which also tests the sign.
            const int16_t v = int16_t(t * 100 - k);
            // The low byte goes first, as the format lays it. Going through uint16_t keeps the
            // sign of a negative sample out of the shift.
            b.push_back(char(uint16_t(v) & 0xFF));
            b.push_back(char(uint16_t(v) >> 8));
        }
    }
    return b;
}

// The text header that goes beside a DT1. The two counts are parameters, so a test can make them
// disagree with the data; the start, the step and the antenna separation are in centimetres, which
// the import turns into millimetres.
std::string Dt1Header(int n, int pts) {
    return "1234\r\nData Collected with a test\r\n2021-07-30 \r\nNUMBER OF TRACES   = " + std::to_string(n) +
           " \r\nNUMBER OF PTS/TRC  = " + std::to_string(pts) +
           " \r\nTOTAL TIME WINDOW  = 50.000 \r\nSTARTING POSITION  = 1.5\r\nSTEP SIZE USED     = 25\r\n"
           "POSITION UNITS     = cm\r\nNOMINAL FREQUENCY  = 250.00 \r\nANTENNA SEPARATION = 38\r\n";
}

// $GPGGA with its checksum, taken at hhmmss (UTC).
std::string Gga(double lat, double lon, double height, const char* hhmmss = "101500.00") {
    char body[160];
    // NMEA gives degrees and minutes without a sign and puts the sign into the hemisphere letter.
    // For example 55.7510 becomes 5545.06000 with N, since 0.7510 * 60 = 45.06. Five decimals of a
    // minute resolve about 0.00000017 degree, which limits how closely a test can compare
    // positions.
    const double la = std::fabs(lat), lo = std::fabs(lon);
    std::snprintf(body, sizeof body, "GPGGA,%s,%02d%08.5f,%c,%03d%08.5f,%c,1,08,0.9,%.2f,M,0.0,M,,", hhmmss,
                  int(la), (la - int(la)) * 60, lat < 0 ? 'S' : 'N', int(lo), (lo - int(lo)) * 60, lon < 0 ? 'W' : 'E',
                  height);
    // The NMEA checksum is the XOR of the characters between the dollar sign and the asterisk,
    // written as two hex digits. The body is therefore built without both signs.
    unsigned sum = 0;
    for (const char* p = body; *p; ++p)
        sum ^= unsigned(static_cast<unsigned char>(*p));
    char out[200];
    std::snprintf(out, sizeof out, "$%s*%02X", body, sum);
    return out;
}

// The map window's track beside an import: one row a trace.
std::vector<std::string> TrackRows(const std::string& path) {
    std::istringstream lines(ReadBytes(path));
    // std::getline makes no extra row of the newline that ends the file, so the row count can be
    // compared with the trace count directly.
    std::vector<std::string> rows;
    for (std::string l; std::getline(lines, l);)
        rows.push_back(l);
    return rows;
}

// The seconds count from midnight UTC and may have a fraction: 10:15:01.25 is passed as 36901.25.
// They are rounded to the system clock's own unit, so binary fractions do not leave a tick of
// difference.
FileTime UtcFileTime(int y, unsigned m, unsigned d, double seconds) {
    using namespace std::chrono;
    const auto day = sys_days(year_month_day(year(y), month(m), std::chrono::day(d)));
    return ToFileTime(time_point_cast<system_clock::duration>(day) + round<system_clock::duration>(duration<double>(seconds)));
}

} // namespace

// The file takes the user's way through the menu and the dialog. The header fields are compared
// with known values, and the samples with a Python decoder that shares no code with the import, so
// a mistake in reading the layout cannot hide on both sides.
TEST(Dt1Import, TheSampleOpensThroughTheFileMenuAndEqualsAnIndependentDecoder) {
    const std::string samples = dlv::test::SamplesDir();
    if (samples.empty())
        GTEST_SKIP() << "../shared/samples is absent";
    const std::string path = samples + "/dt1/XLINE00.DT1";
    CDelvora32App app;
    ASSERT_TRUE(app.InitInstance({}, TestOptions()));
    CDelvora32Doc* doc = RunImport(app, 33301, path);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->m_nTraceCount, 164);
    EXPECT_EQ(doc->m_nSampleCount, 1900);
    const F4ProfileHeader& h = doc->m_profile.m_header;
    // The .HD's 760 ns (not the traces' 400) over 1900 samples, as the time range of the 2048 stored.
    EXPECT_EQ(doc->m_profile.m_nStride, 2048);
    // 760 * 2048 / 1900 = 819.2, and the field keeps whole nanoseconds. The sample interval stays
    // 0.4 ns although the stored trace is longer than the file's.
    EXPECT_EQ(h.nTimeRange, 819);
    EXPECT_EQ(h.nStepX, 100);
    EXPECT_EQ(h.nScanMode, 2);
    EXPECT_EQ(h.nAntennaBase, 750);
    EXPECT_EQ(h.llStartCoordinate, 600);
    EXPECT_STREQ(h.szAntenna, "100MHz");
    // Trace 50 at a step of 100 mm lies 5000 mm along the line. Positions count from zero, and the
    // start coordinate of 600 is held apart in the header.
    EXPECT_EQ(doc->m_profile.m_pTraceHeaders[50].nPosition, 5000);
    // The document already bears the .gpr2 name beside the source, so a save to this path does not
    // write over the maker's DT1.
    EXPECT_EQ(doc->GetPathName(), samples + "/dt1/XLINE00.gpr2");

    // The public layout, decoded apart: 128-byte header, then 1900 little-endian shorts.
    const std::string out = TestPath("dt1.raw");
    // The script gets a single argument, so the input and output paths travel in one string and
    // are split at the bar; neither path may contain that character. The sample count comes from
    // the first trace's header, and 128 + 2 * 1900 = 3928 bytes make a record.
    const std::string res = test::RunPython(
        "import struct,sys\n"
        "b=open(sys.argv[1].split('|')[0],'rb').read()\n"
        "n=int(struct.unpack_from('<f',b,8)[0]); rec=128+2*n\n"
        "o=open(sys.argv[1].split('|')[1],'wb')\n"
        "for t in range(len(b)//rec): o.write(struct.pack('<%df'%n,*struct.unpack_from('<%dh'%n,b,t*rec+128)))\n"
        "print(len(b)//rec, n)\n",
        path + "|" + out);
    // A missing interpreter is a failure here, not a skip, so the comparison cannot drop out of a
    // run unnoticed.
    if (res == "skip")
        FAIL() << "/usr/bin/python3 is missing (packages.txt installs it)";
    ASSERT_EQ(res, "164 1900\n");
    const std::string raw = ReadBytes(out);
    // The loop below copies from this buffer by computed offsets, so its size is settled first:
    // 164 * 1900 * 4 = 1246400 bytes.
    ASSERT_EQ(raw.size(), size_t(164) * 1900 * 4);
    int differ = 0;
    for (int t = 0; t < 164; ++t)
        for (int k = 0; k < 1900; ++k) {
            float v;
            std::memcpy(&v, raw.data() + (size_t(t) * 1900 + size_t(k)) * 4, 4);
            // Differences are counted and reported once, since a systematic error would otherwise
            // print up to 311600 failures. Exact comparison is right because a float holds each
            // 16-bit value without rounding.
            differ += doc->m_profile.GetSample(t, k) != v;
        }
    EXPECT_EQ(differ, 0);
}

TEST(Dt1Import, AHandBuiltLineWithItsGpsLogGetsUnitsPositionsAndATrack) {
    const std::string path = TestPath("line.DT1");
    std::string bytes = Dt1Bytes(5, 40);
    // A trace is 208 bytes here, so 1030 of 1040 bytes remain: four whole traces and a fifth that
    // lacks its last five samples. The .HD written next still promises five.
    bytes.resize(bytes.size() - 10); // the last trace cut short
    WriteBytes(path, bytes);
    WriteBytes(TestPath("line.HD"), Dt1Header(5, 40));
    // Fixes for traces 1 and 3 (numbered from 1), and a garbled line between.
    WriteBytes(TestPath("line.GPS"), "Trace #1 at position 0.000000\r\n" + Gga(55.75, 37.5, 150, "101500.00") +
                                         "\r\nTrace #2 at position 0.25\r\n$GPGGA,garbage*00\r\n"
                                         "Trace #3 at position 0.5\r\n" +
                                         Gga(55.7510, 37.5, 152, "101502.50") + "\r\n");
    CDelvora32App app;
    ASSERT_TRUE(app.InitInstance({}, TestOptions()));
    CDelvora32Doc* doc = RunImport(app, 33301, path);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->m_nTraceCount, 4) << "the complete traces only";
    EXPECT_TRUE(Messages().Contains("в заголовке 5 трасс, в файле полных только 4"));
    EXPECT_TRUE(Messages().Contains("line.GPS: пропущено непонятных строк: 1")) << "the garbled line is counted";
    const F4ProfileHeader& h = doc->m_profile.m_header;
    // 50 * 256 / 40 = 320. The 999 in the traces' own headers would have given a far larger range,
    // so this also shows that the .HD wins.
    EXPECT_EQ(h.nTimeRange, 50 * 256 / 40) << "50 ns over 40 samples, as the range of the 256 stored";
    EXPECT_EQ(h.nAntennaBase, 380) << "38 cm";
    // The header's 1.5 cm in millimetres.
    EXPECT_EQ(h.llStartCoordinate, 15);
    EXPECT_FLOAT_EQ(doc->m_profile.GetSample(3, 7), 293);
    ASSERT_TRUE(h.dwFlags & F4F_GEOREF);
    double lat = 0, lon = 0;
    // The document counts traces from 0 and the log from 1, so index 1 is the log's trace 2, whose
    // sentence is garbled. It gets the middle of 55.7500 and 55.7510.
    ASSERT_TRUE(doc->m_profile.GetTraceLatLon(1, &lat, &lon));
    EXPECT_NEAR(lat, 55.7505, 1e-6) << "halfway between the fixes of traces 1 and 3";
    EXPECT_NEAR(lon, 37.5, 1e-6);
    // Index 3 is the log's trace 4, which has no entry. It takes the last fix as it stands and is
    // not extrapolated.
    ASSERT_TRUE(doc->m_profile.GetTraceLatLon(3, &lat, &lon));
    EXPECT_NEAR(lat, 55.7510, 1e-6) << "held after the last fix";
    // The wheel's positions stay (0.25 cm a trace); the GPS gives coordinates and heights only.
    for (int t = 0; t < 4; ++t)
        EXPECT_EQ(doc->m_profile.m_pTraceHeaders[size_t(t)].nPosition, int(std::lround(t * 2.5))) << t;
    // The fixes are 150 m and 152 m high and the heights are stored in millimetres. Trace 2 is the
    // one that the second fix belongs to.
    EXPECT_EQ(doc->m_profile.m_pTraceHeaders[2].nHeight - doc->m_profile.m_pTraceHeaders[0].nHeight, 2000);
    // The map's track is named apart from the maker's line.GPS (one file on a case-insensitive disk).
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(TestPath("line.gps"))));
    const std::vector<std::string> track = TrackRows(TestPath("line.track.gps"));
    ASSERT_EQ(track.size(), 4u);
    // The first 23 characters are the date, a tab and the time to the millisecond. A GGA sentence
    // has no date, so the day can only come from the .HD.
    EXPECT_EQ(track[0].substr(0, 23), "2021:07:30\t10:15:00.000");
    // Times are interpolated as the coordinates are: halfway from 10:15:00 to 10:15:02.5 is
    // 10:15:01.25.
    EXPECT_EQ(track[1].substr(0, 23), "2021:07:30\t10:15:01.250");
    EXPECT_EQ(track[3].substr(0, 23), "2021:07:30\t10:15:02.500");
    // The trace header keeps the same interpolated moment as the track row, so the two cannot
    // drift apart unnoticed.
    EXPECT_EQ(Join(doc->m_profile.m_pTraceHeaders[1].ftTime), UtcFileTime(2021, 7, 30, 10 * 3600 + 15 * 60 + 1.25));
}

namespace {

// Writes a comment at byte 100 of the chosen trace's header. That leaves 28 bytes before the
// samples begin, and a longer text would overwrite them. pts must be the count the bytes were
// built with: with 8 samples, trace 3's comment lies at 3 * 144 + 100 = 532.
std::string WithComment(std::string dt1, int pts, int trace, const std::string& comment) {
    std::memcpy(&dt1[size_t(trace) * (128 + 2 * size_t(pts)) + 100], comment.data(), comment.size());
    return dt1;
}

// Unlike a GGA, this sentence gives the date, as day, month and year in two digits each, but no
// height. The hemisphere letters are fixed, so it suits northern and eastern positions only.
std::string Rmc(double lat, double lon, const char* hhmmss, const char* ddmmyy) {
    char body[160];
    std::snprintf(body, sizeof body, "GPRMC,%s,A,%02d%08.5f,N,%03d%08.5f,E,0.5,0.0,%s,,,A", hhmmss, int(lat),
                  (lat - int(lat)) * 60, int(lon), (lon - int(lon)) * 60, ddmmyy);
    unsigned sum = 0;
    for (const char* p = body; *p; ++p)
        sum ^= unsigned(static_cast<unsigned char>(*p));
    char out[200];
    std::snprintf(out, sizeof out, "$%s*%02X", body, sum);
    return out;
}

} // namespace

// A merged line: its log's trace numbers start again at the merge, the
// second part follows the first, and the user is told; the traces' comments
// become marks; the GGA of a trace is taken before its RMC, with the height;
// the .HD's date is month first.
TEST(Dt1Import, AMergedLineKeepsItsPartsInOrderWithMarksHeightsAndTheHdDate) {
    const int pts = 8;
    std::string dt1 = Dt1Bytes(6, pts);
    dt1 = WithComment(dt1, pts, 1, "F1");
    dt1 = WithComment(dt1, pts, 3, "Merge Point");
    WriteBytes(TestPath("merged.DT1"), dt1);
    std::string hd = Dt1Header(6, pts);
    // Both dates have ten characters. Read month first this is 6 October 2011, the same day as the
    // 061011 of the RMC sentences; read day first it would be 10 June.
    hd.replace(hd.find("2021-07-30"), 10, "10/06/2011");
    WriteBytes(TestPath("merged.HD"), hd);
    std::string gps;
    for (int part = 0; part < 2; ++part)
        for (int n = 1; n <= 3; ++n) {
            // n starts again at 1 in the second part while t runs on from 0 to 5. The clock,
            // latitude and height are built from t, so a trace that takes a fix from the wrong
            // part shows at once.
            const int t = part * 3 + n - 1;
            char clock[16];
            std::snprintf(clock, sizeof clock, "1200%02d.00", t);
            gps += "Trace #" + std::to_string(n) + " at position 0\r\n";
            // The RMC first, 0.01 degree off; the GGA holds the position and the height.
            gps += Rmc(10.0 + 0.01, 20.0, clock, "061011") + "\r\n";
            gps += Gga(10.0 + 0.0001 * t, 20.0, 100 + t, clock) + "\r\n";
        }
    WriteBytes(TestPath("merged.GPS"), gps);
    CDelvora32App app;
    ASSERT_TRUE(app.InitInstance({}, TestOptions()));
    Messages().Clear();
    CDelvora32Doc* doc = RunImport(app, 33301, TestPath("merged.DT1"));
    ASSERT_NE(doc, nullptr);
    CF4Profile& p = doc->m_profile;
    // Going from 3 back to 1 once counts as one restart. The message is how the user learns that
    // the log's numbers were not taken as they stand.
    EXPECT_TRUE(Messages().Contains("merged.GPS: номера трасс начинаются заново (1 раз)"));
    for (int t = 0; t < 6; ++t) {
        double lat = 0, lon = 0;
        ASSERT_TRUE(p.GetTraceLatLon(t, &lat, &lon));
        EXPECT_NEAR(lat, 10.0 + 0.0001 * t, 1e-7) << t << ": the GGA's fix, in the log's order";
        EXPECT_EQ(p.m_pTraceHeaders[size_t(t)].nHeight - p.m_pTraceHeaders[0].nHeight, 1000 * t) << t;
    }
    // The first trace's 100 m in millimetres. The RMC sentences have no height, so this value must
    // come from the GGA.
    EXPECT_EQ(p.m_header.dRefHeight, 100000) << "the GGA's height";
    // The comments, as marks on their traces.
    ASSERT_EQ(p.m_pMarks.size(), 2u);
    const F4TraceHeader& f1 = p.m_pTraceHeaders[1];
    const F4TraceHeader& merge = p.m_pTraceHeaders[3];
    // In this profile a marked trace has an id of 2 or more, while trace 0, which has no comment,
    // keeps 0. The ids are checked before they are used to look up the mark's text.
    ASSERT_GE(f1.nMarkId, 2u);
    ASSERT_GE(merge.nMarkId, 2u);
    EXPECT_EQ(FromAnsiField(p.m_pMarks[size_t(p.FindMark(f1.nMarkId))].szText, 40), "F1");
    EXPECT_EQ(FromAnsiField(p.m_pMarks[size_t(p.FindMark(merge.nMarkId))].szText, 40), "Merge Point");
    EXPECT_EQ(p.m_pTraceHeaders[0].nMarkId, 0u);
    // A GGA-only log of the same line: its times of day on 6 October, as the .HD writes it.
    std::string ggaOnly;
    for (int n = 1; n <= 6; ++n)
        ggaOnly += "Trace #" + std::to_string(n) + "\r\n" + Gga(10.0, 20.0 + 0.0001 * n, 5, "120000.00") + "\r\n";
    WriteBytes(TestPath("merged.GPS"), ggaOnly);
    // The track and any profile of the first import are removed, so the second run starts without
    // results of the same name beside the DT1.
    std::remove(TestPath("merged.track.gps").c_str());
    std::remove(TestPath("merged.gpr2").c_str());
    CDelvora32Doc* again = RunImport(app, 33301, TestPath("merged.DT1"));
    ASSERT_NE(again, nullptr);
    // The sentences of this log carry no date, so both the day and the month order are taken from
    // the .HD.
    EXPECT_EQ(Join(again->m_profile.m_pTraceHeaders[0].ftTime), UtcFileTime(2011, 10, 6, 12 * 3600));
    // Both imported documents are still open. Their modified flags are cleared so that closing the
    // application has no unsaved work to ask about.
    for (auto& e : app.Documents())
        e->doc->SetModifiedFlag(false);
}

// Damaged headers: a point count one too low against the traces' own
// headers is read by the traces and said; the messages name the file and the field.
TEST(Dt1Import, APointCountOneTooLowIsTakenFromTheTraceHeadersAndSaid) {
    // The traces hold 25 samples and the .HD says 24. Read by the .HD, a record would be 176 bytes
    // instead of 178, so trace 1 would start 2 bytes early and trace 3 already 6.
    WriteBytes(TestPath("sheared.DT1"), Dt1Bytes(4, 25));
    WriteBytes(TestPath("sheared.HD"), Dt1Header(4, 24));
    CDelvora32App app;
    ASSERT_TRUE(app.InitInstance({}, TestOptions()));
    Messages().Clear();
    CDelvora32Doc* doc = RunImport(app, 33301, TestPath("sheared.DT1"));
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->m_nSampleCount, 25);
    EXPECT_EQ(doc->m_nTraceCount, 4);
    // The last sample of the last trace. It has no place in a reading of 24 samples, and the error
    // in the trace starts would have added up most here.
    EXPECT_FLOAT_EQ(doc->m_profile.GetSample(3, 24), 300 - 24) << "no shear";
    EXPECT_TRUE(Messages().Contains("sheared.HD: NUMBER OF PTS/TRC = 24, а в заголовках трасс 25; взято 25"));
    doc->SetModifiedFlag(false);
}

namespace {

// The traces' own point counts zeroed.
std::string NoOwnCount(std::string dt1, int pts) {
    // Steps from record to record and clears the four bytes at offset 8 of each header. The bound
    // asks for a whole header, so a tail shorter than that is left alone. pts must match the data,
    // or the steps land inside samples.
    for (size_t at = 0; at + 128 <= dt1.size(); at += 128 + 2 * size_t(pts))
        std::memset(&dt1[at + 8], 0, 4);
    return dt1;
}

} // namespace

TEST(Dt1Import, BadFilesGiveNoDocumentAndAMessage) {
    struct Case {
        const char* name;
        std::string dt1, hd;
        const char* said;
    };
    // An empty header text means that no .HD is written. A count of 4000000000 lies beyond a
    // signed 32-bit integer and must be refused before any size is computed from it. The short
    // file has 140 of the 144 bytes of its single trace, and the empty one has no bytes at all.
    const Case cases[] = {
        {"nohd", Dt1Bytes(2, 8), "", "рядом нет читаемого заголовка .HD"},
        // Neither the .HD nor the traces' own headers give a count.
        {"nopoints", NoOwnCount(Dt1Bytes(2, 8), 8), "NUMBER OF TRACES = 2\r\nNUMBER OF PTS/TRC = 0\r\n",
         "(NUMBER OF PTS/TRC)"},
        {"huge", NoOwnCount(Dt1Bytes(2, 8), 8), "NUMBER OF PTS/TRC = 4000000000\r\n", "(NUMBER OF PTS/TRC)"},
        {"short", Dt1Bytes(1, 8).substr(0, 140), Dt1Header(1, 8), "в файле нет ни одной полной трассы"},
        {"empty", "", Dt1Header(1, 8), "в файле нет ни одной полной трассы"},
    };
    CDelvora32App app;
    ASSERT_TRUE(app.InitInstance({}, TestOptions()));
    for (const Case& c : cases) {
        // The extensions are in lower case here and in upper case in the tests above, so both
        // spellings of the pair have to be found.
        const std::string path = TestPath(std::string(c.name) + ".dt1");
        WriteBytes(path, c.dt1);
        if (!c.hd.empty())
            WriteBytes(TestPath(std::string(c.name) + ".hd"), c.hd);
        // Cleared for every case, so the count of exactly one message below belongs to this file
        // alone.
        Messages().Clear();
        EXPECT_EQ(RunImport(app, 33301, path), nullptr) << c.name;
        EXPECT_TRUE(Messages().Contains(c.said)) << c.name;
        // The path once, at the start.
        ASSERT_EQ(Messages().messages.size(), 1u) << c.name;
        const std::string& text = Messages().messages[0].text;
        // rfind with position 0 can match at the start alone, so this is a test for a prefix. The
        // next check searches from position 1, so a second mention of the path anywhere in the
        // text fails.
        EXPECT_EQ(text.rfind(path + ": ", 0), 0u) << text;
        EXPECT_EQ(text.find(path, 1), std::string::npos) << text;
    }
    EXPECT_EQ(app.Documents().size(), 0u);
}

TEST(MalaImport, TheSampleOpensThroughTheFileMenuAndEqualsAnIndependentDecoder) {
    const std::string samples = dlv::test::SamplesDir();
    if (samples.empty())
        GTEST_SKIP() << "../shared/samples is absent";
    const std::string path = samples + "/mala/ten_col_nogps.rd3";
    CDelvora32App app;
    ASSERT_TRUE(app.InitInstance({}, TestOptions()));
    CDelvora32Doc* doc = RunImport(app, 33302, path);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->m_nTraceCount, 10);
    EXPECT_EQ(doc->m_nSampleCount, 512);
    const F4ProfileHeader& h = doc->m_profile.m_header;
    EXPECT_EQ(h.nTimeRange, 422);
    EXPECT_STREQ(h.szAntenna, "500_shielded_egrip");
    EXPECT_EQ(h.nAntennaBase, 180);
    EXPECT_EQ(h.nScanMode, 1) << "DISTANCE FLAG 0: traces by time";
    EXPECT_FALSE(h.dwFlags & F4F_GEOREF);
    // The .rd3 is nothing but little-endian shorts, trace after trace without headers, so the
    // decoder needs no layout beyond the sample size.
    const std::string res = test::RunPython("import struct,sys\n"
                                            "b=open(sys.argv[1],'rb').read()\n"
                                            "print(' '.join(str(v) for v in struct.unpack('<%dh'%(len(b)//2),b)))\n",
                                            path);
    if (res == "skip")
        FAIL() << "/usr/bin/python3 is missing (packages.txt installs it)";
    std::istringstream in(res);
    int differ = 0, n = 0;
    // The printed numbers form one run, and the counter gives back the place: number 1000 is trace
    // 1, sample 488. The total is checked afterwards, since an empty output would also give no
    // differences.
    for (double v; in >> v; ++n)
        differ += doc->m_profile.GetSample(n / 512, n % 512) != float(v);
    EXPECT_EQ(n, 5120);
    EXPECT_EQ(differ, 0);
}

TEST(MalaImport, A32BitFileWithItsCorGetsTheWholeRangeAndTheTrack) {
    const int traces = 4, samples = 6;
    std::string rd7;
    for (int t = 0; t < traces; ++t)
        for (int k = 0; k < samples; ++k) {
            // The values are far beyond 16 bits and change sign from sample to sample, so a cut to
            // the low or high half shows. Trace 3, sample 1 is -400000 + 1 and trace 2, sample 4
            // is 300000 + 4.
            const int32_t v = (t + 1) * 100000 * (k % 2 ? -1 : 1) + k;
            char b[4];
            std::memcpy(b, &v, 4);
            rd7.append(b, 4);
        }
    WriteBytes(TestPath("deep.rd7"), rd7);
    WriteBytes(TestPath("deep.rad"), "SAMPLES:6\r\nFREQUENCY:1000.0\r\nDISTANCE FLAG:1\r\nDISTANCE INTERVAL:0.05\r\n"
                                     "LAST TRACE:4\r\nANTENNAS:250 MHz\r\n");
    // Southern and western hemispheres; trace 3 has no line, it lies between.
    WriteBytes(TestPath("deep.cor"), "1\t2020-02-03\t10:00:00\t33.5000\tS\t70.6000\tW\t500.0\tM\t1.1\n"
                                     "2\t2020-02-03\t10:00:01\t33.5001\tS\t70.6000\tW\t500.5\tM\t1.1\n"
                                     "4\t2020-02-03\t10:00:03\t33.5003\tS\t70.6000\tW\t501.5\tM\t1.1\n");
    CDelvora32App app;
    ASSERT_TRUE(app.InitInstance({}, TestOptions()));
    CDelvora32Doc* doc = RunImport(app, 33302, TestPath("deep.rd7"));
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->m_nTraceCount, 4);
    // 1000 MHz is one sample a nanosecond, so six samples last 6 ns. Stretched over the stored
    // length that is 6 * 256 / 6 = 256.
    EXPECT_EQ(doc->m_profile.m_header.nTimeRange, 256) << "6 samples at 1000 MHz without TIMEWINDOW, of the 256 stored";
    EXPECT_FLOAT_EQ(doc->m_profile.GetSample(3, 1), -399999);
    EXPECT_FLOAT_EQ(doc->m_profile.GetSample(2, 4), 300004);
    double lat = 0, lon = 0;
    ASSERT_TRUE(doc->m_profile.GetTraceLatLon(2, &lat, &lon));
    // South and west become negative. Index 2 is the file's trace 3, which has no line of its own,
    // so it lies halfway between 33.5001 and 33.5003.
    EXPECT_NEAR(lat, -33.5002, 1e-7);
    EXPECT_NEAR(lon, -70.6, 1e-7);
    EXPECT_EQ(doc->m_profile.m_pTraceHeaders[3].nHeight - doc->m_profile.m_pTraceHeaders[0].nHeight, 1500);
    // Three steps of 0.05 m are 150 mm. The GPS run over the same traces is 0.0003 degree of
    // latitude, about 33 m, so the two sources cannot be confused.
    EXPECT_EQ(doc->m_profile.m_pTraceHeaders[3].nPosition, 150) << "the file's 5 cm step, not the GPS run";
    const std::vector<std::string> track = TrackRows(TestPath("deep.gps"));
    // The track takes the plain .gps name here, because a .cor beside the data does not clash with
    // it as a maker's .GPS does.
    ASSERT_EQ(track.size(), 4u);
    EXPECT_EQ(track[2].substr(0, 23), "2020:02:03\t10:00:02.000") << "the .cor's times";
}

TEST(MalaImport, BadFilesGiveNoDocumentAndAMessage) {
    struct Case {
        const char* name;
        std::string data, rad;
        const char* said;
    };
    // The short file has 10 bytes where a trace of 8 samples needs 16. The garbled count must be
    // refused as a whole: taking the leading 5 of 5x2 would open the file with sheared traces.
    const Case cases[] = {
        {"norad", std::string(64, '\1'), "", "рядом нет читаемого заголовка .rad"},
        {"nosamples", std::string(64, '\1'), "LAST TRACE:2\n", "SAMPLES"},
        {"short", std::string(10, '\1'), "SAMPLES:8\nLAST TRACE:1\n", "в файле нет ни одной полной трассы"},
        {"garbled", std::string(64, '\1'), "SAMPLES:5x2\nLAST TRACE:2\n", "garbled.rad: SAMPLES = \"5x2\" — не целое число"},
    };
    CDelvora32App app;
    ASSERT_TRUE(app.InitInstance({}, TestOptions()));
    for (const Case& c : cases) {
        WriteBytes(TestPath(std::string(c.name) + ".rd3"), c.data);
        if (!c.rad.empty())
            WriteBytes(TestPath(std::string(c.name) + ".rad"), c.rad);
        Messages().Clear();
        EXPECT_EQ(RunImport(app, 33302, TestPath(std::string(c.name) + ".rd3")), nullptr) << c.name;
        EXPECT_TRUE(Messages().Contains(c.said)) << c.name;
    }
    // More traces counted than there are: the complete ones open, and the user is told.
    WriteBytes(TestPath("cut.rd3"), std::string(3 * 16 + 5, '\0'));
    // Eight samples are 16 bytes a trace, so the 53 bytes written above are three traces and 5
    // bytes left over, against the nine that the header promises.
    WriteBytes(TestPath("cut.rad"), "SAMPLES:8\nLAST TRACE:9\n");
    CDelvora32Doc* doc = RunImport(app, 33302, TestPath("cut.rd3"));
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->m_nTraceCount, 3);
    EXPECT_TRUE(Messages().Contains("в заголовке 9 трасс, в файле полных только 3"));
    doc->SetModifiedFlag(false);
}

// A .rad whose SAMPLES is one short of what the data and LAST TRACE give:
// the traces read whole, and the field is named. A .cor beside a line by
// time gives coordinates, not a distance axis; its garbage lines are counted.
TEST(MalaImport, ASamplesFieldOneShortIsReadByTheDataAndACorKeepsTheTimeAxis) {
    const int traces = 10, samples = 128;
    std::string rd3;
    for (int t = 0; t < traces; ++t)
        for (int k = 0; k < samples; ++k) {
            const int16_t v = int16_t(t * 100 + k);
            rd3.push_back(char(uint16_t(v) & 0xFF));
            rd3.push_back(char(uint16_t(v) >> 8));
        }
    WriteBytes(TestPath("walk.rd3"), rd3);
    // The data are 2560 bytes and LAST TRACE gives ten traces, which makes 256 bytes or 128
    // samples a trace. That contradicts the 127 written here, and the division without remainder
    // speaks for the data.
    WriteBytes(TestPath("walk.rad"), "SAMPLES:127\r\nFREQUENCY:1000\r\nDISTANCE FLAG:0\r\nLAST TRACE:10\r\n");
    std::string cor;
    for (int t = 1; t <= traces; ++t) {
        char line[160];
        // A receiver standing still: a few millimetres of jitter.
        std::snprintf(line, sizeof line, "%d\t2020-02-03\t10:00:%02d\t55.75%04d\tN\t37.5\tE\t150.0\tM\t1.1\n", t, t,
                      t % 2);
        cor += line;
    }
    // One line that cannot be parsed. It must be skipped and counted without costing the ten fixes
    // before it.
    cor += "junk line\n";
    WriteBytes(TestPath("walk.cor"), cor);
    CDelvora32App app;
    ASSERT_TRUE(app.InitInstance({}, TestOptions()));
    Messages().Clear();
    CDelvora32Doc* doc = RunImport(app, 33302, TestPath("walk.rd3"));
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->m_nSampleCount, 128);
    EXPECT_EQ(doc->m_nTraceCount, 10);
    // 9 * 100 + 127 = 1027, the last sample of the last trace. With 127 samples a trace the ninth
    // step would already be 18 bytes off.
    EXPECT_FLOAT_EQ(doc->m_profile.GetSample(9, 127), 1027) << "no shear";
    EXPECT_TRUE(Messages().Contains("walk.rad: SAMPLES = 127 не сходится с размером данных (2560 байт на 10 трасс); взято 128"));
    EXPECT_TRUE(Messages().Contains("walk.cor: пропущено непонятных строк: 1"));
    const CF4Profile& p = doc->m_profile;
    EXPECT_TRUE(p.m_header.dwFlags & F4F_GEOREF);
    EXPECT_EQ(p.m_header.nScanMode, 1) << "still by time";
    // The latitude alternates by 0.000001 degree from trace to trace. Summed up as a path, that
    // jitter would make a line that grows with time although the receiver stands still.
    for (int t = 0; t < traces; ++t)
        EXPECT_EQ(p.m_pTraceHeaders[size_t(t)].nPosition, 0) << t << ": the jitter is no distance";
    doc->SetModifiedFlag(false);
}

namespace {

// Lays out a .DZG log: a $GSSIS line with the scan number, the sentence that belongs to it, and an
// empty line. The last field of $GSSIS is the same in each entry, so the times that the tests
// expect have to come from the sentences.
std::string Dzg(const std::vector<std::pair<int, std::string>>& rows) {
    std::string out;
    for (const auto& [scan, sentence] : rows)
        out += "$GSSIS," + std::to_string(scan) + ",1565099402.58\r\n" + sentence + "\r\n\r\n";
    return out;
}

} // namespace

TEST(DzgImport, TheFixesBesideADztBecomeTheTracesCoordinatesAndPausesHoldTheirEnds) {
    WriteBytes(TestPath("walk.dzt"), test::DztBytes(1, 16, 8, 10, 0));
    // Scans 0, 4 (paused: three fixes, the middle one dropped), 9; an RMC-only scan 2.
    WriteBytes(TestPath("walk.DZG"),
               Dzg({{0, Gga(60.0, 30.0, 10)},
                    {2, "$GPRMC,101501.00,A,6000.00300,N,03000.00000,E,0.5,0.0,010120,,,A"},
                    {4, Gga(60.0001, 30.0, 10)},
                    {4, Gga(60.0005, 30.1, 10)},
                    {4, Gga(60.0002, 30.0, 10)},
                    {9, Gga(60.0007, 30.0, 10)},
                    {9, "$GPGGA,garbled*00"}}));
    CDelvora32App app;
    ASSERT_TRUE(app.InitInstance({}, TestOptions()));
    Messages().Clear();
    CDelvora32Doc* doc = RunImport(app, 33121, TestPath("walk.dzt"));
    EXPECT_TRUE(Messages().Contains("walk.DZG: пропущено непонятных строк: 1")) << "the garbled line is counted";
    ASSERT_NE(doc, nullptr);
    CF4Profile& p = doc->m_profile;
    ASSERT_TRUE(p.m_header.dwFlags & F4F_GEOREF);
    // Traces 0 to 4 head for the first fix of the pause, 60.0001, in steps of 0.000025. Trace 4
    // itself holds the last fix, 60.0002, and from there the steps are 0.0001 up to 60.0007. The
    // RMC at scan 2 reads 60 degrees 0.003 minutes, which is 60.00005 and lies on the same line.
    const double want[10] = {60.0,    60.000025, 60.00005, 60.000075, 60.0002,
                             60.0003, 60.0004,   60.0005,  60.0006,   60.0007};
    for (int t = 0; t < 10; ++t) {
        double lat = 0, lon = 0;
        ASSERT_TRUE(p.GetTraceLatLon(t, &lat, &lon));
        EXPECT_NEAR(lat, want[t], 2e-7) << t;
        EXPECT_NEAR(lon, 30.0, 1e-7) << t << ": the pause's middle fix is dropped";
    }
    // The positions have to grow along the walk, so the fixes give this profile its distance axis
    // as well as its coordinates.
    EXPECT_GT(p.m_pTraceHeaders[9].nPosition, p.m_pTraceHeaders[5].nPosition);
    // The map window's track beside it: one point a trace, in order.
    const std::string track = ReadBytes(TestPath("walk.gps"));
    std::istringstream lines(track);
    std::vector<std::string> rows;
    for (std::string l; std::getline(lines, l);)
        rows.push_back(l);
    ASSERT_EQ(rows.size(), 10u) << track;
    // The RMC fix has no height, so the track has none.
    EXPECT_NE(rows[9].find("60.00070000\tN\t30.00000000\tE\t0.00"), std::string::npos) << rows[9];
}

// A receiver that never had a solution logs quality 0 throughout: the user
// is told so, not "no fix".
TEST(DzgImport, ALogOfQualityZeroOnlyIsRefusedSayingSo) {
    WriteBytes(TestPath("nofix.dzt"), test::DztBytes(1, 16, 8, 10, 0));
    std::string zero = Gga(60.0, 30.0, 10);
    // The quality field goes from 1 to 0. The pattern takes in the satellite count after it, so
    // that no other 1 in the sentence can match.
    zero.replace(zero.find(",1,08,"), 6, ",0,08,");
    // The changed sentence needs a new checksum. With the old one it would be dropped as garbled,
    // and the test would see the message for broken lines instead of the one for quality 0.
    unsigned sum = 0;
    for (size_t i = 1; i < zero.find('*'); ++i)
        sum ^= static_cast<unsigned char>(zero[i]);
    char tail[4];
    std::snprintf(tail, sizeof tail, "%02X", sum);
    zero.replace(zero.find('*') + 1, 2, tail);
    WriteBytes(TestPath("nofix.DZG"), Dzg({{0, zero}, {4, zero}, {9, zero}}));
    CDelvora32App app;
    ASSERT_TRUE(app.InitInstance({}, TestOptions()));
    Messages().Clear();
    CDelvora32Doc* doc = RunImport(app, 33121, TestPath("nofix.dzt"));
    ASSERT_NE(doc, nullptr) << "the traces open without coordinates";
    EXPECT_FALSE(doc->m_profile.m_header.dwFlags & F4F_GEOREF);
    EXPECT_TRUE(Messages().Contains("nofix.DZG: ни одна из 3 GPS-засечек не имеет решения (качество 0)"));
    doc->SetModifiedFlag(false);
}

TEST(DzgImport, TheTrackTakesTheLogsTimesOnTheReceiversOrElseTheSurveysDateAcrossMidnight) {
    // The radar's clock says 6 August 2019 at noon.
    std::string dzt = test::DztBytes(1, 16, 8, 10, 0);
    const uint32_t created = DztPackDate(UtcFileTime(2019, 8, 6, 12 * 3600));
    // The radar's creation date is packed as the DZT stores it and written over the fixture's
    // header. It is the fallback for logs whose sentences give a time of day without a date.
    std::memcpy(&dzt[dzt::kCreated], &created, 4);
    struct Case {
        const char* name;
        std::string log;
        const char* rows[3]; // traces 0, 4, 9
    };
    // In the first log 4.5 seconds pass over nine scans, half a second each, so trace 4 falls
    // exactly on midnight and must already carry the next day. In the second the RMC says 7 August
    // against the radar's 6 August, and trace 4 lies four fifths of the way from 10:15:00 to
    // 10:15:05.
    const Case cases[] = {
        {"night", Dzg({{0, Gga(60.0, 30.0, 10, "235958.00")}, {9, Gga(60.0009, 30.0, 10, "000002.50")}}),
         {"2019:08:06\t23:59:58.000", "2019:08:07\t00:00:00.000", "2019:08:07\t00:00:02.500"}},
        // The receiver's date holds over the radar's, also for the scans before it.
        {"rmc",
         Dzg({{0, Gga(60.0, 30.0, 10, "101500.00")},
              {5, "$GPRMC,101505.00,A,6000.00300,N,03000.00000,E,0.5,0.0,070819,,,A"},
              {9, Gga(60.0009, 30.0, 10, "101509.00")}}),
         {"2019:08:07\t10:15:00.000", "2019:08:07\t10:15:04.000", "2019:08:07\t10:15:09.000"}},
    };
    CDelvora32App app;
    ASSERT_TRUE(app.InitInstance({}, TestOptions()));
    for (const Case& c : cases) {
        WriteBytes(TestPath(std::string(c.name) + ".dzt"), dzt);
        WriteBytes(TestPath(std::string(c.name) + ".DZG"), c.log);
        ASSERT_NE(RunImport(app, 33121, TestPath(std::string(c.name) + ".dzt")), nullptr) << c.name;
        const std::vector<std::string> rows = TrackRows(TestPath(std::string(c.name) + ".gps"));
        ASSERT_EQ(rows.size(), 10u) << c.name;
        // The date takes ten characters and the first tab is at index 10, so a search from 11
        // finds the tab after the time. The cut leaves the date and the time whatever the number
        // of decimals.
        EXPECT_EQ(rows[0].substr(0, rows[0].find('\t', 11)), c.rows[0]) << c.name;
        EXPECT_EQ(rows[4].substr(0, rows[4].find('\t', 11)), c.rows[1]) << c.name;
        EXPECT_EQ(rows[9].substr(0, rows[9].find('\t', 11)), c.rows[2]) << c.name;
    }
}

// Imports a file of each kind, exports it as SEG-Y through the menu and reads it back with segyio.
// The file is opened without any relaxing option, so it has to meet the library's default demands.
// The sample values are then compared exactly with the profile in memory.
TEST(SegyStandardExport, EveryImportedKindIsReadBySegyioWithItsDefaultsAndEqualsTheProfile) {
    const std::string samples = dlv::test::SamplesDir();
    if (samples.empty())
        GTEST_SKIP() << "../shared/samples is absent";
    WriteBytes(TestPath("walk.dzt"), test::DztBytes(1, 16, 16, 6, 0));
    WriteBytes(TestPath("walk.dzg"), Dzg({{0, Gga(60.0, 30.0, 10)}, {5, Gga(60.001, 30.002, 12)}}));
    struct Case {
        unsigned id;
        std::string path;
    };
    const Case cases[] = {{33301, samples + "/dt1/XLINE00.DT1"},
                          {33302, samples + "/mala/ten_col_nogps.rd3"},
                          {33121, TestPath("walk.dzt")}};
    CDelvora32App app;
    ASSERT_TRUE(app.InitInstance({}, TestOptions()));
    for (const Case& c : cases) {
        CDelvora32Doc* doc = RunImport(app, c.id, c.path);
        ASSERT_NE(doc, nullptr) << c.path;
        const std::string out = TestPath("out" + std::to_string(c.id) + ".sgy");
        {
            // The block ends this object before the next import. Two of them alive at once would
            // both type into the same dialog.
            DialogAnswer answer(QString::fromStdString(out));
            app.MainFrame()->UpdateCommands();
            QAction* a = app.MainFrame()->Command(33304);
            ASSERT_TRUE(a && a->isEnabled());
            a->trigger();
            ASSERT_GT(answer.shown, 0);
        }
        // The script prints eight numbers on the first line, taken from the binary header and the
        // last trace's header, then 40 characters of the text header, then one line of samples a
        // trace. repr gives enough digits to read back the same value, so the samples can be
        // compared without a tolerance.
        const std::string res = test::RunPython(
            "import segyio,sys\n"
            "with segyio.open(sys.argv[1]) as f:\n"
            "    h=f.header[len(f.trace)-1]\n"
            "    print(len(f.trace), len(f.samples), f.bin[segyio.BinField.Interval], f.bin[segyio.BinField.Format],\n"
            "          h[segyio.TraceField.SourceGroupScalar], h[segyio.TraceField.SourceX], "
            "h[segyio.TraceField.SourceY], h[segyio.TraceField.CoordinateUnits])\n"
            "    print(bytes(f.text[0]).decode('ascii')[:40])\n"
            "    for t in range(len(f.trace)): print(' '.join(repr(float(v)) for v in f.trace[t]))\n",
            out);
        if (res == "skip")
            FAIL() << "/usr/bin/python3 with segyio is missing (packages.txt installs it)";
        std::istringstream in(res);
        int traces = 0, n = 0, interval = 0, format = 0, scalar = 0, units = 0;
        long x = 0, y = 0;
        in >> traces >> n >> interval >> format >> scalar >> x >> y >> units;
        ASSERT_FALSE(in.fail()) << res.substr(0, 2000);
        CF4Profile& p = doc->m_profile;
        EXPECT_EQ(traces, doc->m_nTraceCount) << c.path;
        EXPECT_EQ(n, doc->m_nSampleCount);
        // Format code 5 is the 4-byte IEEE float in the SEG-Y standard, so the samples pass
        // through without rounding.
        EXPECT_EQ(format, 5);
        // The time range spans the stored trace length.
        EXPECT_EQ(interval, int(std::lround(1000.0 * p.m_header.nTimeRange / p.m_nStride))) << "picoseconds";
        std::string text;
        // std::ws eats the line end left behind by the numbers. Without it getline would return an
        // empty line.
        std::getline(in >> std::ws, text);
        EXPECT_EQ(text.substr(0, 16), "C 1 GPR PROFILE ") << text;
        if (p.m_header.dwFlags & F4F_GEOREF) {
            double lat = 0, lon = 0;
            p.GetTraceLatLon(traces - 1, &lat, &lon);
            EXPECT_EQ(units, 2);
            // Unit 2 means seconds of arc and a scalar of -100 means divide by 100, so dividing by
            // 3600 as well gives degrees. A longitude of 30.002 is stored as 10800720.
            EXPECT_EQ(scalar, -100);
            EXPECT_NEAR(x / 100.0 / 3600, lon, 1e-6);
            EXPECT_NEAR(y / 100.0 / 3600, lat, 1e-6);
        } else {
            // Without coordinates the position along the line goes into SourceX. It is in
            // millimetres, and the scalar of -1000 makes metres of it for the reader.
            EXPECT_EQ(scalar, -1000);
            EXPECT_EQ(x, p.m_pTraceHeaders[size_t(traces - 1)].nPosition);
        }
        int differ = 0, count = 0;
        for (int t = 0; t < traces; ++t)
            for (int k = 0; k < n; ++k, ++count) {
                double v = 0;
                in >> v;
                differ += float(v) != p.GetSample(t, k);
            }
        // Checked after the loop: a stream that ran dry leaves the values at 0, and a profile with
        // zero samples could then seem to agree.
        EXPECT_FALSE(in.fail()) << res.substr(0, 600);
        EXPECT_EQ(differ, 0) << c.path << " of " << count;
    }
}

TEST(BatchImport, TenFilesChosenAtOnceBecomeProfilesAndTheBadOneIsNamed) {
    QString typed;
    for (int i = 0; i < 10; ++i) {
        const std::string path = TestPath("line" + std::to_string(i) + ".dzt");
        // The eighth is not a DZT at all.
        WriteBytes(path, i == 7 ? std::string("not a radar file") : test::DztBytes(1, 16, 8, 5 + size_t(i), 10));
        // Several names go into the one name box, each in quotes and separated by spaces, as a
        // file dialog writes a multiple choice itself.
        typed += "\"" + QString::fromStdString(path) + "\" ";
    }
    CDelvora32App app;
    ASSERT_TRUE(app.InitInstance({}, TestOptions()));
    app.MainFrame()->UpdateCommands();
    QAction* dzt = app.MainFrame()->Command(33121);
    ASSERT_NE(dzt, nullptr);
    {
        DialogAnswer answer(typed.trimmed());
        dzt->trigger();
        EXPECT_EQ(answer.shown, 1);
        EXPECT_TRUE(answer.multi) << "the import's dialog takes several files";
    }
    // The single imports above open a document each. A batch writes its .gpr2 files beside the
    // sources, and the result is therefore checked from the disk.
    EXPECT_EQ(app.Documents().size(), 0u) << "a batch opens no windows";
    for (int i = 0; i < 10; ++i) {
        const std::string out = TestPath("line" + std::to_string(i) + ".gpr2");
        if (i == 7) {
            EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(out)));
            continue;
        }
        CF4Profile back(false);
        ASSERT_TRUE(back.LoadFile(out)) << out;
        EXPECT_EQ(back.m_header.nTraces, 5 + i);
        // The fixture's value is 7 times the scan plus 3 times the sample, here 37. Trace 4 exists
        // in all nine files, since the shortest has five scans.
        EXPECT_FLOAT_EQ(back.GetSample(4, 3), 4 * 7 + 3 * 3);
    }
    // The summaries are counted, since checks inside the loop would pass unnoticed if no message
    // matched.
    int summaries = 0;
    for (const auto& m : Messages().messages)
        if (m.text.find("Импортировано файлов: 9 из 10.") != std::string::npos) {
            ++summaries;
            EXPECT_NE(m.text.find("line7.dzt: "), std::string::npos) << m.text;
            EXPECT_EQ(m.text.find("line3.dzt"), std::string::npos) << m.text;
        }
    EXPECT_EQ(summaries, 1);
    EXPECT_FALSE(Messages().Contains("NChanals=")) << "the files' own notes are not shown in a batch";

    // A half-cut file opens, and the summary says what it was told.
    {
        const std::string a = TestPath("whole.DT1"), b = TestPath("half.DT1");
        WriteBytes(a, Dt1Bytes(3, 8));
        WriteBytes(TestPath("whole.HD"), Dt1Header(3, 8));
        const std::string cut = Dt1Bytes(3, 8);
        // A record is 144 bytes, so 427 of the 432 remain: two whole traces and one that lacks its
        // end. The .HD still counts three.
        WriteBytes(b, cut.substr(0, cut.size() - 5));
        WriteBytes(TestPath("half.HD"), Dt1Header(3, 8));
        Messages().Clear();
        DialogAnswer answer("\"" + QString::fromStdString(a) + "\" \"" + QString::fromStdString(b) + "\"");
        app.MainFrame()->UpdateCommands();
        app.MainFrame()->Command(33301)->trigger();
        bool said = false;
        for (const auto& m : Messages().messages)
            if (m.text.find("Импортировано файлов: 2 из 2.") != std::string::npos) {
                said = true;
                EXPECT_NE(m.text.find("Импортированы с предупреждениями: 1"), std::string::npos) << m.text;
                EXPECT_NE(m.text.find("half.DT1: в заголовке 3 трасс, в файле полных только 2"), std::string::npos)
                    << m.text;
                EXPECT_EQ(m.text.find("whole.DT1"), std::string::npos) << m.text;
            }
        EXPECT_TRUE(said);
    }

    // Into a chosen folder, where a profile of the same name is not written over.
    const std::string sub = TestPath("out");
    ASSERT_EQ(::mkdir(sub.c_str(), 0700), 0);
    // This is not a readable profile, just a known content under the name that line1.dzt would
    // produce. If it still reads the same at the end, the import has not touched it.
    WriteBytes(sub + "/line1.gpr2", "keep");
    Messages().Clear();
    // The message box of this run is answered with No. The batch then asks for a folder, which is
    // the second dialog that DialogAnswer counts.
    Messages().answers = {MsgAnswer::No};
    {
        DialogAnswer answer(QStringList{"\"" + QString::fromStdString(TestPath("line0.dzt")) + "\" \"" +
                                            QString::fromStdString(TestPath("line1.dzt")) + "\"",
                                        QString::fromStdString(sub)});
        dzt->trigger();
        EXPECT_EQ(answer.shown, 2) << "the files, then the folder";
    }
    CF4Profile back(false);
    EXPECT_TRUE(back.LoadFile(sub + "/line0.gpr2"));
    EXPECT_EQ(ReadBytes(sub + "/line1.gpr2"), "keep");
    EXPECT_TRUE(Messages().Contains("Импортировано файлов: 1 из 2 в " + sub));
    EXPECT_TRUE(Messages().Contains("line1.dzt: уже есть"));
}

namespace {

// Answers the list questions that come in turn, one item each (empty or
// none left: cancel), and keeps what each offered.
struct ChoiceAnswer {
    explicit ChoiceAnswer(QString item) : ChoiceAnswer(QStringList{item}) {}
    explicit ChoiceAnswer(QStringList items) {
        timer.setInterval(20);
        QObject::connect(&timer, &QTimer::timeout, [this, items] {
            // Only a QInputDialog is touched here, and DialogAnswer types only into file dialogs.
            // Both timers can therefore run during one import without taking each other's
            // questions.
            auto* dlg = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
            if (!dlg || !dlg->isVisible())
                return;
            // No pointer to the last dialog is needed: a tick that gets this far either accepts or
            // rejects, so the dialog closes and is not counted twice.
            const QString item = items.value(shown++);
            // Read before the answer, while the dialog still has its items. offered keeps the
            // latest list, everOffered all of them in order.
            offered = dlg->comboBoxItems();
            everOffered.push_back(offered);
            if (item.isEmpty()) {
                dlg->reject();
                return;
            }
            dlg->setTextValue(item);
            dlg->accept();
        });
        timer.start();
    }
    QTimer timer;
    int shown = 0;
    QStringList offered;
    std::vector<QStringList> everOffered;
};

// Writes an HDF5 file at path with h5py: body runs with the file open as f.
// "ok\n" when written, "skip" without python3 and h5py.
std::string WriteHdf5(const std::string& path, const std::string& body) {
    // The body is pasted into the with block, so its lines need four spaces at the start and a
    // line end. The ok is printed after the block, when the file is closed, and an exception on
    // the way prevents it.
    return test::RunPython("import h5py,numpy,sys\nwith h5py.File(sys.argv[1],'w') as f:\n" + body + "print('ok')\n", path);
}

} // namespace

// gprMax writes its B-scans as .out, other tools the same HDF5 as .h5: the
// import's dialog lists both.
TEST(GprMaxImport, TheFileDialogListsOutAndH5Files) {
    CDelvora32App app;
    ASSERT_TRUE(app.InitInstance({}, TestOptions()));
    QStringList filters;
    QTimer timer;
    timer.setInterval(20);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        auto* dlg = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dlg || !dlg->isVisible())
            return;
        // The list is copied while the dialog is up, then the dialog is cancelled. The emptiness
        // check below also catches a dialog that never came.
        filters = dlg->nameFilters();
        dlg->reject();
    });
    timer.start();
    app.MainFrame()->UpdateCommands();
    app.MainFrame()->Command(33303)->trigger();
    ASSERT_FALSE(filters.isEmpty());
    EXPECT_TRUE(filters[0].contains("*.out") && filters[0].contains("*.h5")) << filters[0].toStdString();
}

TEST(GprMaxImport, AMergedBScanOpensWithItsTimeStepAndTheChosenField) {
    const std::string path = TestPath("cylinder_merged.out");
    // 300 iterations of 3 model runs; each component holds its own values.
    const std::string made =
        WriteHdf5(path, "    f.attrs['gprMax']='3.1.5'; f.attrs['dt']=1.1794979336376e-11; f.attrs['Iterations']=300\n"
                        "    g=f.create_group('rxs/rx1')\n"
                        "    for i,c in enumerate(['Ex','Ey','Ez','Hx','Hy','Hz']):\n"
                        "        a=numpy.fromfunction(lambda k,t: (i+1)*1000+k*3+t*0.5, (300,3))\n"
                        "        g.create_dataset(c, data=a.astype('float64' if c=='Ez' else 'float32'))\n");
    if (made == "skip")
        FAIL() << "/usr/bin/python3 with h5py is missing (packages.txt installs it)";
    ASSERT_EQ(made, "ok\n");
    CDelvora32App app;
    ASSERT_TRUE(app.InitInstance({}, TestOptions()));
    CDelvora32Doc* doc = nullptr;
    {
        // The list question comes after the file dialog, so the answer must already be waiting
        // when RunImport starts.
        ChoiceAnswer choice("Ez");
        doc = RunImport(app, 33303, path);
        EXPECT_EQ(choice.shown, 1);
        EXPECT_EQ(choice.offered.value(0), "Ez") << "the usual component comes first";
        EXPECT_EQ(choice.offered.size(), 6);
    }
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->m_nTraceCount, 3);
    EXPECT_EQ(doc->m_nSampleCount, 300);
    // 3.54 * 512 / 300 = 6.04, kept as whole nanoseconds.
    EXPECT_EQ(doc->m_profile.m_header.nTimeRange, 6) << "300 x 11.8 ps = 3.54 ns, as the range of the 512 stored";
    // Ez is the third component, so its values start at 3000; sample 100 of run 2 adds 300 and 1.
    // This component is written as float64 and the others as float32, and both widths are read in
    // this test.
    EXPECT_FLOAT_EQ(doc->m_profile.GetSample(2, 100), 3000 + 300 + 1);
    {
        ChoiceAnswer choice("Hy");
        doc = RunImport(app, 33303, path);
    }
    ASSERT_NE(doc, nullptr);
    EXPECT_FLOAT_EQ(doc->m_profile.GetSample(1, 7), 5000 + 21 + 0.5f);
    {
        ChoiceAnswer choice("");
        EXPECT_EQ(RunImport(app, 33303, path), nullptr) << "cancelled at the choice";
    }

    // Not HDF5, and HDF5 without the time step.
    WriteBytes(TestPath("plain.out"), "gprMax text output\n");
    test::RunPython("import h5py,sys\n"
                    "with h5py.File(sys.argv[1],'w') as f: f.create_dataset('rxs/rx1/Ez', data=[1.0,2.0])\n",
                    TestPath("nodt.out"));
    Messages().Clear();
    // No ChoiceAnswer is alive here, so the refusal has to come before any list question; one that
    // did appear would wait unanswered.
    EXPECT_EQ(RunImport(app, 33303, TestPath("plain.out")), nullptr);
    EXPECT_TRUE(Messages().Contains("это не файл HDF5"));
    EXPECT_EQ(RunImport(app, 33303, TestPath("nodt.out")), nullptr);
    EXPECT_TRUE(Messages().Contains("нет шага по времени dt"));
    // The two documents are the Ez and the Hy import. The cancelled choice and the two refused
    // files have added none.
    EXPECT_EQ(app.Documents().size(), 2u);
}

TEST(GprMaxImport, AnotherReceiverIsChosenAsTheFieldIs) {
    const std::string path = TestPath("three_rx.out");
    // Receiver n's Ez holds n everywhere, rx2's Hx 200.
    const std::string made = WriteHdf5(path, "    f.attrs['dt']=1e-11\n"
                                             "    for rx,n in (('rx10',10),('rx2',2),('rx1',1)):\n"
                                             "        f.create_dataset('rxs/'+rx+'/Ez', data=numpy.full((50,2), n, 'float32'))\n"
                                             "    f.create_dataset('rxs/rx2/Hx', data=numpy.full((50,2), 200, 'float32'))\n"
                                             "    f.create_group('rxs/rx3')\n");
    if (made == "skip")
        FAIL() << "/usr/bin/python3 with h5py is missing (packages.txt installs it)";
    ASSERT_EQ(made, "ok\n");
    CDelvora32App app;
    ASSERT_TRUE(app.InitInstance({}, TestOptions()));
    struct Case {
        QStringList answers;
        std::vector<QStringList> offered;
        float sample;
        const char* antenna;
    };
    // The receivers are written as rx10, rx2, rx1 and must be offered by number, where a sort by
    // text would put rx10 before rx2. rx2 has two fields and leads to a second question; the
    // others have one, which is taken without asking. The first receiver is not named in the
    // antenna text.
    const Case cases[] = {
        {{"rx2", "Hx"}, {{"rx1", "rx2", "rx10"}, {"Ez", "Hx"}}, 200, "gprMax rx2 Hx"},
        {{"rx10"}, {{"rx1", "rx2", "rx10"}}, 10, "gprMax rx10 Ez"},
        {{"rx1"}, {{"rx1", "rx2", "rx10"}}, 1, "gprMax Ez"},
    };
    for (const Case& c : cases) {
        CDelvora32Doc* doc = nullptr;
        {
            ChoiceAnswer choice(c.answers);
            doc = RunImport(app, 33303, path);
            EXPECT_EQ(choice.everOffered, c.offered) << c.antenna << ": an empty receiver is not offered";
        }
        ASSERT_NE(doc, nullptr) << c.antenna;
        EXPECT_EQ(doc->m_nTraceCount, 2);
        EXPECT_FLOAT_EQ(doc->m_profile.GetSample(1, 30), c.sample) << c.antenna;
        EXPECT_STREQ(doc->m_profile.m_header.szAntenna, c.antenna);
    }
    ChoiceAnswer cancel(QStringList{""});
    EXPECT_EQ(RunImport(app, 33303, path), nullptr) << "cancelled at the receiver";
    // Cancelling at the receiver ends the import, with no question about the field after it.
    EXPECT_EQ(cancel.shown, 1);
}

TEST(GprMaxImport, AFileThatBreaksTheHdf5LibraryIsRefusedAndTheProgramGoesOn) {
    // libhdf5 reads past its buffer on this one (found by the fuzz run; an ASan build shows it).
    const std::string kept =
        std::string(DLV_SOURCE_DIR) + "/fuzz/regress/gprmax/crash-4e17c2d4fa99f0cb941a8547dcd69e44885fc97c";
    const std::string path = TestPath("damaged.out");
    WriteBytes(path, ReadBytes(kept));
    // Shows that the kept file was found and copied. An empty copy would be refused as well, and
    // the test would pass without having tried the damaged one.
    ASSERT_GT(ReadBytes(path).size(), 1000u);
    CDelvora32App app;
    ASSERT_TRUE(app.InitInstance({}, TestOptions()));
    EXPECT_EQ(RunImport(app, 33303, path), nullptr);
    EXPECT_TRUE(Messages().Contains(path + ": ")) << "the refusal names the file";
    EXPECT_EQ(app.Documents().size(), 0u);
    // The program still reads a sound file.
    const std::string made =
        WriteHdf5(TestPath("sound.out"), "    f.attrs['dt']=1e-11; f.create_dataset('rxs/rx1/Ez', data=[1.0,2.0])\n");
    if (made == "skip")
        FAIL() << "/usr/bin/python3 with h5py is missing (packages.txt installs it)";
    // The same running application is used, so this shows that the refused file left the reader in
    // working order. The dataset has one dimension and opens as a single trace of two samples.
    CDelvora32Doc* doc = RunImport(app, 33303, TestPath("sound.out"));
    ASSERT_NE(doc, nullptr);
    EXPECT_FLOAT_EQ(doc->m_profile.GetSample(0, 1), 2);
}

TEST(BlockImport, TheBlocksPickerTakesOtherFormatsThroughTheBatchImport) {
    // Three DZT lines, the middle one made into a profile before (and changed since: it is taken as it is).
    QString typed;
    for (int i = 0; i < 3; ++i) {
        const std::string path = TestPath("grid" + std::to_string(i) + ".dzt");
        WriteBytes(path, test::DztBytes(1, 16, 8, 12, 10));
        typed += "\"" + QString::fromStdString(path) + "\" ";
    }
    WriteBytes(TestPath("notes.xyz"), "field notes");
    // The last name has an extension that no import knows. It must be reported without stopping
    // the three lines before it.
    typed += "\"" + QString::fromStdString(TestPath("notes.xyz")) + "\"";
    CDelvora32App app;
    ASSERT_TRUE(app.InitInstance({}, TestOptions()));
    {
        CF4Profile before(false);
        ASSERT_TRUE(before.AllocTraces(12, 8, true));
        // The row is as long as the stored stride, not the 8 samples, because WriteTrace is given
        // a whole stored row. The constant 5 differs from the fixture's 37 at the place compared
        // below, so the source of the second profile can be told.
        std::vector<float> trace(size_t(before.m_nStride), 5.0f);
        for (int t = 0; t < 12; ++t)
            before.WriteTrace(trace.data(), t);
        ASSERT_TRUE(before.SaveFile(TestPath("grid1.gpr2")));
    }
    app.MainFrame()->UpdateCommands();
    QAction* fileNew = app.MainFrame()->Command(57600);
    ASSERT_NE(fileNew, nullptr);
    {
        // File → New makes a 3D block (the profiles come from the radar or an import).
        DialogAnswer answer(typed);
        fileNew->trigger();
        EXPECT_EQ(answer.shown, 1) << "the picker alone asks for files";
        EXPECT_TRUE(answer.multi);
    }
    // The block is the one document opened. The profiles imported on the way become its sources
    // and get no windows of their own.
    ASSERT_EQ(app.Documents().size(), 1u);
    auto* block = dynamic_cast<CDelvora32Doc3d*>(app.Documents().back()->Document());
    ASSERT_NE(block, nullptr);
    const std::vector<std::string> want = {TestPath("grid0.gpr2"), TestPath("grid1.gpr2"), TestPath("grid2.gpr2")};
    // The order is the one in which the files were typed, whether a profile was imported just now
    // or had been made before.
    EXPECT_EQ(block->m_sourceNames, want);
    ASSERT_EQ(block->m_sources.size(), 3u);
    EXPECT_FLOAT_EQ(block->m_sources[0]->GetSample(4, 3), 4 * 7 + 3 * 3) << "imported from the DZT";
    EXPECT_FLOAT_EQ(block->m_sources[1]->GetSample(4, 3), 5) << "the profile made before";
    int summaries = 0;
    for (const auto& m : Messages().messages)
        if (m.text.find("Импортировано файлов: 2 из 4.") != std::string::npos) {
            ++summaries;
            EXPECT_NE(m.text.find("Взяты сделанные ранее профили: 1."), std::string::npos) << m.text;
            EXPECT_NE(m.text.find("notes.xyz: формат не распознан по расширению"), std::string::npos) << m.text;
        }
    EXPECT_EQ(summaries, 1);
}

int main(int argc, char** argv) {
    // Test discovery runs the binary without the test's environment.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt picks its platform when this object is built, so the variable has to be set before it.
    // One QApplication serves all the tests, while each test makes and destroys its own
    // CDelvora32App.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
