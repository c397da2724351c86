// The radar emulator: its engine answering a radar device over a pair of
// pseudo-terminals, and its dialog opened from the profile window's menu,
// serving a recorded profile to another process.
#include "DialogDriver.h"
#include "CommandTarget.h"
#include "Delvora32App.h"
#include "Delvora32Doc.h"
#include "DemoProfile.h"
#include "F4Profile.h"
#include "GeoradarEmuDlg.h"
#include "HeldSpin.h"
#include "MainFrame.h"
#include "PortChooser.h"
#include "PtyBridge.h"
#include "RadarDev.h"
#include "Settings.h"
#include "TestEnv.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <functional>
#include <string>
#include <thread>

#include <pty.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Writes to the lines named are followed by a pause: the sender held up
// after each of its writes, as a loaded machine does to any thread.
std::atomic<bool> g_stalling{false};
std::string g_stalledLines[2];

bool StalledLine(int fd) {
    char link[32], path[256];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t k = ::readlink(link, path, sizeof path - 1);
    if (k <= 0)
        return false;
    path[k] = 0;
    return path == g_stalledLines[0] || path == g_stalledLines[1];
}

struct StalledWrites {
    StalledWrites(const std::string &a, const std::string &b) {
        g_stalledLines[0] = a;
        g_stalledLines[1] = b;
        g_stalling = true;
    }
    ~StalledWrites() { g_stalling = false; }
};

} // namespace

extern "C" ssize_t write(int fd, const void *buffer, size_t n) {
    const auto r = ssize_t(::syscall(SYS_write, fd, buffer, n));
    if (r > 0 && g_stalling.load() && StalledLine(fd))
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
    return r;
}

using namespace dlv;
using namespace dlv::test;

namespace {

class ListSource final : public IEmuTraceSource {
public:
    ListSource(int traces, int samples, double period) : m_traces(traces), m_samples(samples), m_period(period) {}
    int Traces() const override { return m_traces; }
    int Samples() const override { return m_samples; }
    void Trace(int t, int16_t *out, int n) override {
        for (int i = 0; i < n; ++i)
            out[i] = int16_t(t * 100 + i);
    }
    FileTime Time(int t) const override { return FileTime(130000000000000000LL + int64_t(t * m_period * 1e7)); }
    int Marks() const override { return 3; }
    uint32_t MarkValue(int i) const override { return 20 + uint32_t(i); }

private:
    int m_traces, m_samples;
    double m_period;
};

struct Line : ::testing::Test {
    void SetUp() override {
        if (!bridge.Ok())
            FAIL() << "no pseudo-terminal: this machine gives the test no serial line to play on";
        CRadarDev::SetRequestSpacing(0);
        WriteProfileInt(kCommSection, "SerialPortNumber", 1);
    }
    void TearDown() override {
        CRadarDev::SetRequestSpacing(CRadarDev::kMinRequestGap);
        CSerPort::SetAnswerSlack(0);
    }
    // The radar side opens one end, the program's side the other.
    void OpenProgramSide(CRadarDev &dev) {
        // The emulator's worker answers when the machine gets round to it.
        // Not before: the emulator's start asks the line once and nobody answers.
        CSerPort::SetAnswerSlack(10000);
        WriteProfileString(kCommSection, "COM1Device", bridge.Path(1));
        ASSERT_EQ(dev.Open(), 1);
        dev.LoadAllAntennas();
    }
    void OpenRadarSide(CGeoradarEmulator &emu) {
        WriteProfileString(kCommSection, "COM1Device", bridge.Path(0));
        emu.Start();
        emu.SetAnswering(true);
    }
    PtyBridge bridge;
};

} // namespace

