#pragma once
// The program with its acquisition window over the radar model on a
// pseudo-terminal: the fixture of the window tests. Runs under Xvfb.
#include "AcqLine.h"
#include "CDX9TraceDisplay.h"
#include "CScanDlg.h"
#include "CSetPortDlg.h"
#include "Delvora32App.h"
#include "DialogDriver.h"
#include "MainFrame.h"
#include "ScanAppDriver.h"
#include "ScanCommand.h"
#include "Settings.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QScreen>
#include <QRadioButton>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>

namespace dlv::test {

// Runs the event loop until done, however long, while progress() moves.
inline bool PumpWhileMoving(const std::function<bool()> &done, const std::function<long()> &progress) {
    long last = progress();
    QElapsedTimer moved;
    moved.start();
    while (!done()) {
        if (const long now = progress(); now != last) {
            last = now;
            moved.restart();
        } else if (moved.elapsed() > dlv::test::kHangMs) {
            return false;
        }
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        QTest::qWait(2);
    }
    return true;
}

// The whole screen into $DLV_SHOT_DIR/name.png when a look is asked for.
inline void Shot(const char *name) {
    const char *dir = std::getenv("DLV_SHOT_DIR");
    if (!dir)
        return;
    for (int i = 0; i < 20; ++i) {
        QApplication::processEvents();
        QTest::qWait(10);
    }
    QGuiApplication::primaryScreen()->grabWindow(0).save(QString::fromLocal8Bit(dir) + "/" + name + ".png");
}

class ScanWindow : public ::testing::Test {
protected:
    void SetUp() override {
        if (!emu.Ok())
            FAIL() << "no pseudo-terminal: this machine gives the test no serial line to play on";
        CRadarDev::SetRequestSpacing(0);
        CSerPort::SetAnswerSlack(kAnswerSlackMs);
        WriteProfileString(kCommSection, "COM1Device", emu.SlavePath());
        ScanSet("Serial Number", 12);
        ScanSet("NSum", 1);
        ScanSet("DevSum", 1);
        ScanSet("NSample", 256);
        ScanSet("NRel", 2000);
        ScanSet("CmdGetData", 9);
        ScanSet("PlayDing", 0);
        ScanSet("bKeypadHelp", 0); // the keypad's hints open only where a test asks for them
        ScanSet("Scan Mode", 1);
        ScanSet("TypeSensor", 13); // positions are the counter's counts (mm)
        WriteProfileString("Scanner Init", "SaveFolder", TestPath("rec"));
        ASSERT_TRUE(StartProgram(app, args));
    }
    void TearDown() override {
        FreeRadar(); // before the engine it looks at goes
        CloseScanWindows(app);
        CRadarDev::SetRequestSpacing(CRadarDev::kMinRequestGap);
        CSerPort::SetAnswerSlack(0);
    }
    CScanDlg *Window() { return ScanWindowOf(app); }
    void Run(unsigned id) {
        app.MainFrame()->UpdateCommands();
        QAction *a = app.MainFrame()->Command(id);
        ASSERT_NE(a, nullptr) << id;
        ASSERT_TRUE(a->isEnabled()) << id;
        a->trigger();
    }
    // The port chooser first (no port was ever chosen), COM1; then the window with the radar on.
    CScanDlg *OpenAndSwitchOn() {
        OnNextDialog<CSetPortDlg>([](CSetPortDlg *d) { d->Radio(1)->click(); });
        Run(kScanCommand);
        CScanDlg *w = Window();
        EXPECT_NE(w, nullptr) << "no acquisition window";
        if (!w) {
            for (const auto &m : Messages().messages)
                ADD_FAILURE() << m.caption << ": " << m.text;
            return nullptr;
        }
        EXPECT_EQ(GetProfileInt(kCommSection, "SerialPortNumber", -1), 1);
        EXPECT_FALSE(w->m_pRecord->isEnabled()) << "the radar is off at first";
        QTest::mouseClick(w->m_pLink, Qt::LeftButton);
        EXPECT_TRUE(Pump([&] { return w->Engine().TraceNumber() > 5; })) << "no traces";
        return w;
    }
    void Key(CScanDlg *w, Qt::Key k) {
        QTest::keyClick(w->Display(), k);
        QApplication::processEvents();
    }
    int Stored(CScanDlg *w) { return w->Engine().StoredTrace(); }
    // What a failed check of the recording's state reports.
    static std::string StateOf(CScanDlg *w) {
        CAcqEngine &e = w->Engine();
        return "radar on " + std::to_string(e.RadarOn()) + ", line lost " + std::to_string(e.LineLost()) +
               ", record button " + std::to_string(w->m_pRecord->isEnabled()) + ", steps " +
               std::to_string(e.TraceNumber()) + ", stored " + std::to_string(e.StoredTrace()) + ", title \"" +
               w->windowTitle().toStdString() + "\"";
    }
    // From here on the radar serves the traces PumpStored asks for, and
    // while the worker is asked to pause the trace of its step in flight:
    // a test thread stalled on a loaded machine lets no more in, so the live
    // profile cannot fill and end the recording behind its back.
    void PaceRadar(CScanDlg *w) {
        CAcqEngine *e = &w->Engine();
        m_serveBelow = model.TracesSent();
        model.ServeWhile([this, e](int t) { return t < m_serveBelow || e->Paused(); });
    }
    void FreeRadar() { model.ServeWhile({}); }
    // Runs the event loop until count traces are stored, the paced radar
    // serving those the recording still needs; fails only when the stored
    // count stands still.
    bool PumpStored(CScanDlg *w, int count) {
        return PumpWhileMoving(
            [&] {
                const int stored = Stored(w);
                m_serveBelow = model.TracesSent() + std::max(0, count - stored);
                return stored >= count;
            },
            [&] { return long(Stored(w)); });
    }

    RadarEmulator emu; // outlives the port
    RadarModel model{emu};
    CDelvora32App app;
    QStringList args; // the program's command line
    std::atomic<int> m_serveBelow{0};
};

} // namespace dlv::test
