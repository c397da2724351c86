// The junction detector and the borehole panel in the running program, over
// emulators of the detector and the radar.
#include "ScanWindowFixture.h"
#include "CDevTesting.h"
#include "CScanSkvaDlg.h"
#include "DialogDriver.h"
#include "HeldSpin.h"
#include "PortChooser.h"
#include "CUnLineDlg.h"
#include "InstrumentEmulators.h"
#include "SystemSound.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <thread>

using namespace dlv;
using namespace dlv::test;

namespace {

const std::string kPacket("\x80\x10\x02\x50\x20\x01\x03", 7);

std::vector<std::string> Lines(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);)
        lines.push_back(l + "\n");
    return lines;
}

struct SoundCount : ISoundSink {
    void Play(const std::string &alias) override {
        std::lock_guard<std::mutex> lk(m);
        played.push_back(alias);
    }
    int Count(const std::string &alias) {
        std::lock_guard<std::mutex> lk(m);
        return int(std::count(played.begin(), played.end(), alias));
    }
    std::mutex m;
    std::vector<std::string> played;
};

// The acquisition window's clock in real time, which can hold the window's
// worker at its first reading of the clock once a condition of the worker's
// own state holds (the reading after a trace answer), until the test lets it
// go. The worker is the thread that sleeps on it while the radar is off.
class HoldingClock : public IAcqClock {
public:
    ~HoldingClock() override { Release(); }
    int64_t NowMs() override {
        if (std::this_thread::get_id() == m_worker.load() && m_armed.load() && m_when()) {
            std::unique_lock<std::mutex> lk(m_lock);
            m_armed = false;
            m_holding = true;
            // The deadline only ends a test that failed before letting go.
            m_released.wait_for(lk, std::chrono::minutes(1), [&] { return !m_holding; });
        }
        return m_real.NowMs();
    }
    void SleepMs(int ms) override {
        if (std::this_thread::get_id() != m_gui)
            m_worker = std::this_thread::get_id();
        m_real.SleepMs(ms);
    }
    bool KnowsWorker() const { return m_worker.load() != std::thread::id(); }
    // when runs on the worker, at each of its readings, until it holds once.
    void HoldWhen(std::function<bool()> when) {
        m_when = std::move(when);
        m_armed = true;
    }
    bool Holding() {
        std::lock_guard<std::mutex> lk(m_lock);
        return m_holding;
    }
    void Release() {
        {
            std::lock_guard<std::mutex> lk(m_lock);
            m_holding = false;
        }
        m_released.notify_all();
    }

private:
    SteadyAcqClock m_real;
    const std::thread::id m_gui = std::this_thread::get_id();
    std::atomic<std::thread::id> m_worker{};
    std::function<bool()> m_when;
    std::atomic<bool> m_armed{false};
    std::mutex m_lock;
    std::condition_variable m_released;
    bool m_holding = false;
};

} // namespace

class InstrumentWindow : public ScanWindow {
protected:
    void SetUp() override {
        if (!detector.Ok())
            FAIL() << "no pseudo-terminal: this machine gives the test no serial line to play on";
        WriteProfileString("UnLine section", "UnLinePortName", detector.SlavePath());
        WriteProfileInt("Scanner Init", "EnableBarCode", 0);
        ScanWindow::SetUp();
    }
    JunctionDetector detector; // sends only what the test writes
};

