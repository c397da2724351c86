// Named parameter sets: the file "Delvora32Set.ini" against its key table,
// and a set handed to the engine while the radar records (this program also
// runs under ThreadSanitizer).
#include "AcqLine.h"

#include "F4Profile.h"
#include "GainArrayFile.h"
#include "IniFile.h"
#include "ParameterSets.h"
#include "Paths.h"

#include <filesystem>

using namespace dlv;
using namespace dlv::test;
namespace fs = std::filesystem;

namespace {

// The sample count and the sweep multiplier of a command-9 request, -1 when it is no such request.
std::pair<int, int> Request9(const EmuRequest &r) {
    if (r.command != 9 || r.payload.size() <= 13)
        return {-1, -1};
    return {r.payload[11] | r.payload[13] << 8, r.payload[2]};
}

bool Requested(RadarEmulator &emu, int samples, int pdt) {
    for (const EmuRequest &r : emu.Requests())
        if (Request9(r) == std::make_pair(samples, pdt))
            return true;
    return false;
}

} // namespace

TEST(ParameterSetFile, SectionsCarryTheIndexInThreeDigits) {
    for (auto [index, name] : {std::pair{0, "Setting000"}, {7, "Setting007"}, {123, "Setting123"}})
        EXPECT_EQ(ParameterSetSection(index), name);
    EXPECT_EQ(ParameterSetFilePath(), JoinPath(UserDataDir(), "Delvora32Set.ini"));
}

// A file as the sets dialog of another installation wrote it: every key of
// the table read back, missing keys give the defaults, a set behind a
// section without a name is not listed.
TEST(ParameterSetFile, HandBuiltFileReadsByTheKeyTable) {
    const std::string path = ParameterSetFilePath();
    WriteBytes(path, "[Setting000]\r\nSetName=Песок\r\nScan Mode=2\r\nNSum=8\r\nPDT=3\r\nSerial Number=7\r\n"
                     "WheelNPulses=64\r\nWheelDim=300\r\nAmpWinSize=40\r\nVibrators=1\r\n20db=1\r\n"
                     "ProfKraz=0\r\nMultiChanal=1\r\nNRel=5000\r\nNSample=1024\r\nLa=250\r\nKraz=6\r\n"
                     "Er10=90\r\nDdx=20\r\n"
                     "[Setting001]\r\nSetName=Глина\r\n"
                     "[Setting003]\r\nSetName=За пропуском\r\n");
    const IniFile ini(path);
    EXPECT_EQ(ParameterSetNames(ini), (std::vector<std::string>{"Песок", "Глина"}));
    const ParameterSet a = ReadParameterSet(ini, 0);
    EXPECT_EQ(a.name, "Песок");
    const int got[] = {a.scanMode, a.nSum, a.pdt, a.serial, a.wheelPulses, a.wheelDiameter, a.ampWindow,
                       a.vibrators, a.att20dB, a.gainType, a.multiChannel, a.nRel, a.nSample, a.antennaBase,
                       a.kraz, a.er10, a.traceStep};
    const int want[] = {2, 8, 3, 7, 64, 300, 40, 1, 1, 0, 1, 5000, 1024, 250, 6, 90, 20};
    EXPECT_TRUE(std::equal(std::begin(got), std::end(got), std::begin(want)));
    const ParameterSet b = ReadParameterSet(ini, 1), defaults;
    EXPECT_EQ(b.nSample, defaults.nSample);
    EXPECT_EQ(b.pdt, 1);
    EXPECT_EQ(b.er10, 45);
    EXPECT_EQ(b.traceStep, 100);
}

// Written values come back; the keys stand in the file in the table's order,
// each one once, and the other sets are left as they were.
TEST(ParameterSetFile, WrittenSetRoundTripsInTheKeyOrder) {
    const std::string path = ParameterSetFilePath();
    ASSERT_EQ(CopyParameterSet(path, -1, 0, "A"), 0);
    ASSERT_EQ(CopyParameterSet(path, -1, 1, "B"), 0);
    ParameterSet s;
    s.nSample = 384;
    s.pdt = 3;
    s.er10 = 43;
    s.kraz = -2;
    ASSERT_EQ(WriteParameterSet(path, 1, s), 0);
    const IniFile ini(path);
    const ParameterSet back = ReadParameterSet(ini, 1);
    EXPECT_EQ(back.name, "B");
    EXPECT_EQ(back.nSample, 384);
    EXPECT_EQ(back.pdt, 3);
    EXPECT_EQ(back.er10, 43);
    EXPECT_EQ(back.kraz, -2);
    EXPECT_EQ(ini.Keys("Setting001"),
              (std::vector<std::string>{"SetName", "Scan Mode", "NSum", "PDT", "Serial Number", "WheelNPulses",
                                        "WheelDim", "AmpWinSize", "Vibrators", "20db", "ProfKraz", "MultiChanal",
                                        "NRel", "NSample", "La", "Kraz", "Er10", "Ddx"}));
    EXPECT_EQ(ini.Keys("Setting000"), std::vector<std::string>{"SetName"});
}

