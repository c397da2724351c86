#pragma once
// CProgressDlg: a small modeless window with a progress bar, kept centred
// over its parent; used while files are read and written.
#include <QDialog>

class QProgressBar;

namespace dlv {

class CProgressDlg : public QDialog {
    Q_OBJECT
public:
    explicit CProgressDlg(QWidget* parent);
    bool Create();
    QProgressBar* m_progress;
    QWidget* m_pParent;

protected:
    void resizeEvent(QResizeEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    void Centre();
};

} // namespace dlv
