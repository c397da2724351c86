/*
 * Runs the profile view's small modal dialogs and a frameless tape-measure window. In the modal
 * ones the caller fills the members, exec() copies them into the controls, and accept() or the
 * live handlers bring values back, so the members must be set before exec(). Handlers that keep
 * linked fields in step change members while the dialog is still open, so the caller should use
 * them only when exec() reports acceptance. SetSpin() lets code update a spin without setting
 * those handlers off.
 */
#include "ViewDialogs.h"

#include "F4Profile.h"
#include "MessageSink.h"
#include "QtStringTable.h"
#include "Settings.h"
#include "StringTable.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

namespace dlv {

namespace {

QSpinBox* Spin(QWidget* parent, int lo, int hi) {
    auto* s = new QSpinBox(parent);
    s->setRange(lo, hi);
    // Rules run on steps and on leaving the edit, not on every keystroke.
    s->setKeyboardTracking(false);
    // A typed value beyond the range comes back as the nearest end.
    s->setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
    return s;
}

// What the spin's edit holds, clamped into the spin's range.
int ReadSpin(QSpinBox* s) {
    // cleanText() leaves out the prefix, so a scale shown as "1:500" reads as 500. Text that is no
    // number falls back to the spin's own value. With a range of 3 to 3000, a typed 9000 gives
    // 3000.
    bool ok = false;
    const int v = s->cleanText().toInt(&ok);
    return std::clamp(ok ? v : s->value(), s->minimum(), s->maximum());
}

void SetSpin(QSpinBox* s, int value, int lo, int hi) {
    // Both calls below can emit valueChanged, which would run a linked handler in the middle of
    // another one's update.
    const QSignalBlocker b(s);
    // The range goes first because setValue() clamps to the range in force: with 0 to 10 still
    // set, a new value of 50 would be stored as 10.
    s->setRange(lo, hi);
    s->setValue(value);
}

QDialogButtonBox* OkCancel(QDialog* d) {
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, d);
    // accept() is virtual, so a dialog's own override runs here and copies the controls into the
    // members before the base class closes it. Cancel goes to reject() and skips that copy.
    QObject::connect(box, &QDialogButtonBox::accepted, d, &QDialog::accept);
    QObject::connect(box, &QDialogButtonBox::rejected, d, &QDialog::reject);
    return box;
}

} // namespace

// ---- visible section ----

CSelectWinDlg::CSelectWinDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(LoadQString(54200));
    auto* form = new QFormLayout(this);
    m_pText = new QLabel(this);
    form->addRow(m_pText);
    m_pFirst = Spin(this, 0, 0);
    m_pLast = Spin(this, 0, 0);
    m_pSize = Spin(this, 0, 0);
    form->addRow(LoadQString(54201), m_pFirst);
    form->addRow(LoadQString(54202), m_pLast);
    form->addRow(LoadQString(54203), m_pSize);
    form->addRow(OkCancel(this));
    connect(m_pFirst, &QSpinBox::valueChanged, this, &CSelectWinDlg::OnFirstChanged);
    connect(m_pLast, &QSpinBox::valueChanged, this, &CSelectWinDlg::OnLastChanged);
    connect(m_pSize, &QSpinBox::valueChanged, this, &CSelectWinDlg::OnSizeChanged);
}

int CSelectWinDlg::exec() {
    OnInitDialog();
    return QDialog::exec();
}

// Forces the caller's values into 0 <= first <= last <= total before they reach the spins. With a
// total of 500, first 700 and last 900, first becomes 499 and last 500, so the size is 1. A total
// of 0 takes first to -1 and then back to 0.
void CSelectWinDlg::OnInitDialog() {
    m_pText->setText(m_strText);
    m_nSize = m_nLast - m_nFirst;
    m_nTotal = std::max(m_nTotal, 0);
    if (m_nFirst >= m_nTotal)
        m_nFirst = m_nTotal - 1;
    m_nFirst = std::max(m_nFirst, 0);
    m_nLast = std::min(m_nLast, m_nTotal);
    m_nLast = std::max(m_nLast, m_nFirst);
    SetSpin(m_pFirst, m_nFirst, 0, m_nTotal);
    SetSpin(m_pLast, m_nLast, 0, m_nTotal);
    m_nSize = m_nLast - m_nFirst;
    SetSpin(m_pSize, m_nSize, 0, std::min(m_nTotal - m_nFirst, kMaxSize));
}

