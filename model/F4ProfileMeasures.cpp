/*
 * Computes an automatic gain curve, extracts the wave common to all traces, interpolates display
 * values between traces and locates the zero crossings around a layer's peak. The first two stack
 * the traces and then work on the stack alone: in memory each thread sums into its own buffer,
 * while a profile kept in a file is read trace by trace. In file mode they flush the cache before
 * reading and leave the output at zero if that fails. The layer methods work on one trace and
 * report through optional pointers.
 */
#include "F4Profile.h"
#include "F4ProfileFilterUtil.h"
#include "ParallelTeam.h"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

namespace dlv {
namespace {

// Sums rows of a profile, every trace once, through a per-thread buffer.
// f(trace, row) sees m_nStride floats of which nSamples are meaningful.
template <class F> void ForEachTrace(CF4Profile& p, F&& f) {
    const int traces = p.m_header.nTraces;
    const size_t stride = size_t(p.m_nStride);
    // In memory f runs on several threads at once, so it may write only to data belonging to its
    // own trace. The file branch is sequential, reuses one row, and passes over traces that cannot
    // be read.
    if (!p.m_bInFile) {
        const float* block = p.SampleBlock();
#pragma omp parallel for if (traces > 16)
        for (int t = 0; t < traces; ++t)
            f(t, block + size_t(t) * stride);
        return;
    }
    std::vector<float> row(stride);
    for (int t = 0; t < traces; ++t)
        if (p.ReadTrace(row.data(), t))
            f(t, row.data());
}

float X(CF4Profile& p, int t, int i) { return filters::SampleAt(p, t, i); }

} // namespace

// Gives gain factors that are large where the stacked signal is weak. out must hold m_nStride
// values; those from n on stay 0.
void CF4Profile::CalcAutoGainCurve(double* out) {
    const int stride = m_nStride, n = std::min(m_header.nSamples, stride), traces = m_header.nTraces;
    std::fill(out, out + stride, 0.0);
    if (traces < 1 || n < 1)
        return;
    if (m_bInFile && !FlushCache())
        return;
    std::vector<double> s(static_cast<size_t>(n), 0.0);
    if (!m_bInFile) {
        const float* block = SampleBlock();
        // An exception must not leave an OpenMP region, so a failed allocation is recorded here
        // and reported after the threads have joined.
        CTeamErrors errors;
#pragma omp parallel
        {
            std::vector<double> local;
            errors.Run([&] { local.assign(size_t(n), 0.0); });
#pragma omp for schedule(static)
            for (int t = 0; t < traces; ++t) {
                // Every thread has to enter the shared loop, so one without a buffer skips its
                // iterations instead of leaving. The incomplete sum is discarded below.
                if (local.empty())
                    continue;
                const float* x = block + size_t(t) * size_t(stride);
                for (int j = 0; j < n; ++j)
                    local[size_t(j)] += x[j];
            }
#pragma omp critical(dlv_autogaincurve)
            for (size_t j = 0; j < local.size(); ++j)
                s[j] += local[j];
        }
        if (errors.ReportOutOfMemory())
            return;
    } else {
        ForEachTrace(*this, [&](int, const float* x) {
            for (int j = 0; j < n; ++j)
                s[size_t(j)] += x[j];
        });
    }
    double mean = 0;
    for (double v : s)
        mean += v;
    mean /= n;

    // Envelope through the analytic signal: one half of the spectrum doubled.
    std::vector<std::complex<double>> z(static_cast<size_t>(stride), 0.0);
    for (int j = 0; j < n; ++j)
        z[size_t(j)] = s[size_t(j)] - mean;
    // The input is real, so its spectrum is conjugate symmetric and either half yields the same
    // magnitude. Index 0 lies in the half that is cleared.
    FFTComplex(stride, false, z.data());
    for (int k = 0; k < stride / 2; ++k)
        z[size_t(k)] = 0.0;
    for (int k = stride / 2; k < stride; ++k)
        z[size_t(k)] *= 2.0;
    FFTComplex(stride, true, z.data());
    std::vector<double> e(static_cast<size_t>(n));
    double M = 0;
    for (int j = 0; j < n; ++j) {
        e[size_t(j)] = (std::abs(z[size_t(j)]) + 0.5) / stride;
        M = std::max(M, e[size_t(j)]);
    }

    // With n = 512 the loop fills 0 to 471, and the last 40 samples, which lack a full window,
    // repeat the value at 471. The floor of 1.0 also bounds the result, since no factor can exceed
    // M / 6.
    if (n >= 41) {
        // Forward mean over 40 samples, each value read before it is overwritten.
        for (int k = 0; k <= n - 41; ++k) {
            double sum = 0;
            for (int i = 0; i < 40; ++i)
                sum += e[size_t(k + i)];
            e[size_t(k)] = std::max(1.0, 0.025 * sum);
        }
        for (int k = n - 40; k < n; ++k)
            e[size_t(k)] = e[size_t(n - 41)];
    } else {
        // Too short for the 40-sample window: one mean over all samples.
        double sum = 0;
        for (double v : e)
            sum += v;
        std::fill(e.begin(), e.end(), std::max(1.0, sum / n));
    }
    // M is the peak of the envelope before smoothing. With M = 600, a smoothed value of 100 gives
    // factor 1 and a value of 10 gives factor 10.
    for (int j = 0; j < n; ++j)
        out[j] = M / (6.0 * e[size_t(j)]);
}

// Aligns the traces on their first sample at or above the threshold, averages them and clears
// everything after the pulse. peakValue may be null, meanIndex may not, and out must hold
// m_nStride values.
void CF4Profile::ExtractDirectWave(float* peakValue, int* meanIndex, float* out) {
    const int stride = m_nStride, n = std::min(m_header.nSamples, stride), traces = m_header.nTraces;
    std::fill(out, out + stride, 0.0f);
    *meanIndex = 0;
    if (traces < 1 || n < 1)
        return;
    if (m_bInFile && !FlushCache())
        return;
    const float T = m_header.fThreshold;
    // Samples beyond nSamples read 0.
    auto first = [&](const float* x) {
        for (int j = 0; j < stride; ++j)
            if ((j < n ? x[j] : 0.0f) >= T)
                return j;
        return -1;
    };
    std::vector<int> f(size_t(traces), 0);
    ForEachTrace(*this, [&](int t, const float* x) { f[size_t(t)] = first(x); });
    long long sum = 0;
    int count = 0;
    // Traces that never reach the threshold do not enter the mean index, so they cannot pull it
    // towards 0.
    for (int& v : f) {
        if (v < 0) {
            v = 0;
            continue;
        }
        sum += v;
        ++count;
    }
    const int mi = count ? int(sum / count) : 0;
    *meanIndex = mi;

    // Stack with every trace shifted so that its first arrival lies at mi.
    std::vector<double> acc(static_cast<size_t>(stride), 0.0);
    auto add = [&](std::vector<double>& a, int t, const float* x) {
        // Sample i lands at i - d, and lo and hi keep both indices in range. With a first arrival
        // at 30 and mi = 25, d is 5 and sample 30 goes to 25.
        const int d = f[size_t(t)] - mi;
        const int lo = std::max(0, d), hi = std::min(n, stride + d);
        for (int i = lo; i < hi; ++i)
            a[size_t(i - d)] += x[i];
    };
    if (!m_bInFile) {
        const float* block = SampleBlock();
        CTeamErrors errors;
#pragma omp parallel
        {
            std::vector<double> local;
            errors.Run([&] { local.assign(size_t(stride), 0.0); });
#pragma omp for schedule(static)
            for (int t = 0; t < traces; ++t)
                if (!local.empty())
                    add(local, t, block + size_t(t) * size_t(stride));
#pragma omp critical(dlv_directwave)
            for (size_t i = 0; i < local.size(); ++i)
                acc[i] += local[i];
        }
        if (errors.ReportOutOfMemory())
            return;
    } else {
        ForEachTrace(*this, [&](int t, const float* x) { add(acc, t, x); });
    }
    for (int i = 0; i < stride; ++i)
        out[i] = float(acc[size_t(i)] / traces);

    // The pulse: up to its peak, then to the sign change after twenty
    // quarter-periods, at most half the rest of the trace.
    int d = mi + 1;
    // Climbs from the mean arrival while the stack does not fall; d stops one past the peak, hence
    // e = d - 1.
    while (d < n && out[d - 1] <= out[d])
        ++d;
    const int e = d - 1;
    if (peakValue)
        *peakValue = out[e];
    int z = e;
    while (z < n && !(out[z] < 0))
        ++z;
    // z - e, from the peak to the first negative sample, is taken as a quarter-period. With stride
    // 512, e = 40 and z = 46, w is min(236, 120) = 120, so the search for a sign change starts at
    // 160.
    const int w = std::min((stride - e) / 2, 20 * (z - e));
    int l = -1;
    for (int i = std::max(e + w, 1); i < n; ++i)
        if (out[i - 1] * out[i] <= 0) {
            l = i;
            break;
        }
    // Without a sign change the cut lies at twice the distance, 280 in that example. Since w is at
    // most half of what remains, this cannot pass the stride.
    if (l < 0)
        l = e + 2 * w;
    std::fill(out + std::clamp(l, 0, stride), out + stride, 0.0f);
}

// Finds the traces e and d on either side of the position and weights their values by distance. A
// non-negative hint[0] is taken as e without any search, so a caller moving to a position outside
// that bracket must first make it negative. That lets repeated calls at one position, with
// different samples, search only once.
float CF4Profile::GetDisplayValueAtPosition(int position, double sample, int* hint, double reliefFactor, int* marks) {
    if (marks)
        *marks = 0;
    const int n = std::min<int>(m_header.nTraces, int(m_pTraceHeaders.size()));
    if (n < 1)
        return 0.0f;
    const auto pos = [&](int t) { return m_pTraceHeaders[size_t(t)].nPosition; };
    const int p = position;
    int e = -1, d = -1;
    if (hint && hint[0] >= 0) {
        e = std::min(hint[0], n - 1);
        d = pos(e) == p ? e : std::min(e + 1, n - 1);
    } else {
        // Starting at hint[1], or else at the cached trace, keeps the search short when successive
        // positions are close together.
        int start = hint && hint[1] >= 0 ? hint[1] : std::max(m_nCachedTrace.load(), 0);
        start = std::clamp(start, 0, n - 1);
        // Forward over [a, b): the first trace at or beyond p closes the bracket.
        auto forward = [&](int a, int b) {
            for (int k = a; k < b; ++k)
                if (pos(k) >= p) {
                    d = k;
                    e = pos(k) == p ? k : k - 1;
                    return true;
                }
            return false;
        };
        // Backward from a down to b (exclusive): the first trace at or before p.
        auto backward = [&](int a, int b) {
            for (int k = a; k > b; --k)
                if (pos(k) <= p) {
                    e = k;
                    d = pos(k) == p ? k : k + 1;
                    return true;
                }
            return false;
        };
        // Each search runs from the start to one end and, failing that, covers the remaining
        // traces from the other end. A position before the first trace or after the last leaves e
        // = -1 or d = n, which returns 0. For positions 0, 10, 20 and p = 14 from trace 0, e is 1
        // and d is 2.
        if (pos(start) == p)
            e = d = start;
        else if (pos(start) < p)
            forward(start + 1, n) || forward(0, start + 1);
        else
            backward(start - 1, -1) || backward(n - 1, start);
        if (e < 0 || d < 0 || d >= n)
            return 0.0f;
    }
    if (hint)
        hint[0] = e;

    double se = sample, sd = sample;
    if (reliefFactor != 0) {
        // Each trace gets its own sample, moved up by its height below the maximum, so the two
        // values may come from different depths.
        se = sample - double(m_nHeightMax - m_pTraceHeaders[size_t(e)].nHeight) * reliefFactor;
        sd = sample - double(m_nHeightMax - m_pTraceHeaders[size_t(d)].nHeight) * reliefFactor;
    }
    auto value = [&](int t, double x, int* m) {
        if (m_bInFile && m_nCachedTrace != t)
            LoadCache(t);
        return GetDisplayValueAt(t, x, m);
    };
    // Covers an exact hit as well as two traces sharing a position, where the division by pd - pe
    // would be by zero.
    if (pos(e) == pos(d))
        return value(e, se, marks);
    int me = 0, md = 0;
    float ve, vd;
    // The current trace first, so that a file-mode cache is reloaded at most once.
    if (d == m_nCachedTrace) {
        vd = value(d, sd, &md);
        ve = value(e, se, &me);
    } else {
        ve = value(e, se, &me);
        vd = value(d, sd, &md);
    }
    if (marks)
        *marks = me | md;
    // Between positions 10 and 20, p = 14 gives 0.6 ve + 0.4 vd.
    const double pe = pos(e), pd = pos(d);
    return float((ve * (pd - p) + vd * (p - pe)) / (pd - pe));
}

// Finds the largest positive sample in [start, end) and the crossings that enclose it together
// with the negative lobe below. The result is 1 only if both crossings were found; 0 stands for
// none, so a crossing exactly at sample 0 counts as missing.
int CF4Profile::AnalyzeLayer(int trace, int start, int end, float* peak, float* top, float* bottom) {
    const int n = m_header.nSamples;
    float best = 0;
    int i = 0;
    for (int j = std::max(start, 0); j < std::min(end, n); ++j) {
        const float v = X(*this, trace, j);
        if (v > best) {
            best = v;
            i = j;
        }
    }
    // Upper crossing: down from the peak over the positive samples.
    float t = 0;
    {
        float c = 0;
        int k = -1;
        for (int j = i; j >= 0; --j) {
            const float v = X(*this, trace, j);
            if (v > 0) {
                c = v;
                k = j;
            } else if (v == 0) {
                t = float(j);
                break;
            } else {
                // k is the last positive sample seen and j the negative one above it. With k = 10,
                // c = 3 and v = -1 the crossing is 10 - 3/4 = 9.25.
                if (k >= 0)
                    t = float(k - c / (c - v));
                break;
            }
        }
    }
    // Lower crossing: past the positive part, through the negative lobe,
    // to where the trace turns positive again.
    float b = 0;
    {
        bool pastPeak = false;
        float c = 0;
        int k = -1;
        for (int j = i + 1; j < n; ++j) {
            const float v = X(*this, trace, j);
            if (!pastPeak) {
                if (v > 0)
                    continue;
                pastPeak = true;
            }
            // An exact zero ends the search at once, even directly after the positive part.
            if (v == 0) {
                b = float(j);
                break;
            }
            if (v < 0) {
                c = v;
                k = j;
                continue;
            }
            // c is negative and v positive here, so the fraction is positive: k = 20, c = -2, v =
            // 6 and j = 21 give 20.25.
            b = float(k + c / (c - v) * (j - k));
            break;
        }
    }
    if (peak)
        *peak = best;
    if (top)
        *top = t;
    if (bottom)
        *bottom = b;
    return t > 0 && b > 0 ? 1 : 0;
}

// Uses the same peak search as AnalyzeLayer, but reports the peak's index and the first zero after
// it, without passing through the negative lobe. Returns false when no such zero lies beyond
// sample 0.
bool CF4Profile::LayerPeak(int trace, int start, int end, float* peak, int* peakIndex, float* zeroAfter) {
    const int n = m_header.nSamples;
    float best = 0;
    int i = 0;
    for (int j = std::max(start, 0); j < std::min(end, n); ++j) {
        const float v = X(*this, trace, j);
        if (v > best) {
            best = v;
            i = j;
        }
    }
    float z = 0;
    for (int k = i; k < n; ++k) {
        const float h = X(*this, trace, k);
        // Reached only on the first pass, when no positive sample was found and sample 0 is
        // negative; later sign changes are caught by the look-ahead below.
        if (h < 0)
            break;
        if (h == 0) {
            z = float(k);
            break;
        }
        if (k + 1 < n) {
            const float next = X(*this, trace, k + 1);
            if (next < 0) {
                // With k = 12, h = 1 and next = -3 this gives 12.25.
                z = float(k + h / (h - next));
                break;
            }
        }
    }
    if (peak)
        *peak = best;
    if (peakIndex)
        *peakIndex = i;
    if (zeroAfter)
        *zeroAfter = z;
    return z > 0;
}

} // namespace dlv
