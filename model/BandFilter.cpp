/*
 * Measures the amplitude spectrum of a profile fragment and filters profiles by frequency band.
 * Two adapters wrap the profile classes in a SpectrumSource; the shared FragmentSpectrum takes
 * amplitudes from its display values but the deviation from its raw ones. For filtering,
 * NormalisedBand turns bin positions into edges l and h, FirTaps makes taps from them, and
 * ApplyBand runs the taps or two Butterworth filters over the profile in place. The order of the
 * edges selects the filter: l < h passes the band, l > h stops it. InverseFilter stands apart,
 * computing a response from one pulse.
 */
#include "BandFilter.h"

#include "F4Profile.h"
#include "FFT.h"
#include "GPRProf.h"
#include "ProgressSink.h"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace dlv::band {

using std::numbers::pi;

// Adds up the power of the lines and takes the root of the scaled sum at the end. *out is written
// only after the last check, so a false return leaves it as it was.
bool FragmentSpectrum(const SpectrumSource& src, int t0, int s0, int t1, int s1, bool horizontal, Spectrum* out) {
    const int T = src.traces, S = src.samples;
    if (T < 1 || S < 1 || !out || !src.display || !src.raw)
        return false;
    if (t0 > t1)
        std::swap(t0, t1);
    if (s0 > s1)
        std::swap(s0, s1);
    t0 = std::clamp(t0, 0, T - 1), t1 = std::clamp(t1, 0, T - 1);
    s0 = std::clamp(s0, 0, S - 1), s1 = std::clamp(s1, 0, S - 1);
    const int traceSpan = t1 - t0, sampleSpan = s1 - s0;
    if (sampleSpan < 4)
        horizontal = true;
    if (traceSpan <= 3 && sampleSpan <= 3)
        return false;
    // The vertical spectrum of a long fragment uses every step-th trace.
    const int step = horizontal ? 1 : (traceSpan - 1) / 2000 + 1;
    int N = src.stride;
    if (horizontal)
        while (N < traceSpan + 1)
            N *= 2;
    if (N < 2 || 2 * N > 65536)
        return false;
    std::vector<double> P(static_cast<size_t>(N), 0.0);
    // A vertical span of 4000 gives step = 3999 / 2000 + 1 = 2 and 2001 lines; a span of 0 gives
    // step 1 and one line.
    const int lines = horizontal ? sampleSpan + 1 : traceSpan / step + 1;
    // Each line is a trace's part (vertical) or a sample row's part
    // (horizontal), its mean removed, zero-padded to 2N.
    std::vector<std::complex<float>> X(static_cast<size_t>(2 * N));
    std::vector<float> vals;
    for (int li = 0; li < lines; ++li) {
        vals.clear();
        if (horizontal)
            for (int t = t0; t <= t1; ++t)
                vals.push_back(src.display(t, s0 + li));
        else
            for (int s = s0; s <= s1; ++s)
                vals.push_back(src.display(t0 + li * step, s));
        double mean = 0;
        for (float v : vals)
            mean += v;
        mean /= double(vals.size());
        std::fill(X.begin(), X.end(), std::complex<float>{});
        // vals has to fit the 2N points. Doubling N sees to that for rows; for traces it rests on
        // a stride of at least half the samples.
        for (size_t i = 0; i < vals.size(); ++i)
            X[i] = float(vals[i] - mean);
        g_fft.Transform(2 * N, false, X.data());
        for (int k = 0; k < N; ++k)
            P[size_t(k)] += std::norm(std::complex<double>(X[size_t(k)]));
    }
    // Standard deviation of the raw samples about each row's mean.
    std::vector<double> rowMean(static_cast<size_t>(sampleSpan + 1), 0.0);
    // The trace loop is the outer one because the CF4Profile source keeps only the last trace
    // read; swapped loops would call ReadTrace at each change of t.
    for (int t = t0; t <= t1; ++t)
        for (int s = s0; s <= s1; ++s)
            rowMean[size_t(s - s0)] += src.raw(t, s);
    for (double& m : rowMean)
        m /= double(traceSpan + 1);
    double sum2 = 0;
    for (int t = t0; t <= t1; ++t)
        for (int s = s0; s <= s1; ++s) {
            const double d = src.raw(t, s) - rowMean[size_t(s - s0)];
            sum2 += d * d;
        }
    out->rms = std::sqrt(sum2 / (double(traceSpan + 1) * (sampleSpan + 1)));
    // The vertical sum holds one trace in step while its divisor counts the full span; the factor
    // step makes up for it.
    for (int k = 0; k < N; ++k)
        P[size_t(k)] = horizontal ? std::sqrt(P[size_t(k)] / (2.0 * N * sampleSpan + 1))
                                  : std::sqrt(step * P[size_t(k)] / (2.0 * N * traceSpan + 1));
    out->amp = std::move(P);
    out->horizontal = horizontal;
    // Along a row the highest frequency is half of 1000 / traceStep per metre, spread over N bins:
    // 20 mm and N = 512 give 500 / 10240, about 0.049. Steps under 1 mm count as 1 mm.
    out->freqStep = horizontal ? 500.0 / (std::max(src.traceStep, 1.0) * N) : src.freqStepVertical;
    out->firstTrace = t0, out->lastTrace = t1, out->firstSample = s0, out->lastSample = s1;
    return true;
}

