/*
 * Measures distance on one profile trace held in m_work. ReadWork loads the trace, the Find
 * methods turn it into a reference and a reflection, each with a peak index and a fractional edge
 * position, and UpdateResults has ComputeDistance turn the two edges into time, distance and error
 * for the edits. MeasureAtTrace drives that chain for a trace number, while a mouse release
 * replaces only the reflection. m_nVariant selects the normal or the horn path throughout. The
 * profile, title, variant and trace must be set before Create, which loads settings, fills the
 * controls and may already subtract a background from the document.
 */
#include "MetrologyVisDlg.h"

#include "ColorEdit.h"
#include "Codepage.h"
#include "Delvora32Doc.h"
#include "Delvora32View.h"
#include "F4Profile.h"
#include "FFT.h"
#include "MetrologyMath.h"
#include "MetrologyParameters.h"
#include "ParallelTeam.h"
#include "QtStringTable.h"
#include "SeException.h"
#include "Settings.h"
#include "StringTable.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace dlv {

namespace {

QString U(const char* s) { return QString::fromUtf8(s); }
constexpr const char* kSect = "SectView";
constexpr const char* kMetrology = "Metrology";
constexpr unsigned kPolynomialNoScale = 65800, kHornTitle = 65801;
// Stands in for the root of m_fPol[2] in ComputeDistance when that coefficient is not positive.
constexpr float kHornDivisor = 1.024695f; // sqrt(1.05)

// Stores the numeric id as the object name, which is the key Control looks up; a control made
// without it cannot be reached by id.
template <class W>
W* Named(W* w, int id) {
    w->setObjectName(QString::number(id));
    return w;
}

float Number(const QLineEdit* e) { return float(metrology::DecimalValue(e->text().toStdString())); }

// The first largest sample of v[from..to-1] (from itself when the range is empty).
int FirstMax(const std::vector<float>& v, int from, int to) {
    int at = from;
    for (int i = from + 1; i < to; ++i)
        if (v[size_t(i)] > v[size_t(at)])
            at = i;
    return at;
}

// weights[i] belongs to the input i samples back, and position is the delay slot the next input
// goes into. The step is tiny because it is multiplied by two sample-sized values: an input of
// 3000 and an error of 3000 move a weight by 3000 * 2.6e-10 * 3000 = 0.00234.
struct LmsState {
    int taps = 0, position = 0;
    float step = 2.6e-10f;
    std::vector<float> weights, delay;
};

// One adaptation step: predicts d from the stored inputs, then moves the weights in proportion to
// the prediction error and to the input each one saw. Both loops stop at slot 0 instead of
// wrapping, so the whole history takes part only while a run is no longer than taps.
void LmsStep(LmsState& s, float x, float d) {
    s.delay[size_t(s.position)] = x;
    float y = 0;
    for (int i = 0; s.position - i >= 0 && i < s.taps; ++i)
        y += s.weights[size_t(i)] * s.delay[size_t(s.position - i)];
    // The error must be taken before the weights change, since the update below uses the
    // prediction made with the old ones.
    const float e = d - y;
    for (int i = 0; s.position - i >= 0 && i < s.taps; ++i)
        s.weights[size_t(i)] += s.delay[size_t(s.position - i)] * s.step * e;
    if (++s.position >= s.taps)
        s.position = 0;
}

// The lag at which the adaptive filter's largest weight ends up.
int LmsFindLag(const float* x, const float* d, int xStart, int dStart, int count, int taps) {
    // Handing back a count of zero or less lets SearchStart treat it like a lag below 1, meaning
    // nothing was found.
    if (count <= 0 || taps <= 0)
        return count;
    LmsState s;
    s.taps = taps;
    s.weights.assign(size_t(taps), 0.0f);
    s.delay.assign(size_t(taps), 0.0f);
    int best = 0;
    for (int k = 0; k < count; ++k) {
        LmsStep(s, x[xStart + k], d[dStart + k]);
        // Of equal weights the first wins, so a filter that learned nothing gives lag 0. Only the
        // value after the last step is returned.
        best = int(std::max_element(s.weights.begin(), s.weights.end()) - s.weights.begin());
    }
    return best;
}

} // namespace

// The trace of the window with its thresholds and the found edges.
class MetrologyTraceView : public QWidget {
public:
    // The view lets mouse events through to the dialog, which does the picking itself; without
    // that attribute, moves and releases over the trace would not reach the dialog's handlers
    // directly.
    explicit MetrologyTraceView(CMetrologyVisDlg* dlg) : QWidget(dlg), m_dlg(dlg) {
        setMinimumSize(160, 260);
        setObjectName("1137");
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        m_dlg->DrawTrace(p, rect());
        // The pointer's line across the window, inverting what it crosses here.
        if (m_dlg->m_nMouseY >= 0) {
            // m_nMouseY is in the dialog's coordinates, so the view's own top is taken off. A
            // negative value means there is no pointer line to draw.
            const int y = m_dlg->m_nMouseY - this->y();
            p.setPen(Qt::black);
            p.setCompositionMode(QPainter::RasterOp_NotDestination);
            p.drawLine(0, y, width(), y);
        }
    }

private:
    CMetrologyVisDlg* m_dlg;
};

CMetrologyVisDlg::CMetrologyVisDlg(CDelvora32View* view) : QDialog(view), m_pView(view) {
    setWindowFlag(Qt::Window);
    setAttribute(Qt::WA_DeleteOnClose);
    // Moves have to arrive with no button held, because the pointer selects the sample before the
    // click.
    setMouseTracking(true);
    // Zeroed and of fixed size: a captured direct wave has to fit into 16384 samples.
    m_capture.assign(16384, 0.0f);
}

// Covers a window destroyed without a close event, for example together with its parent view. The
// child controls still exist here, as Qt deletes them after this body, and m_bSaved turns a second
// save into a no-op.
CMetrologyVisDlg::~CMetrologyVisDlg() { SaveSettings(); }

// Searches nested group boxes too, and gives null for an id that no control carries.
QWidget* CMetrologyVisDlg::Control(int id) const { return findChild<QWidget*>(QString::number(id)); }

