#pragma once
// GainCurveModel: the one gain profile of the gain-profile library. A host
// amplifies sample i of an n-sample trace by GainFactor(i, n); the window
// edits the profile and every edit moves changeCount, so the window knows
// when its cached per-sample gains are stale.
#include "AcProfileFile.h"

#include <string>
#include <vector>

namespace dlv {

struct GainCurvePoint {
    double gain = 0;  // fraction of the full scale of 140 dB
    double depth = 0; // fraction of the trace
};

class GainCurveModel {
public:
    static constexpr double kFullScaleDb = 140.0;

    int mode = 0; // 0 linear, 1 user curve
    int linearGainDb = 1;
    std::vector<GainCurvePoint> points{{0, 0}, {0, 1}};
    int changeCount = 1;

    void Changed() { ++changeCount; }
    double GainFactor(int sample, int count) const;
    void SortPoints();

    // Takes over a gain profile file; false (and nothing changed) when it
    // cannot be opened or does not hold a usable profile.
    bool Load(const std::string& path);
    bool Save(const std::string& path) const;
};

} // namespace dlv
