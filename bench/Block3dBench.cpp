// The 3D block from a survey grid: 46 lines of 451 traces x 512 samples
// (about 42 MB of floats) loaded and assembled; the peak resident memory is
// reported beside the block's own bytes.
#include "Delvora32Doc3d.h"
#include "GridProfiles.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// The static is filled on the first call, so both benchmarks share one set of files and the grid
// is written once per process.
const std::vector<std::string>& GridFiles() {
    static const std::vector<std::string> paths = [] {
        char tmpl[] = "/tmp/dlv_block3d_bench_XXXXXX";
        const std::string dir = ::mkdtemp(tmpl);
        dlv::test::GridLine g;
        g.traces = 451;
        g.samples = 512;
        g.step = 20;
        return dlv::test::WriteGrid(dir, 46, g, 500, dlv::test::PointReflector(23, 225, 250, 3));
    }();
    return paths;
}

void BM_LoadAndAssemble(benchmark::State& state) {
    const auto& paths = GridFiles();
    // The lambda outlives this function in a static member; its captured reference stays valid
    // because paths refers to the static vector in GridFiles.
    dlv::CDelvora32Doc3d::s_askProfiles = [&](const std::string&) { return paths; };
    double blockBytes = 0;
    for (auto _ : state) {
        dlv::CDelvora32Doc3d doc;
        if (!doc.OnNewDocument()) {
            // SkipWithError does not leave the loop by itself, hence the return.
            state.SkipWithError("profiles not loaded");
            return;
        }
        doc.OnAssemble();
        const dlv::CF4Volume& v = doc.m_volume;
        // With a stride of 512 this is 46 * 451 * 512 * 4 = 42,487,808 bytes, shown as about 40.5
        // in blockMB.
        blockBytes = double(v.S()) * v.T() * v.m_nStride * sizeof(float);
        benchmark::DoNotOptimize(v.Block());
    }
    // ru_maxrss is the high-water mark of the whole process in KiB, so it also covers whatever ran
    // before the loop, and dividing by 1024 gives MiB.
    rusage ru{};
    ::getrusage(RUSAGE_SELF, &ru);
    state.counters["blockMB"] = blockBytes / (1 << 20);
    state.counters["peakMB"] = double(ru.ru_maxrss) / 1024;
}
BENCHMARK(BM_LoadAndAssemble)->Unit(benchmark::kMillisecond)->Iterations(2);

// The assembly alone, the profiles already loaded.
void BM_Assemble(benchmark::State& state) {
    const auto& paths = GridFiles();
    dlv::CDelvora32Doc3d::s_askProfiles = [&](const std::string&) { return paths; };
    for (auto _ : state) {
        // Loading the profiles is kept off the clock; timing resumes just before the assembly.
        state.PauseTiming();
        dlv::CDelvora32Doc3d doc;
        if (!doc.OnNewDocument()) {
            state.SkipWithError("profiles not loaded");
            return;
        }
        state.ResumeTiming();
        doc.OnAssemble();
        benchmark::DoNotOptimize(doc.m_volume.Block());
    }
}
BENCHMARK(BM_Assemble)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace
