// The FTDI kind of the port: the D2XX calls bound by name from the program
// folder, the open at 5 Mbaud, and the block writes and reads.
#include "SerPort.h"
#include "PortChooser.h"

#include "Ftd2xx.h"
#include "MessageSink.h"
#include "Paths.h"
#include "StrFormat.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include <dlfcn.h>

namespace dlv {

// Holds the library handle and one pointer per bound name. They stay null until LoadD2xx fills
// them, and D2XX_CALL tests for that before each call.
struct CSerPort::D2xxCalls {
    void *lib = nullptr;
#define D2XX_MEMBER(name) name##Fn name = nullptr;
    FTD2XX_ENTRIES(D2XX_MEMBER)
#undef D2XX_MEMBER
};

namespace {

// FT_OK is 0, so a call that could not be made fails every comparison with it.
constexpr uint32_t kStatusMissing = 1;

void NotValid(const char *name) {
    ShowMessage(StrFormat("Error FTD2XX: %s is not valid!", name), ErrorCaption(), MsgIcon::Error);
}

uint32_t NowMs() {
    using namespace std::chrono;
    return uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

} // namespace

// A call through the bound pointer, or its message and status 1.
#define D2XX_CALL(name, ...) (m_pD2xx && m_pD2xx->name ? m_pD2xx->name(__VA_ARGS__) : (NotValid(#name), kStatusMissing))

// CloseD2xx has to run first, because closing the device needs the pointers that are dropped here.
void CSerPort::FreeD2xx() {
    if (m_pD2xx && m_pD2xx->lib)
        ::dlclose(m_pD2xx->lib);
    delete m_pD2xx;
    m_pD2xx = nullptr;
}

// May be called again: a library that is already open is kept and only the names are looked up
// anew. After a missing name the handle stays until FreeD2xx.
bool CSerPort::LoadD2xx() {
    if (!m_pD2xx)
        m_pD2xx = new D2xxCalls;
    if (!m_pD2xx->lib) {
        m_pD2xx->lib = ::dlopen(JoinPath(ProgramDir(), "libFtd2xx.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!m_pD2xx->lib) {
            ShowMessage("Error FTD2XX: Can't Load Ftd2xx.dll", ErrorCaption(), MsgIcon::Error);
            return false;
        }
    }
    // Every name is looked up; the first missing one is said and fails the load.
    const char *missing = nullptr;
#define D2XX_RESOLVE(name)                                                                                         \
    m_pD2xx->name = reinterpret_cast<name##Fn>(::dlsym(m_pD2xx->lib, #name));                                      \
    if (!m_pD2xx->name && !missing)                                                                                \
        missing = #name;
    FTD2XX_ENTRIES(D2XX_RESOLVE)
#undef D2XX_RESOLVE
    if (missing) {
        ShowMessage(StrFormat("Error FTD2XX: Can't Find %s", missing), ErrorCaption(), MsgIcon::Error);
        return false;
    }
    return true;
}

uint32_t CSerPort::PurgeD2xx(uint32_t mask) {
    return D2XX_CALL(FT_Purge, m_hD2xxDevice, mask);
}

uint32_t CSerPort::GetD2xxQueueStatus(uint32_t *count) {
    return D2XX_CALL(FT_GetQueueStatus, m_hD2xxDevice, count);
}

bool CSerPort::OpenD2xx() {
    if (!LoadD2xx())
        return false;
    uint32_t devices = 0;
    if (D2XX_CALL(FT_ListDevices, &devices, nullptr, FT_LIST_NUMBER_ONLY) != FT_OK) {
        ShowMessage("FT_ListDevices failed", ErrorCaption(), MsgIcon::Error);
        return false;
    }
    FT_HANDLE h = nullptr;
    // The device is picked by its description string, so another FTDI device with a different
    // description is not opened.
    const FT_STATUS st = D2XX_CALL(FT_OpenEx, "UM232H-B", FT_OPEN_BY_DESCRIPTION, &h);
    if (st != FT_OK) {
        ShowMessage(st == FT_DEVICE_NOT_FOUND ? "FTDI_Device not found" : "FT_Open failed", ErrorCaption(),
                    MsgIcon::Error);
        return false;
    }
    m_hD2xxDevice = h;
    D2XX_CALL(FT_ResetDevice, h);
    D2XX_CALL(FT_Purge, h, FT_PURGE_RX | FT_PURGE_TX);
    // Reads and writes give up after 300 ms, which is what lets ReadD2xx return with a short count
    // instead of blocking. The next call sets 8 data bits, one stop bit and no parity.
    D2XX_CALL(FT_SetTimeouts, h, 300, 300);
    D2XX_CALL(FT_SetDataCharacteristics, h, 8, 0, 0);
    D2XX_CALL(FT_SetResetPipeRetryCount, h, 100);
    D2XX_CALL(FT_SetLatencyTimer, h, 2);
    D2XX_CALL(FT_SetUSBParameters, h, 2048, 1024);
    // Of the setup calls only this one can fail the open, and only with this status; the device is
    // then closed again so that no handle is left behind.
    if (D2XX_CALL(FT_SetBaudRate, h, 5000000) == FT_INVALID_BAUD_RATE) {
        ShowMessage("FTD2XX: Invalid baud rate fault", ErrorCaption(), MsgIcon::Error);
        D2XX_CALL(FT_Close, h);
        m_hD2xxDevice = nullptr;
        return false;
    }
    m_bD2xxOpen = true;
    m_hPort = -1;
    return true;
}

// The handle is cleared, so a second close does nothing to the device. The library stays loaded
// for the next open.
void CSerPort::CloseD2xx() {
    if (m_hD2xxDevice)
        D2XX_CALL(FT_Close, m_hD2xxDevice);
    m_hD2xxDevice = nullptr;
    m_bD2xxOpen = false;
}

// The out-buffer is wiped whether or not the write succeeds, so a caller that wants to repeat a
// request must fill it again. A partial write counts as success.
bool CSerPort::WriteD2xx(int n) {
    if (!m_bD2xxOpen)
        return false;
    n = std::clamp(n, 0, kBufferSize);
    uint32_t written = 0;
    D2XX_CALL(FT_Write, m_hD2xxDevice, m_OutBuf, uint32_t(n), &written);
    LogCount("DW>", int(written));
    m_dwLastSend = NowMs();
    std::memset(m_OutBuf, 0, sizeof m_OutBuf);
    m_nOutLen = 0;
    return written > 0;
}

// The second parameter is unused; the wait is bounded by the timeouts set in OpenD2xx.
bool CSerPort::ReadD2xx(int n, int) {
    std::memset(m_InBuf, 0, sizeof m_InBuf);
    m_nInPos = 0;
    m_nInLen = 0;
    if (!m_bD2xxOpen)
        return false;
    n = std::clamp(n, 0, kBufferSize);
    const uint8_t cmd = ReceiveState().CurrentCommand;
    // Commands 6 to 10 read an even number of bytes: 7 becomes 8, unless that would pass the end
    // of the buffer.
    if (cmd >= 6 && cmd <= 10 && (n & 1))
        n = std::min(n + 1, kBufferSize);
    // This command reads 6 bytes fewer than asked, so 100 becomes 94 and anything below 6 becomes
    // 0.
    if (cmd == 43)
        n = std::max(n - 6, 0);
    uint32_t got = 0;
    D2XX_CALL(FT_Read, m_hD2xxDevice, m_InBuf, uint32_t(n), &got);
    // Keeps the length within what was asked for, whatever count the library reports.
    got = std::min<uint32_t>(got, uint32_t(n));
    m_nInLen = int(got);
    LogCount("DR>", int(got));
    // What is left after the answer is stale; a short answer that begins
    // with the preamble is an answer, and its rest is still coming.
    if (cmd != 6 && got > 0 && !(got < uint32_t(n) && m_InBuf[0] == 0x20)) {
        // With 100 bytes asked for, 60 that start with 0x20 leave the queue alone, while a full
        // 100 lead here and clear what is still queued.
        uint32_t left = 0;
        if (GetD2xxQueueStatus(&left) == FT_OK && left > 0)
            PurgeD2xx(FT_PURGE_RX);
    }
    return got > 0;
}

} // namespace dlv
