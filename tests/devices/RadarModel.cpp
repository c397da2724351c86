/*
 * Plays the radar's side of the line, turning each request into answer bytes and feeding a stream
 * while the line is idle. Respond holds a trace request until the test serves it, then Answer
 * builds the reply under m_mutex; Stream sends blocks of the programme that command 35 set up.
 * Both number their traces from m_trace and pass them through TraceAnswer, which works in the
 * pending fault and the GPS fixes. m_serveMutex guards only the serve function, and where both
 * locks are needed m_mutex is taken first.
 */
#include "RadarModel.h"

#include <cstdio>
#include <cstring>
#include <thread>

namespace dlv::test {

namespace {

void ModelPut16(std::vector<uint8_t> &v, unsigned x) {
    v.push_back(uint8_t(x));
    v.push_back(uint8_t(x >> 8));
}
void ModelPut32(std::vector<uint8_t> &v, uint32_t x) {
    for (int i = 0; i < 4; ++i)
        v.push_back(uint8_t(x >> (8 * i)));
}

} // namespace

RadarModel::RadarModel(RadarEmulator &emu) : m_emu(emu) {
    emu.SetResponder([this](const EmuRequest &r) { return Respond(r); });
    emu.SetStreamer([this] { return Stream(); });
}

RadarModel::~RadarModel() {
    // Lets go an answer still waiting in WaitServed, which could otherwise hold the emulator's
    // thread for up to a minute.
    ServeWhile({});
    m_emu.SetStreamer({});
    m_emu.SetResponder({});
}

// One fault is pending at a time, so a second call replaces the first.
void RadarModel::InjectAt(int t, EmuFault f) {
    std::lock_guard<std::mutex> lk(m_mutex);
    m_fault = f;
    m_faultTrace = t;
}

int RadarModel::InjectAhead(int ahead, EmuFault f) {
    std::lock_guard<std::mutex> lk(m_mutex);
    m_fault = f;
    // With trace 7 next and ahead 2, the fault lands on trace 9.
    m_faultTrace = m_trace + ahead;
    return m_faultTrace;
}

void RadarModel::ServeWhile(std::function<bool(int t)> serve) {
    {
        // This waits for a running call of the old function to end, so the caller may then drop
        // whatever that function captured.
        std::lock_guard<std::mutex> lk(m_serveMutex);
        m_serve = std::move(serve);
    }
    m_served.notify_all();
}

void RadarModel::WaitServed() {
    std::unique_lock<std::mutex> lk(m_serveMutex);
    const auto hang = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    // Each wait_for gives the lock up for its millisecond, which lets ServeWhile swap the
    // function. After a minute the trace is answered even if it was not served.
    while (m_serve && !m_serve(m_trace) && std::chrono::steady_clock::now() < hang)
        m_served.wait_for(lk, std::chrono::milliseconds(1));
}

bool RadarModel::Silent() {
    m_streamSilent = false; // a request wakes a silent stream
    // The stream wakes even when the request itself is still swallowed below.
    if (m_silentRequests == 0)
        return false;
    --m_silentRequests;
    return true;
}

// A trace answer with the pending fault, if any, worked in.
std::vector<uint8_t> RadarModel::TraceAnswer(int t, uint8_t status, std::vector<uint8_t> payload) {
    // The fault is cleared as it is taken, so in a stream it hits one block and the trace's other
    // blocks go out whole.
    EmuFault f = EmuFault::None;
    if (t == m_faultTrace) {
        f = m_fault;
        m_fault = EmuFault::None;
        m_faultTrace = -1;
    }
    if (f == EmuFault::Silent) {
        m_silentRequests = kSilentRequests;
        m_streamSilent = true;
        return {};
    }
    // Cut before the frame is built, so length and checksum agree with the shorter payload and
    // only the size differs from what was asked. The payload must hold at least 40 bytes.
    if (f == EmuFault::WrongLength)
        payload.resize(payload.size() - 40);
    std::vector<uint8_t> bytes = EmuReply::Answer(1, status, payload).bytes;
    // Past the 16 header bytes this drops payload byte 100, leaving the frame a byte short of its
    // declared length.
    if (f == EmuFault::DropByte)
        bytes.erase(bytes.begin() + 16 + 100);
    if (f == EmuFault::BadChecksum)
        bytes[16 + 50] ^= 0x10; // a changed sample, the checksum as sent
    if (f == EmuFault::BadFilterSum && payload.size() >= 2) {
        // The frame is built again around the changed byte, so its own checksum holds and only the
        // filter checksum inside the payload is off.
        payload[0] ^= 0x5A;
        bytes = EmuReply::Answer(1, status, payload).bytes;
    }
    const int gpsFirst = gpsBeforeTrace.load(), gpsStep = gpsEvery.load();
    // With gpsBeforeTrace 10 and gpsEvery 5, fixes go out before traces 10, 15 and 20 as steps 0,
    // 1 and 2.
    if (t == gpsFirst || (gpsFirst >= 0 && gpsStep > 0 && t > gpsFirst && (t - gpsFirst) % gpsStep == 0)) {
        const int step = t == gpsFirst ? 0 : (t - gpsFirst) / gpsStep;
        auto g = EmuReply::Answer(1, 0xA5, Gps(step)).bytes; // status 37 with the high bits of a good answer
        g.insert(g.end(), bytes.begin(), bytes.end());
        bytes = std::move(g);
    }
    return bytes;
}

std::vector<uint8_t> RadarModel::Gps(int step) const {
    std::vector<uint8_t> p;
    ModelPut32(p, uint32_t(37617000));
    ModelPut32(p, uint32_t(-55755000 + 10 * step));
    ModelPut32(p, 123);
    p.push_back(9);
    p.push_back(0);
    // The time runs on from 01:02:03; step 57 makes second 60, sent as 01:03:00.
    const int second = 3 + step;
    p.insert(p.end(), {gpsYear.load(), 12, 17, uint8_t(1 + second / 3600), uint8_t(2 + second / 60 % 60),
                       uint8_t(second % 60)});
    ModelPut16(p, 456);
    return p;
}

// Fills a 128-byte block and sends each byte as a 16-bit word, 256 bytes in all. It reads unitId,
// so the caller must hold m_mutex.
std::vector<uint8_t> RadarModel::Identification(uint8_t device) const {
    uint8_t b[128] = {};
    const auto put32 = [&](int at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b[at + i] = uint8_t(v >> (8 * i));
    };
    const UnitId &u = unitId;
    b[0] = uint8_t(antennaCode.load());
    b[1] = 14;
    b[2] = u.adcBits;
    put32(3, u.antennaSerial);
    put32(7, u.unitKind);
    put32(11, u.serial); // 12345 unless set
    put32(15, uint32_t(uint64_t(u.created)));
    put32(19, uint32_t(uint64_t(u.created) >> 32));
    put32(23, uint32_t(uint64_t(u.written)));
    put32(27, uint32_t(uint64_t(u.written) >> 32));
    b[31] = u.memoryKind;
    b[32] = 0xA5;
    b[33] = u.dinDiap;
    b[38] = u.invPhase;
    b[43] = u.sweep; // ns
    b[44] = u.fineShift;
    b[45] = u.coarseShift;
    b[46] = u.multiPoint;
    b[47] = uint8_t(channelCount.load());
    b[48] = 1;
    b[52] = uint8_t(capabilities.load());
    b[54] = uint8_t(u.traceLength);
    if (device != 3)
        b[55] = uint8_t(u.traceLength >> 8);
    b[59] = u.maxCoarse;
    b[60] = u.maxFine;
    b[85] = u.selfTest;
    // The antenna unit's name; with namePerChannel it tells the channel it answers on.
    char name[7];
    // The remainder keeps the number to two digits, so the name fills exactly the six bytes
    // copied.
    std::snprintf(name, sizeof name, device == 3 ? "CTRL01" : "ANT-%02d", namePerChannel ? m_channel.load() % 100 : 5);
    std::memcpy(b + 112, name, 6);
    b[118] = 4; // version 2.4.7
    b[120] = 2;
    b[121] = 7;
    // Comes after the fields are set, so whatever the memory puts in the block replaces them.
    memory.Overlay(device, m_channel, b);
    std::vector<uint8_t> p;
    for (uint8_t x : b)
        ModelPut16(p, x);
    return p;
}

std::vector<uint8_t> RadarModel::Block(int t, int ch, int index) {
    const int n = m_streamSamples;
    // 1200 samples make 3 blocks of 512, 512 and 176; exactly 512 make one full block, with no
    // empty one after it.
    const int blocks = (n - 1) / 512 + 1;
    const int count = index == blocks - 1 ? n - 512 * (blocks - 1) : 512;
    std::vector<uint8_t> p;
    ModelPut32(p, uint32_t(t));
    ModelPut16(p, unsigned(n));
    p.push_back(0);
    p.push_back(uint8_t(index));
    ModelPut32(p, uint32_t(t * 3));
    ModelPut16(p, 0);
    p.push_back(uint8_t(ch));
    p.push_back(0);
    p.push_back(m_sequence);
    p.insert(p.end(), 4, 0);
    for (int i = 0; i < count; ++i)
        ModelPut16(p, uint16_t(samples ? samples(t, ch, index * 512 + i) : Sample(t, ch, index * 512 + i)));
    return p;
}

std::vector<uint8_t> RadarModel::Stream() {
    std::lock_guard<std::mutex> lk(m_mutex);
    if (!m_streaming || m_streamSilent)
        return {};
    {
        std::lock_guard<std::mutex> serve(m_serveMutex);
        // The serve function runs here with both locks held, so it must not call InjectAt,
        // InjectAhead, Locked or ServeWhile. An unserved trace sends nothing for now rather than
        // waiting, and the next idle call asks again.
        if (m_serve && !m_serve(m_trace))
            return {};
    }
    const int t = m_trace;
    auto bytes = TraceAnswer(t, 35, Block(t, m_streamChannels[std::size_t(m_streamCh)], m_streamBlock));
    const int blocks = (m_streamSamples - 1) / 512 + 1;
    // A channel's blocks go out first, then the next channel's; only after the last channel do the
    // trace number and sequence move on. A silenced block counts as sent, so it is lost.
    if (++m_streamBlock == blocks) {
        m_streamBlock = 0;
        if (++m_streamCh == int(m_streamChannels.size())) {
            m_streamCh = 0;
            ++m_trace;
            ++m_sequence;
        }
    }
    return bytes;
}

std::vector<uint8_t> RadarModel::Respond(const EmuRequest &r) {
    const bool trace = r.command == 5 || r.command == 6 || r.command == 9 || r.command == 10 || r.command == 43;
    // Waits before Answer takes m_mutex, so the test can still inject a fault while the trace is
    // held back.
    if (trace)
        WaitServed();
    std::vector<uint8_t> a = Answer(r);
    // The USB control unit sends the answers of the trace commands in whole words.
    if (padEven && r.command >= 6 && r.command <= 10 && (a.size() & 1))
        a.push_back(0);
    return a;
}

std::vector<uint8_t> RadarModel::Answer(const EmuRequest &r) {
    std::lock_guard<std::mutex> lk(m_mutex);
    // Silent comes first, so requests made while muted still count down its silence.
    if (Silent() || mute)
        return {};
    const auto &q = r.payload;
    // A byte missing from a short request reads as 0.
    const auto at = [&](std::size_t i) { return i < q.size() ? q[i] : uint8_t(0); };
    std::vector<uint8_t> p;
    if (auto a = memory.Answer(r, m_channel))
        return *a;
    switch (r.command) {
    case 2:
        // Kept so that later trace answers can show which filter is loaded.
        m_filterSum = r.checksum;
        return EmuReply::Answer(1, 0xF0, {}).bytes;
    case 3:
        m_receiveSamples = at(1) | at(3) << 8;
        return EmuReply::Answer(1, 0xF0, {}).bytes;
    case 4:
        m_streaming = false;
        return EmuReply::Answer(1, 0xF0, {}).bytes;
    case 5:
    case 6:
    case 9:
    case 10: {
        const int n = r.command == 5 ? m_receiveSamples : r.command == 10 ? at(5) | at(7) << 8 : at(11) | at(13) << 8;
        // The number is used up even if a fault swallows the answer, so the test sees a gap.
        const int t = m_trace++;
        const int ch = r.command == 10 ? at(9) : 0;
        if (r.command == 9)
            shift = at(5) * 256 + at(4);
        ModelPut16(p, r.command == 5 || r.command == 10 || !(antennaFlags & 1) ? 0 : m_filterSum);
        // With jumpAt 10 and jumpCounts 50, trace 10 carries 70 + 50 = 120.
        ModelPut16(p, uint16_t((counter ? counter(t) : Counter(t)) + (jumpAt >= 0 && t >= jumpAt ? jumpCounts.load() : 0)));
        for (int i = 0; i < n; ++i)
            ModelPut16(p, uint16_t(samples ? samples(t, ch, i) : Sample(t, ch, i)));
        ModelPut16(p, (borehole ? 4u : 0u) | (status ? status(t) : 0u));
        ModelPut16(p, status2 ? status2(t) : 0);
        if (borehole && r.command == 9)
            for (int16_t v : borehole(t))
                ModelPut16(p, uint16_t(v));
        // Tens and units go in separate bytes: channel 23 is sent as 0x0203.
        if (r.command == 10)
            ModelPut16(p, unsigned((ch / 10) << 8 | ch % 10));
        return TraceAnswer(t, 0xF0, std::move(p));
    }
    case 43: {
        // Four samples more than requested are sent: a count of 100 gives 104, after 7 zero bytes.
        const int n = (at(0) | at(1) << 8) + 4;
        const int t = m_trace++;
        p.insert(p.end(), 7, 0);
        for (int i = 0; i < n; ++i)
            ModelPut32(p, uint32_t(Sample32(t, i)));
        const auto [level, state] = detection ? detection(t) : std::pair<uint32_t, uint8_t>{77, 1};
        ModelPut32(p, level);
        p.push_back(state);
        return TraceAnswer(t, 0xF0, std::move(p));
    }
    case 35: {
        const int c = at(0);
        m_streamSamples = at(2) | at(3) << 8;
        m_streamChannels.clear();
        // Channel numbers lie five bytes apart in the request, at 10, 15, 20 and so on.
        for (int i = 0; i < c; ++i)
            m_streamChannels.push_back(at(10 + 5 * std::size_t(i)));
        const int32_t start = int32_t(at(6) | at(7) << 8 | at(8) << 16 | uint32_t(at(9)) << 24);
        // A start of zero or less lets the numbering run on from the last trace.
        if (start > 0)
            m_trace = start;
        m_streamCh = m_streamBlock = 0;
        m_streaming = c > 0 && m_streamSamples > 0;
        ++m_sequence; // a fresh start
        return {};
    }
    case 11:
        if (refusedSelections > 0) {
            --refusedSelections;
            return EmuReply::Answer(r.device, 0x00, {}).bytes;
        }
        if (!q.empty())
            m_channel = q[0];
        return EmuReply::Answer(r.device, 0xF0, {}).bytes;
    case 26:
    case 27: {
        // The unit's first report takes its time; the line waits for it.
        if (r.device == 1 && r.command == 27 && unitsLate && !m_identifyAsked &&
            (lateChannel == 0 || lateChannel == m_channel)) {
            m_identifyAsked = true;
            const auto hang = std::chrono::steady_clock::now() + std::chrono::minutes(1);
            // The model's lock stays held here, so the test must clear unitsLate without first
            // calling InjectAt or Locked, which would block.
            while (unitsLate && std::chrono::steady_clock::now() < hang)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (r.command == 26) {
            // A negative code means none was written, and antennaCode stands.
            const int written = memory.WrittenCode(m_channel);
            const int code = written >= 0 ? written : antennaCode.load();
            return EmuReply::Answer(1, 0xF0, {antennaFlags.load(), uint8_t(code)}).bytes;
        }
        if (r.device == 1 && only26)
            return {};
        auto bytes = EmuReply::Answer(r.device, 0xF0, Identification(r.device)).bytes;
        if (badChecksum27)
            bytes[16 + 40] ^= 0x10;
        return bytes;
    }
    case 37:
        return EmuReply::Answer(3, 0xA5, Gps()).bytes;
    case 38: // the sensor taken as the active one
        return EmuReply::Answer(r.device, 0xF0, {1}).bytes;
    case 12: {
        const int8_t selector = int8_t(at(0));
        // Grows under the model's lock, so a test reads it through Locked while requests may still
        // come.
        counterSelectors.push_back(selector);
        const std::array<int16_t, 3> c = counters ? counters(selector) : std::array<int16_t, 3>{11, -22, 33};
        for (int16_t v : c)
            ModelPut16(p, uint16_t(v));
        return EmuReply::Answer(3, 0xF0, p).bytes;
    }
    case 13: {
        // UTF-16 text, a device a line, ended by a zero.
        std::string text;
        for (const std::string &line : bluetooth)
            text += line + "\r\n";
        // Taken as unsigned so that a byte above 127 does not spread its sign into the high byte.
        for (unsigned char c : text)
            ModelPut16(p, c);
        ModelPut16(p, 0);
        return EmuReply::Answer(3, 0xF0, p).bytes;
    }
    case 14:
        ModelPut16(p, unsigned(q.size()));
        return EmuReply::Answer(3, 0xF0, p).bytes;
    // Other commands are accepted with an empty payload, from the device they were sent to.
    default:
        return EmuReply::Answer(r.device, 0xF0, {}).bytes;
    }
}

} // namespace dlv::test
