/*
 * Builds the wavelet settings window and runs its two commands on the profile held by the parent
 * view's document. The constructor restores family, orders and levels from the application
 * settings, fills the controls from them and only then connects signals, so loading triggers no
 * handlers. Mode, check boxes and balance reach the members as the user changes them, whereas
 * order and levels stay in their spin boxes until Apply reads them. Both commands take an undo
 * copy first, change the profile in place, then refresh the view through AfterChange.
 */
#include "WaveletsDlg.h"

#include "Delvora32Doc.h"
#include "Delvora32View.h"
#include "F4Profile.h"
#include "MessageSink.h"
#include "SeException.h"
#include "Settings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

namespace dlv {

// The window deletes itself on close, so it has to be created with new, and closing it runs the
// destructor that notifies the view.
CWaveletsDlg::CWaveletsDlg(CDelvora32View* view) : QDialog(view), m_pParentView(view) {
    setObjectName(QStringLiteral("waveletsDialog"));
    setWindowTitle(QStringLiteral("Wavelets testing"));
    setWindowFlag(Qt::Tool);
    setAttribute(Qt::WA_DeleteOnClose);
    auto* g = new QGridLayout(this);
    m_pType = new QComboBox(this);
    m_pType->setObjectName(QStringLiteral("type"));
    // The item index is cast to wavelets::Family, selects the slot in m_nOrder and is saved as
    // WaveletName, so reordering the items would change what stored settings mean.
    m_pType->addItems({QStringLiteral("Haars"), QStringLiteral("Daubechies"), QStringLiteral("Symlets"),
                       QStringLiteral("Coiflets")});
    m_pOrder = new QSpinBox(this);
    m_pOrder->setObjectName(QStringLiteral("order"));
    m_pLevels = new QSpinBox(this);
    m_pLevels->setObjectName(QStringLiteral("levels"));
    m_pLevels->setRange(1, 9);
    m_pDecomposition = new QRadioButton(QStringLiteral("Decomposition"), this);
    m_pDecomposition->setObjectName(QStringLiteral("decomposition"));
    m_pReconstruction = new QRadioButton(QStringLiteral("Reconstruction"), this);
    m_pReconstruction->setObjectName(QStringLiteral("reconstruction"));
    auto* rec = new QGroupBox(QStringLiteral("Rec. options"), this);
    auto* rl = new QVBoxLayout(rec);
    m_pApprox = new QCheckBox(QStringLiteral("Approximation"), rec);
    m_pApprox->setObjectName(QStringLiteral("approximation"));
    m_pDetailBox = new QCheckBox(QStringLiteral("Detail"), rec);
    m_pDetailBox->setObjectName(QStringLiteral("detail"));
    m_pBalance = new QSlider(Qt::Horizontal, rec);
    m_pBalance->setObjectName(QStringLiteral("balance"));
    m_pBalance->setRange(-100, 100);
    rl->addWidget(m_pApprox);
    rl->addWidget(m_pDetailBox);
    rl->addWidget(m_pBalance);
    auto* apply = new QPushButton(QStringLiteral("Applay"), this);
    apply->setObjectName(QStringLiteral("applay"));
    auto* deconv = new QPushButton(QStringLiteral("Deconvolution"), this);
    deconv->setObjectName(QStringLiteral("deconvolution"));
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    close->setObjectName(QStringLiteral("close"));
    g->addWidget(new QLabel(QStringLiteral("Type"), this), 0, 0);
    g->addWidget(m_pType, 0, 1);
    g->addWidget(new QLabel(QStringLiteral("Order"), this), 1, 0);
    g->addWidget(m_pOrder, 1, 1);
    g->addWidget(new QLabel(QStringLiteral("Levels"), this), 2, 0);
    g->addWidget(m_pLevels, 2, 1);
    g->addWidget(m_pDecomposition, 3, 0);
    g->addWidget(m_pReconstruction, 3, 1);
    g->addWidget(rec, 4, 0, 1, 2);
    g->addWidget(apply, 5, 0);
    g->addWidget(deconv, 5, 1);
    g->addWidget(close, 6, 1);

    // The clamp protects the m_nOrder indexing: a stored 7 becomes 3, Coiflets. The orders are
    // read as stored, and each is limited to its family's range only when that family is selected.
    m_nFamily = std::clamp(GetProfileInt("Wavelets", "WaveletName", 0), 0, 3);
    m_nOrder[0] = GetProfileInt("Wavelets", "HaarDefNumber", 1);
    m_nOrder[1] = GetProfileInt("Wavelets", "DaubechieDefNumber", 8);
    m_nOrder[2] = GetProfileInt("Wavelets", "SymletDefNumber", 6);
    m_nOrder[3] = GetProfileInt("Wavelets", "CoifletDefNumber", 3);
    m_nLevels = std::clamp(GetProfileInt("Wavelets", "WavletLevel", 1), 1, 9);
    m_pLevels->setValue(m_nLevels);
    m_pDecomposition->setChecked(m_bDecompose);
    m_pReconstruction->setChecked(!m_bDecompose);
    m_pApprox->setChecked(m_bApproximation);
    m_pDetailBox->setChecked(m_bDetail);
    // The slider opens where the balance stands.
    m_pBalance->setValue(int(m_fBalance * 100));
    m_pType->setCurrentIndex(m_nFamily);
    // Called by hand because no signal is connected yet; it gives the order box its range and
    // first value.
    OnTypeChanged(m_nFamily);
    connect(m_pType, &QComboBox::currentIndexChanged, this, [this](int i) { OnTypeChanged(i); });
    // One connection serves both radio buttons: they share a parent and exclude each other, so
    // checking Reconstruction unchecks this one and delivers false.
    connect(m_pDecomposition, &QRadioButton::toggled, this, [this](bool on) { m_bDecompose = on; });
    connect(m_pApprox, &QCheckBox::toggled, this, [this](bool on) { m_bApproximation = on; });
    connect(m_pDetailBox, &QCheckBox::toggled, this, [this](bool on) { m_bDetail = on; });
    // A drag takes effect only on release, for example 37 gives 0.37; the valueChanged handler
    // covers keyboard and click steps, when the slider is not held down.
    connect(m_pBalance, &QSlider::sliderReleased, this, [this] { m_fBalance = m_pBalance->value() * 0.01f; });
    connect(m_pBalance, &QSlider::valueChanged, this, [this](int v) {
        if (!m_pBalance->isSliderDown())
            m_fBalance = v * 0.01f;
    });
    connect(apply, &QPushButton::clicked, this, [this] { GuardCommand([this] { OnApplay(); }); });
    connect(deconv, &QPushButton::clicked, this, [this] { GuardCommand([this] { OnDeconvolution(); }); });
    connect(close, &QPushButton::clicked, this, [this] { this->close(); });
}

// The QPointer is already null when the dialog dies as a child of a view being destroyed, so only
// a living view is told.
CWaveletsDlg::~CWaveletsDlg() {
    if (m_pParentView)
        m_pParentView->WaveletsClosed();
}

void CWaveletsDlg::OnTypeChanged(int index) {
    // m_nFamily still names the family being left, so its edited order is kept: Daubechies set to
    // 10 is stored in slot 1 before Symlets loads slot 2. On the constructor's call the fresh spin
    // box holds 0, and the order from the settings stays.
    m_nOrder[m_nFamily] = m_pOrder->value() ? m_pOrder->value() : m_nOrder[m_nFamily];
    m_nFamily = std::clamp(index, 0, 3);
    int lo, hi;
    wavelets::OrderRange(wavelets::Family(m_nFamily), &lo, &hi);
    m_nOrder[m_nFamily] = std::clamp(m_nOrder[m_nFamily], lo, hi);
    m_pOrder->blockSignals(true);
    // The range goes first, since setValue would clip the new order to the previous family's
    // limits.
    m_pOrder->setRange(lo, hi);
    m_pOrder->setValue(m_nOrder[m_nFamily]);
    m_pOrder->blockSignals(false);
}

// Callers must have checked m_pParentView. The range and image size are renewed before the repaint
// that update() schedules.
void CWaveletsDlg::AfterChange() {
    CF4Profile& p = m_pParentView->Doc()->m_profile;
    p.UpdateRange();
    m_pParentView->SetImageSizeAndScroll();
    m_pParentView->update();
}

void CWaveletsDlg::OnApplay() {
    // The settings are written before the parent check, so the choices persist even when there is
    // no view to work on.
    m_nOrder[m_nFamily] = m_pOrder->value();
    m_nLevels = m_pLevels->value();
    WriteProfileInt("Wavelets", "WaveletName", m_nFamily);
    WriteProfileInt("Wavelets", "HaarDefNumber", m_nOrder[0]);
    WriteProfileInt("Wavelets", "DaubechieDefNumber", m_nOrder[1]);
    WriteProfileInt("Wavelets", "SymletDefNumber", m_nOrder[2]);
    WriteProfileInt("Wavelets", "CoifletDefNumber", m_nOrder[3]);
    WriteProfileInt("Wavelets", "WavletLevel", m_nLevels);
    if (!m_pParentView) {
        ShowMessage("Illegal parent window!");
        return;
    }
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    CDelvora32Doc* doc = m_pParentView->Doc();
    // Transform overwrites the profile, so nothing runs unless the undo copy was made.
    if (doc->SaveUndo(0)) {
        wavelets::Options o;
        o.family = wavelets::Family(m_nFamily);
        o.order = m_nOrder[m_nFamily];
        o.levels = m_nLevels;
        o.approximation = m_bApproximation;
        o.detail = m_bDetail;
        o.balance = m_fBalance;
        std::string msg;
        const int r = wavelets::Transform(&doc->m_profile, m_bDecompose, o, &msg);
        if (!msg.empty())
            ShowMessage(msg);
        // Transform can hand back a different level count in o; on success the spin box shows it,
        // while the setting saved above keeps the number asked for.
        if (r == 0 && o.levels != m_nLevels) {
            m_nLevels = o.levels;
            m_pLevels->setValue(m_nLevels);
        }
        AfterChange();
    }
    QGuiApplication::restoreOverrideCursor();
}

// Uses none of the dialog's settings: the kernel is fixed, a single 1 at index 4, the middle of
// nine values. A false result is reported as lack of memory, and the view is refreshed either way.
void CWaveletsDlg::OnDeconvolution() {
    if (!m_pParentView) {
        ShowMessage("Illegal parent window!");
        return;
    }
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    CDelvora32Doc* doc = m_pParentView->Doc();
    if (doc->SaveUndo(0)) {
        const float kernel[9] = {0, 0, 0, 0, 1, 0, 0, 0, 0};
        if (!wavelets::DeconvolveImage(doc->m_profile, kernel, 10.0f))
            ShowMessage("Insuffisient memory!");
        AfterChange();
    }
    QGuiApplication::restoreOverrideCursor();
}

} // namespace dlv
