/*
 * Shows jitter statistics in a modeless window and feeds them from one of two sources. In
 * acquisition mode the button only starts and stops the measurement, and samples arrive from
 * outside through AddSample and AddTrace; otherwise one press reads the active profile trace by
 * trace on the window's own thread. Finished texts come back through m_stats.m_onResult, which
 * posts them to ShowTexts, where the control id serves as the field's object name. Closing and
 * destruction both pass through Gone, which clears the active flag before the creator's callback
 * runs.
 */
#include "JitterDlg.h"

#include "F4Profile.h"
#include "MessageSink.h"
#include "SeException.h"
#include "Settings.h"
#include "QtStringTable.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <vector>

namespace dlv {

namespace {

constexpr const char* kScanner = "Scanner Init";
// The placement keys: strings 33141 to 33144.
constexpr unsigned kPlaceKeys[4] = {33141, 33142, 33143, 33144};

} // namespace

CJitterDlg::CJitterDlg(QWidget* parent, bool fromAcquisition) : QDialog(parent), m_bFromAcquisition(fromAcquisition) {
    setWindowFlag(Qt::Window);
    setAttribute(Qt::WA_DeleteOnClose);
    // An evaluation may finish on the worker thread, so the texts are copied into a queued call
    // and the fields are touched only on the window's thread.
    m_stats.m_onResult = [this](const metrology::JitterTexts& texts) {
        // Dropped when the window is gone before it arrives.
        QMetaObject::invokeMethod(this, [this, texts] { ShowTexts(texts); }, Qt::QueuedConnection);
    };
}

CJitterDlg::~CJitterDlg() { Gone(); }

// Runs from closeEvent and again from the destructor, which also covers a window deleted without
// being closed. The callback is taken out first, so it runs once.
void CJitterDlg::Gone() {
    m_bActive = false;
    if (auto f = std::move(m_onGone)) {
        // A moved-from std::function has an unspecified state, so it is emptied explicitly before
        // the call; otherwise the second pass could run it again.
        m_onGone = nullptr;
        f();
    }
}

bool CJitterDlg::Create() {
    return GuardCommand([this] {
        setWindowTitle(LoadQString(73060));
        auto* grid = new QGridLayout;
        grid->addWidget(new QLabel(LoadQString(73061), this), 0, 0);
        grid->addWidget(new QLabel(LoadQString(73062), this), 0, 1);
        grid->addWidget(new QLabel(LoadQString(73063), this), 0, 2);
        grid->addWidget(new QLabel(LoadQString(73064), this), 0, 3);
        grid->addWidget(new QLabel(LoadQString(73065), this), 0, 4);
        grid->addWidget(new QLabel(LoadQString(73066), this), 1, 0);
        grid->addWidget(new QLabel(LoadQString(73067), this), 2, 0);
        // Rows: amplitude, time; columns: %, RMS, T1 %, T1 RMS, averages, runs.
        const int place[][3] = {{1346, 1, 1}, {1348, 1, 2}, {1350, 1, 3}, {1351, 1, 4}, {1353, 1, 5},
                                {1347, 2, 1}, {1349, 2, 2}, {1354, 2, 5}, {1355, 0, 5}, {1356, 2, 3}, {1357, 2, 4}};
        for (const auto& p : place) {
            auto* e = new QLineEdit(this);
            // ShowTexts and ControlText find a field by this name, so it must stay equal to the id
            // used in JitterTexts.
            e->setObjectName(QString::number(p[0]));
            e->setReadOnly(true);
            grid->addWidget(e, p[1], p[2]);
        }
        m_pMeasure = new QPushButton(LoadQString(73068), this);
        m_pMeasure->setObjectName("1352");
        m_pMeasure->setCheckable(true);
        auto* box = new QVBoxLayout(this);
        box->addLayout(grid);
        box->addWidget(m_pMeasure);
        connect(m_pMeasure, &QPushButton::clicked, this, [this] { GuardCommand([this] { OnMeasure(); }); });
        show();
    });
}

// Neither m_activeProfile nor m_onGone is set here, so the caller has to set them on the returned
// window.
CJitterDlg* CJitterDlg::Toggle(QPointer<CJitterDlg>& window, QWidget* parent, bool fromAcquisition) {
    if (window) {
        const QRect r = window->geometry();
        const int v[4] = {r.x(), r.y(), r.width(), r.height()};
        for (int i = 0; i < 4; ++i)
            WriteProfileInt(kScanner, LoadString(kPlaceKeys[i]), v[i]);
        window->close();
        // WA_DeleteOnClose deletes later, from the event loop, so the pointer is cleared here;
        // otherwise the next call could still see the closing window.
        window = nullptr;
        return nullptr;
    }
    auto* w = new CJitterDlg(parent, fromAcquisition);
    if (!w->Create()) {
        delete w;
        return nullptr;
    }
    int v[4];
    for (int i = 0; i < 4; ++i)
        v[i] = GetProfileInt(kScanner, LoadString(kPlaceKeys[i]), 0);
    // A missing key reads as 0, and a zero width or height leaves the window where Qt placed it.
    if (v[2] != 0 && v[3] != 0)
        w->setGeometry(v[0], v[1], v[2], v[3]);
    // The creator keeps the keys.
    if (parent)
        parent->activateWindow();
    window = w;
    return w;
}

void CJitterDlg::AddSample(float peakValue, float valueAtT1, int peakIndex) {
    GuardCommand([&] { m_stats.AddSample(peakValue, valueAtT1, peakIndex); });
}

bool CJitterDlg::AddTrace(const float* trace, int length) { return m_stats.AddTrace(trace, length); }

void CJitterDlg::ResetDisplay() {
    m_stats.Reset();
    ShowTexts(metrology::CJitterStats::ZeroTexts());
    if (parentWidget())
        parentWidget()->activateWindow();
}

void CJitterDlg::OnMeasure() {
    if (m_bFromAcquisition) {
        // A checkable button has already switched when clicked arrives, so isChecked() is the new
        // state: down starts, up ends.
        if (m_pMeasure->isChecked()) {
            m_stats.ResetRuns();
            ResetDisplay();
            // Set only after both resets, so a feeder that checks IsActive first adds to cleared
            // statistics.
            m_bActive = true;
        } else {
            m_bActive = false;
            // A partly filled batch is evaluated too; with fewer than 2 samples nothing is posted
            // and the fields stay as they are.
            m_stats.Evaluate();
        }
        return;
    }
    CF4Profile* profile = m_activeProfile ? m_activeProfile() : nullptr;
    if (!profile) {
        ShowMessage(LoadString(73026), {}, MsgIcon::None);
        m_pMeasure->setChecked(false);
        return;
    }
    m_stats.ResetRuns();
    ResetDisplay();
    m_bActive = true;
    const int traces = profile->m_header.nTraces, n = profile->m_header.nSamples;
    if (traces >= metrology::CJitterStats::kBatch && n > 0) {
        std::vector<float> trace(static_cast<size_t>(n));
        for (int i = 0; i < traces; ++i) {
            if (!profile->ReadTrace(trace.data(), i, n))
                break;
            // The strict comparison keeps the first of equal peaks: samples 1, 7, 7 give c = 1.
            int c = 0;
            for (int s = 1; s < n; ++s)
                if (trace[size_t(s)] > trace[size_t(c)])
                    c = s;
            const float b = trace[size_t(c)];
            int t1 = m_stats.T1();
            // A reset leaves T1 at -1, so the first trace's peak fixes it; a later evaluation may
            // move it to the maximum of the mean trace.
            if (t1 < 0) {
                m_stats.SetT1(c);
                t1 = c;
            }
            const float v = t1 < n ? trace[size_t(t1)] : b;
            AddSample(b, v, c);
            // Summed after AddSample, so the evaluation set off by trace 300 averages traces 0 to
            // 299 only.
            AddTrace(trace.data(), n);
            // The batch that just filled is evaluated now, and this trace starts the next.
            if (i > 0 && i % metrology::CJitterStats::kBatch == 0)
                AddSample(b, v, c);
        }
    } else {
        ShowMessage(LoadString(73027), {}, MsgIcon::None);
    }
    m_bActive = false;
    m_pMeasure->setChecked(false);
}

void CJitterDlg::ShowTexts(const metrology::JitterTexts& texts) {
    for (const auto& [id, text] : texts)
        if (auto* e = findChild<QLineEdit*>(QString::number(id)))
            e->setText(QString::fromStdString(text));
}

QString CJitterDlg::ControlText(int id) const {
    auto* e = findChild<QLineEdit*>(QString::number(id));
    return e ? e->text() : QString();
}

void CJitterDlg::closeEvent(QCloseEvent* e) {
    // No call from the worker reaches the window once it starts to go.
    Gone();
    // QDialog would run reject(), which closes: the window just goes.
    QWidget::closeEvent(e);
}

// Escape lands here; QDialog's own reject() would only hide the window, while close() goes through
// closeEvent and so through Gone and the deletion.
void CJitterDlg::reject() { close(); }

} // namespace dlv
