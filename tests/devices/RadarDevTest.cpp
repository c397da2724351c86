// The radar device against the radar model over a pseudo-terminal: scan
// programming, every trace command over many traces, faults on the line,
// identification, stop and GPS fixes.
#include "RadarLine.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

using namespace dlv;
using namespace dlv::test;

namespace {

std::vector<EmuRequest> OfCommand(RadarEmulator &emu, uint8_t command) {
    std::vector<EmuRequest> out;
    for (auto &r : emu.Requests())
        if (r.command == command)
            out.push_back(r);
    return out;
}

// The received trace is trace t of channel ch, sample by sample.
::testing::AssertionResult IsTrace(const CRadarDev &dev, int t, int ch) {
    for (int i = 0; i < dev.m_nSamples; ++i)
        if (dev.m_fTrace[i] != float(RadarModel::Sample(t, ch, i)))
            return ::testing::AssertionFailure() << "trace " << t << " sample " << i << ": " << dev.m_fTrace[i]
                                                 << " for " << RadarModel::Sample(t, ch, i);
    return ::testing::AssertionSuccess();
}

} // namespace

TEST_F(RadarLine, ProgrammesTheScan) {
    Program(512);
    EXPECT_EQ(dev.m_nAntennaIndex, 5);
    EXPECT_EQ(dev.m_Antenna.Ant_Kod, 5);
    const auto filter = OfCommand(emu, 2);
    ASSERT_EQ(filter.size(), 1u);
    ASSERT_EQ(filter[0].payload.size(), 2u + 2 * 64);
    EXPECT_EQ(filter[0].payload[0] | filter[0].payload[1] << 8, 64);
    // Antenna 5 (28..171 MHz, 100 ns) at range 2: the middle tap is 2 (fb - fa) = 0.2234375.
    const int16_t middle = int16_t(filter[0].payload[2 + 64] | filter[0].payload[3 + 64] << 8);
    EXPECT_EQ(middle, int16_t(0.2234375 * 32000));
    // The kernel is symmetric about its middle.
    for (int i = 1; i < 32; ++i) {
        auto tap = [&](int k) { return int16_t(filter[0].payload[2 + 2 * k] | filter[0].payload[3 + 2 * k] << 8); };
        EXPECT_EQ(tap(32 - i), tap(32 + i)) << i;
    }
    const auto params = OfCommand(emu, 4);
    ASSERT_FALSE(params.empty());
    // Fzgpn 12, range 2, mode 5, shifts 0, 100, PorogDD 1, MulDD 11, flags: filter 4 + dynamic 2 + B 1 + not A 8.
    EXPECT_EQ(params.back().payload, (std::vector<uint8_t>{12, 0, 2, 5, 0, 0, 100, 1, 11, 15}));
    const auto receive = OfCommand(emu, 3);
    ASSERT_EQ(receive.size(), 1u);
    EXPECT_EQ(receive[0].payload, (std::vector<uint8_t>{15, 0, 2, 2}));
    // The float kernel is the payload's before the cut.
    dev.m_nFilterTaps = 64;
    ASSERT_TRUE(dev.ComputeFilter());
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(dev.m_FilterPayload[1 + i], int16_t(dev.m_fFilter[i] * 32000)) << i;
}

TEST_F(RadarLine, BandAboveNyquistHasNoFilter) {
    int err = 0;
    dev.SelectAntennaParams(4); // 1000..6000 MHz, 5 ns
    dev.m_nRange = 15;
    EXPECT_EQ(dev.SendFilter(&err), 15);
    EXPECT_FALSE(dev.m_bHasFilter);
    EXPECT_TRUE(OfCommand(emu, 2).empty());
    EXPECT_FALSE(dev.ComputeFilter());
    EXPECT_EQ(dev.m_fFilter[32], 0.f);
}

// Ten thousand traces of each single-trace command: every sample and every
// position as the radar sent it, none lost or repeated.
class TraceCommand : public RadarLine, public ::testing::WithParamInterface<int> {};

