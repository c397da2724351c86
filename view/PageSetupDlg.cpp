/*
 * Lets the user edit a PrintLayout that the dialog holds by value. The controls are built once in
 * the constructor, exec() copies m_settings into them, and accept() copies them back, so
 * m_settings changes only on OK. Nothing here touches the stored settings: loading and saving
 * belong to PrintLayout.
 */
#include "PageSetupDlg.h"
#include "ViewDialogControls.h"

#include "F4Profile.h"
#include "MessageSink.h"
#include "QtStringTable.h"
#include "Settings.h"
#include "StringTable.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QVBoxLayout>
#include <algorithm>

namespace dlv {

CPageSetupDlg::CPageSetupDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(LoadQString(54214));
    auto* v = new QVBoxLayout(this);
    auto* group = new QGroupBox(LoadQString(54215), this);
    auto* form = new QFormLayout(group);
    m_pTop = viewdlg::Spin(group, 0, 200);
    m_pBottom = viewdlg::Spin(group, 0, 200);
    m_pLeft = viewdlg::Spin(group, 0, 200);
    m_pRight = viewdlg::Spin(group, 0, 200);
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
    v->addWidget(viewdlg::OkCancel(this));
}

// Refills the controls on each run, so input cancelled in an earlier run does not come back and
// m_settings may be set at any time before this call.
int CPageSetupDlg::exec() {
    viewdlg::SetSpin(m_pTop, m_settings.marginTop, 0, 200);
    viewdlg::SetSpin(m_pBottom, m_settings.marginBottom, 0, 200);
    viewdlg::SetSpin(m_pLeft, m_settings.marginLeft, 0, 200);
    viewdlg::SetSpin(m_pRight, m_settings.marginRight, 0, 200);
    m_pTable->setChecked(m_settings.printTable);
    m_pScale->setChecked(m_settings.printScale);
    m_pFlip->setChecked(m_settings.flipImage);
    return QDialog::exec();
}

// The fields are written before QDialog::accept() ends the modal loop, so they are current when
// exec() returns. Cancel goes through reject() and leaves m_settings as it was. headerHeight has
// no control and keeps its value.
void CPageSetupDlg::accept() {
    m_settings.marginTop = viewdlg::ReadSpin(m_pTop);
    m_settings.marginBottom = viewdlg::ReadSpin(m_pBottom);
    m_settings.marginLeft = viewdlg::ReadSpin(m_pLeft);
    m_settings.marginRight = viewdlg::ReadSpin(m_pRight);
    m_settings.printTable = m_pTable->isChecked();
    m_settings.printScale = m_pScale->isChecked();
    m_settings.flipImage = m_pFlip->isChecked();
    QDialog::accept();
}

} // namespace dlv
