/*
 * Implements the window for the white and black levels, the dead zone, brightness and the palette,
 * drawn over an amplitude envelope of the profile. It serves a view as owner kind 1 or an
 * ILevelsOwner as kinds 2 and 3; the kind, and the profile through TakeProfile, have to be set
 * before Create builds the controls. The envelope is costly and is cached in m_envelope, which
 * Relayout and OnLogToggle clear and the next paintEvent rebuilds, while levels and hatch are
 * drawn afresh over a copy. Changes reach the owner through OnApply, or directly from the
 * brightness and indicator handlers.
 */
#include "ColorLevelsDlg.h"

#include "Delvora32View.h"
#include "F4Profile.h"
#include "FileAsk.h"
#include "FileUtil.h"
#include "QtStringTable.h"
#include "Settings.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QStyle>
#include <QTimer>

#include <algorithm>
#include <cstring>
#include <cmath>
#include <vector>

namespace dlv {
namespace {

// Relayout places the envelope here with a width of W - 18 and a height of H - 200. That leaves 9
// pixels at either side, 110 above for the controls and 90 below for the key row, the palette
// strip and the buttons.
constexpr int kEnvLeft = 9, kEnvTop = 110;
// Bounds the samples read per trace and the rows kept by BuildEnvelope; samples beyond it do not
// show in the envelope.
constexpr int kMaxRows = 16384;
constexpr const char* kSection = "ProfSection";
constexpr const char* kFolderKey = "PaletteFolder";

QPushButton* ButtonColorLevelsDlg(QWidget* parent, const char* name, const QString& text) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    // Without this, Enter could press whichever button has the focus instead of OK.
    b->setAutoDefault(false);
    return b;
}

QSpinBox* Spin(QWidget* parent, const char* name, int lo, int hi, int value) {
    auto* s = new QSpinBox(parent);
    s->setObjectName(QString::fromLatin1(name));
    s->setRange(lo, hi);
    s->setValue(value);
    s->setAccelerated(true);
    return s;
}

QSlider* Slider(QWidget* parent, const char* name, Qt::Orientation o, int lo, int hi, int value, int tick, int line,
                int page) {
    auto* s = new QSlider(o, parent);
    s->setObjectName(QString::fromLatin1(name));
    s->setRange(lo, hi);
    s->setValue(value);
    s->setTickInterval(tick);
    s->setSingleStep(line);
    s->setPageStep(page);
    return s;
}

// The 8 x 8 hatch of the dead zone: a 0 bit is a stroke of the pattern.
constexpr uint8_t kHatch[8] = {0x3F, 0x9F, 0xCF, 0xE7, 0xF3, 0xF9, 0xFC, 0x7E};

} // namespace

CColorLevelsDlg::CColorLevelsDlg(CDelvora32View* owner) : QDialog(owner), m_pOwner(owner) {
    setWindowFlag(Qt::Tool);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(LoadQString(71000));
    m_holder.LoadGrey();
}

// For owners other than the profile view. m_pOwner stays unset, so the branches for kind 1 are
// skipped and the results go through ILevelsOwner.
CColorLevelsDlg::CColorLevelsDlg(QWidget* parent, ILevelsOwner* owner) : QDialog(parent), m_pLevelsOwner(owner) {
    setWindowFlag(Qt::Tool);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(LoadQString(71000));
    m_holder.LoadGrey();
}

