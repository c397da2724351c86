// Cross-trace filters: moving average, horizontal median, background
// removal and the 3 x 3 image filters. Sliding windows are running sums over
// rings of input traces, so every output is computed from input values.
#include "F4Profile.h"
#include "F4ProfileFilterUtil.h"
#include "Settings.h"
#include "Vec.h"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace dlv {

using filters::TouchModifiedShared;

namespace {

// Traces of the profile in fixed groups for the mean trace: the groups do not
// depend on the thread count, so neither does the sum's rounding.
constexpr int kMeanGroups = 256;

// Sum over all traces of samples 0..n-1, in double precision.
void SumTraces(CF4Profile& p, int n, std::vector<double>& sum) {
    const int traces = p.m_header.nTraces, stride = p.m_nStride;
    sum.assign(size_t(n), 0.0);
    if (p.m_bInFile) {
        std::vector<float> buf(static_cast<size_t>(stride));
        for (int t = 0; t < traces; ++t)
            if (p.ReadTrace(buf.data(), t))
                VecAccumulate(buf.data(), sum.data(), n);
        return;
    }
    const float* block = p.SampleBlock();
    const int groups = std::min(kMeanGroups, traces);
    std::vector<double> partial(size_t(groups) * size_t(n), 0.0);
#pragma omp parallel for schedule(dynamic, 1)
    for (int g = 0; g < groups; ++g) {
        const int first = int(int64_t(traces) * g / groups), last = int(int64_t(traces) * (g + 1) / groups);
        double* acc = partial.data() + size_t(g) * size_t(n);
        for (int t = first; t < last; ++t)
            VecAccumulate(block + size_t(t) * size_t(stride), acc, n);
    }
    for (int g = 0; g < groups; ++g)
        for (int s = 0; s < n; ++s)
            sum[size_t(s)] += partial[size_t(g) * size_t(n) + size_t(s)];
}

// Subtracts mean[from..to) from every trace: in parallel in memory mode.
void SubtractFromAll(CF4Profile& p, const std::vector<float>& mean, int from, int to) {
    const int traces = p.m_header.nTraces, stride = p.m_nStride;
    if (to <= from)
        return;
    if (p.m_bInFile) {
        std::vector<float> buf(static_cast<size_t>(stride));
        for (int t = 0; t < traces; ++t)
            if (p.ReadTrace(buf.data(), t)) {
                VecSubInPlace(mean.data() + from, buf.data() + from, to - from);
                p.WriteTrace(buf.data(), t);
            }
        return;
    }
    float* block = p.SampleBlock();
    // Dynamic chunks: a thread held up elsewhere does not hold up the loop.
#pragma omp parallel for schedule(dynamic, 256)
    for (int t = 0; t < traces; ++t)
        VecSubInPlace(mean.data() + from, block + size_t(t) * size_t(stride) + from, to - from);
}

} // namespace

int CF4Profile::MovingAverage(int window) {
    if (window < 2)
        return -2;
    const int a = window / 2, traces = m_header.nTraces, S = m_nStride;
    if (2 * a + 1 >= traces)
        return -1;
    // Inputs in a ring of 2a + 1 rows; results wait a traces in a ring of
    // a + 1 rows until their inputs have left the window.
    const int R = 2 * a + 1;
    std::vector<float> ring(size_t(R) * size_t(S)), results(size_t(a + 1) * size_t(S)), sum(size_t(S), 0.0f);
    auto in = [&](int t) { return ring.data() + size_t(t % R) * size_t(S); };
    auto out = [&](int t) { return results.data() + size_t(t % (a + 1)) * size_t(S); };
    float count = 0.0f;
    for (int t = 0; t <= a; ++t) {
        if (!ReadTrace(in(t), t))
            VecZero(in(t), S);
        VecAddInPlace(in(t), sum.data(), S);
        count += 1.0f;
    }
    for (int i = 0; i < traces; ++i) {
        VecMulC(sum.data(), 1.0f / count, out(i), S);
        if (i - a >= 0) {
            VecSubInPlace(in(i - a), sum.data(), S);
            count -= 1.0f;
        }
        if (i + a + 1 < traces) {
            float* row = in(i + a + 1);
            if (!ReadTrace(row, i + a + 1))
                VecZero(row, S);
            VecAddInPlace(row, sum.data(), S);
            count += 1.0f;
        }
        if (i - a >= 0)
            WriteTrace(out(i - a), i - a);
    }
    for (int t = traces - a; t < traces; ++t)
        WriteTrace(out(t), t);
    return 1;
}

