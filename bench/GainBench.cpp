// Display values of a 100,000 x 512 profile read trace by trace as a view
// renders them, without and with the automatic gain; the "trace" counter is
// the time per trace.
#include "F4Profile.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

using namespace dlv;

namespace {
constexpr int kTraces = 100000;
constexpr int kSamples = 512;

CF4Profile& Profile() {
    static std::unique_ptr<CF4Profile> p = [] {
        auto q = std::make_unique<CF4Profile>(false);
        q->AllocTraces(kTraces, kSamples, true);
        std::mt19937 rng(2);
        std::normal_distribution<float> noise(0, 50);
        std::vector<float> row(static_cast<size_t>(q->m_nStride), 0.0f);
        for (int t = 0; t < kTraces; ++t) {
            for (int i = 0; i < kSamples; ++i)
                row[size_t(i)] = 20000 * std::exp(-i / 80.0f) * std::sin(i * 0.3f + t * 0.001f) + noise(rng);
            q->WriteTrace(row.data(), t);
        }
        return q;
    }();
    return *p;
}

// mode 0 off, 1 per trace, 2 over the whole profile.
void DisplayValues(benchmark::State& state) {
    const int mode = int(state.range(0));
    CF4Profile& p = Profile();
    p.m_header.dwFlags = mode ? uint32_t(F4F_AUTOGAIN) : 0u;
    p.m_header.nAmpWinSize = 25;
    p.m_header.nAmpWinSizeHor = mode == 2 ? kTraces : 1;
    p.m_nCachedTrace = 0;
    p.SetGain(0, 1.0f);
    p.UpdateRange();
    for (auto _ : state) {
        double sum = 0;
        for (int t = 0; t < kTraces; ++t)
            for (int s = 0; s < kSamples; ++s)
                sum += p.GetDisplayValue(t, s);
        benchmark::DoNotOptimize(sum);
    }
    state.counters["trace"] = benchmark::Counter(double(kTraces), benchmark::Counter::kIsIterationInvariantRate |
                                                                       benchmark::Counter::kInvert);
    state.SetLabel(mode == 0 ? "gain off" : mode == 1 ? "automatic per trace" : "automatic whole profile");
}

} // namespace

BENCHMARK(DisplayValues)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