// Gives an empty string for an unknown id or a control that is neither a line edit nor a spin box.
QString CMetrologyVisDlg::ControlText(int id) const {
    if (auto* e = qobject_cast<QLineEdit*>(Control(id)))
        return e->text();
    if (auto* s = qobject_cast<QSpinBox*>(Control(id)))
        return s->text();
    return {};
}

void CMetrologyVisDlg::SetText(int id, const QString& text) {
    if (auto* e = qobject_cast<QLineEdit*>(Control(id)))
        e->setText(text);
}

// Creates the controls, lays them out and connects them, without reading the profile or the
// settings. It has to run before anything that touches a control pointer.
void CMetrologyVisDlg::BuildControls() {
    setWindowTitle(LoadQString(73090));
    const auto edit = [this](int id) { return Named(new QLineEdit(this), id); };
    auto* grid = new QGridLayout;
    int row = 0;
    // Puts label, field and optional unit on the current row and moves to the next; a unit of 0
    // means no unit label.
    const auto add = [&](unsigned label, QWidget* w, unsigned unit = 0) {
        grid->addWidget(new QLabel(LoadQString(label), this), row, 0);
        grid->addWidget(w, row, 1);
        if (unit)
            grid->addWidget(new QLabel(LoadQString(unit), this), row, 2);
        ++row;
    };
    m_pWindow = Named(new QSpinBox(this), 1405);
    m_pWindow->setRange(0, 100);
    m_pWindow->setValue(20);
    add(73091, m_pWindow);
    add(73092, m_pEps = edit(1406));
    add(73093, m_pRange = edit(1407));
    add(73094, m_pBase = edit(1408));
    add(73095, m_pNorm = edit(1409));
    m_pNormPercent = Named(new QRadioButton(U("(%)"), this), 1295);
    auto* normCm = Named(new QRadioButton(LoadQString(73096), this), 1296);
    m_pNormPercent->setChecked(true);
    auto* norms = new QHBoxLayout;
    norms->addWidget(m_pNormPercent);
    norms->addWidget(normCm);
    grid->addLayout(norms, row++, 1);
    add(73097, m_pTimeEdit = edit(1410), 73098);
    add(73099, m_pDistanceEdit = edit(1411), 73100);
    add(73101, m_pActualEdit = edit(1412));
    m_pTimeEdit->setReadOnly(true);
    m_pDistanceEdit->setReadOnly(true);

    auto* errors = new QGroupBox(LoadQString(73102), this);
    auto* errorsBox = new QHBoxLayout(errors);
    m_pErrorCm = Named(new CColorEdit(errors), 1413);
    m_pErrorPct = Named(new CColorEdit(errors), 1414);
    errorsBox->addWidget(m_pErrorCm);
    errorsBox->addWidget(new QLabel(LoadQString(73103), errors));
    errorsBox->addWidget(m_pErrorPct);
    errorsBox->addWidget(new QLabel(U("%"), errors));

    auto* bounds = new QGroupBox(LoadQString(73104), this);
    auto* boundsBox = new QHBoxLayout(bounds);
    m_pBegin = Named(new QSpinBox(bounds), 1415);
    m_pEnd = Named(new QSpinBox(bounds), 1020);
    boundsBox->addWidget(m_pBegin);
    boundsBox->addWidget(m_pEnd);

    auto* methods = new QGroupBox(LoadQString(73105), this);
    auto* methodsBox = new QHBoxLayout(methods);
    // The order matters: the position in this array becomes m_nSearchMethod, so id 1299 is method
    // 2.
    const int methodIds[3] = {1523, 1524, 1299};
    const char* methodTexts[3] = {"1", "2", "3"};
    for (int i = 0; i < 3; ++i) {
        m_pMethod[i] = Named(new QRadioButton(U(methodTexts[i]), methods), methodIds[i]);
        methodsBox->addWidget(m_pMethod[i]);
    }
    m_pCorrection = Named(new QCheckBox(LoadQString(73041), this), 1258);
    m_pPolynom = Named(new QRadioButton(LoadQString(73042), this), 1259);
    m_pPoints = Named(new QRadioButton(LoadQString(73043), this), 1260);
    // Radio buttons with the same parent exclude one another, and the two norm buttons are
    // children of the dialog as well. The group keeps the pairs apart; without it, choosing a
    // calibration type would clear the norm's unit.
    auto* calGroup = new QButtonGroup(this);
    calGroup->addButton(m_pPolynom);
    calGroup->addButton(m_pPoints);
    auto* subtract = Named(new QPushButton(LoadQString(73106), this), 1268);
    auto* record = Named(new QPushButton(LoadQString(73107), this), 1328);
    auto* ok = Named(new QPushButton(LoadQString(73046), this), 1);
    m_pNote = new QLineEdit(this);
    m_pNote->setObjectName("note");
    m_pNote->setReadOnly(true);
    m_pNote->setFrame(false);
    m_pNote->hide();

    auto* corr = new QHBoxLayout;
    corr->addWidget(m_pCorrection);
    corr->addWidget(m_pPolynom);
    corr->addWidget(m_pPoints);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(subtract);
    buttons->addWidget(record);
    buttons->addStretch();
    buttons->addWidget(ok);
    auto* left = new QVBoxLayout;
    left->addLayout(grid);
    left->addWidget(errors);
    left->addWidget(bounds);
    left->addWidget(methods);
    left->addLayout(corr);
    left->addWidget(m_pNote);
    left->addLayout(buttons);
    auto* box = new QHBoxLayout(this);
    box->addLayout(left);
    m_pTraceView = new MetrologyTraceView(this);
    box->addWidget(m_pTraceView, 1);

    // The handlers hang on clicked, which setChecked does not emit, so code can set these buttons
    // and the check box without running a command again.
    for (int i = 0; i < 3; ++i)
        connect(m_pMethod[i], &QRadioButton::clicked, this, [this, i] { GuardCommand([&] { OnSearchMethod(i); }); });
    connect(m_pCorrection, &QCheckBox::clicked, this, [this] { GuardCommand([this] { OnCorrectionCheck(); }); });
    connect(m_pPolynom, &QRadioButton::clicked, this, [this] { GuardCommand([this] { OnCalibrationType(1); }); });
    connect(m_pPoints, &QRadioButton::clicked, this, [this] { GuardCommand([this] { OnCalibrationType(0); }); });
    connect(subtract, &QPushButton::clicked, this, [this] { GuardCommand([this] { OnSubtract(); }); });
    connect(record, &QPushButton::clicked, this, [this] { GuardCommand([this] { OnRecord(); }); });
    connect(ok, &QPushButton::clicked, this, &CMetrologyVisDlg::accept);
    // These also fire when code sets a box, so the search bounds follow clamping that changes the
    // box's value.
    connect(m_pBegin, &QSpinBox::valueChanged, this, [this](int v) { m_nSearchBegin = v; });
    connect(m_pEnd, &QSpinBox::valueChanged, this, [this](int v) { m_nSearchEnd = v; });
}

