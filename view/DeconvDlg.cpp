/*
 * Shows a modeless window for the deconvolution type, delay and length and passes them to the
 * view, which does the computing. The owner kind must be set before Create, which loads the view's
 * stored settings only for kind 1; OnApply writes them back and runs the operation. m_bApplied
 * ties OnApply to reject, which calls undo only if some run succeeded.
 */
#include "DeconvDlg.h"
#include "ToolDialogControls.h"

#include "Delvora32Doc.h"
#include "Delvora32View.h"
#include "F4Profile.h"
#include "QtStringTable.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace dlv {

namespace {

// The edit's text as a signed integer; false (value untouched) otherwise.
bool ReadInt(const QLineEdit* e, int* value) {
    // Empty text, "3.5" or a number too large for an int fails the conversion, so the caller keeps
    // its former value.
    bool ok = false;
    const int v = e->text().trimmed().toInt(&ok);
    if (ok)
        *value = v;
    return ok;
}

} // namespace

CDeconvDlg::CDeconvDlg(CDelvora32View* owner) : QDialog(owner), m_pOwner(owner) {
    setWindowFlag(Qt::Tool);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(LoadQString(71070));
}

CDeconvDlg::~CDeconvDlg() {
    // The guarded pointer is null once the view is destroyed, so the flag is cleared only in a
    // living view.
    if (m_pOwner && m_nOwnerKind == 1)
        m_pOwner->m_bDeconvDlg = false;
}

void CDeconvDlg::Create() {
    if (m_nOwnerKind == 1 && m_pOwner) {
        m_nType = m_pOwner->m_nDeconvMode;
        m_nDelay = m_pOwner->m_nDeconvLag;
        m_nLength = m_pOwner->m_nDeconvLength;
    }
    auto* group = new QGroupBox(LoadQString(71071), this);
    m_predictive = new QRadioButton(LoadQString(71072), group);
    m_predictive->setObjectName(QStringLiteral("predictive"));
    m_peak = new QRadioButton(LoadQString(71073), group);
    m_peak->setObjectName(QStringLiteral("peak"));
    m_predictive->setChecked(m_nType == 1);
    m_peak->setChecked(m_nType == 0);
    auto* gl = new QVBoxLayout(group);
    gl->addWidget(m_predictive);
    gl->addWidget(m_peak);
    m_delay = new QLineEdit(QString::number(m_nDelay), this);
    m_delay->setObjectName(QStringLiteral("delay"));
    m_length = new QLineEdit(QString::number(m_nLength), this);
    m_length->setObjectName(QStringLiteral("length"));
    auto* ok = tooldlg::Button(this, "ok", QStringLiteral("OK"));
    ok->setDefault(true);
    auto* apply = tooldlg::Button(this, "apply", LoadQString(62604));
    auto* cancel = tooldlg::Button(this, "cancel", QStringLiteral("Cancel"));
    cancel->hide();
    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(LoadQString(71074), this), 0, 0);
    grid->addWidget(m_delay, 0, 1);
    grid->addWidget(new QLabel(LoadQString(71075), this), 1, 0);
    grid->addWidget(m_length, 1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(ok);
    buttons->addWidget(apply);
    buttons->addWidget(cancel);
    auto* outer = new QVBoxLayout(this);
    outer->addWidget(group);
    outer->addLayout(grid);
    outer->addLayout(buttons);
    // OK keeps what was applied: the window just goes.
    connect(ok, &QPushButton::clicked, this, [this] { QDialog::accept(); });
    connect(apply, &QPushButton::clicked, this, &CDeconvDlg::OnApply);
    connect(cancel, &QPushButton::clicked, this, &CDeconvDlg::reject);
    show();
}

void CDeconvDlg::OnApply() {
    if (m_predictive->isChecked())
        m_nType = 1;
    else if (m_peak->isChecked())
        m_nType = 0;
    ReadInt(m_delay, &m_nDelay);
    ReadInt(m_length, &m_nLength);
    if (m_nOwnerKind == 1 && m_pOwner) {
        // Stored before the run, so the next window starts from these values even if the run
        // fails.
        m_pOwner->m_nDeconvMode = m_nType;
        m_pOwner->m_nDeconvLag = m_nDelay;
        m_pOwner->m_nDeconvLength = m_nLength;
        // The call stands left of || so that it runs on each apply; with the operands swapped, a
        // first success would block every later run. A later failure leaves the flag on.
        m_bApplied = m_pOwner->ApplyDeconvolution(m_nLength, m_nDelay, m_nType) || m_bApplied;
    }
}

// Escape and the window's close box arrive here through QDialog too, so they undo like the hidden
// Cancel button, while OK goes to accept.
void CDeconvDlg::reject() {
    // Only a change this window made is undone; with nothing applied an
    // undo would take back some earlier, unrelated edit.
    if (m_nOwnerKind == 1 && m_pOwner && m_bApplied)
        m_pOwner->Doc()->OnEditUndo();
    QDialog::reject();
}

} // namespace dlv
