// A survey over the Ethernet link library as an operator does it: the link
// set up in the port chooser and its Ethernet dialog, the window's "Связь"
// and "Проф." buttons, the file opened in the profile window. The network
// radar is a fake one on 127.0.0.1 at the radar's own port, reached through
// the real library and real sockets. Runs under Xvfb: the fast display needs
// OpenGL.
#include "CEthernetProp.h"
#include "CScanDlg.h"
#include "CSetPortDlg.h"
#include "Delvora32App.h"
#include "Delvora32Doc.h"
#include "DialogDriver.h"
#include "FakeClock.h"
#include "FakeRadar.h"
#include "MainFrame.h"
#include "Paths.h"
#include "PortChooser.h"
#include "ScanAppDriver.h"
#include "ScanCommand.h"
#include "Settings.h"
#include "TestEnv.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

using namespace dlv;
using namespace dlv::test;
namespace fs = std::filesystem;

namespace {

std::string ReadText(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

class EthernetSurvey : public ::testing::Test {
protected:
    void SetUp() override {
        ScanSet("NSum", 1);
        ScanSet("DevSum", 1);
        ScanSet("PlayDing", 0);
        ScanSet("Scan Mode", 1);
        ScanSet("ContStor", 1);
        ScanSet("NRel", 20000);
        ScanSet("TypeSensor", 13); // positions are the radar's counter
        fs::create_directories(ProgramDir());
        fs::copy_file(PULSEBRIDGE_LIBRARY, JoinPath(ProgramDir(), "libPulsebridge.so"),
                      fs::copy_options::overwrite_existing);
        ASSERT_TRUE(StartProgram(app));
    }
    void TearDown() override {
        CloseScanWindows(app);
    }
    CScanDlg *Window() { return ScanWindowOf(app); }
    std::string Status(CScanDlg *w) { return StatusOf(w); }

    // The scanning command through its menu action, the chooser answered by
    // "Ethernet-DLL" and the Ethernet dialog set to the loopback: the
    // machine's "lo" adapter, the radar at 127.0.0.1, our port `pcPort`.
    CScanDlg *OpenOnLoopback(uint16_t pcPort) {
        // Driven by hand, not accepted by the driver: only a loopback set-up may be accepted.
        OnNextModalOf<CSetPortDlg>([this, pcPort](CSetPortDlg *d) {
            d->Radio(0)->click();
            EXPECT_TRUE(d->EthernetButton()->isEnabled());
            OnNextDialog<CEthernetProp>([this, pcPort](CEthernetProp *e) {
                auto *adapters = e->findChild<QComboBox *>("1288");
                const int lo = adapters->findText("lo");
                ASSERT_GE(lo, 0) << "no loopback adapter";
                adapters->setCurrentIndex(lo);
                Q_EMIT adapters->activated(lo);
                auto *radar = e->findChild<QLineEdit *>("1249");
                radar->setText("127.0.0.1");
                e->findChild<QSpinBox *>("1252")->setValue(plbtest::SwappedPort(pcPort));
                m_setUp = true;
            });
            QTest::mouseClick(d->EthernetButton(), Qt::LeftButton);
            // Nothing but the loopback may be asked: anything else cancels.
            const std::string ini = ReadText(UserIniPath("DlvOptions.ini"));
            m_onLoopback = m_setUp && ini.find("Ip pc = 127.0.0.1\r\n") != std::string::npos &&
                           ini.find("Ip radar = 127.0.0.1\r\n") != std::string::npos;
            if (m_onLoopback)
                d->accept();
            else
                d->reject();
        });
        app.MainFrame()->UpdateCommands();
        QAction *a = app.MainFrame()->Command(kScanCommand);
        if (!a)
            return nullptr;
        a->trigger();
        return Window();
    }

    CDelvora32App app;
    bool m_setUp = false, m_onLoopback = false;
};

// Each stored trace is the radar's trace of the number its position gives
// (sample i of trace t is (37 i + t) mod 1000 - 500, the position the
// trace's counter), and the positions only grow: a trace may be passed over
// while the worker is busy, never stored out of order or shifted.
void ExpectRadarTracesInOrder(CF4Profile &p) {
    const int n = p.m_header.nSamples;
    std::vector<float> tr(size_t(p.m_nStride));
    for (int k = 0; k < p.m_header.nTraces; ++k) {
        ASSERT_TRUE(p.ReadTrace(tr.data(), k));
        const int64_t t = p.m_pTraceHeaders[size_t(k)].nPosition - p.m_pTraceHeaders[0].nPosition;
        if (k > 0)
            ASSERT_GT(p.m_pTraceHeaders[size_t(k)].nPosition, p.m_pTraceHeaders[size_t(k - 1)].nPosition)
                << "trace " << k;
        const int t0 = int(tr[0]) + 500 - int(t % 1000);
        for (int i = 0; i < n; ++i)
            ASSERT_EQ(int(tr[size_t(i)]), int((37 * i + t + t0) % 1000) - 500)
                << "trace " << k << ", sample " << i;
    }
}

} // namespace

// "Ethernet-DLL" set up through the chooser: the link library finds the
// radar, its traces are drawn, 300 of them are recorded in order, and the
// file opens in the profile window.
TEST_F(EthernetSurvey, RecordsThroughTheLinkLibraryAndTheFileOpens) {
    plbtest::FakeRadar radar(plbtest::kRadarWirePort);
    radar.streamBudget = 1000000;
    radar.periodUs = 2000; // 500 traces a second, as a field radar gives
    CScanDlg *w = OpenOnLoopback(plbtest::FreeLoopbackPort());
    ASSERT_TRUE(m_onLoopback) << "the Ethernet dialog did not point the link at the loopback";
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(w->Radar().Kind(), kLinkLibrary) << Status(w);

    QTest::mouseClick(w->m_pLink, Qt::LeftButton);
    ASSERT_TRUE(Pump([&] { return w->Engine().TraceNumber() > 5; }))
        << "no traces; status: " << Status(w) << "; the radar was asked " << radar.Count(26) << " x 26, "
        << radar.Count(15) << " x 15";
    QTest::mouseClick(w->m_pRecord, Qt::LeftButton);
    ASSERT_TRUE(w->Engine().Recording());
    ASSERT_TRUE(PumpWhileMoving([&] { return w->Engine().StoredTrace() >= 300; },
                                [&] { return w->Engine().StoredTrace(); }))
        << w->Engine().StoredTrace();
    const std::string path = w->Engine().m_strFileName;
    QTest::mouseClick(w->m_pRecord, Qt::LeftButton);
    ASSERT_FALSE(w->Engine().Recording());
    EXPECT_TRUE(Pump([&] { return Status(w).find(path) != std::string::npos; })) << Status(w);

    CF4Profile p(false);
    ASSERT_TRUE(p.LoadFile(path)) << path;
    ASSERT_GE(p.m_header.nTraces, 300);
    ExpectRadarTracesInOrder(p);
    EXPECT_TRUE(Messages().messages.empty()) << Messages().messages.front().text;

    CDelvora32Doc *opened = app.OpenDocumentFile(path);
    ASSERT_NE(opened, nullptr) << "the profile window did not open the file";
    EXPECT_EQ(opened->m_nTraceCount, p.m_header.nTraces);
}

// Switching the radar off stops the link's stream; switching it on again
// starts it, and traces flow as before.
TEST_F(EthernetSurvey, RadarSwitchedOffAndOnAgainStreamsAgain) {
    plbtest::FakeRadar radar(plbtest::kRadarWirePort);
    radar.streamBudget = 1000000;
    radar.periodUs = 2000;
    CScanDlg *w = OpenOnLoopback(plbtest::FreeLoopbackPort());
    ASSERT_TRUE(m_onLoopback);
    ASSERT_NE(w, nullptr);
    QTest::mouseClick(w->m_pLink, Qt::LeftButton);
    ASSERT_TRUE(Pump([&] { return w->Engine().TraceNumber() > 5; })) << Status(w);

    // From here the link's own watchdog could not bring the stream back: its
    // connection checks go unanswered.
    radar.ignored = 26;
    const int stops = radar.Count(4);
    QTest::mouseClick(w->m_pLink, Qt::LeftButton);
    ASSERT_FALSE(w->m_pLink->isChecked());
    ASSERT_TRUE(Pump([&] { return radar.Count(4) > stops && !radar.StreamBusy(); }))
        << "the stream was not stopped";
    const int starts = radar.Count(15);
    const int before = w->Engine().TraceNumber();
    QTest::mouseClick(w->m_pLink, Qt::LeftButton);
    ASSERT_TRUE(Pump([&] { return w->Engine().TraceNumber() > before + 100; }))
        << "no traces after the radar was switched on again; status: " << Status(w);
    EXPECT_GT(radar.Count(15), starts);
    EXPECT_TRUE(Messages().messages.empty()) << Messages().messages.front().text;
}

// A network radar that vanishes in the middle of a recording is said as a
// serial one is: past the warm-up, ten seconds without a trace lose the line
// ("Нет связи …" in the title, the recording finished, no speed, the counter
// standing). Back again and counting from elsewhere, as after a power loss,
// it is a new base: the distance goes on from where it stood.
TEST_F(EthernetSurvey, ARadarThatVanishesIsSaidAndComesBackAsANewBase) {
    ScanSet("TypeSensor", 0); // the wheel: 215 mm x pi over 32 counts a trace
    WriteProfileString("Scanner Init", "SaveFolder", TestPath("rec"));
    WriteProfileInt(kCommSection, "SerialPortNumber", kLinkLibrary);
    std::ofstream(JoinPath(ProgramDir(), "DlvOptions.ini"), std::ios::binary)
        << "Ip pc = 127.0.0.1\r\nIp radar = 127.0.0.1\r\nport pc = "
        << plbtest::SwappedPort(plbtest::FreeLoopbackPort()) << "\r\n";
    plbtest::FakeRadar radar(plbtest::kRadarWirePort);
    radar.streamBudget = 1 << 30;
    radar.periodUs = 2000;
    FakeClock clock;
    CScanDlg w(nullptr, &clock);
    ASSERT_TRUE(w.Open());
    w.show();
    ASSERT_EQ(w.Radar().Kind(), kLinkLibrary) << Status(&w);
    QTest::mouseClick(w.m_pLink, Qt::LeftButton);
    ASSERT_TRUE(Pump([&] { return w.Engine().TraceNumber() > 5; })) << Status(&w);
    QTest::mouseClick(w.m_pRecord, Qt::LeftButton);
    ASSERT_TRUE(w.Engine().Recording());
    ASSERT_TRUE(Pump([&] { return w.Engine().StoredTrace() >= 100; }));
    const std::string first = w.Engine().m_strFileName;

    // Past the warm-up the radar vanishes; ten seconds go by without a trace.
    radar.silent = true;
    clock.Advance(CAcqEngine::kGraceMs + CAcqEngine::kSilentMs);
    // The deadline only catches a hang: the link's own waits are seconds long.
    ASSERT_TRUE(Pump([&] { return w.Engine().LineLost(); }, 120000))
        << "a vanished network radar was never said; title: " << w.windowTitle().toStdString();
    // Said as on a serial line, the radar's address named.
    ASSERT_TRUE(Pump([&] { return w.windowTitle().startsWith("Нет связи"); })) << w.windowTitle().toStdString();
    EXPECT_TRUE(w.windowTitle().endsWith("USB: 127.0.0.1 ")) << w.windowTitle().toStdString();
    EXPECT_FALSE(w.Engine().Recording());
    ASSERT_TRUE(Pump([&] { return w.m_pSpeed->text().startsWith("0.00км/ч"); })) << w.m_pSpeed->text().toStdString();
    const QRegularExpression metres("^(-?\\d+\\.\\d)м$");
    const auto distance = [&] {
        const auto m = metres.match(w.m_pDistance->text());
        EXPECT_TRUE(m.hasMatch()) << w.m_pDistance->text().toStdString();
        return m.hasMatch() ? m.captured(1).toDouble() : -1e9;
    };
    // Nothing moves while it is away, through the link's own checks of it.
    const QString traces = w.m_pTraces->text(), speed = w.m_pSpeed->text();
    const double lostAt = distance();
    EXPECT_GE(lostAt, 0);
    const int checks = radar.Count(26);
    // The worker retries every two seconds of its clock.
    ASSERT_TRUE(Pump([&] { clock.Advance(100); return radar.Count(26) > checks; }, 120000))
        << "the link never checked the radar";
    QApplication::processEvents();
    EXPECT_TRUE(w.Engine().LineLost());
    EXPECT_EQ(w.m_pTraces->text(), traces);
    EXPECT_EQ(w.m_pSpeed->text(), speed);
    EXPECT_EQ(distance(), lostAt);

    CF4Profile p1(false);
    ASSERT_TRUE(p1.LoadFile(first)) << first;
    ASSERT_GE(p1.m_header.nTraces, 100);
    EXPECT_EQ(traces, QString::number(p1.m_header.nTraces));

    // Back, counting from elsewhere.
    radar.counterShift = 40000;
    const uint32_t backAt = radar.Streamed();
    radar.silent = false;
    const int before = w.Engine().TraceNumber();
    ASSERT_TRUE(Pump([&] {
        clock.Advance(100);
        return !w.Engine().LineLost() && w.Engine().TraceNumber() > before + 50;
    }, 120000))
        << "the radar came back but the line did not; title: " << w.windowTitle().toStdString();
    const double mmPerCount = 215.0 * 3.14159265358979 / 32;
    const QString shownAtLoss = w.m_pDistance->text();
    ASSERT_TRUE(Pump([&] { return w.m_pDistance->text() != shownAtLoss; })) << "the distance stands";
    // At most a count for each trace the radar sent since (the worker may
    // pass over some on a busy machine), never the counter's jump.
    const double back = distance();
    const int sent = int(radar.Streamed() - backAt);
    EXPECT_GE(back, lostAt) << "the distance went back";
    EXPECT_LE(back, lostAt + (sent + 2) * mmPerCount / 1000 + 0.1) << "the new counter was taken as travelled";

    // The next recording counts from 0, in order, by the counts the radar sent.
    const uint32_t recordAt = radar.Streamed();
    QTest::mouseClick(w.m_pRecord, Qt::LeftButton);
    ASSERT_TRUE(w.Engine().Recording());
    ASSERT_TRUE(Pump([&] { return w.Engine().StoredTrace() >= 100; }));
    const std::string second = w.Engine().m_strFileName;
    QTest::mouseClick(w.m_pRecord, Qt::LeftButton);
    ASSERT_FALSE(w.Engine().Recording());
    const int recorded = int(radar.Streamed() - recordAt);
    CF4Profile p2(false);
    ASSERT_TRUE(p2.LoadFile(second)) << second;
    ASSERT_GE(p2.m_header.nTraces, 100);
    int prev = 0;
    for (int k = 0; k < p2.m_header.nTraces; ++k) {
        const int pos = p2.m_pTraceHeaders[size_t(k)].nPosition;
        ASSERT_GE(pos, prev) << "trace " << k;
        prev = pos;
    }
    EXPECT_LE(prev, int((recorded + 2) * mmPerCount) + 1) << "a jump within the file";
    while (w.isVisible())
        w.reject();
}

// A link library that cannot be loaded is named with the reason, and the
// chooser comes again; Cancel leaves the window in simulation, saying so.
TEST_F(EthernetSurvey, LinkThatCannotStartSaysWhy) {
    const std::string lib = JoinPath(ProgramDir(), "libPulsebridge.so");
    fs::remove(lib);
    OnNextDialog<CSetPortDlg>([](CSetPortDlg *d) {
        d->Radio(0)->click();
        // The chooser again after the failure: Cancel.
        OnNextDialog<CSetPortDlg>([](CSetPortDlg *) {}, false);
    });
    std::ofstream(JoinPath(ProgramDir(), "DlvOptions.ini"), std::ios::binary)
        << "Ip pc = 127.0.0.1\r\nIp radar = 127.0.0.1\r\n";
    app.MainFrame()->UpdateCommands();
    QAction *a = app.MainFrame()->Command(kScanCommand);
    ASSERT_NE(a, nullptr);
    a->trigger();
    CScanDlg *w = Window();
    ASSERT_NE(w, nullptr);
    ASSERT_FALSE(Messages().messages.empty());
    EXPECT_NE(Messages().messages[0].text.find(lib), std::string::npos) << Messages().messages[0].text;
    EXPECT_NE(Messages().messages[0].text.find("No such file"), std::string::npos)
        << Messages().messages[0].text;
    EXPECT_EQ(w->Radar().Kind(), kLinkSimulation);
    EXPECT_NE(Status(w).find("симуляции"), std::string::npos) << Status(w);
}

int main(int argc, char **argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
