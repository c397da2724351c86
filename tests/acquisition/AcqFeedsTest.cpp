// The engine's side feeds and outputs against the radar model: the tape
// plane, the borehole counters, the measuring windows and the form library,
// camera frames, the GPS window's log and marks, and recording into the
// data-buffering library's shared buffer.
#include "AcqLine.h"

#include "F4Profile.h"
#include "ImageCodec.h"
#include "Paths.h"
#include "Spoolbank.h"

#include <sys/mman.h>

#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <regex>
#include <unistd.h>

using namespace dlv;
using namespace dlv::test;
namespace fs = std::filesystem;

namespace {

// Side windows that are all open and record what they were given.
class FakeFeeds : public IAcqFeeds {
public:
    bool metrology = false, jitter = false, longRecord = false, tape = false, camera = false, gps = false;
    int jitterReference = -1, cameraInterval = 0;
    IAcqBorehole *borehole = nullptr;

    struct Jitter {
        float maximum, reference;
        int index;
        std::vector<float> trace;
    };
    std::mutex m;
    std::vector<std::vector<float>> metrologyTraces, longTraces;
    std::vector<Jitter> jitterSamples;
    std::vector<std::array<double, 5>> tapePoints;
    std::vector<std::string> gpsCalls;

    bool MetrologyCollecting() override { return metrology; }
    void MetrologyTrace(const float *t, int n) override { Keep(metrologyTraces, t, n); }
    bool LongRecordReady() override { return longRecord; }
    void LongRecordTrace(const float *t, int n) override { Keep(longTraces, t, n); }
    bool JitterCollecting() override { return jitter; }
    int JitterReference() override { return jitterReference; }
    void JitterSample(float maximum, float reference, int index) override {
        std::lock_guard<std::mutex> lk(m);
        jitterSamples.push_back({maximum, reference, index, {}});
    }
    void JitterTrace(const float *t, int n) override {
        std::lock_guard<std::mutex> lk(m);
        if (!jitterSamples.empty() && jitterSamples.back().trace.empty())
            jitterSamples.back().trace.assign(t, t + n);
    }
    bool TapeOpen() override { return tape; }
    bool TapeDrawing(CImage &picture) override {
        picture.width = picture.height = 3;
        picture.pixels.assign(9, 0xFF0000FFu);
        return true;
    }
    void TapePoint(double x, double y, double c1, double c2, double b) override {
        std::lock_guard<std::mutex> lk(m);
        tapePoints.push_back({x, y, c1, c2, b});
    }
    bool CameraOpen() override { return camera; }
    bool CameraAutoFrames(int *interval) override {
        *interval = cameraInterval;
        return camera;
    }
    bool GrabFrame(CImage &frame) override {
        frame.width = frame.height = 2;
        frame.pixels.assign(4, 0xFF102030u);
        return true;
    }
    bool GpsOpen() override { return gps; }
    void GpsOpenLog(const std::string &path) override { Call("open " + path); }
    void GpsStopLog() override { Call("stop"); }
    void GpsMoveLog(const std::string &name) override { Call("move " + name); }
    bool GpsPosition(double &lat, char &ns, double &lon, char &ew) override {
        lat = 55.75;
        ns = 'N';
        lon = 37.62;
        ew = 'E';
        return true;
    }
    IAcqBorehole *Borehole() override { return borehole; }