bool CF4Profile::HorizontalMedianFilter(int window, int sample) {
    const int traces = m_header.nTraces;
    int h = (window - 1) / 2;
    if (h > 0 && sample >= 0 && sample < m_nStride && traces > 0) {
        const bool data = sample < m_header.nSamples; // rows beyond the data read 0
        // The row is gathered once, filtered recursively and put back.
        std::vector<float> row(size_t(traces), 0.0f);
        if (data)
            for (int t = 0; t < traces; ++t) {
                if (m_bInFile)
                    row[size_t(t)] = LoadCache(t) ? m_cache[sample] : 0.0f;
                else
                    row[size_t(t)] = m_pSamples[size_t(t) * size_t(m_nStride) + size_t(sample)];
            }
        // Windows wider than the row hold a majority of zeros: median 0 either way.
        h = std::min(h, traces);
        std::vector<float> v(static_cast<size_t>(2 * h + 1));
        for (int j = 0; j < traces; ++j) {
            for (int k = -h; k <= h; ++k) {
                const int i = j + k;
                v[size_t(k + h)] = (i >= 0 && i < traces && data) ? row[size_t(i)] : 0.0f;
            }
            row[size_t(j)] = MedianOfWindow(v.data(), h);
        }
        for (int t = 0; t < traces; ++t) {
            if (m_bInFile)
                SetSample(t, sample, row[size_t(t)]);
            else
                m_pSamples[size_t(t) * size_t(m_nStride) + size_t(sample)] = row[size_t(t)];
        }
    }
    TouchModifiedShared(*this);
    return true;
}

bool CF4Profile::RemoveBackground(int window, float factor, bool ramp) {
    const int traces = m_header.nTraces, n = std::min(m_header.nSamples, m_nStride), S = m_nStride;
    std::vector<float> W(size_t(kMaxSamples), factor);
    if (ramp) {
        const int A = std::clamp(m_header.nFirstArrival, 0, kMaxSamples - 1);
        W[size_t(A)] = 0.0f;
        for (int i = A - 1; i >= std::max(0, A - 30); --i)
            W[size_t(i)] = W[size_t(i) + 1] + 1.0f / 30.0f;
        for (int i = A + 1; i <= std::min(m_header.nSamples - 1, A + 40); ++i)
            W[size_t(i)] = W[size_t(i) - 1] + 0.025f;
    }
    int w = window;
    if (m_bWindowPercent)
        w = int((w == 100 ? 0 : int64_t(w) * traces) / 100);
    else if (w == traces)
        w = 1;
    if (w <= 1)
        w = 0;
    if (traces < 2)
        return false;
    if (!m_bInFile && !SampleBlock())
        return false;
    FlushCache();

    if (w == 0) {
        std::vector<double> sum;
        SumTraces(*this, n, sum);
        std::vector<float> mean(size_t(S), 0.0f);
        for (int s = 0; s < n; ++s)
            mean[size_t(s)] = float(sum[size_t(s)] / traces) * W[size_t(s)];
        SubtractFromAll(*this, mean, 0, n);
        TouchModified();
        return true;
    }

    w = std::min(w, traces - 1);
    const int behind = (w + 1) / 2, ahead = w / 2;
    std::vector<float> ring(size_t(w) * size_t(S)), cur(static_cast<size_t>(S));
    std::vector<double> sum(size_t(S), 0.0);
    auto slot = [&](int t) { return ring.data() + size_t(t % w) * size_t(S); };
    auto enter = [&](int t) {
        float* row = slot(t);
        if (!ReadTrace(row, t))
            VecZero(row, S);
        VecAccumulate(row, sum.data(), n);
    };
    float count = 0.0f;
    for (int t = 0; t < ahead; ++t, count += 1.0f)
        enter(t);
    for (int i = 0; i < traces; ++i) {
        const float* x = slot(i);
        // A window of one trace behind holds nothing before the first trace.
        const float k = count > 0.0f ? factor / count : 0.0f;
        VecCopy(x, cur.data(), S);
        for (int s = 0; s < n; ++s)
            cur[size_t(s)] = x[s] - (float(sum[size_t(s)]) * W[size_t(s)]) * k;
        if (i >= behind) {
            const float* old = slot(i - behind);
            for (int s = 0; s < n; ++s)
                sum[size_t(s)] -= double(old[s]);
            count -= 1.0f;
        }
        if (i < traces - ahead) {
            enter(i + ahead);
            count += 1.0f;
        }
        WriteTrace(cur.data(), i);
    }
    TouchModified();
    return true;
}

