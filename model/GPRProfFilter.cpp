/*
 * Filters traces in place, one at a time or across neighbouring traces, and derives the automatic
 * gain curve and the migrated section. The spectral methods copy samples into a zero-padded
 * complex array, run the shared FFT and write magnitudes or signed values back. The FFT leaves its
 * inverse unscaled, so the division by the length is up to its callers. Methods that combine
 * traces keep sums or copies of the original values where an overwritten trace would otherwise
 * disturb the next result. Most results pass through Clamp16, which saturates instead of wrapping.
 */
#include "GPRProf.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace dlv {
namespace {

using Complex = CGPRProf::Complex;

// NaN is the one value unequal to itself. It becomes 0 here because clamp would let it through and
// converting it to short is undefined.
short Clamp16(double v) {
    if (!(v == v))
        return 0;
    return short(std::clamp(v, -32768.0, 32767.0));
}

short Clamp16(int64_t v) { return short(std::clamp<int64_t>(v, -32768, 32767)); }

double Abs(const Complex& z) { return std::sqrt(CGPRProf::SquaredMagnitude(z.re, z.im)); }

} // namespace

// In-place radix-2 transform; n must be a power of two. The table has ten stages, so 1024 is the
// longest length, which is twice the largest stride. Forward followed by inverse returns the input
// multiplied by n.
void CGPRProf::FFT(int n, bool inverse, Complex* data) const {
    // Puts the data in bit-reversed order by counting j upward from its top bit. For n = 8 this
    // swaps 1 with 4 and 3 with 6; the test i < j keeps a pair from being swapped back.
    for (int i = 1, j = 0; i < n; ++i) {
        int bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(data[i], data[j]);
    }
    // Stage k joins blocks of length e = 2^k into blocks of twice that length. The table holds one
    // rotation step per stage, and the factor for each l is built up by repeated multiplication.
    for (int k = 0, e = 1; e < n && k < 10; ++k, e <<= 1) {
        const double sr = m_twiddle[k][0];
        const double si = inverse ? m_twiddle[k][1] : -m_twiddle[k][1];
        double wr = 1.0, wi = 0.0;
        for (int l = 0; l < e; ++l) {
            for (int j = l; j < n; j += 2 * e) {
                Complex& a = data[j];
                Complex& b = data[j + e];
                const double br = b.re * wr - b.im * wi;
                const double bi = b.re * wi + b.im * wr;
                b.re = a.re - br;
                b.im = a.im - bi;
                a.re += br;
                a.im += bi;
            }
            const double t = wr * sr - wi * si;
            wi = wr * si + wi * sr;
            wr = t;
        }
    }
}

// Computes the envelope as the magnitude of the analytic signal. Only the samples are loaded, so
// the channel word does not enter the spectrum.
bool CGPRProf::Envelope(int trace) {
    const int n = m_nStride, ns = m_header.NSample;
    std::vector<Complex> z(size_t(n), Complex{0, 0});
    for (int j = 0; j < ns; ++j)
        z[size_t(j)].re = GetSample(trace, j);
    FFT(n, false, z.data());
    // Drops one half of the spectrum, including the constant term, and doubles the other. Keeping
    // the upper half instead of the lower only conjugates the signal, which leaves its magnitude
    // unchanged.
    for (int i = 0; i < n / 2; ++i)
        z[size_t(i)] = {0, 0};
    for (int i = n / 2; i < n; ++i)
        z[size_t(i)] = {2 * z[size_t(i)].re, 2 * z[size_t(i)].im};
    FFT(n, true, z.data());
    for (int j = 0; j < ns; ++j)
        SetSample(trace, j, Clamp16(std::trunc(std::trunc(Abs(z[size_t(j)]) + 0.5) / n)));
    return true;
}

// response and amp must each hold m_nStride entries, one per bin of the lower half of a spectrum
// twice the stride long. The padding gives the filter's tail room before it wraps round onto the
// samples.
bool CGPRProf::FilterTraceSpectrum(int trace, const Complex* response, const double* amp, int scale) {
    const int n = m_nStride, ns = m_header.NSample;
    // The extra element takes the mirror write for i = 0, which goes to index 2n.
    std::vector<Complex> z(size_t(2 * n + 1), Complex{0, 0});
    for (int j = 0; j < ns; ++j)
        z[size_t(j)].re = GetSample(trace, j);
    FFT(2 * n, false, z.data());
    for (int i = 0; i < n; ++i) {
        const Complex x = z[size_t(i)];
        const Complex r = response[i];
        Complex y{(x.re * r.re - x.im * r.im) * amp[i], (x.re * r.im + x.im * r.re) * amp[i]};
        z[size_t(i)] = y;
        // The conjugate mirror makes the inverse transform real, apart from what an imaginary part
        // in bin 0 adds.
        z[size_t(2 * n - i)] = {y.re, -y.im};
    }
    z[size_t(n)] = {0, 0};
    FFT(2 * n, true, z.data());
    // The magnitude takes the sign of the real part. Nothing here divides out the 2n of the two
    // transforms: with stride 256, a unit response, amp 1 and scale 1, a sample of 10 returns as
    // about 5120. As scale is an integer, response or amp has to carry the reduction.
    for (int j = 0; j < ns; ++j)
        SetSample(trace, j, Clamp16(std::copysign(Abs(z[size_t(j)]), z[size_t(j)].re) * scale));
    return true;
}

