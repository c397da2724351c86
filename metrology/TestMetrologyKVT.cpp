/*
 * Measures a pair of averaged traces from the owner's profile, finds six points on them and judges
 * amplitudes and times against template limits. OnStart clears the old results, Measure fills the
 * store and its counts, and FindPoints then searches the traces, passing hits through StorePoint
 * and ShowPoint to the fields. Both modes share m_store: a measurement keeps two slots there,
 * points 1 to 3 lying on slot 1 and points 4 to 6 on slot 0, while a noise run packs its traces in
 * rows of m_nSampleCount. Protocol, log and report read their values back from the fields.
 */
#include "TestMetrologyKVT.h"

#include "Codepage.h"
#include "ColorEdit.h"
#include "Delvora32Doc.h"
#include "EditSet.h"
#include "KvtMeasure.h"
#include "MessageSink.h"
#include "MetrologyReport.h"
#include "SeException.h"
#include "Settings.h"
#include "StrFormat.h"
#include "QtStringTable.h"
#include "TestShell.h"
#include "TestTemplate.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPrinter>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace dlv {

using metrology::FixedText;

namespace {

constexpr const char* kSectTestMetrologyKVT = "MetrologyKVT";
constexpr unsigned kTracesUsed = 66100; // how many traces the noise took
constexpr int kTraceBufferTestMetrologyKVT = metrology::kKvtTraceBuffer;
const char* const kNamesTestMetrologyKVT[CTestMetrologyKVT::kParams] = {"A1", "A2", "A3", "T2-T1", "T3", "SKO", "Amax"};
// The tables of control numbers are indexed by point or time number counted from 1, so element 0
// is a filler.
constexpr int kRadioTestMetrologyKVT[8] = {0, 1295, 1523, 1524, 1296, 1299, 1300, 1301};
constexpr const char* kPointName[7] = {"", "A1.1", "A2.1", "A3.1", "A1.2", "A2.2", "A3.2"};
// The coloured field and the plain one beside it of each point.
constexpr int kPointField[7] = {0, 1020, 1021, 1406, 1414, 1424, 1415};
constexpr int kPointAlso[7] = {0, 1407, 1408, 1416, 1017, 1417, 1412};
constexpr int kTimeField[5] = {0, 1039, 1014, 1015, 1016};

} // namespace

// The graph: the falling trace about the left axis, the rising one about the
// right, the six points on them; a click re-picks the selected point.
// The graph's drawing.
class KvtGraph {
public:
    explicit KvtGraph(CTestMetrologyKVT* dlg) : m_dlg(dlg) {}
    int width() const { return m_dlg->m_pGraph->width(); }
    int height() const { return m_dlg->m_pGraph->height(); }

    // The pointer line goes on last, because Body returns early when there is nothing to plot and
    // the line must still appear then.
    void Draw(QPainter& p) {
        Body(p);
        // Over the picture, the pointer's line (or the spinner's).
        DrawPointerLine(p, m_dlg->m_nLastMouseY, width(), height());
    }

