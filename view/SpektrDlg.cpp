/*
 * Shows an amplitude spectrum with two band markers and a cursor, and filters the profile it was
 * taken from. Open copies the spectrum into a new window and Create derives the first markers from
 * the peak. Dragging, typing and the axis switch all change m_nF1 and m_nF2 and end in ShowEdges,
 * which refreshes the edits and the plot. The markers and the cursor are positions on the axis,
 * not bins: m_bLog decides how they read, so it must change together with them. OnApply and
 * OnInverse turn the markers into a filter, save an undo state, record a script step and change
 * the data.
 */
#include "SpektrDlg.h"

#include "BandFilter.h"
#include "Delvora32Doc.h"
#include "Delvora32View.h"
#include "F4Profile.h"
#include "GPRProf.h"
#include "SeException.h"
#include "Settings.h"
#include "QtStringTable.h"

#include <QCheckBox>
#include <QDateTime>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace dlv {
namespace {

// The plot area and its mouse handling. A press near a marker starts a drag, moves show a dashed
// line with a readout, and only the release changes a marker, through DropMarker. Until then the
// dialog's markers stay where they were.
class CSpectrumPlot : public QWidget {
public:
    explicit CSpectrumPlot(CSpektrDlg* d) : QWidget(d), m_d(d) {
        setObjectName(QStringLiteral("spectrumPlot"));
        // Needed to get move events with no button down, which the change of pointer shape near a
        // marker relies on.
        setMouseTracking(true);
        m_pDragReadout = new QLineEdit(this);
        m_pDragReadout->setObjectName(QStringLiteral("dragReadout"));
        m_pDragReadout->setReadOnly(true);
        m_pDragReadout->setFixedWidth(130);
        m_pDragReadout->hide();
        setMinimumSize(300, 120);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    }
    int m_nDragX = 0;
    bool m_bDrag = false;
    QLineEdit* m_pDragReadout;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), Qt::white);
        m_d->DrawSpectrum(p, m_d->PlotRect(), false);
        // m_nDragX stays 0 until the first move inside the plot, so a press alone draws no line.
        if (m_bDrag && m_nDragX) {
            const QRect r = m_d->PlotRect();
            p.setPen(QPen(Qt::black, 1, Qt::DashLine));
            p.drawLine(m_nDragX, r.top(), m_nDragX, r.bottom());
        }
    }
    int Near(int x, int tol) const {
        if (std::abs(x - m_d->MarkerX(m_d->m_nF1)) <= tol || std::abs(x - m_d->MarkerX(m_d->m_nF2)) <= tol)
            return 1;
        return 0;
    }
    void mousePressEvent(QMouseEvent* e) override {
        // A press is accepted within 6 pixels of a marker, while the pointer changes shape within
        // 3, so grabbing is more forgiving than the pointer suggests.
        m_bDrag = e->button() == Qt::LeftButton && Near(int(e->position().x()), 6);
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        const int x = int(e->position().x());
        setCursor(Near(x, 3) ? Qt::SizeHorCursor : Qt::ArrowCursor);
        if (m_bDrag && m_d->PlotRect().contains(e->position().toPoint())) {
            m_nDragX = x;
            // Frequency and amplitude under the dragged line, beside it.
            m_pDragReadout->setText(m_d->ReadoutAt(m_d->PosAtX(x)));
            m_pDragReadout->move(std::min(x + 6, width() - m_pDragReadout->width()), m_d->PlotRect().top() + 4);
            m_pDragReadout->show();
            update();
        }
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        // Releasing outside the plot drops nothing and leaves both markers as they were.
        if (m_bDrag && m_d->PlotRect().contains(e->position().toPoint()))
            m_d->DropMarker(int(e->position().x()));
        m_bDrag = false;
        m_nDragX = 0;
        m_pDragReadout->hide();
        update();
    }

private:
    CSpektrDlg* m_d;
};

// Bin to position on the log axis, cut to a whole number: bin 100 of 1000 gives 666. Bins 0 and 1
// both land on position 0, since zero has no logarithm and that of 1 is 0.
int ToLog(int v, int N) { return v <= 0 || N < 2 ? 0 : int(std::trunc(std::log(double(v)) * N / std::log(double(N)))); }
// Position on the log axis back to a bin. The added 1 makes up for the cut in ToLog: position 666
// of 1000 gives 99.5, cut to 99, and so 100. For very small N the result can pass the last bin, so
// code that indexes the spectrum with it has to clamp.
int ToLinear(int p, int N) { return N < 2 ? p : int(std::trunc(std::pow(double(N), double(p) / N))) + 1; }

} // namespace

