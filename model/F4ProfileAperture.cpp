// Aperture synthesis (hyperbola summation) and the cosine smoothing of the
// traces by position. Both work row by row over the whole profile on the
// calling thread.
#include "F4Profile.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>
#include <numbers>
#include <vector>

namespace dlv {
namespace {

// The samples as one block of nTraces x stride floats: the profile's own in
// memory mode; in file mode a copy, written back by Store().
class SampleImage {
public:
    // In memory mode Data() points into the profile's own block, so edits take effect at once. In
    // file mode the pointer is set only after every trace has been read; a failed allocation or
    // read leaves it null, which callers must test for.
    explicit SampleImage(CF4Profile& p) : m_p(p) {
        if (!p.m_bInFile) {
            m_data = p.SampleBlock();
            return;
        }
        p.FlushCache();
        try {
            m_copy.resize(size_t(p.m_header.nTraces) * size_t(p.m_nStride));
        } catch (const std::bad_alloc&) {
            return;
        }
        for (int t = 0; t < p.m_header.nTraces; ++t)
            if (!p.ReadTrace(m_copy.data() + size_t(t) * size_t(p.m_nStride), t))
                return;
        m_data = m_copy.data();
    }
    float* Data() const { return m_data; }
    void Store() {
        if (!m_p.m_bInFile || !m_data)
            return;
        for (int t = 0; t < m_p.m_header.nTraces; ++t)
            m_p.WriteTrace(m_data + size_t(t) * size_t(m_p.m_nStride), t);
    }

private:
    CF4Profile& m_p;
    std::vector<float> m_copy;
    float* m_data = nullptr;
};

} // namespace

// Replaces the samples from row startSample down by a weighted sum along the travel-time curve of
// a point at each row's depth. Returns 0 without summing when a precondition fails, otherwise
// startSample + 1.
int CF4Profile::SyntheticAperture(int startSample) {
    CalcFirstArrival();
    if (m_header.nTimeRange == 0 || (m_header.dwFlags & F4F_APERTURE_DONE))
        return 0;
    if (!CalcDepthScale())
        return 0;
    const int traces = m_header.nTraces, S = m_nStride, nS = std::min(m_header.nSamples, S);
    if (traces < 1 || nS < 1)
        return 0;
    const double eps = m_header.fEpsilon; // kept within 1..100 by the depth scale
    const double dt = double(m_header.nTimeRange) / S;
    const double v = 300.0 / std::sqrt(eps);
    const double hb = m_header.nAntennaBase / 2.0;
    const double dz = m_depth[nS - 1] * 10.0 / nS;
    if (!(dz > 0.0) || !(v * dt > 0.0))
        return 0;
    // s0 is the sample that stands for zero travel time: the first arrival less the samples needed
    // to cross the antenna base, plus 1. With S 512, base 215, epsilon 4, range 100 and first
    // arrival 20, the crossing is 7.3, cut to 7, and s0 is 14.
    const int s0 = m_header.nFirstArrival -
                   int(std::trunc(double(S) * m_header.nAntennaBase * std::sqrt(eps) / 300.0 / m_header.nTimeRange)) + 1;
    const int L = nS - std::max(s0, 0);

    SampleImage image(*this);
    float* img = image.Data();
    if (!img)
        return 0;
    std::vector<int> weight(size_t(traces), 0), offset(size_t(traces), 0);
    std::vector<float> gathered, row(static_cast<size_t>(traces));
    const double step = m_header.nStepX;
    for (int i = std::max(startSample, 0); i <= L - 2; ++i) {
        const double z = (i + 1) * dz;
        // Weights must be cleared for each row: past distance 0, a curve that leaves the trace
        // stores none, and the 0 ends the loop.
        std::fill(weight.begin(), weight.end(), 0);
        weight[0] = 100;
        int n = 0;
        for (int j = 0; j < traces; ++j) {
            const double x = j * step;
            // The two path legs between a point at depth z and the ends of the antenna base, j
            // traces aside. With base 0, x 30 and z 40 both are 50; at v 150 and dt 0.1 that makes
            // 100 / 15, cut to 6 samples, with weight 80.
            const double d1 = std::sqrt((x - hb) * (x - hb) + z * z), d2 = std::sqrt((x + hb) * (x + hb) + z * z);
            const double curve = std::trunc((d1 + d2) / (v * dt));
            // Compared as a double first, so that a huge value is never cast to int.
            if (curve < double(nS)) {
                const int idx = s0 + int(curve);
                if (idx < nS - 1) {
                    offset[size_t(j)] = idx;
                    weight[size_t(j)] = int(std::trunc(100.0 * z / d1));
                    ++n;
                }
            }
            if (weight[size_t(j)] < 30)
                break;
        }
        // The inputs of this row, one line per distance, gathered once.
        const int D = std::min(n, traces - 1) + 1;
        gathered.resize(size_t(D) * size_t(traces));
        for (int d = 0; d < D; ++d) {
            const int off = offset[size_t(d)];
            float* g = gathered.data() + size_t(d) * size_t(traces);
            for (int l = 0; l < traces; ++l)
                g[l] = (off >= 0 && off < nS) ? img[size_t(l) * size_t(S) + size_t(off)] : 0.0f;
        }
        for (int k = 0; k < traces; ++k) {
            double sum = 0.0;
            const int lo = std::max(k - n, 0), hi = std::min(k + n, traces - 1);
            for (int l = lo; l <= hi; ++l) {
                const int d = std::abs(k - l);
                sum += double(float(weight[size_t(d)]) * gathered[size_t(d) * size_t(traces) + size_t(l)]);
            }
            // Weights run up to 100, so three inputs of 50 weighted 100, 80 and 80 give 13. The
            // sum is not divided by the number of inputs, so traces near the profile's ends add up
            // fewer.
            row[size_t(k)] = float(sum * 0.001);
        }
        for (int k = 0; k < traces; ++k)
            img[size_t(k) * size_t(S) + size_t(i)] = row[size_t(k)];
    }
    // Rows from L - 1 on were not summed and are cleared. With nS 512 and s0 14, L is 498 and rows
    // 497 to 511 become 0.
    for (int t = 0; t < traces; ++t)
        for (int s = std::max(L - 1, 0); s < nS; ++s)
            img[size_t(t) * size_t(S) + size_t(s)] = 0.0f;
    image.Store();
    // The summed rows count from s0, so the first arrival moves up by it: 20 becomes 6 when s0 is
    // 14.
    m_header.nFirstArrival = std::max(0, int(int16_t(m_header.nFirstArrival - s0)));
    CalcDepthScale();
    TouchModified();
    return startSample + 1;
}

// Replaces each sample by a weighted mean of its own row over the neighbouring traces, with the
// window set by position, not by trace count. Returns false when there are fewer than 3 traces or
// the samples cannot be loaded.
bool CF4Profile::SmoothByPosition() {
    const int traces = m_header.nTraces, S = m_nStride, nS = std::min(m_header.nSamples, S);
    if (traces < 3)
        return false;
    std::vector<int> lo(static_cast<size_t>(traces)), hi(static_cast<size_t>(traces));
    std::vector<double> row, out;
    try {
        row.resize(size_t(traces));
        out.resize(size_t(traces));
    } catch (const std::bad_alloc&) {
        return false;
    }
    SampleImage image(*this);
    float* img = image.Data();
    if (!img)
        return false;
    // The windows are the same for every row.
    for (int t = 0; t < traces; ++t) {
        const int b = m_pTraceHeaders[size_t(t)].nPosition;
        lo[size_t(t)] = b - 300 < 0 ? 0 : std::max(0, FindTraceByPosition(b - 300));
        hi[size_t(t)] = std::min(FindTraceByPosition(b + 300), traces - 1);
        if (lo[size_t(t)] >= hi[size_t(t)])
            hi[size_t(t)] = traces - 1;
    }
    // The weights of all windows lie end to end and first[t] marks where the run of trace t
    // starts, so the summing loop must walk lo to hi in this same order. A distance of 200 gives
    // cos(pi / 3), or 0.5.
    std::vector<double> weights;
    std::vector<size_t> first(size_t(traces) + 1, 0);
    for (int t = 0; t < traces; ++t) {
        const int b = m_pTraceHeaders[size_t(t)].nPosition;
        for (int j = lo[size_t(t)]; j <= hi[size_t(t)]; ++j)
            weights.push_back(std::cos((b - m_pTraceHeaders[size_t(j)].nPosition) * std::numbers::pi / 600.0));
        first[size_t(t) + 1] = weights.size();
    }
    for (int i = 0; i < nS; ++i) {
        // The row is copied out first, because results overwrite the image and must not feed the
        // means of the traces after them.
        for (int t = 0; t < traces; ++t)
            row[size_t(t)] = img[size_t(t) * size_t(S) + size_t(i)];
        for (int t = 0; t < traces; ++t) {
            const double* w = weights.data() + first[size_t(t)];
            double sum = 0.0, wsum = 0.0;
            for (int j = lo[size_t(t)]; j <= hi[size_t(t)]; ++j, ++w) {
                sum += *w * row[size_t(j)];
                wsum += *w;
            }
            img[size_t(t) * size_t(S) + size_t(i)] = float(sum / (wsum == 0.0 ? 1.0 : wsum));
        }
    }
    image.Store();
    TouchModified();
    return true;
}

} // namespace dlv