// The application's own window through command 1620, on a detector that
// sends several packets a second, a bad one and stray bytes among them.
TEST(UnLineStandalone, ShowsTheLevelsOfGoodPackets) {
    JunctionDetector detector({kPacket, std::string("\x80\x11\x02\x50\x20\x01\x03", 7), "\x33", kPacket}, 100);
    if (!detector.Ok())
        FAIL() << "no pseudo-terminal: this machine gives the test no serial line to play on";
    WriteProfileString("UnLine section", "UnLinePortName", detector.SlavePath());
    CDelvora32App app;
    ASSERT_TRUE(StartProgram(app));
    app.MainFrame()->UpdateCommands();
    QAction *command = app.MainFrame()->Command(1620);
    ASSERT_NE(command, nullptr);
    ASSERT_TRUE(command->isEnabled());
    command->trigger();
    CUnLineDlg *d = CUnLineDlg::Standalone();
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(d->PortOpen());
    ASSERT_TRUE(Pump([&] { return d->Packets() >= 3 && d->m_pVoltage->text() == "12.0"; }));
    EXPECT_EQ(d->m_pLevel2->text(), "  49   272");
    EXPECT_EQ(d->m_pLevel3->text(), "  44   160");
    EXPECT_EQ(d->m_pDifference->text(), "   5");
    // Only good packets count: two of every four sent.
    EXPECT_LE(d->Packets(), detector.Sent() / 2 + 1);
    command->trigger();
    EXPECT_EQ(CUnLineDlg::Standalone(), nullptr);
    EXPECT_EQ(GetProfileString("UnLine section", "UnLinePortName", ""), detector.SlavePath());
}

// From the acquisition window: the log of a continuous recording lands
// beside its file with one line per good packet.
TEST_F(InstrumentWindow, JunctionLogGoesBesideTheRecordedProfile) {
    ScanSet("ContStor", 1);
    CScanDlg *w = OpenAndSwitchOn();
    ASSERT_NE(w, nullptr);
    QAction *command = w->Command(1620);
    ASSERT_NE(command, nullptr);
    command->trigger();
    CUnLineDlg *d = w->UnLinePanel();
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(d->PortOpen());
    // Paced: a stalled test must not find the continuous file filled and a
    // second one begun, with the log gone beside the first.
    PaceRadar(w);
    QTest::mouseClick(w->m_pRecord, Qt::LeftButton);
    ASSERT_TRUE(w->Engine().Recording());
    ASSERT_TRUE(Pump([&] { return d->Recording(); }));
    EXPECT_EQ(d->LogPath(), TestPath("rec") + "/$GPS$.txt");
    for (int i = 0; i < 5; ++i)
        detector.Write(kPacket + std::string("\x80\x10\x02\x50\x20\x01\x05", 7) + "\x11\x22");
    ASSERT_TRUE(Pump([&] { return d->LoggedLines() >= 5; }));
    // Traces after the packets carry their levels.
    ASSERT_TRUE(PumpStored(w, Stored(w) + 3));
    Shot("junction-detector");
    QTest::mouseClick(w->m_pRecord, Qt::LeftButton);
    ASSERT_FALSE(w->Engine().Recording());
    EXPECT_FALSE(d->Recording());
    const std::string log = TestPath("rec") + "/P0012_0000.gpr2Uln.txt";
    const std::vector<std::string> lines = Lines(log);
    EXPECT_EQ(lines, std::vector<std::string>(5, "  -5\t  49\t  44\r\n"));
    EXPECT_FALSE(std::filesystem::exists(TestPath("rec") + "/$GPS$.txt"));
    // The traces carry the levels in their first two samples.
    CF4Profile profile(false);
    ASSERT_TRUE(profile.LoadFile(TestPath("rec") + "/P0012_0000.gpr2"));
    EXPECT_NE(profile.m_header.dwFlags & kJunctionFlag, 0u);
    std::vector<float> tr(size_t(profile.m_nStride));
    profile.ReadTrace(tr.data(), profile.m_header.nTraces - 1);
    EXPECT_NEAR(tr[0], 48.69, 0.01);
    EXPECT_NEAR(tr[1], 44.08, 0.01);
    command->trigger();
    EXPECT_TRUE(Pump([&] { return w->UnLinePanel() == nullptr; }));
}

