// The acquisition engine against the radar model: settings, programming,
// the worker's start and stop, continuous recording in distance mode with a
// slipping wheel, the warm-up grace of device errors, and pause.
#include "AcqLine.h"

#include "Codepage.h"
#include "F4Profile.h"
#include "StrFormat.h"
#include "StringTable.h"

#include <filesystem>
#include <fstream>
#include <future>
#include <regex>
#include <sstream>

#include <climits>
#include <cmath>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using namespace dlv;
using namespace dlv::test;
namespace fs = std::filesystem;

namespace {

std::vector<EmuRequest> OfCommand(RadarEmulator &emu, uint8_t command) {
    std::vector<EmuRequest> out;
    for (auto &r : emu.Requests())
        if (r.command == command)
            out.push_back(r);
    return out;
}

std::string ReadUtf16File(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    std::string b((std::istreambuf_iterator<char>(f)), {});
    std::u16string s;
    for (size_t i = 0; i + 1 < b.size(); i += 2)
        s.push_back(char16_t(uint8_t(b[i]) | uint8_t(b[i + 1]) << 8));
    return Utf16ToUtf8(s);
}

} // namespace

// Values a settings file may hold that would overrun the engine's buffers
// or divide by zero are held to the scan-parameter dialog's limits.
TEST(AcqSettings, OutOfRangeValuesAreHeldToTheDialogLimits) {
    struct Case {
        const char *key;
        int stored;
        int scanPar; // -1: check the member below
        int expected;
    };
    const Case cases[] = {
        {"NRel", 10, scanpar::kNRel, 2000},
        {"NRel", 1 << 30, scanpar::kNRel, int(kTraceBudget / 512)}, // 511 samples: a stride of 512
        {"NRel", 5000, scanpar::kNRel, 5000},
        {"NSample", 100000, scanpar::kNSample, 16383},
        {"NSample", -5, scanpar::kNSample, kMinNSample},
        {"PDT", 0, scanpar::kPdt + 9, 1},
        {"PDT", 1000, scanpar::kPdt, kMaxPdt},
        {"WheelNPulses", 0, -1, 1},
    };
    for (const Case &c : cases) {
        WriteProfileInt("Scanner Init", c.key, c.stored);
        CRadarDev dev;
        SteadyAcqClock clock;
        IAcqEvents events;
        CAcqEngine e(dev, clock, events);
        e.LoadSettings();
        const int got = c.scanPar >= 0 ? e.m_ScanPar[c.scanPar] : e.m_nWheelPulses;
        EXPECT_EQ(got, c.expected) << c.key << " = " << c.stored;
        EXPECT_EQ(e.m_Profile.m_header.nTraces, e.m_ScanPar[scanpar::kNRel]);
        WriteProfileInt("Scanner Init", c.key, c.expected);
    }
}

TEST(AcqSettings, ShiftsRoundTripAndAreCutAt254) {
    CRadarDev dev;
    SteadyAcqClock clock;
    IAcqEvents events;
    {
        CAcqEngine e(dev, clock, events);
        e.LoadSettings();
        e.m_ScanPar[scanpar::kFine + 11] = 7;
        e.m_ScanPar[scanpar::kCoarse + 22] = 300;
        e.SaveSettings();
    }
    EXPECT_EQ(uint8_t(GetProfileString("Scanner Init", "PTZ1", "")[22]), 255);
    CAcqEngine e(dev, clock, events);
    e.LoadSettings();
    EXPECT_EQ(e.m_ScanPar[scanpar::kFine + 11], 7);
    EXPECT_EQ(e.m_ScanPar[scanpar::kCoarse + 22], 254);
    EXPECT_EQ(e.m_ScanPar[scanpar::kFine + 12], 0);
}

TEST(AcqSettings, StackingSplitsBetweenDeviceAndProgram) {
    CRadarDev dev;
    SteadyAcqClock clock;
    IAcqEvents events;
    CAcqEngine e(dev, clock, events);
    e.m_nStack = 16;
    EXPECT_EQ(e.SplitStacking(4), 4); // below the device's stacking: a power of two on the device
    EXPECT_EQ(dev.m_nHwStack, 4);
    EXPECT_EQ(e.m_nSoftStack, 1);
    EXPECT_EQ(e.SplitStacking(40), 48); // 16 on the device, 3 in the program
    EXPECT_EQ(dev.m_nHwStack, 16);
    EXPECT_EQ(e.m_nSoftStack, 3);
}

TEST_F(AcqLine, ProgrammingIdentifiesTheUnitAndLimitsSamples) {
    Set("NSample", 1024);
    Engine().LoadSettings();
    ASSERT_TRUE(Engine().ProgramRadar(false));
    EXPECT_EQ(dev.m_nAntennaIndex, 5);
    EXPECT_FALSE(Engine().m_bCommand35);
    EXPECT_EQ(Engine().m_ScanPar[scanpar::kNSample], 512);
}

