/*
 * Lets the user shape a gain curve along the samples of a trace and hands the resulting gains to
 * the owner. The curve exists twice: m_GainCurve has one value per sample, and m_points has one
 * screen point per row of the curve area. The laws and the physical mode write the samples and
 * call CurveToPoints; dragging, painting and smoothing move the points, which PointsToShape turns
 * back into samples. Create builds the widgets, so the input members must be set before it runs.
 * OnApply scales the shape into gains, calls the owner and then restores the shape.
 */
#include "KrazDlg.h"

#include "QtStringTable.h"
#include "Settings.h"
#include "StringTable.h"

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSlider>
#include <QSpinBox>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace dlv {
namespace {

constexpr const char* kSect = "SectView";

// The ids run on from 62620, so the order must follow the string table: kStrGainFactor is 62621
// and kStrPercent 62636. A name inserted in the middle would shift the ones after it.
enum : unsigned {
    kStrTitle = 62620, kStrGainFactor, kStrLinear, kStrExponent, kStrAutoGain, kStrWindow, kStrMaxWidth,
    kStrInversion, kStrPhysical, kStrDbPerM, kStrSmooth, kStrPaint, kStrLocal, kStrGlobal, kStrOk, kStrCancel,
    kStrPercent
};
constexpr unsigned kStrApply = 62604;

// The two influence shapes as small pictures for their radio buttons.
QIcon ShapeIcon(bool cosine) {
    QPixmap pm(24, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 1.5));
    QPainterPath path;
    // x runs from 0 to 22 and t from -1 to 1. The weight is 1 in the middle and about 0 at both
    // ends, so the line rises from y = 14 to y = 2 at x = 11.
    for (int x = 0; x <= 22; ++x) {
        const double t = (x - 11) / 11.0;
        const double w = cosine ? (std::cos(t * 3.14159) + 1) * 0.5 : 1 - t * t;
        const QPointF pt(x + 1, 14 - 12 * w);
        x == 0 ? path.moveTo(pt) : path.lineTo(pt);
    }
    p.drawPath(path);
    return QIcon(pm);
}

} // namespace

// Passes painting, mouse and resize events on to the dialog, which holds all the state. Mouse
// tracking delivers moves without a pressed button, needed for the tooltip. The opaque attribute
// stops Qt from clearing the background, so PaintArea has to fill the whole area itself.
class CKrazCurveArea : public QWidget {
public:
    CKrazCurveArea(CKrazDlg* dlg) : QWidget(dlg), m_dlg(dlg) {
        setObjectName(QStringLiteral("krazCurve"));
        setMouseTracking(true);
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        m_dlg->PaintArea(p);
    }
    void mousePressEvent(QMouseEvent* e) override { m_dlg->AreaPress(e); }
    void mouseMoveEvent(QMouseEvent* e) override { m_dlg->AreaMove(e); }
    void mouseReleaseEvent(QMouseEvent* e) override { m_dlg->AreaRelease(e); }
    void resizeEvent(QResizeEvent*) override { m_dlg->AreaResized(); }

private:
    CKrazDlg* m_dlg;
};

CKrazDlg::CKrazDlg(IGainDialogOwner* owner, QWidget* parent) : QDialog(parent), m_pOwner(owner) {
    setObjectName(QStringLiteral("krazDlg"));
    setWindowTitle(LoadQString(kStrTitle));
    // Qt deletes the dialog once it is closed, so pointers to it end there.
    setAttribute(Qt::WA_DeleteOnClose);
    m_points.resize(93);
}

// Tells the owner of a non-modal dialog that it is going away. The members still exist during this
// call.
CKrazDlg::~CKrazDlg() {
    if (!m_bModal && m_pOwner)
        m_pOwner->GainDialogClosed(*this);
}

// These three can be asked before Create has made the widgets, hence the null tests.
QWidget* CKrazDlg::CurveArea() const { return m_area; }
QRect CKrazDlg::CurveRect() const { return m_area ? m_area->rect() : QRect(); }
bool CKrazDlg::AutoGain() const { return m_auto && m_auto->isChecked(); }

