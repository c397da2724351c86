#pragma once
// CSizeFrame: the child frame of a document window. It opens below the
// active document window and follows the size of the MDI client area until
// the operator resizes it by hand.
#include <QMdiSubWindow>

#include <functional>

class QMdiArea;

namespace dlv {

class CSizeFrame : public QMdiSubWindow {
    Q_OBJECT
public:
    explicit CSizeFrame(QWidget* parent = nullptr);
    // Placement of a new frame in area (before it is shown).
    void PreCreateWindow(QMdiArea* area);
    // Command 2011: follow the client area when still following it.
    void OnFollowClient();

    // Asked before the frame closes; false keeps it open.
    std::function<bool()> canClose;

    bool m_bFollowClient = true;
    // The menu resource shown while this frame is active (its document's kind).
    unsigned m_nMenuId = 129;
    int m_nLastCx = 0, m_nLastCy = 0;

protected:
    void closeEvent(QCloseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    QMdiArea* Area() const;
    bool m_bMoving = false;
};

} // namespace dlv