    void Body(QPainter& p) {
        const CTestMetrologyKVT& d = *m_dlg;
        const int n = d.m_nSampleCount, H = height();
        // The two axes stand at a quarter and three quarters of the usable width. A graph 404 wide
        // gives q = 100 and half = 200, so the axes are at 100 and 300.
        const int q = (width() - 4) / 4, half = (width() - 4) / 2;
        p.setPen(QPen(QColor(0, 0, 208), 1));
        p.drawLine(q, 0, q, H);
        if (n < 3 || d.m_nTraceCount == 0)
            return;
        // N is the number of samples spread over the full height. After a noise run the slider
        // sets it, otherwise the spinner does, capped at the trace length.
        const int N = d.m_nDrawMode == 2 ? std::max(1, d.m_pSlider->value()) : std::min(n, d.m_pSpin->value());
        auto Y = [&](double k) { return k * H / N; };
        // The scale is twice the largest magnitude, so a peak reaches half of "half" from its axis
        // and two traces on neighbouring axes meet at most midway. A flat zero trace gets 2, which
        // keeps the later division defined.
        auto scaleOf = [](const float* v, int count) {
            const auto [lo, hi] = std::minmax_element(v, v + count);
            const float big = std::max(std::fabs(*lo), std::fabs(*hi));
            return big == 0 ? 2.0f : 2 * big;
        };
        if (d.m_nDrawMode == 2) {
            const float S = scaleOf(d.Slot(0), std::min(N, n));
            p.drawLine(QPointF(2, Y(d.m_nCursorIndex)), QPointF(half + 2, Y(d.m_nCursorIndex)));
            p.setPen(QPen(Qt::black, 1));
            QPolygonF line;
            for (int k = 0; k < std::min(N, n); ++k)
                line << QPointF(q + d.Slot(0)[k] * half / S, Y(k));
            p.drawPolyline(line);
            return;
        }
        if (d.m_nDrawMode != 1)
            return;
        p.drawLine(QPointF(2, Y(d.m_nCursorIndex)), QPointF(2 * half + 2, Y(d.m_nCursorIndex)));
        p.setPen(QPen(QColor(0, 160, 0), 1));
        p.drawLine(QPointF(2, Y(d.m_pSlider->value())), QPointF(2 * half + 2, Y(d.m_pSlider->value())));
        p.setPen(QPen(QColor(0, 0, 208), 1));
        // Both slots lie back to back, so one scan over 2 * n samples gives them a common scale
        // and their amplitudes stay comparable by eye.
        const float S = scaleOf(d.Slot(0), 2 * n);
        const int axis[2] = {q + half, q}; // slot 0 about axis 2, slot 1 about axis 1
        p.drawLine(axis[0], 0, axis[0], H);
        p.setPen(QPen(Qt::black, 1));
        for (int s = 0; s < 2; ++s) {
            QPolygonF line;
            for (int k = 0; k < std::min(N, n); ++k)
                line << QPointF(axis[s] + d.Slot(s)[k] * half / S, Y(k));
            p.drawPolyline(line);
        }
        p.setBrush(QColor(255, 0, 0));
        for (int k = 1; k <= CTestMetrologyKVT::kPoints; ++k) {
            const int c = d.m_nPointIndex[size_t(k)];
            // Index 0 means the point was not found. The upper check matters because a noise run
            // keeps the old points while m_nSampleCount changes, so an index may lie beyond the
            // current trace.
            if (c <= 0 || c >= n)
                continue;
            const int s = k <= 3 ? 1 : 0;
            if (k <= 3)
                p.drawText(QPointF(k == 2 ? half - 18 : 2, Y(c)), QString("A%1").arg(k));
            p.drawEllipse(QPointF(axis[s] + d.Slot(s)[c] * half / S, Y(c)), 3, 3);
        }
        p.setBrush(QColor(0, 0, 255));
        // Times 1 to 4 belong to points 1, 3, 4 and 6; the middle points 2 and 5 have none. The
        // blue mark sits on the axis itself, at the sample StepBack returns for that point.
        const int from[5] = {0, 1, 3, 4, 6};
        for (int t = 1; t <= 4; ++t)
            if (d.m_fTime[size_t(t)] > 0) {
                const int s = t <= 2 ? 1 : 0;
                p.drawEllipse(QPointF(axis[s], Y(d.StepBack(s, d.m_nPointIndex[size_t(from[t])]))), 3, 3);
            }
    }
    CTestMetrologyKVT* m_dlg;
};

// The store gets its full size here and is only refilled later. AddTrace must therefore limit the
// trace count to what kStoreSamples can hold.
CTestMetrologyKVT::CTestMetrologyKVT(QWidget* parent)
    : CEquipmentTestWindow(parent, LoadQString(73003),
                           std::vector<std::string>(std::begin(kNamesTestMetrologyKVT), std::end(kNamesTestMetrologyKVT)), "Scanner Init",
                           metrology::TemplateMode::KVT),
      m_store(size_t(kStoreSamples), 0.0f) {}

