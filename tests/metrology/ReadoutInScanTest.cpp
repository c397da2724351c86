// The live distance readout in the running program: the acquisition window
// over the radar model, Ctrl+M, a reflector whose delay grows by a known
// step; the counter follows the measurement library's distance. Runs under
// Xvfb (the acquisition window's display needs OpenGL).
#include "BigStringDlg.h"
#include "Paths.h"
#include "ScanWindowFixture.h"
#include "StaticCounter.h"

#include <cmath>
#include <filesystem>

using namespace dlv;
using namespace dlv::test;

namespace {

// The model's thread reads these; it may outlive a test's body.
std::atomic<bool> g_reflect{false};
std::atomic<float> g_at{100.25f};

// A direct wave crossing down at 44.5; the reflection's downward crossing at g_at.
int16_t Sample(int i) {
    float v = 0;
    if (i >= 30 && i <= 40)
        v = 2000.0f * float(i - 30);
    else if (i > 40 && i <= 44)
        v = 20000.0f - 4750.0f * float(i - 40);
    else if (i >= 45 && i < 55)
        v = -1000.0f + 100.0f * float(i - 45);
    if (g_reflect) {
        const float at = g_at;
        const int k = int(at);
        if (i >= k - 8 && i <= k - 3)
            v = 1600.0f * float(i - (k - 8) + 1);
        else if (i == k - 2)
            v = 6000;
        else if (i == k - 1)
            v = 3000;
        else if (i == k)
            v = 751; // with -2253 next: the crossing at k + 0.25
        else if (i == k + 1)
            v = -2253;
        else if (i > k + 1 && i < k + 8)
            v = -200;
    }
    return int16_t(v);
}

class ReadoutInScan : public ScanWindow {
protected:
    void SetUp() override {
        g_reflect = false;
        g_at = 100.25f;
        ScanWindow::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        std::filesystem::create_directories(ProgramDir());
        std::filesystem::copy_file(GAUGEKIT_FILE, JoinPath(ProgramDir(), "libGaugekit.so"),
                                   std::filesystem::copy_options::overwrite_existing);
        model.Locked([this] { model.samples = [](int, int, int i) { return Sample(i); }; });
    }
};

} // namespace

TEST_F(ReadoutInScan, CtrlMShowsTheDistanceOfAGrowingDelay) {
    CScanDlg* w = OpenAndSwitchOn();
    ASSERT_NE(w, nullptr);
    QApplication::setActiveWindow(w);
    Key(w, Qt::Key_M); // a mark, not the readout
    EXPECT_EQ(w->MetrologyFeeds().Readout(), nullptr);
    QTest::keyClick(w->Display(), Qt::Key_M, Qt::ControlModifier);
    CBigStringDlg* r = w->MetrologyFeeds().Readout();
    ASSERT_NE(r, nullptr) << "Ctrl+M opened no readout";
    EXPECT_TRUE(w->MetrologyFeeds().MetrologyWanted());
    EXPECT_EQ(r->m_params.method, 1); // the model's antenna code 5
    float T = 0, B = 0;
    int n = 0;
    {
        std::lock_guard<std::mutex> lk(w->Engine().m_csData);
        T = float(w->Engine().m_Profile.m_header.nTimeRange);
        B = float(w->Engine().m_Profile.m_header.nAntennaBase);
        n = w->Engine().m_ScanPar[scanpar::kNSample];
    }
    ASSERT_GT(T, 0);
    ASSERT_TRUE(PumpWhileMoving([&] { return r->Readout()->TracesTaken() >= 300; },
                                [&] { return long(r->Readout()->TracesTaken()); }));
    EXPECT_FLOAT_EQ(r->Readout()->RefPosition(), 44.5f);
    g_reflect = true;
    for (float at : {100.25f, 106.25f}) {
        g_at = at;
        // The stand-in's formula; no calibration text: uncorrected.
        const double ns = double(at - 44.5f) * T / n;
        const double h = 0.299792458 * ns / 2, b = B / 2000.0;
        const float d = float(std::sqrt(h * h - b * b));
        const std::string text = QString::asprintf("%.1f", double(d * 100)).toStdString();
        EXPECT_TRUE(Pump([&] { return r->Counter()->Model().text == text; }))
            << "shows " << r->Counter()->Model().text << ", expected " << text;
        Shot(at < 101 ? "readout-1" : "readout-2");
    }
    // Ctrl+M again closes it, and the feed stops.
    QTest::keyClick(w->Display(), Qt::Key_M, Qt::ControlModifier);
    EXPECT_EQ(w->MetrologyFeeds().Readout(), nullptr);
    EXPECT_FALSE(w->LongRecordReady());
}

TEST_F(ReadoutInScan, AnAlteredLibraryOpensNoReadout) {
    // A library whose digest is not the kept one.
    std::filesystem::resize_file(JoinPath(ProgramDir(), "libGaugekit.so"),
                                 std::filesystem::file_size(JoinPath(ProgramDir(), "libGaugekit.so")) + 1);
    CScanDlg* w = OpenAndSwitchOn();
    ASSERT_NE(w, nullptr);
    Messages().Clear();
    w->Command(33203)->trigger();
    EXPECT_EQ(w->MetrologyFeeds().Readout(), nullptr);
    EXPECT_FALSE(w->MetrologyFeeds().MetrologyWanted());
    ASSERT_EQ(Messages().messages.size(), 1u);
    EXPECT_EQ(Messages().messages[0].text, "Invalid Metrology Library File");
    EXPECT_EQ(Messages().messages[0].icon, MsgIcon::Error);
}

TEST_F(ReadoutInScan, HornUnitsMeasureByMethod2) {
    model.antennaCode = 7;
    CScanDlg* w = OpenAndSwitchOn();
    ASSERT_NE(w, nullptr);
    w->Command(33203)->trigger();
    CBigStringDlg* r = w->MetrologyFeeds().Readout();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->m_params.method, 2);
    // The reference is the first trace alone.
    ASSERT_TRUE(PumpWhileMoving([&] { return r->Readout()->TracesTaken() >= 301; },
                                [&] { return long(r->Readout()->TracesTaken()); }));
    w->Command(33203)->trigger();
    EXPECT_EQ(w->MetrologyFeeds().Readout(), nullptr);
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
