// The host's trace pictures, the trace window's bands and the link log.
#include "CPlbTraceWindow.h"
#include "PlbDrawing.h"
#include "PlbLog.h"
#include "PlbLogFile.h"
#include "Paths.h"
#include "Pulsebridge.h"
#include "TestEnv.h"

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

// Checks the pictures drawn from traces, the trace window and the log file by reading back pixels,
// parameters and text. Synthetic traces of 512 samples go in, and the expected grey values are
// worked out again from the gain and contrast formulas. Drawing parameters and the log are shared
// by the whole process, so the tests that change them reset them before and after. The drawing and
// window tests first need the application object from here.
QApplication& DisplayApp() {
    // Only one application object may exist in a process, so one that is already there is used
    // again. The cast gives null when there is none.
    if (auto* a = qobject_cast<QApplication*>(QCoreApplication::instance()))
        return *a;
    static int argc = 1;
    static char name[] = "pulsebridge_display_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// Traces lie one after another, 512 values each. Trace k runs from k - 32 to k + 31 and repeats
// every 64 samples, so trace 2 has 40 - 32 + 2 = 10 at sample 40.
std::vector<double> Ramp(int count) {
    std::vector<double> t(size_t(count) * 512);
    for (int k = 0; k < count; ++k)
        for (int i = 0; i < 512; ++i)
            t[size_t(k) * 512 + size_t(i)] = (i % 64) - 32 + k;
    return t;
}

// Reads the red part alone, which stands for the grey level only where red, green and blue are
// equal.
int Grey(const QImage& img, int x, int y) { return qRed(img.pixel(x, y)); }

} // namespace

TEST(PulsebridgeDisplay, DrawingParametersFollowTheirRules) {
    plb::ResetDrawing();
    const struct {
        unsigned id;
        int value, readId, expect;
    } cases[] = {
        {5, 1500, 5, 127 * 1000 / 255}, // (1500 % 1001) * 255 / 1000 = 127
        {6, 350, 6, 350},
        {7, 4, 7, 4},
        {2, 1, 2, 1},
        {2, 0, 2, 0},
        {1, 1, 1, 1},
        {1, -1, 1, 0},
        {9, 5, 9, 0},
    };
    // The cases run in order on the same parameters, and later checks build on what they leave.
    // For id 5, 1500 % 1001 = 499 becomes 127 on the 0 to 255 scale and reads back as 498, not
    // 499, because both divisions round down.
    for (const auto& c : cases) {
        PlbSetDrawingParam(c.id, c.value);
        // No case expects -1, so a getter that leaves the output untouched is noticed, also for id
        // 9, which must read as 0.
        int32_t v = -1;
        PlbGetDrawingParam(c.readId, &v);
        EXPECT_EQ(v, c.expect) << "id " << c.id << " value " << c.value;
    }
    EXPECT_EQ(plb::Drawing().brightness, 127);
    // The linear gain still stands at 4 from the id 7 case, so a value of 1 afterwards shows the
    // reset.
    PlbSetDrawingParam(8, 3);
    EXPECT_EQ(plb::Drawing().linearGain, 1.f) << "the exponential gain resets the linear one";
    plb::ResetDrawing();
}

TEST(PulsebridgeDisplay, DrawTracesPaintsGainedGreyColumnsAndRedrawsTheStoredPicture) {
    DisplayApp();
    plb::ResetDrawing();
    // Exactly 1.1 is not above 1.1: the linear gain of 4 applies.
    PlbSetDrawingParam(7, 4);
    plb::Drawing().exponentialGain = 1.1f;
    std::vector<double> t = Ramp(20);
    QImage img(20, 513, QImage::Format_ARGB32);
    img.fill(Qt::red);
    QPainter p(&img);
    ASSERT_EQ(DrawTraces(&p, PlbRect{0, 0, 20, 513}, t.data(), 20, true, true), 1);
    // Sample 100 of trace 0 starts as 36 - 32 = 4 and is multiplied by 400 / 512 + 1 = 1.78125,
    // which gives 7.125.
    EXPECT_DOUBLE_EQ(t[100], (100 % 64 - 32) * (100 * 4 / 512.0 + 1)) << "written back with the linear gain";
    // The largest magnitude maps to brightness +- 128/contrast: trace 19 sample 511.
    std::vector<double> again = Ramp(20);
    ASSERT_EQ(DrawTraces(&p, PlbRect{0, 0, 20, 513}, again.data(), 20, false, true), 0);
    EXPECT_EQ(again, Ramp(20)) << "a redraw leaves the traces alone";
    p.end();
    // The maximum is taken after the gain was written back: (63 - 32 + 19) * 4.992, about 249.6,
    // in the last sample of trace 19.
    double m = 0;
    for (double v : t)
        m = std::max(m, std::abs(v));
    for (int i : {5, 200, 400}) {
        // Twenty traces on twenty pixels put trace 3 in column 3. Its sample 5 is -24 * 1.039 =
        // -24.94, so k is 109 and the expected grey 146.
        const double v = t[size_t(3) * 512 + size_t(i)];
        const int k = int(std::clamp(128 + v / (0.7 * m) * 128, 0.0, 255.0));
        EXPECT_NEAR(Grey(img, 3, i), 255 - k, 2) << "sample " << i;
    }
    // With no traces the call must return 0 and has to manage without a painter.
    EXPECT_EQ(DrawTraces(nullptr, PlbRect{0, 0, 1, 1}, t.data(), 0, true, false), 0);
    plb::ResetDrawing();
}

