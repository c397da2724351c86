// The gain-profile library driven through its exports, as a host does, with
// the window reached as plain widgets.
#include "Ampcurve.h"

#include "TestEnv.h"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <cmath>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

using namespace dlv::test;

namespace {

int g_calls = 0;
void Count() { ++g_calls; }

std::u16string U16(const std::string& s) { return QString::fromStdString(s).toStdU16String(); }

template <class T> std::string Raw(const T& v) { return std::string(reinterpret_cast<const char*>(&v), sizeof v); }

QWidget* Window() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->findChild<QWidget*>(QStringLiteral("gainArea")))
            return w;
    return nullptr;
}
QWidget* Area() { return Window()->findChild<QWidget*>(QStringLiteral("gainArea")); }
QToolButton* Button(int k) { return Window()->findChild<QToolButton*>(QStringLiteral("gainButton%1").arg(k)); }

// Drawn position of (gain fraction, depth fraction) in the area.
QPoint At(double gain, double depth) {
    const QWidget* a = Area();
    return {int(10 + gain * (a->width() - 60)), int(5 + depth * (a->height() - 35))};
}

void Drag(QPoint from, QPoint to) {
    QWidget* a = Area();
    QTest::mousePress(a, Qt::LeftButton, {}, from);
    for (int k = 1; k <= 4; ++k) {
        QMouseEvent move(QEvent::MouseMove, from + (to - from) * k / 4, a->mapToGlobal(from + (to - from) * k / 4),
                         Qt::NoButton, Qt::LeftButton, {});
        QApplication::sendEvent(a, &move);
    }
    QTest::mouseRelease(a, Qt::LeftButton, {}, to);
}

std::string UserCurve(std::vector<std::pair<double, double>> pts) {
    std::string b = std::string(1, '\x01') + Raw(int32_t(10));
    for (auto [g, d] : pts)
        b += Raw(g) + Raw(d);
    return b;
}

void ShowDefault() {
    acShowWindow(20, 30, 500, 400, 30, 9.0, nullptr, true);
    QApplication::processEvents();
}

} // namespace

TEST(AmpcurveExports, WithoutAWindowLoadAndLanguageWaitForIt) {
    EXPECT_DOUBLE_EQ(acGetGainVal(256, 512), std::pow(10.0, 256 / (20.0 * 512)));
    int out[4];
    EXPECT_EQ(acSetTrace(nullptr, 0), 3);
    EXPECT_EQ(acGetWindowParameters(out), 3);
    EXPECT_EQ(getWindowState(), 0);
    acCloseWindow();
    EXPECT_EQ(acSetLanguage(1), 0);

    acSetProfileChangedCallback(&Count);
    const std::string path = TestPath("curve.ac");
    WriteBytes(path, UserCurve({{0, 0}, {1, 1}}));
    ASSERT_EQ(acLoadProfile(U16(path).c_str()), 0);
    EXPECT_EQ(g_calls, 1);
    EXPECT_NEAR(acGetGainVal(100, 200), std::pow(10.0, 3.5), 1e-6);
    EXPECT_EQ(acLoadProfile(U16(TestPath("none.ac")).c_str()), 1);
    EXPECT_EQ(g_calls, 1);

    acShowWindow(40, 50, 520, 380, 30, 9.0, nullptr, true);
    QApplication::processEvents();
    EXPECT_EQ(getWindowState(), 1);
    EXPECT_EQ(Window()->windowTitle(), QStringLiteral("curve.ac"));
    EXPECT_EQ(Button(0)->toolTip(), QStringLiteral("Set linear gain"));
    EXPECT_TRUE(Button(1)->isChecked());
    ASSERT_EQ(acGetWindowParameters(out), 0);
    EXPECT_EQ(std::vector<int>(out, out + 4), (std::vector<int>{40, 50, 520, 380}));
    EXPECT_EQ(acSetLanguage(3), 4);
    EXPECT_EQ(acSetLanguage(0), 0);
    EXPECT_EQ(Window()->windowTitle(), QStringLiteral("Профиль усиления"));
    EXPECT_EQ(g_calls, 1); // show and language changes notify nobody

    // Escape does not close it; acCloseWindow hides it and keeps it.
    QTest::keyClick(Window(), Qt::Key_Escape);
    EXPECT_EQ(getWindowState(), 1);
    acCloseWindow();
    EXPECT_EQ(getWindowState(), 0);
    EXPECT_EQ(acSetTrace(nullptr, 0), 0);
}

