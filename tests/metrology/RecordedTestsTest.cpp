// The equipment tests on a recorded profile, in the running program: the
// test writes a synthetic profile with known pulses and noise, the program
// opens it, the window opens through its command's action and "Старт" runs.
// Every value is checked against its formula worked out here on the same
// samples.
#include "ColorEdit.h"
#include "Delvora32App.h"
#include "Delvora32Doc.h"
#include "F4Profile.h"
#include "FileAsk.h"
#include "MainFrame.h"
#include "MetrologyCommand.h"
#include "Paths.h"
#include "Settings.h"
#include "TestEnv.h"
#include "TestMetrology.h"
#include "TestMetrologyKVT.h"
#include "TestMetrologyTDL.h"
#include "TestMetrologyTMD.h"
#include "TestTemplate.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QLabel>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>

using namespace dlv;
using namespace dlv::test;
namespace fs = std::filesystem;

namespace {

// Deterministic sample functions stand at both ends of these tests: MakeProfile writes their
// values to a profile file, and the expectation helpers run the same functions through the
// formulas, so shown text can be compared exactly. The fixture starts the application and opens or
// closes a test window by triggering its menu command. A test sets its template path in the
// settings, opens the profile and then the window, clicks the start button, and compares fields,
// colours, log, printed page and re-picked points. Settings and "Master.ini" must be in place
// before the window opens, and the window must be closed again because the command is a toggle.
constexpr int kSamples = 256;
constexpr int kPulse[3] = {121, 124, 127};
constexpr double kPulseAmp[3] = {3000, 5000, 8000};

// Noise of +-20 in every trace and sample; each channel's pulse every 61
// traces from trace 103, a little higher each time.
int Sample(int t, int s) {
    // The noise is a hash of trace and sample rather than a random number, so the file and the
    // expected values, computed at different times, see identical data. The remainder modulo 41 is
    // 0..40, which the subtraction turns into -20..20.
    const unsigned h = unsigned(t) * 2654435761u ^ unsigned(s) * 40503u;
    double v = int((h >> 7) % 41) - 20;
    // The integer division makes the height grow by one percent per pulse: the first channel has
    // 3000 at trace 103, 3030 at 164 and 3060 at 225. The spacing of 61 is one more than the
    // background window of 60 traces, so a window never holds two pulses of a channel.
    for (int n = 0; n < 3; ++n)
        if (s == kPulse[n] && t >= 103 && (t - 103) % 61 == 0)
            v += kPulseAmp[n] * (1 + 0.01 * ((t - 103) / 61));
    // Rounded to a whole number here, so that the value stored in the profile and the value used
    // by the expectation formulas are the same one.
    return int(std::lround(v));
}

// Returns the path so the call can be nested in the opening of the document. It has a return
// value, so it uses EXPECT: the ASSERT macros need a void function.
std::string MakeProfile(const std::string& path, int traces, const std::function<int(int, int)>& sample,
                        int samples = kSamples) {
    CF4Profile p(false);
    EXPECT_TRUE(p.AllocTraces(traces, samples, true));
    p.m_header.nTimeRange = 100;
    p.m_header.fEpsilon = 9;
    p.m_header.nStepX = 100;
    std::strcpy(p.m_header.szAntenna, "DL-1");
    const int32_t unit = 77;
    // The number goes into the header as four raw bytes at offset 412. The reports show it, which
    // is where the "№77" in the expected titles comes from; "DL-1" above is likewise the name in
    // the title of the KVT report.
    std::memcpy(reinterpret_cast<char*>(&p.m_header) + 412, &unit, sizeof unit);
    for (int t = 0; t < traces; ++t)
        for (int s = 0; s < samples; ++s)
            p.SetSample(t, s, float(sample(t, s)));
    // A grey ramp: the same value in three bytes, so entry 128 is 0x808080.
    for (int i = 0; i < 256; ++i)
        p.m_palette[i] = uint32_t(i | i << 8 | i << 16);
    EXPECT_TRUE(p.SaveFile(path));
    return path;
}

// The background of trace t within traces t0..t1-1: the mean of the traces
// max(t0, t - 30) .. min(t + 29, t1 - 1), the running window of 60.
double Residual(const std::function<int(int, int)>& f, int t0, int t1, int t, int s) {
    // The window shrinks at the ends instead of shifting. With traces 100..599, trace 100 is
    // compared with the 30 traces 100..129, trace 599 with the 31 traces 569..599, and a trace in
    // the middle with a full 60. The trace itself is part of its background, so a lone pulse of
    // 3030 in a full window loses a sixtieth and leaves about 2980.
    const int lo = std::max(t0, t - 30), hi = std::min(t + 29, t1 - 1);
    double sum = 0;
    for (int u = lo; u <= hi; ++u)
        sum += f(u, s);
    return f(t, s) - sum / (hi - lo + 1);
}

double Deviation(const std::function<int(int, int)>& f, int t0, int t1, int s) {
    // More than 60 traces are required, otherwise the deviation is 0. The TDL range starts at 100
    // and ends 100 before the last trace, so a profile of 260 traces gives 100..159 and 0, while
    // 261 gives 100..160 and a measured value.
    if (!(t0 < t1 - 60))
        return 0;
    double mean = 0, sq = 0;
    for (int t = t0; t < t1; ++t)
        mean += Residual(f, t0, t1, t, s);
    mean /= t1 - t0;
    for (int t = t0; t < t1; ++t)
        sq += std::pow(Residual(f, t0, t1, t, s) - mean, 2);
    // Divides by the full number of traces, not by one less; the shown text is compared exactly,
    // so the divisor matters.
    return std::sqrt(sq / (t1 - t0));
}

// The mean of the peaks of up to five blocks of 50 background-free values,
// each from the first value at or above the threshold, the next search 60 on.
double PeakAverage(const std::vector<double>& v, double threshold, int* blocks) {
    // For 760 traces there are 560 values, with pulses at 3, 64, 125, 186 and 247. The block from
    // 3 peaks at its first value, the search resumes at 63 and stops at 64, and so on until the
    // fifth block ends the loop.
    const int n = int(v.size());
    int i = 0, found = 0;
    double total = 0;
    for (;;) {
        while (i < n && v[size_t(i)] < threshold)
            ++i;
        // A crossing counts only if more than 50 values remain from it on, which also keeps
        // max_element inside the vector. The same test ends the loop when no value reaches the
        // threshold, because i is then n.
        if (i >= n - 50)
            break;
        total += *std::max_element(v.begin() + i, v.begin() + i + 50);
        if (++found == 5 || i + 60 >= n)
            break;
        i += 60;
    }
    *blocks = found;
    // No block gives 0 rather than a division by zero, and the caller can tell this case by the
    // block count.
    return found ? total / found : 0;
}

// One value per channel of the averaged peak and of the deviation, both already multiplied by the
// channel's coefficient. The flag stands for the warning about too little data.
struct TdlExpected {
    double adl[3]{}, sko[3]{};
    bool few = false;
};

// Needs more than 200 traces: the size of the vector below is traces - 200, and a negative count
// would turn into a huge size.
TdlExpected ExpectTdl(const std::function<int(int, int)>& f, int traces, const double k[3], double threshold) {
    TdlExpected e;
    // The deviations end at trace 600 at the latest while the amplitudes run to 100 before the
    // last trace. With 760 traces that is 100..599 against 100..659, so the two use different
    // background ranges near their ends.
    const int E = std::min(traces - 100, 600);
    for (int n = 0; n < 3; ++n) {
        e.sko[n] = Deviation(f, 100, E, kPulse[n]) * k[n];
        std::vector<double> v(size_t(traces - 200), 0.0);
        // Up to 260 traces the values stay 0, so a positive threshold finds no block and the
        // amplitude is 0.
        if (100 < traces - 100 - 60)
            for (int r = 0; r < traces - 200; ++r)
                v[size_t(r)] = k[n] * Residual(f, 100, traces - 100, 100 + r, kPulse[n]);
        int blocks = 0;
        e.adl[n] = PeakAverage(v, threshold, &blocks);
        // Zero blocks do not raise the flag; one to three do, in any one channel. That is why 201
        // and 260 traces give no message while 261, with its single block at index 3, gives one.
        e.few = e.few || (blocks > 0 && blocks < 4);
    }
    return e;
}

QString F0(double v) { return QString::asprintf("%.0f", v); }

// Answers a file question with the path set beforehand, so no dialog waits for input. A test must
// set the path before it clicks the button that writes the log.
class FixedAsker final : public IFileAsker {
public:
    std::string path;
    std::string Ask(const FileAsk&) override { return path; }
};

// Share of the edit's pixels painted in the colour of a value outside its limits.
bool IsRed(QWidget* edit) {
    const QImage img = edit->grab().toImage();
    int red = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            red += QColor(img.pixel(x, y)) == CColorEdit::OutsideColor();
    return red > img.width() * img.height() / 2;
}

// Returns the standard output alone. A program that cannot be started or runs longer than a minute
// is reported as a failure, and the text read so far is still returned.
QString RunText(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    EXPECT_TRUE(p.waitForFinished(60000));
    return QString::fromUtf8(p.readAllStandardOutput());
}

// "Печать" of window w to a PDF of copies pages: the text of the pages, or
// empty without poppler's tools.
QString PrintedText(QWidget* w, const std::string& pdf, int copies = 1) {
    if (QStandardPaths::findExecutable("pdftotext").isEmpty())
        return {};
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setOutputFileName(QString::fromStdString(pdf));
    printer.setCopyCount(copies);
    // The hook hands the button's handler this local printer in place of a dialog. It refers to
    // the printer by reference, so it is cleared below before the printer goes out of scope.
    CTestMetrology::s_printDialog = [&](QWidget*) { return &printer; };
    QTest::mouseClick(w->findChild<QPushButton*>("1502"), Qt::LeftButton);
    CTestMetrology::s_printDialog = nullptr;
    return RunText("pdftotext", {"-layout", QString::fromStdString(pdf), "-"});
}

// The lines of a page's text, simplified.
QStringList Lines(const QString& text) {
    // Splitting an empty text still gives one empty line. The callers therefore test for more than
    // one line, and skip the page checks when PrintedText had no tool to read the PDF with.
    QStringList lines;
    for (const QString& l : text.split('\n'))
        lines << l.simplified();
    return lines;
}

// True when a line is the row, perhaps followed by a label of the drawing beside it.
bool HasRow(const QStringList& lines, const QString& r) {
    // The space after the row is part of the match, so a longer number cannot pass for a shorter
    // one: "K_DL2 0.751" is not taken for "K_DL2 0.75".
    return std::any_of(lines.begin(), lines.end(), [&](const QString& l) { return l == r || l.startsWith(r + " "); });
}

// Joins the bytes in pairs, low byte first, and returns UTF-8. The casts to uint8_t keep bytes
// from 0x80 up from being sign-extended into the upper half. Nothing is stripped at the start, so
// the checks that a log begins with its title also require that no byte order mark precedes it.
std::string Utf16File(const std::string& path) {
    const std::string b = ReadBytes(path);
    std::u16string w;
    for (size_t i = 0; i + 1 < b.size(); i += 2)
        w.push_back(char16_t(uint8_t(b[i]) | uint8_t(b[i + 1]) << 8));
    return QString::fromStdU16String(w).toStdString();
}

CDelvora32App::Options AppOptions() {
    CDelvora32App::Options o;
    o.singleInstance = false;
    o.installMessageSink = false;
    return o;
}

// A fresh application for each test. Close toggles the same command that OpenWindow triggered, so
// the two must be used in pairs.
class RecordedTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(app.InitInstance({}, AppOptions()));
        app.MainFrame()->show();
        SetFileAsker(&asker);
        // The tests compare the exact number of messages, so anything left from the startup or an
        // earlier test is dropped first.
        Messages().Clear();
    }
    void TearDown() override {
        // Members are destroyed in reverse order, the asker before the application, so its
        // registration is withdrawn here while both still exist.
        SetFileAsker(nullptr);
        CTestMetrology::s_printDialog = nullptr;
        std::error_code ec;
        // The file enables the menu commands, so leaving it would carry over to the next test. The
        // overload with an error code does not throw when the removal fails.
        fs::remove(JoinPath(ProgramDir(), "Master.ini"), ec);
    }
    QAction* Command(unsigned id) {
        // The enabled and checked states are refreshed before the action is handed out; without
        // this the caller could read the state from before a file was written or a window was
        // opened.
        app.MainFrame()->UpdateCommands();
        return app.MainFrame()->Command(id);
    }
    // Through the menu command, which is offered only with "Master.ini".
    template <class W>
    W* OpenWindow(unsigned id) {
        // Must not be called while the window is open, as the trigger would then close it. The
        // first lookup only proves that the command exists; the second, after "Master.ini" is
        // written, must find it enabled. Failures give a null pointer, which the callers assert
        // on.
        QAction* a = Command(id);
        EXPECT_NE(a, nullptr);
        if (!a)
            return nullptr;
        WriteBytes(JoinPath(ProgramDir(), "Master.ini"), "");
        a = Command(id);
        EXPECT_TRUE(a->isEnabled());
        a->trigger();
        auto* w = qobject_cast<W*>(OpenEquipmentTest(id));
        EXPECT_NE(w, nullptr);
        EXPECT_TRUE(Command(id)->isChecked());
        return w;
    }
    void Close(unsigned id) {
        Command(id)->trigger();
        // The lookup is polled with the event loop running, because the window need not be gone by
        // the time the trigger returns.
        QTRY_VERIFY(OpenEquipmentTest(id) == nullptr);
    }
    CDelvora32App app;
    FixedAsker asker;
};

