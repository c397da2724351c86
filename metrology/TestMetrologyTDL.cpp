/*
 * Measures noise spread and amplitude at three sample positions of the active profile, shows them
 * against the template's limits, and turns the displayed fields into a protocol, a log or a
 * printed page. OnStart passes the profile to Measure, which reads the coefficients, gets residual
 * traces (each trace less a moving average of its neighbours) from ResidualDeviation and hands the
 * stored rows to BlockPeakAverage. Protocol, log and print take their text from the controls, so a
 * measurement has to come first for them to show its results. The user's threshold for the
 * amplitude search is kept in the settings between sessions.
 */
#include "TestMetrologyTDL.h"

#include "Codepage.h"
#include "ColorEdit.h"
#include "Delvora32Doc.h"
#include "EditSet.h"
#include "MessageSink.h"
#include "MetrologyReport.h"
#include "QtStringTable.h"
#include "SeException.h"
#include "Settings.h"
#include "StrFormat.h"
#include "TestShell.h"
#include "TestTemplate.h"
#include "Vec.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPrinter>
#include <QPushButton>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

namespace dlv {

using metrology::FixedText;

namespace {

constexpr int kAmplitudeEdit[3] = {1020, 1021, 1406};
constexpr int kDeviationEdit[3] = {1423, 1410, 1411};
constexpr int kCoefficientEdit[3] = {1407, 1408, 1416};
constexpr int kThresholdEdit = 1409;
constexpr int kTraceBuffer = 16384;


} // namespace

CTestMetrologyTDL::CTestMetrologyTDL(QWidget* parent)
    : CEquipmentTestWindow(parent, LoadQString(73001),
                           metrology::TemplateParameters(metrology::TemplateMode::TDL), "SectView",
                           metrology::TemplateMode::TDL) {}

void CTestMetrologyTDL::BuildControls() {
    setFixedSize(DialogRect(0, 0, 205, 249).size());
    Label(LoadQString(73029), 124, 116, 40);
    m_pThreshold = new QLineEdit(this);
    // BuildProtocol and OnPrint ask ControlText for this same number.
    m_pThreshold->setObjectName(QString::number(kThresholdEdit));
    m_pThreshold->setGeometry(DialogRect(124, 126, 40, 12));
    for (int n = 0; n < 3; ++n) {
        const int y = 24 + 36 * n;
        Label(QString("K DL%1").arg(n + 1), 174, y - 10, 28);
        Edit(kCoefficientEdit[n], 174, y, 28, true);
        Label(QString("A DL%1").arg(n + 1), 3 + 55 * n, 180, 50);
        Edit(kAmplitudeEdit[n], 3 + 55 * n, 189, 50, true);
        Label(QString("SKO%1").arg(n + 1), 3 + 55 * n, 208, 50);
        Edit(kDeviationEdit[n], 3 + 55 * n, 217, 50, true);
    }
}

void CTestMetrologyTDL::OnInitDialog() {
    m_pThreshold->setText(QString::number(GetProfileInt("SectView", "TDLthreshold", 1000)));
}

void CTestMetrologyTDL::OnClosing() {
    // Closing while minimised or maximised leaves the stored threshold as it was.
    if (!isMinimized() && !isMaximized())
        WriteProfileInt("SectView", "TDLthreshold", m_pThreshold->text().trimmed().toInt());
}

// ---- measurement ----

float CTestMetrologyTDL::ResidualDeviation(CF4Profile& p, int t0, int t1, int W, int s0, int s1, float* rows) {
    // The result is the RMS of the residuals of traces t0..t1-1, samples s0..s1-1, about each
    // sample's own mean. A refused range gives 0 and leaves rows untouched. When given, rows must
    // have room for (t1 - t0) * (s1 - s0) floats.
    if (!(t0 < t1 - W && s0 < s1 && t1 < p.m_header.nTraces) || t0 < 0 || s0 < 0 || s1 > kTraceBuffer)
        return 0;
    const int L = s1 - s0;
    const int h = std::max(1, (W + 1) / 2);
    std::vector<float> trace(kTraceBuffer), sum(size_t(L), 0.0f), start(size_t(L), 0.0f), residual(size_t(L), 0.0f);
    std::vector<double> mean(size_t(L), 0.0);
    auto read = [&](int t) {
        p.ReadTrace(trace.data(), t);
        return trace.data() + s0;
    };
    // No trace before t0 is used, so the first window is one-sided: with W = 60 it holds the 30
    // traces t0..t0+29.
    for (int t = t0; t < t0 + h; ++t)
        VecAddInPlace(read(t), sum.data(), L);
    VecCopy(sum.data(), start.data(), L);

    // One trace out and one in per step; the window about t holds at most W traces.
    int count = h;
    // Moves the window from t to t + 1. With W = 60 and t0 = 100 it grows from 100..129 at t = 100
    // to 100..159 at t = 130, then slides, 101..160 at t = 131. Near t1 nothing more is added, so
    // 31 traces remain at the last one. The old trace must leave first: a full window would fail
    // the count < W test and take no new trace.
    auto advance = [&](int t) {
        if (t >= t0 + h) {
            VecSubInPlace(read(t - h), sum.data(), L);
            --count;
        }
        if (t < t1 - W / 2 && count < W) {
            VecAddInPlace(read(t + W / 2), sum.data(), L);
            ++count;
        }
    };
    // Divides by count, not W, because the windows at both ends of the range are shorter.
    auto residualAt = [&](int t) {
        const float* v = read(t);
        const float k = 1.0f / float(count);
        for (int j = 0; j < L; ++j)
            residual[size_t(j)] = v[j] - sum[size_t(j)] * k;
    };
    for (int t = t0; t < t1; ++t) {
        residualAt(t);
        if (rows)
            VecCopy(residual.data(), rows + size_t(t - t0) * size_t(L), L);
        VecAccumulate(residual.data(), mean.data(), L);
        advance(t);
    }
    for (double& m : mean)
        m /= double(t1 - t0);

    // The spread needs the finished mean, hence a second pass. Without rows the residuals were not
    // kept, so the window restarts from the saved first sum and runs through the same steps again.
    VecCopy(start.data(), sum.data(), L);
    count = h;
    double squares = 0;
    for (int t = t0; t < t1; ++t) {
        const float* r = residual.data();
        if (rows) {
            r = rows + size_t(t - t0) * size_t(L);
        } else {
            residualAt(t);
            advance(t);
        }
        for (int j = 0; j < L; ++j) {
            const double d = r[j] - mean[size_t(j)];
            squares += d * d;
        }
    }
    return float(std::sqrt(squares / (double(t1 - t0) * L)));
}

float CTestMetrologyTDL::BlockPeakAverage(const float* rows, int stride, int count, int c, float factor,
                                          float threshold, int* blocks) {
    // Averages the peaks of up to five blocks in column c. A block is the 50 rows starting at the
    // first scaled value that reaches the threshold.
    int i = 0, found = 0;
    double total = 0;
    for (;;) {
        while (i < count && factor * rows[size_t(i) * size_t(stride) + size_t(c)] < threshold)
            ++i;
        // A crossing too near the end for a whole block is dropped: with 500 rows, row 449 still
        // starts a block and row 450 does not.
        if (i >= count - 50)
            break;
        float peak = factor * rows[size_t(i) * size_t(stride) + size_t(c)];
        for (int r = i + 1; r < i + 50; ++r)
            peak = std::max(peak, factor * rows[size_t(r) * size_t(stride) + size_t(c)]);
        total += peak;
        ++found;
        if (found == 5 || i + 60 >= count)
            break;
        // Skips the block and ten more rows: a block at row 10 covers 10..59 and the search
        // resumes at 70.
        i += 60;
    }
    if (blocks)
        *blocks = found;
    return found ? float(total / found) : 0.0f;
}

std::array<float, 3> CTestMetrologyTDL::ReadCoefficients(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return metrology::ReadTdlCoefficients(in);
}

void CTestMetrologyTDL::OnStart() {
    GuardCommand([this] {
        if (CDelvora32Doc* doc = ProfileToTest())
            Measure(doc);
    });
    // Releases the button even when there was no profile to measure.
    m_pStart->setChecked(false);
}

void CTestMetrologyTDL::Measure(CDelvora32Doc* doc) {
    CF4Profile& p = doc->m_profile;
    const int N = p.m_header.nTraces;
    // The spread uses traces 100..E-1, at most 500 of them: 1000 traces give E = 600, 300 give E =
    // 200. With 260 or fewer the range is refused and the deviation is 0.
    const int E = std::min(N - 100, 600);
    m_amplitude.fill(0);
    m_deviation.fill(0);
    // Only the file beside the profile counts: a profile without a file has no coefficients.
    m_coefficient.fill(0);
    if (!doc->GetPathName().empty())
        m_coefficient = ReadCoefficients(
            (std::filesystem::path(doc->GetPathName()).parent_path() / "ver.txt").string());
    for (int n = 0; n < 3; ++n) {
        auto* e = qobject_cast<CColorEdit*>(Control(kCoefficientEdit[n]));
        // Zero stands for a missing coefficient. It is replaced by 1, which leaves the measured
        // values unscaled, and the field's colour tells the user so.
        if (m_coefficient[size_t(n)] == 0) {
            m_coefficient[size_t(n)] = 1;
            e->SetBkColor(CColorEdit::OutsideColor());
        } else {
            e->SetBkColor(CColorEdit::NormalColor());
        }
        SetText(kCoefficientEdit[n], FixedText(m_coefficient[size_t(n)], 2));
    }
    for (int n = 0; n < 3; ++n)
        m_deviation[size_t(n)] =
            ResidualDeviation(p, 100, E, 60, kSamples[n], kSamples[n] + 1, nullptr) * m_coefficient[size_t(n)];

    // One row per trace from 100 to N - 101, seven samples each (121..127). If the range is
    // refused the rows stay zero.
    const int rowCount = N - 200;
    std::vector<float> rows(size_t(rowCount) * 7, 0.0f);
    ResidualDeviation(p, 100, N - 100, 60, 121, 128, rows.data());
    // Text that is not a whole number gives 0.
    const float threshold = float(m_pThreshold->text().trimmed().toInt());
    bool few = false;
    for (int n = 0; n < 3; ++n) {
        int blocks = 0;
        // Columns 0, 3 and 6 are samples 121, 124 and 127. The coefficient is applied before the
        // comparison, so the threshold is in scaled units.
        m_amplitude[size_t(n)] =
            BlockPeakAverage(rows.data(), 7, rowCount, 3 * n, m_coefficient[size_t(n)], threshold, &blocks);
        // One to three blocks raise the warning; finding none just leaves the amplitude at 0.
        few = few || (blocks > 0 && blocks < 4);
    }
    for (int n = 0; n < 3; ++n) {
        SetText(kDeviationEdit[n], FixedText(m_deviation[size_t(n)], 0));
        // The limits hold the three amplitudes first, then the three deviations.
        Judge(kDeviationEdit[n], m_deviation[size_t(n)], m_limits[size_t(3 + n)]);
        SetText(kAmplitudeEdit[n], FixedText(m_amplitude[size_t(n)], 0));
        Judge(kAmplitudeEdit[n], m_amplitude[size_t(n)], m_limits[size_t(n)]);
    }
    if (few)
        ShowMessage(LoadString(73028), windowTitle().toStdString(), MsgIcon::Warning);
}

// ---- protocol, log, report ----

std::string CTestMetrologyTDL::BuildProtocol() const {
    std::string out;
    auto line = [&](const std::string& label, int id, const metrology::Limits* l, bool magnitude) {
        // The mark is worked out from the displayed text, so it goes by the rounded figure,
        // whereas Judge in Measure gets the unrounded one.
        const std::string text = ControlText(id).toStdString();
        out += label + text;
        if (l) {
            const double v = metrology::DecimalValue(text);
            out += metrology::LimitMark(magnitude ? std::fabs(v) : v, *l);
        }
    };
    const char* amplitudes[] = {"\r\nADL1  \t", "\r\nA1 \t", "\r\nA2 \t"};
    // Amplitude lines are written even when the field is empty; the other lines are left out then.
    for (int n = 0; n < 3; ++n)
        line(amplitudes[n], kAmplitudeEdit[n], &m_limits[size_t(n)], true);
    const char* deviations[] = {"\r\nSKO1\t", "\r\nSKO2\t", "\r\nSKO3\t"};
    for (int n = 0; n < 3; ++n)
        if (!ControlText(kDeviationEdit[n]).isEmpty())
            line(deviations[n], kDeviationEdit[n], &m_limits[size_t(3 + n)], false);
    const char* coefficients[] = {"\r\nK_DL1\t", "\r\nK_DL2\t", "\r\nK_DL3\t"};
    for (int n = 0; n < 3; ++n)
        if (!ControlText(kCoefficientEdit[n]).isEmpty())
            line(coefficients[n], kCoefficientEdit[n], nullptr, false);
    if (!ControlText(kThresholdEdit).isEmpty())
        line("\r\n" + LoadString(73029) + "\t", kThresholdEdit, nullptr, false);
    return out;
}

void CTestMetrologyTDL::OnProtocol() {
    ShowMessage(BuildProtocol(), "Test Tavrel-DL results", MsgIcon::None, MsgButtons::Ok);
}

void CTestMetrologyTDL::OnSaveLog() {
    const std::string title = DocumentTitleLine();
    // An empty title is still passed as the first argument; only the second falls back to the
    // fixed name.
    SaveTestLog(title, title.empty() ? std::string("Test Tavrel-DL") : title, BuildProtocol());
}

void CTestMetrologyTDL::OnPrint() {
    // Declared here so that a printer handed over through it lives until PrintReport is done.
    std::unique_ptr<QPrinter> own;
    QPrinter* printer = ChoosePrinter(this, own);
    if (!printer)
        return;
    TdlReportInput in;
    in.title = DocumentTitleLine();
    std::copy(m_limits.begin(), m_limits.end(), in.limits.begin());
    // The first six fields follow the order of the limits, so text i belongs to limit i;
    // coefficients and threshold have none.
    const int ids[10] = {kAmplitudeEdit[0],    kAmplitudeEdit[1],    kAmplitudeEdit[2],    kDeviationEdit[0],
                         kDeviationEdit[1],    kDeviationEdit[2],    kCoefficientEdit[0],  kCoefficientEdit[1],
                         kCoefficientEdit[2],  kThresholdEdit};
    for (int i = 0; i < 10; ++i)
        in.texts[size_t(i)] = ControlText(ids[i]).toStdString();
    PrintReport(*printer, MakeTdlReport(in));
}

} // namespace dlv
