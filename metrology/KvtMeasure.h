#pragma once
// The KVT equipment test without its window: the mean of up to 200 traces of
// a profile; the traces that rise furthest above and fall furthest below it
// in samples 20..39, less the mean, as the two stored traces; the noise
// spread (SKO) of samples 100..159 and the mean's largest magnitude (Amax);
// the search of the three extrema on each stored trace and the zero crossing
// in front of a point; the spread of a noise collection. No Qt.
#include <cstddef>

namespace dlv {
class CF4Profile;
}

namespace dlv::metrology {

inline constexpr int kKvtMaxTraces = 200;
inline constexpr int kKvtTraceBuffer = 16384; // samples a trace is read into
inline constexpr int kKvtPoints = 6;

struct KvtMeasurement {
    int samples = 0; // of each stored trace
    double profileNoise = 0;
    float amax = 0;
};

// Measures prof, of which sampleCount samples a trace are used (at most
// kKvtTraceBuffer). store receives the rising trace less the mean in
// [0, samples) and the falling one in [samples, 2 samples); it must hold
// 2 kKvtTraceBuffer values. False, with store untouched, when the profile has
// no traces or 59 samples or fewer.
bool MeasureKvt(CF4Profile& prof, int sampleCount, float* store, KvtMeasurement& out);

// The point p (1..3 on the falling trace: minimum, maximum, minimum; 4..6 on
// the rising one: maximum, minimum, maximum) searched from start on a store
// of two traces of n samples; its index, or -1.
int KvtSearch(const float* store, int n, int p, int start);

// From index k of a stored trace (slot 0 rising, 1 falling) back to the
// first sample on the near side of zero; k itself when out of range.
int KvtStepBack(const float* store, int n, int slot, int k);

// The spread of the first m samples of count collected traces of n samples
// about their mean, in float arithmetic.
float KvtNoiseLevel(const float* store, int count, int n, int m);

} // namespace dlv::metrology