CSpektrDlg::CSpektrDlg(QWidget* parent) : QDialog(parent), m_hOwnerWnd(parent) {
    setObjectName(QStringLiteral("spectrumDialog"));
    setWindowTitle(LoadQString(71020));
    setWindowFlag(Qt::Tool);
    setAttribute(Qt::WA_DeleteOnClose);
    auto* top = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    auto edit = [this](const char* name, int w) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QString::fromLatin1(name));
        e->setMaximumWidth(w);
        return e;
    };
    m_pLabel2 = new QLabel(this);
    m_pCentre = new QCheckBox(QStringLiteral("f1"), this);
    m_pCentre->setObjectName(QStringLiteral("centreWidth"));
    m_pF1 = edit("f1", 90);
    m_pF1->setMinimumWidth(64);
    auto* f2Label = new QLabel(QStringLiteral("f2"), this);
    m_pF2 = edit("f2", 90);
    m_pF2->setMinimumWidth(64);
    m_pBandType = new QLabel(this);
    m_pBandType->setObjectName(QStringLiteral("bandType"));
    m_pReadout = edit("readout", 180);
    m_pReadout->setMinimumWidth(150);
    m_pReadout->setReadOnly(true);
    row->addWidget(m_pLabel2);
    row->addWidget(m_pCentre);
    row->addWidget(m_pF1);
    row->addWidget(f2Label);
    row->addWidget(m_pF2);
    row->addWidget(m_pBandType);
    row->addStretch(1);
    top->addLayout(row);
    m_pPlot = new CSpectrumPlot(this);
    top->addWidget(m_pPlot, 1);
    m_pSlider = new QSlider(Qt::Horizontal, this);
    m_pSlider->setObjectName(QStringLiteral("cursor"));
    m_pSlider->setSingleStep(1);
    m_pSlider->setPageStep(20);
    m_pSlider->setTickInterval(100);
    auto* cursorRow = new QHBoxLayout;
    cursorRow->addWidget(m_pSlider, 1);
    cursorRow->addWidget(m_pReadout);
    top->addLayout(cursorRow);
    auto* bottom = new QHBoxLayout;
    m_pSmall = new QRadioButton(LoadQString(71021), this);
    m_pMedium = new QRadioButton(LoadQString(71022), this);
    m_pLarge = new QRadioButton(LoadQString(71023), this);
    m_pSmall->setObjectName(QStringLiteral("taps65"));
    m_pMedium->setObjectName(QStringLiteral("taps129"));
    m_pLarge->setObjectName(QStringLiteral("taps257"));
    // Radio buttons exclude one another within one parent widget. The sizes and the filter kinds
    // therefore sit in separate boxes; in a common parent, picking a size would clear the chosen
    // kind.
    auto* sizeBox = new QWidget(this);
    auto* sizeRow = new QHBoxLayout(sizeBox);
    sizeRow->setContentsMargins(0, 0, 0, 0);
    sizeRow->addWidget(new QLabel(LoadQString(71024), this));
    for (QRadioButton* b : {m_pSmall, m_pMedium, m_pLarge})
        sizeRow->addWidget(b);
    auto* kindBox = new QWidget(this);
    auto* kindRow = new QHBoxLayout(kindBox);
    kindRow->setContentsMargins(0, 0, 0, 0);
    m_pHamming = new QRadioButton(LoadQString(71025), kindBox);
    m_pButterworth = new QRadioButton(LoadQString(71026), kindBox);
    m_pHamming->setObjectName(QStringLiteral("hamming"));
    m_pButterworth->setObjectName(QStringLiteral("butterworth"));
    kindRow->addWidget(m_pHamming);
    kindRow->addWidget(m_pButterworth);
    m_pLog = new QCheckBox(QStringLiteral("L X"), this);
    m_pLog->setObjectName(QStringLiteral("logAxis"));
    auto* apply = new QPushButton(LoadQString(62604), this);
    apply->setObjectName(QStringLiteral("apply"));
    m_pInverse = new QPushButton(LoadQString(71027), this);
    m_pInverse->setObjectName(QStringLiteral("inverse"));
    m_pWeight = edit("inverseWeight", 50);
    auto* print = new QPushButton(QStringLiteral("Print"), this);
    print->setObjectName(QStringLiteral("print"));
    m_pRms = edit("rms", 100);
    m_pRms->setMinimumWidth(80);
    m_pRms->setReadOnly(true);
    // Never shown, yet in use: it holds the multiplier between Create, OnApply and StoreSettings
    // and limits it to 1 to 10000.
    m_pMult = new QSpinBox(this);
    m_pMult->setRange(1, 10000);
    m_pMult->hide();
    auto* choices = new QHBoxLayout;
    choices->addWidget(sizeBox);
    choices->addStretch(1);
    choices->addWidget(kindBox);
    top->addLayout(choices);
    bottom->addWidget(m_pLog);
    bottom->addWidget(new QLabel(LoadQString(71028), this));
    bottom->addWidget(m_pRms);
    bottom->addStretch(1);
    bottom->addWidget(m_pInverse);
    bottom->addWidget(m_pWeight);
    bottom->addWidget(apply);
    bottom->addWidget(print);
    top->addLayout(bottom);
    // Enter in a band edit only takes the edge; nothing filters by default.
    for (QPushButton* b : {apply, m_pInverse, print})
        b->setAutoDefault(false);
    connect(apply, &QPushButton::clicked, this, [this] { GuardCommand([this] { OnApply(); }); });
    connect(m_pInverse, &QPushButton::clicked, this, [this] { GuardCommand([this] { OnInverse(); }); });
    connect(print, &QPushButton::clicked, this, [this] { GuardCommand([this] { OnPrint(); }); });
    connect(m_pLog, &QCheckBox::toggled, this, [this](bool on) { OnLogAxis(on); });
    // Switches the two edits between the edges and centre with width. Just the labels and texts
    // change; the markers stay.
    connect(m_pCentre, &QCheckBox::toggled, this, [this, f2Label](bool on) {
        m_pCentre->setText(on ? QStringLiteral("μf") : QStringLiteral("f1"));
        f2Label->setText(on ? QStringLiteral("Δf") : QStringLiteral("f2"));
        ShowEdges();
    });
    for (auto [b, n] : {std::pair{m_pSmall, 65}, std::pair{m_pMedium, 129}, std::pair{m_pLarge, 257}})
        connect(b, &QRadioButton::toggled, this, [this, n](bool on) {
            // toggled also fires for the button that loses its check, so only the newly checked
            // one may set the size.
            if (on) {
                m_nFilterSize = n;
                WriteProfileInt("SectView", "FilterSize", n);
            }
        });
    connect(m_pButterworth, &QRadioButton::toggled, this, [this](bool on) { m_nWindowKind = on ? 1 : 0; });
    connect(m_pSlider, &QSlider::valueChanged, this, [this](int v) {
        m_nCursor = v;
        ShowEdges();
    });
    // editingFinished comes on Enter and also when the edit loses the focus, so a typed edge is
    // taken over without any button.
    for (QLineEdit* e : {m_pF1, m_pF2})
        connect(e, &QLineEdit::editingFinished, this, [this] { ReadEdges(); });
    setMinimumSize(384, 190);
}

