/*
 * Builds the request datagrams for the radar and decodes its answers, leaving the sending and
 * receiving to the caller. A request checks its buffer through LinkFor, fills a payload, often
 * from a channel record, and has WriteDatagram frame it. A trace answer passes CheckAnswer, then
 * RecvRadarDataIn routes it by link.mode to the callback, to the ring and the profile file, or
 * back into the caller's buffer as floats. ParametersMessage has to run before traces of kind 9
 * are taken, because it stores the value they are compared with.
 */
#include "PlbMessages.h"

#include "DelvoraFile.h"

#include "PlbLink.h"
#include "PlbLog.h"
#include "PlbStrings.h"
#include "RadarFrame.h"
#include "StrFormat.h"
#include "StringTable.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace plb {
namespace {

constexpr int kBadLength = -105; // internal: the answer claims more bytes than it has

// Words on the wire are little-endian: the bytes 0x34, 0x12 read as 0x1234. There is no bounds
// check here, so the caller must know that both bytes exist.
uint16_t U16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
void Put16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void Put32PlbMessages(uint8_t* p, uint32_t v) {
    Put16(p, v);
    Put16(p + 2, v >> 16);
}

// Writes the prefix and the frame; the caller has checked the link and the size.
int WriteDatagram(PlbLink& link, unsigned char* buffer, int32_t* length, uint8_t unit, uint8_t command,
                  const uint8_t* payload, uint16_t n) {
    // On entry *length is the capacity of the buffer; on success it becomes the size of the
    // datagram. A caller that reuses the variable has to set it back to the capacity before the
    // next request.
    std::size_t frame = dlv::BuildRadarFrame(buffer + kPrefixSize, std::size_t(*length - kPrefixSize),
                                             dlv::RadarFrameTag::Request, unit, command, payload, n);
    if (frame == 0)
        return -1;
    buffer[0] = 0x08;
    // The number is taken only once the frame is built, so a failed build uses none up. Being 8
    // bits wide, it wraps from 255 to 0.
    buffer[1] = link.sequence.fetch_add(1);
    // The size field counts 16-bit words, not bytes: a frame of 28 bytes gives (28 + 3) / 2 = 15.
    Put16(buffer + 2, uint32_t((frame + 3) / 2));
    buffer[4] = 0;
    buffer[5] = 0;
    *length = int32_t(frame + kPrefixSize);
    return 0;
}

// Refuses a missing link, a null pointer or a capacity below least before the caller has changed a
// record or used up a sequence number.
PlbLink* LinkFor(unsigned char* buffer, int32_t* length, int least) {
    PlbLink* link = Link();
    if (!link || !buffer || !length || *length < least)
        return nullptr;
    return link;
}

int Simple(unsigned char* buffer, int32_t* length, int least, uint8_t unit, uint8_t command,
           const uint8_t* payload = nullptr, uint16_t n = 0) {
    PlbLink* link = LinkFor(buffer, length, least);
    if (!link)
        return -1;
    return WriteDatagram(*link, buffer, length, unit, command, payload, n);
}

bool ModeIn(int mode, std::initializer_list<int> modes) {
    for (int m : modes)
        if (m == mode)
            return true;
    return false;
}

bool ErrorCodeMode(int mode) { return ModeIn(mode, {4, 12, 7, 13}); }

// Filled in by CheckAnswer. The offsets count from the start of the received buffer, not from the
// tag, and the payload may be used only after CheckAnswer returned 0.
struct Answer {
    int p = 0;       // byte after "GRA"
    int payload = 0; // first payload byte
    int length = 0;  // payload length
    uint8_t status = 0;
};

// The checks every answer gets: tag, claimed length, checksum, error status.
// Each failure sets the status text and logs one line.
int CheckAnswer(PlbLink& link, const uint8_t* data, int length, Answer& a) {
    a.p = FindAnswer(data, length);
    if (a.p < 0)
        return -5;
    // With extraOffsetBytes 0 and "GRA" at bytes 6 to 8, p is 9 and the payload starts at 15, so a
    // payload of 1040 bytes needs at least 1055 received bytes. The sum is 64 bits wide so that a
    // large offset cannot overflow. The test for the six header bytes must stand first, as the
    // length field is read only when it passes.
    int64_t base = int64_t(a.p) + link.extraOffsetBytes;
    // The header fields and the payload must lie inside what was received.
    if (base < 0 || base + 6 > length || base + 6 + U16(data + base + 4) > length) {
        link.SetStatusText(dlv::LoadString(str::kStatusBadPacket));
        Log(str::kLogBadLength);
        return kBadLength;
    }
    uint16_t crc = U16(data + base + 1);
    a.status = data[base + 3];
    a.length = U16(data + base + 4);
    a.payload = int(base + 6);
    // The checksum covers the status byte as well as the payload, so the status may be trusted for
    // the 0x0F test only after this comparison.
    if (dlv::RadarFrameChecksum(a.status, data + a.payload, uint16_t(a.length)) != crc) {
        link.SetStatusText(dlv::LoadString(str::kStatusCrc));
        Log(str::kLogBadCrc);
        link.crcErrorCount.fetch_add(1);
        return -2;
    }
    if (a.status == 0x0F) {
        link.SetStatusText(dlv::LoadString(str::kStatusSudden));
        Log(str::kLogStatus0F);
        return -4;
    }
    return 0;
}

// Turns raw, the 1-based rank of a channel among the set bits of the mask, into its channel
// number. With mask 0b1011 the channels are 1, 2 and 4, so raw 3 gives 4. A raw of 0 or one beyond
// the set bits gives the number of set bits plus one, which is also 4 here.
int ChannelPosition(int32_t mask, int raw) {
    int count = 0;
    for (int bit = 0; bit < 16; ++bit) {
        if (mask & (1 << bit)) {
            ++count;
            if (count == raw)
                return bit + 1;
        }
    }
    return count + 1;
}

void CountPacket(PlbLink& link) {
    ++link.packetCount;
    int64_t now = SteadyMs();
    int64_t elapsed = now - link.lastRateTick;
    // The rate is renewed only after more than ten seconds and averages that whole stretch: 500
    // packets in 12500 ms give 40 per second. Until then readers see the previous value.
    if (elapsed > 10000) {
        link.packetsPerSecond = float(link.packetCount / (double(elapsed) / 1000.0));
        link.packetCount = 0;
        link.lastRateTick = now;
    }
}

// Holds the latest glitch code of a channel for 1000 packets. A status1 of 0x0020 gives s = 2 and
// g = 2, which sets code 2 and the countdown to 1000; packets with a lower s then count it down,
// and at 0 the code is cleared. Another s of 2 restarts the countdown and adds to the total, but
// outside mode 13 it adds no line, since the old code is not below s. A position outside the
// records only counts the packet.
void GlitchStatistics(PlbLink& link, int position, uint16_t status1) {
    int c = position - 1;
    if (c >= 0 && c < kChannelRecords) {
        GlitchChannel& e = link.glitch[c];
        int s = status1 >> 4;
        int g = s & 3;
        if (e.countdown > 0 && s < e.code) {
            e.saved = e.code;
            --e.countdown;
        } else if (g != 0) {
            int old = e.code;
            e.code = g;
            e.saved = g;
            e.countdown = 1000;
            ++link.glitchTotal;
            std::time_t t = std::time(nullptr);
            std::tm utc{};
            gmtime_r(&t, &utc);
            if (link.mode == 13)
                link.AddGlitchLine(dlv::StrFormat(dlv::LoadString(str::kGlitchTest).c_str(), c + 1, g,
                                                  utc.tm_hour, utc.tm_min, utc.tm_sec));
            else if (old < s)
                link.AddGlitchLine(dlv::StrFormat(dlv::LoadString(str::kGlitchError).c_str(), c + 1, g,
                                                  utc.tm_hour + 3, utc.tm_min, utc.tm_sec));
        }
        if (e.countdown == 0) {
            e.code = 0;
            e.saved = 0;
        }
    }
    CountPacket(link);
}

// The result points to a buffer that the next call on the same thread overwrites, so callers copy
// it at once.
const char* UnitName(int code) {
    // The maker's model names are not known to us; the code stands in for them.
    static thread_local char name[32];
    if (code <= 0 || code >= kUnitCodes)
        return "Unknown";
    std::snprintf(name, sizeof name, "Unit %d", code);
    return name;
}

} // namespace

