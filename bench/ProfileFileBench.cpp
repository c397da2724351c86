// Save and load of a 100,000 x 512 profile, plain and bzip2, with 1, 2 and
// all threads, in MB/s of sample data (from and to the page cache); the
// load also as a ratio to a memory copy of the same bytes, and the read of
// the plain file that a load cannot be faster than.
#include "F4Profile.h"

#include "AppOptions.h"
#include "File.h"
#include "MessageSink.h"
#include "ParallelTeam.h"
#include "Paths.h"
#include "Vec.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>
#include <memory>
#include <omp.h>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

using namespace dlv;

namespace {

constexpr int kTraces = 100000;
constexpr int kSamples = 512;

// A profile like a real one: reflections that fade with depth, some noise.
std::unique_ptr<CF4Profile> MakeProfile() {
    auto p = std::make_unique<CF4Profile>(false);
    p->AllocTraces(kTraces, kSamples, true);
    float* block = p->SampleBlock();
    uint32_t x = 1;
    for (int t = 0; t < kTraces; ++t) {
        float* row = block + size_t(t) * size_t(p->m_nStride);
        for (int s = 0; s < kSamples; ++s) {
            x = x * 1664525u + 1013904223u;
            const double wave = std::sin(s * 0.21 + t * 0.002) * 20000.0 * std::exp(-s / 150.0);
            row[s] = float(std::round(wave + double(x >> 22) - 512.0));
        }
        p->m_pTraceHeaders[size_t(t)].nPosition = t * 5;
    }
    return p;
}

CF4Profile& Source() {
    static std::unique_ptr<CF4Profile> p = MakeProfile();
    return *p;
}

std::string Path(bool compressed) {
    return JoinPath(SystemTempDir(), std::string("dlv_bench_") + std::to_string(::getpid()) + (compressed ? "_bz" : "_plain") +
                                         ".gpr2");
}

int Threads(int code) { return code == 0 ? omp_get_num_procs() : code; }

void Save(CF4Profile& p, const std::string& path, bool compressed) {
    if (compressed)
        p.m_header.dwFlags |= F4F_BZIP2;
    else
        p.m_header.dwFlags &= ~uint32_t(F4F_BZIP2);
    CFile f;
    f.Open(path, CFile::modeReadWrite | CFile::modeCreate);
    p.Save(&f);
}

void BM_Save(benchmark::State& state) {
    const bool compressed = state.range(0) != 0;
    const int threads = Threads(int(state.range(1)));
    AppOptions::Instance().fileThreads = threads;
    CF4Profile& p = Source();
    const std::string path = Path(compressed);
    for (auto _ : state)
        Save(p, path, compressed);
    state.SetBytesProcessed(int64_t(state.iterations()) * kTraces * kSamples * 4);
    state.counters["threads"] = threads;
}

// A copy of the sample block by as many threads, each its own piece.
void ParallelCopy(char* to, const char* from, size_t bytes, int threads) {
#pragma omp parallel num_threads(threads)
    {
        const size_t k = size_t(omp_get_thread_num()), t = size_t(omp_get_num_threads());
        const size_t a = bytes * k / t, b = bytes * (k + 1) / t;
        std::memcpy(to + a, from + a, b - a);
    }
}

// "of_memcpy": the load's rate over that of a memcpy of the sample block by
// as many threads, the copy timed in the same iteration.
void BM_Load(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    const bool compressed = state.range(0) != 0;
    const int threads = Threads(int(state.range(1)));
    const std::string path = Path(compressed);
    // The file as the most threads write it: one stream per thread.
    AppOptions::Instance().fileThreads = omp_get_num_procs();
    Save(Source(), path, compressed);
    AppOptions::Instance().fileThreads = threads;
    const size_t bytes = size_t(kTraces) * size_t(Source().m_nStride) * sizeof(float);
    std::vector<char> to(bytes, 1);
    double loadSeconds = 0, copySeconds = 0;
    CF4Profile p(false);
    // Once untimed: the sample block's first pages come from the system at
    // a cost of its own (on a virtual machine far above a copy), which
    // BM_FirstPages shows apart.
    {
        CFile f;
        f.Open(path, CFile::modeRead);
        p.Load(&f);
    }
    for (auto _ : state) {
        const auto t0 = Clock::now();
        ParallelCopy(to.data(), reinterpret_cast<const char*>(Source().SampleBlock()), bytes, threads);
        benchmark::DoNotOptimize(to.data());
        const auto t1 = Clock::now();
        CFile f;
        f.Open(path, CFile::modeRead);
        if (!p.Load(&f))
            state.SkipWithError("load failed");
        const auto t2 = Clock::now();
        copySeconds += std::chrono::duration<double>(t1 - t0).count();
        loadSeconds += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(std::chrono::duration<double>(t2 - t1).count());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kTraces * kSamples * 4);
    state.counters["threads"] = threads;
    state.counters["of_memcpy"] = copySeconds / loadSeconds;
    ::unlink(path.c_str());
}

// The yardstick of the plain load: one copy of the sample data in memory.
void BM_MemoryCopy(benchmark::State& state) {
    CF4Profile& p = Source();
    const size_t bytes = size_t(kTraces) * size_t(p.m_nStride) * sizeof(float);
    std::vector<char> to(bytes, 1);
    for (auto _ : state) {
        std::memcpy(to.data(), p.SampleBlock(), bytes);
        benchmark::DoNotOptimize(to.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kTraces * kSamples * 4);
}
BENCHMARK(BM_MemoryCopy)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floors of a plain load by read(), by reads of the first argument's
// size; "of_memcpy" as for the load, one thread. Second argument 0: the whole
// file read into a buffer of its size in 2 MB pages, already written once (as
// the load's block is after its first load). 1: every read into one buffer of
// the read's size, which stays in the cache: the system's own share of the
// load, which reads so. 2: as 1, each read's bytes then stored out past the
// cache to their place in the large buffer: the load without its headers
// and its range, the floor of reading a file into memory so.
void BM_ReadFloor(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    const std::string path = Path(false);
    AppOptions::Instance().fileThreads = omp_get_num_procs();
    Save(Source(), path, false);
    CFile f;
    f.Open(path, CFile::modeRead);
    // In 2 MB pages, as the profile's sample block is: in 4 KB pages the
    // read costs twice as much on some machines and is no floor of the load.
    constexpr size_t kLarge = size_t(2) << 20;
    const size_t length = size_t(f.GetLength()), rounded = (length + kLarge - 1) / kLarge * kLarge;
    std::unique_ptr<char, decltype(&std::free)> place(static_cast<char*>(std::aligned_alloc(kLarge, rounded)),
                                                      &std::free);
    ::madvise(place.get(), rounded, MADV_HUGEPAGE);
    char* const file = place.get();
    std::memset(file, 1, length);
    const size_t bytes = size_t(kTraces) * size_t(Source().m_nStride) * sizeof(float);
    std::vector<char> to(bytes, 1);
    const size_t kRead = size_t(state.range(0));
    const int mode = int(state.range(1));
    std::vector<char> cache(kRead);
    const auto readFile = [&] {
        for (size_t at = 0; at < length; at += kRead) {
            const size_t piece = std::min(kRead, length - at);
            if (f.ReadAt(int64_t(at), mode == 0 ? file + at : cache.data(), piece) == 0)
                state.SkipWithError("read failed");
            if (mode == 2)
                VecStreamCopy(cache.data(), reinterpret_cast<float*>(file + at), int(piece / sizeof(float)));
        }
        VecStreamFence();
        benchmark::DoNotOptimize(file);
        benchmark::DoNotOptimize(cache.data());
    };
    // Once untimed, as the load: the first reads of a file just written
    // meet its write-back.
    readFile();
    double readSeconds = 0, copySeconds = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        std::memcpy(to.data(), Source().SampleBlock(), bytes);
        benchmark::DoNotOptimize(to.data());
        const auto t1 = Clock::now();
        readFile();
        const auto t2 = Clock::now();
        copySeconds += std::chrono::duration<double>(t1 - t0).count();
        readSeconds += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(std::chrono::duration<double>(t2 - t1).count());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kTraces * kSamples * 4);
    state.counters["of_memcpy"] = copySeconds / readSeconds;
    f.Close();
    ::unlink(path.c_str());
}
// By reads of a megabyte, and of the load's batch: the records in 128 KiB.
constexpr int64_t kRecordBytes = int64_t(sizeof(F4TraceHeader) + kSamples * sizeof(float));
constexpr int64_t kBatchRead = (128 << 10) / kRecordBytes * kRecordBytes;
BENCHMARK(BM_ReadFloor)
    ->Args({1 << 20, 0})
    ->Args({kBatchRead, 0})
    ->Args({kBatchRead, 1})
    ->Args({kBatchRead, 2})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

// The floor of a first load: a fresh block of the profile's size written
// once a page, as the system hands it out; "of_memcpy" as for the load.
void BM_FirstPages(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    CF4Profile& src = Source();
    const size_t bytes = size_t(kTraces) * size_t(src.m_nStride) * sizeof(float);
    std::vector<char> to(bytes, 1);
    double pages = 0, copy = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        std::memcpy(to.data(), src.SampleBlock(), bytes);
        benchmark::DoNotOptimize(to.data());
        const auto t1 = Clock::now();
        CF4Profile p(false);
        p.AllocTraces(kTraces, kSamples, false);
        char* block = reinterpret_cast<char*>(p.SampleBlock());
        for (size_t at = 0; at < bytes; at += 4096)
            block[at] = 1;
        benchmark::DoNotOptimize(block);
        const auto t2 = Clock::now();
        copy += std::chrono::duration<double>(t1 - t0).count();
        pages += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(std::chrono::duration<double>(t2 - t1).count());
    }
    state.counters["of_memcpy"] = copy / pages;
}
BENCHMARK(BM_FirstPages)->Unit(benchmark::kMillisecond)->UseManualTime();

// Threads 0: every processor; the rule's team (half of them above 7) is
// the count the program uses.
void Args(benchmark::internal::Benchmark* b) {
    for (int compressed : {0, 1})
        for (int t : {1, 2, TeamThreads(), 0})
            b->Args({compressed, t});
    b->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_Save)->Apply(Args)->UseRealTime();
// Timed by hand: the yardstick's copy in each iteration is not the load's.
BENCHMARK(BM_Load)->Apply(Args)->UseManualTime();

} // namespace