bool CMetrologyVisDlg::Create() {
    // Controls come first because later steps write into them, and the stored bounds and
    // thresholds come before InitControls, which already searches the trace with those bounds.
    bool ok = GuardCommand([this] {
        BuildControls();
        move(GetProfileInt(kSect, "LeftMetrologyWindow", 250), GetProfileInt(kSect, "TopMetrologyWindow", 250));
        m_nSearchBegin = GetProfileInt(kSect, "BegSampleMetrology", 30);
        m_nSearchEnd = GetProfileInt(kSect, "EndSampleMetrology", 511);
        // The horn variant has no automatic actual distance, so the last typed one is restored.
        // Correction starts off because there the check box arms the capture of the direct wave
        // instead.
        if (m_nVariant == 1) {
            const std::string d = GetProfileString(kSect, "DistanceMetrology", "");
            if (!d.empty())
                m_pActualEdit->setText(QString::asprintf("%6.3f", metrology::DecimalValue(d)));
            m_bCorrection = false;
        }
        m_nFirstAmp = GetProfileInt(kMetrology, "FirstAmp", 3000);
        m_nLastAmp = GetProfileInt(kMetrology, "LastAmp", 500);
        m_nUklon = GetProfileInt(kMetrology, "Uklon", 10);
        m_nRost = GetProfileInt(kMetrology, "Rost", 15);
        InitControls();
        const QString docTitle = QString::fromStdString(m_strTitle);
        setWindowTitle(m_nVariant == 1 ? LoadQString(kHornTitle) + docTitle : LoadQString(73108) + docTitle);
        m_pMethod[std::clamp(m_nSearchMethod, 0, 2)]->setChecked(true);
        m_pCorrection->setChecked(m_bCorrection);
        (m_nCalibrationType == 1 ? m_pPolynom : m_pPoints)->setChecked(true);
    });
    // After a failure the window has not been shown, and the caller still owns it and has to
    // delete it.
    if (!ok)
        return false;
    show();
    return true;
}

// Without a profile the counts stay 0, so MeasureAtTrace refuses any trace and the window is only
// an empty form.
void CMetrologyVisDlg::InitControls() {
    if (!m_pProfile)
        return;
    const F4ProfileHeader& h = m_pProfile->m_header;
    m_nSampleCount = h.nSamples;
    m_nTraceCount = h.nTraces;
    for (QSpinBox* s : {m_pBegin, m_pEnd})
        s->setRange(0, std::max(m_nSampleCount - 1, 0));
    m_pBegin->setValue(m_nSearchBegin);
    m_pEnd->setValue(m_nSearchEnd);
    // Reads back what the boxes accepted: with 256 samples a stored end of 511 becomes 255. This
    // also covers a value clamped to what the box already showed, for which no signal is sent.
    m_nSearchBegin = m_pBegin->value();
    m_nSearchEnd = m_pEnd->value();
    m_work.assign(size_t(metrology::TraceStride(std::max(m_nSampleCount, 1))), 0.0f);
    // The reference has to be found before the subtraction below, which aligns the profile to
    // m_work and uses m_fRefEdge to decide where to start subtracting.
    if (ReadWork(std::clamp(m_nTrace, 0, std::max(m_nTraceCount - 1, 0))))
        FindReference();
    // Opening on a trace other than the first changes the document's profile here, after saving an
    // undo step.
    if (m_nTrace > 0)
        SubtractTailMean(m_nTrace);
    m_pEps->setText(QString::asprintf("%6.2f", double(h.fEpsilon)));
    m_pRange->setText(QString::asprintf("%6.2f", double(h.nTimeRange)));
    m_pBase->setText(QString::number(h.nAntennaBase));
    m_pNorm->setText(QString::number(int(m_fErrorNorm)));
}

// Runs at most once, from the close event or the destructor, whichever comes first. A null
// m_pBegin means the controls were never built and there is nothing to store.
void CMetrologyVisDlg::SaveSettings() {
    if (m_bSaved || !m_pBegin)
        return;
    // Set before the window state is tested, so a window closed while minimized or maximized
    // stores nothing, not even later from the destructor.
    m_bSaved = true;
    if (isMinimized() || isMaximized())
        return;
    WriteProfileInt(kSect, "LeftMetrologyWindow", pos().x());
    WriteProfileInt(kSect, "TopMetrologyWindow", pos().y());
    WriteProfileInt(kSect, "BegSampleMetrology", m_nSearchBegin);
    WriteProfileInt(kSect, "EndSampleMetrology", m_nSearchEnd);
    if (m_nVariant == 1)
        WriteProfileString(kSect, "DistanceMetrology", m_pActualEdit->text().trimmed().toStdString());
    WriteProfileInt(kMetrology, "FirstAmp", m_nFirstAmp);
    WriteProfileInt(kMetrology, "LastAmp", m_nLastAmp);
    WriteProfileInt(kMetrology, "Uklon", m_nUklon);
    WriteProfileInt(kMetrology, "Rost", m_nRost);
}

void CMetrologyVisDlg::closeEvent(QCloseEvent* e) {
    SaveSettings();
    // QDialog would run reject(), which closes: the window just goes.
    QWidget::closeEvent(e);
}
// Escape and the OK button both go through close(), so closeEvent saves the settings and the
// window is deleted. closeEvent must not pass on to QDialog, or its reject() would lead straight
// back here.
void CMetrologyVisDlg::reject() { close(); }
void CMetrologyVisDlg::accept() { close(); }

