// A continuous recording over the Ethernet transport kind (the radar model
// behind a peer of the transport stand-in) and over the FTDI kind (the
// model on a pseudo-terminal behind the D2XX stand-in), the acquisition
// engine on top.
#include "AcqLine.h"
#include "F4Profile.h"
#include "TransportLine.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

using namespace dlv;
using namespace dlv::test;

namespace {

class AcqTransport : public TransportLine {
protected:
    void SetUp() override {
        TransportLine::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // The model answers when the machine gets round to it: a late
        // answer must not pass for a lost one (asked again, one trace is
        // overwritten by the next in the port's cell).
        CSerPort::SetAnswerSlack(kAnswerSlackMs);
        auto set = [](const char *key, int v) { WriteProfileInt("Scanner Init", key, v); };
        WriteProfileString("Scanner Init", "SaveFolder", TestPath("rec"));
        set("Serial Number", 12);
        set("NSum", 1);
        set("DevSum", 1);
        set("NSample", 256);
        set("CmdGetData", 9);
        set("PlayDing", 0);
        set("ContStor", 1);
        set("NRel", 20000);
    }
    void TearDown() override {
        engine.reset();
        CSerPort::SetAnswerSlack(0);
        TransportLine::TearDown();
    }
    FakeClock clock;
    EventRecorder events;
    std::unique_ptr<CAcqEngine> engine;
    void RecordAndCheck();
};

} // namespace

void AcqTransport::RecordAndCheck() {
    constexpr int kTraces = 2000;
    dev.LoadAllAntennas();
    engine = std::make_unique<CAcqEngine>(dev, clock, events);
    ASSERT_TRUE(engine->Open());
    ASSERT_TRUE(WaitUntil([&] { return events.traces > 3; })) << "no traces";
    ASSERT_TRUE(engine->StartRecording());
    ASSERT_TRUE(WaitForCount([&] { return engine->StoredTrace(); }, kTraces));
    const std::string path = engine->m_strFileName;
    engine->RadarSwitch(false);
    engine.reset();

    CF4Profile p(false);
    ASSERT_TRUE(p.LoadFile(path));
    const int n = p.m_header.nSamples;
    ASSERT_EQ(n, 256);
    ASSERT_GE(p.m_header.nTraces, kTraces);
    std::vector<float> tr(size_t(p.m_nStride));
    ASSERT_TRUE(p.ReadTrace(tr.data(), 0));
    const int t0 = WhichTrace(tr.data(), n);
    ASSERT_GE(t0, 0);
    for (int i = 0; i < p.m_header.nTraces; ++i) {
        ASSERT_TRUE(p.ReadTrace(tr.data(), i));
        ASSERT_TRUE(IsModelTrace(tr.data(), n, t0 + i)) << "stored trace " << i;
    }
    EXPECT_EQ(events.Errors(), 0u);
}

TEST_F(AcqTransport, EthernetKindRecordsTwoThousandTracesAsTheRadarSentThem) {
    ASSERT_EQ(dev.Open(), 3);
    EXPECT_FALSE(Messages().Contains("Невозможно загрузить транспортную библиотеку"));
    RecordAndCheck();
}

TEST_F(AcqTransport, FtdiKindRecordsTwoThousandTracesAsTheRadarSentThem) {
    std::filesystem::copy_file(FTD2XX_LOOP, JoinPath(ProgramDir(), "libFtd2xx.so"));
    WriteProfileInt(kCommSection, "SerialPortNumber", 5);
    ::setenv("DLV_D2XX_PTY", emu.SlavePath().c_str(), 1);
    model.padEven = true;
    ASSERT_EQ(dev.Open(), 5);
    RecordAndCheck();
    ::unsetenv("DLV_D2XX_PTY");
}