bool CGPRProf::Convolve(int trace, const double* coef, int n, int scale) {
    const int stride = m_nStride;
    if (n < 1 || stride + n > 1024)
        return false;
    std::vector<double> s(static_cast<size_t>(stride));
    for (int j = 0; j < stride; ++j)
        s[size_t(j)] = GetSample(trace, j);
    std::vector<double> y(size_t(stride + n - 1), 0.0);
    for (int c = 0; c <= stride + n - 2; ++c) {
        double acc = 0;
        for (int k = 0; k < n; ++k) {
            // The coefficients are applied in stored order, not flipped, and positions outside the
            // trace count as 0.
            const int idx = c - n + 1 + k;
            if (idx >= 0 && idx < stride)
                acc += coef[k] * s[size_t(idx)];
        }
        y[size_t(c)] = acc;
    }
    for (int i = 0; i < stride; ++i) {
        // Skipping n / 2 results centres the window: n = 5 covers i - 2 to i + 2, while n = 4
        // covers i - 1 to i + 2.
        const double v = y[size_t(i + n / 2)];
        SetSample(trace, i, Clamp16(std::trunc((v + std::copysign(0.5, v)) * scale)));
    }
    return true;
}

// Needs 2 * half + 1 values and reorders them. Sorting only the smallest half to the front is
// enough, as the minimum of the rest is then the median: 5, 1, 9, 3, 7 becomes 1, 3, 9, 5, 7, and
// the least of 9, 5, 7 is 5.
int CGPRProf::Median(int* values, int half) {
    const int count = 2 * half + 1;
    for (int i = 0; i < half; ++i) {
        int m = i;
        for (int j = i + 1; j < count; ++j)
            if (values[j] < values[m])
                m = j;
        std::swap(values[i], values[m]);
    }
    int best = values[half];
    for (int j = half + 1; j < count; ++j)
        best = std::min(best, values[j]);
    return best;
}

bool CGPRProf::MedianFilter(int window, int trace) {
    // An even window shrinks to the next odd one, so 4 works as 3; a window of 2 or less leaves
    // the values as they are.
    const int half = std::max((window - 1) / 2, 0);
    std::vector<int> v(size_t(2 * half + 1));
    for (int j = 0; j < m_nStride; ++j) {
        for (int m = -half; m <= half; ++m) {
            const int idx = j + m;
            v[size_t(m + half)] = (idx >= 0 && idx < m_nStride) ? GetSample(trace, idx) : 0;
        }
        SetSample(trace, j, short(Median(v.data(), half)));
    }
    return true;
}

// Fits a polynomial by least squares and subtracts it. Degree 0 removes the mean: 4, 6, 8 become
// -2, 0, 2.
bool CGPRProf::RemoveTrend(int trace, int degree) {
    // The limit of 6 matches the arrays below: 13 power sums, 7 right-hand sides and a 7 by 8
    // matrix.
    const int d = std::clamp(degree, 0, 6);
    const int ns = m_header.NSample;
    if (ns <= 0)
        return true;
    double S[13] = {}, T[7] = {};
    for (int i = 0; i < ns; ++i) {
        const double x = i + 1, y = GetSample(trace, i);
        double p = 1;
        for (int k = 0; k <= 2 * d; ++k) {
            S[k] += p;
            if (k <= d)
                T[k] += y * p;
            p *= x;
        }
    }
    double A[7][8];
    for (int r = 0; r <= d; ++r) {
        for (int c = 0; c <= d; ++c)
            A[r][c] = S[r + c];
        A[r][d + 1] = T[r];
    }
    // Elimination runs without row exchanges; the matrix of power sums is positive definite as
    // long as there are more samples than the degree.
    for (int p = 0; p <= d; ++p)
        for (int r = p + 1; r <= d; ++r) {
            const double f = A[r][p] / A[p][p];
            for (int c = p; c <= d + 1; ++c)
                A[r][c] -= f * A[p][c];
        }
    double a[7] = {};
    for (int r = d; r >= 0; --r) {
        double v = A[r][d + 1];
        for (int c = r + 1; c <= d; ++c)
            v -= A[r][c] * a[c];
        a[r] = v / A[r][r];
    }
    for (int i = 0; i < ns; ++i) {
        const double x = i + 1;
        double p = 0;
        for (int k = d; k >= 0; --k)
            p = p * x + a[k];
        const double y = GetSample(trace, i);
        // A trend value that is not finite, as a division by a zero pivot can give, counts as 0
        // and leaves the sample unchanged.
        SetSample(trace, i, Clamp16(y - std::trunc(std::isfinite(p) ? p : 0.0)));
    }
    return true;
}

