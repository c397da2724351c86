#pragma once
// The far end of the transport stand-in: a UDP socket on 127.0.0.1 that
// takes the port's datagrams and sends its own back to the last sender.
// RadarPeer puts the radar model behind it, as a network radar answers.
#include "FerryWire.h"
#include "RadarEmulator.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace dlv::test {

class FerryPeer {
public:
    // Port 0: any free one.
    explicit FerryPeer(int port = 0);
    ~FerryPeer();
    FerryPeer(const FerryPeer &) = delete;
    FerryPeer &operator=(const FerryPeer &) = delete;
    bool Ok() const { return m_fd >= 0; }
    int Port() const { return m_port; } // host order

    // Runs on the peer's thread for every datagram; a handler replaced is
    // never called again once SetHandler returns.
    using Handler = std::function<void(const ferry::Datagram &)>;
    void SetHandler(Handler h);
    // Unasked data (a trace, an answer of the radar protocol).
    void SendData(const std::vector<uint8_t> &data, uint8_t flags = 0);
    // The answer to a request that wanted one.
    void Answer(uint16_t id, const std::vector<uint8_t> &data);

    std::vector<ferry::Datagram> Received();
    bool WaitReceived(std::size_t count, int timeoutMs = 60000);

private:
    void Run();
    void SendRaw(const ferry::Datagram &d);
    int m_fd = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    std::mutex m_mutex;
    std::mutex m_callMutex; // held while the handler runs
    std::condition_variable m_cv;
    std::vector<ferry::Datagram> m_received;
    Handler m_handler;
    uint16_t m_replyPort = 0; // network order, the port's last source port
    uint8_t m_sequence = 1;
};

// The radar model behind a peer: each request the port sends is answered
// with what the model answers on its line.
class RadarPeer {
public:
    RadarPeer(FerryPeer &peer, RadarEmulator &emu);
    ~RadarPeer();

private:
    FerryPeer &m_peer;
};

} // namespace dlv::test
