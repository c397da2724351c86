#pragma once
// "Параметры датчика перемещения": the displacement sensor of the survey
// (wheel, odometer, encoder, a pulse input of the control unit and others),
// its wheel diameter and pulses per revolution, the tape base and the
// counting direction. From it the operator searches a Bluetooth sensor
// through the control unit, checks for a USB odometer, picks a pulse input,
// and opens the device settings panel, whose answer can change the sensor.
// Callers copy the members in before exec() and out after Accepted.
#include "Rigpanel.h"

#include <QDialog>

#include <array>
#include <cstdint>
#include <vector>

class QButtonGroup;
class QCheckBox;
class QPushButton;
class QRadioButton;
class QLabel;
class QSpinBox;

namespace dlv {

class CRadarDev;
using rigpanel::DeviceMenuRecord;

// The active-sensor record exchanged with the device panel: physical input,
// input bit mask, validity (1 applies a sensor page), the panel's kind.
struct ActiveSensor {
    int c0 = 0, c1 = 0, c2 = 0, c3 = 0;
};

class CWheelPropertes : public QDialog {
    Q_OBJECT
public:
    explicit CWheelPropertes(QWidget *parent = nullptr);
    ~CWheelPropertes() override;

    int m_nWheelPulses = 32; // may come negative (reversed); the dialog shows the magnitude
    int m_nWheelDiameter = 215;
    int m_nSensorType = 0;   // 0..14
    CRadarDev *m_pRadar = nullptr; // borrowed; needed by the Bluetooth search
    int m_nTapeBase = 1000;
    bool m_bRevers = false;
    bool m_bPulseInputs = false;
    uint16_t m_nSensorInput = 0; // the bit by which the control unit selects the sensor
    uint16_t m_nInputMask = 0;   // available pulse inputs
    std::vector<DeviceMenuRecord> m_DeviceList;
    ActiveSensor m_ActiveSensor;
    bool m_bGpsOn = false;
    int m_nConfigMask = 2, m_nConfigChannel = 1, m_nConfigKind = 4;
    int m_nUnitType = 0;

    int exec() override;
    void done(int r) override;
    void accept() override;

    // The twelve records used when no device description is at hand.
    static int BuildDefaultDeviceList(std::vector<DeviceMenuRecord> &list);
    // The panel's save callback: reaches the open sensor dialog only.
    static void OnDeviceSaved(rigpanel::DeviceSaveParams params);
    // The panel language from the interface language: 1033 -> 2, 936 -> 3, else 1.
    static int PanelLanguage(int interfaceLanguage);
    void OnConfigurator();
    void OnConfig2();
    void PrepareActiveSensor();

    QRadioButton *Radio(int type) const;
    QSpinBox *m_pDiameter = nullptr, *m_pPulses = nullptr, *m_pTapeBase = nullptr;
    QLabel *m_pTapeLabel = nullptr;
    QCheckBox *m_pRevers = nullptr;
    QPushButton *m_pBtSearch = nullptr, *m_pConfigurator = nullptr, *m_pConfig2 = nullptr;

private:
    void OnInitDialog();
    void ApplyType(int type);
    void ApplyEnabling();
    void OnUsbOdometer();
    void OnBluetoothSearch();
    void OnPulseInput();
    // A saved page or the configuration dialog's answer: values of the record, kind k.
    void ApplyAnswer(int kind, int diameter, int pulses);
    void CheckRadio(int type);

    QButtonGroup *m_pTypes = nullptr;
    void *m_hPanelLib = nullptr;
    InitMenuDeviceFn m_pInit = nullptr;
    SetDeviceMenuDeviceFn m_pSet = nullptr;
    ShowMenuDeviceFn m_pShow = nullptr;
    DeInitMenuDeviceFn m_pDeInit = nullptr;
};

// The sensor settings a caller keeps, for opening the dialog in one call.
struct WheelSettings {
    int pulses = 32;
    int diameter = 215;
    int sensorType = 0;
    int tapeBase = 1000;
    bool reversed = false;
    CRadarDev *radar = nullptr;
};

// Runs "Параметры датчика перемещения" on s; true after OK, with s updated
// (pulses negative when reversed). Cancel leaves s as it was.
bool RunWheelPropertiesDialog(QWidget *parent, WheelSettings &s);

} // namespace dlv
