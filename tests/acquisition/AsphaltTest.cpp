// The asphalt mode's engine side: conversions, the layer detector binding and
// the per-trace step, on synthetic road traces and on a recorded .gpr2.
#include "FileUtil.h"
#include "AsphaltCalibration.h"
#include "AsphaltConversions.h"
#include "AsphaltSupport.h"
#include "CAsphaltTracking.h"
#include "CStratafindBinding.h"
#include "F4Profile.h"
#include "StringTable.h"
#include "SyntheticRoad.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

using namespace dlv;
using namespace asphalt_test;
using namespace dlv::test;
using stratafind_test::MakeRoadProfile;
using stratafind_test::RoadProfile;

namespace {

// The sign of cm picks the function under test: a negative cm sends ns through TimeToSample and
// leaves eps unread, while 0 or more goes through ThicknessToSamples and leaves ns unread.
struct ConversionCase {
    const char* what;
    int n;
    double sweep;
    double eps;
    double ns;  // a time, or (with cm >= 0) unused
    int cm;     // a thickness, -1 for a time
    int sample; // expected
};

class AsphaltConversion : public ::testing::TestWithParam<ConversionCase> {};

// One recording of the asphalt mode: the layer points of every trace.
using LayerTrack = std::vector<std::array<int, 2>>;

// A permittivity of 6.25 has the exact root 2.5, so the velocity expected without calibration is
// 15 / 2.5 = 6. A range of 20 over 512 samples gives a step of 0.0390625, which a double holds
// exactly.
F4ProfileHeader RoadHeader(int samples)
{
    F4ProfileHeader h{};
    h.nSamples = samples;
    h.fEpsilon = 6.25f;
    h.nTimeRange = 20;
    return h;
}

// Asphalt mode on a live header of 512 samples with a recording dialog.
class AsphaltMode : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps gtest from running the test body, so a library that was not
    // built shows up here and not as a puzzling layer result later.
    void SetUp() override
    {
        ASSERT_TRUE(InstallDetectorLibrary());
        tracking.SetLiveHeader(&header);
        tracking.ResetWindows();
    }
    // Command 1255 as the window runs it: the detector, then the dialog.
    void Start()
    {
        // ASSERT_TRUE returns from Start alone: after a failed load the mode is not opened, but
        // the calling test goes on to its next line.
        ASSERT_TRUE(tracking.LoadDetector());
        tracking.Open(&dlg);
    }
    // Takes traces from up to but not including to. The position comes from the trace index, so
    // successive calls continue the same road. With 1000 mm per trace and the dialog's interval of
    // 1000, a report falls due at every trace: RoundToInterval(0) is 1000, RoundToInterval(1000)
    // is 2000. Passing n lets a test feed traces shorter than the header says.
    void Feed(const RoadProfile& p, int from, int to, int n = 512, int mmPerTrace = 1000)
    {
        for (int t = from; t < to; ++t)
            tracking.Step(p.traces[t].data(), n, 0, t * mmPerTrace, 20);
    }

    // Members are built in this order, and tracking is constructed from binding, so binding has to
    // stay above it. The tests look at binding directly to see what tracking did to the detector.
    F4ProfileHeader header = RoadHeader(512);
    CStratafindBinding binding;
    CAsphaltTracking tracking{binding};
    RecordingDialog dlg;
};

} // namespace

TEST_P(AsphaltConversion, TimesAndThicknessesToSamples)
{
    const ConversionCase c = GetParam();
    const int s = c.cm < 0 ? TimeToSample(c.ns, c.n, c.sweep) : ThicknessToSamples(c.cm, c.n, c.sweep, c.eps);
    EXPECT_EQ(s, c.sample) << c.what;
}