// A request after the line was quiet for a while is answered whenever in
// the emulator's wait it comes: the quiet before it costs none of the
// bytes the search for its tag may take.
TEST_F(Line, RequestAfterAQuietLineIsAnswered) {
    ListSource source(3, 64, 0);
    CGeoradarEmulator emu(&source);
    OpenRadarSide(emu);
    CRadarDev dev;
    OpenProgramSide(dev);
    std::lock_guard<std::recursive_mutex> lk(dev.PortLock());
    int asked = 0;
    // The quiet spans, in steps of 30 ms, more than one of the emulator's
    // waits on an empty line (21 reads of 11 ms).
    for (int quietMs = 0; quietMs <= 270; quietMs += 30) {
        std::this_thread::sleep_for(std::chrono::milliseconds(quietMs));
        ASSERT_GT(dev.WriteRequest(1, 23, nullptr, 0), 0);
        ++asked;
        int len = 0, err = 0;
        EXPECT_EQ(dev.ReadAnswer(1, 240, nullptr, 0, &len, &err), 0);
        EXPECT_EQ(err, radarerr::kRefused) << "after " << quietMs << " ms of quiet";
        EXPECT_EQ(emu.Count(CGeoradarEmulator::kUnknown), asked) << "after " << quietMs << " ms of quiet";
        if (HasFailure())
            break;
    }
}

// Senders held up after each write, the program's and the emulator's alike,
// lose no frame: a pause inside one would read as its end on the far side.
TEST_F(Line, SendersHeldUpBetweenWritesLoseNoFrame) {
    ListSource source(3, 64, 0);
    CGeoradarEmulator emu(&source);
    OpenRadarSide(emu);
    CRadarDev dev;
    OpenProgramSide(dev);
    const StalledWrites stalled(bridge.Path(0), bridge.Path(1));
    int index = 0, err = 0;
    ASSERT_TRUE(dev.GetAntennaType(&index, &err));
    EXPECT_EQ(index, 19);
    ASSERT_TRUE(dev.GetAntennaType27(&index, &err));
    EXPECT_EQ(dev.m_strIdent, "Velmor1.7.2");
    EXPECT_EQ(emu.Count(CGeoradarEmulator::kK27), 1) << "answered the first time";
    // Pipelined traces under the same pauses come in the order the radar
    // took them, none doubled: an answer late for its read is no next trace.
    dev.m_nSamples = 64;
    dev.m_nRange = 1;
    ASSERT_GT(dev.SendFilter(&err), 0);
    for (int k = 0; k < 12; ++k) {
        ASSERT_TRUE(dev.ReceiveTracesK9(9, &err)) << k;
        EXPECT_EQ(dev.m_fTrace[5], float((k % 3) * 100 + 5)) << k;
        EXPECT_EQ(dev.m_nPosition, k + 1) << k;
        if (HasFailure())
            break;
    }
}

// A trace request asked again while the answer to the one sent ahead is
// still on its way takes that answer: the radar takes no trace more, and
// the late answer is not stored as the trace after the next one.
TEST_F(Line, TraceAskedAgainWhileItsAnswerIsDueKeepsItsPlace) {
    ListSource source(3, 64, 0);
    CGeoradarEmulator emu(&source);
    OpenRadarSide(emu);
    CRadarDev dev;
    OpenProgramSide(dev);
    dev.m_nSamples = 64;
    dev.m_nRange = 1;
    int err = 0;
    for (int k = 0; k < 8; ++k) {
        // Another exchange of the process was last: the request goes out again.
        ReceiveState().CurrentCommand = 0;
        ASSERT_TRUE(dev.ReceiveTracesK9(9, &err)) << k;
        EXPECT_EQ(dev.m_fTrace[5], float((k % 3) * 100 + 5)) << k;
        EXPECT_EQ(dev.m_nPosition, k + 1) << k;
        if (HasFailure())
            break;
    }
}

