// The equipment test window, driven through its buttons: traces from the
// radar device against the radar model on a pseudo-terminal (the window fed
// as the acquisition window feeds it), or from the active profile of the
// running program through command 33203. The synthetic trace is a damped
// sine with noise whose seven extremes lie at known samples; every value is
// checked against its formula worked out here on the same mean trace.
#include "ColorEdit.h"
#include "Delvora32App.h"
#include "Delvora32Doc.h"
#include "EditSet.h"
#include "FileAsk.h"
#include "MainFrame.h"
#include "MetrologyAppDriver.h"
#include "MetrologyCommand.h"
#include "MetrologyReport.h"
#include "RadarLine.h"
#include "Settings.h"
#include "DialogDriver.h"
#include "TestEnv.h"
#include "TestMetrology.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <thread>

using namespace dlv;
using namespace dlv::test;

namespace {

constexpr int kSamples = 512;
constexpr double kAmp = 10000, kPeriod = 40, kTau = 80;
// The damped sine -e^(-t/tau) sin(2 pi t / period) has its extremes at
// atan(2 pi tau / period) / (2 pi / period) + k period / 2 after its onset;
// the onset puts them on the samples 69, 89, ..., 189.
const double kOnset = 69.0 - std::atan(2 * M_PI * kTau / kPeriod) / (2 * M_PI / kPeriod);
constexpr int kExpected[8] = {0, 69, 89, 109, 129, 149, 169, 189};
constexpr float kRangeNs = 100;

int16_t Synthetic(int t, int i) {
    const double x = i - kOnset;
    const double s = x < 0 ? 0 : -kAmp * std::exp(-x / kTau) * std::sin(2 * M_PI * x / kPeriod);
    // Noise of +-20, different in every trace and sample.
    const unsigned h = unsigned(t) * 2654435761u ^ unsigned(i) * 40503u;
    const int noise = int((h >> 7) % 41) - 20;
    return int16_t(std::lround(s) + noise);
}

QString F(const char* fmt, double v) { return QString::asprintf(fmt, v); }

template <class W>
W* Find(QWidget* w, int id) {
    W* c = w->findChild<W*>(QString::number(id));
    EXPECT_NE(c, nullptr) << id;
    return c;
}

void Click(QWidget* w, int id) {
    auto* b = Find<QAbstractButton>(w, id);
    ASSERT_NE(b, nullptr);
    QTest::mouseClick(b, Qt::LeftButton);
}

// Share of the edit's pixels painted in the colour of a value outside its limits.
double RedShare(QWidget* edit) {
    const QImage img = edit->grab().toImage();
    int red = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            red += QColor(img.pixel(x, y)) == CColorEdit::OutsideColor();
    return double(red) / (img.width() * img.height());
}

class FixedAsker final : public IFileAsker {
public:
    std::string path;
    std::vector<FileAsk> asked;
    std::string Ask(const FileAsk& a) override {
        asked.push_back(a);
        return path;
    }
};

using dlv::test::OnNextDialog;

// The Part's formulas on a mean trace, worked out independently.
struct Expected {
    std::vector<float> mean;
    float ns = 0;
    float threshold = 0;
    float Crossing(int index) const {
        if (mean[size_t(index)] > threshold)
            return float(index);
        for (int j = index; j > 0 && mean[size_t(j)] <= threshold; --j)
            if (mean[size_t(j - 1)] > threshold)
                return float(j) - mean[size_t(j)] / (mean[size_t(j)] - mean[size_t(j - 1)]);
        return float(index);
    }
    float A(int k) const { return mean[size_t(kExpected[k])]; }
    float T(int k) const {
        switch (k) {
        case 1: return Crossing(kExpected[1]) * ns;
        case 2: return float(kExpected[2]) * ns;
        case 3: return Crossing(kExpected[3]) * ns;
        case 4: return float(kExpected[5]) * ns;
        case 6: return float(kExpected[7]) * ns;
        default: return 0;
        }
    }
};

// The mean as the store computes it: rows added in order into row 0, then scaled.
std::vector<float> MeanOf(const std::vector<std::vector<float>>& rows) {
    std::vector<float> m(rows[0]);
    for (size_t r = 1; r < rows.size(); ++r)
        for (size_t j = 0; j < m.size(); ++j)
            m[j] += rows[r][j];
    const float k = 1.0f / float(rows.size());
    for (float& v : m)
        v *= k;
    return m;
}

// Checks every judged control against its formula.
void ExpectValues(CTestMetrology* w, const Expected& e) {
    auto text = [&](int id) { return w->ControlText(id); };
    EXPECT_EQ(text(1020), F("%.1f", e.A(2))) << "A2";
    EXPECT_EQ(text(1021), F("%.2f", -(e.A(2) / e.A(1)))) << "A2/A1";
    EXPECT_EQ(text(1406), F("%.2f", e.A(3) / e.A(1))) << "A3/A1";
    EXPECT_EQ(text(1423), F("%.2f", e.A(5) / e.A(1))) << "A5/A1";
    EXPECT_EQ(text(1409), F("%.2f", e.A(4) / e.A(2))) << "A4/A2";
    EXPECT_EQ(text(1424), F("%.2f", e.A(6) / e.A(2))) << "A6/A2";
    EXPECT_EQ(text(1410), F("%.2f ns", e.T(3) - e.T(1))) << "T3-T1";
    EXPECT_EQ(text(1413), F("%.0f MHz", 1000 / (e.T(6) - e.T(4)))) << "F1";
    EXPECT_EQ(text(1414), F("%.1f", e.A(6))) << "A6";
    EXPECT_EQ(text(1415), F("%.2f", -(e.A(5) / e.A(6)))) << "A5/A6";
    EXPECT_EQ(text(1418), F("%.2f", -(e.A(7) / e.A(6)))) << "A7/A6";
    EXPECT_EQ(text(1420), F("%.2f ns", e.T(2))) << "T2";
    EXPECT_EQ(text(1421), F("%.2f ns", e.T(6) - e.T(4))) << "T6-T4";
    EXPECT_EQ(text(1039), F("%.2fns", e.T(1))) << "T1";
    EXPECT_EQ(text(1018), F("%.2fns", e.T(6))) << "T6";
    for (int k = 1; k <= 7; ++k) {
        EXPECT_EQ(w->m_nPointIndex[size_t(k)], kExpected[k]) << "A" << k;
        EXPECT_FLOAT_EQ(w->m_fAmplitude[size_t(k)], e.A(k)) << "A" << k;
    }
    // The crossing in front of A1 lies at the onset of the sine.
    EXPECT_NEAR(e.T(1) / e.ns, kOnset, 1.0);
}

// The radar device on the emulator, the window fed as the acquisition window feeds it.
class EquipmentTest : public RadarLine {
protected:
    void SetUp() override {
        model.samples = [](int t, int, int i) { return Synthetic(t, i); };
        RadarLine::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        Program(kSamples);
        // The points where a previous session found them, a few samples off.
        const int off[8] = {0, 3, -3, 2, -4, 4, -2, 3};
        for (int k = 1; k <= 7; ++k)
            WriteProfileInt("Metrology", "IdxPoint" + std::to_string(k), kExpected[k] + off[k]);
        SetFileAsker(&asker);
    }
    void TearDown() override {
        SetFileAsker(nullptr);
        CTestMetrology::s_printDialog = nullptr;
        delete w.data();
        RadarLine::TearDown();
    }

