/*
 * Polls a serial scanner by writing a request byte and gathering the bytes that come back into one
 * line. The thread of Start and a direct PollOnce share one path: Step sends the request when due,
 * ReadBurst collects the line, ParseValue reads its number, and the results are stored before the
 * handler sees them. Open raises the enabled flag, without which ReadBurst takes no bytes. The
 * flags and the number are atomics shared between the threads, while the last text has a mutex.
 */
#include "BarCodeScanner.h"

#include <chrono>
#include <limits>

namespace dlv {

namespace {

// One read waits this long for a byte, as the port's time-outs would.
std::atomic<int> g_byteWaitMs{11};

int64_t NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

void CBarCodeScanner::SetByteWait(int ms) { g_byteWaitMs = ms < 0 ? 0 : ms; }

int CBarCodeScanner::Open(const std::string &portName, int baud) {
    Close();
    if (const int err = m_line.Open(portName, baud))
        return err;
    Reset();
    // Back-dated by one period: even with the clock at 0, now - (-200) reaches 200, so the first
    // step after Open sends a request at once.
    m_nLastRequest = -kRequestMs;
    m_bEnabled = true;
    return 0;
}

void CBarCodeScanner::Close() {
    // The poller is joined before the line closes, so it cannot be inside a read on a closed port.
    Stop();
    if (IsOpen()) {
        m_line.Purge();
        m_line.Close();
    }
    m_bEnabled = false;
}

void CBarCodeScanner::Start(LineHandler handler) {
    Stop();
    m_bRunning = true;
    m_thread = std::thread([this, handler = std::move(handler)] {
        while (m_bRunning) {
            if (m_bEnabled)
                Step(handler, true);
            if (m_bRunning)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
}

void CBarCodeScanner::Stop() {
    m_bRunning = false;
    // The joinable test lets Stop run without a Start before it, or twice in a row.
    if (m_thread.joinable())
        m_thread.join();
}

void CBarCodeScanner::Reset() {
    m_nValue = 0;
    std::lock_guard<std::mutex> lk(m_csState);
    m_strLastText.clear();
}

std::string CBarCodeScanner::LastText() const {
    std::lock_guard<std::mutex> lk(m_csState);
    return m_strLastText;
}

int64_t CBarCodeScanner::ParseValue(const std::string &line) {
    size_t i = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < line.size() && (line[i] == '+' || line[i] == '-'))
        negative = line[i++] == '-';
    // A number past 64 bits stays at the limit instead of wrapping.
    uint64_t v = 0;
    // The negative side reaches one further: 9223372036854775808 is a valid magnitude there but
    // too large for a positive number.
    const uint64_t limit = negative ? uint64_t(std::numeric_limits<int64_t>::max()) + 1
                                    : uint64_t(std::numeric_limits<int64_t>::max());
    for (; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) {
        const uint64_t d = uint64_t(line[i] - '0');
        // Tested before multiplying, so v itself cannot wrap. With v = 922337203685477580 and the
        // digit 8, (limit - 8) / 10 is ...579 for a positive number, so v goes to the limit and
        // stays there for further digits.
        v = v > (limit - d) / 10 ? limit : v * 10 + d;
    }
    // The magnitude of the minimum does not fit int64_t, so it is returned directly instead of
    // being negated.
    if (negative)
        return v == limit ? std::numeric_limits<int64_t>::min() : -int64_t(v);
    return int64_t(v);
}

bool CBarCodeScanner::PollOnce(const LineHandler &handler) { return Step(handler, false); }

bool CBarCodeScanner::Step(const LineHandler &handler, bool polling) {
    const int64_t now = NowMs();
    if (now - m_nLastRequest >= kRequestMs) {
        m_line.WriteByte(kRequest);
        m_nLastRequest = now;
    }
    const std::string line = ReadBurst(polling);
    // A single character is dropped here, yet the result below is still true because something
    // came in.
    if (line.size() > 1 && m_bEnabled) {
        const int64_t value = ParseValue(line);
        m_nValue = value;
        {
            std::lock_guard<std::mutex> lk(m_csState);
            m_strLastText = line;
        }
        // The state lock is released by now, so a handler may call LastText without blocking
        // itself.
        if (handler)
            handler(line, value);
    }
    return !line.empty();
}

std::string CBarCodeScanner::ReadBurst(bool polling) {
    std::string line;
    if (!m_bEnabled)
        return line;
    int empty = 0;
    // PollOnce passes polling as false and so reads without the running flag.
    while (empty < 2 && line.size() < size_t(kMaxLine) && (m_bRunning || !polling)) {
        uint8_t b = 0;
        if (!m_line.ReadByte(b, g_byteWaitMs.load())) {
            ++empty;
            continue;
        }
        // A NUL byte adds nothing to the line but still counts as traffic and keeps the burst
        // open.
        empty = 0;
        if (b != 0)
            line.push_back(char(b));
    }
    return line;
}

} // namespace dlv
