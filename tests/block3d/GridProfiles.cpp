/*
 * Builds profiles in memory from a sample function and saves them as .gpr2 files. WriteGrid calls
 * WriteGridLine once per line, changing just the across position, and PointReflector makes a
 * sample function for either. File names follow the line index, so a second call with the same
 * folder uses the same names again.
 */
#include "GridProfiles.h"

#include "StrFormat.h"

#include <cmath>
#include <cstdlib>

namespace dlv::test {

std::string WriteGridLine(const std::string& dir, int i, const GridLine& g, const SampleFn& f) {
    CF4Profile p(false);
    p.AllocTraces(g.traces, g.samples, true);
    p.m_header.nStepX = g.step;
    p.m_header.nTimeRange = 40;
    p.m_header.fEpsilon = 9.0f;
    SetHeaderStartX(p.m_header, g.across);
    SetHeaderStartLinear(p.m_header, g.startAlong);
    for (int t = 0; t < g.traces; ++t) {
        p.m_pTraceHeaders[size_t(t)].nPosition = t * g.step;
        p.m_pTraceHeaders[size_t(t)].ftTime = {uint32_t(1000 + t), 7};
        for (int k = 0; k < g.samples; ++k)
            p.SetSample(t, k, f(i, t, k));
    }
    const std::string path = dir + StrFormat("/line_%02d.gpr2", i);
    // A failed save aborts the whole run, so a returned path has been written.
    if (!p.SaveFile(path))
        std::abort();
    return path;
}

std::vector<std::string> WriteGrid(const std::string& dir, int n, const GridLine& g, int spacing, const SampleFn& f) {
    std::vector<std::string> paths;
    for (int i = 0; i < n; ++i) {
        GridLine line = g;
        line.across = int64_t(i) * spacing;
        paths.push_back(WriteGridLine(dir, i, line, f));
    }
    return paths;
}

SampleFn PointReflector(int line, int trace, int depth, int radius) {
    return [=](int l, int t, int k) {
        const double r2 = double(l - line) * (l - line) + double(t - trace) * (t - trace);
        // One radius from the centre the fade is exp(-0.5), about 0.61. The radius divides here,
        // so it must not be 0.
        const double fade = std::exp(-r2 / (2.0 * radius * radius));
        const double dk = k - depth;
        const double wavelet = (1 - dk * dk / 4.0) * std::exp(-dk * dk / 8.0);
        return float(10000 * fade * wavelet + 50 * std::sin(0.3 * k + t));
    };
}

} // namespace dlv::test