// While the detector's panel is open the top 15 rows of each new column show
// its second harmonic over the third (48.69 dB over 44.08: red 69, green 37);
// once it is closed the rows show the trace again.
TEST_F(InstrumentWindow, JunctionLevelsColourTheTopRowsOfTheNewColumns) {
    CScanDlg *w = OpenAndSwitchOn();
    ASSERT_NE(w, nullptr);
    QAction *command = w->Command(1620);
    ASSERT_NE(command, nullptr);
    command->trigger();
    CUnLineDlg *d = w->UnLinePanel();
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(d->PortOpen());
    detector.Write(kPacket);
    ASSERT_TRUE(Pump([&] { return d->Db2() > 48.f; }));
    // The newest column once a few traces have come after the levels, the window held.
    const auto newest = [&] {
        const int from = w->Engine().TraceNumber();
        EXPECT_TRUE(Pump([&] { return w->Engine().TraceNumber() > from + 3; }));
        QTest::keyClick(w->Display(), Qt::Key_Z);
        EXPECT_TRUE(Pump([&] { return w->Engine().Held(); }));
        QApplication::processEvents();
        int anchor = -1, cols = 0;
        const std::vector<uint32_t> ring = w->Display()->ImageCopy(nullptr, &cols, &anchor);
        std::vector<uint32_t> column;
        for (int row = 0; row < 16 && cols > 0; ++row)
            column.push_back(ring[size_t(row) * size_t(cols) + size_t(anchor)]);
        QTest::keyClick(w->Display(), Qt::Key_Z);
        return column;
    };
    std::vector<uint32_t> column = newest();
    ASSERT_EQ(column.size(), 16u);
    for (int row = 0; row < 15; ++row)
        EXPECT_EQ(column[size_t(row)], 0xFF452500u) << "row " << row;
    EXPECT_NE(column[15], 0xFF452500u) << "below the rows the trace";
    Shot("junction-rows");
    command->trigger();
    ASSERT_TRUE(Pump([&] { return w->UnLinePanel() == nullptr; }));
    ASSERT_TRUE(Pump([&] { return !w->Engine().Held(); }));
    column = newest();
    ASSERT_EQ(column.size(), 16u);
    for (int row = 0; row < 15; ++row)
        EXPECT_NE(column[size_t(row)], 0xFF452500u) << "row " << row;
}

// A click on the box itself, not beside its text.
void ClickBox(QCheckBox *b) { QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(6, b->height() / 2)); }

class BoreholeWindow : public ScanWindow {
protected:
    // The engine's running distance, read as the worker writes it.
    static int Position(CScanDlg *w) {
        std::lock_guard<std::mutex> lk(w->Engine().m_csData);
        return w->Engine().m_nPosition;
    }
    void SetUp() override {
        WriteProfileInt("Scanner Init", "EnableBarCode", 0);
        ScanWindow::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        model.Locked([this] {
            model.counters = [this](int8_t) {
                return std::array<int16_t, 3>{depth1.load(), rotation.load(), depth2.load()};
            };
            model.borehole = [this](int) {
                return std::array<int16_t, 3>{rotation.load(), depth1.load(), depth2.load()};
            };
        });
    }
    CScanSkvaDlg *OpenPanel(CScanDlg *w) {
        QAction *a = w->Command(289);
        EXPECT_NE(a, nullptr);
        a->trigger();
        CScanSkvaDlg *p = w->BoreholePanel();
        EXPECT_NE(p, nullptr);
        return p;
    }
    // The window with the radar on and the panel open, polled once at least.
    void OpenPolledPanel(CScanDlg *&w, CScanSkvaDlg *&p) {
        w = OpenAndSwitchOn();
        ASSERT_NE(w, nullptr);
        p = OpenPanel(w);
        ASSERT_NE(p, nullptr);
        window = w;
        Polled(p);
    }
    // Waits for two more polls and two more traces: the counters set are then
    // read, by the panel's poller and by the window's trace (which hands the
    // panel its counters).
    void Polled(CScanSkvaDlg *p) {
        const int n = p->Polls();
        const int t = window ? window->Engine().TraceNumber() : 0;
        ASSERT_TRUE(Pump([&] { return p->Polls() >= n + 2 && (!window || window->Engine().TraceNumber() >= t + 2); }));
        QApplication::processEvents();
    }
    // The panel cleared at counts of 100, then showing depth 1 at 2496 (1 m) and the rotation at 980.
    void AtOneMetre(CScanDlg *&w, CScanSkvaDlg *&p) {
        ASSERT_NO_FATAL_FAILURE(OpenPolledPanel(w, p));
        QTest::mouseClick(p->m_pClear, Qt::LeftButton);
        depth1 = 2496;
        rotation = 980;
        Polled(p);
        ASSERT_TRUE(Pump([&] { return p->m_pDepth1->text() == " 1.000"; })) << p->m_pDepth1->text().toStdString();
    }
    std::vector<int8_t> Selectors() {
        std::vector<int8_t> s;
        model.Locked([&] { s = model.counterSelectors; });
        return s;
    }
    std::atomic<int16_t> depth1{100}, rotation{100}, depth2{100};
    CScanDlg *window = nullptr;
};

