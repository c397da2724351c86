#pragma once
// Multi-level discrete wavelet transforms of traces (Haar and the orthogonal
// Daubechies, symlet and coiflet families) and the fixed 2-D FFT
// deconvolution of the wavelet test window. Plain C++ over CF4Profile.
#include <string>
#include <vector>

namespace dlv {
class CF4Profile;
}

namespace dlv::wavelets {

enum class Family { Haar = 0, Daubechies = 1, Symlets = 2, Coiflets = 3 };

// The family's scaling filter of this order, normalised to a sum of 1, and
// its length; null for an order outside the family's range (and for Haar).
const float* ScalingFilter(Family family, int order, int* length);
// Order range of a family.
void OrderRange(Family family, int* lo, int* hi);
// The orthonormal low-pass filter h (the table times sqrt 2); empty for Haar
// or an order out of range.
std::vector<float> OrthonormalFilter(Family family, int order);

// One trace: x (n samples) to y, the coarsest approximation first, then the
// details from the coarsest to the finest level. y holds n + 1 values (an odd
// length is padded). *levels is lowered to the levels done.
void Decompose(const float* x, int n, float* y, Family family, const std::vector<float>& h, int* levels);
// The inverse of Decompose from x (n samples) into y (n values). The
// coarsest approximation and detail enter weighted by wa and wd. *levels is
// lowered to what the filter length and the band lengths allow.
void Reconstruct(const float* x, int n, float* y, Family family, const std::vector<float>& h, int* levels,
                 float wa, float wd);
// Weights of the coarsest approximation and detail from the two switches
// and the balance s in -1..1.
void BlendWeights(bool approximation, bool detail, float balance, float* wa, float* wd);

struct Options {
    Family family = Family::Haar;
    int order = 1;
    int levels = 1;
    bool approximation = true, detail = true;
    float balance = 0.5f;
};
// Every trace of the profile decomposed or reconstructed. 0 on success, -5
// when the profile holds too little data (nothing said), -8 without a
// profile, -2 when the filter is longer than a trace (message set), -3 for
// an unknown order. opt.levels gets the levels done.
int Transform(CF4Profile* profile, bool decompose, Options& opt, std::string* message);

// Deconvolution of the profile image (rows are traces) by a 3 x 3 kernel
// through 2-D FFTs of 2048 points with the division threshold given: the
// first min(2045, traces) traces over all but the last 3 samples. False when
// the buffers cannot be had.
bool DeconvolveImage(CF4Profile& profile, const float kernel[9], float threshold);

} // namespace dlv::wavelets
