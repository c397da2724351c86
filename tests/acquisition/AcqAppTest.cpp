// The acquisition's remaining commands in the running program: the fast
// display's test window through its command, and the scan-parameters
// dialog's hidden settings carried through OK and Cancel into a recording.
// Runs under Xvfb (OpenGL).
#include "CDX9TestDlg.h"
#include "Delvora32Doc.h"
#include "CScanParDlg.h"
#include "DX9Pattern.h"
#include "F4Profile.h"
#include "FileAsk.h"
#include "Paths.h"
#include "ScanWindowFixture.h"
#include "StringTable.h"

#include <QCheckBox>
#include <QComboBox>
#include <QListWidget>
#include <QPointer>
#include <QSpinBox>

#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>

using namespace dlv;
using namespace dlv::test;
namespace fs = std::filesystem;

namespace {

constexpr unsigned kDX9Test = 33040;

CDX9TestDlg *OpenTestWindow() {
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *d = qobject_cast<CDX9TestDlg *>(w); d && d->isVisible())
            return d;
    return nullptr;
}

// Answers the hidden checks' file questions: the noise file, the script.
struct HiddenFiles : IFileAsker {
    std::string Ask(const FileAsk &ask) override {
        if (ask.save && !ask.extraButton.empty())
            return ProfileNames().Ask(ask);
        ++asked;
        if (ask.defExt == "script")
            return script;
        return ask.title == LoadString(51700) ? noise : std::string();
    }
    std::string noise, script;
    int asked = 0;
};

QCheckBox *Hidden(CScanParDlg *d, int id) { return d->findChild<QCheckBox *>(QString::number(id)); }

class AcqApp : public ScanWindow {};

} // namespace

// The command opens the test window without a parent: its render thread
// draws the sine pattern with the newest column at the right edge, and
// closing it ends that thread.
TEST_F(AcqApp, DX9TestCommandShowsTheSinePatternAndClosesItsThread) {
    Run(kDX9Test);
    QPointer<CDX9TestDlg> d = OpenTestWindow();
    ASSERT_FALSE(d.isNull()) << "no test window";
    EXPECT_EQ(d->parentWidget(), nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(d, kHangMs));
    ASSERT_TRUE(Pump([&] { return d->FramesDrawn() >= 3 && d->NewestColumn() >= 100; })) << "no frames";
    EXPECT_EQ(d->List()->count(), 0);
    int newest = -1;
    const QImage frame = d->GrabFrame(&newest, kHangMs);
    EXPECT_TRUE(ShowsNewestAtTheRight(frame, newest));
    if (const char *dir = std::getenv("DLV_SHOT_DIR"))
        frame.save(QString::fromLocal8Bit(dir) + "/dx9test-frame.png");
    Shot("dx9test-window");
    const long tid = d->RenderThreadId();
    ASSERT_GT(tid, 0);
    d->close();
    ASSERT_TRUE(Pump([&] { return d.isNull() && !fs::exists("/proc/self/task/" + std::to_string(tid)); }));
}

// Closing the acquisition window closes the test window too.
TEST_F(AcqApp, ClosingTheAcquisitionWindowClosesTheTestWindow) {
    CScanDlg *w = OpenAndSwitchOn();
    ASSERT_NE(w, nullptr);
    Run(kDX9Test);
    QPointer<CDX9TestDlg> d = OpenTestWindow();
    ASSERT_FALSE(d.isNull());
    QApplication::setActiveWindow(w);
    Key(w, Qt::Key_X);
    Key(w, Qt::Key_X);
    EXPECT_TRUE(Pump([&] { return d.isNull(); })) << "the test window stayed";
}

