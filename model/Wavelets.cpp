// The wavelet transforms are periodic: a band is filtered as one period of
// itself, so an orthonormal filter bank reconstructs exactly and the filter
// delay never shifts the trace.
#include "Wavelets.h"

#include "F4Profile.h"
#include "FFT.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <new>
#include <numbers>

namespace dlv::wavelets {

// Haar and values outside the enum fall to the default and get the single order 1.
void OrderRange(Family family, int* lo, int* hi) {
    switch (family) {
    case Family::Daubechies: *lo = 1, *hi = 32; break;
    case Family::Symlets: *lo = 2, *hi = 8; break;
    case Family::Coiflets: *lo = 1, *hi = 5; break;
    default: *lo = 1, *hi = 1; break;
    }
}

std::vector<float> OrthonormalFilter(Family family, int order) {
    int L = 0;
    const float* t = ScalingFilter(family, order, &L);
    if (!t)
        return {};
    // A filter summing to 1 becomes one summing to sqrt 2, as an orthonormal low-pass needs. A
    // constant trace of 1 thus reads about 1.414 after one level and 2 after two.
    const float k = std::sqrt(2.0f);
    std::vector<float> h(static_cast<size_t>(L));
    for (int j = 0; j < L; ++j)
        h[size_t(j)] = t[j] * k;
    return h;
}

namespace {

// The high-pass partner of h: g[j] = (-1)^j h[L-1-j].
std::vector<float> HighPass(const std::vector<float>& h) {
    // For L = 4, h = {a, b, c, d} gives g = {d, -c, b, -a}, whose dot product with h is zero.
    const size_t L = h.size();
    std::vector<float> g(L);
    for (size_t j = 0; j < L; ++j)
        g[j] = (j % 2 ? -1.0f : 1.0f) * h[L - 1 - j];
    return g;
}

// x (2n values, one period) into a and d (n each).
void Analyse(const float* x, int n, const std::vector<float>& h, const std::vector<float>& g, float* a, float* d) {
    const int m = 2 * n, L = int(h.size());
    for (int k = 0; k < n; ++k) {
        double sa = 0, sd = 0;
        for (int j = 0; j < L; ++j) {
            // The index wraps within the period: with n = 4, k = 3 and j = 5 it is 11 % 8 = 3. The
            // modulo also covers a filter longer than the band.
            const float v = x[(2 * k + j) % m];
            sa += double(h[size_t(j)]) * v;
            sd += double(g[size_t(j)]) * v;
        }
        a[k] = float(sa);
        d[k] = float(sd);
    }
}

// The adjoint of Analyse: a and d (n each) into y (2n).
void Synthesise(const float* a, const float* d, int n, const std::vector<float>& h, const std::vector<float>& g,
                float* y) {
    const int m = 2 * n, L = int(h.size());
    // An output sample gathers terms from several k, so the sums are kept apart in double and
    // rounded to float once at the end.
    std::vector<double> acc(static_cast<size_t>(m), 0.0);
    for (int k = 0; k < n; ++k)
        for (int j = 0; j < L; ++j)
            acc[size_t((2 * k + j) % m)] += double(a[k]) * h[size_t(j)] + double(d[k]) * g[size_t(j)];
    for (int i = 0; i < m; ++i)
        y[i] = float(acc[size_t(i)]);
}

} // namespace

// The front of X holds the current approximation, which each level halves, while the details go to
// y just behind it. With 8 samples and 2 levels, y[4..7] gets the finest details, y[2..3] the next
// and y[0..1] the last approximation.
void Decompose(const float* x, int n, float* y, Family family, const std::vector<float>& h, int* levels) {
    const bool haar = family == Family::Haar;
    const std::vector<float> g = haar ? std::vector<float>{} : HighPass(h);
    std::vector<float> X(x, x + n), A, D;
    // The extra element takes the zero that pads an odd length, so 5 samples are handled as 6
    // without leaving X.
    X.push_back(0.0f);
    std::fill(y, y + n + 1, 0.0f);
    int done = 0;
    while (done < *levels) {
        if (n < 2)
            break;
        if (n % 2)
            X[size_t(n++)] = 0.0f;
        n /= 2;
        A.assign(size_t(n), 0.0f);
        D.assign(size_t(n), 0.0f);
        if (haar)
            for (int k = 0; k < n; ++k) {
                // Haar keeps the mean and half the difference, not the sqrt 2 scaling: 3 and 5
                // give 4 and 1, and Reconstruct gets them back as 4 - 1 and 4 + 1.
                A[size_t(k)] = (X[size_t(2 * k)] + X[size_t(2 * k + 1)]) / 2;
                D[size_t(k)] = (X[size_t(2 * k + 1)] - X[size_t(2 * k)]) / 2;
            }
        else
            Analyse(X.data(), n, h, g, A.data(), D.data());
        std::copy(A.begin(), A.end(), X.begin());
        std::copy(D.begin(), D.end(), y + n);
        ++done;
    }
    std::copy(X.begin(), X.begin() + n, y);
    *levels = done;
}

void BlendWeights(bool approximation, bool detail, float balance, float* wa, float* wd) {
    // The sine maps balance -1..1 onto s in -1..1. With both switches on the weights sum to 1:
    // balance 0 gives 0.5 each, 0.5 gives about 0.85 for the approximation and 0.15 for the
    // detail. With one switch off the other band keeps the full weight 1.
    const float s = std::sin(balance * std::numbers::pi_v<float> / 2);
    *wa = *wd = 1.0f;
    if (!approximation)
        *wa = 0.0f;
    else
        *wd = (1 - s) / 2;
    if (!detail)
        *wd = 0.0f;
    else
        *wa *= (1 + s) / 2;
}

void Reconstruct(const float* x, int n, float* y, Family family, const std::vector<float>& h, int* levels,
                 float wa, float wd) {
    const bool haar = family == Family::Haar;
    const std::vector<float> g = haar ? std::vector<float>{} : HighPass(h);
    int lv = *levels;
    if (!haar) {
        // The coarsest band stays longer than half the filter.
        const int u = (int(h.size()) - 1) / 2;
        // Halvings are counted while the band stays longer than u. A filter of 8 has u = 3, so 64
        // samples allow 32, 16, 8 and 4, which is 4 levels.
        int m = n, ok = 0;
        while (ok < lv && m / 2 > u) {
            m /= 2;
            ++ok;
        }
        lv = ok;
    }
    int b = n >> lv;
    // The passes fill b << lv values, which can be fewer than n; the rest stays zero. With n = 10
    // and 2 levels, b is 2 and y[8..9] is never written again.
    std::fill(y, y + n, 0.0f);
    std::copy(x, x + std::min(b, n), y);
    std::vector<float> A, D, out;
    int done = 0;
    for (int j = 0; j < lv && b > 0; ++j) {
        // The front of y is the approximation rebuilt so far, and the matching details lie in x
        // directly behind a band of the same length.
        A.assign(y, y + b);
        D.assign(x + b, x + 2 * b);
        // The first pass handles the coarsest pair, so finer details enter unscaled. Haar bands
        // are not weighted at all.
        if (j == 0 && !haar) {
            for (float& v : A)
                v *= wa;
            for (float& v : D)
                v *= wd;
        }
        out.assign(size_t(2 * b), 0.0f);
        if (haar)
            for (int k = 0; k < b; ++k) {
                out[size_t(2 * k)] = A[size_t(k)] - D[size_t(k)];
                out[size_t(2 * k + 1)] = A[size_t(k)] + D[size_t(k)];
            }
        else
            Synthesise(A.data(), D.data(), b, h, g, out.data());
        std::copy(out.begin(), out.end(), y);
        b *= 2;
        ++done;
        // A pass that yields more than 8192 samples is the last one, and done then reports fewer
        // levels than asked for.
        if (b > 8192)
            break;
    }
    *levels = done;
}

// The checks come before the loop, so an error code means that no trace was written.
int Transform(CF4Profile* p, bool decompose, Options& opt, std::string* message) {
    if (!p)
        return -8;
    const int S = p->m_header.nSamples, T = p->m_header.nTraces;
    if (T < 1 || S < 4 || p->m_pTraceHeaders.empty())
        return -5;
    std::vector<float> h;
    if (opt.family != Family::Haar) {
        h = OrthonormalFilter(opt.family, opt.order);
        if (h.empty())
            return -3;
        // A filter as long as the trace is refused too.
        if (int(h.size()) >= S) {
            if (message) {
                char buf[96];
                std::snprintf(buf, sizeof buf, "Filters length %d, greater then trace length %d!", int(h.size()), S);
                *message = buf;
            }
            return -2;
        }
    }
    float wa = 1, wd = 1;
    BlendWeights(opt.approximation, opt.detail, opt.balance, &wa, &wd);
    // An odd S is handled as S + 1 samples, and Decompose clears one value beyond the length it is
    // given, hence the room past S.
    const int width = std::max(S + 1, p->m_nStride);
    std::vector<float> X(size_t(width), 0.0f), Y(size_t(width + 1), 0.0f);
    int levels = opt.levels;
    for (int t = 0; t < T; ++t) {
        std::fill(X.begin(), X.end(), 0.0f);
        if (!p->ReadTrace(X.data(), t))
            continue;
        // Both transforms lower the count they are handed, so each trace starts again from the
        // requested one.
        int lv = opt.levels;
        if (decompose)
            Decompose(X.data(), S, Y.data(), opt.family, h, &lv);
        else
            Reconstruct(X.data(), S + (S % 2), Y.data(), opt.family, h, &lv, wa, wd);
        // Whatever lies past the S samples, such as the value of a padded odd length, is cleared
        // before the trace is written back.
        std::fill(Y.begin() + S, Y.end(), 0.0f);
        p->WriteTrace(Y.data(), t);
        levels = lv;
    }
    opt.levels = levels;
    return 0;
}

namespace {

using cf = std::complex<float>;

// In-place 2-D transform of an M x M block (rows of M values).
void Fft2d(std::vector<cf>& b, int M, bool inverse) {
    for (int r = 0; r < M; ++r)
        g_fft.Transform(M, inverse, b.data() + size_t(r) * M);
    // The transform needs its M values side by side, so a column is copied out of the block and
    // back.
    std::vector<cf> col(static_cast<size_t>(M));
    for (int c = 0; c < M; ++c) {
        for (int r = 0; r < M; ++r)
            col[size_t(r)] = b[size_t(r) * M + c];
        g_fft.Transform(M, inverse, col.data());
        for (int r = 0; r < M; ++r)
            b[size_t(r) * M + c] = col[size_t(r)];
    }
}

} // namespace

bool DeconvolveImage(CF4Profile& p, const float kernel[9], float threshold) {
    constexpr int M = 2048, K = 3;
    const int S = p.m_header.nSamples, T = p.m_header.nTraces;
    // The limits keep at least two columns and three rows of the block zero, since the FFT treats
    // the block as periodic.
    const int width = std::min(S - K, M - K + 1), height = std::min(T, M - K);
    // An image too small to work on counts as success and stays unchanged.
    if (width < 1 || height < 1)
        return true;
    std::vector<cf> img, ker;
    std::vector<float> row;
    // Both complex blocks take 32 MiB. They are allocated before the first write, so a failure
    // leaves the profile as it was.
    try {
        img.assign(size_t(M) * M, cf{});
        ker.assign(size_t(M) * M, cf{});
        row.assign(size_t(std::max(S, p.m_nStride)), 0.0f);
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (int t = 0; t < height; ++t) {
        p.ReadTrace(row.data(), t);
        for (int s = 0; s < width; ++s)
            img[size_t(t) * M + s] = row[size_t(s)];
    }
    // The kernel is anchored at its centre, so a centred impulse changes nothing.
    for (int r = 0; r < K; ++r)
        for (int c = 0; c < K; ++c)
            ker[size_t((r - 1 + M) % M) * M + size_t((c - 1 + M) % M)] = kernel[r * K + c];
    Fft2d(img, M, false);
    Fft2d(ker, M, false);
    // The floor bounds the gain of the division: a threshold of 10 keeps the kernel's magnitude at
    // 0.1 or more, so no frequency grows more than tenfold.
    const float floor = threshold > 0 ? 1.0f / threshold : 0.0f;
    for (size_t i = 0; i < img.size(); ++i) {
        cf k = ker[i];
        const float a = std::abs(k);
        // A weak value is raised to the floor with its phase kept; a zero has no phase and becomes
        // the real floor.
        if (a < floor)
            k = a > 0 ? k * (floor / a) : cf(floor, 0);
        img[i] /= k;
    }
    Fft2d(img, M, true);
    // The factor 1 / (M * M) normalises the forward and inverse passes over rows and columns in
    // one step.
    const float scale = 1.0f / (float(M) * M);
    for (int t = 0; t < height; ++t) {
        // The trace is replaced whole, as the cleared output buffer held it.
        std::fill(row.begin(), row.end(), 0.0f);
        for (int s = 0; s < width; ++s)
            row[size_t(s)] = img[size_t(t) * M + s].real() * scale;
        p.WriteTrace(row.data(), t);
    }
    return true;
}

} // namespace dlv::wavelets