bool CF4Profile::RemoveBackgroundMetrology(int percent, float factor, int startSample) {
    const int traces = m_header.nTraces, S = m_nStride;
    int w = int((percent == 100 ? 0 : int64_t(percent) * traces) / 100);
    if (w <= 1)
        w = 0;
    if (traces < 2)
        return false;
    if (!m_bInFile && !SampleBlock())
        return false;
    FlushCache();
    const int b = std::max(0, startSample);
    const std::vector<float> W(size_t(kMaxSamples), factor);

    if (w == 0) {
        std::vector<double> sum;
        SumTraces(*this, S, sum);
        std::vector<float> mean(size_t(S), 0.0f);
        for (int s = 0; s < S; ++s)
            mean[size_t(s)] = float(sum[size_t(s)] / traces) * W[size_t(s)];
        SubtractFromAll(*this, mean, std::min(b, S), S);
        TouchModified();
        return true;
    }

    // The window of trace k runs from k itself over w traces.
    w = std::min(w, traces - 1);
    const int n = std::min(m_header.nSamples, S);
    std::vector<float> ring(size_t(w) * size_t(S)), cur(static_cast<size_t>(S));
    std::vector<double> sum(size_t(S), 0.0);
    auto slot = [&](int t) { return ring.data() + size_t(t % w) * size_t(S); };
    auto enter = [&](int t) {
        float* row = slot(t);
        if (!ReadTrace(row, t))
            VecZero(row, S);
        VecAccumulate(row, sum.data(), n);
    };
    float count = 0.0f;
    for (int t = 0; t < w; ++t, count += 1.0f)
        enter(t);
    for (int k = 0; k < traces; ++k) {
        const float* x = slot(k);
        const float q = factor / count;
        VecCopy(x, cur.data(), S);
        for (int s = b; s < n; ++s)
            cur[size_t(s)] = x[s] - (float(sum[size_t(s)]) * W[size_t(s)]) * q;
        for (int s = 0; s < n; ++s)
            sum[size_t(s)] -= double(x[s]);
        count -= 1.0f;
        if (k < traces - w) {
            enter(k + w);
            count += 1.0f;
        }
        WriteTrace(cur.data(), k);
    }
    TouchModified();
    return true;
}

namespace {

// The 3 x 3 filters over three rolling input traces: kernel(prev, cur, next,
// j) gives output sample j for j = 1 .. n - 2; the end samples are copied.
// Trace 0 is kept and the last trace takes the output of the one before it.
template <class Kernel>
void Filter3x3(CF4Profile& p, Kernel kernel) {
    const int traces = p.m_header.nTraces, S = p.m_nStride, n = std::min(p.m_header.nSamples, S);
    std::vector<float> prev(static_cast<size_t>(S)), cur(static_cast<size_t>(S)), next(static_cast<size_t>(S)), out(static_cast<size_t>(S));
    if (!p.ReadTrace(prev.data(), 0) || !p.ReadTrace(cur.data(), 1))
        return;
    for (int i = 1; i <= traces - 2; ++i) {
        if (!p.ReadTrace(next.data(), i + 1))
            return;
        out = cur;
        for (int j = 1; j <= n - 2; ++j)
            out[size_t(j)] = kernel(prev.data(), cur.data(), next.data(), j);
        p.WriteTrace(out.data(), i);
        prev.swap(cur);
        cur.swap(next);
    }
    p.WriteTrace(out.data(), traces - 1);
}

} // namespace

