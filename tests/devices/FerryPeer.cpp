/*
 * Plays the far end of a UDP link on the loopback address. A thread of its own receives and
 * decodes datagrams, notes the sender's port, stores the datagram for the waiting test and then
 * calls the handler. Sends go to the port last heard from, so a datagram must have come in first.
 * RadarPeer installs a handler that feeds plain data to the emulator and sends its replies back,
 * until its destructor takes the handler away.
 */
#include "FerryPeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace dlv::test {

FerryPeer::FerryPeer(int port) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(port));
    socklen_t len = sizeof a;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) != 0) {
        ::close(fd);
        return;
    }
    // Set only once bound, so Ok() stays false after a failure; the thread starts last because Run
    // reads m_fd.
    m_fd = fd;
    m_port = ntohs(a.sin_port);
    m_thread = std::thread([this] { Run(); });
}

FerryPeer::~FerryPeer() {
    // Run sees the flag within one 20 ms poll; the join comes before the close so that it never
    // polls a closed descriptor.
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    if (m_fd >= 0)
        ::close(m_fd);
}

void FerryPeer::SetHandler(Handler h) {
    // Waits out a handler that runs, so that what it reaches may go after this.
    std::lock_guard<std::mutex> call(m_callMutex);
    // Same lock order as in Run. A handler must not call SetHandler itself: Run holds m_callMutex
    // during the call.
    std::lock_guard<std::mutex> lk(m_mutex);
    m_handler = std::move(h);
}

void FerryPeer::Run() {
    uint8_t buf[4096];
    while (!m_stop) {
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0)
            continue;
        sockaddr_in from{};
        socklen_t fl = sizeof from;
        const ssize_t n = ::recvfrom(m_fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr *>(&from), &fl);
        ferry::Datagram d;
        if (n <= 0 || !ferry::Decode(buf, std::size_t(n), d))
            continue;
        std::lock_guard<std::mutex> call(m_callMutex);
        Handler h;
        {
            std::lock_guard<std::mutex> lk(m_mutex);
            m_replyPort = from.sin_port;
            m_received.push_back(d);
            // Copied here and called without m_mutex, because the handler may call SendData, which
            // takes that lock.
            h = m_handler;
        }
        m_cv.notify_all();
        if (h)
            h(d);
    }
}

void FerryPeer::SendRaw(const ferry::Datagram &d) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    {
        std::lock_guard<std::mutex> lk(m_mutex);
        to.sin_port = m_replyPort;
    }
    const auto b = ferry::Encode(d);
    ::sendto(m_fd, b.data(), b.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
}

void FerryPeer::SendData(const std::vector<uint8_t> &data, uint8_t flags) {
    ferry::Datagram d;
    d.kind = ferry::kData;
    d.flags = flags;
    {
        std::lock_guard<std::mutex> lk(m_mutex);
        d.sequence = m_sequence++;
    }
    d.data = data;
    SendRaw(d);
}

void FerryPeer::Answer(uint16_t id, const std::vector<uint8_t> &data) {
    ferry::Datagram d;
    d.kind = ferry::kAnswer;
    d.id = id;
    d.data = data;
    SendRaw(d);
}

std::vector<ferry::Datagram> FerryPeer::Received() {
    std::lock_guard<std::mutex> lk(m_mutex);
    return m_received;
}

bool FerryPeer::WaitReceived(std::size_t count, int timeoutMs) {
    std::unique_lock<std::mutex> lk(m_mutex);
    // Counts from the peer's construction, as m_received is never cleared.
    return m_cv.wait_for(lk, std::chrono::milliseconds(timeoutMs), [&] { return m_received.size() >= count; });
}

RadarPeer::RadarPeer(FerryPeer &peer, RadarEmulator &emu) : m_peer(peer) {
    peer.SetHandler([&peer, &emu](const ferry::Datagram &d) {
        // Radar requests travel as plain sends; the address message and
        // requests that want a transport answer are not the radar's.
        if (d.kind != ferry::kData || d.command != 0)
            return;
        const auto replies = emu.Exchange(d.data);
        for (const auto &r : replies)
            if (!r.empty())
                peer.SendData(r);
        // Reported after the sends, so a test that waits for replies finds them already sent.
        emu.Replied(replies.size());
    });
}

RadarPeer::~RadarPeer() {
    m_peer.SetHandler({});
}

} // namespace dlv::test
