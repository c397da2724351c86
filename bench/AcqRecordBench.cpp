// The acquisition engine recording from the radar model as fast as the
// model answers (no request spacing): continuous recording in time mode,
// 512 samples a trace, the file bzip2-compressed. One iteration is a
// second of recording. "sent/s" is what the model sent, "stored/s" what
// reached the file: the engine keeps up when they are equal.
#include "AcqEngine.h"
#include "PortChooser.h"
#include "RadarModel.h"
#include "Settings.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

using namespace dlv;

namespace {

void BM_RecordBzip2(benchmark::State &state) {
    static std::string dir = [] {
        char tmpl[] = "/tmp/acqbenchXXXXXX";
        return std::string(::mkdtemp(tmpl));
    }();
    ::setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    CRadarDev::SetRequestSpacing(0);
    test::RadarEmulator emu;
    test::RadarModel model{emu};
    WriteProfileInt(kCommSection, "SerialPortNumber", 1);
    WriteProfileString(kCommSection, "COM1Device", emu.SlavePath());
    const char *scan = "Scanner Init";
    WriteProfileString(scan, "SaveFolder", dir + "/rec");
    WriteProfileInt(scan, "ContStor", 1);
    WriteProfileInt(scan, "Scan Mode", 1);
    WriteProfileInt(scan, "NSum", 1);
    WriteProfileInt(scan, "DevSum", 1);
    WriteProfileInt(scan, "NSample", 512);
    WriteProfileInt(scan, "NRel", 100000);
    WriteProfileInt(scan, "PlayDing", 0);
    CRadarDev dev;
    if (!emu.Ok() || dev.Open() != 1) {
        state.SkipWithError("no pseudo-terminal");
        return;
    }
    dev.LoadAllAntennas();
    SteadyAcqClock clock;
    IAcqEvents events;
    CAcqEngine engine(dev, clock, events);
    engine.Open();
    engine.m_bBzip2 = true;
    while (engine.TraceNumber() < 5)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    engine.StartRecording();
    double sent = 0, stored = 0;
    for (auto _ : state) {
        const int s0 = model.TracesSent(), k0 = engine.StoredTrace();
        std::this_thread::sleep_for(std::chrono::seconds(1));
        sent += model.TracesSent() - s0;
        stored += engine.StoredTrace() - k0;
    }
    engine.Close();
    state.counters["sent/s"] = benchmark::Counter(sent, benchmark::Counter::kIsRate);
    state.counters["stored/s"] = benchmark::Counter(stored, benchmark::Counter::kIsRate);
    CRadarDev::SetRequestSpacing(CRadarDev::kMinRequestGap);
}
BENCHMARK(BM_RecordBzip2)->Iterations(3)->UseRealTime()->Unit(benchmark::kSecond);

} // namespace
