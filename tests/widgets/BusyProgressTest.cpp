// The busy progress control: the blocks it paints after known steps in each
// movement and in progress mode, and its timer-driven animation.
#include "BusyProgressCtrl.h"

#include <QApplication>
#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

using namespace dlv;

namespace {

QApplication &App() {
    static int argc = 1;
    static char name[] = "busyprogress_tests";
    static char *argv[] = {name, nullptr};
    static QApplication *app = new QApplication(argc, argv);
    return *app;
}

const QColor kBack(255, 255, 255);
const QColor kFill(160, 190, 220), kLit(190, 220, 255), kBorder(50, 90, 135);

// 20 blocks of 10 pixels with gaps of 2: block i spans x = 12i .. 12i + 9.
struct Bar {
    explicit Bar(int blocks = 20) : ctrl((App(), blocks), 0) {
        ctrl.SetBlockGap(2);
        ctrl.resize(blocks * 12, 12);
        ctrl.SetColours(kBack, kFill, kBorder, kLit, kBorder);
    }
    QImage Grab() { return ctrl.grab().toImage(); }
    QColor At(const QImage &img, int x) { return img.pixelColor(x, 6); }
    void Steps(int n) {
        for (int i = 0; i < n; ++i)
            ctrl.Step();
    }
    CQBBusyProgressCtrl ctrl;
};

// The middle row of block i: border, interior, border, and the gap after it.
void ExpectBlock(Bar &b, const QImage &img, int i, const QColor &interior, int litPixels = 0) {
    const int x = 12 * i;
    EXPECT_EQ(b.At(img, x), kBorder) << "left border of block " << i;
    EXPECT_EQ(b.At(img, x + 9), kBorder) << "right border of block " << i;
    for (int k = 1; k <= 8; ++k)
        EXPECT_EQ(b.At(img, x + k), k <= litPixels ? kLit : interior) << "block " << i << " pixel " << k;
    EXPECT_EQ(b.At(img, x + 10), kBack) << "gap after block " << i;
}

} // namespace

// A resize lays the blocks out anew at the next paint.
TEST(BusyProgress, ResizeRedrawsAtTheNewSize) {
    Bar b;
    QImage img = b.Grab();
    EXPECT_DOUBLE_EQ(b.ctrl.BlockWidth(), 10.0);
    EXPECT_EQ(b.At(img, 12), kBorder);
    b.ctrl.resize(20 * 22, 12);
    img = b.Grab();
    EXPECT_DOUBLE_EQ(b.ctrl.BlockWidth(), 20.0);
    EXPECT_EQ(b.At(img, 12), kLit) << "inside block 0 (lit at position 0) now";
    EXPECT_EQ(b.At(img, 21), kBack) << "the gap";
    EXPECT_EQ(b.At(img, 22), kBorder) << "block 1";
}

// Type 2, fill 2, 5 steps per block: the bar grows a fifth of a block per
// step and starts again from empty after 100 steps.
TEST(BusyProgress, ForwardBarGrowsAFifthOfABlockPerStepAndWraps) {
    Bar b;
    b.ctrl.SetBusyType(CQBBusyProgressCtrl::kForwardWrap);
    b.ctrl.SetBusyFill(CQBBusyProgressCtrl::kGrowingBar);
    b.ctrl.SetRunLength(5);
    ASSERT_EQ(b.ctrl.BarSteps(), 100);
    b.Steps(7); // 1.4 blocks
    QImage img = b.Grab();
    ExpectBlock(b, img, 0, kLit);
    ExpectBlock(b, img, 1, kFill, 4);
    ExpectBlock(b, img, 2, kFill);
    b.Steps(92); // 99 steps: 19.8 blocks, the partial fill stops at the right border
    img = b.Grab();
    ExpectBlock(b, img, 18, kLit);
    ExpectBlock(b, img, 19, kFill, 8);
    b.Steps(1);
    EXPECT_EQ(b.ctrl.Pos(), 0);
    img = b.Grab();
    for (int i = 0; i < 20; ++i)
        ExpectBlock(b, img, i, kFill);
}

// Type 1 with one block: the highlight runs from block 0 to block 9 and back.
TEST(BusyProgress, BackAndForthHighlightTurnsAtBothEnds) {
    Bar b(10);
    b.ctrl.SetBusyType(CQBBusyProgressCtrl::kBackAndForth);
    const struct {
        int steps, lit;
    } cases[] = {{0, 0}, {3, 3}, {6, 9}, {1, 8}, {8, 0}, {1, 1}};
    for (const auto &c : cases) {
        b.Steps(c.steps);
        const QImage img = b.Grab();
        for (int i = 0; i < 10; ++i)
            ExpectBlock(b, img, i, i == c.lit ? kLit : kFill);
    }
}

TEST(BusyProgress, BackwardTypeStartsAtTheEndAndWraps) {
    Bar b(10);
    b.ctrl.SetBusyType(CQBBusyProgressCtrl::kBackwardWrap);
    b.ctrl.Reset();
    EXPECT_EQ(b.ctrl.Pos(), 10);
    b.Steps(10);
    EXPECT_EQ(b.ctrl.Pos(), 0);
    b.Steps(1);
    EXPECT_EQ(b.ctrl.Pos(), 9);
}

// Range 0..100 at 50 on 10 blocks: blocks 0..4 lit, none partial.
TEST(BusyProgress, ProgressAtHalfLightsHalfTheBlocks) {
    Bar b(10);
    b.ctrl.SetMode(CQBBusyProgressCtrl::kProgress);
    b.ctrl.SetRange(0, 100);
    b.ctrl.SetPos(50);
    QImage img = b.Grab();
    for (int i = 0; i < 10; ++i)
        ExpectBlock(b, img, i, i < 5 ? kLit : kFill);
    b.ctrl.SetPos(57); // 10 x 0.57 comes to just under 5.7 blocks: 6 pixels of block 5
    img = b.Grab();
    ExpectBlock(b, img, 5, kFill, 6);
}

// The timer steps it on the GUI thread; stopping twice, or with nothing
// running, is harmless, and progress mode does not animate.
TEST(BusyProgress, AnimatesFromItsTimerUntilStopped) {
    Bar b;
    b.ctrl.StopThread();
    b.ctrl.SetInterval(10);
    b.ctrl.Start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return b.ctrl.Pos() >= 3; }, 60000)) << "no steps came";
    b.ctrl.StopThread();
    b.ctrl.StopThread();
    EXPECT_FALSE(b.ctrl.IsRunning());
    b.ctrl.SetMode(CQBBusyProgressCtrl::kProgress);
    b.ctrl.Start();
    EXPECT_FALSE(b.ctrl.IsRunning());
}