void CTestMetrologyKVT::BuildControls() {
    setFixedSize(DialogRect(0, 0, 353, 249).size());
    auto bar = [&](int id, int y) {
        auto* b = new QProgressBar(this);
        b->setObjectName(QString::number(id));
        b->setGeometry(DialogRect(36, y, 126, 14));
        // The range equals the trace maximum, so AddTrace can pass its count as the bar value
        // without scaling. A run ended early by the store leaves the bar partly filled.
        b->setRange(0, kMaxTraces);
        b->setTextVisible(false);
        b->hide();
        return b;
    };
    m_pBar = bar(1069, 63);
    m_pNoise = Button(1525, 73009, 3, 80, 31, true);
    connect(m_pNoise, &QPushButton::clicked, this, [this] { OnNoise(); });
    m_pNoiseBar = bar(1070, 80);
    m_pNoiseLabel = Label(LoadQString(73010), 40, 82, 60);
    m_pNoiseLabel->setObjectName("1506");
    m_pNoiseLabel->hide();
    Edit(1405, 102, 81, 56, false)->hide();
    // How many traces the noise collection used, when the store ended it early.
    m_pTraceCount = Label("", 110, 70, 55);
    m_pTraceCount->setObjectName(QStringLiteral("tracesUsed"));

    Label(LoadQString(73017), 110, 110, 55);
    m_pSpin = new QSpinBox(this);
    m_pSpin->setObjectName("1427");
    m_pSpin->setGeometry(DialogRect(110, 120, 52, 13));
    // The lower bound of 2 also keeps m_nSampleCount at 2 or more in AddTrace, where it is a
    // divisor.
    m_pSpin->setRange(2, kTraceBufferTestMetrologyKVT);
    m_pSpin->setAccelerated(true);

    const char* times[5] = {"", "T1.1", "T2.1", "T1.2", "T2.2"};
    // Point rows are 26 dialog units apart: point 1 starts at y = 7 and point 6 at y = 137.
    for (int k = 1; k <= kPoints; ++k) {
        const int y = 7 + 26 * (k - 1);
        auto* r = new QRadioButton(QString::fromUtf8(kPointName[k]), this);
        r->setObjectName(QString::number(kRadioTestMetrologyKVT[k]));
        r->setGeometry(DialogRect(171, y - 3, 30, 10));
        connect(r, &QRadioButton::clicked, this, [this, k] { OnSelectPoint(k); });
        m_pRadio[size_t(k)] = r;
        Edit(kPointAlso[k], 171, y + 7, 30, false);
    }
    for (int t = 1; t <= 4; ++t) {
        const int y = 7 + 26 * (t - 1);
        Label(times[t], 203, y - 2, 28);
        Edit(kTimeField[t], 203, y + 7, 30, false);
    }
    Label("T3.1", 203, 110, 28);
    Edit(1419, 203, 119, 30, false);
    Label("T3.2", 203, 136, 28);
    Edit(1018, 203, 145, 30, false);

    struct Cell {
        const char* text;
        int id;
    };
    const Cell row1[] = {{"A1.1", 1020}, {"A2.1", 1021}, {"A3.1", 1406}, {"T2-T1.1", 1423}, {"T3.1", 1409}, {"SKO", 1410}};
    const Cell row2[] = {{"A1.2", 1414}, {"A2.2", 1424}, {"A3.2", 1415}, {"T2-T1.2", 1418}, {"T3.2", 1420}, {"Amax", 1421}};
    for (int c = 0; c < 6; ++c) {
        const int x = 3 + c * 38;
        Label(row1[c].text, x, 170, 36);
        Edit(row1[c].id, x, 178, 36, true);
        Label(row2[c].text, x, 199, 36);
        Edit(row2[c].id, x, 207, 36, true);
    }

    m_pGraph = new TestGraph(
        this, [this](QPainter& p) { KvtGraph(this).Draw(p); }, [this](int y, int h) { OnGraphClick(y, h); },
        [this](int y, int h) { OnGraphMove(y, h); });
    m_pGraph->setObjectName("1522");
    m_pGraph->setGeometry(DialogRect(236, 3, 100, 243));
    m_pSlider = new QSlider(Qt::Vertical, this);
    m_pSlider->setObjectName("1392");
    m_pSlider->setGeometry(DialogRect(339, 3, 10, 243));
    // A vertical slider has its minimum at the bottom by default. Inverting it puts low values at
    // the top, where the graph draws sample 0.
    m_pSlider->setInvertedAppearance(true);
    connect(m_pSpin, &QSpinBox::valueChanged, this, [this](int v) { OnVScroll(v); });
    connect(m_pSlider, &QSlider::valueChanged, this, [this](int v) { OnVScroll(v); });
    // Let go of the slider: the whole window is drawn afresh a moment later.
    connect(m_pSlider, &QSlider::sliderReleased, this, [this] {
        // The window is the timer's context object, so the delayed redraw is dropped if the window
        // is destroyed within those 50 ms.
        QTimer::singleShot(50, this, [this] {
            update();
            m_pGraph->update();
        });
    });
}

void CTestMetrologyKVT::OnInitDialog() {
    // A stored count outside the spinner's range is clamped before use, so a damaged or old
    // setting cannot widen the sample range.
    const int N = std::clamp(GetProfileInt(kSectTestMetrologyKVT, "NSamples", kTraceBufferTestMetrologyKVT), 2, kTraceBufferTestMetrologyKVT);
    m_pSpin->setValue(N);
    m_pSlider->setRange(2, std::max(2, N - 1));
    m_pSlider->setPageStep(std::max(N / 10, 2));
    // The range is set first and QSlider clamps the value to it, so N ends up as N - 1. With N =
    // 1000 the range is 2 to 999, the page step 100 and the position 999.
    m_pSlider->setValue(N);
    m_pSlider->setEnabled(false);
    OnSelectPoint(1);
    m_nDrawMode = 0;
}

// ---- points ----

int CTestMetrologyKVT::Search(int p, int start) const {
    // An empty store gives -1. Callers accept only results above 0, so index 0 counts as not found
    // as well.
    if (m_nTraceCount == 0)
        return -1;
    return metrology::KvtSearch(m_store.data(), m_nSampleCount, p, start);
}