// A unit that reports no limits: 16 sweep steps over the 256-sample blocks,
// PDT up to one below that.
TEST_F(AcqLine, SweepRangeStepsWithinTheLimit) {
    Engine().LoadSettings();
    CAcqEngine &e = Engine();
    const struct {
        int samples, topPdt;
    } cases[] = {{256, 15}, {512, 7}, {1024, 3}, {4096, 1}};
    for (const auto &c : cases) {
        e.m_ScanPar[scanpar::kNSample] = c.samples;
        e.m_ScanPar[scanpar::kPdt] = 1;
        e.m_nMultiPoint = 1;
        for (int i = 0; i < 20; ++i)
            e.StepSweepRange(+1);
        EXPECT_EQ(e.m_ScanPar[scanpar::kPdt], c.topPdt) << c.samples << " samples";
    }
    e.m_ScanPar[scanpar::kNSample] = 256;
    e.m_ScanPar[scanpar::kPdt] = 1;
    e.StepSweepRange(-1);
    EXPECT_EQ(e.m_ScanPar[scanpar::kPdt], 1);
    e.StepSweepRange(+1);
    EXPECT_EQ(e.m_ScanPar[scanpar::kPdt], 2);
    e.m_nMultiPoint = 2;
    e.StepSweepRange(+1);
    EXPECT_EQ(e.m_ScanPar[scanpar::kPdt], 4);
    e.StepSweepRange(-1);
    EXPECT_EQ(e.m_ScanPar[scanpar::kPdt], 2);
    EXPECT_EQ(e.m_Profile.m_header.nTimeRange, e.SweepRange());
}

// The limits of the sweep multiplier as the units report them.
TEST(AcqSweep, RangeLimitFollowsTheUnitsLimits) {
    const struct {
        int samples;
        bool command35;
        int maxSamples, maxCoarse, maxFine, limit;
    } cases[] = {
        {512, false, 512, 0, 1, 8},     // no report: 16 per block
        {1024, false, 512, 0, 1, 4},
        {2048, true, 4096, 0, 1, 2},    // from the samples: 4096 / 256 / 8
        {2048, true, 4096, 16, 4, 16},  // 8 blocks within 2^3 fine steps: the coarse limit
        {2048, true, 4096, 16, 2, 4},   // 8 blocks over 2 fine steps: 16 / 4
        {512, false, 512, 12, 1, 6},    // a coarse limit without block reads: 12 / 2 blocks
        {16383, false, 512, 0, 1, 1},   // never below one
    };
    for (const auto &c : cases)
        EXPECT_EQ(SweepRangeLimit(c.samples, c.command35, c.maxSamples, c.maxCoarse, c.maxFine), c.limit)
            << c.samples << " " << c.command35 << " " << c.maxSamples << " " << c.maxCoarse << " " << c.maxFine;
}

// A unit with block reads that reports 2048 samples and its shift limits:
// the programming takes them, and cuts a larger count to its maximum.
TEST_F(AcqLine, ProgrammingTakesTheUnitsReportedLimits) {
    model.capabilities = 4;
    model.Locked([&] {
        model.unitId.traceLength = 2048;
        model.unitId.maxCoarse = 16;
        model.unitId.maxFine = 4;
    });
    Set("NSample", 4096);
    Engine().LoadSettings();
    ASSERT_TRUE(Engine().ProgramRadar(false));
    CAcqEngine &e = Engine();
    EXPECT_TRUE(e.m_bCommand35);
    EXPECT_EQ(e.m_nMaxSamples, 2048);
    EXPECT_EQ(e.m_nMaxCoarse, 16);
    EXPECT_EQ(e.m_nMaxFine, 4);
    EXPECT_EQ(e.m_BlockMaxSamples[0], 2048);
    EXPECT_EQ(e.m_ScanPar[scanpar::kNSample], 2048);
    EXPECT_EQ(e.GetRangeLimit(2048), 16);
    // The unit's own sweep and shifts, for the channel shown and codes 0 to 11.
    EXPECT_EQ(e.m_ScanPar[scanpar::kRange], 50);
    EXPECT_EQ(e.m_ScanPar[scanpar::kFine + 11], 2);
    EXPECT_EQ(e.m_ScanPar[scanpar::kCoarse + 0], 3);
}

// Without block reads the count stays at 512 whatever the unit reports.
TEST_F(AcqLine, ProgrammingWithoutBlockReadsKeeps512) {
    model.Locked([&] { model.unitId.traceLength = 2048; });
    Set("NSample", 1024);
    Engine().LoadSettings();
    ASSERT_TRUE(Engine().ProgramRadar(false));
    EXPECT_FALSE(Engine().m_bCommand35);
    EXPECT_EQ(Engine().m_nMaxSamples, 512);
    EXPECT_EQ(Engine().m_BlockMaxSamples[0], 0);
    EXPECT_EQ(Engine().m_ScanPar[scanpar::kNSample], 512);
}

// The radar's dynamic-range switch (bit 1 of the scan flags) follows the
// unit's "DinDiap" at each programming, whatever it was before.
TEST_F(AcqLine, DynamicRangeFollowsTheUnitAtEachProgramming) {
    model.Locked([&] { model.unitId.dinDiap = 0; });
    Engine().LoadSettings();
    ASSERT_TRUE(Engine().ProgramRadar(false));
    EXPECT_FALSE(dev.m_bDynamicRange);
    model.Locked([&] { model.unitId.dinDiap = 1; });
    dev.m_bDynamicRange = false;
    ASSERT_TRUE(Engine().ProgramRadar(false));
    EXPECT_TRUE(dev.m_bDynamicRange);
    model.Locked([&] { model.unitId.dinDiap = 0; });
    OpenAndRun();
    const std::vector<EmuRequest> k9 = OfCommand(emu, 9);
    ASSERT_FALSE(k9.empty());
    ASSERT_GE(k9.back().payload.size(), 10u);
    EXPECT_EQ(k9.back().payload[9] & 2, 0) << "the trace request asks for the dynamic range of a unit without it";
}