CSpektrDlg::~CSpektrDlg() = default;

// Returns a window that is already visible and deletes itself when closed, or null if memory runs
// out or the spectrum has fewer than two bins. The bin count must be set before AllocSpectrum, and
// the fields copied from the spectrum before Create, which reads the direction, the inverse flag,
// the RMS value and the frequency step.
CSpektrDlg* CSpektrDlg::Open(QWidget* owner, const band::Spectrum& sp, bool inverse, CDelvora32Doc* doc,
                             const QString& title) {
    auto* dlg = new CSpektrDlg(owner);
    dlg->m_dRms = sp.rms;
    dlg->m_nBins = int(sp.amp.size());
    if (!dlg->AllocSpectrum()) {
        delete dlg;
        return nullptr;
    }
    std::copy(sp.amp.begin(), sp.amp.end(), dlg->m_pSpectrum.begin());
    dlg->m_bInverse = inverse;
    dlg->m_nFirstTrace = sp.firstTrace;
    dlg->m_nLastTrace = sp.lastTrace;
    dlg->m_nFirstSample = sp.firstSample;
    dlg->m_nLastSample = sp.lastSample;
    dlg->m_bHorizontal = sp.horizontal;
    dlg->m_pProfileDoc = doc;
    dlg->m_dFreqStep = sp.freqStep;
    if (!dlg->Create()) {
        delete dlg;
        return nullptr;
    }
    dlg->setWindowTitle(title);
    // Without a profile document the filters have nothing to act on.
    if (!doc)
        for (const char* name : {"apply", "inverse"})
            if (auto* b = dlg->findChild<QPushButton*>(QString::fromLatin1(name)))
                b->setEnabled(false);
    return dlg;
}