// Reloads m_work from the profile and, in the horn variant, takes the captured direct wave off its
// head. Starting from the profile's samples on each call keeps the capture from being subtracted
// twice.
bool CMetrologyVisDlg::ReadWork(int trace) {
    if (!m_pProfile || m_work.empty() || trace < 0 || trace >= m_nTraceCount)
        return false;
    if (!m_pProfile->ReadTrace(m_work.data(), trace, m_nSampleCount))
        return false;
    if (m_nVariant == 1)
        for (int i = 0; i < m_nCaptureLength && i < m_nSampleCount; ++i)
            m_work[size_t(i)] -= m_capture[size_t(i)];
    return true;
}

// Takes the strongest sample from the lower search bound to the trace's end and the edge belonging
// to it. The smaller of the two boxes is the lower bound, so their order does not matter.
void CMetrologyVisDlg::FindReference() {
    if (m_work.empty() || m_nSampleCount <= 0)
        return;
    const int lo = std::clamp(std::min(m_nSearchBegin, m_nSearchEnd), 0, m_nSampleCount - 1);
    m_nRefPeak = FirstMax(m_work, lo, m_nSampleCount);
    m_fRefAmp = m_work[size_t(m_nRefPeak)];
    m_fRefEdge = metrology::FindEdgePosition(m_work.data(), m_nRefPeak, m_nSampleCount, false);
}

// Looks for a peak from sample s on. A result below 1 means none: amplitude and edge then keep
// their old values, and callers test m_nReflPeak before using them.
void CMetrologyVisDlg::FindReflection(int s) {
    m_nReflPeak = metrology::FindLocalPeak(m_work.data(), s, m_nSampleCount);
    if (m_nReflPeak < 1)
        return;
    m_fReflAmp = m_work[size_t(m_nReflPeak)];
    m_fReflEdge = metrology::FindEdgePosition(m_work.data(), m_nReflPeak, m_nSampleCount, false);
}

// Takes the first sample that reaches a falling threshold as the way to the reference peak. If no
// sample reaches it, the previous reference stays in force.
void CMetrologyVisDlg::FindFirstReflectionHorn() {
    const int lo = std::clamp(std::min(m_nSearchBegin, m_nSearchEnd), 0, m_nSampleCount - 1);
    const int hi = std::min(std::max(m_nSearchBegin, m_nSearchEnd), m_nSampleCount);
    for (int i = lo; i < hi; ++i) {
        // The threshold loses m_nUklon per sample down to the floor m_nLastAmp. With 3000, 10 and
        // 500 it is 2000 after 100 samples and stays at 500 from 250 samples on.
        const int threshold = std::max(m_nLastAmp, m_nFirstAmp - (i - lo) * m_nUklon);
        if (m_work[size_t(i)] >= float(threshold)) {
            m_nRefPeak = metrology::FindLocalPeak(m_work.data(), i, m_nSampleCount);
            if (m_nRefPeak >= 0) {
                m_fRefAmp = m_work[size_t(m_nRefPeak)];
                m_fRefEdge = metrology::UpwardCrossingBefore(m_work.data(), m_nRefPeak, lo);
            }
            return;
        }
    }
}

// The horn counterpart of FindReflection: the same peak search, but the edge is the upward
// crossing before the peak.
void CMetrologyVisDlg::FindSecondReflectionHorn(int s) {
    m_nReflPeak = metrology::FindLocalPeak(m_work.data(), s, m_nSampleCount);
    if (m_nReflPeak < 1)
        return;
    m_fReflAmp = m_work[size_t(m_nReflPeak)];
    m_fReflEdge = metrology::UpwardCrossingBefore(m_work.data(), m_nReflPeak, std::min(m_nSearchBegin, m_nSearchEnd));
}

// Returns the sample from which FindReflection should look for the peak. 0 means nothing was
// found; MeasureAtTrace then skips the reflection, as it also does for any sample not beyond the
// reference peak.
int CMetrologyVisDlg::SearchStart(int s0, int hi) {
    switch (m_nSearchMethod) {
    case 0:
        return s0 < hi ? FirstMax(m_work, s0, hi) : 0;
    case 1:
        for (int j = s0; j < hi; ++j) {
            // Falls from the reference peak as in the horn search, here strictly to be exceeded:
            // 10 samples after the peak, 3000 with slope 10 has become 2900.
            int threshold = std::max(m_nLastAmp, m_nFirstAmp - (j - m_nRefPeak) * m_nUklon);
            // More than m_nRost samples past the peak the threshold turns round and rises at half
            // the slope. With 500, 10 and 15 it is 500 + 20 * 5 = 600 at 35 samples after the
            // peak, and the cap of 3 * 500 = 1500 is reached at 215. The halving is integer
            // division, so a slope of 1 gives no rise.
            if (m_nRost >= 1 && j > m_nRefPeak + m_nRost)
                threshold = std::min(m_nLastAmp + (j - m_nRefPeak - m_nRost) * (m_nUklon / 2), 3 * m_nLastAmp);
            if (m_work[size_t(j)] > float(threshold))
                return metrology::FindLocalPeak(m_work.data(), j, m_nSampleCount);
        }
        return 0;
    default: {
        const int taps = std::min(m_nSampleCount, 16384);
        // The trace is matched against itself. The input starts just before the reference peak and
        // the desired signal just after its pulse, so the strongest weight tells how much later
        // the pulse repeats. With peak 100 and edge 104.5, lo is 95 and hi2 is 114.
        const float e = m_fRefEdge - float(m_nRefPeak);
        const int lo = std::max(m_nRefPeak - (int(e) + 1), 0);
        const int hi2 = std::min(m_nRefPeak + 1 + int(3 * e), m_nSampleCount);
        // Keeps the desired signal, which starts at hi2, inside the trace; the input starts
        // earlier and so ends earlier.
        const int count = std::min(16384, m_nSampleCount - hi2);
        const int lag = LmsFindLag(m_work.data(), m_work.data(), lo, hi2, count, taps);
        // The lag counts from the offset between the two starts, so that offset is added back: in
        // the example above, lag 30 gives 100 + 19 + 30 = 149. Lag 0 returns the reference peak
        // itself, which the caller takes as no reflection.
        return lag < 1 ? m_nRefPeak : m_nRefPeak + (hi2 - lo) + lag;
    }
    }
}

