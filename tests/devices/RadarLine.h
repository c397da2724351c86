#pragma once
// A radar device on one end of a pseudo-terminal and the radar model on the
// other, with the antenna table loaded and no request spacing.
#include "DeviceTestSupport.h"
#include "RadarDev.h"
#include "RadarModel.h"
#include "Settings.h"

#include <gtest/gtest.h>

namespace dlv::test {

class RadarLine : public ::testing::Test {
protected:
    void SetUp() override {
        if (!emu.Ok())
            GTEST_SKIP() << "no pseudo-terminal";
        CRadarDev::SetRequestSpacing(0);
        WriteProfileInt(kCommSection, "SerialPortNumber", 1);
        WriteProfileString(kCommSection, "COM1Device", emu.SlavePath());
        ASSERT_EQ(dev.Open(), 1);
        dev.LoadAllAntennas();
        dev.m_hGpsWnd = &notify;
    }
    void TearDown() override {
        dev.m_bSuspended = false;
        if (dev.Kind() == 1)
            dev.StopScan(nullptr); // ends a stream, so the emulator goes quietly
        CRadarDev::SetRequestSpacing(CRadarDev::kMinRequestGap);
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