// Fills m_pSpectrum with m_nBins zeros, a negative count giving none. An empty spectrum passes
// here and is turned down by Create.
bool CSpektrDlg::AllocSpectrum() {
    try {
        m_pSpectrum.assign(size_t(std::max(m_nBins, 0)), 0.0);
    } catch (const std::bad_alloc&) {
        m_nBins = 0;
        return false;
    }
    return true;
}

bool CSpektrDlg::Create() {
    const int N = m_nBins;
    if (N < 2 || int(m_pSpectrum.size()) < N)
        return false;
    int k = 0;
    // Starting at 1 rather than 0 keeps the peak usable as a divisor in DrawSpectrum even for an
    // all-zero spectrum; k then stays at bin 0.
    m_dPeak = 1;
    for (int i = 0; i < N; ++i)
        if (std::abs(m_pSpectrum[size_t(i)]) > m_dPeak) {
            m_dPeak = std::abs(m_pSpectrum[size_t(i)]);
            k = i;
        }
    // The first band reaches from the peak to the nearest bins on both sides that fall below half
    // of it. With the peak at 40 and such bins at 32 and 44, f1 is 32 and f2 would be 44; as that
    // is less than 15 bins wide, f2 becomes 47. If no bin on the right falls below half, f2 is
    // still 0 and also becomes f1 + 15.
    int f1 = 0, f2 = 0;
    for (int j = k; j >= 0; --j)
        if (std::abs(m_pSpectrum[size_t(j)]) < m_dPeak / 2) {
            f1 = j;
            break;
        }
    f1 = std::max(f1, 5);
    for (int j = k; j < N; ++j)
        if (std::abs(m_pSpectrum[size_t(j)]) < m_dPeak / 2) {
            f2 = j;
            break;
        }
    if (f2 <= std::max(f1 + 15, 20))
        f2 = f1 + 15;
    // In a short spectrum the widened band can pass the end: with 10 bins, f1 5 and f2 20 become 5
    // and 9.
    m_nF1 = std::min(f1, N - 1);
    m_nF2 = std::min(f2, N - 1);
    m_nCursor = k;

    // Window place and the remembered choices.
    const int w = GetProfileInt("SectView", "WidthSpekWindow", 590);
    if (w != 0)
        setGeometry(GetProfileInt("SectView", "LeftSpekWindow", 250), GetProfileInt("SectView", "TopSpekWindow", 250),
                    std::max(w, 384), std::max(GetProfileInt("SectView", "HeightSpekWindow", 250), 190));
    m_nFilterSize = GetProfileInt("SectView", "FilterSize", 129);
    // A stored size that matches none of the three buttons falls back to 129, so the checked
    // button and m_nFilterSize agree.
    if (m_nFilterSize != 65 && m_nFilterSize != 129 && m_nFilterSize != 257)
        m_nFilterSize = 129;
    (m_nFilterSize == 65 ? m_pSmall : m_nFilterSize == 257 ? m_pLarge : m_pMedium)->setChecked(true);
    // Signals are blocked because setRange lifts the slider from 0 to 1; valueChanged would then
    // overwrite m_nCursor with 1 before setValue reads it.
    m_pSlider->blockSignals(true);
    m_pSlider->setRange(1, N);
    m_pSlider->setValue(m_nCursor);
    m_pSlider->blockSignals(false);
    m_pWeight->setText(QString::asprintf("%4.2f", m_dInverseWeight));
    // The inverse filter works on the samples along a trace, so it is not offered for a horizontal
    // spectrum.
    m_pInverse->setVisible(m_bInverse && !m_bHorizontal);
    m_pWeight->setVisible(m_bInverse && !m_bHorizontal);
    m_nMultiplier = GetProfileInt("SectView", "FiltrMult", 1);
    // The multiplier is handed to the convolution of m_oldProfile alone, so with a live profile it
    // is held at 1.
    if (m_pProfileDoc && m_pProfileDoc->m_nLiveProfile != 0)
        m_nMultiplier = 1;
    m_pMult->setValue(std::clamp(m_nMultiplier, 1, 10000));
    m_pRms->setText(m_dRms > 0 ? QString::asprintf("%.3f", m_dRms) : QString());
    m_pLabel2->setText(LoadQString(71029) + Unit());
    m_pHamming->setChecked(true);
    // Up to here the markers are plain bins. m_bLog must be false when the box is checked, or
    // OnLogAxis would return early and the bins would be read as log positions.
    m_bLog = false;
    m_pLog->setChecked(true); // converts the markers
    ShowEdges();
    show();
    return true;
}

