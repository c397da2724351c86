/*
 * Runs one measurement on the active profile, shows five judged numbers beside a graph of two
 * traces, and turns those numbers into a protocol, a log and a printed page. OnStart clears the
 * old results and calls Measure, which fills m_store, m_fAmplitude and m_nPointIndex; graph clicks
 * later change the two arrays of points, and ShowPoint brings either result into the fields.
 * Measure alters the profile while it searches, so its order of snapshot, noise, smoothing, search
 * and undo must stay. BuildProtocol and MakeTmdReport read the numbers back from the fields, not
 * from the members.
 */
#include "TestMetrologyTMD.h"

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
#include <QMouseEvent>
#include <QPainter>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace dlv {

namespace {

constexpr unsigned kUndoName = 51904; // the undo step of the mean subtraction
constexpr int kTraceBufferTestMetrologyTMD = 16384;
// These arrays are indexed by Param, as m_limits is, so their entries must keep the order of that
// enum.
const char* const kNames[CTestMetrologyTMD::kParams] = {"A1", "A2", "Amax", "SKO", "T1"};
// Coloured field and the plain one beside it, by parameter.
constexpr int kField[CTestMetrologyTMD::kParams] = {1021, 1406, 1020, 1410, 1423};
// An id of 0 means that the parameter has no plain field; ShowJudged then writes the coloured one
// alone.
constexpr int kAlso[CTestMetrologyTMD::kParams] = {1408, 1416, 1407, 0, 1039};
// Points are numbered from 1, so entry 0 is only a filler and m_pRadio[0] stays null.
constexpr int kRadioTestMetrologyTMD[4] = {0, 1295, 1523, 1524};

} // namespace

// The graph: the mean trace about the left axis, the difference trace about
// the right one, the three points on their curves; a click re-picks.
// The graph's drawing.
class TmdGraph {
public:
    explicit TmdGraph(CTestMetrologyTMD* dlg) : m_dlg(dlg) {}
    int width() const { return m_dlg->m_pGraph->width(); }
    int height() const { return m_dlg->m_pGraph->height(); }

    void Draw(QPainter& p) {
        Body(p);
        // Over the picture, the pointer's line.
        DrawPointerLine(p, m_dlg->m_nLastMouseY, width(), height());
    }

    void Body(QPainter& p) {
        const CTestMetrologyTMD& d = *m_dlg;
        const int n = d.m_nSampleCount, h = height(), half = (width() - 4) / 4;
        // ResetCollection zeroes the trace count, so the graph stays blank until Measure has
        // filled both slots.
        if (n < 3 || d.m_nTraceCount == 0 || d.m_nDrawMode != 1)
            return;
        // Each trace gets half of the width with its axis in the middle: a width of 204 gives half
        // = 50 and axes at 52 and 152.
        const int axis[2] = {2 + half, 2 + 3 * half};
        auto Y = [&](double i) { return i * h / n; };
        p.setPen(QPen(QColor(0, 0, 208), 1));
        p.drawLine(QPointF(2, Y(d.m_nCursorIndex)), QPointF(2 + 4 * half, Y(d.m_nCursorIndex)));
        p.setPen(QPen(QColor(0, 255, 0), 1));
        p.drawLine(2, h - 1, 2 + 4 * half, h - 1);
        float scale[2];
        for (int s = 0; s < 2; ++s) {
            const float* v = d.m_store.data() + size_t(s) * size_t(n);
            const auto [lo, hi] = std::minmax_element(v, v + n);
            const float big = std::max(std::fabs(*lo), std::fabs(*hi));
            // Each trace is scaled by its own largest magnitude. With big = 500 the scale is 1000,
            // so a value of 500 lands 500 * 2 * half / 1000 = half away from its axis, at the edge
            // of its part. A trace of zeros takes 2 to avoid a division by zero.
            scale[s] = big == 0 ? 2.0f : 2 * big;
            p.setPen(QPen(QColor(0, 0, 208), 1));
            p.drawLine(axis[s], 0, axis[s], h);
            p.setPen(QPen(Qt::black, 1));
            QPolygonF line;
            for (int k = 0; k < n; ++k)
                line << QPointF(axis[s] + v[k] * 2 * half / scale[s], Y(k));
            p.drawPolyline(line);
        }
        p.setBrush(QColor(255, 0, 0));
        for (int k = 1; k <= 3; ++k) {
            const int idx = d.m_nPointIndex[size_t(k)];
            if (idx <= 0)
                continue;
            // Point 1 lies on the mean trace in slot 0, points 2 and 3 on the difference trace in
            // slot 1.
            const int s = k == 1 ? 0 : 1;
            const float v = d.m_store[size_t(s) * size_t(n) + size_t(idx)];
            p.drawText(QPointF(k == 1 ? 7 : axis[1] - half / 2, Y(idx)), k == 1 ? QString("Amax") : QString("A%1").arg(k - 1));
            p.drawEllipse(QPointF(axis[s] + v * 2 * half / scale[s], Y(idx)), 3, 3);
        }
        // T1 is marked on the zero line of the difference trace, at the depth of A1's point,
        // because it is a position and not an amplitude.
        if (d.m_fT1 > 0) {
            p.setBrush(QColor(0, 0, 255));
            p.drawEllipse(QPointF(axis[1], Y(d.m_nPointIndex[2])), 3, 3);
        }
    }
    CTestMetrologyTMD* m_dlg;
};