// A control unit that reports its blocks (capability bit 2) gets no more of
// them identified than it has; one that reports none keeps the count set.
TEST_F(AcqLine, BlockCountIsCutToWhatTheControlUnitReports) {
    Set("MultiChanal", 1);
    Set("NumBlocks", 4);
    Set("CmdGetData", 10);
    model.channelCount = 2;
    Engine().LoadSettings();
    ASSERT_TRUE(Engine().ProgramRadar(false));
    EXPECT_EQ(Engine().m_nBlocks, 4) << "no block limit without the unit's capability";
    EXPECT_EQ(events.blocksCut, 0);
    model.capabilities = 4;
    ASSERT_TRUE(Engine().ProgramRadar(false));
    EXPECT_EQ(Engine().m_nBlocks, 2);
    EXPECT_EQ(events.blocksCut, 2) << "the window was not told to show two blocks";
    for (const EmuRequest &r : emu.Requests())
        if (r.command == 11)
            EXPECT_LE(r.payload.at(0), 4);
}

// While the detection window goes on, a block that refuses its selection
// is selected again, the control unit asked who it is before every
// sixth try; the block is then identified as it answers.
TEST_F(AcqLine, ARefusingBlockIsSelectedAgainWhileTheDetectionGoesOn) {
    Set("MultiChanal", 1);
    Set("NumBlocks", 1);
    Set("CmdGetData", 10);
    model.antennaCode = 7;
    Engine().LoadSettings();
    events.detectionGoesOn = true;
    model.refusedSelections = 5 * 3; // five selections of three passes each
    const size_t before = emu.Requests().size();
    ASSERT_TRUE(Engine().ProgramRadar(false));
    EXPECT_EQ(Engine().m_ChannelAntenna[0], 7);
    const std::vector<EmuRequest> all = emu.Requests();
    int selections = 0, asked = -1;
    for (size_t i = before; i < all.size(); ++i) {
        if (all[i].command == 11)
            ++selections;
        if (all[i].device == 3 && all[i].command == 27 && selections > 0 && asked < 0)
            asked = selections;
    }
    EXPECT_EQ(asked, 15) << "the control unit was not asked again before the sixth try";
    EXPECT_GE(selections, 16);
}

// A step that does not come back (here the window's trace handler held):
// the stop says so after its bound, and still waits for the step to end.
TEST_F(AcqLine, StopSaysSoWhenTheWorkerOutlastsItsBound) {
    struct Holding : EventRecorder {
        void TraceDone(int, int) override {
            ++traces;
            std::unique_lock<std::mutex> lk(hm);
            cv.wait(lk, [this] { return !hold; });
        }
        void Message(const std::string &text) override {
            EventRecorder::Message(text);
            std::lock_guard<std::mutex> lk(hm);
            hold = false; // the operator was told: the step may end now
            cv.notify_all();
        }
        std::mutex hm;
        std::condition_variable cv;
        bool hold = false;
    } ev;
    CAcqEngine e(dev, clock, ev);
    ASSERT_TRUE(e.Open());
    ASSERT_TRUE(WaitUntil([&] { return ev.traces > 3; }));
    {
        std::lock_guard<std::mutex> lk(ev.hm);
        ev.hold = true;
    }
    const int held = ev.traces.load();
    ASSERT_TRUE(WaitUntil([&] { return ev.traces > held; })) << "no step reached the handler";
    auto stop = std::async(std::launch::async, [&] { return e.StopDataPipe(); });
    if (stop.wait_for(std::chrono::milliseconds(kHangMs)) != std::future_status::ready) {
        {
            std::lock_guard<std::mutex> lk(ev.hm);
            ev.hold = false;
            ev.cv.notify_all();
        }
        stop.wait();
        FAIL() << "the stop waited without a word";
    }
    EXPECT_TRUE(stop.get());
    std::lock_guard<std::mutex> lk(ev.m);
    ASSERT_EQ(ev.messages.size(), 1u);
    EXPECT_EQ(ev.messages[0], StrFormat(LoadString(72642).c_str(), CAcqEngine::kStopWaitMs));
    e.Close();
}

TEST_F(AcqLine, WorkerStartsOnceAndStopsFromAnyState) {
    EXPECT_TRUE(Engine().StopDataPipe()) << "never started";
    OpenAndRun();
    EXPECT_TRUE(Engine().StartDataPipe());
    EXPECT_TRUE(Engine().PipeRunning());
    Engine().Pause(true);
    // A paused worker waits at the end of its step; the stop wakes it.
    EXPECT_TRUE(Engine().StopDataPipe());
    EXPECT_FALSE(Engine().PipeRunning());
}

TEST_F(AcqLine, SilentRadarIsReportedOnlyAfterTheWarmUp) {
    OpenAndRun();
    // A silent radar: only the line's own time-outs count.
    CSerPort::SetAnswerSlack(0);
    model.mute = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    EXPECT_EQ(events.Errors(), 0u) << "inside the first minute";
    clock.Advance(CAcqEngine::kGraceMs);
    ASSERT_TRUE(WaitUntil([&] { return events.Errors() > 0; }));
    std::lock_guard<std::mutex> lk(events.m);
    EXPECT_NE(events.errors[0] & 15, 0);
}

