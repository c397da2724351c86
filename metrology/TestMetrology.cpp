/*
 * Runs a dialog that collects traces, averages them, finds seven extreme points A1 to A7 and shows
 * times, ratios and noise judged against a template's limits. Traces enter through AddTrace,
 * either from ReadProfile or from an acquisition source, and m_storeMutex guards the store, its
 * counts and the mode. Start and Noise are toggles: the first press empties the store and
 * collects, the second stops and evaluates. FindPoints or a click on the graph then places a
 * point, and ShowPoint refreshes whatever depends on it. The protocol, log and title are put
 * together from what the dialog shows and from the trace source.
 */
#include "TestMetrology.h"

#include "ColorEdit.h"
#include "Codepage.h"
#include "Delvora32Doc.h"
#include "EditSet.h"
#include "FileAsk.h"
#include "FileUtil.h"
#include "MessageSink.h"
#include "MetrologyReport.h"
#include "QtStringTable.h"
#include "SeException.h"
#include "SharedServices.h"
#include "Settings.h"
#include "StrFormat.h"
#include "TestShell.h"
#include "TestTemplate.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTimer>
#include <QSpinBox>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace dlv {

using metrology::FixedText;
using metrology::IsOutside;

namespace {

constexpr const char* kSect = "Metrology";
// Indexed by point number 1 to 7; entry 0 is a filler, so that the code can count as the labels A1
// to A7 do.
constexpr int kRadio[] = {0, 1295, 1523, 1524, 1296, 1299, 1300, 1301};
constexpr int kValueEdit[] = {0, 1407, 1408, 1416, 1017, 1417, 1412, 1411};
// Indexed by time number, not by point: T4, T5 and T6 come from points A5, A6 and A7, although
// their fields stand beside A4, A5 and A6.
constexpr int kTimeEdit[] = {0, 1039, 1014, 1015, 1016, 1419, 1018, 1019};

// One shown value: the name is both its label and its key in a template file, and control is the
// id under which Control finds its field.
struct ParamInfo {
    const char* name;
    int control;
    int decimals;
    const char* suffix;
};
// In the order of the template reader.
constexpr ParamInfo kParamInfo[CTestMetrology::kParams] = {
    {"A2", 1020, 1, ""},         {"A2/A1", 1021, 2, ""},   {"A3/A1", 1406, 2, ""},   {"A5/A1", 1423, 2, ""},
    {"A4/A2", 1409, 2, ""},      {"A6/A2", 1424, 2, ""},   {"T3-T1", 1410, 2, " ns"}, {"F1", 1413, 0, " MHz"},
    {"A6", 1414, 1, ""},         {"A5/A6", 1415, 2, ""},   {"A7/A6", 1418, 2, ""},   {"T2", 1420, 2, " ns"},
    {"T6-T4", 1421, 2, " ns"},   {"Noise level", 1405, 1, ""}, {"Amax", 1425, 1, ""}, {"Amax %", 1426, 2, "%"},
    {"SKO", 1428, 2, ""},
};

// Dialog units to pixels.
constexpr double kDx = 1.75, kDy = 1.75;
// Fractions are cut off: 353 by 249 units become 617 by 435 pixels.
QRect Dlu(int x, int y, int w, int h) {
    return QRect(int(x * kDx), int(y * kDy), int(w * kDx), int(h * kDy));
}

// 500 becomes 512, while 512 and 0 stay unchanged.
int RoundUp256(int n) { return (n + 255) / 256 * 256; }

std::string Local8(const QString& s) { return s.toStdString(); }

} // namespace

// The graph, static control 1522: paints the trace and takes the pointer.
class MetrologyGraph : public QWidget {
public:
    // Mouse tracking delivers moves with no button held, which the cursor line needs to follow the
    // pointer.
    explicit MetrologyGraph(CTestMetrology* dlg) : QWidget(dlg), m_dlg(dlg) { setMouseTracking(true); }

protected:
    void paintEvent(QPaintEvent*) override;
    void Draw(QPainter& p);
    void mouseMoveEvent(QMouseEvent* e) override { m_dlg->OnGraphMove(int(e->position().y()), height()); }
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton)
            m_dlg->OnGraphClick(int(e->position().y()), height());
    }
    // A negative position is the mark for "no cursor line", which Draw tests.
    void leaveEvent(QEvent*) override {
        m_dlg->m_nGraphCursorY = -1;
        update();
    }

private:
    CTestMetrology* m_dlg;
};

std::function<QPrinter*(QWidget*)> CTestMetrology::s_printDialog;

// An index out of range gives an empty name, and in ParamControl id 0, which no control carries,
// so lookups with it find nothing.
const char* CTestMetrology::ParamName(int p) { return p >= 0 && p < kParams ? kParamInfo[p].name : ""; }
int CTestMetrology::ParamControl(int p) { return p >= 0 && p < kParams ? kParamInfo[p].control : 0; }

// The trailing parentheses zero the trace store. Closing the window also deletes it, so owners
// should hold it through a QPointer. The three maxima of 0.8 apply until a template is loaded, as
// loading clears all limits first.
CTestMetrology::CTestMetrology(QWidget* parent)
    : QDialog(parent), m_pTraces(new float[size_t(kMaxTraces) * kMaxSamples]()) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(LoadQString(73000));
    m_limits[pA6A2].max = 0.8f;
    m_limits[pA5A6].max = 0.8f;
    m_limits[pA7A6].max = 0.8f;
}

CTestMetrology::~CTestMetrology() {
    // Makes AddTrace refuse further traces while the window is being taken down; m_onGone is told
    // after that.
    m_bCollecting = false;
    m_templatePaths.clear();
    if (m_onGone)
        m_onGone();
}

// The time range is spread over the sample count rounded up to a multiple of 256: 128 ns over 500
// samples gives 128 / 512 = 0.25 ns. A count of zero gives 0 instead of a division by zero.
float CTestMetrology::NsPerSample(float timeRangeNs, int samples) {
    const int rounded = RoundUp256(samples);
    return rounded > 0 ? timeRangeNs / float(rounded) : 0.0f;
}

// Opens the window, or closes it if it is open already. m_owner is not set here, so OnStart and
// OnNoise wait for traces from outside, and TitleLine asks the antenna callback for name and
// number.
void CTestMetrology::ToggleFromAcquisition(QWidget* scanWindow, QPointer<CTestMetrology>& window, float timeRangeNs,
                                           int samples, std::function<bool(std::string&, int&)> antenna) {
    if (window) {
        window->CloseWindow();
        return;
    }
    auto* w = new CTestMetrology(scanWindow);
    w->m_fNsPerSample = NsPerSample(timeRangeNs, samples);
    w->m_acquisitionAntenna = std::move(antenna);
    if (!w->Create()) {
        delete w;
        return;
    }
    window = w; // a QPointer: cleared when the window is gone
}

