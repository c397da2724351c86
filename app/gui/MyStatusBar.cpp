/*
 * Draws the progress of a loop into the status-bar pane, red first and then green from the left.
 * Begin must come first; SetPos and the destructor compare the pane with MainProgressPane again,
 * so one that was replaced or destroyed meanwhile is not painted.
 */
#include "MyStatusBar.h"

#include "ProgressPane.h"

namespace dlv {

CMyStatusBar::~CMyStatusBar() {
    if (m_pDC && MainProgressPane() == m_pDC)
        m_pDC->EndPainting();
}

bool CMyStatusBar::Begin(int range) {
    m_pDC = MainProgressPane();
    m_bActive = m_pDC != nullptr;
    if (!m_bActive)
        return false;
    m_rcPane = m_pDC->rect().adjusted(1, 1, -1, -1);
    m_rcFill = QRect();
    m_pDC->FillRect(m_rcPane, QColor(255, 0, 0));
    m_nRange = range;
    return true;
}

bool CMyStatusBar::SetPos(int pos) {
    if (!m_bActive || MainProgressPane() != m_pDC)
        return false;
    if (pos > 0 && m_nRange != 0) {
        // The product is 64-bit so a large pos cannot overflow; with left 1, width 200 and range
        // 50, pos 10 gives 40 + 1 = 41.
        const int x = static_cast<int>(static_cast<long long>(pos) * m_rcPane.width() / m_nRange) + m_rcPane.left();
        if (!m_rcFill.isNull() && x == m_rcFill.left() + m_rcFill.width())
            return m_bActive;
        m_rcFill = QRect(m_rcPane.left(), m_rcPane.top(), x - m_rcPane.left(), m_rcPane.height());
        m_pDC->FillRect(m_rcFill, QColor(0, 255, 0));
    } else {
        m_rcFill = QRect();
        m_pDC->FillRect(m_rcPane, QColor(255, 0, 0));
    }
    return m_bActive;
}

} // namespace dlv