// Times scale by the stride, not by the sample count: 25 of 100 ns is 25 * 512 / 100 = 128 for 511
// or 512 samples, but 25 * 768 / 100 = 192 for 513. Results stay within 0 and n - 1, hence 510 for
// 250 ns. For 10 cm the velocity is 15 / 2.5 = 6 cm/ns, so 1.67 ns * 5.12 = 8.53, cut to 8. A zero
// sweep range or a negative permittivity gives 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, AsphaltConversion,
    ::testing::Values(ConversionCase{"25 ns", 511, 100, 0, 25, -1, 128},
                      ConversionCase{"beyond the trace", 511, 100, 0, 250, -1, 510},
                      ConversionCase{"before the trace", 511, 100, 0, -5, -1, 0},
                      ConversionCase{"stride of 512 samples", 512, 100, 0, 25, -1, 128},
                      ConversionCase{"stride of 768 samples", 513, 100, 0, 25, -1, 192},
                      ConversionCase{"10 cm at permittivity 6.25", 511, 100, 6.25, 0, 10, 8},
                      ConversionCase{"no sweep range", 511, 0, 6.25, 25, -1, 0},
                      ConversionCase{"no sweep range, thickness", 511, 0, 6.25, 0, 10, 0},
                      ConversionCase{"negative permittivity", 511, 100, -4, 0, 10, 0}));

// Sample numbers here come from 512 / 100 = 5.12 samples per ns with the fraction dropped.
TEST(AsphaltTracking, DialogConversionsFillTheWindowsAndStoreTheSweepRange)
{
    F4ProfileHeader h = RoadHeader(511);
    CStratafindBinding binding;
    CAsphaltTracking tracking(binding);
    tracking.SetLiveHeader(&h);
    tracking.SetSweepRange(100);
    const double tops[2] = {10, 30}, bottoms[2] = {25, 250};
    tracking.DepthRangeToSamples(tops, bottoms);
    EXPECT_EQ(h.nTimeRange, 100);
    auto s = tracking.State();
    // The windows lie as top and bottom of zone 1, then top and bottom of zone 2: 10 ns is 51.2,
    // 25 ns is 128, 30 ns is 153.6, and 250 ns is held at the last sample, 510.
    EXPECT_EQ(std::vector<int>(s.areas, s.areas + 4), (std::vector<int>{51, 128, 153, 510}));
    // Edits of one limit change only their zone's window, and only while the
    // dialog is open.
    EXPECT_EQ(tracking.DepthToSampleTop(20, 2), 102);
    // The call above returned the converted value, 102, yet the window keeps its 153 because no
    // dialog is open.
    EXPECT_EQ(tracking.State().areas[2], 153);
    RecordingDialog dlg;
    tracking.Open(&dlg);
    tracking.DepthToSampleTop(20, 2);
    tracking.DepthToSampleBottom(5, 1);
    s = tracking.State();
    EXPECT_EQ(s.areas[2], 102);
    EXPECT_EQ(s.areas[1], 25);
    // The zone follows the latest edit, here the bottom of zone 1. That edit set 25 although the
    // zone's top is 51: the limits are not reordered.
    EXPECT_EQ(s.zone, 1);
    EXPECT_EQ(tracking.ThicknessToSamplesA(10), 8);
    // 21 cm at 6 cm/ns takes 3.5 ns, and 3.5 * 5.12 = 17.92 is cut to 17.
    EXPECT_EQ(tracking.ThicknessToSamplesB(21), 17);
    EXPECT_EQ(tracking.State().minLayerSamples, 8);
    EXPECT_EQ(tracking.State().maxLayerSamples, 17);
}

// InstallDetectorLibrary is deliberately not called, so LoadDetector has to fail while Open and
// Step still work. Unlike a detector that faulted, an absent one produces no reports at all, not
// even zero ones.
TEST(AsphaltBinding, WithoutTheLibraryTheModeRunsWithoutLayers)
{
    F4ProfileHeader h = RoadHeader(512);
    CStratafindBinding binding;
    CAsphaltTracking tracking(binding);
    tracking.SetLiveHeader(&h);
    tracking.ResetWindows();
    EXPECT_FALSE(tracking.LoadDetector());
    RecordingDialog dlg;
    tracking.Open(&dlg);
    EXPECT_TRUE(tracking.IsOpen());
    const RoadProfile p = MakeRoadProfile(20);
    for (int t = 0; t < 20; ++t)
        tracking.Step(p.traces[t].data(), p.samples, 0, t * 1000, 20);
    EXPECT_TRUE(dlg.reports.empty());
    EXPECT_EQ(tracking.State().layerPair[0], 0);
    EXPECT_TRUE(Messages().messages.empty()) << "a missing library is not reported";
}