    // As the acquisition window opens it, with its range and samples per trace.
    void Open() {
        CTestMetrology::ToggleFromAcquisition(&scan, w, kRangeNs, kSamples, [this](std::string& name, int& number) {
            name = dev.m_Antenna.AntName;
            number = 17;
            return true;
        });
        ASSERT_FALSE(w.isNull());
        EXPECT_FLOAT_EQ(w->m_fNsPerSample, kRangeNs / kSamples);
        EXPECT_FALSE(w->m_owner);
    }

    // "Старт", then the radar's traces while the window collects; the 300th ends it.
    void Collect(int traces = 300) {
        Click(w, 1497);
        ASSERT_TRUE(w->IsCollecting());
        sent.clear();
        std::atomic<bool> failed{false};
        std::thread feeder([&] {
            for (int k = 0; k < traces; ++k) {
                int err = 0;
                if (!dev.ReceiveTraceK5(&err)) {
                    failed = true;
                    return;
                }
                sent.emplace_back(dev.m_fTrace, dev.m_fTrace + dev.m_nSamples);
                if (!w->AddTrace(dev.m_fTrace, dev.m_nSamples)) {
                    failed = true;
                    return;
                }
            }
        });
        feeder.join();
        ASSERT_FALSE(failed);
        if (traces == 300)
            QTRY_VERIFY_WITH_TIMEOUT(!w->IsCollecting(), 10000);
        else
            QApplication::processEvents();
    }

    Expected Expect() const {
        Expected e;
        e.mean = MeanOf(sent);
        e.ns = kRangeNs / kSamples;
        return e;
    }