// Keeps a pointer to the profile without owning it, so the profile must outlive the window:
// painting reads its samples and OnApply writes its flags. The levels and palettes are copied, so
// edits stay in the window until they are applied. Call it before Create, which takes the starting
// values of the controls from these fields.
void CColorLevelsDlg::TakeProfile(CF4Profile& p) {
    m_pProfile = &p;
    m_nWhite = p.m_header.nWhitePercent;
    m_nBlack = p.m_header.nBlackPercent;
    m_nDeadZone = p.m_header.nDeadZone;
    m_nBrightness = p.m_header.nShiftPercent;
    // The sizes are those of the profile's arrays, so the arrays in the holder must be at least as
    // large.
    std::memcpy(m_holder.palette, p.m_palette, sizeof p.m_palette);
    std::memcpy(m_holder.palette16, p.m_palette16, sizeof p.m_palette16);
    m_holder.colorTable = p.m_strColorTable;
    m_holder.white = p.m_header.nWhitePercent;
    m_holder.black = p.m_header.nBlackPercent;
    // The holder keeps whole numbers, so a fraction is cut off: -1200.7 becomes -1200. With a
    // profile at hand, DisplayRange reads the exact limits from it instead.
    m_holder.minimum = int(p.m_fDisplayMin);
    m_holder.maximum = int(p.m_fDisplayMax);
}

// Does nothing for kind 1, so callers may use it whatever the owner is. The brightness comes from
// the slider once it exists, and from the field before Create.
void CColorLevelsDlg::PaletteToOwner() {
    if (m_pLevelsOwner && (m_nOwnerKind == 2 || m_nOwnerKind == 3))
        m_pLevelsOwner->ApplyPalette(m_holder, m_brightness ? m_brightness->value() : m_nBrightness);
}

CColorLevelsDlg::~CColorLevelsDlg() {
    if (m_pLevelsOwner)
        m_pLevelsOwner->LevelsClosed();
    // Both flags are cleared, since this window stands in the view for the levels window and the
    // palette window alike.
    if (m_pOwner && m_nOwnerKind == 1) {
        m_pOwner->m_bLevelsDlg = false;
        m_pOwner->m_bPaletteDlg = false;
    }
}

