#pragma once
// This computer as a radar control unit: over the radar port, in the port's
// emulator mode, it reads the requests of another copy of the program and
// answers them, serving the traces of a profile at the pace at which they
// were recorded. The radar emulator dialog drives it; the engine has no
// window of its own.
//
// Threading: one worker reads and answers under the device lock; the
// dialog's handlers take the same lock to open or close the port. Counters
// and switches are atomics, read by the dialog's timer.
#include "FileTime.h"
#include "RadarDev.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace dlv {

// The traces an emulator serves.
class IEmuTraceSource {
public:
    virtual ~IEmuTraceSource() = default;
    virtual int Traces() const = 0;
    virtual int Samples() const = 0;
    // The n samples of trace t, as the radar's 16-bit values.
    virtual void Trace(int t, int16_t *out, int n) = 0;
    virtual FileTime Time(int t) const = 0;
    virtual int Marks() const = 0;
    virtual uint32_t MarkValue(int i) const = 0;
};

// A profile sample as the radar sends it: truncated, held to 16 bits.
int16_t EmuSample(float v);

class CGeoradarEmulator {
public:
    static constexpr int kBufferBytes = 16384;

    // Borrows source (may be null: zeros, 512 samples); it must outlive Stop.
    explicit CGeoradarEmulator(IEmuTraceSource *source);
    ~CGeoradarEmulator();

    // Swaps the UDP ports in the settings (this copy listens where the radar
    // would), creates the device, loads its table, opens its port, asks its
    // antenna type, switches it to emulator mode and starts the worker.
    bool Start();
    // Stops the worker (bounded wait), closes the port, drops the device.
    void Stop();

    void SetAnswering(bool on);
    void ResetCounters();
    void SetGlobalObject(bool on);
    void SetAntennaCode(int code) { m_antennaCode = code; }
    void SetMotionStep(int step) { m_motionStep = step; }

    // Per-request counters, in the order of the dialog's labels.
    enum Counter { kK2, kK4, kK9, kK10, kK11, kK26, kK27, kUnknown, kCounterCount };
    int Count(Counter c) const { return m_counts[c]; }
    int TraceIndex() const { return m_traceIndex; }
    int Channel() const { return m_channel; }
    int Requests() const { return m_requestCount; }
    int AntennaCode() const { return m_antennaCode; }
    double TracePeriod() const { return m_tracePeriod; }
    bool Answering() const { return m_answering; }
    const CRadarDev *Device() const { return m_device.get(); }
    // The port was lost (the far end hung up, the adapter went): the worker
    // reopens it every kReopenMs while answering. What failed, and whether
    // the last reopening failed too; empty while the line is sound.
    static constexpr int kReopenMs = 1000;
    bool LineLost() const { return m_lineLost; }
    bool ReopenFailed() const { return m_reopenFailed; }
    std::string LineText() const;
    std::string ReopenText() const; // the system's reason of the last failed reopening
    int Reopened() const { return m_reopened; }

    int m_programPort = 6767, m_radarPort = 6768;
    uint32_t m_radarAddress = 0x0A0000C8;

private:
    void Run();
    void Answer(uint8_t command, const uint8_t *q, int length);
    void AnswerTrace(bool command10, const uint8_t *q);
    int CodeForChannel() const;
    void Identification(int code);
    bool Pace();
    // Under m_lock with a lost line: waits kReopenMs outside it, then reopens.
    void ReopenLine(std::unique_lock<std::recursive_mutex> &lk);

    IEmuTraceSource *m_source;
    int m_traces = 1000000000, m_samples = 512;
    std::unique_ptr<CRadarDev> m_device;
    std::recursive_mutex m_lock; // around the device
    std::thread m_worker;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_busy{false}; // the worker is inside the device
    std::atomic<int> m_waiting{0};   // handlers waiting for the device
    std::atomic<bool> m_answering{false};
    std::atomic<bool> m_globalObject{false};
    std::atomic<int> m_antennaCode{19};
    std::atomic<int> m_motionStep{1};
    std::atomic<int> m_traceIndex{0};
    std::atomic<int> m_channel{0};
    std::atomic<int> m_channelCount{0};
    std::atomic<int> m_requestCount{0};
    std::atomic<int> m_counts[kCounterCount] = {};
    uint16_t m_position = 0;
    double m_tracePeriod = 0;
    std::atomic<double> m_startTime{0};
    bool m_portsSwapped = false;
    std::atomic<bool> m_lineLost{false}, m_reopenFailed{false};
    std::atomic<int> m_reopened{0};
    mutable std::mutex m_textLock;
    std::string m_lineText, m_reopenText;
    uint8_t m_request[kBufferBytes] = {};
    uint8_t m_answer[kBufferBytes] = {};
};

} // namespace dlv
