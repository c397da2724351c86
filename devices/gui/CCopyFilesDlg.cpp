/*
 * Displays the progress of a file copy and takes the operator's wish to cancel. It copies nothing
 * itself: the caller supplies the name, the block position and the texts through the setters, and
 * cancelling only raises a flag.
 */
#include "CCopyFilesDlg.h"

#include "StrFormat.h"
#include "StringTable.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

namespace dlv {

CCopyFilesDlg::CCopyFilesDlg() : QDialog(nullptr) {
    setWindowTitle(QString::fromStdString(LoadString(64995)));
    setModal(false);
    auto *v = new QVBoxLayout(this);
    m_pName = new QLabel(this);
    m_pName->setObjectName("1004");
    m_pProgress = new QProgressBar(this);
    m_pProgress->setObjectName("1069");
    m_pCopied = new QLabel(this);
    m_pCopied->setObjectName("1405");
    m_pRemaining = new QLabel(this);
    m_pRemaining->setObjectName("1410");
    for (QWidget *w : {static_cast<QWidget *>(m_pName), static_cast<QWidget *>(m_pProgress),
                       static_cast<QWidget *>(m_pCopied), static_cast<QWidget *>(m_pRemaining)})
        v->addWidget(w);
    auto *box = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
    v->addWidget(box);
    connect(box, &QDialogButtonBox::rejected, this, &CCopyFilesDlg::reject);
}

void CCopyFilesDlg::SetFileName(const QString &name) { m_pName->setText(name); }
// A count of 0 makes Qt show a busy bar instead of a percentage.
void CCopyFilesDlg::SetRange(int blocks) { m_pProgress->setRange(0, blocks); }
void CCopyFilesDlg::SetPos(int block) { m_pProgress->setValue(block); }
void CCopyFilesDlg::SetCopied(const QString &text) { m_pCopied->setText(text); }
void CCopyFilesDlg::SetRemaining(const QString &seconds) {
    m_pRemaining->setText(
        QString::fromStdString(StrFormat(LoadString(64996).c_str(), seconds.toStdString().c_str())));
}
// The base reject is deliberately not called, so the window stays open after Cancel, Escape or its
// close button, and the caller has to hide it.
void CCopyFilesDlg::reject() { m_bCancel = true; }

} // namespace dlv
