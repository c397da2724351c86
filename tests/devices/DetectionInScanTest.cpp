// The antenna-detection window of the acquisition window in the running
// program: shown while the radar model's antenna units take their time to report,
// gone after; the row error for a seventh block. Runs under Xvfb: the fast
// display needs an OpenGL context.
#include "CABDetection.h"
#include "CDX9TraceDisplay.h"
#include "CScanDlg.h"
#include "CSetPortDlg.h"
#include "Delvora32App.h"
#include "DialogDriver.h"
#include "MainFrame.h"
#include "RadarLine.h"
#include "ScanAppDriver.h"
#include "ScanCommand.h"
#include "Settings.h"
#include "TestEnv.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

#include <mutex>
#include <set>

using namespace dlv;
using namespace dlv::test;

namespace {

class DetectionInScan : public ::testing::Test {
protected:
    void SetUp() override {
        CRadarDev::SetRequestSpacing(0);
        CSerPort::SetAnswerSlack(kAnswerSlackMs);
        WriteProfileString(kCommSection, "COM1Device", emu.SlavePath());
        ScanSet("NSample", 256);
        ScanSet("CmdGetData", 9);
        ScanSet("PlayDing", 0);
        ScanSet("MultiChanal", 1);
        ASSERT_TRUE(StartProgram(app));
    }
    void TearDown() override {
        model.unitsLate = false;
        CloseScanWindows(app);
        CRadarDev::SetRequestSpacing(CRadarDev::kMinRequestGap);
        CSerPort::SetAnswerSlack(0);
    }
    CScanDlg *Window() { return ScanWindowOf(app); }
    CScanDlg *OpenAndSwitchOn() {
        OnNextDialog<CSetPortDlg>([](CSetPortDlg *d) { d->Radio(1)->click(); });
        app.MainFrame()->UpdateCommands();
        app.MainFrame()->Command(kScanCommand)->trigger();
        CScanDlg *w = Window();
        if (w)
            QTest::mouseClick(w->m_pLink, Qt::LeftButton);
        return w;
    }

    RadarEmulator emu;
    RadarModel model{emu};
    CDelvora32App app;
};

} // namespace

// Units that take their time: the window shows the search meanwhile (its
// marquee moves in the first row) and closes once they have answered.
TEST_F(DetectionInScan, ShownWhileTheUnitsTakeTheirTimeThenClosed) {
    ScanSet("NumBlocks", 1);
    model.unitsLate = true;
    CScanDlg *w = OpenAndSwitchOn();
    ASSERT_NE(w, nullptr);
    std::set<int> frames;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            CABDetection *d = w->DetectionWindow();
            if (d && d->isVisible() && d->windowTitle() == "Обнаружение антенн")
                for (int k = 0; k < 12; ++k)
                    if (d->Row(1)->text() == CABDetection::Frame(k))
                        frames.insert(k);
            return frames.size() >= 2;
        },
        kHangMs))
        << "no detection window with its marquee";
    model.unitsLate = false;
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->Engine().TraceNumber() > 3; }, kHangMs)) << "no traces";
    // The close is posted by the worker when identification ends, before the traces.
    EXPECT_TRUE(QTest::qWaitFor([&] { return w->DetectionWindow() == nullptr; }, kHangMs))
        << "still open after the units answered";
}

// "Использовать" while the third of four blocks is identified: the two found
// become the window's block count, the identification stops there and the fast
// display shows two blocks.
TEST_F(DetectionInScan, UseKeepsTheBlocksFoundSoFar) {
    ScanSet("NumBlocks", 4);
    model.channelCount = 4;
    model.unitsLate = true;
    model.lateChannel = 3;
    CScanDlg *w = OpenAndSwitchOn();
    ASSERT_NE(w, nullptr);
    CABDetection *d = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            d = w->DetectionWindow();
            return d && d->isVisible() && d->CurrentRow() == 3 && d->Row(3)->isVisible();
        },
        kHangMs))
        << "the third block never shown";
    QPushButton *use = nullptr;
    for (QPushButton *b : d->findChildren<QPushButton *>())
        if (b->text() == "Использовать")
            use = b;
    ASSERT_NE(use, nullptr);
    QTest::mouseClick(use, Qt::LeftButton);
    EXPECT_FALSE(d->isVisible());
    {
        std::lock_guard<std::mutex> lk(w->Engine().m_csData);
        EXPECT_EQ(w->Engine().m_nBlocks, 2);
    }
    model.unitsLate = false;
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->Engine().TraceNumber() > 3; }, kHangMs)) << "no traces";
    EXPECT_EQ(w->Display()->ImageRows(), 2 * 256);
}

// Seven blocks from a control unit that reports none: row 7 is an error.
TEST_F(DetectionInScan, SeventhBlockShowsTheRowError) {
    ScanSet("NumBlocks", 7);
    model.channelCount = 0;
    model.unitsLate = true; // the seventh unit takes its time: the row stays in view
    model.lateChannel = 7;
    CScanDlg *w = OpenAndSwitchOn();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            CABDetection *d = w->DetectionWindow();
            return d && d->Label(1)->text() == "Error iNumBlocks";
        },
        kHangMs));
    model.unitsLate = false;
    // Closing the acquisition window takes the detection window with it.
    for (int i = 0; i < 4 && w->isVisible(); ++i) {
        Messages().answers = {MsgAnswer::Ok};
        w->reject();
    }
    EXPECT_EQ(w->DetectionWindow(), nullptr);
}

int main(int argc, char **argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