void CKrazDlg::Create(const QRect& ownerPicture) {
    // At least two samples are needed, because the linear law divides by the sample count less
    // one.
    m_nSamples = std::clamp(m_nSamples, 2, kMaxSamples);
    m_area = new CKrazCurveArea(this);
    // Wider than it opens at 431 pixels: the area keeps its share of the width.
    m_area->setFixedWidth(337);
    int height = GetProfileInt(kSect, "HeightProf", 550);
    // Leaves 240 pixels of the screen for the other parts: with 768 available, the default of 550
    // becomes 528.
    if (const QScreen* s = QGuiApplication::primaryScreen())
        height = std::min(height, s->availableGeometry().height() - 38 - 142 - 60);
    m_area->setMinimumHeight(std::max(height, 3 * 10));
    m_area->resize(337, std::max(height, 30));

    auto spin = [this](int lo, int hi, int value) {
        auto* s = new QSpinBox(this);
        s->setRange(lo, hi);
        s->setValue(value);
        s->setAccelerated(true);
        return s;
    };
    auto button = [this](unsigned id, bool checkable, const char* name) {
        auto* b = new QPushButton(LoadQString(id), this);
        b->setCheckable(checkable);
        b->setObjectName(QString::fromLatin1(name));
        return b;
    };
    // A factor of 0 stands for automatic gain. It is noted now because the members and controls
    // are changed before it is acted on at the end.
    const bool autoAtStart = m_nGainFactor == 0;
    m_gainSpin = spin(0, kMaxGain, std::clamp(m_nGainFactor, 0, kMaxGain));
    m_gainSpin->setObjectName(QStringLiteral("gainFactor"));
    m_gainSlider = new QSlider(Qt::Horizontal, this);
    // The slider is logarithmic: position = 30000 * ln(factor) / ln(30000). A factor of 173
    // therefore stands just under 15000, the middle.
    m_gainSlider->setRange(1, 30005);
    m_linear = button(kStrLinear, false, "linear");
    m_exponent = button(kStrExponent, false, "exponent");
    m_baseSpin = spin(0, 10000, 10);
    m_auto = button(kStrAutoGain, true, "autoGain");
    m_vertSpin = spin(1, std::max(m_nSamples - 1, 1), std::clamp(m_nVertWindow, 1, std::max(m_nSamples - 1, 1)));
    m_horSpin = spin(1, std::max(m_nMaxHorWindow, 1), std::clamp(m_nHorWindow, 1, std::max(m_nMaxHorWindow, 1)));
    m_horSpin->setAccelerated(true);
    m_maxWidth = button(kStrMaxWidth, false, "maxWidth");
    m_inversion = new QCheckBox(LoadQString(kStrInversion), this);
    m_inversion->setChecked(m_bInversion);
    m_physical = button(kStrPhysical, true, "physical");
    // Disabled for the user; it mirrors the state that OnPhysical sets.
    m_physicalMirror = new QCheckBox(this);
    m_physicalMirror->setEnabled(false);
    m_attSpin = spin(0, 10000, 10);
    m_attSpin->setObjectName(QStringLiteral("attenuation"));
    m_widthSlider = new QSlider(Qt::Horizontal, this);
    m_widthSlider->setRange(0, 100);
    m_widthSlider->setValue(std::clamp(GetProfileInt(kSect, "smoothlenth", 30), 0, 100));
    m_widthSlider->setObjectName(QStringLiteral("influence"));
    m_widthText = new QLabel(this);
    m_cosine = new QRadioButton(this);
    m_cosine->setIcon(ShapeIcon(true));
    m_cosine->setChecked(true);
    m_parabola = new QRadioButton(this);
    m_parabola->setIcon(ShapeIcon(false));
    m_smooth = button(kStrSmooth, false, "smooth");
    m_paint = button(kStrPaint, true, "paint");
    m_local = new QRadioButton(LoadQString(kStrLocal), this);
    m_global = new QRadioButton(LoadQString(kStrGlobal), this);
    (m_bLocal ? m_local : m_global)->setChecked(true);
    auto* localGroup = new QWidget(this);
    auto* localRow = new QHBoxLayout(localGroup);
    localRow->setContentsMargins(0, 0, 0, 0);
    localRow->addWidget(m_local);
    localRow->addWidget(m_global);
    auto* shapeGroup = new QWidget(this);
    auto* shapeRow = new QHBoxLayout(shapeGroup);
    shapeRow->setContentsMargins(0, 0, 0, 0);
    shapeRow->addWidget(m_cosine);
    shapeRow->addWidget(m_parabola);
    m_preview = new QPushButton(this);
    m_preview->setFixedSize(64, 64);
    m_preview->setObjectName(QStringLiteral("preview"));
    if (!m_previewImage.isNull()) {
        m_preview->setIcon(QPixmap::fromImage(m_previewImage.scaled(60, 60)));
        m_preview->setIconSize({60, 60});
    }
    m_apply = button(kStrApply, false, "apply");
    auto* ok = button(kStrOk, false, "ok");
    auto* cancel = button(kStrCancel, false, "cancel");
    ok->setDefault(true);
    // OnApply calls the owner of a non-modal dialog only, so a modal one doesn't offer the button.
    m_apply->setVisible(!m_bModal);

    auto* grid = new QGridLayout;
    int r = 0;
    grid->addWidget(new QLabel(LoadQString(kStrGainFactor), this), r, 0, 1, 2);
    grid->addWidget(m_gainSpin, r, 2);
    grid->addWidget(m_gainSlider, r++, 3, 1, 3);
    grid->addWidget(m_linear, r, 0);
    grid->addWidget(m_exponent, r, 1);
    grid->addWidget(m_baseSpin, r, 2);
    grid->addWidget(m_physical, r, 3);
    grid->addWidget(m_physicalMirror, r, 4);
    grid->addWidget(m_attSpin, r, 5);
    grid->addWidget(new QLabel(LoadQString(kStrDbPerM), this), r++, 6);
    grid->addWidget(m_auto, r, 0);
    grid->addWidget(new QLabel(LoadQString(kStrWindow), this), r, 1);
    grid->addWidget(m_vertSpin, r, 2);
    grid->addWidget(m_horSpin, r, 3);
    grid->addWidget(m_maxWidth, r, 4);
    grid->addWidget(m_inversion, r++, 5, 1, 2);
    grid->addWidget(m_widthSlider, r, 0, 1, 2);
    grid->addWidget(m_widthText, r, 2);
    grid->addWidget(shapeGroup, r, 3);
    grid->addWidget(m_smooth, r, 4);
    grid->addWidget(m_paint, r++, 5);
    grid->addWidget(localGroup, r, 0, 1, 3);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_apply);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* top = new QHBoxLayout;
    top->addWidget(m_area, 1);
    top->addWidget(m_preview, 0, Qt::AlignTop);
    auto* main = new QVBoxLayout(this);
    main->addLayout(top, 1);
    main->addLayout(grid);
    main->addLayout(buttons);
    setMinimumSize(431, 432);

    connect(m_linear, &QPushButton::clicked, this, &CKrazDlg::OnLinearLaw);
    connect(m_exponent, &QPushButton::clicked, this, &CKrazDlg::OnExponentLaw);
    connect(m_auto, &QPushButton::toggled, this, &CKrazDlg::OnAutoGain);
    connect(m_physical, &QPushButton::toggled, this, &CKrazDlg::OnPhysical);
    connect(m_maxWidth, &QPushButton::clicked, this, [this] { m_horSpin->setValue(m_nMaxHorWindow); });
    connect(m_attSpin, &QSpinBox::valueChanged, this, [this] {
        if (m_bPhysical)
            PhysicalCurve();
    });
    // actionTriggered reports the user's actions and not setValue, so a position set by code
    // doesn't come back as a new factor.
    connect(m_gainSlider, &QSlider::actionTriggered, this, &CKrazDlg::OnGainSlider);
    connect(m_gainSpin, &QSpinBox::valueChanged, this, [this](int f) {
        m_gainSlider->blockSignals(true);
        // A factor of 0 has no logarithm and goes to the left end. The slider's signals are
        // blocked during the update.
        m_gainSlider->setValue(f > 0 ? int(30000 * std::log(double(f)) / std::log(30000.0)) : 1);
        m_gainSlider->blockSignals(false);
        m_area->update();
    });
    connect(m_widthSlider, &QSlider::valueChanged, this, &CKrazDlg::MakeInfluenceWeights);
    connect(m_cosine, &QRadioButton::toggled, this, &CKrazDlg::MakeInfluenceWeights);
    connect(m_smooth, &QPushButton::clicked, this, &CKrazDlg::OnSmooth);
    // Painting sets each row directly, so the width and form of the influence have no effect and
    // are switched off.
    connect(m_paint, &QPushButton::toggled, this, [this](bool on) {
        m_bPaintMode = on;
        m_widthSlider->setEnabled(!on);
        m_cosine->setEnabled(!on);
        m_parabola->setEnabled(!on);
        m_area->setCursor(on ? Qt::CrossCursor : Qt::ArrowCursor);
    });
    connect(m_local, &QRadioButton::toggled, this, [this](bool on) { m_bLocal = on; });
    connect(m_apply, &QPushButton::clicked, this, &CKrazDlg::OnApply);
    connect(ok, &QPushButton::clicked, this, [this] {
        OnApply();
        close();
    });
    connect(cancel, &QPushButton::clicked, this, &CKrazDlg::close);

    // The spin box got its value before the signals were connected, so the slider is placed by
    // hand.
    m_gainSlider->setValue(m_nGainFactor > 0 ? int(30000 * std::log(double(m_nGainFactor)) / std::log(30000.0)) : 1);
    MakeInfluenceWeights();
    m_maxWidth->setEnabled(false);
    m_vertSpin->setEnabled(false);
    m_horSpin->setEnabled(false);
    m_physical->setEnabled(!m_pDepth.empty());
    // The factor is set to 1 before the button is checked: OnAutoGain saves the spin box value,
    // and 1 is then what the user returns to when leaving automatic gain. OnAutoGain itself puts
    // the factor back to 0.
    if (autoAtStart) {
        std::fill(m_GainCurve.begin(), m_GainCurve.begin() + m_nSamples, 1.0);
        m_nGainFactor = 1;
        m_gainSpin->setValue(1);
        m_auto->setChecked(true);
    }
    adjustSize();
    m_area->resize(m_area->width(), std::max(m_area->height(), 30));
    // The number of points follows the height of the area, so it is settled after the layout.
    // CurveToPoints is called as well because AreaResized skips it when the number stays the same.
    AreaResized();
    CurveToPoints();
    if (ownerPicture.isValid())
        DockToOwner(ownerPicture.height(), ownerPicture);
}