// ---- Таврел-ДЛ ----

TEST_F(RecordedTest, TdlMeasuresThePulsesJudgesAndReports) {
    constexpr int kTraces = 760; // the deviations stop at trace 600
    const std::string dir = TestPath("tdl");
    fs::create_directories(dir);
    const std::string path = MakeProfile(JoinPath(dir, "line.gpr2"), kTraces, Sample);
    // The coefficients beside the profile: keys in any case, a later line wins,
    // K_DL3 missing. A "ver.txt" in the current folder is not read.
    WriteBytes(JoinPath(dir, "ver.txt"), "K_DL1=2\r\nk_dl2=0.75\r\nK_DL1=1.25\r\nK_DL=5\r\n");
    const std::string here = (fs::current_path() / "ver.txt").string();
    // The next line would overwrite a "ver.txt" that is already there, so the test stops instead.
    // The file it writes offers a K_DL3 of 9; if the window read it, the third coefficient would
    // show 9.00 and not 1.00.
    ASSERT_FALSE(fs::exists(here));
    WriteBytes(here, "K_DL3=9\r\n");
    // From the file above: 1.25 because the later K_DL1 line replaces 2, 0.75 in spite of the
    // lower-case key, and 1 as the default for the missing K_DL3. The K_DL line names no channel
    // and must change none of them.
    const double k[3] = {1.25, 0.75, 1};
    const TdlExpected e = ExpectTdl(Sample, kTraces, k, 1000);
    // These two asserts guard the test data: five blocks per channel so that no warning is due,
    // and a first amplitude above the threshold so that the comparison is not one of zeros.
    ASSERT_FALSE(e.few);
    ASSERT_GT(e.adl[0], 1000);

    // A template whose maximum of ADL2 lies just below its value; the rest wide.
    const std::string tpl = TestPath("templates/dl.tpl");
    fs::create_directories(fs::path(tpl).parent_path());
    const char* names[] = {"ADL1", "ADL2", "ADL3", "SKO1", "SKO2", "SKO3"};
    for (const char* n : names) {
        ASSERT_TRUE(metrology::WriteTemplateText(tpl, n, "Min", "1"));
        ASSERT_TRUE(metrology::WriteTemplateText(tpl, n, "Max", "100000"));
    }
    // Five below the expected value makes ADL2 the one field over its maximum: red in the window,
    // ">>" in the log and on the page.
    ASSERT_TRUE(metrology::WriteTemplateText(tpl, "ADL2", "Max", F0(e.adl[1] - 5).toStdString()));
    WriteProfileString("SectView", "FileMetrologySetPath", tpl);

    ASSERT_NE(app.OpenDocumentFile(path), nullptr);
    QApplication::processEvents();
    auto* w = OpenWindow<CTestMetrologyTDL>(33217);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->windowTitle(), QString::fromUtf8("Тестирование оборудования Таврел-ДЛ"));
    EXPECT_EQ(w->findChild<QComboBox*>("1495")->currentText(), "dl");
    EXPECT_EQ(w->ControlText(1409), "1000");
    QTest::mouseClick(w->findChild<QPushButton*>("1497"), Qt::LeftButton);
    fs::remove(here);
    EXPECT_TRUE(Messages().messages.empty());
    EXPECT_FALSE(w->findChild<QPushButton*>("1497")->isChecked());

    // The control ids do not follow the channel order, so these tables carry the mapping. They
    // hold for this window only: 1423 is the first deviation here and a time in the other two
    // windows.
    const int adl[3] = {1020, 1021, 1406}, sko[3] = {1423, 1410, 1411}, kdl[3] = {1407, 1408, 1416};
    for (int n = 0; n < 3; ++n) {
        EXPECT_EQ(w->ControlText(adl[n]), F0(e.adl[n])) << "ADL" << n + 1;
        EXPECT_EQ(w->ControlText(sko[n]), F0(e.sko[n])) << "SKO" << n + 1;
        EXPECT_EQ(w->ControlText(kdl[n]), QString::asprintf("%.2f", k[n]));
        EXPECT_EQ(IsRed(w->Control(adl[n])), n == 1) << "ADL" << n + 1;
        EXPECT_FALSE(IsRed(w->Control(sko[n])));
        // The colour marks a coefficient that was not found in the file, not one outside limits;
        // its field still shows 1.00, the factor the measurement used.
        EXPECT_EQ(IsRed(w->Control(kdl[n])), n == 2) << "a missing coefficient is 1 on red";
    }

    // The ".log": the title line, the same values, the mark on ADL2 alone.
    asker.path = TestPath("tdl.log");
    QTest::mouseClick(w->findChild<QPushButton*>("1328"), Qt::LeftButton);
    const std::string log = Utf16File(asker.path);
    const std::string title = "dl(line.gpr2) №77   ";
    // A search backwards from position 0 can match only at the start, so this is a test for a
    // prefix.
    EXPECT_EQ(log.rfind(title, 0), 0u) << log;
    auto has = [&](const QString& l) { return log.find(l.toStdString()) != std::string::npos; };
    EXPECT_TRUE(has("\r\nADL1  \t" + F0(e.adl[0]) + "\r\n")) << log;
    // The log's labels differ from the template's: the second and third amplitudes stand under
    // "A1" and "A2", and just the first keeps "ADL1". The spaces and the tab are part of the
    // expected text.
    EXPECT_TRUE(has("\r\nA1 \t" + F0(e.adl[1]) + "  \t>>\r\n")) << log;
    EXPECT_TRUE(has("\r\nA2 \t" + F0(e.adl[2]) + "\r\n")) << log;
    for (int n = 0; n < 3; ++n) {
        EXPECT_TRUE(has(QString("\r\nSKO%1\t").arg(n + 1) + F0(e.sko[n]) + "\r\n")) << log;
        EXPECT_TRUE(has(QString("\r\nK_DL%1\t").arg(n + 1) + QString::asprintf("%.2f", k[n]))) << log;
    }
    EXPECT_TRUE(has(QString::fromUtf8("\r\nПорог\t1000"))) << log;

    // "Печать": the Tavrel-DL page with these values.
    if (const QStringList lines = Lines(PrintedText(w, TestPath("tdl.pdf"))); lines.size() > 1) {
        const std::string all = lines.join('\n').toStdString();
        EXPECT_TRUE(lines.join('\n').contains(QString::fromStdString(title).simplified())) << all;
        EXPECT_TRUE(HasRow(lines, "ADL1 1 100000 " + F0(e.adl[0]) + " +")) << all;
        EXPECT_TRUE(HasRow(lines, "ADL2 1 " + F0(e.adl[1] - 5) + " " + F0(e.adl[1]) + " >>")) << all;
        EXPECT_TRUE(HasRow(lines, "SKO3 1.0 100000.0 " + F0(e.sko[2]) + " +")) << all;
        EXPECT_TRUE(HasRow(lines, "K_DL2 0.75")) << all;
    }

    // The command again closes it; the threshold is kept.
    w->findChild<QLineEdit*>("1409")->setText("-250");
    Close(33217);
    EXPECT_EQ(GetProfileInt("SectView", "TDLthreshold", 0), -250);
}

