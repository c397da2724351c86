#pragma once
#include <QDialog>
#include <QPointer>

class QLineEdit;
class QRadioButton;

namespace dlv {

class CDelvora32View;
class CF4Profile;

// The deconvolution settings ("Деконволюция"), applied to the live profile; the view owns the operation.
class CDeconvDlg : public QDialog {
    Q_OBJECT
public:
    explicit CDeconvDlg(CDelvora32View* owner);
    ~CDeconvDlg() override;

    int m_nOwnerKind = 0;
    CF4Profile* m_pProfile = nullptr;
    int m_nType = 0; // 1 predictive, 0 peak
    int m_nDelay = 2;
    int m_nLength = 128;

    void Create();
    void OnApply();
    // Undoes what this window applied, then closes.
    void reject() override;

private:
    QPointer<CDelvora32View> m_pOwner;
    QRadioButton *m_predictive = nullptr, *m_peak = nullptr;
    QLineEdit *m_delay = nullptr, *m_length = nullptr;
    bool m_bApplied = false;
};

} // namespace dlv
