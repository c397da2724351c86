// Traces per second through the layer detector's per-trace call at 512
// samples, set up as the acquisition window sets it in asphalt mode (two
// areas) and with one area over the whole trace. The yardstick is 1000
// traces per second, the trace rate we take for the fastest control unit:
// "speedup" is the rate over it, below 1 the detector would hold the radar back.
#include "Stratafind.h"
#include "SyntheticRoad.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

constexpr double kFastestUnitRate = 1000;

void BM_AddTraceAndGetLastPointsLayers(benchmark::State& state)
{
    const int areas = static_cast<int>(state.range(0));
    const auto profile = stratafind_test::MakeRoadProfile(2000);
    std::vector<std::vector<short>> traces;
    for (const auto& t : profile.traces)
        traces.push_back(stratafind_test::ToShorts(t));
    GPR_LinesContainer detector(true, false);
    detector.setOnlyMax();
    if (areas == 2) {
        const int tops[2] = {50, 150}, bottoms[2] = {120, 462};
        detector.setWorkingAreas(tops, bottoms, 2);
    }
    detector.setModeLayer(0);
    size_t i = 0;
    for (auto _ : state) {
        int user[2] = {-1, -1}, ret[2];
        detector.addTraceAndGetLastPointsLayers(traces[i].data(), profile.samples, user, ret);
        benchmark::DoNotOptimize(ret);
        i = (i + 1) % traces.size();
    }
    state.counters["traces/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["speedup"] = benchmark::Counter(static_cast<double>(state.iterations()) / kFastestUnitRate,
                                                   benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(BM_AddTraceAndGetLastPointsLayers)->Arg(2)->Arg(1)->ArgName("areas");