// The trace counts: up to 200 nothing is measured; from 201 the amplitudes,
// from 261 the deviations (one block there: too few); a negative threshold is
// used as typed.
TEST_F(RecordedTest, TdlTraceCounts) {
    struct Case {
        int traces;
        int threshold;
        const char* message;
    };
    const Case cases[] = {
        {150, 1000, "Мало данных"}, {200, 1000, "Мало данных"}, {201, 1000, nullptr},
        {260, 1000, nullptr},       {261, 1000, "Маловато данных"}, {300, -100000, "Маловато данных"},
    };
    WriteBytes(JoinPath(ProgramDir(), "Master.ini"), "");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.traces);
        const std::string path = MakeProfile(TestPath("count" + std::to_string(c.traces) + ".gpr2"), c.traces, Sample);
        ASSERT_NE(app.OpenDocumentFile(path), nullptr);
        QApplication::processEvents();
        auto* w = OpenWindow<CTestMetrologyTDL>(33217);
        ASSERT_NE(w, nullptr);
        w->findChild<QLineEdit*>("1409")->setText(QString::number(c.threshold));
        // Opening the profile and the window comes before this, so the count checked below belongs
        // to the click alone.
        Messages().Clear();
        QTest::mouseClick(w->findChild<QPushButton*>("1497"), Qt::LeftButton);
        if (c.message) {
            ASSERT_EQ(Messages().messages.size(), 1u);
            EXPECT_EQ(Messages().messages[0].text, c.message);
        } else {
            EXPECT_TRUE(Messages().messages.empty());
        }
        // ExpectTdl cannot take 200 traces or fewer, and there is nothing measured to compare with
        // in those cases.
        if (c.traces > 200) {
            const double k[3] = {1, 1, 1};
            const TdlExpected e = ExpectTdl(Sample, c.traces, k, c.threshold);
            EXPECT_EQ(e.few, c.message != nullptr);
            for (int n = 0; n < 3; ++n) {
                EXPECT_EQ(w->ControlText(n == 0 ? 1020 : n == 1 ? 1021 : 1406), F0(e.adl[n]));
                EXPECT_EQ(w->ControlText(n == 0 ? 1423 : n == 1 ? 1410 : 1411), F0(e.sko[n]));
            }
            if (c.traces <= 260) {
                EXPECT_EQ(w->ControlText(1423), "0");
            }
            if (c.traces == 201) {
                EXPECT_EQ(w->ControlText(1020), "0");
            }
        }
        Close(33217);
    }
}