    template <class T> size_t Count(const std::vector<T> &v) {
        std::lock_guard<std::mutex> lk(m);
        return v.size();
    }

private:
    void Keep(std::vector<std::vector<float>> &v, const float *t, int n) {
        std::lock_guard<std::mutex> lk(m);
        if (v.size() < 200)
            v.emplace_back(t, t + n);
    }
    void Call(const std::string &c) {
        std::lock_guard<std::mutex> lk(m);
        gpsCalls.push_back(c);
    }
};

// Pictures need an encoder; this one keeps the pixels as they are.
class RawCodec : public IImageCodec {
public:
    bool Decode(const uint8_t *, size_t, CImage &) override { return false; }
    bool LoadFile(const std::string &, CImage &) override { return false; }
    bool Encode(const CImage &image, const Guid &, int, std::vector<uint8_t> &out) override {
        out.assign(reinterpret_cast<const uint8_t *>(image.pixels.data()),
                   reinterpret_cast<const uint8_t *>(image.pixels.data() + image.pixels.size()));
        return true;
    }
    bool Scale(const CImage &, int, int, CImage &) override { return false; }
};

class AcqFeeds : public AcqLine {
protected:
    void SetUp() override {
        AcqLine::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        Set("Scan Mode", 1);
        Engine().SetFeeds(&feeds);
    }
    // Records in time mode until `traces` are stored, stops and gives the
    // saved (or continuous) file's path.
    std::string Record(int traces) {
        if (!Engine().StartRecording()) {
            ADD_FAILURE() << "recording did not start";
            return {};
        }
        if (!WaitWhileMoving([&] { return Engine().StoredTrace() >= traces || !Engine().Recording(); },
                             [&] { return Engine().StoredTrace(); }))
            ADD_FAILURE() << "too few traces stored";
        if (Engine().m_bContStor) {
            Engine().StopRecording();
        } else if (!Engine().SaveProfile()) {
            ADD_FAILURE() << "not saved";
        }
        return Engine().m_strFileName;
    }
    // Sensor type 7 on a circle walked towards smaller x, the tape panel open.
    void WalkTheCircle();
    void TearDown() override {
        AcqLine::TearDown();
        SetImageCodec(nullptr);
    }
    // A recording with two marks, with the GPS window open.
    void GpsRun(int contStor, const char *moved);
    FakeFeeds feeds;
    RawCodec m_codec;
};

// The model trace each stored trace of a profile is.
std::vector<int> ModelTraces(CF4Profile &p) {
    std::vector<int> out;
    std::vector<float> tr(size_t(p.m_nStride));
    for (int i = 0; i < p.m_header.nTraces; ++i) {
        p.ReadTrace(tr.data(), i);
        out.push_back(out.empty() ? WhichTrace(tr.data(), p.m_header.nSamples) : out.back() + 1);
        EXPECT_TRUE(IsModelTrace(tr.data(), p.m_header.nSamples, out.back())) << "trace " << i;
    }
    return out;
}

} // namespace

// Two cables from drums 1000 mm apart: each trace lands where the two
// lengths meet, and the position is the path walked on the plane. The walk
// goes towards smaller x, so the saved profile runs backwards, with y
// counted from its first trace.
namespace {
// The antenna walks a circle in front of the drums.
std::array<double, 2> CirclePoint(int t) {
    return {500 + 300 * std::cos(t * 0.01), 500 + 200 * std::sin(t * 0.01)};
}
} // namespace

void AcqFeeds::WalkTheCircle() {
    Set("TypeSensor", 7);
    Set("WheelDim", 36);
    Set("WheelNPulses", 64);
    Set("BaseRul", 1000);
    const double k = M_PI * 36 / 64; // mm per count
    model.Locked([&] {
        model.counter = [k](int t) {
            return uint16_t(std::lround(std::hypot(CirclePoint(t)[0], CirclePoint(t)[1]) / k));
        };
        model.status2 = [k](int t) {
            return uint16_t(std::lround(std::hypot(CirclePoint(t)[0] - 1000, CirclePoint(t)[1]) / k));
        };
    });
    feeds.tape = true;
    SetImageCodec(&m_codec);
}