TEST_P(TraceCommand, TenThousandTraces) {
    const int command = GetParam();
    Program(512);
    dev.m_nSamples = command == 43 ? 132 : 512;
    for (int t = 0; t < 10000; ++t) {
        switch (command) {
        case 9:
            ASSERT_TRUE(dev.ReceiveTracesK9(9, nullptr)) << t;
            ASSERT_EQ(dev.m_nPosition, 7 * t);
            ASSERT_TRUE(IsTrace(dev, t, 0));
            break;
        case 10:
            ASSERT_TRUE(dev.ReceiveTracesK10(nullptr, nullptr, 1, 2, 1, 2, 2, nullptr)) << t;
            ASSERT_EQ(dev.m_nPosition, 7 * t);
            ASSERT_EQ(dev.m_nChannel, 2);
            ASSERT_TRUE(IsTrace(dev, t, 2));
            break;
        case 43:
            ASSERT_EQ(dev.ReceiveMetalDetectorK43(nullptr), 1 | 2 << 8) << t;
            for (int i = 0; i < 132; ++i)
                ASSERT_EQ(dev.m_fTrace[i], float(RadarModel::Sample32(t, i))) << t << " " << i;
            ASSERT_EQ(dev.m_nStatusBits2, 1);
            ASSERT_EQ(dev.m_nStatusBits10, 77);
            break;
        }
    }
    // One request per trace, the next one out before the trace is used.
    EXPECT_TRUE(WaitUntil([&] { return OfCommand(emu, uint8_t(command)).size() >= 10001; }));
    EXPECT_EQ(OfCommand(emu, uint8_t(command)).size(), 10001u);
}

INSTANTIATE_TEST_SUITE_P(Commands, TraceCommand, ::testing::Values(9, 10, 43));

TEST_F(RadarLine, TenThousandTracesOfThreeChannelsInBlocks) {
    Program(512);
    const int values[9] = {3, 4, 5};
    const uint8_t fine[110] = {}, coarse[110] = {};
    int counter = 0;
    for (int t = 0; t < 10000; ++t)
        for (uint8_t ch = 1; ch <= 3; ++ch) {
            ASSERT_TRUE(dev.ReceiveTracesK35(ch, 3, &counter, values, fine, coarse, nullptr)) << t << "/" << int(ch);
            ASSERT_EQ(counter, t);
            ASSERT_EQ(dev.m_nChannel, ch * 10);
            ASSERT_TRUE(IsTrace(dev, t, ch));
            if (ch == 1)
                ASSERT_EQ(dev.m_nPosition, 3 * t);
        }
    const auto programmes = OfCommand(emu, 35);
    ASSERT_EQ(programmes.size(), 1u) << "one programme, then the stream";
    const auto &p = programmes[0].payload;
    ASSERT_EQ(p.size(), 25u);
    EXPECT_EQ(std::vector<uint8_t>(p.begin(), p.begin() + 6), (std::vector<uint8_t>{3, 15, 0, 2, 2, 1}));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(p[10 + 5 * i], i + 1);
        EXPECT_EQ(p[11 + 5 * i], values[i]);
    }
}

TEST_F(RadarLine, LongBlockTrace) {
    // 1100 samples: three blocks, the last of 76.
    Program(1100);
    int counter = 0;
    ASSERT_TRUE(dev.ReceiveTracesK35(1, 1, &counter, nullptr, nullptr, nullptr, nullptr));
    EXPECT_TRUE(IsTrace(dev, counter, 1));
    EXPECT_EQ(OfCommand(emu, 35).back().payload[5], 3);
}

