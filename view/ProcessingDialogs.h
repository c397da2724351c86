#pragma once
// The parameter dialogs of the processing commands: "Параметры обработки"
// (CPredObrOpt) and the one- or two-value prompt "Введи параметр"
// (CInputParametr).
#include <QDialog>
#include <QString>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QSpinBox;

namespace dlv {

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

class CInputParametr : public QDialog {
    Q_OBJECT
public:
    explicit CInputParametr(QWidget* parent = nullptr);
    int exec() override;
    void accept() override;

    QString m_strCaption, m_strLabel1, m_strLabel2, m_strValue1, m_strValue2;
    QLabel *m_pLabel1, *m_pLabel2;
    QLineEdit *m_pValue1, *m_pValue2;
};

} // namespace dlv
