// Ferrylib stand-in. The maker's wire format is not ours to know; this one
// carries each message as one UDP datagram (FerryWire.h). Whatever remote
// address the caller sets is kept as a record: every datagram goes to
// 127.0.0.1 on the remote port, and only datagrams from there are taken.
#include "FerryWire.h"
#include "Ferrylib.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

// C linkage keeps the exported names unmangled, so they can be looked up by plain name.
#define FERRY_API extern "C" __attribute__((visibility("default")))

namespace {

// One UDP socket with its receiver thread and its single client. The mutex m guards the callbacks,
// the numbering and the pending request; the flags and the port that the receiver reads without it
// are atomic.
struct Transport {
    int fd = -1;
    std::atomic<bool> stop{false};
    std::atomic<bool> cancelled{false};
    std::thread rx;
    std::mutex m;
    uint32_t remoteAddr = 0; // network order, a record only
    std::atomic<uint16_t> remotePort{0}; // network order
    int waitMult = 1;
    FerryDataFn onData = nullptr;
    FerryAnswerFn onAnswer = nullptr;
    FerryAckFn onAck = nullptr;
    bool connected = false;
    uint16_t nextId = 1;
    uint8_t sequence = 0;
    bool pending = false; // a request waits for its answer
    uint16_t pendingId = 0;
};

std::mutex g_live;
std::set<Transport *> g_transports;
int g_sockBuf[3] = {65536, 65536, 1536};

// Looks the handle up by its pointer value without reading through it, so null or an already
// destroyed handle simply gives false.
bool Live(void *t) {
    std::lock_guard<std::mutex> lk(g_live);
    return t && g_transports.count(static_cast<Transport *>(t));
}

// Body of the receiver thread, started by ConnectClient. Callbacks run on this thread with m
// released, so they may call functions that take the lock themselves.
void Receive(Transport *t) {
    // The 16 spare bytes expose an oversized datagram: the largest good one is 1548 bytes, so a
    // longer one reads as more than that and Decode refuses it.
    uint8_t buf[ferry::kDataAt + ferry::kMaxData + 16];
    while (!t->stop) {
        pollfd p{t->fd, POLLIN, 0};
        // The 50 ms timeout bounds how long a quiet socket keeps the loop from seeing stop.
        if (::poll(&p, 1, 50) <= 0)
            continue;
        sockaddr_in from{};
        socklen_t fl = sizeof from;
        const ssize_t n = ::recvfrom(t->fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr *>(&from), &fl);
        if (n <= 0 || t->cancelled)
            continue;
        // Only the peer the caller pointed the transport at.
        if (from.sin_addr.s_addr != htonl(INADDR_LOOPBACK) || from.sin_port != t->remotePort.load())
            continue;
        ferry::Datagram d;
        if (!ferry::Decode(buf, std::size_t(n), d))
            continue;
        if (d.kind == ferry::kAnswer) {
            FerryAnswerFn answer = nullptr;
            FerryAckFn ack = nullptr;
            {
                std::lock_guard<std::mutex> lk(t->m);
                if (!t->pending || d.id != t->pendingId)
                    continue; // late or foreign
                // Cleared before the callbacks run, so a second copy of the same answer is dropped
                // as late.
                t->pending = false;
                answer = t->onAnswer;
                ack = t->onAck;
            }
            if (answer)
                answer(t, buf, int(n));
            if (ack)
                ack(t, buf, int(n));
        } else {
            FerryDataFn data;
            {
                std::lock_guard<std::mutex> lk(t->m);
                data = t->onData;
            }
            // Data and requests both arrive here. The callback gets the whole datagram from its
            // first byte, and 1 is the one client number ConnectClient accepts.
            if (data)
                data(t, 1, buf, int(n));
        }
    }
}

bool SendDatagram(Transport *t, const ferry::Datagram &d) {
    const auto b = ferry::Encode(d);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port is kept in network order, so it goes into the address without htons.
    to.sin_port = t->remotePort.load();
    return ::sendto(t->fd, b.data(), b.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof to) == ssize_t(b.size());
}

void StopReceiver(Transport *t) {
    t->stop = true;
    // A callback may get here through CancelTransport on the receiver thread itself, and a thread
    // cannot join itself.
    if (t->rx.joinable() && t->rx.get_id() != std::this_thread::get_id())
        t->rx.join();
}

} // namespace

