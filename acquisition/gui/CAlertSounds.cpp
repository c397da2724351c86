#include "CAlertSounds.h"

#include <algorithm>

namespace dlv {

CAlertSounds::CAlertSounds(AlertCounters &counters, IAcqClock &clock) : m_counters(counters), m_clock(clock) {}

CAlertSounds::~CAlertSounds() { Stop(); }

bool CAlertSounds::Start() {
    if (m_thread.joinable())
        return false;
    // A sound that does not load stays closed and plays nothing.
    m_AlertSound1.Open(354, 11025, 1, 8);
    m_AlertSound2.Open(339, 8000, 1, 8);
    {
        std::lock_guard<std::mutex> lk(m_csStop);
        m_bStop = false;
    }
    // The first wait runs from the start, not from whenever the thread gets going.
    const int64_t until = m_clock.NowMs() + kFirstWaitMs;
    m_thread = std::thread([this, until] { AlertSoundThread(until); });
    return true;
}

void CAlertSounds::Stop() {
    {
        std::lock_guard<std::mutex> lk(m_csStop);
        m_bStop = true;
    }
    m_stopCv.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

int CAlertSounds::NextPeriod(uint32_t levelSum, uint32_t count) {
    if (levelSum == 0)
        levelSum = count = 1;
    return int(std::clamp<uint64_t>(uint64_t(count) * 4000 / levelSum, 30, 2000));
}

bool CAlertSounds::WaitStopped(int64_t until) {
    // The period is measured on the acquisition clock; the wait wakes now
    // and then to look at it, and at once for the stop.
    std::unique_lock<std::mutex> lk(m_csStop);
    for (;;) {
        if (m_bStop)
            return true;
        const int64_t left = until - m_clock.NowMs();
        if (left <= 0)
            return false;
        m_stopCv.wait_for(lk, std::chrono::milliseconds(std::min<int64_t>(left, 50)));
    }
}

void CAlertSounds::AlertSoundThread(int64_t until) {
    while (!WaitStopped(until)) {
        // Taken and cleared in one step each: an addition lands in this period or the next.
        const uint32_t sum = m_counters.levelSum.exchange(0);
        const uint32_t count = m_counters.count.exchange(0);
        if (sum > 0) {
            const uint32_t kind = m_counters.kind.load();
            if (kind == 1)
                m_AlertSound1.Play();
            else if (kind >= 2)
                m_AlertSound2.Play();
        }
        const int period = NextPeriod(sum, count);
        // The next period runs from now, before anyone learns of this one.
        until = m_clock.NowMs() + period;
        m_nPeriod = period;
        ++m_nTicks;
    }
}

} // namespace dlv
