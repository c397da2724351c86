#pragma once
// CAccelSpinBox: a spin box whose arrows, held down (mouse or keyboard),
// step by a table of increments by the time held — e.g. 1 at once and 10
// after 3 s — as the survey windows' spins have always done. Qt's own
// acceleration grows by the number of steps, not by the time held.
#include <QSpinBox>

#include <cstdint>
#include <functional>
#include <vector>

namespace dlv {

class CAccelSpinBox : public QSpinBox {
    Q_OBJECT
public:
    // From `seconds` held on, one step moves `step` single steps.
    struct Accel {
        int seconds;
        int step;
    };

    explicit CAccelSpinBox(QWidget *parent = nullptr);

    // Sorted by seconds; an empty table steps by one.
    void SetAccel(std::vector<Accel> table);
    // Milliseconds on a monotonic scale; a test hands its own clock.
    void SetClock(std::function<int64_t()> nowMs);

    void stepBy(int steps) override;

protected:
    void mousePressEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    void keyReleaseEvent(QKeyEvent *e) override;
    void focusOutEvent(QFocusEvent *e) override;

private:
    std::vector<Accel> m_accel;
    std::function<int64_t()> m_now;
    int64_t m_heldSince = -1; // -1: no arrow held
};

} // namespace dlv