FERRY_API int InitWinSockets() { return 0; }
FERRY_API void DoneWinSockets() {}

FERRY_API int IsValidTransport(void *t) {
    return Live(t) && !static_cast<Transport *>(t)->cancelled ? 1 : 0;
}

// The first four bytes of record are the local IPv4 address to bind, in network order, as is
// programPort; a record under 8 bytes is refused.
FERRY_API void *CreateTransport(void *, uint16_t programPort, int, int, const void *record, int recordLength) {
    if (!record || recordLength < 8)
        return nullptr;
    uint32_t addr;
    std::memcpy(&addr, record, 4);
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return nullptr;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &g_sockBuf[0], sizeof g_sockBuf[0]);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = addr;
    a.sin_port = programPort;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        ::close(fd);
        return nullptr;
    }
    auto *t = new Transport;
    t->fd = fd;
    // Registered only once the socket is bound, so a failed creation leaves no handle behind.
    std::lock_guard<std::mutex> lk(g_live);
    g_transports.insert(t);
    return t;
}

FERRY_API void DestroyTransport(void *p) {
    if (!Live(p))
        return;
    auto *t = static_cast<Transport *>(p);
    {
        // Taken out of the set first, so later calls with this handle are refused; then the
        // receiver is stopped, and only after that is its socket closed.
        std::lock_guard<std::mutex> lk(g_live);
        g_transports.erase(t);
    }
    StopReceiver(t);
    ::close(t->fd);
    delete t;
}

FERRY_API void SetTransportParent(void *, void *) {}
FERRY_API void SetTransportBounds(void *, int, int, int, int) {}
// No window of its own: the stand-in says what it is on the console.
FERRY_API int ShowTransport(void *t, int show) {
    if (show && Live(t))
        std::fprintf(stderr, "Ferrylib stand-in: UDP on 127.0.0.1\n");
    return Live(t) ? 1 : 0;
}

FERRY_API int SetTransportRemoteAddr(void *p, int, uint32_t address) {
    if (!Live(p))
        return 0;
    auto *t = static_cast<Transport *>(p);
    std::lock_guard<std::mutex> lk(t->m);
    t->remoteAddr = address;
    return 1;
}

FERRY_API uint32_t GetTransportRemoteAddr(void *p, int) {
    if (!Live(p))
        return 0;
    auto *t = static_cast<Transport *>(p);
    std::lock_guard<std::mutex> lk(t->m);
    return t->remoteAddr;
}

FERRY_API int SetTransportRemoteAddrStr(void *p, int client, const char *text) {
    in_addr a{};
    if (!text || ::inet_pton(AF_INET, text, &a) != 1)
        return 0;
    return SetTransportRemoteAddr(p, client, a.s_addr);
}

FERRY_API int GetTransportRemoteAddrStr(void *p, int client, char *out, int size) {
    if (!out || size < INET_ADDRSTRLEN || !Live(p))
        return 0;
    in_addr a{};
    a.s_addr = GetTransportRemoteAddr(p, client);
    return ::inet_ntop(AF_INET, &a, out, socklen_t(size)) ? 1 : 0;
}

FERRY_API int SetTransportRemotePort(void *p, int, uint16_t port) {
    // Port 0 is refused because it stands for a port not yet set, which WaitAndSendMessage checks
    // before it sends.
    if (!Live(p) || port == 0)
        return 0;
    static_cast<Transport *>(p)->remotePort = port;
    return 1;
}

FERRY_API uint16_t GetTransportRemotePort(void *p, int) {
    return Live(p) ? static_cast<Transport *>(p)->remotePort.load() : 0;
}