// c must be a valid index in the point's slot, since it is used unchecked. Index and amplitude are
// set before ShowPoint, which derives the times from both. Saving the index gives FindPoints its
// starting place for the next measurement.
void CTestMetrologyKVT::StorePoint(int p, int c) {
    m_nPointIndex[size_t(p)] = c;
    m_fAmplitude[size_t(p)] = Slot(p <= 3 ? 1 : 0)[c];
    ShowPoint(p);
    WriteProfileInt(kSectTestMetrologyKVT, StrFormat("IdxPoint%d", p), c);
}

int CTestMetrologyKVT::StepBack(int slot, int k) const {
    if (m_nTraceCount == 0)
        return k;
    return metrology::KvtStepBack(m_store.data(), m_nSampleCount, slot, k);
}

void CTestMetrologyKVT::ShowValue(int param, int id, int also, double value, int decimals, bool magnitude) {
    SetText(id, FixedText(value, decimals));
    if (also)
        SetText(also, FixedText(value, decimals));
    Judge(id, magnitude ? std::fabs(value) : value, m_limits[size_t(param)]);
}

// A time of 0 stands for "not known yet", so the difference shows "-/-" and no limit is applied
// until both ends exist. Times 310 and 250 give 60, judged by the T2-T1 limits that both traces
// share.
void CTestMetrologyKVT::ShowTimeDiff(int id, float later, float earlier) {
    if (later == 0 || earlier == 0) {
        SetText(id, "-/-");
        return;
    }
    ShowValue(pT2T1, id, 0, later - earlier, 1, false);
}

void CTestMetrologyKVT::ShowPoint(int p) {
    if (p < 1 || p > kPoints)
        return;
    // Points p and p + 3 are the same feature on the two traces and share one set of limits: 1 and
    // 4 use A1, 2 and 5 use A2, 3 and 6 use A3.
    const Param param = p == 1 || p == 4 ? pA1 : p == 2 || p == 5 ? pA2 : pA3;
    ShowValue(param, kPointField[p], kPointAlso[p], m_fAmplitude[size_t(p)], 1, true);
    const int idx = m_nPointIndex[size_t(p)];
    // The time is the sample index StepBack returns, not a value in nanoseconds. With a zero
    // amplitude the stored time is left alone, so after a reset the field shows the cleared 0.
    auto time = [&](int t, int slot) {
        if (m_fAmplitude[size_t(p)] != 0)
            m_fTime[size_t(t)] = float(StepBack(slot, idx));
        SetText(kTimeField[t], FixedText(m_fTime[size_t(t)], 1));
    };
    switch (p) {
    case 1:
        time(1, 1);
        ShowTimeDiff(1423, m_fTime[2], m_fTime[1]);
        break;
    // Points 1 and 3 both refresh T2-T1.1, so re-picking either one keeps the difference current.
    // T3 differs from T2 in taking the point's own index without stepping back. Points 4 and 6 do
    // the same for the other trace.
    case 3:
        time(2, 1);
        ShowTimeDiff(1423, m_fTime[2], m_fTime[1]);
        m_fTime[5] = float(idx);
        ShowValue(pT3, 1409, 1419, m_fTime[5], 1, false);
        break;
    case 4:
        time(3, 0);
        ShowTimeDiff(1418, m_fTime[4], m_fTime[3]);
        break;
    case 6:
        time(4, 0);
        ShowTimeDiff(1418, m_fTime[4], m_fTime[3]);
        m_fTime[6] = float(idx);
        ShowValue(pT3, 1420, 1018, m_fTime[6], 1, false);
        break;
    default: break;
    }
}

void CTestMetrologyKVT::FindPoints() {
    for (int p = 1; p <= kPoints; ++p) {
        // The search starts where the point was last stored, or at 0 the first time. A saved index
        // beyond the present trace, such as 700 with 512 samples, skips the point and leaves its
        // values as they were.
        const int s = GetProfileInt(kSectTestMetrologyKVT, StrFormat("IdxPoint%d", p), 0);
        if (s < 0 || s >= m_nSampleCount)
            continue;
        m_nCursorIndex = s;
        const int c = Search(p, s);
        if (c > 0)
            StorePoint(p, c);
    }
    OnSelectPoint(1);
    update();
    m_pGraph->update();
}

void CTestMetrologyKVT::OnSelectPoint(int k) {
    m_nSelectedPoint = k;
    // setChecked does not emit clicked, the signal the radio buttons are connected to, so
    // selecting a point from code does not call back into this method.
    if (k >= 1 && k <= kPoints && m_pRadio[size_t(k)])
        m_pRadio[size_t(k)]->setChecked(true);
}

void CTestMetrologyKVT::OnGraphMove(int y, int height) {
    if (y < 0 || y >= height || height <= 0)
        return;
    m_nLastMouseY = y;
    // Multiplying before dividing keeps the integer result exact enough: 1000 samples, y = 243 and
    // a height of 486 give index 500. Since y is below height, the index stays below the spinner's
    // value.
    m_nCursorIndex = m_pSpin->value() * y / height;
    m_pGraph->update();
}

