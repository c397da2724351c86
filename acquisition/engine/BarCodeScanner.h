#pragma once
// The bar-code scanner on a serial line, without a window: the poller asks
// for data at most every kRequestMs, takes each burst of characters as one
// line (NUL bytes dropped, at most kMaxLine characters) and hands every line
// of two or more characters to its handler with the number it starts with.
//
// Threads: Open, Start, Stop and Close come from one thread; the handler
// runs on the poller's. Stop looks at the running flag between two byte
// reads, so it ends within one read even while a scanner sends without a
// pause.
#include "SerialLine.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace dlv {

class CBarCodeScanner {
public:
    static constexpr int kMaxLine = 32767;
    static constexpr int kRequestMs = 200;
    static constexpr uint8_t kRequest = 0x12;
    using LineHandler = std::function<void(const std::string &line, int64_t value)>;

    CBarCodeScanner() = default;
    CBarCodeScanner(const CBarCodeScanner &) = delete;
    CBarCodeScanner &operator=(const CBarCodeScanner &) = delete;
    ~CBarCodeScanner() { Close(); }

    // 0, or the errno of the step that failed.
    int Open(const std::string &portName, int baud);
    // Stops the poller and closes the line.
    void Close();
    bool IsOpen() const { return m_line.IsOpen(); }
    // Polls on a thread of its own until Stop or Close.
    void Start(LineHandler handler);
    void Stop();

    // One step of the poller: the request when one is due, then one burst;
    // a line of it goes to the handler. True when any character came.
    bool PollOnce(const LineHandler &handler);

    // A line read as a decimal number: leading blanks and a sign, then the
    // digits up to the first other character; 0 without a number, held to
    // 64 bits.
    static int64_t ParseValue(const std::string &line);

    // How long one read waits for a byte (11 ms, as the port's time-outs);
    // two such waits without a byte end a burst.
    static void SetByteWait(int ms);

    std::string LastText() const;
    int64_t Value() const { return m_nValue.load(); }
    void Reset();

    std::atomic<bool> m_bEnabled{false};
    std::atomic<bool> m_bRunning{false};

private:
    bool Step(const LineHandler &handler, bool polling);
    // One burst: bytes up to two empty reads in a row or kMaxLine characters;
    // the poller's also ends when it is stopped.
    std::string ReadBurst(bool polling);

    CSerialLine m_line;
    std::thread m_thread;
    int64_t m_nLastRequest = -kRequestMs;
    mutable std::mutex m_csState;
    std::string m_strLastText;
    std::atomic<int64_t> m_nValue{0};
};

} // namespace dlv
