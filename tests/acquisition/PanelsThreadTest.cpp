// The acquisition window with three panels open during a recording, for
// ThreadSanitizer: the worker feeds the tape plane and the window posts the
// keypad hints while the panels paint and the priority panel changes the
// worker's priority. The window alone over the radar model, under Xvfb.
#include "AcqLine.h"
#include "CDX9TraceDisplay.h"
#include "CKeypadHelpDlg.h"
#include "CPrioritySettings.h"
#include "CRulPlane.h"
#include "CScanDlg.h"
#include "EventPump.h"
#include "QtTestMain.h"
#include "PortChooser.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include "FileAsk.h"
#include "TestEnv.h"

#include <QTest>

#include <array>
#include <cmath>

namespace dlv::test {

TEST(PanelsThreads, ThreePanelsDuringARecording) {
    RadarEmulator emu;
    if (!emu.Ok())
        FAIL() << "no pseudo-terminal: this machine gives the test no serial line to play on";
    RadarModel model{emu};
    CRadarDev::SetRequestSpacing(0);
    CSerPort::SetAnswerSlack(kAnswerSlackMs);
    WriteProfileString(kCommSection, "COM1Device", emu.SlavePath());
    WriteProfileInt(kCommSection, "SerialPortNumber", 1);
    for (const auto &[key, v] : std::initializer_list<std::pair<const char *, int>>{
             {"Serial Number", 12}, {"NSum", 1}, {"DevSum", 1}, {"NSample", 256}, {"NRel", 2000}, {"CmdGetData", 9},
             {"PlayDing", 0}, {"bKeypadHelp", 0}, {"Scan Mode", 1}, {"TypeSensor", 7}, {"WheelDim", 36}, {"WheelNPulses", 64},
             {"BaseRul", 1000}})
        ScanSet(key, v);
    WriteProfileString("Scanner Init", "SaveFolder", TestPath("rec"));
    const auto at = [](int t) { return std::array<double, 2>{500 + 300 * std::cos(t * 0.02), 500 + 200 * std::sin(t * 0.02)}; };
    const double k = M_PI * 36 / 64;
    model.Locked([&] {
        model.counter = [=](int t) { return uint16_t(std::lround(std::hypot(at(t)[0], at(t)[1]) / k)); };
        model.status2 = [=](int t) { return uint16_t(std::lround(std::hypot(at(t)[0] - 1000, at(t)[1]) / k)); };
    });
    // The save dialog takes the name the window proposes.
    struct Names final : IFileAsker {
        std::string Ask(const FileAsk &a) override { return a.folder + "/" + a.proposal; }
    } names;
    SetFileAsker(&names);
    AtTestEnd([] { SetFileAsker(nullptr); });
    {
        CScanDlg w;
        ASSERT_TRUE(w.Open());
        w.show();
        QTest::mouseClick(w.m_pLink, Qt::LeftButton);
        ASSERT_TRUE(Pump([&] { return w.Engine().TraceNumber() > 5; }));
        for (unsigned id : {33087u, 32900u, 32886u})
            w.Command(id)->trigger();
        ASSERT_TRUE(w.TapePanel() && w.PriorityPanel() && w.KeypadHelp());
        QTest::keyClick(w.Display(), Qt::Key_R);
        ASSERT_TRUE(w.Engine().Recording());
        const int from = w.Engine().TraceNumber();
        QTest::mouseClick(w.PriorityPanel()->Button(1296), Qt::LeftButton);
        ASSERT_TRUE(Pump([&] { return w.Engine().TraceNumber() > from + 100; }));
        // The plane looks for new points every 100 ms.
        EXPECT_TRUE(Pump([&] { return w.TapePanel()->Edit(1455)->text() != ""; })) << "the plane shows no position";
        QTest::keyClick(w.Display(), Qt::Key_R);
        QTest::keyClick(w.Display(), Qt::Key_S);
        ASSERT_TRUE(Pump([&] { return !w.Engine().m_strFileName.empty(); }));
        for (int i = 0; i < 3 && w.isVisible(); ++i)
            w.reject();
        EXPECT_FALSE(w.isVisible());
    }
    CRadarDev::SetRequestSpacing(CRadarDev::kMinRequestGap);
    CSerPort::SetAnswerSlack(0);
}

} // namespace dlv::test

int main(int argc, char **argv) { return dlv::test::RunGuiTests(argc, argv); }