// Moving the start keeps the size and lets the end follow, as far as the total allows. With a
// total of 1000, a size of 300 and kMaxSize no smaller, a start of 900 cuts the size to 100 and
// puts the end at 1000.
void CSelectWinDlg::OnFirstChanged(int v) {
    m_nFirst = v;
    m_nSize = m_pSize->value();
    SetSpin(m_pSize, m_nSize, 0, std::min(m_nTotal - m_nFirst, kMaxSize));
    // Read back because SetSpin() may have cut the size to the new maximum.
    m_nSize = m_pSize->value();
    m_nLast = m_nFirst + m_nSize;
    if (m_nLast > m_nTotal) {
        m_nLast = m_nTotal;
        m_nSize = m_nTotal - m_nFirst;
        SetSpin(m_pSize, m_nSize, 0, std::min(m_nTotal - m_nFirst, kMaxSize));
    }
    SetSpin(m_pLast, m_nLast, 0, m_nTotal);
}

// Moving the end keeps the start, unless the size would turn negative or pass kMaxSize; then the
// start moves too. With the start at 250, an end of 100 pulls the start to 100 and makes the size
// 0.
void CSelectWinDlg::OnLastChanged(int v) {
    m_nLast = v;
    m_nFirst = m_pFirst->value();
    m_nSize = m_nLast - m_nFirst;
    if (m_nSize < 0) {
        m_nFirst = m_nLast;
        m_nSize = 0;
        SetSpin(m_pFirst, m_nFirst, 0, m_nTotal);
    }
    if (m_nSize > kMaxSize) {
        m_nSize = kMaxSize;
        m_nFirst = m_nLast - kMaxSize;
        SetSpin(m_pFirst, m_nFirst, 0, m_nTotal);
    }
    SetSpin(m_pSize, m_nSize, 0, std::min(m_nTotal - m_nFirst, kMaxSize));
}

// The other handlers hold the size spin's maximum at or below total minus start, so the sum here
// stays within the total.
void CSelectWinDlg::OnSizeChanged(int v) {
    m_nSize = v;
    m_nFirst = m_pFirst->value();
    m_nLast = m_nFirst + m_nSize;
    SetSpin(m_pLast, m_nLast, 0, m_nTotal);
}

void CSelectWinDlg::accept() {
    // Reads the edits' text instead of value(), because with keyboard tracking off a number still
    // being typed may not be committed yet.
    m_nLast = ReadSpin(m_pLast);
    m_nFirst = ReadSpin(m_pFirst);
    m_nSize = ReadSpin(m_pSize);
    QDialog::accept();
}

// ---- image size ----