TEST(AmpcurveWindow, UserCurveEditsNotifyOnceEachAndChangeTheGains) {
    WriteBytes(TestPath("u.ac"), UserCurve({{0, 0}, {0.5, 0.5}, {0.5, 1}}));
    ASSERT_EQ(acLoadProfile(U16(TestPath("u.ac")).c_str()), 0);
    ShowDefault();
    acSetProfileChangedCallback(&Count);

    // A right click on the first point removes nothing.
    QTest::mouseClick(Area(), Qt::RightButton, {}, At(0, 0));
    EXPECT_EQ(g_calls, 0);
    // Dragging the first point moves it sideways only; one call, at release.
    Drag(At(0, 0), At(0.25, 0.2));
    EXPECT_EQ(g_calls, 1);
    EXPECT_NEAR(acGetGainVal(0, 1000), std::pow(10.0, 0.25 * 7), 0.05 * std::pow(10.0, 0.25 * 7));
    // The middle point dragged below the last point's depth is re-sorted:
    // the curve then ends at it.
    Drag(At(0.5, 0.5), At(0.75, 0.98));
    EXPECT_EQ(g_calls, 2);
    ASSERT_EQ(acSaveProfile(U16(TestPath("s.ac")).c_str()), 0);
    const std::string saved = ReadBytes(TestPath("s.ac"));
    ASSERT_EQ(saved.size(), 5u + 3 * 16);
    double lastDepth, midDepth;
    std::memcpy(&midDepth, saved.data() + 5 + 16 + 8, 8);
    std::memcpy(&lastDepth, saved.data() + 5 + 32 + 8, 8);
    EXPECT_NEAR(midDepth, 0.98, 0.01);
    EXPECT_EQ(lastDepth, 1.0);
    EXPECT_LT(midDepth, lastDepth);
    // A click on free space adds a point and notifies at once.
    QTest::mouseClick(Area(), Qt::LeftButton, {}, At(0.9, 0.3));
    EXPECT_EQ(g_calls, 3);
    acSaveProfile(U16(TestPath("s.ac")).c_str());
    EXPECT_EQ(ReadBytes(TestPath("s.ac")).size(), 5u + 4 * 16);
    // A right click on that interior point removes it.
    QTest::mouseClick(Area(), Qt::RightButton, {}, At(0.9, 0.3));
    EXPECT_EQ(g_calls, 4);
    acSaveProfile(U16(TestPath("s.ac")).c_str());
    EXPECT_EQ(ReadBytes(TestPath("s.ac")).size(), 5u + 3 * 16);
}

TEST(AmpcurveWindow, LinearHandleStopsAtBothEndsOfTheAxis) {
    ShowDefault();
    acSetProfileChangedCallback(&Count);
    Button(1)->click();
    Button(0)->click();
    EXPECT_EQ(g_calls, 2);
    EXPECT_TRUE(Button(0)->isChecked());
    EXPECT_FALSE(Button(1)->isChecked());
    Drag(At(1 / 140.0, 1), QPoint(Area()->width() + 40, At(0, 1).y()));
    EXPECT_EQ(g_calls, 3);
    EXPECT_NEAR(acGetGainVal(50, 100), std::pow(10.0, 50 * 140 / 20.0 / 100), 1e-6);
    Drag(At(1, 1), QPoint(-30, At(0, 1).y()));
    EXPECT_DOUBLE_EQ(acGetGainVal(50, 100), 1.0);
}

TEST(AmpcurveWindow, TraceRunsDownTheMiddleAndTicksFollowTheTimeRange) {
    ShowDefault();
    QImage before = Area()->grab().toImage();
    std::vector<float> zeros(300, 0.0f);
    ASSERT_EQ(acSetTrace(zeros.data(), int(zeros.size())), 0);
    QImage after = Area()->grab().toImage();
    const int mid = 10 + (Area()->width() - 60) / 2;
    const int y = At(0, 0.6).y();
    EXPECT_EQ(before.pixelColor(mid, y), QColor(Qt::white));
    EXPECT_EQ(after.pixelColor(mid, y), QColor(Qt::black));
    // 30 ns: ten depth ticks (the one at the top counted), blue, on the right axis.
    int ticks = 0;
    const int W = Area()->width();
    for (int yy = 5; yy < Area()->height() - 30; ++yy)
        if (after.pixelColor(W - 15, yy) == QColor(Qt::blue))
            ++ticks;
    EXPECT_EQ(ticks, 10);
}

TEST(AmpcurveWindow, FailedLoadThroughTheWindowShowsTheErrorAndRenamesTheTitle) {
    ShowDefault();
    acSetProfileChangedCallback(&Count);
    WriteBytes(TestPath("broken.ac"), std::string(3, '\x01'));
    QString boxText;
    QTimer timer;
    timer.setInterval(20);
    int ticks = 0;
    // The visible dialog of its kind: under load the offscreen platform may not
    // have made it the active modal widget yet.
    const auto shown = [](auto* kind) {
        using D = std::remove_pointer_t<decltype(kind)>;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<D*>(w); d && d->isVisible())
                return d;
        return static_cast<D*>(nullptr);
    };
    // The file dialog is accepted from the event loop, never from this
    // timer's call: a box the dialog itself shows on accepting (under load
    // it may not yet see the file) runs a loop of its own, which this timer
    // must be free to answer. A box is answered before the dialog behind it.
    bool accepting = false;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        // A dialog that will not take the answer fails the test, not hangs it.
        if (++ticks > 1500) {
            ADD_FAILURE() << "the dialogs did not close";
            if (auto* m = shown(static_cast<QDialog*>(nullptr)))
                m->reject();
        } else if (auto* b = shown(static_cast<QMessageBox*>(nullptr))) {
            boxText = b->text();
            b->button(QMessageBox::Ok)->click();
            accepting = false;
        } else if (auto* d = shown(static_cast<QFileDialog*>(nullptr)); d && !accepting) {
            d->selectFile(QString::fromStdString(TestPath("broken.ac")));
            QMetaObject::invokeMethod(d, "accept", Qt::QueuedConnection);
            accepting = true;
        }
    });
    timer.start();
    Button(2)->click();
    timer.stop();
    EXPECT_EQ(boxText, QStringLiteral("Не могу загрузить профиль усиления"));
    EXPECT_EQ(Window()->windowTitle(), QStringLiteral("broken.ac"));
    EXPECT_EQ(g_calls, 0);
    EXPECT_DOUBLE_EQ(acGetGainVal(512, 512), std::pow(10.0, 1 / 20.0));
}

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