TEST_F(AcqFeeds, TapeCablesPlaceEachTraceOnThePlane) {
    WalkTheCircle();
    const auto at = CirclePoint;
    OpenAndRun();
    const std::string path = Record(400);
    engine.reset();

    CF4Profile p(false);
    ASSERT_TRUE(p.LoadFile(path));
    const int traces = p.m_header.nTraces;
    ASSERT_GE(traces, 400);
    std::vector<float> tr(size_t(p.m_nStride));
    ASSERT_TRUE(p.ReadTrace(tr.data(), traces - 1));
    const int first = WhichTrace(tr.data(), p.m_header.nSamples);
    ASSERT_GE(first, 0);
    const int last = first + traces - 1;
    const F4TraceHeader *h = p.m_pTraceHeaders.data();
    EXPECT_EQ(h[0].nY, 0);
    // The panel's drawing went with the newest trace, now the first.
    EXPECT_NE(h[0].nPictureId, 0u);
    EXPECT_EQ(p.m_pPictures.size(), 1u);
    double walked = 0;
    for (int i = 0; i < traces; ++i) {
        const int t = last - i;
        ASSERT_TRUE(p.ReadTrace(tr.data(), i));
        ASSERT_TRUE(IsModelTrace(tr.data(), p.m_header.nSamples, t)) << "trace " << i;
        // Lengths are whole counts: the point is off by a few mm at most.
        ASSERT_NEAR(h[i].nX, at(t)[0], 4) << i;
        ASSERT_NEAR(h[i].nY, at(t)[1] - at(last)[1], 8) << i;
        if (i > 0) {
            walked += std::hypot(at(t)[0] - at(t + 1)[0], at(t)[1] - at(t + 1)[1]);
            ASSERT_GE(h[i].nPosition, h[i - 1].nPosition) << i; // reversing counts the path anew

        }
    }
    EXPECT_NEAR(h[traces - 1].nPosition - h[0].nPosition, walked, walked * 0.05 + 5);
    std::lock_guard<std::mutex> lk(feeds.m);
    ASSERT_FALSE(feeds.tapePoints.empty());
    EXPECT_EQ(feeds.tapePoints.back()[4], 1000);
}

// The tape panel's buttons: "Clear" moves the origin to the antenna, R1
// makes cable 1 count from its present length.
TEST_F(AcqFeeds, TapePanelClearAndCableZeroMoveTheOrigin) {
    WalkTheCircle();
    OpenAndRun();
    const auto pointsAfter = [&](size_t from, size_t count) {
        EXPECT_TRUE(WaitUntil([&] {
            std::lock_guard<std::mutex> lk(feeds.m);
            return feeds.tapePoints.size() >= from + count;
        }));
        std::lock_guard<std::mutex> lk(feeds.m);
        return std::vector<std::array<double, 5>>(feeds.tapePoints.begin() + ptrdiff_t(from),
                                                  feeds.tapePoints.begin() + ptrdiff_t(from + count));
    };
    const auto size = [&] {
        std::lock_guard<std::mutex> lk(feeds.m);
        return feeds.tapePoints.size();
    };
    const std::array<double, 5> before = pointsAfter(0, 5).back();
    EXPECT_GT(std::hypot(before[0], before[1]), 500);
    Engine().TapeClear();
    // A trace or two later the antenna is a few mm from the new origin.
    const std::array<double, 5> cleared = pointsAfter(size() + 1, 1).back();
    EXPECT_LT(std::hypot(cleared[0], cleared[1]), 20);
    Engine().TapeZeroCable(1);
    const std::array<double, 5> zeroed = pointsAfter(size() + 1, 1).back();
    EXPECT_LT(std::fabs(zeroed[2]), 10) << "cable 1 counts from here";
    EXPECT_GT(std::fabs(zeroed[3]), 300) << "cable 2 keeps its length";
}

// A continuous tape survey is split at marks (one ends the file, the next
// begins one); each finished file is settled like a saved profile.
TEST_F(AcqFeeds, ContinuousTapeSurveySplitsAtMarks) {
    WalkTheCircle();
    Set("ContStor", 1);
    OpenAndRun();
    ASSERT_TRUE(Engine().StartRecording());
    ASSERT_TRUE(WaitUntil([&] { return Engine().StoredTrace() >= 100; }));
    Engine().Mark();
    const int gap = Engine().TraceNumber();
    ASSERT_TRUE(WaitUntil([&] { return Engine().TraceNumber() >= gap + 50; }));
    Engine().Mark();
    ASSERT_TRUE(WaitUntil([&] { return Engine().StoredTrace() >= 100; }));
    Engine().StopRecording();
    engine.reset();

    int newestOfFirst = -1;
    for (const char *name : {"P0012_0000.gpr2", "P0012_0001.gpr2"}) {
        CF4Profile p(false);
        ASSERT_TRUE(p.LoadFile((fs::path(TestPath("rec")) / name).string())) << name;
        const int traces = p.m_header.nTraces;
        ASSERT_GE(traces, 100) << name;
        std::vector<float> tr(size_t(p.m_nStride));
        ASSERT_TRUE(p.ReadTrace(tr.data(), 0));
        const int atFirst = WhichTrace(tr.data(), p.m_header.nSamples);
        ASSERT_TRUE(p.ReadTrace(tr.data(), traces - 1));
        const int atLast = WhichTrace(tr.data(), p.m_header.nSamples);
        // Where on the circle the file lies depends on how many traces went by
        // before the recording began: the file runs the way x grows, reversed
        // when the antenna walked the other way.
        EXPECT_EQ(std::abs(atFirst - atLast), traces - 1) << name << ": in one order, none lost";
        EXPECT_LE(CirclePoint(atFirst)[0], CirclePoint(atLast)[0] + 1) << name << ": runs the way x grows";
        const int newest = std::max(atFirst, atLast), oldest = std::min(atFirst, atLast);
        const size_t newestIndex = atFirst > atLast ? 0 : size_t(traces - 1);
        EXPECT_EQ(p.m_pTraceHeaders[0].nY, 0) << name;
        EXPECT_NE(p.m_pTraceHeaders[newestIndex].nPictureId, 0u) << name << ": the drawing goes with the newest trace";
        EXPECT_NEAR(p.m_pTraceHeaders[size_t(traces - 1)].nY, CirclePoint(atLast)[1] - CirclePoint(atFirst)[1], 8);
        if (newestOfFirst >= 0)
            EXPECT_GE(oldest, newestOfFirst + 40) << "traces between the marks went into a file";
        newestOfFirst = newest;
    }
}

