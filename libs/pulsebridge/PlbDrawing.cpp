/*
 * Turns blocks of traces, 512 doubles each, into grey pixels for two kinds of display, with one
 * shared state locked for the whole of a computation. Whole pictures pass through envelope,
 * background and gain, scrolling columns through moving average and gain. Both work on a copy,
 * hand the values back on request and then scale by a peak value. Background estimate, history and
 * mean carry over from call to call, so the result depends on the order in which traces arrive.
 */
#include "PlbDrawing.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <new>

namespace plb {
namespace {

// In-place radix-2 transform of 512 points; inverse without the 1/N scale.
void Transform512(std::complex<double>* z, bool inverse) {
    const int n = kDrawSamples;
    // j runs through i with its nine bits reversed: i = 1 gives 256, i = 3 gives 384. Swapping
    // only when i < j keeps a pair from being swapped back.
    for (int i = 1, j = 0; i < n; ++i) {
        int bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(z[i], z[j]);
    }
    // Each pass joins neighbouring halves into transforms twice as long, from 2 up to 512 points.
    for (int len = 2; len <= n; len <<= 1) {
        const double a = (inverse ? 2 : -2) * M_PI / len;
        const std::complex<double> w(std::cos(a), std::sin(a));
        for (int i = 0; i < n; i += len) {
            std::complex<double> wk(1, 0);
            for (int k = 0; k < len / 2; ++k) {
                const auto u = z[i + k], v = z[i + k + len / 2] * wk;
                z[i + k] = u + v;
                z[i + k + len / 2] = u - v;
                wk *= w;
            }
        }
    }
}

// The exponential gain wins over the linear one, and near 1 neither applies. Linear gain 4
// multiplies sample 256 by 256 * 4 / 512 + 1 = 3.
void ApplyGain(const DrawingState& s, double* trace) {
    for (int i = 0; i < kDrawSamples; ++i) {
        if (s.exponentialGain > 1.1f)
            trace[i] *= std::exp(s.exponentialGain * i / 51200.0);
        else if (s.linearGain >= 2)
            trace[i] *= i * s.linearGain / 512.0 + 1;
    }
}

uint32_t Pixel(const DrawingState& s, double v, double m) {
    // Zero contrast would divide by zero, so 3000 stands in for it.
    const double contrast = s.contrast == 0 ? 3000.0 : s.contrast;
    // With brightness 128 and contrast 0.7, v = 0 gives entry 128, while v = m gives about 311 and
    // is clamped to 255.
    const double k = s.brightness + v / (contrast * m) * 128;
    return GreyEntry(int(std::clamp(k, 0.0, 255.0)));
}

} // namespace

DrawingState& Drawing() {
    static DrawingState state;
    return state;
}

void ResetDrawing() {
    DrawingState& s = Drawing();
    std::lock_guard lock(s.mutex);
    s.movingAverage = s.background = s.envelope = false;
    std::fill(s.backgroundEstimate.begin(), s.backgroundEstimate.end(), 0.0);
    s.contrast = 0.7f;
    s.linearGain = s.exponentialGain = 1.f;
    s.brightness = 128;
    s.stored.clear();
    s.storedWidth = 0;
}

void SetDrawingParam(unsigned id, int value) {
    DrawingState& s = Drawing();
    std::lock_guard lock(s.mutex);
    switch (id) {
    case 1:
        // History, mean and slot are cleared together, because the mean is the running sum of what
        // the history holds.
        if (value <= 0) {
            s.history.clear();
            std::fill(s.mean.begin(), s.mean.end(), 0.0);
            s.slot = 0;
            s.movingAverage = false;
        } else {
            s.movingAverage = true;
        }
        break;
    case 2: s.background = value > 0; break;
    case 3: s.envelope = value > 0; break;
    // Thousandths become 0..255: 500 gives 127, 1000 gives 255, and 1001 wraps to 0.
    case 5: s.brightness = (value % 1001) * 255 / 1000; break;
    case 6: s.contrast = float(value % 1001) / 1000.f; break;
    case 7:
        // One gain is in force at a time, so setting either puts the other back to 1.
        s.linearGain = float(value);
        s.exponentialGain = 1;
        break;
    case 8:
        s.linearGain = 1;
        s.exponentialGain = float(value);
        break;
    default: break;
    }
}

int GetDrawingParam(unsigned id) {
    DrawingState& s = Drawing();
    std::lock_guard lock(s.mutex);
    switch (id) {
    case 1: return s.movingAverage;
    case 2: return s.background;
    case 3: return s.envelope;
    case 5: return s.brightness * 1000 / 255;
    case 6: return int(s.contrast * 1000);
    case 7: return int(s.linearGain);
    default: return 0;
    }
}

uint32_t GreyEntry(int k) {
    const uint32_t g = uint32_t(255 - std::clamp(k, 0, 255));
    return 0xFF000000u | (g << 16) | (g << 8) | g;
}

void Envelope(double* trace) {
    std::complex<double> z[kDrawSamples];
    for (int i = 0; i < kDrawSamples; ++i)
        z[i] = i < 511 ? trace[i] : 0.0;
    Transform512(z, false);
    // Dropping the upper half of the spectrum makes the inverse complex, and its magnitude follows
    // the envelope.
    for (int i = 256; i < kDrawSamples; ++i)
        z[i] = 0;
    Transform512(z, true);
    for (int i = 0; i < 511; ++i)
        trace[i] = (std::abs(z[i]) + 0.5) / 512;
}

int ComputeTracePicture(double* traces, int count, bool writeBack, std::vector<uint32_t>& picture) {
    DrawingState& s = Drawing();
    std::lock_guard lock(s.mutex);
    std::vector<double> work;
    try {
        // Both buffers are made before the shared state is touched, so running out of memory
        // leaves it unchanged.
        work.assign(traces, traces + size_t(count) * kDrawSamples);
        picture.assign(size_t(count) * kDrawSamples, 0);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    // From a zero estimate, four traces of constant 10 raise it to 2.5, 5, 7.5 and 10, leaving
    // 7.5, 5, 2.5 and 0.
    auto removeBackground = [&](double* t) {
        for (int i = 0; i < kDrawSamples; ++i) {
            s.backgroundEstimate[size_t(i)] += t[i] / count;
            t[i] -= s.backgroundEstimate[size_t(i)];
        }
    };
    for (int t = 0; t < count; ++t) {
        double* tr = work.data() + size_t(t) * kDrawSamples;
        if (s.envelope) {
            // A constant offset would survive in the envelope, so the background goes first.
            removeBackground(tr);
            Envelope(tr);
        }
        if (s.background)
            removeBackground(tr);
        ApplyGain(s, tr);
    }
    if (writeBack)
        std::copy(work.begin(), work.end(), traces);
    double m = 0;
    for (double v : work)
        m = std::max(m, std::abs(v));
    if (m == 0)
        m = 1;
    // Column t is trace t: row i of the picture holds sample i of every trace.
    for (int t = 0; t < count; ++t)
        for (int i = 0; i < kDrawSamples; ++i)
            picture[size_t(i) * size_t(count) + size_t(t)] = Pixel(s, work[size_t(t) * kDrawSamples + size_t(i)], m);
    s.stored = picture;
    s.storedWidth = count;
    return 1;
}

int ComputeFastColumns(double* traces, int count, bool writeBack, std::vector<uint32_t>& columns) {
    DrawingState& s = Drawing();
    std::lock_guard lock(s.mutex);
    std::vector<double> work;
    try {
        work.assign(traces, traces + size_t(count) * kDrawSamples);
        columns.assign(size_t(count) * kDrawSamples, 0);
        if (s.movingAverage && s.history.empty())
            s.history.assign(size_t(kAverageTraces) * kDrawSamples, 0.0);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    for (int t = 0; t < count; ++t) {
        double* tr = work.data() + size_t(t) * kDrawSamples;
        if (s.movingAverage) {
            // The slot holds the trace from 500 traces ago, or zeros at first. A first sample of
            // 500 makes the mean 1 and leaves 499.
            double* old = s.history.data() + size_t(s.slot) * kDrawSamples;
            for (int i = 0; i < kDrawSamples; ++i) {
                s.mean[size_t(i)] += (tr[i] - old[i]) / kAverageTraces;
                old[i] = tr[i];
                tr[i] -= s.mean[size_t(i)];
            }
            s.slot = (s.slot + 1) % kAverageTraces;
        }
        ApplyGain(s, tr);
    }
    if (writeBack)
        std::copy(work.begin(), work.end(), traces);
    // The scale comes from the first 256 samples of the first new trace; larger values elsewhere
    // are clamped in Pixel.
    double m = 0;
    for (int i = 0; i < 256 && count > 0; ++i)
        m = std::max(m, std::abs(work[size_t(i)]));
    if (m == 0)
        m = 1;
    for (int t = 0; t < count; ++t)
        for (int i = 0; i < kDrawSamples; ++i)
            columns[size_t(i) * size_t(count) + size_t(t)] = Pixel(s, work[size_t(t) * kDrawSamples + size_t(i)], m);
    return 1;
}

} // namespace plb
