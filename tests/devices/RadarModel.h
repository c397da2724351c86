#pragma once
// A radar unit and its control unit as the emulator plays them: it answers
// every command of the device layer from the radar's side, with traces whose
// samples and counters follow from the trace number, so a test can check
// each received trace against what was sent. Faults are injected one at a
// time into the next trace answer.
#include "RadarEmulator.h"
#include "UnitMemory.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace dlv::test {

// Silent: the unit falls silent at that trace: its answer and those of the
// next kSilentRequests requests never come, and a stream stops until a
// request comes (counted, not timed: a loaded machine does not shorten it).
enum class EmuFault { None, DropByte, BadChecksum, BadFilterSum, WrongLength, Silent };

class RadarModel {
public:
    // Installs itself as the emulator's responder and streamer.
    explicit RadarModel(RadarEmulator &emu);
    // Leaves the emulator, which may outlive it, before the model's state goes.
    ~RadarModel();
    RadarModel(const RadarModel &) = delete;
    RadarModel &operator=(const RadarModel &) = delete;

    // What the radar sends for trace t, channel ch, sample i.
    static int16_t Sample(int t, int ch, int i) { return int16_t(((t * 37 + ch * 1001 + i * 11) % 30000) - 15000); }
    static int32_t Sample32(int t, int i) { return int32_t(Sample(t, 0, i)) * 1000 + i; }
    // The 16-bit position counter of trace t: it wraps, as a real one does.
    static uint16_t Counter(int t) { return uint16_t(t * 7); }

    // The answer that carries trace t (or its blocks) gets the fault.
    void InjectAt(int t, EmuFault f);
    // The fault on the trace `ahead` after the next one to be built, chosen
    // under the model's lock so the stream cannot pass it first; that trace.
    int InjectAhead(int ahead, EmuFault f);
    // Trace answers sent so far (the number of the next trace).
    int TracesSent() const { return m_trace.load(); }
    // The answer that carries trace t waits while serve(t) is false, looked
    // at every millisecond (a hang's time at most): the radar paced by the
    // test's own steps, so that a test thread stalled on a loaded machine is
    // not outrun. The line waits meanwhile, as for a late unit. Empty (at
    // first): every trace is served. The function is not called once this
    // has returned with another.
    void ServeWhile(std::function<bool(int t)> serve);

    std::atomic<int> antennaCode{5};
    std::atomic<uint8_t> antennaFlags{1}; // bit 0: trace answers carry the loaded filter's checksum
    std::atomic<uint16_t> capabilities{0};
    std::atomic<int> channelCount{1};
    // A GPS fix goes out before the answer of this trace.
    std::atomic<int> gpsBeforeTrace{-1};
    // With gpsBeforeTrace: one more fix every so many traces after it, each
    // 0.00001 degree further north and a second later (0: none).
    std::atomic<int> gpsEvery{0};
    std::atomic<uint8_t> gpsYear{26};
    // From trace jumpAt on, the counter runs jumpCounts ahead (a wheel that slipped).
    std::atomic<int> jumpAt{-1};
    std::atomic<int> jumpCounts{0};
    // Samples of the trace commands in place of Sample(t, ch, i) when set;
    // set before the first request.
    std::function<int16_t(int t, int ch, int i)> samples;
    // The delay of the last command-9 request in samples (coarse x 256 +
    // the fine byte), for samples that follow the receive window.
    std::atomic<int> shift{0};
    // The position counter of trace t in place of Counter(t), the second
    // status word (a tape's second cable), and three borehole counters after
    // the status words (announced by bit 2 of the first), when set.
    std::function<uint16_t(int t)> counter, status2;
    // The first status word of trace t (bit 0 the radar's key; for antenna
    // code 24 bits 4 and 5 the detection class, bits 6 to 15 the level), when set.
    std::function<uint16_t(int t)> status;
    // A metal detector's answer to command 43 for trace t: the level word and
    // the status byte (its class in bits 0 and 1), when set; 77 and 1 otherwise.
    std::function<std::pair<uint32_t, uint8_t>(int t)> detection;
    std::function<std::array<int16_t, 3>(int t)> borehole;
    // The counters of command 12 (depth 1, rotation, depth 2) for its
    // selector byte (the borehole panel's motor command), when set; the
    // selectors asked so far.
    std::function<std::array<int16_t, 3>(int8_t selector)> counters;
    std::vector<int8_t> counterSelectors;
    // Runs f under the model's lock: for changing the three above while it answers.
    template <class F> void Locked(F f) {
        std::lock_guard<std::mutex> lk(m_mutex);
        f();
    }
    // Answers nothing at all while set (a radar that went away).
    std::atomic<bool> mute{false};
    // Answers of the trace commands padded to an even length, as the USB
    // control unit sends them.
    std::atomic<bool> padEven{false};