void CTestMetrologyKVT::OnVScroll(int pos) {
    const int n = m_nSampleCount;
    // The spinner and the slider both signal here, also while the window is being set up and holds
    // no samples. The check then stops the division by n below.
    if (n < 2 || !m_pGraph)
        return;
    if (pos == 0)
        pos = m_pSlider->value();
    // Positions past the trace are held at its end. With 500 samples, position 250 and a height of
    // 486 the line lands at y = 243.
    m_nLastMouseY = std::min(n, pos) * m_pGraph->height() / n;
    m_pGraph->update();
}

void CTestMetrologyKVT::OnGraphClick(int y, int height) {
    if (m_nTraceCount == 0 || y < 0 || y >= height || height <= 0)
        return;
    m_nCursorIndex = m_pSpin->value() * y / height;
    const int p = m_nSelectedPoint;
    const int c = Search(p, m_nCursorIndex);
    // When nothing is found near the click, the point keeps its old index and stays selected for
    // another try.
    if (c <= 0)
        return;
    StorePoint(p, c);
    m_nCursorIndex = c;
    m_nLastMouseY = -1;
    // Selection moves on after a hit, so six successful clicks starting at A1.1 place the points
    // in order. It stops at the last point, which further clicks re-pick.
    OnSelectPoint(std::min(kPoints, p + 1));
    update();
    m_pGraph->update();
}

// ---- the test ----

void CTestMetrologyKVT::ResetCollection() {
    std::fill(m_store.begin(), m_store.end(), 0.0f);
    m_nTraceCount = m_nSampleCount = m_nCursorIndex = 0;
    m_nLastMouseY = -1;
    // AddTrace may have lowered the limit for the previous trace length, so it goes back to the
    // maximum before a new run.
    m_nTraceLimit = kMaxTraces;
    m_pBar->setValue(0);
    // A noise run keeps the measured points and their fields. Otherwise the arrays are cleared
    // first and ShowPoint then writes the zeros out, which turns the time differences into "-/-".
    if (!m_bNoiseMode) {
        m_fAmplitude.fill(0);
        m_nPointIndex.fill(0);
        m_fTime.fill(0);
        for (int p = 1; p <= kPoints; ++p)
            ShowPoint(p);
    }
}

void CTestMetrologyKVT::OnStart() {
    // Measure leaves m_bCollecting set, so the next press comes through here: it hides the bar and
    // repeats the point search from the saved indices.
    if (m_bCollecting) {
        m_bCollecting = false;
        m_pBar->hide();
        FindPoints();
        m_pSpin->setEnabled(true);
        update();
        return;
    }
    WriteProfileInt(kSectTestMetrologyKVT, "NSamples", m_pSpin->value());
    m_pSpin->setEnabled(false);
    // The mode must be set before ResetCollection, which reads it to decide whether the points are
    // cleared.
    m_bNoiseMode = false;
    ResetCollection();
    m_bCollecting = true;
    m_pBar->show();
    GuardCommand([this] {
        CDelvora32Doc* doc = m_owner ? m_owner() : nullptr;
        // Without a profile to measure, the start is undone: flag, bar and the button's checked
        // state all return to idle.
        if (!doc) {
            m_bCollecting = false;
            m_pBar->hide();
            ShowMessage(LoadString(73026), windowTitle().toStdString(), MsgIcon::Warning);
            m_pStart->setChecked(false);
        } else {
            Measure(doc);
        }
    });
    OnSelectPoint(1);
    m_pSpin->setEnabled(true);
}

void CTestMetrologyKVT::Measure(CDelvora32Doc* doc) {
    metrology::KvtMeasurement r;
    // On failure the counts stay at the zeros ResetCollection left, so Search and the graph treat
    // the store as empty whatever was written to it.
    if (!metrology::MeasureKvt(doc->m_profile, doc->m_nSampleCount, m_store.data(), r))
        return;
    m_nSampleCount = r.samples;
    // The two result slots count as two traces. This and m_nSampleCount must be set before
    // FindPoints, because Search refuses an empty store.
    m_nTraceCount = 2;
    m_dProfileNoise = r.profileNoise;
    ShowValue(pSKO, 1410, 0, m_dProfileNoise, 2, true);
    m_fAmax = r.amax;
    ShowValue(pAmax, 1421, 0, m_fAmax, 1, true);
    FindPoints();
    // FindPoints has already asked for a repaint, but update() only queues it, so the picture is
    // drawn with this mode.
    m_nDrawMode = 1;
}

// ---- noise ----

