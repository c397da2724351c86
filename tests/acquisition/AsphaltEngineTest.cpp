// The asphalt mode fed by the acquisition engine from the radar model: the
// layers found live on a road-like profile are those found again when the
// recorded .gpr2 is read back and fed trace by trace.
#include "AcqLine.h"
#include "AsphaltSupport.h"
#include "CAsphaltTracking.h"
#include "F4Profile.h"
#include "LayersProf.h"
#include "SyntheticRoad.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>

using namespace dlv;
using namespace dlv::test;
using asphalt_test::RecordingDialog;

namespace {

constexpr int kTraces = 1200;

// One report per trace: the model's wheel moves 7 mm a trace.
RecordingDialog EveryTrace() {
    RecordingDialog d;
    d.interval = 1;
    return d;
}

} // namespace

TEST_F(AcqLine, AsphaltLayersMatchLiveAndFromTheRecordedFile) {
    ASSERT_TRUE(asphalt_test::InstallDetectorLibrary());
    const stratafind_test::RoadProfile road = stratafind_test::MakeRoadProfile(3000);
    model.samples = [&road](int t, int, int i) {
        return int16_t(std::lround(road.traces[size_t(t % 3000)][size_t(i)]));
    };
    Set("NSample", 512);
    Set("NRel", 4000);
    Set("Scan Mode", 1);
    Set("TypeSensor", 13); // positions are the counter's counts (mm)
    OpenAndRun();

    // Held between two traces, the engine gets the mode and starts recording:
    // the first trace fed to the detector is the first one stored.
    Engine().Pause(true);
    ASSERT_TRUE(WaitUntil([&] { return Engine().Held(); }));
    CStratafindBinding liveBinding;
    CAsphaltTracking live(liveBinding);
    RecordingDialog liveDlg = EveryTrace();
    ASSERT_TRUE(live.LoadDetector());
    {
        std::lock_guard<std::mutex> lk(Engine().m_csData);
        live.SetLiveHeader(&Engine().m_Profile.m_header);
        live.SetSweepRange(Engine().SweepRange());
        live.ResetWindows();
        live.Open(&liveDlg);
        Engine().m_pAsphalt = &live;
    }
    ASSERT_TRUE(Engine().StartRecording());
    Engine().Pause(false);
    ASSERT_TRUE(WaitForCount([&] { return Engine().StoredTrace(); }, kTraces));
    Engine().Pause(true);
    ASSERT_TRUE(WaitUntil([&] { return Engine().Held(); }));
    ASSERT_TRUE(Engine().SaveProfile());
    const std::string path = Engine().m_strFileName;
    engine.reset();

    CF4Profile file(false);
    ASSERT_TRUE(file.LoadFile(path));
    const int n = file.m_header.nSamples, count = file.m_header.nTraces;
    ASSERT_EQ(n, 512);
    ASSERT_GE(count, kTraces);
    ASSERT_GE(liveDlg.reports.size(), size_t(count));

    CStratafindBinding fileBinding;
    CAsphaltTracking again(fileBinding);
    RecordingDialog fileDlg = EveryTrace();
    again.SetLiveHeader(&file.m_header);
    again.SetSweepRange(file.m_header.nTimeRange);
    again.ResetWindows();
    ASSERT_TRUE(again.LoadDetector());
    again.Open(&fileDlg);
    std::vector<float> tr(size_t(file.m_nStride));
    for (int i = 0; i < count; ++i) {
        ASSERT_TRUE(file.ReadTrace(tr.data(), i));
        again.Step(tr.data(), n, 0, file.m_pTraceHeaders[size_t(i)].nPosition, file.m_header.nTimeRange);
    }
    ASSERT_EQ(fileDlg.reports.size(), size_t(count));
    // The file counts positions from the start of the recording.
    const double start = liveDlg.reports[0].distance;
    int same = 0;
    for (int i = 0; i < count; ++i) {
        const auto &a = liveDlg.reports[size_t(i)], &b = fileDlg.reports[size_t(i)];
        same += a.top == b.top && a.bottom == b.bottom &&
                std::llround((a.distance - start) * 1000) == std::llround(b.distance * 1000);
    }
    EXPECT_EQ(same, count) << "live and from the file differ";

    // And they are the road's boundaries: the model's trace of the first stored one, then on.
    ASSERT_TRUE(file.ReadTrace(tr.data(), 0));
    int t0 = -1;
    for (int t = 0; t < 3000 && t0 < 0; ++t) {
        bool match = true;
        for (int i = 0; i < n && match; ++i)
            match = tr[size_t(i)] == float(std::lround(road.traces[size_t(t)][size_t(i)]));
        if (match)
            t0 = t;
    }
    ASSERT_GE(t0, 0);
    const double eps = file.m_header.fEpsilon;
    const double cmPerSample = file.m_header.nTimeRange / 512.0 * 15 / std::sqrt(eps > 0 ? eps : 1.0);
    int near = 0;
    for (int i = 0; i < count; ++i) {
        const auto &a = liveDlg.reports[size_t(i)];
        const size_t t = size_t((t0 + i) % 3000);
        near += std::abs(a.top / cmPerSample - road.depth1[t]) <= 2.5 &&
                std::abs(a.bottom / cmPerSample - road.depth2[t]) <= 2.5;
    }
    EXPECT_GE(near, count * 95 / 100) << "the layers follow the road's boundaries";
}

