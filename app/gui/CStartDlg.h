#pragma once
// "Начало работы": the welcome window the main frame shows at start-up,
// modeless, with two large buttons: open a file or start scanning. Either
// posts its command to the main frame and closes the window, which then
// deletes itself; the frame's pointer to it clears by itself.
#include <QDialog>

class QPushButton;

namespace dlv {

class CMainFrame;

class CStartDlg : public QDialog {
    Q_OBJECT
public:
    explicit CStartDlg(CMainFrame *owner);
    // Shows the window and brings it to the front a moment later, once the frame is up.
    void Create();
    QPushButton *m_pOpen, *m_pScan;

private:
    void Post(unsigned command);
    CMainFrame *m_pOwner;
};

} // namespace dlv