namespace {

// The box mean of BoxFilterInPlace over the block of traces t0..t1 and
// samples s0..s1 of a profile whose samples are on disk: the same sums in
// the same order, the input traces held in a ring of H until their outputs
// are written.
void BoxFilterTraces(CF4Profile& p, int t0, int t1, int s0, int s1, int V, int H) {
    const int S = p.m_nStride, width = s1 - s0 + 1, span = width + V - 1, x0 = s0 - V / 2;
    std::vector<float> ring(size_t(H) * size_t(S)), out(static_cast<size_t>(S));
    std::vector<double> col(static_cast<size_t>(span)), prefix(size_t(span) + 1);
    auto slot = [&](int t) { return ring.data() + size_t(((t % H) + H) % H) * size_t(S); };
    auto read = [&](int t) {
        if (!p.ReadTrace(slot(t), t))
            std::fill(slot(t), slot(t) + S, 0.0f);
    };
    for (int t = t0 - H / 2; t < t0 - H / 2 + H - 1; ++t)
        read(t);
    const double scale = 1.0 / (double(V) * double(H));
    for (int y = t0; y <= t1; ++y) {
        const int first = y - H / 2;
        read(first + H - 1);
        std::fill(col.begin(), col.end(), 0.0);
        for (int r = first; r < first + H; ++r) {
            const float* x = slot(r) + x0;
            for (int i = 0; i < span; ++i)
                col[size_t(i)] += double(x[i]);
        }
        prefix[0] = 0.0;
        for (int i = 0; i < span; ++i)
            prefix[size_t(i) + 1] = prefix[size_t(i)] + col[size_t(i)];
        // The trace's own input outside the block stays.
        std::copy(slot(y), slot(y) + S, out.begin());
        for (int x = 0; x < width; ++x)
            out[size_t(s0 + x)] = float((prefix[size_t(x + V)] - prefix[size_t(x)]) * scale);
        p.WriteTrace(out.data(), y);
    }
}

} // namespace

void CF4Profile::Smooth() {
    m_nHorzWin = GetProfileInt("ProfSection", "HorzWin", 3);
    m_nVertWin = GetProfileInt("ProfSection", "VertWin", 3);
    const int traces = m_header.nTraces;
    if (traces < 4)
        return;
    // One filter whichever way the samples are kept: the box of the windows.
    if (traces < m_nHorzWin)
        m_nHorzWin = ((traces - 1) / 2) * 2 + 1;
    const int H = m_nHorzWin, V = m_nVertWin, S = m_nStride;
    const int t0 = H / 2 + 1, t1 = traces - H + H / 2 - 2;
    const int s0 = V / 2 + 1, s1 = S - V + V / 2 - 1;
    if (H >= 1 && V >= 1 && t1 >= t0 && s1 >= s0) {
        if (!m_bInFile) {
            if (float* block = SampleBlock())
                BoxFilterInPlace(block + size_t(t0) * size_t(S) + size_t(s0), S, s1 - s0 + 1, t1 - t0 + 1, V, H,
                                 V / 2, H / 2);
        } else {
            FlushCache();
            BoxFilterTraces(*this, t0, t1, s0, s1, V, H);
        }
    }
    TouchModified();
}

void CF4Profile::Sharpen() {
    if (m_header.nTraces < 4)
        return;
    FlushCache();
    Filter3x3(*this, [](const float* a, const float* c, const float* b, int j) {
        return 5.0f * c[j] - (a[j] + b[j] + c[j - 1] + c[j + 1]);
    });
    TouchModified();
}

} // namespace dlv
