#pragma once
// CLayeredWindowHelperST: makes a top-level window translucent through the
// window system's opacity. Without a compositor the opacity is kept by the
// window but nothing changes on screen.
class QWidget;

namespace dlv {

class CLayeredWindowHelperST {
public:
    // Alpha 0..255 of a percentage; above 100 % counts as 100 %.
    static int AlphaForPercentage(int percent);
    // Nothing to add on this window system: every top-level window can be
    // translucent. Kept so callers read as before.
    static void AddLayeredStyle(QWidget*) {}
    // False when there is no window to change.
    static bool SetTransparentPercentage(QWidget* window, int percent);
};

} // namespace dlv