TEST(AsphaltBinding, LayersMatchWhetherFedLiveOrReadBackFromTheFile)
{
    ASSERT_TRUE(InstallDetectorLibrary());
    const RoadProfile road = MakeRoadProfile(1200);
    const int n = road.samples;

    // Live: each trace goes through the step, then into the profile.
    CF4Profile live(false);
    ASSERT_TRUE(live.AllocTraces(static_cast<int>(road.traces.size()), n, true));
    live.m_header.fEpsilon = 6.25f;
    live.m_header.nTimeRange = 20;
    // Runs one whole session and returns the layer pair after each step. traceAt(t) is evaluated
    // as an argument of Step, so whatever it does, writing the trace to the profile or reading it
    // into the buffer, is finished before Step sees the samples. Sharing this code keeps the
    // settings of both sessions the same.
    auto record = [n](CAsphaltTracking& tracking, RecordingDialog& dlg, auto&& traceAt, size_t count) {
        LayerTrack track;
        tracking.SetSweepRange(20);
        tracking.ResetWindows();
        EXPECT_TRUE(tracking.LoadDetector());
        tracking.Open(&dlg);
        for (size_t t = 0; t < count; ++t) {
            tracking.Step(traceAt(t), n, 0, static_cast<int>(t) * 50, 20);
            const auto s = tracking.State();
            track.push_back({s.layerPair[0], s.layerPair[1]});
        }
        return track;
    };
    // Each session has its own binding, so the second cannot inherit tracking state from the first
    // and match by accident.
    CStratafindBinding liveBinding;
    CAsphaltTracking liveTracking(liveBinding);
    liveTracking.SetLiveHeader(&live.m_header);
    RecordingDialog liveDlg;
    const LayerTrack fedLive = record(
        liveTracking, liveDlg,
        [&](size_t t) {
            EXPECT_TRUE(live.WriteTrace(road.traces[t].data(), static_cast<int>(t)));
            return road.traces[t].data();
        },
        road.traces.size());
    const std::string path = TestPath("road.gpr2");
    ASSERT_TRUE(live.SaveFile(path));

    // From the file, trace by trace, through a detector of its own.
    CF4Profile file(path);
    ASSERT_EQ(file.m_header.nTraces, static_cast<int>(road.traces.size()));
    ASSERT_EQ(file.m_header.nSamples, n);
    CStratafindBinding fileBinding;
    CAsphaltTracking fileTracking(fileBinding);
    fileTracking.SetLiveHeader(&file.m_header);
    RecordingDialog fileDlg;
    // ReadTrace fills a stride, which can be longer than the sample count, so the buffer is sized
    // by CalcStride and not by n.
    std::vector<float> buf(CF4Profile::CalcStride(n));
    const LayerTrack fromFile = record(
        fileTracking, fileDlg,
        [&](size_t t) {
            EXPECT_TRUE(file.ReadTrace(buf.data(), static_cast<int>(t)));
            return buf.data();
        },
        static_cast<size_t>(file.m_header.nTraces));

    ASSERT_EQ(fedLive.size(), fromFile.size());
    EXPECT_EQ(fedLive, fromFile);
    ASSERT_EQ(liveDlg.reports.size(), fileDlg.reports.size());
    for (size_t i = 0; i < liveDlg.reports.size(); ++i) {
        // Exact comparison is intended: the samples must survive the file unchanged, and equal
        // samples must give equal results.
        EXPECT_EQ(liveDlg.reports[i].top, fileDlg.reports[i].top);
        EXPECT_EQ(liveDlg.reports[i].bottom, fileDlg.reports[i].bottom);
    }
    // And the layers are the boundaries.
    int near = 0;
    // A trace counts when both layers lie within 2 samples of the road's true depths.
    for (size_t t = 0; t < fedLive.size(); ++t)
        near += std::abs(fedLive[t][0] - std::lround(road.depth1[t])) <= 2
                && std::abs(fedLive[t][1] - std::lround(road.depth2[t])) <= 2;
    // The multiplication comes first: 1200 * 95 / 100 is 1140, whereas 95 / 100 alone would be 0
    // in integers.
    EXPECT_GE(near, static_cast<int>(fedLive.size()) * 95 / 100);
    // One report per metre: 1200 traces 50 mm apart.
    EXPECT_EQ(liveDlg.reports.size(), 60u);
    // Thickness is sample * dt * v: a layer at sample 100 would be 100 * 0.0390625 * 6 = 23.4375
    // cm.
    const double dt = 20.0 / 512, v = 15 / 2.5;
    EXPECT_DOUBLE_EQ(liveDlg.reports[0].top, fedLive[0][0] * dt * v);
    EXPECT_DOUBLE_EQ(liveDlg.reports[0].velocity, v);
    // The first report comes at trace 0 and the second at trace 20, where 20 * 50 mm makes 1 m.
    // The last falls at trace 1180, which gives the 60.
    EXPECT_DOUBLE_EQ(liveDlg.reports[1].distance, 1.0);
}

