// The processing side of the acquisition step against the radar model: the
// chosen script with the user applet, the reference-wave subtraction, the
// automatic shift, the history ring; and the trace routines on hand-made
// traces where the model cannot show the case.
#include "AcqLine.h"
#include "ScriptFile.h"

#include "F4Profile.h"
#include "Paths.h"
#include "ScriptSteps.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

using namespace dlv;
using namespace dlv::test;
namespace fs = std::filesystem;

// What the window's thread and the worker do between them, one step at a time.
namespace dlv {
struct AcqStepAccess {
    static void Correct(CAcqEngine &e, float *tr, int n) { e.CorrectTrace(tr, n); }
    static void RadarOn(CAcqEngine &e, bool on) { e.m_bRadarOn = on; }
};
} // namespace dlv

namespace {

void PutI32(std::string &b, int32_t v) { b.append(reinterpret_cast<const char *>(&v), 4); }
void PutF64(std::string &b, double v) { b.append(reinterpret_cast<const char *>(&v), 8); }

void InstallApplet(const char *built) {
    fs::create_directories(ProgramDir());
    fs::copy_file(built, JoinPath(ProgramDir(), "libDelvora32app.so"), fs::copy_options::overwrite_existing);
}

// The traces of the profile saved by the engine.
std::vector<std::vector<float>> SavedTraces(const std::string &path, int *samples) {
    CF4Profile p(false);
    std::vector<std::vector<float>> out;
    if (!p.LoadFile(path))
        return out;
    *samples = p.m_header.nSamples;
    for (int i = 0; i < p.m_header.nTraces; ++i) {
        std::vector<float> tr(size_t(p.m_nStride));
        p.ReadTrace(tr.data(), i);
        tr.resize(size_t(*samples));
        out.push_back(std::move(tr));
    }
    return out;
}

// The stand-in applet's work: the trace's mean removed, in its arithmetic.
std::vector<float> WithoutMean(int t, int n) {
    std::vector<float> tr(static_cast<size_t>(n));
    double sum = 0;
    for (int i = 0; i < n; ++i)
        sum += tr[size_t(i)] = float(RadarModel::Sample(t, 0, i));
    const float mean = float(sum / n);
    for (float &v : tr)
        v -= mean;
    return tr;
}

class AcqProcess : public AcqLine {
protected:
    // The model's samples, published to its thread through the emulator's
    // lock (the pseudo-terminal orders nothing for the race detector).
    void SetSamples(std::function<int16_t(int, int, int)> f) {
        model.samples = std::move(f);
        emu.Requests();
    }
    // Records in time mode until count traces are stored, saves, and gives
    // the saved traces.
    std::vector<std::vector<float>> RecordAndSave(int count, int *samples) {
        EXPECT_TRUE(Engine().StartRecording());
        EXPECT_TRUE(WaitUntil([&] { return Engine().StoredTrace() >= count; }));
        EXPECT_TRUE(Engine().SaveProfile());
        const std::string path = Engine().m_strFileName;
        engine.reset();
        return SavedTraces(path, samples);
    }
};

} // namespace

// A script of a settings step, a filter step of the wrong size and the user
// applet: the settings reach the live profile when the script is chosen,
// the filter is passed over, and every recorded trace is the radar's trace
// as the applet left it.
TEST_F(AcqProcess, ScriptRunsTheUserAppletOnEveryTrace) {
    InstallApplet(DLV_USER_APPLET);
    WriteScript("levels.script", {{263, {70, 20, 5}}, {32811, {9, 9}}, {269, {}}});
    WriteScript("b-empty.script", {});
    Set("Scan Mode", 1);
    OpenAndRun();
    ASSERT_TRUE(Engine().UserAppletLoaded());
    const auto &list = Engine().ScanScriptFiles();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(fs::path(list[1]).filename(), "levels.script");
    EXPECT_FALSE(Engine().SelectScript(0)) << "a script without steps is no script";
    ASSERT_TRUE(Engine().SelectScript(1));
    EXPECT_TRUE(Engine().ScriptChosen());
    {
        std::lock_guard<std::mutex> lk(Engine().m_csData);
        EXPECT_EQ(Engine().m_Profile.m_header.nWhitePercent, 70);
        EXPECT_EQ(Engine().m_Profile.m_header.nBlackPercent, 20);
        EXPECT_EQ(Engine().m_Profile.m_header.nDeadZone, 5);
    }
    int n = 0;
    const auto traces = RecordAndSave(30, &n);
    ASSERT_GE(traces.size(), 30u);
    // Which radar trace came first: the one whose mean-free form matches.
    int t0 = -1;
    for (int t = 0; t < 5000 && t0 < 0; ++t)
        if (WithoutMean(t, n) == traces[0])
            t0 = t;
    ASSERT_GE(t0, 0) << "the first trace is no radar trace without its mean";
    for (size_t i = 0; i < traces.size(); ++i)
        ASSERT_EQ(traces[i], WithoutMean(t0 + int(i), n)) << "trace " << i;
    std::lock_guard<std::mutex> lk(events.m);
    ASSERT_EQ(events.messages.size(), 1u) << "only the empty script is told";
    EXPECT_NE(events.messages[0].find("b-empty.script"), std::string::npos);
}

