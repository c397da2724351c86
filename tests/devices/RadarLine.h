#pragma once
// A radar device on one end of a pseudo-terminal and the radar model on the
// other, with the antenna table loaded and no request spacing.
#include "DeviceTestSupport.h"
#include "ModelOnCom1.h"
#include "RadarDev.h"
#include "RadarModel.h"
#include "Settings.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

namespace dlv::test {

// A wait's deadline only catches a hang: a loaded machine is slow, never this slow.
inline constexpr int kHangMs = 60000;

// Waits in real time for a condition another thread brings about; false
// when it has not come after timeoutMs.
inline bool WaitUntil(const std::function<bool()> &done, int timeoutMs = kHangMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Waits for a condition however long it takes while progress() keeps
// moving; false only when it stands still for stallMs (the worker hangs).
inline bool WaitWhileMoving(const std::function<bool()> &done, const std::function<long()> &progress,
                            int stallMs = kHangMs) {
    long last = progress();
    auto moved = std::chrono::steady_clock::now();
    while (!done()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        const long now = progress();
        if (now != last) {
            last = now;
            moved = std::chrono::steady_clock::now();
        } else if (std::chrono::steady_clock::now() - moved > std::chrono::milliseconds(stallMs)) {
            return false;
        }
    }
    return true;
}

// Waits until count() reaches target, false only when it stands still for stallMs.
inline bool WaitForCount(const std::function<long()> &count, long target, int stallMs = kHangMs) {
    return WaitWhileMoving([&] { return count() >= target; }, count, stallMs);
}

class RadarLine : public ::testing::Test {
protected:
    void SetUp() override {
        if (!emu.Ok())
            FAIL() << "no pseudo-terminal: this machine gives the test no serial line to play on";
        PutModelOnCom1(emu);
        // The model answers when the machine gets round to it.
        CSerPort::SetAnswerSlack(kAnswerSlackMs);
        ASSERT_EQ(dev.Open(), 1);
        dev.LoadAllAntennas();
        dev.m_hGpsWnd = &notify;
    }
    void TearDown() override {
        dev.m_bSuspended = false;
        if (dev.Kind() == 1)
            dev.StopScan(nullptr); // ends a stream, so the emulator goes quietly
        CRadarDev::SetRequestSpacing(CRadarDev::kMinRequestGap);
        CSerPort::SetAnswerSlack(0);
    }
    // Identification and the scan programme, as an owner does it.
    void Program(int samples, int range = 2) {
        int index = 0, err = 0;
        ASSERT_TRUE(dev.GetAntennaType(&index, &err));
        dev.m_nSamples = samples;
        dev.m_nRange = range;
        dev.m_nHwStack = 1;
        ASSERT_GT(dev.SendFilter(&err), 0);
        ASSERT_TRUE(dev.SetReceiveParams(&err));
    }

    // The mode byte of the last command-9 request.
    int OfLast9() {
        int mode = -1;
        for (auto &r : emu.Requests())
            if (r.command == 9 && r.payload.size() > 10)
                mode = r.payload[10];
        return mode;
    }

    RadarEmulator emu; // outlives the port
    RadarModel model{emu};
    NotifyRecorder notify;
    CRadarDev dev;
};

} // namespace dlv::test
