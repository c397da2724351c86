/*
 * Receives data from two sources, the radar library's records and the transport's messages, and
 * places it in the shared PortReceiveState for readers to collect. OnRadarData and OnTransportData
 * store traces in cells under ReceiveLock and then set BlockReadyEvent. Answers go to
 * AnswerBuffer, which CopyAnswerBuffer reads under the same lock. GPS messages leave this path
 * early: they become a fix for the notification window and may set the system clock.
 */
#include "PortReceiveState.h"

#include "FileUtil.h"
#include "MessageSink.h"

#include <algorithm>
#include <cstring>
#include <ctime>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace dlv {

namespace {

// Built byte by byte, so the source needs no alignment and the host's byte order does not matter.
uint32_t Le32(const uint8_t *p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Under these commands OnTransportData sorts messages by channel; under others, 37 included, a
// message goes to the first cell.
bool IsTraceCommand(uint8_t c) {
    return c == 9 || c == 10 || c == 15 || c == 35 || c == 43;
}

// Clears one cell and stores up to a cell's worth of data in it.
void StoreCell(PortReceiveState &rs, int slot, int index, const uint8_t *d, std::size_t n, int lengthCap) {
    // The caller must hold ReceiveLock and have checked HasCells. The whole cell is cleared first,
    // so a short message leaves no tail of the previous one.
    uint8_t *cell = rs.Cell(slot, index);
    std::memset(cell, 0, PortReceiveState::kCellBytes);
    const std::size_t copy = std::min<std::size_t>(n, PortReceiveState::kCellBytes);
    std::memcpy(cell, d, copy);
    // The recorded length has its own cap, separate from the number of bytes copied.
    rs.CellLengths[slot][index] = int(std::min<std::size_t>(n, std::size_t(lengthCap)));
}

// A control unit's unasked GPS/time message: becomes a fix for the
// notification window and may set the PC clock once.
void HandleGpsTime(PortReceiveState &rs, const uint8_t *d, std::size_t n) {
    // The fix's fields end at byte 21; a shorter message carries no fix.
    if (n < 22)
        return;
    auto fix = std::make_unique<GPSFix>();
    fix->longitude = int32_t(Le32(d + 9));
    fix->latitude = int32_t(Le32(d + 13));
    fix->third = int32_t(Le32(d + 17));
    fix->count = d[21];
    // The PC's time stands in unless the message carries its own.
    FileTime when = FileTimeNow();
    int clockError = 0;
    {
        std::lock_guard<std::recursive_mutex> lk(rs.ReceiveLock);
        // Date and time only when the message is long enough to hold them.
        if (d[7] > 21 && n >= 31) {
            // Byte 30 is the last one read, hence the test for 31 bytes. The year counts from
            // 2000, and the milliseconds have their low byte first: 244 and 1 give 500.
            const UtcDateTime utc{2000 + d[23], d[24], d[25], d[26], d[27], d[28], d[29] + 256 * d[30]};
            if (d[23] >= 20 && rs.ClockSyncTried && !rs.ClockSyncTried->load()) {
                // Marked before the attempt, so a failure is not repeated with each later message.
                // Years before 2020 do not use up the attempt.
                rs.ClockSyncTried->store(true);
                auto set = rs.SetClock.load();
                clockError = set ? set(utc) : SetSystemClockUtc(utc);
                if (clockError == 0 && rs.ClockSet)
                    rs.ClockSet->store(true);
            }
            when = ToFileTimeUtc(utc);
        }
        fix->time = Split(when);
        // The window takes over the fix; with no window the unique_ptr frees it here.
        if (rs.GpsWnd)
            if (IPortNotify *wnd = rs.GpsWnd->load())
                wnd->PostGpsFix(std::move(fix), kGpsFromEthernet);
    }
    // Reported after the lock is released; inside it, the other receive paths would wait on
    // ReceiveLock until this call returns.
    if (clockError != 0)
        ShowMessage("Synchronizing K37 error: " + ErrnoText(clockError), "SetSystemTime error",
                    MsgIcon::Warning);
}

} // namespace

PortReceiveState &ReceiveState() {
    static PortReceiveState state;
    return state;
}

FileTime ToFileTimeUtc(const UtcDateTime &u) {
    std::tm tm{};
    // tm counts years from 1900 and months from 0. timegm reads the fields as UTC whatever the
    // local zone and carries over values out of range, so month 13 becomes January of the next
    // year. The result is in 100 ns ticks: 500 ms add 5000000.
    tm.tm_year = u.year - 1900;
    tm.tm_mon = u.month - 1;
    tm.tm_mday = u.day;
    tm.tm_hour = u.hour;
    tm.tm_min = u.minute;
    tm.tm_sec = u.second;
    const time_t t = ::timegm(&tm);
    return kFileTimeUnixEpoch + int64_t(t) * 10000000 + int64_t(u.millisecond) * 10000;
}

bool HasClockPrivilege() {
    // Process id 0 means the calling thread. Version 3 of this interface fills two 32-bit words,
    // so the capability number picks a word and a bit in it. A failed call counts as no privilege.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (::syscall(SYS_capget, &header, data) != 0)
        return false;
    return (data[CAP_SYS_TIME / 32].effective & (1u << (CAP_SYS_TIME % 32))) != 0;
}

int SetSystemClockUtc(const UtcDateTime &utc) {
    const FileTime ft = ToFileTimeUtc(utc);
    const int64_t ticks = ft - kFileTimeUnixEpoch;
    timespec ts{};
    ts.tv_sec = time_t(ticks / 10000000);
    // The remainder is in 100 ns ticks: 5000000 of them make 500000000 ns, half a second.
    ts.tv_nsec = long(ticks % 10000000) * 100;
    return ::clock_settime(CLOCK_REALTIME, &ts) == 0 ? 0 : errno;
}

void OnRadarData(void *record) {
    if (!record)
        return;
    auto &rs = ReceiveState();
    const auto *r = static_cast<const uint8_t *>(record);
    // The channel is the signed 16-bit value in bytes 14 and 15, low byte first: 5, 0 gives
    // channel 5.
    int channel = int16_t(Le32(r + 12) >> 16);
    if (channel < 1)
        channel = 1;
    // The rings hold channels 1..320 only.
    if (channel > PortReceiveState::kChannels)
        return;
    {
        std::lock_guard<std::recursive_mutex> lk(rs.ReceiveLock);
        if (!rs.HasCells())
            return;
        rs.CurrentChannel = channel;
        // No length comes with the record, so the caller must supply 1040 bytes: a 4-byte lead and
        // 1036 bytes of data.
        StoreCell(rs, 0, channel - 1, r + 4, 1036, 1036);
        rs.CurrentChannel = 0;
        rs.LastSequence = 0;
    }
    ++rs.LibraryRecords;
    rs.BlockReadyEvent.Set();
}

void OnTransportAnswer(const TransportMessage &m) {
    auto &rs = ReceiveState();
    std::lock_guard<std::recursive_mutex> lk(rs.ReceiveLock);
    // A message without data empties the answer. No event is set here; AnswerEvent comes from
    // OnTransportAck.
    const std::size_t n = m.data ? std::min<std::size_t>(m.length, PortReceiveState::kAnswerBytes) : 0;
    if (n)
        std::memcpy(rs.AnswerBuffer, m.data, n);
    rs.AnswerLength = int(n);
}

void OnTransportAck() {
    auto &rs = ReceiveState();
    // Cleared before the event, so a woken waiter already finds nothing pending.
    rs.SendPending = 0;
    rs.AnswerEvent.Set();
}

int CopyAnswerBuffer(uint8_t *out, int capacity) {
    auto &rs = ReceiveState();
    std::lock_guard<std::recursive_mutex> lk(rs.ReceiveLock);
    // With 40 bytes held and room for 16, the result is 16; a negative capacity gives 0. With a
    // null out, nothing is copied and only the count is returned.
    const int n = std::clamp(std::min(rs.AnswerLength, capacity), 0, PortReceiveState::kAnswerBytes);
    if (out && n)
        std::memcpy(out, rs.AnswerBuffer, std::size_t(n));
    return n;
}

void OnTransportData(const TransportMessage &m) {
    auto &rs = ReceiveState();
    // The answer goes out before the content is examined, so a message dropped below is answered
    // too.
    if (m.flags & 4)
        if (auto send = rs.SendAnswer.load())
            send(rs.TransportHandle.load(), 1, m.messageId, m.length);

    const uint8_t *d = m.data;
    std::size_t n = d ? m.length : 0;
    if (n < 2)
        return;
    unsigned type = d[0] | d[1] << 8;
    if (type == 2 || type == 3) { // remote keypad reports
        {
            std::lock_guard<std::recursive_mutex> lk(rs.ReceiveLock);
            const std::size_t c = std::min<std::size_t>(n, PortReceiveState::kAnswerBytes);
            std::memcpy(rs.AnswerBuffer, d, c);
            rs.AnswerLength = int(c);
        }
        rs.AnswerDataEvent.Set();
        return;
    }
    if (type == 0) {
        // A leading zero word: the message proper follows it.
        d += 2;
        n -= 2;
        if (n < 2)
            return;
        type = d[0] | d[1] << 8;
        if (type == 0)
            return;
    }
    // While command 37 is current, such a message is not a fix but goes on to the first cell like
    // other data.
    if (rs.CurrentCommand != 37 && type == 0x5247 && n > 6 && d[6] == 0xA5) {
        HandleGpsTime(rs, d, n);
        return;
    }

    {
        std::lock_guard<std::recursive_mutex> lk(rs.ReceiveLock);
        // Sequence numbers are compared modulo 256: after 254, number 1 gives a gap of 3.
        const int gap = (int(m.sequence) - rs.LastSequence.load()) & 0xFF;
        if (!rs.HasCells()) {
            // Closed under us: nothing to store into.
        } else if (!IsTraceCommand(rs.CurrentCommand)) {
            rs.CurrentChannel = 0;
            StoreCell(rs, 0, 0, d, n, PortReceiveState::kCellBytes);
        } else {
            const int blocks = std::max(1, rs.BlockCount.load());
            // A gap stores the same message several times, at most once per block: gap 3 with 5
            // blocks gives three passes. A repeated number, gap 0, still stores it once.
            int repeats = std::max(1, std::min(gap, blocks));
            if (rs.CurrentChannel == blocks)
                repeats = 1;
            for (int i = 0; i < repeats; ++i) {
                int channel = rs.CurrentChannel;
                if (channel < 1)
                    channel = blocks;
                const uint8_t kindByte = d[6 < n ? 6 : 0];
                const uint8_t b = n > 6 ? (kindByte & 0x7F) : 0;
                // The message itself can switch the command, and this lasts for later messages.
                // The mask drops the top bit, so 0x23 and 0xA3 both select 35.
                if (n > 6 && (kindByte == 0xA5 || b == 0x25)) {
                    rs.CurrentCommand = 37;
                } else if (n > 6 && b == 0x23) {
                    rs.CurrentCommand = 35;
                } else if (rs.CurrentCommand == 15) {
                    // The channel is the signed byte 18 places from the end; outside 1..6 the
                    // expected channel is used.
                    channel = n >= 18 ? int(int8_t(d[n - 18])) : 0;
                    if (channel < 1 || channel > 6)
                        channel = rs.ExpectedChannel;
                }
                int ring = -1;
                if (rs.CurrentCommand == 35 && n > 38) {
                    const int group = std::min<int>(d[16], 31);
                    const int unit = std::clamp<int>(d[23], 1, 8);
                    // Group 2 and unit 3 give ring 23, channel 24. The limits on both keep the
                    // ring at 318 or below, inside the arrays.
                    ring = unit + 10 * group;
                    channel = ring + 1;
                }
                if (channel < 1 || channel > PortReceiveState::kChannels)
                    channel = rs.ExpectedChannel;
                // ExpectedChannel may itself be out of range, and the index below depends on
                // 1..320.
                channel = std::clamp(channel, 1, PortReceiveState::kChannels);
                rs.CurrentChannel = channel;
                if (ring >= 0) {
                    int &w = rs.ChannelWriteSlot[ring];
                    int &r = rs.ChannelReadSlot[ring];
                    // The write slot moves before storing, so it marks the newest cell. Slots wrap
                    // at 256: from 255 it goes to 0, and a read slot at 0 moves to 1.
                    w = (w + 1) & 0xFF;
                    if (w == r) // the oldest unread cell is dropped
                        r = (r + 1) & 0xFF;
                    StoreCell(rs, w, ring, d, n, PortReceiveState::kTraceLengthCap);
                } else {
                    StoreCell(rs, 0, channel - 1, d, n, PortReceiveState::kTraceLengthCap);
                }
                rs.CurrentChannel = 0;
            }
        }
        // Kept even when nothing was stored, so the next gap is counted from this message.
        rs.LastSequence = m.sequence;
    }
    // Also set when there were no cells, so waking up does not by itself mean new data.
    rs.BlockReadyEvent.Set();
}

} // namespace dlv