TEST_F(RadarLine, OversampledLongTrace) {
    Program(512);
    // A 100 ns antenna at range 6 asks 3072 samples in 6 blocks and keeps every 6th.
    dev.SelectAntennaParams(15);
    dev.m_nSamples = 512;
    dev.m_nRange = 6;
    dev.m_bFilterSwitch = false;
    const std::size_t before = OfCommand(emu, 9).size();
    const int t0 = model.TracesSent();
    ASSERT_TRUE(dev.ReceiveTracesK9(9, nullptr));
    const auto blocks = OfCommand(emu, 9);
    ASSERT_EQ(blocks.size() - before, 6u);
    EXPECT_EQ(blocks.back().payload[2], 1) << "requested at range 1";
    EXPECT_EQ(dev.m_nRange, 6);
    EXPECT_EQ(dev.m_nSamples, 512);
    for (int i = 0; i < 512; ++i) {
        const int j = 6 * i;
        ASSERT_EQ(dev.m_fTrace[i], float(RadarModel::Sample(t0 + j / 512, 0, j % 512))) << i;
    }
}

namespace {
// The borehole panel in rotation mode, down the hole.
struct BoreholePanel : IBorehole {
    bool RotationOn() const override { return rotation; }
    bool ActiveWindow() const override { return true; }
    bool DirectionUp() const override { return false; }
    bool rotation = true;
};
} // namespace

// The borehole panel's mode as an answer's counters are read picks the
// position counter (depth 1 in rotation mode, the rotation counter in depth
// mode), and the device keeps it beside them; an answer without counters was
// read in neither.
TEST_F(RadarLine, BoreholeCountersKeepTheModeTheyWereReadIn) {
    BoreholePanel panel;
    model.Locked([&] {
        model.borehole = [](int t) { return std::array<int16_t, 3>{int16_t(1000 + t), int16_t(2000 + t), int16_t(3)}; };
    });
    Program(256);
    // The first answer announces the counters; the next ones carry them.
    ASSERT_TRUE(dev.ReceiveTracesK9(9, nullptr, &panel));
    ASSERT_TRUE(dev.ReceiveTracesK9(9, nullptr, &panel));
    EXPECT_TRUE(dev.BoreholeRotation());
    EXPECT_EQ(dev.m_nPosition, dev.m_nBorehole[1]);
    panel.rotation = false;
    ASSERT_TRUE(dev.ReceiveTracesK9(9, nullptr, &panel));
    EXPECT_FALSE(dev.BoreholeRotation());
    EXPECT_EQ(dev.m_nPosition, dev.m_nBorehole[0]);
    panel.rotation = true;
    ASSERT_TRUE(dev.ReceiveTracesK9(9, nullptr, &panel));
    ASSERT_TRUE(dev.BoreholeRotation());
    // The answer in flight still carries them; the one after does not.
    model.Locked([&] { model.borehole = nullptr; });
    ASSERT_TRUE(dev.ReceiveTracesK9(9, nullptr, &panel));
    ASSERT_TRUE(dev.ReceiveTracesK9(9, nullptr, &panel));
    EXPECT_FALSE(dev.BoreholeRotation());
    EXPECT_TRUE(IsTrace(dev, dev.m_nPosition / 7, 0)) << "the position from the answer's own counter";
}

// The borehole's counters count from their own zero, whatever the radar's
// own counter stood at (past half its range, or wrapped) when they turned up,
// and each mode's counter from its own: the jump is no wrap.
TEST_F(RadarLine, BoreholeCountersStartFromTheirOwnCount) {
    BoreholePanel panel;
    panel.rotation = false;
    struct Case {
        const char *name;
        std::vector<uint16_t> before; // the radar's own counter, trace by trace
        int32_t position;             // the position it gives
    };
    const Case cases[] = {
        {"past half the range", {20000, 40000}, 40000},
        {"wrapped once", {20000, 40000, 60000, 5000}, 65536 + 5000},
        {"wrapped back", {60000}, 60000 - 65536},
    };
    Program(256);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        panel.rotation = false;
        // Back on the radar's own counter first: it counts from its own zero too.
        model.Locked([&] {
            model.borehole = nullptr;
            model.counter = [](int) { return uint16_t(1); };
        });
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(dev.ReceiveTracesK9(9, nullptr, &panel));
        ASSERT_EQ(dev.m_nPosition, 1);
        // Two answers each: the one in flight was built with the last value.
        for (uint16_t v : c.before) {
            model.Locked([&] { model.counter = [v](int) { return v; }; });
            for (int i = 0; i < 2; ++i)
                ASSERT_TRUE(dev.ReceiveTracesK9(9, nullptr, &panel));
        }
        ASSERT_EQ(dev.m_nPosition, c.position);
        model.Locked([&] { model.borehole = [](int) { return std::array<int16_t, 3>{980, 2496, 3}; }; });
        // The first answer announces the counters; the next ones carry them.
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(dev.ReceiveTracesK9(9, nullptr, &panel));
        EXPECT_EQ(dev.m_nPosition, 980) << "depth mode: the rotation counter";
        panel.rotation = true;
        ASSERT_TRUE(dev.ReceiveTracesK9(9, nullptr, &panel));
        EXPECT_EQ(dev.m_nPosition, 2496) << "rotation mode: depth 1";
    }
}