// ---- Таврел-МД ----

// Before trace 300 a lobe of -1500 at sample 140 and +800 at sample 74; about
// trace 300 an event in samples 60..70, deepest on trace 300 itself.
int TmdSample(int t, int s) {
    // The same hash noise as in Sample. The event covers traces 291..309: its depth is 3500 at the
    // edges and 8000 on trace 300.
    const unsigned h = unsigned(t) * 2654435761u ^ unsigned(s) * 40503u;
    int v = int((h >> 7) % 41) - 20;
    if (t < 300 && s == 140)
        v -= 1500;
    if (t < 300 && s == 74)
        v += 800;
    if (std::abs(t - 300) < 10 && s >= 60 && s <= 70)
        v -= 3000 + 500 * (10 - std::abs(t - 300));
    return v;
}

// Nothing below zero in samples 50..90, so no event is found.
int FlatSample(int t, int s) { return s >= 50 && s <= 90 ? 0 : TmdSample(t, s); }

// The range excludes its end and must not be empty, as the sums are divided by its length.
std::vector<double> MeanTrace(const std::function<int(int, int)>& f, int from, int to) {
    std::vector<double> m(kSamples, 0.0);
    for (int t = from; t < to; ++t)
        for (int s = 0; s < kSamples; ++s)
            m[size_t(s)] += f(t, s);
    for (double& v : m)
        v /= to - from;
    return m;
}

bool SameSamples(CF4Profile& a, CF4Profile& b) {
    if (a.m_header.nTraces != b.m_header.nTraces || a.m_header.nSamples != b.m_header.nSamples)
        return false;
    std::vector<float> x(16384), y(16384);
    for (int t = 0; t < a.m_header.nTraces; ++t) {
        a.ReadTrace(x.data(), t);
        b.ReadTrace(y.data(), t);
        // Compares the bytes of the floats, so even a rounding difference left by subtracting and
        // adding back a background would count as a change.
        if (std::memcmp(x.data(), y.data(), sizeof(float) * size_t(a.m_header.nSamples)) != 0)
            return false;
    }
    return true;
}

