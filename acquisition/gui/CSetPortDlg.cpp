/*
 * Edits a PortChoice: radio buttons pick the link kind, a box names the serial device and a button
 * opens the Ethernet options. The edits gather in m_choice, except the device text, which accept()
 * takes from the box before it saves. ShowDevice() has to run after m_choice.kind or
 * m_choice.device changes, as the box does not follow by itself. CSetPortChooser runs the same
 * dialog on a caller's choice and hands the result back on OK.
 */
#include "CSetPortDlg.h"

#include "EthernetPortChooser.h"
#include "MessageSink.h"
#include "QtStringTable.h"
#include "Settings.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QVBoxLayout>

namespace dlv {

namespace {
// The row index is the link kind, so the order of the table must stay. id becomes the radio
// button's object name, and ethernetOptions tells whether the options button is enabled for the
// kind.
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
    setWindowTitle(LoadQString(72170));
    auto *group = new QGroupBox(LoadQString(72171), this);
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
    m_pEthernet->setToolTip(LoadQString(72172));
    m_pEthernet->setAccessibleName(LoadQString(72173));
    m_pEthernet->setIcon(style()->standardIcon(QStyle::SP_DriveNetIcon));
    m_pEthernet->setEnabled(false);
    connect(m_pEthernet, &QPushButton::clicked, this, &CSetPortDlg::OnEthernetProperties);
    // The serial kinds name a device of this machine; a path may be typed in.
    m_pDevice = new QComboBox(this);
    m_pDevice->setObjectName("device");
    m_pDevice->setEditable(true);
    m_pDevice->setInsertPolicy(QComboBox::NoInsert);
    m_pDevice->setMinimumContentsLength(32);
    m_pDevice->setToolTip(LoadQString(72174));
    for (const SerialDevice &d : ListSerialDevices())
        m_pDevice->addItem(QString::fromStdString(d.name), QString::fromStdString(d.path));
    auto *deviceLabel = new QLabel(LoadQString(72175), this);
    deviceLabel->setBuddy(m_pDevice);
    auto *deviceRow = new QHBoxLayout;
    deviceRow->addWidget(deviceLabel);
    deviceRow->addWidget(m_pDevice, 1);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &CSetPortDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CSetPortDlg::reject);
    auto *top = new QHBoxLayout;
    top->addWidget(group);
    top->addWidget(m_pEthernet, 0, Qt::AlignTop);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(deviceRow);
    layout->addWidget(buttons);

    // A kind outside 0..5 checks nothing.
    if (m_choice.kind >= 0 && m_choice.kind < 6) {
        // setChecked() does not emit clicked, so OnKind() does not run here; the options button
        // and the device box are set separately.
        m_pRadio[m_choice.kind]->setChecked(true);
        if (kKinds[m_choice.kind].ethernetOptions)
            m_pEthernet->setEnabled(true);
    }
    ShowDevice();
}

void CSetPortDlg::ShowDevice() {
    const int com = ComNumberOfKind(m_choice.kind);
    m_pDevice->setEnabled(com != 0);
    if (!com)
        return;
    // An empty device falls back to the path for the COM number. A listed path selects its entry,
    // which shows the readable name; another path is put in as text.
    const QString path = QString::fromStdString(m_choice.device.empty() ? SerialDevicePath(com) : m_choice.device);
    const int at = m_pDevice->findData(path);
    if (at >= 0)
        m_pDevice->setCurrentIndex(at);
    else
        m_pDevice->setEditText(path);
}

std::string CSetPortDlg::ChosenDevice() const {
    const QString text = m_pDevice->currentText().trimmed();
    // A listed device by its readable name, else the typed path as it stands.
    const int at = m_pDevice->findText(text);
    if (at >= 0)
        return m_pDevice->itemData(at).toString().toStdString();
    return text.toStdString();
}

QRadioButton *CSetPortDlg::Radio(int kind) const { return kind >= 0 && kind < 6 ? m_pRadio[kind] : nullptr; }

void CSetPortDlg::OnKind(int kind) {
    // The device typed for one COM kind is not carried to another.
    if (const int com = ComNumberOfKind(m_choice.kind))
        if (ComNumberOfKind(kind) != com)
            m_choice.device.clear();
    // Set only after the comparison above, which needs the old kind. Going from COM1 to COM2 has
    // emptied the device, so ShowDevice() now shows the default path of COM2.
    m_choice.kind = kind;
    m_pEthernet->setEnabled(kKinds[kind].ethernetOptions);
    ShowDevice();
}

void CSetPortDlg::OnEthernetProperties() {
    // The options dialog works on a copy; the values live in this dialog until OK.
    PortChoice c = m_choice;
    // The options chooser gets kind 3 whichever radio button is checked. The real kind is put back
    // afterwards, so opening the options from kind 0 leaves kind 0 chosen.
    c.kind = 3;
    CEthernetPortChooser chooser(this);
    if (!chooser.Choose(c))
        return;
    c.kind = m_choice.kind;
    m_choice = c;
}

void CSetPortDlg::accept() {
    if (ComNumberOfKind(m_choice.kind)) {
        m_choice.device = ChosenDevice();
        // A serial kind without a device keeps the dialog open and saves nothing.
        if (m_choice.device.empty()) {
            ShowMessage(LoadString(72176), ErrorCaption(), MsgIcon::Error);
            return;
        }
    }
    SavePortChoice(m_choice);
    QDialog::accept();
}

bool CSetPortChooser::Choose(PortChoice &choice) {
    CSetPortDlg d(m_pParent);
    // Replaces the settings the constructor loaded, so the device box must be filled again below.
    // Cancel leaves the caller's choice unchanged; OK has also saved it, through accept().
    d.m_choice = choice;
    if (choice.kind >= 0 && choice.kind < 6)
        d.Radio(choice.kind)->setChecked(true);
    d.ShowDevice();
    if (d.exec() != QDialog::Accepted)
        return false;
    choice = d.m_choice;
    return true;
}

} // namespace dlv
