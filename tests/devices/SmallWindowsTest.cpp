// The small device windows: the antenna-detection rows and marquee, the busy
// window, the wheel calibration, the COM-port options and their termios
// counterpart, and the file copy window's cancel.
#include "CABDetection.h"
#include "CBProgressDlg.h"
#include "CCOMPortOptionsDlg.h"
#include "CCalibrovkaWheel.h"
#include "CopyFilesDlg.h"
#include "DialogDriver.h"
#include "HeldSpin.h"
#include "Settings.h"
#include "TestEnv.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

#include <termios.h>

using namespace dlv;
using namespace dlv::test;

namespace {

// Records what the window asks of its owner. The window keeps a pointer to it, so in each test the
// owner is declared first and outlives the window.
struct DetectionOwner : IDetectionOwner {
    bool enabled = true, cancelled = false;
    int used = 0;
    void EnableDetectionControl(bool on) override { enabled = on; }
    void UseDetectedBlocks(int n) override { used = n; }
    void CancelDetection() override { cancelled = true; }
};

// Plays the device for the calibration: the test moves count between two clicks, and the window
// hands its result back through SetWheel. The fixed 32 pulses per turn enter the diameter.
struct WheelOwner : ICalibrationOwner {
    int64_t count = 0;
    double step = 0;
    int diameter = 0, restoredPulses = 0, restoredDiameter = 0;
    bool closed = false;
    int DeviceKind() const override { return 1; }
    int64_t DisplacementCount() const override { return count; }
    void Counters(int64_t *a, int64_t *b) const override { *a = *b = 0; }
    int WheelPulses() const override { return 32; }
    void SetWheel(double s, int d) override {
        step = s;
        diameter = d;
    }
    void RestoreWheel(int p, int d) override {
        restoredPulses = p;
        restoredDiameter = d;
    }
    void CalibrationClosed() override { closed = true; }
};

} // namespace

TEST(DetectionWindow, RowsFollowTheBlocksAndRowSevenIsAnError) {
    DetectionOwner owner;
    CABDetection *self = nullptr;
    auto *w = new CABDetection(nullptr, &owner);
    // Create stores the window's address in self, and the destructor sets self back to null. That
    // variable must therefore live until the window is deleted.
    w->Create(&self);
    ASSERT_EQ(self, w);
    w->SetBlockCount(2, 3);
    EXPECT_TRUE(w->Shown());
    EXPECT_FALSE(owner.enabled) << "the owner's control is off while detecting";
    EXPECT_TRUE(w->SetChannelText("ANT-01", 1));
    EXPECT_TRUE(w->SetChannelText("ANT-02", 2));
    EXPECT_EQ(w->Row(1)->text(), "ANT-01");
    // Row 7: the error in row 1, the other rows as they were.
    EXPECT_FALSE(w->SetChannelText("ANT-07", 7));
    EXPECT_EQ(w->Row(1)->text(), "Error iNumBlocks");
    EXPECT_EQ(w->Row(2)->text(), "ANT-02");
    w->SetBlockCount(7, 3);
    EXPECT_EQ(w->Label(1)->text(), "Error iNumBlocks");
    delete w;
    EXPECT_EQ(self, nullptr) << "the owner's pointer is cleared as the window goes";
}

TEST(DetectionWindow, MarqueeRunsInTheCurrentRowUntilTheWindowGoes) {
    DetectionOwner owner;
    auto *w = new CABDetection(nullptr, &owner);
    w->SetBlockCount(3, 3);
    EXPECT_EQ(CABDetection::Frame(5), "Search");
    EXPECT_EQ(CABDetection::Frame(11), "      ");
    // qWaitFor keeps the event loop turning while it polls, so updates meant for this thread can
    // reach the row. The minute is only an upper limit: the wait ends as soon as the full word is
    // seen.
    EXPECT_TRUE(QTest::qWaitFor([&] { return w->Row(3)->text() == "Search"; }, 60000)) << w->Row(3)->text().toStdString();
    delete w; // joins the marquee
}

TEST(DetectionWindow, UseWithRowOneSetsOneBlockAndCancelStops) {
    DetectionOwner owner;
    CABDetection w(nullptr, &owner);
    w.SetBlockCount(1, 1);
    // With an empty name findChild returns the first direct child button, so this click depends on
    // the order in which the window creates its buttons. The cancel button below is likewise found
    // as the last one.
    QTest::mouseClick(w.findChild<QPushButton *>(QString(), Qt::FindDirectChildrenOnly), Qt::LeftButton);
    EXPECT_EQ(owner.used, 1);
    EXPECT_TRUE(owner.enabled);
    EXPECT_FALSE(w.Shown());
    // The window hid itself after the first use; a new block count starts the detection again on
    // the same object.
    w.SetBlockCount(2, 2);
    const auto buttons = w.findChildren<QPushButton *>();
    QTest::mouseClick(buttons.last(), Qt::LeftButton); // "Прекратить"
    EXPECT_TRUE(owner.cancelled);
}

