#include "RadarDev.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace dlv {

namespace {

// The time of the last request of any device object in the process.
std::mutex g_paceMutex;
std::chrono::steady_clock::time_point g_lastSend{};
std::atomic<double> g_requestGap{CRadarDev::kMinRequestGap};

void PaceRequest() {
    using namespace std::chrono;
    std::lock_guard<std::mutex> lk(g_paceMutex);
    const auto gap = duration_cast<steady_clock::duration>(duration<double>(g_requestGap.load()));
    while (steady_clock::now() - g_lastSend < gap)
        std::this_thread::sleep_for(milliseconds(1));
    g_lastSend = steady_clock::now();
}

bool IsTraceReadCommand(uint8_t c) {
    return c == 6 || c == 9 || c == 10 || c == 15 || c == 35 || c == 43 || c == 240;
}

} // namespace

void CRadarDev::SetRequestSpacing(double seconds) {
    g_requestGap = seconds < 0 ? 0 : seconds;
}

int CRadarDev::SumBytes(const uint8_t *bytes, int count) {
    return bytes && count > 0 ? int(RadarFrameSumBytes(bytes, std::size_t(count))) : 0;
}

int CRadarDev::WriteRequest(uint8_t device, uint8_t command, const void *payload, uint16_t length) {
    const RadarFrameTag tag = m_bEmulator ? RadarFrameTag::Answer : RadarFrameTag::Request;
    Log("WM:", nullptr, 0);
    auto &rs = ReceiveState();
    rs.CurrentCommand = command;
    m_nOutLen = 0;
    if (m_bSuspended && command != 4)
        return 0;
    if (length > 0 && !payload)
        return 0;

    uint8_t h[radarframe::kHeaderSize];
    PutRadarFrameHeader(h, MakeRadarFrameHeader(tag, device, command, payload, length));
    std::vector<uint8_t> frame;
    if (DirectLine()) {
        frame.assign(h, h + sizeof h);
        if (length > 0)
            frame.insert(frame.end(), static_cast<const uint8_t *>(payload),
                         static_cast<const uint8_t *>(payload) + length);
        if (SettleLine(frame))
            return int(frame.size());
    }
    int sent =
        WritePieces({{h, 7}, {h + 7, 3}, {h + 10, 1}, {h + 11, 2}, {h + 13, 1}, {h + 14, 2}, {payload, length}});
    if (command == 2)
        m_nLastFilterSum = RadarFrameSum(command, payload, length);
    if (!frame.empty() && sent > 0 && IsTraceReadCommand(command)) {
        m_OwedRequest = std::move(frame);
        m_nOwedDevice = device;
    }

    PaceRequest();

    // The buffered kinds send the frame and one zero byte.
    const int flush = length + int(radarframe::kHeaderSize) + 1;
    switch (m_nKind) {
    case kLinkNotOpen:
        return 0;
    case kLinkLibrary:
        // Requests to network radars go through the library's parameter calls.
        if (!m_bReportDevice || !WriteHidReports(0, flush))
            return 0;
        break;
    case kLinkCom1:
    case kLinkCom2:
        break;
    case kLinkEthernet:
        if (!m_bEthernetOpen)
            return 0;
        if (!SendEthernet(flush)) {
            sent = 0;
            if (IPortNotify *wnd = m_hGpsWnd.load())
                wnd->PostKillFocus();
        }
        break;
    case kLinkCom3:
        if (!WriteCom3(flush))
            return 0;
        break;
    case kLinkD2xx:
        if (!WriteD2xx(flush))
            return 0;
        break;
    default:
        break;
    }
    return sent;
}

void CRadarDev::DropHeldAnswer() {
    m_eHeld = HeldAnswer::None;
    m_HeldRequest.clear();
    m_HeldAnswer.clear();
    m_nHeldPos = 0;
}