// Builds the controls from the fields, so the owner kind, the profile and the indicator values
// have to be in place. It must run once, and before it the other methods that use the controls
// have nothing to work on.
void CColorLevelsDlg::Create() {
    m_black = Spin(this, "black", 1, 1000, std::clamp(m_nBlack, 1, 1000));
    m_white = Spin(this, "white", 1, 1000, std::clamp(m_nWhite, 1, 1000));
    m_blackLabel = new QLabel(QStringLiteral("Black"), this);
    m_whiteLabel = new QLabel(QStringLiteral("White"), this);
    m_dead = Spin(this, "deadZone", 0, 32000000, std::clamp(m_nDeadZone, 0, 32000000));
    m_deadLabel = new QLabel(LoadQString(71001), this);
    // The box is still created for kind 3, as the layout and the signal connections use it. Its
    // value is replaced by 0 in painting and in OnApply.
    if (m_nOwnerKind == 3) {
        m_dead->hide();
        m_deadLabel->hide();
    }
    // Contrast runs against the level: black 300 gives 1000 - 300 = 700. White plays no part here,
    // even if it differs. Black 1000 would give 0, which the slider raises to its minimum of 1.
    m_contrast = Slider(this, "contrast", Qt::Horizontal, 1, 1000, 1000 - m_black->value(), 1, 1, 100);
    m_brightness = Slider(this, "brightness", Qt::Horizontal, -500, 500, std::clamp(m_nBrightness, -500, 500), 1, 1, 100);
    m_contrastText = new QLineEdit(QString::number(m_contrast->value()), this);
    m_contrastText->setObjectName(QStringLiteral("contrastValue"));
    m_brightnessText = new QLineEdit(QString::number(m_brightness->value()), this);
    m_brightnessText->setObjectName(QStringLiteral("brightnessValue"));
    for (QLineEdit* e : {m_contrastText, m_brightnessText})
        e->setReadOnly(true);
    m_contrastReset = ButtonColorLevelsDlg(this, "contrastReset", {});
    m_contrastReset->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
    m_contrastReset->setToolTip(LoadQString(71002));
    m_brightnessReset = ButtonColorLevelsDlg(this, "brightnessReset", {});
    m_brightnessReset->setIcon(style()->standardIcon(QStyle::SP_DialogResetButton));
    m_brightnessReset->setToolTip(LoadQString(71003));
    m_porog = Slider(this, "indicatorLower", Qt::Vertical, 0, 10000, std::clamp(m_nMagnitPorog, 0, 10000), 10, 10, 1000);
    m_level = Slider(this, "indicatorFull", Qt::Vertical, 0, 10000, std::clamp(m_nMagnitLevel, 0, 10000), 10, 10, 1000);
    m_porogLabel = new QLabel(LoadQString(71004), this);
    m_levelLabel = new QLabel(LoadQString(71005), this);
    // The indicator sliders serve the profile view only. For the other kinds they are hidden but
    // still laid out.
    const bool indicators = m_nOwnerKind == 1;
    for (QWidget* w : std::initializer_list<QWidget*>{m_porog, m_level, m_porogLabel, m_levelLabel})
        w->setVisible(indicators);
    m_log = new QCheckBox(LoadQString(71006), this);
    m_log->setObjectName(QStringLiteral("log"));
    // The box starts from the flag in the profile header; without a profile there is no flag to
    // hold the choice, so it is disabled.
    if (m_pProfile)
        m_log->setChecked((m_pProfile->m_header.dwFlags & F4F_LOG_LEVELS) != 0);
    else
        m_log->setEnabled(false);
    m_log->setVisible(m_nOwnerKind == 1);
    m_open = ButtonColorLevelsDlg(this, "open", QStringLiteral("&Open"));
    m_open->setIcon(style()->standardIcon(QStyle::SP_DialogOpenButton));
    m_save = ButtonColorLevelsDlg(this, "save", QStringLiteral("&Save"));
    m_save->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
    m_grey = ButtonColorLevelsDlg(this, "grey", LoadQString(71007));
    m_apply = ButtonColorLevelsDlg(this, "apply", LoadQString(62604));
    m_ok = ButtonColorLevelsDlg(this, "ok", QStringLiteral("OK"));
    m_ok->setDefault(true);
    m_cancel = ButtonColorLevelsDlg(this, "cancel", QStringLiteral("Cancel"));

    // The filter reacts to mouse releases, so dragging does not apply each position on the way.
    for (QSlider* s : {m_contrast, m_brightness, m_porog, m_level})
        s->installEventFilter(this);
    // A level typed into a box shows at once in the envelope.
    for (QSpinBox* s : {m_black, m_white, m_dead})
        connect(s, &QSpinBox::editingFinished, this, [this] { update(); });
    connect(m_log, &QCheckBox::clicked, this, &CColorLevelsDlg::OnLogToggle);
    connect(m_open, &QPushButton::clicked, this, &CColorLevelsDlg::OnOpen);
    connect(m_save, &QPushButton::clicked, this, &CColorLevelsDlg::OnSave);
    connect(m_grey, &QPushButton::clicked, this, &CColorLevelsDlg::OnGrey);
    connect(m_apply, &QPushButton::clicked, this, &CColorLevelsDlg::OnApply);
    connect(m_contrastReset, &QPushButton::clicked, this, &CColorLevelsDlg::OnContrastReset);
    connect(m_brightnessReset, &QPushButton::clicked, this, &CColorLevelsDlg::OnBrightnessReset);
    connect(m_ok, &QPushButton::clicked, this, &CColorLevelsDlg::accept);
    connect(m_cancel, &QPushButton::clicked, this, &CColorLevelsDlg::reject);

    UpdateKeyColors();
    m_strSetName = FileNamePart(m_holder.colorTable);
    setMinimumSize(347, 360);
    resize(560, 560);
    // Qt delays the resize event of a hidden window until it is shown, so the first layout is made
    // here by hand.
    Relayout();
    show();
}