TEST(BusyWindow, BeginRunsTheBarAndEndStopsIt) {
    QWidget owner;
    CBProgressDlg d(&owner);
    EXPECT_EQ(d.windowTitle(), "BProgress");
    EXPECT_EQ(d.Bar().Blocks(), 20);
    EXPECT_EQ(d.Bar().BarSteps(), 100) << "5 steps for each of 20 blocks";
    d.Begin("Тест блока управления", 16, 10);
    EXPECT_TRUE(d.isVisible());
    // Begin resizes the bar: 16 blocks of 5 steps make 80, in place of the 100 it was built with.
    EXPECT_EQ(d.Bar().BarSteps(), 80);
    EXPECT_TRUE(QTest::qWaitFor([&] { return d.Bar().Pos() >= 2; }, 60000));
    d.End();
    // The second End finds the bar already stopped and the window hidden, and must change nothing.
    d.End();
    EXPECT_FALSE(d.Bar().IsRunning());
    EXPECT_FALSE(d.isVisible());
}

// 1000 cm over 2000 pulses at 32 pulses per turn: 5 mm a pulse, 51 mm wheel.
TEST(WheelCalibration, StepAndDiameterFromAKnownDistance) {
    WheelOwner owner;
    // Made with new and never deleted here: accept and reject schedule the window's own deletion.
    auto *w = new CCalibrovkaWheel(nullptr, &owner);
    EXPECT_EQ(w->Distance()->value(), 1000) << "EtalonDistance's default";
    EXPECT_EQ(w->Distance()->minimum(), 10);
    EXPECT_EQ(w->Distance()->maximum(), 20000000);
    // The starting count is deliberately not zero, so only the difference can give the right
    // answer: 2500 - 500 = 2000 pulses.
    owner.count = 500;
    QTest::mouseClick(w->StartStop(), Qt::LeftButton);
    EXPECT_EQ(w->StartStop()->text(), "Стоп");
    owner.count = 2500;
    QTest::mouseClick(w->StartStop(), Qt::LeftButton);
    EXPECT_EQ(w->StartStop()->text(), "Старт");
    // 1000 cm is 10000 mm, and 10000 / 2000 gives 5 mm a pulse. A turn is 32 x 5 = 160 mm, and 160
    // / pi = 50.9, which rounds to 51.
    EXPECT_DOUBLE_EQ(owner.step, 5.0);
    EXPECT_EQ(owner.diameter, 51);
    EXPECT_EQ(GetProfileInt("Scanner Init", "WheelDim", 0), 51);
    EXPECT_EQ(GetProfileInt("Scanner Init", "WheelNPulses", 0), 32);
    // No pulses: "Error" in the caption and nothing changes.
    owner.diameter = 0;
    // Both clicks see the count at 2500, so the difference is 0 and no step can be worked out. The
    // diameter was zeroed just before, so a call to SetWheel would show.
    QTest::mouseClick(w->StartStop(), Qt::LeftButton);
    QTest::mouseClick(w->StartStop(), Qt::LeftButton);
    EXPECT_EQ(w->windowTitle(), "Error");
    EXPECT_EQ(owner.diameter, 0);
    w->Distance()->setValue(1500);
    w->accept(); // deletes itself on close
    // Deferred deletion normally waits for an event loop, and none is running here, so the event
    // is delivered by hand. After this line w is dangling; only the owner and the settings may be
    // looked at.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(GetProfileInt("Scanner Init", "EtalonDistance", 0), 1500);
    EXPECT_TRUE(owner.closed);
}

// The known distance, held down: 1 a step, 10 after 3 s, 100 after 7 s.
TEST(WheelCalibration, TheHeldDistanceSpinStepsTenThenAHundred) {
    WheelOwner owner;
    auto *w = new CCalibrovkaWheel(nullptr, &owner);
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    // Distance() gives a plain spin box; the cast finds out whether it is the kind that speeds up
    // while held.
    auto *spin = qobject_cast<CAccelSpinBox *>(w->Distance());
    ASSERT_NE(spin, nullptr) << "the spin does not step by the time held";
    // Six times give seven steps, because the first is taken on the press itself. The times sit on
    // both sides of each limit: at 2999 ms a step is still 1, at 3000 it is 10; at 6999 it is 10,
    // at 7000 it is 100.
    const Held h = HeldSteps(spin, {1000, 2999, 3000, 6999, 7000, 8000}, {1, 1, 1, 10, 10, 100, 100});
    EXPECT_EQ(h.taken, h.expected);
    // Checks the expectation itself, so that taken and expected cannot agree on a shorter list.
    EXPECT_EQ(h.expected, (std::vector<int>{1, 1, 1, 10, 10, 100, 100}));
    // Read before accept, since the spin box is destroyed together with the window.
    const int reached = spin->value();
    w->accept();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(GetProfileInt("Scanner Init", "EtalonDistance", 0), reached);
}

