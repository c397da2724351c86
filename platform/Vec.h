#pragma once
// Vector and image primitives in place of the signal library the original
// called: plain loops the compiler vectorises. Arrays belong to the caller;
// n <= 0 does nothing.
// DLV_WIDE: a function built twice, for AVX2 and for any x86-64 processor,
// the processor choosing when the program loads; the arithmetic must be the
// same in both (no fused multiply-adds). Not under ThreadSanitizer, whose
// runtime is not up yet when that choice runs, nor with clang before 16,
// which names the chooser "f.ifunc" and leaves calls from other sources
// without f.
#if defined(__SANITIZE_THREAD__) || (defined(__clang__) && __clang_major__ < 16)
#define DLV_NO_CLONES
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define DLV_NO_CLONES
#endif
#endif
#if defined(__x86_64__) && !defined(DLV_NO_CLONES)
#define DLV_WIDE __attribute__((target_clones("avx2", "default")))
#else
#define DLV_WIDE
#endif

namespace dlv {

void VecZero(float* dst, int n);
void VecCopy(const float* src, float* dst, int n);
// n floats from src (any alignment) into dst, stored past the cache: for
// blocks far larger than the cache that are not read again soon. Other
// threads see the stores after VecStreamFence.
void VecStreamCopy(const void* src, float* dst, int n);
void VecStreamFence();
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
