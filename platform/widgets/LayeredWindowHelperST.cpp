#include "LayeredWindowHelperST.h"

#include <QWidget>

#include <algorithm>

namespace dlv {

int CLayeredWindowHelperST::AlphaForPercentage(int percent) {
    // Integer division, so 70 % is 178, not 178.5 rounded up.
    return std::clamp(percent, 0, 100) * 255 / 100;
}

bool CLayeredWindowHelperST::SetTransparentPercentage(QWidget* window, int percent) {
    if (!window)
        return false;
    window->setWindowOpacity(AlphaForPercentage(percent) / 255.0);
    return true;
}

} // namespace dlv