// Places the controls by hand from the window size, as there is no Qt layout. It needs the widgets
// from Create.
void CColorLevelsDlg::Relayout() {
    const int W = width(), H = height();
    m_rcEnvelope = QRect(kEnvLeft, kEnvTop, W - 18, H - 200);
    // The cached image has the old size, so it is dropped and the next paint rebuilds it.
    m_envelope = QImage();
    m_whiteLabel->setGeometry(10, 8, 40, 24);
    m_white->setGeometry(50, 8, 70, 24);
    m_blackLabel->setGeometry(130, 8, 40, 24);
    m_black->setGeometry(170, 8, 70, 24);
    m_log->setGeometry(250, 8, 60, 24);
    m_deadLabel->setGeometry(10, 40, 170, 24);
    m_dead->setGeometry(180, 40, 100, 24);
    // Contrast and brightness share the width left of the indicators. At W = 560, right is 480 and
    // half is 235: the contrast slider spans 10 to 165, its value starts at 169 and its reset
    // button ends at 239, before the brightness slider starts at 245.
    const int right = std::max(W - 80, 300);
    const int half = (right - 10) / 2;
    m_contrast->setGeometry(10, 74, half - 80, 24);
    m_contrastText->setGeometry(10 + half - 76, 74, 42, 24);
    m_contrastReset->setGeometry(10 + half - 32, 74, 26, 24);
    m_brightness->setGeometry(10 + half, 74, half - 80, 24);
    m_brightnessText->setGeometry(10 + 2 * half - 76, 74, 42, 24);
    m_brightnessReset->setGeometry(10 + 2 * half - 32, 74, 26, 24);
    m_porogLabel->setGeometry(W - 66, 4, 16, 16);
    m_porog->setGeometry(W - 70, 20, 22, 84);
    m_levelLabel->setGeometry(W - 34, 4, 16, 16);
    m_level->setGeometry(W - 38, 20, 22, 84);
    // The key row and the strip sit at the left of the bottom; the buttons
    // beside them and under them.
    const int keyRow = KeyRowTop();
    m_open->setGeometry(280, keyRow, 60, 24);
    m_save->setGeometry(345, keyRow, 60, 24);
    m_grey->setGeometry(410, keyRow, 80, 24);
    const int bottom = H - 34;
    m_apply->setGeometry(W - 300, bottom, 100, 26);
    m_ok->setGeometry(W - 195, bottom, 90, 26);
    m_cancel->setGeometry(W - 100, bottom, 90, 26);
}

void CColorLevelsDlg::resizeEvent(QResizeEvent* e) {
    QDialog::resizeEvent(e);
    // A resize may arrive before Create has made the widgets that Relayout moves; m_black tells
    // whether they exist. A minimised window keeps its layout and its cached envelope.
    if (m_black && !isMinimized()) {
        Relayout();
        update();
    }
}

// Gives the limits that the envelope, the level lines and the clicks all relate to, so that they
// agree. The profile is read live and wins over the copies in the holder.
void CColorLevelsDlg::DisplayRange(double* lo, double* hi) const {
    if (m_pProfile) {
        *lo = m_pProfile->m_fDisplayMin;
        *hi = m_pProfile->m_fDisplayMax;
    } else {
        *lo = m_holder.minimum;
        *hi = m_holder.maximum;
    }
}

// Pixels per amplitude unit, chosen so that the larger limit just reaches the edge from the zero
// line in the middle. An envelope 540 wide with limits -20000 and 27000 gives 270 / 27000 = 0.01.
// The 0.1 avoids a division by zero when both limits are 0.
double CColorLevelsDlg::Scale() const {
    double lo, hi;
    DisplayRange(&lo, &hi);
    const double m = std::max(std::fabs(hi), std::fabs(lo));
    return (m_rcEnvelope.width() / 2.0) / (m > 0 ? m : 0.1);
}

