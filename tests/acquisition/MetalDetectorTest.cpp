// The metal-detector mode in the running program, over the radar model on a
// pseudo-terminal: a unit of antenna code 24, or one that answers command 43,
// lights the level meter at the top of the fast display, beeps, leaves the
// radar's key alone and marks the saved profile's header; the window keeps
// the computer awake while it is open. Runs under Xvfb: the fast display
// needs an OpenGL context.
#include "CAlertSounds.h"
#include "CDX9TraceDisplay.h"
#include "CScanDlg.h"
#include "ColumnColouring.h"
#include "F4Profile.h"
#include "KeepAwake.h"
#include "ScanWindowFixture.h"
#include "SoundRecorder.h"
#include "StringTable.h"
#include "SystemSound.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace dlv;
using namespace dlv::test;

namespace {

class MetalDetector : public ScanWindow {
protected:
    // Paused (unless asked not to), the newest column of the display's ring:
    // its 15 meter rows, and one row below them.
    std::vector<uint32_t> MeterOfNewest(CScanDlg *w, uint32_t *below = nullptr, bool pause = true) {
        if (pause) {
            Key(w, Qt::Key_Z);
            EXPECT_TRUE(w->IsPaused());
            EXPECT_TRUE(Pump([&] { return w->Engine().Held(); }));
            QApplication::processEvents();
        }
        int cols = 0, anchor = -1;
        const std::vector<uint32_t> ring = w->Display()->ImageCopy(nullptr, &cols, &anchor);
        std::vector<uint32_t> rows;
        for (int r = 0; r < kMeterRows; ++r)
            rows.push_back(ring[size_t(r) * size_t(cols) + size_t(anchor)]);
        if (below)
            *below = ring[size_t(kMeterRows) * size_t(cols) + size_t(anchor)];
        return rows;
    }
    // Traces go on until the newest ones carry what was asked of the model.
    void TracesMore(CScanDlg *w, int more) {
        const int from = w->Engine().TraceNumber();
        ASSERT_TRUE(Pump([&] { return w->Engine().TraceNumber() > from + more; }));
    }
    static std::vector<uint32_t> Lit(int from, uint32_t colour) {
        std::vector<uint32_t> rows(kMeterRows, 0u);
        for (int r = from; r < kMeterRows; ++r)
            rows[size_t(r)] = colour;
        return rows;
    }
    // The screen's pixel of a row, some columns in from the right edge (the marker line).
    static QRgb Screen(CScanDlg *w, int row) {
        const QImage img = w->Display()->grabFramebuffer();
        const int rows = w->Display()->ImageRows();
        return img.pixel(img.width() - 4, int((row + 0.5) * img.height() / rows));
    }
    static bool Near(QRgb got, uint32_t want) {
        return std::abs(qRed(got) - int(want >> 16 & 0xFF)) + std::abs(qGreen(got) - int(want >> 8 & 0xFF)) +
                   std::abs(qBlue(got) - int(want & 0xFF)) <=
               6;
    }
    static std::vector<int> Marks(const CF4Profile &p) {
        std::vector<int> marks;
        for (int i = 0; i < p.m_header.nTraces; ++i)
            if (p.m_pTraceHeaders[size_t(i)].nMarkId != 0)
                marks.push_back(i);
        return marks;
    }
    // Records until stored traces, then stops and saves: the saved file's path.
    std::string RecordAndSave(CScanDlg *w, int stored) {
        if (!w->Engine().Recording())
            Key(w, Qt::Key_R);
        EXPECT_TRUE(w->Engine().Recording());
        EXPECT_TRUE(PumpWhileMoving([&] { return Stored(w) >= stored; }, [&] { return w->Engine().TraceNumber(); }));
        Key(w, Qt::Key_R);
        EXPECT_FALSE(w->Engine().Recording());
        Key(w, Qt::Key_S);
        return w->Engine().m_strFileName;
    }
};

} // namespace

