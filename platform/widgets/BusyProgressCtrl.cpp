/*
 * Draws a row of blocks whose highlight is driven by one position, m_nPos. In busy mode a timer
 * calls Step, which moves the position by m_nDirection and turns or wraps it at the ends; in
 * progress mode the caller sets it with SetPos. paintEvent turns the position into one highlighted
 * block or a filled length, using the block sizes RecalcLayout worked out. Settings that change
 * what a step means go through Reset, so the animation begins again from its starting end.
 */
#include "BusyProgressCtrl.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QPalette>

#include <algorithm>

namespace dlv {

namespace {
QColor ButtonFace() { return QApplication::palette().color(QPalette::Button); }
} // namespace

// At least one block is kept because RecalcLayout divides by the count. The bar length of 5 steps
// per block matches the initial m_nStepsPerBlock.
CQBBusyProgressCtrl::CQBBusyProgressCtrl(int blocks, int pos, QWidget *parent)
    : QWidget(parent), m_nBlocks(std::max(1, blocks)), m_nPos(pos), m_nBarSteps(5 * m_nBlocks) {
    setObjectName("BusyProgressCtrl");
    m_crBackground = ButtonFace();
    m_timer.setInterval(m_nInterval);
    connect(&m_timer, &QTimer::timeout, this, &CQBBusyProgressCtrl::Step);
    RecalcLayout();
}

void CQBBusyProgressCtrl::Start() {
    if (m_nMode != kBusy)
        return;
    StopThread();
    m_timer.start(m_nInterval);
}

void CQBBusyProgressCtrl::StopThread() { m_timer.stop(); }

void CQBBusyProgressCtrl::SetMode(int mode) {
    // The timer stops even when the mode is then refused, and a change to busy mode does not start
    // it again; that takes a call to Start.
    StopThread();
    if (mode != kBusy && mode != kProgress)
        return;
    m_nMode = mode;
    if (mode == kProgress)
        m_nDirection = 1;
}

// The wrapping types each need a fixed direction, since Step tests just the end they run towards.
// Back and forth keeps the current direction, as Step turns it at either end.
void CQBBusyProgressCtrl::SetBusyType(int type) {
    m_nBusyType = type;
    if (m_nMode == kBusy) {
        if (type == kForwardWrap)
            m_nDirection = 1;
        else if (type == kBackwardWrap)
            m_nDirection = -1;
    }
}

void CQBBusyProgressCtrl::SetBusyFill(int fill) {
    if (m_nMode != kBusy)
        return;
    m_nBusyFill = fill;
    // The growing bar counts in fractions of a block: 5 steps for each of 10 blocks make a cycle
    // of 50.
    if (fill == kGrowingBar)
        m_nBarSteps = m_nStepsPerBlock * m_nBlocks;
    Reset();
}

void CQBBusyProgressCtrl::SetBlockGap(int gap) {
    m_nGap = gap;
    RecalcLayout();
    update();
}

void CQBBusyProgressCtrl::SetRunLength(int steps) {
    m_nStepsPerBlock = steps;
    if (m_nMode == kBusy) {
        if (m_nBusyFill == kGrowingBar)
            m_nBarSteps = m_nStepsPerBlock * m_nBlocks;
        Reset();
    }
}

void CQBBusyProgressCtrl::SetBlocks(int blocks) {
    m_nBlocks = std::max(1, blocks);
    RecalcLayout();
    update();
}

void CQBBusyProgressCtrl::SetPos(int pos) {
    m_nPos = pos;
    update();
}

void CQBBusyProgressCtrl::SetRange(int lower, int upper) {
    m_nLower = lower;
    m_nUpper = upper;
}

void CQBBusyProgressCtrl::SetColours(QColor background, QColor blockFill, QColor blockBorder, QColor highlightFill,
                                     QColor highlightBorder) {
    m_crBackground = background;
    m_crBlockFill = blockFill;
    m_crBlockBorder = blockBorder;
    m_crHighlightFill = highlightFill;
    m_crHighlightBorder = highlightBorder;
    // Otherwise the next palette change would overwrite the caller's background.
    m_bSysBackground = false;
    update();
}

void CQBBusyProgressCtrl::SetSysBackground(bool on) {
    m_bSysBackground = on;
    if (on)
        m_crBackground = ButtonFace();
    update();
}

void CQBBusyProgressCtrl::RecalcLayout() {
    // A layout once taken is kept until resizeEvent empties it, so changes of gap or block count
    // reuse the same area.
    if (m_rcLayout.isEmpty())
        m_rcLayout = rect();
    const int right = m_rcLayout.x() + m_rcLayout.width();
    // One gap is taken off per block, the last included: 200 pixels, 10 blocks and a gap of 1 give
    // (200 - 10) / 10 = 19.
    m_dBlockWidth = double(right - m_nBlocks * m_nGap - m_rcLayout.x()) / m_nBlocks;
    m_nBlockHeight = m_rcLayout.height();
}

void CQBBusyProgressCtrl::Step() {
    if (m_nMode == kBusy) {
        const int max = StepMax();
        if (m_nBusyType == kBackAndForth) {
            // With 10 blocks the highlight turns back at 9 and forward again at 0, so neither end
            // is shown twice in a row.
            if (m_nPos >= max - 1)
                m_nDirection = -1;
            if (m_nPos <= 0)
                m_nDirection = 1;
        } else if (m_nBusyType == kForwardWrap) {
            // The position is put one place outside the range because the common move below still
            // follows: from 9 of 10 it becomes -1, then 0. Going backward, 0 becomes 10, then 9.
            if (m_nPos + 1 == max)
                m_nPos = -1;
        } else if (m_nBusyType == kBackwardWrap) {
            if (m_nPos == 0)
                m_nPos = max;
        }
    }
    m_nPos += m_nDirection;
    update();
}

void CQBBusyProgressCtrl::Reset() {
    if (m_nMode == kBusy && m_nBusyType == kBackwardWrap) {
        // One past the last block, so the first step lands on the last one. Until then one-block
        // fill highlights nothing and the growing bar is full.
        m_nPos = StepMax();
        m_nDirection = -1;
    } else {
        m_nPos = 0;
        m_nDirection = 1;
    }
    update();
}

// Both edges are cut down from the exact position, so rounding does not add up along the row. For
// 100 pixels, 3 blocks and a gap of 1 the blocks start at 0, 33 and 66 and are 32, 32 and 33 wide.
QRect CQBBusyProgressCtrl::BlockRect(int i) const {
    const double x = i * (m_nGap + m_dBlockWidth);
    const int left = int(x), right = int(x + m_dBlockWidth);
    return QRect(left, 0, right - left, m_nBlockHeight);
}

void CQBBusyProgressCtrl::DrawBackground(QPainter &p, const QRect &r) { p.fillRect(r, m_crBackground); }

void CQBBusyProgressCtrl::DrawBlock(QPainter &p, const QRect &r, const QColor &fill, const QColor &border) {
    if (r.width() <= 0 || r.height() <= 0)
        return;
    p.fillRect(r, fill);
    p.setPen(border);
    p.setBrush(Qt::NoBrush);
    // drawRect with a one-pixel pen reaches one pixel past the given width and height, so the
    // rectangle is shrunk to keep the border inside the block.
    p.drawRect(r.adjusted(0, 0, -1, -1));
}

void CQBBusyProgressCtrl::DrawHighlightBlock(QPainter &p, const QRect &r) {
    DrawBlock(p, r, m_crHighlightFill, m_crHighlightBorder);
}

void CQBBusyProgressCtrl::DrawPartialBlock(QPainter &p, const QRect &r, int width) {
    // Inside the border, from the left edge, never over the right border.
    const int left = r.x() + 1;
    const int right = std::min(left + width, r.x() + r.width() - 1);
    if (right > left)
        p.fillRect(QRect(left, r.y() + 1, right - left, r.height() - 2), m_crHighlightFill);
}

void CQBBusyProgressCtrl::paintEvent(QPaintEvent *) {
    QPainter p(this);
    DrawBackground(p, rect());
    if (m_nMode == kBusy && m_nBusyFill == kOneBlock) {
        for (int i = 0; i < m_nBlocks; ++i) {
            if (i == m_nPos)
                DrawHighlightBlock(p, BlockRect(i));
            else
                DrawBlock(p, BlockRect(i), m_crBlockFill, m_crBlockBorder);
        }
        return;
    }
    const int c = m_nMode == kBusy ? m_nBarSteps : m_nUpper - m_nLower;
    // d is the filled length in blocks and e the index of the last full one. Position 37 of 100
    // over 10 blocks gives d = 3.7 and e = 2: blocks 0 to 2 are full and block 3 is filled to 0.7
    // of its width. An empty range draws no fill.
    const double d = c != 0 ? m_nBlocks * (double(m_nPos) / c) : 0.0;
    const int e = int(d) - 1;
    for (int i = 0; i < m_nBlocks; ++i) {
        const QRect r = BlockRect(i);
        if (i <= e) {
            DrawHighlightBlock(p, r);
            continue;
        }
        DrawBlock(p, r, m_crBlockFill, m_crBlockBorder);
        if (i == e + 1) {
            const int w = int(m_dBlockWidth * (d - 1 - e));
            if (w != 0)
                DrawPartialBlock(p, r, w);
        }
    }
}

void CQBBusyProgressCtrl::resizeEvent(QResizeEvent *) {
    // Emptied so that RecalcLayout takes the new widget size instead of keeping the old one.
    m_rcLayout = QRect();
    RecalcLayout();
}

void CQBBusyProgressCtrl::changeEvent(QEvent *e) {
    if ((e->type() == QEvent::PaletteChange || e->type() == QEvent::ApplicationPaletteChange) && m_bSysBackground)
        m_crBackground = ButtonFace();
    QWidget::changeEvent(e);
}

} // namespace dlv
