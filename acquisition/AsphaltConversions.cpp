/*
 * Turns two-way times and layer thicknesses into sample indexes, with one shared step that
 * truncates and clamps to the trace.
 */
#include "AsphaltConversions.h"

#include <algorithm>
#include <cmath>

namespace dlv {

int AsphaltStride(int n)
{
    // 256 samples stay 256, 257 become 512.
    return ((n - 1) / 256 + 1) * 256;
}

double NsPerSample(int n, double sweepRangeNs)
{
    if (n <= 0 || !(sweepRangeNs > 0))
        return 0;
    return sweepRangeNs / AsphaltStride(n);
}

namespace {

// A zero sweep range would divide by zero; such a trace has only sample 0.
int ToSample(double ns, int n, double sweepRangeNs)
{
    const double dt = NsPerSample(n, sweepRangeNs);
    if (dt <= 0 || !std::isfinite(ns))
        return 0;
    const double s = std::trunc(ns / dt);
    return static_cast<int>(std::clamp(s, 0.0, static_cast<double>(std::max(n - 1, 0))));
}

} // namespace

int TimeToSample(double ns, int n, double sweepRangeNs)
{
    return ToSample(ns, n, sweepRangeNs);
}

int ThicknessToSamples(int cm, int n, double sweepRangeNs, double eps)
{
    // Down and back at 30 / sqrt(eps) cm/ns: 15 cm at eps 4 take 2 ns.
    const double ns = std::sqrt(std::max(eps, 0.0)) * cm / 15;
    return ToSample(ns, n, sweepRangeNs);
}

} // namespace dlv
