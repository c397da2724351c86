/*
 * Turns the gain profile into amplification factors for single samples and moves it between memory
 * and its file. GainFactor searches the points in their stored order, so SortPoints has to follow
 * an edit that may change the order of depths. Load replaces the mode, gain and points together
 * and then moves the change count.
 */
#include "GainCurveModel.h"

#include <algorithm>
#include <cmath>

namespace dlv {

double GainCurveModel::GainFactor(int sample, int count) const {
    if (count <= 0)
        return 1.0;
    if (mode == 0)
        return std::pow(10.0, double(sample) * linearGainDb / 20.0 / count);
    if (mode != 1 || points.size() < 2)
        return 10.0;
    const double d = double(sample) / count;
    // If no segment encloses d, k stays 0 and the line of the first segment is extended.
    size_t k = 0;
    for (size_t j = 0; j + 1 < points.size(); ++j)
        if (points[j].depth <= d && d <= points[j + 1].depth) {
            k = j;
            break;
        }
    const GainCurvePoint& a = points[k];
    const GainCurvePoint& b = points[k + 1];
    // Two points at one depth: the first one's gain.
    const double slope = b.depth != a.depth ? (b.gain - a.gain) / (b.depth - a.depth) : 0.0;
    const double g = a.gain + slope * (d - a.depth);
    // With points (gain 0, depth 0) and (0.5, 1), sample 50 of 100 has g = 0.25, which is 35 dB or
    // a factor of about 56.2.
    return std::pow(10.0, g * kFullScaleDb / 20.0);
}

void GainCurveModel::SortPoints() {
    // A stable sort keeps points of equal depth in their order, so the gain chosen there does not
    // flip.
    std::stable_sort(points.begin(), points.end(),
                     [](const GainCurvePoint& a, const GainCurvePoint& b) { return a.depth < b.depth; });
}

bool GainCurveModel::Load(const std::string& path) {
    AcProfileFile f;
    if (!f.Read(path) || !f.Usable())
        return false;
    mode = f.mode;
    linearGainDb = f.linearGainDb;
    points.clear();
    for (const AcGainPoint& p : f.points)
        points.push_back({p.gain, p.depth});
    Changed();
    return true;
}

bool GainCurveModel::Save(const std::string& path) const {
    AcProfileFile f;
    f.headBytes = 5;
    f.mode = int8_t(mode);
    f.linearGainDb = linearGainDb;
    for (const GainCurvePoint& p : points)
        f.points.push_back({p.gain, p.depth});
    return f.Write(path);
}

} // namespace dlv