TEST_F(RecordedTest, TmdMeasuresRestoresTheProfileAndRepicks) {
    constexpr int kTraces = 500;
    const std::string path = MakeProfile(TestPath("md.gpr2"), kTraces, TmdSample);
    // The formulas: the mean of traces 100..399; the difference of the means
    // of 200..259 and 340..399 about the event at 300; the spread of the
    // background-free samples 75..114.
    const std::vector<double> mean = MeanTrace(TmdSample, 100, 400);
    // The lobe at 140 wins: it is present in 200 of the 300 traces, so its mean is about -1000,
    // against about 533 at sample 74 and about -357 for the event.
    size_t amaxAt = 0;
    for (size_t i = 0; i < mean.size(); ++i)
        if (std::fabs(mean[i]) > std::fabs(mean[amaxAt]))
            amaxAt = i;
    const double amax = std::fabs(mean[amaxAt]);
    // The template's maximum for Amax will be the truncated number. A value of, say, 1000.4
    // against 1000 passes only if the shown whole number is judged, and without a fraction the
    // test could not tell the two apart.
    ASSERT_NE(amax, std::trunc(amax)) << "the fraction shows the one verdict";
    // The two ranges lie 40 traces or more clear of trace 300, so the event itself enters neither
    // mean. What is left is what changed across it: about -1500 at sample 140, which is T1 and A1,
    // and about 800 at sample 74, which is A2.
    const std::vector<double> before = MeanTrace(TmdSample, 200, 260), after = MeanTrace(TmdSample, 340, 400);
    std::vector<double> diff(kSamples);
    for (int s = 0; s < kSamples; ++s)
        diff[size_t(s)] = before[size_t(s)] - after[size_t(s)];
    const int t1 = int(std::min_element(diff.begin(), diff.end()) - diff.begin());
    ASSERT_EQ(t1, 140);
    double sko = 0;
    {
        // Works on a second copy loaded from the file, so the document is untouched. Samples
        // 75..114 lie between the lobes at 74 and 140 and beyond the event's 60..70, which leaves
        // noise alone. The mean is taken per sample, the spread over all 300 * 40 values together.
        CF4Profile p(path);
        p.m_bWindowPercent = false;
        ASSERT_TRUE(p.RemoveBackground(60, 1.0f, false));
        std::vector<double> m(40, 0.0);
        for (int t = 100; t < 400; ++t)
            for (int j = 0; j < 40; ++j)
                m[size_t(j)] += p.GetSample(t, 75 + j) / 300.0;
        for (int t = 100; t < 400; ++t)
            for (int j = 0; j < 40; ++j)
                sko += std::pow(p.GetSample(t, 75 + j) - m[size_t(j)], 2);
        sko = std::sqrt(sko / (300.0 * 40));
    }
    // Magnitude with the fraction cut off, not rounded: -1500.8 becomes "1500". SKO goes through
    // F0 instead, which rounds.
    auto D = [](double v) { return QString::number(long(std::fabs(v))); };

    // A2 is excluded by its minimum; Amax's maximum is its shown whole number.
    const std::string tpl = TestPath("mdtemplates/md.tpl");
    fs::create_directories(fs::path(tpl).parent_path());
    for (const char* n : {"A1", "A2", "Amax", "SKO", "T1"}) {
        ASSERT_TRUE(metrology::WriteTemplateText(tpl, n, "Min", "1"));
        ASSERT_TRUE(metrology::WriteTemplateText(tpl, n, "Max", "100000"));
    }
    // The expected A2 is near 800, so this minimum makes it the one value below its limits.
    ASSERT_TRUE(metrology::WriteTemplateText(tpl, "A2", "Min", "900"));
    ASSERT_TRUE(metrology::WriteTemplateText(tpl, "Amax", "Max", D(amax).toStdString()));
    WriteProfileString("SectView", "FileMetrologySetPath", tpl);

    CDelvora32Doc* doc = app.OpenDocumentFile(path);
    ASSERT_NE(doc, nullptr);
    QApplication::processEvents();
    auto* w = OpenWindow<CTestMetrologyTMD>(33218);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->windowTitle(), QString::fromUtf8("Тестирование оборудования Таврел-МД"));
    QTest::mouseClick(w->findChild<QPushButton*>("1497"), Qt::LeftButton);
    EXPECT_TRUE(Messages().messages.empty());

    // The profile is as it was, sample for sample.
    {
        // Read again from disk, because the document's own profile is the one the measurement has
        // worked on.
        CF4Profile original(path);
        EXPECT_TRUE(SameSamples(doc->m_profile, original));
    }
    EXPECT_EQ(GetProfileInt("ProfSection", "HorzWin", 0), 7);

    // The second id is another field that must show the same text, with 0 for none.
    struct Field {
        int id, also;
        QString text;
        bool red;
    };
    const Field fields[] = {
        {1020, 1407, D(amax), false},  {1021, 1408, D(diff[140]), false}, {1406, 1416, D(diff[74]), true},
        {1423, 1039, "140", false},    {1410, 0, F0(sko), false},
    };
    for (const Field& f : fields) {
        EXPECT_EQ(w->ControlText(f.id), f.text) << f.id;
        if (f.also) {
            EXPECT_EQ(w->ControlText(f.also), f.text) << f.also;
        }
        EXPECT_EQ(IsRed(w->Control(f.id)), f.red) << f.id;
    }
    asker.path = TestPath("md.log");
    QTest::mouseClick(w->findChild<QPushButton*>("1328"), Qt::LeftButton);
    const std::string log = Utf16File(asker.path);
    EXPECT_EQ(log.rfind("md(md.gpr2) №77   ", 0), 0u) << log;
    // Searched for as one piece, so the order of the rows is checked along with their values. "<<"
    // marks a value below its minimum.
    const std::string protocol = ("\r\nAmax  \t" + D(amax) + "\r\nA1 \t" + D(diff[140]) + "\r\nA2 \t" + D(diff[74]) +
                                  "  \t<<\r\nT1\t140\r\nSKO\t" + F0(sko))
                                     .toStdString();
    EXPECT_NE(log.find(protocol), std::string::npos) << log;

    // "Печать": the Tavrel-MD page with the same values and verdicts.
    if (const QStringList lines = Lines(PrintedText(w, TestPath("md.pdf"))); lines.size() > 1) {
        const std::string all = lines.join('\n').toStdString();
        EXPECT_TRUE(lines.join('\n').contains("md(md.gpr2) №77")) << all;
        EXPECT_TRUE(HasRow(lines, "Amax 1 " + D(amax) + " " + D(amax) + " +")) << all;
        EXPECT_TRUE(HasRow(lines, "A2 900 100000 " + D(diff[74]) + " <<")) << all;
        EXPECT_TRUE(HasRow(lines, "T1 1 100000 140 +")) << all;
        EXPECT_TRUE(HasRow(lines, "SKO 1.0 100000.0 " + F0(sko) + " +")) << all;
    }

    // Re-picking: A2 where the click is, Amax on the mean trace's peak found from the click.
    QWidget* graph = w->Control(1522);
    ASSERT_NE(graph, nullptr);
    // Rounds up so that the window's division downwards gives the sample back, provided the graph
    // has at least as many rows as samples. For a height of 300, sample 100 gives row 118, and 118
    // * 256 / 300 is 100 again; row 117 would give 99.
    auto yOf = [&](int sample) { return (sample * graph->height() + kSamples - 1) / kSamples; };
    QTest::mouseClick(w->findChild<QRadioButton*>("1524"), Qt::LeftButton);
    QTest::mouseClick(graph, Qt::LeftButton, {}, QPoint(graph->width() / 2, yOf(100)));
    EXPECT_EQ(w->ControlText(1406), D(diff[100]));
    EXPECT_FALSE(IsRed(w->Control(1406)) && std::fabs(diff[100]) >= 900);
    QTest::mouseClick(w->findChild<QRadioButton*>("1295"), Qt::LeftButton);
    QTest::mouseClick(graph, Qt::LeftButton, {}, QPoint(graph->width() / 2, yOf(74)));
    EXPECT_EQ(w->m_nPointIndex[1], 74);
    EXPECT_EQ(w->ControlText(1020), D(mean[74]));
    EXPECT_TRUE(w->findChild<QRadioButton*>("1523")->isChecked()) << "the selection moves on";

    // The pointer draws its line across the graph, inverting what lies under it.
    {
        const int y0 = yOf(200);
        // Column 3 is near the left edge. The row must be white there before the move, otherwise a
        // change of colour would prove nothing about the line.
        const auto whiteAt = [&](int y) { return graph->grab().toImage().pixelColor(3, y) == QColor(Qt::white); };
        ASSERT_TRUE(whiteAt(y0));
        const QPoint at(graph->width() / 2, y0);
        QMouseEvent move(QEvent::MouseMove, at, graph->mapToGlobal(at), Qt::NoButton, Qt::NoButton, {});
        QApplication::sendEvent(graph, &move);
        EXPECT_EQ(w->m_nCursorIndex, y0 * kSamples / graph->height());
        EXPECT_FALSE(whiteAt(y0)) << "no line under the pointer";
    }

    // No event: nothing before it to compare; "-/-" and no verdict.
    CDelvora32Doc* flat = app.OpenDocumentFile(MakeProfile(TestPath("flat.gpr2"), kTraces, FlatSample));
    ASSERT_NE(flat, nullptr);
    QApplication::processEvents();
    // The window has stayed open while another document was opened, so this click must measure the
    // new one and replace the old results, re-picked values included.
    QTest::mouseClick(w->findChild<QPushButton*>("1497"), Qt::LeftButton);
    for (int id : {1021, 1406, 1423}) {
        EXPECT_EQ(w->ControlText(id), "-/-") << id;
        EXPECT_FALSE(IsRed(w->Control(id))) << id;
    }
    EXPECT_EQ(w->ControlText(1039), "");
    const std::string p = w->BuildProtocol();
    EXPECT_NE(p.find("\r\nA2 \t-/-\r\nT1\t-/-\r\n"), std::string::npos) << p;
    Close(33218);
}

