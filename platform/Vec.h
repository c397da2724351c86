#pragma once
// Vector and image primitives in place of the signal library the original
// called: plain loops the compiler vectorises. Arrays belong to the caller;
// n <= 0 does nothing.
namespace dlv {

void VecZero(float* dst, int n);
void VecCopy(const float* src, float* dst, int n);
// dst[i] += src[i]
void VecAddInPlace(const float* src, float* dst, int n);
// dst[i] -= src[i]
void VecSubInPlace(const float* src, float* dst, int n);
// dst[i] = src[i] * c
void VecMulC(const float* src, float c, float* dst, int n);
// acc[i] += src[i], in double precision.
void VecAccumulate(const float* src, double* acc, int n);

// In-place box mean over maskW x maskH values of the rectangle of width x
// height values at data (rows step floats apart), the window of (x, y)
// starting at (x - anchorX, y - anchorY), the anchor inside the mask. Every
// output is computed from the input values; the window may reach outside the
// rectangle, and the caller guarantees those values exist. False when the
// work rows cannot be had.
bool BoxFilterInPlace(float* data, int step, int width, int height, int maskW, int maskH, int anchorX, int anchorY);

} // namespace dlv
