// The live distance readout and the jitter statistics fed by the
// acquisition engine's worker from the radar model, while the window's side
// changes parameters, resets and evaluates, and closes the readout under
// way: the threads meet as in the program (ThreadSanitizer runs it too).
#include "AcqLine.h"

#include "DistanceReadout.h"
#include "JitterStats.h"

#include <cmath>

using namespace dlv;
using namespace dlv::test;
using namespace dlv::metrology;

namespace {

float Distance(float range, float eps, float base, int n, float ref, float refl, int* aux) {
    *aux = 0;
    return float((refl - ref) * range / float(n) * 0.15 / std::sqrt(eps)) + base * 0;
}

// The windows as the acquisition window keeps them: fed only through
// pointers cleared under the lock the feeds hold.
class Windows : public IAcqFeeds {
public:
    std::mutex cs;
    CDistanceReadout* readout = nullptr;
    CJitterStats* jitter = nullptr;
    bool LongRecordReady() override {
        std::lock_guard<std::mutex> lk(cs);
        return readout && !readout->Stopping();
    }
    void LongRecordTrace(const float* t, int n) override {
        std::lock_guard<std::mutex> lk(cs);
        if (readout)
            readout->FeedTrace(t, n);
    }
    bool JitterCollecting() override {
        std::lock_guard<std::mutex> lk(cs);
        return jitter != nullptr;
    }
    int JitterReference() override {
        std::lock_guard<std::mutex> lk(cs);
        return jitter ? jitter->T1() : -1;
    }
    void JitterSample(float m, float r, int i) override {
        std::lock_guard<std::mutex> lk(cs);
        if (jitter)
            jitter->AddSample(m, r, i);
    }
    void JitterTrace(const float* t, int n) override {
        std::lock_guard<std::mutex> lk(cs);
        if (jitter)
            jitter->AddTrace(t, n);
    }
};

class MetrologyFeeds : public AcqLine {};

// Read by the model's thread, which may outlive the test's body.
std::atomic<bool> g_reflect{false};

} // namespace

TEST_F(MetrologyFeeds, ReadoutAndJitterRunWithTheEngine) {
    // A direct wave, and once the reference is made a reflection 40 samples later.
    g_reflect = false;
    model.Locked([this] {
        model.samples = [](int, int, int i) -> int16_t {
            const auto lobe = [i](int at, float top) {
                const int d = i - at;
                return d > -6 && d < 6 ? top * float(d < 0 ? 6 + d : 6 - d) / 6 * (d <= 2 ? 1.0f : -1.0f) : 0.0f;
            };
            return int16_t(lobe(40, 20000) + (g_reflect ? lobe(80, 8000) : 0.0f));
        };
    });
    Windows w;
    auto readout = std::make_unique<CDistanceReadout>(&Distance, 100, 0);
    std::atomic<int> posts{0};
    readout->m_post = [&](const CounterModel&) { ++posts; };
    CJitterStats jitter;
    std::atomic<int> evaluations{0};
    jitter.m_onResult = [&](const JitterTexts&) { ++evaluations; };
    readout->Start();
    {
        std::lock_guard<std::mutex> lk(w.cs);
        w.readout = readout.get();
        w.jitter = &jitter;
    }
    Set("Scan Mode", 1);
    Engine().SetFeeds(&w);
    OpenAndRun();
    // The window's side meanwhile: parameters, corrections, the counter.
    ReadoutParams p;
    for (int k = 0; !WaitUntil([&] { return readout->TracesMeasured() >= 20 && evaluations >= 1; }, 20); ++k) {
        if (readout->TracesTaken() >= 300)
            g_reflect = true;
        p.applyCalibration = k % 2 == 0;
        readout->SetParams(p);
        readout->ResetAverage();
        readout->ChangeCounter([k](CounterModel& c) { c.SetDimColor(uint32_t(k)); });
        (void)jitter.T1();
        ASSERT_LT(k, 6000) << "the feeds stand still";
    }
    EXPECT_GT(posts.load(), 0);
    // The readout goes while traces still come: first out of the feed, then its worker.
    {
        std::lock_guard<std::mutex> lk(w.cs);
        w.readout = nullptr;
    }
    readout->Stop();
    readout.reset();
    const long long before = Engine().TraceNumber();
    ASSERT_TRUE(WaitUntil([&] { return Engine().TraceNumber() > before + 20; }));
    jitter.Evaluate();
    {
        std::lock_guard<std::mutex> lk(w.cs);
        w.jitter = nullptr;
    }
    // The engine ends before the windows it feeds.
    engine.reset();
}
