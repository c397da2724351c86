#pragma once
// CJitterDlg: the jitter statistics window ("Определение джиттера"). Made by
// the acquisition window, which feeds it every trace while "Измерить" is
// down, or by the main frame, for which one press runs the active profile
// through it. Results come as posted events to the window's thread.
//
// Threads: AddSample and AddTrace may run on the acquisition worker; the
// creator guarantees that no call is under way or follows once m_onGone
// has run (its feed pointer is cleared under the lock its calls hold).
#include "JitterStats.h"

#include <QDialog>
#include <QPointer>

#include <atomic>
#include <functional>

class QLineEdit;
class QPushButton;

namespace dlv {

class CF4Profile;

class CJitterDlg : public QDialog {
    Q_OBJECT
public:
    // fromAcquisition: the parent is the acquisition window, else the main frame.
    CJitterDlg(QWidget* parent, bool fromAcquisition);
    ~CJitterDlg() override;

    // The main frame's active profile, null without a document.
    std::function<CF4Profile*()> m_activeProfile;
    // Called once, before the window goes: the creator forgets its pointer
    // and stops feeding.
    std::function<void()> m_onGone;

    bool Create();
    // Opens the window over parent, or closes the open one (placement kept
    // in "Scanner Init"). Returns the window left open, or null.
    static CJitterDlg* Toggle(QPointer<CJitterDlg>& window, QWidget* parent, bool fromAcquisition);

    // ---- the worker's side ----
    bool IsActive() const { return m_bActive.load(); }
    int T1() const { return m_stats.T1(); }
    void AddSample(float peakValue, float valueAtT1, int peakIndex);
    bool AddTrace(const float* trace, int length);

    // 1352 "Измерить" as the button runs it.
    void OnMeasure();
    void ResetDisplay();
    QString ControlText(int id) const;
    QPushButton* MeasureButton() const { return m_pMeasure; }
    int Evaluations() const { return int(m_stats.Runs()); }

protected:
    void closeEvent(QCloseEvent* e) override;
    void reject() override;

private:
    void ShowTexts(const metrology::JitterTexts& texts);
    void Gone();
    metrology::CJitterStats m_stats;
    bool m_bFromAcquisition;
    std::atomic<bool> m_bActive{false};
    QPushButton* m_pMeasure = nullptr;
};

} // namespace dlv