CBitmapSizeDlg::CBitmapSizeDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(LoadQString(54204));
    auto* grid = new QGridLayout(this);
    m_pSizeMode = new QRadioButton(LoadQString(54207), this);
    m_pScaleModeBtn = new QRadioButton(LoadQString(54208), this);
    m_pWidth = Spin(this, 3, 200000);
    m_pHeight = Spin(this, 3, 3000);
    m_pThird = Spin(this, 3, 32000);
    m_pHorScale = Spin(this, 1, 100000);
    m_pVertScale = Spin(this, 1, 10000);
    m_pThirdScale = Spin(this, 1, 10000);
    m_pHorStep = Spin(this, 0, 200000);
    m_pVertStep = Spin(this, 0, 10000);
    m_pInterval = Spin(this, 1, 50);
    m_pAmplitude = Spin(this, 1, 50);
    m_pFill = new QCheckBox(LoadQString(54213), this);
    for (QSpinBox* s : {m_pHorScale, m_pVertScale, m_pThirdScale})
        s->setPrefix(QStringLiteral("1:"));
    // Held arrows speed up on every spin but the graph amplitude, which stays at one step.
    for (QSpinBox* s : {m_pWidth, m_pHeight, m_pThird, m_pHorScale, m_pVertScale, m_pThirdScale, m_pHorStep,
                        m_pVertStep, m_pInterval})
        s->setAccelerated(true);
    grid->addWidget(m_pSizeMode, 0, 1);
    grid->addWidget(m_pScaleModeBtn, 0, 2);
    grid->addWidget(new QLabel(LoadQString(54209), this), 0, 3);
    grid->addWidget(new QLabel(LoadQString(54205), this), 1, 0);
    grid->addWidget(m_pWidth, 1, 1);
    grid->addWidget(m_pHorScale, 1, 2);
    grid->addWidget(m_pHorStep, 1, 3);
    grid->addWidget(new QLabel(LoadQString(54206), this), 2, 0);
    grid->addWidget(m_pHeight, 2, 1);
    grid->addWidget(m_pVertScale, 2, 2);
    grid->addWidget(m_pVertStep, 2, 3);
    grid->addWidget(m_pThird, 3, 1);
    grid->addWidget(m_pThirdScale, 3, 2);
    grid->addWidget(new QLabel(LoadQString(54210), this), 4, 0);
    grid->addWidget(m_pInterval, 4, 1);
    grid->addWidget(new QLabel(LoadQString(54211) + LoadQString(54212), this), 5, 0);
    grid->addWidget(m_pAmplitude, 5, 1);
    grid->addWidget(m_pFill, 6, 1);
    grid->addWidget(OkCancel(this), 7, 0, 1, 4);
    // setChecked() doesn't emit clicked, so OnInitDialog() can preset a button without running
    // these; it calls UpdateModeControls() itself.
    connect(m_pSizeMode, &QRadioButton::clicked, this, [this] {
        m_bScaleMode = false;
        UpdateModeControls();
    });
    connect(m_pScaleModeBtn, &QRadioButton::clicked, this, [this] {
        m_bScaleMode = true;
        UpdateModeControls();
    });
    for (QSpinBox* s : {m_pHorScale, m_pVertScale})
        connect(s, &QSpinBox::valueChanged, this, [this] { UpdateModeControls(); });
}

int CBitmapSizeDlg::exec() {
    OnInitDialog();
    return QDialog::exec();
}

void CBitmapSizeDlg::OnInitDialog() {
    SetSpin(m_pWidth, m_nWidth, 3, 200000);
    SetSpin(m_pHeight, m_nHeight, 3, 3000);
    SetSpin(m_pHorStep, m_nHorStep, 0, 200000);
    SetSpin(m_pVertStep, m_nVertStep, 0, 10000);
    SetSpin(m_pInterval, m_nGraphInterval, 1, 50);
    SetSpin(m_pAmplitude, m_nGraphAmplitude, 1, 50);
    m_pFill->setChecked(m_bFill);
    // An m_nThird of 0 means there is no third size: its spins stay hidden and accept() leaves the
    // member at 0.
    m_pThird->setVisible(m_nThird != 0);
    m_pThirdScale->setVisible(m_nThird != 0);
    if (m_nThird)
        SetSpin(m_pThird, m_nThird, 3, 32000);
    if (m_bScaleForbidden) {
        m_bScaleMode = false;
        m_pScaleModeBtn->setEnabled(false);
    }
    (m_bScaleMode ? m_pScaleModeBtn : m_pSizeMode)->setChecked(true);
    // The scale spins need their values before UpdateModeControls(), which in scale mode computes
    // the size from them.
    SetSpin(m_pHorScale, m_nHorScale, 1, 100000);
    SetSpin(m_pVertScale, m_nVertScale, 1, 10000);
    if (m_nThird)
        SetSpin(m_pThirdScale, m_nThirdScale, 1, 10000);
    UpdateModeControls();
}

// Opens one group of spins for editing and disables the other. In size mode it stops there, so
// typed sizes stay; in scale mode it recomputes width and height and shows them in the disabled
// spins.
void CBitmapSizeDlg::UpdateModeControls() {
    for (QSpinBox* s : {m_pWidth, m_pHeight, m_pThird})
        s->setEnabled(!m_bScaleMode);
    for (QSpinBox* s : {m_pHorScale, m_pVertScale, m_pThirdScale})
        s->setEnabled(m_bScaleMode);
    if (!m_bScaleMode)
        return;
    // False means a side hit its limit and its scale was worked out again, so the scale spins must
    // show the new numbers. SetSpin() blocks the signal that would lead back into this method.
    if (!UpdateScaledSize()) {
        SetSpin(m_pHorScale, m_nHorScale, 1, 100000);
        SetSpin(m_pVertScale, m_nVertScale, 1, 10000);
    }
    SetSpin(m_pWidth, m_nWidth, 3, 200000);
    SetSpin(m_pHeight, m_nHeight, 3, 3000);
    if (m_nThird)
        SetSpin(m_pThird, m_nThird, 3, 32000);
}

