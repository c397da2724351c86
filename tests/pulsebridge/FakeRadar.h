#pragma once
// A network radar on 127.0.0.1 speaking the protocol from the radar's side:
// it answers connection checks, identification, channel, filter and
// parameter requests, and streams trace answers after a start request.
#include <arpa/inet.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace plbtest {

using Bytes = std::vector<uint8_t>;

// The UDP port a network radar listens on.
inline constexpr uint16_t kRadarWirePort = 28698;

// A UDP port on 127.0.0.1 that nobody holds just now, for the link to bind
// (it takes its port from its options file). Only for a program in a
// network namespace of its own (dlv_privatenet), where no other process can
// take the port between; the fake radar itself binds port 0 and keeps it.
uint16_t FreeLoopbackPort();
// The options file keeps a port as the radars take it: its two bytes swapped.
inline uint16_t SwappedPort(uint16_t port) { return uint16_t((port >> 8) | (port << 8)); }

// Answer datagrams built by hand: prefix, seven blanks, "GRA", unit,
// checksum, status, length, payload and the three trailing bytes.
Bytes Answer(uint8_t status, const Bytes& payload, uint8_t unit = 1);
// A 1040-byte trace payload: trace number at 1032, counter at 2, raw channel at 1031.
Bytes TracePayload(uint32_t number, uint16_t counter, uint8_t rawChannel = 0, int firstArrival = -1);
// Identification (27) and re-initialisation (28) payloads.
Bytes IdentPayload(uint16_t unitCode, uint16_t timeRange, uint16_t delayLow, uint16_t delayHigh, uint16_t stepCode,
                   uint8_t channels, uint16_t mask);
Bytes ReInitPayload(uint8_t channels);

class FakeRadar {
public:
    // wirePort 0: any free port; a host that reaches the radar over the
    // network needs it on the radar's own port.
    explicit FakeRadar(uint16_t wirePort = 0);
    ~FakeRadar();

    uint16_t Port() const { return m_port; }
    // Where answers go when a request reached the radar without a socket.
    void SetPcPort(uint16_t wirePort) { m_pcPort = wirePort; }
    // A request that the test's send hook took instead of the network.
    void Deliver(const uint8_t* data, int length);
    // Sends any bytes from the radar's own address and port.
    void SendTo(const Bytes& d, uint16_t wirePort);

    // Behaviour.
    std::atomic<bool> silent{false};       // answers nothing, streams nothing
    std::atomic<int> ignored{-1};          // a command left unanswered
    std::atomic<int> streamBudget{0};      // traces still to stream
    std::atomic<int> firstArrival{100};    // sample index of the first arrival in parameter answers
    uint8_t channels = 1;
    uint16_t unitCode = 3;
    // Flow control of the stream: the number of traces the host has taken,
    // and how many may be on their way at once.
    std::function<int64_t()> taken;
    int window = 16;
    // A radar's own trace rate, for a host that keeps only the newest trace:
    // one trace per period (0: as fast as the flow control lets it).
    std::atomic<int> periodUs{0};
    // Added to the counter each streamed trace carries: a radar that came
    // back after a power loss counts from elsewhere.
    std::atomic<uint32_t> counterShift{0};
    // Faults of the stream, by trace number (0 = none): every dropEvery-th
    // trace is never sent and the next one reports the gap in status word 1;
    // every badCrcEvery-th goes out with a wrong checksum, every
    // badLengthEvery-th cut short of the length it claims. Status word 2
    // carries the number of traces put on the wire so far.
    std::atomic<int> dropEvery{0}, badCrcEvery{0}, badLengthEvery{0};
    struct Faults {
        int dropped = 0, gapsReported = 0, badCrc = 0, badLength = 0, sent = 0;
    };
    Faults Provoked() const;

    int Count(uint8_t command) const;
    std::vector<Bytes> Requests(uint8_t command) const;
    uint32_t Streamed() const { return m_nextNumber.load(); }
    // The stream thread is sending (a stop request may still let one trace go).
    bool StreamBusy() const { return m_streamBusy.load(); }

private:
    void Loop();
    void StreamLoop();
    void Handle(const uint8_t* data, int length, const sockaddr_in& from);
    void Send(const Bytes& d, const sockaddr_in& to);
    // The next trace answer of the stream, empty when it is dropped.
    Bytes StreamAnswer(uint32_t number);

    int m_fd = -1;
    uint16_t m_port = 0;
    std::atomic<uint16_t> m_pcPort{0};
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_streaming{false};
    std::atomic<bool> m_streamBusy{false};
    std::atomic<uint32_t> m_nextNumber{0};
    Faults m_faults;
    bool m_gapPending = false;
    sockaddr_in m_peer{};
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::map<uint8_t, std::vector<Bytes>> m_requests;
    std::thread m_thread, m_streamThread;
};

} // namespace plbtest
