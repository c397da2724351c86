/*
 * Runs plain loops over float arrays, plus a streaming copy and a box mean. The streaming copy
 * leaves its stores weakly ordered, so a caller passes the fence before another thread reads the
 * result. The box mean keeps its input rows in a ring of its own, because its output goes over the
 * same memory.
 */
#include "Vec.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <immintrin.h>
#endif
#include <new>
#include <vector>

namespace dlv {

// The element loops run twice as wide where the processor has AVX2.

void VecZero(float* dst, int n) {
    if (n > 0)
        std::memset(dst, 0, size_t(n) * sizeof(float));
}

void VecCopy(const float* src, float* dst, int n) {
    if (n > 0)
        std::memmove(dst, src, size_t(n) * sizeof(float));
}

void VecStreamCopy(const void* from, float* dst, int n) {
    const char* src = static_cast<const char*>(from);
    // Floats to copy before dst reaches a 16-byte boundary, which _mm_stream_ps requires: a dst 4
    // bytes past one gives (16 - 4) % 16 / 4 = 3, an aligned one 0.
    int s = std::min(n, int((16 - reinterpret_cast<uintptr_t>(dst) % 16) % 16 / sizeof(float)));
    if (s > 0)
        std::memcpy(dst, src, size_t(s) * sizeof(float));
#if defined(__SSE2__)
    for (; s + 16 <= n; s += 16) {
        const float* at = reinterpret_cast<const float*>(src) + s;
        const __m128 x0 = _mm_loadu_ps(at), x1 = _mm_loadu_ps(at + 4);
        const __m128 x2 = _mm_loadu_ps(at + 8), x3 = _mm_loadu_ps(at + 12);
        _mm_stream_ps(dst + s, x0);
        _mm_stream_ps(dst + s + 4, x1);
        _mm_stream_ps(dst + s + 8, x2);
        _mm_stream_ps(dst + s + 12, x3);
    }
#endif
    // Copies the tail of fewer than 16 floats, or everything after the head where SSE2 is missing.
    if (s < n)
        std::memcpy(dst + s, src + size_t(s) * sizeof(float), size_t(n - s) * sizeof(float));
}

void VecStreamFence() {
#if defined(__SSE2__)
    _mm_sfence();
#else
    std::atomic_thread_fence(std::memory_order_seq_cst);
#endif
}

DLV_WIDE void VecAddInPlace(const float* __restrict src, float* __restrict dst, int n) {
    for (int i = 0; i < n; ++i)
        dst[i] += src[i];
}

DLV_WIDE void VecSubInPlace(const float* __restrict src, float* __restrict dst, int n) {
    for (int i = 0; i < n; ++i)
        dst[i] -= src[i];
}

DLV_WIDE void VecMulC(const float* src, float c, float* dst, int n) {
    for (int i = 0; i < n; ++i)
        dst[i] = src[i] * c;
}

DLV_WIDE void VecAccumulate(const float* __restrict src, double* __restrict acc, int n) {
    for (int i = 0; i < n; ++i)
        acc[i] += double(src[i]);
}

bool BoxFilterInPlace(float* data, int step, int width, int height, int maskW, int maskH, int anchorX, int anchorY) {
    if (width <= 0 || height <= 0 || maskW <= 0 || maskH <= 0)
        return true;
    // Input rows are copied into a ring before their outputs overwrite them;
    // each copy spans the columns the windows of the row reach.
    const int span = width + maskW - 1;
    const int x0 = -anchorX;
    std::vector<float> ring;
    std::vector<double> col, prefix;
    try {
        ring.resize(size_t(maskH) * size_t(span));
        col.resize(size_t(span));
        prefix.resize(size_t(span) + 1);
    } catch (const std::bad_alloc&) {
        return false;
    }
    // Maps a row to its place in the ring; the added maskH keeps rows above the rectangle from
    // giving a negative index, so with maskH 3 row -1 goes to slot 2.
    auto slot = [&](int row) { return ring.data() + size_t(((row % maskH) + maskH) % maskH) * size_t(span); };
    auto copyRow = [&](int row) { std::memcpy(slot(row), data + std::ptrdiff_t(row) * step + x0, size_t(span) * sizeof(float)); };
    for (int r = -anchorY; r < -anchorY + maskH - 1; ++r)
        copyRow(r);
    const double scale = 1.0 / (double(maskW) * double(maskH));
    for (int y = 0; y < height; ++y) {
        const int first = y - anchorY;
        // The window's last row comes in while still unwritten: with the anchor inside the mask it
        // is row y or a later one. It takes the slot of row first - 1, which is no longer needed.
        copyRow(first + maskH - 1);
        std::fill(col.begin(), col.end(), 0.0);
        for (int r = first; r < first + maskH; ++r) {
            const float* s = slot(r);
            for (int i = 0; i < span; ++i)
                col[size_t(i)] += double(s[i]);
        }
        prefix[0] = 0.0;
        for (int i = 0; i < span; ++i)
            prefix[size_t(i) + 1] = prefix[size_t(i)] + col[size_t(i)];
        float* out = data + std::ptrdiff_t(y) * step;
        // The window's sum is the difference of two prefix sums, whatever the mask width: with
        // maskW 3, x = 2 takes prefix[5] - prefix[2], which is columns 2 to 4.
        for (int x = 0; x < width; ++x)
            out[x] = float((prefix[size_t(x + maskW)] - prefix[size_t(x)]) * scale);
    }
    return true;
}

} // namespace dlv
