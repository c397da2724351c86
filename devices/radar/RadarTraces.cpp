// Single-trace reception: commands 5, 9 and 6, 10 (15) and 43, and the
// position that every trace carries.
#include "OdometraLink.h"
#include "RadarBytes.h"
#include "RadarDev.h"

#include <algorithm>
#include <cstdlib>
#include <chrono>
#include <thread>

namespace dlv {

using namespace radarbytes;

namespace {

// Turns the sensor type into the mode byte of a trace request. Type 8 is the one case where the
// command matters: 18 in the command 10 request, 15 in the command 9 and 6 request. Types not
// listed, such as 0, 1, 3 and 4, also give 15.
uint8_t ModeByte(int sensorType, bool command10) {
    switch (sensorType) {
    case 2: return 1;
    case 5: return 2;
    case 6: return 4;
    case 7: return 3;
    case 8: return command10 ? 18 : 15;
    case 10: return 14;
    case 11: return 11;
    case 12: return 12;
    default: return 15;
    }
}

// Read time-out in ms for a stack count. The division is whole: up to 31 gives 100, 32 gives 200,
// 40 still gives 200 (40 / 16 = 2).
int StackTimeout(int hwStack) {
    return hwStack > 16 ? (hwStack / 16) * 100 : 100;
}

} // namespace

int CRadarDev::GetOdometraCount() {
    if (!m_bOdometraTried) {
        // Set before the open, so an open that fails is not tried again; the count then stays 0.
        m_bOdometraTried = true;
        m_hOdometra = OpenOdometra(&m_pfnGetSensorCount);
    }
    int count = 0;
    if (m_pfnGetSensorCount)
        m_pfnGetSensorCount(&count);
    return count;
}

// Takes the raw counter out of position and start alike, so the distance survives a counter that
// restarts at zero. Position 500, start 200, raw 500 become 0, -300 and 0, and the distance is
// still 300. The raw counter must be cleared last, as both subtractions use it.
void CRadarDev::ResetPositionBase() {
    m_nPosition -= m_nRawCounter;
    m_nStartPosition -= m_nRawCounter;
    m_nRawCounter = 0;
}

// Bit 1 of the flags hides bit 3: with bit 1 set and a sensor type other than 2, 4 or 12, nothing
// is reset even if bit 3 is set. Call it before UpdatePosition, which compares the new counter
// with the raw one cleared here.
void CRadarDev::ResetBaseByStatus() {
    if (m_nTraceFlags & 2) {
        if (m_nSensorType == 2 || m_nSensorType == 4 || m_nSensorType == 12)
            ResetPositionBase();
    } else if (m_nTraceFlags & 8) {
        ResetPositionBase();
    }
}

// Extends the 16-bit counter c to a 32-bit position by counting wraps. A fall of more than
// threshold is a wrap upwards, a rise of more than threshold a wrap downwards. Raw 65530 followed
// by 5 falls by 65525, so the wrap count goes to 1 and the position from 65530 to 65541, 11 steps
// on.
void CRadarDev::UpdatePosition(int c, int threshold, bool strictDirection) {
    const int r = m_nRawCounter;
    if (r - c > threshold)
        ++m_nCounterWraps;
    else if (c - r > threshold)
        --m_nCounterWraps;
    const int32_t p = m_nPosition;
    const int32_t q = m_nCounterWraps * 65536 + c;
    // Standing still counts as moving forwards in the loose mode (forwards as m_bReverse defines
    // it); the strict mode keeps the last direction.
    if (!strictDirection)
        m_bForward = q < p ? m_bReverse : !m_bReverse;
    else if (q < p)
        m_bForward = m_bReverse;
    else if (p < q)
        m_bForward = !m_bReverse;
    m_nLastCounter = c;
    m_nRawCounter = c;
    m_nPosition = q;
    m_nDistance = m_nPosition - m_nStartPosition;
}

void CRadarDev::StoreTraceSamples(const uint8_t *le16, int count, int at) {
    // The clamp needs at to be no greater than kTraceCapacity, otherwise its bounds would cross.
    count = std::clamp(count, 0, kTraceCapacity - at);
    for (int i = 0; i < count; ++i)
        m_fTrace[at + i] = float(S16(le16 + 2 * i));
}

// Splits bits 4 to 15 of the flags: flags 0x0A50 give status 1 (bits 4 and 5), value 41 (bits 6 to
// 15) and 165 in the first trace slot. As that slot is overwritten, call this after the samples
// are stored and the flags are set. With status 0 the slot and the last value stay as they were.
void CRadarDev::TakeCode24Fields() {
    if (m_Antenna.Ant_Kod != 24)
        return;
    m_nStatusBits2 = int(m_nTraceFlags >> 4) & 3;
    if (m_nStatusBits2) {
        m_nStatusBits10 = int(m_nTraceFlags >> 6) & 0x3FF;
        m_fTrace[0] = float((m_nTraceFlags >> 4) & 0xFFF);
    }
}

// Reads the answer to a trace request, stepping over one GPS fix. The callers hold the port lock,
// so the second read belongs to the same request. The fix is posted before that read because both
// use the same buffer; a fix of a length other than 13 or 22 is dropped.
int CRadarDev::ReadTraceAnswer(uint8_t command, uint8_t *buffer, int capacity, int *length, int *errorWord,
                               const char *clockText) {
    auto &rs = ReceiveState();
    int r = ReadAnswer(1, 240, buffer, capacity, length, errorWord);
    if (m_nLastStatus == radarframe::kStatusGpsFix || rs.CurrentCommand == radarframe::kStatusGpsFix) {
        // A fix came in place of the trace; the trace follows it.
        if (*length == 13 || *length == 22)
            PostGpsFix(MakeGpsFix(buffer, *length, clockText), kGpsFromTrace);
        // The fix may have left its own status as the current command; the second read has to run
        // under the trace command again.
        rs.CurrentCommand = command;
        r = ReadAnswer(1, 240, buffer, capacity, length, errorWord);
    }
    return r;
}

// Asks for one trace and waits for it, with no request left running for the next call. The answer
// holds the position word at byte 2, the samples from byte 4 and, if it is longer than 2n + 4, the
// flags behind them. For 512 samples it is whole at 1028 bytes.
bool CRadarDev::ReceiveTraceK5(int *errorWord) {
    ClearLastRequest();
    const int n = m_nSamples;
    int len = 0;
    if (n > 0 && n <= kTraceCapacity) {
        std::lock_guard<std::recursive_mutex> lk(PortLock());
        Log("RTc::", nullptr, 0);
        m_Rx.assign(std::size_t(2 * n + 8), 0);
        const uint8_t channel = Bcd(m_nChannel);
        // A trace is whole with its position word and every sample.
        if (m_bReady[0])
            for (int attempt = 0; attempt < 4 && len < 2 * n + 4 && !m_bSuspended; ++attempt)
                if (WriteRequest(1, 5, &channel, 1) > 0)
                    ReadAnswer(1, 0, m_Rx.data(), int(m_Rx.size()), &len, errorWord);
    }
    ReceiveState().PacingChannelCount = uint32_t(m_nHwStack);
    // The operation bits are set on success too; the return value tells whether the trace came.
    if (errorWord)
        *errorWord |= radarop::kTrace;
    if (n <= 0 || n > kTraceCapacity || len < 2 * n + 4)
        return false;
    const uint8_t *d = m_Rx.data();
    m_nTraceFlags = len > 2 * n + 4 ? Le32(d + 4 + 2 * n) : 0;
    ResetBaseByStatus();
    UpdatePosition(Le16(d + 2), 32000, false);
    StoreTraceSamples(d + 4, n, 0);
    // The slot behind the last sample carries the channel number, so m_fTrace needs one element
    // more than kTraceCapacity. The other receive methods here do the same.
    m_fTrace[n] = float(m_nChannel);
    return true;
}

// Receives a trace by command 9 or 6, or hands over to another method when the antenna's
// capabilities ask for it. Up to 512 samples come in one answer, and with command 9 the next
// request goes out before this trace is used. Longer command 9 traces are fetched in blocks.
bool CRadarDev::ReceiveTracesK9(uint8_t command, int *errorWord, IBorehole *borehole) {
    auto &rs = ReceiveState();
    if (m_Antenna.wCapabilities & 2)
        return ReceiveTracesRT16(1, 1, 1, errorWord);
    // The low byte of the result is the success mark, the next one n / 64: 132 samples return
    // 0x201 when received and 0x200 when not, so testing the whole value would take a failure for
    // a trace.
    if (m_nSamples == 132 && (m_Antenna.wCapabilities & 0x40))
        return (ReceiveMetalDetectorK43(errorWord) & 0xFF) != 0;
    rs.PacingChannelCount = uint32_t(m_nHwStack);
    Log("RT2::", nullptr, 0);
    m_nRange = std::clamp(m_nRange, 1, 15);
    const int n0 = m_nSamples;
    if (n0 <= 0 || n0 > kTraceCapacity) {
        if (errorWord)
            *errorWord |= radarop::kTrace;
        return false;
    }
    // A 100-ns antenna oversamples the longer ranges: g samples for each one kept.
    int g = 1;
    const int r = m_nRange;
    if (m_Antenna.Ant_Kod == 15 && (r == 3 || (r >= 5 && r <= 7) || r >= 9)) {
        // Range 5 with 256 samples becomes range 1 with 1280. m_nRange is restored further down by
        // multiplying by g, so no return may be added in between.
        g = r;
        m_nRange = 1;
    }
    const int n = n0 * g;
    const bool code24 = m_Antenna.Ant_Kod == 24;
    uint8_t *q = m_Request9;
    q[0] = uint8_t(std::clamp(m_Antenna.Fzgpn, 1, 128));
    q[1] = 0;
    q[2] = uint8_t(m_nRange);
    // The range limit of 15 keeps 2 * range + 1 at 31 or less, which leaves bit 5 free for the 20
    // dB flag.
    q[3] = uint8_t(2 * m_nRange + 1 + (m_b20dB ? 32 : 0));
    q[4] = uint8_t(m_nShiftFine * 8);
    q[5] = uint8_t(m_nShiftCoarse);
    q[6] = code24 ? 32 : 100;
    q[7] = code24 ? 3 : uint8_t(m_Antenna.PorogDD);
    q[8] = uint8_t(m_Antenna.MulDD);
    q[9] = uint8_t(ScanFlags() + (code24 ? 32 : 0) + (code24 && m_bScanFlagA ? 0x80 : 0));
    q[10] = ModeByte(m_nSensorType, false);
    q[11] = uint8_t(n0 & 0xFF);
    int stack = 2 * m_nHwStack;
    // With the borehole rotating and its window active the doubled stack is held to 4: a hardware
    // stack of 8 gives 16, sent as 4, while a stack of 1 still sends 2.
    if (borehole && borehole->RotationOn() && borehole->ActiveWindow())
        stack = stack <= 2 || stack == 4 ? stack : 4;
    q[12] = uint8_t(stack);
    q[13] = uint8_t(n0 / 256);
    q[14] = uint8_t(m_nPipelineDepth);
    q[15] = Bcd(m_nChannel);
    // Command 6 ends before the pipeline depth and the channel, bytes 14 and 15.
    const uint16_t qlen = command == 6 ? 14 : 16;
    // Decided by the flags of the previous trace, before this answer is read: a trace that first
    // raises bit 2 is placed without the borehole counters, and the next one has room for them.
    const bool askBorehole = borehole && (m_nTraceFlags & 4);
    const int extra = askBorehole ? 6 : 0;
    const int saved = m_nReadTimeout;
    int timeout = StackTimeout(m_nHwStack) * (command == 6 ? 2 : 1);

    int len = 0;
    int need = 0;
    bool whole = false;
    const uint8_t *d = nullptr;
    if (n <= 512) {
        need = 2 * n + 4;
        m_Rx.assign(std::size_t(2 * n + 8 + extra), 0);
        bool filterLost = false;
        int shortAnswer = 0;
        for (int pass = 0; pass < 3 && len < need; ++pass) {
            // Taken anew for each pass, so another thread can get at the port between two reads.
            std::lock_guard<std::recursive_mutex> lk(PortLock());
            if (m_bSuspended)
                break;
            if (command == 9) {
                // Counts down the answers still expected: with a depth of 2, two passes read
                // without asking and the third looks at the request again.
                if (m_nBlockIndex < 1) {
                    // The library streams by itself: it is not asked again.
                    if (rs.CurrentCommand != 9 || (pass > 0 && !IsLibraryLinked()))
                        WriteRequest(1, 9, q, qlen);
                    rs.CurrentCommand = 9;
                    m_nBlockIndex = m_nPipelineDepth;
                    rs.CurrentChannel = m_nPipelineDepth;
                }
            } else if (command == 6 && std::memcmp(q, m_LastTraceRequest, qlen) != 0) {
                WriteRequest(1, 6, q, qlen);
            }
            // The member is borrowed for this one read and put back straight after it, so other
            // requests keep their own time-out.
            m_nReadTimeout = timeout;
            --m_nBlockIndex;
            const int got = ReadTraceAnswer(command, m_Rx.data(), int(m_Rx.size()), &len, errorWord,
                                            "Synchronizing K9 error: ");
            m_nReadTimeout = saved;
            // A well-formed answer with fewer samples: a radar set to another count.
            shortAnswer = got > 0 && len > 4 && len < need ? len : 0;
            if (command == 6)
                std::memcpy(m_LastTraceRequest, q, qlen);
            // The first word of an answer is compared with the low 16 bits of the last filter sum;
            // zero is not judged. Clearing len discards the trace, so command 9 goes on to another
            // pass while command 6 stops here.
            const uint16_t sum = Le16(m_Rx.data());
            if (len >= need && (m_nAntennaFlags & 1) && m_bHasFilter && m_bFilterSwitch && sum != 0 &&
                sum != (m_nLastFilterSum & 0xFFFF)) {
                // The radar lost its filter: the owner must send it again.
                m_bFilterSent = false;
                len = 0;
                filterLost = true;
                if (command == 6)
                    break;
            }
        }
        std::lock_guard<std::recursive_mutex> lk(PortLock());
        whole = len >= need;
        // A whole trace, or no usable answer, leaves 0. If 512 samples were wanted and 516 bytes
        // came, it is (516 - 4) / 2 = 256.
        m_nServedSamples = whole || !shortAnswer ? 0 : (shortAnswer - 4) / 2;
        if (whole)
            StoreTraceSamples(m_Rx.data() + 4, n, 0);
        if (command == 9 && !m_bSuspended) {
            if (whole || filterLost) {
                WriteRequest(1, 9, q, qlen); // the next trace is on its way while this one is used
            } else {
                rs.CurrentCommand = 0; // the pipeline broke: the next call asks afresh
                m_nBlockIndex = 0;
            }
        }
        // Commands other than 9 have no branch for more than 512 samples: whole stays false, and
        // the call ends as a failed trace before d is used.
        d = m_Rx.data();
    } else if (command == 9) {
        q[9] &= uint8_t(~4); // the PC filters long traces
        // For example 1024 samples at coarse shift 11 give 1024 + 2816 = 3840, and the fine shift
        // is sent as 0.
        if (n + 256 * m_nShiftCoarse > 3839)
            q[4] = 0;
        // Held across all blocks, so no other request comes between the parts of one trace.
        std::lock_guard<std::recursive_mutex> lk(PortLock());
        int kept = 0;
        whole = true;
        for (int off = 0; off < n && whole; off += 512) {
            const int e = std::min(512, n - off);
            // Each 256 samples move the start by m_nRange coarse steps: at range 2 the block at
            // 1024 starts 8 steps later. The value sent stops at 16.
            const int coarse = m_nShiftCoarse + m_nRange * (off / 256);
            q[5] = uint8_t(coarse < 17 ? coarse : 16);
            q[11] = uint8_t(e & 0xFF);
            q[13] = uint8_t(e >> 8);
            need = 2 * e + 4;
            m_Rx.assign(std::size_t(2 * e + 10 + extra), 0);
            len = 0;
            for (int pass = 0; pass < 3 && len < need && !m_bSuspended; ++pass) {
                WriteRequest(1, 9, q, qlen);
                m_nBlockIndex = m_nPipelineDepth;
                rs.CurrentChannel = m_nPipelineDepth;
                --m_nBlockIndex;
                m_nReadTimeout = timeout;
                ReadTraceAnswer(9, m_Rx.data(), int(m_Rx.size()), &len, errorWord, "Synchronizing K9 error: ");
                m_nReadTimeout = saved;
            }
            whole = len >= need;
            if (!whole)
                break;
            const uint8_t *s = m_Rx.data() + 4;
            // Thinning goes by the index in the whole trace, not in the block, so the spacing
            // holds across block edges. With g = 3 the second block starts at 512, and its first
            // kept sample is j = 1, index 513, stored at 171.
            for (int j = 0; j < e; ++j)
                if (g == 1)
                    m_fTrace[off + j] = float(S16(s + 2 * j));
                else if ((off + j) % g == 0 && kept < n0)
                    m_fTrace[kept++] = float(S16(s + 2 * j));
        }
        rs.CurrentCommand = 0; // block requests are not pipelined
        if (whole && m_bFilterSwitch) {
            const int keep = m_nSamples;
            m_nSamples = n / g;
            FilterTrace();
            m_nSamples = keep;
        }
        d = m_Rx.data();
    }
    m_nSamples = n0;
    // Undoes the switch to range 1; without oversampling g is 1 and nothing changes.
    m_nRange *= g;
    m_fTrace[n0] = float(m_nChannel);
    if (command != 6)
        ClearLastRequest();
    if (!whole) {
        ClearLastRequest();
        m_nLastGroup = -1;
        if (errorWord)
            *errorWord |= radarop::kTrace;
        return false;
    }
    // Fields after the samples of the (last) answer.
    const int e = n <= 512 ? n : n - 512 * ((n - 1) / 512);
    const uint8_t *tail = d + 4 + 2 * e;
    if (len > 2 * e + 4) {
        m_nTraceFlags = Le16(tail);
        // For sensor types 6 and 7 the second word is a sensor reading, taken below, and must not
        // get into the flags.
        if (m_nSensorType != 6 && m_nSensorType != 7)
            m_nTraceFlags |= uint32_t(Le16(tail + 2)) << 16;
    } else {
        m_nTraceFlags = 0;
    }
    m_bStatusBit16 = (m_nTraceFlags >> 16) & 1;
    int counter = Le16(d + 2);
    bool rotationMode = false;
    // 14 bytes beyond the samples: 4 in front, 4 of flags and 6 for the three counters.
    const bool boreholeCounters = askBorehole && len >= 2 * e + 14;
    if (boreholeCounters) {
        for (int i = 0; i < 3; ++i)
            m_nBorehole[i] = S16(tail + 4 + 2 * i);
        // The mode is read once: the trace is placed by the counter it chose,
        // whatever the operator switches before the trace is stored.
        rotationMode = borehole->RotationOn();
        counter = rotationMode ? m_nBorehole[1] : m_nBorehole[0];
        if (borehole->DirectionUp())
            counter = -counter;
        m_bBoreholeFlag = (m_nBorehole[0] & 0x80) != 0;
    } else if (m_nSensorType == 6 || m_nSensorType == 7) {
        m_nSensorReading[0] = Le16(d + 2);
        m_nSensorReading[1] = len >= 2 * e + 8 ? Le16(tail + 2) : 0;
        // These sensors deliver readings instead of a path, so the position is fed a constant.
        counter = 0;
    } else if (m_nSensorType == 10) {
        counter = GetOdometraCount();
    }
    // Each source counts from its own zero: the jump to another (the
    // borehole's counters turning up, the panel's mode switched) is no wrap
    // of the last one's.
    const int source = !boreholeCounters ? 0 : rotationMode ? 2 : 1;
    if (source != m_nCounterSource) {
        m_nCounterSource = source;
        m_nCounterWraps = 0;
        // Taking the new counter as the last one makes the step zero. From 40000 to 100
        // UpdatePosition would otherwise see a fall of 39900, above 32768, and count a wrap.
        m_nRawCounter = counter;
    }
    TakeCode24Fields();
    // Must come before UpdatePosition: if the counter restarted from 40000 at 3, the old raw value
    // would look like a wrap. Unlike ResetBaseByStatus, each bit is tested here with its own
    // sensor types.
    if ((m_nTraceFlags & 2) && m_nSensorType == 2)
        ResetPositionBase();
    if ((m_nTraceFlags & 8) && (m_nSensorType == 0 || m_nSensorType == 1 || m_nSensorType == 3))
        ResetPositionBase();
    UpdatePosition(counter, 32768, true);
    if (errorWord)
        *errorWord &= ~0xF;
    return true;
}

// Brings the link's stack, range, shift and flags into line with the members. A parameter that
// cannot be read is left alone.
void CRadarDev::LibraryProgramChannel(uint8_t flagsByte) {
    const int ch = LibraryChannel();
    // Each set makes the link program the radar anew and restart its stream:
    // only a value that really differs is set.
    const auto program = [&](int param, int wanted, int tolerance, int mask = -1) {
        int held = 0;
        if (LibraryGetParam(param, ch, &held) && std::abs((held & mask) - (wanted & mask)) > tolerance)
            LibrarySetParam(param, ch, wanted);
    };
    program(2, m_nHwStack, 0);
    program(1, m_nRange, 0);
    // Fine steps are 8 apart, so a difference of up to 7 is still the same step: coarse 2 and fine
    // 3 want 536, and 529 to 543 are accepted.
    program(3, m_nShiftCoarse * 256 + m_nShiftFine * 8, 7);
    // The link keeps the flags as one byte: a negative value reads back as its low byte.
    program(8, int(flagsByte) - 128, 0, 0xFF);
}

// Waits for the library's next block and copies it to m_Rx, which the caller must have sized, as
// the copy is cut to it. Returns 0 on a stop or time-out. The deadline is checked after the wait,
// so a time-out of 0 still looks once.
int CRadarDev::LibraryTakeBlock(int timeoutMs) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // Each wait is short, so a stop is seen at once.
    while (!m_bSuspended) {
        if (WaitChannelBlock()) {
            const int n = std::min(InLength(), int(m_Rx.size()));
            return Read(m_Rx.data(), n);
        }
        if (std::chrono::steady_clock::now() >= until)
            break;
    }
    return 0;
}