// Continuous recording in distance mode, one trace per step of the wheel;
// the wheel slips three steps once. The file holds every trace the radar
// sent, the three missed steps filled with the trace before them.
TEST_F(AcqLine, ContinuousDistanceRecordingHoldsEveryTrace) {
    constexpr int kTraces = 10000;
    Set("ContStor", 1);
    Set("Scan Mode", 2);
    Set("TypeSensor", 13); // positions are the counts
    Set("Ddx", 7);         // the model's counter moves 7 per trace
    Set("NRel", 20000);
    OpenAndRun();
    ASSERT_TRUE(Engine().StartRecording());
    // Under the model's lock: it cannot pass the slip before it is set.
    int jump = 0;
    model.Locked([&] {
        jump = model.TracesSent() + 40;
        model.jumpCounts = 21;
        model.jumpAt = jump;
    });
    ASSERT_TRUE(WaitUntil([&] { return Engine().StoredTrace() >= 100; }));
    Engine().Mark();
    ASSERT_TRUE(WaitForCount([&] { return Engine().StoredTrace(); }, kTraces));
    const std::string path = Engine().m_strFileName;
    const std::string list = Engine().ListPath();
    const size_t requestsBefore = OfCommand(emu, 4).size();
    Engine().RadarSwitch(false); // stops the recording first
    ASSERT_TRUE(WaitUntil([&] { return OfCommand(emu, 4).size() > requestsBefore; })) << "no stop command";
    engine.reset();

    EXPECT_EQ(fs::path(path).filename(), "P0012_0000.gpr2");
    CF4Profile p(false);
    ASSERT_TRUE(p.LoadFile(path));
    const int n = p.m_header.nSamples;
    ASSERT_EQ(n, 256);
    ASSERT_GE(p.m_header.nTraces, kTraces);
    EXPECT_EQ(FromAnsiField(p.m_header.szAntenna, sizeof p.m_header.szAntenna), dev.m_Antenna.AntName);
    EXPECT_EQ(p.m_header.nSeriesNumber, 12);
    std::vector<float> tr(size_t(p.m_nStride));
    ASSERT_TRUE(p.ReadTrace(tr.data(), 0));
    const int t0 = WhichTrace(tr.data(), n);
    ASSERT_GE(t0, 0);
    ASSERT_LT(t0, jump);
    int marks = 0;
    for (int i = 0, t = t0; i < p.m_header.nTraces; ++i) {
        ASSERT_TRUE(p.ReadTrace(tr.data(), i));
        const F4TraceHeader &h = p.m_pTraceHeaders[size_t(i)];
        marks += h.nMarkId != 0;
        const int filled = t == jump && i - (jump - t0) < 3 ? i - (jump - t0) + 1 : 0;
        if (filled) {
            // Steps the wheel passed get the last trace again, each at its own
            // step: the first at the step that was due.
            ASSERT_TRUE(IsModelTrace(tr.data(), n, jump - 1)) << "fill " << i;
            ASSERT_EQ(h.nPosition, 7 * (jump - t0) + 7 * (filled - 1)) << i;
            continue;
        }
        ASSERT_TRUE(IsModelTrace(tr.data(), n, t)) << "stored trace " << i;
        ASSERT_EQ(h.nPosition, 7 * (t - t0) + (t >= jump ? 21 : 0)) << i;
        ++t;
    }
    EXPECT_EQ(marks, 1);

    // The protocol list: the block head, then one line for the file.
    const std::string text = ReadUtf16File(list);
    EXPECT_EQ(fs::path(list).filename(), "P0012_List.txt");
    const std::regex shape("\r\n\r\n# Запись начата \\d\\d:\\d\\d:\\d\\d \\S+\r\n"
                           "#Начало\\(км м\\) Конец\\(км м\\) Имя файла  Время создания\r\n"
                           "\\d{4} \\d{3}  \\d{4} \\d{3}  P0012_0000\\.gpr2 \\d\\d:\\d\\d:\\d\\d \\S+");
    EXPECT_TRUE(std::regex_match(text, shape)) << text;
}

namespace {

class SoundRecorder : public EventRecorder {
public:
    void Sound(const char *alias) override {
        std::lock_guard<std::mutex> lk(m);
        sounds.push_back(alias ? alias : "");
    }
    int Count(const std::string &alias) {
        std::lock_guard<std::mutex> lk(m);
        return int(std::count(sounds.begin(), sounds.end(), alias));
    }
    std::vector<std::string> sounds;
};

// The engine over the radar model whose wheel the test turns, trace by
// trace: each Drive lets the radar answer one trace at that count and waits
// until the engine has taken it.
class AcqWheel : public AcqLine {
protected:
    void TearDown() override {
        model.ServeWhile({});
        eng.reset();
        AcqLine::TearDown();
    }
    CAcqEngine &Eng() {
        if (!eng)
            eng = std::make_unique<CAcqEngine>(dev, clock, rec);
        return *eng;
    }
    void Start() {
        model.Locked([&] { model.counter = [this](int) { return uint16_t(wheel.load()); }; });
        ASSERT_TRUE(Eng().Open());
        ASSERT_TRUE(WaitUntil([&] { return rec.traces > 3; })) << "no traces";
        gate = model.TracesSent();
        model.ServeWhile([this](int t) { return t < gate.load(); });
    }
    void Drive(int count, int traces = 1) {
        const int done = rec.traces;
        wheel = count;
        gate = model.TracesSent() + traces;
        ASSERT_TRUE(WaitUntil([&] { return rec.traces >= done + traces; })) << "at " << count;
    }
    int Stored() { return Eng().StoredTrace(); }
    std::vector<int> Positions() {
        std::lock_guard<std::mutex> lk(Eng().m_csData);
        std::vector<int> out;
        for (int i = 0; i < Eng().m_nStoredTrace; ++i)
            out.push_back(Eng().m_Profile.m_pTraceHeaders[size_t(i)].nPosition);
        return out;
    }
    int TraceAt(int i) {
        std::lock_guard<std::mutex> lk(Eng().m_csData);
        std::vector<float> tr(size_t(Eng().m_Profile.m_nStride));
        Eng().m_Profile.ReadTrace(tr.data(), i);
        return WhichTrace(tr.data(), Eng().m_ScanPar[scanpar::kNSample]);
    }
    SoundRecorder rec;
    std::unique_ptr<CAcqEngine> eng;
    std::atomic<int> wheel{0}, gate{0};
};

} // namespace