// Works once per object. The controls have to exist before OnInitDialog fills them from the saved
// settings.
bool CTestMetrology::Create() {
    if (m_bCreated)
        return false;
    BuildControls();
    OnInitDialog();
    m_bCreated = true;
    show();
    return true;
}

// Controls are found by object name, the decimal text of their id. The result is null for an
// unknown id; SetText and ControlText put up with that, but direct uses such as
// Control(1405)->hide() need the control to have been built.
QWidget* CTestMetrology::Control(int id) const { return findChild<QWidget*>(QString::number(id)); }

QString CTestMetrology::ControlText(int id) const {
    if (auto* e = qobject_cast<QLineEdit*>(Control(id)))
        return e->text();
    return {};
}

CColorEdit* CTestMetrology::Judged(int param) const {
    return qobject_cast<CColorEdit*>(Control(ParamControl(param)));
}

void CTestMetrology::SetText(int id, const std::string& text) {
    if (auto* e = qobject_cast<QLineEdit*>(Control(id)))
        e->setText(QString::fromStdString(text));
}

// Builds the widgets at fixed places and connects them. The lambda named gives each one the object
// name that Control searches for, so a control without it cannot be reached by id.
void CTestMetrology::BuildControls() {
    setFixedSize(Dlu(0, 0, 353, 249).size());
    // The layout is in dialog units of a small sans-serif face.
    QFont small = font();
    small.setPointSizeF(8);
    setFont(small);
    auto named = [](QWidget* w, int id) {
        w->setObjectName(QString::number(id));
        return w;
    };
    auto label = [this](const QString& text, int x, int y, int w = 60) {
        auto* l = new QLabel(text, this);
        l->setGeometry(Dlu(x, y, w, 9));
        return l;
    };
    auto button = [&](int id, unsigned text, int x, int y, int w, bool checkable = false) {
        auto* b = new QPushButton(LoadQString(text), this);
        named(b, id);
        b->setGeometry(Dlu(x, y, w, 14));
        b->setCheckable(checkable);
        // Otherwise Enter in the threshold field could press one of the dialog's buttons.
        b->setAutoDefault(false);
        return b;
    };
    auto edit = [&](int id, int x, int y, int w, bool judged) -> QLineEdit* {
        // Judged fields have to be CColorEdit, because Judged casts to that type before Judge uses
        // the field.
        QLineEdit* e = judged ? new CColorEdit(this) : new QLineEdit(this);
        named(e, id);
        e->setGeometry(Dlu(x, y, w, 12));
        e->setReadOnly(true);
        return e;
    };

    label(LoadQString(73004), 3, 9, 90);
    connect(button(1498, 73005, 96, 6, 66), &QPushButton::clicked, this, [this] { OnEditTemplate(); });
    m_pTemplateList = new QComboBox(this);
    named(m_pTemplateList, 1495);
    m_pTemplateList->setGeometry(Dlu(3, 25, 159, 14));
    // activated fires for a choice by the user and not for setCurrentIndex, which is why code that
    // sets the index calls OnSelectTemplate itself.
    connect(m_pTemplateList, &QComboBox::activated, this, [this](int i) { OnSelectTemplate(i); });

    label(LoadQString(73006), 3, 50, 90);
    m_pStart = button(1497, 73007, 3, 63, 31, true);
    connect(m_pStart, &QPushButton::clicked, this, [this] { OnStart(); });
    m_pBar = new QProgressBar(this);
    named(m_pBar, 1069);
    m_pBar->setGeometry(Dlu(36, 63, 126, 14));
    // One step per trace, so AddTrace can pass its trace count on as it is.
    m_pBar->setRange(0, kMaxTraces);
    m_pBar->setTextVisible(false);
    m_pBar->hide();
    m_pReady = new QLabel(LoadQString(73008), this);
    named(m_pReady, 1499);
    m_pReady->setGeometry(Dlu(40, 65, 110, 10));
    m_pReady->hide();

    m_pNoise = button(1525, 73009, 3, 80, 31, true);
    connect(m_pNoise, &QPushButton::clicked, this, [this] { OnNoise(); });
    m_pNoiseBar = new QProgressBar(this);
    named(m_pNoiseBar, 1070);
    m_pNoiseBar->setGeometry(Dlu(36, 80, 126, 14));
    m_pNoiseBar->setRange(0, kMaxTraces);
    m_pNoiseBar->setTextVisible(false);
    m_pNoiseBar->hide();
    m_pNoiseLabel = new QLabel(LoadQString(73010), this);
    named(m_pNoiseLabel, 1506);
    m_pNoiseLabel->setGeometry(Dlu(40, 82, 60, 10));
    m_pNoiseLabel->hide();
    edit(1405, 102, 81, 56, true)->hide();

    connect(button(1500, 73011, 3, 96, 50), &QPushButton::clicked, this, [this] { OnProtocol(); });
    connect(button(1328, 73012, 57, 96, 52), &QPushButton::clicked, this, [this] { OnSaveLog(); });
    connect(button(1502, 73013, 113, 96, 49), &QPushButton::clicked, this, [this] { OnPrint(); });

    label(LoadQString(73014), 3, 117, 90);
    m_pParamList = new QComboBox(this);
    named(m_pParamList, 1496);
    m_pParamList->setGeometry(Dlu(3, 127, 100, 14));
    // This signal also fires when code changes the list, so LoadTemplateUnguarded blocks it while
    // refilling.
    connect(m_pParamList, &QComboBox::currentIndexChanged, this, [this](int i) { OnSelectParameter(i); });
    label(LoadQString(73015), 3, 144, 50);
    label(LoadQString(73016), 61, 144, 50);
    edit(1501, 3, 153, 52, false);
    edit(1504, 61, 153, 52, false);

    label(LoadQString(73017), 110, 110, 55);
    m_pSpin = new QSpinBox(this);
    named(m_pSpin, 1427);
    m_pSpin->setGeometry(Dlu(110, 120, 52, 13));
    m_pSpin->setRange(2, kMaxSamples);
    m_pSpin->setAccelerated(true); // larger steps while an arrow is held
    // AddTrace reads this copy, since it may run on another thread and must not touch the spin
    // box.
    connect(m_pSpin, &QSpinBox::valueChanged, this, [this](int v) { m_nSpinValue = v; });
    label(LoadQString(73018), 110, 134, 50);
    m_pThreshold = new QLineEdit(this);
    named(m_pThreshold, 1429);
    m_pThreshold->setGeometry(Dlu(110, 142, 52, 11));
    m_pT46 = new QCheckBox(LoadQString(73019), this);
    named(m_pT46, 1566);
    m_pT46->setGeometry(Dlu(114, 153, 56, 12));
    // clicked is not emitted by setChecked, so the handler can set the box without calling itself.
    connect(m_pT46, &QCheckBox::clicked, this, [this] { OnToggleT46Crossing(); });

    // The points with their values, and the times beside them.
    const char* times[] = {"", "T1", "T2", "T3", "T4", "T5", "T6"};
    for (int k = 1; k <= kPoints; ++k) {
        // Each point takes 24 units: A1 starts at 7, A2 at 31, A7 at 151.
        const int y = 7 + 24 * (k - 1);
        auto* r = new QRadioButton(QString("A%1").arg(k), this);
        named(r, kRadio[k]);
        r->setGeometry(Dlu(171, y - 3, 30, 10));
        connect(r, &QRadioButton::clicked, this, [this, k] { m_nSelectedPoint = k; });
        m_pRadio[size_t(k)] = r;
        edit(kValueEdit[k], 171, y + 7, 30, false);
        if (k <= 6)
            label(times[k], 203, y - 2, 28);
        edit(kTimeEdit[k], 203, y + 7, 30, false);
    }

    // The judged values in two rows, labels above.
    const int row1[] = {pA2, pA2A1, pA3A1, pA5A1, pA4A2, pT3T1, pF1};
    const int row2[] = {pA6, pA6A2, pA5A6, pA7A6, pT2, pT6T4, pSKO};
    for (int c = 0; c < 7; ++c) {
        const int x = 3 + c * 33;
        label(ParamName(row1[c]), x, 170, 30);
        edit(ParamControl(row1[c]), x, 178, 31, true);
        label(c == 6 ? LoadQString(73020) : ParamName(row2[c]), x, 199, 30);
        edit(ParamControl(row2[c]), x, 207, 31, true);
    }
    label(LoadQString(73021), 102, 222, 64);
    edit(1425, 168, 220, 30, true);
    edit(1426, 200, 220, 31, true);
    connect(button(2, 73022, 3, 232, 50), &QPushButton::clicked, this, [this] { CloseWindow(); });
    // Where "Старт" takes its traces from, so values are never shown without a source.
    m_pSource = label("", 57, 234, 175);
    m_pSource->setObjectName(QStringLiteral("dataSource"));

    m_pGraph = new MetrologyGraph(this);
    named(m_pGraph, 1522);
    m_pGraph->setGeometry(Dlu(236, 3, 100, 243));
    m_pSlider = new QSlider(Qt::Vertical, this);
    named(m_pSlider, 1392);
    m_pSlider->setGeometry(Dlu(339, 3, 10, 243));
    m_pSlider->setInvertedAppearance(true); // the first sample at the top, as in the graph
    m_pSlider->setTickPosition(QSlider::NoTicks);
    connect(m_pSlider, &QSlider::valueChanged, this, [this](int v) { OnSliderMoved(v); });
    // Let go of the slider: the whole window is drawn afresh a moment later.
    connect(m_pSlider, &QSlider::sliderReleased, this, [this] {
        QTimer::singleShot(50, this, [this] {
            update();
            if (m_pGraph)
                m_pGraph->update();
        });
    });
}