    QWidget scan; // the acquisition window
    QPointer<CTestMetrology> w;
    std::vector<std::vector<float>> sent;
    FixedAsker asker;
};

TEST_F(EquipmentTest, FindsTheSevenPointsAndDerivesEveryValue) {
    // The time step: the samples raised to the next multiple of 256.
    EXPECT_FLOAT_EQ(CTestMetrology::NsPerSample(100, 500), 100.0f / 512);
    EXPECT_FLOAT_EQ(CTestMetrology::NsPerSample(100, 512), 100.0f / 512);
    EXPECT_FLOAT_EQ(CTestMetrology::NsPerSample(100, 513), 100.0f / 768);
    EXPECT_FLOAT_EQ(CTestMetrology::NsPerSample(100, 0), 0.0f);
    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_NO_FATAL_FAILURE(Collect());
    EXPECT_TRUE(Find<QWidget>(w, 1499)->isVisible()) << "Данные готовы";
    EXPECT_FALSE(Find<QPushButton>(w, 1497)->isChecked()) << "the automatic click released the button";
    EXPECT_EQ(w->m_nTraceCount, 300);
    ASSERT_EQ(sent.size(), 300u);
    const Expected e = Expect();
    for (int j = 0; j < kSamples; ++j)
        ASSERT_EQ(w->MeanTrace()[j], e.mean[size_t(j)]) << j;
    ASSERT_NO_FATAL_FAILURE(ExpectValues(w, e));

    // The spread of the amplitude at the peak over traces 1..299.
    int peak = 0;
    const float top = *std::max_element(e.mean.begin(), e.mean.end());
    for (int j = 0; j < kSamples; ++j)
        if (e.mean[size_t(j)] == top)
            peak = j;
    double sum = 0;
    for (size_t r = 1; r < sent.size(); ++r)
        sum += std::pow(double(e.mean[size_t(peak)]) - sent[r][size_t(peak)], 2) / 299;
    const float spread = float(std::sqrt(sum));
    EXPECT_EQ(w->ControlText(1425), F("%.1f", spread));
    EXPECT_EQ(w->ControlText(1426), F("%.2f%%", spread * 100 / top));
    EXPECT_TRUE(w->ControlText(1428).isEmpty()) << "no profile, no SKO";

    // The found positions are remembered for the next session.
    for (int k = 1; k <= 7; ++k)
        EXPECT_EQ(GetProfileInt("Metrology", "IdxPoint" + std::to_string(k), 0), kExpected[k]);
    // Without a template the three default maxima of 0.8 judge: |A5/A6| is e^(1/4).
    for (int p = 0; p < CTestMetrology::kParams; ++p) {
        auto* edit = Find<CColorEdit>(w, CTestMetrology::ParamControl(p));
        const bool red = p == CTestMetrology::pA5A6;
        EXPECT_EQ(edit->BkColor() == CColorEdit::OutsideColor(), red) << CTestMetrology::ParamName(p);
    }
    EXPECT_GT(RedShare(Find<QWidget>(w, 1415)), 0.3) << "A5/A6 on red";
    EXPECT_LT(RedShare(Find<QWidget>(w, 1409)), 0.01);

    // "T4/6 через 0": T4 and T6 move to the crossings before A5 and A7, F1 follows.
    Click(w, 1566);
    EXPECT_TRUE(w->m_bCrossingForT46);
    const float t4 = e.Crossing(w->m_nPointIndex[5]) * e.ns, t6 = e.Crossing(w->m_nPointIndex[7]) * e.ns;
    EXPECT_EQ(w->ControlText(1016), F("%.2fns", t4));
    EXPECT_EQ(w->ControlText(1018), F("%.2fns", t6));
    EXPECT_EQ(w->ControlText(1421), F("%.2f ns", t6 - t4));
    EXPECT_EQ(w->ControlText(1413), F("%.0f MHz", 1000 / (t6 - t4)));
    Click(w, 1566);
    EXPECT_EQ(w->ControlText(1016), F("%.2fns", w->m_nPointIndex[5] * e.ns)) << "back to the points";
}

TEST_F(EquipmentTest, TemplateLimitsMarkExactlyTheValueOutside) {
    // Limits around the measured values, but A4/A2 (e^-1/2) above its maximum.
    const std::string dir = TestPath("sets");
    std::filesystem::create_directories(dir);
    WriteBytes(dir + "/A-unit.tpl", "[A2]\nMin=1000.00\nMax=20000.00\n[A4/A2]\nMin=0.10\nMax=0.50\n"
                                    "[F1]\nMin=50.00\nMax=300.00\n[A5/A6]\nMax=2.00\n[T2]\nMin=10.00\nMax=30.00\n");
    WriteBytes(dir + "/B-other.tpl", "");
    WriteProfileString("Scanner Init", "FileMetrologySetPath", dir + "/A-unit.tpl");
    ASSERT_NO_FATAL_FAILURE(Open());
    auto* list = Find<QComboBox>(w, 1495);
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->currentText(), "A-unit") << "the remembered template is selected and loaded";
    ASSERT_NO_FATAL_FAILURE(Collect());
    const Expected e = Expect();
    ASSERT_NO_FATAL_FAILURE(ExpectValues(w, e));
    for (int p = 0; p < CTestMetrology::kParams; ++p) {
        auto* edit = Find<CColorEdit>(w, CTestMetrology::ParamControl(p));
        EXPECT_EQ(edit->BkColor() == CColorEdit::OutsideColor(), p == CTestMetrology::pA4A2)
            << CTestMetrology::ParamName(p);
    }
    EXPECT_GT(RedShare(Find<QWidget>(w, 1409)), 0.3) << "A4/A2 on red";
    EXPECT_LT(RedShare(Find<QWidget>(w, 1415)), 0.01) << "the template replaced the default 0.8";