// Receives the trace of one block and channel and, without the library, asks for the next pair
// before returning. The next call must therefore come with the block and channel named as next
// here, since its first pass sends nothing while the command is still current.
bool CRadarDev::ReceiveTracesK10(const int *fineShifts, const int *coarseShifts, uint8_t block, uint8_t channel,
                                 uint8_t nextBlock, uint8_t nextChannel, int nextRange, int *errorWord) {
    auto &rs = ReceiveState();
    rs.PacingChannelCount = uint32_t(m_nHwStack);
    rs.ExpectedChannel = block;
    Log("RT2::", nullptr, 0);
    m_nRange = std::clamp(m_nRange, 1, 15);
    const int n = m_nSamples;
    if (n <= 0 || n > kTraceCapacity) {
        if (errorWord)
            *errorWord |= radarop::kTraceBlock;
        return false;
    }
    const bool lib = IsLibraryLinked();
    const uint8_t cmd = lib ? 15 : 10;
    // The library's radars filter by themselves; marked before the flags
    // byte is built, so the first trace programs the same flags as the rest.
    if (lib)
        m_bHasFilter = true;
    const bool code24 = m_Antenna.Ant_Kod == 24;
    uint8_t *q = m_Request10;
    q[0] = uint8_t(m_nRange);
    q[1] = uint8_t(m_nShiftFine * 8);
    q[2] = uint8_t(m_nShiftCoarse);
    q[3] = uint8_t(ScanFlags() + (code24 ? 48 : 16));
    q[4] = ModeByte(m_nSensorType, true);
    q[5] = uint8_t(n & 0xFF);
    q[6] = uint8_t(2 * m_nHwStack);
    q[7] = uint8_t(n / 256);
    q[8] = block;
    q[9] = channel;
    q[10] = nextBlock;
    q[11] = nextChannel;
    // The shift tables are indexed by block * 10 + channel, so block 2, channel 3 is entry 23;
    // they need 100 entries.
    const auto shiftAt = [&](int b, int c) { return std::clamp(b * 10 + c, 0, 99); };
    if (lib)
        LibraryProgramChannel(q[3]);
    // The library's block is its trace record from byte 4: the position
    // counter at 6, the channel at 10, the samples from 12 (where the record
    // has them, behind its header words).
    const int first = lib ? 12 : 4;
    const int need = 2 * n + first;
    m_Rx.assign(std::size_t(lib ? std::max(2 * n + 10, need) : 2 * n + 10), 0);
    int len = 0, passes = 0;
    const int saved = m_nReadTimeout;
    // The library's read time-out is the whole step's: a radar gone silent
    // costs one wait, not one a pass, and the silence is told in time.
    const auto libraryUntil = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLibraryReadMs);
    // With the library, a channel other than 1 is waited for only if it is also the next channel;
    // otherwise the loop is skipped and the call fails with no data.
    for (int pass = 0; pass < 4 && len < need && (channel == 1 || !lib || channel == nextChannel); ++pass) {
        std::lock_guard<std::recursive_mutex> lk(PortLock());
        if (m_bSuspended)
            break;
        ++passes;
        if (pass == 0 && (lib || rs.CurrentCommand == cmd)) {
            rs.CurrentCommand = cmd; // the request went out at the end of the last call
        } else if (lib) {
            // The library streams by itself: a later pass only waits again,
            // and a block other than the first is not waited for twice.
            if (block != 1)
                break;
        } else {
            if (fineShifts && coarseShifts) {
                q[1] = uint8_t(fineShifts[shiftAt(block, channel)] * 8);
                q[2] = uint8_t(coarseShifts[shiftAt(block, channel)]);
            }
            q[8] = block;
            q[9] = channel;
            q[10] = nextBlock;
            q[11] = nextChannel;
            WriteRequest(1, cmd, q, sizeof m_Request10);
        }
        m_nBlockIndex = m_nPipelineDepth;
        rs.CurrentChannel = m_nPipelineDepth;
        --m_nBlockIndex;
        if (lib) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                libraryUntil - std::chrono::steady_clock::now());
            // The first pass may wait even when no time is left; later ones end here.
            if (pass > 0 && left.count() <= 0)
                break;
            len = LibraryTakeBlock(int(std::max<int64_t>(left.count(), 0)));
        } else {
            m_nReadTimeout = 400;
            ReadTraceAnswer(cmd, m_Rx.data(), int(m_Rx.size()), &len, errorWord, "K10 Synchronizing error: ");
            m_nReadTimeout = saved;
        }
    }
    // The next request, sent before this trace is used.
    q[0] = uint8_t(nextRange);
    if (fineShifts && coarseShifts) {
        q[1] = uint8_t(fineShifts[shiftAt(nextBlock, nextChannel)] * 8);
        q[2] = uint8_t(coarseShifts[shiftAt(nextBlock, nextChannel)]);
    } else {
        q[1] = uint8_t(m_nNextShiftFine * 8);
        q[2] = uint8_t(m_nNextShiftCoarse);
    }
    q[8] = nextBlock;
    q[9] = nextChannel;
    // Bytes 10 and 11 name the pair after the next one: on the way from channel 1 to block 2,
    // channel 2 they become 3 and 3. If the channel stays the same they keep the next pair.
    if (channel != nextChannel) {
        q[10] = uint8_t(nextBlock + 1);
        q[11] = uint8_t(nextChannel + 1);
    }
    {
        std::lock_guard<std::recursive_mutex> lk(PortLock());
        // After a short trace nothing is sent ahead; clearing the command makes the next call send
        // its own request on its first pass.
        if (len >= need && !m_bSuspended && cmd == 10)
            WriteRequest(1, 10, q, sizeof m_Request10);
        else
            rs.CurrentCommand = 0;
    }
    ClearLastRequest();
    if (len < need) {
        m_nLastGroup = -1;
        if (errorWord)
            *errorWord |= radarop::kTraceBlock;
        return false;
    }
    const uint8_t *d = m_Rx.data();
    // Flags count only when the first pass brought the trace; after a repeat, or with the library,
    // they are 0 and reset nothing.
    m_nTraceFlags = !lib && passes <= 1 && len > 2 * n + 4 ? Le32(d + 4 + 2 * n) : 0;
    StoreTraceSamples(d + first, n, 0);
    TakeCode24Fields();
    ResetBaseByStatus();
    // Read after the possible reset, so a later block of a step repeats the current raw counter:
    // position and direction then stay those of block 1, and the channels of one step share one
    // place.
    int counter = m_nRawCounter;
    if (block == nextBlock || block == 1)
        counter = m_nSensorType == 10 ? GetOdometraCount() : Le16(d + (lib ? 6 : 2));
    UpdatePosition(counter, 5000, true);
    if (m_nDistance == 0)
        m_bForward = true;
    if (lib) {
        m_nChannel = std::min(99, 11 * int(Le16(d + 10)));
    } else {
        // One decimal digit sits in the low half of each byte: 0x0102 gives channel 12. An answer
        // too short to hold the word gives channel 0.
        const int word = len >= 2 * n + 10 ? Le16(d + 8 + 2 * n) : 0;
        m_nChannel = std::min(99, ((word >> 8) & 15) * 10 + (word & 15));
    }
    m_fTrace[n] = float(m_nChannel);
    if (errorWord)
        *errorWord &= ~0xF;
    return true;
}

