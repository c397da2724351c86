// The depth image of the layers window beside the profile window's image: a
// 100,000 x 512 profile with three layers into 1920 x 1080, per frame.
#include "Delvora32Doc.h"
#include "F4Profile.h"
#include "LayersProf.h"
#include "LayersRender.h"
#include "ProfileViewCore.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace {

constexpr int kTraces = 100000, kSamples = 512;

// Each call makes a separate document. ProfileImage keeps one and Profile() another, each with at
// least 100,000 * 512 * 4 bytes, about 205 MB, of samples.
std::unique_ptr<dlv::CDelvora32Doc> MakeBigDoc() {
    auto doc = std::make_unique<dlv::CDelvora32Doc>();
    doc->m_nLiveProfile = 1;
    dlv::CF4Profile& p = doc->m_profile;
    p.SetStorage(false);
    p.AllocTraces(kTraces, kSamples, true);
    float* block = p.SampleBlock();
    // Rows lie m_nStride floats apart, which need not equal kSamples, so the index must use the
    // stride.
    for (int t = 0; t < kTraces; ++t)
        for (int s = 0; s < kSamples; ++s)
            block[int64_t(t) * p.m_nStride + s] = float(1000 * std::sin(s * 0.1 + t * 0.001));
    for (float& g : p.m_gain)
        g = 1.0f;
    // An assignment, not an OR: it clears every other flag.
    p.m_header.dwFlags = dlv::F4F_FIRST_ARRIVAL_DONE;
    p.m_header.nWhitePercent = p.m_header.nBlackPercent = 300;
    p.m_header.nTimeRange = 100;
    p.m_header.fEpsilon = 4;
    // The limits are the amplitude of the sine written above, set by hand because the samples went
    // straight into the block.
    p.m_fDisplayMin = -1000;
    p.m_fDisplayMax = 1000;
    doc->RefreshCounts();
    return doc;
}

dlv::CF4Profile& Profile() {
    static auto doc = MakeBigDoc();
    return doc->m_profile;
}

// The layers point at the profile in Profile(). That static is complete before the static holding
// these layers, so it is destroyed after them.
std::unique_ptr<dlv::CLayersProf> MakeLayers() {
    auto l = std::make_unique<dlv::CLayersProf>(&Profile());
    // Two inner boundaries, each layer at another velocity.
    dlv::LayerBoundary slow{};
    // The pair agrees: with light at about 300 mm/ns, 300 / sqrt(9) = 100. The profile's own value
    // of 4 would give 150.
    slow.dEpsilon = 9;
    slow.dVelocity = 100;
    slow.crColor = 0xFF;
    for (int t = 0; t < kTraces; ++t) {
        // Set anew for each trace, so nothing the call may store in them carries over. The upper
        // boundary runs from 1500 to 2499 and stays above the lower one at 3500.
        int a = 2, b = 3;
        l->InsertBoundary(t, 1500 + (t % 1000), 0, &a, &slow);
        l->InsertBoundary(t, 3500, 0, &b);
    }
    l->UpdateDepthRange();
    return l;
}

void ProfileImage(benchmark::State& state) {
    static auto doc = MakeBigDoc();
    dlv::CProfileViewCore view(doc.get());
    view.m_nImageWidth = 1920;
    view.m_nImageHeight = 1080;
    view.m_nFirstTrace = 0;
    // The whole profile in one frame: about 52 traces fall on each of the 1920 columns.
    view.m_nVisibleTraces = kTraces;
    view.m_bGraphMode = view.m_bTruePositions = view.m_bTrueTraceZ = false;
    view.m_nMaxRenderThreads = int(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(view.MakeImage());
    state.counters["threads"] = view.m_nRenderThreads;
}

void DepthImage(benchmark::State& state) {
    // Static because the library may call this function several times while it settles the
    // iteration count; the layers are built once, outside the timed loop.
    static auto layers = MakeLayers();
    dlv::DepthImageRequest q;
    q.columns = 1920;
    q.rows = 1080;
    q.first = 0;
    q.visibleCount = kTraces;
    q.maxThreads = int(state.range(0));
    dlv::DepthImage img;
    for (auto _ : state)
        benchmark::DoNotOptimize(dlv::RenderDepthImage(*layers, q, img));
    // Read after the loop: the count comes from the rendered image, while the request held only a
    // limit.
    state.counters["threads"] = img.threads;
}

} // namespace

// Arg 1: one thread; 0: the processor rule.
BENCHMARK(ProfileImage)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
// Wall time, because the main thread's processor time would miss work done on other threads.
BENCHMARK(DepthImage)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