// Each side is screen pixels times extent, divided by scale times screen size. With 1000 pixels,
// an extent of 50000, a scale of 100 and a screen size of 250, that is 50000000 / 25000 = 2000.
// Returns false when a side had to be cut to its spin's maximum.
bool CBitmapSizeDlg::UpdateScaledSize() {
    if (!m_bScaleMode)
        return true;
    bool ok = true;
    // 64 bits, because pixels times extent can pass the range of a 32-bit int.
    const int64_t py = m_nScreenPixelsY, px = m_nScreenPixelsX;
    const int64_t sy = std::max(m_nScreenSizeY, 1), sx = std::max(m_nScreenSizeX, 1);
    m_nVertScale = m_pVertScale->value();
    int64_t h = py * m_nVertExtent / (int64_t(std::max(m_nVertScale, 1)) * sy);
    m_nHorScale = m_pHorScale->value();
    int64_t w = px * m_nHorExtent / (int64_t(std::max(m_nHorScale, 1)) * sx);
    const int64_t maxW = m_pWidth->maximum(), maxH = m_pHeight->maximum();
    // At the limit the scale is worked back from the largest width. With 2000 pixels, an extent of
    // 30000000, a screen size of 500 and a scale of 100 the width would be 1200000; it is cut to
    // 200000 and the scale becomes 600.
    if (w > maxW) {
        w = maxW;
        m_nHorScale = int(px * m_nHorExtent / (maxW * sx));
        ok = false;
    }
    if (h > maxH) {
        h = maxH;
        m_nVertScale = int(py * m_nVertExtent / (maxH * sy));
        ok = false;
    }
    m_nWidth = int(w);
    m_nHeight = int(h);
    return ok;
}

void CBitmapSizeDlg::accept() {
    const auto read = ReadSpin;
    m_nWidth = read(m_pWidth);
    m_nHeight = read(m_pHeight);
    // Reading the hidden spin would turn 0 into at least 3, and the dialog would then have a third
    // size.
    if (m_nThird)
        m_nThird = read(m_pThird);
    m_nHorScale = read(m_pHorScale);
    m_nVertScale = read(m_pVertScale);
    if (m_nThird)
        m_nThirdScale = read(m_pThirdScale);
    m_nHorStep = read(m_pHorStep);
    m_nVertStep = read(m_pVertStep);
    m_nGraphInterval = read(m_pInterval);
    m_nGraphAmplitude = read(m_pAmplitude);
    m_bFill = m_pFill->isChecked();
    QDialog::accept();
}

// ---- page setup ----

PrintLayout PrintLayout::Load() {
    // Missing keys give zero margins, table and scale on, and no flip. Margins aren't
    // range-checked here: a stored 250 shows as 200 in the page dialog, whose spins end there, and
    // OK then keeps 200.
    PrintLayout s;
    s.marginTop = GetProfileInt("SectView", "MarginTop", 0);
    s.marginBottom = GetProfileInt("SectView", "MarginBottom", 0);
    s.marginLeft = GetProfileInt("SectView", "MarginLeft", 0);
    s.marginRight = GetProfileInt("SectView", "MarginRight", 0);
    s.printTable = GetProfileInt("SectView", "PrintTabel", 1) != 0;
    s.printScale = GetProfileInt("SectView", "PrintScale", 1) != 0;
    s.flipImage = GetProfileInt("SectView", "PrintFlipDIB", 0) != 0;
    return s;
}

