#include "CSetPortDlg.h"

#include "EthernetPortChooser.h"
#include "Settings.h"

#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QVBoxLayout>

namespace dlv {

namespace {
struct KindRow {
    int id;
    const char *text;
    bool ethernetOptions;
};
// By link kind 0..5.
const KindRow kKinds[6] = {
    {1000, "Ethernet-DLL", true}, {1001, "COM1", false}, {1003, "COM2", false},
    {1004, "Ethernet", true},     {1005, "COM3", true},  {1006, "FTD2XX", true},
};
} // namespace

CSetPortDlg::CSetPortDlg(QWidget *parent) : QDialog(parent), m_choice(LoadPortChoice()) {
    setWindowTitle(QString::fromUtf8("Выберите порт"));
    auto *group = new QGroupBox(QString::fromUtf8("Порт подключения георадара"), this);
    group->setObjectName("1002");
    auto *radios = new QVBoxLayout(group);
    for (int k = 0; k < 6; ++k) {
        m_pRadio[k] = new QRadioButton(kKinds[k].text, group);
        m_pRadio[k]->setObjectName(QString::number(kKinds[k].id));
        radios->addWidget(m_pRadio[k]);
        connect(m_pRadio[k], &QRadioButton::clicked, this, [this, k] { OnKind(k); });
    }
    m_pEthernet = new QPushButton(this);
    m_pEthernet->setObjectName("1248");
    m_pEthernet->setToolTip("EthernetProperties");
    m_pEthernet->setIcon(style()->standardIcon(QStyle::SP_DriveNetIcon));
    m_pEthernet->setEnabled(false);
    connect(m_pEthernet, &QPushButton::clicked, this, &CSetPortDlg::OnEthernetProperties);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &CSetPortDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CSetPortDlg::reject);
    auto *top = new QHBoxLayout;
    top->addWidget(group);
    top->addWidget(m_pEthernet, 0, Qt::AlignTop);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(buttons);

    // A kind outside 0..5 checks nothing.
    if (m_choice.kind >= 0 && m_choice.kind < 6) {
        m_pRadio[m_choice.kind]->setChecked(true);
        if (kKinds[m_choice.kind].ethernetOptions)
            m_pEthernet->setEnabled(true);
    }
}

QRadioButton *CSetPortDlg::Radio(int kind) const { return kind >= 0 && kind < 6 ? m_pRadio[kind] : nullptr; }

void CSetPortDlg::OnKind(int kind) {
    m_choice.kind = kind;
    m_pEthernet->setEnabled(kKinds[kind].ethernetOptions);
}

void CSetPortDlg::OnEthernetProperties() {
    // The options dialog works on a copy; the values live in this dialog until OK.
    PortChoice c = m_choice;
    c.kind = 3;
    CEthernetPortChooser chooser(this);
    if (!chooser.Choose(c))
        return;
    c.kind = m_choice.kind;
    m_choice = c;
}

void CSetPortDlg::accept() {
    SavePortChoice(m_choice);
    QDialog::accept();
}

bool CSetPortChooser::Choose(PortChoice &choice) {
    CSetPortDlg d(m_pParent);
    d.m_choice = choice;
    if (choice.kind >= 0 && choice.kind < 6)
        d.Radio(choice.kind)->setChecked(true);
    if (d.exec() != QDialog::Accepted)
        return false;
    choice = d.m_choice;
    return true;
}

} // namespace dlv
