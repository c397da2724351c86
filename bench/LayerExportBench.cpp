// The layer set's exports at survey size: 100,000 traces with six layers
// to a DXF drawing, an XLS workbook (two sheets) and an HTML table, one row
// per trace, each into a file under TMPDIR.
#include "DxfWriter.h"
#include "LayerTable.h"
#include "LayersProf.h"
#include "MessageSink.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

// Small traces of 64 samples keep the profile light, since the exports are measured by their
// 100,000 rows.
constexpr int kTraces = 100000, kSamples = 64;

// Built on the first call and kept for all three benchmarks, so its cost falls on whichever asks
// first. BM_Dxf asks before its timed loop.
dlv::CLayersProf& Layers() {
    static std::unique_ptr<dlv::CLayersProf> layers = [] {
        dlv::CF4Profile p(false);
        p.AllocTraces(kTraces, kSamples, true);
        p.m_header.nTimeRange = 32;
        p.m_header.fEpsilon = 4;
        p.m_header.nStepX = 20;
        for (int t = 0; t < kTraces; ++t)
            p.m_pTraceHeaders[size_t(t)].nPosition = t * 20;
        auto l = std::make_unique<dlv::CLayersProf>(&p);
        int ids[5] = {-1, -1, -1, -1, -1};
        // The ids live outside the trace loop, so boundary k passes the same variable for every
        // trace. Its third digit group aside, the value runs from 300 to 300 + 1600 + 96 = 1996;
        // the ripple of at most 96 stays below the step of 400, so the boundaries never cross.
        for (int t = 0; t < kTraces; ++t)
            for (int k = 0; k < 5; ++k)
                l->InsertBoundary(t, 300 + 400 * k + (t % 97), 0, &ids[k], nullptr);
        l->UpdateDepthRange();
        return l;
    }();
    return *layers;
}

std::string Out(const char* name) {
    // An empty TMPDIR counts as unset; both fall back to /tmp.
    const char* tmp = std::getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/" + name;
}

// Overwrite questions answered yes, without a terminal.
struct Yes final : dlv::IMessageSink {
    dlv::MsgAnswer Show(const std::string&, const std::string&, dlv::MsgIcon, dlv::MsgButtons) override {
        return dlv::MsgAnswer::Ok;
    }
};

void BM_Dxf(benchmark::State& state) {
    dlv::CLayersProf& l = Layers();
    dlv::DxfOptions o;
    o.W = 100000;
    o.H = 5000;
    // Matches the last trace's position at the step of 20 set in Layers(): 99,999 * 20 =
    // 1,999,980.
    o.L = int64_t(kTraces - 1) * 20;
    o.D = l.m_nMaxDepth - l.m_nMinDepth;
    // One twentieth of the depth span, cut to an integer: a span of 1,696 would give 84.
    o.fV = o.fH = int(o.D / 20);
    o.legend = o.numbers = true;
    o.unitName = "m";
    const std::string path = Out("bench-layers.dxf");
    for (auto _ : state) {
        // Gathering the data is timed together with the writing, and each pass writes to the same
        // path.
        const dlv::DxfExportData d = dlv::BuildDxfExportData(l);
        std::string error;
        if (!dlv::WriteDxf(path, d, o, &error))
            state.SkipWithError(error.c_str());
    }
    std::remove(path.c_str());
}
BENCHMARK(BM_Dxf)->Unit(benchmark::kMillisecond);

void Table(benchmark::State& state, const char* name) {
    // Static, so the address handed to SetMessageSink stays valid for the whole run; the sink is
    // taken out again before returning.
    static Yes yes;
    dlv::SetMessageSink(&yes);
    dlv::LayerTableOptions o;
    o.path = Out(name);
    for (auto _ : state)
        if (!Layers().WriteLayerTable(o))
            state.SkipWithError("not written");
    std::remove(o.path.c_str());
    dlv::SetMessageSink(nullptr);
}
// Only the file name differs between the two, so its ending decides between workbook and HTML.
void BM_Xls(benchmark::State& state) { Table(state, "bench-layers.xls"); }
void BM_Html(benchmark::State& state) { Table(state, "bench-layers.html"); }
BENCHMARK(BM_Xls)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Html)->Unit(benchmark::kMillisecond);

} // namespace