// A file that cannot be written is told by its first failure and nothing of
// the set reaches it later.
TEST(ParameterSetFile, UnwritableFileFailsWholeAndKeepsNothing) {
    const std::string path = ParameterSetFilePath();
    fs::create_directories(path); // a folder where the file should be
    EXPECT_NE(WriteParameterSet(path, 0, ParameterSet{}), 0);
    EXPECT_TRUE(fs::is_directory(path));
    fs::remove(path);
    EXPECT_FALSE(fs::exists(path)) << "a failed write came back later";
}

// "MArray.ini": one "%f, " per sample, no line break, ending in ", ".
TEST(GainArrayFile, WrittenTextIsOneValuePerSampleAndReadsBack) {
    const float curve[4] = {1.f, 2.5f, 3.f, 4.f};
    const std::string path = GainArrayPath();
    ASSERT_TRUE(WriteGainArray(path, curve, 4));
    EXPECT_EQ(ReadBytes(path), "1.000000, 2.500000, 3.000000, 4.000000, ");
    float back[4] = {};
    ASSERT_TRUE(ReadGainArray(path, back, 4, 3)); // largest 4 = gain + 1: kept
    EXPECT_TRUE(std::equal(back, back + 4, curve));
}

// A table of files and what the curve of n samples becomes.
TEST(GainArrayFile, ReadStretchesRescalesAndRefusesBadValues) {
    struct Case {
        const char *what;
        std::string text;
        int samples, kraz;
        bool read;
        std::vector<float> want; // the curve afterwards (it starts at 7 everywhere)
    };
    std::string pairs;
    std::vector<float> pairsWant;
    for (int i = 0; i < 256; ++i) {
        pairs += std::to_string(1 + i % 3) + ", ";
        pairsWant.push_back(float(1 + i % 3));
        pairsWant.push_back(float(1 + i % 3));
    }
    const Case cases[] = {
        {"largest 3, gain 4: 1 stays 1, 3 becomes 5", "1, 2, 3, ", 3, 4, true, {1, 3, 5}},
        {"largest 3, gain 2: the ratio is 1, kept", "1, 2, 3, ", 3, 2, true, {1, 2, 3}},
        {"all at most 1: kept as read", "0.5, -1, 1, ", 3, 9, true, {0.5f, -1, 1}},
        {"fewer values than samples: repeated", "1, 2, ", 4, 1, true, {1, 1, 2, 2}},
        {"more values than samples: the first", "1, 2, 2, 2, 2, ", 2, 1, true, {1, 2}},
        {"256 values for 512 samples fill pairs", pairs, 512, 2, true, pairsWant},
        {"not a finite number: refused", "1, nan, 2, ", 3, 1, false, {7, 7, 7}},
        {"an infinite value: refused", "1, inf, ", 2, 1, false, {7, 7}},
        {"empty: the curve stays", "", 3, 1, false, {7, 7, 7}},
    };
    const std::string path = GainArrayPath();
    for (const Case &c : cases) {
        WriteBytes(path, c.text);
        std::vector<float> curve(size_t(c.samples), 7.f);
        EXPECT_EQ(ReadGainArray(path, curve.data(), c.samples, c.kraz), c.read) << c.what;
        ASSERT_EQ(curve.size(), c.want.size());
        for (size_t i = 0; i < curve.size(); ++i)
            ASSERT_NEAR(curve[i], c.want[i], 1e-5) << c.what << ", sample " << i;
    }
    std::vector<float> curve(3, 7.f);
    EXPECT_FALSE(ReadGainArray(TestPath("none.ini"), curve.data(), 3, 1)) << "a missing file";
    EXPECT_EQ(curve[0], 7.f);
}

