#pragma once
// A radar control unit on the far side of a pseudo-terminal. It reads
// requests as the radar does (seven spaces, "REQ", fields, payload) and
// answers each from a script: a proper answer, or stray bytes, zeros, the
// wrong device, a refusal, an over-long or cut-short answer, or silence.
// Its frames are built here byte by byte, independently of the code under test.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace dlv::test {

struct EmuRequest {
    uint8_t device = 0;
    uint16_t checksum = 0;
    uint8_t command = 0;
    std::vector<uint8_t> payload;
    std::chrono::steady_clock::time_point at;
};

// One scripted reply: raw bytes, sent when the next request is complete.
struct EmuReply {
    std::vector<uint8_t> bytes;
    // An answer frame: preamble, "GRA", device, checksum, status, length, payload, 3 trailing bytes.
    static EmuReply Answer(uint8_t device, uint8_t status, const std::vector<uint8_t> &payload);
    // The answer, with its declared length set apart from the payload actually sent.
    static EmuReply Cut(uint8_t device, uint8_t status, uint16_t declared, const std::vector<uint8_t> &sent);
    static EmuReply Raw(std::vector<uint8_t> bytes) { return {std::move(bytes)}; }
    static EmuReply Silent() { return {}; }
    EmuReply &After(std::size_t count, uint8_t byte); // stray bytes before the answer
};

class RadarEmulator {
public:
    RadarEmulator();
    ~RadarEmulator();

    // The device path the port opens.
    const std::string &SlavePath() const { return m_slavePath; }
    bool Ok() const { return m_master >= 0; }

    // Replies in order; once they run out, a request gets the responder's
    // bytes, or without one an answer with status 0xF0 and an empty payload
    // from the device it was sent to.
    void Script(EmuReply reply);
    using Responder = std::function<std::vector<uint8_t>(const EmuRequest &)>;
    // Bytes sent unasked whenever the line is idle (a streaming radar); empty: nothing.
    using Streamer = std::function<std::vector<uint8_t>()>;
    // Both run on the emulator's thread; set them before the first request.
    void SetResponder(Responder r);
    void SetStreamer(Streamer s);
    // Waits until count requests have been read; false after timeout.
    bool WaitRequests(std::size_t count, int timeoutMs = 60000);
    std::vector<EmuRequest> Requests();
    // Waits until the replies to count requests are all on the line.
    bool WaitReplies(std::size_t count, int timeoutMs = 60000);
    // Every byte the port wrote, in order.
    std::vector<uint8_t> Received();
    // Waits until count bytes have come from the port; false after timeout.
    bool WaitReceived(std::size_t count, int timeoutMs = 60000);
    // Sends bytes from the radar's side without a request; waits for room
    // on the line as long as it takes.
    void Send(const std::vector<uint8_t> &bytes);
    // The radar's side goes away: the line hangs up.
    void HangUp();
    // The requests in bytes that came another way than the line (a network
    // link): recorded as the line's are; the replies, one per request, are
    // returned instead of sent. The caller reports them with Replied once sent.
    std::vector<std::vector<uint8_t>> Exchange(const std::vector<uint8_t> &bytes);
    void Replied(std::size_t count);

private:
    void Run();
    void Parse();
    std::vector<std::vector<uint8_t>> Take(const uint8_t *bytes, std::size_t n);
    // The port has read enough of what was sent for one more stream frame.
    bool ReaderKeepsUp();
    // Sends reply or stream bytes, counted as sent ahead of the reader.
    void SendAhead(const std::vector<uint8_t> &bytes);
    // Bytes sent since the port had read everything; kept below the line
    // discipline's 4 KB, so a frame always goes in one write, never split.
    static constexpr std::size_t kStreamAhead = 3000;

    int m_master = -1;
    int m_slave = -1;
    std::string m_slavePath;
    std::thread m_thread;
    std::mutex m_mutex;
    std::mutex m_streamMutex; // held while the streamer runs
    std::condition_variable m_cv;
    bool m_stop = false;
    std::atomic<bool> m_quit{false}; // a write waiting for room gives up
    std::deque<EmuReply> m_script;
    std::vector<uint8_t> m_received;
    std::size_t m_parsePos = 0;
    std::vector<EmuRequest> m_requests;
    std::size_t m_replied = 0;
    std::size_t m_ahead = 0; // the emulator's thread only
    Responder m_responder;
    Streamer m_streamer;
};

} // namespace dlv::test