// The equipment-test and long-record windows get each processed trace, the
// jitter window each stack's maximum, its index and the reference value.
// The form library gets every trace until it answers 0 (feeding stops) or
// -30 (the library goes too).
namespace {
std::atomic<int> g_formCalls{0}, g_formStopAt{0}, g_formAnswer{0};
std::mutex g_formMutex;
std::vector<float> g_formSeen; // the samples of the first call
int FormEntry(float *samples, int n, int sweep) {
    if (n <= 1 || sweep <= 0)
        return 0;
    {
        std::lock_guard<std::mutex> lk(g_formMutex);
        if (g_formSeen.empty())
            g_formSeen.assign(samples, samples + n - 1);
    }
    return ++g_formCalls >= g_formStopAt ? g_formAnswer.load() : 1;
}
} // namespace

TEST_F(AcqFeeds, MeasuringWindowsAndTheFormGetEveryTrace) {
    feeds.metrology = feeds.jitter = feeds.longRecord = true;
    feeds.jitterReference = 5;
    OpenAndRun();
    // One step feeds the metrology window first and the jitter window after it.
    ASSERT_TRUE(WaitUntil([&] {
        return feeds.Count(feeds.metrologyTraces) >= 50 && feeds.Count(feeds.jitterSamples) >= 50;
    }));
    {
        std::lock_guard<std::mutex> lk(feeds.m);
        const int n = 256;
        const int t0 = WhichTrace(feeds.metrologyTraces[0].data(), n);
        ASSERT_GE(t0, 0);
        for (size_t i = 0; i < 50; ++i)
            ASSERT_TRUE(IsModelTrace(feeds.metrologyTraces[i].data(), n, t0 + int(i))) << i;
        EXPECT_TRUE(IsModelTrace(feeds.longTraces[0].data(), n, WhichTrace(feeds.longTraces[0].data(), n)));
        ASSERT_GE(feeds.jitterSamples.size(), 50u);
        for (size_t i = 0; i < 50; ++i) {
            const FakeFeeds::Jitter &j = feeds.jitterSamples[i];
            ASSERT_EQ(int(j.trace.size()), n);
            const auto top = std::max_element(j.trace.begin(), j.trace.end()); // the first of equal ones
            EXPECT_EQ(j.index, top - j.trace.begin()) << i;
            EXPECT_EQ(j.maximum, *top) << i;
            EXPECT_EQ(j.reference, j.trace[5]) << i;
        }
    }

    struct Case {
        int answer;
        bool unloads;
    };
    for (const Case c : {Case{0, false}, Case{-30, true}}) {
        g_formCalls = 0;
        g_formStopAt = 10;
        g_formAnswer = c.answer;
        std::atomic<int> unloaded{0};
        Engine().SetFormFeed(&FormEntry, [&] { ++unloaded; });
        ASSERT_TRUE(WaitUntil([&] { return !Engine().FormFeedOn(); })) << c.answer;
        const int before = events.traces;
        ASSERT_TRUE(WaitUntil([&] { return events.traces > before + 20; }));
        EXPECT_EQ(g_formCalls, 10) << "fed after it answered " << c.answer;
        EXPECT_EQ(unloaded, c.unloads ? 1 : 0) << c.answer;
        Engine().SetFormFeed(nullptr, nullptr);
    }
    // The form's samples start at the trace's second sample.
    std::lock_guard<std::mutex> lk(g_formMutex);
    ASSERT_EQ(g_formSeen.size(), 255u);
    bool found = false;
    for (int t = 0; t < 100000 && !found; ++t) {
        found = true;
        for (int i = 0; i < 255 && found; ++i)
            found = g_formSeen[size_t(i)] == float(RadarModel::Sample(t, 0, i + 1));
    }
    EXPECT_TRUE(found) << "not a model trace from its second sample on";
}