    // The parameter list shows the limits of the chosen parameter.
    auto* params = Find<QComboBox>(w, 1496);
    ASSERT_EQ(params->count(), CTestMetrology::kParams);
    params->setCurrentIndex(CTestMetrology::pA4A2);
    EXPECT_EQ(w->ControlText(1501), "0.100000");
    EXPECT_EQ(w->ControlText(1504), "0.500000");

    // The protocol marks the value above its maximum, and nothing else.
    const std::string protocol = w->BuildProtocol();
    EXPECT_EQ(protocol.find("A2  \t" + w->ControlText(1020).toStdString()), 0u);
    EXPECT_NE(protocol.find("\r\nA4/A2\t" + w->ControlText(1409).toStdString() + "  \t>>"), std::string::npos);
    EXPECT_EQ(protocol.find("<<"), std::string::npos);
    EXPECT_EQ(protocol.find(">>"), protocol.rfind(">>"));
    EXPECT_EQ(protocol.find("SKO"), std::string::npos) << "SKO only when shown";
    Messages().Clear();
    Click(w, 1500);
    ASSERT_EQ(Messages().messages.size(), 1u);
    EXPECT_EQ(Messages().messages[0].caption, "Test results");
    EXPECT_EQ(Messages().messages[0].text, protocol);

    // The saved log: title, date line, then the protocol, in UTF-16LE without a mark.
    asker.path = TestPath("unit.log");
    Click(w, 1328);
    ASSERT_EQ(asker.asked.size(), 1u);
    EXPECT_EQ(asker.asked[0].proposal.rfind(dev.m_Antenna.AntName + " ", 0), 0u) << asker.asked[0].proposal;
    EXPECT_EQ(asker.asked[0].filter, "Log files (*.log)|*.log|All files|*.*||");
    const std::string bytes = ReadBytes(asker.path);
    ASSERT_EQ(bytes.size() % 2, 0u);
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_FALSE(uint8_t(bytes[0]) == 0xFF && uint8_t(bytes[1]) == 0xFE) << "no byte-order mark";
    const QString log = QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.data()), qsizetype(bytes.size() / 2));
    const QString title = QString::fromStdString("A-unit(" + dev.m_Antenna.AntName + ") №17   ");
    EXPECT_TRUE(log.startsWith(title + "         ")) << log.left(80).toStdString();
    EXPECT_TRUE(log.endsWith(QString::fromStdString(protocol)));
    EXPECT_TRUE(log.contains("\r\n\r\nA2  \t"));
    for (int p = 0; p < CTestMetrology::kParams; ++p) {
        if (!w->ControlText(CTestMetrology::ParamControl(p)).isEmpty()) {
            EXPECT_TRUE(log.contains(w->ControlText(CTestMetrology::ParamControl(p)))) << CTestMetrology::ParamName(p);
        }
    }

    // A log that cannot be written is told, and nothing is left.
    asker.path = TestPath("no/such/folder/x.log");
    Messages().Clear();
    Click(w, 1328);
    EXPECT_EQ(Messages().messages.size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(asker.path));
}

TEST_F(EquipmentTest, PrintsOnePageWithTheTemplateRows) {
    const std::string dir = TestPath("sets");
    std::filesystem::create_directories(dir);
    WriteBytes(dir + "/print.tpl", "[A4/A2]\nMax=0.50\n[F1]\nMin=50.00\nMax=300.00\n");
    WriteProfileString("Scanner Init", "FileMetrologySetPath", dir + "/print.tpl");
    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_NO_FATAL_FAILURE(Collect());
    if (QStandardPaths::findExecutable("pdftotext").isEmpty() || QStandardPaths::findExecutable("pdfinfo").isEmpty())
        GTEST_SKIP() << "poppler's tools are not installed";
    const std::string pdf = TestPath("report.pdf");
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setOutputFileName(QString::fromStdString(pdf));
    CTestMetrology::s_printDialog = [&](QWidget*) { return &printer; };
    Click(w, 1502);
    ASSERT_TRUE(std::filesystem::exists(pdf));
    QProcess info;
    info.start("pdfinfo", {QString::fromStdString(pdf)});
    ASSERT_TRUE(info.waitForFinished(60000));
    EXPECT_TRUE(QString::fromUtf8(info.readAllStandardOutput()).contains(QRegularExpression("Pages:\\s+1\\n")));
    QProcess text;
    text.start("pdftotext", {"-layout", QString::fromStdString(pdf), "-"});
    ASSERT_TRUE(text.waitForFinished(60000));
    const QStringList lines = QString::fromUtf8(text.readAllStandardOutput()).split('\n');
    // The row's line (the drawing's labels may follow it on the same line).
    auto line = [&](const QString& start) {
        for (const QString& l : lines)
            if (l.trimmed().startsWith(start + " "))
                return l.simplified();
        return QString();
    };
    auto row = [&](const QString& start, const QString& expected) {
        const QString l = line(start);
        EXPECT_TRUE(l == expected || l.startsWith(expected + " ")) << l.toStdString();
    };
    const QString head = lines.join('\n');
    EXPECT_TRUE(head.contains(QString::fromStdString("print(" + dev.m_Antenna.AntName + ") №17"))) << "title";
    EXPECT_TRUE(head.contains(QString::fromUtf8("Данные поверки")));
    EXPECT_TRUE(head.contains(QString::fromUtf8("Незачет")));
    // One row per parameter: name, limits in the row's format, the value as shown, the verdict.
    row("A4/A2", "A4/A2 0.00 0.50 " + w->ControlText(1409) + " >>");
    row("F1", "F1 50 300 " + w->ControlText(1413) + " +");
    row("A2", "A2 0.0 0.0 " + w->ControlText(1020) + " +");
    row("Amax%", "Amax% 0.00 0.00 " + w->ControlText(1426) + " +");
    for (const char* row : {"A2/A1", "A3/A1", "A5/A1", "T3-T1", "A6", "A6/A2", "A5/A6", "A7/A6", "T2", "T6-T4",
                            "Amax"})
        EXPECT_FALSE(line(row).isEmpty()) << row;
    EXPECT_TRUE(line("SKO").isEmpty()) << "SKO not shown, not printed";
    EXPECT_TRUE(line("Noise").isEmpty());
    // The drawing's point labels.
    for (int k = 1; k <= 7; ++k)
        EXPECT_TRUE(head.contains(QString("A%1").arg(k))) << k;

    // Cancelling the print dialog prints nothing.
    std::filesystem::remove(pdf);
    CTestMetrology::s_printDialog = [](QWidget*) { return nullptr; };
    Click(w, 1502);
    EXPECT_FALSE(std::filesystem::exists(pdf));
}

