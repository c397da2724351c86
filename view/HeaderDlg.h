#pragma once
// CHeaderDlg: the header dialog of a profile on one of three templates —
// 139 the older profile's header, 203 a native profile's properties, 210 a
// 3D block's properties. The caller fills the members, runs it and copies
// them back after OK; the dialog only validates and converts its fields.
#include <QDialog>

#include <cstdint>
#include <string>

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class QSpinBox;

namespace dlv {

class CF4Profile;
class CGPRProf;

class CHeaderDlg : public QDialog {
    Q_OBJECT
public:
    CHeaderDlg(unsigned templateId, QWidget* parent = nullptr);
    int exec() override;

    QString m_strDate, m_strOperator, m_strObject, m_strDescription1, m_strDescription2, m_strDescription3;
    QString m_strInfo;
    float m_fEpsilon = 0, m_fThreshold = 0;
    int64_t m_llStart = 0, m_llX = 0, m_llY = 0, m_llZ = 0;
    double m_lonLatHeight[3] = {0, 0, 0}; // minutes of arc (west, south negative), metres
    int m_nMode = 0;                      // 0 template 139, 1 template 203, 2 template 210
    int m_nTimeRange = 0, m_nStepY = 0, m_nStepX = 0, m_nAntennaBase = 0, m_nEpsilon10 = 0;
    int m_nSamples = 0;
    bool m_bCompressed = false, m_bDegrees = false;

    // Rewrites edits 1102-1104 from the members.
    void UpdatePositionFields();
    // The control of a numeric id ("1278"), for callers and tests.
    QWidget* Control(int id) const;

    void accept() override;

private:
    void OnInitDialog();
    void OnFloatField(QLineEdit* e, float& member);
    void OnPositionField(int id);
    void OnDegrees(bool on);
    void OnTimeRangeChanged(int value);

    QLineEdit *m_pDate, *m_pOperator, *m_pObject, *m_pDesc[3];
    QPlainTextEdit* m_pInfo;
    QLineEdit *m_pEpsilon = nullptr, *m_pThreshold = nullptr, *m_pStart = nullptr, *m_pPos[3] = {};
    QLineEdit* m_pRange = nullptr;
    QSpinBox *m_pTime, *m_pStepX, *m_pBase, *m_pStepY = nullptr, *m_pEps10 = nullptr;
    QCheckBox *m_pCompressed, *m_pDegrees = nullptr;
};

// The header dialog of a profile (path in its caption) filled from it, and
// its accepted values written back; the profile view and the layers view
// share them.
void FillHeaderDialog(CHeaderDlg& dlg, CF4Profile& p, const std::string& path);
void FillHeaderDialog(CHeaderDlg& dlg, CGPRProf& p, const std::string& path);
void TakeHeaderDialog(const CHeaderDlg& dlg, CF4Profile& p);
void TakeHeaderDialog(const CHeaderDlg& dlg, CGPRProf& p);

} // namespace dlv