// A profile saved while the asphalt mode runs, with the antenna's gain
// profile in use ("KrazType" 1): beside it the gain profile's copy
// (".1.ac") and the layers the detector found on its traces (".LDT"), one
// row a trace, the boundaries "Asphalt" and "Sand" inside the trace.
TEST_F(AcqLine, SavedProfileHasItsGainAndLayerFilesBesideIt) {
    ASSERT_TRUE(asphalt_test::InstallDetectorLibrary());
    const stratafind_test::RoadProfile road = stratafind_test::MakeRoadProfile(3000);
    model.samples = [&road](int t, int, int i) {
        return int16_t(std::lround(road.traces[size_t(t % 3000)][size_t(i)]));
    };
    Set("NSample", 512);
    Set("NRel", 4000);
    Set("Scan Mode", 1);
    Set("TypeSensor", 13);
    Set("KrazType", 1);
    OpenAndRun();
    const std::string gain = SharedGainProfilePath();
    ASSERT_GT(gain.size(), 1u) << "no gain profile for the antenna";
    {
        std::filesystem::create_directories(std::filesystem::path(gain).parent_path());
        std::ofstream(gain) << "gain profile of the antenna\n";
    }
    Engine().Pause(true);
    ASSERT_TRUE(WaitUntil([&] { return Engine().Held(); }));
    CStratafindBinding binding;
    CAsphaltTracking live(binding);
    RecordingDialog dlg = EveryTrace();
    ASSERT_TRUE(live.LoadDetector());
    {
        std::lock_guard<std::mutex> lk(Engine().m_csData);
        live.SetLiveHeader(&Engine().m_Profile.m_header);
        live.SetSweepRange(Engine().SweepRange());
        live.ResetWindows();
        live.Open(&dlg);
        Engine().m_pAsphalt = &live;
    }
    ASSERT_TRUE(Engine().StartRecording());
    Engine().Pause(false);
    ASSERT_TRUE(WaitForCount([&] { return Engine().StoredTrace(); }, 300));
    ASSERT_TRUE(Engine().SaveProfile());
    const std::string path = Engine().m_strFileName;
    {
        std::lock_guard<std::mutex> lk(Engine().m_csData);
        Engine().m_pAsphalt = nullptr;
    }
    engine.reset();
    CF4Profile file(false);
    ASSERT_TRUE(file.LoadFile(path));
    const std::string stem = path.substr(0, path.rfind('.'));
    std::ifstream copy(stem + ".1.ac");
    std::string line;
    std::getline(copy, line);
    EXPECT_EQ(line, "gain profile of the antenna");
    CLayersProf layers;
    ASSERT_TRUE(layers.ReadLdt(stem + ".LDT"));
    EXPECT_EQ(layers.m_nRows, file.m_header.nTraces);
    std::vector<std::string> names;
    for (const LayerName &nm : layers.m_pNames)
        names.push_back(nm.name);
    EXPECT_NE(std::find(names.begin(), names.end(), "Asphalt"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "Sand"), names.end());
    int asphalt = 0;
    for (const LayerRow &r : layers.m_pRows)
        for (int k = 0; k < r.nCount; ++k)
            if (r.b[k].nId >= 0 && size_t(r.b[k].nId) < names.size() && names[size_t(r.b[k].nId)] == "Asphalt") {
                ++asphalt;
                EXPECT_GT(r.b[k].nSample, 1);
                EXPECT_LT(r.b[k].nSample, 512);
                EXPECT_EQ(r.b[k].crColor & 0xFFFFFF, 0x00FF00u);
            }
    EXPECT_GT(asphalt, layers.m_nRows / 2) << "the detector's boundary is not on the traces";
}
