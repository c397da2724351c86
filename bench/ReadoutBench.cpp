// The live distance readout on traces of 16384 samples: one trace handed
// over by FeedTrace and measured by the readout's worker (alignment,
// subtraction, the searches, the library's distance), round trip. Its rate
// beside the fastest trace rate the acquisition worker can feed (one trace
// per 1 ms step: `of_1ms`, above 1 keeps up).
#include "DistanceReadout.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

namespace {

constexpr int kN = 16384;

float Distance(float range, float, float, int n, float ref, float refl, int*) {
    return (refl - ref) * range / float(n) * 0.15f;
}

std::vector<float> Trace(bool reflection) {
    std::vector<float> t(kN, 0.0f);
    for (int i = 0; i < kN; ++i) {
        const auto lobe = [i](int at, float top) {
            const int d = i - at;
            return d > -6 && d < 6 ? top * float(d < 0 ? 6 + d : 6 - d) / 6 * (d <= 2 ? 1.0f : -1.0f) : 0.0f;
        };
        t[size_t(i)] = lobe(400, 20000) + (reflection ? lobe(3000, 8000) : 0.0f) + float((i * 7) % 13 - 6);
    }
    return t;
}

void WaitFor(const dlv::metrology::CDistanceReadout& r, long long n) {
    while (r.TracesTaken() < n)
        std::this_thread::yield();
}

void BM_ReadoutTrace(benchmark::State& state) {
    dlv::metrology::CDistanceReadout r(&Distance, 400, 0);
    r.Start();
    const std::vector<float> direct = Trace(false), echo = Trace(true);
    for (int i = 0; i < 300; ++i) {
        r.FeedTrace(direct.data(), kN);
        WaitFor(r, i + 1);
    }
    long long n = r.TracesTaken();
    for (auto _ : state) {
        r.FeedTrace(echo.data(), kN);
        WaitFor(r, ++n);
    }
    r.Stop();
    state.SetItemsProcessed(state.iterations());
    state.counters["of_1ms"] = benchmark::Counter(double(state.iterations()) / 1000.0, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReadoutTrace)->UseRealTime()->Unit(benchmark::kMicrosecond);

} // namespace
