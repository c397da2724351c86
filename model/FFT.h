#pragma once
// CFFT: single-precision power-of-two complex FFT with a fractional phase
// shift and the sub-sample alignment of one trace to another.
//
// Transforms run on FFTW plans made once per size, direction and alignment
// of the data and kept for the whole process (their wisdom is kept in the
// user's data folder); a plan is made under a lock
// and then executed by any thread on its own arrays, so one instance may
// serve several threads at once. Every array passed in belongs to the
// caller.
#include <complex>
#include <cstdint>
#include <mutex>

namespace dlv {

// Held by every caller of FFTW's planner, which is not thread-safe.
std::mutex& FftwPlannerMutex();

// Double-precision complex FFT in place on FFTW plans kept like CFFT's; n a
// power of two in 1..2^20, false otherwise. Forward is exp(-i...), no
// scaling in either direction.
bool TransformDouble(int n, bool inverse, std::complex<double>* data);

class CFFT {
public:
    CFFT();

    // In place, n a power of two in 2..65536; false otherwise. No scaling in
    // either direction: forward then inverse returns n times the input.
    bool Transform(int n, bool inverse, std::complex<float>* data) const;
    // Delays the signal whose n-point spectrum is given by shift samples
    // (fractions allowed). The upper half of the result is always the
    // conjugate mirror of the lower half, so the signal stays real.
    void PhaseShift(std::complex<float>* spectrum, float shift, int n) const;
    // Index of the largest value (of -value with negate) within 30 samples of
    // pos, or over all n when pos < 0; the earliest wins ties. -1 for n <= 0.
    static int16_t FindPeak(const float* data, int n, int pos, bool negate);
    static void RotateLeft(float* data, int n, int times);
    static void RotateRight(float* data, int n, int times);
    // Shifts data (n samples) in place to match ref around the peak near
    // sample peak, in whole samples and then in sub-sample steps of step.
    // Returns the shift applied in samples (positive = moved later), or -1
    // when nothing was done (n < 64, peaks more than 100 samples apart).
    double TraceShift(const float* ref, float* data, int n, int peak, float step) const;
    // Makes the calling thread's work space and plans for TraceShift on n
    // samples, so that the call itself allocates nothing (throws bad_alloc).
    static void Reserve(int n);

    // Entry k: (cos(pi / 2^k), sin(pi / 2^k)), serving stage k.
    std::complex<float> m_twiddle[16];
};

// The process-wide instance, built before start-up.
extern CFFT g_fft;

} // namespace dlv
