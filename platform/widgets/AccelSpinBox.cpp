/*
 * Scales each step of a spin box by how long an arrow has been held. The press handlers note the
 * start time in m_heldSince, stepBy looks up the increment for the time since then, and a release
 * or loss of focus sets it back to -1.
 */
#include "AccelSpinBox.h"

#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMouseEvent>

#include <algorithm>

namespace dlv {

namespace {

// Counts from its first call, so a press can be stamped 0; that is why "not held" is -1 and stepBy
// tests for >= 0. A clock given to SetClock must not go negative either.
int64_t SteadyMs() {
    static QElapsedTimer t = [] {
        QElapsedTimer s;
        s.start();
        return s;
    }();
    return t.elapsed();
}

bool IsStepKey(int key) {
    return key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_PageUp || key == Qt::Key_PageDown;
}

} // namespace

CAccelSpinBox::CAccelSpinBox(QWidget *parent) : QSpinBox(parent), m_now(SteadyMs) {
    // The table below takes the place of Qt's speed-up.
    setAccelerated(false);
}

void CAccelSpinBox::SetAccel(std::vector<Accel> table) {
    // stepBy lets the last entry reached win, which needs ascending times.
    std::sort(table.begin(), table.end(), [](const Accel &a, const Accel &b) { return a.seconds < b.seconds; });
    m_accel = std::move(table);
}

void CAccelSpinBox::SetClock(std::function<int64_t()> nowMs) { m_now = nowMs ? std::move(nowMs) : SteadyMs; }

// With entries {0 s, 1} and {3 s, 10}, an arrow held 3500 ms reaches both and moves by 10. Before
// the first entry's time the factor stays 1.
void CAccelSpinBox::stepBy(int steps) {
    int factor = 1;
    if (m_heldSince >= 0) {
        const int64_t held = m_now() - m_heldSince;
        for (const Accel &a : m_accel)
            if (held >= int64_t(a.seconds) * 1000)
                factor = std::max(a.step, 1);
    } else if (!m_accel.empty()) {
        // A step with no arrow held, such as one from the wheel, takes the first entry.
        factor = std::max(m_accel.front().step, 1);
    }
    QSpinBox::stepBy(steps * factor);
}

void CAccelSpinBox::mousePressEvent(QMouseEvent *e) {
    // The base steps at once on an arrow, then repeats while held.
    if (e->button() == Qt::LeftButton)
        m_heldSince = m_now();
    QSpinBox::mousePressEvent(e);
}

void CAccelSpinBox::mouseReleaseEvent(QMouseEvent *e) {
    QSpinBox::mouseReleaseEvent(e);
    if (e->button() == Qt::LeftButton)
        m_heldSince = -1;
}

void CAccelSpinBox::keyPressEvent(QKeyEvent *e) {
    // A key's own repeats go on from its first press.
    if (IsStepKey(e->key()) && !e->isAutoRepeat())
        m_heldSince = m_now();
    QSpinBox::keyPressEvent(e);
}

void CAccelSpinBox::keyReleaseEvent(QKeyEvent *e) {
    QSpinBox::keyReleaseEvent(e);
    if (IsStepKey(e->key()) && !e->isAutoRepeat())
        m_heldSince = -1;
}

void CAccelSpinBox::focusOutEvent(QFocusEvent *e) {
    // The release may go to another widget once focus is lost, so the hold ends here.
    m_heldSince = -1;
    QSpinBox::focusOutEvent(e);
}

} // namespace dlv
