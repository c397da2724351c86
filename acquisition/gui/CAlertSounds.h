#pragma once
// The sound alerts of a metal detector: a thread of the acquisition window
// beeps faster the higher the mean detection level of the traces received
// since the last beep, with one of two short sounds by the detection class.
// The worker only adds to the counters (AlertCounters) per trace.
#include "AcqPorts.h"
#include "CRscWaveOut.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace dlv {

class CAlertSounds {
public:
    CAlertSounds(AlertCounters &counters, IAcqClock &clock);
    ~CAlertSounds();
    CAlertSounds(const CAlertSounds &) = delete;
    CAlertSounds &operator=(const CAlertSounds &) = delete;

    // Loads the two sounds and starts the thread; false when it runs already.
    bool Start();
    // Ends the thread within one period and waits for it.
    void Stop();
    bool Running() const { return m_thread.joinable(); }

    // The wait after the latest beep (ms) and the number of periods ended, for the operator's panel and tests.
    int Period() const { return m_nPeriod.load(); }
    int Ticks() const { return m_nTicks.load(); }

    static constexpr int kFirstWaitMs = 2000;
    // The next wait: 4000 ms over the mean level, within 30 .. 2000 ms.
    static int NextPeriod(uint32_t levelSum, uint32_t count);

private:
    void AlertSoundThread(int64_t until);
    // True when the stop came before the clock reached until.
    bool WaitStopped(int64_t until);

    AlertCounters &m_counters;
    IAcqClock &m_clock;
    CRscWaveOut m_AlertSound1; // class 1
    CRscWaveOut m_AlertSound2; // classes 2 and 3
    std::thread m_thread;
    std::mutex m_csStop;
    std::condition_variable m_stopCv;
    bool m_bStop = false; // the stop event, under m_csStop
    std::atomic<int> m_nPeriod{kFirstWaitMs};
    std::atomic<int> m_nTicks{0};
};

} // namespace dlv