CTestMetrologyTMD::CTestMetrologyTMD(QWidget* parent)
    : CEquipmentTestWindow(parent, LoadQString(73002),
                           std::vector<std::string>(std::begin(kNames), std::end(kNames)), "SectView",
                           metrology::TemplateMode::TMD) {}

void CTestMetrologyTMD::BuildControls() {
    setFixedSize(DialogRect(0, 0, 353, 249).size());
    // The points with their values beside the graph, T1 under A1.
    const char* points[4] = {"", "Amax", "A1", "A2"};
    for (int k = 1; k <= 3; ++k) {
        const int y = 7 + 30 * (k - 1);
        auto* r = new QRadioButton(QString::fromUtf8(points[k]), this);
        r->setObjectName(QString::number(kRadioTestMetrologyTMD[k]));
        r->setGeometry(DialogRect(171, y - 3, 40, 10));
        connect(r, &QRadioButton::clicked, this, [this, k] { OnSelectPoint(k); });
        m_pRadio[size_t(k)] = r;
        Edit(kAlso[k == 1 ? pAmax : k == 2 ? pA1 : pA2], 171, y + 7, 40, false);
    }
    Label("T1", 171, 94, 30);
    Edit(1039, 171, 103, 40, false);
    // The order of the fields on screen, which differs from Param; names and ids are therefore
    // looked up through row[c].
    const int row[kParams] = {pAmax, pA1, pA2, pT1, pSKO};
    for (int c = 0; c < kParams; ++c) {
        const int x = 3 + c * 46;
        Label(kNames[row[c]], x, 190, 40);
        Edit(kField[row[c]], x, 199, 42, true);
    }
    m_pGraph = new TestGraph(
        this, [this](QPainter& p) { TmdGraph(this).Draw(p); }, [this](int y, int h) { OnGraphClick(y, h); },
        [this](int y, int h) { OnGraphMove(y, h); });
    m_pGraph->setObjectName("1522");
    m_pGraph->setGeometry(DialogRect(236, 3, 114, 243));
}

void CTestMetrologyTMD::OnInitDialog() {
    OnSelectPoint(1);
    // Body draws only in mode 1, which Measure sets once there are two traces.
    m_nDrawMode = 0;
}

// ---- the test ----

float CTestMetrologyTMD::MeasureNoise(CF4Profile& p, int first, int end, int window, int s0, int s1) {
    // The range is checked before the profile is touched. With 250 traces Measure passes end =
    // 150, and 100 < 150 - 60 fails, so the result is 0.
    if (!(first < end - window && s0 < s1 && end < p.m_header.nTraces) || first < 0 || s0 < 0 ||
        s1 > kTraceBufferTestMetrologyTMD)
        return 0;
    p.m_bWindowPercent = false;
    // This rewrites the profile itself, so the caller needs an undo snapshot before the call;
    // Measure takes one.
    p.RemoveBackground(window, 1.0f, false);
    const int L = s1 - s0;
    std::vector<float> trace(kTraceBufferTestMetrologyTMD);
    // Two passes: the first finds the mean of each sample over the traces, the second sums the
    // squared distances from it. A constant offset of one sample thus adds nothing to the spread.
    std::vector<double> mean(size_t(L), 0.0);
    for (int t = first; t < end; ++t) {
        p.ReadTrace(trace.data(), t);
        VecAccumulate(trace.data() + s0, mean.data(), L);
    }
    for (double& m : mean)
        m /= double(end - first);
    double squares = 0;
    for (int t = first; t < end; ++t) {
        p.ReadTrace(trace.data(), t);
        for (int j = 0; j < L; ++j)
            squares += std::pow(trace[size_t(s0 + j)] - mean[size_t(j)], 2);
    }
    // The divisor is the full number of values: 500 traces of 40 samples give 20000.
    return float(std::sqrt(squares / (double(end - first) * L)));
}

