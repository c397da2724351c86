#pragma once
// Two small tool windows of the profile view: the deconvolution settings
// ("Деконволюция") applied to the live profile, and the choice of a trace
// range to delete ("Удалить трассы"). The view owns the operations.
#include <QDialog>
#include <QPointer>

class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;

namespace dlv {

class CDelvora32View;
class CF4Profile;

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

class CDelTracesDlg : public QDialog {
    Q_OBJECT
public:
    explicit CDelTracesDlg(CDelvora32View* owner);
    ~CDelTracesDlg() override;

    CF4Profile* m_pProfile = nullptr;

    void Create();
    void OnFirstTrace();
    void OnLastTrace();
    void OnDelete();
    int First() const;
    int Last() const;

private:
    int TraceCount() const;
    // The sight trace when the sight is on, else -1.
    int SightTrace() const;

    QPointer<CDelvora32View> m_pOwner;
    QSpinBox *m_first = nullptr, *m_last = nullptr;
};

} // namespace dlv
