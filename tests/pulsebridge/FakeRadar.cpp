/*
 * Plays a radar unit on a loopback UDP socket so that tests can talk to it as to a device. One
 * thread receives requests, records them and answers; a start request (15) lets the second thread
 * send numbered traces to the latest requester until a stop (4), new parameters (10) or an
 * exhausted budget ends the stream. The stream can drop traces, spoil checksums or cut datagrams
 * at set intervals, and counts each fault so that a test can compare. m_mutex guards the recorded
 * requests, the peer and the fault counts, which both threads and the test use.
 */
#include "FakeRadar.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <stdexcept>

namespace plbtest {
namespace {

// Low byte first. There is no range check: the caller provides room for at + 1.
void Put16(Bytes& b, size_t at, uint16_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}

} // namespace

// Builds a 6-byte prefix, a 16-byte header, the payload from offset 22 and three zero bytes at the
// end. The length field has 16 bits, so a payload must stay below 65536 bytes.
Bytes Answer(uint8_t status, const Bytes& payload, uint8_t unit) {
    const uint16_t n = uint16_t(payload.size());
    Bytes d(6 + 16 + n + 3, 0);
    d[0] = 0x08;
    std::fill(d.begin() + 6, d.begin() + 13, 0x20);
    d[13] = 'G';
    d[14] = 'R';
    d[15] = 'A';
    d[16] = unit;
    d[19] = status;
    Put16(d, 20, n);
    // The checksum adds the status, both length bytes and the payload bytes and keeps the low 16
    // bits; the unit is left out. An empty answer with status 0xF0 has the sum 0xF0.
    uint32_t sum = status + (n & 0xFF) + (n >> 8);
    for (uint8_t b : payload)
        sum += b;
    Put16(d, 17, uint16_t(sum));
    std::copy(payload.begin(), payload.end(), d.begin() + 22);
    // A size in 16-bit units: an empty answer of 25 bytes gives (19 + 3) / 2 = 11, a trace of 1065
    // bytes gives 531.
    Put16(d, 2, uint16_t((d.size() - 6 + 3) / 2));
    return d;
}

// Samples fill offsets 4 to 1027 and the trace number stands at 1032. A negative firstArrival
// leaves the plain pattern without a step.
Bytes TracePayload(uint32_t number, uint16_t counter, uint8_t rawChannel, int firstArrival) {
    Bytes p(1040, 0);
    Put16(p, 2, counter);
    for (int i = 0; i < 512; ++i) {
        // Values run from -500 to 499 and depend on the number, so traces can be told apart:
        // number 10 has 47 - 500 = -453 at sample 1. The 3000 from the first arrival on stands
        // clear of that range.
        int16_t s = int16_t((i * 37 + number) % 1000 - 500);
        if (firstArrival >= 0 && i >= firstArrival)
            s = 3000;
        Put16(p, 4 + 2 * i, uint16_t(s));
    }
    Put16(p, 1028, uint16_t(number * 3));
    p[1030] = rawChannel;
    p[1031] = rawChannel;
    std::memcpy(p.data() + 1032, &number, 4);
    return p;
}

Bytes IdentPayload(uint16_t unitCode, uint16_t timeRange, uint16_t delayLow, uint16_t delayHigh, uint16_t stepCode,
                   uint8_t channels, uint16_t mask) {
    Bytes p(100, 0);
    Put16(p, 0, unitCode);
    // Eight distinct bytes, 0x11 to 0x88, so that a wrong offset or order shows.
    for (int i = 0; i < 8; ++i)
        p[8 + i] = uint8_t(0x11 * (i + 1));
    Put16(p, 64, 0xA5);
    Put16(p, 86, timeRange);
    Put16(p, 88, delayLow);
    Put16(p, 90, delayHigh);
    Put16(p, 92, stepCode);
    Put16(p, 94, channels);
    Put16(p, 98, mask);
    return p;
}

Bytes ReInitPayload(uint8_t channels) {
    Bytes p(100, 0);
    Put16(p, 64, 0xA5);
    Put16(p, 94, channels);
    return p;
}

// Binding to port 0 lets the system choose, and getsockname tells which it chose. The port is not
// reserved after the close.
uint16_t FreeLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

FakeRadar::FakeRadar(uint16_t wirePort) {
    m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(wirePort);
    if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
        throw std::runtime_error("fake radar: no socket");
    // Read back because wirePort may be 0, in which case the system has picked the port.
    socklen_t len = sizeof a;
    ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len);
    m_port = ntohs(a.sin_port);
    // The threads start last, since they use the socket at once.
    m_thread = std::thread([this] { Loop(); });
    m_streamThread = std::thread([this] { StreamLoop(); });
}

FakeRadar::~FakeRadar() {
    m_stop = true;
    m_wake.notify_all();
    // Both threads are joined before the socket closes, as either may still be using it.
    m_thread.join();
    m_streamThread.join();
    ::close(m_fd);
}

int FakeRadar::Count(uint8_t command) const {
    std::lock_guard lock(m_mutex);
    auto it = m_requests.find(command);
    return it == m_requests.end() ? 0 : int(it->second.size());
}

// Returns a copy, so the caller can go through it while further requests arrive.
std::vector<Bytes> FakeRadar::Requests(uint8_t command) const {
    std::lock_guard lock(m_mutex);
    auto it = m_requests.find(command);
    return it == m_requests.end() ? std::vector<Bytes>{} : it->second;
}

