/*
 * Keeps the one live link of the process and serves the exported C calls from it. An init call
 * ends the old link, fills a new PlbLink and publishes it before the network starts; DlvUnInit
 * stops the network, closes the recording and frees the link, in that order. Parameter calls find
 * a channel's record through the channel mask, change it and have the parameters sent again.
 * Polling hosts take their traces from the link's ring. The channel records are globals and
 * outlive each link.
 */
#include "PlbLink.h"

#include "DelvoraFile.h"
#include "PlbDrawing.h"
#include "PlbLanguage.h"
#include "PlbLogFile.h"

#include "PlbNetwork.h"
#include "PlbStrings.h"
#include "Codepage.h"
#include "StringTable.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstring>
#include <new>
#include <thread>

int32_t nPulsebridge = 0;

CPulsebridge::CPulsebridge() = default;
// Assignment copies nothing from the other object.
CPulsebridge& CPulsebridge::operator=(const CPulsebridge&) { return *this; }

namespace plb {
namespace {

std::atomic<PlbLink*> g_link{nullptr};
PlbChannelRecord g_records[kChannelRecords];
LinkFlags g_flags;

// Its constructor runs while the library loads, so the records hold their defaults before a host
// can call an init function. It must stay below g_records.
struct RecordsAtLoad {
    RecordsAtLoad() { ResetChannelRecords(); }
} g_recordsAtLoad;

// The row number is the unit code. Each link gets its own copy, which BandOf reads, taking row 0
// for a code out of range.
constexpr UnitBand kUnitBands[kUnitCodes] = {
    // Fa, Fb, time range, A, B, C
    {200, 1200, 25, 8, 1, 12}, {15, 300, 100, 12, 1, 11},  {20, 500, 100, 6, 1, 11},
    {70, 1500, 25, 8, 1, 8},   {20, 900, 50, 12, 1, 8},    {140, 800, 25, 8, 1, 8},
    {50, 2400, 12, 8, 1, 1},   {10, 1500, 25, 8, 1, 8},    {50, 2000, 12, 8, 1, 1},
    {50, 2000, 25, 12, 1, 8},  {15, 400, 100, 12, 1, 11},  {200, 3200, 12, 5, 1, 1},
    {50, 3000, 25, 8, 1, 1},   {50, 3000, 12, 8, 1, 1},    {50, 3500, 12, 8, 1, 1},
    {15, 300, 100, 12, 1, 11}, {15, 300, 100, 12, 1, 11},  {10, 1500, 25, 8, 1, 8},
    {10, 1500, 25, 8, 1, 8},   {500, 4000, 8, 8, 1, 1},    {50, 3500, 25, 8, 1, 1},
    {40, 400, 25, 12, 1, 11},  {50, 3500, 25, 8, 1, 1},    {1000, 6000, 10, 5, 1, 1},
    {50, 3000, 12, 8, 1, 1},   {15, 400, 100, 12, 1, 11},  {20, 500, 100, 6, 1, 11},
    {50, 400, 100, 12, 1, 11}, {20, 900, 50, 12, 1, 8},    {800, 5000, 8, 5, 1, 1},
};

// Creates the link state and, for the modes that start it, the network. The
// callback is registered before the network starts so that no trace can
// arrive ahead of it.
void InitLink(int32_t mode, const char* name, RadarDataCallback cb, int32_t cycleCount = 0) {
    // One link per process: a link still running is ended, not leaked with
    // its threads still on it.
    if (Link()) {
        StopNetwork();
        FreeLink();
    }
    // PLBRGetParami and PLBRSetParami refuse to work until the flag is set again.
    SetConnected(false);
    UseHostLanguage();
    auto* link = new PlbLink;
    link->mode = mode;
    link->SetStatusText(dlv::LoadString(str::kStatusNormal));
    std::copy(std::begin(kUnitBands), std::end(kUnitBands), link->unitBands);
    link->lastRateTick = SteadyMs();
    ReadRecordingOptions(*link);
    if (mode < 4 || mode == 5 || mode == 6 || mode == 12 || mode == 13)
        ResetDrawing();
    link->callback.store(cb);
    link->cycleCount = cycleCount;
    // These modes get a ring of the default size here; the polling modes 4 and 20 get theirs in
    // InitPolling, with the size the host asks for.
    if (mode == 5 || mode == 6 || mode == 12 || mode == 21) {
        if (!link->ring.Allocate(kDefaultRingRecords))
            link->initState = 3;
    }
    // Published only after callback, ring and options are in place, since other code reaches the
    // link through Link() from here on.
    g_link.store(link);
    switch (mode) {
    case 2: case 5: case 6: case 7: case 12: case 13: case 15: case 18: case 21: case 25:
        // Mode 2 starts without reading the options. In the other modes a failed read is noted in
        // initState, replacing a 3 from the ring, and the network starts all the same.
        if (mode != 2 && !ReadDlvOptions())
            link->initState = 1;
        StartNetwork(mode, g_records);
        break;
    default:
        break;
    }
    switch (mode) {
    case 5: case 6: case 7: case 13: case 15: case 18: case 20: case 21: case 25:
        break;
    default:
        // The init calls that take a callback pass no name, so they start no recording here.
        if (name)
            DelvoraFile::Instance().StartRecording(*link, name);
        break;
    }
    // The dialog's fields start from this link's values, the recording's
    // included, so it is made (or refilled) last.
    if ((mode == 2 || mode == 12 || mode == 13 || mode == 21) && RecordDialog().create)
        RecordDialog().create();
}

// The pause is taken even when there was no link to end.
void EndOldLink() {
    if (Link())
        DlvUnInit();
    SleepMs(200);
}

// InitLink starts no network for modes 4 and 20, which leaves room to allocate the ring first.
// Returns 1 when the options can't be read, 3 when the ring has no memory or count is not
// positive, and 0 otherwise; the network is started in each case.
int InitPolling(int32_t mode, int32_t count) {
    EndOldLink();
    InitLink(mode, nullptr, nullptr);
    PlbLink* link = Link();
    if (!link->ring.Allocate(count))
        link->initState = 3;
    link->lastCounter = 0;
    link->prevCounter = 0;
    bool haveOptions = ReadDlvOptions();
    if (!haveOptions)
        link->initState = 1;
    StartNetwork(mode, mode == 20 ? g_records : nullptr);
    if (!haveOptions)
        return 1;
    return link->ring.capacity > 0 ? 0 : 3;
}

bool ReadParam(int32_t id, const PlbChannelRecord& r, int32_t* value) {
    switch (id) {
    case 1: *value = r.rangeFactor; return true;
    case 2: *value = r.gainCode; return true;
    // The delay is kept as two bytes' worth: 300 is stored as high 1 and low 44, and read back as
    // 1 * 256 + 44.
    case 3: *value = r.delayHigh * 256 + r.delayLow; return true;
    case 4: *value = r.param4; return true;
    // Id 5 succeeds but leaves *value as the caller set it.
    case 5: return true;
    case 6: *value = r.unitCode; return true;
    case 7: *value = r.timeRange; return true;
    case 8: *value = r.param8; return true;
    // The channel count is kept in the first record only, whichever channel is asked for.
    case 9: *value = g_records[0].channelCount; return true;
    case 10: *value = r.param10; return true;
    default: return false;
    }
}

// Ids outside this list are ignored without an error, so ids 4 to 7 and 9 can be read but not
// written.
void WriteParam(int32_t id, PlbChannelRecord& r, int32_t value) {
    switch (id) {
    case 1: r.rangeFactor = value; break;
    case 2: r.gainCode = value; break;
    case 3:
        r.delayLow = value % 256;
        r.delayHigh = value / 256;
        break;
    case 8: r.param8 = static_cast<uint8_t>(value); break;
    case 10: r.param10 = static_cast<uint8_t>(value); break;
    default: break;
    }
}

// In mode 18 the new values are only left in the records, without starting the procedure from
// here.
void ResendUnlessCycling() {
    PlbLink* link = Link();
    if (link && link->mode != 18)
        RunParameterProcedure();
}

// Channels first .. first+count-1, never below 1 and never past the sixth.
template <class F> bool ForChannelRange(int32_t first, int32_t count, F f) {
    int from = std::max(first, 1);
    // The sum is made in 64 bits, so a huge count can't overflow before it is cut to the last
    // record.
    int to = std::min<int64_t>(int64_t(first) + count - 1, kChannelRecords);
    // k counts visited channels, not requested ones: first = 5 with count = 4 visits channels 5
    // and 6 with k = 0 and 1.
    for (int ch = from, k = 0; ch <= to; ++ch, ++k) {
        int idx = RecordIndexOfChannel(ch);
        if (idx < 0)
            return false;
        if (!f(g_records[idx], k))
            return false;
    }
    return true;
}

} // namespace

// The old block is given up first, and capacity stays 0 until the new one exists, so after a
// failure appends do nothing and reads report empty. It must not run while another thread uses the
// ring.
bool TraceRing::Allocate(int records) {
    block.clear();
    capacity = 0;
    if (records <= 0)
        return false;
    try {
        block.assign(size_t(records) * kRecordSize, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    capacity = records;
    Clear();
    return true;
}

void TraceRing::Clear() {
    readPos = 0;
    writePos = 0;
    fillCount = 0;
    overflow = false;
}

// Meant for one writing thread, since the write position is loaded and stored in separate steps. A
// full ring keeps its old records and drops the new one.
void TraceRing::AppendOrDrop(const void* record) {
    if (capacity <= 0)
        return;
    int w = writePos.load(std::memory_order_relaxed);
    if (fillCount.load(std::memory_order_acquire) >= capacity) {
        overflow = true;
        return;
    }
    std::memcpy(block.data() + size_t(w) * kRecordSize, record, kRecordSize);
    writePos.store((w + 1) % capacity, std::memory_order_relaxed);
    // The overflow mark lasts until a read reports it or a later record fits again.
    overflow = false;
    // Counted only after the copy: the release here pairs with the acquire in the reads, so a
    // reader that sees the new count also sees the whole record.
    fillCount.fetch_add(1, std::memory_order_release);
}

// A full ring has read == write too, so emptiness is told by the fill count
// alone; otherwise a ring filled exactly to its end would read as empty.
int TraceRing::ReadOldest(void* out) {
    if (capacity <= 0 || fillCount.load(std::memory_order_acquire) <= 0)
        return 2;
    int r = readPos.load(std::memory_order_relaxed);
    std::memcpy(out, block.data() + size_t(r) * kRecordSize, kRecordSize);
    readPos.store((r + 1) % capacity, std::memory_order_relaxed);
    // The slot is given back only after it has been copied out, or the writer could overwrite it
    // during the copy.
    fillCount.fetch_sub(1, std::memory_order_release);
    return overflow.exchange(false) ? 1 : 0;
}

int TraceRing::ReadNewest(void* out) {
    if (capacity <= 0 || fillCount.load(std::memory_order_acquire) <= 0)
        return 2;
    int w = writePos.load(std::memory_order_relaxed);
    // The newest record lies just before the write position, so position 0 wraps to the last slot:
    // with capacity 8, slot 7.
    int slot = w == 0 ? capacity - 1 : w - 1;
    std::memcpy(out, block.data() + size_t(slot) * kRecordSize, kRecordSize);
    fillCount.fetch_sub(1, std::memory_order_release);
    return overflow.exchange(false) ? 1 : 0;
}

// Returns a copy, so the caller holds no reference to text another thread may replace.
std::string PlbLink::StatusText() const {
    std::lock_guard lock(m_textMutex);
    return m_statusText;
}

void PlbLink::SetStatusText(const std::string& text) {
    std::lock_guard lock(m_textMutex);
    m_statusText = text;
}

void PlbLink::AddGlitchLine(const std::string& line) {
    std::lock_guard lock(m_textMutex);
    m_glitchLines.push_back(line);
}

std::vector<std::string> PlbLink::GlitchLines() const {
    std::lock_guard lock(m_textMutex);
    return m_glitchLines;
}

PlbLink* Link() { return g_link.load(); }
PlbChannelRecord* Records() { return g_records; }
LinkFlags& Flags() { return g_flags; }

// Records are packed: the index is the number of mask bits set below the channel's own bit. With
// mask 5 (channels 1 and 3), channel 3 has one lower bit set and gets record 1. The channel's own
// bit is not checked.
int RecordIndexOfChannel(int channel) {
    if (channel < 1)
        return -1;
    int bits = std::min(channel - 1, 16);
    uint32_t mask = uint32_t(ChannelMask()) & ((1u << bits) - 1u);
    int idx = std::popcount(mask);
    return idx >= kChannelRecords ? -1 : idx;
}

// The mask and the connected flag are plain integers inside the first record; atomic_ref lets
// threads share them without changing its layout.
int32_t ChannelMask() { return std::atomic_ref(g_records[0].channelMask).load(); }
void SetChannelMask(int32_t mask) { std::atomic_ref(g_records[0].channelMask).store(mask); }
bool Connected() { return std::atomic_ref(g_records[0].connected).load() != 0; }
void SetConnected(bool on) { std::atomic_ref(g_records[0].connected).store(on ? 1 : 0); }

// Gives nullptr while the current channel is outside the records, so callers must check.
PlbChannelRecord* CurrentRecord(PlbLink& link) {
    int c = link.currentChannel.load();
    return (c >= 0 && c < kChannelRecords) ? &g_records[c] : nullptr;
}

const UnitBand& BandOf(const PlbLink& link, int32_t unitCode) {
    return link.unitBands[(unitCode >= 0 && unitCode < kUnitCodes) ? unitCode : 0];
}

void ResetChannelRecords() {
    for (auto& r : g_records) {
        std::memset(&r, 0, sizeof r);
        r.rangeFactor = 1;
        r.gainCode = 1;
        r.param10 = 15;
    }
}

// The pointer is cleared before the delete, so a second call deletes nothing. Threads that may
// still hold the link must have stopped.
void FreeLink() {
    delete g_link.exchange(nullptr);
}

// The steady clock never jumps with the system time; its values serve for intervals, not as a time
// of day.
int64_t SteadyMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void SleepMs(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

} // namespace plb

using namespace plb;

extern "C" {

void PLB_CALL PLBRInit(int32_t mode, char* name) {
    InitLink(mode, name, nullptr);
}

int32_t PLB_CALL DlvInit2(RadarDataCallback cb) {
    EndOldLink();
    // With an empty mask each channel from 1 up maps to the first record, and PLBRSetParamiAll
    // does nothing.
    SetChannelMask(0);
    InitLink(25, nullptr, cb);
    return 0;
}

int32_t PLB_CALL DlvInit(RadarDataCallback cb) {
    EndOldLink();
    InitLink(7, nullptr, cb);
    return 0;
}

int32_t PLB_CALL DlvInitStandart(RadarDataCallback cb, int32_t channels) {
    EndOldLink();
    // The request loop cycles from its first request on, so the counts go in first.
    g_records[0].channelCount = channels;
    // With all bits set, channel n uses record n - 1 for channels 1 to 6.
    SetChannelMask(0xFFFF);
    InitLink(18, nullptr, cb, channels);
    return 0;
}

int32_t PLB_CALL DlvInitNotRJD(RadarDataCallback cb, int32_t channels) {
    return DlvInitStandart(cb, channels);
}

int32_t PLB_CALL DlvInitTest(RadarDataCallback cb) {
    InitLink(13, nullptr, cb);
    return 0;
}

int32_t PLB_CALL DlvInitNoWSA(RadarDataCallback cb) {
    InitLink(15, nullptr, cb);
    return 0;
}

int32_t PLB_CALL DlvInit2Test(int32_t) {
    EndOldLink();
    InitLink(21, nullptr, nullptr);
    return 0;
}

int32_t PLB_CALL DlvInit2Polling(int32_t count) { return InitPolling(20, count); }
int32_t PLB_CALL DlvInitPolling(int32_t count) { return InitPolling(4, count); }

// The recording is closed after the network has stopped and before the link is freed, because
// PLBRDetach finds the link through Link(). A second call returns at once.
void PLB_CALL DlvUnInit() {
    if (!Link())
        return;
    StopNetwork();
    PLBRDetach();
    EndLogFile();
    FreeLink();
}

int32_t PLB_CALL SetFolderForLogFile(char* folder) {
    if (!folder)
        return -1;
    return LogFile().SetLogFolder(folder) ? 0 : -1;
}

int32_t PLB_CALL SetFolderForLogFileW(wchar_t* folder) {
    if (!folder)
        return -1;
    std::u16string wide;
    for (const wchar_t* p = folder; *p; ++p)
        wide.push_back(char16_t(*p));
    return LogFile().SetLogFolder(dlv::Utf16ToUtf8(wide)) ? 0 : -1;
}

void PLB_CALL PlbSetDrawingParam(uint32_t id, int32_t value) { SetDrawingParam(id, value); }

void PLB_CALL PlbGetDrawingParam(uint32_t id, int32_t* value) {
    if (value)
        *value = GetDrawingParam(id);
}

void PLB_CALL PlbEnable(uint32_t id, int32_t) {
    PlbLink* link = Link();
    if (!link)
        return;
    switch (id) {
    case 1: case 2: case 3:
        SetDrawingParam(id, 1);
        link->displaySwitch[id] = 1;
        break;
    case 7: case 8:
        // Enabling a gain starts it at 1, which leaves samples unchanged until PlbSetDrawingParam
        // gives a larger value. The other gain's switch goes off because setting one resets the
        // other.
        SetDrawingParam(id, 1);
        link->displaySwitch[id] = 1;
        link->displaySwitch[id == 7 ? 8 : 7] = 0;
        break;
    default: break;
    }
}

void PLB_CALL PlbDisable(uint32_t id) {
    PlbLink* link = Link();
    if (!link)
        return;
    switch (id) {
    case 1: case 2: case 3:
        SetDrawingParam(id, -1);
        link->displaySwitch[id] = 0;
        break;
    // Brightness and contrast have no off state, so disabling returns them to middle brightness
    // and contrast 0.7.
    case 5: SetDrawingParam(5, 500); break;
    case 6: SetDrawingParam(6, 700); break;
    case 7: case 8:
        SetDrawingParam(id, 1);
        link->displaySwitch[id] = 0;
        break;
    default: break;
    }
}

bool PLB_CALL PlbisEnable(uint32_t id) {
    PlbLink* link = Link();
    return link && id >= 1 && id <= 3 && link->displaySwitch[id] != 0;
}

void PLB_CALL PLBRDetach() {
    if (PlbLink* link = Link())
        DelvoraFile::Instance().Detach(*link);
}

// Returns 3 without a link and 2 for a null buffer, the same code as an empty ring. The buffer
// must hold kRecordSize bytes.
int32_t PLB_CALL DlvReadData(void* out) {
    PlbLink* link = Link();
    if (!link)
        return 3;
    return out ? link->ring.ReadOldest(out) : 2;
}

int32_t PLB_CALL GetData(void* out) {
    PlbLink* link = Link();
    if (!link)
        return 3;
    return out ? link->ring.ReadNewest(out) : 2;
}

bool PLB_CALL PLBRGetParami(int32_t id, int32_t channel, int32_t* value) {
    if (!Link() || !Connected() || !value)
        return false;
    int idx = RecordIndexOfChannel(channel);
    if (idx < 0)
        return false;
    return ReadParam(id, g_records[idx], value);
}

// Works without a connection, unlike the single read. Entries for channels past the sixth stay
// untouched and the call still returns true.
bool PLB_CALL PLBRGetParamiv(int32_t id, int32_t* values, int32_t firstChannel, int32_t count) {
    if (!Link() || !values || id < 1 || id > 10)
        return false;
    return ForChannelRange(firstChannel, count,
                           [&](PlbChannelRecord& r, int k) { return ReadParam(id, r, &values[k]); });
}

bool PLB_CALL PLBRSetParami(int32_t id, int32_t channel, int32_t value) {
    if (!Link() || !Connected())
        return false;
    int idx = RecordIndexOfChannel(channel);
    if (idx < 0)
        return false;
    WriteParam(id, g_records[idx], value);
    ResendUnlessCycling();
    return true;
}

// Writes every record, whether or not its channel is in the mask, but does nothing while the mask
// is empty.
void PLB_CALL PLBRSetParamiAll(int32_t id, int32_t value) {
    if (!Link() || !Connected() || ChannelMask() == 0)
        return;
    for (auto& r : g_records)
        WriteParam(id, r, value);
    ResendUnlessCycling();
}

void PLB_CALL PLBRSetParamiv(int32_t id, int32_t* values, int32_t firstChannel, int32_t count) {
    if (!Link() || !values)
        return;
    ForChannelRange(firstChannel, count, [&](PlbChannelRecord& r, int k) {
        WriteParam(id, r, values[k]);
        return true;
    });
    // Sent once after the whole range is written, not once for each channel.
    ResendUnlessCycling();
}

bool PLB_CALL CreateGPRFile(char* name, int32_t) {
    // Without a name the call is a request for the options dialog, and it returns true even when
    // no dialog is registered or no link exists.
    if (!name) {
        if (RecordDialog().show)
            RecordDialog().show();
        return true;
    }
    PlbLink* link = Link();
    if (!link)
        return false;
    // The name is only kept as the output folder; no file is opened here.
    link->outputFolder = name;
    return true;
}

void PLB_CALL PLBROptionsDlg() {
    if (RecordDialog().show)
        RecordDialog().show();
}

} // extern "C"
