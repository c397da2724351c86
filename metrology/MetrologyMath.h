#pragma once
// The arithmetic of the equipment test on plain sample arrays: the walk to a
// local extremum, the zero crossing in front of a lobe, the mean trace with
// the spread at its peak, the noise figures, and the limit verdict. No Qt.
#include <array>
#include <cmath>
#include <istream>
#include <string>
#include <vector>

namespace dlv::metrology {

// The index of the local maximum reached from start on v[0..n-1], -1 when
// none (an entirely flat trace, or a walk that runs off either end). A peak
// reached across a plateau wider than the window gives the plateau's middle.
int FindLocalMax(const float* v, int n, int start);
// The same for a local minimum.
int FindLocalMin(const float* v, int n, int start);

// Walks from index towards earlier samples through the lobe at or below the
// threshold; the fractional position where the line through the first pair
// that leaves the lobe crosses zero. index itself when v[index] is above the
// threshold or the lobe reaches sample 0.
float FindCrossingBefore(const float* v, int n, int index, float threshold);

// The trace store: count rows of n samples one after another.
struct Evaluation {
    float traceMin = 0, traceMax = 0;
    int peak = -1;
    float spread = 0; // standard deviation of the rows 1.. at the mean's peak
};
// Averages rows 1..count-1 into row 0 (the first trace is gone then) and
// measures the mean. With one row nothing is averaged and nothing measured.
Evaluation AverageTraces(float* store, int count, int n);

// Noise spread of a profile's samples 230..min(n,383)-1 over traces
// 100..min(traces,300)-1; 0 when the profile is too small. sample(i, j).
template <class Sample>
double ProfileNoise(int traces, int samples, Sample sample) {
    const int N = samples < 383 ? samples : 383;
    const int M = traces < 300 ? traces : 300;
    if (N <= 230 || M <= 100)
        return 0;
    std::vector<double> mean(size_t(N), 0.0);
    for (int j = 230; j < N; ++j) {
        double s = 0;
        for (int i = 100; i < M; ++i)
            s += sample(i, j);
        mean[size_t(j)] = s / (M - 100);
    }
    double sum = 0;
    for (int i = 100; i < M; ++i)
        for (int j = 230; j < N; ++j) {
            const double d = sample(i, j) - mean[size_t(j)];
            sum += d * d / (double(N - 230) * double(M - 100));
        }
    return std::sqrt(sum);
}

// Spread of the first L samples over all count rows about their mean; 0
// with fewer than two rows.
float NoiseLevel(const float* store, int count, int n, int L);

// A limit pair: 0 on a side means that side is not judged.
struct Limits {
    float min = 0, max = 0;
};
inline bool IsOutside(double v, const Limits& l) {
    return (l.min != 0 && v < l.min) || (l.max != 0 && v > l.max);
}
// The protocol's mark for a value read back from its text: "<<", ">>" or "".
const char* LimitMark(double v, const Limits& l);

// Decimal text as the C library's atof reads it in the "C" locale: leading
// blanks, a sign, digits with a point and an exponent; the number ends at the
// first character that does not belong to it; no number gives 0.
double DecimalValue(const std::string& text);
// Fixed-point text with a point whatever the process locale ("%.*f").
std::string FixedText(double v, int decimals);

// The coefficients K_DL1..K_DL3 of a TDL unit's "ver.txt" text (0 where
// absent): lines "K_DLn=value", the key in any case, lines cut at 499
// characters.
std::array<float, 3> ReadTdlCoefficients(std::istream& in);

} // namespace dlv::metrology