FERRY_API int SetTransportWaitMult(void *p, int, int mult) {
    if (!Live(p))
        return 0;
    auto *t = static_cast<Transport *>(p);
    std::lock_guard<std::mutex> lk(t->m);
    // Only stored and read back; no wait in this code depends on it.
    t->waitMult = mult;
    return 1;
}

FERRY_API int GetTransportWaitMult(void *p, int, int *mult) {
    if (!Live(p) || !mult)
        return 0;
    auto *t = static_cast<Transport *>(p);
    std::lock_guard<std::mutex> lk(t->m);
    *mult = t->waitMult;
    return 1;
}

FERRY_API int GetClientCount(void *p) {
    if (!Live(p))
        return 0;
    auto *t = static_cast<Transport *>(p);
    std::lock_guard<std::mutex> lk(t->m);
    return t->connected ? 1 : 0;
}

FERRY_API int ConnectClient(void *p, int client, FerryDataFn data, FerryAnswerFn answer, FerryAckFn ack,
                            FerryNotifyFn, void *, int) {
    if (!Live(p) || client != 1)
        return 0;
    auto *t = static_cast<Transport *>(p);
    {
        // The callbacks are in place before the thread starts, so the first datagram already finds
        // them. A second connect while one is active returns 0.
        std::lock_guard<std::mutex> lk(t->m);
        if (t->connected)
            return 0;
        t->onData = data;
        t->onAnswer = answer;
        t->onAck = ack;
        t->connected = true;
    }
    t->rx = std::thread(Receive, t);
    return 1;
}

FERRY_API int RemoveClient(void *p, int) {
    if (!Live(p))
        return 0;
    auto *t = static_cast<Transport *>(p);
    // Stopped before m is taken: the receiver locks m too, so joining it with the lock held could
    // wait forever.
    StopReceiver(t);
    std::lock_guard<std::mutex> lk(t->m);
    t->connected = false;
    return 1;
}

// Answer mode 1 wants an answer: the acknowledgement follows it. Otherwise
// the message is done with once it is sent, and is acknowledged at once.
FERRY_API int WaitAndSendMessage(void *p, int, int, uint16_t command, int answerMode, int length,
                                 const void *data, int *result) {
    // Zeroed first, so every early return below leaves a failure in the caller's result.
    if (result)
        *result = 0;
    // Up to 1536 bytes are taken; a null data pointer is accepted only with length 0.
    if (!IsValidTransport(p) || length < 0 || std::size_t(length) > ferry::kMaxData || (length && !data))
        return 0;
    auto *t = static_cast<Transport *>(p);
    if (!t->remotePort.load())
        return 0;
    ferry::Datagram d;
    d.command = command;
    d.kind = answerMode == 1 ? ferry::kRequest : ferry::kData;
    d.flags = answerMode == 1 ? ferry::kAsksAnswer : 0;
    d.data.assign(static_cast<const uint8_t *>(data), static_cast<const uint8_t *>(data) + length);
    FerryAckFn ack;
    {
        std::lock_guard<std::mutex> lk(t->m);
        // Identifiers run from 1 to 65535 and then start at 1 again; 0 is skipped.
        d.id = t->nextId++;
        if (!t->nextId)
            t->nextId = 1;
        d.sequence = t->sequence++;
        if (answerMode == 1) {
            // Set before the datagram leaves, as the answer may arrive before sendto returns. Only
            // one request is tracked: a newer one replaces pendingId, and the answer to the older
            // is then dropped.
            t->pending = true;
            t->pendingId = d.id;
        }
        ack = t->onAck;
    }
    if (!SendDatagram(t, d)) {
        std::lock_guard<std::mutex> lk(t->m);
        t->pending = false;
        return 0;
    }
    // Runs on the caller's thread with m released. Encoding d again gives the same bytes that were
    // sent, so the callback sees a full datagram as it does for an answer.
    if (answerMode != 1 && ack) {
        const auto b = ferry::Encode(d);
        ack(t, b.data(), int(b.size()));
    }
    if (result)
        *result = 1;
    return 1;
}

