/*
 * Asks for one or two text values, with the public strings as input and output. The caller sets
 * caption, labels and values, exec copies them into the widgets, and accept copies the widget
 * texts back before it closes the dialog. Cancel leaves the strings as the caller set them.
 */
#include "InputParametr.h"

#include "QtStringTable.h"
#include "Settings.h"

#include <algorithm>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace dlv {

CInputParametr::CInputParametr(QWidget* parent) : QDialog(parent) {
    setObjectName("dialog384");
    setWindowTitle(LoadQString(71254));
    m_pLabel1 = new QLabel(this);
    m_pLabel1->setObjectName("static1004");
    m_pValue1 = new QLineEdit(this);
    m_pValue1->setObjectName("edit1568");
    m_pLabel2 = new QLabel(this);
    m_pLabel2->setObjectName("static1003");
    m_pValue2 = new QLineEdit(this);
    m_pValue2->setObjectName("edit1569");
    auto* grid = new QGridLayout;
    grid->addWidget(m_pLabel1, 0, 0);
    grid->addWidget(m_pValue1, 0, 1);
    grid->addWidget(m_pLabel2, 1, 0);
    grid->addWidget(m_pValue2, 1, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // accept is virtual, so this connection ends in the override below, which copies the texts
    // back.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* top = new QVBoxLayout(this);
    top->addLayout(grid);
    top->addWidget(buttons);
}

int CInputParametr::exec() {
    setWindowTitle(m_strCaption);
    m_pLabel1->setText(m_strLabel1);
    m_pValue1->setText(m_strValue1);
    m_pLabel2->setText(m_strLabel2);
    m_pValue2->setText(m_strValue2);
    // The second row only when it has a label.
    m_pLabel2->setVisible(!m_strLabel2.isEmpty());
    // The label decides here too: a second value given without a label stays hidden, yet accept
    // still returns it unchanged.
    m_pValue2->setVisible(!m_strLabel2.isEmpty());
    return QDialog::exec();
}

void CInputParametr::accept() {
    m_strLabel1 = m_pLabel1->text();
    m_strValue1 = m_pValue1->text();
    m_strLabel2 = m_pLabel2->text();
    m_strValue2 = m_pValue2->text();
    QDialog::accept();
}

} // namespace dlv