// An applet that fails on every trace is reported once, and each trace
// keeps what the applet wrote into it.
TEST_F(AcqProcess, FailingAppletIsReportedOnceAndItsTraceKept) {
    InstallApplet(DLV_FAILING_APPLET);
    WriteScript("user.script", {{269, {}}});
    Set("Scan Mode", 1);
    OpenAndRun();
    Engine().ScanScriptFiles();
    ASSERT_TRUE(Engine().SelectScript(0));
    int n = 0;
    const auto traces = RecordAndSave(40, &n);
    ASSERT_GE(traces.size(), 40u);
    for (size_t i = 0; i < traces.size(); ++i)
        for (int s = 0; s < n; ++s)
            ASSERT_EQ(traces[i][size_t(s)], float(s)) << "trace " << i << " sample " << s;
    std::lock_guard<std::mutex> lk(events.m);
    ASSERT_EQ(events.messages.size(), 1u);
    EXPECT_EQ(events.messages[0], "Ошибка в ходе пользовательской обработки: -7");
}

// Every step the table does while recording, in one script with the counts
// the live replay takes: each recorded trace is the radar's trace after
// those steps on a profile of one trace.
TEST_F(AcqProcess, ScriptOfEveryLiveStepReplaysOnEachTrace) {
    std::vector<std::pair<int, std::vector<double>>> steps;
    for (const ScriptStep &step : ScriptSteps()) {
        if (!step.live)
            continue;
        std::vector<double> params(size_t(std::max(step.liveParams, 0)), 0.25);
        if (!params.empty())
            params[0] = 3; // taps, window, degree
        steps.emplace_back(step.id, std::move(params));
    }
    ASSERT_GE(steps.size(), 4u);
    WriteScript("every.script", steps);
    // The same trace every time, with a reflection, a trend and an offset.
    auto sample = [](int i) { return int16_t(500 + 3 * i + (i % 50 == 25 ? 4000 : 0) - (i % 7) * 40); };
    SetSamples([&](int, int, int i) { return sample(i); });
    Set("Scan Mode", 1);
    OpenAndRun();
    Engine().ScanScriptFiles();
    ASSERT_TRUE(Engine().SelectScript(0));
    int n = 0;
    const auto traces = RecordAndSave(5, &n);
    ASSERT_GE(traces.size(), 5u);

    CF4Profile one(false);
    ASSERT_TRUE(one.AllocTraces(1, n, true));
    std::vector<float> tr(size_t(one.m_nStride), 0.f);
    for (int i = 0; i < n; ++i)
        tr[size_t(i)] = sample(i);
    one.WriteTrace(tr.data(), 0);
    ScriptStepTarget target;
    target.native = &one;
    target.traces = 1;
    target.samples = n;
    for (const auto &[id, params] : steps)
        FindScriptStep(id)->live(target, params.data(), int(params.size()));
    one.ReadTrace(tr.data(), 0, n);
    tr.resize(size_t(n));
    std::vector<float> raw(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        raw[size_t(i)] = sample(i);
    ASSERT_NE(tr, raw) << "the steps change the trace";
    for (size_t t = 0; t < traces.size(); ++t)
        ASSERT_EQ(traces[t], tr) << "trace " << t;
}

// "No Script" and an unreadable script: nothing is chosen and the palette
// a script changed comes back.
TEST_F(AcqProcess, ChoosingNoScriptRestoresThePalette) {
    std::vector<double> palette(514, 0.0);
    for (int i = 0; i < 256; ++i)
        palette[size_t(258 + i)] = 0x010203 * i;
    WriteScript("palette.script", {{32802, palette}});
    WriteBytes(JoinPath(ProgramDir(), "torn.script"), std::string("\x07\x80\x00\x00\x05\x00", 6));
    Engine().LoadSettings();
    const uint32_t before = Engine().m_Profile.m_palette[200];
    Engine().ScanScriptFiles();
    ASSERT_TRUE(Engine().SelectScript(0));
    EXPECT_EQ(Engine().m_Profile.m_palette[200], 0x010203u * 200);
    EXPECT_FALSE(Engine().SelectScript(9999));
    EXPECT_FALSE(Engine().ScriptChosen());
    EXPECT_EQ(Engine().m_Profile.m_palette[200], before);
    EXPECT_EQ(Engine().m_pScriptProfile, nullptr);
    ASSERT_TRUE(Engine().SelectScript(0));
    EXPECT_FALSE(Engine().SelectScript(1)) << "torn script";
    EXPECT_EQ(Engine().m_Profile.m_palette[200], before);
    std::lock_guard<std::mutex> lk(events.m);
    ASSERT_EQ(events.messages.size(), 1u);
    EXPECT_NE(events.messages[0].find("torn.script"), std::string::npos);
}

// The reference file's direct wave is taken off each trace and the
// strongest reflection lands on sample 40.
TEST_F(AcqProcess, BaseTraceSubtractionLeavesTheReflectionAtSample40) {
    auto wave = [](int i, int at) {
        const int d = i - at;
        return d >= 0 && d < 8 ? int16_t(4000 * (d < 4 ? d + 1 : 8 - d)) : int16_t(0);
    };
    {
        CF4Profile base(false);
        ASSERT_TRUE(base.AllocTraces(4, 256, true));
        std::vector<float> tr(size_t(base.m_nStride), 0.f);
        for (int i = 0; i < 256; ++i)
            tr[size_t(i)] = wave(i, 20);
        for (int t = 0; t < 4; ++t)
            base.WriteTrace(tr.data(), t);
        ASSERT_TRUE(base.SaveFile(TestPath("base.gpr2")));
    }
    WriteProfileString("VedIzevo Init", "BaseFile", TestPath("base.gpr2"));
    Set("SubTraces", 1);
    Set("Scan Mode", 1);
    // The direct wave a little later than the reference's, a reflection at 100.
    SetSamples([&](int, int, int i) { return int16_t(wave(i, 23) + (i == 100 ? 900 : 0)); });
    OpenAndRun();
    ASSERT_TRUE(Engine().m_bSubtractBase);
    int n = 0;
    const auto traces = RecordAndSave(10, &n);
    ASSERT_GE(traces.size(), 10u);
    for (size_t t = 0; t < traces.size(); ++t) {
        const auto &tr = traces[t];
        const auto peak = std::max_element(tr.begin(), tr.end());
        ASSERT_EQ(peak - tr.begin(), 40) << "trace " << t;
        EXPECT_FLOAT_EQ(*peak, 900.f);
        for (int i = 0; i < n; ++i) {
            if (i == 40)
                continue;
            ASSERT_NEAR(tr[size_t(i)], 0.f, 1e-3) << "trace " << t << " sample " << i;
        }
    }
}

TEST_F(AcqProcess, ShortBaseFileSwitchesTheSubtractionOff) {
    CF4Profile base(false);
    ASSERT_TRUE(base.AllocTraces(2, 256, true));
    ASSERT_TRUE(base.SaveFile(TestPath("short.gpr2")));
    WriteProfileString("VedIzevo Init", "BaseFile", TestPath("short.gpr2"));
    Set("SubTraces", 1);
    Engine().LoadSettings();
    EXPECT_FALSE(Engine().LoadBaseTrace());
    EXPECT_FALSE(Engine().m_bSubtractBase);
    Engine().SaveSettings();
    EXPECT_EQ(GetProfileInt("Scanner Init", "SubTraces", -1), 0);
}

// The automatic shift against a radar whose direct wave moves with the
// receive window: a coarse step first (the wave beyond sample 287), then
// fine steps until the wave is in the first 32 samples, where it stops.
TEST_F(AcqProcess, AutomaticShiftWalksToTheDirectWaveAndStops) {
    Set("Scan Mode", 1);
    SetSamples([&](int, int, int i) { return int16_t(i >= 330 - model.shift.load() ? 3000 : 0); });
    Set("NSample", 512);
    // The unit's block names no shifts of its own: the walk starts where the table's stand.
    model.Locked([&] { model.unitId.sweep = 0; });
    struct Recorder : EventRecorder {
        void ShiftsChanged(int fine, int coarse, bool stopped) override {
            std::lock_guard<std::mutex> lk(m);
            steps.push_back({fine, coarse, stopped});
        }
        struct Step {
            int fine, coarse;
            bool stopped;
        };
        std::vector<Step> steps;
    };
    Recorder rec;
    CAcqEngine e(dev, clock, rec);
    ASSERT_TRUE(e.Open());
    ASSERT_TRUE(WaitUntil([&] { return e.TraceNumber() > 3; }));
    EXPECT_FALSE(e.SetAutoShift(false));
    ASSERT_TRUE(e.SetAutoShift(true));
    ASSERT_TRUE(WaitUntil([&] { return !e.AutoShiftOn(); }));
    e.Close();
    std::lock_guard<std::mutex> lk(rec.m);
    ASSERT_FALSE(rec.steps.empty());
    // 330 → coarse 1 (74), then fine 1..6 (66, 58 … 26): at 26 it stops.
    ASSERT_EQ(rec.steps.size(), 8u);
    EXPECT_EQ(rec.steps[0].coarse, 1);
    EXPECT_EQ(rec.steps[0].fine, 0);
    for (int k = 1; k <= 6; ++k) {
        EXPECT_EQ(rec.steps[size_t(k)].fine, k);
        EXPECT_FALSE(rec.steps[size_t(k)].stopped);
    }
    EXPECT_TRUE(rec.steps.back().stopped);
    EXPECT_EQ(rec.steps.back().fine, 6);
    EXPECT_EQ(e.m_ScanPar[scanpar::kFine + 11], 6);
    EXPECT_EQ(e.m_ScanPar[scanpar::kCoarse + 11], 1);
    EXPECT_EQ(model.shift.load(), 256 + 48) << "the radar got the shifts";
}

// Fine shift at its limit rolls into the coarse one, coarse at its limit
// to 0; a wave in the first 32 samples ends the search.
TEST(AcqAutoShift, EachTraceStepsTheShiftByItsFirstArrival) {
    struct Case {
        int fine, coarse, firstArrival; // -1: no sample reaches the threshold
        int fineAfter, coarseAfter;
        bool on;
    };
    const Case cases[] = {
        {5, 2, 100, 6, 2, true},   // fine step
        {31, 2, 100, 0, 3, true},  // fine at 31: back to 0, coarse up
        {31, 12, 100, 0, 0, true}, // both at their limits (12 for 512 samples)
        {4, 12, 300, 4, 0, true},  // coarse step at its limit
        {4, 3, 287, 4, 4, true},   // coarse step
        {4, 3, -1, 4, 4, true},    // nothing above the threshold: as if beyond the end
        {4, 3, 33, 5, 3, true},
        {4, 3, 32, 4, 3, false},   // found: off
    };
    for (const Case &c : cases) {
        WriteProfileInt("Scanner Init", "NSample", 512);
        CRadarDev dev;
        FakeClock clock;
        EventRecorder events;
        CAcqEngine e(dev, clock, events);
        e.LoadSettings();
        AcqStepAccess::RadarOn(e, true);
        ASSERT_TRUE(e.SetAutoShift(true));
        e.m_ScanPar[scanpar::kFine + 11] = c.fine;
        e.m_ScanPar[scanpar::kCoarse + 11] = c.coarse;
        std::vector<float> tr(513, 0.f);
        for (int i = std::max(c.firstArrival, 0); c.firstArrival >= 0 && i < 512; ++i)
            tr[size_t(i)] = 5000;
        tr[size_t(std::max(c.firstArrival, 0))] = 2000; // the threshold itself counts
        if (c.firstArrival < 0)
            tr[0] = 1999;
        AcqStepAccess::Correct(e, tr.data(), 512);
        EXPECT_EQ(e.m_ScanPar[scanpar::kFine + 11], c.fineAfter) << c.fine << "/" << c.coarse << " @" << c.firstArrival;
        EXPECT_EQ(e.m_ScanPar[scanpar::kCoarse + 11], c.coarseAfter) << c.fine << "/" << c.coarse;
        EXPECT_EQ(e.AutoShiftOn(), c.on) << c.firstArrival;
        if (c.on) {
            // The trace after a change still has the old shift: left alone.
            AcqStepAccess::Correct(e, tr.data(), 512);
            EXPECT_EQ(e.m_ScanPar[scanpar::kFine + 11], c.fineAfter);
            EXPECT_EQ(e.m_ScanPar[scanpar::kCoarse + 11], c.coarseAfter);
        }
        AcqStepAccess::RadarOn(e, false);
    }
}

// The history ring holds the last traces in order, newest first, each with
// its channel code and its header; it wraps at its capacity.
TEST_F(AcqProcess, HistoryRingKeepsTheLastTracesInOrder) {
    Set("Scan Mode", 1);
    OpenAndRun();
    {
        std::lock_guard<std::mutex> lk(Engine().m_csData);
        EXPECT_EQ(Engine().m_History.Capacity(), 1000);
        EXPECT_EQ(Engine().m_History.Values(), 257);
        Engine().m_History.SetCapacity(50);
    }
    ASSERT_TRUE(WaitUntil([&] {
        std::lock_guard<std::mutex> lk(Engine().m_csData);
        return Engine().m_History.Wrapped() && Engine().m_History.Position() > 10 * 257;
    }));
    Engine().Pause(true);
    ASSERT_TRUE(WaitUntil([&] { return Engine().Held(); }));
    std::lock_guard<std::mutex> lk(Engine().m_csData);
    CAcqHistory &h = Engine().m_History;
    ASSERT_EQ(h.Traces(), 50);
    std::vector<float> tr(257);
    ASSERT_TRUE(h.Trace(0, tr.data()));
    const int newest = WhichTrace(tr.data(), 256);
    ASSERT_GE(newest, 49);
    for (int back = 0; back < 50; ++back) {
        ASSERT_TRUE(h.Trace(back, tr.data()));
        ASSERT_TRUE(IsModelTrace(tr.data(), 256, newest - back)) << back;
        ASSERT_EQ(tr[256], 0.f) << "channel code";
    }
    EXPECT_FALSE(h.Trace(50, tr.data()));
    ASSERT_NE(h.Header(0), nullptr);
    EXPECT_NE(Join(h.Header(0)->ftTime), 0);
    EXPECT_GE(Join(h.Header(0)->ftTime), Join(h.Header(1)->ftTime));
    Engine().Pause(false);
}

TEST(AcqHistory, PushPopAndHeadersAcrossTheWrap) {
    CAcqHistory h;
    EXPECT_EQ(h.PushFloat(1), -1) << "empty ring";
    EXPECT_EQ(h.PopFloat(), 0.f);
    EXPECT_EQ(h.Header(0), nullptr);
    EXPECT_EQ(h.Alloc(-3, 4), 0);
    ASSERT_EQ(h.Alloc(3, 2), 6);
    for (int t = 0; t < 3; ++t) {
        h.PushFloat(float(10 * t));
        h.PushFloat(float(10 * t + 1));
        h.Header(0)->nPosition = t;
    }
    // Full: the position is back at 0, the newest trace is the last slot.
    EXPECT_TRUE(h.Wrapped());
    EXPECT_EQ(h.Position(), 0);
    EXPECT_EQ(h.Header(0)->nPosition, 2);
    EXPECT_EQ(h.Header(2)->nPosition, 0);
    EXPECT_EQ(h.Header(3)->nPosition, 2) << "wraps below 0";
    h.PushFloat(30);
    h.PushFloat(31);
    h.Header(0)->nPosition = 3;
    EXPECT_EQ(h.Header(1)->nPosition, 2);
    EXPECT_EQ(h.PopFloat(), 31.f);
    EXPECT_EQ(h.PopFloat(), 30.f);
    EXPECT_EQ(h.PopFloat(), 21.f) << "from 0 back to the end";

    CAcqHistory s;
    ASSERT_EQ(s.Alloc(2, 2, CAcqHistory::kSamples16), 4);
    for (int16_t v : {5, 6, 7, 8, 9})
        s.PushSample(v);
    EXPECT_EQ(s.Header(0), nullptr) << "16-bit samples keep no headers";
    EXPECT_EQ(s.PopSample(), std::make_pair(0, int16_t(9)));
    EXPECT_EQ(s.PopSample(), std::make_pair(3, int16_t(8)));
}

// The trace routines on hand-made traces.
TEST(AcqRoutines, AlignMaximumMovesThePeakToSample40) {
    struct Case {
        int n, peakAt;
        bool moved;
    };
    const Case cases[] = {{256, 100, true}, {256, 10, true}, {256, 0, false}, {256, 250, false}, {50, 20, false}};
    for (const Case &c : cases) {
        CRadarDev dev;
        FakeClock clock;
        EventRecorder events;
        CAcqEngine e(dev, clock, events);
        e.m_ScanPar[scanpar::kNSample] = c.n;
        std::vector<float> tr(size_t(c.n));
        for (int i = 0; i < c.n; ++i)
            tr[size_t(i)] = float(i % 7);
        tr[0] = 50; // the search starts from sample 0
        tr[size_t(c.peakAt)] = 100;
        const std::vector<float> before = tr;
        EXPECT_EQ(e.AlignMaximum(tr.data()), c.moved) << c.peakAt;
        if (!c.moved) {
            EXPECT_EQ(tr, before) << c.peakAt;
            continue;
        }
        EXPECT_EQ(tr[40], 100.f) << c.peakAt;
        const int shift = 40 - c.peakAt;
        for (int i = 0; i < c.n; ++i) {
            const int from = i - shift;
            // Samples the move does not reach keep their values.
            const float want = from >= 0 && from < c.n && (shift > 0 ? i >= shift : i < c.n + shift)
                                   ? before[size_t(from)]
                                   : before[size_t(i)];
            ASSERT_EQ(tr[size_t(i)], want) << c.peakAt << " sample " << i;
        }
    }
}

TEST(AcqRoutines, FirstArrivalTooLateTakesTheReferenceIndex) {
    CRadarDev dev;
    FakeClock clock;
    EventRecorder events;
    CAcqEngine e(dev, clock, events);
    e.m_ScanPar[scanpar::kNSample] = 512;
    e.m_nDirectWaveIndex = 10;
    e.m_fDirectWavePeak = 2000;
    e.m_BaseTrace.assign(kMaxSamples, 0.f);
    e.m_BaseTrace[10] = 1000;
    e.m_BaseTrace[11] = 2000;
    // Nothing near the reference's arrival; a strong arrival at 80 (more
    // than 50 later) is not taken as this trace's.
    std::vector<float> tr(513, 0.f);
    tr[10] = 500;
    tr[11] = 700;
    tr[80] = 5000;
    tr[200] = 300;
    e.SubtractBaseTrace(tr.data());
    // Aligned on sample 10: the wave scaled to this trace's peak (700)
    // comes off; the strongest reflection (80) moves to 40.
    EXPECT_EQ(e.m_nReflection, 80);
    EXPECT_EQ(e.m_nPrevReflection, 40);
    EXPECT_FLOAT_EQ(tr[40], 5000.f);
    EXPECT_FLOAT_EQ(tr[160], 300.f);
    EXPECT_EQ(tr[0], 0.f);
}

TEST(AcqRoutines, NoiseGainFollowsTheShiftOfTheChannel) {
    CRadarDev dev;
    FakeClock clock;
    EventRecorder events;
    CAcqEngine e(dev, clock, events);
    const int n = 512;
    e.m_ScanPar[scanpar::kNSample] = n;
    for (int i = 0; i < kMaxSamples; ++i)
        e.m_NoiseGainCurve[size_t(i)] = i;
    struct Case {
        int coarse, fine, expectN;
    };
    for (const Case c : {Case{0, 0, 512}, Case{1, 2, 512 - 272}, Case{2, 1, -8}}) {
        e.m_ScanPar[scanpar::kCoarse + 11] = c.coarse;
        e.m_ScanPar[scanpar::kFine + 11] = c.fine;
        std::vector<float> tr(n, 1.f);
        EXPECT_EQ(e.ApplyNoiseGain(tr.data()), c.expectN);
        const int s = c.coarse * 256 + c.fine * 8;
        for (int i = 0; i < n; ++i) {
            const float want = i < c.expectN ? float(std::min(s + i, n - 1)) : i == 0 ? 1.f : float(n - 1);
            ASSERT_EQ(tr[size_t(i)], want) << c.coarse << "/" << c.fine << " sample " << i;
        }
    }
}

// The gain profile is looked up under the antenna's name as one file name
// in the data folder, whatever the unit calls itself.
TEST(AcqGainProfile, AntennaNameIsOneFileNameInTheDataFolder) {
    struct Case {
        const char *antenna, *file;
    };
    const Case cases[] = {
        {"АБ-400", "АБ-400.ac"},     {"../../etc/passwd", "_.._etc_passwd.ac"},
        {"a\\b:c", "a_b_c.ac"},       {"..", "_.ac"},
        {"", "_.ac"},                 {" x\n", "x_.ac"},
    };
    for (const Case &c : cases) {
        CRadarDev dev;
        FakeClock clock;
        EventRecorder events;
        CAcqEngine e(dev, clock, events);
        e.m_nKrazType = 1;
        dev.m_Antenna.AntName = c.antenna;
        const std::string path = e.LoadAntennaGainCurve();
        EXPECT_EQ(path, JoinPath(UserDataDir(), c.file)) << c.antenna;
        EXPECT_EQ(SharedGainProfilePath(), path);
    }
    CRadarDev dev;
    FakeClock clock;
    EventRecorder events;
    CAcqEngine e(dev, clock, events);
    EXPECT_EQ(e.LoadAntennaGainCurve(), " ") << "without gain profiles";
    EXPECT_EQ(SharedGainProfilePath(), " ");
}

// Programming the radar loads the gain profile of the unit it found.
TEST_F(AcqProcess, ProgrammingLoadsTheUnitsGainProfile) {
    Set("KrazType", 1);
    Engine().LoadSettings();
    ASSERT_TRUE(Engine().ProgramRadar(false));
    const std::string path = SharedGainProfilePath();
    ASSERT_EQ(fs::path(path).parent_path(), fs::path(UserDataDir()));
    EXPECT_EQ(fs::path(path).filename().string(), dev.m_Antenna.AntName + ".ac");
    // A gain profile of the unit: 60 dB at the top falling to 0 at the bottom.
    std::string ac;
    ac.push_back(1);
    PutI32(ac, 60);
    PutF64(ac, 60.0 / 140);
    PutF64(ac, 0.0);
    PutF64(ac, 0.0);
    PutF64(ac, 1.0);
    WriteBytes(path, ac);
    EXPECT_EQ(Engine().m_Profile.m_gain[0], Engine().m_Profile.m_gain[255]) << "flat before";
    ASSERT_TRUE(Engine().ProgramRadar(false));
    EXPECT_GT(Engine().m_Profile.m_gain[0], 100 * Engine().m_Profile.m_gain[255]);
}

// Saving without a recording saves what the history ring holds: the last
// traces on the screen, oldest first, with their times and the mark.
TEST_F(AcqProcess, SaveWithoutRecordingSavesTheHistory) {
    Set("Scan Mode", 1);
    OpenAndRun();
    {
        std::lock_guard<std::mutex> lk(Engine().m_csData);
        Engine().m_History.SetCapacity(60);
    }
    ASSERT_TRUE(WaitUntil([&] {
        std::lock_guard<std::mutex> lk(Engine().m_csData);
        return Engine().m_History.Wrapped();
    }));
    // Held, so that the mark stays on the newest trace.
    Engine().Pause(true);
    ASSERT_TRUE(WaitUntil([&] { return Engine().Held(); }));
    Engine().Mark();
    const int before = model.TracesSent();
    ASSERT_TRUE(Engine().SaveProfile());
    const std::string path = Engine().m_strFileName;
    const int after = model.TracesSent();
    engine.reset();
    CF4Profile p(false);
    ASSERT_TRUE(p.LoadFile(path));
    ASSERT_EQ(p.m_header.nTraces, 60);
    const int n = p.m_header.nSamples;
    std::vector<float> tr(size_t(p.m_nStride));
    ASSERT_TRUE(p.ReadTrace(tr.data(), 0));
    const int t0 = WhichTrace(tr.data(), n);
    ASSERT_GE(t0, 0);
    // The newest trace is one the radar sent around the save.
    EXPECT_GE(t0 + 59, before - 3);
    EXPECT_LT(t0 + 59, after);
    for (int i = 0; i < 60; ++i) {
        ASSERT_TRUE(p.ReadTrace(tr.data(), i));
        ASSERT_TRUE(IsModelTrace(tr.data(), n, t0 + i)) << "trace " << i;
        ASSERT_EQ(p.m_pTraceHeaders[size_t(i)].nMarkId, i == 59 ? 1u : 0u) << "trace " << i;
        if (i > 0) {
            ASSERT_GE(Join(p.m_pTraceHeaders[size_t(i)].ftTime), Join(p.m_pTraceHeaders[size_t(i - 1)].ftTime));
        }
    }
}