QString CSpektrDlg::Unit() const { return m_bHorizontal ? LoadQString(71030) : LoadQString(71031); }

QRect CSpektrDlg::PlotRect() const {
    // Inside the plot widget: margins for the labels above and the axis below.
    const QRect r = m_pPlot->rect();
    return {10, 20, std::max(r.width() - 25, 10), std::max(r.height() - 58, 10)};
}

// Axis position to pixel. In a plot 500 wide with 1000 bins, position 250 lies at 10 + 125 = 135,
// and PosAtX(135) leads back to 250. Neither depends on m_bLog, as positions are evenly spaced on
// both axes.
int CSpektrDlg::MarkerX(int pos) const {
    const QRect r = PlotRect();
    return r.left() + int(double(r.width()) * pos / std::max(m_nBins, 1));
}

int CSpektrDlg::PosAtX(int x) const {
    const QRect r = PlotRect();
    return std::clamp(int(double(x - r.left()) * m_nBins / std::max(r.width(), 1)), 0, std::max(m_nBins - 1, 0));
}

// On the log axis position 0 stands for one frequency step, not for zero, and position 666 of 1000
// for about 99.5 steps.
double CSpektrDlg::Frequency(int pos) const {
    return m_bLog ? std::pow(double(m_nBins), double(pos) / m_nBins) * m_dFreqStep : pos * m_dFreqStep;
}

void CSpektrDlg::Band(double* l, double* h) const { band::NormalisedBand(m_nF1, m_nF2, m_nBins, m_bLog, l, h); }

QString CSpektrDlg::BandText() const {
    return m_nF1 < m_nF2 ? LoadQString(71032) : LoadQString(71033);
}

void CSpektrDlg::ShowEdges() {
    const double a = Frequency(m_nF1), b = Frequency(m_nF2);
    m_pF1->blockSignals(true);
    m_pF2->blockSignals(true);
    // Edges of 100 and 300 show as centre 200 and width 200. The width is shown without a sign, so
    // the order of the markers can be told from the band text but not from these numbers.
    if (m_pCentre->isChecked()) {
        m_pF1->setText(QString::asprintf("%5.3f", (a + b) / 2));
        m_pF2->setText(QString::asprintf("%5.3f", std::abs(a - b)));
    } else {
        m_pF1->setText(QString::asprintf("%5.3f", a));
        m_pF2->setText(QString::asprintf("%5.3f", b));
    }
    m_pF1->blockSignals(false);
    m_pF2->blockSignals(false);
    m_pBandType->setText(BandText());
    if (m_nBins > 0)
        m_pReadout->setText(ReadoutAt(m_nCursor));
    m_pPlot->update();
}

QString CSpektrDlg::ReadoutAt(int pos) const {
    if (m_nBins < 1)
        return {};
    // The spectrum is stored by bin, so a log position is converted before the lookup. Frequency
    // takes the position itself and does its own conversion.
    const int bin = std::clamp(m_bLog ? ToLinear(pos, m_nBins) : pos, 0, m_nBins - 1);
    return QString::asprintf("%5.3f%s %5.1f", Frequency(pos), Unit().toUtf8().constData(), m_pSpectrum[size_t(bin)]);
}