TEST_F(AsphaltMode, DetectorFaultIsReportedOnceAndRecordingGoesOn)
{
    std::vector<std::string> faults;
    tracking.SetFaultHandler([&](const std::string& text) { faults.push_back(text); });
    Start();
    const RoadProfile p = MakeRoadProfile(40);
    Feed(p, 0, 10);
    EXPECT_GT(tracking.State().layerPair[0], 0);
    // A one-sample trace is an index fault inside the detector.
    ASSERT_NO_THROW(tracking.Step(p.traces[10].data(), 1, 0, 10000, 20));
    ASSERT_EQ(faults.size(), 1u);
    EXPECT_NE(faults[0].find(LoadString(62701)), std::string::npos) << faults[0];
    EXPECT_TRUE(binding.Faulted());
    // Counted after the fault, so the later comparison proves that new reports arrive while the
    // detector is out of use.
    const size_t reports = dlg.reports.size();
    ASSERT_NO_THROW(Feed(p, 11, 20));
    EXPECT_EQ(faults.size(), 1u) << "reported once";
    EXPECT_EQ(tracking.State().layerPair[0], 0);
    EXPECT_GT(dlg.reports.size(), reports) << "zero thicknesses are still reported";
    EXPECT_EQ(dlg.reports.back().top, 0);
    // Opening the mode again starts with a fresh detector (the one-sample trace
    // pulled the windows in: a new session sets them again).
    tracking.Close();
    tracking.ResetWindows();
    Start();
    EXPECT_FALSE(binding.Faulted());
    Feed(p, 20, 30);
    EXPECT_GT(tracking.State().layerPair[0], 0);
}

TEST_F(AsphaltMode, ClosingKeepsTheDetectorAndClearsTheLayerPoints)
{
    Start();
    // The header says 512 samples; the traces have 300.
    const RoadProfile p = MakeRoadProfile(10, 300);
    // Taken before any trace arrives, while the window still goes by the header's 512 samples.
    EXPECT_EQ(tracking.State().areas[3], 462);
    Feed(p, 0, 2, 300);
    auto s = tracking.State();
    // The first shorter trace pulls the bottom limit in to its own last index, 300 - 1.
    EXPECT_EQ(s.areas[3], 299);
    EXPECT_GT(s.layerPair[0], 0);
    tracking.Close();
    EXPECT_FALSE(tracking.IsOpen());
    EXPECT_EQ(tracking.State().layerPair[0], 0);
    EXPECT_TRUE(binding.HasDetector());
    Start();
    Feed(p, 2, 3, 300);
    EXPECT_GT(tracking.State().layerPair[0], 0) << "the same detector goes on";
}

