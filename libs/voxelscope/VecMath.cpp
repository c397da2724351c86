/*
 * Does component-wise arithmetic on three-float arrays, with normalising built on an iterative
 * square root. Nothing here keeps state, so the functions can be called in any order.
 */
#include "VecMath.h"

#include <cmath>

namespace vx {

void VecAdd(const float a[3], const float b[3], float out[3]) {
    for (int i = 0; i < 3; ++i)
        out[i] = a[i] + b[i];
}

void VecSubtract(const float a[3], const float b[3], float out[3]) {
    for (int i = 0; i < 3; ++i)
        out[i] = a[i] - b[i];
}

void VecDivide(const float v[3], float s, float out[3]) {
    for (int i = 0; i < 3; ++i)
        out[i] = v[i] / s;
}

float VecDot(const float a[3], const float b[3]) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

void VecCross(const float a[3], const float b[3], float out[3]) {
    // All three components are computed before any is stored, so out may be the same array as a or
    // b.
    const float x = a[1] * b[2] - a[2] * b[1];
    const float y = a[2] * b[0] - a[0] * b[2];
    const float z = a[0] * b[1] - a[1] * b[0];
    out[0] = x;
    out[1] = y;
    out[2] = z;
}

void VecNormalize(float v[3]) {
    const float len = NewtonSqrt(VecDot(v, v), 3);
    if (len == 0.0f)
        return;
    VecDivide(v, len, v);
}

float NewtonSqrt(float x, int precision) {
    float y = x / 2;
    if (x < 1e-6f)
        return y;
    const int steps = (precision + 1) * 6;
    // Each step averages y with x / y; for x = 4 the start value 2 is already the fixed point.
    for (int i = 0; i < steps; ++i)
        y = (x / y + y) / 2;
    return y;
}

float ScalarSqrt(float x) {
    return std::sqrt(x);
}

} // namespace vx