// Selects a trace, finds both edges on it and refreshes the results. Returns true when the trace
// was read and searched, even if no reflection turned up, and false for an index out of range or a
// failed read.
bool CMetrologyVisDlg::MeasureAtTrace(int trace, int sample) {
    bool result = false;
    GuardCommand([&] {
        if (trace < 0 || trace >= m_nTraceCount)
            return;
        // Kept even when the sample is refused below.
        m_nTrace = trace;
        if (sample < 0 || sample >= m_nSampleCount)
            return;
        // The search replaces this value in both variants. The given sample itself matters only
        // when a horn capture is armed; otherwise it just has to be in range.
        m_nSample = sample;
        const int hi = std::min(std::max(m_nSearchBegin, m_nSearchEnd), m_nSampleCount);
        if (m_nVariant == 1) {
            // The check box works as a one-shot trigger: it is cleared at once, and the capture
            // then applies to later traces until a new one is taken.
            if (m_pCorrection->isChecked()) {
                // The direct wave's head up to the sign change before the clicked sample.
                m_pCorrection->setChecked(false);
                // The old capture has to go before ReadWork, or the new one would be cut from a
                // trace already reduced by it.
                std::fill(m_capture.begin(), m_capture.end(), 0.0f);
                m_nCaptureLength = 0;
                ReadWork(trace);
                const bool positive = m_work[size_t(sample)] >= 0;
                // Walks back to the nearest sample of the other sign, which is itself left out. If
                // 33 to 40 are positive, 32 is negative and 40 was clicked, i ends at 32 and
                // samples 0 to 31 are captured. With i at 1 nothing is copied and the zeroed
                // buffer subtracts nothing.
                int i = sample;
                while (i > 0 && (m_work[size_t(i)] >= 0) == positive)
                    --i;
                if (i > 1)
                    std::copy(m_work.begin(), m_work.begin() + i, m_capture.begin());
                m_nCaptureLength = i;
            }
            if (!ReadWork(trace))
                return;
            // The direct wave is sought in front of the search begin; the clamp to 1 leaves at
            // least one sample to look at.
            const int directTo = std::clamp(m_nSearchBegin, 1, m_nSampleCount);
            m_nDirectIndex = FirstMax(m_work, 0, directTo);
            m_fDirectEdge = metrology::UpwardCrossingBefore(m_work.data(), m_nDirectIndex, 1);
            FindFirstReflectionHorn();
            m_nSample = 0;
            // The second threshold scales with the reference: m_nRost counts tenths of its
            // amplitude. With 15, an amplitude of 2000 and slope 10 it is 3000 - 100 = 2900 at 10
            // samples past the peak, where the search starts, and it has no floor.
            for (int k = m_nRefPeak + 10; k < hi; ++k)
                if (m_work[size_t(k)] > float(m_nRost) * m_fRefAmp * 0.1f - float((k - m_nRefPeak) * m_nUklon)) {
                    m_nSample = metrology::FindLocalPeak(m_work.data(), k, m_nSampleCount);
                    break;
                }
            if (m_nRefPeak > 0 && m_nRefPeak < m_nSample)
                FindSecondReflectionHorn(m_nSample);
        } else {
            if (!ReadWork(trace))
                return;
            // A reference once found is carried over to the next traces and not searched again for
            // each of them.
            if (m_nRefPeak == 0)
                FindReference();
            // Mirrors the reference peak about its edge to start behind the pulse: peak 100 and
            // edge 104.5 give 109.
            const int s0 = std::clamp(int(2 * m_fRefEdge - float(m_nRefPeak)), 0, m_nSampleCount - 1);
            m_nSample = SearchStart(s0, hi);
            if (m_nRefPeak > 0 && m_nRefPeak < m_nSample) {
                FindReflection(m_nSample);
                // For a reflection more than 64 samples away the reference is taken from this very
                // trace, still before the results are computed.
                if (m_nReflPeak - m_nRefPeak > 64)
                    FindReference();
            }
        }
        if (m_nSample > 0 && m_nReflPeak > 0)
            UpdateResults();
        update();
        if (m_pTraceView)
            m_pTraceView->update();
        result = true;
    });
    return result;
}

// Loads thresholds, point table and coefficients for the profile's antenna. Members change only
// after a successful read; a failed one leaves the earlier table in m_calPairs.
bool CMetrologyVisDlg::ReadCalibration() {
    if (!m_pProfile)
        return false;
    metrology::CalValues v;
    v.firstAmp = m_nFirstAmp, v.lastAmp = m_nLastAmp, v.uklon = m_nUklon, v.rost = m_nRost;
    std::fill(std::begin(v.pol), std::end(v.pol), 0.0f);
    // The length is bounded by the field, so a name that fills it without a terminating zero is
    // still read correctly.
    const std::string name(m_pProfile->m_header.szAntenna,
                           strnlen(m_pProfile->m_header.szAntenna, sizeof m_pProfile->m_header.szAntenna));
    if (!metrology::ReadCalFile(metrology::CalFilePath(name), v, 50))
        return false;
    m_nFirstAmp = v.firstAmp, m_nLastAmp = v.lastAmp, m_nUklon = v.uklon, m_nRost = v.rost;
    m_calPairs = v.table;
    std::copy(std::begin(v.pol), std::end(v.pol), m_fPol);
    return true;
}