// Fits the curve area to the owner's picture and places the dialog beside it. With a picture
// ending at x = 900, a parent ending at 1200 and a dialog 431 wide, 970 is cut back to 769.
void CKrazDlg::DockToOwner(int pictureHeight, const QRect& ownerPicture) {
    if (!m_area)
        return;
    int limit = pictureHeight;
    if (const QScreen* s = QGuiApplication::primaryScreen())
        limit = std::min(limit, s->availableGeometry().height() - ownerPicture.top() - 197);
    m_area->setMinimumHeight(std::max(limit, 30));
    adjustSize();
    // Beside the owner's picture, but not past the owner's right edge.
    int x = ownerPicture.left() + ownerPicture.width() + 70;
    if (const QWidget* p = parentWidget())
        x = std::min(x, p->mapToGlobal(QPoint(p->width(), 0)).x() - width());
    move(std::max(x, 0), ownerPicture.top());
    update();
}

// The result can lie past the last row, so callers test or clamp it. With a step of 10, y = 8
// gives row 0 and y = 9 gives row 1.
int CKrazDlg::PointIndexAt(int y) const { return (1 + y) / m_nPointStep; }

// Keeps at least two points. A new count makes the old points useless, so they are taken from
// m_GainCurve again; the weights depend on the count as well.
void CKrazDlg::AreaResized() {
    const int n = std::max(m_area->height() / m_nPointStep, 2);
    if (n != int(m_points.size())) {
        m_points.resize(size_t(n));
        CurveToPoints();
    }
    MakeInfluenceWeights();
}