// Takes typed frequencies back into marker positions. Text that is not a number reads as 0 and
// puts the marker at the start. With a step of 0.5 and 1000 bins, 50 is bin 100, which is position
// 666 on the log axis. The closing ShowEdges replaces the text with the frequency of the position
// really taken.
void CSpektrDlg::ReadEdges() {
    if (m_dFreqStep <= 0 || m_nBins < 2)
        return;
    double a = m_pF1->text().toDouble(), b = m_pF2->text().toDouble();
    if (m_pCentre->isChecked()) {
        const double c = a, w = std::abs(b);
        a = c - w / 2;
        b = c + w / 2;
    }
    auto toPos = [this](double f) {
        // Limited while still a double, since converting a value beyond the range of int is
        // undefined.
        const double bin = std::max(f / m_dFreqStep, 0.0);
        const int v = int(std::min(bin, double(m_nBins - 1)));
        return m_bLog ? ToLog(v, m_nBins) : v;
    };
    m_nF1 = std::clamp(toPos(a), 0, m_nBins - 1);
    m_nF2 = std::clamp(toPos(b), 0, m_nBins - 1);
    ShowEdges();
}

void CSpektrDlg::DropMarker(int x) {
    const int f = PosAtX(x);
    // The marker nearer to the drop point moves; at equal distance it is f1, which also settles
    // the case of both markers lying on one spot.
    if (std::abs(x - MarkerX(m_nF1)) <= std::abs(x - MarkerX(m_nF2)))
        m_nF1 = f;
    else
        m_nF2 = f;
    ShowEdges();
}

void CSpektrDlg::OnLogAxis(bool on) {
    if (on == m_bLog)
        return;
    const int N = m_nBins;
    // Markers and cursor are converted together with the flag, so they keep their frequencies
    // apart from rounding. The clamp holds them on the axis where rounding would carry them past
    // the end.
    for (int* v : {&m_nF1, &m_nF2, &m_nCursor})
        *v = std::clamp(on ? ToLog(*v, N) : ToLinear(*v, N), 0, std::max(N - 1, 0));
    m_bLog = on;
    // The slider does not go down to 0; unblocked, it would report its own limited value and
    // overwrite a cursor at position 0.
    m_pSlider->blockSignals(true);
    m_pSlider->setValue(m_nCursor);
    m_pSlider->blockSignals(false);
    ShowEdges();
}

void CSpektrDlg::DrawSpectrum(QPainter& p, const QRect& r, bool print) {
    const int N = m_nBins;
    if (N < 2)
        return;
    const int W = r.width(), H = r.height(), left = r.left(), top = r.top();
    p.setPen(QPen(Qt::black, 1));
    p.drawRect(r);
    // The order of the markers picks the kind of band: with f1 below f2 it is the part between
    // them, otherwise the two outer parts. BandText and the red stretch of the curve follow the
    // same rule.
    auto inBand = [this](int i) { return m_nF1 < m_nF2 ? (i >= m_nF1 && i <= m_nF2) : (i <= m_nF2 || i >= m_nF1); };
    auto point = [&](int i) {
        const int b = m_bLog ? std::clamp(ToLinear(i, N), 0, N - 1) : i;
        // Leaves 21 units of headroom above the curve: with top 20 and H 200, an amplitude equal
        // to the peak is drawn at y 41. Bin 0 on the linear axis uses the full height instead and
        // would reach y 20.
        const double y = top + H - (i == 0 ? H : H - 21) * m_pSpectrum[size_t(b)] / m_dPeak;
        return QPointF(left + double(W) * i / N, y);
    };
    QPointF prev = point(0);
    for (int i = 1; i < N; ++i) {
        const QPointF cur = point(i);
        // Each segment takes its colour from its right-hand end.
        p.setPen(inBand(i) ? QPen(Qt::red, 2) : QPen(Qt::black, 1));
        p.drawLine(prev, cur);
        prev = cur;
    }
    p.setPen(QPen(Qt::red, 1));
    for (auto [pos, name] : {std::pair{m_nF1, "f1"}, std::pair{m_nF2, "f2"}}) {
        const int x = MarkerX(pos);
        p.drawLine(x, top, x, top + H);
        p.drawText(x + 2, top - 4, QString::fromLatin1(name));
    }
    p.setPen(QPen(Qt::black, 1));
    const int xc = MarkerX(m_nCursor);
    p.drawLine(xc, top, xc, top + H);
    // The axis: ticks and labels, the unit at its right end.
    const QFontMetrics fm(p.font());
    if (m_bLog) {
        // Ticks double from bin 1, since bin 0 has no place on a log axis, and use the same
        // formula as ToLog: with 1000 bins and width 500, bin 64 is 301 units from the left.
        for (int i = 1; i < N; i *= 2) {
            const int x = left + int(W * std::log(double(i)) / std::log(double(N)));
            p.drawLine(x, top + H, x, top + H + 4);
            p.drawText(x, top + H + 4 + fm.ascent(), QString::asprintf("%4.3f", i * m_dFreqStep));
        }
    } else {
        // Grows with the bin count so that no more than five labels appear: 1000 bins give a step
        // of 200 and ticks at 0 to 800, while 100 bins give the smallest step, 50.
        const int step = 10 * std::max((N + 49) / 50, 5);
        for (int i = 0; i < N; i += step) {
            const int x = left + W * i / N;
            p.drawLine(x, top + H, x, top + H + 4);
            p.drawText(x, top + H + 4 + fm.ascent(), QString::asprintf("%4.2f", i * m_dFreqStep));
        }
    }
    p.drawText(left + W - fm.horizontalAdvance(Unit()), top + H + 6 + 2 * fm.ascent(), Unit());
    (void)print;
}