// Automatic camera frames every ten traces of a continuous recording: the
// file holds the pictures and the traces that carry them.
TEST_F(AcqFeeds, CameraFramesEveryTenTracesGoWithTheirTraces) {
    RawCodec codec;
    SetImageCodec(&codec);
    Set("ContStor", 1);
    feeds.camera = true;
    feeds.cameraInterval = -10;
    OpenAndRun();
    const std::string path = Record(45);
    engine.reset();
    SetImageCodec(nullptr);

    CF4Profile p(false);
    ASSERT_TRUE(p.LoadFile(path));
    ModelTraces(p);
    std::vector<int> with;
    for (int i = 0; i < p.m_header.nTraces; ++i)
        if (p.m_pTraceHeaders[size_t(i)].nPictureId != 0)
            with.push_back(i);
    ASSERT_GE(with.size(), 4u);
    for (size_t i = 0; i < with.size(); ++i)
        EXPECT_EQ(with[i], 10 * int(i + 1));
    EXPECT_EQ(p.m_pPictures.size(), with.size());
    EXPECT_EQ(p.m_pTraceHeaders[10].nMarkId, 0u) << "the panel marks by itself";
}

// With the GPS window open its log follows the recording: opened in the
// recording folder, moved beside the file at the end; marks get records of
// their own with the time and the place.
void AcqFeeds::GpsRun(int contStor, const char *moved) {
    const struct {
        int contStor;
        const char *moved; // the log's new name, without folder
    } c{contStor, moved};
    {
        Set("ContStor", c.contStor);
        feeds.gps = true;
        feeds.gpsCalls.clear();
        OpenAndRun();
        ASSERT_TRUE(Engine().StartRecording());
        ASSERT_TRUE(WaitUntil([&] { return Engine().StoredTrace() >= 20; }));
        // A mark goes with the next trace stored: each is stored and passed
        // before the next step, however far the worker has run ahead.
        Engine().Mark();
        const int first = Engine().StoredTrace();
        ASSERT_TRUE(WaitUntil([&] { return Engine().StoredTrace() >= first + 20; }));
        Engine().Mark();
        const int second = Engine().StoredTrace();
        ASSERT_TRUE(WaitUntil([&] { return Engine().StoredTrace() >= second + 20; }));
        if (c.contStor)
            Engine().StopRecording();
        else
            ASSERT_TRUE(Engine().SaveProfile());
        const std::string path = Engine().m_strFileName;
        engine.reset();

        const std::string folder = TestPath("rec");
        std::vector<std::string> expected = {"open " + (fs::path(folder) / "$GPS$.gps").string(), "stop",
                                             "move " + (fs::path(folder) / c.moved).string()};
        EXPECT_EQ(feeds.gpsCalls, expected);
        CF4Profile p(false);
        ASSERT_TRUE(p.LoadFile(path));
        ASSERT_EQ(p.m_pMarks.size(), 2u);
        const std::regex text(R"(\d\d:\d\d:\d\d 55\.750000 N 37\.620000 E)");
        std::vector<uint32_t> ids;
        for (int i = 0; i < p.m_header.nTraces; ++i)
            if (p.m_pTraceHeaders[size_t(i)].nMarkId)
                ids.push_back(p.m_pTraceHeaders[size_t(i)].nMarkId);
        EXPECT_EQ(ids, (std::vector<uint32_t>{2, 3}));
        for (const F4MarkRecord &r : p.m_pMarks) {
            EXPECT_TRUE(std::regex_match(r.szText, text)) << r.szText;
            EXPECT_EQ(r.dwValue, 0x37FFu);
        }
    }
}

