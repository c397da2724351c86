// The test window of the fast display's technique on its own: the sine
// pattern drawn by its render thread with the newest column at the right
// edge, and its thread gone when the window closes while drawing. Runs under
// Xvfb (OpenGL), and once more without OpenGL, where the failed step is
// listed and the window still closes cleanly.
#include "CDX9TestDlg.h"
#include "DX9Pattern.h"
#include "QtTestMain.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QListWidget>
#include <QPointer>
#include <QTest>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

using namespace dlv;

namespace {

constexpr int kHangMs = 60000;

bool Pump(const std::function<bool()> &done) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > kHangMs)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QTest::qWait(2);
    }
    return true;
}

bool HasOpenGL() { return QApplication::platformName() != QLatin1String("offscreen"); }

bool TaskExists(long tid) { return std::filesystem::exists("/proc/self/task/" + std::to_string(tid)); }

} // namespace

TEST(DX9TestWindow, ShowsTheSineWithTheNewestColumnAtTheRightEdge) {
    if (!HasOpenGL())
        GTEST_SKIP() << "no OpenGL here";
    QPointer<CDX9TestDlg> d = CDX9TestDlg::Open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(d, kHangMs));
    EXPECT_EQ(d->windowTitle(), QStringLiteral("DX9 testing"));
    // The ring filled well past the second column looked at.
    ASSERT_TRUE(Pump([&] { return d->FramesDrawn() >= 3 && d->NewestColumn() >= 100; })) << "no frames";
    EXPECT_EQ(d->List()->count(), 0) << "every drawing step went well";
    int newest = -1;
    const QImage frame = d->GrabFrame(&newest, kHangMs);
    ASSERT_FALSE(frame.isNull());
    EXPECT_TRUE(dlv::test::ShowsNewestAtTheRight(frame, newest));
    // The quad over the top left corner of the picture: its colours, no grey.
    const QRgb q = frame.pixel(frame.width() * 55 / 2048, frame.height() * 55 / 512);
    EXPECT_GT(qGreen(q), qRed(q));
    EXPECT_NE(qGreen(q), qBlue(q));
    d->close();
    ASSERT_TRUE(Pump([&] { return d.isNull(); }));
}

// Closed while drawing, the window takes its render thread with it; a
// second close does no harm.
TEST(DX9TestWindow, ClosingWhileDrawingLeavesNoThread) {
    if (!HasOpenGL())
        GTEST_SKIP() << "no OpenGL here";
    QPointer<CDX9TestDlg> d = CDX9TestDlg::Open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(d, kHangMs));
    ASSERT_TRUE(Pump([&] { return d->FramesDrawn() >= 2; }));
    const long tid = d->RenderThreadId();
    ASSERT_GT(tid, 0);
    ASSERT_TRUE(TaskExists(tid));
    d->close();
    EXPECT_EQ(d->RenderThreadId(), 0) << "the thread was joined by the close";
    d->close();
    ASSERT_TRUE(Pump([&] { return d.isNull(); })) << "the window did not delete itself";
    // The kernel lets the joined thread go a moment after it ended.
    EXPECT_TRUE(Pump([&] { return !TaskExists(tid); }));
}

// Without OpenGL the first drawing step is listed, no render thread runs,
// the ring is fed all the same and the window closes.
TEST(DX9TestWindowWithoutOpenGL, ListsTheFailedStepAndFeedsTheRing) {
    if (HasOpenGL())
        GTEST_SKIP() << "OpenGL is here";
    QPointer<CDX9TestDlg> d = CDX9TestDlg::Open();
    ASSERT_TRUE(Pump([&] { return d->NewestColumn() >= 3; })) << "no traces";
    ASSERT_EQ(d->List()->count(), 1);
    EXPECT_EQ(d->List()->item(0)->text(), QStringLiteral("Error in QOpenGLContext::create"));
    EXPECT_EQ(d->RenderThreadId(), 0);
    int newest = 0;
    EXPECT_TRUE(d->GrabFrame(&newest, 10).isNull());
    d->close();
    ASSERT_TRUE(Pump([&] { return d.isNull(); }));
}

TEST(DX9TestWindowParts, TraceGoesIntoTheNextColumnAsGreyAndTheLineCarriesItsCode) {
    CDX9TestDlg d;
    EXPECT_FALSE(d.AddTraceImageToBuffer(nullptr, 512));
    const std::vector<float> tr = CDX9TestDlg::MakeTestTrace(0);
    EXPECT_FALSE(d.AddTraceImageToBuffer(tr.data(), 0));
    EXPECT_EQ(d.NewestColumn(), -1);
    ASSERT_TRUE(d.AddTraceImageToBuffer(tr.data(), 4096)) << "a long trace is cut to the rows";
    EXPECT_EQ(d.NewestColumn(), 0);
    EXPECT_FLOAT_EQ(tr[64], 1.f);
    EXPECT_FLOAT_EQ(tr[192], -1.f);
    EXPECT_EQ(CDX9TestDlg::ErrorLine("Error in glTexImage2D", 0x505), QStringLiteral("Error in glTexImage2D = 505"));
    EXPECT_EQ(CDX9TestDlg::ErrorLine("Error in glTexImage2D", -2005530520), QStringLiteral("Error in glTexImage2D = 88760868"));
    EXPECT_EQ(CDX9TestDlg::ErrorLine("Error in glGetString", 0), QStringLiteral("Error in glGetString"));
}

int main(int argc, char **argv) { return dlv::test::RunGuiTests(argc, argv); }