// Receives a trace of 32-bit samples by command 43. The answer has 7 bytes in front, 4 for each
// sample, then a 4-byte value and a status byte. The low byte of the result is 1 on success, and n
// / 64 stands above it in both cases.
int CRadarDev::ReceiveMetalDetectorK43(int *errorWord) {
    auto &rs = ReceiveState();
    const int n = m_nSamples;
    // The limit of 1500 bytes allows at most 373 samples: 4 * 373 + 7 = 1499, while 374 would need
    // 1503.
    const int capacity = std::min(4 * n + 27, 1500);
    // 32-bit samples: what the reader holds limits the count.
    if (n <= 4 || 4 * n + 7 > capacity) {
        if (errorWord)
            *errorWord |= radarop::kTrace;
        return 0;
    }
    std::lock_guard<std::recursive_mutex> lk(PortLock());
    // Must be noted before the command is set to 43 below; otherwise the first pass would take a
    // request for granted that was never sent.
    const bool running = rs.CurrentCommand == 43;
    m_nBlockIndex = 0;
    rs.PacingChannelCount = uint32_t(m_nHwStack);
    rs.CurrentCommand = 43;
    const int saved = m_nReadTimeout;
    m_nReadTimeout = StackTimeout(m_nHwStack);
    const uint8_t q[5] = {uint8_t((n - 4) & 0xFF), uint8_t((n - 4) >> 8), Bcd(m_nChannel), uint8_t(m_nHwStack),
                          ScanFlags()};
    m_Rx.assign(std::size_t(capacity), 0);
    int len = 0;
    for (int pass = 0; pass < 4 && len < 4 * n + 7 && !m_bSuspended; ++pass) {
        if (pass > 0 || !running)
            WriteRequest(1, 43, q, sizeof q);
        // Each pass polls for about 10 ms, with at least one read, before the request is repeated.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(10);
        while (ReadAnswer(1, 0, m_Rx.data(), capacity, &len, errorWord) <= 0 &&
               std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const bool whole = len >= 4 * n + 7;
    // As with command 9, the next trace is requested before this one is unpacked; after a failure
    // the next call starts with a fresh request.
    if (whole && !m_bSuspended)
        WriteRequest(1, 43, q, sizeof q);
    else
        rs.CurrentCommand = 0;
    m_nReadTimeout = saved;
    m_nLastGroup = -1;
    if (errorWord)
        *errorWord |= radarop::kTrace;
    if (!whole)
        return (n / 64) << 8;
    const uint8_t *d = m_Rx.data();
    for (int i = 0; i < n; ++i)
        m_fTrace[i] = float(int32_t(Le32(d + 7 + 4 * i)));
    m_fTrace[n] = float(m_nChannel);
    // The status byte follows the 4-byte value, at 4n + 11, so the answer needs 4n + 12 bytes.
    // Here m_nStatusBits10 takes the full 32-bit value, not ten bits as with antenna code 24.
    const uint8_t s = len >= 4 * n + 12 ? d[7 + 4 * n + 4] : 0;
    m_nStatusBits2 = s & 3;
    m_nStatusBits10 = m_nStatusBits2 ? int(Le32(d + 7 + 4 * n)) : 0;
    if (errorWord)
        *errorWord &= ~0xF;
    return 1 | (n / 64) << 8;
}

} // namespace dlv
