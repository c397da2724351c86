/*
 * Keeps painted rectangles in an off-screen image, so a repaint of the pane can copy them back
 * until EndPainting returns it to its label look. A guarded pointer publishes the pane and turns
 * null when it is destroyed.
 */
#include "ProgressPane.h"

#include <QPainter>
#include <QPointer>

namespace dlv {
namespace {
QPointer<ProgressPane> g_pane;
}

ProgressPane* MainProgressPane() { return g_pane.data(); }
void SetMainProgressPane(ProgressPane* pane) { g_pane = pane; }

ProgressPane::ProgressPane(QWidget* parent) : QLabel(parent) {
    setMinimumWidth(120);
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
}

void ProgressPane::FillRect(const QRect& r, const QColor& c) {
    // A fresh image starts on the first fill and after a change of size, which drops earlier
    // rectangles.
    if (!m_bPainting || m_image.size() != size()) {
        m_image = QImage(size(), QImage::Format_RGB32);
        m_image.fill(palette().window().color());
    }
    m_bPainting = true;
    QPainter p(&m_image);
    p.fillRect(r, c);
    ++m_nFills;
    repaint(r);
}

void ProgressPane::EndPainting() {
    m_bPainting = false;
    update();
}

void ProgressPane::paintEvent(QPaintEvent* e) {
    if (!m_bPainting) {
        QLabel::paintEvent(e);
        return;
    }
    QPainter p(this);
    p.drawImage(0, 0, m_image);
}

} // namespace dlv