// Returns the index just after the first "GRA", or -1. At least one byte must follow the tag, so a
// buffer that ends with it counts as having none.
int FindAnswer(const uint8_t* data, int length) {
    if (!data)
        return -1;
    for (int i = 0; i + 3 < length; ++i)
        if (data[i] == 'G' && data[i + 1] == 'R' && data[i + 2] == 'A')
            return i + 3;
    return -1;
}

// Computes a 64-tap band-pass filter as the difference of two low-pass sinc functions, shaped by a
// Hamming window and scaled by 32000. The edges fa and fb are in MHz and become fractions of the
// sampling rate: timeRange 25 and rangeFactor 1 give 256 / 25 ns = 10.24 GHz, so fa = 100 becomes
// about 0.0098. A zero period makes both fractions 0 and with them every tap.
void FilterCoefficients(int32_t fa, int32_t fb, int32_t timeRange, int32_t rangeFactor, int16_t out[64]) {
    const float kPi = 3.1415927f;
    const float k2Pi = 6.2831855f;
    double period = double(timeRange) * 1e-9 * double(rangeFactor);
    double fs = period != 0 ? 256.0 / period : 0;
    double f1 = fs != 0 ? fa * 1e6 / fs : 0;
    double f2 = fs != 0 ? fb * 1e6 / fs : 0;
    for (int i = 0; i < 64; ++i) {
        int t = i - 32;
        // At t = 0 the quotient would be 0 / 0, so its limit is used instead.
        double h = t == 0 ? 2 * (f2 - f1)
                          : (std::sin(k2Pi * t * f2) - std::sin(k2Pi * t * f1)) / double(kPi * float(t));
        double w = 0.5434782608695652 + 0.4565217391304348 * double(std::cos(k2Pi * float(t) / 64.0f));
        out[i] = int16_t(int32_t(32000.0 * h * w));
    }
}

