#pragma once
// CBProgressDlg: the modeless busy window ("BProgress") with its busy bar,
// centred over its owner whenever it is resized.
#include "BusyProgressCtrl.h"

#include <QDialog>

namespace dlv {

class CBProgressDlg : public QDialog {
    Q_OBJECT
public:
    explicit CBProgressDlg(QWidget *owner);
    CQBBusyProgressCtrl &Bar() { return *m_pBar; }
    // Title, blocks and step interval, restarted from the first position, shown and running.
    void Begin(const QString &title, int blocks, int intervalMs);
    // Stopped and hidden.
    void End();

protected:
    void resizeEvent(QResizeEvent *e) override;

private:
    CQBBusyProgressCtrl *m_pBar; // static 1449
    QWidget *m_pOwner;
};

} // namespace dlv