// Distance mode, a trace every 100 counts: forward stores one trace a step;
// back over stored steps rewinds, and forward again overwrites them; a jump
// over steps fills each passed step with the last trace at its own distance,
// and three steps at once sound "SystemHand".
TEST_F(AcqWheel, DistanceModeStepsRewindsAndFills) {
    Set("TypeSensor", 13); // positions are the counts
    Set("Scan Mode", 2);
    Set("Ddx", 100);
    Set("PlayDing", 1);
    Start();
    ASSERT_TRUE(Eng().StartRecording());
    for (int at = 0; at <= 400; at += 100)
        Drive(at);
    ASSERT_EQ(Stored(), 5);
    Drive(150); // back over 400, 300 and 200
    EXPECT_EQ(Stored(), 2) << "backward after ordinary steps did not rewind";
    Drive(200);
    ASSERT_EQ(Stored(), 3);
    const int at200 = TraceAt(2);
    Drive(500); // 300 and 400 passed
    ASSERT_EQ(Stored(), 6);
    EXPECT_EQ(rec.Count("SystemHand"), 1);
    Drive(700); // 600 passed: two steps at once
    EXPECT_EQ(rec.Count("SystemHand"), 1) << "two steps at once are no fast driving";
    EXPECT_EQ(Positions(), (std::vector<int>{0, 100, 200, 300, 400, 500, 600, 700}));
    EXPECT_EQ(TraceAt(3), at200);
    EXPECT_EQ(TraceAt(4), at200);
    EXPECT_EQ(TraceAt(6), TraceAt(5));
    EXPECT_NE(TraceAt(7), TraceAt(5));
}

// Step mode with a long stack: each press stores one stack and says so.
TEST_F(AcqWheel, StepModeLongStackSoundsWhenStored) {
    Set("Scan Mode", 0);
    Set("NSum", 48);
    Set("DevSum", 16); // 16 in the unit, 3 in the program
    Set("PlayDing", 1);
    Start();
    ASSERT_TRUE(Eng().StartRecording());
    Drive(0, 6);
    EXPECT_EQ(Stored(), 0);
    Eng().Mark(); // the step button
    Drive(0, 3);
    EXPECT_EQ(Stored(), 1);
    EXPECT_EQ(rec.Count("DeviceDisconnect"), 1);
    Drive(0, 6);
    EXPECT_EQ(Stored(), 1);
    EXPECT_EQ(rec.Count("DeviceDisconnect"), 1);
}

// The extra settings panel's options on the stored traces: "Антизебра"
// turns back the traces the unit flags as inverted (status bit 16), and
// "Сдвиг0" takes each trace's mean out.
TEST_F(AcqLine, PanelOptionsTurnFlaggedTracesBackAndTakeTheMeanOut) {
    Set("Scan Mode", 1);
    model.Locked([&] { model.status2 = [](int t) { return uint16_t(t & 1); }; });
    OpenAndRun();
    Engine().m_bUnflip = true;
    ASSERT_TRUE(Engine().StartRecording());
    ASSERT_TRUE(WaitUntil([&] { return Engine().StoredTrace() >= 40; }));
    Engine().Pause(true);
    ASSERT_TRUE(WaitUntil([&] { return Engine().Held(); }));
    const int n = 256;
    std::vector<float> tr(512), back(512);
    int odd = 0;
    {
        std::lock_guard<std::mutex> lk(Engine().m_csData);
        for (int i = 0; i < 40; ++i) {
            Engine().m_Profile.ReadTrace(tr.data(), i);
            for (int k = 0; k < n; ++k)
                back[size_t(k)] = -tr[size_t(k)];
            const int t = WhichTrace(tr.data(), n), tb = WhichTrace(back.data(), n);
            ASSERT_TRUE(t >= 0 || tb >= 0) << "trace " << i << " is no model trace";
            if (tb >= 0) {
                EXPECT_EQ(tb & 1, 1) << "an unflagged trace was negated";
                ++odd;
            } else {
                EXPECT_EQ(t & 1, 0) << "a flagged trace was kept";
            }
        }
    }
    EXPECT_GE(odd, 15);
    Engine().m_bRemoveDc = true;
    const int at = Engine().StoredTrace();
    Engine().Pause(false);
    ASSERT_TRUE(WaitUntil([&] { return Engine().StoredTrace() >= at + 5; }));
    Engine().Pause(true);
    ASSERT_TRUE(WaitUntil([&] { return Engine().Held(); }));
    std::lock_guard<std::mutex> lk(Engine().m_csData);
    Engine().m_Profile.ReadTrace(tr.data(), Engine().m_nStoredTrace - 1);
    double mean = 0, spread = 0;
    for (int k = 0; k < n; ++k) {
        mean += tr[size_t(k)];
        spread += std::fabs(tr[size_t(k)]);
    }
    EXPECT_LT(std::fabs(mean / n), 1e-3 * spread / n + 1e-3);
    EXPECT_GT(spread, 0);
}