TEST_F(RadarLine, FaultsGiveTheErrorPathAndTheNextTraceIsWhole) {
    struct Case {
        EmuFault fault;
        const char *name;
        bool callFails;
        uint32_t posted; // the exchange error the notification window hears, 0 none
    };
    const Case cases[] = {
        {EmuFault::DropByte, "dropped byte", false, radarerr::kBadChecksum},
        {EmuFault::BadChecksum, "changed byte", false, radarerr::kBadChecksum},
        {EmuFault::WrongLength, "short answer", false, 0},
        {EmuFault::BadFilterSum, "radar lost its filter", false, 0},
        {EmuFault::Silent, "silent unit", true, radarerr::kNoLink},
    };
    Program(512);
    ASSERT_TRUE(dev.m_bHasFilter);
    dev.m_nAntennaFlags = 1;
    ASSERT_TRUE(dev.ReceiveTracesK9(9, nullptr));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        dev.m_bFilterSent = true;
        // Trace t + 1 is in flight; t + 2 goes wrong and is the one the second call reads.
        const int t = dev.m_nPosition / 7;
        model.InjectAt(t + 2, c.fault);
        ASSERT_TRUE(dev.ReceiveTracesK9(9, nullptr));
        ASSERT_EQ(dev.m_nPosition, 7 * (t + 1));
        notify.errors.clear();
        int err = 0;
        // A unit that is silent on purpose: only the line's own time-outs count.
        if (c.callFails)
            CSerPort::SetAnswerSlack(0);
        bool ok = dev.ReceiveTracesK9(9, &err);
        EXPECT_EQ(ok, !c.callFails);
        if (!ok) {
            EXPECT_EQ(err & 0xF0, radarop::kTrace);
            for (int k = 0; k < 40 && !ok; ++k)
                ok = dev.ReceiveTracesK9(9, &err);
            CSerPort::SetAnswerSlack(kAnswerSlackMs);
            ASSERT_TRUE(ok) << "the unit came back";
        } else {
            EXPECT_EQ(dev.m_nPosition, 7 * (t + 3)) << "asked again at once";
        }
        EXPECT_TRUE(IsTrace(dev, dev.m_nPosition / 7, 0));
        EXPECT_EQ(dev.m_bFilterSent, c.fault != EmuFault::BadFilterSum);
        const auto errors = notify.Errors();
        if (c.posted) {
            EXPECT_NE(std::find(errors.begin(), errors.end(), c.posted), errors.end());
        } else {
            EXPECT_TRUE(errors.empty());
        }
        // And the stream goes on.
        const int32_t before = dev.m_nPosition;
        ASSERT_TRUE(dev.ReceiveTracesK9(9, nullptr));
        EXPECT_EQ(dev.m_nPosition, before + 7);
        EXPECT_TRUE(IsTrace(dev, dev.m_nPosition / 7, 0));
    }
}