// Finds the smallest and the largest displayed value of each sample over all traces and draws them
// as one horizontal line per sample. It reads the whole profile, hence the wait cursor and the
// cache. Without a profile the result is a plain background.
void CColorLevelsDlg::BuildEnvelope() {
    const int w = m_rcEnvelope.width(), h = m_rcEnvelope.height();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    m_envelope = QImage(w, h, QImage::Format_RGB32);
    m_envelope.fill(palette().color(QPalette::Button));
    CF4Profile* p = m_pProfile;
    if (p && m_nOwnerKind >= 1 && m_nOwnerKind <= 3) {
        const int traces = p->m_header.nTraces, samples = std::min(int(p->m_header.nSamples), kMaxRows);
        // Starting with the low bound above the high one marks a row as empty; with no traces the
        // rows stay that way and the drawing loop skips them.
        std::vector<double> lo(size_t(std::max(samples, 1)), 1000), hi(size_t(std::max(samples, 1)), -1000);
        double dlo, dhi;
        DisplayRange(&dlo, &dhi);
        const double M = std::max({std::fabs(dhi), std::fabs(dlo), 0.1});
        const bool log = m_log->isChecked();
        // The logarithmic scale fits five decades into half the width. With w = 540, s is 54: a
        // value of M gives 5 * 54 = 270, the edge, and M / 100 gives 3 * 54 = 162.
        const double s = log ? (w / 2.0) * 0.2 : (w / 2.0) / M;
        // Turns an amplitude into a signed pixel offset from the zero line. In logarithmic mode
        // the sign is taken apart first, as the logarithm needs a positive argument, and values
        // below M / 100000 fall on zero. NaN counts as zero.
        auto map = [&](double v) -> double {
            if (std::isnan(v))
                return 0;
            if (!log)
                return v * s;
            if (v > 0)
                return std::max(0.0, std::log10(v / M) + 5) * s;
            if (v < 0)
                return -std::max(0.0, std::log10(-v / M) + 5) * s;
            return 0;
        };
        for (int j = 0; j < traces; ++j)
            for (int i = 0; i < samples; ++i) {
                const double v = map(p->GetDisplayValue(j, i));
                lo[size_t(i)] = std::min(lo[size_t(i)], v);
                hi[size_t(i)] = std::max(hi[size_t(i)], v);
            }
        QPainter g(&m_envelope);
        g.setPen(QPen(Qt::black, 1));
        // Spreads the samples over the height, with a single sample in row 0 to avoid dividing by
        // zero. At h = 360, 181 samples lie 2 rows apart, while more samples than rows share rows
        // and their lines merge.
        const double r = samples > 1 ? double(h) / (samples - 1) : 0;
        for (int i = 0; i < samples; ++i) {
            if (lo[size_t(i)] > hi[size_t(i)])
                continue;
            const int y = int(i * r);
            g.drawLine(QPointF(lo[size_t(i)] + w / 2.0, y), QPointF(hi[size_t(i)] + w / 2.0, y));
        }
    }
    QApplication::restoreOverrideCursor();
}