    // The units' identification (command 27): the fields beyond the code.
    struct UnitId {
        uint32_t serial = 12345, antennaSerial = 0;
        uint32_t unitKind = 0;
        uint8_t memoryKind = 0, adcBits = 0, invPhase = 0, multiPoint = 1, selfTest = 0;
        uint16_t traceLength = 0; // bytes 54 and 55 (the antenna unit's high byte)
        uint8_t maxCoarse = 0, maxFine = 0; // bytes 59 and 60: the unit's shift limits
        uint8_t dinDiap = 1; // byte 33: the unit works with the dynamic range
        // Bytes 43 to 45: the unit's sweep (ns) and its fine and coarse shifts; a
        // sweep of 0 says the block holds none, and the table's values stand.
        uint8_t sweep = 50, fineShift = 2, coarseShift = 3;
        int64_t created = 0, written = 0; // FILETIME
    };
    // Set before the first request, under Locked: the emulator's thread reads it.
    UnitId unitId;
    // The antenna unit answers command 26 only; command 27 to it goes unanswered.
    std::atomic<bool> only26{false};
    // Identification answers (command 27) carry a changed byte under the sent checksum.
    std::atomic<bool> badChecksum27{false};
    // The antenna unit's first answer to command 27 waits while this is set
    // (a unit that takes its time to report) until the test clears it, or a
    // hang's time; the line waits meanwhile.
    std::atomic<bool> unitsLate{false};
    // Only the unit on this channel (0: the first asked).
    std::atomic<int> lateChannel{0};
    // The antenna unit is named "ANT-<channel>" in place of "ANT-05".
    std::atomic<bool> namePerChannel{false};
    // The units' memories: memory writings and read-backs (commands 21..24, 32, 34).
    UnitMemory memory;
    // The Bluetooth devices the control unit lists (command 13), one line each; set before the request.
    std::vector<std::string> bluetooth;
    // So many block selections (command 11) are refused (status 0), one after another.
    std::atomic<int> refusedSelections{0};
    // The channel the last command 11 selected (1 at first).
    int Channel() const { return m_channel.load(); }

private:
    RadarEmulator &m_emu;
    std::vector<uint8_t> Respond(const EmuRequest &r);
    std::vector<uint8_t> Answer(const EmuRequest &r);
    std::vector<uint8_t> Stream();
    std::vector<uint8_t> TraceAnswer(int t, uint8_t status, std::vector<uint8_t> payload);
    std::vector<uint8_t> Block(int t, int ch, int index);
    std::vector<uint8_t> Identification(uint8_t device) const;
    std::vector<uint8_t> Gps(int step = 0) const;
    // Swallows a request of the silent unit.
    bool Silent();
    // Holds a trace answer back while the trace is not yet served.
    void WaitServed();
    static constexpr int kSilentRequests = 2;

    std::mutex m_mutex;
    EmuFault m_fault = EmuFault::None;
    int m_faultTrace = -1;
    int m_silentRequests = 0;
    bool m_streamSilent = false;
    std::atomic<int> m_trace{0};
    std::mutex m_serveMutex; // held while m_serve runs
    std::condition_variable m_served;
    std::function<bool(int)> m_serve;
    uint16_t m_filterSum = 0;
    int m_receiveSamples = 512;
    // Command 35: the programme streaming, its channels and sample count.
    bool m_streaming = false;
    std::vector<int> m_streamChannels;
    int m_streamSamples = 0;
    int m_streamCh = 0, m_streamBlock = 0;
    uint8_t m_sequence = 1;
    std::atomic<int> m_channel{1};
    bool m_identifyAsked = false;
};

} // namespace dlv::test
