// Traces per second of 512 samples through a pseudo-terminal, the radar
// model answering on the far side: the pipelined trace command (9), with and
// without the 2 ms request spacing, and the multi-block stream (35).
// Counters: "limit_spacing" is what the request spacing allows a command that
// asks once per trace (500/s); "limit_ftdi" what the fastest line of a
// control unit (FTDI at 5 Mbit/s, 10 bits a byte) carries for one answer.
#include "PortChooser.h"
#include "RadarDev.h"
#include "RadarModel.h"
#include "Settings.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

using namespace dlv;

namespace {

constexpr int kSamples = 512;
// Answer of command 9: frame 16, payload 2n + 8, trailer 3; the request 32.
constexpr double kBytesPerTrace = 16 + 2 * kSamples + 8 + 3 + 32;

struct Line {
    Line() {
        // A private settings folder: the bench writes the port's path.
        static std::string dir = [] {
            char tmpl[] = "/tmp/radarbenchXXXXXX";
            return std::string(::mkdtemp(tmpl));
        }();
        ::setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
        WriteProfileInt(kCommSection, "SerialPortNumber", 1);
        WriteProfileString(kCommSection, "COM1Device", emu.SlavePath());
        ok = emu.Ok() && dev.Open() == 1;
        dev.LoadAllAntennas();
        int index = 0;
        ok = ok && dev.GetAntennaType(&index, nullptr);
        dev.m_nSamples = kSamples;
        dev.m_nRange = 2;
        ok = ok && dev.SendFilter(nullptr) > 0 && dev.SetReceiveParams(nullptr);
    }
    ~Line() { dev.StopScan(nullptr); }
    test::RadarEmulator emu;
    test::RadarModel model{emu};
    CRadarDev dev;
    bool ok = false;
};

void Counters(benchmark::State &state) {
    state.SetItemsProcessed(state.iterations());
    state.counters["limit_spacing"] = 1.0 / CRadarDev::kMinRequestGap;
    state.counters["limit_ftdi"] = 5e6 / 10 / kBytesPerTrace;
}

void BM_Command9(benchmark::State &state) {
    CRadarDev::SetRequestSpacing(state.range(0) ? CRadarDev::kMinRequestGap : 0);
    Line line;
    if (!line.ok) {
        state.SkipWithError("no pseudo-terminal");
        return;
    }
    for (auto _ : state)
        if (!line.dev.ReceiveTracesK9(9, nullptr)) {
            state.SkipWithError("trace lost");
            break;
        }
    Counters(state);
    CRadarDev::SetRequestSpacing(CRadarDev::kMinRequestGap);
}
BENCHMARK(BM_Command9)->Arg(0)->Arg(1)->ArgName("spacing")->UseRealTime();

void BM_Command35(benchmark::State &state) {
    Line line;
    if (!line.ok) {
        state.SkipWithError("no pseudo-terminal");
        return;
    }
    int counter = 0;
    for (auto _ : state)
        if (!line.dev.ReceiveTracesK35(1, 1, &counter, nullptr, nullptr, nullptr, nullptr)) {
            state.SkipWithError("trace lost");
            break;
        }
    Counters(state);
}
BENCHMARK(BM_Command35)->UseRealTime();

} // namespace
