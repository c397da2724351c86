// The radar commands over the Ethernet radar link library: identification
// from the library's parameters, the trace request that programs the
// channel, and the stop of the library's data stream.
#include "DeviceTestSupport.h"
#include "Paths.h"
#include "RadarDev.h"
#include "Settings.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <filesystem>
#include <string>
#include <thread>

using namespace dlv;
using namespace dlv::test;

namespace {

template <class F> F Sym(void *h, const char *name) {
    return reinterpret_cast<F>(dlsym(h, name));
}

class LibraryRadar : public ::testing::Test {
protected:
    void SetUp() override {
        namespace fs = std::filesystem;
        lib = JoinPath(ProgramDir(), "libPulsebridge.so");
        fs::create_directories(ProgramDir());
        // A library still mapped is not written over.
        if (!fs::exists(lib))
            fs::copy_file(FAKE_PULSEBRIDGE, lib);
        WriteBytes(ProgramIniPath("DlvOptions.ini"), "[Ethernet]\n");
        WriteProfileInt(kCommSection, "SerialPortNumber", 0);
        CRadarDev::SetRequestSpacing(0);
        ASSERT_EQ(dev.Open(), kLinkLibrary);
        dev.LoadAllAntennas();
        h = dlopen(lib.c_str(), RTLD_NOW | RTLD_NOLOAD);
        ASSERT_NE(h, nullptr);
        setParam = Sym<void (*)(int32_t, int32_t, int32_t)>(h, "FakeSetParam");
        param = Sym<int32_t (*)(int32_t, int32_t)>(h, "FakeParam");
        setStarted = Sym<void (*)(bool)>(h, "FakeSetStarted");
        stops = Sym<int (*)()>(h, "FakeStops");
        takeCalls = Sym<void (*)(char *, int)>(h, "FakeTakeCalls");
        emitAfter = Sym<void (*)(const int32_t *, int, int, int)>(h, "FakeEmitAfter");
        join = Sym<void (*)()>(h, "FakeJoin");
        ASSERT_TRUE(setParam && param && setStarted && stops && takeCalls && emitAfter && join);
        setStarted(true);
        Calls();
        ReceiveState().ExpectedChannel = 0;
    }
    void TearDown() override {
        if (join)
            join();
        dev.Close();
        if (h)
            dlclose(h);
        CRadarDev::SetRequestSpacing(CRadarDev::kMinRequestGap);
    }
    std::string Calls() {
        char buf[8192] = {};
        takeCalls(buf, sizeof buf);
        return buf;
    }
    static int Count(const std::string &all, const std::string &call) {
        int n = 0;
        for (std::size_t at = all.find(call); at != std::string::npos; at = all.find(call, at + 1))
            ++n;
        return n;
    }

    std::string lib;
    void *h = nullptr;
    void (*setParam)(int32_t, int32_t, int32_t) = nullptr;
    int32_t (*param)(int32_t, int32_t) = nullptr;
    void (*setStarted)(bool) = nullptr;
    int (*stops)() = nullptr;
    void (*takeCalls)(char *, int) = nullptr;
    void (*emitAfter)(const int32_t *, int, int, int) = nullptr;
    void (*join)() = nullptr;
    CRadarDev dev;
};

} // namespace

// The antenna code is parameter 6 of the expected channel (channel 1 when none is expected).
TEST_F(LibraryRadar, IdentifiesTheAntennaFromTheLibraryCode) {
    const struct {
        int expected, asked;
    } cases[] = {{0, 1}, {3, 3}};
    for (const auto &c : cases) {
        ReceiveState().ExpectedChannel = uint8_t(c.expected);
        setParam(6, c.asked, 5);
        int index = 0, err = 0;
        ASSERT_TRUE(dev.GetAntennaType(&index, &err)) << c.expected;
        EXPECT_EQ(index, 5);
        EXPECT_EQ(dev.m_Antenna.Ant_Kod, 5);
        EXPECT_EQ(dev.m_nAntennaFlags, 0);
        EXPECT_TRUE(dev.m_bReady[0]);
        EXPECT_NE(Calls().find("get 6/" + std::to_string(c.asked) + ";"), std::string::npos);
    }
}

