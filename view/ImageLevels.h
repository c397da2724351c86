#pragma once
// The colour levels of a profile image: a displayed value to its palette
// index. Shared by the profile view and the layers view so that both windows
// colour the same value alike.
#include "F4Records.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace dlv {

// low and high bound the palette; values within half of zero take the zero index.
struct ColourLevels {
    double low = -1, high = 1, step = 0.01, half = 0;
    int zero = 0;
    void Finish(double dead) {
        step = std::fabs(high - low - dead) * 0.003937007874015748;
        if (step == 0)
            step = 0.01;
        zero = low < 0 ? std::min(std::abs(int(low / step)) + 1, 255) : 0;
        half = dead / 2;
    }
    int Index(double v) const {
        int t;
        if (v < low)
            t = 0;
        else if (v > high)
            t = 255;
        else if (v > half)
            t = int((v - half - low) / step) + 1;
        else if (v < -half)
            t = int((v + half - low) / step) + 1;
        else
            t = zero;
        return std::clamp(t, 0, 255);
    }
};

// A white or black level (percent x 10) applied to a display extreme.
inline double ScaleLevel(const F4ProfileHeader& h, double m, int level, bool white) {
    // Levels are 1..1000; files of the Ethernet link carry -1000 as their white
    // level, which taken as it stands folds the whole scale onto one colour.
    level = std::clamp(std::abs(level), 1, 1000);
    const int d = white ? level - h.nShiftPercent : level + h.nShiftPercent;
    if (h.dwFlags & F4F_LOG_LEVELS)
        return std::pow(10.0, d * 0.005 - 5) * m;
    return d * m * 0.001;
}

} // namespace dlv