// Restores the position, threshold, crossing choice, template and sample count from the settings.
// The slider stays disabled until EvaluateTraces has something to show.
void CTestMetrology::OnInitDialog() {
    move(GetProfileInt("SectView", "LeftMetrologyWindow", 250), GetProfileInt("SectView", "TopMetrologyWindow", 250));
    m_fThreshold = float(metrology::DecimalValue(GetProfileString(kSect, "MetrologyPorog0", "")));
    m_pThreshold->setText(QString::fromStdString(FixedText(m_fThreshold, 1)));
    m_bCrossingForT46 = GetProfileInt(kSect, "T46_0", 0) != 0;
    m_pT46->setChecked(m_bCrossingForT46);

    m_strTemplatePath = GetProfileString("Scanner Init", "FileMetrologySetPath", "");
    // The saved path is looked up after the list is filled, as its index is only known then. If it
    // is not found, the limits set in the constructor stay.
    if (FillTemplateList() > 0) {
        const int i = FindTemplateEntry(m_pTemplateList, m_templatePaths, m_strTemplatePath);
        if (i >= 0) {
            m_pTemplateList->setCurrentIndex(i);
            OnSelectTemplate(i);
        }
    }

    const int m = std::clamp(GetProfileInt(kSect, "NSamples", kMaxSamples), 2, kMaxSamples);
    m_pSpin->setValue(m);
    m_nSpinValue = m;
    m_pSlider->setRange(2, std::max(2, m - 1));
    m_pSlider->setPageStep(std::max(2, m / 10));
    // QSlider cuts this to its maximum: for m = 100 the range is 2 to 99 and the slider ends at
    // 99.
    m_pSlider->setValue(m);
    m_pSlider->setEnabled(false);

    SelectPoint(1);
    m_nDrawMode = 0;
}

// setChecked does not emit clicked, so the number has to be stored here as well.
void CTestMetrology::SelectPoint(int k) {
    m_nSelectedPoint = k;
    if (m_pRadio[size_t(k)])
        m_pRadio[size_t(k)]->setChecked(true);
}

// Writes the parsed number back, so the field shows the value that the calculations use.
void CTestMetrology::ReadThreshold() {
    m_fThreshold = float(metrology::DecimalValue(Local8(m_pThreshold->text())));
    m_pThreshold->setText(QString::fromStdString(FixedText(m_fThreshold, 1)));
}

// ---- collecting ----