// Pausing holds the worker between steps: nothing is stored meanwhile, and
// the traces after the pause follow the ones before it without a gap.
TEST_F(AcqLine, PauseStopsStoringAndResumesWithoutGapOrRepeat) {
    Set("Scan Mode", 1);
    OpenAndRun();
    ASSERT_TRUE(Engine().StartRecording());
    ASSERT_TRUE(WaitUntil([&] { return Engine().StoredTrace() >= 30; }));
    Engine().Pause(true);
    ASSERT_TRUE(WaitUntil([&] { return Engine().Held(); }));
    const int held = Engine().StoredTrace();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(Engine().StoredTrace(), held);
    Engine().Pause(false);
    ASSERT_TRUE(WaitUntil([&] { return Engine().StoredTrace() >= held + 30; }));
    ASSERT_TRUE(Engine().SaveProfile());
    const std::string path = Engine().m_strFileName;
    engine.reset();

    CF4Profile p(false);
    ASSERT_TRUE(p.LoadFile(path));
    const int n = p.m_header.nSamples;
    std::vector<float> tr(size_t(p.m_nStride));
    ASSERT_TRUE(p.ReadTrace(tr.data(), 0));
    const int t0 = WhichTrace(tr.data(), n);
    ASSERT_GE(t0, 0);
    ASSERT_GE(p.m_header.nTraces, held + 30);
    for (int i = 0; i < p.m_header.nTraces; ++i) {
        ASSERT_TRUE(p.ReadTrace(tr.data(), i));
        ASSERT_TRUE(IsModelTrace(tr.data(), n, t0 + i)) << "trace " << i;
    }
}

// The mark counter counts the marks written from its reset on: a mark still
// waiting for its trace when the counter is reset was written before it.
TEST_F(AcqLine, MarkCounterCountsFromItsReset) {
    Set("ContStor", 1);
    Set("Scan Mode", 1);
    Set("NRel", 2000);
    OpenAndRun();
    ASSERT_TRUE(Engine().StartRecording());
    const auto count = [&] {
        std::lock_guard<std::mutex> lk(Engine().m_csData);
        return Engine().m_nMarkCount;
    };
    const auto storeMore = [&](int traces) {
        const int at = Engine().StoredTrace();
        return WaitUntil([&] { return Engine().StoredTrace() >= at + traces; });
    };
    // Held between steps, the mark waits on the next trace while the counter starts.
    const auto markAndReset = [&](bool markAfter) {
        Engine().Pause(true);
        ASSERT_TRUE(WaitUntil([&] { return Engine().Held(); }));
        Engine().Mark();
        {
            std::lock_guard<std::mutex> lk(Engine().m_csData);
            Engine().ResetMarkCountLocked();
        }
        if (markAfter)
            Engine().Mark();
        Engine().Pause(false);
    };
    ASSERT_TRUE(storeMore(10));
    markAndReset(false);
    ASSERT_TRUE(storeMore(20));
    EXPECT_EQ(count(), 0) << "the mark before the reset";
    for (int i = 0; i < 2; ++i) {
        Engine().Mark();
        ASSERT_TRUE(storeMore(20));
    }
    EXPECT_EQ(count(), 2);
    // A mark after the reset on the same waiting trace counts.
    markAndReset(true);
    ASSERT_TRUE(storeMore(20));
    EXPECT_EQ(count(), 1);
    // Every mark written is in the file, counted or not.
    const std::string path = Engine().m_strFileName;
    ASSERT_TRUE(Engine().StopRecording());
    CF4Profile p(false);
    ASSERT_TRUE(p.LoadFile(path));
    int marks = 0;
    for (int i = 0; i < p.m_header.nTraces; ++i)
        marks += p.m_pTraceHeaders[size_t(i)].nMarkId != 0;
    EXPECT_EQ(marks, 4);
}