void CTestMetrologyTMD::ResetCollection() {
    m_store.clear();
    m_nTraceCount = m_nSampleCount = m_nCursorIndex = 0;
    m_nLastMouseY = -1;
    m_fAmplitude.fill(0);
    m_nPointIndex.fill(0);
    m_fT1 = 0;
    m_bDifference = false;
    // With no traces counted, the amplitudes appear as 0 and T1 as "-/-". SKO has no point and is
    // not written here.
    for (int k = 1; k <= 3; ++k)
        ShowPoint(k);
}

void CTestMetrologyTMD::OnStart() {
    // Clearing comes first, so a start without a profile to test leaves no old points or curves
    // behind.
    ResetCollection();
    GuardCommand([this] {
        if (CDelvora32Doc* doc = ProfileToTest())
            Measure(doc);
    });
    m_pStart->setChecked(false);
    OnSelectPoint(1);
    update();
    m_pGraph->update();
}

void CTestMetrologyTMD::Measure(CDelvora32Doc* doc) {
    CF4Profile& p = doc->m_profile;
    const int T = p.m_header.nTraces;
    const int n = std::clamp(doc->m_nSampleCount, 0, kTraceBufferTestMetrologyTMD);
    // The first 100 and last 100 traces are kept out of the mean, and at most 500 are used: 500
    // traces give 100..399, 900 give 100..599.
    const int E = std::min(T - 100, 600);
    std::vector<float> trace(kTraceBufferTestMetrologyTMD), mean(size_t(kTraceBufferTestMetrologyTMD), 0.0f);
    // Both buffers are shared by the calls, so a result in mean must be copied before the next
    // call overwrites it.
    auto meanOf = [&](int from, int to) {
        std::fill(mean.begin(), mean.end(), 0.0f);
        for (int t = from; t < to; ++t) {
            p.ReadTrace(trace.data(), t);
            VecAddInPlace(trace.data(), mean.data(), n);
        }
        VecMulC(mean.data(), 1.0f / float(to - from), mean.data(), n);
    };
    meanOf(100, E);
    m_nSampleCount = n;
    m_store.assign(size_t(2) * size_t(n), 0.0f);
    std::copy(mean.begin(), mean.begin() + n, m_store.begin());
    // The strict comparison keeps the first of equal peaks. It relies on ResetCollection having
    // set the amplitude to 0; a trace of zeros leaves index 0, which stands for no point.
    for (int i = 0; i < n; ++i)
        if (std::fabs(mean[size_t(i)]) > m_fAmplitude[1]) {
            m_fAmplitude[1] = std::fabs(mean[size_t(i)]);
            m_nPointIndex[1] = i;
        }
    ShowPoint(1);

    // The search changes the profile: without a snapshot to restore it, no search.
    if (!doc->SaveUndo(kUndoName))
        return;
    // The noise is taken from samples 75..114 before smoothing, which would change the spread.
    m_fProfileNoise = MeasureNoise(p, 100, E, 60, 75, 115);
    SetText(kField[pSKO], metrology::FixedText(m_fProfileNoise, 0));
    Judge(kField[pSKO], std::fabs(m_fProfileNoise), m_limits[pSKO]);

    WriteProfileInt("ProfSection", "HorzWin", 7);
    // Smoothing works on the profile as MeasureNoise left it, so the search below normally sees
    // traces without their background.
    p.Smooth();
    int d = 0;
    // Starting at 0 lets only negative minima count. If there is none, d stays 0, which marks that
    // no event was found; a found event has d of at least 100.
    float deepest = 0;
    for (int t = 100; t <= T - 101; ++t) {
        p.ReadTrace(trace.data(), t);
        const float m = *std::min_element(trace.begin() + 59, trace.begin() + 79);
        if (m < deepest) {
            deepest = m;
            d = t;
        }
    }
    p.UpdateRange();
    // The undo must come before the means below, which have to be taken from the restored traces
    // and not from the smoothed ones.
    doc->OnEditUndo();

    // Sixty traces are averaged on either side, leaving a gap around the event: d = 300 compares
    // 200..259 with 340..399. With d = 0 both bounds before the event become 0 and that range is
    // empty.
    const int b0 = std::max(d - 100, 0), b1 = std::max(d - 40, 0);
    const int a0 = std::min(d + 40, T - 1), a1 = std::min(d + 100, T - 1);
    m_nTraceCount = 2;
    m_nDrawMode = 1;
    // No event found: nothing before it to compare, so no difference and no verdict.
    m_bDifference = b0 < b1 && a0 < a1;
    if (m_bDifference) {
        meanOf(b0, b1);
        std::vector<float> before(mean.begin(), mean.begin() + n);
        meanOf(a0, a1);
        // Slot 1 starts n values into m_store, right behind the mean trace.
        float* diff = m_store.data() + n;
        for (int i = 0; i < n; ++i)
            diff[i] = before[size_t(i)] - mean[size_t(i)];
        // A1 is the lowest signed value of before minus after, the first one if several are equal,
        // and its index doubles as T1.
        const int k = int(std::min_element(diff, diff + n) - diff);
        m_fAmplitude[2] = diff[k];
        m_nPointIndex[2] = k;
        m_fT1 = float(k);
        // A2 is read at a fixed sample; a trace too short to have it gets 0 and no mark on the
        // graph.
        m_nPointIndex[3] = kA2Sample < n ? kA2Sample : 0;
        m_fAmplitude[3] = kA2Sample < n ? diff[kA2Sample] : 0;
    }
    ShowPoint(2);
    ShowPoint(3);
}