TEST_F(AcqFeeds, GpsLogFollowsAContinuousRecording) { GpsRun(1, "P0012_0000-0001"); }
TEST_F(AcqFeeds, GpsLogGoesBesideTheSavedProfile) { GpsRun(0, "P0012_0000.gpr2"); }

// The borehole panel sees each answer's three counters; one hole: a count
// is 0.417 mm of depth, each trace's y the rotation counter's depth, and the
// run ends at the panel's maximum depth.
TEST_F(AcqFeeds, BoreholeRunStopsAtTheMaximumDepth) {
    struct Panel : IAcqBorehole {
        bool RotationOn() const override { return false; }
        int DepthMax() const override { return 50; } // cm
        void Counters(int r, int d1, int d2, std::chrono::steady_clock::time_point) override {
            std::lock_guard<std::mutex> lk(m);
            last = {r, d1, d2};
        }
        std::mutex m;
        std::array<int, 3> last{};
    } panel;
    model.Locked([&] {
        model.borehole = [](int t) { return std::array<int16_t, 3>{int16_t(3 * t), int16_t(2 * t), int16_t(t)}; };
    });
    feeds.borehole = &panel;
    OpenAndRun();
    ASSERT_TRUE(Engine().StartRecording());
    ASSERT_TRUE(WaitWhileMoving([&] { return !Engine().Recording(); }, [&] { return Engine().TraceNumber(); }))
        << "did not stop at the depth";
    ASSERT_TRUE(Engine().SaveProfile());
    const std::string path = Engine().m_strFileName;
    engine.reset();
    {
        std::lock_guard<std::mutex> lk(panel.m);
        EXPECT_EQ(panel.last[0], 3 * panel.last[2]);
        EXPECT_EQ(panel.last[1], 2 * panel.last[2]);
    }

    CF4Profile p(false);
    ASSERT_TRUE(p.LoadFile(path));
    const std::vector<int> t = ModelTraces(p);
    ASSERT_GE(t.size(), 2u);
    for (size_t i = 1; i < t.size(); ++i)
        ASSERT_EQ(p.m_pTraceHeaders[i].nY, int(3 * (t[i] - 1) * 3500 * 0.0011363636363636363)) << i;
    const double mmPerCount = 0.41739130434782606;
    EXPECT_GT(int(3 * t.back() * mmPerCount), 500);
    EXPECT_LE(int(3 * (t.back() - 1) * mmPerCount), 500);
}

// A rotation run: the motor turns the probe to its stop (continuous
// command, then stop, once the panel finds it stalled), then one step per
// stored trace (by time) or per trace going down (by distance); the run
// ends by itself after 873 counts of rotation.
class AcqRotation : public AcqFeeds, public ::testing::WithParamInterface<int> {};

TEST_P(AcqRotation, MotorStepsAndATurnEndsTheRun) {
    const int mode = GetParam();
    Set("Scan Mode", mode);
    struct Panel : IAcqBorehole {
        bool RotationOn() const override { return true; }
        int MotorCommand() const override { return ++asked > 3 ? 0 : motor.load(); } // stalls
        void SetMotor(int command, bool) override { motor = command; }
        mutable std::atomic<int> asked{0};
        std::atomic<int> motor{0};
    } panel;
    model.Locked([&] {
        model.borehole = [](int t) { return std::array<int16_t, 3>{int16_t(3 * t), int16_t(2 * t), int16_t(t)}; };
    });
    feeds.borehole = &panel;
    OpenAndRun();
    ASSERT_TRUE(Engine().StartRecording());
    ASSERT_TRUE(WaitWhileMoving([&] { return !Engine().Recording(); }, [&] { return Engine().TraceNumber(); }))
        << "the run did not end";
    ASSERT_TRUE(Engine().SaveProfile());
    const std::string path = Engine().m_strFileName;
    engine.reset();

    // A counter request that meets a trace answer on the line is asked again.
    std::vector<int> motor;
    for (const EmuRequest &r : emu.Requests())
        if (r.device == 3 && r.command == 12 && !r.payload.empty() && (motor.empty() || motor.back() != int8_t(r.payload[0])))
            motor.push_back(int(int8_t(r.payload[0])));
    EXPECT_EQ(motor, (std::vector<int>{-2, 0, 1}));
    CF4Profile p(false);
    ASSERT_TRUE(p.LoadFile(path));
    const int n = p.m_header.nSamples;
    std::vector<float> tr(size_t(p.m_nStride));
    std::vector<int> t;
    for (int i = 0; i < p.m_header.nTraces; ++i) {
        ASSERT_TRUE(p.ReadTrace(tr.data(), i));
        t.push_back(WhichTrace(tr.data(), n, 0, 20000));
        ASSERT_GE(t.back(), 0) << i;
    }
    ASSERT_GE(t.size(), 2u);
    // 3 rotation counts a trace from the first one: the 873rd count ends it.
    EXPECT_LT(3 * (t[t.size() - 2] - t.front()), 873);
    if (mode == kTimeMode)
        EXPECT_GE(3 * (t.back() - t.front()), 873);
}

