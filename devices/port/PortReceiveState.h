#pragma once
// The process-wide receive state of the port layer. The network links fill
// it on their own threads (the Ethernet radar link library's callback, the
// transport's callbacks); the device thread moves one stored block at a time
// into a port's in-buffer.
//
// Threading: cells, lengths, slot counters and the answer buffer are touched
// only under ReceiveLock; the command and channel bytes are atomics written
// by the device thread and the receive paths alike.
#include "AutoResetEvent.h"
#include "FileTime.h"
#include "PortNotify.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

namespace dlv {

// A message of the Ethernet transport as its binding hands it over: the
// header's flag byte and sequence number, the message identifier and the
// data that follow the header.
struct TransportMessage {
    uint8_t flags = 0; // 4: the sender asks for an answer
    uint8_t sequence = 0;
    uint32_t messageId = 0;
    const uint8_t *data = nullptr;
    std::size_t length = 0;
};

// UTC date and time carried by a control unit's GPS/time message.
struct UtcDateTime {
    int year, month, day, hour, minute, second, millisecond;
};

struct PortReceiveState {
    static constexpr int kChannels = 320;
    static constexpr int kSlots = 256;
    static constexpr int kCellBytes = 1536;
    static constexpr std::size_t kRingBytes = std::size_t(kSlots) * kCellBytes;
    static constexpr int kTraceLengthCap = 1096;
    static constexpr int kAnswerBytes = 1536;

    // Ring of channel c (1..320) at index c-1, kSlots cells of kCellBytes;
    // all rings lie in one block.
    std::array<uint8_t *, kChannels> ChannelCells{};
    std::unique_ptr<uint8_t[]> CellBlock;
    // Byte count of cell (slot, channel), the channel 0-based; 0 = empty.
    int CellLengths[kSlots][kChannels] = {};
    int ChannelReadSlot[kChannels] = {};
    int ChannelWriteSlot[kChannels] = {};

    uint8_t AnswerBuffer[kAnswerBytes] = {};
    int AnswerLength = 0;
    uint8_t SendBuffer[kAnswerBytes] = {};
    std::atomic<int> SendPending{0};
    std::atomic<void *> TransportHandle{nullptr};

    std::atomic<uint8_t> CurrentCommand{0};
    std::atomic<uint8_t> ExpectedChannel{0};
    std::atomic<uint8_t> ChannelGroup{0};
    std::atomic<uint32_t> PacingChannelCount{0};
    std::atomic<int> BlockCount{1};
    std::atomic<int> LastSequence{0};
    // Trace records the link library has handed over so far.
    std::atomic<uint32_t> LibraryRecords{0};
    std::atomic<int> CurrentChannel{0};

    AutoResetEvent BlockReadyEvent;
    AutoResetEvent AnswerEvent;
    // Held by the application object in the Windows layout: set when a
    // keypad report arrives from the transport.
    AutoResetEvent AnswerDataEvent;

    // Windows critical sections nest; so may this.
    std::recursive_mutex ReceiveLock;

    // Published by the newest port object (under ReceiveLock).
    std::atomic<bool> *ClockSyncTried = nullptr;
    std::atomic<bool> *ClockSet = nullptr;
    std::atomic<IPortNotify *> *GpsWnd = nullptr;

    // Set by the transport binding: answers a message that asked for one.
    using SendAnswerFn = void (*)(void *transport, int client, uint32_t messageId, std::size_t length);
    std::atomic<SendAnswerFn> SendAnswer{nullptr};
    // Sets the system clock; 0 or an errno value. Tests put their own in.
    using SetClockFn = int (*)(const UtcDateTime &utc);
    std::atomic<SetClockFn> SetClock{nullptr};

    bool HasCells() const { return ChannelCells[0] != nullptr; }
    uint8_t *Cell(int slot, int channelIndex) const {
        return ChannelCells[channelIndex] + std::size_t(slot) * kCellBytes;
    }
};

PortReceiveState &ReceiveState();

// A UTC date and time as FILETIME ticks.
FileTime ToFileTimeUtc(const UtcDateTime &utc);
// Setting the clock needs CAP_SYS_TIME; the program asks nobody for it.
bool HasClockPrivilege();
// The system clock setter used when none is installed (clock_settime).
int SetSystemClockUtc(const UtcDateTime &utc);

// Trace records of the Ethernet radar link library (1040 bytes each).
void OnRadarData(void *record);
// Transport callbacks.
void OnTransportData(const TransportMessage &message);
void OnTransportAnswer(const TransportMessage &message);
void OnTransportAck();

// Copies the answer buffer (keypad reports of the transport) under the lock;
// returns the byte count.
int CopyAnswerBuffer(uint8_t *out, int capacity);

} // namespace dlv
