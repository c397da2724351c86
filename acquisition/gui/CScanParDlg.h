#pragma once
// The scan parameters dialog "Параметры сканирования": samples per trace,
// traces per profile, stacking, permittivity, sweep, step, series, gain,
// scan mode, attenuator, channels, mean subtraction, continuous storing,
// and the GPS and bar-code ports. The acquisition window fills the members
// from its state (FillFrom), runs the dialog and applies them after OK
// (ApplyTo). The dialog itself keeps only the GPS, bar-code, wheel-direction
// and video-interface choices in the settings.
#include <QDialog>
#include <QEvent>
#include <QString>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class QBoxLayout;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QPushButton;
class QSlider;
class QSpinBox;

namespace rigpanel {
union DeviceMenuRecord;
}

namespace dlv {

class CAcqEngine;
class CRadarDev;
struct ActiveSensor;

// A key of the unit's keypad, as message 1132 brings it: press (non-zero,
// also the key's repeat data) or release, and the virtual-key code.
class CKeypadEvent : public QEvent {
public:
    static constexpr QEvent::Type kType = QEvent::Type(QEvent::User + 108);
    CKeypadEvent(int wparam, int vk) : QEvent(kType), m_nPress(wparam), m_nVirtualKey(vk) {}
    int m_nPress, m_nVirtualKey;
};

class CScanParDlg : public QDialog {
    Q_OBJECT
public:
    explicit CScanParDlg(QWidget *parent = nullptr);

    // Under the engine's data lock.
    void FillFrom(const CAcqEngine &e);
    // Under the engine's data lock; the live profile is made anew when its
    // size changes, and the radar takes the new programme at its next trace.
    void ApplyTo(CAcqEngine &e) const;

    // The largest sweep multiplier for a sample count, from the unit's limits.
    int GetRangeLimit(int samples) const;

    int m_nSamples = 511;
    int m_nMaxSamples = 0;
    int m_nTraces = 2000;
    int m_nMaxTraces = 640000;
    long long m_nTraceBudget = 0;
    int m_nSum = 1;
    int m_nStack = 16;
    int m_nEps10 = 45;
    int m_nPdt = 1;
    int m_nRangeCode = 25;
    int m_nStep = 100;
    int m_nSeries = 0;
    int m_nGain = 1;
    int m_nAmpWindow = 25;
    int m_nGainType = 0;
    int m_nGainSource = 0; // "KrazType": 0 the gain dialog, 1 the gain-profile window
    int m_nScanMode = 0;
    int m_nVibrators = 0;
    int m_nAttenuator = 0;
    int m_nWaitLimit = -1;
    int m_bSeparateChannels = 0;
    int m_bMultiChannel = 0;
    int m_bReverseEven = 0;
    int m_nBlocks = 1;
    int m_nMaxBlocks = 9;
    int m_nShift2 = 0;
    int m_nWheelPulses = 32, m_nWheelDiameter = 215;
    int m_nTapeBase = 1000;
    int m_nSensorType = 0;
    // Handed to the displacement-sensor dialog (1223), some taken back after its OK.
    CRadarDev *m_pRadar = nullptr;
    std::vector<rigpanel::DeviceMenuRecord> *m_pDeviceList = nullptr;
    ActiveSensor *m_pActiveSensor = nullptr;
    bool m_bPulseInputs = false, m_bGpsOn = false;
    uint16_t m_nSensorInput = 0, m_nInputMask = 0;
    int m_nUnitType = 0;
    QPushButton *m_pWheel = nullptr; // 1223: choice of the displacement sensor
    void OnWheelProperties();
    std::array<int, 100> m_CoarseShift{}, m_FineShift{};
    bool m_bThinning = false;
    int m_nThinning = 1;
    int m_nVG1 = 1, m_nVG2 = 2;
    bool m_bExpanded = true;
    bool m_bSubtractMean = false;
    int m_nMeanWindow = 60;
    float m_fAccuracy = 1.0f; // 1220: the share of the running mean taken off, 0..1
    bool m_bContStore = false;
    bool m_bGpsShow = false, m_bGpsUsb = false, m_bGpsUnit = false;
    QString m_strGpsPort;
    int m_nGpsSpeed = 9600;
    bool m_bBarCode = false, m_bBarCodeRight = false;
    QString m_strBarCodePort;
    int m_nBarCodeSpeed = 9600;
    bool m_bRevers = false;
    int m_nVideoInterface = 2;
    // Hidden controls: set by the caller, shown by nothing, read back on OK.
    bool m_bSubtractBase = false; // 1247 "BaseFile" subtracted
    bool m_bNoiseGain = false;    // 1260 the noise file's depth gain
    bool m_bGoBack = false;       // 1264
    bool m_bMagnetometer = false; // 1266
    bool m_bScript = false;       // 1287 the loaded processing script applied
    std::string m_strScriptPath;  // the script 1287 loaded, empty when it loaded none
    int m_nDisplaySpeed = 2;      // 1325, 1..4

