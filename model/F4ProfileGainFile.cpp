// The gain profile kept beside a profile (".1.ac") as the gain curve.
#include "F4Profile.h"

#include "AcProfileFile.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace dlv {
namespace {

// Read asks for one point more than this, and any point beyond the limit is dropped when the pairs
// are copied.
constexpr size_t kMaxPairs = 100;
constexpr double kFullScaleDb = 140.0;
constexpr double kMaxFactor = 30000.0;

} // namespace

bool CF4Profile::LoadGainCurveFile(const std::string& path) {
    const int n = std::clamp(m_header.nSamples, 1, kMaxTraceSamples);
    AcProfileFile ac;
    if (!ac.Read(path, kMaxPairs + 1))
        return false;
    // A missing mode becomes 255 and so takes the point list; a missing gain becomes -1 and fails
    // the db >= 1 test.
    const int mode = ac.HasMode() ? ac.mode : 255;
    const int db = ac.HasGain() ? ac.linearGainDb : -1;
    std::vector<AcGainPoint> pairs;
    if (mode != 0) {
        pairs.assign(ac.points.begin(), ac.points.begin() + std::min(ac.WholePoints(), kMaxPairs));
    } else if (db >= 1) {
        pairs.push_back({db / kFullScaleDb, 1.0});
    }
    if (pairs.empty())
        return false;

    // -1 marks an unset sample, which works because accepted entries lie between 0 and 140 dB.
    std::vector<double> entry(size_t(n), -1.0);
    // Pairs outside 0..1 are skipped, and of two pairs on one sample the later wins. With n = 512,
    // depth 0.5 truncates to sample 255.
    for (const AcGainPoint& p : pairs)
        if (p.gain >= 0 && p.gain <= 1 && p.depth >= 0 && p.depth <= 1)
            entry[size_t(int((n - 1) * p.depth))] = kFullScaleDb * p.gain;
    if (entry[0] < 0)
        entry[0] = 0;
    if (entry[size_t(n - 1)] < 0)
        entry[size_t(n - 1)] = 0;
    // Runs of unset entries between two set ones, by linear interpolation.
    for (int a = 0; a < n - 1;) {
        // The last entry was set above, so this scan stops inside the array.
        int b = a + 1;
        while (entry[size_t(b)] < 0)
            ++b;
        for (int j = a + 1; j < b; ++j)
            entry[size_t(j)] = entry[size_t(a)] + (entry[size_t(b)] - entry[size_t(a)]) * (j - a) / (b - a);
        a = b;
    }
    double largest = 0;
    for (int j = 0; j < n; ++j) {
        m_gain[j] = float(std::pow(10.0, entry[size_t(j)] / 20.0));
        largest = std::max(largest, double(m_gain[j]));
    }
    // Scaling the whole curve keeps its shape: a peak of 60000 halves every factor.
    if (largest > kMaxFactor) {
        const double scale = kMaxFactor / largest;
        for (int j = 0; j < n; ++j)
            m_gain[j] = float(m_gain[j] * scale);
        largest = kMaxFactor;
    }
    m_header.fGain = float(largest);
    return true;
}

} // namespace dlv