TEST(PulsebridgeDisplay, FastDrawingScrollsLeftAndAddsTheNewColumnsAtTheRight) {
    DisplayApp();
    QImage img(50, 512, QImage::Format_ARGB32);
    img.fill(Qt::white);
    // Only the last column is marked. Three new traces move it from 49 to 46.
    for (int y = 0; y < 512; ++y)
        img.setPixel(49, y, qRgb(10, 20, 30));
    QPainter p(&img);
    std::vector<double> t = Ramp(3);
    ASSERT_EQ(AddTracesToFastDrawing(&p, PlbRect{0, 0, 50, 512}, t.data(), 3, false), 1);
    p.end();
    EXPECT_EQ(img.pixel(46, 100), qRgb(10, 20, 30)) << "the old right column moved 3 to the left";
    // Trace 2, sample 40: 10 against the largest 32 of the first trace's first half.
    EXPECT_NEAR(Grey(img, 49, 40), 255 - int(128 + 10 / (0.7 * 32) * 128), 1) << "new columns at the right";
}

TEST(PulsebridgeDisplay, TraceWindowDrawsTheNewestTracesInTheirBands) {
    DisplayApp();
    OpenTraceWindow(nullptr);
    CPlbTraceWindow* w = CPlbTraceWindow::Instance();
    ASSERT_NE(w, nullptr);
    OpenTraceWindow(nullptr);
    EXPECT_EQ(CPlbTraceWindow::Instance(), w) << "one window";
    int16_t s[512];
    for (int i = 0; i < 512; ++i)
        s[i] = int16_t(i < 100 ? 1000 : i < 200 ? -1000 : 0);
    // Both traces are handed over before Advance, so one step has to draw two bands in the same
    // newest column.
    AddTraceToWindow(s, 9); // above 6: the first channel
    AddTraceToWindow(s, 3);
    w->Advance();
    const QImage& pic = w->Picture();
    const int x = pic.width() - 1;
    // Peak 1000: v / (0.3 * 1000 + 1) + 0.5 -> 1000/301 + 0.5 clamps to white, -1000 to black, 0 to mid grey.
    EXPECT_EQ(Grey(pic, x, 50), 255);
    EXPECT_EQ(Grey(pic, x, 150), 0);
    EXPECT_EQ(Grey(pic, x, 300), 127);
    // Bands are 516 rows high, so channel 3 starts at row 1032 and row 1082 shows its sample 50.
    EXPECT_EQ(Grey(pic, x, 2 * 516 + 50), 255) << "channel 3's band";
    EXPECT_EQ(Grey(pic, x, 516 + 50), 127) << "channel 2 had nothing";
    QKeyEvent key(QEvent::KeyPress, Qt::Key_3, Qt::NoModifier, "3");
    QApplication::sendEvent(w, &key);
    EXPECT_EQ(w->SelectedChannel(), 3);
    QTest::mouseClick(w, Qt::RightButton);
    EXPECT_EQ(w->SelectedChannel(), 0);
    // Two pixels above the lower edge the click falls into the last of six equal parts of the
    // height.
    QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(10, w->height() - 2));
    EXPECT_EQ(w->SelectedChannel(), 6) << "the bottom sixth";
    // Deleting the window must also clear the instance pointer checked below, or it would dangle.
    delete w;
    EXPECT_EQ(CPlbTraceWindow::Instance(), nullptr);
}

TEST(PulsebridgeDisplay, TheLogWritesOnlyOnceItHasAFolder) {
    // Closes whatever log an earlier test may have left open, so this one starts without a folder.
    plb::EndLogFile();
    plb::LogFile(); // no "Log Dir " line: off
    plb::LogText("nothing");
    EXPECT_FALSE(plb::LogFile().Enabled());
    const std::string folder = dlv::test::TestPath("logs");
    ASSERT_EQ(SetFolderForLogFile(const_cast<char*>(folder.c_str())), 0);
    plb::LogText("Связь есть");
    std::ifstream in(plb::LogFile().Path());
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    // Matched from the colon on, since the text before it is not fixed by the test.
    EXPECT_NE(text.find(": Связь есть\n"), std::string::npos) << text;
    // Text logged while the log was off must be dropped, not kept and written once a folder is
    // set.
    EXPECT_EQ(text.find("nothing"), std::string::npos);
    EXPECT_EQ(plb::LogFile().Path().rfind(folder + "/Plb_DelvoraLog__", 0), 0u) << plb::LogFile().Path();
    plb::EndLogFile();
}
