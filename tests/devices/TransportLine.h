#pragma once
// A radar device on the Ethernet transport kind: the transport stand-in in
// the program folder, the radar model behind a peer on 127.0.0.1.
#include "DeviceTestSupport.h"
#include "FerryPeer.h"
#include "ModelTraces.h"
#include "Paths.h"
#include "RadarDev.h"
#include "RadarModel.h"
#include "Settings.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace dlv::test {

// The built stand-in (or another library) as the program folder's transport.
inline void InstallFerrylib(const std::string &built) {
    namespace fs = std::filesystem;
    fs::create_directories(ProgramDir());
    fs::copy_file(built, JoinPath(ProgramDir(), "libFerrylib.so"), fs::copy_options::overwrite_existing);
}

// Kind 3 towards the peer; the program's own port is any free one, so that
// tests running side by side do not meet.
inline void StoreTransportKind(int radarPort, uint32_t radarIP = 0x0A0000C8) {
    WriteProfileInt(kCommSection, "SerialPortNumber", 3);
    WriteProfileInt(kCommSection, "RadarUDPPort", radarPort);
    WriteProfileInt(kCommSection, "ProgramUDPPort", 0);
    WriteProfileInt(kCommSection, "RadarIPAddress", int(radarIP));
}

class TransportLine : public ::testing::Test {
protected:
    void SetUp() override {
        if (!emu.Ok() || !peer.Ok())
            GTEST_SKIP() << "no pseudo-terminal or no UDP socket on 127.0.0.1";
        InstallFerrylib(FERRYLIB);
        StoreTransportKind(peer.Port());
        CRadarDev::SetRequestSpacing(0);
        dev.m_hGpsWnd = &notify;
    }
    void TearDown() override {
        dev.Close();
        CRadarDev::SetRequestSpacing(CRadarDev::kMinRequestGap);
        CSerPort::SetPaceClock(nullptr);
        CSerPort::SetAnswerSlack(0);
    }
    // A trace answer later than the radar's pace would be asked again, and
    // the model serves the next trace to each request.
    void OpenAndProgram(int samples) {
        CSerPort::SetAnswerSlack(kAnswerSlackMs);
        ASSERT_EQ(dev.Open(), 3);
        ProgramModelScan(dev, samples);
    }

    RadarEmulator emu; // outlives the peer, which outlives the port
    RadarModel model{emu};
    FerryPeer peer;
    RadarPeer radar{peer, emu};
    NotifyRecorder notify;
    CRadarDev dev;
};

} // namespace dlv::test
