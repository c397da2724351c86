// Traces received per second on loopback from the fake network radar, the
// host's callback doing nothing but count; and traces received and recorded
// into profile files of 10,000 traces. The radar keeps a window of traces in
// flight, so the figure is what the link takes, not what the socket queue
// drops. "x_fastest" is the rate measured against 2,000 traces a second, the fastest rate
// the acquisition side of the suite serves.
#include "DelvoraFile.h"
#include "FakeRadar.h"
#include "PlbLink.h"
#include "PlbNetwork.h"
#include "Pulsebridge.h"

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace {

constexpr double kFastestRate = 2000;

std::atomic<int64_t> g_count{0};
void Count(RadarTraceRecord*) { g_count.fetch_add(1, std::memory_order_relaxed); }

using plbtest::FreeLoopbackPort;

bool WaitFor(int64_t target, std::chrono::seconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (g_count.load() < target)
        if (std::chrono::steady_clock::now() > end)
            return false;
        else
            std::this_thread::yield();
    return true;
}

void ReceiveTraces(benchmark::State& state) {
    char dir[] = "/tmp/plbbench-XXXXXX";
    ::setenv("DELVORA_PROGRAM_DIR", ::mkdtemp(dir), 1);
    const uint16_t wire = FreeLoopbackPort();
    {
        std::ofstream f(std::string(dir) + "/DlvOptions.ini", std::ios::binary);
        f << "Ip pc = 127.0.0.1\r\nIp radar = 127.0.0.1\r\nport pc = " << uint16_t((wire >> 8) | (wire << 8))
          << "\r\nport radar = 6768\r\n";
    }
    g_count = 0; // the radar's flow control counts from its first trace
    plbtest::FakeRadar radar;
    radar.SetPcPort(wire);
    radar.window = int(state.range(0));
    radar.taken = [] { return g_count.load(); };
    // Nothing but loopback: the broadcast and the radar's well-known port go through the hook.
    plb::SetSendHook([&](const sockaddr_in& to, const uint8_t* d, int n) {
        if (to.sin_addr.s_addr == htonl(INADDR_LOOPBACK) && ntohs(to.sin_port) != 28698)
            return false;
        if (to.sin_addr.s_addr == htonl(INADDR_LOOPBACK))
            radar.Deliver(d, n);
        return true;
    });
    DlvInit2(Count);
    radar.streamBudget = 1;
    if (!WaitFor(1, std::chrono::seconds(10))) {
        state.SkipWithError("the link did not start");
        DlvUnInit();
        return;
    }
    const int kBatch = 50000;
    std::chrono::duration<double> busy{0};
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const int64_t target = g_count.load() + kBatch;
        radar.streamBudget = kBatch;
        StartDataReceivingTimeContinues();
        if (!WaitFor(target, std::chrono::seconds(30))) {
            state.SkipWithError("traces were lost");
            break;
        }
        busy += std::chrono::steady_clock::now() - start;
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kBatch);
    state.counters["x_fastest"] = double(state.iterations()) * kBatch / busy.count() / kFastestRate;
    DlvUnInit();
    plb::SetSendHook(nullptr);
}
BENCHMARK(ReceiveTraces)->Arg(16)->Arg(32)->Unit(benchmark::kMillisecond)->UseRealTime();

// Recording mode: every trace received goes into the profile file being
// written, a new file every 10,000 traces (written under a temporary name and
// renamed when closed). Closed files are removed between runs, untimed.
void RecordTraces(benchmark::State& state) {
    char dir[] = "/tmp/plbbench-XXXXXX";
    const std::string folder = ::mkdtemp(dir);
    ::setenv("DELVORA_PROGRAM_DIR", folder.c_str(), 1);
    const uint16_t wire = FreeLoopbackPort();
    {
        std::ofstream f(folder + "/DlvOptions.ini", std::ios::binary);
        f << "Ip pc = 127.0.0.1\r\nIp radar = 127.0.0.1\r\nport pc = " << uint16_t((wire >> 8) | (wire << 8))
          << "\r\nport radar = 6768\r\n";
        std::ofstream o(folder + "/PlbOptions.ini", std::ios::binary);
        o << "Максимальное колличество трасс=10000\r\n";
    }
    plb::DelvoraFile& rec = plb::DelvoraFile::Instance();
    const int64_t before = rec.TracesWritten();
    auto written = [&rec, before] { return rec.TracesWritten() - before; };
    plbtest::FakeRadar radar;
    radar.SetPcPort(wire);
    radar.window = int(state.range(0));
    radar.taken = written;
    plb::SetSendHook([&](const sockaddr_in& to, const uint8_t* d, int n) {
        if (to.sin_addr.s_addr == htonl(INADDR_LOOPBACK) && ntohs(to.sin_port) != 28698)
            return false;
        if (to.sin_addr.s_addr == htonl(INADDR_LOOPBACK))
            radar.Deliver(d, n);
        return true;
    });
    auto waitWritten = [&](int64_t target, std::chrono::seconds limit) {
        auto end = std::chrono::steady_clock::now() + limit;
        while (written() < target)
            if (std::chrono::steady_clock::now() > end)
                return false;
            else
                std::this_thread::yield();
        return true;
    };
    std::string name = folder + "/run.gpr";
    radar.streamBudget = 1;
    PLBRInit(12, name.data());
    if (!waitWritten(1, std::chrono::seconds(10))) {
        state.SkipWithError("the link did not start recording");
        DlvUnInit();
        return;
    }
    const int kBatch = 50000;
    std::chrono::duration<double> busy{0};
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const int64_t target = written() + kBatch;
        radar.streamBudget = kBatch;
        StartDataReceivingTimeContinues();
        if (!waitWritten(target, std::chrono::seconds(60))) {
            state.SkipWithError("traces were lost");
            break;
        }
        busy += std::chrono::steady_clock::now() - start;
        state.PauseTiming();
        for (const auto& e : std::filesystem::directory_iterator(folder))
            if (e.path().extension() == ".gpr")
                std::filesystem::remove(e.path());
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kBatch);
    state.counters["x_fastest"] = double(state.iterations()) * kBatch / busy.count() / kFastestRate;
    if (!rec.Error().empty())
        state.SkipWithError(rec.Error().c_str());
    DlvUnInit();
    plb::SetSendHook(nullptr);
    std::filesystem::remove_all(folder);
}
BENCHMARK(RecordTraces)->Arg(32)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