TEST_F(Line, EngineAnswersTheDevice) {
    WriteProfileInt(kCommSection, "ProgramUDPPort", 7001);
    WriteProfileInt(kCommSection, "RadarUDPPort", 7002);
    ListSource source(3, 64, 0);
    {
        CGeoradarEmulator emu(&source);
        OpenRadarSide(emu);
        // This copy listens where the radar would.
        EXPECT_EQ(GetProfileInt(kCommSection, "ProgramUDPPort", 0), 7002);
        EXPECT_EQ(GetProfileInt(kCommSection, "RadarUDPPort", 0), 7001);
        CRadarDev dev;
        OpenProgramSide(dev);
        int index = 0, err = 0;
        ASSERT_TRUE(dev.GetAntennaType(&index, &err));
        EXPECT_EQ(index, 19);
        ASSERT_TRUE(dev.GetAntennaType27(&index, &err));
        EXPECT_EQ(dev.m_strIdent, "Velmor1.7.2");
        EXPECT_EQ(dev.m_Antenna.MyRaz, dev.m_AntennaTable[19].MyRaz);
        dev.m_nSamples = 64;
        dev.m_nRange = 1;
        EXPECT_GT(dev.SendFilter(&err), 0);
        // Traces in order, and the first again after the last.
        for (int k = 0; k < 7; ++k) {
            ASSERT_TRUE(dev.ReceiveTracesK9(9, &err)) << k;
            EXPECT_EQ(dev.m_fTrace[5], float((k % 3) * 100 + 5)) << k;
            EXPECT_EQ(dev.m_nPosition, k + 1);
        }
        // The pipeline ends with a stop before the control unit is asked.
        dev.StopScan(nullptr);
        dev.m_bSuspended = false;
        ASSERT_TRUE(dev.ChangeChannel(2, &err));
        // Channel 2 identifies as the value of the second mark.
        ASSERT_TRUE(dev.GetAntennaType(&index, &err));
        EXPECT_EQ(dev.m_Antenna.Ant_Kod, 21);
        // Any other command is refused and counted.
        {
            std::lock_guard<std::recursive_mutex> lk(dev.PortLock());
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            dev.PurgeSerial(); // answers of retried requests
            ASSERT_GT(dev.WriteRequest(1, 23, nullptr, 0), 0);
            int len = 0;
            err = 0;
            EXPECT_EQ(dev.ReadAnswer(1, 240, nullptr, 0, &len, &err), 0);
            EXPECT_EQ(err, radarerr::kRefused);
        }
        EXPECT_EQ(emu.Count(CGeoradarEmulator::kUnknown), 1);
        EXPECT_GE(emu.Count(CGeoradarEmulator::kK26), 4);
        EXPECT_GE(emu.Count(CGeoradarEmulator::kK11), 1);
        EXPECT_GE(emu.Count(CGeoradarEmulator::kK9), 7);
        EXPECT_EQ(emu.Channel(), 2);
        emu.ResetCounters();
        EXPECT_EQ(emu.Requests(), 0);
        EXPECT_EQ(emu.TraceIndex(), 0);
    }
    // The settings get their ports back when the emulator goes.
    EXPECT_EQ(GetProfileInt(kCommSection, "ProgramUDPPort", 0), 7001);
    EXPECT_EQ(GetProfileInt(kCommSection, "RadarUDPPort", 0), 7002);
}