TEST(AsphaltBinding, OperatorCorrectionGoesWithTheNextTraceOnly)
{
    ASSERT_TRUE(InstallDetectorLibrary());
    CStratafindBinding binding;
    ASSERT_TRUE(binding.Load());
    const RoadProfile p = MakeRoadProfile(30);
    const int tops[2] = {50, 150}, bottoms[2] = {120, 462};
    binding.SetMinMax(0);
    binding.SetWorkingAreas(tops, bottoms);
    int out[2];
    for (int t = 0; t < 20; ++t)
        ASSERT_TRUE(binding.Feed(p.traces[t].data(), p.samples, out));
    // The lower layer as the twentieth trace left it, the reference for the correction below.
    const int before = out[1];
    binding.SetUserCoord(1, -2);
    EXPECT_EQ(binding.UserCoord(1), -2);
    ASSERT_TRUE(binding.Feed(p.traces[20].data(), p.samples, out));
    // The correction is used up by one Feed, after which the coordinate reads -1 again.
    EXPECT_EQ(binding.UserCoord(1), -1);
    EXPECT_LT(out[1], before) << "the lower layer moved to the next line above";
    // Even a corrected layer stays inside its working area, whose top is 150.
    EXPECT_GE(out[1], 150);
}

// A later session with another sample count reuses the detector made once.
TEST(AsphaltBinding, NewSampleCountStartsAFreshDetectorWithTheSameSettings)
{
    ASSERT_TRUE(InstallDetectorLibrary());
    CStratafindBinding binding;
    ASSERT_TRUE(binding.Load());
    // Both areas fit into the 300 samples of the first profile and the longer traces of the
    // second, so they need not be set again in between.
    const int tops[2] = {50, 150}, bottoms[2] = {120, 262};
    binding.SetMinMax(0);
    binding.SetWorkingAreas(tops, bottoms);
    const RoadProfile shorter = MakeRoadProfile(20, 300);
    int out[2];
    for (int t = 0; t < 20; ++t)
        ASSERT_TRUE(binding.Feed(shorter.traces[t].data(), 300, out));
    const RoadProfile longer = MakeRoadProfile(20);
    for (int t = 0; t < 20; ++t)
        ASSERT_TRUE(binding.Feed(longer.traces[t].data(), longer.samples, out)) << "trace " << t;
    EXPECT_FALSE(binding.Faulted());
    EXPECT_GE(out[0], 50);
    EXPECT_LE(out[0], 120);
    EXPECT_GE(out[1], 150) << "the areas were handed to the new detector";
}

TEST_F(AsphaltMode, CalibratedVelocityAndCalibrationSamples)
{
    // A step above 0 is also what makes RecordingDialog::UseCalibration return true.
    dlg.refStep = 20.0 / 512;        // recorded at the same time step
    // Every entry is the same, so the expected velocity does not depend on which one is looked up.
    dlg.table.assign(16384, 6000.0f); // a surface reflection of 6000
    dlg.calibrating = true;
    Start();
    const RoadProfile p = MakeRoadProfile(5);
    Feed(p, 0, 1);
    ASSERT_EQ(dlg.reports.size(), 1u);
    const int upper = tracking.State().layerPair[0];
    const double hRatio = p.traces[0][upper] / 6000.0;
    // With R as the ratio of layer to surface amplitude, v = 30 * (1 - R) / (1 + R); an amplitude
    // of 3000 would give R = 0.5 and v = 10.
    const double v = (1 - hRatio) * 30 / (hRatio + 1);
    ASSERT_EQ(dlg.velocities.size(), 1u);
    EXPECT_DOUBLE_EQ(dlg.velocities[0], v);
    EXPECT_DOUBLE_EQ(dlg.reports[0].velocity, v);
    EXPECT_DOUBLE_EQ(dlg.reports[0].top, upper * (20.0 / 512) * v);
    ASSERT_EQ(dlg.samples.size(), 1u);
    EXPECT_EQ(dlg.samples[0].second, upper);
    EXPECT_FLOAT_EQ(dlg.samples[0].first, p.traces[0][upper]);
}

