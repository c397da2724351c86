// Multi-block trace reception (command 35): one programme, then a stream of
// blocks of up to 512 samples, each tagged with its trace counter, its index
// and its channel.
#include "RadarBytes.h"
#include "RadarDev.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace dlv {

using namespace radarbytes;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kBlockSamples = 512;
constexpr int kBlockHeader = 21;
// A full block takes 21 + 2 * 512 = 1045 bytes, so the buffer has room for it; samples arrive as
// two bytes each.
constexpr int kBlockCapacity = 1099;

// Process-wide: the time of the last programme sent and the lowest trace
// counter still accepted (-1: none).
std::atomic<double> g_lastProgramme{0};
// Raised in ReceiveTracesK35 when traces were lost. From then on it both drops older blocks and
// gives the start counter of a repeated request.
std::atomic<int> g_counterFloor{-1};

// Seconds on the steady clock, so setting the computer's clock does not disturb the intervals
// measured against g_lastProgramme.
double Now() {
    return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
}

// Rounds up for n >= 1: 512 samples give 1 block, 513 give 2. Callers refuse n <= 0 first.
int BlockCount(int n) {
    return (n - 1) / kBlockSamples + 1;
}

uint8_t ModeByte35(int sensorType) {
    switch (sensorType) {
    case 2: return 1;
    case 5: return 2;
    case 6: return 4;
    case 7: return 3;
    default: return 15;
    }
}

// The fixed head of a block. The channel is tens * 10 + units, and bits 5 to 7 of status carry the
// gap code that ReceiveTracesK35 evaluates.
struct Block {
    int32_t counter;
    int samples;
    int index;
    int32_t position;
    uint16_t status;
    uint8_t tens, units, sequence;
};

// Reads up to d[16], so the caller must have checked the answer against kBlockHeader. The
// initialisers follow the member order of Block, which therefore must not be rearranged alone.
Block ParseBlock(const uint8_t *d) {
    return {int32_t(Le32(d)), Le16(d + 4), d[7], int32_t(Le32(d + 8)), Le16(d + 12), d[14], d[15], d[16]};
}

// The blocks of one trace, by index; blocks of one trace share its counter.
struct BlockMask {
    // One bit per block still awaited: 3 blocks give 0b111, and mask 0 means the trace is
    // complete. From 64 blocks on, the shift would be as wide as the type and undefined, hence the
    // separate case.
    explicit BlockMask(int blocks) : full(blocks >= 64 ? ~uint64_t(0) : (uint64_t(1) << blocks) - 1), mask(full) {}
    void Restart() {
        mask = full;
        have = false;
    }
    // A newer trace starts over; the block is counted once stored.
    template <class Store> bool Take(const Block &b, Store store) {
        // With 3 blocks, indexes 0 and 1 of counter 10 leave 0b100; index 0 of counter 11 first
        // refills the mask and then leaves 0b110. Without the refill, one trace would be pieced
        // together from two. It comes before the store, so a refused block of another trace still
        // leaves all indexes open.
        if (have && b.counter != counter)
            mask = full;
        if (!store())
            return false;
        have = true;
        counter = b.counter;
        // The store has refused indexes beyond the block count by now, which keeps the shift in
        // range. A repeated block clears a bit already clear and changes nothing in the mask.
        mask &= ~(uint64_t(1) << b.index);
        last = b;
        return true;
    }
    uint64_t full, mask;
    bool have = false;
    int32_t counter = 0;
    Block last{};
};

} // namespace

// Puts the samples at their place in the trace. For 1200 samples there are 3 blocks: index 2 holds
// 1200 - 1024 = 176 samples, needs 21 + 352 = 373 bytes and goes to offset 1024. A false return
// leaves the trace untouched and the block still awaited in BlockMask.
bool CRadarDev::StoreBlock(const uint8_t *answer, int length, int samples) {
    const int index = answer[7];
    const int blocks = BlockCount(samples);
    if (index >= blocks)
        return false;
    const int count = index == blocks - 1 ? samples - kBlockSamples * (blocks - 1) : kBlockSamples;
    // The block must carry every sample it stands for.
    if (length < kBlockHeader + 2 * count)
        return false;
    StoreTraceSamples(answer + kBlockHeader, count, index * kBlockSamples);
    return true;
}