TEST_F(RadarLine, BlockFaultsSkipToTheNextWholeTrace) {
    Program(512);
    int counter = 0;
    ASSERT_TRUE(dev.ReceiveTracesK35(1, 1, &counter, nullptr, nullptr, nullptr, nullptr));
    for (EmuFault f : {EmuFault::DropByte, EmuFault::BadChecksum, EmuFault::WrongLength}) {
        // The stream runs ahead of the reader: the fault goes to a trace not yet sent.
        const int bad = model.InjectAhead(2, f);
        while (counter < bad - 1)
            ASSERT_TRUE(dev.ReceiveTracesK35(1, 1, &counter, nullptr, nullptr, nullptr, nullptr));
        ASSERT_TRUE(dev.ReceiveTracesK35(1, 1, &counter, nullptr, nullptr, nullptr, nullptr));
        // The damaged trace is skipped, the stream goes on.
        EXPECT_EQ(counter, bad + 1);
        EXPECT_TRUE(IsTrace(dev, counter, 1));
    }
}

TEST_F(RadarLine, StopEndsAWaitingCommand) {
    Program(512);
    int counter = 0;
    ASSERT_TRUE(dev.ReceiveTracesK35(1, 1, &counter, nullptr, nullptr, nullptr, nullptr));
    model.InjectAhead(2, EmuFault::Silent);
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        dev.StopScan(nullptr);
    });
    // Reads until the stop: it cannot take the port while the command holds it.
    bool any = true;
    for (int k = 0; k < 100000 && any; ++k)
        any = dev.ReceiveTracesK35(1, 1, &counter, nullptr, nullptr, nullptr, nullptr);
    stopper.join();
    EXPECT_FALSE(any);
    EXPECT_EQ(counter, -1);
    EXPECT_TRUE(dev.m_bSuspended);
    EXPECT_FALSE(dev.m_bReady[0]);
    const auto stops = OfCommand(emu, 4);
    ASSERT_FALSE(stops.empty());
    EXPECT_EQ(stops.back().payload, (std::vector<uint8_t>{0x12, 0, 1, 0, 0, 0, 0x64, 1, 0, 0}));
    // Suspended, nothing but the stop goes out.
    const std::size_t sent = emu.Requests().size();
    EXPECT_FALSE(dev.ReceiveTracesK9(9, nullptr));
    EXPECT_EQ(emu.Requests().size(), sent);
}

TEST_F(RadarLine, GpsFixInPlaceOfATrace) {
    Program(512);
    ASSERT_TRUE(dev.ReceiveTracesK9(9, nullptr));
    int clockSets = 0;
    static int *sets = nullptr;
    sets = &clockSets;
    ReceiveState().SetClock = [](const UtcDateTime &u) {
        EXPECT_EQ(u.year, 2026);
        ++*sets;
        return 0;
    };
    struct Case {
        uint8_t year;
        bool enabled;
        int sets;
    };
    // Only a time of 2020 or later, only when the settings allow it, once per stop.
    for (const Case c : {Case{19, true, 0}, Case{26, false, 0}, Case{26, true, 1}, Case{26, true, 0}}) {
        WriteProfileInt(kCommSection, "SetClockFromGPS", c.enabled);
        if (c.sets)
            dev.m_bClockSyncTried = false;
        clockSets = 0;
        model.gpsYear = c.year;
        // Trace t + 1 is in flight: the fix comes before trace t + 2.
        const int t = dev.m_nPosition / 7;
        model.gpsBeforeTrace = t + 2;
        notify.fixes.clear();
        ASSERT_TRUE(dev.ReceiveTracesK9(9, nullptr));
        ASSERT_TRUE(dev.ReceiveTracesK9(9, nullptr));
        EXPECT_EQ(dev.m_nPosition, 7 * (t + 2));
        EXPECT_TRUE(IsTrace(dev, t + 2, 0));
        const auto fixes = notify.Fixes();
        ASSERT_EQ(fixes.size(), 1u);
        EXPECT_EQ(fixes[0].longitude, 37617000);
        EXPECT_EQ(fixes[0].latitude, -55755000);
        EXPECT_EQ(fixes[0].count, 9u);
        EXPECT_EQ(notify.sources.back(), kGpsFromTrace);
        EXPECT_EQ(clockSets, c.sets) << int(c.year) << " " << c.enabled;
        if (c.year >= 20 && c.enabled)
            dev.m_bClockSyncTried = true;
    }
    ReceiveState().SetClock = nullptr;
    EXPECT_TRUE(dev.m_bClockSet);
    dev.StopScan(nullptr);
    EXPECT_FALSE(dev.m_bClockSet);
    EXPECT_FALSE(dev.m_bClockSyncTried);
}

