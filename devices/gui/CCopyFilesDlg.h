#pragma once
// CCopyFilesDlg: the modeless progress window of a processing-unit file
// copy. Cancel only raises the flag the copy polls after every block.
#include <QDialog>

#include <atomic>

class QLabel;
class QProgressBar;

namespace dlv {

class CCopyFilesDlg : public QDialog {
    Q_OBJECT
public:
    CCopyFilesDlg();
    void SetFileName(const QString &name);       // 1004
    void SetRange(int blocks);                    // 512-byte blocks
    void SetPos(int block);
    void SetCopied(const QString &text);          // 1405
    void SetRemaining(const QString &seconds);    // 1410, "%s сек"
    bool Cancelled() const { return m_bCancel; }
    QProgressBar *Progress() const { return m_pProgress; }

    void reject() override; // the window stays

private:
    QLabel *m_pName, *m_pCopied, *m_pRemaining;
    QProgressBar *m_pProgress; // 1069
    std::atomic<bool> m_bCancel{false};
};

} // namespace dlv
