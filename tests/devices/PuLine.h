#pragma once
// The processing unit's link over the transport stand-in with the unit
// emulator behind it, and a progress window that records what it is told.
#include "CPUDev.h"
#include "PuEmulator.h"
#include "PuTransfer.h"
#include "TestEnv.h"
#include "TransportLine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

namespace dlv::test {

class ProgressRecorder final : public NullProgress {
public:
    void SetTitle(const std::string &t) override { Keep(titles, t); }
    void SetFile(const std::string &t) override { Keep(files, t); }
    void SetCounts(const std::string &t) override { Keep(counts, t); }
    std::mutex m;
    std::vector<std::string> titles, files, counts;

private:
    void Keep(std::vector<std::string> &v, const std::string &t) {
        std::lock_guard<std::mutex> lk(m);
        v.push_back(t);
    }
};

class PuLine : public ::testing::Test {
protected:
    void SetUp() override {
        if (!peer.Ok())
            GTEST_SKIP() << "no UDP socket on 127.0.0.1";
        InstallFerrylib(FERRYLIB);
        StoreTransportKind(peer.Port());
        dev.m_nIPSetupWord = 2;
        ASSERT_EQ(dev.Open(), 3);
    }
    FerryPeer peer; // outlives the unit's link
    PuEmulator unit{peer};
    CPUDev dev;
};

} // namespace dlv::test