// Draws from back to front: envelope, dead zone hatch, level lines, zero line, then the keys and
// the palette strip. The values come straight from the boxes, so the picture shows levels that
// have not been applied yet.
void CColorLevelsDlg::paintEvent(QPaintEvent*) {
    if (m_rcEnvelope.width() < 0 || m_rcEnvelope.height() < 0 || !m_black)
        return;
    const int dead = m_nOwnerKind == 3 ? 0 : m_dead->value();
    const int black = m_black->value(), white = m_white->value();
    const double S = Scale();
    double dlo, dhi;
    DisplayRange(&dlo, &dhi);
    if (m_envelope.isNull())
        BuildEnvelope();
    // The hatch goes into a copy; drawn into the cache, it would remain there after the dead zone
    // had changed.
    QImage frame = m_envelope.copy();
    const int c = m_rcEnvelope.width() / 2; // zero line, in the envelope's own x
    if (dead != 0 && !frame.isNull()) {
        // Half the width of the zone in pixels, the same on both sides of zero: a dead zone of
        // 1000 at 0.01 pixels a unit covers 10 columns either way. The ends are clamped to the
        // image, because the row is written directly.
        const int hw = int(dead * S);
        const int x0 = std::max(0, c - hw), x1 = std::min(frame.width() - 1, c + hw);
        for (int y = 0; y < frame.height(); ++y) {
            auto* row = reinterpret_cast<QRgb*>(frame.scanLine(y));
            // The pattern repeats every 8 pixels, and the high bit of a byte is the leftmost one.
            // A stroke turns yellow but keeps one bit of the green beneath: over black it becomes
            // 0xD0, over a light grey such as 0xF0 it becomes 0xF0, so the envelope still shows
            // through.
            for (int x = x0; x <= x1; ++x)
                if (!((kHatch[y & 7] >> (7 - (x & 7))) & 1))
                    row[x] = (row[x] & qRgb(0, 0xA0, 0)) | qRgb(0xD0, 0xD0, 0);
        }
    }
    QPainter p(this);
    p.drawImage(m_rcEnvelope.topLeft(), frame);
    const int top = m_rcEnvelope.top(), bottom = m_rcEnvelope.top() + m_rcEnvelope.height();
    const int zx = ZeroX();
    if (black != 0) {
        p.setPen(QColor(0, 0xF0, 0));
        // Levels are thousandths of the limit on their side. With a scale of 0.01, black 300 of a
        // maximum of 27000 lies 81 pixels right of zero, and white 300 of a minimum of -20000 lies
        // 60 pixels left of it.
        const int x = zx + int(black * dhi * S * 0.001);
        p.drawLine(x, top, x, bottom);
    }
    if (white != 0) {
        p.setPen(QColor(0xD0, 0, 0));
        const int x = zx + int(white * dlo * S * 0.001);
        p.drawLine(x, top, x, bottom);
    }
    p.setPen(QColor(0, 0, 0xD0));
    p.drawLine(zx, top, zx, bottom);
    const int keyRow = KeyRowTop();
    // The 15-pixel step, the left edge of 10 and the height of 20 are repeated in mousePressEvent,
    // and the two must stay in step.
    for (int k = 0; k < kColorSetKeys; ++k)
        p.fillRect(QRect(10 + 15 * k, keyRow, 15, 20), KeyColor(m_keys.key[k]));
    for (int i = 0; i < 256; ++i)
        p.fillRect(QRect(10 + i, keyRow + 22, 1, 20), EntryColor(m_holder.palette[i]));
}

// A click sets a value in a box: left sets white, right sets black, and Shift with either sets the
// dead zone for kinds 1 and 2. A left click on a key edits its colour, and that test comes first,
// so it wins even with Shift held. The owner sees none of this until the next apply.
void CColorLevelsDlg::mousePressEvent(QMouseEvent* e) {
    const QPoint pt = e->position().toPoint();
    const int keyRow = KeyRowTop();
    const bool shiftDead = (e->modifiers() & Qt::ShiftModifier) && (m_nOwnerKind == 1 || m_nOwnerKind == 2);
    double dlo, dhi;
    DisplayRange(&dlo, &dhi);
    // The distance from the zero line in amplitude units, without its side, so a click left or
    // right of zero works the same. At a scale of 0.01, 81 pixels make 8100.
    const double A = std::abs(pt.x() - ZeroX()) / Scale();
    if (e->button() == Qt::LeftButton) {
        if (pt.x() >= 10 && pt.x() < 10 + 17 * 15 && pt.y() >= keyRow && pt.y() < keyRow + 20) {
            if (colorsets::EditKey(this, m_holder, (pt.x() - 10) / 15))
                UpdateKeyColors();
        } else if (shiftDead) {
            m_dead->setValue(int(A));
        } else if (dlo != 0) {
            // Without a minimum there is no amplitude to relate the click to.
            m_white->setValue(int(std::min(std::fabs(dlo), A) / std::fabs(dlo) * 1000));
        }
        update();
    } else if (e->button() == Qt::RightButton) {
        // For black the amplitude becomes thousandths of the maximum: 8100 of 27000 gives 300. The
        // minimum in the formula caps the result at 1000, and a click on the zero line gives 0,
        // which the box raises to 1. A maximum of 0 would mean dividing by zero, so such a click
        // sets nothing.
        if (shiftDead)
            m_dead->setValue(int(A));
        else if (dhi != 0)
            m_black->setValue(int(std::min(std::fabs(dhi), A) / std::fabs(dhi) * 1000));
        update();
    }
    QDialog::mousePressEvent(e);
}

