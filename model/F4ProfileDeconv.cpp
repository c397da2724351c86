// Convolution with coefficient arrays, frequency-domain filters, FFT
// resampling and the two deconvolutions. Each call works on one trace (or
// one sample row) with work arrays of its own.
#include "F4Profile.h"
#include "F4ProfileFilterUtil.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <new>
#include <numbers>
#include <vector>

namespace dlv {

using filters::ReadWholeTrace;
using filters::TouchModifiedShared;

namespace {

using cplx = std::complex<double>;

// out[j] = sum over p of c[p] x[j + base + p] for j = 0 .. count - 1, x being
// 0 outside 0..L-1. The coefficient range of each output is cut to the data
// first, so the inner loop has no bounds test.
void Correlate(const double* x, int L, const double* c, int n, int base, double* out, int count) {
    auto one = [&](int j) {
        const int start = j + base;
        const int p0 = std::max(0, -start), p1 = std::min(n, L - start);
        double s = 0.0;
        if (p0 < p1) {
            const double* xs = x + (start + p0);
            for (int p = p0; p < p1; ++p)
                s += c[p] * xs[p - p0];
        }
        out[j] = s;
    };
    // Where every coefficient meets data, four outputs at a time, each summed
    // in the same order as alone.
    const int mid0 = std::clamp(-base, 0, count), mid1 = std::clamp(L - n - base + 1, mid0, count);
    int j = 0;
    for (; j < mid0; ++j)
        one(j);
    for (; j + 4 <= mid1; j += 4) {
        const double* xs = x + (j + base);
        double s0 = 0, s1 = 0, s2 = 0, s3 = 0;
        for (int p = 0; p < n; ++p) {
            s0 += c[p] * xs[p];
            s1 += c[p] * xs[p + 1];
            s2 += c[p] * xs[p + 2];
            s3 += c[p] * xs[p + 3];
        }
        out[j] = s0;
        out[j + 1] = s1;
        out[j + 2] = s2;
        out[j + 3] = s3;
    }
    for (; j < count; ++j)
        one(j);
}

// Autocorrelation of x (n values) for lags 0 .. lags - 1 (0 beyond n - 1).
void Autocorrelation(const double* x, int n, double* r, int lags) {
    for (int k = 0; k < lags; ++k) {
        double s = 0.0;
        for (int l = 0; l + k < n; ++l)
            s += x[l] * x[l + k];
        r[k] = s;
    }
}

int Pow2AtLeast(int q) {
    int e = 4;
    while (e < q)
        e <<= 1;
    return e;
}

} // namespace

bool CF4Profile::ConvolveTrace(int trace, const double* coef, int n, int mode) {
    std::vector<float> buf;
    if (coef && n > 0 && ReadWholeTrace(*this, trace, buf)) {
        const int S = m_nStride, L = std::min(m_header.nSamples, S);
        std::vector<double> x(buf.begin(), buf.begin() + L), y(static_cast<size_t>(S));
        // Output j is y[j + n] (mode 0) or y[j + n / 2] of the full convolution,
        // whose entry i sums c[p] x[i - n + 1 + p].
        const int shift = mode == 0 ? n : n / 2;
        const double gain = mode >= 2 ? double(mode) : 1.0;
        Correlate(x.data(), L, coef, n, shift - n + 1, y.data(), S);
        for (int j = 0; j < S; ++j)
            buf[size_t(j)] = float(y[size_t(j)] * gain);
        WriteTrace(buf.data(), trace);
    }
    TouchModifiedShared(*this);
    return true;
}

bool CF4Profile::ConvolveSampleRow(int sample, const double* coef, int n, int gain) {
    const int traces = m_header.nTraces;
    if (!coef || n <= 0 || sample < 0 || sample >= m_nStride || traces < 1) {
        TouchModifiedShared(*this);
        return true;
    }
    std::vector<double> x, y;
    try {
        x.resize(size_t(traces));
        y.resize(size_t(traces));
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (!m_bInFile && !m_pSamples)
        return false;
    const size_t S = size_t(m_nStride);
    if (sample < m_header.nSamples)
        for (int t = 0; t < traces; ++t)
            x[size_t(t)] = m_bInFile ? (LoadCache(t) ? m_cache[sample] : 0.0f) : m_pSamples[size_t(t) * S + size_t(sample)];
    Correlate(x.data(), traces, coef, n, n / 2 - n + 1, y.data(), traces);
    for (int t = 0; t < traces; ++t) {
        const double v = y[size_t(t)];
        const float r = float(gain * (v + (v < 0.0 ? -0.5 : 0.5)));
        if (m_bInFile)
            SetSample(t, sample, r);
        else
            m_pSamples[size_t(t) * S + size_t(sample)] = r;
    }
    TouchModifiedShared(*this);
    return true;
}

bool CF4Profile::FilterTraceSpectrum(int trace, const std::complex<double>* response, const double* amp, int scale) {
    std::vector<float> buf;
    if (response && amp && ReadWholeTrace(*this, trace, buf)) {
        // Any stride works: the transform length follows it.
        const int S = m_nStride, P = 2 * S, n = std::min(m_header.nSamples, S);
        std::vector<cplx> X(static_cast<size_t>(P));
        for (int i = 0; i < n; ++i)
            X[size_t(i)] = buf[size_t(i)];
        FFTComplex(P, false, X.data());
        for (int i = 0; i < S; ++i) {
            X[size_t(i)] = X[size_t(i)] * response[i] * amp[i];
            if (i >= 1)
                X[size_t(P - i)] = std::conj(X[size_t(i)]);
        }
        X[size_t(S)] = 0.0;
        FFTComplex(P, true, X.data());
        for (int i = 0; i < n; ++i) {
            const cplx z = X[size_t(i)];
            buf[size_t(i)] = float((z.real() < 0.0 ? -std::abs(z) : std::abs(z)) * scale);
        }
        WriteTrace(buf.data(), trace);
    }
    TouchModifiedShared(*this);
    return true;
}

bool CF4Profile::ApplySpectralResponse(int trace, int shift, const std::complex<double>* response) {
    constexpr int N = 32768;
    std::vector<float> buf;
    if (!response || !ReadWholeTrace(*this, trace, buf))
        return false;
    const int n = std::min(m_header.nSamples, m_nStride);
    std::vector<cplx> z(static_cast<size_t>(N));
    for (int i = 0; i < n; ++i)
        z[size_t(i)] = buf[size_t(i)];
    FFTComplex(N, false, z.data());
    for (int k = 0; k < N; ++k)
        z[size_t(k)] *= response[k];
    FFTComplex(N, true, z.data());
    for (int i = 0; i < n; ++i) {
        const int k = i + shift;
        buf[size_t(i)] = (k >= 0 && k < N) ? float(z[size_t(k)].real()) : 0.0f;
    }
    WriteTrace(buf.data(), trace);
    return false;
}

bool CF4Profile::ResampleTraceFFT(int trace, int step) {
    const int n = std::min(m_header.nSamples, m_nStride), S = m_nStride;
    if (step < 2)
        return false;
    const int q = (n + step - 1) / step;
    if (q < 3)
        return false;
    std::vector<float> buf;
    if (!ReadWholeTrace(*this, trace, buf))
        return false;
    // 2048 serves up to 4096 kept values; longer traces take the next power
    // of two, as the shorter ones do, rather than overrun the transform.
    const int E = q <= 4096 ? std::min(Pow2AtLeast(q), 2048) : Pow2AtLeast(q);
    std::vector<cplx> a(static_cast<size_t>(2 * E)), b(static_cast<size_t>(2 * S));
    for (int i = 0; i < q; ++i)
        a[size_t(i)] = buf[size_t(i) * size_t(step)];
    FFTComplex(2 * E, false, a.data());
    for (int j = E / 2; j < E; ++j) {
        const double t = std::sin(j * std::numbers::pi / E);
        a[size_t(j)] *= t;
        a[size_t(2 * E - j)] *= t;
    }
    for (int j = 0; j < E; ++j)
        b[size_t(j)] = a[size_t(j)];
    for (int j = E; j < 2 * E; ++j)
        b[size_t(2 * S - 2 * E + j)] = a[size_t(j)];
    FFTComplex(2 * S, true, b.data());
    const double norm = std::sqrt(4.0 * E * S);
    for (int l = 0; l < n; ++l)
        buf[size_t(l)] = float(b[size_t(l)].real() / norm);
    WriteTrace(buf.data(), trace);
    return true;
}

bool CF4Profile::SolvePredictionFilter(double* f, const double* r, int n, int gap) {
    const int N = m_header.nSamples;
    if (n <= 1 || gap <= 0 || !f || !r || N < n || gap >= N)
        return false;
    const int m = std::min(n, kMaxSamples - gap);
    // Lags from N on are 0: r holds the N lags of an N-sample trace.
    auto lag = [&](int k) { return k < N ? r[k] : 0.0; };
    std::vector<double> t(static_cast<size_t>(2 * m - 1)), g(static_cast<size_t>(m));
    for (int i = 0; i < m; ++i) {
        t[size_t(i)] = r[i];
        g[size_t(i)] = lag(gap + i);
    }
    for (int i = 1; i < m; ++i)
        t[size_t(m - 1 + i)] = r[i];
    std::fill(f, f + n, 0.0);
    return SolveToeplitz(m, t.data(), g.data(), f, true);
}

bool CF4Profile::PredictiveDeconvolveTrace(int trace, int gap, int n) {
    gap = std::max(gap, 1);
    std::vector<float> buf;
    if (!ReadWholeTrace(*this, trace, buf))
        return false;
    const int N = std::min(m_header.nSamples, m_nStride);
    if (n <= 1 || N < n || gap >= N)
        return false;
    std::vector<double> x(buf.begin(), buf.begin() + N), r(static_cast<size_t>(N)), f(static_cast<size_t>(n));
    // Only the lags below gap + n enter the normal equations.
    Autocorrelation(x.data(), N, r.data(), std::min(N, gap + n));
    if (!SolvePredictionFilter(f.data(), r.data(), n, gap))
        return false;
    std::vector<double> h(size_t(n + gap), 0.0);
    h[0] = 1.0;
    for (int k = 0; k < n; ++k)
        h[size_t(gap + k)] = -f[size_t(k)];
    return ConvolveTrace(trace, h.data(), n + gap, 0);
}

bool CF4Profile::CepstralDeconvolveTrace(int trace) {
    std::vector<float> buf;
    if (!ReadWholeTrace(*this, trace, buf))
        return false;
    const int S = m_nStride, n = std::min(m_header.nSamples, S);
    std::vector<double> x(buf.begin(), buf.begin() + n), r(static_cast<size_t>(S));
    Autocorrelation(x.data(), n, r.data(), S);
    std::vector<cplx> R(r.begin(), r.end()), X(static_cast<size_t>(S));
    FFTComplex(S, false, R.data());
    for (int k = 0; k < S; ++k) {
        const double mag = std::abs(R[size_t(k)]);
        cplx c(mag > 0.0 ? std::log(mag) : -HUGE_VAL, std::arg(R[size_t(k)]));
        if (k >= S / 2)
            c *= 2.0;
        R[size_t(k)] = mag > 0.0 ? std::exp(c) : cplx();
    }
    for (int i = 0; i < n; ++i)
        X[size_t(i)] = x[size_t(i)];
    FFTComplex(S, false, X.data());
    // A bin without energy would divide by zero and fill the trace with NaN:
    // it is left at 0.
    for (int k = 0; k < S; ++k)
        X[size_t(k)] = R[size_t(k)] != cplx() ? X[size_t(k)] / R[size_t(k)] : cplx();
    for (int d = 0; d < 16 && d < S / 2; ++d) {
        const double a = (1.0 - std::cos(d * std::numbers::pi / 16.0)) / 2.0;
        X[size_t(d)] *= a;
        X[size_t(S / 2 + d)] *= a;
        X[size_t(S / 2 - 1 - d)] *= a;
        X[size_t(S - 1 - d)] *= a;
    }
    FFTComplex(S, true, X.data());
    for (int l = 0; l < n; ++l)
        buf[size_t(l)] = float(X[size_t(l)].real() * 1000000.0);
    WriteTrace(buf.data(), trace);
    TouchModifiedShared(*this);
    return false;
}

} // namespace dlv