// Turns the edge positions into time and distance, applies the calibration and compares with the
// actual distance. False means that no error could be computed; m_fDistance is set to 0 only for
// unusable inputs or a time that is not positive.
bool CMetrologyVisDlg::ComputeDistance() {
    const float base = float(std::atoi(m_pBase->text().trimmed().toStdString().c_str()));
    const float range = Number(m_pRange), eps = Number(m_pEps);
    m_bCorrectionUndefined = false;
    if (m_nSampleCount <= 0 || range <= 0 || eps <= 0) {
        m_fDistance = 0;
        return false;
    }
    const float dt = range / float(metrology::TraceStride(m_nSampleCount));
    // Half the speed of light, 0.15 m/ns, reduced by the root of the permittivity; halving
    // accounts for the way there and back.
    const float v = 0.15f / std::sqrt(eps);
    // The antenna base as a delay in samples, the 0.0005 being half of the change from millimetres
    // to metres. Permittivity 4 and base 300 give 0.15 / 0.075 = 2 ns, divided by the sample time.
    const float k = base * 0.0005f / (v * dt);
    m_fTime = (m_fReflEdge - m_fRefEdge + k) * dt;
    if (m_fTime <= 0) {
        m_fDistance = 0;
        return false;
    }
    if (m_nVariant == 0) {
        // With the 2 ns above and edges 8 ns apart, a is 0.075 * 10 = 0.75 and the distance is
        // sqrt(0.5625 - 0.09), about 0.69 m. A path shorter than the base gives 0 instead of the
        // root of a negative number.
        const float a = v * m_fTime;
        const float b2 = base * base * 1e-6f;
        m_fDistance = a * a < b2 ? 0 : std::sqrt(a * a - b2);
    } else {
        // The direct edge and the base delay appear in both times and cancel in the difference, so
        // the time shown is purely that between the two reflections.
        const float t1 = (m_fRefEdge - m_fDirectEdge + k) * dt, t2 = (m_fReflEdge - m_fDirectEdge + k) * dt;
        m_fTime = t2 - t1;
        m_fDistance = metrology::HornThickness(range, m_nSampleCount, base, eps, m_fDirectEdge, m_fRefEdge,
                                               m_fReflEdge, m_fPol[2] > 0 ? std::sqrt(m_fPol[2]) : kHornDivisor);
    }
    // The file is read again for each result, so a successful read also replaces the four search
    // thresholds that the next search will use. The table must hold points even when the
    // polynomial is selected.
    if (m_bCorrection) {
        ReadCalibration();
        if (!m_calPairs.empty())
            m_fDistance = metrology::ApplyCalibration(m_fDistance, m_nCalibrationType, m_calPairs, m_fPol,
                                                      &m_bCorrectionUndefined);
        m_pCorrection->setChecked(!m_calPairs.empty());
    }
    if (m_nVariant == 0) {
        // The actual distance is taken as the nearest half metre: 1.30 gives int(3.1) * 0.5 = 1.5,
        // and 1.20 gives 1.0. Below 0.25 m it becomes 0, and the errors are cleared.
        m_fActual = float(int((m_fDistance + 0.25f) * 2)) * 0.5f;
        m_pActualEdit->setText(QString::asprintf("%6.2f", double(m_fActual)));
    } else {
        m_fActual = Number(m_pActualEdit);
    }
    if (m_fActual > 0) {
        // Dividing centimetres by metres already yields percent: 1.30 against 1.5 is -20 cm, and
        // -20 / 1.5 is -13.3 %.
        m_fErrorCm = (m_fDistance - m_fActual) * 100;
        m_fErrorPercent = m_fErrorCm / m_fActual;
        return true;
    }
    m_fErrorCm = m_fErrorPercent = m_fActual = 0;
    return false;
}

void CMetrologyVisDlg::UpdateResults() {
    // A reflection edge before the reference edge gives distance 0; the errors keep their values.
    ComputeDistance();
    if (m_nVariant == 0) {
        m_pTimeEdit->setText(QString::asprintf("%6.2f", double(m_fTime)));
        m_pDistanceEdit->setText(QString::asprintf("%6.2f", double(m_fDistance)));
    } else {
        m_pTimeEdit->setText(QString::asprintf("%6.3f", double(m_fTime)));
        m_pDistanceEdit->setText(QString::asprintf("%6.0f", double(m_fDistance * 1000)));
    }
    // The norm and its unit are read only here, so changing either shows its effect with the next
    // result.
    m_fErrorNorm = Number(m_pNorm);
    const float error = m_pNormPercent->isChecked() ? m_fErrorPercent : m_fErrorCm;
    const bool over = std::fabs(error) > m_fErrorNorm;
    if (m_nVariant == 0) {
        m_pErrorCm->setText(QString::asprintf("%6.2f", double(m_fErrorCm)));
        m_pErrorPct->setText(QString::asprintf("%6.2f", double(m_fErrorPercent)));
        const QColor c = over ? QColor(255, 112, 111) : CColorEdit::NormalColor();
        m_pErrorCm->SetBkColor(c);
        m_pErrorPct->SetBkColor(c);
    } else {
        // The horn variant shows the whole sample numbers of the two edges in the error fields;
        // OnRecord relies on the first of them.
        m_pErrorCm->setText(QString::number(int(m_fRefEdge)));
        m_pErrorPct->setText(QString::number(int(m_fReflEdge)));
        m_pErrorCm->SetBkColor(CColorEdit::NormalColor());
        m_pErrorPct->SetBkColor(CColorEdit::NormalColor());
    }
    m_pNote->setVisible(m_bCorrectionUndefined);
    if (m_bCorrectionUndefined)
        m_pNote->setText(LoadQString(kPolynomialNoScale));
}

// Only method 1 has parameters to ask for. Cancelling the dialog keeps the old parameters, but the
// method stays selected.
void CMetrologyVisDlg::OnSearchMethod(int index) {
    m_nSearchMethod = index;
    if (index != 1)
        return;
    MetrologyParams p;
    p.firstAmp = m_nFirstAmp, p.lastAmp = m_nLastAmp, p.uklon = m_nUklon, p.rost = m_nRost;
    p.correction = m_bCorrection;
    p.calibrationType = m_nCalibrationType;
    std::copy(std::begin(m_fPol), std::end(m_fPol), p.p);
    p.mode = m_nVariant == 1 ? 2 : 1;
    if (!RunMetrologyParametersDialog(this, p, true))
        return;
    m_nFirstAmp = p.firstAmp, m_nLastAmp = p.lastAmp, m_nUklon = p.uklon, m_nRost = p.rost;
    m_bCorrection = p.correction;
    m_nCalibrationType = p.calibrationType;
    std::copy(std::begin(p.p), std::end(p.p), m_fPol);
    m_pCorrection->setChecked(m_bCorrection);
    (m_nCalibrationType == 1 ? m_pPolynom : m_pPoints)->setChecked(true);
    // Recomputes from the edges already found; new thresholds take effect with the next search.
    if (m_nReflPeak > 0)
        UpdateResults();
}

