#pragma once
// An auto-reset event: Set wakes one waiter (or the next one to wait), and
// the signal is consumed by that wait.
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace dlv {

class AutoResetEvent {
public:
    void Set() {
        {
            std::lock_guard<std::mutex> lk(m_mutex);
            m_signalled = true;
        }
        m_cv.notify_one();
    }
    void Reset() {
        std::lock_guard<std::mutex> lk(m_mutex);
        m_signalled = false;
    }
    // True when signalled within ms.
    bool Wait(int ms) {
        std::unique_lock<std::mutex> lk(m_mutex);
        if (!m_cv.wait_for(lk, std::chrono::milliseconds(ms < 0 ? 0 : ms), [this] { return m_signalled; }))
            return false;
        m_signalled = false;
        return true;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_signalled = false;
};

} // namespace dlv