INSTANTIATE_TEST_SUITE_P(ByTimeAndByDistance, AcqRotation, ::testing::Values(int(kTimeMode), int(kDistanceMode)));

// "/DataOut": a continuous recording goes into the data-buffering library's
// shared buffer, no file is made, and switching the radar empties the buffer.
TEST_F(AcqFeeds, DataOutRecordsIntoTheSharedBuffer) {
    const fs::path built = fs::read_symlink("/proc/self/exe").parent_path() / "libSpoolbank.so";
    ASSERT_TRUE(fs::exists(built));
    fs::create_directories(ProgramDir());
    fs::copy_file(built, JoinPath(ProgramDir(), "libSpoolbank.so"), fs::copy_options::overwrite_existing);
    Set("ContStor", 1);
    Engine().m_Side.dataOut = true;
    OpenAndRun();
    ASSERT_TRUE(Engine().SharedOutput());
    ASSERT_TRUE(Engine().StartRecording());
    ASSERT_TRUE(WaitUntil([&] { return Engine().StoredTrace() >= 50; }));
    Engine().StopRecording();
    EXPECT_FALSE(fs::exists(TestPath("rec")) && !ListDir(TestPath("rec")).empty()) << "a file was made";

    char name[64];
    std::snprintf(name, sizeof name, "/Spoolbank.%u.%d", unsigned(getuid()), int(getpid()));
    const int fd = ::shm_open(name, O_RDONLY, 0);
    ASSERT_GE(fd, 0);
    const size_t bytes = sizeof(SpoolHeader) + (size_t(1) << 24);
    void *map = ::mmap(nullptr, bytes, PROT_READ, MAP_SHARED, fd, 0);
    ::close(fd);
    ASSERT_NE(map, MAP_FAILED);
    const auto *head = static_cast<const SpoolHeader *>(map);
    struct Cell {
        int32_t size;
        std::vector<uint8_t> data;
    };
    std::vector<Cell> cells;
    const uint8_t *at = reinterpret_cast<const uint8_t *>(head + 1);
    for (uint32_t i = 0; i < head->cells; ++i) {
        Cell c;
        uint32_t count = 0;
        std::memcpy(&c.size, at, 4);
        std::memcpy(&count, at + 4, 4);
        c.data.assign(at + 8, at + 8 + count);
        at += 8 + ((count + 3) & ~3u);
        cells.push_back(std::move(c));
    }
    const int n = 256;
    const int record = int(sizeof(F4TraceHeader)) + 4 * n;
    // Start, header with palette, gain curve, the traces, the header again.
    ASSERT_GE(cells.size(), 3u + 50u + 1u);
    EXPECT_EQ(cells[0].size, 1);
    F4ProfileHeader h{};
    ASSERT_GE(cells[1].data.size(), sizeof h);
    std::memcpy(&h, cells[1].data.data(), sizeof h);
    EXPECT_EQ(h.nSamples, n);
    EXPECT_EQ(h.nSeriesNumber, 12);
    EXPECT_EQ(cells[2].size, 4 * n);
    size_t traces = 0;
    int t0 = -1;
    for (size_t i = 3; i < cells.size() && cells[i].size == record; ++i, ++traces) {
        std::vector<float> tr(static_cast<size_t>(n));
        std::memcpy(tr.data(), cells[i].data.data() + sizeof(F4TraceHeader), size_t(4 * n));
        if (t0 < 0)
            t0 = WhichTrace(tr.data(), n);
        ASSERT_TRUE(IsModelTrace(tr.data(), n, t0 + int(traces))) << "cell " << i;
    }
    EXPECT_GE(traces, 50u);
    ASSERT_EQ(cells.size(), 3 + traces + 1);
    EXPECT_EQ(cells.back().size, -512);
    F4ProfileHeader again{};
    std::memcpy(&again, cells.back().data.data(), sizeof again);
    EXPECT_EQ(again.nTraces, int(traces));

    Engine().RadarSwitch(false);
    EXPECT_EQ(head->cells, 0u) << "switching the radar empties the buffer";
    ::munmap(map, bytes);
}

