#pragma once
// Moves a frameless window with the mouse: a left press starts the drag, and
// a 20 ms timer on the window's thread follows the pointer while the left
// button stays down.
#include <QCursor>
#include <QGuiApplication>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace vx {

class DragMover {
public:
    DragMover(QWidget* window, std::function<void()> moved) : m_window(window), m_moved(std::move(moved)) {
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, window, [this] { Step(); });
        m_timer.start();
    }
    void Start() {
        m_dragging = true;
        m_offset = m_window->pos() - QCursor::pos();
    }

private:
    void Step() {
        if (!m_dragging)
            return;
        if (!(QGuiApplication::mouseButtons() & Qt::LeftButton)) {
            m_dragging = false;
            return;
        }
        m_window->move(QCursor::pos() + m_offset);
        if (m_moved)
            m_moved();
    }

    QWidget* m_window;
    std::function<void()> m_moved;
    QTimer m_timer;
    bool m_dragging = false;
    QPoint m_offset;
};

} // namespace vx