TEST_F(EquipmentTest, EditorWritesEachLimitAtOnceAndTheNextEvaluationUsesIt) {
    const std::string dir = TestPath("sets");
    std::filesystem::create_directories(dir);
    const std::string tpl = dir + "/edit.tpl";
    WriteBytes(tpl, "[F1]\nMin=50.00\nMax=300.00\n");
    WriteProfileString("Scanner Init", "FileMetrologySetPath", tpl);
    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_NO_FATAL_FAILURE(Collect());
    auto* f1 = Find<CColorEdit>(w, 1413);
    EXPECT_NE(f1->BkColor(), CColorEdit::OutsideColor());
    const double f1Value = w->ControlText(1413).split(' ')[0].toDouble();

    bool checked = false;
    OnNextDialog<CEditSet>([&](CEditSet* d) {
        // Focus changes need the active window; the offscreen platform does not activate by itself.
        QApplication::setActiveWindow(d);
        auto* params = Find<QComboBox>(d, 1508);
        auto* min = Find<QLineEdit>(d, 1501);
        auto* max = Find<QLineEdit>(d, 1504);
        EXPECT_EQ(Find<QLineEdit>(d, 1509)->text().toStdString(), tpl);
        EXPECT_EQ(params->count(), 17);
        EXPECT_EQ(params->currentIndex(), -1) << "no parameter selected at start";
        params->setCurrentIndex(params->findText("F1"));
        EXPECT_EQ(min->text(), "50.00");
        EXPECT_EQ(max->text(), "300.00");
        // A maximum below the measured frequency, typed with a comma: the number ends there.
        max->setFocus();
        ASSERT_TRUE(max->hasFocus());
        max->selectAll();
        QTest::keyClicks(max, QString::number(int(f1Value) - 10) + ",7");
        QTest::keyClick(max, Qt::Key_Tab); // the edit loses the focus
        EXPECT_EQ(max->text(), QString::number(int(f1Value) - 10) + ".00");
        EXPECT_NE(ReadBytes(tpl).find("Max=" + std::to_string(int(f1Value) - 10) + ".00"), std::string::npos)
            << "written while the editor is open: " << ReadBytes(tpl);
        // A parameter the file does not have yet.
        params->setCurrentIndex(params->findText("SKO"));
        EXPECT_EQ(min->text(), "0");
        min->setFocus();
        QTest::keyClicks(min, "abc");
        max->setFocus(); // leaving the minimum writes it
        EXPECT_EQ(min->text(), "0.00");
        checked = true;
    });
    Click(w, 1498);
    ASSERT_TRUE(checked);
    EXPECT_NE(ReadBytes(tpl).find("[SKO]"), std::string::npos);
    EXPECT_FLOAT_EQ(w->m_limits[CTestMetrology::pF1].max, float(int(f1Value) - 10)) << "reloaded after OK";
    EXPECT_EQ(Find<QComboBox>(w, 1495)->currentText(), "edit");

    // Reopened, the editor shows the new value.
    OnNextDialog<CEditSet>([&](CEditSet* d) {
        auto* params = Find<QComboBox>(d, 1508);
        params->setCurrentIndex(params->findText("F1"));
        EXPECT_EQ(Find<QLineEdit>(d, 1504)->text(), QString::number(int(f1Value) - 10) + ".00");
    });
    Click(w, 1498);

    // The next evaluation judges against it.
    ASSERT_NO_FATAL_FAILURE(Collect());
    EXPECT_EQ(f1->BkColor(), CColorEdit::OutsideColor());

    // "Шаблон" with a name that does not exist yet makes an empty template; a
    // folder that does not exist is told and changes nothing.
    const std::string fresh = dir + "/fresh.tpl";
    OnNextDialog<CEditSet>([&](CEditSet* d) {
        asker.path = TestPath("missing/x.tpl");
        Messages().Clear();
        Click(d, 1506);
        EXPECT_EQ(Messages().messages.size(), 1u);
        EXPECT_EQ(d->m_strTemplatePath, tpl);
        asker.path = fresh;
        Click(d, 1506);
        EXPECT_TRUE(std::filesystem::exists(fresh));
        EXPECT_EQ(Find<QLineEdit>(d, 1509)->text().toStdString(), fresh);
        auto* params = Find<QComboBox>(d, 1508);
        params->setCurrentIndex(params->findText("A2"));
        EXPECT_EQ(Find<QLineEdit>(d, 1501)->text(), "0");
        EXPECT_EQ(Find<QLineEdit>(d, 1504)->text(), "0");
    });
    Click(w, 1498);
    EXPECT_EQ(asker.asked.back().filter, "Set files (*.tpl)|*.tpl|All files|*.*||");
    EXPECT_EQ(Find<QComboBox>(w, 1495)->currentText(), "fresh") << "the editor's template is selected and loaded";
    EXPECT_FLOAT_EQ(w->m_limits[CTestMetrology::pF1].max, 0.0f);
}