// Sends the programme if needed, then collects blocks whose tens equal b and whose units equal a
// until BlockMask has them all. An unusable sample count returns false without marking errorWord;
// an incomplete trace marks it.
bool CRadarDev::ReceiveTracesRT16(uint8_t a, uint8_t b, uint8_t c, int *errorWord) {
    auto &rs = ReceiveState();
    rs.PacingChannelCount = uint32_t(m_nHwStack);
    rs.ExpectedChannel = a;
    // The group goes into programme bytes 7 and 8, so a change of it needs a new programme.
    const int g = b == c ? b : 0;
    if (g != m_nLastGroup) {
        m_nLastGroup = g;
        m_bReprogram = true;
    }
    // Answers of 37 are GPS fixes that come between the blocks, so they do not count as an
    // interruption of the stream. After another command the radar is programmed again.
    if (rs.CurrentCommand != 35 && rs.CurrentCommand != 37)
        m_bReprogram = true;
    m_nTraceFlags = 0;
    const int n = m_nSamples;
    if (n <= 0 || n > kTraceCapacity)
        return false;
    Log("RT16::", nullptr, 0);
    const int B = BlockCount(n);
    uint8_t prog[12] = {uint8_t(std::clamp(m_nRange, 1, 15)),
                        uint8_t(m_nShiftFine * 8),
                        uint8_t(m_nShiftCoarse),
                        uint8_t(ScanFlags() + 16),
                        uint8_t(n & 0xFF),
                        uint8_t(n / 256),
                        uint8_t(2 * m_nHwStack),
                        uint8_t(g ? a : 0),
                        uint8_t(g ? b : 0),
                        uint8_t(B),
                        1,
                        ModeByte35(m_nSensorType)};
    m_nPipelineDepth = 1;
    BlockMask blocks(B);
    m_Rx.assign(kBlockCapacity, 0);
    bool programmed = false;
    const int saved = m_nReadTimeout;
    // A slot ends with one stored block or after 15 attempts. A repeated block uses up a slot too,
    // and the spare slots make up for that.
    for (int slot = 0; slot < 2 * B && blocks.mask; ++slot) {
        // Held for one slot with all its attempts and released between slots, when another thread
        // can get the port.
        std::unique_lock<std::recursive_mutex> lk(PortLock());
        rs.ChannelGroup = uint8_t(slot % B);
        bool matched = false;
        for (int attempt = 0; attempt < 15 && !matched && !m_bSuspended; ++attempt) {
            rs.CurrentCommand = 35;
            // Only the first slot may send the programme: at once if asked for, otherwise after
            // one attempt that brought no matching block. If the write fails, m_bReprogram keeps
            // its value.
            if (slot == 0 && (m_bReprogram || attempt == 1)) {
                const int w = WriteRequest(1, 35, prog, sizeof prog);
                m_nBlockIndex = 0;
                rs.CurrentChannel = 1;
                if (w > 0) {
                    programmed = true;
                    m_bReprogram = false;
                }
            }
            // The first wait grows with the trace: 3 blocks give 300, and the later slots use 100.
            m_nReadTimeout = slot == 0 ? B * 100 : 100;
            m_bLongWait = true;
            int len = 0;
            ReadAnswer(1, 0, m_Rx.data(), kBlockCapacity, &len, errorWord);
            // A GPS fix took the place of the block, so it is passed on and the read repeated.
            // Where no second read follows, the length of 13 fails the header check below.
            if ((m_nLastStatus == 37 || rs.CurrentCommand == 37) && len == 13) {
                PostGpsFix(MakeGpsFix(m_Rx.data(), 13, nullptr), kGpsFromTrace);
                rs.CurrentCommand = 35;
                if (m_nLastStatus != 35)
                    ReadAnswer(1, 0, m_Rx.data(), kBlockCapacity, &len, errorWord);
            }
            m_bLongWait = false;
            m_nReadTimeout = saved;
            if (len < kBlockHeader)
                continue;
            const Block blk = ParseBlock(m_Rx.data());
            // Keeps the index into m_ModuleSequence within 0 to 9, whatever the byte holds.
            const int unit = blk.units >= 10 ? 0 : blk.units;
            if (programmed) {
                // The same sequence byte after a programme: the radar did not restart.
                if (blk.sequence == m_ModuleSequence[unit] && blk.counter > 3)
                    m_bReprogram = true;
                else
                    programmed = false;
            }
            m_ModuleSequence[unit] = blk.sequence;
            if (blk.samples != n || blk.tens != b || blk.units != a)
                continue;
            matched = blocks.Take(blk, [&] { return StoreBlock(m_Rx.data(), len, n); });
        }
        if (m_bSuspended)
            break;
    }
    if (blocks.mask) {
        if (errorWord)
            *errorWord |= radarop::kTraceBlock;
        return false;
    }
    const Block &last = blocks.last;
    m_nTraceFlags = last.status;
    ResetBaseByStatus();
    // Direction compares with the previous position and so must come before m_nPosition is
    // overwritten. Going from 100 to 90 with m_bReverse false gives m_bForward false; an equal
    // counter counts as forward.
    if (b == 1) {
        const int32_t counter = m_nSensorType == 10 ? GetOdometraCount() : last.position;
        m_bForward = counter < m_nPosition ? m_bReverse : !m_bReverse;
        m_nRawCounter = counter;
        m_nPosition = counter;
        m_nDistance = m_nPosition - m_nStartPosition;
    }
    m_nChannel = last.tens * 10 + last.units;
    m_fTrace[n] = float(m_nChannel);
    return true;
}

