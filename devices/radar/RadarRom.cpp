// Writing and verifying the code memory and the parameter block of an
// antenna unit (device 1) or of the control unit (device 3).
#include "FileTime.h"
#include "MessageSink.h"
#include "RadarBytes.h"
#include "RadarDev.h"
#include "StrFormat.h"
#include "StringTable.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <ctime>
#include <thread>

namespace dlv {

using namespace radarbytes;

namespace {

constexpr unsigned kIdsInvalidKind = 51669, kIdsNoStart = 51476, kIdsBlockFailed = 51477;
constexpr unsigned kIdsParamsFailed = 32970, kIdsVerifyTitle = 51828, kIdsReadFailed = 51825;
constexpr unsigned kIdsCompareFailed = 51826, kIdsImageTooLarge = 65900;
constexpr int kParamBytes = 130;

// One value for the whole process, read anew at the start of each wait.
std::atomic<int> g_romAnswerWaitMs{3000};

using ClockRadarRom = std::chrono::steady_clock;

// The progress window of one writing step: opened here, closed before any
// message and at the latest when the step ends.
class RomWindow {
public:
    // A null progress pointer is allowed and turns the whole object into a no-op.
    RomWindow(IRomProgress *p, const std::string &title, int hi) : m_p(p) {
        if (m_p)
            m_p->Open(title, hi);
        m_hi = hi;
    }
    ~RomWindow() { Close(); }
    void Pos(int pos) {
        if (m_p)
            m_p->SetPos(pos);
    }
    void End() { Pos(m_hi); }
    // Forgetting the pointer makes a second Close harmless, so the destructor can follow an
    // explicit one, and later Pos calls do nothing.
    void Close() {
        if (m_p)
            m_p->Close();
        m_p = nullptr;
    }

private:
    IRomProgress *m_p;
    int m_hi = 0;
};

bool ValidKind(int kind) { return kind == 0 || kind == 1; }

// The PC's time as local time in FILETIME ticks, as the unit keeps it.
FileTime LocalNow() {
    // The offset in seconds becomes ticks of 100 ns: two hours east of UTC add 7200 * 10000000 =
    // 72000000000.
    const FileTime now = FileTimeNow();
    const std::time_t t = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&t, &local);
    return now + int64_t(local.tm_gmtoff) * 10000000;
}

void SleepRadarRom(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

} // namespace

// Negative waits become 0, with which PollRomAnswer still reads once.
void CRadarDev::SetRomAnswerWait(int ms) { g_romAnswerWaitMs = std::max(ms, 0); }

// Reads first and looks at the deadline afterwards, so there is at least one read, and the wait
// can run over by the length of one. Suspension ends it after the current read.
bool CRadarDev::PollRomAnswer(uint8_t device, int *errorWord) {
    const auto end = ClockRadarRom::now() + std::chrono::milliseconds(g_romAnswerWaitMs.load());
    for (;;) {
        if (ReadAnswer(device, 0, nullptr, 0, nullptr, errorWord) > 0)
            return true;
        if (m_bSuspended || ClockRadarRom::now() >= end)
            return false;
        SleepRadarRom(1);
    }
}

// Fills all 130 bytes of out, which must be that large. Both devices share bytes 7 to 32; only
// device 1 gets the antenna's own fields, and whatever is not set stays zero.
void CRadarDev::BuildRomParams(uint8_t device, int kind, const int *values, int64_t localNow, uint8_t *out) const {
    std::memset(out, 0, kParamBytes);
    const CAntennaRecord &a = m_Antenna;
    const auto low = [](int32_t v) { return uint8_t(v); };
    if (device == 1) {
        out[0] = low(a.Ant_Kod);
        out[1] = low(a.Fzgpn);
        out[2] = low(a.nAdcBits);
        Put32(out + 3, uint32_t(a.nAntSerial));
    } else {
        out[1] = 1;
        out[2] = 2;
    }
    Put32(out + 7, uint32_t(a.nUnitKind));
    Put32(out + 11, uint32_t(a.nSerial));
    Put32(out + 15, uint32_t(values ? values[0] : 0));
    Put32(out + 19, uint32_t(values ? values[1] : 0));
    // The 64-bit time is stored low half first, at 23 and 27, just as the image time in values is
    // at 15 and 19.
    Put32(out + 23, uint32_t(uint64_t(localNow)));
    Put32(out + 27, uint32_t(uint64_t(localNow) >> 32));
    out[31] = uint8_t(kind);
    out[32] = 0xA5;
    if (device != 1)
        return;
    out[33] = low(a.DinDiap);
    Put32(out + 34, uint32_t(a.BitRateADSP));
    out[38] = low(a.InvPhase);
    std::memcpy(out + 39, "ZGPN", 4);
    out[43] = low(a.MyRaz);
    out[44] = low(a.AddTPZ0);
    out[45] = low(a.AddPTZ1);
    out[46] = low(a.MultiPoint);
    out[48] = low(a.nModule);
    Put16(out + 54, unsigned(a.nTraceLength) & 0xFFFF);
    out[58] = low(a.nHwDelay);
    // The calibration block starts at byte 59, so it may grow to 130 - 59 = 71 bytes at most
    // before it leaves the parameter block.
    std::memcpy(out + 59, m_CalBlock, sizeof m_CalBlock);
}

bool CRadarDev::WriteRomBlocks(int kind, const int *values, int size, const uint8_t *data, int *errorWord) {
    return WriteRomBlocksOf(1, kind, values, size, data, errorWord);
}

bool CRadarDev::WriteUnitRomBlocks(int kind, const int *values, int size, const uint8_t *data, int *errorWord) {
    return WriteRomBlocksOf(3, kind, values, size, data, errorWord);
}

bool CRadarDev::WriteRomParams(int kind, const int *values, int *errorWord) {
    return WriteRomParamsOf(1, kind, values, errorWord);
}

bool CRadarDev::WriteUnitRomParams(int kind, const int *values, int *errorWord) {
    return WriteRomParamsOf(3, kind, values, errorWord);
}

bool CRadarDev::WriteAntennaRom(int kind, int64_t imageTime, int size, const uint8_t *data, int *errorWord) {
    // The low half must come first, since BuildRomParams stores values[0] ahead of values[1].
    const FileTimeHalves h = Split(imageTime);
    const int values[2] = {int(h.dwLowDateTime), int(h.dwHighDateTime)};
    return WriteRomBlocks(kind, values, size, data, errorWord);
}

bool CRadarDev::WriteAntennaParams(int kind, int64_t imageTime, int *errorWord) {
    const FileTimeHalves h = Split(imageTime);
    const int values[2] = {int(h.dwLowDateTime), int(h.dwHighDateTime)};
    return WriteRomParams(kind, values, errorWord);
}

// Tells the unit to start, sends the image block by block, each one acknowledged, and finishes
// with the parameter block. A size of 0 is allowed and sends no code blocks. Failure part way does
// not undo the blocks already acknowledged.
bool CRadarDev::WriteRomBlocksOf(uint8_t device, int kind, const int *values, int size, const uint8_t *data,
                                 int *errorWord) {
    Log("RRB::", nullptr, 0);
    // The bit names the operation and is set on success as well, so only the return value tells
    // the outcome.
    const auto done = [&](bool ok) {
        if (errorWord)
            *errorWord |= radarop::kMemoryBlock;
        return ok;
    };
    // Refused before the unit is told to start: a larger file would wrap the
    // 16-bit offset and overwrite the start of the memory, and a unit told to
    // start waits for blocks of a kind it can take.
    if (size < 0 || size > kRomMaxImage || (size > 0 && !data)) {
        ShowMessage(StrFormat(LoadString(kIdsImageTooLarge).c_str(), size, kRomMaxImage), {}, MsgIcon::Error);
        return done(false);
    }
    if (!ValidKind(kind)) {
        ShowMessage(StrFormat(LoadString(kIdsInvalidKind).c_str(), kind), {}, MsgIcon::Error);
        return done(false);
    }
    RomWindow window(m_pRomProgress, {}, size / kRomBlock + 4);
    const uint8_t start[3] = {0x80, 0, 0};
    bool started = false;
    {
        std::lock_guard<std::recursive_mutex> lk(PortLock());
        // Device 1 gets the start request once and has three reads to answer it. Other devices get
        // it again on each of three attempts, with a longer timeout that is put back to 100
        // afterwards.
        if (device == 1) {
            if (WriteRequest(1, 21, start, sizeof start) > 0)
                for (int read = 0; read < 3 && !started && !m_bSuspended; ++read)
                    started = ReadAnswer(1, 240, nullptr, 0, nullptr, errorWord) > 0;
        } else {
            m_nReadTimeout = 1500;
            for (int attempt = 0; attempt < 3 && !started && !m_bSuspended; ++attempt)
                if (WriteRequest(device, 21, start, sizeof start) > 0)
                    started = ReadAnswer(device, 240, nullptr, 0, nullptr, errorWord) > 0;
            m_nReadTimeout = 100;
        }
        ClearLastRequest();
    }
    if (!started) {
        window.Close();
        ShowMessage(LoadString(kIdsNoStart), {}, MsgIcon::Error);
        return done(false);
    }
    window.Pos(1);
    // The kind selects the write command, so ValidKind must have passed before: anything but 0
    // would be sent as kind 1.
    const uint8_t command = kind == 0 ? 24 : 22;
    for (int offset = 0; offset < size; offset += kRomBlock) {
        // The zeroed buffer pads a short last block. The offset follows the data, low byte first:
        // 0x0120 goes out as 20 01.
        uint8_t block[kRomBlock + 2] = {};
        std::memcpy(block, data + offset, std::size_t(std::min(kRomBlock, size - offset)));
        Put16(block + kRomBlock, unsigned(offset) & 0xFFFF);
        bool ok = false;
        {
            // Taken anew for each block, so that other users of the port get a turn during a long
            // image.
            std::lock_guard<std::recursive_mutex> lk(PortLock());
            m_nReadTimeout = 1500;
            // A failed write and a missing answer each cost one attempt. A repeat carries the same
            // offset and so goes to the same place.
            for (int attempt = 0; attempt < 3 && !ok && !m_bSuspended; ++attempt)
                if (WriteRequest(device, command, block, sizeof block) > 0)
                    ok = PollRomAnswer(device, errorWord);
            m_nReadTimeout = 100;
        }
        if (!ok) {
            window.Close();
            ShowMessage(StrFormat(LoadString(kIdsBlockFailed).c_str(), offset / kRomBlock), {}, MsgIcon::Error);
            return done(false);
        }
        window.Pos(offset / kRomBlock + 2);
    }
    window.End();
    // Must be closed before the parameter step, which opens a window of its own on the same
    // progress object. That step gets no errorWord, so its bit does not reach the caller here,
    // while its result decides this one.
    window.Close();
    // A unit that took the code but not its block is not written: the block
    // says which code it holds and when it came.
    return done(WriteRomParamsOf(device, kind, values, nullptr));
}

// Builds the block once and sends it until the unit answers, up to 6 times for device 1 and 3
// times for others. The creation and write times in m_Antenna change only after that answer.
bool CRadarDev::WriteRomParamsOf(uint8_t device, int kind, const int *values, int *errorWord) {
    Log("RRP::", nullptr, 0);
    int localError = 0;
    // The failure message prints the error word, so a local one stands in when the caller passes
    // none.
    int *err = errorWord ? errorWord : &localError;
    const auto done = [&](bool ok) {
        *err |= radarop::kMemoryParams;
        return ok;
    };
    RomWindow window(m_pRomProgress, {}, 3);
    if (!ValidKind(kind)) {
        window.Close();
        ShowMessage(StrFormat(LoadString(kIdsInvalidKind).c_str(), kind), {}, MsgIcon::Error);
        return done(false);
    }
    m_Antenna.nMemoryKind = kind;
    // Taken once, so the time sent to the unit and the write time kept in m_Antenna are the same,
    // even after several attempts.
    const FileTime now = LocalNow();
    uint8_t block[kParamBytes];
    BuildRomParams(device, kind, values, now, block);
    const uint8_t command = kind == 0 ? 34 : 32;
    bool ok = false;
    {
        std::lock_guard<std::recursive_mutex> lk(PortLock());
        m_nReadTimeout = 1500;
        const int attempts = device == 1 ? 6 : 3;
        for (int attempt = 0; attempt < attempts && !ok && !m_bSuspended; ++attempt) {
            if (WriteRequest(device, command, block, sizeof block) <= 0)
                continue;
            window.Pos(2);
            ok = PollRomAnswer(device, err);
        }
        m_nReadTimeout = device == 1 ? 100 : 50;
        ClearLastRequest();
    }
    if (!ok) {
        window.Close();
        if (device == 1)
            ShowMessage(StrFormat(LoadString(kIdsParamsFailed).c_str(), *err), {}, MsgIcon::Error);
        else
            ShowMessage(StrFormat(LoadString(kIdsBlockFailed).c_str(), 0), {}, MsgIcon::Error);
        return done(false);
    }
    // Without values the creation time becomes 0, matching the zeros that BuildRomParams sent.
    m_Antenna.nCreateTimeLow = values ? values[0] : 0;
    m_Antenna.nCreateTimeHigh = values ? values[1] : 0;
    const FileTimeHalves h = Split(now);
    m_Antenna.dwWriteTimeLow = h.dwLowDateTime;
    m_Antenna.dwWriteTimeHigh = h.dwHighDateTime;
    window.Pos(3);
    return done(true);
}

// Reads the memory back block by block and stops at the first difference or unreadable block.
// Empty or missing data fails without a message, so a verification of nothing does not pass.
bool CRadarDev::VerifyRomBlocks(uint8_t device, int size, const uint8_t *data, int *errorWord) {
    Log("VRB::", nullptr, 0);
    const auto done = [&](bool ok) {
        if (errorWord)
            *errorWord |= radarop::kMemoryVerify;
        return ok;
    };
    if (size <= 0 || !data)
        return done(false);
    if (size > kRomMaxImage) {
        ShowMessage(StrFormat(LoadString(kIdsImageTooLarge).c_str(), size, kRomMaxImage), {}, MsgIcon::Error);
        return done(false);
    }
    RomWindow window(m_pRomProgress, LoadString(kIdsVerifyTitle), size / kRomBlock + 2);
    for (int offset = 0; offset < size; offset += kRomBlock) {
        const int blockNo = offset / kRomBlock;
        // The offset travels low byte first in two bytes, which is why the size limit is checked
        // above.
        const uint8_t request[3] = {0x80, uint8_t(offset), uint8_t(offset >> 8)};
        // The unit returns a 16-bit word for each byte of the image, so an answer is twice as long
        // as the block.
        uint8_t words[2 * kRomBlock] = {};
        int got = 0, len = 0;
        {
            std::lock_guard<std::recursive_mutex> lk(PortLock());
            for (int attempt = 0; attempt < 3 && got <= 0 && !m_bSuspended; ++attempt) {
                if (WriteRequest(device, 23, request, sizeof request) <= 0)
                    continue;
                SleepRadarRom(2);
                got = ReadAnswer(device, 240, words, sizeof words, &len, errorWord);
            }
            ClearLastRequest();
        }
        // A short answer counts as a failed read; otherwise the zeros left in words would be
        // compared as if they were memory.
        if (got <= 0 || len < int(sizeof words)) {
            window.Close();
            ShowMessage(StrFormat(LoadString(kIdsReadFailed).c_str(), blockNo), {}, MsgIcon::Error);
            return done(false);
        }
        // Padded with zeros as in WriteRomBlocksOf, so the end of the last block is compared with
        // what was written there.
        uint8_t file[kRomBlock] = {};
        std::memcpy(file, data + offset, std::size_t(std::min(kRomBlock, size - offset)));
        for (int i = 0; i < kRomBlock; ++i) {
            // The whole word must equal the byte: 0x0141 against 0x41 is a difference although the
            // low bytes agree.
            if (Le16(words + 2 * i) == file[i])
                continue;
            std::string text = StrFormat(LoadString(kIdsCompareFailed).c_str(), blockNo, i, offset + i);
            // Lists the whole block in rows of eight, the file on the left and the memory on the
            // right. Each row reads up to k + 7, so kRomBlock must stay a multiple of 8.
            for (int k = 0; k < kRomBlock; k += 8) {
                const auto w = [&](int j) { return unsigned(Le16(words + 2 * (k + j))); };
                text += StrFormat("%02X,%02X,%02X,%02X,%02X,%02X,%02X,%02X - %02X,%02X,%02X,%02X,%02X,%02X,%02X,%02X\r\n",
                                  file[k], file[k + 1], file[k + 2], file[k + 3], file[k + 4], file[k + 5],
                                  file[k + 6], file[k + 7], w(0), w(1), w(2), w(3), w(4), w(5), w(6), w(7));
            }
            window.Close();
            ShowMessage(text, {}, MsgIcon::Error);
            return done(false);
        }
        window.Pos(blockNo + 1);
    }
    window.End();
    return done(true);
}

} // namespace dlv
