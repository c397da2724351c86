/*
 * Places a document frame in the MDI area and keeps it fitted to that area. PreCreateWindow and
 * OnFollowClient set m_bMoving around their own setGeometry calls, so that resizeEvent can tell
 * them from a resize by hand, which ends the following.
 */
#include "SizeFrame.h"

#include <QAction>
#include <QMenu>

#include <QMdiArea>
#include <QCloseEvent>
#include <QResizeEvent>
#include <QStyle>

#include <algorithm>

namespace dlv {

CSizeFrame::CSizeFrame(QWidget* parent) : QMdiSubWindow(parent) {
    setAttribute(Qt::WA_DeleteOnClose);
    // Ctrl+W is the profile view's visible section: the frame closes with Ctrl+F4 only.
    if (QMenu* menu = systemMenu())
        for (QAction* a : menu->actions())
            if (a->shortcuts().contains(QKeySequence(Qt::CTRL | Qt::Key_W)))
                a->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F4));
}

QMdiArea* CSizeFrame::Area() const { return mdiArea(); }

void CSizeFrame::PreCreateWindow(QMdiArea* area) {
    if (!area)
        return;
    const QRect client = area->viewport()->rect();
    int top = 0;
    if (QMdiSubWindow* active = area->activeSubWindow(); active && active != this) {
        const int caption = style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this);
        const int border = style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth, nullptr, this);
        // Leaves the caption of the active frame visible. With its top at 0, a caption of 24 and a
        // border of 4, the new top is 27; a result at or beyond a third of the client height falls
        // back to 0.
        const int t = active->geometry().top() + caption + border - 1;
        if (t < client.height() / 3)
            top = t;
    }
    m_bMoving = true;
    setGeometry(client.left(), client.top() + top, client.width(), std::max(40, client.height() - top));
    m_bMoving = false;
}

void CSizeFrame::OnFollowClient() {
    QMdiArea* area = Area();
    if (!m_bFollowClient || !area || isMinimized() || isMaximized())
        return;
    const QRect client = area->viewport()->rect();
    m_bMoving = true;
    // Keeps the frame's own top and stretches it to the lower edge, but never below 40 high.
    // QRect::bottom() is one less than top plus height, hence the + 1.
    setGeometry(client.left(), y(), client.width(), std::max(40, client.bottom() + 1 - y()));
    m_bMoving = false;
    m_bFollowClient = true;
}

void CSizeFrame::closeEvent(QCloseEvent* e) {
    if (canClose && !canClose()) {
        e->ignore();
        return;
    }
    // Cleared once it has agreed, so a further close event does not ask again.
    canClose = nullptr;
    QMdiSubWindow::closeEvent(e);
}

void CSizeFrame::resizeEvent(QResizeEvent* e) {
    QMdiSubWindow::resizeEvent(e);
    if (isMinimized() || isMaximized())
        return;
    const QSize s = e->size();
    // A size the operator chose stops the following.
    if (!m_bMoving && m_nLastCx != 0 && (s.width() != m_nLastCx || s.height() != m_nLastCy))
        m_bFollowClient = false;
    m_nLastCx = s.width();
    m_nLastCy = s.height();
}

} // namespace dlv