// A library whose link is not started fails every ask: ten asks, then no identification.
TEST_F(LibraryRadar, UnstartedLinkGivesUpAfterTenAsks) {
    setStarted(false);
    int index = 3, err = 0;
    EXPECT_FALSE(dev.GetAntennaType(&index, &err));
    EXPECT_EQ(index, 0);
    EXPECT_FALSE(dev.m_bReady[0]);
    const std::string calls = Calls();
    EXPECT_GE(Count(calls, "get 6/1;"), 10);
    EXPECT_EQ(Count(calls, "get 6/1;") % 10, 0) << calls;
}

// The extended identification takes the shifts and the sweep from the library.
TEST_F(LibraryRadar, ExtendedIdentificationTakesShiftsAndSweep) {
    setParam(6, 1, 5);
    setParam(3, 1, 2 * 256 + 3 * 8);
    setParam(7, 1, 120);
    int index = 0, err = 0;
    ASSERT_TRUE(dev.GetAntennaType27(&index, &err));
    EXPECT_EQ(index, 5);
    EXPECT_EQ(dev.m_Antenna.AddTPZ0, 3);
    EXPECT_EQ(dev.m_Antenna.AddPTZ1, 2);
    EXPECT_EQ(dev.m_Antenna.MyRaz, 120);
    EXPECT_TRUE(dev.m_bReady[0]);
    const std::string calls = Calls();
    EXPECT_NE(calls.find("get 3/1;"), std::string::npos);
    EXPECT_NE(calls.find("get 7/1;"), std::string::npos);
}

// The trace request sets only the parameters the library holds otherwise
// (the shifts within 7 count as the same), then takes the channel's block.
TEST_F(LibraryRadar, TraceRequestProgramsTheChannelAndTakesItsBlock) {
    dev.m_nSamples = 512;
    dev.m_nHwStack = 4;
    dev.m_nRange = 2;
    dev.m_nShiftCoarse = 1;
    dev.m_nShiftFine = 2;
    setParam(2, 1, 4);       // as the device
    setParam(1, 1, 5);       // differs
    setParam(3, 1, 256 + 20); // 4 from 256 + 16
    setParam(8, 1, 999);     // differs
    const int32_t rawChannel1[] = {0x00010000};
    for (int round = 0; round < 2; ++round) {
        emitAfter(rawChannel1, 1, 3 + round, 100);
        int err = 0;
        ASSERT_TRUE(dev.ReceiveTracesK10(nullptr, nullptr, 1, 1, 1, 1, 2, &err)) << round;
        join();
        const std::string calls = Calls();
        if (round == 0) {
            EXPECT_NE(calls.find("set 1/1=2;"), std::string::npos) << calls;
            EXPECT_EQ(calls.find("set 2/"), std::string::npos) << calls;
            EXPECT_EQ(calls.find("set 3/"), std::string::npos) << calls;
            EXPECT_EQ(Count(calls, "set 8/1="), 1) << calls;
            EXPECT_NE(param(8, 1), 999);
        } else {
            EXPECT_EQ(calls.find("set "), std::string::npos) << "nothing differs now: " << calls;
        }
        // The samples are the record's from its byte 16, the counter its word at byte 10.
        const int fill = 3 + round;
        for (int i = 0; i < 512; ++i) {
            const int16_t want = int16_t(uint8_t(16 + 2 * i + fill) | uint8_t(17 + 2 * i + fill) << 8);
            ASSERT_EQ(dev.m_fTrace[i], float(want)) << "sample " << i;
        }
        EXPECT_EQ(dev.m_nRawCounter, uint8_t(10 + fill) | uint8_t(11 + fill) << 8);
        EXPECT_EQ(dev.m_nChannel, 11);
        EXPECT_EQ(dev.m_nTraceFlags, 0u);
    }
}

// Stop ends the library's data stream, not command 4, and wakes a trace
// request that waits for a block that never comes.
TEST_F(LibraryRadar, StopEndsTheStreamAndWakesAWaitingRequest) {
    dev.m_nSamples = 512;
    dev.m_nRange = 2;
    bool received = true;
    std::thread worker([&] {
        int err = 0;
        received = dev.ReceiveTracesK10(nullptr, nullptr, 1, 1, 1, 1, 2, &err);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const int before = stops();
    int err = 0;
    EXPECT_TRUE(dev.StopScan(&err));
    worker.join();
    EXPECT_FALSE(received);
    EXPECT_EQ(stops(), before + 1);
    EXPECT_FALSE(dev.m_bReady[0]);
}