bool CColorLevelsDlg::eventFilter(QObject* o, QEvent* e) {
    // The sliders act when the mouse lets them go, after the slider moved.
    if (e->type() == QEvent::MouseButtonRelease) {
        // The filter runs before the slider handles the release, so a direct call could read the
        // position before its last change. The zero timer waits for it.
        if (o == m_contrast)
            QTimer::singleShot(0, this, &CColorLevelsDlg::OnContrastReleased);
        else if (o == m_brightness)
            QTimer::singleShot(0, this, &CColorLevelsDlg::OnBrightnessReleased);
        else if (o == m_porog)
            QTimer::singleShot(0, this, [this] { OnIndicatorReleased(true); });
        else if (o == m_level)
            QTimer::singleShot(0, this, [this] { OnIndicatorReleased(false); });
    }
    return QDialog::eventFilter(o, e);
}

// Sends levels and palette to whichever owner is set. The boxes are read into the fields first,
// then the levels go out, and the palette follows with the same levels copied into the holder.
void CColorLevelsDlg::OnApply() {
    if (m_pLevelsOwner && (m_nOwnerKind == 2 || m_nOwnerKind == 3)) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        m_nWhite = m_white->value();
        m_nBlack = m_black->value();
        // The block has no dead zone: its box is hidden.
        m_nDeadZone = m_nOwnerKind == 3 ? 0 : m_dead->value();
        m_pLevelsOwner->ApplyLevels(m_nWhite, m_nBlack, m_nDeadZone);
        // The holder has to carry the new levels before PaletteToOwner passes it on; otherwise the
        // palette would arrive with those of the last apply.
        m_holder.black = m_nBlack;
        m_holder.white = m_nWhite;
        PaletteToOwner();
        QApplication::restoreOverrideCursor();
        return;
    }
    // The view is held by a guarded pointer and may be gone by now; there is nothing to apply to
    // then.
    if (!m_pOwner || m_nOwnerKind != 1)
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    CDelvora32View& v = *m_pOwner;
    // The undo snapshot comes before the logarithmic flag changes, so that
    // undo restores the flag too.
    v.TakePendingUndo(CDelvora32View::kUndoLevels);
    if (m_pProfile) {
        auto& flags = m_pProfile->m_header.dwFlags;
        // Only the logarithmic bit changes and the other flags are kept. The tick box reaches the
        // profile here; until then it affects the envelope alone.
        flags = m_log->isChecked() ? flags | F4F_LOG_LEVELS : flags & ~uint32_t(F4F_LOG_LEVELS);
    }
    v.m_bShowProfile = true;
    m_nWhite = m_white->value();
    m_nBlack = m_black->value();
    m_nDeadZone = m_dead->value();
    v.ApplyLevels(m_nWhite, m_nBlack, m_nDeadZone);
    m_holder.black = m_nBlack;
    m_holder.white = m_nWhite;
    v.ApplyPalette(m_holder);
    QApplication::restoreOverrideCursor();
}

void CColorLevelsDlg::accept() {
    OnApply();
    QDialog::accept();
}

// The two scales give different line lengths, so the cached envelope cannot be reused. The flag in
// the profile waits for OnApply.
void CColorLevelsDlg::OnLogToggle() {
    m_envelope = QImage();
    update();
}