// The panel opened while the wheel's distance runs: the readout shows the
// probe's depth by the panel's counters, the speed never turns negative,
// and once the panel is closed the wheel's distance goes on from where it
// was, not from the borehole's counts.
TEST_F(BoreholeWindow, OpeningAndClosingThePanelKeepsTheWheelsDistance) {
    ScanSet("TypeSensor", 0);
    CScanDlg *w = OpenAndSwitchOn();
    ASSERT_NE(w, nullptr);
    window = w;
    const auto position = [&] { return Position(w); };
    ASSERT_TRUE(Pump([&] { return position() > 5000; }));
    const int before = position();
    rotation = 2000;
    CScanSkvaDlg *p = OpenPanel(w);
    ASSERT_NE(p, nullptr);
    Polled(p);
    const int opened = w->Engine().TraceNumber();
    ASSERT_TRUE(Pump([&] {
        EXPECT_FALSE(w->m_pSpeed->text().contains('-')) << w->m_pSpeed->text().toStdString();
        return w->Engine().TraceNumber() > opened + 50;
    }));
    EXPECT_FALSE(w->m_pDistance->text().endsWith("м")) << "the probe's depth, not the wheel's metres";
    // Closed again: the wheel's counter is met anew.
    w->Command(289)->trigger();
    ASSERT_TRUE(Pump([&] { return !w->BoreholePanel(); }));
    const int closed = w->Engine().TraceNumber();
    ASSERT_TRUE(Pump([&] { return w->Engine().TraceNumber() > closed + 50; }));
    const int after = position();
    const int traces = w->Engine().TraceNumber() - opened + 10;
    EXPECT_GE(after, before) << "the distance went back";
    EXPECT_LE(after, before + int(traces * 7 * 215 * 3.1416 / 32 * 1.1)) << "the distance jumped";
    ASSERT_TRUE(Pump([&] { return w->m_pDistance->text().endsWith("м"); }));
}

