#include "Vec.h"

#include <cstddef>
#include <cstring>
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
    auto slot = [&](int row) { return ring.data() + size_t(((row % maskH) + maskH) % maskH) * size_t(span); };
    auto copyRow = [&](int row) { std::memcpy(slot(row), data + std::ptrdiff_t(row) * step + x0, size_t(span) * sizeof(float)); };
    for (int r = -anchorY; r < -anchorY + maskH - 1; ++r)
        copyRow(r);
    const double scale = 1.0 / (double(maskW) * double(maskH));
    for (int y = 0; y < height; ++y) {
        const int first = y - anchorY;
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
        for (int x = 0; x < width; ++x)
            out[x] = float((prefix[size_t(x + maskW)] - prefix[size_t(x)]) * scale);
    }
    return true;
}

} // namespace dlv
