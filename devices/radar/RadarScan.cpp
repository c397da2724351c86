// The radar device's life, and the commands that program a scan: device
// parameters, receive parameters, the filter and stop.
#include "OdometraLink.h"
#include "RadarBytes.h"
#include "RadarDev.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include <sched.h>

namespace dlv {

using namespace radarbytes;

CRadarDev::CRadarDev() {
    m_nReadTimeout = 100;
    // The radar's exchanges keep to the second processor while a device
    // exists, where the thread may run there: a thread kept off it (taskset,
    // a cgroup) is not moved onto a processor it was kept from.
    cpu_set_t set;
    // CPU_ISSET on the mask means something only after the kernel has filled it, so the call's
    // result is tested first; a single allowed processor leaves the thread where it is.
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 1 && CPU_ISSET(1, &set)) {
        // The saved affinity is one 64-bit word with bit i for processor i, so a thread allowed on
        // 0, 1 and 3 is kept as binary 1011, or 11.
        for (int i = 0; i < 64 && i < CPU_SETSIZE; ++i)
            if (CPU_ISSET(i, &set))
                m_nSavedAffinity |= uint64_t(1) << i;
        cpu_set_t second;
        CPU_ZERO(&second);
        CPU_SET(1, &second);
        // The flag rises only when the move succeeded, so the destructor restores nothing that was
        // not changed.
        m_bAffinitySaved = ::sched_setaffinity(0, sizeof second, &second) == 0;
    }
}

CRadarDev::~CRadarDev() {
    if (m_bAffinitySaved) {
        // Pid 0 means the calling thread, so the saved mask is given back to the thread that
        // destroys the device.
        cpu_set_t set;
        CPU_ZERO(&set);
        for (int i = 0; i < 64; ++i)
            if (m_nSavedAffinity & (uint64_t(1) << i))
                CPU_SET(i, &set);
        ::sched_setaffinity(0, sizeof set, &set);
    }
    CloseOdometra(m_hOdometra);
}

// Packs the scan switches into the last byte of the device parameters. Flag A counts inverted: it
// adds 8 when clear. The filter bit needs both a designed filter and the switch, so flag A clear
// with the filter on and the rest off gives 8 + 4 = 12.
uint8_t CRadarDev::ScanFlags() const {
    int f = m_bScanFlagA ? 0 : 8;
    if (m_bHasFilter && m_bFilterSwitch)
        f += 4;
    if (m_bDynamicRange)
        f += 2;
    if (m_bScanFlagB)
        f += 1;
    return uint8_t(f);
}

// Sends command 4 only while m_bReady[0] is set, then stores the outcome back into that flag, so
// one failure silences later calls until SetReceiveParams or SendFilter raises it again. It takes
// no port lock of its own: the caller must hold PortLock().
bool CRadarDev::SetDeviceParams(int *errorWord) {
    Log("SDP::", nullptr, 0);
    m_nBlockIndex = 0;
    // The casts keep the low eight bits. Range 1 gives 2 * 1 + 1 = 3 in the fourth byte, or 35
    // with m_b20dB set.
    const uint8_t p[10] = {uint8_t(std::clamp(m_Antenna.Fzgpn, 1, 128)),
                           0,
                           uint8_t(m_nRange),
                           uint8_t(2 * m_nRange + 1 + (m_b20dB ? 32 : 0)),
                           uint8_t(m_nShiftFine * 8),
                           uint8_t(m_nShiftCoarse),
                           100,
                           uint8_t(m_Antenna.PorogDD),
                           uint8_t(m_Antenna.MulDD),
                           ScanFlags()};
    int got = 0;
    if (m_bReady[0])
        for (int attempt = 0; attempt < 3 && got <= 0; ++attempt)
            if (WriteRequest(1, 4, p, sizeof p) > 0)
                got = ReadAnswer(1, 240, nullptr, 0, nullptr, errorWord);
    ClearLastRequest();
    m_bReady[0] = got > 0;
    // The operation's code is added on success as well, so callers must judge by the return value
    // and not by the word.
    if (errorWord)
        *errorWord |= radarop::kDeviceParams;
    return got > 0;
}

// Programs the device parameters and then the receive parameters with command 3, up to six times
// until an answer comes. The lock is recursive and held throughout, so no other thread's exchange
// can fall between the two commands.
bool CRadarDev::SetReceiveParams(int *errorWord) {
    std::lock_guard<std::recursive_mutex> lk(PortLock());
    Log("SRP::", nullptr, 0);
    // SetDeviceParams sends nothing while this flag is down, for example after StopScan, so it is
    // raised before the first attempt.
    if (!m_bReady[0]) {
        m_bReady[0] = true;
        m_bReprogram = true;
    }
    // The sample count is split around the stacking byte: 511 goes out as 255 in the second byte
    // and 1 in the fourth.
    const uint8_t p[4] = {uint8_t(m_nSensorType == 2 ? 1 : 15), uint8_t(m_nSamples & 0xFF),
                          uint8_t(m_nHwStack * 2), uint8_t(m_nSamples / 256)};
    int got = 0;
    for (int attempt = 0; attempt < 6 && got <= 0; ++attempt) {
        SetDeviceParams(nullptr);
        m_bReprogram = false;
        if (WriteRequest(1, 3, p, sizeof p) > 0) {
            // The answer is awaited with a timeout of 100 whatever the device is set to, and the
            // earlier value is put back for the commands that follow.
            const int saved = m_nReadTimeout;
            m_nReadTimeout = 100;
            got = ReadAnswer(1, 0, nullptr, 0, nullptr, errorWord);
            m_nReadTimeout = saved;
        }
    }
    m_bReady[0] = got > 0;
    if (errorWord)
        *errorWord |= radarop::kReceiveParams;
    return got > 0;
}