void CMetrologyVisDlg::OnCorrectionCheck() {
    if (m_nVariant == 1)
        return; // in the horn variant the check arms the capture
    if (m_pCorrection->isChecked()) {
        ReadCalibration();
        // Correction cannot be switched on without calibration points, so the check is taken back.
        if (m_calPairs.empty()) {
            m_pCorrection->setChecked(false);
            return;
        }
    }
    m_bCorrection = m_pCorrection->isChecked();
    if (m_nReflPeak > 0)
        UpdateResults();
}

void CMetrologyVisDlg::OnCalibrationType(int type) {
    m_nCalibrationType = type;
    if (m_nReflPeak > 0)
        UpdateResults();
}

// Every trace aligned to the work trace: read in order, aligned in parallel
// (each trace its own row, the alignment shared), written back in order.
std::vector<float> CMetrologyVisDlg::AlignAllTraces() {
    const int n = m_nSampleCount;
    // Rows are packed without padding, trace t starting at t * n. The factors are widened first
    // because an int product could overflow: 100000 traces of 32768 samples make about 3.3
    // billion.
    std::vector<float> rows(size_t(m_nTraceCount) * size_t(n));
    for (int t = 0; t < m_nTraceCount; ++t)
        m_pProfile->ReadTrace(rows.data() + size_t(t) * size_t(n), t, n);
    // m_work is allocated by TraceStride, so only its first n values are the trace. It must hold a
    // loaded trace, as the others are shifted to match it.
    const std::vector<float> ref(m_work.begin(), m_work.begin() + n);
    TeamFor(m_nTraceCount, [&](int t) { g_fft.TraceShift(ref.data(), rows.data() + size_t(t) * size_t(n), n, -1, 0.02f); });
    return rows;
}

void CMetrologyVisDlg::WriteAllTraces(const std::vector<float>& rows) {
    for (int t = 0; t < m_nTraceCount; ++t)
        m_pProfile->WriteTrace(rows.data() + size_t(t) * size_t(m_nSampleCount), t, m_nSampleCount);
}

void CMetrologyVisDlg::OnSubtract() {
    if (!m_pProfile || !m_pView || m_nTraceCount <= 0 || m_nSampleCount < 64)
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The undo copy has to precede the first write to the profile.
    m_pView->Doc()->SaveUndo(51904);
    WriteAllTraces(AlignAllTraces());
    m_pView->Doc()->m_bBackgroundSubtracted = true;
    // The view's own factor, as its background removal takes it.
    m_pProfile->RemoveBackgroundMetrology(m_pWindow->value(), m_pView->m_fAverSubScale, m_nRefPeak + 10);
    m_pProfile->UpdateRange();
    // Refreshes the work trace after the rewrite; the peaks and edges found earlier are not
    // searched again.
    ReadWork(m_nTrace);
    m_pView->MakeImage();
    m_pView->update();
    QApplication::restoreOverrideCursor();
    update();
}

void CMetrologyVisDlg::SubtractTailMean(int t) {
    // The upper limit leaves at least two traces for the mean, and t of 0 is refused.
    if (!m_pProfile || !m_pView || t < 1 || t >= m_nTraceCount - 1 || m_nSampleCount < 64)
        return;
    const int n = m_nSampleCount;
    m_pView->Doc()->SaveUndo(51904);
    std::vector<float> rows = AlignAllTraces();
    // The mean is summed in double so that long profiles do not lose small contributions. With 100
    // traces and t = 90, traces 90 to 99 are summed and divided by 10.
    std::vector<double> mean(size_t(n), 0.0);
    for (int k = t; k < m_nTraceCount; ++k)
        for (int i = 0; i < n; ++i)
            mean[size_t(i)] += rows[size_t(k) * size_t(n) + size_t(i)];
    for (double& v : mean)
        v /= double(m_nTraceCount - t);
    // The mean comes off all traces, including those before t, but only from 3 samples past the
    // reference edge, which keeps the reference pulse intact: edge 104.5 starts at 107.
    for (int k = 0; k < m_nTraceCount; ++k)
        for (int i = std::max(int(m_fRefEdge) + 3, 0); i < n; ++i)
            rows[size_t(k) * size_t(n) + size_t(i)] -= float(mean[size_t(i)]);
    WriteAllTraces(rows);
    m_pProfile->UpdateRange();
    // The work trace becomes the last one before the averaged tail.
    ReadWork(t - 1);
    m_pView->MakeImage();
    m_pView->update();
}

// Appends one line to a file named after the title, next to the profile. It does nothing without a
// path, which the maker sets only on request.
void CMetrologyVisDlg::OnRecord() {
    if (m_nVariant != 1 || m_strPath.empty())
        return;
    const std::filesystem::path folder = std::filesystem::path(m_strPath).parent_path();
    const std::filesystem::path file = folder / (m_strTitle + ".csv");
    // In the horn variant both fields hold whole numbers, the reference edge's sample and the
    // thickness in millimetres, so the fixed ",0" completes them as decimals with a comma.
    const std::string line = m_pErrorCm->text().toStdString() + ",0;" + m_pDistanceEdit->text().toStdString() + ",0;\n";
    std::ofstream out(file, std::ios::app | std::ios::binary);
    out << Utf8ToAnsi(line);
}

void CMetrologyVisDlg::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Left || e->key() == Qt::Key_Right) {
        // Stepping past the first or last trace is refused by MeasureAtTrace, so the window stays
        // where it is.
        MeasureAtTrace(m_nTrace + (e->key() == Qt::Key_Left ? -1 : 1), m_nSample);
        return;
    }
    QDialog::keyPressEvent(e);
}