// A line that goes (the far end hangs up, the adapter is pulled) is
// reopened by the emulator once the device is there again, through the
// same name; while it cannot be, the emulator says why.
TEST(EmulatorLine, ALostPortIsReopenedOrSaysWhyNot) {
    const auto pty = [](int &master) {
        int slave = -1;
        if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
            return std::string();
        std::string path = ::ttyname(slave);
        termios t{};
        ::tcgetattr(slave, &t);
        ::cfmakeraw(&t);
        ::tcsetattr(slave, TCSANOW, &t);
        ::close(slave);
        return path;
    };
    int master = -1;
    const std::string first = pty(master);
    if (first.empty())
        FAIL() << "no pseudo-terminal: this machine gives the test no serial line to play on";
    namespace fs = std::filesystem;
    const std::string name = TestPath("ttyRadar");
    fs::create_symlink(first, name);
    WriteProfileInt(kCommSection, "SerialPortNumber", 1);
    WriteProfileString(kCommSection, "COM1Device", name);
    CGeoradarEmulator emu(nullptr);
    ASSERT_TRUE(emu.Start());
    emu.SetAnswering(true);
    ASSERT_NE(emu.Device(), nullptr);
    ASSERT_EQ(emu.Device()->DevicePath(), name);
    ASSERT_FALSE(emu.LineLost());
    const auto waitFor = [](const std::function<bool()> &done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return done();
    };
    // The far end goes, and the device's name leads nowhere.
    ::close(master);
    fs::remove(name);
    ASSERT_TRUE(waitFor([&] { return emu.LineLost(); })) << "the loss was never seen";
    EXPECT_NE(emu.LineText().find(name), std::string::npos) << emu.LineText();
    ASSERT_TRUE(waitFor([&] { return emu.ReopenFailed(); }));
    EXPECT_FALSE(emu.ReopenText().empty());
    // The system's reason in the interface's words (Cyrillic), not its English.
    EXPECT_TRUE(QString::fromStdString(emu.ReopenText()).contains(QRegularExpression("[А-Яа-я]"))) << emu.ReopenText();
    // The adapter is back under the same name.
    const std::string second = pty(master);
    ASSERT_FALSE(second.empty());
    fs::create_symlink(second, name);
    ASSERT_TRUE(waitFor([&] { return emu.Reopened() == 1 && !emu.LineLost(); })) << "never reopened";
    EXPECT_FALSE(emu.ReopenFailed());
    EXPECT_TRUE(emu.LineText().empty());
    emu.Stop();
    ::close(master);
}

TEST_F(Line, TracesAtTheirRecordedPace) {
    // Three traces 0.1 s apart: the fourth answer is the first trace again, 0.3 s on at the earliest.
    ListSource source(3, 32, 0.1);
    CGeoradarEmulator emu(&source);
    OpenRadarSide(emu);
    CRadarDev dev;
    OpenProgramSide(dev);
    dev.m_nSamples = 32;
    int err = 0;
    // Answering starts the clock of the pace (and opens the port again).
    WriteProfileString(kCommSection, "COM1Device", bridge.Path(0));
    emu.SetAnswering(false);
    emu.SetAnswering(true);
    const auto t0 = std::chrono::steady_clock::now();
    for (int k = 0; k < 4; ++k)
        ASSERT_TRUE(dev.ReceiveTracesK9(9, &err)) << k;
    EXPECT_EQ(dev.m_fTrace[1], 1.f);
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(150));
    EXPECT_NEAR(emu.TracePeriod(), 0.1, 1e-9);
}

TEST_F(Line, GlobalObjectReportsTwoChannels) {
    CGeoradarEmulator emu(nullptr);
    OpenRadarSide(emu);
    emu.SetGlobalObject(true);
    EXPECT_EQ(emu.AntennaCode(), 2);
    CRadarDev dev;
    OpenProgramSide(dev);
    int index = 0, err = 0;
    ASSERT_TRUE(dev.GetAntennaType27(&index, &err));
    EXPECT_EQ(index, 2);
    EXPECT_EQ(dev.m_nModuleCount, 2);
    EXPECT_EQ(dev.m_Modules[1][4], 3) << "the mask of byte 49";
    ASSERT_TRUE(dev.ChangeChannel(3, &err));
    ASSERT_TRUE(dev.GetAntennaType(&index, &err));
    EXPECT_EQ(index, 7);
    // Without a profile: zeros, no pacing.
    dev.m_nSamples = 512;
    ASSERT_TRUE(dev.ReceiveTracesK9(9, &err));
    EXPECT_EQ(dev.m_fTrace[100], 0.f);
}