bool CGPRProf::SpectrumEnergy(int trace) {
    if (trace < 0 || trace >= m_nTraces)
        return false;
    const int n = m_nStride, ns = m_header.NSample;
    std::vector<Complex> z;
    try {
        z.assign(size_t(2 * n), Complex{0, 0});
    } catch (const std::bad_alloc&) {
        return false;
    }
    // All display values are read before the first result is stored, because the spectrum replaces
    // the samples of the same trace.
    for (int i = 0; i < ns; ++i)
        z[size_t(i)].re = GetDisplayValue(trace, i);
    FFT(2 * n, false, z.data());
    double peak = 0;
    for (int i = 0; i < ns; ++i)
        peak = std::max(peak, Abs(z[size_t(i)]));
    // With normalising on, the largest bin lands on about 32766: a peak of 16383 gives factor 2,
    // so a bin of 100 is stored as 200. A silent trace has peak 0 and takes the fixed factor,
    // which avoids a division by zero.
    const double factor = (m_bNormalize && peak > 0) ? 32766.0 / peak : 1.0 / n;
    for (int i = 0; i < ns; ++i)
        SetSample(trace, i, Clamp16(std::trunc(Abs(z[size_t(i)]) * factor)));
    return true;
}

void CGPRProf::SubtractMean(int window) {
    const int count = m_nTraces, ns = m_header.NSample;
    if (count < 1 || ns < 1)
        return;
    FlushCache();
    std::vector<short> buf(static_cast<size_t>(m_nStride)), other(static_cast<size_t>(m_nStride));
    std::vector<int64_t> sum(size_t(ns), 0), mean(size_t(ns), 0);
    auto subtract = [&](int t) {
        if (!GetTrace(t, buf.data()))
            return;
        for (int j = 0; j < ns; ++j)
            buf[size_t(j)] = Clamp16(int64_t(buf[size_t(j)]) - mean[size_t(j)]);
        PutTrace(t, buf.data());
    };
    if (window == 0) {
        for (int t = 0; t < count; ++t)
            if (GetTrace(t, buf.data()))
                for (int j = 0; j < ns; ++j)
                    sum[size_t(j)] += buf[size_t(j)];
        // The mean over the whole profile must be complete before any trace is changed, hence the
        // separate passes.
        for (int j = 0; j < ns; ++j)
            mean[size_t(j)] = sum[size_t(j)] / count;
        for (int t = 0; t < count; ++t)
            subtract(t);
        return;
    }
    const int w = window >= count ? count - 1 : window;
    if (w < 1)
        return; // one trace: there is no window to take a mean over
    for (int t = 0; t < w; ++t)
        if (GetTrace(t, buf.data()))
            for (int j = 0; j < ns; ++j)
                sum[size_t(j)] += buf[size_t(j)];
    // Trace q loses the mean of traces q to q + w - 1, so the window looks forward. The running
    // sum is updated by one trace per step instead of being added up again.
    for (int q = 0; q <= count - w - 1; ++q) {
        for (int j = 0; j < ns; ++j)
            mean[size_t(j)] = sum[size_t(j)] / w;
        if (!GetTrace(q, buf.data()))
            continue;
        // Slide the window before trace q changes: out goes q, in comes q + w.
        if (q + w < count && GetTrace(q + w, other.data()))
            for (int j = 0; j < ns; ++j)
                sum[size_t(j)] += int64_t(other[size_t(j)]) - buf[size_t(j)];
        for (int j = 0; j < ns; ++j)
            buf[size_t(j)] = Clamp16(int64_t(buf[size_t(j)]) - mean[size_t(j)]);
        PutTrace(q, buf.data());
    }
    // The last w traces have no full window ahead and reuse the last mean: with 10 traces and a
    // window of 4, traces 6 to 9 lose the mean of traces 5 to 8.
    for (int t = count - w; t < count; ++t)
        subtract(t);
}