bool CTestMetrologyKVT::AddTrace(const float* trace, int length) {
    // A refusal leaves the store unchanged. OnNoise's reading loop relies on the false result to
    // stop once the limit is reached.
    if (!m_bCollecting || m_nTraceCount >= m_nTraceLimit || !trace || length <= 1)
        return false;
    if (m_nTraceCount == 0) {
        // The first trace fixes the row length for the whole run. Later traces are cut to it when
        // longer and refused when shorter.
        m_nSampleCount = std::min(length, m_pSpin->value());
        // The store ends the collection at its last whole trace.
        m_nTraceLimit = std::min(kMaxTraces, kStoreSamples / m_nSampleCount);
        // The position is read before setRange, which may clamp it, and is then put back as far as
        // the new trace length allows.
        const int pos = m_pSlider->value();
        m_pSlider->setRange(1, std::max(1, m_nSampleCount - 1));
        m_pSlider->setPageStep(std::max(m_nSampleCount / 10, 1));
        m_pSlider->setValue(std::min(pos, m_nSampleCount));
    }
    if (length < m_nSampleCount)
        return false;
    // Row i starts at i * m_nSampleCount. The copy stays inside the store because the count is
    // below m_nTraceLimit, which is at most kStoreSamples / m_nSampleCount.
    std::copy(trace, trace + m_nSampleCount, m_store.begin() + ptrdiff_t(m_nTraceCount) * m_nSampleCount);
    ++m_nTraceCount;
    m_pNoiseBar->setValue(m_nTraceCount);
    if (m_nTraceCount == m_nTraceLimit) {
        m_pNoiseLabel->show();
        if (m_nTraceLimit < kMaxTraces)
            m_pTraceCount->setText(QString::fromStdString(StrFormat(LoadString(kTracesUsed).c_str(), m_nTraceCount)));
        // The measurement ends once the collecting handler has returned.
        QTimer::singleShot(0, m_pNoise, [this] { m_pNoise->click(); });
    }
    return true;
}

bool CTestMetrologyKVT::ComputeNoiseLevel() {
    // The slider position, capped at the trace length, is passed to the noise calculation as m and
    // also sets how many samples the graph shows afterwards.
    const int n = m_nSampleCount, m = std::min(m_pSlider->value(), n), count = m_nTraceCount;
    if (m <= 0 || count <= 0)
        return false;
    // One trace gives nothing to compare, so the level stays at the 0 that OnNoise set, yet that
    // trace is still shown. With no trace at all the method returns earlier and changes nothing on
    // screen.
    if (count > 1) {
        m_fNoiseLevel = metrology::KvtNoiseLevel(m_store.data(), count, n, m);
        SetText(1405, FixedText(m_fNoiseLevel, 1));
    }
    m_pNoiseLabel->show();
    Control(1405)->show();
    m_pSlider->setEnabled(false);
    m_nDrawMode = 2;
    return true;
}

void CTestMetrologyKVT::OnNoise() {
    // Reached by a second press or by the click AddTrace queues at the limit. Clearing the flag
    // first makes AddTrace refuse further traces before the level is computed.
    if (m_bCollecting) {
        m_bCollecting = false;
        m_bNoiseMode = false;
        ComputeNoiseLevel();
        m_pNoiseBar->hide();
        m_pNoise->setChecked(false);
        update();
        m_pGraph->update();
        return;
    }
    // Set ahead of ResetCollection so that the points of the last measurement survive the noise
    // run.
    m_bNoiseMode = true;
    ResetCollection();
    m_pTraceCount->clear();
    m_bCollecting = true;
    m_pNoiseBar->show();
    Control(1405)->hide();
    m_fNoiseLevel = 0;
    GuardCommand([this] {
        CDelvora32Doc* doc = m_owner ? m_owner() : nullptr;
        if (!doc) {
            m_bCollecting = false;
            m_pNoiseBar->hide();
            ShowMessage(LoadString(73026), windowTitle().toStdString(), MsgIcon::Warning);
            m_pNoise->setChecked(false);
            return;
        }
        CF4Profile& p = doc->m_profile;
        std::vector<float> trace(kTraceBufferTestMetrologyKVT);
        const int traces = std::min(p.m_header.nTraces, kMaxTraces);
        // The comma expression reads trace i into the buffer before AddTrace receives its pointer.
        // The pause follows each accepted trace, so 300 traces take at least 6 seconds. A profile
        // with fewer traces than the limit leaves the collection open until the button is pressed
        // again.
        for (int i = 0; i < traces && AddTrace((p.ReadTrace(trace.data(), i), trace.data()), doc->m_nSampleCount);
             ++i)
            QThread::msleep(20);
    });
    OnSelectPoint(1);
    m_pSpin->setEnabled(true);
}

// ---- protocol, log ----