namespace {

// The band-pass kernel both filter forms share: a Hamming-windowed
// difference of two sinc low-passes; false when the band has no filter.
bool DesignBandPass(const CAntennaRecord &a, int range, int divider, int taps, double *out, bool *hasFilter) {
    // The sample step is MyRaz nanoseconds times the range over 256, and the band edges become
    // cycles per sample. With MyRaz 100 and range 1, an edge of 400 MHz becomes 400e6 * 100e-9 /
    // 256 = 0.15625.
    const double dt = a.MyRaz * 1e-9 * std::max(range, 1) / 256.0;
    double fa = a.Fa * 1e6 * dt, fb = a.Fb * 1e6 * dt;
    if (a.Ant_Kod == 1 || a.Ant_Kod == 15) {
        if (divider == 1) {
            fa /= 2;
            fb /= 2;
        } else if (divider == 2) {
            fa /= 4;
            fb /= 4;
        }
    }
    *hasFilter = fb < 0.5;
    // A band whose upper edge reaches half the sampling rate cannot be represented. A null out
    // asks for this verdict alone.
    if (!*hasFilter || !out)
        return *hasFilter;
    const int half = taps / 2;
    for (int i = 0; i < taps; ++i) {
        const int f = i - half;
        const double g = 2 * M_PI * f;
        // The centre tap takes the limit 2 * (fb - fa), because the general formula would divide
        // by zero there.
        const double h = i == half ? 2 * (fb - fa) : (std::sin(g * fb) - std::sin(g * fa)) / (M_PI * f);
        // The window weighs the centre tap by 1 and falls to about 0.087 at the first tap of an
        // even-length kernel.
        const double w = 0.5434782608695652 + 0.4565217391304348 * std::cos(g / taps);
        out[i] = w * h;
    }
    return true;
}

int ClampTaps(int taps) {
    return taps <= 64 ? 64 : taps > 255 ? 256 : taps;
}

} // namespace

// Designs the floating-point kernel that FilterTrace applies on this side. The tap count is forced
// into 64 to 256, which also keeps it inside k, and is written back only on success; without a
// filter the coefficients are zeroed.
bool CRadarDev::ComputeFilter() {
    double k[256];
    const int n = ClampTaps(m_nFilterTaps);
    if (!DesignBandPass(m_Antenna, m_nRange, m_nFreqDivider, n, k, &m_bHasFilter)) {
        std::fill(std::begin(m_fFilter), std::end(m_fFilter), 0.f);
        return false;
    }
    m_nFilterTaps = n;
    for (int i = 0; i < n; ++i)
        m_fFilter[i] = float(k[i]);
    return true;
}

// Builds the integer form sent to the radar: word 0 is the tap count, the coefficients follow.
// Unlike ComputeFilter it refuses fewer than 64 taps instead of raising them, and a count of 0
// marks an empty payload.
bool CRadarDev::BuildFilterPayload(int taps) {
    double k[256];
    taps = std::min(taps, 256);
    // This first call only refreshes m_bHasFilter, which SendFilter reads even when no payload is
    // built.
    DesignBandPass(m_Antenna, m_nRange, m_nFreqDivider, taps, nullptr, &m_bHasFilter);
    if (taps < 64 || !m_bHasFilter) {
        m_FilterPayload[0] = 0;
        return false;
    }
    DesignBandPass(m_Antenna, m_nRange, m_nFreqDivider, taps, k, &m_bHasFilter);
    m_FilterPayload[0] = int16_t(taps);
    // Coefficients are scaled to 16-bit fixed point: 0.25 becomes 8000.
    for (int i = 0; i < taps; ++i)
        m_FilterPayload[1 + i] = int16_t(k[i] * 32000); // truncated toward zero
    return true;
}

// Convolves the trace with the kernel from ComputeFilter and shifts the result back by half the
// kernel, so that echoes stay at their sample positions.
bool CRadarDev::FilterTrace() {
    if (!m_bHasFilter)
        return false;
    const int taps = ClampTaps(m_nFilterTaps);
    const int n = std::clamp(m_nSamples, 0, kTraceCapacity);
    const int full = std::min(n + taps - 1, 32768);
    // The result needs its own buffer, since m_fTrace is still being read as input until the last
    // sum is done.
    std::vector<float> out(std::size_t(std::max(full, 0)), 0.f);
    for (int i = 0; i < full; ++i) {
        double acc = 0;
        // These bounds keep i - j within 0 to n - 1, so the trace counts as zero beyond its ends.
        const int j0 = std::max(0, i - (n - 1)), j1 = std::min(taps - 1, i);
        for (int j = j0; j <= j1; ++j)
            acc += double(m_fFilter[j]) * m_fTrace[i - j];
        out[std::size_t(i)] = float(acc);
    }
    // With 512 samples and 64 taps the full result has 575 values, and samples 0 to 511 take
    // values 32 to 543 of it.
    for (int i = 0; i < n; ++i)
        m_fTrace[i] = i + taps / 2 < full ? out[std::size_t(i + taps / 2)] : 0.f;
    return true;
}