// Draws the shape of the curve and not its amount: the lowest value goes to the left edge and the
// highest to the right. In an area 337 wide, a curve from 1 to 101 puts the value 51 at x = 168.
void CKrazDlg::CurveToPoints() {
    if (!m_area)
        return;
    const int W = m_area->width(), N = int(m_points.size()), n = m_nSamples;
    const auto first = m_GainCurve.begin(), last = m_GainCurve.begin() + n;
    const double lo = *std::min_element(first, last), hi = *std::max_element(first, last);
    // Rows are spread evenly over the samples, first on first and last on last: with 5 rows and
    // 101 samples, row 2 reads sample 50.
    for (int j = 0; j < N; ++j) {
        const double v = std::clamp(m_GainCurve[size_t(j * (n - 1) / std::max(N - 1, 1))], 0.0, double(kMaxGain));
        // A constant curve has no shape to stretch: its points stand at its
        // share of the full scale.
        const double f = hi > lo ? (v - lo) / (hi - lo) : v / kMaxGain;
        m_points[size_t(j)] = QPoint(int((W - 1) * f), m_nPointStep * j);
    }
    m_dragPoints = m_points;
    m_area->update();
}

// The inverse of CurveToPoints. Callers pass the area width less one as the divisor, so the right
// edge means kMaxGain; the left edge gives 1 instead of 0.
void CKrazDlg::PointsToShape(int divisor) {
    const int N = int(m_points.size()), n = m_nSamples;
    divisor = std::max(divisor, 1);
    int prevK = 0;
    for (int j = 0; j < N; ++j) {
        const unsigned x = unsigned(std::max(m_points[size_t(j)].x(), 0)) * unsigned(kMaxGain) / unsigned(divisor);
        const int k = (n - 1) * j / std::max(N - 1, 1);
        m_GainCurve[size_t(k)] = x == 0 ? 1.0 : double(x);
        if (j == 0) {
            for (int i = 0; i < k; ++i)
                m_GainCurve[size_t(i)] = m_GainCurve[size_t(k)];
        } else {
            // Fills the samples between two rows on a straight line: values 10 and 30 four samples
            // apart give 15, 20 and 25. If two rows fall on the same sample the loop doesn't run,
            // so there is no division by zero.
            for (int i = prevK + 1; i < k; ++i)
                m_GainCurve[size_t(i)] = m_GainCurve[size_t(prevK)] +
                                         (m_GainCurve[size_t(k)] - m_GainCurve[size_t(prevK)]) * (i - prevK) / (k - prevK);
        }
        prevK = k;
    }
}