// Like ReceiveTracesRT16, but one programme can carry up to nine channels and a start counter, so
// lost traces can be requested again. On success counter receives the trace's counter; on the
// failures that go through fail it becomes -1.
bool CRadarDev::ReceiveTracesK35(uint8_t a, int channelCount, int *counter, const int *values,
                                 const uint8_t *fineShifts, const uint8_t *coarseShifts, int *errorWord) {
    auto &rs = ReceiveState();
    rs.PacingChannelCount = uint32_t(m_nHwStack);
    rs.ExpectedChannel = a ? a : 1;
    if (rs.CurrentCommand != 35 && rs.CurrentCommand != 37)
        m_bReprogram = true;
    const int n = m_nSamples;
    const auto fail = [&] {
        if (errorWord)
            *errorWord |= radarop::kTraceBlock;
        if (counter)
            *counter = -1;
        return false;
    };
    if (n <= 0)
        return false;
    if (n > kTraceCapacity)
        return fail();
    const int c = std::clamp(channelCount, 1, 9);
    const int B = BlockCount(n);
    uint8_t prog[10 + 5 * 9] = {};
    prog[0] = uint8_t(c);
    prog[1] = m_nSensorType == 8 ? 18 : 15;
    prog[2] = uint8_t(n & 0xFF);
    prog[3] = uint8_t(n / 256);
    prog[4] = uint8_t(2 * m_nHwStack);
    prog[5] = uint8_t(B);
    for (int i = 0; i < c; ++i) {
        uint8_t *ch = prog + 10 + 5 * i;
        const int k = c == 1 ? a : i + 1;
        ch[0] = uint8_t(k);
        const int vi = c == 1 ? a : i;
        ch[1] = uint8_t(values ? std::clamp(values[vi], 0, 255) : 0);
        // The shift tables are read at 11 * k, so channel 3 takes entry 33. A fine shift of 5 is
        // sent as 40.
        ch[2] = uint8_t(fineShifts ? fineShifts[11 * k] * 8 : 0);
        ch[3] = coarseShifts ? coarseShifts[11 * k] : 0;
        ch[4] = uint8_t(ScanFlags() + 16);
    }
    // Only the entries in use are sent: two channels make 10 + 10 = 20 bytes.
    const uint16_t progLen = uint16_t(10 + 5 * c);
    m_nPipelineDepth = 1;
    BlockMask blocks(B);
    m_Rx.assign(kBlockCapacity, 0);
    // A counter passed in is a lower bound: with 120, blocks of 119 are dropped and those of 120
    // pass. Values below 1, including the -1 of a failed call, set no bound.
    const int from = counter && *counter >= 1 ? *counter : 0;
    bool resendPending = false;
    bool programmed = false;
    int empty = 0;
    const int saved = m_nReadTimeout;
    // Twice the blocks: a trace cut short by a lost block makes way for the next one.
    for (int slot = 0; slot < 2 * B && blocks.mask; ++slot) {
        std::unique_lock<std::recursive_mutex> lk(PortLock());
        bool accepted = false;
        for (int read = 0; read < 29 && !accepted; ++read) {
            if (m_bSuspended)
                return fail();
            rs.CurrentCommand = 35;
            double now = Now();
            // Programming below waits until g_lastProgramme is not later than now. A time more
            // than 100 s ahead would block it for long, so it is moved just behind the present.
            if (g_lastProgramme > now + 100)
                g_lastProgramme = now - 0.01;
            // A repeat may go out in any slot, a plain programme only in the first. The plain one
            // starts at 0, the repeat at the floor if there is one, else at the caller's bound.
            if ((resendPending || (m_bReprogram && slot == 0)) && g_lastProgramme <= now) {
                int start = 0;
                if (resendPending) {
                    const int floor = g_counterFloor;
                    start = floor >= 0 ? floor : from;
                }
                Put32(prog + 6, uint32_t(start));
                m_nBlockIndex = 0;
                rs.CurrentChannel = 1;
                if (WriteRequest(1, 35, prog, progLen) <= 0) {
                    m_nReadTimeout = saved;
                    return fail();
                }
                g_lastProgramme = now;
                m_bReprogram = false;
                resendPending = false;
                programmed = true;
            }
            m_nReadTimeout = slot == 0 ? B * 100 : 100;
            m_bLongWait = true;
            rs.ChannelGroup = uint8_t(slot % B);
            int len = 0;
            ReadAnswer(1, 0, m_Rx.data(), kBlockCapacity, &len, errorWord);
            m_bLongWait = false;
            m_nReadTimeout = saved;
            // The 22-byte form also carries date and time, and the text passed here lets
            // MakeGpsFix try to set the clock.
            if ((m_nLastStatus == 37 || rs.CurrentCommand == 37) && (len == 13 || len == 22)) {
                PostGpsFix(MakeGpsFix(m_Rx.data(), len, "K35 Synchronizing error: "), kGpsFromTrace);
                rs.CurrentCommand = 35;
                continue;
            }
            if (len < kBlockHeader) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                // Twenty short answers ask for a repeat. If they all fall into one slot, 9 of its
                // 29 reads remain for the request and its blocks.
                if (++empty >= 20 && !m_bSuspended) {
                    resendPending = true;
                    empty = 0;
                }
                continue;
            }
            const Block blk = ParseBlock(m_Rx.data());
            const int unit = blk.units >= 10 ? 0 : blk.units;
            if (programmed) {
                // The first block after a programme settles the check, as programmed is cleared
                // either way. An unchanged sequence byte asks for a new programme only if the last
                // one is at least a second old.
                const bool same = blk.sequence == m_ModuleSequence[unit] && blk.counter > 2;
                programmed = false;
                if (same && Now() - g_lastProgramme >= 1.0)
                    m_bReprogram = true; // the radar did not restart
            }
            m_ModuleSequence[unit] = blk.sequence;
            if (blk.samples != n || blk.tens != a)
                continue;
            const int floor = g_counterFloor;
            if ((floor >= 0 && blk.counter < floor) || blk.counter < from)
                continue;
            // A status of 0x40 gives 2 and counts a gap, 0x60 gives 3 and clears the count. Only
            // code 0 leads to the counter comparison below.
            const int gap = (blk.status >> 5) & 7;
            if (gap == 1 || gap == 2)
                ++m_nGapCount;
            else if (gap == 3 || gap == 4)
                m_nGapCount = 0;
            // With 41 as the last complete trace, a block of 44 shows that 42 and 43 are missing:
            // the floor becomes 42 and the repeat starts there. Blocks collected so far are given
            // up. Within 0.25 s of a programme the block is only dropped after a short sleep, so
            // that requests do not pile up.
            if (gap == 0 && m_bControlUnit && m_bExtendedChecks && m_nLastK35Counter >= 0 &&
                blk.counter > m_nLastK35Counter + 1) {
                // Traces were lost: ask again from the first one missing.
                if (Now() - g_lastProgramme >= 0.25) {
                    blocks.Restart();
                    g_counterFloor = m_nLastK35Counter + 1;
                    resendPending = true;
                    ++m_nGapCount;
                } else {
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                }
                continue;
            }
            accepted = blocks.Take(blk, [&] { return StoreBlock(m_Rx.data(), len, n); });
        }
    }
    if (blocks.mask)
        return fail();
    const Block &last = blocks.last;
    m_nTraceFlags = last.status;
    ResetBaseByStatus();
    if (a == 1 || c == 1) {
        int32_t pos = last.position;
        // The counter began anew, so the start position moves by the same jump and the distance
        // runs on. With raw counter 500, start 100 and a new position of 0, the start becomes -400
        // and the distance stays 400.
        if ((m_nSensorType == 2 || m_nSensorType == 4 || m_nSensorType == 12) && pos <= 1 && m_nRawCounter >= 51) {
            m_nStartPosition += pos - m_nRawCounter;
            m_nRawCounter = 0;
            m_bFirstAfterStop = false;
        }
        if (m_nSensorType == 10) {
            pos = GetOdometraCount();
        } else if (m_nSensorType == 8) {
            m_nSensorReading[0] = pos;
            // The buffer still holds the block that completed the trace, and bytes 17 to 20 lie
            // within the checked 21-byte header.
            m_nSensorReading[1] = int32_t(Le32(m_Rx.data() + 17));
            pos = 0;
        }
        m_nRawCounter = pos;
        m_bForward = pos < m_nPosition ? m_bReverse : !m_bReverse;
        m_nPosition = pos;
        m_nDistance = m_nPosition - m_nStartPosition;
    }
    m_nChannel = last.tens * 10 + last.units;
    m_fTrace[n] = float(m_nChannel);
    // Set only for a complete trace, since the loss check of the next call measures from it.
    m_nLastK35Counter = last.counter;
    if (counter)
        *counter = last.counter;
    return true;
}

} // namespace dlv