// Antenna code 24: the meter shows the unit's level (801 all 15 rows, 2 the
// lowest only, 0 none) in the class colour, the beeps of class 1 sound, the
// radar's key bit (which here belongs to the detector's status) makes no
// mark, and the profile says it carries metal-detector values, not the
// magnetometer's, though "Magnitometer" was on. A unit of code 5 after it
// ends all that: the key marks again and the flag goes; a press the window
// reaches only after the recording stopped leaves the recording whole.
TEST_F(MetalDetector, Code24LightsTheMeterAndMarksTheProfile) {
    ScanSet("Magnitometer", 1);
    ScanSet("NRel", 6000);
    SoundRecorder sink;
    SinkScope scope(&sink);
    std::atomic<int> level{801};
    std::atomic<bool> key{true};
    model.antennaCode = 24;
    // Class 1 in bits 4 and 5, the level in bits 6 to 15, the key pressed for 25 traces of every 50.
    model.status = [&level, &key](int t) {
        return uint16_t((key ? (t / 25) % 2 : 0) | 1 << 4 | (level.load() & 0x3FF) << 6);
    };
    CScanDlg *w = OpenAndSwitchOn();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(Pump([&] { return w->Engine().m_bMetalDetector.load(); }));
    EXPECT_FALSE(w->Engine().m_bMagnetometer) << "the metal detector switches the magnetometer off";
    Key(w, Qt::Key_R);
    ASSERT_TRUE(w->Engine().Recording());

    struct Case {
        int level, litFrom;
    };
    for (const Case c : {Case{801, 0}, Case{2, 14}, Case{0, kMeterRows}}) {
        level = c.level;
        TracesMore(w, 30);
        uint32_t below = 0;
        EXPECT_EQ(MeterOfNewest(w, &below), Lit(c.litFrom, kMeterClass1)) << "level " << c.level;
        EXPECT_EQ(below >> 24, 0xFFu) << "below the meter the trace's own colours";
        // On the screen: the lit rows in the class colour.
        if (c.litFrom == 0)
            EXPECT_TRUE(Near(Screen(w, 0), kMeterClass1)) << std::hex << Screen(w, 0);
        if (c.litFrom <= 14)
            EXPECT_TRUE(Near(Screen(w, 14), kMeterClass1)) << std::hex << Screen(w, 14);
        else
            EXPECT_FALSE(Near(Screen(w, 14), kMeterClass1));
        if (c.litFrom > 0)
            EXPECT_FALSE(Near(Screen(w, 0), kMeterClass1));
        Shot(("metal-level-" + std::to_string(c.level)).c_str());
        Key(w, Qt::Key_Z);
        ASSERT_FALSE(w->IsPaused());
    }
    level = 801;
    const std::string path = RecordAndSave(w, 300);
    ASSERT_FALSE(path.empty());
    EXPECT_TRUE(Pump([&] { return sink.Count(354) > 0; })) << "class 1 beeps";
    EXPECT_EQ(sink.Count(339), 0);

    CF4Profile p(false);
    ASSERT_TRUE(p.LoadFile(path));
    ASSERT_GE(p.m_header.nTraces, 300);
    EXPECT_TRUE(p.m_header.dwFlags & F4F_LEVEL_DATA) << std::hex << p.m_header.dwFlags;
    EXPECT_FALSE(p.m_header.dwFlags & F4F_LEVEL_TRACES) << "no magnetometer values";
    EXPECT_FALSE(p.m_header.dwFlags & F4F_ACQ_LEVEL_SAVED);
    EXPECT_EQ(Marks(p), std::vector<int>{}) << "the key bit of a metal detector is no key";
    // Each trace keeps the unit's level x 4 | class.
    std::set<int> levels;
    for (int i = 0; i < p.m_header.nTraces; ++i)
        levels.insert(p.m_pTraceHeaders[size_t(i)].nLevel);
    EXPECT_TRUE(levels.count(801 * 4 + 1));
    for (int v : levels)
        EXPECT_TRUE(v == 801 * 4 + 1 || v == 2 * 4 + 1 || v == 0 * 4 + 1) << v;

    // Another unit on the same control unit: the radar switched off and on programs it.
    model.antennaCode = 5;
    const auto stops = [&] {
        const auto requests = emu.Requests();
        return std::count_if(requests.begin(), requests.end(), [](const EmuRequest &r) { return r.command == 4; });
    };
    const long before = stops();
    QTest::mouseClick(w->m_pLink, Qt::LeftButton);
    ASSERT_FALSE(w->Engine().RadarOn());
    ASSERT_TRUE(Pump([&] { return stops() > before; })) << "the radar was not stopped";
    QTest::mouseClick(w->m_pLink, Qt::LeftButton);
    ASSERT_TRUE(Pump([&] { return !w->Engine().m_bMetalDetector && w->Engine().TraceNumber() > 5; }))
        << "code " << w->Radar().m_Antenna.Ant_Kod;
    TracesMore(w, 10);
    // Not paused: the radar's key (an unlisted key to the window) would end a pause.
    for (uint32_t pixel : MeterOfNewest(w, nullptr, false))
        EXPECT_EQ(pixel >> 24, 0xFFu) << "no meter: the trace's own colours";
    // The second recording: the radar's key marks it while the window keeps up. Then the window's
    // thread falls behind the worker over a press, and the recording stops before that thread
    // reaches it: the press belonged to the recording that ended, and a mark outside it now would
    // give up the recorded traces.
    Key(w, Qt::Key_R);
    ASSERT_TRUE(w->Engine().Recording());
    // Until a press has marked a stored trace: a loaded machine may store the traces before the window's
    // thread takes the first press.
    const auto marked = [&] {
        const int n = Stored(w);
        CAcqEngine &e = w->Engine();
        std::lock_guard<std::mutex> lk(e.m_csData);
        for (int i = 0; i < n && i < int(e.m_Profile.m_pTraceHeaders.size()); ++i)
            if (e.m_Profile.m_pTraceHeaders[size_t(i)].nMarkId != 0)
                return true;
        return false;
    };
    ASSERT_TRUE(PumpWhileMoving([&] { return Stored(w) >= 150 && marked(); },
                                [&] { return w->Engine().TraceNumber(); }));
    // The window's thread takes no event while the worker goes on.
    const auto behind = [&](int traces) {
        const int from = w->Engine().TraceNumber();
        QElapsedTimer hang;
        hang.start();
        while (w->Engine().TraceNumber() < from + traces && hang.elapsed() < kHangMs)
            std::this_thread::yield();
        return w->Engine().TraceNumber() >= from + traces;
    };
    ASSERT_TRUE(behind(60)); // the key is pressed anew every 50 traces
    key = false;
    ASSERT_TRUE(behind(10)); // past the last trace that carried the key
    const int stored = Stored(w);
    Key(w, Qt::Key_R);
    ASSERT_FALSE(w->Engine().Recording());
    TracesMore(w, 10); // the window's thread catches up before the save
    {
        std::lock_guard<std::mutex> lk(w->Engine().m_csData);
        EXPECT_GE(w->Engine().m_nRecordedTraces, stored) << "the late press gave up the recording";
    }
    Key(w, Qt::Key_S);
    const std::string second = w->Engine().m_strFileName;
    ASSERT_NE(second, path) << "the second recording was not saved";
    CF4Profile q(false);
    ASSERT_TRUE(q.LoadFile(second));
    EXPECT_GE(q.m_header.nTraces, stored);
    EXPECT_FALSE(Marks(q).empty()) << "the radar's key marks again";
    EXPECT_FALSE(q.m_header.dwFlags & F4F_LEVEL_DATA) << std::hex << q.m_header.dwFlags;
}