bool FragmentSpectrum(CF4Profile& p, int t0, int s0, int t1, int s1, bool horizontal, Spectrum* out) {
    if (p.GetDataMode() != 0)
        return false;
    SpectrumSource src;
    src.traces = p.m_header.nTraces;
    src.samples = p.m_header.nSamples;
    src.stride = CF4Profile::CalcStride(src.samples);
    const double U = double(p.m_header.nTimeRange) * p.m_nStride / std::max(src.stride, 1);
    // 2N points last twice the time U of N samples, so the bins lie 0.5 / U apart: U = 50 ns gives
    // 0.01 GHz.
    src.freqStepVertical = U > 0 ? 0.5 / U : 0.0;
    src.traceStep = p.m_header.nStepX;
    src.display = [&p](int t, int s) { return p.GetDisplayValue(t, s); };
    std::vector<float> tr(static_cast<size_t>(std::max(src.samples, p.m_nStride)));
    int cached = -1;
    src.raw = [&p, tr, cached](int t, int s) mutable {
        if (t != cached) {
            p.ReadTrace(tr.data(), t);
            cached = t;
        }
        return tr[size_t(s)];
    };
    return FragmentSpectrum(src, t0, s0, t1, s1, horizontal, out);
}

bool FragmentSpectrum(CGPRProf& p, int t0, int s0, int t1, int s1, bool horizontal, Spectrum* out) {
    if (p.m_bSpectrum)
        return false;
    SpectrumSource src;
    src.traces = p.GetTraceCount();
    src.samples = p.GetSampleCount();
    src.stride = p.m_nStride;
    // Its time range spans the stride; below 256 samples it is doubled.
    const double U = double(p.m_header.TimeRange) * (src.samples < 256 ? 2 : 1);
    src.freqStepVertical = U > 0 ? 0.5 / U : 0.0;
    src.traceStep = p.m_header.Ddx;
    src.display = [&p](int t, int s) { return float(p.GetDisplayValue(t, s)); };
    src.raw = [&p](int t, int s) { return float(p.GetSample(t, s)); };
    return FragmentSpectrum(src, t0, s0, t1, s1, horizontal, out);
}

// Linear: bin 128 of 512 gives 128 / 1024 = 0.125. Logarithmic: position 256 of 512 stands for
// 512^0.5 = 22.6, cut to 22, plus 1, giving 23 / 1024 or about 0.022.
void NormalisedBand(int f1, int f2, int N, bool logAxis, double* l, double* h) {
    if (N < 2)
        N = 2;
    if (logAxis) {
        *l = (std::trunc(std::pow(double(N), double(f1) / N)) + 1) / (2.0 * N);
        *h = (std::trunc(std::pow(double(N), double(f2) / N)) + 1) / (2.0 * N);
    } else {
        *l = f1 / (2.0 * N);
        *h = f2 / (2.0 * N);
    }
    // Different logarithmic positions can be cut to the same bin: with N = 512, 0 and 10 both give
    // 2 / 1024. FirTaps and ApplyBand would take equal edges for a band-stop.
    if (*l == *h)
        *h *= 1.01;
}

// Each tap is the difference of two ideal low-pass responses, at h and at l, under a window that
// is 1 at the centre. An odd count is symmetric about the centre tap; a count below 1 gives a
// single zero tap.
std::vector<double> FirTaps(int count, double l, double h) {
    std::vector<double> c(static_cast<size_t>(std::max(count, 1)));
    const int half = count / 2;
    for (int i = 0; i < count; ++i) {
        const int m = i - half;
        double v;
        // The sine quotient tends to 2(h - l) at m = 0. For l > h it is minus the band-pass of
        // h..l, and the added 1 turns that into the signal less the band: l = 0.3, h = 0.1 gives
        // 0.6.
        if (m == 0)
            v = l < h ? 2 * (h - l) : 2 * (h - l) + 1;
        else
            v = (std::sin(2 * pi * m * h) - std::sin(2 * pi * m * l)) / (pi * m);
        c[size_t(i)] = v * (25.0 / 46 + 21.0 / 46 * std::cos(2 * pi * m / count));
    }
    return c;
}