bool CTestMetrology::AddTrace(const float* samples, int count) {
    if (!samples || count < 2 || !m_bCollecting)
        return false;
    int n = 0;
    bool noise = false, first = false;
    int fixed = 0;
    {
        std::lock_guard lk(m_storeMutex);
        // Asked again under the lock, because collecting may have stopped since the first test.
        if (!m_bCollecting || m_nTraceCount >= kMaxTraces)
            return false;
        if (m_nSampleCount == 0) {
            // The first trace fixes the length for the whole run: with 512 samples offered and 300
            // set, 300 are kept. Later traces are cut to 300, and those with fewer are refused.
            m_nSampleCount = std::min(count, m_nSpinValue.load());
            first = true;
        }
        if (count < m_nSampleCount)
            return false;
        // Traces lie packed at the current length, not at kMaxSamples: with 300 samples, trace 2
        // starts at element 600.
        std::copy(samples, samples + m_nSampleCount, m_pTraces.get() + size_t(m_nTraceCount) * size_t(m_nSampleCount));
        n = ++m_nTraceCount;
        // Copied under the lock, so the queued lambda works with the values of this trace even if
        // the mode or length changes before it runs.
        noise = m_bNoiseMode;
        fixed = m_nSampleCount;
    }
    QMetaObject::invokeMethod(
        this,
        [this, n, noise, first, fixed] {
            if (first) {
                const int pos = m_pSlider->value();
                m_pSlider->setRange(1, std::max(1, fixed - 1));
                m_pSlider->setPageStep(std::max(1, fixed / 10));
                m_pSlider->setValue(std::min(pos, fixed));
            }
            (noise ? m_pNoiseBar : m_pBar)->setValue(n);
            // A full store ends the run by itself, through the same path as a press of the button.
            if (n == kMaxTraces) {
                (noise ? m_pNoiseLabel : m_pReady)->show();
                FinishByClick(noise);
            }
        },
        Qt::QueuedConnection);
    return true;
}

void CTestMetrology::FinishByClick(bool noise) {
    // The click comes later on this thread and stops the collection as a press would.
    QPushButton* b = noise ? m_pNoise : m_pStart;
    b->setFocus();
    // click() also releases the checkable button, which a direct call of OnStart or OnNoise would
    // not do.
    QMetaObject::invokeMethod(b, [b] { b->click(); }, Qt::QueuedConnection);
}

// Empties the store for a new run. m_bNoiseMode must be set before the call: a noise run keeps the
// measured points, a normal run clears them.
void CTestMetrology::ResetCollection() {
    {
        std::lock_guard lk(m_storeMutex);
        std::fill(m_pTraces.get(), m_pTraces.get() + size_t(kMaxTraces) * kMaxSamples, 0.0f);
        m_nTraceCount = 0;
        m_nSampleCount = 0;
    }
    m_nCursorIndex = 0;
    m_fTraceMin = m_fTraceMax = 0;
    m_pBar->setValue(0);
    m_pReady->hide();
    if (!m_bNoiseMode) {
        // All three arrays are cleared before the first ShowPoint, since each call also reads the
        // values of other points.
        m_fAmplitude.fill(0);
        m_nPointIndex.fill(0);
        m_fTime.fill(0);
        for (int k = 1; k <= kPoints; ++k)
            ShowPoint(k);
    }
    m_nGraphCursorY = -1;
}

// Feeds a document's traces through AddTrace as if they were just being acquired, up to
// kMaxTraces, waiting pauseMs after each. It runs on the caller's thread, so the progress updates
// that AddTrace queues are handled after the calling slot has returned.
void CTestMetrology::ReadProfile(CDelvora32Doc* doc, int pauseMs) {
    CF4Profile& p = doc->m_profile;
    const int samples = doc->m_nSampleCount;
    m_fNsPerSample = NsPerSample(float(uint32_t(p.m_header.nTimeRange)), samples);
    std::vector<float> buf(kMaxSamples);
    const int traces = std::min(doc->m_nTraceCount, kMaxTraces);
    for (int i = 0; i < traces; ++i) {
        // The buffer is shared by all traces; zeroing it keeps samples of the previous trace out
        // of a short read.
        std::fill(buf.begin(), buf.end(), 0.0f);
        p.ReadTrace(buf.data(), i, std::clamp(samples, 0, kMaxSamples));
        AddTrace(buf.data(), samples);
        QThread::msleep(pauseMs);
    }
}

void CTestMetrology::ShowSource() {
    // Activation and show events can arrive before BuildControls has made the label.
    if (!m_pSource)
        return;
    if (!m_owner) {
        m_pSource->setText(LoadQString(73023));
        return;
    }
    // The active profile may change while the window is open.
    const CDelvora32Doc* doc = m_owner();
    m_pSource->setText(doc ? LoadQString(73024).arg(QString::fromStdString(doc->GetTitle())) : LoadQString(73025));
}

// Coming back to the window is the moment when another profile may have become active, so the
// source line is renewed here.
bool CTestMetrology::event(QEvent* e) {
    if (e->type() == QEvent::WindowActivate || e->type() == QEvent::Show)
        ShowSource();
    return QDialog::event(e);
}

void CTestMetrology::OnStart() {
    ShowSource();
    ReadThreshold();
    if (m_bCollecting) {
        // Collecting stops first, so that no trace is added while the store is averaged.
        // EvaluateTraces goes before FindPoints, which searches the mean.
        m_bCollecting = false;
        EvaluateTraces();
        m_pBar->hide();
        FindPoints();
        m_pSpin->setEnabled(true);
        update();
        return;
    }
    WriteProfileInt(kSect, "NSamples", m_pSpin->value());
    m_pSpin->setEnabled(false);
    {
        // AddTrace reads the mode under this lock, and ResetCollection right after needs the new
        // value.
        std::lock_guard lk(m_storeMutex);
        m_bNoiseMode = false;
    }
    ResetCollection();
    // Set only after the reset, so that no new trace lands in a store that is still being cleared.
    m_bCollecting = true;
    m_pBar->show();
    if (!m_owner)
        return; // the acquisition window feeds the traces
    CDelvora32Doc* doc = m_owner();
    if (!doc) {
        m_bCollecting = false;
        m_pBar->hide();
        ShowMessage(LoadString(73026), Local8(windowTitle()), MsgIcon::Warning);
        m_pStart->setChecked(false);
        SetText(1428, "---");
    } else {
        // Collecting stays on after this, so the next press, or the queued click once the store is
        // full, goes through the stop branch and averages the traces.
        ReadProfile(doc, 10);
        CF4Profile& p = doc->m_profile;
        m_dProfileNoise = metrology::ProfileNoise(doc->m_nTraceCount, doc->m_nSampleCount,
                                                  [&p](int i, int j) { return double(p.GetSample(i, j)); });
        SetText(1428, FixedText(m_dProfileNoise, 2));
        Judge(pSKO, std::fabs(m_dProfileNoise));
        FindPoints(); // on the first trace: the store is not averaged yet
    }
    SelectPoint(1);
    m_pSpin->setEnabled(true);
}

