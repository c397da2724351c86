#pragma once
// CAttentionDlg: the small window a unit memory writing shows, and the
// progress of the device's memory writings that opens one per step. The
// device runs on a worker (RunDeviceWork) while this thread keeps painting.
#include "RomProgress.h"

#include <QDialog>
#include <QPointer>

#include <functional>
#include <string>
#include <vector>

class QProgressBar;

namespace dlv {

class CAttentionDlg : public QDialog {
    Q_OBJECT
public:
    // Without a parent, as the writing's own window; deletes itself when closed.
    CAttentionDlg();
    ~CAttentionDlg() override;
    QProgressBar *Bar() const { return m_pBar; }

private:
    QProgressBar *m_pBar; // 1069
};

// IRomProgress in windows: Open makes a new CAttentionDlg, Close destroys it.
// Safe to call from the worker: each call waits until the window thread did it.
class CRomProgressWindows final : public IRomProgress {
public:
    ~CRomProgressWindows() override;
    void Open(const std::string &title, int hi) override;
    void SetPos(int pos) override;
    void Close() override;

    // What the windows showed, in order: "open <title> 0..<hi>", "pos <n>", "close".
    std::vector<std::string> Shown() const { return m_shown; }
    CAttentionDlg *Window() const { return m_pDlg; }

private:
    QPointer<CAttentionDlg> m_pDlg;
    std::vector<std::string> m_shown; // touched on the window thread only
};

// Runs work on a thread of its own; this (the window) thread goes on
// painting and answers the messages and progress the work asks for, but
// takes no other input meanwhile (owner: the window that waits). Returns work's result.
bool RunDeviceWork(QWidget *owner, const std::function<bool()> &work);

} // namespace dlv