int BuildTraceRequest10(uint8_t command, unsigned char* buffer, int32_t* length, int channel) {
    PlbLink* link = LinkFor(buffer, length, 34);
    if (!link)
        return -1;
    PlbChannelRecord* r = nullptr;
    if (channel >= 1 && channel <= kChannelRecords)
        r = &Records()[channel - 1];
    else if (channel == 0)
        r = CurrentRecord(*link);
    // Channel 0 stands for the current channel, and only then does mode 18 cycle. The record and
    // cur are both taken before the advance, so this request still describes the channel the cycle
    // stood on.
    bool cycling = link->mode == 18 && channel == 0;
    int cur = link->currentChannel.load();
    if (cycling) {
        // Advance even when the channel has no record, so the cycle goes on.
        int next = cur + 1;
        link->currentChannel = next >= link->cycleCount ? 0 : next;
    }
    if (!r)
        return -1;
    uint8_t p[12];
    int32_t range = r->rangeFactor;
    if (range > 13 && r->delayHigh != 0)
        range = 13;
    p[0] = uint8_t(range);
    int32_t v = r->autoOffset + 8 * r->delayLow;
    p[1] = uint8_t(v < 255 ? v : v - 255);
    p[2] = uint8_t(v < 255 ? r->delayHigh : r->delayHigh + 1);
    p[3] = cycling ? 15 : r->param8;
    p[4] = command == 10 ? r->param10 : 0;
    p[5] = 255;
    p[6] = uint8_t(2 * r->gainCode);
    p[7] = 1;
    if (cycling) {
        // Names this channel and the one that follows, both counted from 1. With cycleCount 3, cur
        // 0 gives 1 and 2, while cur 2 gives 3 and wraps to 1.
        int m = cur + 2 > link->cycleCount ? 1 : cur + 2;
        p[8] = p[9] = uint8_t(cur + 1);
        p[10] = p[11] = uint8_t(m);
    } else if (channel != 0) {
        p[8] = p[9] = uint8_t(channel);
        p[10] = p[11] = 1;
    } else {
        p[8] = p[9] = p[10] = p[11] = 1;
    }
    return WriteDatagram(*link, buffer, length, 1, command, p, sizeof p);
}

