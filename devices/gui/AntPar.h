#pragma once
// CAntPar: "Параметры антенн". The operator picks the antenna-unit model in
// use from the device's table of 38 models, sees (and, when "Master.ini"
// allows it, edits) its parameters, and reaches the memory writing of the
// antenna unit and of the control unit and the displacement-sensor settings.
// While it is open, keypad reports of the radar become key presses.
// It edits its own copy of the table; the caller stores it back on OK.
#include "KeypadThread.h"
#include "RadarDev.h"

#include <QDialog>

#include <array>
#include <functional>
#include <string>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace dlv {

// The thirteen values of an antenna record that the dialog shows.
struct AntennaModelEntry {
    int32_t Ant_Kod = 0, Fzgpn = 0, AddPTZ1 = 0, MulDD = 0, PorogDD = 0, MyRaz = 0, Fa = 0, Fb = 0, La = 0,
            C27 = 0, DinDiap = 0, MultiPoint = 0;
    std::string AntName;
};

// The displacement-sensor values the sensor settings take and give back.
struct AntParWheel {
    int wheelPulses = 32;
    int wheelDim = 117;
    int sensorType = 0;
    int baseRuler = 1000;
    bool wheelReverse = false;
};

class CAntPar : public QDialog {
    Q_OBJECT
public:
    // Dialogs of other parts of the program that these dialogs open; a
    // button whose hook is empty is disabled.
    struct Services {
        // The metrology parameters dialog over the metrology block (the four
        // 16-bit parameters, the five coefficients), its type choice disabled;
        // false on Cancel.
        std::function<bool(QWidget *parent, int (&params)[4], float (&coefficients)[5])> metrologyParams;
        // The displacement-sensor settings (CWheelPropertes) over the wheel values; false on Cancel.
        std::function<bool(QWidget *parent, CRadarDev *device, AntParWheel &wheel)> sensorSettings;
    };
    static Services s_services;

    // device: not owned, its link open; it outlives the dialog.
    CAntPar(QWidget *parent, CRadarDev *device, const AntParWheel &wheel);
    ~CAntPar() override;

    bool LoadModel(int i);
    bool SaveModel(int i);
    bool LoadFromDevice();
    bool StoreToDevice();
    void ReadControls();

    // The control of a resource id.
    QWidget *Control(int id) const;
    int CurrentIndex() const { return m_nCurrent; }
    const AntennaModelEntry &Current() const { return m_cur; }
    bool ParamsChanging() const { return m_bParamsChanging; }
    const AntParWheel &Wheel() const { return m_wheel; }
    const CKeypadThread &Keypad() const { return m_keypad; }

    void accept() override;

protected:
    void keyPressEvent(QKeyEvent *e) override;

private:
    void BuildControls();
    void OnModelSelChange();
    void ApplyServiceFile();
    void OnFlushRom();
    void OnFlushUnitRom();
    void OnSensor();
    // The controls into the device's current record and its table slot.
    void StoreCurrentToTable();

    CRadarDev *m_pDevice;
    AntParWheel m_wheel;
    int m_nCurrent = 0;
    AntennaModelEntry m_cur;
    std::array<AntennaModelEntry, kAntennaCodes> m_table;
    bool m_bParamsChanging = false;
    CKeypadThread m_keypad;

    QComboBox *m_pModel = nullptr;     // 1044
    QCheckBox *m_pDinDiap = nullptr;   // 1222, hidden
    QCheckBox *m_pC27 = nullptr;       // 1221
    QLineEdit *m_pSpeed = nullptr;     // 1337
    QSpinBox *m_pPorogDD = nullptr;    // 1049
    QSpinBox *m_pMyRaz = nullptr;      // 1050
    QSpinBox *m_pMulDD = nullptr;      // 1048
    QSpinBox *m_pLa = nullptr;         // 1053
    QSpinBox *m_pAntKod = nullptr;     // 1045
    QSpinBox *m_pFzgpn = nullptr;      // 1046
    QSpinBox *m_pFb = nullptr;         // 1052
    QSpinBox *m_pFa = nullptr;         // 1051
    QSpinBox *m_pAddPTZ1 = nullptr;    // 1047
    QPushButton *m_pRom = nullptr;     // 1178
    QPushButton *m_pUnitRom = nullptr; // 1179
    QPushButton *m_pSensor = nullptr;  // 1223
};

// Command 32773 of the profile document: a device of its own (the table
// from the settings, the link opened from the connection settings), the
// dialog, and on OK the table and the wheel values stored back.
void RunAntennaParams(QWidget *parent);

} // namespace dlv