// Writes one result into its coloured field and, if also is not 0, into the plain one. The callers
// cut the fraction off, so 123.9 is shown and judged as 123.
void CTestMetrologyTMD::ShowJudged(int param, int id, int also, long value, bool shown) {
    auto* e = qobject_cast<CColorEdit*>(Control(id));
    if (!shown) {
        SetText(id, "-/-");
        if (also)
            SetText(also, "");
        if (e)
            e->SetBkColor(CColorEdit::NormalColor());
        return;
    }
    // The verdict is of the number shown, as the protocol and the report read it back.
    SetText(id, std::to_string(value));
    if (also)
        SetText(also, std::to_string(value));
    JudgeEdit(e, double(value), m_limits[size_t(param)]);
}

// Refreshes the fields that belong to one point from the stored arrays. Before a measurement the
// amplitudes show as 0; after one without a difference, A1 and A2 show "-/-".
void CTestMetrologyTMD::ShowPoint(int k) {
    const bool measured = m_nTraceCount > 0;
    switch (k) {
    case 1:
        ShowJudged(pAmax, kField[pAmax], kAlso[pAmax], long(std::fabs(m_fAmplitude[1])), true);
        break;
    case 2:
        ShowJudged(pA1, kField[pA1], kAlso[pA1], long(std::fabs(m_fAmplitude[2])), !measured || m_bDifference);
        // T1 has no point of its own and follows A1's sample, so both change together after a new
        // pick.
        if (m_fAmplitude[2] != 0)
            m_fT1 = float(m_nPointIndex[2]);
        ShowJudged(pT1, kField[pT1], kAlso[pT1], long(m_fT1), m_fT1 != 0);
        break;
    case 3:
        ShowJudged(pA2, kField[pA2], kAlso[pA2], long(std::fabs(m_fAmplitude[3])), !measured || m_bDifference);
        break;
    default: break;
    }
}

void CTestMetrologyTMD::OnSelectPoint(int k) {
    m_nSelectedPoint = k;
    if (m_pRadio[size_t(k)])
        m_pRadio[size_t(k)]->setChecked(true);
}

void CTestMetrologyTMD::OnGraphMove(int y, int height) {
    if (y < 0 || y >= height || height <= 0)
        return;
    m_nLastMouseY = y;
    // Since y is below height, the index stays below the sample count: y = 100 of 400 with 512
    // samples gives 128.
    m_nCursorIndex = y * m_nSampleCount / height;
    m_pGraph->update();
}