// Decodes one answer in place. Capacity is the room in data and may exceed length, because the
// float record of the older modes is longer than the answer it replaces. The ErrorCodeMode modes
// report failures as 200002 to 200005 instead of small negative numbers.
int RecvRadarDataIn(uint8_t* data, int length, int capacity) {
    PlbLink* linkp = Link();
    if (!linkp || !data || length <= 0)
        return -5;
    PlbLink& link = *linkp;
    const int mode = link.mode;
    const bool codes = ErrorCodeMode(mode);
    // In mode 0 the buffer begins with a signed 32-bit position count, so 200 steps of 5 mm give
    // 1000. It is taken before the checks and therefore moves on even when the answer itself is
    // refused.
    if (mode == 0 && length >= 4)
        link.tracePosition = int64_t(int32_t(U16(data) | (uint32_t(U16(data + 2)) << 16))) * link.sampleSizeMm;

    Answer a;
    int rc = CheckAnswer(link, data, length, a);
    if (rc == -5)
        return -5;
    if (rc == kBadLength)
        return codes ? 200005 : -5;
    if (rc == -2)
        return codes ? 200002 : -2;
    if (rc == -4)
        return codes ? 200004 : -4;

    // The mode decides how the answer is read, and the status byte counts only in modes not listed
    // here. Modes 20 and 21 keep the status as their kind but are let through whatever it is.
    int kind = a.status;
    if (ModeIn(mode, {1, 3, 5}))
        kind = 9;
    else if (ModeIn(mode, {0, 2, 18, 25}))
        kind = 10;
    else if (codes)
        kind = 15;
    if (kind != 9 && kind != 10 && kind != 15 && !ModeIn(mode, {20, 21, 25}))
        return mode == 4 ? 200000 : 0;

    const uint8_t* pay = data + a.payload;
    const int consumed = a.payload + a.length;
    // A trace answer carries the full 1040-byte payload; a shorter answer
    // (the acknowledgement of a start, say) is no trace and is dropped.
    if (a.length < kTracePayload)
        return codes ? 200005 : -5;
    if (kind == 9 && U16(pay) != link.filterCrc.load()) {
        link.SetStatusText(dlv::LoadString(str::kStatusFilterCrc));
        Log(str::kLogFilterCrc);
        return (mode == 4 || mode == 7) ? 200003 : -3;
    }

    // The samples start at payload byte 4, and 511 of them end at byte 1025, just before status1.
    // A copy of 1024 bytes therefore takes status1 along as its last word, while the arrays of 511
    // leave it out.
    const uint16_t counter = U16(pay + 2);
    const uint16_t status1 = U16(pay + 1026);
    const uint16_t status2 = U16(pay + 1028);
    const bool hasChannel = kind == 10 || kind == 15;
    const uint8_t channelByte = hasChannel ? pay[1030] : 0;
    const uint8_t raw = hasChannel ? pay[1031] : 0;
    const int position = ChannelPosition(ChannelMask(), raw);

    RadarTraceRecord rec{};
    auto* b = reinterpret_cast<uint8_t*>(&rec);
    auto buildStandard = [&] {
        std::memcpy(b, pay + 1032, 4);
        Put16(b + 4, status2);
        Put16(b + 6, uint32_t(position));
        Put16(b + 8, 511);
        Put16(b + 10, counter);
        Put16(b + 14, raw);
        std::memcpy(b + 16, pay + 4, 1024);
    };

    if (ModeIn(mode, {7, 13, 18, 25})) {
        if (mode == 25) {
            buildStandard();
        } else if (mode == 7) {
            // The samples go in first because they cover bytes 8 to 1031; the later write to byte
            // 14 replaces the fourth of them on purpose of order, and would be lost if the copy
            // came last.
            std::memcpy(b + 8, pay + 4, 1024);
            Put16(b + 0, raw);
            Put16(b + 2, status2);
            Put16(b + 4, counter);
            Put16(b + 6, uint32_t(position));
            Put16(b + 14, raw);
        } else {
            std::memcpy(b, pay + 1032, 4);
            Put16(b + 4, status2);
            Put16(b + 6, uint32_t(position));
            std::memcpy(b + 8, pay + 4, 1024);
            Put16(b + 8, 511);
            Put16(b + 10, counter);
            Put16(b + 14, raw);
        }
        // The pointer is loaded once, so the test and the call see the same value even if another
        // thread changes it. The record lives on this stack, so the callback has to copy what it
        // wants to keep.
        if (RadarDataCallback cb = link.callback.load())
            cb(&rec);
        if (mode == 13) {
            GlitchStatistics(link, position, status1);
            if (TraceWindowFeeder feed = TraceWindowFeed()) {
                int16_t samples[512];
                std::memcpy(samples, pay + 4, sizeof samples);
                feed(samples, position);
            }
            // The old counter must be moved before the new one is stored, or both fields would
            // hold the same value.
            link.prevCounter = link.lastCounter.load();
            link.lastCounter = counter;
        }
        return consumed;
    }

    if (kind == 15 || ModeIn(mode, {5, 20, 21})) {
        if (mode == 12 || mode == 21)
            GlitchStatistics(link, position, status1);
        if (mode == 20 || mode == 21) {
            std::memcpy(link.lastTail, pay + 1032, 8);
            link.prevCounter = link.lastCounter.load();
            link.lastCounter = int32_t(U16(pay + 1032) | (uint32_t(U16(pay + 1034)) << 16));
        }
        if (mode == 12 || mode == 21) {
            link.lastStatus2 = status2;
            link.lastCounter = counter;
        }
        buildStandard();
        // A full ring drops the record, but the trace is still handed to the profile file below.
        link.ring.AppendOrDrop(&rec);
        int16_t samples[511];
        std::memcpy(samples, pay + 4, sizeof samples);
        DelvoraFile::Instance().WriteTrace(link, counter, position, samples);
        // The result is the offset just past this answer: a payload of 1040 bytes at offset 15
        // gives 1055.
        return consumed;
    }

    // The in-place float record of the older modes overwrites the answer, so
    // the samples are taken out first.
    int16_t samples[511];
    std::memcpy(samples, pay + 4, sizeof samples);
    float f[512];
    for (int i = 0; i < 511; ++i)
        f[i] = float(samples[i]);
    // The record announces 512 values but only 511 are samples, so the last is set to zero rather
    // than left undefined.
    f[511] = 0;
    if (kind == 9) {
        if (capacity < 2064)
            return -1;
        Put32PlbMessages(data, 512);
        std::memcpy(data + 4, f, sizeof f);
        return 2048;
    }
    // The record ends at byte 2072: channel at 8, count at 12, floats from 16 to 2063, counter at
    // 2064 and status2 at 2068. Bytes 0 to 7 stay as received. The counter is sign-extended, so
    // 0xFFFF is stored as -1.
    if (capacity < 2072)
        return -1;
    Put32PlbMessages(data + 8, channelByte);
    Put32PlbMessages(data + 12, 512);
    std::memcpy(data + 16, f, sizeof f);
    Put32PlbMessages(data + 2064, uint32_t(int32_t(int16_t(counter))));
    Put32PlbMessages(data + 2068, status2);
    return (mode == 0 || mode == 2) ? 2072 : (mode == 4 ? 200000 : 0);
}

} // namespace plb

