// The profile image: a 100,000 x 512 profile into 1920 x 1080, per frame.
// "memcpys" is a frame's time over that of one memcpy of the whole sample
// block (one thread), the copy timed in the same iteration.
#include "BigProfile.h"
#include "ProfileViewCore.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

void Render(benchmark::State& state) {
    static auto doc = dlv::bench::MakeBigDoc();
    dlv::CProfileViewCore view(doc.get());
    view.m_nImageWidth = 1920;
    view.m_nImageHeight = 1080;
    view.m_bGraphMode = view.m_bTruePositions = view.m_bTrueTraceZ = false;
    view.InitialUpdate(); // the whole profile is the visible section
    view.m_nMaxRenderThreads = int(state.range(0)); // 0: all threads by the processor rule
    const dlv::CF4Profile& p = doc->m_profile;
    const size_t bytes = size_t(p.m_header.nTraces) * size_t(p.m_nStride) * sizeof(float);
    std::vector<char> copy(bytes, 1);
    double frames = 0, copies = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        std::memcpy(copy.data(), doc->m_profile.SampleBlock(), bytes);
        benchmark::DoNotOptimize(copy.data());
        const auto t1 = Clock::now();
        benchmark::DoNotOptimize(view.MakeImage());
        const auto t2 = Clock::now();
        copies += std::chrono::duration<double>(t1 - t0).count();
        frames += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(std::chrono::duration<double>(t2 - t1).count());
    }
    state.counters["threads"] = view.m_nRenderThreads;
    state.counters["fps"] = double(state.iterations()) / frames;
    state.counters["memcpys"] = frames / copies;
}

} // namespace

BENCHMARK(Render)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseManualTime();