bool CRadarDev::SettleLine(const std::vector<uint8_t> &frame) {
    if (m_eHeld == HeldAnswer::Waiting && frame == m_HeldRequest) {
        m_eHeld = HeldAnswer::Serving;
        m_nHeldPos = 0;
        return true;
    }
    DropHeldAnswer();
    if (!m_OwedRequest.empty()) {
        auto &rs = ReceiveState();
        const uint8_t asked = rs.CurrentCommand;
        const std::vector<uint8_t> owed = std::move(m_OwedRequest);
        m_OwedRequest.clear();
        rs.CurrentCommand = owed[offsetof(RadarFrame, command)];
        m_bHoldReads = true;
        int got = ReadAnswer(m_nOwedDevice, 0, nullptr, 0, nullptr, nullptr);
        // A GPS fix may come first; the trace follows it.
        if (got > 0 && m_nLastStatus == radarframe::kStatusGpsFix)
            got = ReadAnswer(m_nOwedDevice, 0, nullptr, 0, nullptr, nullptr);
        m_bHoldReads = false;
        rs.CurrentCommand = asked;
        if (got > 0) {
            m_HeldRequest = owed;
            m_eHeld = HeldAnswer::Waiting;
            // The same request asked again: the answer just read is its own.
            // Sent, it would have the radar take a trace more, whose answer
            // comes before the held one and is stored as the trace after it.
            if (frame == owed) {
                m_eHeld = HeldAnswer::Serving;
                m_nHeldPos = 0;
                return true;
            }
        } else {
            m_HeldAnswer.clear();
        }
    }
    // Bytes of an answer that went wrong belong to no request that follows.
    if (m_bLineStale)
        PurgeInput();
    m_bLineStale = false;
    return false;
}

void CRadarDev::SetError(int *errorWord, int code) {
    if (!errorWord)
        return;
    *errorWord = code;
    if (IPortNotify *wnd = m_hGpsWnd.load())
        wnd->PostDeviceError(uint32_t(code));
}

int CRadarDev::ReadPart(uint8_t *buffer, int n) {
    if (n <= 0)
        return 0;
    if (m_nKind == kLinkCom1 || m_nKind == kLinkCom2) {
        if (m_eHeld == HeldAnswer::Serving) {
            const int k = int(std::min(std::size_t(n), m_HeldAnswer.size() - m_nHeldPos));
            std::memcpy(buffer, m_HeldAnswer.data() + m_nHeldPos, std::size_t(k));
            m_nHeldPos += std::size_t(k);
            if (m_nHeldPos >= m_HeldAnswer.size())
                DropHeldAnswer();
            return k;
        }
        const int r = std::max(0, Read(buffer, n));
        if (m_bHoldReads)
            m_HeldAnswer.insert(m_HeldAnswer.end(), buffer, buffer + r);
        return r;
    }
    const int avail = std::clamp(m_nInLen - int(m_nInPos), 0, n);
    if (avail > 0) {
        std::memcpy(buffer, m_InBuf + m_nInPos, std::size_t(avail));
        m_nInPos += unsigned(avail);
        LogRead(buffer, avail);
    }
    int got = avail;
    // A block read of the buffered serial kind stops at its size: the rest
    // of a longer answer (or of one behind stray bytes) is still on the line.
    if (got < n && m_nKind == kLinkCom3)
        got += ReadLine(buffer + got, n - got, (n - got) + m_nReadTimeout);
    return got;
}

