#pragma once
// The small instruments beside the radar, emulated on the far side of a
// pseudo-terminal: a bar-code scanner that answers its request byte with
// the next scanned code, and a junction detector that sends its packets.
#include "Settings.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace dlv::test {

// A pseudo-terminal whose master side a thread of the test drives.
class PtyDevice {
public:
    PtyDevice() {
        if (::openpty(&m_master, &m_slave, nullptr, nullptr, nullptr) != 0) {
            m_master = m_slave = -1;
            return;
        }
        m_path = ::ttyname(m_slave);
        termios t{};
        ::tcgetattr(m_slave, &t);
        ::cfmakeraw(&t);
        ::tcsetattr(m_slave, TCSANOW, &t);
        ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
    }
    virtual ~PtyDevice() {
        Stop();
        if (m_master >= 0)
            ::close(m_master);
        if (m_slave >= 0)
            ::close(m_slave);
    }
    PtyDevice(const PtyDevice &) = delete;
    PtyDevice &operator=(const PtyDevice &) = delete;
    bool Ok() const { return m_master >= 0; }
    const std::string &SlavePath() const { return m_path; }
    // Writes all of bytes, however slowly the other side reads.
    void Write(const std::string &bytes) {
        size_t done = 0;
        while (done < bytes.size() && !m_quit) {
            const ssize_t n = ::write(m_master, bytes.data() + done, bytes.size() - done);
            if (n > 0) {
                done += size_t(n);
                continue;
            }
            pollfd p{m_master, POLLOUT, 0};
            ::poll(&p, 1, 5);
        }
    }

protected:
    void Start() { m_thread = std::thread([this] { Run(); }); }
    void Stop() {
        m_quit = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    // One turn of the device: called again and again until the test ends.
    virtual void Turn() = 0;
    // A byte from the program within ms, or -1.
    int ReadByte(int ms) {
        pollfd p{m_master, POLLIN, 0};
        if (::poll(&p, 1, ms) <= 0 || !(p.revents & POLLIN))
            return -1;
        unsigned char b = 0;
        return ::read(m_master, &b, 1) == 1 ? b : -1;
    }
    std::atomic<bool> m_quit{false};

private:
    void Run() {
        while (!m_quit)
            Turn();
    }
    int m_master = -1, m_slave = -1;
    std::string m_path;
    std::thread m_thread;
};

// Each request byte 0x12 is answered with the next scanned code, sent as
// one burst (requests already waiting then are taken as the same ask);
// flooding sends without a pause, whatever is asked.
class BarCodeScanner : public PtyDevice {
public:
    BarCodeScanner() {
        if (Ok())
            Start();
    }
    ~BarCodeScanner() override { Stop(); }
    void Scan(const std::string &code) {
        std::lock_guard<std::mutex> lk(m_mutex);
        m_codes.push_back(code);
    }
    size_t Pending() {
        std::lock_guard<std::mutex> lk(m_mutex);
        return m_codes.size();
    }
    int Requests() const { return m_requests.load(); }
    void Flood(bool on) { m_flood = on; }
    // The bar-code reader's port settings name this scanner.
    void UseAsReaderPort() const {
        WriteProfileString("SectBarCode", "PortNameBarCode", SlavePath());
        WriteProfileInt("SectBarCode", "PortSpeedBarCode", 9600);
    }

private:
    void Turn() override {
        if (m_flood) {
            Write(std::string(256, '7'));
            while (ReadByte(0) >= 0)
                ++m_requests;
            return;
        }
        if (ReadByte(5) != 0x12)
            return;
        ++m_requests;
        std::string code;
        {
            std::lock_guard<std::mutex> lk(m_mutex);
            if (m_codes.empty())
                return;
            code = m_codes.front();
            m_codes.pop_front();
        }
        Write(code);
        // Requests that came while this answer was on its way were asked
        // before the program had it: answered, two codes would run into one
        // burst, as a real scanner, answering at once, never sends them.
        while (ReadByte(0) >= 0)
            ++m_requests;
    }
    std::mutex m_mutex;
    std::deque<std::string> m_codes;
    std::atomic<int> m_requests{0};
    std::atomic<bool> m_flood{false};
};

// A junction detector: sends the byte sequences it is given one after
// another, one every interval, round and round.
class JunctionDetector : public PtyDevice {
public:
    explicit JunctionDetector(std::vector<std::string> sequence = {}, int intervalMs = 150)
        : m_sequence(std::move(sequence)), m_interval(intervalMs) {
        if (Ok() && !m_sequence.empty())
            Start();
    }
    ~JunctionDetector() override { Stop(); }
    int Sent() const { return m_sent.load(); }

private:
    void Turn() override {
        Write(m_sequence[m_next]);
        m_next = (m_next + 1) % m_sequence.size();
        ++m_sent;
        for (int waited = 0; waited < m_interval && !m_quit; waited += 5)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::vector<std::string> m_sequence;
    size_t m_next = 0;
    int m_interval;
    std::atomic<int> m_sent{0};
};

} // namespace dlv::test
