// The import of a Sensors & Software line of 100,000 traces of 256 16-bit
// points, from the page cache into a profile in memory, in MB/s of the .DT1;
// "of_read": the import's rate over that of a plain read of the whole file
// into a buffer made for it as numpy's fromfile makes it (a fresh array,
// large pages asked for from 4 MiB on, one read), timed in the same
// iteration: 1 or more means the import is as fast as numpy reading the
// bytes. "of_small_page_read": the same over a fresh buffer without that
// advice (a plain new[] and read). "of_warm_read": over a read into one
// buffer kept from the first iteration, the floor no import goes below.
// Argument 0: the file's pages cached as it was written, in 4 KiB pieces
// (as every file is cached on kernels whose ext4 keeps no larger ones);
// 1: the file put out of the page cache and read back once, cached as after
// a first read from the disk (in larger pieces where the kernel has them,
// which makes reading it cheaper).
#include "Dt1File.h"
#include "F4Profile.h"
#include "ForeignImport.h"

#include "Paths.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

using namespace dlv;

namespace {

constexpr int kTraces = 100000;
constexpr int kPoints = 256;

std::string Stem() { return JoinPath(SystemTempDir(), "dlv_bench_dt1_" + std::to_string(::getpid())); }

// A line with reflections that fade with depth, positions 5 cm apart.
void MakeLine(const std::string& stem, bool fromDisk) {
    std::FILE* f = std::fopen((stem + ".DT1").c_str(), "wb");
    std::vector<uint8_t> rec(128 + 2 * kPoints);
    for (int t = 0; t < kTraces; ++t) {
        std::fill(rec.begin(), rec.end(), 0);
        const float head[] = {float(t + 1), float(t) * 0.05f, float(kPoints), 0, 0, 2, 100};
        std::memcpy(rec.data(), head, sizeof head);
        for (int k = 0; k < kPoints; ++k) {
            const int16_t v = int16_t(std::sin(k * 0.21 + t * 0.002) * 20000.0 * std::exp(-k / 150.0));
            std::memcpy(&rec[128 + 2 * size_t(k)], &v, 2);
        }
        std::fwrite(rec.data(), 1, rec.size(), f);
    }
    if (fromDisk) {
        std::fflush(f);
        ::fdatasync(fileno(f));
        ::posix_fadvise(fileno(f), 0, 0, POSIX_FADV_DONTNEED);
    }
    std::fclose(f);
    f = std::fopen((stem + ".HD").c_str(), "wb");
    std::fprintf(f, "1234\r\nbench\r\n2021-07-30\r\nNUMBER OF TRACES = %d\r\nNUMBER OF PTS/TRC = %d\r\n"
                    "TOTAL TIME WINDOW = 100\r\nSTEP SIZE USED = 0.05\r\nPOSITION UNITS = m\r\n",
                 kTraces, kPoints);
    std::fclose(f);
}

enum class Buffer { Numpy, SmallPages };

double PlainRead(const std::string& path, size_t bytes, char* kept = nullptr, Buffer how = Buffer::Numpy) {
    const auto a = std::chrono::steady_clock::now();
    std::unique_ptr<char, decltype(&std::free)> fresh(kept ? nullptr : static_cast<char*>(std::malloc(bytes)), &std::free);
    char* to = kept ? kept : fresh.get();
    // numpy's allocator advises large pages for arrays of 4 MiB or more.
    if (!kept && how == Buffer::Numpy && bytes >= size_t(4) << 20) {
        const size_t skip = 4096 - reinterpret_cast<uintptr_t>(to) % 4096;
        ::madvise(to + skip, bytes - skip, MADV_HUGEPAGE);
    }
    const int fd = ::open(path.c_str(), O_RDONLY);
    size_t got = 0;
    for (ssize_t n; (n = ::read(fd, to + got, bytes - got)) > 0;)
        got += size_t(n);
    ::close(fd);
    benchmark::DoNotOptimize(to);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - a).count();
}

void BM_Dt1Import(benchmark::State& state) {
    const std::string stem = Stem();
    MakeLine(stem, state.range(0) != 0);
    const std::string path = stem + ".DT1";
    const size_t bytes = size_t(kTraces) * (128 + 2 * kPoints);
    PlainRead(path, bytes); // into the page cache
    std::vector<char> warm(bytes, 1);
    double importSeconds = 0, readSeconds = 0, smallSeconds = 0, warmSeconds = 0;
    for (auto _ : state) {
        const auto a = std::chrono::steady_clock::now();
        CDt1File dt1;
        CF4Profile p(false);
        std::string error, warning;
        if (!dt1.Open(path) ||
            !FillProfileFromSurvey(p, dt1.m_survey, [&](int t, float* out) { return dt1.ReadTrace(t, out); }, &error,
                                   &warning))
            state.SkipWithError("the import failed");
        benchmark::DoNotOptimize(p.SampleBlock());
        importSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - a).count();
        readSeconds += PlainRead(path, bytes);
        smallSeconds += PlainRead(path, bytes, nullptr, Buffer::SmallPages);
        warmSeconds += PlainRead(path, bytes, warm.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
    state.counters["of_read"] = readSeconds / importSeconds;
    state.counters["of_small_page_read"] = smallSeconds / importSeconds;
    state.counters["of_warm_read"] = warmSeconds / importSeconds;
    std::remove(path.c_str());
    std::remove((stem + ".HD").c_str());
}

} // namespace

BENCHMARK(BM_Dt1Import)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