namespace {

// Recomputes traces 1..count-2 from their neighbours as they were before.
template <typename Kernel>
void Neighbourhood(CGPRProf& p, int count, int stride, int ns, bool (CGPRProf::*get)(int, short*),
                   bool (CGPRProf::*put)(int, const short*), Kernel kernel) {
    // The accessors arrive as member pointers because they are private and this free function
    // cannot name them itself. Traces 0 and 1 must exist, which the callers ensure by requiring
    // four.
    std::vector<short> prev(static_cast<size_t>(stride)), cur(static_cast<size_t>(stride)), next(static_cast<size_t>(stride)), out(static_cast<size_t>(stride));
    (p.*get)(0, prev.data());
    (p.*get)(1, cur.data());
    for (int i = 1; i <= count - 2; ++i) {
        (p.*get)(i + 1, next.data());
        // Starting from a copy keeps the first and last sample and the channel word, which the
        // kernel loop does not reach.
        out = cur;
        for (int j = 1; j <= ns - 2; ++j)
            out[size_t(j)] = Clamp16(kernel(prev.data(), cur.data(), next.data(), j));
        (p.*put)(i, out.data());
        // The buffers rotate: prev takes the unchanged copy of the trace just rewritten, and the
        // oldest buffer is refilled as next.
        std::swap(prev, cur);
        std::swap(cur, next);
    }
}

} // namespace

void CGPRProf::Smooth() {
    if (m_nTraces < 4)
        return;
    FlushCache();
    Neighbourhood(*this, m_nTraces, m_nStride, m_header.NSample, &CGPRProf::GetTrace, &CGPRProf::PutTrace,
                  [](const short* a, const short* b, const short* c, int j) {
                      int64_t s = 0;
                      for (int m = -1; m <= 1; ++m)
                          s += int64_t(a[j + m]) + b[j + m] + c[j + m];
                      return s / 9;
                  });
}

void CGPRProf::SharpenContours() {
    if (m_nTraces < 4)
        return;
    FlushCache();
    Neighbourhood(*this, m_nTraces, m_nStride, m_header.NSample, &CGPRProf::GetTrace, &CGPRProf::PutTrace,
                  [](const short* a, const short* b, const short* c, int j) {
                      // The weights add up to 1, so even areas stay as they are while differences
                      // grow: a 10 surrounded by 8s becomes 50 - 32 = 18.
                      return int64_t(5) * b[j] - b[j - 1] - b[j + 1] - a[j] - c[j];
                  });
}

// out must hold m_nStride values; those past the samples stay 0. The curve comes from the envelope
// of all traces added together. The sum need not be divided by the trace count, since the gain is
// a ratio of two envelope levels.
void CGPRProf::CalcAutoGainCurve(double* out) {
    const int n = m_nStride, ns = m_header.NSample;
    for (int i = 0; i < n; ++i)
        out[i] = 0;
    if (m_nTraces < 1 || ns < 1)
        return;
    FlushCache();
    std::vector<short> buf(static_cast<size_t>(n));
    std::vector<int64_t> sum(size_t(ns), 0);
    for (int t = 0; t < m_nTraces; ++t)
        if (GetTrace(t, buf.data()))
            for (int j = 0; j < ns; ++j)
                sum[size_t(j)] += buf[size_t(j)];
    int64_t total = 0;
    for (int64_t s : sum)
        total += s;
    const int64_t mean = total / ns;
    std::vector<Complex> z(size_t(n), Complex{0, 0});
    for (int j = 0; j < ns; ++j)
        z[size_t(j)].re = double(sum[size_t(j)] - mean);
    FFT(n, false, z.data());
    for (int i = 0; i < n / 2; ++i)
        z[size_t(i)] = {0, 0};
    for (int i = n / 2; i < n; ++i)
        z[size_t(i)] = {2 * z[size_t(i)].re, 2 * z[size_t(i)].im};
    FFT(n, true, z.data());
    std::vector<int64_t> env(static_cast<size_t>(ns));
    int64_t peak = 0;
    for (int k = 0; k < ns; ++k) {
        const double v = (Abs(z[size_t(k)]) + 0.5) / n;
        env[size_t(k)] = int64_t(std::min(v, 2147483647.0));
        peak = std::max(peak, env[size_t(k)]);
    }
    if (ns > 40) {
        // Averages 40 samples forward. Working in place is fine because entry k is read for the
        // last time just before it is replaced. The last 40 entries repeat the final average, and
        // the floor of 1 protects the division below.
        for (int k = 0; k < ns - 40; ++k) {
            int64_t s = 0;
            for (int m = 0; m < 40; ++m)
                s += env[size_t(k + m)];
            env[size_t(k)] = std::max<int64_t>(1, s / 40);
        }
        for (int k = ns - 40; k < ns; ++k)
            env[size_t(k)] = env[size_t(ns - 41)];
    } else {
        // Too short for the 40-sample window: one level over the whole trace.
        int64_t s = 0;
        for (int64_t e : env)
            s += e;
        for (int64_t& e : env)
            e = std::max<int64_t>(1, s / ns);
    }
    // The gain rises where the envelope is weak: with a peak of 6000, a level of 500 gives 6000 /
    // 3000 = 2. The peak was taken before the averaging.
    for (int k = 0; k < ns; ++k)
        out[k] = double(peak) / (6.0 * double(env[size_t(k)]));
}

