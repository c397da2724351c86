// Traces received per second on loopback from the fake network radar, the
// host's callback doing nothing but count. The radar keeps a window of
// traces in flight, so the figure is what the link takes, not what the
// socket queue drops.
#include "FakeRadar.h"
#include "PlbNetwork.h"
#include "Pulsebridge.h"

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

namespace {

std::atomic<int64_t> g_count{0};
void Count(RadarTraceRecord*) { g_count.fetch_add(1, std::memory_order_relaxed); }

uint16_t FreeLoopbackPort() {
    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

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
    for (auto _ : state) {
        const int64_t target = g_count.load() + kBatch;
        radar.streamBudget = kBatch;
        StartDataReceivingTimeContinues();
        if (!WaitFor(target, std::chrono::seconds(30))) {
            state.SkipWithError("traces were lost");
            break;
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kBatch);
    DlvUnInit();
    plb::SetSendHook(nullptr);
}
BENCHMARK(ReceiveTraces)->Arg(16)->Arg(32)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