using namespace plb;

extern "C" {

int32_t PLB_CALL ParametersMessage(unsigned char* buffer, int32_t* length) {
    PlbLink* link = LinkFor(buffer, length, 152);
    if (!link)
        return -1;
    PlbChannelRecord* r = CurrentRecord(*link);
    if (!r)
        return -1;
    // The default is written back to the record. With a zero time range the filter below would
    // come out as all zeros.
    if (r->timeRange == 0)
        r->timeRange = 25;
    const UnitBand& band = BandOf(*link, r->unitCode);
    int16_t coef[64];
    FilterCoefficients(band.fa, band.fb, r->timeRange, r->rangeFactor, coef);
    uint8_t p[130];
    Put16(p, 64);
    for (int i = 0; i < 64; ++i)
        Put16(p + 2 + 2 * i, uint16_t(coef[i]));
    int rc = WriteDatagram(*link, buffer, length, 1, 2, p, sizeof p);
    // Remembers two bytes of the frame just built; RecvRadarDataIn compares them with the first
    // payload word of each kind 9 answer and refuses the trace when they differ.
    if (rc == 0)
        link->filterCrc = U16(buffer + kPrefixSize + 11);
    return rc;
}

int32_t PLB_CALL PowerOffMessage(unsigned char* buffer, int32_t* length) {
    static const uint8_t p[10] = {18, 0, 1, 0, 0, 0, 100, 1, 0, 0};
    return Simple(buffer, length, 32, 1, 4, p, sizeof p);
}

int32_t PLB_CALL TraceRequestMessage(unsigned char* buffer, int32_t* length) {
    PlbLink* link = LinkFor(buffer, length, 38);
    if (!link)
        return -1;
    PlbChannelRecord* r = CurrentRecord(*link);
    if (!r)
        return -1;
    const UnitBand& band = BandOf(*link, r->unitCode);
    uint8_t p[16] = {uint8_t(band.a), 0, uint8_t(r->rangeFactor), uint8_t(2 * r->rangeFactor + 1),
                     uint8_t(r->delayLow * 8), uint8_t(r->delayHigh), 100, uint8_t(band.b), uint8_t(band.c),
                     r->param8, 15, 255, uint8_t(2 * r->gainCode), 1, 1, 0};
    return WriteDatagram(*link, buffer, length, 1, 9, p, sizeof p);
}

int32_t PLB_CALL TraceRequestMessage10Normal(unsigned char* buffer, int32_t* length) {
    return BuildTraceRequest10(10, buffer, length, 0);
}

int32_t PLB_CALL TraceRequestMessage10NormalChannel(unsigned char* buffer, int32_t* length, int32_t channel) {
    // Channel 0 is refused here because BuildTraceRequest10 would take it as the current channel
    // and, in mode 18, advance the cycle.
    if (channel < 1 || channel > kChannelRecords)
        return -1;
    return BuildTraceRequest10(10, buffer, length, channel);
}

int32_t PLB_CALL TraceRequestMessage10(unsigned char* buffer, int32_t* length) {
    PlbLink* link = Link();
    // Modes 20, 21 and 25 always ask with the first record; the others use the current channel.
    int channel = (link && ModeIn(link->mode, {20, 21, 25})) ? 1 : 0;
    return BuildTraceRequest10(15, buffer, length, channel);
}

int32_t PLB_CALL TestMessage(unsigned char* buffer, int32_t* length) {
    return Simple(buffer, length, 32, 1, 26);
}

int32_t PLB_CALL InitMessage(unsigned char* buffer, int32_t* length) {
    return Simple(buffer, length, 22, 1, 27);
}

int32_t PLB_CALL ReInitMessage(unsigned char* buffer, int32_t* length) {
    return Simple(buffer, length, 22, 3, 28);
}

int32_t PLB_CALL ChangeChannelMessage(unsigned char* buffer, int32_t* length, int32_t channel) {
    PlbLink* link = LinkFor(buffer, length, 32);
    if (!link)
        return -1;
    // The new channel is stored before the datagram is built and stays even if that fails. It
    // counts from 0 here but from 1 on the wire, so channel 2 is sent as 3.
    link->currentChannel = channel;
    uint8_t p[2];
    Put16(p, uint32_t(channel + 1));
    return WriteDatagram(*link, buffer, length, 3, 11, p, sizeof p);
}

int32_t PLB_CALL ParametersAnswerMessage(unsigned char* data, int32_t length) {
    PlbLink* link = Link();
    if (!link || !data)
        return 0;
    int p = FindAnswer(data, length);
    // An answer without the tag is read from the start of the buffer, moved by extraOffsetBytes.
    if (p < 0)
        p = 0;
    int64_t base = int64_t(p) + link->extraOffsetBytes;
    if (base < 0 || base + 4 > length)
        return 0;
    uint8_t status = data[base + 3];
    // CheckAnswer is not used here; instead the byte at offset 1 must repeat the status. Then 0xF0
    // gives 1, 0x0F gives -2 and everything else 0.
    if (status != data[base + 1])
        return 0;
    return status == 0xF0 ? 1 : (status == 0x0F ? -2 : 0);
}

PlbChannelRecord* PLB_CALL InitAnswerMessage(unsigned char* data, int32_t length) {
    PlbLink* link = Link();
    if (!link)
        return nullptr;
    PlbChannelRecord* r = CurrentRecord(*link);
    int p = FindAnswer(data, length);
    if (!r || p < 0)
        return nullptr;
    // The block starts at an even offset: p = 9 is rounded down to 8 and gives q = 14, while p =
    // 10 gives 16.
    const int q = (p & ~1) + 6;
    // Set before the block is checked, so even a refused answer resets the gain.
    r->gainCode = 1;
    // The whole identification block must have arrived.
    if (q + 100 > length || U16(data + q + 64) != 0xA5)
        return nullptr;
    r->unitCode = U16(data + q);
    if (r->unitCode == 0) {
        r->timeRange = BandOf(*link, 0).timeRange;
        return nullptr;
    }
    std::snprintf(r->unitName, sizeof r->unitName, "%s", UnitName(r->unitCode));
    if (U16(data + q + 86) != 0) {
        r->timeRange = U16(data + q + 86);
        r->delayLow = U16(data + q + 88);
        r->delayHigh = U16(data + q + 90);
        r->stepCode = U16(data + q + 92);
        int channels = data[q + 94];
        link->unitChannelCount = channels;
        if (!ModeIn(link->mode, {18, 5, 6}))
            r->channelCount = channels;
        int32_t mask = U16(data + q + 98);
        // Record 0's mask is shared between threads and must go through SetChannelMask; the other
        // records are written directly.
        if (r == Records())
            SetChannelMask(mask);
        else
            r->channelMask = mask;
        r->param8 = 151;
        std::memcpy(&r->param4, data + q + 8, 4);
        std::memcpy(&r->param4High, data + q + 12, 4);
    } else {
        r->timeRange = BandOf(*link, r->unitCode).timeRange;
        r->param8 = 151;
    }
    return r;
}

PlbChannelRecord* PLB_CALL ReInitAnswerMessage(unsigned char* data, int32_t length) {
    if (!Link())
        return nullptr;
    PlbChannelRecord* r0 = Records();
    r0->gainCode = 1;
    int p = FindAnswer(data, length);
    if (p < 0)
        return nullptr;
    const int q = (p & ~1) + 6;
    // Needs 96 bytes rather than the 100 of InitAnswerMessage, because the last byte read is at q
    // + 94.
    if (q + 96 > length || U16(data + q + 64) != 0xA5)
        return nullptr;
    r0->channelCount = data[q + 94];
    return r0;
}

int32_t PLB_CALL RecvRadarData(void* data, int32_t length) {
    // Capacity equals length here, so the modes that write the float record return -1 unless
    // length itself is at least 2064 for kind 9 or 2072 for kind 10.
    return RecvRadarDataIn(static_cast<uint8_t*>(data), length, length);
}

int32_t PLB_CALL FindFirstArrival(unsigned char* data, int32_t length) {
    PlbLink* link = Link();
    if (!link || (link->mode != 21 && link->mode != 25))
        return -10;
    Answer a;
    int rc = CheckAnswer(*link, data, length, a);
    if (rc == kBadLength)
        return -5;
    if (rc != 0)
        return rc;
    // Looks at no more than 220 samples: a payload of 100 bytes gives (100 - 4) / 2 = 48, one of
    // 1040 bytes is cut to 220.
    int samples = std::min(220, (a.length - 4) / 2);
    for (int i = 0; i < samples; ++i) {
        int32_t s = int16_t(U16(data + a.payload + 4 + 2 * i));
        // Squaring tests the size regardless of sign: 2000 does not pass, 2001 and -2001 do. The
        // result is 0 both when the first sample passes and when none does.
        if (s * s > 4000000)
            return i;
    }
    return 0;
}

} // extern "C"
