/*
 * Declares the dialog whose public members carry values in and out: the profile goes in before
 * exec(), the new length and step come out.
 */
#pragma once
#include <QDialog>
#include <QString>

class QCheckBox;
class QLineEdit;

namespace dlv {

class CF4Profile;

// "Коррекция длины профиля": a new length or step, one following the other.
class CLengthCorrectionDlg : public QDialog {
    Q_OBJECT
public:
    explicit CLengthCorrectionDlg(QWidget* parent = nullptr);
    int exec() override;
    // Lengths are held in thousandths of the unit shown in the edit fields.
    int m_nLengthNow = 0, m_nLengthNew = 0, m_nStepNow = 0, m_nStepNew = 0;
    bool m_bMovePositions = true;
    CF4Profile* m_pProfile = nullptr;
    // Set by the handler that starts a recomputation, cleared by the one its write triggers.
    int m_nEditGuard = 0;
    QLineEdit *m_pStepNow, *m_pStepNew, *m_pLengthNowEdit, *m_pLengthNewEdit;
    QCheckBox* m_pMove;
    void OnInitDialog();
    void OnLengthChanged(const QString& text);
    void OnStepChanged(const QString& text);
    void accept() override;
};

} // namespace dlv