std::string CTestMetrologyKVT::BuildProtocol() const {
    struct Line {
        const char* label;
        int id;
        int param; // -1: no verdict
        bool magnitude, onlyWhenShown;
    };
    static const Line lines[] = {
        {"\r\nA1.1 \t", 1020, pA1, true, false},      {"\r\nA2.1 \t", 1021, pA2, true, false},
        {"\r\nA3.1  \t", 1406, pA3, true, false},     {"\r\nA1.2 \t", 1414, pA1, true, false},
        {"\r\nA2.2 \t", 1424, pA2, true, false},      {"\r\nA3.2 \t", 1415, pA3, true, false},
        {"\r\nT2-T1.1\t", 1423, pT2T1, false, false}, {"\r\nT2-T1.2\t", 1418, pT2T1, false, false},
        {"\r\nT31.1\t", 1409, pT3, false, false},     {"\r\nT31.2\t", 1420, pT3, false, false},
        {"\r\nSKO\t", 1410, pSKO, false, true},       {"\r\nAmax\t", 1421, pAmax, false, true},
        {"\r\nNoise\t", 1405, -1, false, true},
    };
    std::string out;
    for (const Line& l : lines) {
        const std::string text = ControlText(l.id).toStdString();
        // SKO, Amax and the noise level are left out while their fields are empty; the other lines
        // are written regardless.
        if (l.onlyWhenShown && text.empty())
            continue;
        out += l.label + text;
        if (l.param >= 0) {
            // The number is read back from the displayed text, so the mark reflects the digits the
            // reader sees. Amplitudes are compared without their sign, as in ShowValue.
            const double v = metrology::DecimalValue(text); // "-/-" reads as 0
            out += metrology::LimitMark(l.magnitude ? std::fabs(v) : v, m_limits[size_t(l.param)]);
        }
    }
    return out;
}

void CTestMetrologyKVT::OnProtocol() {
    ShowMessage(BuildProtocol(), "Test KVT results", MsgIcon::None, MsgButtons::Ok);
}

bool CTestMetrologyKVT::TitleLine(std::string& line, std::string& base) const {
    CDelvora32Doc* doc = m_owner ? m_owner() : nullptr;
    // On false neither output has been touched, so callers supply their own title and name.
    if (!doc)
        return false;
    const F4ProfileHeader& h = doc->m_profile.m_header;
    base = FromAnsiField(h.szAntenna, sizeof h.szAntenna);
    line = StrFormat("%s(%s) №%d   ", m_pTemplateList->currentText().toStdString().c_str(), base.c_str(),
                     UnitNumber(*doc));
    return true;
}

void CTestMetrologyKVT::OnSaveLog() {
    std::string title, base;
    if (!TitleLine(title, base)) {
        title.clear();
        base = "AntennaKVTTest";
    }
    SaveTestLog(title, base, BuildProtocol());
}

// ---- report ----

