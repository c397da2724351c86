#pragma once
// The port chooser "Выберите порт": the link kind of the radar port and the
// way to the Ethernet options. The values are loaded from "Communication
// settings" when the dialog is made; only OK writes them back, so the next
// open of the port starts with the choice.
#include "PortChooser.h"

#include <QDialog>

class QComboBox;
class QPushButton;
class QRadioButton;

namespace dlv {

class CSetPortDlg : public QDialog {
    Q_OBJECT
public:
    explicit CSetPortDlg(QWidget *parent = nullptr);

    PortChoice m_choice; // the ten values, as the user sees them

    QRadioButton *Radio(int kind) const;
    QPushButton *EthernetButton() const { return m_pEthernet; }
    // The serial device of the COM kinds: a listed device or a typed path.
    QComboBox *DeviceBox() const { return m_pDevice; }
    // Shows the device of the chosen COM kind (disabled for the others).
    void ShowDevice();

    void accept() override;

private:
    void OnKind(int kind);
    void OnEthernetProperties();
    std::string ChosenDevice() const;

    QRadioButton *m_pRadio[6] = {};
    QPushButton *m_pEthernet = nullptr;
    QComboBox *m_pDevice = nullptr;
};

// The chooser the port shows after a failed open.
class CSetPortChooser : public IPortChooser {
public:
    explicit CSetPortChooser(QWidget *parent = nullptr) : m_pParent(parent) {}
    bool Choose(PortChoice &choice) override;

private:
    QWidget *m_pParent;
};

} // namespace dlv