// A recording process killed outright leaves a file that opens and holds
// every whole trace it had received. The recording runs in a child process
// of its own (radar model included), which reports how far it got and is
// then killed.
TEST(AcqKill, KilledRecordingKeepsEveryWholeTrace) {
    WriteProfileString("Scanner Init", "SaveFolder", TestPath("rec"));
    WriteProfileInt("Scanner Init", "ContStor", 1);
    WriteProfileInt("Scanner Init", "Scan Mode", 1);
    WriteProfileInt("Scanner Init", "NSum", 1);
    WriteProfileInt("Scanner Init", "NSample", 256);
    WriteProfileInt("Scanner Init", "PlayDing", 0);
    const std::string path = (fs::path(TestPath("rec")) / "P0000_0000.gpr2").string();
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(fds[0]);
        RadarEmulator emu;
        RadarModel model{emu};
        CRadarDev::SetRequestSpacing(0);
        CSerPort::SetAnswerSlack(kAnswerSlackMs);
        WriteProfileInt(kCommSection, "SerialPortNumber", 1);
        WriteProfileString(kCommSection, "COM1Device", emu.SlavePath());
        CRadarDev dev;
        if (!emu.Ok() || dev.Open() != 1)
            _exit(2);
        dev.LoadAllAntennas();
        SteadyAcqClock clock;
        IAcqEvents events;
        auto *e = new CAcqEngine(dev, clock, events); // never destroyed: the process dies recording
        if (!e->Open() || !WaitUntil([&] { return e->RadarOn() && e->TraceNumber() > 3; }) || !e->StartRecording())
            _exit(3);
        WaitUntil([&] { return e->StoredTrace() >= 300; });
        const int reached = e->StoredTrace(); // all of these are in the file
        if (write(fds[1], &reached, sizeof reached) != sizeof reached)
            _exit(4);
        for (;;)
            pause();
    }
    close(fds[1]);
    int reached = 0;
    const ssize_t got = read(fds[0], &reached, sizeof reached);
    close(fds[0]);
    std::this_thread::sleep_for(std::chrono::milliseconds(30)); // killed in mid-stream
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_EQ(got, ssize_t(sizeof reached)) << "the child failed: " << WEXITSTATUS(status);
    ASSERT_TRUE(WIFSIGNALED(status));

    // The header as the process left it counts what the file holds: it
    // opens without a word of traces lost.
    F4ProfileHeader raw{};
    std::ifstream(path, std::ios::binary).read(reinterpret_cast<char *>(&raw), sizeof raw);
    Messages().Clear();
    CF4Profile p(false);
    ASSERT_TRUE(p.LoadFile(path));
    for (const auto &m : Messages().messages)
        ADD_FAILURE() << m.text;
    EXPECT_EQ(raw.nTraces, p.m_header.nTraces) << "the header counts the capacity";
    const int n = p.m_header.nSamples;
    ASSERT_GE(p.m_header.nTraces, reached);
    std::vector<float> tr(size_t(p.m_nStride));
    ASSERT_TRUE(p.ReadTrace(tr.data(), 0));
    const int t0 = WhichTrace(tr.data(), n);
    ASSERT_GE(t0, 0);
    for (int i = 0; i < p.m_header.nTraces; ++i) {
        ASSERT_TRUE(p.ReadTrace(tr.data(), i));
        ASSERT_TRUE(IsModelTrace(tr.data(), n, t0 + i)) << "trace " << i;
    }
}

// Two antenna blocks read in turn with the block command: each stored trace
// is the model's trace of its block, blocks alternating, none lost.
TEST_F(AcqLine, TwoBlocksAlternateInTheRecording) {
    constexpr int kTraces = 10000;
    Set("MultiChanal", 1);
    Set("NumBlocks", 2);
    Set("CmdGetData", 10);
    Set("ContStor", 1);
    Set("Scan Mode", 2);
    Set("TypeSensor", 13);
    Set("Ddx", 14); // two traces of 7 counts each: one trace of each block per step
    Set("NRel", 20000);
    Set("MagShift", 25);
    model.channelCount = 2;
    OpenAndRun();
    ASSERT_TRUE(Engine().StartRecording());
    ASSERT_TRUE(WaitForCount([&] { return Engine().StoredTrace(); }, kTraces));
    const std::string path = Engine().m_strFileName;
    engine.reset();

    CF4Profile p(false);
    ASSERT_TRUE(p.LoadFile(path));
    const int n = p.m_header.nSamples;
    std::vector<float> tr(size_t(p.m_nStride));
    int previous = -1, lastKind = -1, lastPos1 = INT_MIN;
    for (int i = 0; i < p.m_header.nTraces; ++i) {
        ASSERT_TRUE(p.ReadTrace(tr.data(), i));
        const int kind = p.m_pTraceHeaders[size_t(i)].nChannel;
        const int t = previous < 0 ? WhichTrace(tr.data(), n, kind) : previous + 1;
        ASSERT_TRUE(IsModelTrace(tr.data(), n, t, kind)) << "trace " << i << " of block " << kind;
        // The counter comes with block 1's trace, one distance step apart.
        const int pos = p.m_pTraceHeaders[size_t(i)].nPosition;
        if (kind == 1 && lastPos1 != INT_MIN)
            ASSERT_EQ(pos, lastPos1 + 14) << i;
        if (kind == 1)
            lastPos1 = pos;
        ASSERT_NE(kind, lastKind) << i;
        lastKind = kind;
        previous = t;
    }
    EXPECT_GE(p.m_header.nTraces, kTraces);
    EXPECT_EQ(p.m_header.nLevelShift, 25) << "the magnetometer shift of the blocks";
}

// Closing in mid-recording finishes the continuous file: its header counts
// the traces, which all read back.
TEST_F(AcqLine, CloseWhileRecordingFinishesTheFile) {
    Set("ContStor", 1);
    Set("Scan Mode", 1);
    OpenAndRun();
    ASSERT_TRUE(Engine().StartRecording());
    ASSERT_TRUE(WaitUntil([&] { return Engine().StoredTrace() >= 20; }));
    const std::string path = Engine().m_strFileName;
    engine.reset();
    CF4Profile p(false);
    ASSERT_TRUE(p.LoadFile(path));
    EXPECT_GE(p.m_header.nTraces, 20);
    // The header as written counts the traces, not the capacity.
    std::ifstream raw(path, std::ios::binary);
    F4ProfileHeader h{};
    raw.read(reinterpret_cast<char *>(&h), sizeof h);
    EXPECT_EQ(h.nTraces, p.m_header.nTraces);
    std::vector<float> tr(size_t(p.m_nStride));
    ASSERT_TRUE(p.ReadTrace(tr.data(), p.m_header.nTraces - 1));
    EXPECT_GE(WhichTrace(tr.data(), p.m_header.nSamples), 0);
}