// Out-of-range values of a set are held to the scan-parameter dialog's limits,
// and the live profile is made anew for the set.
TEST(ParameterSetEngine, SetAppliedWithoutAWorkerHoldsToTheLimits) {
    CRadarDev dev;
    SteadyAcqClock clock;
    EventRecorder events;
    CAcqEngine e(dev, clock, events);
    e.LoadSettings();
    ParameterSet s;
    s.pdt = 0;
    s.nSample = 100000;
    s.nRel = 10;
    s.er10 = 45;
    s.wheelPulses = 0;
    s.kraz = 0;
    e.LoadParameterSet(s, false, false);
    EXPECT_FALSE(e.ParameterSetPending());
    for (int b = 0; b < 10; ++b)
        EXPECT_EQ(e.m_ScanPar[scanpar::kPdt + b], 1) << b;
    EXPECT_EQ(e.m_ScanPar[scanpar::kNSample], kMaxNSample);
    EXPECT_EQ(e.m_ScanPar[scanpar::kNRel], kMinNRel);
    EXPECT_EQ(e.m_nWheelPulses, 1);
    EXPECT_EQ(e.m_Profile.m_header.nSamples, kMaxNSample);
    EXPECT_EQ(e.m_Profile.m_header.nTraces, kMinNRel);
    EXPECT_FLOAT_EQ(e.m_Profile.m_header.fEpsilon, 4.5f);
    EXPECT_NE(e.m_Profile.m_header.dwFlags & F4F_AUTOGAIN, 0u) << "gain 0 is the automatic gain";
    EXPECT_EQ(e.CurrentParameterSetLocked().er10, 45);
    // 4.3 is no float: saved again it stays 43.
    s.er10 = 43;
    e.LoadParameterSet(s, false, false);
    EXPECT_EQ(e.CurrentParameterSetLocked().er10, 43);
}

// A set loaded while a continuous recording runs: the file of the old
// parameters is finished whole, the radar is programmed with the set's, and
// the recording goes on in a new file of the set's sample count.
TEST_F(AcqLine, SetLoadedWhileRecordingGoesOnInANewFile) {
    Set("ContStor", 1);
    Set("Scan Mode", 1);
    OpenAndRun();
    ASSERT_TRUE(Engine().StartRecording());
    ASSERT_TRUE(WaitUntil([&] { return Engine().StoredTrace() >= 50; }));
    std::string before;
    {
        std::lock_guard<std::mutex> lk(Engine().m_csData);
        before = Engine().m_strFileName;
    }
    ParameterSet s;
    {
        std::lock_guard<std::mutex> lk(Engine().m_csData);
        s = Engine().CurrentParameterSetLocked();
    }
    s.nSample = 384;
    s.pdt = 3;
    s.nSum = 1;
    Engine().LoadParameterSet(s, false, true);
    ASSERT_TRUE(WaitUntil([&] { return Requested(emu, 384, 3); })) << "the radar never got the set";
    ASSERT_TRUE(WaitUntil([&] { return Engine().StoredTrace() >= 100 && !Engine().ParameterSetPending(); }));
    EXPECT_TRUE(Engine().Recording());
    // Loaded once more while paused: the held worker takes it between its steps.
    Engine().Pause(true);
    ASSERT_TRUE(WaitUntil([&] { return Engine().Held(); }));
    s.pdt = 2;
    Engine().LoadParameterSet(s, false, true);
    ASSERT_TRUE(WaitUntil([&] { return !Engine().ParameterSetPending(); }));
    {
        std::lock_guard<std::mutex> lk(Engine().m_csData);
        EXPECT_EQ(Engine().m_ScanPar[scanpar::kPdt + 5], 2);
    }
    Engine().Pause(false);
    ASSERT_TRUE(WaitUntil([&] { return Requested(emu, 384, 2); }));
    ASSERT_TRUE(WaitUntil([&] { return Engine().StoredTrace() >= 50; }));
    std::string after;
    {
        std::lock_guard<std::mutex> lk(Engine().m_csData);
        after = Engine().m_strFileName;
    }
    engine.reset();

    ASSERT_NE(before, after);
    EXPECT_TRUE(HoldsModelTraces(before, 256));
    EXPECT_TRUE(HoldsModelTraces(after, 384));
}
