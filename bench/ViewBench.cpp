// The profile image: a 100,000 x 512 profile into 1920 x 1080, per frame.
#include "Delvora32Doc.h"
#include "F4Profile.h"
#include "ProfileViewCore.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace {

std::unique_ptr<dlv::CDelvora32Doc> MakeBigDoc() {
    auto doc = std::make_unique<dlv::CDelvora32Doc>();
    doc->m_nLiveProfile = 1;
    dlv::CF4Profile& p = doc->m_profile;
    p.SetStorage(false);
    p.AllocTraces(100000, 512, true);
    float* block = p.SampleBlock();
    for (int t = 0; t < 100000; ++t)
        for (int s = 0; s < 512; ++s)
            block[int64_t(t) * p.m_nStride + s] = float(1000 * std::sin(s * 0.1 + t * 0.001));
    for (float& g : p.m_gain)
        g = 1.0f;
    p.m_header.dwFlags = dlv::F4F_FIRST_ARRIVAL_DONE;
    p.m_header.nWhitePercent = p.m_header.nBlackPercent = 300;
    p.m_fDisplayMin = -1000;
    p.m_fDisplayMax = 1000;
    doc->RefreshCounts();
    return doc;
}

void Render(benchmark::State& state) {
    static auto doc = MakeBigDoc();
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
