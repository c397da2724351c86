#pragma once
// CCopyFilesDlg: the progress window of file copies: title, current file,
// size and time left, files left, a bar and Cancel. Its IPuProgress side
// may be called from a worker: every change is posted to the window's
// thread, and the cancel flag is an atomic.
#include "PuTransfer.h"

#include <QDialog>

#include <atomic>

class QLabel;
class QProgressBar;
class QPushButton;

namespace dlv {

class CCopyFilesDlg : public QDialog, public IPuProgress {
    Q_OBJECT
public:
    explicit CCopyFilesDlg(QWidget *parent = nullptr);

    void SetTitle(const std::string &text) override;
    void SetFile(const std::string &text) override;      // 1004
    void SetRemaining(const std::string &text) override; // 1405
    void SetTime(const std::string &text) override;      // 1410
    void SetCounts(const std::string &text) override;    // 1415
    void SetRange(int max) override;
    void SetPos(int pos) override;
    bool Cancelled() override { return m_bCancel; }
    void Cancel() override { m_bCancel = true; }
    void ClearCancel() { m_bCancel = false; }
    // The three text fields emptied (posted as well).
    void ClearTexts();

    QPushButton *CancelButton() const { return m_cancel; }

    void reject() override; // Escape only raises the flag: the copy ends the window

private:
    void Post(std::function<void()> f);
    QLabel *m_file, *m_remaining, *m_time, *m_counts;
    QProgressBar *m_bar;
    QPushButton *m_cancel;
    std::atomic<bool> m_bCancel{false};
};

} // namespace dlv