// A unit that sends no borehole counters (the program's own emulator is
// one): with the panel open the readout counts the unit's own counter in the
// panel's unit from where the panel opened, not the wheel's millimetres read
// as tenths of degrees; closed again, the wheel goes on at its own length per
// count, and a file recorded then steps by the wheel's distance.
TEST_F(BoreholeWindow, AUnitWithoutBoreholeCountersCountsFromThePanelsOpening) {
    model.Locked([this] { model.borehole = nullptr; });
    ScanSet("TypeSensor", 0);
    CScanDlg *w = OpenAndSwitchOn();
    ASSERT_NE(w, nullptr);
    window = w;
    const auto position = [&] { return Position(w); };
    const double wheel = 215 * M_PI / 32; // mm per count; the model's counter runs 7 a trace
    ASSERT_TRUE(Pump([&] { return position() > 5000; }));
    // Read before the panel opens: the readout's base is a trace the panel
    // met once open, so no later than this count (traces flow while it opens).
    const int opened = model.TracesSent();
    CScanSkvaDlg *p = OpenPanel(w);
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(p->RotationOn());
    Polled(p);
    double shown = 0;
    ASSERT_TRUE(Pump([&] {
        shown = w->m_pDistance->text().toDouble();
        return model.TracesSent() > opened + 20 && shown > 0 && !w->m_pDistance->text().endsWith("м");
    })) << w->m_pDistance->text().toStdString();
    EXPECT_LE(shown, (model.TracesSent() - opened + 2) * 7 * CScanSkvaDlg::kDegreesPerCount)
        << "degrees of the unit's counter since the panel opened";
    Shot("borehole-no-counters");
    w->Command(289)->trigger();
    ASSERT_TRUE(Pump([&] { return !w->BoreholePanel(); }));
    ASSERT_TRUE(Pump([&] { return w->m_pDistance->text().endsWith("м"); }));
    const int closed = w->Engine().TraceNumber();
    ASSERT_TRUE(Pump([&] { return w->Engine().TraceNumber() > closed + 5; }));
    QTest::mouseClick(w->m_pRecord, Qt::LeftButton);
    ASSERT_TRUE(w->Engine().Recording());
    ASSERT_TRUE(Pump([&] { return Stored(w) >= 20; }));
    QTest::mouseClick(w->m_pRecord, Qt::LeftButton);
    ASSERT_FALSE(w->Engine().Recording());
    std::lock_guard<std::mutex> lk(w->Engine().m_csData);
    const auto &h = w->Engine().m_Profile.m_pTraceHeaders;
    EXPECT_GE(h[0].nPosition, 0);
    EXPECT_LE(h[0].nPosition, int(7 * wheel) + 1);
    for (int i = 1; i < 20; ++i)
        EXPECT_NEAR(h[size_t(i)].nPosition - h[size_t(i - 1)].nPosition, 7 * wheel, 1.0) << "trace " << i;
}

TEST_F(BoreholeWindow, ReadoutsFromTheCountersAndTheHeaderStartAtStop) {
    CScanDlg *w = nullptr;
    CScanSkvaDlg *p = nullptr;
    ASSERT_NO_FATAL_FAILURE(AtOneMetre(w, p));
    EXPECT_EQ(p->m_pRotation->text(), "350.0");
    EXPECT_EQ(p->m_pDepth2->text(), " 0.000");
    EXPECT_EQ(p->HeaderStart(), 1000) << "rotation mode: the depth, (2496 - 100) x 144 / 345 mm";
    Shot("borehole-panel");
    ClickBox(p->m_pRotationMode);
    ASSERT_FALSE(p->RotationOn());
    // A trace asked before the switch has its position from the depth counter
    // (2496, past the panel's 1000 mm): stored in depth mode it would end the run.
    Polled(p);
    QTest::mouseClick(w->m_pRecord, Qt::LeftButton);
    ASSERT_TRUE(w->Engine().Recording());
    ASSERT_TRUE(Pump([&] { return Stored(w) >= 20 || !w->Engine().Recording(); }));
    ASSERT_TRUE(w->Engine().Recording()) << "the run ended after " << Stored(w) << " traces";
    QTest::mouseClick(w->m_pRecord, Qt::LeftButton);
    ASSERT_FALSE(w->Engine().Recording());
    // Depth mode: the rotation counter, 880 x 3500 / 880.
    std::lock_guard<std::mutex> lk(w->Engine().m_csData);
    EXPECT_EQ(w->Engine().m_Profile.m_header.llStartCoordinate, 3500);
}