// A toggle like OnStart, but it measures noise and leaves the points A1 to A7 alone. ReadProfile
// pauses 20 ms per trace here instead of 10.
void CTestMetrology::OnNoise() {
    ShowSource();
    if (m_bCollecting) {
        m_bCollecting = false;
        {
            std::lock_guard lk(m_storeMutex);
            m_bNoiseMode = false;
        }
        // Comes after collecting is switched off, so the set of traces no longer grows while it is
        // measured.
        ComputeNoiseLevel();
        m_pNoiseBar->hide();
        m_pNoiseLabel->show();
        update();
        return;
    }
    {
        std::lock_guard lk(m_storeMutex);
        m_bNoiseMode = true;
    }
    ResetCollection();
    m_bCollecting = true;
    m_pNoiseBar->show();
    // Hides the old noise figure until ComputeNoiseLevel has a new one.
    Control(1405)->hide();
    m_fNoiseLevel = 0;
    if (!m_owner)
        return;
    if (CDelvora32Doc* doc = m_owner()) {
        ReadProfile(doc, 20);
    } else {
        m_bCollecting = false;
        m_pNoiseBar->hide();
        ShowMessage(LoadString(73026), Local8(windowTitle()), MsgIcon::Warning);
        m_pNoise->setChecked(false);
    }
    SelectPoint(1);
    m_pSpin->setEnabled(true);
}

// ---- evaluation ----

void CTestMetrology::EvaluateTraces() {
    std::unique_lock lk(m_storeMutex);
    if (m_nTraceCount == 0) {
        lk.unlock();
        m_pSlider->setEnabled(false);
        m_nDrawMode = 0;
        return;
    }
    if (m_nTraceCount > 1) {
        const metrology::Evaluation e = metrology::AverageTraces(m_pTraces.get(), m_nTraceCount, m_nSampleCount);
        // The results are in a local copy by now, so the lock need not be held while the fields
        // are updated.
        lk.unlock();
        m_fTraceMin = e.traceMin;
        m_fTraceMax = e.traceMax;
        m_fSpread = e.spread;
        ShowParam(pAmax, m_fSpread);
        // The spread as a percentage of the largest value: 5 against 200 gives 2.5. A maximum of
        // zero gets a dash instead of a division by zero.
        if (m_fTraceMax != 0)
            ShowParam(pAmaxPct, m_fSpread * 100 / m_fTraceMax);
        else
            ShowDash(pAmaxPct);
    } else {
        lk.unlock();
    }
    m_pSlider->setEnabled(true);
    m_nDrawMode = 1;
}

// Places all seven points without a click. Each search starts from the index saved for that point
// last time, so a position chosen by hand guides later runs.
void CTestMetrology::FindPoints() {
    ReadThreshold();
    if (m_nTraceCount > 0) {
        const float* v = MeanTrace();
        for (int k = 1; k <= kPoints; ++k) {
            const std::string key = StrFormat("IdxPoint%d", k);
            const int seed = GetProfileInt(kSect, key, 0);
            // A saved index can come from a run with more samples; it would start the search past
            // the end of this trace.
            if (seed >= m_nSampleCount)
                continue;
            // Odd points are minima and even points maxima, here and in OnGraphClick.
            const int r = (k % 2) ? metrology::FindLocalMin(v, m_nSampleCount, seed)
                                  : metrology::FindLocalMax(v, m_nSampleCount, seed);
            // Zero or less means nothing was found, and index 0 also stands for an unset point.
            // The point then keeps its former values and its saved index.
            if (r > 0) {
                m_nPointIndex[size_t(k)] = r;
                m_fAmplitude[size_t(k)] = v[r];
                ShowPoint(k);
                WriteProfileInt(kSect, key, r);
            }
        }
    }
    SelectPoint(1);
    update();
    m_pGraph->update();
}

// Measures noise over the first L samples, where L is the slider position limited to the trace
// length: slider 120 with 300 samples uses 120. The level itself needs at least two traces.
void CTestMetrology::ComputeNoiseLevel() {
    std::unique_lock lk(m_storeMutex);
    const int L = std::min(SliderPosition(), m_nSampleCount);
    if (L < 1 || m_nTraceCount == 0)
        return;
    if (m_nTraceCount > 1) {
        m_fNoiseLevel = metrology::NoiseLevel(m_pTraces.get(), m_nTraceCount, m_nSampleCount, L);
        SetText(1405, FixedText(m_fNoiseLevel, 1));
    }
    const float* v = m_pTraces.get();
    m_fTraceMin = *std::min_element(v, v + L);
    m_fTraceMax = *std::max_element(v, v + L);
    lk.unlock();
    m_pNoiseLabel->show();
    Control(1405)->show();
    // The graph draws exactly the samples up to the slider, so the user must not move it while the
    // noise picture is shown.
    m_pSlider->setEnabled(false);
    m_nDrawMode = 2;
    m_pGraph->update();
}

int CTestMetrology::SliderPosition() const { return m_pSlider ? m_pSlider->value() : 0; }

// ---- showing values ----

void CTestMetrology::Judge(int param, double value) { JudgeEdit(Judged(param), value, m_limits[size_t(param)]); }

// Writes a value with its own decimals and suffix and judges the unrounded number against the
// limits, so text and colour belong together.
void CTestMetrology::ShowParam(int param, double value) {
    const ParamInfo& p = kParamInfo[param];
    SetText(p.control, FixedText(value, p.decimals) + p.suffix);
    Judge(param, value);
}

void CTestMetrology::ShowDash(int param) { SetText(ParamControl(param), "-/-"); }

// negate is used for a minimum against a maximum, whose signs normally differ, so that the ratio
// comes out positive: A2 = 40 and A1 = -50 give 0.8. Pairs of the same kind, such as A3/A1, go
// without it.
void CTestMetrology::ShowRatio(int param, float a, float b, bool negate) {
    if (b == 0) {
        ShowDash(param); // no division by zero; the colour stays
        return;
    }
    const float v = negate ? -(a / b) : a / b;
    ShowParam(param, v);
}

// A time of 0 stands for "not measured", so one missing end is enough for a dash.
void CTestMetrology::ShowTimeDiff(int param, float later, float earlier) {
    if (later == 0 || earlier == 0) {
        ShowDash(param);
        return;
    }
    ShowParam(param, later - earlier);
}