int ButterworthOrder(int taps) { return taps <= 65 ? 2 : taps <= 129 ? 4 : 7; }

// Bilinear transform, with K prewarped so that the cutoff lands where asked. Order 2 low-pass at
// 0.25: K = 1, norm = 0.293, b0 = b2 = 0.293, b1 = 0.586, a1 = 0, a2 = 0.172, which is gain 1 at
// zero frequency. After a false return no sections remain and Filter leaves its input unchanged.
bool Butterworth::Design(int order, double cutoff, bool highPass) {
    m_sections.clear();
    if (order < 1 || !(cutoff > 0 && cutoff < 0.5))
        return false;
    const double K = std::tan(pi * cutoff);
    for (int k = 0; k < order / 2; ++k) {
        const double q = 1.0 / (2 * std::sin((2 * k + 1) * pi / (2 * order)));
        const double norm = 1 / (1 + K / q + K * K);
        Section s{};
        if (highPass)
            s.b0 = norm, s.b1 = -2 * norm, s.b2 = norm;
        else
            s.b0 = K * K * norm, s.b1 = 2 * s.b0, s.b2 = s.b0;
        s.a1 = 2 * (K * K - 1) * norm;
        s.a2 = (1 - K / q + K * K) * norm;
        m_sections.push_back(s);
    }
    // An odd order leaves one real pole: a first-order section, with b2 and a2 at 0 so that Filter
    // needs no special case.
    if (order % 2) {
        const double norm = 1 / (1 + K);
        Section s{};
        if (highPass)
            s.b0 = norm, s.b1 = -norm;
        else
            s.b0 = K * norm, s.b1 = s.b0;
        s.b2 = 0;
        s.a1 = (K - 1) * norm;
        s.a2 = 0;
        m_sections.push_back(s);
    }
    return true;
}

void Butterworth::Filter(double* x, int n) {
    // Transposed direct form II.
    for (Section& s : m_sections)
        for (int i = 0; i < n; ++i) {
            // z1 takes in the old z2, so it must be updated before z2. The output overwrites x[i]
            // and feeds the next section.
            const double in = x[i], y = s.b0 * in + s.z1;
            s.z1 = s.b1 * in - s.a1 * y + s.z2;
            s.z2 = s.b2 * in - s.a2 * y;
            x[i] = y;
        }
}

void Butterworth::Reset() {
    for (Section& s : m_sections)
        s.z1 = s.z2 = 0;
}

bool ApplyBand(CF4Profile& p, const std::vector<double>& taps, double l, double h, bool horizontal,
               bool butterworth, int order) {
    const int T = p.m_header.nTraces, S = p.m_header.nSamples;
    // Empty taps also stop the Butterworth path, which does not otherwise use them.
    if (T < 1 || S < 1 || taps.empty())
        return false;
    const int n = int(taps.size());
    // With m_bInFile set the loops run on one thread, which is thread 0, so the progress still
    // moves.
    const bool parallel = !p.m_bInFile;
    // Only the loop's first thread moves the progress (every 7th row, 11th trace).
    ProgressScope progress({}, 0, horizontal ? S : T);
    if (horizontal) {
#pragma omp parallel for schedule(static) if (parallel)
        for (int s = 0; s < S; ++s) {
            if (omp_get_thread_num() == 0 && s % 7 == 0)
                progress.Step(s);
            p.ConvolveSampleRow(s, taps.data(), n, 1);
        }
    } else if (!butterworth) {
#pragma omp parallel for schedule(static) if (parallel)
        for (int t = 0; t < T; ++t) {
            if (omp_get_thread_num() == 0 && t % 11 == 0)
                progress.Step(t);
            p.ConvolveTrace(t, taps.data(), n, 1);
        }
    } else {
        Butterworth hp, lp;
        // Both designs precede the first read, so an edge not between 0 and 0.5 returns false with
        // no trace changed. The trace loop must stay serial, as hp and lp keep their delay lines
        // from trace to trace.
        if (!lp.Design(order, h, false))
            return false;
        if (!hp.Design(order, l, true))
            return false;
        std::vector<float> tr(static_cast<size_t>(std::max(S, p.m_nStride)));
        std::vector<double> x(static_cast<size_t>(S)), y;
        for (int t = 0; t < T; ++t) {
            if (!p.ReadTrace(tr.data(), t))
                continue;
            for (int i = 0; i < S; ++i)
                x[size_t(i)] = tr[size_t(i)];
            if (l < h) {
                hp.Filter(x.data(), S);
                lp.Filter(x.data(), S);
            } else {
                // The copy must be taken before hp overwrites x, since both filters need the
                // unfiltered trace. With l = 0.3 and h = 0.1 the sum keeps what lies below 0.1 and
                // above 0.3.
                y = x;
                lp.Filter(y.data(), S);
                hp.Filter(x.data(), S);
                for (int i = 0; i < S; ++i)
                    x[size_t(i)] += y[size_t(i)];
            }
            for (int i = 0; i < S; ++i)
                tr[size_t(i)] = float(x[size_t(i)]);
            p.WriteTrace(tr.data(), t);
        }
    }
    p.UpdateRange();
    return true;
}