// The operator switches rotation off while the trace read in rotation mode
// (its position depth 1's count, 2496, past the panel's 1000 mm) is still
// on its way to the store: the switch lets that step end before it takes
// effect, so the run started next opens with a trace read in depth mode,
// goes on, and still ends at the maximum depth.
TEST_F(BoreholeWindow, ATraceReadInRotationModeDoesNotEndTheDepthRunItOpens) {
    ScanSet("TypeSensor", 0); // a count is the panel's length: 3.977 mm in rotation mode, 0.417 in depth mode
    WriteProfileInt(kCommSection, "SerialPortNumber", 1);
    HoldingClock clock;
    CScanDlg w(nullptr, &clock);
    std::thread releasing;
    const struct Releaser {
        HoldingClock &c;
        std::thread &t;
        ~Releaser() { // before the window joins its worker
            c.Release();
            if (t.joinable())
                t.join();
        }
    } releaser{clock, releasing};
    ASSERT_TRUE(w.Open());
    w.show();
    window = &w;
    ASSERT_TRUE(Pump([&] { return clock.KnowsWorker(); }));
    QTest::mouseClick(w.m_pLink, Qt::LeftButton);
    ASSERT_TRUE(Pump([&] { return w.Engine().TraceNumber() > 5; })) << "no traces";
    CScanSkvaDlg *p = OpenPanel(&w);
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(p->RotationOn());
    Polled(p);
    CRadarDev &radar = w.Radar();
    clock.HoldWhen([&radar] { return radar.m_nBorehole[1] == 2496; });
    depth1 = 2496;
    ASSERT_TRUE(Pump([&] { return clock.Holding(); }));
    const int held = w.Engine().TraceNumber();
    // The switch asks the worker to pause and waits for its step to end:
    // the held step is let go once it is asked.
    CAcqEngine &e = w.Engine();
    releasing = std::thread([&clock, &e] {
        const auto hang = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (!e.Paused() && std::chrono::steady_clock::now() < hang)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        clock.Release();
    });
    ClickBox(p->m_pRotationMode);
    ASSERT_FALSE(p->RotationOn());
    releasing.join();
    EXPECT_GT(w.Engine().TraceNumber(), held) << "the switch took effect before the step in flight ended";
    QTest::mouseClick(w.m_pRecord, Qt::LeftButton);
    ASSERT_TRUE(w.Engine().Recording());
    ASSERT_TRUE(Pump([&] { return Stored(&w) >= 20 || !w.Engine().Recording(); }));
    ASSERT_TRUE(w.Engine().Recording()) << "the run ended by itself";
    {
        std::lock_guard<std::mutex> lk(w.Engine().m_csData);
        const auto &h = w.Engine().m_Profile.m_pTraceHeaders;
        EXPECT_EQ(h[0].nPosition, int(100 * 0.41739130434782606)) << "the depth counter, read in depth mode";
        EXPECT_EQ(h[1].nPosition, int(100 * 0.41739130434782606));
    }
    Shot("borehole-depth-run");
    // 2400 x 0.417 mm = 1002 mm: past the maximum depth.
    rotation = 2400;
    ASSERT_TRUE(Pump([&] { return !w.Engine().Recording(); })) << "the run went on past the maximum depth";
    while (w.isVisible())
        w.reject();
}

// Counter reads the line loses (the unit silent, no answer waited for
// beyond the status check) leave the readouts and the recording's start
// where the last good read put them; the next answered read moves them.
TEST_F(BoreholeWindow, ALostCounterReadKeepsTheLastReadouts) {
    CScanDlg *w = nullptr;
    CScanSkvaDlg *p = nullptr;
    ASSERT_NO_FATAL_FAILURE(AtOneMetre(w, p));
    ASSERT_EQ(p->HeaderStart(), 1000);
    CSerPort::SetAnswerSlack(0);
    model.mute = true;
    // The poll after this one starts with the unit silent and ends with its read lost.
    const int n = p->Polls();
    ASSERT_TRUE(Pump([&] { return p->Polls() >= n + 2; }));
    QApplication::processEvents();
    EXPECT_EQ(p->m_pDepth1->text().toStdString(), " 1.000");
    EXPECT_EQ(p->m_pRotation->text().toStdString(), "350.0");
    EXPECT_EQ(p->HeaderStart(), 1000);
    CSerPort::SetAnswerSlack(kAnswerSlackMs);
    model.mute = false;
    depth1 = 4892;
    EXPECT_TRUE(Pump([&] { return p->m_pDepth1->text() == " 2.000"; })) << p->m_pDepth1->text().toStdString();
}