void CSpektrDlg::OnApply() {
    if (!m_hOwnerWnd || !m_pProfileDoc)
        return;
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    m_nMultiplier = m_pMult->value();
    // Nothing is recorded or filtered unless the undo state could be saved.
    if (m_pProfileDoc->SaveUndo(51909)) {
        double l, h;
        Band(&l, &h);
        const std::vector<double> taps = band::FirTaps(m_nFilterSize, l, h);
        // Count, band, direction, then 512 tap slots.
        std::vector<double> step(516, 0.0);
        step[0] = double(taps.size());
        step[1] = l;
        step[2] = h;
        step[3] = m_bHorizontal ? 1 : 0;
        std::copy_n(taps.begin(), std::min<size_t>(taps.size(), 512), step.begin() + 4);
        CDelvora32View::RecordDocStep(m_pProfileDoc, m_bHorizontal ? 273 : 32808, step);
        // A live profile is filtered in m_profile, where the direction and the Butterworth choice
        // count; the latter is passed on only for a vertical band. Otherwise each trace of
        // m_oldProfile is convolved with the taps, and its amplitude range has to be worked out
        // anew before the views redraw.
        if (m_pProfileDoc->m_nLiveProfile != 0) {
            band::ApplyBand(m_pProfileDoc->m_profile, taps, l, h, m_bHorizontal, m_nWindowKind == 1 && !m_bHorizontal,
                            band::ButterworthOrder(m_nFilterSize));
        } else {
            CGPRProf& o = m_pProfileDoc->m_oldProfile;
            for (int t = 0; t < o.GetTraceCount(); ++t)
                o.Convolve(t, taps.data(), int(taps.size()), m_nMultiplier);
            o.UpdateAmplitudeRange();
        }
        m_pProfileDoc->UpdateAllViews();
    }
    QGuiApplication::restoreOverrideCursor();
}

// The step holds the weight, then the amplitude curve, the real and the
// imaginary parts of the response, each padded to the replay's 32769 bins.
void CSpektrDlg::RecordInverse(const std::vector<std::complex<double>>& r, const std::vector<double>& a) {
    constexpr size_t kBins = 32769;
    if (!m_pProfileDoc || !m_pProfileDoc->m_bRecordScript)
        return;
    // 98308 values in all: the weight at 0, amplitudes from 1, real parts from 32770 and imaginary
    // parts from 65539. Shorter curves leave zeros behind them, and longer ones are cut off.
    std::vector<double> step(1 + 3 * kBins, 0.0);
    step[0] = m_dInverseWeight;
    for (size_t k = 0; k < std::min(a.size(), kBins); ++k)
        step[1 + k] = a[k];
    for (size_t k = 0; k < std::min(r.size(), kBins); ++k) {
        step[1 + kBins + k] = r[k].real();
        step[1 + 2 * kBins + k] = r[k].imag();
    }
    CDelvora32View::RecordDocStep(m_pProfileDoc, 32809, step);
}

