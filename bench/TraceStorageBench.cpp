// Allocation, fill and sequential read of 100,000 traces x 512 samples in
// memory and in the temporary file, in MB/s of sample data.
#include "F4Profile.h"

#include <benchmark/benchmark.h>

#include <vector>

using namespace dlv;

namespace {
// Measures storage one whole trace at a time, the benchmark argument choosing memory (0) or the
// temporary file (1). One benchmark builds a new profile in each iteration, so allocation, filling
// and release are timed along with the reading; the other fills a single profile beforehand and
// times the reads alone.
constexpr int kTraces = 100000;
constexpr int kSamples = 512;

void FillAndRead(benchmark::State& state) {
    const bool inFile = state.range(0) != 0;
    std::vector<float> row(kSamples, 1.5f);
    for (auto _ : state) {
        CF4Profile p(inFile);
        p.AllocTraces(kTraces, kSamples, true);
        for (int t = 0; t < kTraces; ++t)
            p.WriteTrace(row.data(), t);
        double sum = 0;
        for (int t = 0; t < kTraces; ++t) {
            p.ReadTrace(row.data(), t);
            sum += row[0];
        }
        // Makes the sum count as used, so the compiler cannot drop the additions.
        benchmark::DoNotOptimize(sum);
    }
    // Four bytes a sample, counted once for the write and once for the read: 100,000 x 512 x 4 x 2
    // = 409,600,000 bytes per iteration.
    state.SetBytesProcessed(int64_t(state.iterations()) * kTraces * kSamples * 4 * 2);
    state.SetLabel(inFile ? "file" : "memory");
}

void SequentialRead(benchmark::State& state) {
    const bool inFile = state.range(0) != 0;
    CF4Profile p(inFile);
    p.AllocTraces(kTraces, kSamples, true);
    std::vector<float> row(kSamples, 1.5f);
    for (int t = 0; t < kTraces; ++t)
        p.WriteTrace(row.data(), t);
    for (auto _ : state) {
        double sum = 0;
        for (int t = 0; t < kTraces; ++t) {
            p.ReadTrace(row.data(), t);
            sum += row[kSamples - 1];
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kTraces * kSamples * 4);
    state.SetLabel(inFile ? "file" : "memory");
}
} // namespace

BENCHMARK(FillAndRead)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(SequentialRead)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