// Up to 200 traces nothing is measured; up to 260 SKO is 0 and the profile
// is still restored.
TEST_F(RecordedTest, TmdTraceCounts) {
    struct Case {
        int traces;
        const char* message;
        const char* sko;
    };
    // An empty text means the field was not filled because the run was refused; "0" means the run
    // took place but had too few traces for a spread.
    const Case cases[] = {{200, "Мало данных", ""}, {201, nullptr, "0"}, {260, nullptr, "0"}};
    WriteBytes(JoinPath(ProgramDir(), "Master.ini"), "");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.traces);
        const std::string path = MakeProfile(TestPath("md" + std::to_string(c.traces) + ".gpr2"), c.traces, TmdSample);
        CDelvora32Doc* doc = app.OpenDocumentFile(path);
        ASSERT_NE(doc, nullptr);
        QApplication::processEvents();
        auto* w = OpenWindow<CTestMetrologyTMD>(33218);
        ASSERT_NE(w, nullptr);
        Messages().Clear();
        QTest::mouseClick(w->findChild<QPushButton*>("1497"), Qt::LeftButton);
        if (c.message) {
            ASSERT_EQ(Messages().messages.size(), 1u);
            EXPECT_EQ(Messages().messages[0].text, c.message);
        } else {
            EXPECT_TRUE(Messages().messages.empty());
        }
        EXPECT_EQ(w->ControlText(1410), c.sko);
        EXPECT_FALSE(w->findChild<QPushButton*>("1497")->isChecked());
        // Checked for the refused run as well: it must leave the document as it was.
        CF4Profile original(path);
        EXPECT_TRUE(SameSamples(doc->m_profile, original));
        Close(33218);
    }
}

// ---- KVT ----

// Trace 50 falls (minimum, maximum, minimum at 30, 50, 70), trace 120 rises
// the other way round; noise of +-5 everywhere.
int KvtSample(int t, int s) {
    const unsigned h = unsigned(t) * 2654435761u ^ unsigned(s) * 40503u;
    double v = int((h >> 7) % 11) - 5;
    // A bell with a half-width of a few samples. The centres are 20 apart, where it has dropped to
    // about 0.000004, so the extrema do not disturb each other and stay at 30, 50 and 70.
    auto g = [s](int c) { return std::exp(-(s - c) * (s - c) / 32.0); };
    const double shape = -1000 * g(30) + 600 * g(50) - 400 * g(70);
    if (t == 50)
        v += shape;
    if (t == 120)
        v -= shape;
    return int(std::lround(v));
}

// The test's formulas in the window's own single precision.
struct KvtExpected {
    // Slot 0 is the rising trace 120 and slot 1 the falling trace 50, both less the mean. Points 1
    // to 3 belong to slot 1 and points 4 to 6 to slot 0.
    std::vector<float> mean, slot[2];
    // Steps back from an extremum while the value keeps its sign, and returns the first sample
    // where it does not, or 0. From point 1 or 3 on the falling trace the sign is negative, on the
    // rising one positive.
    int Walk(int slot_, int k) const {
        const std::vector<float>& v = slot[slot_];
        while (k > 0 && (slot_ == 1 ? v[size_t(k)] < 0 : v[size_t(k)] > 0))
            --k;
        return k;
    }
};

KvtExpected ExpectKvt(int traces, int samples) {
    KvtExpected e;
    e.mean.assign(size_t(samples), 0.0f);
    // The mean covers at most 200 traces. Traces 50 and 120 carry opposite shapes that cancel in
    // the sum, so it holds noise alone and subtracting it hardly alters the peaks.
    const int a = std::min(traces, 200);
    for (int t = 0; t < a; ++t)
        for (int s = 0; s < samples; ++s)
            e.mean[size_t(s)] += float(KvtSample(t, s));
    // Multiplies by the reciprocal instead of dividing; in single precision the two can differ in
    // the last bit, and the results are compared as text.
    for (float& m : e.mean)
        m *= 1.0f / float(a);
    for (int s = 0; s < 2; ++s) {
        e.slot[s].resize(size_t(samples));
        for (int k = 0; k < samples; ++k)
            e.slot[s][size_t(k)] = float(KvtSample(s == 0 ? 120 : 50, k)) - e.mean[size_t(k)];
    }
    return e;
}

QString F1(double v) { return QString::asprintf("%.1f", v); }

