#pragma once
// CDebugToolsDlg: "Дополнительные настройки", the service panel of the
// acquisition window. It switches the radar's processing and the fetch
// commands while the radar runs (each change reaches the worker through the
// engine's request word, before its next trace), shows the link-error
// counter, the value of one chosen sample, and running amplitude statistics
// of the displayed traces.
#include <QDialog>
#include <QPointer>

#include <cstdint>
#include <vector>

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace dlv {

class CAccelSpinBox;
class CScanDlg;

class CDebugToolsDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kBufferSize = 16384;

    // owner: the acquisition window, or null (statistics only).
    explicit CDebugToolsDlg(CScanDlg *owner);
    ~CDebugToolsDlg() override;

    void OnInitDialog();
    // The newest displayed trace: its deviation (sigma mode) or samples
    // (scatter mode), the probe's value, then AddPeak of its largest magnitude.
    void AddTrace(const float *trace, int n);
    // The tape's two cable counts, "%d: %d", in the probe's field.
    void ShowCounts(int r1, int r2);
    void AddPeak(int value);
    // The fetch modes in force ticked; the radar is programmed anew.
    void RefreshModes(int modes);
    // A failed exchange told by the window's device-error handler.
    void CountError(uint32_t status);
    void OnClear();

    int m_nErrorCount = 0;
    int m_nPeakMin = 0, m_nPeakMax = 0;
    // Null once the acquisition window is gone (or for a panel of statistics only).
    QPointer<CScanDlg> m_pOwner;
    int m_nTemplateId = 137;
    int m_nResetCount = 0;
    int m_nStatCount = 0;
    bool m_bProbeOn = false;
    int m_nProbeSample = 0;
    double m_dSigmaValue = 0, m_dSigmaSum = 0;
    bool m_bSigmaMode = false, m_bScatterMode = false;
    std::vector<float> m_pWork, m_pTraceSum, m_pDevSum;
    float m_fScatter = 0;
    int64_t m_dwLastShown = 0;
    int m_nSamples = 0;
    // The last request word handed to the engine (-1: none yet).
    int m_nLastRequest = -1;
    // Flags of the window the step does not act on yet.
    bool m_bSelect11 = false, m_bZeroShift = false, m_bAntiZebra = false;

    QCheckBox *m_p9 = nullptr, *m_p6 = nullptr, *m_pShift0 = nullptr;      // 1208, 1207, 1206
    QCheckBox *m_pNoise = nullptr, *m_pDynRange = nullptr;                  // 1084, 1082
    QCheckBox *m_p20dB = nullptr, *m_pFilter = nullptr;                     // 1085, 1083
    QCheckBox *m_p10 = nullptr, *m_pSelect11 = nullptr, *m_p36 = nullptr;   // 1209, 1210, 1211
    QCheckBox *m_pSlow = nullptr, *m_pAntiZebra = nullptr;                  // 1087, 1621
    QCheckBox *m_pSigma = nullptr, *m_pScatter = nullptr;                   // 1212, 1213
    QLineEdit *m_pStages = nullptr, *m_pErrors = nullptr;                   // 1196, 1197
    QLineEdit *m_pStats = nullptr, *m_pProbe = nullptr, *m_pResets = nullptr; // 1081, 1086, 1397
    QLineEdit *m_pProbeText = nullptr;                                      // 1405
    CAccelSpinBox *m_pProbeSpin = nullptr;                                  // 1182
    QPushButton *m_pClear = nullptr;                                        // 1080

private:
    void ShowStats(bool withThird, double third);
    void ShowPeaks();
    // The panel's switches to the worker; reprogram: before the next trace.
    void SendModes(bool reprogram);
    void OnDeviceSwitch(QCheckBox *box);
    void OnFetchMode(QCheckBox *box);
    void OnProbe(int value);
    void OnSigma();
    void OnScatter();
    void ActivateOwner();
    bool MultiChannel() const;

    int m_nModes = 0;
    bool m_bInit = false;
};

} // namespace dlv
