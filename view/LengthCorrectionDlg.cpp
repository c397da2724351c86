/*
 * Lets the operator correct a profile's length by typing either a new length or a new trace step,
 * each recomputing the other. exec() loads the starting values from the profile; after that the
 * two textChanged handlers update m_nLengthNew and m_nStepNew as the text is edited. Each handler
 * writes into the other's field, so they share m_nEditGuard to stop the echo. The caller sets
 * m_pProfile before exec() and reads the new values afterwards.
 */
#include "LengthCorrectionDlg.h"
#include "ViewDialogControls.h"

#include "F4Profile.h"
#include "MessageSink.h"
#include "QtStringTable.h"
#include "Settings.h"
#include "StringTable.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <algorithm>

namespace dlv {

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
    grid->addWidget(viewdlg::OkCancel(this), 4, 0, 1, 3);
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
    // A length that is already nonzero is kept. Otherwise the profile supplies it, and if that
    // gives 0 it is built from the step: 101 traces at step 125 give 100 * 125 = 12500.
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

void CLengthCorrectionDlg::OnLengthChanged(const QString& text) {
    if (text.isEmpty())
        return;
    // A set guard marks this change as the echo of a write made by a handler, so it is consumed
    // without recomputing.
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
        // With 101 traces, "12.5" gives length 12500 and step 12500 / 100 = 125. The step is
        // truncated, so step times intervals can fall short of the length; max() keeps a single
        // trace from dividing by zero.
        m_nStepNew = int(L * 1000 / std::max(traces - 1, 1));
        m_pStepNew->setText(QString::number(m_nStepNew));
    } else {
        m_pLengthNewEdit->setText(QStringLiteral("0"));
    }
}

void CLengthCorrectionDlg::OnStepChanged(const QString& text) {
    bool ok = false;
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
    m_nLengthNew = int(v) * (traces - 1);
    m_pLengthNewEdit->setText(QString::asprintf("%f", m_nLengthNew * 0.001));
}

// Only the check box is read here: the handlers change the new length and step during typing, so
// those members can differ even after a cancel.
void CLengthCorrectionDlg::accept() {
    m_bMovePositions = m_pMove->isChecked();
    QDialog::accept();
}

} // namespace dlv