// Offers the radar a 64-tap filter and sends a longer one if its answer asks for that. Returns the
// range, at least 1, or -1 on failure. Having no filter, or a linked library, counts as success
// without sending anything.
int CRadarDev::SendFilter(int *errorWord) {
    if (m_nBlockIndex != 0)
        return -1;
    std::lock_guard<std::recursive_mutex> lk(PortLock());
    Log("SFA::", nullptr, 0);
    BuildFilterPayload(64);
    bool ok = false;
    if (!m_bHasFilter || IsLibraryLinked()) {
        m_nLastFilterSum = 0;
        if (!m_bHasFilter)
            Log("NoSFA", nullptr, 0);
        ok = true;
    } else {
        uint8_t answer[4];
        int len = 0;
        auto send = [&](int maxPasses, int readsPerPass, bool drain) {
            for (int pass = 0; pass < maxPasses; ++pass) {
                // The length is read from the payload in each pass, because the payload is rebuilt
                // between the two uses of send: 64 taps make 130 bytes.
                const int taps = m_FilterPayload[0];
                ok = false;
                len = 0;
                if (WriteRequest(1, 2, m_FilterPayload, uint16_t(2 + 2 * taps)) > 0) {
                    // Trace answers still on the line are longer than the filter's answer.
                    for (int reads = 0; reads < (drain ? 10001 : readsPerPass); ++reads) {
                        if (ReadAnswer(1, 240, answer, sizeof answer, &len, errorWord) > 0)
                            ok = true;
                        // Before any success the reads stop at readsPerPass. After one, draining
                        // goes on while the answer is longer than the two bytes expected.
                        if (ok ? !(drain && len > 2) : reads + 1 >= readsPerPass)
                            break;
                    }
                }
                if (ok && !(drain && len > 2))
                    break;
                if (m_bSuspended)
                    break;
            }
        };
        send(4, 6, true);
        if (ok && len == 2) {
            // The two-byte answer is the tap count the radar wants: for 128 the payload is rebuilt
            // and sent as 258 bytes. Smaller or equal counts keep the first filter.
            const int asked = Le16(answer);
            if (asked > m_FilterPayload[0] && (!m_bControlUnit || m_bExtendedChecks)) {
                BuildFilterPayload(std::min(asked, 256));
                send(4, 4, false);
            }
        }
    }
    ClearLastRequest();
    m_bReady[0] = ok;
    m_bFilterSent = ok;
    m_nLastGroup = -1;
    if (errorWord)
        *errorWord |= radarop::kFilter;
    return ok ? std::max(m_nRange, 1) : -1;
}

// Ends the scan and returns the device to its unprogrammed state. m_bSuspended stays raised on
// return; in the test catalogue ResumeAfterStopScan or ClearStop lowers it.
bool CRadarDev::StopScan(int *errorWord) {
    // Suspend first: a command running on another thread ends at its next
    // exchange and lets go of the lock, which the stop then takes.
    ReceiveState().AnswerEvent.Set();
    Log("SPO::", nullptr, 0);
    m_bSuspended = true;
    std::lock_guard<std::recursive_mutex> lk(PortLock());
    int got = 0;
    if (IsLibraryLinked()) {
        // The library stops its own data stream; command 4 does not reach a network radar.
        got = LibraryStopStream() ? 1 : 0;
    } else {
        static const uint8_t kStop[10] = {0x12, 0x00, 0x01, 0x00, 0x00, 0x00, 0x64, 0x01, 0x00, 0x00};
        for (int attempt = 0; attempt < 3 && got <= 0; ++attempt) {
            const int w = WriteRequest(1, 4, kStop, sizeof kStop);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            ReceiveState().CurrentCommand = 4;
            if (w > 0)
                got = ReadAnswer(1, 0, nullptr, 0, nullptr, errorWord);
        }
    }
    // With both flags down the next scan has to be programmed afresh, starting from SendFilter or
    // SetReceiveParams.
    m_bReady[0] = false;
    m_bFilterSent = false;
    ClearLastRequest();
    m_nPipelineDepth = std::max(1, m_nBlockLength);
    m_nBlockIndex = 0;
    m_nLastGroup = -1;
    m_bControlUnit = true;
    std::fill(std::begin(m_CalBlock), std::end(m_CalBlock), uint8_t(0));
    m_bFirstAfterStop = true;
    m_bClockSyncTried = false;
    m_bClockSet = false;
    if (errorWord)
        *errorWord |= radarop::kStop;
    return got > 0;
}

} // namespace dlv