    // The unit's limits, for the sweep spin.
    bool m_bCommand35 = false;
    int m_nMaxCoarse = 0, m_nMaxFine = 1, m_nMultiPoint = 0;

    // Controls, named by their ids.
    QSpinBox *m_pSamples = nullptr, *m_pTraces = nullptr, *m_pSum = nullptr, *m_pEps = nullptr, *m_pSweep = nullptr,
             *m_pStep = nullptr, *m_pSeries = nullptr, *m_pGain = nullptr, *m_pAmpWindow = nullptr,
             *m_pBlocks = nullptr, *m_pShift2 = nullptr, *m_pMeanWindow = nullptr, *m_pAccuracy = nullptr;

    QPushButton *m_pDefault = nullptr; // 1130
    QPushButton *m_pExpand = nullptr;  // 1373 "->>"
    QPushButton *m_pVG1 = nullptr, *m_pVG2 = nullptr; // 1444, 1445
    QCheckBox *m_pThin = nullptr;      // 1262: thinning
    QSlider *m_pThinning = nullptr;    // 1485
    QWidget *m_pRightHalf = nullptr;   // shown while expanded
    QCheckBox *m_pSubtractBase = nullptr, *m_pNoiseGain = nullptr, *m_pGoBack = nullptr, *m_pMagnet = nullptr,
              *m_pScript = nullptr;
    QComboBox *m_pDisplaySpeed = nullptr;

    void accept() override;
    int exec() override;
    bool event(QEvent *e) override;
    // "Default": the maker's values, after the operator was told.
    void OnDefault();
    void OnExpand();
    // The sample-count spin goes by powers of two; the traces follow the memory budget.
    void StepSamples(int steps);
    // The typed traces count held to 100..m_nMaxTraces, with a message when it changes.
    void CheckTraces();

private:
    void SetupSweep(int multiplier);
    void ToControls();
    void FromControls();
    void ApplyMultiChannel(bool on);
    void ShowVGCaptions();
    void MakeHiddenControls();
    void MakeWheelButton(QBoxLayout *into);
    void HiddenToControls();
    // 1247 and 1260: a checked box asks for its file.
    void OnFileCheck(QCheckBox *box, bool *member, unsigned titleId, const char *key);
    void OnScriptCheck();
    int MaxTracesFor(int samples) const;

    QComboBox *m_pStack = nullptr, *m_pGainType = nullptr, *m_pGpsPort = nullptr, *m_pGpsSpeed = nullptr,
              *m_pBarPort = nullptr, *m_pBarSpeed = nullptr;
    QButtonGroup *m_pGainSource = nullptr; // 1295, 1296
    QButtonGroup *m_pMode = nullptr, *m_pVibrators = nullptr, *m_pAttenuator = nullptr, *m_pWait = nullptr,
                 *m_pGpsSource = nullptr, *m_pVideo = nullptr;
    QCheckBox *m_pSeparate = nullptr, *m_pMulti = nullptr, *m_pReverse = nullptr, *m_pMean = nullptr,
              *m_pCont = nullptr, *m_pGpsShowBox = nullptr, *m_pBarCodeBox = nullptr, *m_pBarRight = nullptr;
};

} // namespace dlv
