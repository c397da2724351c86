/*
 * Builds a synthetic radar profile in memory: it allocates the traces, fills in the header, then
 * sums wavelets and noise sample by sample and stores each trace with its time and position. The
 * header values come first because the sample interval, the wave speed and the trace spacing are
 * computed from them. A failed allocation or trace write ends the work with false.
 */
#include "DemoProfile.h"

#include "Codepage.h"
#include "F4Profile.h"
#include "FileTime.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace dlv {
namespace {

// Ricker wavelet of the given centre period (samples) at offset t.
double Ricker(double t, double period) {
    const double a = M_PI * t / period;
    return (1 - 2 * a * a) * std::exp(-a * a);
}

} // namespace

bool MakeDemoProfile(CF4Profile& p, int traces, int samples) {
    if (!p.AllocTraces(traces, samples, true))
        return false;
    F4ProfileHeader& h = p.m_header;
    h.nTimeRange = 64;   // ns over the stride of 256 samples: 0.25 ns a sample
    h.fEpsilon = 9.0f;
    h.nStepX = 20;       // mm between traces
    ToAnsiField("Demo 400 MHz", h.szAntenna, sizeof h.szAntenna);
    ToAnsiField("Synthetic profile", h.szObject, sizeof h.szObject);

    const double dtNs = double(h.nTimeRange) / p.m_nStride;
    const double vMmPerNs = 299.792458 / std::sqrt(double(h.fEpsilon)); // mm per ns
    struct Point { double x; double depthMm; double amp; };
    const Point points[] = {{0.25, 500, 0.8}, {0.5, 900, 1.0}, {0.75, 1300, 0.6}};
    const int layerSample = samples * 7 / 10;
    // The fixed seed repeats the same noise on every run. Its range of about ±0.005 becomes at
    // most 40 amplitude units after the scaling below.
    uint32_t seed = 12345;
    auto noise = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return (double(seed >> 8) / double(1u << 24) - 0.5) * 0.01;
    };

    std::vector<float> trace(size_t(p.m_nStride), 0.0f);
    const int64_t start = ToFileTime(std::chrono::system_clock::now());
    for (int t = 0; t < traces; ++t) {
        const double xMm = double(t) * h.nStepX;
        for (int s = 0; s < samples; ++s) {
            double v = 0.9 * Ricker(s - 12.0, 10.0) + 0.35 * Ricker(s - layerSample, 9.0) + noise();
            for (const Point& pt : points) {
                const double dx = xMm - pt.x * traces * h.nStepX;
                const double twoWayNs = 2 * std::sqrt(pt.depthMm * pt.depthMm + dx * dx) / vMmPerNs;
                // For a point 500 mm deep straight below the trace, 1000 mm at about 99.9 mm/ns
                // takes 10 ns, or 40 samples of 0.25 ns, so the echo centres near sample 52.
                const double s0 = 12.0 + twoWayNs / dtNs;
                const double spread = pt.depthMm / std::sqrt(pt.depthMm * pt.depthMm + dx * dx);
                v += pt.amp * spread * spread * Ricker(s - s0, 9.0);
            }
            // Whole amplitude steps, as a 16-bit radar delivers them (and small to ship).
            trace[size_t(s)] = float(std::lround(v * 2000.0) * 4);
        }
        if (!p.WriteTrace(trace.data(), t))
            return false;
        F4TraceHeader& th = p.m_pTraceHeaders[size_t(t)];
        // The 64-bit product matters from trace 10738 on, where t * 200000 no longer fits an int.
        th.ftTime = Split(start + int64_t(t) * 200000); // 20 ms a trace
        th.nPosition = int32_t(xMm);
    }
    return true;
}

} // namespace dlv