void PrintLayout::Save() const {
    // The key strings have to match those in Load() letter by letter, PrintTabel included, or the
    // setting falls back to its default on the next load.
    WriteProfileInt("SectView", "MarginTop", marginTop);
    WriteProfileInt("SectView", "MarginBottom", marginBottom);
    WriteProfileInt("SectView", "MarginLeft", marginLeft);
    WriteProfileInt("SectView", "MarginRight", marginRight);
    WriteProfileInt("SectView", "PrintTabel", printTable);
    WriteProfileInt("SectView", "PrintScale", printScale);
    WriteProfileInt("SectView", "PrintFlipDIB", flipImage);
}

CPageSetupDlg::CPageSetupDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(LoadQString(54214));
    auto* v = new QVBoxLayout(this);
    auto* group = new QGroupBox(LoadQString(54215), this);
    auto* form = new QFormLayout(group);
    m_pTop = Spin(group, 0, 200);
    m_pBottom = Spin(group, 0, 200);
    m_pLeft = Spin(group, 0, 200);
    m_pRight = Spin(group, 0, 200);
    form->addRow(LoadQString(54216), m_pTop);
    form->addRow(LoadQString(54217), m_pBottom);
    form->addRow(LoadQString(54218), m_pLeft);
    form->addRow(LoadQString(54219), m_pRight);
    v->addWidget(group);
    m_pTable = new QCheckBox(LoadQString(54220), this);
    m_pScale = new QCheckBox(LoadQString(54221), this);
    m_pFlip = new QCheckBox(LoadQString(54222), this);
    for (QWidget* w : {static_cast<QWidget*>(m_pTable), static_cast<QWidget*>(m_pScale), static_cast<QWidget*>(m_pFlip)})
        v->addWidget(w);
    v->addWidget(OkCancel(this));
}

int CPageSetupDlg::exec() {
    // Works on m_settings alone; neither this method nor accept() writes to the stored profile.
    SetSpin(m_pTop, m_settings.marginTop, 0, 200);
    SetSpin(m_pBottom, m_settings.marginBottom, 0, 200);
    SetSpin(m_pLeft, m_settings.marginLeft, 0, 200);
    SetSpin(m_pRight, m_settings.marginRight, 0, 200);
    m_pTable->setChecked(m_settings.printTable);
    m_pScale->setChecked(m_settings.printScale);
    m_pFlip->setChecked(m_settings.flipImage);
    return QDialog::exec();
}

void CPageSetupDlg::accept() {
    m_settings.marginTop = ReadSpin(m_pTop);
    m_settings.marginBottom = ReadSpin(m_pBottom);
    m_settings.marginLeft = ReadSpin(m_pLeft);
    m_settings.marginRight = ReadSpin(m_pRight);
    m_settings.printTable = m_pTable->isChecked();
    m_settings.printScale = m_pScale->isChecked();
    m_settings.flipImage = m_pFlip->isChecked();
    QDialog::accept();
}

// ---- tape measure ----

CRuletkaDlg::CRuletkaDlg(QWidget* owner)
    : QDialog(owner, Qt::Tool | Qt::FramelessWindowHint), m_pOwner(owner) {
    // The window appears without being activated, and the edits below refuse focus, so showing it
    // leaves the keyboard with the window that had it.
    setAttribute(Qt::WA_ShowWithoutActivating);
    auto* form = new QFormLayout(this);
    m_pDepth = new QLineEdit(this);
    m_pDistance = new QLineEdit(this);
    for (QLineEdit* e : {m_pDepth, m_pDistance}) {
        e->setReadOnly(true);
        e->setFocusPolicy(Qt::NoFocus);
    }
    form->addRow(LoadQString(54223), m_pDepth);
    form->addRow(LoadQString(54224), m_pDistance);
    move(0, 2000);
}

void CRuletkaDlg::ShowMeasure(double x0, double d0, double x1, double d1) {
    // Used as a printf format, so the string must hold exactly one conversion, for a double. The
    // differences keep their sign: from 500 to 200 passes -3.
    const std::string f = LoadString(54225);
    m_pDistance->setText(QString::asprintf(f.c_str(), (x1 - x0) * 0.01));
    m_pDepth->setText(QString::asprintf(f.c_str(), (d1 - d0) * 0.01));
}