void CTestMetrologyTMD::OnGraphClick(int y, int height) {
    if (m_nTraceCount == 0 || y < 0 || y >= height || height <= 0)
        return;
    const int n = m_nSampleCount;
    m_nCursorIndex = y * n / height;
    const float* slot0 = m_store.data();
    const float* slot1 = m_store.data() + n;
    int c = -1;
    switch (m_nSelectedPoint) {
    case 1:
        // The sign under the pointer decides which way to search, so a click on a negative lobe
        // finds its minimum. The signed value is stored, and ShowPoint takes its magnitude.
        c = slot0[m_nCursorIndex] >= 0 ? metrology::FindLocalMax(slot0, n, m_nCursorIndex)
                                       : metrology::FindLocalMin(slot0, n, m_nCursorIndex);
        if (c > 0) {
            m_fAmplitude[1] = slot0[c];
            m_nPointIndex[1] = c;
        }
        break;
    case 2:
        if (!m_bDifference)
            return;
        c = metrology::FindLocalMin(slot1, n, m_nCursorIndex);
        if (c > 0) {
            m_fAmplitude[2] = slot1[c];
            m_nPointIndex[2] = c;
            m_fT1 = float(c);
        }
        break;
    case 3:
        if (!m_bDifference)
            return;
        // A2 is no extremum, so the clicked sample itself is taken without a search.
        c = m_nCursorIndex;
        if (c > 0) {
            m_fAmplitude[3] = slot1[c];
            m_nPointIndex[3] = c;
        }
        break;
    default: return;
    }
    // Index 0 means no point, so such a pick changes no result and the selection stays where it
    // is.
    if (c <= 0)
        return;
    ShowPoint(m_nSelectedPoint);
    m_nCursorIndex = c;
    m_nLastMouseY = -1;
    // The selection moves on so that successive clicks set Amax, A1 and A2; it stays at 3 after
    // the last. ShowPoint has to run before this, while the old number is still selected.
    OnSelectPoint(std::min(3, m_nSelectedPoint + 1));
    update();
    m_pGraph->update();
}

// ---- protocol, log ----

std::string CTestMetrologyTMD::BuildProtocol() const {
    struct Line {
        const char* label;
        int param;
        bool magnitude;
    };
    static const Line lines[] = {
        {"\r\nAmax  \t", pAmax, true}, {"\r\nA1 \t", pA1, true}, {"\r\nA2 \t", pA2, true}, {"\r\nT1\t", pT1, false},
        {"\r\nSKO\t", pSKO, false},
    };
    std::string out;
    for (const Line& l : lines) {
        const std::string text = ControlText(kField[l.param]).toStdString();
        // SKO gets its text in Measure alone, so an empty field means that it was not measured and
        // its line is dropped.
        if (l.param == pSKO && text.empty())
            continue;
        out += l.label + text;
        // "-/-" is no value and gets no verdict.
        if (text != "-/-") {
            const double v = metrology::DecimalValue(text);
            out += metrology::LimitMark(l.magnitude ? std::fabs(v) : v, m_limits[size_t(l.param)]);
        }
    }
    return out;
}

void CTestMetrologyTMD::OnProtocol() {
    ShowMessage(BuildProtocol(), "Test Tavrel-MD results", MsgIcon::None, MsgButtons::Ok);
}

void CTestMetrologyTMD::OnSaveLog() {
    const std::string title = DocumentTitleLine();
    // Without a document title the first line of the log holds the date alone, but the file name
    // still needs a base.
    SaveTestLog(title, title.empty() ? std::string("Test Tavrel-MD") : title, BuildProtocol());
}