void FakeRadar::Send(const Bytes& d, const sockaddr_in& to) {
    ::sendto(m_fd, d.data(), d.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

void FakeRadar::SendTo(const Bytes& d, uint16_t wirePort) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(wirePort);
    Send(d, to);
}

// Hands in a request without the socket. It is handled on the caller's thread, and the answers go
// to m_pcPort on the loopback address.
void FakeRadar::Deliver(const uint8_t* data, int length) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(m_pcPort.load());
    Handle(data, length, to);
}

void FakeRadar::Loop() {
    uint8_t buf[2048];
    while (!m_stop) {
        pollfd p{m_fd, POLLIN, 0};
        // The 20 ms limit lets the loop notice m_stop when nothing arrives.
        if (::poll(&p, 1, 20) <= 0)
            continue;
        sockaddr_in from{};
        socklen_t len = sizeof from;
        ssize_t n = ::recvfrom(m_fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
        if (n > 0)
            Handle(buf, int(n), from);
    }
}

void FakeRadar::Handle(const uint8_t* data, int length, const sockaddr_in& from) {
    // A request: 6-byte prefix, seven blanks, "REQ", unit, checksum, command, length.
    if (length < 22 || std::memcmp(data + 13, "REQ", 3) != 0)
        return;
    const uint8_t command = data[19];
    {
        // Recorded before the checks for silence, so requests left unanswered are counted too. The
        // lock ends before any answer is sent.
        std::lock_guard lock(m_mutex);
        m_requests[command].emplace_back(data, data + length);
        m_peer = from;
    }
    if (silent || command == ignored)
        return;
    switch (command) {
    case 28: Send(Answer(28, ReInitPayload(channels), 3), from); break;
    case 27: Send(Answer(27, IdentPayload(unitCode, 25, 2, 0, 1, channels, 0x0001)), from); break;
    case 2: Send(Answer(0xF0, {}), from); break;
    case 10:
        // Taking parameters stops a stream; the answer is one trace to find the first arrival in.
        m_streaming = false;
        Send(Answer(10, TracePayload(0xFFFFFFFF, 0, 0, firstArrival)), from);
        break;
    case 15:
        Send(Answer(0xF0, {}), from);
        // Set after the answer is sent, so a newly started stream cannot overtake the reply to its
        // start request.
        m_streaming = true;
        m_wake.notify_all();
        break;
    case 4:
        // Cleared before the answer, though a trace already being prepared may still follow it.
        m_streaming = false;
        Send(Answer(0xF0, {}), from);
        break;
    default: Send(Answer(0xF0, {}), from); break;
    }
}

FakeRadar::Faults FakeRadar::Provoked() const {
    std::lock_guard lock(m_mutex);
    return m_faults;
}

Bytes FakeRadar::StreamAnswer(uint32_t number) {
    // With every = 5 the traces 4, 9, 14 and so on are hit; zero or less turns the fault off.
    auto hit = [number](const std::atomic<int>& every) {
        const int k = every.load();
        return k > 0 && number % uint32_t(k) == uint32_t(k) - 1;
    };
    std::lock_guard lock(m_mutex);
    // A dropped trace uses up its number and returns empty, which tells StreamLoop to send
    // nothing. Several drops in a row lead to one gap report, in the next trace built.
    if (hit(dropEvery)) {
        ++m_faults.dropped;
        m_gapPending = true;
        return {};
    }
    Bytes p = TracePayload(number, uint16_t(number + counterShift.load()));
    ++m_faults.sent;
    // Replaces the value from TracePayload with a count of traces built for sending, which does
    // not jump at dropped ones.
    Put16(p, 1028, uint16_t(m_faults.sent));
    // Status word 1 (the last sample's place): the lost-trace code, fewer than ten after a gap.
    Put16(p, 1026, m_gapPending ? 1 << 4 : 0);
    if (m_gapPending) {
        ++m_faults.gapsReported;
        m_gapPending = false;
    }
    Bytes d = Answer(10, p);
    // Damage is done to the finished datagram: one flipped checksum bit, or half the length (1065
    // to 532 bytes) under a header that still announces 1040. If both fall on one trace, only the
    // checksum is spoiled.
    if (hit(badCrcEvery)) {
        ++m_faults.badCrc;
        d[17] ^= 1;
    } else if (hit(badLengthEvery)) {
        ++m_faults.badLength;
        d.resize(d.size() / 2);
    }
    return d;
}

void FakeRadar::StreamLoop() {
    while (!m_stop) {
        {
            std::unique_lock lock(m_mutex);
            // The time limit also covers a wake-up that comes while this thread is not waiting;
            // the flags are then seen 20 ms later at most.
            m_wake.wait_for(lock, std::chrono::milliseconds(20));
        }
        m_streamBusy = true;
        while (!m_stop && m_streaming && !silent && streamBudget > 0) {
            // Keep at most a few dozen traces in flight so that the socket
            // queue never overflows: any loss is then the library's.
            if (taken && int64_t(m_nextNumber.load()) - taken() >= window) {
                // Waiting for the host costs the host little CPU on a busy machine.
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                continue;
            }
            sockaddr_in to;
            {
                // Copied under the lock because Handle may change the peer at any moment; the
                // sending itself needs no lock.
                std::lock_guard lock(m_mutex);
                to = m_peer;
            }
            // Numbers run on across stops and starts, and dropped traces take one too, as they
            // take from the budget.
            uint32_t number = m_nextNumber.fetch_add(1);
            // A finished budget ends the stream until the next start request.
            if (--streamBudget == 0)
                m_streaming = false;
            if (const Bytes d = StreamAnswer(number); !d.empty())
                Send(d, to);
            if (const int us = periodUs.load(); us > 0)
                std::this_thread::sleep_for(std::chrono::microseconds(us));
        }
        m_streamBusy = false;
    }
}

} // namespace plbtest