TEST_F(BoreholeWindow, BeepsAtTheMarksOfTheDepthInterval) {
    SoundCount sink;
    struct Restore {
        ISoundSink *before;
        ~Restore() { SetSoundSink(before); }
    } restore{SetSoundSink(&sink)};
    CScanDlg *w = nullptr;
    CScanSkvaDlg *p = nullptr;
    ASSERT_NO_FATAL_FAILURE(OpenPolledPanel(w, p));
    QTest::mouseClick(p->m_pClear, Qt::LeftButton);
    ClickBox(p->m_pRotationMode); // depth mode: interval 10 cm
    ASSERT_FALSE(p->RotationOn());
    const double countsPerCm = 345.0 / 14.4;
    const struct {
        double cm;
        int beeps;
    } walk[] = {{20.5, 1}, {22, 1}, {20.6, 1}, {25, 1}, {30.5, 2}, {40.9, 2}, {46, 2}, {50.0, 3}};
    for (const auto &s : walk) {
        depth1 = int16_t(100 + std::lround(s.cm * countsPerCm));
        Polled(p);
        EXPECT_EQ(sink.Count("SystemAsterisk"), s.beeps) << s.cm << " cm";
    }
}

TEST_F(BoreholeWindow, AContinuousCommandStopsWhenTheProbeStalls) {
    CScanDlg *w = nullptr;
    CScanSkvaDlg *p = nullptr;
    ASSERT_NO_FATAL_FAILURE(OpenPolledPanel(w, p));
    ASSERT_TRUE(p->m_pP2->isEnabled());
    const size_t before = Selectors().size();
    QTest::mouseClick(p->m_pP2, Qt::LeftButton);
    ASSERT_EQ(p->MotorCommand(), 2);
    ASSERT_TRUE(Pump([&] { return p->MotorCommand() == 0; }));
    Polled(p);
    std::vector<int8_t> s = Selectors();
    s.erase(s.begin(), s.begin() + ptrdiff_t(before));
    const auto first = std::find(s.begin(), s.end(), int8_t(2));
    ASSERT_NE(first, s.end());
    const auto after = std::find_if(first, s.end(), [](int8_t v) { return v != 2; });
    std::string seen;
    for (int8_t v : s)
        seen += std::to_string(v) + " ";
    // Three polls without rotation; a request the line loses is asked again, and a read lost altogether
    // shows no turn.
    EXPECT_GE(after - first, 3) << seen;
    ASSERT_NE(after, s.end());
    EXPECT_EQ(*after, 0) << "then the stop";
    EXPECT_FALSE(p->m_pP2->isChecked());
}

TEST_F(BoreholeWindow, TwoBoreholesSwitchRotationOffAndThePanelToggles) {
    CScanDlg *w = nullptr;
    CScanSkvaDlg *p = nullptr;
    ASSERT_NO_FATAL_FAILURE(OpenPolledPanel(w, p));
    EXPECT_TRUE(w->Command(289)->isChecked());
    QTest::mouseClick(p->m_pTwoHoles, Qt::LeftButton);
    EXPECT_FALSE(p->RotationOn());
    EXPECT_FALSE(p->m_pRotationMode->isEnabled());
    EXPECT_FALSE(p->m_pRotationMode->isChecked());
    EXPECT_TRUE(p->m_pSynchronous->isEnabled());
    // Closed while it polls, through the command again, then opened and closed by its own box.
    for (int i = 0; i < 3; ++i) {
        Polled(p);
        w->Command(289)->trigger();
        ASSERT_TRUE(Pump([&] { return w->BoreholePanel() == nullptr; }));
        EXPECT_FALSE(w->Command(289)->isChecked());
        p = OpenPanel(w);
        ASSERT_NE(p, nullptr);
    }
    p->close();
    ASSERT_TRUE(Pump([&] { return w->BoreholePanel() == nullptr; }));
    const int traces = w->Engine().TraceNumber();
    EXPECT_TRUE(Pump([&] { return w->Engine().TraceNumber() > traces + 10; })) << "the radar goes on";
}

