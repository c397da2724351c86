// The profile image: a 100,000 x 512 profile into 1920 x 1080, per frame.
#include "BigProfile.h"
#include "ProfileViewCore.h"

#include <benchmark/benchmark.h>

namespace {

void Render(benchmark::State& state) {
    static auto doc = dlv::bench::MakeBigDoc();
    dlv::CProfileViewCore view(doc.get());
    view.m_nImageWidth = 1920;
    view.m_nImageHeight = 1080;
    view.m_bGraphMode = view.m_bTruePositions = view.m_bTrueTraceZ = false;
    view.InitialUpdate(); // the whole profile is the visible section
    view.m_nMaxRenderThreads = int(state.range(0)); // 0: all threads by the processor rule
    for (auto _ : state)
        benchmark::DoNotOptimize(view.MakeImage());
    state.counters["threads"] = view.m_nRenderThreads;
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(Render)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