#ifdef DLV_RECEIVE_PROBE

namespace {

CDelvora32App::Options TestOptions() {
    CDelvora32App::Options o;
    o.singleInstance = false;
    o.installMessageSink = false;
    return o;
}

} // namespace

// The dialog, opened from the profile window's menu on a recorded profile,
// serves it to another program on the far end of the line.
TEST_F(Line, DialogServesTheOpenProfileToAnotherProgram) {
    constexpr int kTraces = 30, kSamples = 256;
    CF4Profile p(false);
    ASSERT_TRUE(MakeDemoProfile(p, kTraces, kSamples));
    for (auto &h : p.m_pTraceHeaders)
        h.ftTime = p.m_pTraceHeaders[0].ftTime; // no pacing: the test need not wait
    const std::string path = TestPath("rec.gpr2");
    ASSERT_TRUE(p.SaveFile(path));
    WriteProfileInt(kCommSection, "ProgramUDPPort", 6767);
    WriteProfileString(kCommSection, "COM1Device", bridge.Path(0));

    CDelvora32App app;
    ASSERT_TRUE(app.InitInstance({QString::fromStdString(path)}, TestOptions()));
    ASSERT_EQ(app.Documents().size(), 1u);
    CDelvora32Doc *doc = app.Documents()[0]->doc.get();
    QAction *emulator = app.MainFrame()->Command(33180);
    ASSERT_NE(emulator, nullptr);
    EXPECT_EQ(emulator->text().remove('&'), "Эмулятор");
    app.MainFrame()->UpdateCommands();
    EXPECT_TRUE(emulator->isEnabled());

    const std::string out = TestPath("received.txt");
    QProcess probe;
    int probeExit = -1;
    QImage shot;
    bool sawDialog = false;
    dlv::test::OnNextModalOf<CGeoradarEmuDlg>([&](CGeoradarEmuDlg *dlg) {
        sawDialog = true;
        EXPECT_EQ(dlg->windowTitle(), "Эмуляция георадара");
        EXPECT_EQ(GetProfileInt(kCommSection, "RadarUDPPort", 0), 6767);
        dlg->findChild<QCheckBox *>("1464")->click();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CONFIG_HOME", QString::fromStdString(TestPath("probe")));
        probe.setProcessEnvironment(env);
        probe.start(DLV_RECEIVE_PROBE, {QString::fromStdString(bridge.Path(1)), QString::number(kSamples),
                                        QString::number(kTraces), QString::fromStdString(out)});
        probeExit = probe.waitForFinished(60000) ? probe.exitCode() : -2;
        // Every trace once; the request after the last one brought the first again.
        // The counters are shown on a timer.
        QLabel *index = dlg->findChild<QLabel *>("1465"), *sent = dlg->findChild<QLabel *>("1473");
        QTest::qWaitFor([&] { return index->text() == "1" && sent->text().toInt() >= kTraces; }, 60000);
        EXPECT_EQ(index->text(), "1");
        EXPECT_GE(sent->text().toInt(), kTraces);
        shot = dlg->grab().toImage();
        dlg->accept();
    });
    emulator->trigger();
    ASSERT_TRUE(sawDialog);
    ASSERT_EQ(probeExit, 0) << probe.readAllStandardError().toStdString();
    if (const char *dir = std::getenv("DLV_SHOT_DIR"))
        shot.save(QString(dir) + "/emulator.png");
    EXPECT_EQ(GetProfileInt(kCommSection, "RadarUDPPort", 0), 6768) << "ports back after the dialog";

    std::ifstream in(out);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "antenna 19");
    for (int t = 0; t < kTraces; ++t) {
        ASSERT_TRUE(std::getline(in, line)) << t;
        std::istringstream s(line);
        int position = 0;
        s >> position;
        EXPECT_EQ(position, t + 1);
        for (int i = 0; i < kSamples; ++i) {
            int v = 0;
            s >> v;
            ASSERT_EQ(v, EmuSample(doc->m_profile.GetSample(t, i))) << t << " " << i;
        }
    }
}

