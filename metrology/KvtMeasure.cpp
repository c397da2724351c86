/*
 * Measures a profile against its own mean trace and gives the searches that work on the result.
 * MeasureKvt averages the first traces, finds the two that deviate most, and leaves both in store,
 * less the mean. KvtSearch and KvtStepBack then read that store, so they need the same samples per
 * trace that MeasureKvt reported in out.samples. KvtNoiseLevel works on a separate collection of
 * traces.
 */
#include "KvtMeasure.h"

#include "F4Profile.h"
#include "MetrologyMath.h"
#include "Vec.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace dlv::metrology {

bool MeasureKvt(CF4Profile& prof, int sampleCount, float* store, KvtMeasurement& out) {
    // At most 200 traces form the mean, but the search for extremes below runs over all T.
    const int T = prof.m_header.nTraces, a = std::min(T, kKvtMaxTraces);
    const int m = std::min(sampleCount, kKvtTraceBuffer);
    if (a == 0 || m <= 59)
        return false;
    std::vector<float> trace(kKvtTraceBuffer), mean(size_t(kKvtTraceBuffer), 0.0f);
    for (int i = 0; i < a; ++i) {
        prof.ReadTrace(trace.data(), i);
        VecAddInPlace(trace.data(), mean.data(), m);
    }
    VecMulC(mean.data(), 1.0f / float(a), mean.data(), m);
    // Starting from 0 counts only true deviations to each side; if there are none, the index stays
    // at trace 0.
    float dmin = 0, dmax = 0;
    int imin = 0, imax = 0;
    for (int i = 0; i < T; ++i) {
        prof.ReadTrace(trace.data(), i);
        for (int s = 20; s < 40; ++s) {
            const float d = trace[size_t(s)] - mean[size_t(s)];
            if (d < dmin) {
                dmin = d;
                imin = i;
            }
            if (d > dmax) {
                dmax = d;
                imax = i;
            }
        }
    }
    out.samples = m;
    for (int s = 0; s < 2; ++s) {
        prof.ReadTrace(trace.data(), s == 0 ? imax : imin);
        // The second slot begins at m, not at the buffer size: with m = 512 the falling trace
        // starts at store[512].
        float* slot = store + size_t(s) * size_t(m);
        for (int k = 0; k < m; ++k)
            slot[k] = trace[size_t(k)] - mean[size_t(k)];
    }

    // Samples 100 to 159 at most: a profile of 130 samples gives 30 columns, and one of 100 or
    // fewer leaves the noise at 0.
    const int g = std::min(prof.m_header.nSamples, 160), h = std::min(T, kKvtMaxTraces);
    out.profileNoise = 0;
    if (g > 100 && h >= 1) {
        std::vector<float> sampleMean(size_t(g), 0.0f);
        for (int k = 100; k < g; ++k) {
            float sum = 0;
            for (int i = 0; i < h; ++i)
                sum += prof.GetSample(i, k);
            sampleMean[size_t(k)] = sum * (1.0f / float(h));
        }
        double sq = 0;
        for (int i = 0; i < h; ++i)
            for (int k = 100; k < g; ++k)
                sq += std::pow(double(prof.GetSample(i, k)) - sampleMean[size_t(k)], 2);
        // One spread over all traces and columns, each value taken about its own column's mean;
        // 200 traces of 60 samples divide by 12000.
        out.profileNoise = std::sqrt(sq / (double(h) * (g - 100)));
    }
    // Past m the mean is still zero, so those samples cannot raise the maximum.
    out.amax = 0;
    for (int k = 0; k < std::min(prof.m_header.nSamples, kKvtTraceBuffer); ++k)
        out.amax = std::max(out.amax, std::fabs(mean[size_t(k)]));
    return true;
}

int KvtSearch(const float* store, int n, int p, int start) {
    if (p < 1 || p > kKvtPoints)
        return -1;
    const bool falling = p <= 3;
    const float* v = store + (falling ? size_t(n) : 0);
    // Points 1, 3 and 5 are minima, 2, 4 and 6 maxima.
    const bool minimum = falling ? p != 2 : p == 5;
    const int c = minimum ? FindLocalMin(v, n, start) : FindLocalMax(v, n, start);
    // An extremum at index 0 counts as not found.
    return c > 0 ? c : -1;
}

int KvtStepBack(const float* store, int n, int slot, int k) {
    if (k < 0 || k >= n)
        return k;
    const float* v = store + size_t(slot) * size_t(n);
    // A value of exactly zero ends the walk; so does index 0, even if the trace has not crossed by
    // then.
    auto beyond = [&](int i) { return slot == 1 ? v[i] < 0 : v[i] > 0; };
    while (k > 0 && beyond(k))
        --k;
    return k;
}

// n is the stride between traces and m the part used, so m must not exceed n, and both count and m
// must be above 0 for the divisions.
float KvtNoiseLevel(const float* store, int count, int n, int m) {
    std::vector<float> mean(size_t(m), 0.0f);
    for (int r = 0; r < count; ++r)
        VecAddInPlace(store + size_t(r) * size_t(n), mean.data(), m);
    VecMulC(mean.data(), 1.0f / float(count), mean.data(), m);
    float sq = 0;
    for (int r = 0; r < count; ++r)
        for (int k = 0; k < m; ++k) {
            const float d = store[size_t(r) * size_t(n) + size_t(k)] - mean[size_t(k)];
            sq += d * d;
        }
    return std::sqrt(sq / float(m * count));
}

} // namespace dlv::metrology