// Migrates the section by summing along diffraction curves: each output point collects the samples
// at which a reflector there would appear in the neighbouring traces. Returns 0 when the time
// range, the migration flag or the depth table rules it out.
int CGPRProf::SyntheticAperture(int startSample) {
    const int end = m_header.NSample;
    FindDirectWave();
    if (m_header.TimeRange <= 0 || m_header.Migrated >= 1 || !BuildDepthTable())
        return 0;
    const int stride = m_nStride, count = m_nTraces;
    const double D = end > 0 ? m_depth[end - 1] : 0;
    const double eps = std::sqrt(m_header.Er10 * 0.1);
    // Steps back from the first arrival by the travel time along the antenna base, at 300 mm/ns
    // divided by eps. A base of 300 mm with eps 3 takes 3 ns; at 512 words over 64 ns that is 24
    // samples, so a first arrival at 40 gives 40 - 24 + 1 = 17.
    const int zs = int(m_header.FirstArrival -
                       std::trunc(m_header.La * stride * eps / 300.0 / m_header.TimeRange) + 1);
    m_header.ZeroSample = int16_t(zs);
    const int last = end - std::max(zs, 0);
    std::vector<int> tAt(size_t(count) + 2), weight(size_t(count) + 2);
    for (int i = std::max(startSample, 0); i < last; ++i) {
        // The depth table is in cm, and the factor 10 turns h into mm like the trace step and the
        // antenna base.
        const double h = 10.0 * D / end * (i + 1);
        const double o = m_header.La / 2.0;
        std::fill(tAt.begin(), tAt.end(), 0);
        std::fill(weight.begin(), weight.end(), 0);
        weight[0] = 100;
        int n = 0;
        // Times and weights depend only on the distance j in traces, so one table per depth serves
        // all output traces. The weight is 100 times the cosine of the ray angle, and the aperture
        // ends once it falls to 29 or less.
        for (int j = 0; j < count; ++j) {
            const double x = double(j) * m_header.Ddx;
            const double r = std::sqrt((x - o) * (x - o) + h * h);
            const double r2 = std::sqrt((x + o) * (x + o) + h * h);
            const int t = zs + int(std::trunc((r + r2) * eps / 300.0 * stride / m_header.TimeRange));
            if (t < end - 1) {
                tAt[size_t(j)] = t;
                weight[size_t(j)] = r > 0 ? int(100.0 * h / r) : 100;
                ++n;
            }
            if (weight[size_t(j)] <= 29)
                break;
        }
        n = std::min(n, count);
        for (int k = 0; k < count; ++k) {
            int64_t s = 0;
            for (int l = std::max(k - n, 0); l <= std::min(k + n, count - 1); ++l) {
                const size_t d = size_t(std::abs(k - l));
                s += int64_t(weight[d]) * GetSample(l, tAt[d]);
            }
            // Weights reach 100, so dividing by 1000 keeps a tenth of the weighted sum: a single
            // sample of 5000 at weight 100 adds 500.
            SetSample(k, i, Clamp16(s / 1000));
        }
    }
    // Output rows count from the zero sample, so the bottom of each trace has no data left to
    // collect and is cleared.
    for (int t = 0; t < count; ++t)
        for (int j = std::max(last - 1, 0); j <= end - 1; ++j)
            SetSample(t, j, 0);
    // The first arrival moves to the new origin as well, and the depth table is rebuilt after
    // that.
    m_header.FirstArrival = int16_t(std::max(m_header.FirstArrival - zs, 0));
    BuildDepthTable();
    return startSample + 1;
}

} // namespace dlv