// Settings with the hidden members on (the reference and noise files, going
// back, the magnetometer, the display speed, a script): OK keeps every one
// of them on and the recording applies the subtraction, the noise gain and
// the script; Cancel after unticking them all changes nothing.
TEST_F(AcqApp, HiddenSettingsSurviveTheDialogAndReachTheRecording) {
    // The reference's direct wave at 20; the radar's at 23 with a reflection at 100.
    auto wave = [](int i, int at) {
        const int k = i - at;
        return k >= 0 && k < 8 ? int16_t(4000 * (k < 4 ? k + 1 : 8 - k)) : int16_t(0);
    };
    {
        CF4Profile base(false), noise(false);
        ASSERT_TRUE(base.AllocTraces(4, 256, true));
        ASSERT_TRUE(noise.AllocTraces(4, 256, true));
        std::vector<float> b(size_t(base.m_nStride), 0.f), n(size_t(noise.m_nStride), 0.f);
        for (int i = 0; i < 256; ++i) {
            b[size_t(i)] = wave(i, 20);
            n[size_t(i)] = float(3000 * std::exp(-i / 60.0) * std::sin(i / 3.0));
        }
        for (int t = 0; t < 4; ++t) {
            base.WriteTrace(b.data(), t);
            noise.WriteTrace(n.data(), t);
        }
        ASSERT_TRUE(base.SaveFile(TestPath("base.gpr2")));
        ASSERT_TRUE(noise.SaveFile(TestPath("noise.gpr2")));
    }
    std::vector<double> curve(16384, 0.0);
    {
        CF4Profile noise(false);
        ASSERT_TRUE(noise.LoadFile(TestPath("noise.gpr2")));
        noise.CalcAutoGainCurve(curve.data());
    }
    ASSERT_GT(std::abs(curve[40] - 1.0), 0.5) << "a gain of 1 would not show";
    // The script runs the user applet, which takes the mean off each trace.
    fs::create_directories(ProgramDir());
    fs::copy_file(DLV_USER_APPLET, JoinPath(ProgramDir(), "libDelvora32app.so"), fs::copy_options::overwrite_existing);
    const std::string script = TestPath("mean.script");
    {
        std::string bytes(8, '\0');
        const int32_t step[2] = {269, 0};
        std::memcpy(bytes.data(), step, 8);
        WriteBytes(script, bytes);
    }
    HiddenFiles files;
    files.noise = TestPath("noise.gpr2");
    files.script = script;
    SetFileAsker(&files);
    WriteProfileString("VedIzevo Init", "BaseFile", TestPath("base.gpr2"));
    ScanSet("SubTraces", 1);
    ScanSet("GoBack", 1);
    ScanSet("Magnitometer", 1);
    ScanSet("TraceNumberInWindow", 3);
    model.samples = [&](int, int, int i) { return int16_t(wave(i, 23) + (i == 100 ? 900 : 0)); };
    // The sweep of the table's unit, as the noise file's curve was made for: the block names none.
    model.Locked([&] { model.unitId.sweep = 0; });
    emu.Requests(); // published to the emulator's thread
    CScanDlg *w = OpenAndSwitchOn();
    ASSERT_NE(w, nullptr);

    // The noise gain and the script have no setting of their own: their
    // hidden checks take their files once.
    OnNextDialog<CScanParDlg>([](CScanParDlg *d) {
        Hidden(d, 1260)->click();
        Hidden(d, 1287)->click();
    });
    QTest::mouseClick(w->m_pParams, Qt::LeftButton);
    ASSERT_EQ(files.asked, 2);
    ASSERT_TRUE(w->Engine().ScriptChosen()) << "the script ticked in the dialog is not applied";

    // Opened again and closed with OK: every hidden member is on and stays on.
    bool seen = false;
    OnNextDialog<CScanParDlg>([&](CScanParDlg *d) {
        seen = true;
        for (int id : {1247, 1260, 1264, 1266, 1287}) {
            ASSERT_NE(Hidden(d, id), nullptr) << id;
            EXPECT_FALSE(Hidden(d, id)->isVisible()) << id;
            EXPECT_TRUE(Hidden(d, id)->isChecked()) << id;
        }
        EXPECT_EQ(d->findChild<QComboBox *>(QStringLiteral("1325"))->currentText(), QStringLiteral("3"));
    });
    QTest::mouseClick(w->m_pParams, Qt::LeftButton);
    ASSERT_TRUE(seen);
    const auto kept = [&] {
        CAcqEngine &e = w->Engine();
        if (!e.ScriptChosen())
            return false;
        std::lock_guard<std::mutex> lk(e.m_csData);
        return e.m_bSubtractBase && e.m_bNoiseGain &&
               GetProfileInt("Scanner Init", "SubTraces", 0) == 1 && GetProfileInt("Scanner Init", "GoBack", 0) == 1 &&
               GetProfileInt("Scanner Init", "Magnitometer", 0) == 1 &&
               GetProfileInt("Scanner Init", "TraceNumberInWindow", 0) == 3;
    };
    EXPECT_TRUE(kept());

    // Cancel after unticking all of them: nothing changes, no file is asked for.
    OnNextDialog<CScanParDlg>(
        [](CScanParDlg *d) {
            for (int id : {1247, 1260, 1264, 1266, 1287})
                Hidden(d, id)->click();
            d->findChild<QComboBox *>(QStringLiteral("1325"))->setCurrentIndex(0);
        },
        false);
    QTest::mouseClick(w->m_pParams, Qt::LeftButton);
    EXPECT_EQ(files.asked, 2);
    EXPECT_TRUE(kept());
    EXPECT_EQ(GetProfileString("VedIzevo Init", "NoiseFile", ""), files.noise);

    // Recorded: the reflection left alone at sample 40 by the subtraction,
    // raised by the noise curve there, then the mean taken off by the script.
    SetFileAsker(&ProfileNames());
    // Paced: a stalled test must not find the profile filled and the
    // recording ended before its key stops it.
    PaceRadar(w);
    Key(w, Qt::Key_R);
    ASSERT_TRUE(PumpStored(w, 20));
    Key(w, Qt::Key_R);
    Key(w, Qt::Key_S);
    CF4Profile saved(false);
    ASSERT_TRUE(saved.LoadFile(w->Engine().m_strFileName));
    ASSERT_GE(saved.m_header.nTraces, 20);
    const int n = saved.m_header.nSamples;
    ASSERT_EQ(n, 256);
    std::vector<double> expected(size_t(n), 0.0);
    expected[40] = 900.0 * curve[40];
    const double mean = expected[40] / n;
    double most = 0;
    for (int i = 0; i < n; ++i)
        most = std::max(most, curve[size_t(i)]);
    std::vector<float> tr(size_t(saved.m_nStride));
    for (int t = 0; t < saved.m_header.nTraces; ++t) {
        ASSERT_TRUE(saved.ReadTrace(tr.data(), t, n));
        for (int i = 0; i < n; ++i)
            ASSERT_NEAR(tr[size_t(i)], expected[size_t(i)] - mean, 0.01 * most + 0.01)
                << "trace " << t << " sample " << i;
    }
}