ReportPage CTestMetrologyKVT::MakeReport() const {
    ReportPage page;
    page.jobName = "Metrology KVT report";
    std::string base;
    // TitleLine runs as the condition and fills page.title before the chosen branch reads it.
    // Without an owner the job name takes its place, and the date follows in both cases.
    page.title = (TitleLine(page.title, base) ? page.title : page.jobName) + ReportDate();
    struct Row {
        const char* label;
        int y, id, param, decimals;
        bool magnitude, onlyWhenShown;
    };
    static const Row rows[] = {
        {"A1.1", -420, 1020, pA1, 2, true, false},       {"A2.1", -510, 1021, pA2, 1, true, false},
        {"A3.1", -600, 1406, pA3, 2, true, false},       {"A1.2", -690, 1414, pA1, 2, true, false},
        {"A2.2", -780, 1424, pA2, 2, true, false},       {"A3.2", -870, 1415, pA3, 2, true, false},
        {"T2-T1.1", -960, 1423, pT2T1, 0, false, false}, {"T2-T1.2", -1050, 1418, pT2T1, 0, false, false},
        {"T3.1", -1140, 1409, pT3, 0, false, false},     {"T3.2", -1230, 1420, pT3, 0, false, false},
        {"SKO", -1320, 1410, pSKO, 2, false, true},      {"Amax", -1410, 1421, pAmax, 1, false, true},
        {"Noise lvl", -1500, 1405, -1, 2, false, true},
    };
    // The decimals column formats only the limits; the value is printed as the window shows it.
    // Rows lie 90 units apart, from -420 down to -1500, and an empty optional row is still added
    // but marked as not printed.
    for (const Row& r : rows) {
        ReportRow out;
        out.name = r.label;
        out.y = r.y;
        out.value = ControlText(r.id).toStdString();
        out.printed = !r.onlyWhenShown || !out.value.empty();
        // The noise level has no limits: "0.00" twice and a pass.
        const metrology::Limits l = r.param >= 0 ? m_limits[size_t(r.param)] : metrology::Limits{};
        out.min = FixedText(l.min, r.decimals);
        out.max = FixedText(l.max, r.decimals);
        out.verdict = ReportVerdict(out.value, l, r.magnitude);
        page.rows.push_back(out);
    }

    // The two traces as the window holds them, drawn about x 1425 and 1755.
    const int N = std::max(1, m_pSpin->value()), P = m_pSlider->value(), n = m_nSampleCount;
    // At most two rows are copied, for example 1000 values at 500 samples. The drawing function
    // captures copies, so it does not depend on the window's store when it is painted.
    std::vector<float> store(m_store.begin(), m_store.begin() + std::min<size_t>(m_store.size(), size_t(2) * size_t(n)));
    std::array<int, kPoints + 1> points = m_nPointIndex;
    std::array<int, 5> crossings{};
    const int from[5] = {0, 1, 3, 4, 6};
    for (int t = 1; t <= 4; ++t)
        crossings[size_t(t)] = m_fTime[size_t(t)] > 0 ? StepBack(t <= 2 ? 1 : 0, m_nPointIndex[size_t(from[t])]) : -1;
    page.paintDrawing = [store, points, crossings, N, P, n](QPainter& p, double unit) {
        // Report coordinates grow upwards, so y is negated for the painter. The drawing spans y
        // from -170 to -1980, a height of 1810 units.
        auto pt = [unit](double x, double y) { return QPointF(x * unit, -y * unit); };
        const QPen thick(Qt::black, 5 * unit), thin(Qt::black, std::max(1.0, 1 * unit));
        p.setPen(thin);
        p.drawLine(pt(1425, -170), pt(1425, -1980));
        // Integer division comes first: P = 250 and N = 1000 give 452, so the line lies at -622.
        const double sliderY = -double(P * 1810 / N) - 170;
        p.drawLine(pt(1260, sliderY), pt(1590, sliderY));
        p.setPen(thick);
        float lo = 0, hi = 0;
        if (!store.empty()) {
            lo = *std::min_element(store.begin(), store.end());
            hi = *std::max_element(store.begin(), store.end());
        }
        const float big = std::max(std::fabs(lo), std::fabs(hi));
        // Twice the peak puts the largest sample 165 units from its axis. The axes are 330 apart,
        // so the traces meet at most at x = 1590.
        const double S = big == 0 ? 2.0 : 2.0 * big;
        // 1810LL makes the product 64-bit before the division. Sample 500 of 1000 gives 905 and so
        // y = -1075.
        auto Y = [N](int k) { return -double(1810LL * k / N) - 170; };
        // Samples past the slots read as the rest of the store: zero.
        auto at = [&](int slot, int k) {
            // N comes from the spinner and may exceed the trace length, so the index is checked
            // against the copied samples before reading.
            const size_t i = size_t(slot) * size_t(n) + size_t(k);
            return i < store.size() ? store[i] : 0.0f;
        };
        const int axis[2] = {1755, 1425};
        for (int s : {1, 0}) {
            if (s == 0) {
                p.setPen(thin);
                p.drawLine(pt(1755, -170), pt(1755, -1980));
                p.setPen(thick);
            }
            QPolygonF line;
            for (int k = 0; k < N; ++k)
                line << pt(axis[s] + std::trunc(at(s, k) * 330 / S), Y(k));
            p.drawPolyline(line);
        }
        p.setBackgroundMode(Qt::TransparentMode);
        p.setBrush(Qt::NoBrush);
        // x0 is the left edge of a circle 22 units wide, which is why callers pass the axis less
        // 11, such as 1414 for 1425. The box from y - 159 to y - 181 is centred on y - 170, the
        // same height Y(c) gives.
        auto circle = [&](double x0, int c) {
            const double y = -double(1810LL * c / N);
            p.drawEllipse(QRectF(pt(x0, y - 159), pt(x0 + 22, y - 181)));
        };
        for (int k = 1; k <= kPoints; ++k) {
            const int c = points[size_t(k)];
            if (c <= 0)
                continue;
            const int s = k <= 3 ? 1 : 0;
            circle(axis[s] - 11 + std::trunc(at(s, c) * 330 / S), c);
            if (k <= 3) {
                const QPointF a = pt(k == 2 ? 1570 : 1260, Y(c));
                p.drawText(QRectF(a.x(), a.y(), 200 * unit, 60 * unit), Qt::AlignLeft | Qt::AlignTop,
                           QString("A%1").arg(k));
            }
        }
        for (int t = 1; t <= 4; ++t)
            if (crossings[size_t(t)] >= 0)
                circle(t <= 2 ? 1414 : 1744, crossings[size_t(t)]);
    };
    return page;
}

void CTestMetrologyKVT::OnPrint() {
    // Declared outside the condition so that a printer placed in it lives until PrintReport has
    // returned. A null result from ChoosePrinter prints nothing.
    std::unique_ptr<QPrinter> own;
    if (QPrinter* printer = ChoosePrinter(this, own))
        PrintReport(*printer, MakeReport());
}

} // namespace dlv
