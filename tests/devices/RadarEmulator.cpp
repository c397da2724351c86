#include "RadarEmulator.h"

#include <cstring>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace dlv::test {

namespace {

void Put16(std::vector<uint8_t> &v, unsigned x) {
    v.push_back(uint8_t(x & 0xFF));
    v.push_back(uint8_t(x >> 8));
}

std::vector<uint8_t> Frame(uint8_t device, uint8_t status, uint16_t declared,
                           const std::vector<uint8_t> &sent, bool trailer) {
    std::vector<uint8_t> v(7, 0x20);
    v.insert(v.end(), {'G', 'R', 'A', device});
    // The checksum of a request, the status in the command's place, over
    // what the answer declares (a cut-short answer keeps its declared sum).
    unsigned sum = (declared & 0xFF) + (declared >> 8) + status;
    for (uint8_t b : sent)
        sum += b;
    Put16(v, sum & 0xFFFF);
    v.push_back(status);
    Put16(v, declared);
    v.insert(v.end(), sent.begin(), sent.end());
    if (trailer)
        v.insert(v.end(), {0xA1, 0xA2, 0xA3});
    return v;
}

} // namespace

EmuReply EmuReply::Answer(uint8_t device, uint8_t status, const std::vector<uint8_t> &payload) {
    return {Frame(device, status, uint16_t(payload.size()), payload, true)};
}

EmuReply EmuReply::Cut(uint8_t device, uint8_t status, uint16_t declared, const std::vector<uint8_t> &sent) {
    return {Frame(device, status, declared, sent, false)};
}

EmuReply &EmuReply::After(std::size_t count, uint8_t byte) {
    bytes.insert(bytes.begin(), count, byte);
    return *this;
}