// The road calibration file: 16384 little-endian float32, then a float64.
TEST(AsphaltCalibrationFile, HandBuiltFileReadsAndWritesBack)
{
    std::string bytes(65544, '\0');
    // The explicit length is needed because the literal contains zero bytes, at which a plain C
    // string would end.
    bytes.replace(3 * 4, 4, std::string("\x00\x00\x20\x40", 4));        // 2.5f
    bytes.replace(16383 * 4, 4, std::string("\x00\x00\x80\x3F", 4));    // 1.0f
    bytes.replace(65536, 8, std::string("\x00\x00\x00\x00\x00\x00\xC0\x3F", 8)); // 0.125
    const std::string path = TestPath("hand.cal");
    WriteBytes(path, bytes);
    std::vector<float> table;
    double step = 0;
    std::string error;
    ASSERT_TRUE(ReadAsphaltCalibration(path, table, step, &error)) << error;
    ASSERT_EQ(table.size(), 16384u);
    EXPECT_EQ(table[3], 2.5f);
    EXPECT_EQ(table[16383], 1.0f);
    EXPECT_EQ(table[4], 0.0f);
    EXPECT_EQ(step, 0.125);
    const std::string again = TestPath("again.cal");
    ASSERT_TRUE(WriteAsphaltCalibration(again, table, step, &error)) << error;
    EXPECT_EQ(ReadBytes(again), bytes);
}

TEST(AsphaltCalibrationFile, ShortMissingOrUnwritableFilesFail)
{
    std::vector<float> table;
    double step = 0;
    std::string error;
    // One byte less than the 65536 + 8 a complete file has.
    WriteBytes(TestPath("short.cal"), std::string(65543, '\0'));
    EXPECT_FALSE(ReadAsphaltCalibration(TestPath("short.cal"), table, step, &error));
    EXPECT_FALSE(error.empty());
    error.clear();
    EXPECT_FALSE(ReadAsphaltCalibration(TestPath("none.cal"), table, step, &error));
    EXPECT_EQ(error, dlv::ErrnoText(ENOENT));
    error.clear();
    // The folder "no" does not exist, and the writer is expected to fail rather than create it.
    EXPECT_FALSE(WriteAsphaltCalibration(TestPath("no/folder.cal"), table, 0.1, &error));
    EXPECT_FALSE(error.empty());
    // XDG_DATA_HOME has to be set when this runs, since a std::string cannot be built from a null
    // pointer.
    EXPECT_EQ(AsphaltCalibrationPath(), std::string(std::getenv("XDG_DATA_HOME")) + "/Delvora32/Delvora32.cal")
        << "in the per-user data folder";
}

// An entry whose amplitude ratio comes to R = -1 gives no velocity: the
// file still loads, and that one entry is left out.
TEST(AsphaltCalibrationFile, EntryGivingRMinusOneLoadsAndIsSkipped)
{
    std::vector<float> table(kAsphaltCalibrationSize, 0.0f);
    table[10] = 800;
    table[11] = 900;
    const std::string path = TestPath("r.cal");
    std::string error;
    ASSERT_TRUE(WriteAsphaltCalibration(path, table, 0.05, &error)) << error;
    std::vector<float> back;
    double step = 0;
    ASSERT_TRUE(ReadAsphaltCalibration(path, back, step, &error)) << error;
    double v = -1;
    // -800 / 800 is R = -1, which would make the divisor 1 + R zero. The function returns false
    // and must not touch v.
    EXPECT_FALSE(CalibratedVelocity(-800, back[10], &v));
    EXPECT_EQ(v, -1) << "left as it was";
    EXPECT_FALSE(CalibratedVelocity(100, back[12], &v)) << "no data";
    // R = 400 / 800 = 0.5, so v = 30 * 0.5 / 1.5 = 10: the same entry serves other amplitudes.
    ASSERT_TRUE(CalibratedVelocity(400, back[10], &v));
    EXPECT_DOUBLE_EQ(v, 10.0);
}
