#pragma once
// CEthernetProp: "Настройка Ethernet соединения", the modal set-up of the
// network link to a radar. The caller sets the exchanged values, runs it and
// takes them back after OK; OK also writes "DlvOptions.ini" for the link
// library and keeps the adapter address in the settings.
#include "EthernetSetup.h"

#include <QDialog>

#include <functional>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace dlv {

class CEthernetProp : public QDialog {
    Q_OBJECT
public:
    explicit CEthernetProp(QWidget* parent = nullptr);
    ~CEthernetProp() override;

    // Exchanged with the caller.
    int m_radarPort = 6768;
    int m_programPort = 1457;
    uint32_t m_radarAddress = 0; // network byte order
    bool m_debugWindow = false;
    int m_blockSize = 1;
    bool m_radioModem = false;
    bool m_autoConfigure = false;
    int m_adapterIndex = 0;
    int m_adapterInterface = 0;

    // The controls from the exchanged values and the system's adapters.
    void OnInitDialog();
    void OnAdapterChosen(int line);
    // "Назначить адрес радара, соотв. адаптеру".
    void OnRadarForAdapter();
    // "Автонастройка адаптера" ticked or cleared.
    void OnAutoConfigure(bool on);
    void accept() override;
    // The folder "DlvOptions.ini" goes to (the user's, never the program folder).
    std::string m_optionsFolder;
    // Where the adapters come from (replaced by tests).
    std::function<std::vector<NetAdapter>()> listAdapters = &ListAdapters;
    std::function<bool()> canAdminister = &CanAdministerNetwork;

    QString AdapterAddressText() const;
    QString RadarAddressText() const;

private:
    QSpinBox* m_spinRadarPort;
    QSpinBox* m_spinProgramPort;
    QSpinBox* m_spinBlock;
    QLineEdit* m_radar;
    QLineEdit* m_adapterAddress;
    QLineEdit* m_adapterMask;
    QComboBox* m_adapters;
    QCheckBox* m_debug;
    QCheckBox* m_auto;
    QPushButton* m_modem;
    QLabel* m_autoNote;
    std::vector<NetAdapter> m_list;
    // The address this dialog added, to take it away again.
    int m_addedIndex = 0;
    uint32_t m_addedAddress = 0;
    bool m_settingUp = false;
};

} // namespace dlv