// A unit that answers the 132-sample command 43 as a metal detector turns
// the mode on through the reception: its level word over 50000 (801) lights
// the whole meter in the colour of class 2; the beeps are class 2's.
TEST_F(MetalDetector, Command43AnswerTurnsTheModeOn) {
    ScanSet("NSample", 132);
    SoundRecorder sink;
    SinkScope scope(&sink);
    model.capabilities = 0x40;
    model.detection = [](int) { return std::pair<uint32_t, uint8_t>{801u * 50000u, 2}; };
    CScanDlg *w = OpenAndSwitchOn();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(Pump([&] { return w->Engine().m_bMetalDetector.load(); }));
    ASSERT_EQ(w->Display()->ImageRows(), 132);
    TracesMore(w, 10);
    EXPECT_EQ(MeterOfNewest(w), Lit(0, kMeterClass2));
    EXPECT_TRUE(Near(Screen(w, 0), kMeterClass2)) << std::hex << Screen(w, 0);
    Key(w, Qt::Key_Z);
    EXPECT_TRUE(Pump([&] { return sink.Count(339) > 0; }));
    EXPECT_EQ(sink.Count(354), 0);
}

// While the window is open the machine is held awake; closing it lets go,
// and so does a window that goes without being closed (the program ending
// under it). Where nothing can hold it, one line says so and the window goes on.
TEST_F(MetalDetector, TheWindowKeepsTheMachineAwakeWhileOpen) {
    struct Recorder final : IKeepAwake {
        std::vector<std::string> *calls;
        bool holds;
        Recorder(std::vector<std::string> *c, bool h) : calls(c), holds(h) {}
        bool Hold(const QString &) override {
            calls->push_back("hold");
            return holds;
        }
        void Release() override { calls->push_back("release"); }
    };
    std::vector<std::string> calls;
    bool holds = true;
    SetKeepAwakeFactory([&] { return std::make_unique<Recorder>(&calls, holds); });
    struct Restore {
        ~Restore() { SetKeepAwakeFactory({}); }
    } restore;
    CScanDlg *w = OpenAndSwitchOn();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(calls, std::vector<std::string>{"hold"});
    const std::string line = LoadString(66600);
    const auto told = [&](CScanDlg *d) {
        const auto &lines = d->EventLines();
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string &l) { return l.find(line) != std::string::npos; });
    };
    EXPECT_FALSE(told(w));
    CloseScanWindows(app);
    ASSERT_TRUE(Pump([&] { return Window() == nullptr; }));
    EXPECT_EQ(calls, (std::vector<std::string>{"hold", "release"}));

    holds = false;
    calls.clear();
    Run(kScanCommand);
    w = Window();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(calls, std::vector<std::string>{"hold"});
    EXPECT_TRUE(told(w)) << "nothing holds the machine awake: a line in the protocol, no box";
    EXPECT_TRUE(w->isVisible());
    delete w;
    EXPECT_EQ(calls, (std::vector<std::string>{"hold", "release"}));
}

int main(int argc, char **argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