void CRuletkaDlg::showEvent(QShowEvent* e) {
    // 240 pixels left of the owner's right edge, at its top.
    if (QWidget* o = m_pOwner ? m_pOwner->window() : nullptr) {
        const QRect r = o->frameGeometry();
        // QRect::right() is the last pixel inside, hence the + 1. A frame at 100 that is 800 wide
        // has right() 899, so the window goes to 660.
        move(r.right() + 1 - 240, r.top());
    }
    QDialog::showEvent(e);
}

void CRuletkaDlg::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape) {
        hide(); // the next measurement shows it again
        return;
    }
    QDialog::keyPressEvent(e);
}

// ---- length correction ----

CLengthCorrectionDlg::CLengthCorrectionDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(LoadQString(54226));
    auto* grid = new QGridLayout(this);
    m_pStepNow = new QLineEdit(this);
    m_pStepNew = new QLineEdit(this);
    m_pLengthNowEdit = new QLineEdit(this);
    m_pLengthNewEdit = new QLineEdit(this);
    m_pStepNow->setReadOnly(true);
    m_pLengthNowEdit->setReadOnly(true);
    m_pMove = new QCheckBox(LoadQString(54231), this);
    grid->addWidget(new QLabel(LoadQString(54227), this), 0, 1);
    grid->addWidget(new QLabel(LoadQString(54228), this), 0, 2);
    grid->addWidget(new QLabel(LoadQString(54229), this), 1, 0);
    grid->addWidget(m_pLengthNowEdit, 1, 1);
    grid->addWidget(m_pLengthNewEdit, 1, 2);
    grid->addWidget(new QLabel(LoadQString(54230), this), 2, 0);
    grid->addWidget(m_pStepNow, 2, 1);
    grid->addWidget(m_pStepNew, 2, 2);
    grid->addWidget(m_pMove, 3, 0, 1, 3);
    grid->addWidget(OkCancel(this), 4, 0, 1, 3);
    connect(m_pLengthNewEdit, &QLineEdit::textChanged, this, &CLengthCorrectionDlg::OnLengthChanged);
    connect(m_pStepNew, &QLineEdit::textChanged, this, &CLengthCorrectionDlg::OnStepChanged);
}

int CLengthCorrectionDlg::exec() {
    OnInitDialog();
    return QDialog::exec();
}

void CLengthCorrectionDlg::OnInitDialog() {
    m_pMove->setChecked(m_bMovePositions);
    if (!m_pProfile)
        return;
    m_nStepNow = m_pProfile->m_header.nStepX;
    // A length given by the caller is kept. At 0 it comes from NormalizePositions(), and if that
    // gives 0 too, from the trace count: 1001 traces at a step of 50 have 1000 gaps, so 50000,
    // shown as 50.000000.
    if (m_nLengthNow == 0) {
        m_nLengthNow = m_pProfile->NormalizePositions(true);
        if (m_nLengthNow == 0)
            m_nLengthNow = (m_pProfile->m_header.nTraces - 1) * m_nStepNow;
    }
    m_nStepNew = m_nStepNow;
    m_nLengthNew = m_nLengthNow;
    // The dialog's own writes are not edits of the operator.
    const QSignalBlocker a(m_pStepNew), b(m_pLengthNewEdit);
    m_pStepNow->setText(QString::number(m_nStepNow));
    m_pStepNew->setText(QString::number(m_nStepNew));
    m_pLengthNowEdit->setText(QString::asprintf("%f", m_nLengthNow * 0.001));
    m_pLengthNewEdit->setText(QString::asprintf("%f", m_nLengthNow * 0.001));
}

// Turns a typed length into a step. With 1001 traces, 60.5 gives a length of 60500 and a step of
// 60500 / 1000 = 60; the step loses its fraction while the length keeps what was typed.
void CLengthCorrectionDlg::OnLengthChanged(const QString& text) {
    if (text.isEmpty())
        return;
    // When a handler's setText() changes the other edit, that edit's textChanged runs at once,
    // finds the guard set, clears it and returns, so the new value isn't converted back.
    if (m_nEditGuard) {
        m_nEditGuard = 0;
        return;
    }
    m_nEditGuard = 1;
    bool ok = false;
    const double L = text.toDouble(&ok);
    const int traces = m_pProfile ? m_pProfile->m_header.nTraces : 2;
    if (ok && L > 0) {
        m_nLengthNew = int(L * 1000);
        m_nStepNew = int(L * 1000 / std::max(traces - 1, 1));
        m_pStepNew->setText(QString::number(m_nStepNew));
    } else {
        m_pLengthNewEdit->setText(QStringLiteral("0"));
    }
}