TEST_F(EquipmentTest, PointsSetByHandInTheGraph) {
    ASSERT_NO_FATAL_FAILURE(Open());
    for (int k = 1; k <= 7; ++k) // nothing remembered: every walk starts at sample 1
        WriteProfileInt("Metrology", "IdxPoint" + std::to_string(k), 0);
    ASSERT_NO_FATAL_FAILURE(Collect());
    EXPECT_NE(w->m_nPointIndex[3], kExpected[3]);
    QWidget* graph = Find<QWidget>(w, 1522);
    Click(w, 1524); // radio A3
    EXPECT_EQ(w->m_nSelectedPoint, 3);
    // A click a few samples before A3's minimum: the walk goes down to it.
    const int y = (kExpected[3] - 4) * graph->height() / kSamples + 1;
    QTest::mouseMove(graph, QPoint(graph->width() / 2, y));
    QTest::mouseClick(graph, Qt::LeftButton, {}, QPoint(graph->width() / 2, y));
    EXPECT_EQ(w->m_nPointIndex[3], kExpected[3]);
    EXPECT_EQ(GetProfileInt("Metrology", "IdxPoint3", 0), kExpected[3]);
    EXPECT_EQ(w->m_nSelectedPoint, 4) << "the next point is chosen";
    EXPECT_TRUE(Find<QRadioButton>(w, 1296)->isChecked());
    const Expected e = Expect();
    EXPECT_EQ(w->ControlText(1416), F("%.1f", e.A(3)));
    EXPECT_EQ(w->ControlText(1015), F("%.2fns", e.T(3)));

}

TEST_F(EquipmentTest, NoiseCollectionAndRefusedTraces) {
    ASSERT_NO_FATAL_FAILURE(Open());
    const std::vector<float> t(kSamples, 1.0f);
    EXPECT_FALSE(w->AddTrace(t.data(), kSamples)) << "not collecting";
    // "Число точек" limits the samples taken of each trace.
    Find<QSpinBox>(w, 1427)->setValue(300);
    Click(w, 1525);
    ASSERT_TRUE(w->IsCollecting());
    EXPECT_FALSE(w->AddTrace(nullptr, kSamples));
    EXPECT_FALSE(w->AddTrace(t.data(), 1));
    std::vector<std::vector<float>> noise;
    for (int k = 0; k < 300; ++k) {
        int err = 0;
        ASSERT_TRUE(dev.ReceiveTraceK5(&err));
        noise.emplace_back(dev.m_fTrace, dev.m_fTrace + kSamples);
        ASSERT_TRUE(w->AddTrace(dev.m_fTrace, kSamples));
    }
    EXPECT_FALSE(w->AddTrace(t.data(), kSamples)) << "the store holds 300";
    EXPECT_EQ(w->m_nSampleCount, 300);
    EXPECT_FALSE(w->AddTrace(t.data(), 299)) << "shorter than the collection's traces";
    QTRY_VERIFY_WITH_TIMEOUT(!w->IsCollecting(), 10000);
    EXPECT_TRUE(Find<QWidget>(w, 1506)->isVisible());
    // Spread of the first L samples about their mean over all 300 traces.
    const int L = std::min(w->SliderPosition(), 300);
    ASSERT_GT(L, 0);
    std::vector<double> mean(size_t(L), 0);
    for (auto& r : noise)
        for (int j = 0; j < L; ++j)
            mean[size_t(j)] += r[size_t(j)];
    for (double& m : mean)
        m /= 300;
    double sum = 0;
    for (auto& r : noise)
        for (int j = 0; j < L; ++j)
            sum += std::pow(r[size_t(j)] - mean[size_t(j)], 2) / (double(L) * 300);
    EXPECT_EQ(w->ControlText(1405), F("%.1f", std::sqrt(sum)));
    EXPECT_EQ(w->m_nDrawMode, 2);
    // The key combination again closes it; the acquisition window's pointer clears.
    CTestMetrology::ToggleFromAcquisition(&scan, w, kRangeNs, kSamples, {});
    QTRY_VERIFY(w.isNull());
}