// Sensor type 7, not recording: each trace of the ring keeps its tape point
// and a frame taken meanwhile its picture id. Settled at the close, the ring
// becomes the profile, newest last, with those headers.
TEST_F(AcqFeeds, TapeRingKeepsPointsAndPicturesForTheSettledProfile) {
    WalkTheCircle();
    feeds.camera = true;
    OpenAndRun();
    ASSERT_TRUE(WaitUntil([&] { return events.traces > 40; }));
    ASSERT_TRUE(Engine().AttachVideoFrame(nullptr));
    const int at = events.traces;
    ASSERT_TRUE(WaitUntil([&] { return events.traces > at + 20; }));
    Engine().Close();
    ASSERT_TRUE(Engine().SettleLiveProfile());

    CF4Profile &p = Engine().m_Profile;
    const int traces = p.m_header.nTraces;
    ASSERT_GE(traces, 60);
    ASSERT_LE(traces, 1000);
    const std::vector<int> t = ModelTraces(p);
    ASSERT_EQ(int(t.size()), traces);
    int pictures = 0;
    for (int i = 0; i < traces; ++i) {
        const F4TraceHeader &h = p.m_pTraceHeaders[size_t(i)];
        // The drums' lengths are whole counts: a few mm off at most.
        ASSERT_NEAR(h.nX, CirclePoint(t[size_t(i)])[0], 4) << i;
        ASSERT_NEAR(h.nY, CirclePoint(t[size_t(i)])[1], 4) << i;
        if (h.nPictureId != 0) {
            ++pictures;
            EXPECT_LT(i, traces - 20) << "the frame went with a trace behind the newest";
        }
    }
    EXPECT_EQ(pictures, 1);
    EXPECT_EQ(p.m_pPictures.size(), 1u);
}

// Nothing recorded and the ring refused: the live profile stays as it was.
TEST_F(AcqFeeds, SettlingAnEmptyRingHandsNothingOver) {
    Set("TypeSensor", 13);
    CAcqEngine &e = Engine();
    e.LoadSettings();
    const int before = e.m_Profile.m_header.nTraces;
    EXPECT_FALSE(e.SettleLiveProfile());
    EXPECT_EQ(e.m_Profile.m_header.nTraces, before);
}

// Sensor type 4, a recording begun by the operator: the file starts where
// the start spin says, in metres with the fast Ethernet unit and in
// centimetres without it, and the spin shows that start again.
namespace {
void SensorFourStart(CAcqEngine &e, bool fast, int64_t mm) {
    e.m_bFastEthernet = fast;
    e.m_nStartSpin = 12;
    ASSERT_TRUE(e.StartRecording());
    ASSERT_TRUE(WaitUntil([&] { return e.StoredTrace() >= 20; }));
    e.StopRecording();
    CF4Profile p(false);
    ASSERT_TRUE(p.LoadFile(e.m_strFileName));
    EXPECT_EQ(p.m_header.llStartCoordinate, mm);
    EXPECT_EQ(e.m_nStartSpin.load(), 12);
}
} // namespace

TEST_F(AcqFeeds, SensorFourStartsAtTheSpinInMetresWithFastEthernet) {
    Set("TypeSensor", 4);
    Set("ContStor", 1);
    OpenAndRun();
    SensorFourStart(Engine(), true, 12000);
}

TEST_F(AcqFeeds, SensorFourStartsAtTheSpinInCentimetres) {
    Set("TypeSensor", 4);
    Set("ContStor", 1);
    OpenAndRun();
    SensorFourStart(Engine(), false, 120);
}
