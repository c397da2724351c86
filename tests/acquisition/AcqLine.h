#pragma once
// The acquisition engine on a radar device whose far end is the radar model
// on a pseudo-terminal, with a clock the test moves and a recorder of what
// the engine tells its window.
#include "AcqEngine.h"
#include "F4Profile.h"
#include "FakeClock.h"
#include "RadarLine.h"
#include "Settings.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace dlv::test {

class EventRecorder : public IAcqEvents {
public:
    void DeviceError(int word) override {
        std::lock_guard<std::mutex> lk(m);
        errors.push_back(word);
    }
    void TraceDone(int, int) override { ++traces; }
    bool DetectionGoesOn() override { return detectionGoesOn.load(); }
    void BlocksCut(int count) override { blocksCut = count; }
    void Message(const std::string &text) override {
        std::lock_guard<std::mutex> lk(m);
        messages.push_back(text);
    }
    size_t Errors() {
        std::lock_guard<std::mutex> lk(m);
        return errors.size();
    }
    std::mutex m;
    std::vector<int> errors;
    std::vector<std::string> messages;
    std::atomic<int> traces{0};
    std::atomic<bool> detectionGoesOn{false}; // as the detection window would say
    std::atomic<int> blocksCut{0};
};

class AcqLine : public RadarLine {
protected:
    void SetUp() override {
        RadarLine::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        Set("SaveFolder", TestPath("rec"));
        Set("Serial Number", 12);
        Set("NSum", 1);
        Set("DevSum", 1);
        Set("NSample", 256);
        Set("CmdGetData", 9);
        Set("PlayDing", 0);
    }
    void TearDown() override {
        engine.reset();
        RadarLine::TearDown();
    }
    static void Set(const char *key, int v) { WriteProfileInt("Scanner Init", key, v); }
    static void Set(const char *key, const std::string &v) { WriteProfileString("Scanner Init", key, v); }
    CAcqEngine &Engine() {
        if (!engine)
            engine = std::make_unique<CAcqEngine>(dev, clock, events);
        return *engine;
    }
    // Opens the engine and waits until traces flow.
    void OpenAndRun() {
        ASSERT_TRUE(Engine().Open());
        ASSERT_TRUE(WaitUntil([&] { return events.traces > 3; })) << "no traces";
    }

    FakeClock clock;
    EventRecorder events;
    std::unique_ptr<CAcqEngine> engine;
};

// Trace t of the model, channel ch, as stored: sample by sample.
inline ::testing::AssertionResult IsModelTrace(const float *tr, int n, int t, int ch = 0) {
    for (int i = 0; i < n; ++i)
        if (tr[i] != float(RadarModel::Sample(t, ch, i)))
            return ::testing::AssertionFailure() << "sample " << i << " is " << tr[i] << ", trace " << t << " has "
                                                 << RadarModel::Sample(t, ch, i);
    return ::testing::AssertionSuccess();
}

// The model's trace whose samples these are, -1 when none of the first
// limit traces.
inline int WhichTrace(const float *tr, int n, int ch = 0, int limit = 100000) {
    for (int t = 0; t < limit; ++t)
        if (tr[0] == float(RadarModel::Sample(t, ch, 0)) && IsModelTrace(tr, n, t, ch))
            return t;
    return -1;
}

// Every trace of the file a whole model trace of n samples, one after another.
inline ::testing::AssertionResult HoldsModelTraces(const std::string &path, int n) {
    CF4Profile p(false);
    if (!p.LoadFile(path))
        return ::testing::AssertionFailure() << path << " does not open";
    if (p.m_header.nSamples != n)
        return ::testing::AssertionFailure() << path << " has " << p.m_header.nSamples << " samples";
    if (p.m_header.nTraces < 2)
        return ::testing::AssertionFailure() << path << " has " << p.m_header.nTraces << " traces";
    std::vector<float> tr(size_t(p.m_nStride));
    p.ReadTrace(tr.data(), 0);
    const int t0 = WhichTrace(tr.data(), n);
    if (t0 < 0)
        return ::testing::AssertionFailure() << path << ": the first trace is no model trace of " << n;
    for (int i = 1; i < p.m_header.nTraces; ++i) {
        p.ReadTrace(tr.data(), i);
        if (auto r = IsModelTrace(tr.data(), n, t0 + i); !r)
            return r << " (" << path << ", trace " << i << ")";
    }
    return ::testing::AssertionSuccess();
}

} // namespace dlv::test