TEST_F(RadarLine, Identification) {
    model.antennaCode = 12;
    model.capabilities = 4;
    int index = 0, err = 0;
    ASSERT_TRUE(dev.GetAntennaType27(&index, &err));
    EXPECT_EQ(index, 12);
    EXPECT_EQ(dev.m_Antenna.Ant_Kod, 12);
    EXPECT_EQ(dev.m_Antenna.MyRaz, 50);
    EXPECT_EQ(dev.m_Antenna.AddTPZ0, 2);
    EXPECT_EQ(dev.m_Antenna.nSerial, 12345);
    EXPECT_EQ(dev.m_strIdent, "ANT-052.4.7");
    EXPECT_TRUE(dev.m_bReady[0]);
    ASSERT_TRUE(dev.ReadModuleId(&err));
    EXPECT_EQ(dev.m_strUnitIdent, "CTRL012.4.7");
    EXPECT_TRUE(dev.m_bExtendedChecks);

    // An unknown code selects entry 0 and says so; its block is not taken.
    model.antennaCode = 99;
    index = 3;
    EXPECT_FALSE(dev.GetAntennaType(&index, &err));
    EXPECT_EQ(index, 0);
    EXPECT_EQ(dev.m_Antenna.Ant_Kod, 0);
    EXPECT_FALSE(dev.GetAntennaType27(&index, &err));
    EXPECT_EQ(index, 0);
    EXPECT_EQ(dev.m_Antenna.MyRaz, dev.m_AntennaTable[0].MyRaz);
    EXPECT_TRUE(dev.m_strIdent.empty());
}

TEST_F(RadarLine, IdentificationOfAUnitThatKeepsChangingItsCodeEnds) {
    for (int i = 0; i < 40; ++i)
        emu.Script(EmuReply::Answer(1, 0xF0, {0, uint8_t(i % 2 ? 7 : 9)}));
    int index = 0, err = 0;
    dev.GetAntennaType(&index, &err);
    EXPECT_LE(emu.Requests().size(), 10u);
    EXPECT_TRUE(index == 7 || index == 9);
}

TEST_F(RadarLine, ServiceCommands) {
    int16_t c1 = 0, c2 = 0, c3 = 0;
    int err = 0;
    ASSERT_TRUE(dev.ReadCounters(1, &c1, &c2, &c3, &err));
    EXPECT_EQ(std::vector<int>({c1, c2, c3}), std::vector<int>({11, -22, 33}));
    // Counters answered in 4 bytes read as zeros; the read itself succeeded.
    emu.Script(EmuReply::Answer(3, 0xF0, {1, 2, 3, 4}));
    ASSERT_TRUE(dev.ReadCounters(1, &c1, &c2, &c3, &err));
    EXPECT_EQ(std::vector<int>({c1, c2, c3}), std::vector<int>({0, 0, 0}));

    ASSERT_TRUE(dev.SendDeviceString("", &err));
    EXPECT_TRUE(OfCommand(emu, 14).back().payload.empty());

    GPSFix fix{};
    ASSERT_TRUE(dev.ReadGPSK37(1, &err, &fix));
    EXPECT_EQ(fix.third, 123);
    const FileTime t = Join(fix.time);
    const auto secs = (t - kFileTimeUnixEpoch) / 10000000;
    EXPECT_EQ(secs % 86400, 1 * 3600 + 2 * 60 + 3);

    ASSERT_TRUE(dev.ChangeChannel(4, &err));
    EXPECT_EQ(OfCommand(emu, 11).back().payload, std::vector<uint8_t>{4});
    EXPECT_EQ(OfCommand(emu, 11).back().device, 3);
}