void CMetrologyVisDlg::mouseMoveEvent(QMouseEvent* e) {
    m_nMouseY = int(e->position().y());
    // Maps the pointer's height in the window to a sample: 200 of 400 pixels with 512 samples
    // gives 256. The clamp holds it inside the trace when the pointer is dragged outside.
    if (m_pProfile && height() > 0)
        m_nSample = std::clamp(m_nMouseY * m_nSampleCount / height(), 0, std::max(m_nSampleCount - 1, 0));
    update();
    if (m_pTraceView)
        m_pTraceView->update();
    QDialog::mouseMoveEvent(e);
}

// Picks the reflection by hand from the sample the last mouse move selected, keeping the
// reference. If no peak is found there, the shown results stay.
void CMetrologyVisDlg::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton && m_pProfile && !m_work.empty()) {
        GuardCommand([this] {
            if (m_nVariant == 1)
                FindSecondReflectionHorn(m_nSample);
            else
                FindReflection(m_nSample);
            // Hides the pointer's line until the mouse moves again.
            m_nMouseY = -1;
            if (m_nReflPeak > 0) {
                m_nSample = m_nReflPeak;
                UpdateResults();
            }
        });
        update();
        if (m_pTraceView)
            m_pTraceView->update();
    }
    QDialog::mouseReleaseEvent(e);
}

void CMetrologyVisDlg::DrawTrace(QPainter& p, const QRect& area) {
    p.fillRect(area, Qt::white);
    // At least two samples are needed, as the threshold curve divides by the count less one.
    if (m_work.empty() || m_nSampleCount < 2)
        return;
    const int w = area.width() - 4, c = w / 2, h = area.height();
    p.setPen(QColor(0, 0, 208));
    p.drawLine(c, 0, c, h);
    const int sy = h * m_nSample / m_nSampleCount;
    p.drawLine(0, sy, w, sy);
    // The samples as the view shows them: each with the profile's gain.
    const auto gain = [&](int u) { return m_pProfile ? m_pProfile->m_gain[u] : 1.0f; };
    float peak = 0;
    for (int u = 0; u < m_nSampleCount; ++u)
        peak = std::max(peak, std::fabs(gain(u) * m_work[size_t(u)]));
    // Twice the largest amplitude across the full width puts the strongest sample at the edge,
    // half a width from the centre line. A flat zero trace gets 2 to avoid dividing by zero.
    const float scale = peak > 0 ? 2 * peak : 2;
    const auto X = [&](float v) { return c + int(float(w) * v / scale); };
    const auto Y = [&](int u) { return u * h / m_nSampleCount; };
    // The threshold of the search over the search bounds.
    const int lo = std::min(m_nSearchBegin, m_nSearchEnd), hi = std::min(std::max(m_nSearchBegin, m_nSearchEnd), m_nSampleCount);
    p.setPen(Qt::red);
    QPoint last;
    // The search compares raw samples, so the threshold is drawn with the same gain as the trace
    // to keep their crossings where the search sees them.
    for (int u = lo; u < hi; ++u) {
        float t = float(m_nFirstAmp);
        if (m_nVariant == 0) {
            if (float(u) > m_fRefEdge)
                t = std::max(float(m_nLastAmp), float(m_nFirstAmp) - (float(u) - m_fRefEdge) * float(m_nUklon));
            if (m_nRost > 0 && u > m_nRefPeak + m_nRost)
                t = float(std::min(m_nLastAmp + (u - m_nRefPeak - m_nRost) * (m_nUklon / 2), 3 * m_nLastAmp));
        } else {
            // Joins the two horn thresholds: the falling one for the first reflection and, from
            // more than 10 samples past a found reference peak, the one MeasureAtTrace uses for
            // the second.
            t = float(std::max(m_nLastAmp, m_nFirstAmp - (u - lo) * m_nUklon));
            if (u > m_nRefPeak + 10 && m_nRefPeak > 0)
                t = float(m_nRost) * m_fRefAmp * 0.1f - float((u - m_nRefPeak) * m_nUklon);
        }
        const QPoint pt(X(gain(u) * t), u * h / (m_nSampleCount - 1));
        if (u > lo)
            p.drawLine(last, pt);
        last = pt;
    }
    p.setPen(Qt::black);
    for (int u = 1; u < m_nSampleCount; ++u)
        p.drawLine(X(gain(u - 1) * m_work[size_t(u - 1)]), Y(u - 1), X(gain(u) * m_work[size_t(u)]), Y(u));
    const auto dot = [&](QPoint at, QColor col) {
        p.setBrush(col);
        p.setPen(col);
        p.drawEllipse(at, 3, 3);
    };
    // A peak index of 0 or less means not found and gets no mark.
    const int peaks[2] = {m_nRefPeak, m_nReflPeak};
    for (int k = 0; k < 2; ++k)
        if (peaks[k] > 0 && peaks[k] < m_nSampleCount) {
            p.setPen(Qt::black);
            p.drawText(w - 18, Y(peaks[k]), QString::asprintf("A%d", k + 1));
            dot({X(gain(peaks[k]) * m_work[size_t(peaks[k])]), Y(peaks[k])}, Qt::red);
        }
    for (float edge : {m_fRefEdge, m_fReflEdge})
        if (edge > 0)
            dot({c, int(edge * float(h) / float(m_nSampleCount))}, QColor(0, 0, 208));
}

void RegisterMetrologySight() {
    // The window is a child of the view and deletes itself on closing, so the returned pointer is
    // valid only until then.
    SetMetrologySightMaker([](CDelvora32View& view, bool horn, bool withPath, int trace) -> QWidget* {
        auto* d = new CMetrologyVisDlg(&view);
        CDelvora32Doc* doc = view.Doc();
        // For another profile kind the window opens without a profile and measures nothing.
        if (doc && view.m_nProfileKind == 1)
            d->m_pProfile = &doc->m_profile;
        if (doc) {
            d->m_strTitle = doc->GetTitle();
            if (withPath)
                d->m_strPath = doc->GetPathName();
        }
        d->m_nVariant = horn ? 1 : 0;
        d->m_nTrace = std::max(trace, 0);
        // A window that was never shown gets no close event to delete it, so it is freed here.
        if (!d->Create()) {
            delete d;
            return nullptr;
        }
        return d;
    });
}

} // namespace dlv