// Each spin of the panel, held down, moves by its first step and by the
// faster one from its own number of seconds; the members follow, and the
// borehole number reaches the window's file series.
TEST_F(BoreholeWindow, HeldSpinsStepFasterAfterTheirOwnSeconds) {
    CScanDlg *w = OpenAndSwitchOn();
    ASSERT_NE(w, nullptr);
    CScanSkvaDlg *p = OpenPanel(w);
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(p->RotationOn()) << "the rotation spins take keys only in rotation mode";
    const struct {
        QSpinBox *spin;
        int first, seconds, faster;
    } cases[] = {{p->m_pViewInterval, 1, 4, 10}, {p->m_pRotationStart, 10, 5, 100}, {p->m_pStartDepth, 1, 5, 10},
                 {p->m_pDepthMax, 10, 5, 100},   {p->m_pDepthInterval, 1, 5, 10},    {p->m_pHole, 1, 5, 10}};
    for (const auto &c : cases) {
        const std::string id = c.spin->objectName().toStdString();
        auto *spin = qobject_cast<CAccelSpinBox *>(c.spin);
        ASSERT_NE(spin, nullptr) << id << " does not step by the time held";
        const int64_t at = c.seconds * 1000;
        const std::vector<int> steps{c.first, c.first, c.first, c.faster, c.faster};
        const Held h = HeldSteps(spin, {1000, at - 1, at, at + 1000}, steps);
        EXPECT_EQ(h.taken, h.expected) << id;
        EXPECT_EQ(h.expected, steps) << id << ": no room for the steps";
    }
    EXPECT_EQ(p->DepthMax(), p->m_pDepthMax->value());
    EXPECT_EQ(p->Hole(), p->m_pHole->value());
    Shot("borehole-held-spins");
    std::lock_guard<std::mutex> lk(w->Engine().m_csData);
    EXPECT_EQ(w->Engine().m_ScanPar[scanpar::kSerial], p->m_pHole->value());
}

// The radar test dialog's "Скважина" runs the panel modally on a radar of
// the panel's own, which goes when the panel closes.
TEST_F(BoreholeWindow, TheRadarTestDialogRunsThePanelOnItsOwnRadar) {
    WriteProfileInt(kCommSection, "SerialPortNumber", 1);
    bool shown = false;
    OnNextDialog<CDevTesting>(
        [&](CDevTesting *t) {
            auto *button = t->findChild<QPushButton *>("1355");
            ASSERT_NE(button, nullptr);
            ASSERT_TRUE(button->isEnabled());
            OnNextDialog<CScanSkvaDlg>(
                [&](CScanSkvaDlg *p) {
                    shown = true;
                    EXPECT_TRUE(Pump([&] { return p->m_pDepth1->text() == " 0.042"; })) << p->m_pDepth1->text().toStdString();
                    EXPECT_EQ(p->m_pRotation->text(), " 39.8");
                },
                false);
            QTest::mouseClick(button, Qt::LeftButton);
        },
        false);
    Run(282);
    EXPECT_TRUE(shown);
    // The panel's radar let go of the line: the acquisition window opens it.
    Run(kScanCommand);
    ASSERT_NE(Window(), nullptr);
    EXPECT_FALSE(Window()->Radar().m_bSimulation);
}