// ---- in the running program, on a profile file ----

std::string MakeSyntheticFile(const std::string& name, int traces) {
    CF4Profile p(false);
    EXPECT_TRUE(p.AllocTraces(traces, kSamples, true));
    p.m_header.nTimeRange = int(kRangeNs);
    p.m_header.fEpsilon = 9;
    p.m_header.nStepX = 100;
    std::strcpy(p.m_header.szAntenna, "AB-400");
    const int32_t unit = 4242;
    std::memcpy(reinterpret_cast<char*>(&p.m_header) + 412, &unit, sizeof unit);
    for (int t = 0; t < traces; ++t)
        for (int s = 0; s < kSamples; ++s)
            p.SetSample(t, s, Synthetic(t, s));
    for (int i = 0; i < 256; ++i)
        p.m_palette[i] = uint32_t(i | i << 8 | i << 16);
    const std::string path = TestPath(name);
    EXPECT_TRUE(p.SaveFile(path));
    return path;
}

TEST(EquipmentTestInProgram, ServiceMenuOpensTheWindowOnTheActiveProfile) {
    constexpr int kTraces = 120;
    const std::string path = MakeSyntheticFile("unit.gpr2", kTraces);
    const int off[8] = {0, 3, -3, 2, -4, 4, -2, 3};
    for (int k = 1; k <= 7; ++k)
        WriteProfileInt("Metrology", "IdxPoint" + std::to_string(k), kExpected[k] + off[k]);
    CDelvora32App app;
    ASSERT_TRUE(app.InitInstance({}, MetrologyAppOptions()));
    app.MainFrame()->show();
    CDelvora32Doc* doc = app.OpenDocumentFile(path);
    ASSERT_NE(doc, nullptr);
    QApplication::processEvents();

    // In the menu 129 under the service popup, with its key.
    QAction* open = AppCommand(app, 33203);
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open->text(), "Metrology");
    EXPECT_EQ(open->shortcut(), QKeySequence("Ctrl+M"));
    ASSERT_TRUE(open->isEnabled());
    open->trigger();
    CTestMetrology* w = OpenTestMetrology();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->windowTitle(), QString::fromUtf8("Тестирование оборудования"));
    // The window names where its traces come from.
    auto* source = w->findChild<QLabel*>(QStringLiteral("dataSource"));
    ASSERT_NE(source, nullptr);
    EXPECT_TRUE(source->isVisible());
    EXPECT_TRUE(source->text().contains(QString::fromStdString(doc->GetTitle()))) << source->text().toStdString();

    // The first press reads the profile's traces (fewer than 300: the collection stays
    // open) and finds the points on the first trace.
    Click(w, 1497);
    EXPECT_TRUE(w->IsCollecting());
    EXPECT_EQ(w->m_nTraceCount, kTraces);
    EXPECT_FLOAT_EQ(w->m_fNsPerSample, kRangeNs / 512);
    // The second press averages, evaluates and finds them again on the mean.
    Click(w, 1497);
    EXPECT_FALSE(w->IsCollecting());
    std::vector<std::vector<float>> rows;
    for (int t = 0; t < kTraces; ++t) {
        rows.emplace_back(kSamples);
        for (int s = 0; s < kSamples; ++s)
            rows.back()[size_t(s)] = float(Synthetic(t, s));
    }
    Expected e;
    e.mean = MeanOf(rows);
    e.ns = kRangeNs / 512;
    ASSERT_NO_FATAL_FAILURE(ExpectValues(w, e));
    // SKO: the noise of samples 230..382 over traces 100..119 of the profile.
    double sko = 0;
    {
        std::vector<double> mean(383, 0);
        for (int j = 230; j < 383; ++j) {
            for (int i = 100; i < kTraces; ++i)
                mean[size_t(j)] += Synthetic(i, j);
            mean[size_t(j)] /= kTraces - 100;
        }
        for (int i = 100; i < kTraces; ++i)
            for (int j = 230; j < 383; ++j)
                sko += std::pow(Synthetic(i, j) - mean[size_t(j)], 2) / (153.0 * (kTraces - 100));
        sko = std::sqrt(sko);
    }
    EXPECT_EQ(w->ControlText(1428), F("%.2f", sko));
    std::string line, base;
    ASSERT_TRUE(w->TitleLine(line, base));
    // The list has no selection: "No Set" is only its entry.
    EXPECT_EQ(line, "(AB-400) №4242   ");

    // The command again closes it, and the settings of the window are kept.
    w->move(123, 145);
    AppCommand(app, 33203)->trigger();
    QTRY_VERIFY(OpenTestMetrology() == nullptr);
    EXPECT_EQ(GetProfileInt("SectView", "LeftMetrologyWindow", 0), 123);
    EXPECT_EQ(GetProfileString("Metrology", "MetrologyPorog0", "x"), "0.0");
}