// Designs a filter from one trace, m_nFirstTrace, over the samples the spectrum was taken from,
// then runs it over every trace of the profile. As in OnApply, the step is recorded before the
// data change and a failed undo stops the work. A weight that is not a number counts as 0.
void CSpektrDlg::OnInverse() {
    if (!m_hOwnerWnd || !m_pProfileDoc)
        return;
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    m_dInverseWeight = m_pWeight->text().toDouble();
    if (m_pProfileDoc->SaveUndo(51911)) {
        // InverseFilter is given bins, so log positions are turned back here; for Band that is
        // left to NormalisedBand, which receives the log flag.
        const int b1 = m_bLog ? ToLinear(m_nF1, m_nBins) : m_nF1, b2 = m_bLog ? ToLinear(m_nF2, m_nBins) : m_nF2;
        std::vector<std::complex<double>> r;
        std::vector<double> a;
        if (m_pProfileDoc->m_nLiveProfile != 0) {
            CF4Profile& p = m_pProfileDoc->m_profile;
            band::InverseFilter(p, m_nFirstTrace, m_nFirstSample, m_nLastSample, b1, b2, m_dInverseWeight, &r, &a);
            RecordInverse(r, a);
            for (int t = 0; t < p.m_header.nTraces; ++t)
                p.FilterTraceSpectrum(t, r.data(), a.data(), 1);
            p.UpdateRange();
        } else {
            CGPRProf& o = m_pProfileDoc->m_oldProfile;
            const int S = o.GetSampleCount(), L = o.m_nStride;
            // Holds a copy of the design trace as floats, with at least one element so that data()
            // points at something even when there are no samples.
            std::vector<float> x(static_cast<size_t>(std::max(S, 1)));
            for (int s = 0; s < S; ++s)
                x[size_t(s)] = o.GetSample(std::clamp(m_nFirstTrace, 0, std::max(o.GetTraceCount() - 1, 0)), s);
            band::InverseFilter(x.data(), S, L, std::max(m_nBins, 1), m_nFirstSample, m_nLastSample, b1, b2,
                                m_dInverseWeight, &r, &a);
            RecordInverse(r, a);
            // The old profile has its own complex type, so the response is copied across value by
            // value.
            std::vector<CGPRProf::Complex> rc(r.size());
            for (size_t i = 0; i < r.size(); ++i)
                rc[i] = {r[i].real(), r[i].imag()};
            for (int t = 0; t < o.GetTraceCount(); ++t)
                o.FilterTraceSpectrum(t, rc.data(), a.data(), 1);
            o.UpdateAmplitudeRange();
        }
        m_pProfileDoc->UpdateAllViews();
    }
    QGuiApplication::restoreOverrideCursor();
}

void CSpektrDlg::OnPrint() {
    QPrinter printer;
    QPrintDialog dlg(&printer, this);
    if (dlg.exec() != QDialog::Accepted)
        return;
    printer.setDocName(QStringLiteral("Specter Printing"));
    QPainter p(&printer);
    // An inch has 254 tenths of a millimetre, so the positions below are in that unit. At 600 dpi
    // k is about 2.36, and the plot starts 9 mm from the left, 212 pixels, and is 180 mm wide,
    // 4251 pixels.
    const double k = printer.resolution() / 254.0; // device pixels per 0.1 mm
    const QDateTime now = QDateTime::currentDateTime();
    p.setFont(QFont(QStringLiteral("Arial"), 12));
    p.drawText(QPointF(90 * k, 80 * k), windowTitle() + QStringLiteral("     ") + BandText() +
                                            QString::asprintf("         %d:%02d %d.%d.%d", now.time().hour(), now.time().minute(),
                                                              now.date().day(), now.date().month(), now.date().year()));
    DrawSpectrum(p, QRect(int(90 * k), int(150 * k), int(1800 * k), int(750 * k)), true);
}

// The multiplier and filter size are stored in every case. The placement is left alone for a
// minimised window, and on accept for a maximised one too, so the next Create does not open with
// such a geometry.
void CSpektrDlg::StoreSettings(bool ok) {
    WriteProfileInt("SectView", "FiltrMult", m_pMult->value());
    WriteProfileInt("SectView", "FilterSize", m_nFilterSize);
    if (isMinimized() || (ok && isMaximized()))
        return;
    const QRect g = geometry();
    WriteProfileInt("SectView", "HeightSpekWindow", g.height());
    WriteProfileInt("SectView", "WidthSpekWindow", g.width());
    WriteProfileInt("SectView", "LeftSpekWindow", g.x());
    WriteProfileInt("SectView", "TopSpekWindow", g.y());
}

void CSpektrDlg::accept() {
    StoreSettings(true);
    QDialog::accept();
}

// Escape and the title bar's close button end here as well, so the settings are kept without an
// explicit confirmation.
void CSpektrDlg::reject() {
    StoreSettings(false);
    QDialog::reject();
}

} // namespace dlv