// Takes T4 to T6 as one full period. Times are in nanoseconds, so 1000 divided by the difference
// gives megahertz: 3 ns and 5 ns give 500 MHz.
void CTestMetrology::ShowFrequency() {
    const float t4 = m_fTime[4], t6 = m_fTime[6];
    if (t4 == 0 || t6 == 0) {
        ShowDash(pT6T4); // F1 keeps what it showed
        return;
    }
    ShowParam(pT6T4, t6 - t4);
    if (t6 == t4)
        ShowDash(pF1);
    else
        ShowParam(pF1, 1000.0f / (t6 - t4));
}

// Works out one time from its point: T1 to T3 from A1 to A3, T4 to T6 from A5 to A7. It uses
// either the extreme point itself or the threshold crossing before it, times m_fNsPerSample: index
// 120 at 0.25 ns is 30 ns.
void CTestMetrology::RecomputeTime(int t) {
    const float* v = MeanTrace();
    const int n = m_nSampleCount;
    auto crossing = [&](int k) {
        return metrology::FindCrossingBefore(v, n, m_nPointIndex[size_t(k)], m_fThreshold);
    };
    switch (t) {
    case 1:
        // With no amplitude there is no point to search back from, and the time keeps its value;
        // T3 tests the index to the same end.
        if (m_fAmplitude[1] != 0)
            m_fTime[1] = crossing(1) * m_fNsPerSample;
        SetText(kTimeEdit[1], FixedText(m_fTime[1], 2) + "ns");
        break;
    // No text is written here: ShowPoint fills this field itself.
    case 2: m_fTime[2] = float(m_nPointIndex[2]) * m_fNsPerSample; break;
    case 3:
        if (m_nPointIndex[3] != 0)
            m_fTime[3] = crossing(3) * m_fNsPerSample;
        SetText(kTimeEdit[3], FixedText(m_fTime[3], 2) + "ns");
        break;
    case 4:
        m_fTime[4] = (m_bCrossingForT46 ? crossing(5) : float(m_nPointIndex[5])) * m_fNsPerSample;
        SetText(kTimeEdit[4], FixedText(m_fTime[4], 2) + "ns");
        break;
    case 5:
        m_fTime[5] = float(m_nPointIndex[6]) * m_fNsPerSample;
        SetText(kTimeEdit[5], FixedText(m_fTime[5], 2) + "ns");
        break;
    case 6:
        m_fTime[6] = (m_bCrossingForT46 ? crossing(7) : float(m_nPointIndex[7])) * m_fNsPerSample;
        SetText(kTimeEdit[6], FixedText(m_fTime[6], 2) + "ns");
        break;
    default: break;
    }
}

// Refreshes everything that depends on point k. A ratio or difference of two points is handled in
// the cases of both, so it is right whichever of them changes last. RecomputeTime must come before
// ShowTimeDiff and ShowFrequency, which read m_fTime.
void CTestMetrology::ShowPoint(int k) {
    const float* A = m_fAmplitude.data();
    SetText(kValueEdit[k], FixedText(A[k], 1));
    switch (k) {
    case 1:
        ShowRatio(pA2A1, A[2], A[1], true);
        ShowRatio(pA3A1, A[3], A[1], false);
        ShowRatio(pA5A1, A[5], A[1], false);
        RecomputeTime(1);
        ShowTimeDiff(pT3T1, m_fTime[3], m_fTime[1]);
        break;
    case 2:
        ShowParam(pA2, A[2]);
        ShowRatio(pA2A1, A[2], A[1], true);
        ShowRatio(pA4A2, A[4], A[2], false);
        ShowRatio(pA6A2, A[6], A[2], false);
        RecomputeTime(2);
        SetText(kTimeEdit[2], FixedText(m_fTime[2], 2) + " ns");
        ShowParam(pT2, m_fTime[2]);
        break;
    case 3:
        ShowRatio(pA3A1, A[3], A[1], false);
        RecomputeTime(3);
        ShowTimeDiff(pT3T1, m_fTime[3], m_fTime[1]);
        break;
    case 4: ShowRatio(pA4A2, A[4], A[2], false); break;
    case 5:
        ShowRatio(pA5A6, A[5], A[6], true);
        ShowRatio(pA5A1, A[5], A[1], false);
        // T4 belongs to A5, as T5 does to A6 and T6 to A7.
        RecomputeTime(4);
        ShowFrequency();
        break;
    case 6:
        ShowParam(pA6, A[6]);
        RecomputeTime(5);
        ShowRatio(pA5A6, A[5], A[6], true);
        ShowRatio(pA6A2, A[6], A[2], false);
        ShowRatio(pA7A6, A[7], A[6], true);
        break;
    case 7:
        RecomputeTime(6);
        ShowRatio(pA7A6, A[7], A[6], true);
        ShowFrequency();
        break;
    default: break;
    }
}

// Changes how T4 and T6 are taken and redoes what rests on points 5 and 7. The closing
// ShowFrequency has to follow both calls of RecomputeTime, as it needs the two times measured the
// same way.
void CTestMetrology::OnToggleT46Crossing() {
    m_bCrossingForT46 = !m_bCrossingForT46;
    m_pT46->setChecked(m_bCrossingForT46);
    const float* A = m_fAmplitude.data();
    SetText(kValueEdit[5], FixedText(A[5], 1));
    ShowRatio(pA5A6, A[5], A[6], true);
    ShowRatio(pA5A1, A[5], A[1], false);
    RecomputeTime(4);
    ShowFrequency();
    SetText(kValueEdit[7], FixedText(A[7], 1));
    RecomputeTime(6);
    ShowRatio(pA7A6, A[7], A[6], true);
    ShowFrequency();
    update();
    m_pGraph->update();
}

// ---- templates ----

int CTestMetrology::FillTemplateList() {
    // Stays 0 unless the guarded body runs to its end; LoadTemplate uses ok in the same way.
    int found = 0;
    GuardCommand([&] { found = FillTemplateListUnguarded(); });
    return found;
}

int CTestMetrology::FillTemplateListUnguarded() {
    return FillTemplateCombo(m_pTemplateList, m_templatePaths, m_strTemplatePath);
}

bool CTestMetrology::LoadTemplate(const std::string& path) {
    bool ok = false;
    GuardCommand([&] { ok = LoadTemplateUnguarded(path); });
    return ok;
}