// Where a new file starts (mm) and what the start spin takes from the end of
// the live profile: the spin counts centimetres, metres with the fast
// Ethernet unit; a continuous file's end is the wheel's, not traces x step.
// File names: series 12, file 3; with the borehole panel open, by its mode;
// a number taken moves on to the first free one.
TEST(AcqFileNames, SeriesAndNumberOrTheBoreholesMode) {
    struct Panel : IAcqBorehole {
        bool rotation = true;
        bool RotationOn() const override { return rotation; }
    };
    struct Feeds : IAcqFeeds {
        IAcqBorehole *panel = nullptr;
        IAcqBorehole *Borehole() override { return panel; }
    };
    CRadarDev dev;
    SteadyAcqClock clock;
    IAcqEvents events;
    CAcqEngine e(dev, clock, events);
    Feeds feeds;
    Panel panel;
    e.SetFeeds(&feeds);
    e.m_strFolder = TestPath("names");
    fs::create_directories(e.m_strFolder);
    e.m_ScanPar[scanpar::kSerial] = 12;
    e.m_nFileNumber = 3;
    EXPECT_EQ(fs::path(e.MakeProfileFileName()).filename(), "P0012_0003.gpr2");
    feeds.panel = &panel;
    EXPECT_EQ(fs::path(e.MakeProfileFileName()).filename(), "Skv012_t_003.gpr2");
    panel.rotation = false;
    EXPECT_EQ(fs::path(e.MakeProfileFileName()).filename(), "Skv012_v_003.gpr2");
    feeds.panel = nullptr;
    for (int k : {3, 4, 5})
        std::ofstream(fs::path(e.m_strFolder) / StrFormat("P0012_%04d.gpr2", k)) << "x";
    EXPECT_EQ(fs::path(e.MakeProfileFileName()).filename(), "P0012_0006.gpr2");
    EXPECT_EQ(e.m_nFileNumber, 6);
    e.SetFeeds(nullptr);
}

TEST(AcqStart, StartComesFromTheSpinOrTheWheelAndTheEndGoesBackToIt) {
    struct Case {
        const char *what;
        bool cont, fast;
        int sensor, spin, position, radarCount;
        int64_t offset;
        int64_t start;               // GetStartPosition
        int step, traces, fileNumber; // the live profile after it, its start = start
        int advanced;                // AdvanceStartPosition
        int spinAfter;
        bool told;
    };
    const Case cases[] = {
        {"spin in cm", false, false, 13, 100, 555, 0, 0, 1000, 100, 50, 0, 600, 600, true},
        {"spin in m", false, true, 13, 3, 555, 0, 0, 3000, 100, 50, 2, 8, 8, true},
        {"negative spin", false, false, 13, -20, 0, 0, 0, -200, 10, 5, 1, -15, -15, true},
        {"continuous: the wheel", true, false, 13, 100, 2500, 0, 1000, 3500, 100, 50, 1, 350, 350, true},
        {"continuous, fast, counter x 186", true, true, 4, 0, 7, 10, 140, 2000, 100, 50, 1, 2, 2, true},
        {"continuous, counter only with fast", true, false, 4, 0, 700, 10, 0, 700, 100, 50, 1, 70, 70, true},
        {"first file ending at 0 keeps the spin", false, false, 13, 0, 0, 0, 0, 0, 100, 0, 0, 0, 0, false},
        {"a later one does not", false, false, 13, 0, 0, 0, 0, 0, 100, 0, 3, 0, 0, true},
    };
    struct Told : IAcqEvents {
        std::vector<int> starts;
        void StartPositionChanged(int s) override { starts.push_back(s); }
    };
    for (const Case &c : cases) {
        CRadarDev dev;
        SteadyAcqClock clock;
        Told events;
        CAcqEngine e(dev, clock, events);
        e.m_bContStor = c.cont;
        e.m_bFastEthernet = c.fast;
        e.m_nSensorType = c.sensor;
        e.m_nStartSpin = c.spin;
        e.m_nPosition = c.position;
        dev.m_nPosition = c.radarCount;
        e.m_nRadarPosition = c.radarCount; // as the worker's last step took it
        e.m_nPositionOffset = c.offset;
        EXPECT_EQ(e.GetStartPosition(), c.start) << c.what;
        e.m_Profile.m_header.llStartCoordinate = c.start;
        e.m_Profile.m_header.nStepX = c.step;
        e.m_Profile.m_header.nTraces = c.traces;
        e.m_nFileNumber = c.fileNumber;
        EXPECT_EQ(e.AdvanceStartPosition(), c.advanced) << c.what;
        EXPECT_EQ(e.m_nStartSpin.load(), c.spinAfter) << c.what;
        EXPECT_EQ(events.starts, c.told ? std::vector<int>{c.advanced} : std::vector<int>{}) << c.what;
    }
    // A stopped recording's last index is the recorded count; none is stored now.
    CRadarDev dev;
    SteadyAcqClock clock;
    IAcqEvents events;
    CAcqEngine e(dev, clock, events);
    e.m_nStoredTrace = 42;
    e.ResetStoredIndex();
    EXPECT_EQ(e.m_nRecordedTraces, 42);
    EXPECT_EQ(e.m_nStoredTrace, -1);
}