// While the dialog serves, the machine is kept awake; closing it lets it sleep again.
TEST_F(Line, DialogKeepsTheMachineAwakeWhileItServes) {
    struct Recorder final : IKeepAwake {
        std::vector<std::string> *calls;
        explicit Recorder(std::vector<std::string> *c) : calls(c) {}
        bool Hold(const QString &reason) override {
            calls->push_back("hold " + reason.toStdString());
            return true;
        }
        void Release() override { calls->push_back("release"); }
    };
    std::vector<std::string> calls;
    SetKeepAwakeFactory([&] { return std::make_unique<Recorder>(&calls); });

    CF4Profile p(false);
    ASSERT_TRUE(MakeDemoProfile(p, 5, 64));
    const std::string path = TestPath("awake.gpr2");
    ASSERT_TRUE(p.SaveFile(path));
    WriteProfileString(kCommSection, "COM1Device", bridge.Path(0));
    CDelvora32App app;
    ASSERT_TRUE(app.InitInstance({QString::fromStdString(path)}, TestOptions()));
    app.MainFrame()->UpdateCommands();
    std::vector<std::string> whileOpen;
    dlv::test::OnNextModalOf<CGeoradarEmuDlg>([&](CGeoradarEmuDlg *dlg) {
        whileOpen = calls;
        dlg->reject();
    });
    app.MainFrame()->Command(33180)->trigger();
    SetKeepAwakeFactory({});
    EXPECT_EQ(whileOpen, (std::vector<std::string>{"hold Эмуляция георадара"}));
    EXPECT_EQ(calls, (std::vector<std::string>{"hold Эмуляция георадара", "release"}));
}

// The two port spins of the dialog, held down: 1 a step, 10 once held 3 s.
TEST_F(Line, TheDialogsHeldPortSpinsStepTenAfterThreeSeconds) {
    CF4Profile p(false);
    ASSERT_TRUE(MakeDemoProfile(p, 5, 64));
    const std::string path = TestPath("ports.gpr2");
    ASSERT_TRUE(p.SaveFile(path));
    WriteProfileString(kCommSection, "COM1Device", bridge.Path(0));
    CDelvora32App app;
    ASSERT_TRUE(app.InitInstance({QString::fromStdString(path)}, TestOptions()));
    app.MainFrame()->UpdateCommands();
    bool sawDialog = false;
    dlv::test::OnNextModalOf<CGeoradarEmuDlg>([&](CGeoradarEmuDlg *dlg) {
        sawDialog = true;
        for (const char *id : {"1252", "1251"}) {
            auto *spin = dlg->findChild<dlv::CAccelSpinBox *>(id);
            EXPECT_NE(spin, nullptr) << id << " does not step by the time held";
            if (!spin)
                continue;
            const dlv::test::Held h = dlv::test::HeldSteps(spin, {1000, 2999, 3000, 4000}, {1, 1, 1, 10, 10});
            EXPECT_EQ(h.taken, h.expected) << id;
            EXPECT_EQ(h.expected, (std::vector<int>{1, 1, 1, 10, 10})) << id;
        }
        dlg->reject();
    });
    app.MainFrame()->Command(33180)->trigger();
    EXPECT_TRUE(sawDialog);
}

// Without any bus to ask, the real keeper holds nothing and lets go harmlessly.
TEST(KeepAwake, WithoutABusHoldsNothing) {
    // The test program's own folders give it neither the user's session bus
    // nor the machine's system bus.
    auto keeper = MakeKeepAwake();
    EXPECT_FALSE(keeper->Hold("test"));
    keeper->Release();
    keeper->Release();
}

#endif

int main(int argc, char **argv) {
    // Test discovery runs the binary without the test's environment.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
