// Trace filters on a 100,000 x 512 profile in memory, on one thread
// (argument 1) and on all of them (argument 0). "traces/s" is the rate;
// "of_copy" is that rate over the rate of a plain parallel copy of the same
// samples by as many threads, the copy timed just before each pass of the
// filter, so that a machine whose speed drifts moves both alike.
#include "F4Profile.h"

#include <benchmark/benchmark.h>
#include <omp.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

using namespace dlv;

namespace {

constexpr int kTraces = 100000;
constexpr int kSamples = 512;
using Clock = std::chrono::steady_clock;

const std::vector<float>& Template() {
    static const std::vector<float> data = [] {
        std::vector<float> d(size_t(kTraces) * kSamples);
        for (int t = 0; t < kTraces; ++t)
            for (int i = 0; i < kSamples; ++i)
                d[size_t(t) * kSamples + size_t(i)] =
                    float(20000 * std::exp(-i / 80.0) * std::sin(i * 0.3 + t * 0.001) + 300 + 0.5 * i +
                          (i == 100 + (t % 200) ? 5000 : 0));
        return d;
    }();
    return data;
}

CF4Profile& Profile() {
    static std::unique_ptr<CF4Profile> p = [] {
        auto q = std::make_unique<CF4Profile>(false);
        q->AllocTraces(kTraces, kSamples, true);
        return q;
    }();
    return *p;
}

void Refill(CF4Profile& p) {
    std::memcpy(p.SampleBlock(), Template().data(), Template().size() * sizeof(float));
    p.m_header.nTimeRange = 512;
    p.m_header.fEpsilon = 9.0f;
    p.m_header.nAntennaBase = 0;
    p.m_header.nStepX = 8000;
    p.m_header.nFirstArrival = 10;
    p.m_header.nCutSamples = 0;
    p.m_header.dwFlags = F4F_FIRST_ARRIVAL_GIVEN;
}

int Threads(const benchmark::State& state) { return state.range(0) > 0 ? int(state.range(0)) : omp_get_num_procs(); }

void ParallelCopy(const float* src, float* dst, int threads) {
#pragma omp parallel for num_threads(threads) schedule(static)
    for (int t = 0; t < kTraces; ++t)
        std::memcpy(dst + size_t(t) * kSamples, src + size_t(t) * kSamples, kSamples * sizeof(float));
}

// Runs op over the whole profile per iteration, refilling it untimed.
template <class Op>
void Run(benchmark::State& state, Op op) {
    const int threads = Threads(state);
    static std::vector<float> copy(Template().size());
    CF4Profile& p = Profile();
    const int old = omp_get_max_threads();
    omp_set_num_threads(threads);
    double seconds = 0, copySeconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Refill(p);
        const auto c0 = Clock::now();
        ParallelCopy(Template().data(), copy.data(), threads);
        copySeconds += std::chrono::duration<double>(Clock::now() - c0).count();
        state.ResumeTiming();
        const auto t0 = Clock::now();
        op(p, threads);
        seconds += std::chrono::duration<double>(Clock::now() - t0).count();
    }
    omp_set_num_threads(old);
    const double rate = kTraces * double(state.iterations()) / seconds;
    state.counters["traces/s"] = rate;
    state.counters["of_copy"] = copySeconds / seconds;
    state.counters["threads"] = threads;
}

void Copy(benchmark::State& state) {
    std::vector<float> dst(Template().size());
    Run(state, [&](CF4Profile& p, int threads) { ParallelCopy(p.SampleBlock(), dst.data(), threads); });
}

void Dewow(benchmark::State& state) {
    Run(state, [](CF4Profile& p, int threads) {
#pragma omp parallel for num_threads(threads) schedule(dynamic, 64)
        for (int t = 0; t < kTraces; ++t)
            p.Dewow(t, 31);
    });
}

// The whole profile as the Dewow command filters it, the display range
// taken on the way.
void DewowAll(benchmark::State& state) {
    Run(state, [](CF4Profile& p, int) { p.DewowAll(31); });
}

// The command's own path: each trace read from the undo snapshot and
// written filtered into the live block.
void DewowFrom(benchmark::State& state) {
    Run(state, [](CF4Profile& p, int) { p.DewowAll(31, Template().data()); });
}

// The same filter on 96 traces that stay in the cache, on one thread: the
// cost of the arithmetic alone, which DewowAll/1 comes close to. With
// argument 1 each trace goes through the one-row Dewow instead, the
// yardstick the lanes have to beat.
void DewowInCache(benchmark::State& state) {
    constexpr int traces = 96;
    CF4Profile p(false);
    p.AllocTraces(traces, kSamples, true);
    for (auto _ : state) {
        // Filtered again and again the samples grow to infinity and NaN
        // within a few hundred passes: each pass starts from the template.
        state.PauseTiming();
        std::memcpy(p.SampleBlock(), Template().data(), size_t(traces) * kSamples * sizeof(float));
        state.ResumeTiming();
        if (state.range(0))
            for (int t = 0; t < traces; ++t)
                p.Dewow(t, 31);
        else
            p.DewowAll(31);
    }
    state.counters["ns/sample"] = benchmark::Counter(double(state.iterations()) * traces * kSamples,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BackgroundWhole(benchmark::State& state) {
    Run(state, [](CF4Profile& p, int) { p.RemoveBackground(0, 1.0f, false); });
}

void BackgroundSliding(benchmark::State& state) {
    Run(state, [](CF4Profile& p, int) { p.RemoveBackground(50, 1.0f, false); });
}

void MovingAverage(benchmark::State& state) {
    Run(state, [](CF4Profile& p, int) { p.MovingAverage(5); });
}

void Fir31(benchmark::State& state) {
    std::vector<double> c(31);
    for (int k = 0; k < 31; ++k)
        c[size_t(k)] = 0.54 - 0.46 * std::cos(2 * M_PI * k / 30);
    Run(state, [&](CF4Profile& p, int threads) {
#pragma omp parallel for num_threads(threads) schedule(dynamic, 64)
        for (int t = 0; t < kTraces; ++t)
            p.ConvolveTrace(t, c.data(), 31, 1);
    });
}

void Envelope(benchmark::State& state) {
    Run(state, [](CF4Profile& p, int threads) {
#pragma omp parallel for num_threads(threads) schedule(dynamic, 64)
        for (int t = 0; t < kTraces; ++t)
            p.EnvelopeTrace(t);
    });
}

// Aperture of up to 21 traces (10 on each side at the deepest row).
void Aperture(benchmark::State& state) {
    Run(state, [](CF4Profile& p, int) { p.SyntheticAperture(0); });
}

} // namespace

BENCHMARK(Copy)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Dewow)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(DewowAll)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(DewowFrom)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(DewowInCache)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BackgroundWhole)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
// The sliding window, the moving average and the aperture synthesis run on the calling thread.
BENCHMARK(BackgroundSliding)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(MovingAverage)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Fir31)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Envelope)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Aperture)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