int CRadarDev::ReadAnswer(uint8_t device, uint8_t checkStatus, void *buffer, int capacity, int *outLength,
                          int *errorWord) {
    int dummyLength = 0;
    if (!outLength)
        outLength = &dummyLength;
    *outLength = 0;
    if (capacity < 0 || !buffer)
        capacity = 0;
    auto &rs = ReceiveState();
    const uint8_t cmd = rs.CurrentCommand;
    if (m_bSuspended && cmd != 4)
        return 0;

    switch (m_nKind) {
    case kLinkNotOpen:
        return 0;
    case kLinkLibrary:
        WaitChannelBlock();
        break;
    case kLinkEthernet:
        if (!m_bEthernetOpen)
            break;
        if (cmd == 35) {
            const auto start = std::chrono::steady_clock::now();
            const auto limit = std::chrono::duration<double>((rs.PacingChannelCount + 1) * 0.1);
            bool got = false;
            while (!(got = ReadEthernetBlock(m_nReadTimeout)))
                if (std::chrono::steady_clock::now() - start >= limit)
                    break;
            if (!got)
                return 0;
        } else if (!ReadEthernetBlock(m_nReadTimeout)) {
            if (IsTraceReadCommand(cmd))
                return 0;
            SetError(errorWord, radarerr::kTransport);
            if (!m_bSuspended && !m_bLongWait && cmd != 1)
                SetRadarAddress();
            return 0;
        }
        break;
    case kLinkCom3:
        if (!ReadCom3(capacity + 19, m_nReadTimeout))
            return 0;
        break;
    case kLinkD2xx:
        if (!ReadD2xx(capacity + 19, m_nReadTimeout))
            return 0;
        break;
    default:
        break;
    }

    if (buffer && capacity > 0)
        std::memset(buffer, 0, std::size_t(capacity));

    if (!m_bHoldReads)
        m_OwedRequest.clear();
    const bool held = m_eHeld == HeldAnswer::Serving;
    if (!m_bEmulator && !held)
        WaitAnswerStart();
    // Cleared once the whole answer is read.
    if (DirectLine() && !held)
        m_bLineStale = true;
    RadarTagScanner scan(m_bEmulator ? RadarFrameTag::Request : RadarFrameTag::Answer);
    Log("RM:", nullptr, 0);
    // The radar's side waits for a request's first byte before its search
    // counts: a quiet line would use up the reads, and a request coming late
    // in them would lose its tag and go unanswered.
    if (m_bEmulator && (m_nKind == kLinkCom1 || m_nKind == kLinkCom2) && m_eHeld != HeldAnswer::Serving) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_nReadTimeout);
        uint8_t b = 0;
        bool got = false;
        while (!(got = ReadPart(&b, 1) > 0) && std::chrono::steady_clock::now() < until && !LineError()) {
        }
        if (got)
            scan.Feed(true, b);
        else
            while (!scan.Exhausted())
                scan.Feed(false, 0);
    }
    while (!scan.Exhausted()) {
        uint8_t b = 0;
        if (m_nKind == kLinkCom3 && m_nInPos >= unsigned(m_nInLen)) {
            // The bytes the block read brought are used up: wait on the line
            // once for more, and a quiet line ends the search at once instead
            // of costing a time-out for each read left.
            if (ReadLine(&b, 1, m_nReadTimeout) <= 0)
                break;
            scan.Feed(true, b);
            continue;
        }
        const bool got = ReadPart(&b, 1) > 0;
        scan.Feed(got, b);
    }
    if (!scan.Found()) {
        if (m_nKind == kLinkCom3)
            PurgeSerial();
        static const char kNoHeaderText[] = "No answer header found";
        Log(kNoHeaderText, nullptr, 0);
        SetError(errorWord, scan.SawNonZero() ? radarerr::kNoHeader : radarerr::kNoLink);
        return 0;
    }
    int consumed = 3;

    // Fields after the tag; an answer cut short here is no answer.
    uint8_t dev = 0;
    if (ReadPart(&dev, 1) != 1)
        return 0;
    consumed += 1;
    if (!m_bEmulator && dev != device && dev != radarframe::kControlUnit) {
        Log("Invalid device code", nullptr, 0);
        SetError(errorWord, radarerr::kWrongDevice);
        if (device == radarframe::kControlUnit && dev == radarframe::kRadarUnit)
            m_bControlUnit = false;
        return 0;
    }
    uint8_t f[3];
    if (ReadPart(f, 3) != 3)
        return 0;
    consumed += 3;
    const uint8_t status = f[2];
    m_nLastStatus = status & 0x7F;
    if (!m_bEmulator && checkStatus != 0 && (status & 0xF0) == 0) {
        SetError(errorWord, radarerr::kRefused);
        return 0;
    }
    uint8_t l[2];
    if (ReadPart(l, 2) != 2)
        return 0;
    consumed += 2;
    const int length = l[0] | l[1] << 8;

    const int take = std::min(length, capacity);
    uint32_t sum = uint32_t(l[0]) + l[1] + status;
    if (take > 0) {
        if (ReadPart(static_cast<uint8_t *>(buffer), take) != take)
            return 0; // short answer: the caller would get zeros for data
        consumed += take;
        sum += RadarFrameSumBytes(static_cast<const uint8_t *>(buffer), std::size_t(take));
    }
    if (length > take) {
        std::vector<uint8_t> rest(std::size_t(length - take));
        const int got = ReadPart(rest.data(), int(rest.size()));
        if (got != int(rest.size()))
            return 0;
        consumed += got;
        sum += RadarFrameSumBytes(rest.data(), rest.size());
    }
    uint8_t trailer[radarframe::kAnswerTrailer];
    consumed += ReadPart(trailer, int(sizeof trailer));
    // Answers carry the checksum of requests, the status in the command's
    // place: a lost or changed byte must not pass as data.
    if (uint16_t(sum) != uint16_t(f[0] | f[1] << 8)) {
        Log("Bad checksum", nullptr, 0);
        if (buffer && capacity > 0)
            std::memset(buffer, 0, std::size_t(capacity));
        SetError(errorWord, radarerr::kBadChecksum);
        return 0;
    }

    *outLength = take;
    m_bLineStale = false;
    if (errorWord)
        *errorWord = 0;
    return m_bEmulator ? status : consumed;
}

} // namespace dlv