// Turns the slider back into a level, the reverse of Create: contrast 700 sets both boxes to 300.
// Full contrast gives 0, which the boxes raise to 1. Separate black and white values are lost, and
// the result is applied at once.
void CColorLevelsDlg::OnContrastReleased() {
    const int level = 1000 - m_contrast->value();
    m_black->setValue(level);
    m_white->setValue(level);
    update();
    OnApply();
    m_contrastText->setText(QString::number(m_contrast->value()));
}

// Sends only the palette, so levels typed but not applied stay in their boxes. For kinds 2 and 3
// the brightness goes along as an argument; for kind 1 ApplyPalette does not take it, and the
// field is set before the call. At most one of the two owner calls has an effect for a given kind.
void CColorLevelsDlg::OnBrightnessReleased() {
    m_nBrightness = m_brightness->value();
    if (m_pOwner && m_nOwnerKind == 1)
        m_pOwner->ApplyPalette(m_holder);
    PaletteToOwner();
    m_brightnessText->setText(QString::number(m_brightness->value()));
}

// The flag tells which slider was let go: true for m_porog, false for m_level. The field is stored
// before the palette is sent to the view.
void CColorLevelsDlg::OnIndicatorReleased(bool lower) {
    if (lower)
        m_nMagnitPorog = m_porog->value();
    else
        m_nMagnitLevel = m_level->value();
    if (m_pOwner && m_nOwnerKind == 1) {
        m_nBrightness = m_brightness->value();
        m_pOwner->ApplyPalette(m_holder);
    }
}

// Moving the slider from code causes no mouse release, so the boxes, the apply and the text are
// handled here. The three numbers belong together: 1000 - 300 = 700.
void CColorLevelsDlg::OnContrastReset() {
    m_black->setValue(300);
    m_white->setValue(300);
    m_contrast->setValue(700);
    update();
    OnApply();
    m_contrastText->setText(QString::number(m_contrast->value()));
}

void CColorLevelsDlg::OnBrightnessReset() {
    m_nBrightness = 0;
    m_brightness->setValue(0);
    // Setting the slider from code runs no release handler, so the view is told here, after the
    // field is back at 0.
    if (m_pOwner && m_nOwnerKind == 1)
        m_pOwner->RefreshBrightness();
    m_brightnessText->setText(QString::number(m_brightness->value()));
}

// The grey palette must be loaded before OnContrastReset, because that ends in OnApply and sends
// the holder out. Unlike the grey button of CColorDlg, this one therefore reaches the owner at
// once.
void CColorLevelsDlg::OnGrey() {
    m_holder.LoadGrey();
    UpdateKeyColors();
    m_black->setValue(300);
    m_white->setValue(300);
    OnContrastReset();
    update();
}

// The folder is remembered in the settings only after a set has been read, so a cancelled or
// failed open keeps the old one. The new colours show in this window and go to the owner with the
// next apply.
void CColorLevelsDlg::OnOpen() {
    const std::string folder = GetProfileString(kSection, kFolderKey, "");
    const std::string path = colorsets::Open(m_holder, m_strSetName, folder);
    if (path.empty())
        return;
    WriteProfileString(kSection, kFolderKey, ChosenFolder(path));
    m_strSetName = FileNamePart(path);
    UpdateKeyColors();
    update();
}

// Shares the remembered folder with OnOpen, so saving in a new place also moves the starting
// folder of the next open. The colours saved are those in the window, applied or not.
void CColorLevelsDlg::OnSave() {
    const std::string folder = GetProfileString(kSection, kFolderKey, "");
    const std::string path = colorsets::Save(m_holder, m_strSetName, folder);
    if (path.empty())
        return;
    WriteProfileString(kSection, kFolderKey, ChosenFolder(path));
    m_strSetName = FileNamePart(path);
}

} // namespace dlv