// Sensor type 7 with nothing recorded: the window's close hands the ring to
// a new document, each trace with the tape point of its cables, newest last.
TEST_F(AcqApp, ClosingATapeSurveyHandsTheRingWithItsTapePoints) {
    ScanSet("TypeSensor", 7);
    ScanSet("WheelDim", 36);
    ScanSet("WheelNPulses", 64);
    ScanSet("BaseRul", 1000);
    // The antenna walks an ellipse; the cables run to (0, 0) and (1000, 0).
    const auto at = [](int t) { return std::array<double, 2>{500 + 300 * std::cos(t * 0.01), 500 + 200 * std::sin(t * 0.01)}; };
    const double k = M_PI * 36 / 64; // mm per count
    model.Locked([&] {
        model.counter = [=](int t) { return uint16_t(std::lround(std::hypot(at(t)[0], at(t)[1]) / k)); };
        model.status2 = [=](int t) { return uint16_t(std::lround(std::hypot(at(t)[0] - 1000, at(t)[1]) / k)); };
    });
    CScanDlg *w = OpenAndSwitchOn();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(Pump([&] { return w->Engine().TraceNumber() > 60; }));
    Key(w, Qt::Key_X);
    Key(w, Qt::Key_X);
    ASSERT_TRUE(Pump([&] { return !app.Documents().empty(); })) << "nothing handed over";
    auto *doc = dynamic_cast<CDelvora32Doc *>(app.Documents()[0]->Document());
    ASSERT_NE(doc, nullptr);
    CF4Profile &p = doc->m_profile;
    ASSERT_GE(p.m_header.nTraces, 50);
    std::vector<float> tr(size_t(p.m_nStride));
    int last = -1;
    for (int i = 0; i < p.m_header.nTraces; ++i) {
        ASSERT_TRUE(p.ReadTrace(tr.data(), i, p.m_header.nSamples));
        const int t = WhichTrace(tr.data(), p.m_header.nSamples);
        ASSERT_GT(t, last) << "trace " << i << " out of order";
        last = t;
        const F4TraceHeader &h = p.m_pTraceHeaders[size_t(i)];
        // The cables' lengths are whole counts: a few mm off at most.
        ASSERT_NEAR(h.nX, at(t)[0], 4) << i;
        ASSERT_NEAR(h.nY, at(t)[1], 4) << i;
    }
}

// Sensor type 4, a continuous recording begun by the operator with spin
// 1065 at 12: the file starts at 120 mm (centimetres without the fast
// Ethernet unit) and the spin then shows the next start.
TEST_F(AcqApp, SensorFourRecordingStartsWhereTheSpinSays) {
    ScanSet("TypeSensor", 4);
    ScanSet("ContStor", 1);
    CScanDlg *w = OpenAndSwitchOn();
    ASSERT_NE(w, nullptr);
    QTest::mouseClick(w->m_pDistanceSum, Qt::LeftButton);
    ASSERT_TRUE(w->m_pStart->isEnabled());
    w->m_pStart->setFocus();
    w->m_pStart->selectAll();
    QTest::keyClicks(w->m_pStart, "12");
    ASSERT_EQ(w->m_pStart->value(), 12);
    // Paced: a stalled test must not find the profile filled and the
    // recording gone on into a second file.
    PaceRadar(w);
    Key(w, Qt::Key_R);
    ASSERT_TRUE(PumpStored(w, 20));
    Key(w, Qt::Key_R);
    ASSERT_FALSE(w->Engine().Recording());
    CF4Profile p(false);
    ASSERT_TRUE(p.LoadFile(w->Engine().m_strFileName));
    EXPECT_EQ(p.m_header.llStartCoordinate, 120);
    // The next file starts no nearer than where this one's last trace was taken.
    const int64_t end = 120 + p.m_pTraceHeaders.back().nPosition;
    EXPECT_TRUE(Pump([&] { return int64_t(w->m_pStart->value()) * 10 >= end; })) << w->m_pStart->value();
}

int main(int argc, char **argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