void CLengthCorrectionDlg::OnStepChanged(const QString& text) {
    bool ok = false;
    // Fails on empty text, a fraction or a minus sign; such input leaves step and length as they
    // were.
    const unsigned v = text.toUInt(&ok);
    if (!ok)
        return;
    if (m_nEditGuard) {
        m_nEditGuard = 0;
        return;
    }
    m_nEditGuard = 2;
    const int traces = m_pProfile ? m_pProfile->m_header.nTraces : 2;
    m_nStepNew = int(v);
    // There is one gap fewer than traces: a step of 60 over 1001 traces gives 60000, shown as
    // 60.000000. Without a profile, 2 traces stand for a single gap.
    m_nLengthNew = int(v) * (traces - 1);
    m_pLengthNewEdit->setText(QString::asprintf("%f", m_nLengthNew * 0.001));
}

void CLengthCorrectionDlg::accept() {
    // The edit handlers have already put step and length into the members, so only the check box
    // is left to read.
    m_bMovePositions = m_pMove->isChecked();
    QDialog::accept();
}

// ---- trace-step table ----

CStepSizes::CStepSizes(QWidget* parent) : QDialog(parent) {
    setWindowTitle(LoadQString(54232));
    auto* grid = new QGridLayout(this);
    m_pList = new QListWidget(this);
    m_pWidthSpin = Spin(this, 1, 100);
    // At least two rows, because OnApply() reads the bound at n - 2 for the last one.
    m_pRowsSpin = Spin(this, 2, 100);
    auto* apply = new QPushButton(LoadQString(54233), this);
    grid->addWidget(m_pList, 0, 0, 4, 1);
    grid->addWidget(new QLabel(LoadQString(54235), this), 0, 1);
    grid->addWidget(m_pWidthSpin, 0, 2);
    grid->addWidget(new QLabel(LoadQString(54236), this), 1, 1);
    grid->addWidget(m_pRowsSpin, 1, 2);
    grid->addWidget(apply, 2, 1, 1, 2);
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    grid->addWidget(box, 4, 0, 1, 3);
    connect(apply, &QPushButton::clicked, this, &CStepSizes::OnApply);
}

int CStepSizes::exec() {
    OnInitDialog();
    return QDialog::exec();
}

bool CStepSizes::OnInitDialog() {
    if (!m_pProfile) {
        ShowMessage(LoadString(54234));
        return false;
    }
    SetSpin(m_pWidthSpin, m_nStepWidth, 1, 100);
    SetSpin(m_pRowsSpin, m_nRows, 2, 100);
    OnApply();
    return true;
}

void CStepSizes::OnApply() {
    m_nStepWidth = m_pWidthSpin->value();
    m_nRows = m_pRowsSpin->value();
    // Cleared before the checks below, so a missing profile or a null table leaves an empty list
    // and no old rows.
    m_pList->clear();
    if (!m_pProfile)
        return;
    const int w = m_nStepWidth, n = m_nRows;
    const std::unique_ptr<int[]> table = m_pProfile->CalcStepHistogram(w, n);
    if (!table)
        return;
    const int* b = table.get();
    // One array holds the n bounds and, right after them, the n counts.
    const int* c = table.get() + n;
    for (int k = 0; k < n; ++k) {
        // Tested first, so that with two rows the second is the open-ended one. Five rows read
        // <b[0], =0, <b[2], <b[3] and >b[3]: row 1 counts zeros and shows no bound, and the last
        // row reuses the bound of the row before it.
        if (k == n - 1)
            m_pList->addItem(QString::asprintf(">%d\t%d", b[n - 2], c[k]));
        else if (k == 1)
            m_pList->addItem(QString::asprintf("=0\t%d", c[1]));
        else
            m_pList->addItem(QString::asprintf("<%d\t%d", b[k], c[k]));
    }
}

} // namespace dlv