TEST(WheelCalibration, CancelTakesTheStoredWheelBack) {
    WheelOwner owner;
    auto *w = new CCalibrovkaWheel(nullptr, &owner);
    w->reject();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(owner.closed);
    EXPECT_EQ(owner.restoredPulses, 32);
    // This test stores no wheel, so 215 is the diameter used when the settings hold none.
    EXPECT_EQ(owner.restoredDiameter, 215);
}

TEST(ComPortOptions, UncheckingParityZeroesItsValue) {
    CCOMPortOptionsDlg d;
    d.m_opt.fParity = true;
    d.m_opt.iParity = 3;
    d.m_opt.baud = 9600;
    // Has to be registered before exec, which blocks until the dialog closes; the function runs
    // inside that call.
    OnNextDialog<CCOMPortOptionsDlg>([](CCOMPortOptionsDlg *p) {
        EXPECT_EQ(p->Spin(1555)->value(), 3);
        EXPECT_TRUE(p->Spin(1555)->isEnabled());
        EXPECT_EQ(p->Speeds()->count(), 8);
        // click toggles the box, so it switches parity off only because fParity was set to true
        // beforehand.
        p->Box(4)->click(); // "Parity" off
        EXPECT_FALSE(p->Spin(1555)->isEnabled());
    });
    ASSERT_EQ(d.exec(), QDialog::Accepted);
    EXPECT_FALSE(d.m_opt.fParity);
    // The spin was never edited and still showed 3; the cleared box alone makes the stored value
    // 0.
    EXPECT_EQ(d.m_opt.iParity, 0);
    EXPECT_EQ(d.m_opt.baud, 9600);
}

TEST(ComPortOptions, TermiosTakesWhatHasACounterpart) {
    // For each row, set lists the flags that must be on, clear those that must be off, and speed
    // is the expected return value. Parity 1 gives odd and 2 even, but row three has parity
    // switched off, so its 2 has no effect. Stop values 1 and 2 both give CSTOPB. 256000 has no
    // termios speed: the call returns false, yet the other flags are still applied.
    const struct {
        ComPortOptions o;
        tcflag_t set, clear;
        bool speed;
    } cases[] = {
        {{9600, true, false, false, false, false, 1, 0, 0, 0, 8}, PARENB | PARODD | CS8, CSTOPB | CRTSCTS, true},
        {{19200, true, true, false, false, false, 2, 0, 0, 2, 7}, PARENB | CSTOPB | CS7 | CRTSCTS, PARODD, true},
        {{4800, false, false, true, true, true, 2, 3, 2, 1, 6}, CS6 | CSTOPB, PARENB | CRTSCTS, true},
        {{256000, false, false, false, false, false, 0, 0, 0, 0, 8}, CS8, PARENB | CSTOPB, false},
    };
    for (const auto &c : cases) {
        termios t{};
        // A speed that no row uses, so that a changed value proves the call set it.
        cfsetospeed(&t, B2400);
        EXPECT_EQ(ApplyComPortOptions(c.o, &t), c.speed) << c.o.baud;
        EXPECT_EQ(t.c_cflag & c.set, c.set) << c.o.baud;
        EXPECT_EQ(t.c_cflag & c.clear, 0u) << c.o.baud;
        // The character size is a field of two bits, not a flag: CS8 contains the bits of CS6 and
        // CS7. The test on set alone would accept CS8 where CS6 is wanted, so the whole field is
        // compared.
        EXPECT_EQ((t.c_cflag & CSIZE), (c.set & CSIZE)) << c.o.baud;
        if (c.speed)
            EXPECT_NE(cfgetospeed(&t), speed_t(B2400));
    }
}

TEST(CopyFilesWindow, CancelRaisesTheFlagAndTheWindowStays) {
    CCopyFilesDlg d;
    d.show();
    EXPECT_EQ(d.windowTitle(), QString::fromUtf8("Копирование файлов"));
    d.SetRange(8);
    d.SetPos(4);
    d.SetTime("12 сек");
    QCoreApplication::processEvents();
    EXPECT_EQ(d.findChild<QLabel *>("1410")->text(), QString::fromUtf8("12 сек"));
    EXPECT_FALSE(d.Cancelled());
    // Escape would normally reject and hide a QDialog. Here it only raises the flag, and the
    // window stays up until its owner closes it.
    QTest::keyClick(&d, Qt::Key_Escape);
    EXPECT_TRUE(d.Cancelled());
    EXPECT_TRUE(d.isVisible());
}
