#pragma once
// CMyStatusBar: a progress bar painted straight into the last pane of the
// main frame's status bar, red for the part to do, green for the part done.
// Commands make one on the stack around their loop.
#include <QRect>

namespace dlv {

class ProgressPane;

class CMyStatusBar {
public:
    CMyStatusBar() = default;
    ~CMyStatusBar();
    CMyStatusBar(const CMyStatusBar&) = delete;
    CMyStatusBar& operator=(const CMyStatusBar&) = delete;

    bool Begin(int range);
    // Paints only when the green edge moves; call it for every item if need be.
    bool SetPos(int pos);

    int m_nRange = 0;
    ProgressPane* m_pDC = nullptr;
    bool m_bActive = false;
    QRect m_rcFill;
    QRect m_rcPane;
};

} // namespace dlv
