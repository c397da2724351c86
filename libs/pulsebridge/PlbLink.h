#pragma once
// The link state of Pulsebridge: one per process, created by PLBRInit and
// freed by DlvUnInit, plus the channel records and link flags that live in
// static storage and outlive it.
//
// Threads share these fields without a lock: each flag is written by one
// side and polled by the other, so the shared words are atomics.
#include "Pulsebridge.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace plb {

inline constexpr int kRecordSize = 1040;
inline constexpr int kChannelRecords = 6;
inline constexpr int kUnitCodes = 30;
inline constexpr int kDefaultRingRecords = 2000;

struct UnitBand {
    int32_t fa, fb, timeRange, a, b, c;
};

// Ring of received records, single producer (the receive thread) and single
// consumer (the host's polling thread).
struct TraceRing {
    std::vector<uint8_t> block;
    int capacity = 0;
    std::atomic<int> readPos{0}, writePos{0};
    std::atomic<int> fillCount{0};
    std::atomic<bool> overflow{false};

    bool Allocate(int records);
    void Clear();
    // Plain append: always writes, clears the overflow flag.
    void Append(const void* record);
    // Dropping append: a record that finds the ring full is dropped and the
    // overflow flag set.
    void AppendOrDrop(const void* record);
    // 0 copied, 1 copied after an overflow, 2 nothing to read.
    int ReadOldest(void* out);
    int ReadNewest(void* out);
};

struct GlitchChannel {
    int code = 0, countdown = 0, saved = 0;
};

struct PlbLink {
    int32_t mode = 0;
    int32_t initState = 0;
    int32_t extraOffsetBytes = 0;
    int32_t maxTracesPerFile = 45000;
    int32_t sampleSizeMm = 5;
    std::atomic<int64_t> tracePosition{0};
    std::string outputFolder;
    // Recording into profile files: written on the receive thread under the
    // recorder's lock, read by the options dialog.
    std::string outputName, basePath;
    std::atomic<int32_t> tracesInFile{0}, seriesNumber{0}, fileNumber{0}, position{0}, seriesStart{0};
    std::atomic<int64_t> basePosition{0};
    uint16_t recordPrevCounter = 0;
    bool recordHavePrev = false; // the first trace of a recording is never a repeat
    // Display switches reported by PlbisEnable: 1, 2, 3 and the gain modes 7, 8.
    std::atomic<uint8_t> displaySwitch[9]{};
    // Datagrams from senders other than the radar, dropped.
    std::atomic<int64_t> foreignDatagrams{0};

    std::atomic<int32_t> crcErrorCount{0};
    UnitBand unitBands[kUnitCodes]{};
    std::atomic<uint16_t> filterCrc{0};
    std::atomic<uint8_t> sequence{0};
    std::atomic<RadarDataCallback> callback{nullptr};
    std::atomic<int32_t> currentChannel{0};
    int32_t cycleCount = 0;
    // Channel count of the last identification answer.
    std::atomic<int32_t> unitChannelCount{0};

    TraceRing ring;

    // Receive statistics.
    std::atomic<int32_t> lastCounter{0}, prevCounter{0};
    int32_t tracesSinceOpen = 0;
    int32_t packetCount = 0;
    int64_t lastRateTick = 0;
    std::atomic<float> packetsPerSecond{0.f};
    GlitchChannel glitch[kChannelRecords];
    int32_t glitchTotal = 0;
    std::atomic<uint32_t> lastStatus2{0};
    uint8_t lastTail[8]{};

    std::string StatusText() const;
    void SetStatusText(const std::string& text);
    void AddGlitchLine(const std::string& line);
    std::vector<std::string> GlitchLines() const;

private:
    mutable std::mutex m_textMutex;
    std::string m_statusText;
    std::vector<std::string> m_glitchLines;
};

struct LinkFlags {
    std::atomic<bool> acknowledged[kChannelRecords]{};
    std::atomic<bool> stopParsing{false};
    std::atomic<bool> started{false};
    std::atomic<bool> stopReconnect{false};
};

// The link state, or null while none exists.
PlbLink* Link();
PlbChannelRecord* Records();
LinkFlags& Flags();

// Record index of a channel number 1..7 (the set bits of the mask below it),
// or -1 when the channel is refused.
int RecordIndexOfChannel(int channel);
// Cross-thread reads and writes of record 0's shared words.
int32_t ChannelMask();
void SetChannelMask(int32_t mask);
bool Connected();
void SetConnected(bool on);

// The record of currentChannel, or null when it lies outside the records.
PlbChannelRecord* CurrentRecord(PlbLink& link);
const UnitBand& BandOf(const PlbLink& link, int32_t unitCode);

// Restores the records as they are when the library loads.
void ResetChannelRecords();
// Frees the link state (the network must be stopped first).
void FreeLink();

int64_t SteadyMs();
void SleepMs(int ms);

} // namespace plb
