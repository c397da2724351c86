/*
 * Builds the gain curve of a profile, one factor per sample, and derives from it the display
 * values and display range; it also finds the first arrival and fills the depth table. SetGain
 * writes m_gain by formula or through AutoGain, which divides a constant by an amplitude envelope,
 * and the display functions multiply samples by that curve. The header flags, the cached trace and
 * m_bAutoGainRefresh are the state these steps share. CalcFirstArrival has to run before AutoGain
 * and CalcDepthScale if its result is to count, since both read nFirstArrival.
 */
#include "F4Profile.h"
#include "FFT.h"
#include "ParallelTeam.h"
#include "Vec.h"

#include <fftw3.h>
#include <omp.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace dlv {
namespace {

// Relies on std::complex<float> having the layout of float[2], which is what fftwf_complex is.
fftwf_complex* C(std::vector<std::complex<float>>& v) { return reinterpret_cast<fftwf_complex*>(v.data()); }

// FFTW plans for the envelope, one pair per length. Planning is not
// thread-safe (the lock is the one of every planner), executing a plan on
// new arrays is.
class HilbertPlans {
public:
    static HilbertPlans& Instance() {
        static HilbertPlans plans;
        return plans;
    }
    // The lock covers the map as well as the planner, because the team in AutoGain calls this from
    // several threads. The map keeps ownership of the plans, so callers must not destroy them.
    std::pair<fftwf_plan, fftwf_plan> Get(int n) {
        std::lock_guard<std::mutex> lock(FftwPlannerMutex());
        auto it = m_plans.find(n);
        if (it != m_plans.end())
            return it->second;
        std::vector<std::complex<float>> a(static_cast<size_t>(n)), b(static_cast<size_t>(n));
        // FFTW_ESTIMATE plans without measuring on the arrays, and FFTW_UNALIGNED lets the plans
        // run later on vectors of another alignment. That is why a and b can be dropped once the
        // plans exist.
        const unsigned flags = FFTW_ESTIMATE | FFTW_UNALIGNED;
        fftwf_plan fwd = fftwf_plan_dft_1d(n, C(a), C(b), FFTW_FORWARD, flags);
        fftwf_plan inv = fftwf_plan_dft_1d(n, C(a), C(b), FFTW_BACKWARD, flags);
        return m_plans[n] = {fwd, inv};
    }
    ~HilbertPlans() {
        for (auto& [n, p] : m_plans) {
            fftwf_destroy_plan(p.first);
            fftwf_destroy_plan(p.second);
        }
    }

private:
    std::map<int, std::pair<fftwf_plan, fftwf_plan>> m_plans;
};

// Magnitude of the analytic signal of x[0..n-1]. NaN samples count as 0.
void Envelope(const float* x, int n, float* out) {
    if (n <= 0)
        return;
    if (n == 1) {
        out[0] = std::isnan(x[0]) ? 0.0f : std::fabs(x[0]);
        return;
    }
    auto [fwd, inv] = HilbertPlans::Instance().Get(n);
    std::vector<std::complex<float>> a(static_cast<size_t>(n)), b(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        a[size_t(i)] = {std::isnan(x[i]) ? 0.0f : x[i], 0.0f};
    fftwf_execute_dft(fwd, C(a), C(b));
    // Keep DC (and Nyquist for even n), double the positive frequencies.
    const int pos = (n - 1) / 2;
    // For n = 8, pos is 3: bins 1 to 3 are doubled, bin 4 (Nyquist) is kept and 5 to 7 are
    // cleared. For n = 7, bins 1 to 3 are doubled and 4 to 6 cleared.
    for (int k = 1; k <= pos; ++k)
        b[size_t(k)] *= 2.0f;
    for (int k = pos + 1 + (n % 2 == 0 ? 1 : 0); k < n; ++k)
        b[size_t(k)] = 0.0f;
    fftwf_execute_dft(inv, C(b), C(a));
    // FFTW does not normalise, so forward and backward together multiply by n.
    const float scale = 1.0f / float(n);
    for (int i = 0; i < n; ++i)
        out[i] = std::abs(a[size_t(i)]) * scale;
}

float Clean(float v) { return std::isnan(v) ? 0.0f : v; }

// Sample marks packed into the trace header, as bits 1, 2 (two 16-bit
// marks) and 4, 8 (six 10-bit marks of kind 0 and 1).
int SampleMarks(const CF4Profile& p, int trace, int sample, bool between) {
    const F4TraceHeader& h = p.m_pTraceHeaders[size_t(trace)];
    const uint32_t flags = p.m_header.dwFlags;
    int marks = 0;
    // Between two samples, a mark on either neighbour counts.
    auto matches = [&](int m) { return m == sample || (between && m == sample + 1); };
    if (flags & F4F_TWO_SAMPLE_MARKS) {
        if (matches(int(h.nPictureId >> 16)))
            marks |= 1;
        const int low = between ? int(h.nPictureId & 0xFFFF) : int(int16_t(h.nPictureId & 0xFFFF));
        if (matches(low))
            marks |= 2;
    }
    if ((flags & F4F_SIX_SAMPLE_MARKS) && (!between || sample > 0)) {
        for (uint32_t word : {h.nPictureId, uint32_t(h.nLevel)})
            for (int g = 0; g < 3; ++g) {
                // Each word holds three groups, at bits 0, 10 and 20. The low nine bits are a
                // sample index up to 511 and the tenth is the kind: 0x205 is kind 1 at sample 5
                // and sets mark 8.
                const uint32_t group = (word >> (10 * g)) & 0x3FF;
                if (matches(int(group & 0x1FF)))
                    marks |= (group & 0x200) ? 8 : 4;
            }
    }
    return marks;
}

// out[i] = max of a over i - h .. i + h clipped to 0 .. n - 1.
void SlidingMax(const float* a, int n, int h, float* out) {
    std::vector<int> q(static_cast<size_t>(n)); // indices of falling values
    int head = 0, tail = 0, next = 0;
    for (int i = 0; i < n; ++i) {
        // The queue keeps indices in rising order with strictly falling values, so its head is the
        // window maximum. Each index enters once and leaves at most once, hence O(n) for any h.
        // With a = 1, 3, 2 and h = 1, index 1 pushes out index 0 and the output is 3, 3, 3. out
        // must not overlap a, whose earlier values are still read later.
        for (; next <= std::min(n - 1, i + h); ++next) {
            while (tail > head && a[q[size_t(tail - 1)]] <= a[next])
                --tail;
            q[size_t(tail++)] = next;
        }
        // No check for an empty queue is needed: the last index pushed is min(n - 1, i + h), which
        // is never left of the window.
        while (q[size_t(head)] < i - h)
            ++head;
        out[i] = a[q[size_t(head)]];
    }
}

// The amplitude equalisation of the current trace (or of the whole profile
// when the horizontal window covers it): gain = level / envelope.
// False when memory ran out (reported).
bool AutoGain(CF4Profile& p) {
    const F4ProfileHeader& hd = p.m_header;
    const int n = hd.nSamples, traces = hd.nTraces, stride = p.m_nStride;
    if (n < 1)
        return true;
    int a0 = hd.nFirstArrival;
    // With a0 = 0 the whole trace is equalised. Otherwise the samples before a0 get a small
    // constant gain instead of one from the envelope.
    if ((hd.dwFlags & (F4F_IGNORE_FIRST_ARRIVAL | F4F_FIRST_ARRIVAL_GIVEN)) || a0 <= 0 || a0 >= stride)
        a0 = 0;
    const int wv = std::max(hd.nAmpWinSize, 1), wh = std::max(hd.nAmpWinSizeHor, 1);
    const int hv = std::max((wv - 1) / 2, 0);
    // Only offsets inside the trace are ever weighed: a window from a file may
    // be far longer than the profile, and its weights are not all needed.
    const int reach = std::min(hv, n - 1);
    // Offset j is stored at reach + j. The sine below is taken over the full window (hv and wv,
    // not reach), so clipping the table does not alter the weights that remain. For wv = 13 the
    // weight is 0 at j = -6 and about 11.9 at j = 0.
    std::vector<float> vweight(size_t(2 * reach + 1), 12.0f);
    if (wv >= 13)
        for (int j = -reach; j <= reach; ++j)
            vweight[size_t(reach + j)] = float(12.0 * std::sin(M_PI * (double(hv) + j) / wv));
    std::vector<float> A(static_cast<size_t>(n), 0.0f);

    // Local curve, from the cached trace and its neighbours; SetGain has checked that
    // m_nCachedTrace is a valid trace. It must be rebuilt for each trace shown.
    if (wh < traces) {
        const int c = p.m_nCachedTrace;
        const int head = std::min(a0, n);
        std::fill(A.begin(), A.begin() + head, hd.fThreshold);
        const int hh = (wh - 1) / 2;
        // A horizontal window of 1 or 2 gives hh = 0, that is, the current trace alone.
        if (hh == 0) {
            if (!p.m_bInFile) {
                const float* x = p.SampleBlock() + size_t(c) * size_t(stride);
                Envelope(x + head, n - head, A.data() + head);
                CF4Profile::BoxSmooth(A.data(), n, wv);
            } else {
                for (int i = head; i < n; ++i)
                    A[size_t(i)] = std::fabs(Clean(p.m_cache[i]));
            }
        } else {
            std::vector<float> hweight(static_cast<size_t>(wh), 12.0f);
            if (wv >= 3)
                for (int k = 0; k < wh; ++k)
                    hweight[size_t(k)] = float(12.0 * std::sin(M_PI * k / wh));
            std::vector<float> row(p.m_bInFile ? size_t(stride) : 0);
            // The bounds keep c + k inside the profile: at trace 0 with hh = 2, k runs from 0 to
            // 2. A neighbour that cannot be read drops out of the maximum.
            for (int k = std::max(-c, -hh); k < std::min(traces - c, hh + 1); ++k) {
                const float w = hweight[size_t(hh + k)];
                const float* x;
                int from = head;
                if (!p.m_bInFile) {
                    x = p.SampleBlock() + size_t(c + k) * size_t(stride);
                } else {
                    // The cache keeps the current trace; neighbours go through a buffer.
                    if (k == 0)
                        x = p.m_cache;
                    else if (p.ReadTrace(row.data(), c + k))
                        x = row.data();
                    else
                        continue;
                    from = 0;
                }
                for (int i = from; i < n; ++i)
                    A[size_t(i)] = std::max(A[size_t(i)], std::fabs(Clean(x[i])) * w);
            }
            // Takes out the peak weight of 12, so that A is back on the scale of the samples.
            for (float& v : A)
                v /= 12.0f;
            CF4Profile::BoxSmooth(A.data(), n, 15);
        }
        if (wv < 13) {
            // Equal weights: 12 x the running maximum, the same numbers in O(n).
            std::vector<float> m(static_cast<size_t>(n));
            SlidingMax(A.data(), n, hv, m.data());
            // The floor of 6 avoids a division by zero on silent stretches and caps the gain at
            // about 66667. A window maximum of 100 gives 400000 / 1200, about 333.
            for (int i = 0; i < n; ++i)
                p.m_gain[i] = 400000.0f / std::max(12.0f * m[size_t(i)], 6.0f);
        } else {
            for (int i = n - 1; i >= 0; --i) {
                // The centre sample counts with the full 12, slightly more than the sine would
                // give it.
                float e = 12.0f * A[size_t(i)];
                for (int j = std::max(-hv, -i); j <= hv && i + j < n; ++j)
                    e = std::max(e, A[size_t(i + j)] * vweight[size_t(reach + j)]);
                p.m_gain[i] = 400000.0f / std::max(e, 6.0f);
            }
        }
        for (int i = 0; i < head; ++i)
            p.m_gain[i] = 0.01f;
        return true;
    }

    // The refresh flag asks only for a curve that fits another trace. A real rebuild needs it
    // false on entry, which is why UpdateRangeOf clears it before SetGain.
    if (p.m_bAutoGainRefresh)
        return true; // one curve serves the whole profile
    if (!p.m_bInFile) {
        const float* block = p.SampleBlock();
        CTeamErrors errors;
#pragma omp parallel
        {
            // Each thread collects its own maxima and merges them at the end. A maximum does not
            // depend on order, so the curve is the same for any team size. The work goes through
            // errors.Run because an exception must not leave an OpenMP region.
            std::vector<float> env, local;
            errors.Run([&] {
                env.resize(size_t(n));
                local.assign(size_t(n), 0.0f);
            });
#pragma omp for schedule(static)
            for (int t = 0; t < traces; ++t)
                errors.Run([&] {
                    Envelope(block + size_t(t) * size_t(stride), n, env.data());
                    for (int i = 0; i < n; ++i)
                        local[size_t(i)] = std::max(local[size_t(i)], env[size_t(i)]);
                });
#pragma omp critical(dlv_autogain)
            for (size_t i = 0; i < local.size(); ++i)
                A[i] = std::max(A[i], local[i]);
        }
        if (errors.ReportOutOfMemory())
            return false;
    } else {
        std::vector<float> row(static_cast<size_t>(stride)), env(static_cast<size_t>(n));
        for (int t = 0; t < traces; ++t) {
            if (!p.ReadTrace(row.data(), t))
                continue;
            Envelope(row.data(), n, env.data());
            for (int i = 0; i < n; ++i)
                A[size_t(i)] = std::max(A[size_t(i)], env[size_t(i)]);
        }
    }
    CF4Profile::BoxSmooth(A.data(), n, wv);
    // a0 was only checked against the stride, which can exceed the sample count.
    if (a0 >= n)
        a0 = 0;
    // Set after the smoothing, so that the threshold does not blur into the samples behind the
    // arrival.
    for (int i = 0; i < a0; ++i)
        A[size_t(i)] = hd.fThreshold;
    std::vector<float> m(static_cast<size_t>(n));
    SlidingMax(A.data(), n, hv, m.data());
    // Scales the window maximum to 100000, the limit of the fixed range in UpdateRangeOf: a
    // maximum of 50 gives gain 2000, and a sample of 50 shows as 100000. The floor of 6 caps the
    // gain at about 16667.
    for (int i = 0; i < n; ++i)
        p.m_gain[i] = 100000.0f / std::max(m[size_t(i)], 6.0f);
    for (int i = 0; i < a0; ++i)
        p.m_gain[i] = 0.1f;
    return true;
}

} // namespace

// A gain of 1 gives a flat curve, type 0 a linear and type 1 an exponential one. A gain of 0
// leaves the curve as it is, unless the automatic gain then replaces it. With automatic gain a
// valid cached trace is required, otherwise the result is false.
bool CF4Profile::SetGain(int type, float gain) {
    const int n = std::clamp(m_header.nSamples, 0, kMaxSamples);
    // The curve and factor in force, for an automatic gain that runs out of memory.
    std::vector<float> kept;
    const float keptGain = m_header.fGain;
    if (m_header.dwFlags & F4F_AUTOGAIN)
        kept.assign(m_gain, m_gain + kMaxSamples);
    m_header.fGain = gain;
    if (gain == 1.0f) {
        std::fill(m_gain, m_gain + m_nStride, 1.0f);
    } else if (gain != 0.0f) {
        // Gain 5 runs from 1 at the first sample to 5 at the last, gain -5 from -1 to -5.
        const float s = gain >= 0 ? 1.0f : -1.0f;
        const float e = gain >= 0 ? gain - 1.0f : gain + 1.0f;
        if (type == 0) {
            // At least 1, so a single sample does not divide by zero.
            const int d = std::max(n, 2) - 1;
            for (int i = 0; i < n; ++i)
                m_gain[i] = float(i) * e / float(d) + s;
        } else if (type == 1) {
            // The sign of the gain has no effect on this type. For gain 5 the curve starts at 1,
            // is about 1.79 halfway and nears 6 at the end.
            for (int i = 0; i < n; ++i) {
                const double x = double(i) / n;
                m_gain[i] = float(1.0 + (std::fabs(e) + 1.0) * x * std::pow(10.0, x - 1.0));
            }
        }
    }
    if (m_header.dwFlags & F4F_AUTOGAIN) {
        if (m_nCachedTrace < 0 || m_nCachedTrace >= m_header.nTraces)
            return false;
        if (!AutoGain(*this)) {
            std::copy(kept.begin(), kept.end(), m_gain);
            m_header.fGain = keptGain;
            return false;
        }
    }
    // The refresh request is good for one call.
    m_bAutoGainRefresh = false;
    // Uses -fabs rather than a change of sign, because the curve may be one kept from an earlier
    // call and already negative.
    if (m_header.dwFlags & F4F_INVERSION)
        for (int i = 0; i < n; ++i)
            m_gain[i] = -std::fabs(m_gain[i]);
    return true;
}

float CF4Profile::GetDisplayValue(int trace, int sample, int* marks) {
    if (marks)
        *marks = 0;
    if (trace < 0 || trace >= m_header.nTraces || sample < 0 || sample >= m_header.nSamples)
        return 0.0f;
    // Decided before GetSample, so the comparison is with the trace that was cached on entry.
    const bool refresh = (m_header.dwFlags & F4F_AUTOGAIN) && trace != m_nCachedTrace;
    const float v = Clean(GetSample(trace, sample));
    if (refresh) {
        m_bAutoGainRefresh = true;
        // The factor 0 skips the formulas, leaving the curve to AutoGain, and is stored as fGain.
        SetGain(0, 0.0f);
    }
    if (marks)
        *marks = SampleMarks(*this, trace, sample, false);
    return m_gain[sample] * v;
}

float CF4Profile::GetDisplayValueAt(int trace, double x, int* marks) {
    if (marks)
        *marks = 0;
    // Written as !(x >= 0) so that NaN is refused too. x may equal the last index: frac is then 0
    // and sample i + 1 is not touched.
    if (trace < 0 || trace >= m_header.nTraces || !(x >= 0) || x > m_header.nSamples - 1)
        return 0.0f;
    const int i = int(x);
    // m_nLastGainTrace spares a new curve for every point asked for along the same trace.
    const bool refresh =
        (m_header.dwFlags & F4F_AUTOGAIN) && trace != m_nCachedTrace && trace != m_nLastGainTrace;
    const float a = Clean(GetSample(trace, i));
    const double frac = x - i;
    const float b = frac > 0 ? Clean(GetSample(trace, i + 1)) : 0.0f;
    if (refresh) {
        m_nLastGainTrace = trace;
        m_bAutoGainRefresh = true;
        SetGain(0, 0.0f);
    }
    float v = m_gain[i] * a;
    // Interpolates between the two amplified values, each with its own gain, not between the raw
    // samples.
    if (frac > 0)
        v += float((m_gain[i + 1] * b - v) * frac);
    if (marks)
        *marks = SampleMarks(*this, trace, i, true);
    return v;
}

bool CF4Profile::FixedRange() const { return (m_header.dwFlags & F4F_AUTOGAIN) || m_header.fGain == 0.0f; }

// Branch-free, so that the samples stay in vector registers (no NaN reaches
// the comparisons).
DLV_WIDE void CF4Profile::WidenDisplayRange(const float* x, int n, float& lo, float& hi) const {
    const float* gain = m_gain;
    // Starts from the caller's limits, so calls for successive traces add up to one range.
    float a = lo, b = hi;
#pragma omp simd reduction(min : a) reduction(max : b)
    for (int s = 0; s < n; ++s) {
        const float v = gain[s] * (x[s] != x[s] ? 0.0f : x[s]);
        a = std::min(a, v);
        b = std::max(b, v);
    }
    lo = a;
    hi = b;
}

bool CF4Profile::UpdateRange() { return UpdateRangeOf(nullptr); }

// For a caller that already knows the extremes; they must include the gain, as they go straight
// into the display range. The pass over the samples is then skipped. They are ignored for a fixed
// range and for a profile kept in a file.
bool CF4Profile::UpdateRangeSeen(float lo, float hi) {
    const float seen[2] = {lo, hi};
    return UpdateRangeOf(seen);
}

bool CF4Profile::UpdateRangeOf(const float* seen) {
    float lo = kRangeLow, hi = kRangeHigh;
    int hmin = INT_MAX, hmax = INT_MIN;
    m_bAutoGainRefresh = false;
    const int traces = m_header.nTraces, n = m_header.nSamples;
    const bool fixed = FixedRange();
    if (fixed) {
        // The curve for a fixed range is that of trace 0. In file mode its samples must be in
        // m_cache before SetGain, since AutoGain reads them there.
        if (m_bInFile && m_nCachedTrace != 0)
            ReadTrace(m_cache, 0);
        m_nCachedTrace = 0;
        SetGain(0, 0.0f);
        lo = -100000.0f;
        hi = 100000.0f;
    } else if (seen && !m_bInFile) {
        lo = std::min(lo, seen[0]);
        hi = std::max(hi, seen[1]);
    }
    // With a fixed range only the heights in the trace headers are needed, so even a profile in a
    // file is not read here.
    if (!m_bInFile || fixed) {
        const float* block = SampleBlock();
        const bool scan = !fixed && block && !seen;
        // A pass over the whole block: the team by the rule.
        const int team = traces > 100 ? TeamThreads() : 1;
#pragma omp parallel num_threads(team) if (team > 1 && scan) reduction(min : lo, hmin) reduction(max : hi, hmax)
        {
            CTeamAffinity affinity;
#pragma omp for schedule(static)
            for (int t = 0; t < traces; ++t) {
                const int h = m_pTraceHeaders[size_t(t)].nHeight;
                hmin = std::min(hmin, h);
                hmax = std::max(hmax, h);
                if (scan)
                    WidenDisplayRange(block + size_t(t) * size_t(m_nStride), n, lo, hi);
            }
        }
    } else {
        std::vector<float> row(static_cast<size_t>(m_nStride));
        for (int t = 0; t < traces; ++t) {
            // The height is taken before the read, so an unreadable trace still counts for the
            // height range.
            const int h = m_pTraceHeaders[size_t(t)].nHeight;
            hmin = std::min(hmin, h);
            hmax = std::max(hmax, h);
            if (!ReadTrace(row.data(), t))
                continue;
            for (int s = 0; s < n; ++s) {
                const float v = m_gain[s] * Clean(row[size_t(s)]);
                lo = std::min(lo, v);
                hi = std::max(hi, v);
            }
        }
    }
    m_fDisplayMin = lo;
    m_fDisplayMax = hi;
    m_nHeightMin = hmin;
    m_nHeightMax = hmax;
    // Signed only if zero lies strictly inside the range; 0 to 255 counts as unsigned.
    m_bSignedData = lo < 0 && 0 < hi;
    return lo != hi;
}

// Averages, over the traces that reach the threshold, the index of the first crest after the
// crossing. With threshold 10, the trace 0, 3, 12, 20, 15 crosses at 2 and yields 3.
void CF4Profile::CalcFirstArrival() {
    if (m_header.dwFlags & (F4F_FIRST_ARRIVAL_GIVEN | F4F_IGNORE_FIRST_ARRIVAL | F4F_FIRST_ARRIVAL_DONE))
        return;
    const int traces = m_header.nTraces, stride = m_nStride;
    const float threshold = m_header.fThreshold;
    int64_t sum = 0;
    int count = 0;
    if (!m_bInFile) {
        const float* block = SampleBlock();
        if (!block)
            return;
#pragma omp parallel for reduction(+ : sum, count)
        for (int t = 0; t < traces; ++t) {
            const float* x = block + size_t(t) * size_t(stride);
            int i = 1;
            // The negated comparison steps over NaN, where x[i] < threshold would stop on it.
            // Sample 0 is never tested.
            while (i < stride && !(x[i] >= threshold))
                ++i;
            if (i >= stride)
                continue;
            // On to the crest that follows the crossing.
            while (i + 1 < stride && x[i + 1] > x[i])
                ++i;
            sum += i;
            ++count;
        }
    } else {
        if (!FlushCache())
            return;
        std::vector<float> row(static_cast<size_t>(stride));
        for (int t = 0; t < traces; ++t) {
            if (!ReadTrace(row.data(), t))
                continue;
            // The same search as in memory: a profile's first arrival does
            // not depend on where its samples are kept.
            int i = 1;
            while (i < stride && !(row[size_t(i)] >= threshold))
                ++i;
            if (i >= stride)
                continue;
            while (i + 1 < stride && row[size_t(i) + 1] > row[size_t(i)])
                ++i;
            sum += i;
            ++count;
        }
    }
    // Without any crossing the header stays untouched and the done flag unset, so a later call
    // searches again.
    if (count == 0)
        return;
    m_header.nFirstArrival = int(sum / count);
    // CalcDepthScale gives up on a time range of 0.
    if (m_header.nTimeRange == 0)
        m_header.nTimeRange = 1;
    m_header.dwFlags |= F4F_FIRST_ARRIVAL_DONE;
}

bool CF4Profile::CalcDepthScale() {
    if (m_header.nTimeRange == 0 || m_header.nSamples == 0) {
        std::fill(std::begin(m_depth), std::end(m_depth), 0.0f);
        return false;
    }
    const int stride = std::clamp(m_nStride, 256, kMaxSamples);
    // The negated test also catches NaN.
    if (!(m_header.fEpsilon >= 1.0f && m_header.fEpsilon <= 100.0f))
        m_header.fEpsilon = 1.0f;
    const double eps = m_header.fEpsilon;
    const double v = double(m_header.nTimeRange) * 150.0 / stride; // mm of one-way path per sample
    const int base = m_header.nAntennaBase;
    // Widened to 64 bits because the square of a large base overflows an int. A base of 400 mm
    // gives 400, the square of 20 cm.
    const double a = double(int64_t(base) * base / 400); // (half the base in cm)^2
    if (!(m_header.dwFlags & (F4F_FIRST_ARRIVAL_DONE | F4F_FIRST_ARRIVAL_GIVEN))) {
        const double d = v / std::sqrt(100.0 * eps); // cm per sample
        // On one thread: a team's start and end cost more than these few
        // square roots, and every load runs them.
        for (int i = 0; i < stride; ++i) {
            const double D = (i * d) * (i * d);
            // Samples whose path is shorter than half the base get a negative depth, so the scale
            // keeps rising: with a = 400 it starts at -20 cm.
            m_depth[i] = float(D >= a ? std::sqrt(D - a) : -std::sqrt(a - D));
        }
        return true;
    }
    // Measured from the first arrival, less the direct path across the base.
    const double dm = v / std::sqrt(eps); // mm per sample
    // In double: header values from a file may be anywhere in the int range.
    const double h = std::trunc(base * 0.5 / dm);
    const double z = double(m_header.nFirstArrival) - h;
    for (int i = 0; i < stride; ++i) {
        // Samples cut from the top still count as time, so cutting does not shift the depths.
        const double t = double(m_header.nCutSamples) + i;
        if (t <= z) {
            m_depth[i] = 0.0f;
            continue;
        }
        const double T = (t - z) * dm * 0.1;
        // Removes half the base from the slant path by Pythagoras. In the example above, t = 130
        // gives T of about 97.7 cm and a depth of about 95.6 cm; a path shorter than half the base
        // reads 0.
        m_depth[i] = float(T * T < a ? 0.0 : std::sqrt(T * T - a));
    }
    return true;
}

} // namespace dlv