void InverseFilter(CF4Profile& p, int trace, int first, int last, int b1, int b2, double w,
                   std::vector<std::complex<double>>* response, std::vector<double>* amp) {
    const int L = p.m_nStride, S = p.m_header.nSamples;
    std::vector<float> tr(static_cast<size_t>(std::max(S, L)));
    p.ReadTrace(tr.data(), std::clamp(trace, 0, std::max(p.m_header.nTraces - 1, 0)));
    InverseFilter(tr.data(), S, L, L, first, last, b1, b2, w, response, amp);
}

// L must be at least 3, or the clamp limits for hb cross, and the pulse must fit the 2L points.
void InverseFilter(const float* x, int S, int L, int N, int first, int last, int b1, int b2, double w,
                   std::vector<std::complex<double>>* response, std::vector<double>* amp) {
    const int P = 2 * L;
    if (b1 > b2)
        std::swap(b1, b2);
    N = std::max(N, 1);
    // Band bins of the N-bin spectrum on the 2L-point transform.
    const int hb = std::clamp((b2 - b1) * L / N, 2, L - 1);
    // Bin b of N lies at bin b * L / N here: L = 512, N = 256 and bins 20..60 give m = 40, hb =
    // 80.
    const int m = std::clamp(b1 * L / N, 0, L - hb);
    response->assign(size_t(P), {});
    amp->assign(size_t(P), 0.0);
    if (first > last)
        std::swap(first, last);
    first = std::clamp(first, 0, std::max(S - 1, 0));
    // Rounds the length down to an odd number: samples 10..19 give n = 9, so 10..18 are used. Only
    // the cut at the end of the trace can make it even.
    const int n = std::min((last - first) / 2 * 2 + 1, S - first);
    std::vector<std::complex<float>> B(static_cast<size_t>(P));
    // The pulse goes in reversed in time, which conjugates its spectrum apart from a delay;
    // multiplying by it then correlates with the pulse.
    for (int j = 0; j < n; ++j)
        B[size_t(j)] = float(x[first + n - 1 - j] * (25.0 / 46 + 21.0 / 46 * std::cos((2.0 * j - n) * pi / n)));
    // w = 1 would divide by zero: the taper then keeps the scale of w = 0.
    double d = 4 * (w - 1);
    if (std::abs(d) < 1e-6)
        d = -4;
    for (int j = 0; j <= hb; ++j) {
        const double v = (25.0 / 46 + 21.0 / 46 * std::cos((2.0 * j - hb) * pi / hb)) / d / L;
        if (m + j < P)
            (*amp)[size_t(m + j)] = v;
        // The same taper at the negative frequencies. For m = 0 the last k equals P, which the
        // range check drops.
        const int k = P - m - hb + j;
        if (k >= 0 && k < P)
            (*amp)[size_t(k)] = v;
    }
    g_fft.Transform(P, false, B.data());
    for (int j = 0; j < P; ++j)
        (*response)[size_t(j)] = std::complex<double>(B[size_t(j)]);
    for (int j = m; j < m + hb; ++j) {
        for (int k : {j, (P - j) % P}) {
            // At w = 0, F is 1 and the matched response stays; at w = 1 the division leaves P over
            // the conjugate, the inverse. An empty bin at w = 1 gives F = 0 and stays 0.
            const double F = w * std::norm((*response)[size_t(k)]) / P + (1 - w);
            if (F != 0)
                (*response)[size_t(k)] /= F;
        }
    }
    for (int j = m + hb; j < P - m - hb; ++j)
        (*response)[size_t(j)] = 0;
}

} // namespace dlv::band
