#include "FFT.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace dlv {

CFFT g_fft;

namespace {
// The error of the sub-sample search may stay flat (a silent comparison
// window); it then gives up after this many steps and keeps the whole-sample
// shift.
constexpr int kMaxSearchSteps = 2000;
} // namespace

CFFT::CFFT() {
    for (auto& w : m_twiddle)
        w = {0.0f, 0.0f};
    for (int k = 0; k < 16; ++k) {
        const float a = float(M_PI / double(1 << k));
        m_twiddle[k] = {std::cos(a), std::sin(a)};
    }
}

bool CFFT::Transform(int n, bool inverse, std::complex<float>* data) const {
    if (n < 2 || n > 65536 || (n & (n - 1)) != 0)
        return false;
    int j = 0;
    for (int i = 0; i < n - 1; ++i) {
        if (i < j)
            std::swap(data[i], data[j]);
        int m = n / 2;
        while (m <= j) {
            j -= m;
            m /= 2;
        }
        j += m;
    }
    const float sign = inverse ? 1.0f : -1.0f;
    for (int s = 0, d = 1; d < n; ++s, d *= 2) {
        const std::complex<float> r(m_twiddle[s].real(), sign * m_twiddle[s].imag());
        std::complex<float> w(1.0f, 0.0f);
        for (int k = 0; k < d; ++k) {
            for (int a = k; a < n; a += 2 * d) {
                const std::complex<float> t = w * data[a + d];
                data[a + d] = data[a] - t;
                data[a] += t;
            }
            w *= r;
        }
    }
    return true;
}

void CFFT::PhaseShift(std::complex<float>* spectrum, float shift, int n) const {
    if (n < 1)
        return;
    std::vector<std::complex<float>> y(static_cast<size_t>(n), {0.0f, 0.0f});
    const int half = n / 2;
    for (int i = 0; i <= half; ++i) {
        const float theta = float(double(i) * 2.0 * M_PI * double(shift) / double(n));
        const float c = std::cos(theta), s = std::sin(theta);
        if (i < half) {
            y[size_t(i)] = spectrum[i] * std::complex<float>(c, -s);
            if (i > 0)
                y[size_t(n - i)] = std::conj(y[size_t(i)]);
        } else {
            // The middle (Nyquist) bin is turned the other way.
            y[size_t(i)] = spectrum[i] * std::complex<float>(c, s);
        }
    }
    std::copy(y.begin(), y.end(), spectrum);
}

int16_t CFFT::FindPeak(const float* data, int n, int pos, bool negate) {
    if (n <= 0)
        return -1;
    int from = 0, to = n;
    if (pos >= 0) {
        from = std::max(0, pos - 30);
        to = std::min(n, pos + 30);
    }
    float best = data[0]; // as stored, also with negate
    int index = 0;
    for (int i = from; i < to; ++i) {
        const float v = negate ? -data[i] : data[i];
        if (v > best) {
            best = v;
            index = i;
        }
    }
    return int16_t(index);
}

void CFFT::RotateLeft(float* data, int n, int times) {
    if (n < 1)
        return;
    for (int t = 0; t < times; ++t) {
        const float first = data[0];
        std::copy(data + 1, data + n, data);
        data[n - 1] = first;
    }
}

void CFFT::RotateRight(float* data, int n, int times) {
    if (n < 1)
        return;
    for (int t = 0; t < times; ++t) {
        const float last = data[n - 1];
        std::copy_backward(data, data + n - 1, data + n);
        data[0] = last;
    }
}

double CFFT::TraceShift(const float* ref, float* data, int n, int peak, float step) const {
    if (n < 64)
        return -1.0;
    const int N = 1 << int(std::ceil(std::log(float(n)) / std::log(2.0f)));
    if (N > 65536)
        return -1.0;
    std::vector<std::complex<float>> work(static_cast<size_t>(N), {0.0f, 0.0f});

    const bool negate = peak > 0 && peak < n && ref[peak] < 0;
    const int pRef = FindPeak(ref, n, peak, negate);
    const int pData = FindPeak(data, n, peak, negate);
    const int diff = pRef - pData;
    if (std::abs(diff) > 100)
        return -1.0;
    if (diff > 0)
        RotateRight(data, n, diff);
    else if (diff < 0)
        RotateLeft(data, n, -diff);

    int w0 = pRef - 32;
    if (pRef < 32)
        w0 = 0;
    else if (pRef > n - 32)
        w0 = n - 64;
    const int s0 = std::max(0, pRef - 18);
    const int s1 = s0 + std::min(36, n - s0);
    double E = 0;
    for (int i = s0; i < s1; ++i)
        E += std::fabs(double(ref[i]) - double(data[i]));

    float dir = -step;
    int k = 1, M = 64;
    bool final = false;
    for (int steps = 0;; ++steps) {
        if (steps >= kMaxSearchSteps) {
            k = 0;
            break;
        }
        if (final && k == 0)
            break; // only the whole-sample shift stays
        const int from = final ? 0 : w0;
        for (int i = 0; i < M; ++i) {
            const int src = from + i;
            work[size_t(i)] = {src < n ? data[src] : 0.0f, 0.0f};
        }
        Transform(M, false, work.data());
        PhaseShift(work.data(), float(k) * dir, M);
        Transform(M, true, work.data());
        if (final)
            break;
        double e = 0;
        for (int i = s0; i < s1; ++i)
            e += std::fabs(double(ref[i]) - double(work[size_t(i - w0)].real()) / M);
        if (e <= E) {
            ++k;
            E = e;
        } else if (dir > 0) {
            final = true;
            if (k == 1)
                k = 0;
            else {
                --k;
                M = N;
            }
        } else if (k == 1) {
            dir = step;
        } else {
            final = true;
            --k;
            M = N;
        }
    }
    if (k > 0)
        for (int i = 0; i < n; ++i)
            data[i] = work[size_t(i)].real() / float(M);
    return double(diff) + double(k) * double(dir);
}

} // namespace dlv