// Replaces all limits by those of the template at path and remembers the path for the next start.
// Limits from an earlier template do not carry over.
bool CTestMetrology::LoadTemplateUnguarded(const std::string& path) {
    m_limits.fill({});
    // Adding the first item to an empty list changes its current index, which would call
    // OnSelectParameter in the middle of loading.
    const QSignalBlocker block(m_pParamList);
    m_pParamList->clear();
    for (int p = 0; p < kParams; ++p) {
        // Added in parameter order, so the list index is the parameter number; OnSelectParameter
        // relies on that.
        m_pParamList->addItem(ParamName(p));
        m_limits[size_t(p)] = metrology::ReadTemplateLimits(path, ParamName(p));
    }
    m_pParamList->setCurrentIndex(-1);
    m_strTemplatePath = path;
    WriteProfileString("Scanner Init", "FileMetrologySetPath", path);
    return m_pParamList->count() > 1;
}

void CTestMetrology::OnSelectTemplate(int index) {
    if (index < 0)
        return;
    GuardCommand([&] {
        const std::string path = TemplateOfEntry(m_pTemplateList, m_templatePaths, index);
        // An entry without a path leaves the current limits in force.
        if (!path.empty())
            LoadTemplate(path);
    });
}

void CTestMetrology::OnSelectParameter(int index) {
    if (index < 0 || index >= kParams)
        return;
    SetText(1504, FixedText(m_limits[size_t(index)].max, 6));
    SetText(1501, FixedText(m_limits[size_t(index)].min, 6));
}

void CTestMetrology::OnEditTemplate() {
    CEditSet dlg(this);
    dlg.m_strTemplatePath = m_strTemplatePath;
    if (dlg.exec() != QDialog::Accepted)
        return;
    // The dialog may have changed the set of templates, so the list is rebuilt before the path is
    // looked up. Loading it again also brings in new limits when the path is the same as before.
    FillTemplateList();
    const int i = FindTemplateEntry(m_pTemplateList, m_templatePaths, dlg.m_strTemplatePath);
    if (i >= 0) {
        m_pTemplateList->setCurrentIndex(i);
        OnSelectTemplate(i);
    }
}

QString CTestMetrology::TemplateListText() const { return m_pTemplateList ? m_pTemplateList->currentText() : QString(); }

// ---- protocol, log, report ----

std::string CTestMetrology::BuildProtocol() const {
    struct Line {
        const char* label;
        int param;
        bool onlyWhenShown;
    };
    static const Line lines[] = {
        {"A2  \t", pA2, false},          {"\r\nA2/A1\t", pA2A1, false}, {"\r\nA3/A1\t", pA3A1, false},
        {"\r\nA5/A1\t", pA5A1, false},   {"\r\nA4/A2\t", pA4A2, false}, {"\r\nT3-T1\t", pT3T1, false},
        {"\r\nF1  \t", pF1, false},      {"\r\nA6\t", pA6, false},      {"\r\nA5/A6\t", pA5A6, false},
        {"\r\nA6/A2\t", pA6A2, false},   {"\r\nA7/A6\t", pA7A6, false}, {"\r\nT2  \t", pT2, false},
        {"\r\nT6-T4\t", pT6T4, false},   {"\r\nSKO\t", pSKO, true},     {"\r\nNoise\t", pNoise, true},
        {"\r\nAmax\t", pAmax, false},    {"\r\nAmax %\t", pAmaxPct, false},
    };
    std::string out;
    for (const Line& l : lines) {
        const std::string text = Local8(ControlText(ParamControl(l.param)));
        // Drops the lines for SKO and noise when their fields are empty.
        if (l.onlyWhenShown && text.empty())
            continue;
        out += l.label;
        out += text;
        // The mark is worked out from the shown, rounded text, whereas ShowParam judges the full
        // value.
        out += metrology::LimitMark(metrology::DecimalValue(text), m_limits[size_t(l.param)]);
    }
    return out;
}

void CTestMetrology::OnProtocol() {
    ShowMessage(BuildProtocol(), "Test results", MsgIcon::None, MsgButtons::Ok);
}

// Builds the heading and base name for the log; false means that no source could name the antenna.
// Template "T", antenna "X" and number 7 give "T(X) №7" followed by three spaces.
bool CTestMetrology::TitleLine(std::string& line, std::string& base) const {
    const std::string tpl = Local8(TemplateListText());
    std::string name;
    int number = 0;
    if (m_owner) {
        CDelvora32Doc* doc = m_owner();
        if (!doc)
            return false;
        const F4ProfileHeader& h = doc->m_profile.m_header;
        name = FromAnsiField(h.szAntenna, sizeof h.szAntenna);
        // memcpy reads the int at byte 412 of the header without depending on its alignment.
        std::memcpy(&number, reinterpret_cast<const char*>(&h) + 412, sizeof number);
    } else if (!m_acquisitionAntenna || !m_acquisitionAntenna(name, number)) {
        return false;
    }
    line = StrFormat("%s(%s) №%d   ", tpl.c_str(), name.c_str(), number);
    base = name;
    return true;
}

void CTestMetrology::OnSaveLog() {
    std::string title, base;
    if (!TitleLine(title, base)) {
        // With no antenna known, the log is still written, without a heading and under a fixed
        // base name.
        title.clear();
        base = "AntennaTest";
    }
    SaveTestLog(title, base, BuildProtocol());
}

void CTestMetrology::OnPrint() {
    // Declared outside the if, so a printer handed over in own lives until the report is printed.
    std::unique_ptr<QPrinter> own;
    if (QPrinter* printer = ChoosePrinter(this, own))
        PrintReport(*printer, MakeTestReport(*this));
}

// ---- closing ----

void CTestMetrology::SaveWindowState() {
    // A minimized or maximized window has no position worth restoring.
    if (isMinimized() || isMaximized())
        return;
    WriteProfileInt("SectView", "LeftMetrologyWindow", pos().x());
    WriteProfileInt("SectView", "TopMetrologyWindow", pos().y());
    WriteProfileString(kSect, "MetrologyPorog0", Local8(m_pThreshold->text()));
    WriteProfileInt(kSect, "T46_0", m_bCrossingForT46 ? 1 : 0);
}

void CTestMetrology::CloseWindow() { close(); }

// Escape arrives here; going through close() makes sure that closeEvent runs and the settings are
// saved.
void CTestMetrology::reject() { close(); }

// Does not call the QDialog version, which would call reject and so close() again. m_bClosing
// keeps the settings from being written twice, and accepting the event lets the window be deleted.
void CTestMetrology::closeEvent(QCloseEvent* e) {
    if (!m_bClosing) {
        m_bClosing = true;
        SaveWindowState();
        m_bCollecting = false;
    }
    e->accept();
}

// ---- graph ----