TEST_F(RecordedTest, KvtFindsTheSixPointsJudgesAndRepicks) {
    constexpr int kTraces = 250, kN = 128;
    const std::string path = MakeProfile(TestPath("kvt.gpr2"), kTraces, KvtSample, kN);
    // Each start is two samples off its extremum, so finding 30, 50 and 70 shows that the search
    // moved. Entry 0 is unused, which keeps the indexes equal to the point numbers in the setting
    // names.
    const int start[7] = {0, 28, 52, 72, 32, 48, 68}; // where the last session left them
    for (int p = 1; p <= 6; ++p)
        WriteProfileInt("MetrologyKVT", "IdxPoint" + std::to_string(p), start[p]);
    const KvtExpected e = ExpectKvt(kTraces, kN);
    double sko = 0;
    {
        std::vector<float> m(kN, 0.0f);
        // Samples from 100 on are far behind the last extremum at 70, so this is a spread of
        // noise. Whole numbers spread evenly over -5..5 would give about 3.16.
        for (int k = 100; k < kN; ++k) {
            float sum = 0;
            for (int t = 0; t < 200; ++t)
                sum += float(KvtSample(t, k));
            m[size_t(k)] = sum * (1.0f / 200);
        }
        for (int t = 0; t < 200; ++t)
            for (int k = 100; k < kN; ++k)
                sko += std::pow(KvtSample(t, k) - double(m[size_t(k)]), 2);
        sko = std::sqrt(sko / (200.0 * (kN - 100)));
    }
    float amax = 0;
    for (float v : e.mean)
        amax = std::max(amax, std::fabs(v));

    // A template whose SKO maximum lies below the value.
    const std::string tpl = TestPath("kvttemplates/kvt.tpl");
    fs::create_directories(fs::path(tpl).parent_path());
    // One entry serves both traces: A1 limits A1.1 and A1.2. The amplitudes are judged by
    // magnitude, as a point near -1000 is expected to pass limits of 0.001 to 5000.
    for (const char* n : {"A1", "A2", "A3", "T2-T1", "T3", "SKO", "Amax"}) {
        ASSERT_TRUE(metrology::WriteTemplateText(tpl, n, "Min", "0.001"));
        ASSERT_TRUE(metrology::WriteTemplateText(tpl, n, "Max", "5000"));
    }
    ASSERT_TRUE(metrology::WriteTemplateText(tpl, "SKO", "Max", QString::asprintf("%.2f", sko - 0.5).toStdString()));
    // This window takes its template path from another section than the two Tavrel windows do.
    WriteProfileString("Scanner Init", "FileMetrologySetPath", tpl);

    ASSERT_NE(app.OpenDocumentFile(path), nullptr);
    QApplication::processEvents();
    auto* w = OpenWindow<CTestMetrologyKVT>(33210);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->windowTitle(), QString::fromUtf8("Тестирование оборудования КВТ"));
    w->findChild<QSpinBox*>("1427")->setValue(kN);
    QTest::mouseClick(w->findChild<QPushButton*>("1497"), Qt::LeftButton);
    EXPECT_TRUE(Messages().messages.empty());
    EXPECT_TRUE(w->IsCollecting()) << "the button stays pressed until the next click";

    const int index[7] = {0, 30, 50, 70, 30, 50, 70};
    const int field[7] = {0, 1020, 1021, 1406, 1414, 1424, 1415};
    const int also[7] = {0, 1407, 1408, 1416, 1017, 1417, 1412};
    for (int p = 1; p <= 6; ++p) {
        SCOPED_TRACE(p);
        EXPECT_EQ(w->m_nPointIndex[size_t(p)], index[p]);
        const float v = e.slot[p <= 3 ? 1 : 0][size_t(index[p])];
        EXPECT_EQ(w->ControlText(field[p]), F1(v));
        EXPECT_EQ(w->ControlText(also[p]), F1(v));
        EXPECT_FALSE(IsRed(w->Control(field[p])));
        EXPECT_EQ(GetProfileInt("MetrologyKVT", "IdxPoint" + std::to_string(p), -1), index[p]);
    }
    // The walk starts at the first and at the third extremum of a trace; T2-T1 is the distance
    // between the two places where the sign changes. T3, checked below, is the sample of the third
    // point itself.
    const double t11 = e.Walk(1, 30), t21 = e.Walk(1, 70), t12 = e.Walk(0, 30), t22 = e.Walk(0, 70);
    EXPECT_EQ(w->ControlText(1039), F1(t11));
    EXPECT_EQ(w->ControlText(1014), F1(t21));
    EXPECT_EQ(w->ControlText(1015), F1(t12));
    EXPECT_EQ(w->ControlText(1016), F1(t22));
    EXPECT_EQ(w->ControlText(1423), F1(t21 - t11));
    EXPECT_EQ(w->ControlText(1418), F1(t22 - t12));
    EXPECT_EQ(w->ControlText(1409), "70.0");
    EXPECT_EQ(w->ControlText(1420), "70.0");
    EXPECT_EQ(w->ControlText(1410), QString::asprintf("%.2f", sko));
    EXPECT_TRUE(IsRed(w->Control(1410)));
    EXPECT_EQ(w->ControlText(1421), F1(amax));
    EXPECT_FALSE(IsRed(w->Control(1421)));

    asker.path = TestPath("kvt.log");
    QTest::mouseClick(w->findChild<QPushButton*>("1328"), Qt::LeftButton);
    const std::string log = Utf16File(asker.path);
    EXPECT_EQ(log.rfind("kvt(DL-1) №77   ", 0), 0u) << log;
    const std::string rows = ("\r\nA1.1 \t" + F1(e.slot[1][30]) + "\r\nA2.1 \t" + F1(e.slot[1][50]) + "\r\nA3.1  \t" +
                              F1(e.slot[1][70]) + "\r\nA1.2 \t" + F1(e.slot[0][30]) + "\r\nA2.2 \t" +
                              F1(e.slot[0][50]) + "\r\nA3.2 \t" + F1(e.slot[0][70]) + "\r\nT2-T1.1\t" +
                              F1(t21 - t11) + "\r\nT2-T1.2\t" + F1(t22 - t12) + "\r\nT31.1\t70.0\r\nT31.2\t70.0" +
                              "\r\nSKO\t" + QString::asprintf("%.2f", sko) + "  \t>>\r\nAmax\t" + F1(amax))
                                 .toStdString();
    EXPECT_NE(log.find(rows), std::string::npos) << log;

    // "Печать", two copies: two identical pages of the template's rows, the curves drawn.
    if (!QStandardPaths::findExecutable("pdftotext").isEmpty() &&
        !QStandardPaths::findExecutable("pdftoppm").isEmpty()) {
        const std::string pdf = TestPath("kvt.pdf");
        const QString out = PrintedText(w, pdf, 2);
        // The text of each page ends with a form feed, so the split leaves an empty last part,
        // which is skipped.
        const QStringList pages = out.split('\f', Qt::SkipEmptyParts);
        ASSERT_GE(pages.size(), 2) << out.toStdString();
        EXPECT_EQ(pages[0], pages[1]);
        const QStringList lines = Lines(pages[0]);
        const QString all = lines.join('\n');
        EXPECT_TRUE(all.contains("kvt(DL-1) №77")) << all.toStdString();
        auto row = [&](const QString& r) { EXPECT_TRUE(HasRow(lines, r)) << r.toStdString() << "\n" << all.toStdString(); };
        // The limits are printed with the precision of their row: the minimum of 0.001 appears as
        // 0.00, 0.0 or 0.
        row("A1.1 0.00 5000.00 " + F1(e.slot[1][30]) + " +");
        row("A2.1 0.0 5000.0 " + F1(e.slot[1][50]) + " +");
        row("A3.2 0.00 5000.00 " + F1(e.slot[0][70]) + " +");
        row("T2-T1.1 0 5000 " + F1(t21 - t11) + " +");
        row("T3.2 0 5000 70.0 +");
        row("SKO 0.00 " + QString::asprintf("%.2f %.2f", sko - 0.5, sko) + " >>");
        row("Amax 0.0 5000.0 " + F1(amax) + " +");
        EXPECT_FALSE(all.contains("Noise lvl")) << "no noise measured";

        // The six points lie on the drawn curves: dark pixels about each.
        const double dpi = 100;
        ASSERT_TRUE(RunText("pdftoppm", {"-r", "100", "-f", "1", "-l", "1", "-png", QString::fromStdString(pdf),
                                         QString::fromStdString(TestPath("kvtpage"))}).isEmpty());
        // The tool pads the page number according to the number of pages, so both spellings are
        // tried.
        QImage page(QString::fromStdString(TestPath("kvtpage-1.png")));
        if (page.isNull())
            page.load(QString::fromStdString(TestPath("kvtpage-01.png")));
        ASSERT_FALSE(page.isNull());
        // The printable area of the printer PrintedText set up.
        QPrinter same(QPrinter::HighResolution);
        same.setOutputFormat(QPrinter::PdfFormat);
        same.setPageSize(QPageSize(QPageSize::A4));
        const QRectF area = same.pageRect(QPrinter::Millimeter);
        float lo = 0, hi = 0;
        for (int s = 0; s < 2; ++s)
            for (float v : e.slot[s]) {
                lo = std::min(lo, v);
                hi = std::max(hi, v);
            }
        // Both curves share one scale, twice the largest magnitude over a width of 330. The
        // largest peak therefore reaches 165 from its axis, half the distance between the axes at
        // 1425 and 1755.
        const double S = 2 * std::max(std::fabs(lo), std::fabs(hi));
        auto darkNear = [&](double x, double y) {
            // Page coordinates are tenths of a millimetre from the printable area's corner, with y
            // negative downwards. Dividing by 254 gives inches: with no margin, 1425 lands on
            // pixel 561 at 100 dpi.
            const int px = int((area.left() * 10 + x) / 254 * dpi), py = int((area.top() * 10 - y) / 254 * dpi);
            int dark = 0;
            for (int dy = -3; dy <= 3; ++dy)
                for (int dx = -3; dx <= 3; ++dx)
                    dark += qGray(page.pixel(std::clamp(px + dx, 0, page.width() - 1),
                                             std::clamp(py + dy, 0, page.height() - 1))) < 128;
            return dark;
        };
        for (int p = 1; p <= 6; ++p) {
            const int c = w->m_nPointIndex[size_t(p)];
            const int s = p <= 3 ? 1 : 0;
            const double x = (s == 1 ? 1425 : 1755) + std::trunc(e.slot[s][size_t(c)] * 330 / S);
            // The integer division comes first, as whole units are drawn: sample 30 gives 1810 *
            // 30 / 128 = 424 and so y = -594. The 7 by 7 pixels of darkNear absorb the remaining
            // rounding.
            EXPECT_GT(darkNear(x, -double(1810 * c / kN) - 170), 0) << "point " << p;
        }
        // The counter-check: darkNear must also be able to find nothing, or the six checks above
        // would mean little.
        EXPECT_EQ(darkNear(1100, -1900), 0) << "blank where nothing is drawn";
    }

    // A click with "A3.1" selected re-picks it on the falling trace from the click.
    QWidget* graph = w->Control(1522);
    auto yOf = [&](int sample) { return (sample * graph->height() + kN - 1) / kN; };
    QTest::mouseClick(w->findChild<QRadioButton*>("1524"), Qt::LeftButton);
    // The click at 33 is nearest to the minimum at 30, so point 3 moves there from 70 and
    // coincides with point 1. The new place is saved at once, which the last click of this test
    // relies on.
    QTest::mouseClick(graph, Qt::LeftButton, {}, QPoint(graph->width() / 4, yOf(33)));
    EXPECT_EQ(w->m_nPointIndex[3], 30);
    EXPECT_EQ(w->ControlText(1406), F1(e.slot[1][30]));
    EXPECT_EQ(w->ControlText(1409), "30.0");
    EXPECT_EQ(GetProfileInt("MetrologyKVT", "IdxPoint3", -1), 30);
    EXPECT_TRUE(w->findChild<QRadioButton*>("1296")->isChecked()) << "the selection moves on";

    // The pointer draws its line across the graph, inverting what lies under it,
    // and the sample under it is the cursor's.
    const auto whiteAt = [&](int y) { return graph->grab().toImage().pixelColor(3, y) == QColor(Qt::white); };
    const int y0 = yOf(90);
    ASSERT_TRUE(whiteAt(y0));
    {
        const QPoint at(graph->width() / 2, y0);
        QMouseEvent move(QEvent::MouseMove, at, graph->mapToGlobal(at), Qt::NoButton, Qt::NoButton, {});
        QApplication::sendEvent(graph, &move);
    }
    EXPECT_EQ(w->m_nCursorIndex, kN * y0 / graph->height());
    EXPECT_FALSE(whiteAt(y0)) << "no line under the pointer";
    // The sample spinner moves the line to its sample.
    auto* spin = w->findChild<QSpinBox*>("1427");
    ASSERT_NE(spin, nullptr);
    spin->setValue(64);
    // Rounded down, unlike yOf, because here the window turns a sample into a row and not the
    // other way round.
    const int y1 = 64 * graph->height() / kN;
    EXPECT_EQ(w->m_nLastMouseY, y1);
    EXPECT_FALSE(whiteAt(y1)) << "no line at the spinner's sample";
    spin->setValue(kN);

    // The second click on "Старт" measures nothing new: it re-finds the points from the settings.
    QTest::mouseClick(w->findChild<QPushButton*>("1497"), Qt::LeftButton);
    EXPECT_FALSE(w->IsCollecting());
    // Had the traces been searched afresh from the first starts, point 3 would be back at 70; 30
    // shows that the saved index was used.
    EXPECT_EQ(w->m_nPointIndex[3], 30);
    Close(33210);
}

