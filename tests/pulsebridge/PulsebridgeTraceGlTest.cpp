// The OpenGL trace window fed by the link in its test mode from the fake
// radar: the grabbed frame shows the newest trace the radar sent at the
// right edge of its band. Runs on a real X server (Xvfb); skips without GL.
#include "CPlbTraceWindow.h"
#include "LoopbackLink.h"
#include "PlbLink.h"
#include "Pulsebridge.h"
#include "TestEnv.h"

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QOpenGLContext>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

using namespace std::chrono_literals;

namespace {

std::atomic<int64_t> g_received{0};
std::atomic<uint32_t> g_lastNumber{0};
std::atomic<int> g_lastChannel{0};

void OnTrace(RadarTraceRecord* r) {
    g_lastNumber = r->traceNumber;
    g_lastChannel = r->channelPosition;
    g_received.fetch_add(1);
}

int16_t SampleOf(const plbtest::Bytes& payload, int i) {
    int16_t v;
    std::memcpy(&v, payload.data() + 4 + 2 * i, 2);
    return v;
}

} // namespace

TEST(PulsebridgeTraceWindowGl, TheGrabbedFrameShowsTheNewestTraceSent) {
    static int argc = 1;
    static char name[] = "pulsebridge_gl_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    (void)app;
    {
        QOpenGLContext probe;
        if (!probe.create())
            GTEST_SKIP() << "no OpenGL context on platform " << QGuiApplication::platformName().toStdString();
    }
    plb::ResetChannelRecords();
    plbtest::FakeRadar radar;
    plbtest::RouteLinkTo(radar);
    radar.taken = [] { return g_received.load(); };
    radar.streamBudget = 1;

    OpenTraceWindow(nullptr);
    CPlbTraceWindow* w = CPlbTraceWindow::Instance();
    ASSERT_NE(w, nullptr);
    // One band of exactly 516 rows: a sample a pixel row.
    w->resize(600, 516);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w, 60000));
    auto waitFor = [](int64_t n) {
        const auto end = std::chrono::steady_clock::now() + 60s; // only a hang
        while (g_received.load() < n && std::chrono::steady_clock::now() < end)
            QTest::qWait(10);
        return g_received.load() == n;
    };
    // A first trace tells the radar's channel; its band alone is shown.
    ASSERT_EQ(DlvInitTest(OnTrace), 0);
    ASSERT_TRUE(waitFor(1));
    const int channel = g_lastChannel.load();
    ASSERT_GE(channel, 1);
    ASSERT_LE(channel, 6);
    QTest::keyClick(w, char('0' + channel));
    QTest::qWaitFor([&] { return w->SelectedChannel() == channel; }, 60000);
    ASSERT_EQ(w->SelectedChannel(), channel);

    constexpr int kTraces = 40;
    radar.streamBudget = kTraces;
    StartDataReceivingTimeContinues();
    ASSERT_TRUE(waitFor(1 + kTraces));
    // The link stopped, every trace has reached the window; it draws them on
    // its timer's next step: two steps, however long the machine takes.
    DlvUnInit();
    plb::SetSendHook(nullptr);
    QTimer *timer = nullptr;
    for (QTimer *t : w->findChildren<QTimer *>())
        if (t->isActive() && t->interval() == 40)
            timer = t;
    ASSERT_NE(timer, nullptr) << "no drawing timer";
    int steps = 0;
    QObject::connect(timer, &QTimer::timeout, w, [&steps] { ++steps; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return steps >= 2; }, 60000));
    const QImage frame = w->grabFramebuffer();
    ASSERT_EQ(frame.height(), 516 * int(w->devicePixelRatio()));

    const plbtest::Bytes newest = plbtest::TracePayload(g_lastNumber.load(), 0);
    const plbtest::Bytes older = plbtest::TracePayload(g_lastNumber.load() - 20, 0);
    // Every column is drawn with the newest trace's peak.
    int peak = 0;
    for (int i = 0; i < 512; ++i)
        peak = std::max(peak, std::abs(int(SampleOf(newest, i))));
    auto grey = [peak](int v) { return int(std::clamp(v / (0.3 * peak + 1) + 0.5, 0.0, 1.0) * 255); };
    // Three samples off the saturated ends in both traces, across the band.
    std::vector<int> points;
    for (int i = 0; i < 510 && points.size() < 3; ++i) {
        const int a = SampleOf(newest, i), b = SampleOf(older, i);
        if (std::abs(a) < 60 && std::abs(b) < 60 && a != b && (points.empty() || i > points.back() + 100))
            points.push_back(i);
    }
    ASSERT_EQ(points.size(), 3u);
    const int x = frame.width() - 1;
    for (int i : points) {
        EXPECT_NEAR(qRed(frame.pixel(x, i)), grey(SampleOf(newest, i)), 2) << "newest, sample " << i;
        EXPECT_NEAR(qRed(frame.pixel(x - 20, i)), grey(SampleOf(older, i)), 2) << "20 traces before, sample " << i;
    }
    delete w;
}