TEST(EquipmentTestInProgram, StartWithoutAProfileSaysSo) {
    CDelvora32App app;
    ASSERT_TRUE(app.InitInstance({}, MetrologyAppOptions()));
    app.MainFrame()->show();
    AppCommand(app, 33203)->trigger();
    CTestMetrology* w = OpenTestMetrology();
    ASSERT_NE(w, nullptr);
    auto* source = w->findChild<QLabel*>(QStringLiteral("dataSource"));
    ASSERT_NE(source, nullptr);
    EXPECT_TRUE(source->text().startsWith(QString::fromUtf8("Нет данных"))) << source->text().toStdString();
    Messages().Clear();
    Click(w, 1497);
    EXPECT_FALSE(w->IsCollecting());
    ASSERT_EQ(Messages().messages.size(), 1u);
    EXPECT_EQ(Messages().messages[0].text, "Нет данных");
    EXPECT_EQ(w->ControlText(1428), "---");
    EXPECT_FALSE(Find<QPushButton>(w, 1497)->isChecked());
    Messages().Clear();
    Click(w, 1525);
    EXPECT_FALSE(w->IsCollecting());
    EXPECT_EQ(Messages().messages.size(), 1u);
    // No template in the folder: the single entry "No Set", which loads nothing.
    auto* list = Find<QComboBox>(w, 1495);
    ASSERT_EQ(list->count(), 1);
    EXPECT_EQ(list->itemText(0), "No Set");
    EXPECT_FLOAT_EQ(w->m_limits[CTestMetrology::pA6A2].max, 0.8f);
    w->close();
    QTRY_VERIFY(OpenTestMetrology() == nullptr);
}

// The "Таврел-ДЛ" variant: its own rows, whole-number limits for ADL, the
// verdict of ADL2 and ADL3 on the magnitude, rows without limits, no drawing.
TEST(TdlReport, RowsOfTheVariant) {
    if (QStandardPaths::findExecutable("pdftotext").isEmpty())
        GTEST_SKIP() << "poppler's tools are not installed";
    TdlReportInput in;
    in.limits[0] = {100.7f, 900.2f};  // ADL1
    in.limits[1] = {0, 1000};         // ADL2
    in.limits[2] = {200, 0};          // ADL3
    in.limits[3] = {0, 5};            // SKO1
    in.texts = {"950", "-1500", "-300", "4.5", "", "7", "1.25", "", "", "1000"};
    const ReportPage page = MakeTdlReport(in);
    EXPECT_EQ(page.jobName, "Test Tavrel-DL report");
    EXPECT_FALSE(page.drawing);
    const std::string pdf = TestPath("tdl.pdf");
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setOutputFileName(QString::fromStdString(pdf));
    ASSERT_TRUE(PrintReport(printer, page));
    QProcess text;
    text.start("pdftotext", {"-layout", QString::fromStdString(pdf), "-"});
    ASSERT_TRUE(text.waitForFinished(60000));
    const QString out = QString::fromUtf8(text.readAllStandardOutput());
    QStringList lines;
    for (const QString& l : out.split('\n'))
        lines << l.simplified();
    auto has = [&](const QString& l) { return lines.contains(l); };
    EXPECT_TRUE(out.contains("Test Tavrel-DL report"));
    EXPECT_TRUE(has("ADL1 100 900 950 >>")) << out.toStdString();
    EXPECT_TRUE(has("ADL2 0 1000 -1500 >>")) << "the magnitude is judged";
    EXPECT_TRUE(has("ADL3 200 0 -300 +"));
    EXPECT_TRUE(has("SKO1 0.0 5.0 4.5 +"));
    EXPECT_FALSE(out.contains("SKO2")) << "an empty control is not printed";
    EXPECT_TRUE(has("SKO3 0.0 0.0 7 +"));
    EXPECT_TRUE(has("K_DL1 1.25"));
    EXPECT_FALSE(out.contains("K_DL2"));
    EXPECT_TRUE(has(QString::fromUtf8("Порог 1000")));

    // Two copies: the same page twice.
    if (QStandardPaths::findExecutable("pdfinfo").isEmpty())
        return;
    QPrinter two(QPrinter::HighResolution);
    two.setOutputFormat(QPrinter::PdfFormat);
    two.setOutputFileName(QString::fromStdString(TestPath("two.pdf")));
    two.setCopyCount(2);
    ASSERT_TRUE(PrintReport(two, page));
    QProcess info;
    info.start("pdfinfo", {QString::fromStdString(TestPath("two.pdf"))});
    ASSERT_TRUE(info.waitForFinished(60000));
    EXPECT_TRUE(QString::fromUtf8(info.readAllStandardOutput()).contains(QRegularExpression("Pages:\\s+2\\n")));
}

} // namespace
