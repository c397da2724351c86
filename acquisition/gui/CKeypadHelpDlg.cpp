/*
 * Shows one read-only hint per keypad key and changes it when a KeypadHintEvent arrives; event
 * looks the field up through Field and loads the string by its number.
 */
#include "CKeypadHelpDlg.h"

#include "StringTable.h"
#include "QtStringTable.h"

#include <QFormLayout>
#include <QLineEdit>

namespace dlv {

namespace {
constexpr int kFieldIds[5] = {1405, 1410, 1415, 1269, 1270};
} // namespace

CKeypadHelpDlg::CKeypadHelpDlg(QWidget *owner) : QDialog(owner) {
    setWindowTitle(LoadQString(195));
    setModal(false);
    setAttribute(Qt::WA_DeleteOnClose);
    auto *form = new QFormLayout(this);
    for (int i = 0; i < 5; ++i) {
        m_pFields[i] = new QLineEdit(this);
        m_pFields[i]->setObjectName(QString::number(kFieldIds[i]));
        m_pFields[i]->setReadOnly(true);
        m_pFields[i]->setFocusPolicy(Qt::NoFocus);
        // Labels run in step with kFieldIds: the third row has label 66724 and object name 1415.
        form->addRow(LoadQString(66722 + unsigned(i)), m_pFields[i]);
    }
}

QLineEdit *CKeypadHelpDlg::Field(int field) const { return field >= 1 && field <= 5 ? m_pFields[field - 1] : nullptr; }

bool CKeypadHelpDlg::event(QEvent *e) {
    if (e->type() != KeypadHintEvent::kType)
        return QDialog::event(e);
    // The type test above makes this cast valid. An unknown field number is ignored, yet the event
    // still counts as handled.
    const auto *h = static_cast<KeypadHintEvent *>(e);
    if (QLineEdit *f = Field(h->m_nField))
        f->setText(LoadQString(h->m_nStringId));
    return true;
}

} // namespace dlv