void CTestMetrology::OnGraphMove(int y, int height) {
    m_nGraphCursorY = y;
    if (height > 0)
        m_nCursorIndex = y * m_nSampleCount / height;
    m_pGraph->update();
}

// Moves the selected point to the nearest matching extreme that the search finds from the clicked
// row, then selects the next point, so seven clicks can set A1 to A7 in turn. A7 stays selected.
void CTestMetrology::OnGraphClick(int y, int height) {
    // A button pressed on the graph may be released outside it, so the row can lie beyond either
    // end.
    if (m_nTraceCount == 0 || y < 0 || y >= height || height <= 0)
        return;
    m_nCursorIndex = y * m_nSampleCount / height;
    const int k = m_nSelectedPoint;
    if (k < 1 || k > kPoints)
        return;
    const float* v = MeanTrace();
    const int r = (k % 2) ? metrology::FindLocalMin(v, m_nSampleCount, m_nCursorIndex)
                          : metrology::FindLocalMax(v, m_nSampleCount, m_nCursorIndex);
    if (r <= 0)
        return;
    m_nPointIndex[size_t(k)] = r;
    m_fAmplitude[size_t(k)] = v[r];
    ShowPoint(k);
    // Saved as the start for the next search in FindPoints.
    WriteProfileInt(kSect, StrFormat("IdxPoint%d", k), r);
    m_nCursorIndex = r;
    m_nGraphCursorY = -1;
    SelectPoint(k < kPoints ? k + 1 : k);
    update();
    m_pGraph->update();
}

void CTestMetrology::OnSliderMoved(int pos) {
    // Also prevents a division by zero before the first trace has arrived.
    if (m_nSampleCount < 2 || !m_pGraph)
        return;
    m_nSliderLineY = std::min(m_nSampleCount, pos) * m_pGraph->height() / m_nSampleCount;
    m_pGraph->update();
}

void MetrologyGraph::paintEvent(QPaintEvent*) {
    // Created outside the guarded body, so the painter outlives Draw however that ends.
    QPainter p(this);
    GuardCommand([&] { Draw(p); });
}

// Draws time downwards and amplitude to both sides of a middle axis. Mode 1 shows the whole mean
// trace with its points, mode 2 the samples used for noise, and mode 0 just the axis.
void MetrologyGraph::Draw(QPainter& p) {
    CTestMetrology& d = *m_dlg;
    // Comes before the test for traces, so the dotted line follows the pointer over an empty graph
    // too.
    if (d.m_nGraphCursorY >= 0) {
        p.setPen(QPen(Qt::gray, 1, Qt::DotLine));
        p.drawLine(2, d.m_nGraphCursorY, width() - 2, d.m_nGraphCursorY);
    }
    // Held to the end, because AddTrace may write to the store while the curve is read.
    std::lock_guard lk(d.m_storeMutex);
    if (d.m_nSampleCount < 3 || d.m_nTraceCount == 0)
        return;
    const int w = width() - 4, cx = w / 2, h = height();
    const float big = std::max(std::fabs(d.m_fTraceMin), std::fabs(d.m_fTraceMax));
    // The larger extreme reaches the edge: with w = 200 and big = 50, a value of 50 lands at x =
    // 200 and -25 at x = 50. A flat zero trace gets scale 2, which avoids a division by zero.
    const float scale = big == 0 ? 2.0f : 2 * big;
    const QColor blue(0, 0, 208), green(0, 255, 0);
    p.setPen(QPen(blue, 1));
    p.drawLine(cx, 0, cx, h);
    auto X = [&](float v) { return cx + v * w / scale; };
    const float* v = d.MeanTrace();
    if (d.m_nDrawMode == 1) {
        const int n = d.m_nSampleCount;
        auto Y = [&](double i) { return i * h / n; };
        p.drawLine(QPointF(2, Y(d.m_nCursorIndex)), QPointF(w + 2, Y(d.m_nCursorIndex)));
        p.setPen(QPen(green, 1));
        const double sy = Y(std::min(n, d.SliderPosition()));
        p.drawLine(QPointF(2, sy), QPointF(w + 2, sy));
        p.setPen(QPen(Qt::black, 1));
        QPolygonF line;
        for (int i = 0; i < n; ++i)
            line << QPointF(X(v[i]), Y(i));
        p.drawPolyline(line);
        p.setBrush(QColor(255, 0, 0));
        for (int k = 1; k <= CTestMetrology::kPoints; ++k) {
            const int idx = d.m_nPointIndex[size_t(k)];
            if (idx <= 0)
                continue;
            // Labels of minima stand at the left edge and those of maxima at the right, the sides
            // to which such peaks normally point.
            p.drawText(QPointF(k % 2 ? 2 : w - 18, Y(idx)), QString("A%1").arg(k));
            p.drawEllipse(QPointF(X(d.m_fAmplitude[size_t(k)]), Y(idx)), 3, 3);
        }
        p.setBrush(QColor(0, 0, 255));
        auto crossing = [&](int k) {
            return metrology::FindCrossingBefore(v, n, d.m_nPointIndex[size_t(k)], d.m_fThreshold);
        };
        // A time above zero shows that the point was measured. The blue dots lie on the axis, at
        // the crossings from which the times were taken.
        if (d.m_fTime[1] > 0)
            p.drawEllipse(QPointF(cx, Y(crossing(1))), 3, 3);
        if (d.m_fTime[3] > 0)
            p.drawEllipse(QPointF(cx, Y(crossing(3))), 3, 3);
        if (d.m_bCrossingForT46) {
            // T4 and T6 have a crossing only in this setting; otherwise they are taken at A5 and
            // A7, which are already marked.
            if (d.m_fTime[4] > 0)
                p.drawEllipse(QPointF(cx, Y(crossing(5))), 3, 3);
            if (d.m_fTime[6] > 0)
                p.drawEllipse(QPointF(cx, Y(crossing(7))), 3, 3);
        }
    } else if (d.m_nDrawMode == 2) {
        const int n = std::min(d.SliderPosition(), d.m_nSampleCount);
        if (n < 1)
            return;
        // Here n counts only the samples up to the slider, so that part fills the whole height.
        auto Y = [&](double i) { return i * h / n; };
        p.drawLine(QPointF(2, Y(d.m_nCursorIndex)), QPointF(w + 2, Y(d.m_nCursorIndex)));
        p.setPen(QPen(Qt::black, 1));
        QPolygonF line;
        for (int i = 0; i < n; ++i)
            line << QPointF(X(v[i]), Y(i));
        p.drawPolyline(line);
    }
}

} // namespace dlv