// Works out how strongly a dragged row pulls its neighbours. Element 0 holds the reach u in rows
// and is no weight; element i is the weight at distance i, falling to about 0 at u + 1. A slider
// at 30 with 93 points gives u = 13. With u = 3 the parabola yields 0.9375, 0.75, 0.4375 and 0.
void CKrazDlg::MakeInfluenceWeights() {
    if (!m_widthSlider)
        return;
    m_bShapeCosine = m_cosine->isChecked();
    m_bShapeParabola = !m_bShapeCosine;
    const int p = m_widthSlider->value();
    const int u = p * int(m_points.size()) / 200;
    m_weights.assign(size_t(u + 2), 0.0f);
    m_weights[0] = float(u);
    for (int i = 1; i <= u + 1; ++i) {
        const double t = double(i) / (u + 1);
        m_weights[size_t(i)] = float(m_bShapeCosine ? (std::cos(i * 3.14159 / (u + 1)) + 1) * 0.5 : 1 - t * t);
    }
    m_widthText->setText(QString::asprintf("%.2d", p) + QLatin1Char('%'));
}

// The slope is an integer division, so the curve can end below kMaxGain; CurveToPoints stretches
// it over the full width in any case.
void CKrazDlg::OnLinearLaw() {
    const int n = m_nSamples;
    for (int i = 0; i < n; ++i)
        m_GainCurve[size_t(i)] = i * (kMaxGain / (n - 1)) + 1;
    CurveToPoints();
}

void CKrazDlg::OnExponentLaw() {
    const int n = m_nSamples;
    const double k = m_baseSpin->value();
    m_dKZat = k;
    // A ramp multiplied by a power of the base, starting at 0. With base 10 and 100 samples,
    // sample 50 gets 10^-0.5 * 0.5, about 0.158 of kMaxGain.
    for (int i = 0; i < n; ++i)
        m_GainCurve[size_t(i)] = std::pow(k, double(i) / n - 1) * kMaxGain * i / n;
    CurveToPoints();
}

// The controls that both automatic gain and the physical mode lock.
void CKrazDlg::SetLawControlsEnabled(bool on) {
    for (QWidget* w : std::initializer_list<QWidget*>{m_linear, m_exponent, m_gainSpin, m_widthSlider, m_cosine,
                                                      m_parabola, m_widthText, m_baseSpin, m_gainSlider})
        w->setEnabled(on);
}

void CKrazDlg::OnAutoGain(bool on) {
    if (on) {
        // Saved before the spin box is set to 0, the mark of automatic gain. On the way back the
        // factor is at least 1, so it can't be taken for that mark.
        m_nSavedGainFactor = m_gainSpin->value();
        m_gainSpin->setValue(0);
        m_nGainFactor = 0;
    } else {
        m_gainSpin->setValue(std::max(m_nSavedGainFactor, 1));
        m_nGainFactor = m_gainSpin->value();
    }
    SetLawControlsEnabled(!on);
    // The physical mode needs the depth of each sample, so it stays off without a depth table.
    m_physical->setEnabled(!on && !m_pDepth.empty());
    m_attSpin->setEnabled(!on);
    m_paint->setEnabled(!on);
    m_vertSpin->setEnabled(on);
    m_horSpin->setEnabled(on);
    m_maxWidth->setEnabled(on);
    m_area->update();
}

