// The equipment test's work on a full store: 300 traces of 16384 samples
// averaged with the spread at the peak, the noise level over them, and the
// walk to a point.
#include "MetrologyMath.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

constexpr int kTraces = 300, kSamples = 16384;

// The same samples on every call. The last term adds a repeatable disturbance from -20 to 20:
// trace 0 starts at -20, trace 1 at 31 - 20 = 11. The strongest swing is negative, about -8,900
// near sample 90.
std::vector<float> Store() {
    std::vector<float> s(size_t(kTraces) * kSamples);
    for (int t = 0; t < kTraces; ++t)
        for (int i = 0; i < kSamples; ++i)
            s[size_t(t) * kSamples + size_t(i)] =
                float(-10000 * std::exp(-i / 800.0) * std::sin(i / 60.0) + ((t * 31 + i * 7) % 41) - 20);
    return s;
}

void BM_AverageTraces(benchmark::State& state) {
    const std::vector<float> source = Store();
    std::vector<float> store;
    for (auto _ : state) {
        state.PauseTiming();
        // AverageTraces gets a writable pointer, so the store is restored untimed and each pass
        // starts from the same samples, whatever the last one left.
        store = source;
        state.ResumeTiming();
        benchmark::DoNotOptimize(dlv::metrology::AverageTraces(store.data(), kTraces, kSamples));
    }
    // 300 * 16,384 * 4 = 19,660,800 bytes a pass.
    state.SetBytesProcessed(int64_t(state.iterations()) * kTraces * kSamples * int64_t(sizeof(float)));
}
BENCHMARK(BM_AverageTraces)->Unit(benchmark::kMillisecond);

void BM_NoiseLevel(benchmark::State& state) {
    const std::vector<float> store = Store();
    for (auto _ : state)
        benchmark::DoNotOptimize(dlv::metrology::NoiseLevel(store.data(), kTraces, kSamples, kSamples));
}
BENCHMARK(BM_NoiseLevel)->Unit(benchmark::kMillisecond);

void BM_PointWalk(benchmark::State& state) {
    const std::vector<float> store = Store();
    // One iteration is 17 walks over the first trace only, from seeds 1, 998 and so on to 15,953;
    // the reported time covers them all.
    for (auto _ : state)
        for (int seed = 1; seed < kSamples; seed += 997)
            benchmark::DoNotOptimize(dlv::metrology::FindLocalMax(store.data(), kSamples, seed));
}
BENCHMARK(BM_PointWalk);

} // namespace
