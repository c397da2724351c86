#pragma once
// Three-component vector helpers shared by the viewer's geometry code.
namespace vx {

void VecAdd(const float a[3], const float b[3], float out[3]);
void VecSubtract(const float a[3], const float b[3], float out[3]);
void VecDivide(const float v[3], float s, float out[3]);
float VecDot(const float a[3], const float b[3]);
void VecCross(const float a[3], const float b[3], float out[3]);
// v / its length; v unchanged when the length is exactly 0.
void VecNormalize(float v[3]);
// Newton's iteration, (precision + 1) * 6 steps; below 1e-6 the answer is x / 2.
float NewtonSqrt(float x, int precision);
float ScalarSqrt(float x);

} // namespace vx
