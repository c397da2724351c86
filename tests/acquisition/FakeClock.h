#pragma once
// The acquisition clock of the tests: it moves only when the test moves it.
#include "AcqPorts.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace dlv::test {

class FakeClock : public IAcqClock {
public:
    int64_t NowMs() override { return m_now.load(); }
    // Sleeps pass in real time a little, on the fake scale not at all.
    void SleepMs(int) override { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }
    void Advance(int64_t ms) { m_now += ms; }

private:
    std::atomic<int64_t> m_now{1000};
};

} // namespace dlv::test
