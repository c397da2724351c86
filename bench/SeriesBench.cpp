// Reversing a railway series on disk: 20 profiles of 10,000 x 512 samples,
// beside a plain copy of the same files timed in the same iteration.
// "of_copy": the copy's time over the reverse's (1 = as fast as a copy).
#include "SerialFiles.h"

#include "F4Profile.h"
#include "Paths.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

using namespace dlv;

namespace {

// Times the reversal of a run of numbered profile files against a plain copy of them. The series
// is written once into a temporary folder named after the process; each iteration then copies
// every file to a sibling folder, opens the series through its first file and reverses it. Only
// the opening and reversing are reported as iteration time, while both durations are summed for
// the ratio. Both folders are removed at the end, also after a failed iteration.
constexpr int kFiles = 20;
constexpr int kTraces = 10000;
constexpr int kSamples = 512;

std::string Folder() {
    return JoinPath(SystemTempDir(), "dlv_bench_series_" + std::to_string(::getpid()));
}

std::string Name(const std::string& folder, int k) {
    char n[32];
    std::snprintf(n, sizeof n, "run%04d.gpr2", k);
    return JoinPath(folder, n);
}

void MakeSeries(const std::string& folder) {
    std::filesystem::create_directories(folder);
    CF4Profile p(false);
    p.AllocTraces(kTraces, kSamples, true);
    float* block = p.SampleBlock();
    for (int t = 0; t < kTraces; ++t) {
        // Rows lie m_nStride floats apart, so the offset must not assume kSamples; the size_t
        // product keeps it out of int arithmetic.
        float* row = block + size_t(t) * size_t(p.m_nStride);
        for (int s = 0; s < kSamples; ++s)
            row[s] = float(std::round(std::sin(s * 0.21 + t * 0.002) * 20000.0 * std::exp(-s / 150.0)));
        p.m_pTraceHeaders[size_t(t)].nPosition = t * 10;
    }
    for (int k = 1; k <= kFiles; ++k) {
        // Positions step by 10 per trace, so one file spans 10,000 x 10 = 100,000 and file 2
        // starts there, one step after file 1's last trace at 99,990.
        p.m_header.llStartCoordinate = int64_t(k - 1) * kTraces * 10;
        if (!p.SaveFile(Name(folder, k)))
            std::fprintf(stderr, "cannot write %s\n", Name(folder, k).c_str());
    }
}

void BM_ReverseSeries(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    const std::string folder = Folder();
    const std::string copies = folder + "_copy";
    MakeSeries(folder);
    std::filesystem::create_directories(copies);
    double reverseSeconds = 0, copySeconds = 0;
    int64_t bytes = 0;
    for (int k = 1; k <= kFiles; ++k)
        bytes += int64_t(std::filesystem::file_size(Name(folder, k)));
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (int k = 1; k <= kFiles; ++k)
            std::filesystem::copy_file(Name(folder, k), Name(copies, k),
                                       std::filesystem::copy_options::overwrite_existing);
        const auto t1 = Clock::now();
        CSerialFiles series;
        std::string message;
        if (!series.Open(Name(folder, 1), false, message)) {
            state.SkipWithError(message.c_str());
            break;
        }
        const SeriesOutcome out = series.Reverse(false);
        if (!out.ok) {
            state.SkipWithError(out.message.c_str());
            break;
        }
        const auto t2 = Clock::now();
        // Reached only when the reversal succeeded, so both sums cover the same iterations.
        copySeconds += std::chrono::duration<double>(t1 - t0).count();
        reverseSeconds += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(std::chrono::duration<double>(t2 - t1).count());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes);
    // Copying in 2 s and reversing in 4 s gives 0.5; with no completed iteration the counter is 0
    // instead of a division by zero.
    state.counters["of_copy"] = reverseSeconds > 0 ? copySeconds / reverseSeconds : 0;
    std::filesystem::remove_all(folder);
    std::filesystem::remove_all(copies);
}

} // namespace

BENCHMARK(BM_ReverseSeries)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