ReportPage CTestMetrologyTMD::MakeTmdReport() const {
    ReportPage page;
    page.jobName = "Test Tavrel-MD report";
    const std::string title = DocumentTitleLine();
    page.title = (title.empty() ? page.jobName : title) + ReportDate();
    UseTavrelColumns(page);
    struct Row {
        const char* label;
        int y, param;
        bool magnitude;
    };
    static const Row rows[] = {
        {"Amax", -420, pAmax, false}, {"A1", -510, pA1, true}, {"A2", -600, pA2, true},
        {"T1", -690, pT1, false},     {"SKO", -780, pSKO, false},
    };
    for (const Row& r : rows) {
        ReportRow out;
        out.name = r.label;
        out.y = r.y;
        out.value = ControlText(kField[r.param]).toStdString();
        const metrology::Limits& l = m_limits[size_t(r.param)];
        if (r.param == pSKO) {
            out.printed = !out.value.empty();
            out.min = metrology::FixedText(l.min, 1);
            out.max = metrology::FixedText(l.max, 1);
        } else {
            // Whole numbers are printed for these limits, with the fraction cut off: 12.7 becomes
            // 12. SKO keeps one decimal.
            out.min = std::to_string(int(l.min));
            out.max = std::to_string(int(l.max));
        }
        // "-/-" is no value and gets no verdict, as in the window and the protocol.
        if (out.value != "-/-")
            out.verdict = ReportVerdict(out.value, l, r.magnitude);
        page.rows.push_back(out);
    }
    const int n = m_nSampleCount;
    // The drawing function captures copies, so it can run after this method returns and does not
    // depend on later changes in the window.
    const std::vector<float> store = m_store;
    const std::array<int, 4> points = m_nPointIndex;
    const bool t1 = m_fT1 > 0;
    page.paintDrawing = [store, points, t1, n](QPainter& p, double unit) {
        // Page coordinates grow upwards and the painter's grow downwards, hence the changed sign;
        // unit converts to the painter's scale.
        auto pt = [unit](double x, double y) { return QPointF(x * unit, -y * unit); };
        const QPen thick(Qt::black, 5 * unit), thin(Qt::black, std::max(1.0, 1 * unit));
        p.setPen(thin);
        p.drawLine(pt(1425, -170), pt(1425, -1980));
        p.drawLine(pt(1260, -1980), pt(1590, -1980));
        p.setPen(thick);
        // Without measured traces the page shows just the frame lines.
        if (n <= 0 || store.size() < size_t(2) * size_t(n))
            return;
        // Unlike in the window, both traces share one scale, so their heights can be compared on
        // paper. The largest magnitude moves 330 / 2 = 165 units from its axis: 1425 + 165 = 1590,
        // where the second trace's part begins.
        const auto [lo, hi] = std::minmax_element(store.begin(), store.begin() + 2 * n);
        const float big = std::max(std::fabs(*lo), std::fabs(*hi));
        const double S = big == 0 ? 2.0 : 2.0 * big;
        // Sample 0 lies at -170 and the scale ends at -1980: sample 256 of 512 gives -905 - 170 =
        // -1075.
        auto Y = [n](int k) { return -double(1810LL * k / n) - 170; };
        const int axis[2] = {1425, 1755};
        for (int s = 0; s < 2; ++s) {
            QPolygonF line;
            for (int k = 0; k < n; ++k)
                line << pt(axis[s] + std::trunc(store[size_t(s) * size_t(n) + size_t(k)] * 330 / S), Y(k));
            p.drawPolyline(line);
        }
        p.setBackgroundMode(Qt::TransparentMode);
        p.setBrush(Qt::NoBrush);
        // The circle is 22 units wide and x0 is its left edge, so callers pass the centre less 11.
        // Its vertical middle, y - 170, equals Y(c).
        auto circle = [&](double x0, int c) {
            const double y = -double(1810LL * c / n);
            p.drawEllipse(QRectF(pt(x0, y - 159), pt(x0 + 22, y - 181)));
        };
        auto label = [&](double x, int c, const QString& t) {
            const QPointF a = pt(x, Y(c));
            p.drawText(QRectF(a.x(), a.y(), 200 * unit, 60 * unit), Qt::AlignLeft | Qt::AlignTop, t);
        };
        for (int k = 1; k <= 3; ++k) {
            const int c = points[size_t(k)];
            if (c <= 0 || c >= n)
                continue;
            const int s = k == 1 ? 0 : 1;
            label(k == 1 ? 1265 : 1590, c, k == 1 ? QString("Amax") : QString("A%1").arg(k - 1));
            circle(axis[s] - 11 + std::trunc(store[size_t(s) * size_t(n) + size_t(c)] * 330 / S), c);
        }
        if (t1)
            circle(1744, points[2]);
    };
    return page;
}

void CTestMetrologyTMD::OnPrint() {
    // Owns a printer made by ChoosePrinter and must live until PrintReport is done.
    std::unique_ptr<QPrinter> own;
    if (QPrinter* printer = ChoosePrinter(this, own))
        PrintReport(*printer, MakeTmdReport());
}

} // namespace dlv