void CKrazDlg::OnPhysical(bool on) {
    if (m_pDepth.empty()) {
        // Unchecking fires toggled and enters this method once more; that second call changes
        // nothing and ends.
        m_physical->setChecked(false);
        return;
    }
    if (on) {
        m_nSavedGainFactor = m_gainSpin->value();
        // PhysicalCurve overwrites both the curve and the factor, so both are saved here and put
        // back when the mode is left.
        std::copy(m_GainCurve.begin(), m_GainCurve.begin() + m_nSamples, m_SavedCurve.begin());
        m_bPhysical = true;
        m_physicalMirror->setChecked(true);
        SetLawControlsEnabled(false);
        PhysicalCurve();
    } else {
        m_bPhysical = false;
        m_gainSpin->setValue(m_nSavedGainFactor);
        m_nGainFactor = m_nSavedGainFactor;
        std::copy(m_SavedCurve.begin(), m_SavedCurve.begin() + m_nSamples, m_GainCurve.begin());
        m_physicalMirror->setChecked(false);
        SetLawControlsEnabled(true);
        CurveToPoints();
    }
    // The two modes exclude each other: each disables the other's button while it is on.
    m_auto->setEnabled(!on);
}

void CKrazDlg::PhysicalCurve() {
    const double alpha = m_attSpin->value() * 0.1;
    m_dKZat = alpha;
    const int n = std::min<int>(m_nSamples, int(m_pDepth.size()));
    for (int i = 0; i < n; ++i) {
        const double d = m_pDepth[size_t(i)];
        m_GainCurve[size_t(i)] = std::min(std::pow(10.0, 0.02 * alpha * d) * (1 + 0.02 * d), double(kMaxGain));
    }
    // The gain of the last computed sample serves as the factor shown.
    m_nGainFactor = int(m_GainCurve[size_t(std::max(n - 1, 0))]);
    m_gainSpin->blockSignals(true);
    m_gainSpin->setValue(m_nGainFactor);
    m_gainSpin->blockSignals(false);
    CurveToPoints();
}

// A single step changes the factor by 1 instead of moving the slider by one position, which at the
// low end would change nothing. Larger moves turn the position into a factor: 15000 gives
// 30000^0.5, cut to 173, less 1 = 172.
void CKrazDlg::OnGainSlider(int action) {
    int f = m_gainSpin->value();
    if (action == QAbstractSlider::SliderSingleStepSub) {
        if (f > 2)
            --f;
    } else if (action == QAbstractSlider::SliderSingleStepAdd) {
        if (f < kMaxGain)
            ++f;
    } else if (action == QAbstractSlider::SliderMove || action == QAbstractSlider::SliderPageStepAdd ||
               action == QAbstractSlider::SliderPageStepSub) {
        // During this signal value() is still the old one; sliderPosition() already has the new
        // one.
        const int p = m_gainSlider->sliderPosition();
        f = std::clamp(int(std::pow(30000.0, p / 30000.0)) - 1, 1, kMaxGain);
    } else {
        return;
    }
    SetGainFactor(f, action == QAbstractSlider::SliderSingleStepSub || action == QAbstractSlider::SliderSingleStepAdd);
}

void CKrazDlg::SetGainFactor(int f, bool moveSlider) {
    m_gainSpin->blockSignals(true);
    m_gainSpin->setValue(f);
    m_gainSpin->blockSignals(false);
    // The slider is still handling its own action and will set its own position after the signal.
    // The queued call runs later and so has the last word.
    if (moveSlider)
        QMetaObject::invokeMethod(this, [this, f] { m_gainSlider->setValue(int(30000 * std::log(double(f)) / std::log(30000.0))); },
                                  Qt::QueuedConnection);
    m_area->update();
}

// Works in place, so each row uses its already smoothed upper neighbour: 0, 10, 0, 10 becomes 0,
// 0, 5, 10. The end rows stay. The samples follow at the next PointsToShape.
void CKrazDlg::OnSmooth() {
    for (size_t j = 1; j + 1 < m_points.size(); ++j)
        m_points[j].setX((m_points[j - 1].x() + m_points[j + 1].x()) / 2);
    m_dragPoints = m_points;
    m_area->update();
}