// The noise measurement by trace count and trace length: 200 traces end it by
// themselves; fewer wait for the second click; a store of 32768 samples ends
// it at the last whole trace; 59 samples or fewer give no test.
TEST_F(RecordedTest, KvtNoiseAndTraceCounts) {
    struct Case {
        int traces, samples;
        int used;        // traces the noise level is taken over
        bool secondClick; // the collection waits for it
        bool countShown;  // "Трасс: %d"
    };
    // Three ways to end: 150 traces run out before 200 and wait for the click; 200 traces of 128
    // samples are 25600 and still fit the store; with 200 samples the store holds 32768 / 200 =
    // 163 whole traces, and the count is then shown.
    const Case cases[] = {
        {150, 128, 150, true, false},
        {250, 128, 200, false, false},
        {250, 200, 163, false, true},
        {201, 59, 200, false, false},
    };
    WriteBytes(JoinPath(ProgramDir(), "Master.ini"), "");
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.traces << " x " << c.samples);
        const std::string path = MakeProfile(TestPath("kn" + std::to_string(c.traces) + "x" +
                                                      std::to_string(c.samples) + ".gpr2"),
                                             c.traces, KvtSample, c.samples);
        ASSERT_NE(app.OpenDocumentFile(path), nullptr);
        QApplication::processEvents();
        auto* w = OpenWindow<CTestMetrologyKVT>(33210);
        ASSERT_NE(w, nullptr);
        // Too short a trace is tried with the start button instead of the noise button. The fields
        // must show their empty values without a message, and the remaining checks do not apply.
        if (c.samples <= 59) {
            QTest::mouseClick(w->findChild<QPushButton*>("1497"), Qt::LeftButton);
            EXPECT_EQ(w->m_nTraceCount, 0);
            EXPECT_EQ(w->ControlText(1020), "0.0");
            EXPECT_EQ(w->ControlText(1423), "-/-");
            EXPECT_TRUE(Messages().messages.empty());
            Close(33210);
            continue;
        }
        QTest::mouseClick(w->findChild<QPushButton*>("1525"), Qt::LeftButton);
        if (c.secondClick) {
            QApplication::processEvents();
            EXPECT_TRUE(w->IsCollecting());
            EXPECT_EQ(w->m_nTraceCount, c.used);
            QTest::mouseClick(w->findChild<QPushButton*>("1525"), Qt::LeftButton);
        }
        QTRY_VERIFY_WITH_TIMEOUT(!w->IsCollecting(), 30000);
        EXPECT_EQ(w->m_nTraceCount, c.used);
        const QString count = w->findChild<QLabel*>("tracesUsed")->text();
        EXPECT_EQ(count, c.countShown ? QString::fromUtf8("Трасс: %1").arg(c.used) : QString());
        // The spread of the first m samples over the traces used, m the slider's position.
        const int n = c.samples, m = std::min(n - 1, n);
        std::vector<double> mean(size_t(m), 0.0);
        for (int t = 0; t < c.used; ++t)
            for (int k = 0; k < m; ++k)
                mean[size_t(k)] += KvtSample(t, k) / double(c.used);
        double sq = 0;
        for (int t = 0; t < c.used; ++t)
            for (int k = 0; k < m; ++k)
                sq += std::pow(KvtSample(t, k) - mean[size_t(k)], 2);
        EXPECT_EQ(w->ControlText(1405), F1(std::sqrt(sq / (double(m) * c.used))));
        Close(33210);
    }
}

} // namespace
