#pragma once
#include <QDialog>

class QCheckBox;
class QComboBox;
class QRadioButton;
class QSpinBox;

namespace dlv {

// The processing commands' options, "Параметры обработки".
class CPredObrOpt : public QDialog {
    Q_OBJECT
public:
    explicit CPredObrOpt(QWidget* parent = nullptr);
    int exec() override;
    void accept() override;

    int m_nThreshold = 0;
    int m_nSubtractWindowMax = 1;
    int m_nSubtractWindow = 0; // 0 or 1: none (kept as 0)
    int m_nMedianWindow = 1;
    int m_nTrendOrder = 1;
    bool m_bNormalizeSpectra = false;
    int m_nDecimation = 1;
    int m_nAutoPickLength = 0;
    bool m_bAlignedCsv = false;
    int m_nSmoothHorz = 3, m_nSmoothVert = 3;
    float m_fSubtractPrecision = 1.0f; // a fraction; the dialog shows percent
    int m_nGainCurveSet = 0;
    bool m_bSubtractPercent = true;

    // Controls, named by their template ids for the tests.
    QSpinBox *m_pThreshold, *m_pSubtract, *m_pMedian, *m_pTrend, *m_pDecimation, *m_pAutoPick, *m_pPrecision;
    QCheckBox *m_pNormalize, *m_pAlignedCsv, *m_pPercent;
    QComboBox *m_pHorz, *m_pVert;
    QRadioButton *m_pGain1, *m_pGain2;

private:
    void OnInitDialog();
    void SetSubtractRange();
};

} // namespace dlv