void CKrazDlg::OnApply() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    WriteProfileInt(kSect, "smoothlenth", m_widthSlider->value());
    const int n = m_nSamples;
    // In physical mode m_GainCurve already holds final gains, and m_SavedCurve must keep the curve
    // from before that mode, so neither is touched.
    if (!m_bPhysical) {
        if (m_nGainFactor != 0 && !AutoGain()) {
            m_nGainFactor = m_gainSpin->value();
            if (m_nGainFactor > 32767)
                m_nGainFactor -= 65536;
        }
        if (AutoGain())
            m_nGainFactor = 0;
        m_nVertWindow = m_vertSpin->value();
        m_nHorWindow = std::clamp(m_horSpin->value(), 1, std::max(m_nMaxHorWindow, 1));
        PointsToShape(m_area->width() - 1);
        // Keeps the shape, since the loop below replaces it by gains for the owner. A factor of
        // 100 at half of kMaxGain gives 1 + 50 = 51; automatic gain, with factor 0, gives 1
        // throughout.
        std::copy(m_GainCurve.begin(), m_GainCurve.begin() + n, m_SavedCurve.begin());
        const double sign = m_nGainFactor < 0 ? -1.0 : 1.0;
        for (int i = 0; i < n; ++i)
            m_GainCurve[size_t(i)] = sign + double(m_nGainFactor) * m_GainCurve[size_t(i)] / kMaxGain;
    }
    m_bInversion = m_inversion->isChecked();
    if (m_pOwner && !m_bModal)
        m_pOwner->ApplyKZat(*this);
    // The screen and the laws work on the shape, so it returns once the owner has been called.
    if (!m_bPhysical)
        std::copy(m_SavedCurve.begin(), m_SavedCurve.begin() + n, m_GainCurve.begin());
    QApplication::restoreOverrideCursor();
}

// ---- the curve area ----

void CKrazDlg::AreaPress(QMouseEvent* e) {
    const QPoint pos = e->position().toPoint();
    if (e->button() == Qt::RightButton && m_nDragIndex >= 0) {
        // Cancels the drag: the points keep their places from before it.
        m_nDragIndex = -1;
        m_dragPoints = m_points;
        m_area->update();
        return;
    }
    // Automatic and physical curves can't be edited by hand.
    if (e->button() != Qt::LeftButton || AutoGain() || m_bPhysical)
        return;
    const int c = PointIndexAt(pos.y());
    if (c < 0 || c >= int(m_points.size()))
        return;
    if (m_bPaintMode) {
        // Remembers the row only; its point moves with the first mouse movement.
        m_nLastPainted = c;
        m_dragPoints = m_points;
        return;
    }
    m_nDragIndex = c;
    // Every move is computed from this copy, so the shifts of the neighbours don't add up during a
    // drag.
    m_dragStart = m_points;
    m_dragPoints = m_points;
}

void CKrazDlg::AreaMove(QMouseEvent* e) {
    const QPoint pos = e->position().toPoint();
    const int W = m_area->width(), N = int(m_points.size());
    const int x = std::clamp(pos.x(), 0, W - 1);
    if ((e->buttons() & Qt::LeftButton) && m_bPaintMode && m_nLastPainted >= 0) {
        const int ei = std::clamp(PointIndexAt(pos.y()), 0, N - 1);
        const int f = m_nLastPainted;
        m_dragPoints[size_t(ei)].setX(x);
        // A fast mouse skips rows, and the gap is filled on a straight line: from x = 10 in row 3
        // to x = 40 in row 6, rows 4 and 5 get 20 and 30. It works upwards too, as both
        // differences change sign.
        if (std::abs(ei - f) > 1) {
            const int fx = m_dragPoints[size_t(f)].x();
            const int step = ei > f ? 1 : -1;
            for (int j = f + step; j != ei; j += step)
                m_dragPoints[size_t(j)].setX(fx + (x - fx) * (j - f) / (ei - f));
        }
        m_nLastPainted = ei;
        m_area->update();
    } else if ((e->buttons() & Qt::LeftButton) && m_nDragIndex >= 0) {
        const int c = m_nDragIndex;
        const int u = int(m_weights[0]);
        const int dx = x - m_dragStart[size_t(c)].x();
        m_dragPoints[size_t(c)].setX(x);
        for (int i = 1; i <= u; ++i) {
            for (int j : {c - i, c + i}) {
                if (j < 0 || j >= N)
                    continue;
                // Neighbours move by their share of the shift: a weight of 0.75 turns 40 pixels
                // into 30.
                const int nx = m_dragStart[size_t(j)].x() + int(dx * m_weights[size_t(i)]);
                m_dragPoints[size_t(j)].setX(std::clamp(nx, 0, W - 1));
            }
        }
        m_area->update();
    }
    // The gain at the point under the mouse.
    int f = m_gainSpin->value();
    // With a factor of 100 and a width of 337, x = 168 gives 50, or 51 when no row is being
    // dragged.
    int v = f * x / std::max(W - 1, 1);
    if (m_nDragIndex < 0)
        v = std::min(v + 1, f);
    QToolTip::showText(m_area->mapToGlobal(QPoint(W + 4, pos.y())), QString::asprintf("%d", v), m_area);
}