FERRY_API int SendAnswer(void *p, int, uint32_t id, int length, const void *data, int *result) {
    if (result)
        *result = 0;
    if (!IsValidTransport(p) || length < 0)
        return 0;
    ferry::Datagram d;
    d.kind = ferry::kAnswer;
    // Only the low 16 bits travel. The receiver pairs an answer with its request by this
    // identifier alone, so command and sequence stay 0.
    d.id = uint16_t(id);
    // The answer tells the sender what arrived: the length; no data of its own.
    if (data && length > 0 && std::size_t(length) <= ferry::kMaxData)
        d.data.assign(static_cast<const uint8_t *>(data), static_cast<const uint8_t *>(data) + length);
    const bool ok = SendDatagram(static_cast<Transport *>(p), d);
    if (result)
        *result = ok;
    return ok;
}

FERRY_API int CancelTransport(void *p, int) {
    if (!Live(p))
        return 0;
    auto *t = static_cast<Transport *>(p);
    // The handle stays live until DestroyTransport, so its settings can still be read, but
    // IsValidTransport now gives 0 and both send functions refuse it.
    t->cancelled = true;
    StopReceiver(t);
    return 1;
}

#ifndef FERRYLIB_WITHOUT_SYNCHRONIZE
FERRY_API int Synchronize(void *p, int) { return Live(p) ? 1 : 0; }
#endif

// The header pointer stands at byte 8 of the datagram, so the identifier lies in the two bytes
// before it: 0x34 0x12 there gives 0x1234.
FERRY_API uint32_t ExtractMessageID(const void *header) {
    const auto *h = static_cast<const uint8_t *>(header);
    return h ? uint32_t(h[-2] | h[-1] << 8) : 0;
}

// Packs two 16-bit halves, cutting off higher bits: high 1 and low 2 give 0x00010002.
FERRY_API uint32_t BuildMessageID(uint32_t high, uint32_t low) { return (high & 0xFFFF) << 16 | (low & 0xFFFF); }
FERRY_API void IncMessageIDDWORD(uint32_t *id) {
    // 0xFFFFFFFF wraps to 0 and is moved on to 1, so the result is never 0.
    if (id && !++*id)
        *id = 1;
}
FERRY_API void IncMessageID(void *header) {
    if (!header)
        return;
    // Steps the identifier inside the datagram, with the same skip over 0 on 16 bits: 0xFFFF
    // becomes 1.
    auto *h = static_cast<uint8_t *>(header);
    uint16_t id = uint16_t(h[-2] | h[-1] << 8);
    if (!++id)
        id = 1;
    h[-2] = uint8_t(id);
    h[-1] = uint8_t(id >> 8);
}

FERRY_API int RealDataLength_ferry(const void *header) {
    const auto *h = static_cast<const uint8_t *>(header);
    // Bytes 2 and 3 of the header are bytes 10 and 11 of the datagram, the data length.
    return h ? int(h[2] | h[3] << 8) : 0;
}

FERRY_API void BuildDataLength(void *header, int length) {
    if (!header)
        return;
    auto *h = static_cast<uint8_t *>(header);
    // Low byte first, as the getter reads it: 1536 is 0x0600 and is stored as 0x00, 0x06. Bits
    // above the low 16 are lost.
    h[2] = uint8_t(length);
    h[3] = uint8_t(length >> 8);
}

// 12 + 1536 = 1548 bytes, the largest datagram Encode can build.
FERRY_API int ClientServerBufLength() { return int(ferry::kDataAt + ferry::kMaxData); }
FERRY_API int UDPBufLength_ferry() { return int(ferry::kDataAt + ferry::kMaxData); }

FERRY_API void GetSockBufSize(int *a, int *b, int *c) {
    if (a)
        *a = g_sockBuf[0];
    if (b)
        *b = g_sockBuf[1];
    if (c)
        *c = g_sockBuf[2];
}

FERRY_API void SetSockBufSize(int a, int b, int c) {
    // Only this first value reaches a socket, as the receive buffer size in CreateTransport, so it
    // affects just the transports created afterwards. The other two are kept for GetSockBufSize.
    g_sockBuf[0] = a;
    g_sockBuf[1] = b;
    g_sockBuf[2] = c;
}