RadarEmulator::RadarEmulator() {
    if (::openpty(&m_master, &m_slave, nullptr, nullptr, nullptr) != 0) {
        m_master = m_slave = -1;
        return;
    }
    m_slavePath = ::ttyname(m_slave);
    ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
    // Raw until the port sets its own line settings: no echo of the requests.
    termios t{};
    ::tcgetattr(m_slave, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(m_slave, TCSANOW, &t);
    m_thread = std::thread([this] { Run(); });
}

RadarEmulator::~RadarEmulator() {
    HangUp();
    if (m_slave >= 0)
        ::close(m_slave);
}

void RadarEmulator::HangUp() {
    m_quit = true;
    {
        std::lock_guard<std::mutex> lk(m_mutex);
        m_stop = true;
    }
    if (m_thread.joinable())
        m_thread.join();
    if (m_master >= 0)
        ::close(m_master);
    m_master = -1;
}

void RadarEmulator::SetResponder(Responder r) {
    std::lock_guard<std::mutex> lk(m_mutex);
    m_responder = std::move(r);
}

void RadarEmulator::SetStreamer(Streamer s) {
    std::lock_guard<std::mutex> call(m_streamMutex);
    std::lock_guard<std::mutex> lk(m_mutex);
    m_streamer = std::move(s);
}

void RadarEmulator::Script(EmuReply reply) {
    std::lock_guard<std::mutex> lk(m_mutex);
    m_script.push_back(std::move(reply));
}

bool RadarEmulator::WaitRequests(std::size_t count, int timeoutMs) {
    std::unique_lock<std::mutex> lk(m_mutex);
    return m_cv.wait_for(lk, std::chrono::milliseconds(timeoutMs),
                         [&] { return m_requests.size() >= count; });
}

bool RadarEmulator::WaitReplies(std::size_t count, int timeoutMs) {
    std::unique_lock<std::mutex> lk(m_mutex);
    return m_cv.wait_for(lk, std::chrono::milliseconds(timeoutMs), [&] { return m_replied >= count; });
}

std::vector<EmuRequest> RadarEmulator::Requests() {
    std::lock_guard<std::mutex> lk(m_mutex);
    return m_requests;
}

bool RadarEmulator::WaitReceived(std::size_t count, int timeoutMs) {
    std::unique_lock<std::mutex> lk(m_mutex);
    return m_cv.wait_for(lk, std::chrono::milliseconds(timeoutMs), [&] { return m_received.size() >= count; });
}

std::vector<uint8_t> RadarEmulator::Received() {
    std::lock_guard<std::mutex> lk(m_mutex);
    return m_received;
}

void RadarEmulator::Send(const std::vector<uint8_t> &bytes) {
    // Written whole, however long the reader takes: a cut frame would be a
    // fault of the line that no real line has. Only a hang-up ends it.
    std::size_t done = 0;
    while (done < bytes.size() && !m_quit) {
        const ssize_t k = ::write(m_master, bytes.data() + done, bytes.size() - done);
        if (k > 0) {
            done += std::size_t(k);
            continue;
        }
        pollfd p{m_master, POLLOUT, 0};
        ::poll(&p, 1, 20);
    }
}

bool RadarEmulator::ReaderKeepsUp() {
    // A radar streams as fast as the line carries, the line as fast as the
    // far end reads. Polling the slave moves what the kernel still holds for
    // it into the line discipline first, so an empty line means the port has
    // read every byte sent; until then only a bounded amount goes ahead.
    pollfd p{m_slave, POLLIN, 0};
    int queued = 0;
    if (::poll(&p, 1, 0) == 0 && ::ioctl(m_slave, FIONREAD, &queued) == 0 && queued == 0)
        m_ahead = 0;
    return m_ahead < kStreamAhead;
}

void RadarEmulator::SendAhead(const std::vector<uint8_t> &bytes) {
    Send(bytes);
    m_ahead += bytes.size();
}

void RadarEmulator::Run() {
    for (;;) {
        {
            std::lock_guard<std::mutex> lk(m_mutex);
            if (m_stop)
                return;
        }
        bool streamed = false, held = false;
        {
            // Held through the call, so that a streamer taken away is never called again.
            std::lock_guard<std::mutex> call(m_streamMutex);
            Streamer streamer;
            {
                std::lock_guard<std::mutex> lk(m_mutex);
                streamer = m_streamer;
            }
            if (streamer && !ReaderKeepsUp()) {
                held = true;
            } else if (streamer) {
                const auto chunk = streamer();
                if (!chunk.empty()) {
                    SendAhead(chunk);
                    streamed = true;
                }
            }
        }
        pollfd p{m_master, POLLIN, 0};
        // A stream held back for the reader looks again soon.
        if (::poll(&p, 1, streamed ? 0 : held ? 1 : 5) <= 0)
            continue;
        uint8_t buf[4096];
        const ssize_t k = ::read(m_master, buf, sizeof buf);
        if (k <= 0) {
            ::usleep(1000); // the slave side is closed for now
            continue;
        }
        const auto replies = Take(buf, std::size_t(k));
        // Recorded before the answer goes out, so a waiting test sees the request first.
        m_cv.notify_all();
        for (auto &r : replies)
            if (!r.empty())
                SendAhead(r);
        Replied(replies.size());
    }
}

std::vector<std::vector<uint8_t>> RadarEmulator::Take(const uint8_t *bytes, std::size_t n) {
    std::vector<std::vector<uint8_t>> replies;
    std::lock_guard<std::mutex> lk(m_mutex);
    m_received.insert(m_received.end(), bytes, bytes + n);
    const std::size_t before = m_requests.size();
    Parse();
    for (std::size_t i = before; i < m_requests.size(); ++i) {
        if (!m_script.empty()) {
            replies.push_back(std::move(m_script.front().bytes));
            m_script.pop_front();
        } else if (m_responder) {
            replies.push_back(m_responder(m_requests[i]));
        } else {
            replies.push_back(EmuReply::Answer(m_requests[i].device, 0xF0, {}).bytes);
        }
    }
    return replies;
}

void RadarEmulator::Replied(std::size_t count) {
    if (!count)
        return;
    {
        std::lock_guard<std::mutex> lk(m_mutex);
        m_replied += count;
    }
    m_cv.notify_all();
}

std::vector<std::vector<uint8_t>> RadarEmulator::Exchange(const std::vector<uint8_t> &bytes) {
    auto replies = Take(bytes.data(), bytes.size());
    m_cv.notify_all();
    return replies;
}

void RadarEmulator::Parse() {
    static const uint8_t kHead[10] = {0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 'R', 'E', 'Q'};
    for (;;) {
        const auto &d = m_received;
        std::size_t at = m_parsePos;
        while (at + 10 <= d.size() && std::memcmp(&d[at], kHead, 10) != 0)
            ++at;
        if (at + 16 > d.size())
            return;
        const uint16_t length = uint16_t(d[at + 14] | d[at + 15] << 8);
        if (at + 16 + length > d.size())
            return;
        EmuRequest r;
        r.device = d[at + 10];
        r.checksum = uint16_t(d[at + 11] | d[at + 12] << 8);
        r.command = d[at + 13];
        r.payload.assign(d.begin() + long(at) + 16, d.begin() + long(at) + 16 + length);
        r.at = std::chrono::steady_clock::now();
        m_requests.push_back(std::move(r));
        m_parsePos = at + 16 + length;
    }
}

} // namespace dlv::test