void CKrazDlg::AreaRelease(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton)
        return;
    // Nothing is stored after a drag cancelled by the right button, because the index is already
    // -1.
    if (m_nDragIndex >= 0 || m_nLastPainted >= 0) {
        m_points = m_dragPoints;
        PointsToShape(m_area->width() - 1);
        m_nDragIndex = -1;
        m_nLastPainted = -1;
        m_area->update();
    }
}

// Paints from back to front: background, preview trace, stored curve, the curve being edited and
// the grid.
void CKrazDlg::PaintArea(QPainter& p) {
    const QRect r = m_area->rect();
    const int W = r.width(), n = m_nSamples;
    p.fillRect(r, QColor(0xD4, 0xD0, 0xC8));
    const int f = m_gainSpin ? m_gainSpin->value() : 0;
    if (!m_pPreviewTrace.empty() && !AutoGain()) {
        const int count = std::min<int>(n, int(m_pPreviewTrace.size()));
        std::vector<double> a(static_cast<size_t>(count));
        double m = 0;
        for (int i = 0; i < count; ++i) {
            const double t = m_pPreviewTrace[size_t(i)];
            // The constant part shrinks as the factor grows, so the curve shows more: at 101 it is
            // 300, at 30000 about 1. Below 2 the trace is drawn without gain.
            a[size_t(i)] = f < 2 ? t : t * (30000.0 / (f - 1) + m_GainCurve[size_t(i)]);
            m = std::max(m, std::fabs(a[size_t(i)]));
        }
        // A trace of zeros has no largest amplitude to divide by. Otherwise that amplitude is
        // drawn W / 2.1 from the middle, just inside the edge.
        if (m > 0) {
            const double sign = m_inversion && m_inversion->isChecked() ? -1.0 : 1.0;
            QPolygonF line;
            for (int i = 0; i < count; ++i)
                line << QPointF(W / 2.0 + sign * a[size_t(i)] * W / (2.1 * m), double(i) * r.height() / n);
            p.setPen(QColor(0x32, 0x32, 0xFF));
            p.drawPolyline(line);
        }
    }
    p.setRenderHint(QPainter::Antialiasing);
    // Grey marks a curve that the mouse can't change.
    const bool grey = AutoGain() || m_bPhysical;
    p.setPen(QPen(grey ? QColor(0x80, 0x80, 0x80) : QColor(0xFF, 0, 0), 2));
    p.drawPolyline(m_points.data(), int(m_points.size()));
    if (m_nDragIndex >= 0 || m_nLastPainted >= 0) {
        p.setPen(QPen(QColor(0xFF, 0, 0), 1, Qt::DashLine));
        p.drawPolyline(m_dragPoints.data(), int(m_dragPoints.size()));
        if (m_nDragIndex >= 0) {
            // The dragged row and the ends of its influence.
            const int u = int(m_weights[0]), N = int(m_points.size());
            p.setPen(Qt::black);
            for (int j : {m_nDragIndex, std::max(m_nDragIndex - u - 1, 0), std::min(m_nDragIndex + u + 1, N - 1)})
                p.drawLine(0, j * m_nPointStep, W, j * m_nPointStep);
        }
    }
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QPen(Qt::black, 1, Qt::DashLine));
    for (int k = 1; k <= m_nGridLines; ++k)
        p.drawLine(k * (W / 4), 0, k * (W / 4), r.height());
}

} // namespace dlv