// The next trace is asked before the one read is used; a counter read in
// between gets the counters, and that next trace is the next one, asked once.
TEST_F(RadarLine, ACounterReadBetweenTracesReadsItsOwnAnswer) {
    Program(512);
    int16_t c1 = 0, c2 = 0, c3 = 0;
    for (int t = 0; t < 20; t += 2) {
        ASSERT_TRUE(dev.ReceiveTracesK9(9, nullptr)) << t;
        ASSERT_TRUE(IsTrace(dev, t, 0)) << t;
        int err = 0;
        ASSERT_TRUE(dev.ReadCounters(1, &c1, &c2, &c3, &err)) << t << ": error " << err;
        ASSERT_EQ(std::vector<int>({c1, c2, c3}), std::vector<int>({11, -22, 33})) << t;
        ASSERT_TRUE(dev.ReceiveTracesK9(9, nullptr)) << t + 1;
        ASSERT_EQ(dev.m_nPosition, 7 * (t + 1));
        ASSERT_TRUE(IsTrace(dev, t + 1, 0)) << t + 1;
    }
    EXPECT_TRUE(dev.m_bControlUnit);
    EXPECT_TRUE(WaitUntil([&] { return OfCommand(emu, 9).size() >= 21; }));
    EXPECT_EQ(OfCommand(emu, 9).size(), 21u);
    EXPECT_EQ(OfCommand(emu, 12).size(), 10u);
}

// An answer given up part way (another device's) leaves its rest on the
// line: the requests after it still read their own answers.
TEST_F(RadarLine, TheRestOfAnAnswerGivenUpIsNotReadAsTheNext) {
    Program(512);
    emu.Script(EmuReply::Answer(1, 0xF0, {9, 9, 9, 9, 9, 9}));
    int16_t c1 = 0, c2 = 0, c3 = 0;
    int err = 0;
    ASSERT_TRUE(dev.ReadCounters(1, &c1, &c2, &c3, &err)) << "error " << err;
    EXPECT_EQ(std::vector<int>({c1, c2, c3}), std::vector<int>({11, -22, 33}));
    ASSERT_TRUE(dev.ReceiveTracesK9(9, nullptr));
    EXPECT_TRUE(IsTrace(dev, 0, 0));
    EXPECT_EQ(OfCommand(emu, 12).size(), 2u) << "the request is asked once again";
    EXPECT_TRUE(WaitUntil([&] { return OfCommand(emu, 9).size() >= 2; }));
    EXPECT_EQ(OfCommand(emu, 9).size(), 2u) << "the trace and the next one asked ahead";
}

TEST_F(RadarLine, PositionCounterWrapsBothWays) {
    // Counters straight from the script, for command 9 with no filter word.
    dev.m_nSamples = 4;
    const auto answer = [](uint16_t counter) {
        return EmuReply::Answer(1, 0xF0, {0, 0, uint8_t(counter), uint8_t(counter >> 8), 1, 0, 2, 0, 3, 0, 4, 0, 0, 0, 0, 0});
    };
    dev.m_nRawCounter = 65530;
    dev.m_nPosition = 65530;
    for (uint16_t c : {uint16_t(5), uint16_t(65533)})
        emu.Script(answer(c));
    ASSERT_TRUE(dev.ReceiveTracesK9(9, nullptr));
    EXPECT_EQ(dev.m_nCounterWraps, 1);
    EXPECT_EQ(dev.m_nPosition, 65536 + 5);
    EXPECT_EQ(dev.m_fTrace[2], 3.f);
    ASSERT_TRUE(dev.ReceiveTracesK9(9, nullptr));
    EXPECT_EQ(dev.m_nCounterWraps, 0);
    EXPECT_EQ(dev.m_nPosition, 65533);
    EXPECT_FALSE(dev.m_bForward);
}
