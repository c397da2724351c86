// The profile window and the things around it a user drives by hand: the
// main frame's gain, brightness and contrast bar, and the mouse tools, all
// through the running program on profile files.
#include "Delvora32App.h"
#include "Delvora32Doc.h"
#include "Delvora32View.h"
#include "DisplayBar.h"
#include "F4Profile.h"
#include "MainFrame.h"
#include "SizeFrame.h"
#include "SlideToolBar.h"
#include "TestEnv.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QSlider>
#include <QSpinBox>
#include <QStatusBar>
#include <QTest>
#include <QTimer>

#include <cmath>

using namespace dlv;
using namespace dlv::test;

namespace {

// Shared by both file makers. The ramp takes its zero level from kSamples / 2, and the gain test
// reads the curve's last entry at kSamples - 1.
constexpr int kTraces = 200, kSamples = 256;

// Each test names just the fields it cares about through designated initializers. These must
// follow the declaration order here, so reordering the fields breaks the calls that set several of
// them.
struct HeaderValues {
    int shift = 0, white = 1000, black = 1000, ampWin = 0;
    float gain = 1;
    uint32_t flags = 0;
};

// A ramp profile (amplitude grows with the sample) on a grey palette.
std::string MakeFile(const std::string& name, const HeaderValues& v = {}) {
    CF4Profile p(false);
    EXPECT_TRUE(p.AllocTraces(kTraces, kSamples, true));
    F4ProfileHeader& h = p.m_header;
    h.nTimeRange = 64;
    h.fEpsilon = 9;
    h.nStepX = 100;
    h.nShiftPercent = v.shift;
    h.nWhitePercent = v.white;
    h.nBlackPercent = v.black;
    h.nAmpWinSize = v.ampWin;
    h.fGain = v.gain;
    // Or-ed in, so flags that AllocTraces may have set stay.
    h.dwFlags |= v.flags | F4F_FIRST_ARRIVAL_DONE | F4F_IGNORE_FIRST_ARRIVAL;
    for (int t = 0; t < kTraces; ++t) {
        // Runs from -12800 at sample 0 up to 12700 at sample 255, so both signs occur, and t % 7
        // adds 0 to 60 to set neighbouring traces apart. Trace 8 at sample 130 holds 200 + 10 =
        // 210.
        for (int s = 0; s < kSamples; ++s)
            p.SetSample(t, s, float((s - kSamples / 2) * 100 + (t % 7) * 10));
        p.m_pTraceHeaders[size_t(t)].nPosition = 100 * t;
    }
    // All three colour bytes are equal, so a pixel's qGray is its palette index, whichever byte
    // order the colours have.
    for (int i = 0; i < 256; ++i)
        p.m_palette[i] = uint32_t(i | i << 8 | i << 16);
    const std::string path = TestPath(name);
    // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and do not
    // compile in a function that returns one.
    EXPECT_TRUE(p.SaveFile(path));
    return path;
}

CDelvora32App::Options Options() {
    CDelvora32App::Options o;
    o.singleInstance = false;
    o.installMessageSink = false;
    return o;
}

struct App {
    CDelvora32App app;
    App() {
        // A failure here is recorded but does not stop the constructor, where ASSERT cannot be
        // used.
        EXPECT_TRUE(app.InitInstance({}, Options()));
        app.MainFrame()->resize(1000, 900);
        app.MainFrame()->show();
    }
    // Opens a profile and makes its window the active one, so of two files opened in turn the
    // second is active. Gives null when the file does not open or the window's widget is not a
    // profile view; callers assert on the result.
    CDelvora32View* Open(const std::string& path) {
        if (!app.OpenDocumentFile(path))
            return nullptr;
        QMdiSubWindow* f = app.Documents().back()->frame;
        f->resize(800, 650);
        app.MainFrame()->MdiArea()->setActiveSubWindow(f);
        // Lets the posted resize, activation and paint events run before a test reads the bar or
        // maps points.
        QApplication::processEvents();
        return qobject_cast<CDelvora32View*>(f->widget());
    }
    void Activate(CDelvora32View* v) {
        // The view's parent is the subwindow holding it. Were the cast to give null,
        // setActiveSubWindow would deactivate the current window instead of switching.
        app.MainFrame()->MdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(v->parentWidget()));
        QApplication::processEvents();
    }
    // Null if the main frame's bar is of another class; the first test asserts that it is not.
    CDisplayBar* Bar() { return dynamic_cast<CDisplayBar*>(app.MainFrame()->SlideBar()); }
    // Triggers a command as its menu item would. The ASSERTs leave just this helper, so the test
    // goes on after a failure, and the id in the message tells which command it was.
    void Run(unsigned id) {
        QAction* a = app.MainFrame()->Command(id);
        ASSERT_NE(a, nullptr) << id;
        // Refreshes the enabled state first. Triggering a disabled QAction does nothing, so
        // without the check below a command that never ran could go unnoticed.
        app.MainFrame()->UpdateCommands();
        ASSERT_TRUE(a->isEnabled()) << id;
        a->trigger();
        QApplication::processEvents();
    }
    QString Status() { return app.MainFrame()->statusBar()->currentMessage(); }
};

// A reference into the live profile: each call sees the latest values, and a test that needs an
// old value has to copy it first.
const F4ProfileHeader& Header(CDelvora32View* v) { return v->Doc()->m_profile.m_header; }

QImage Grab(CDelvora32View* v) { return v->grab().toImage(); }

// Mean grey of the image area.
double MeanGrey(CDelvora32View* v) {
    const QImage img = Grab(v);
    const ViewMapping m = v->ScreenMapping();
    // The image's corners go from the view's units to device pixels, then 2 pixels come off each
    // side to keep the border out, and the rest is clipped to what was grabbed.
    const QRect r = QRectF(m.ToDevice(v->m_rcImage.left, v->m_rcImage.top),
                           m.ToDevice(v->m_rcImage.right, v->m_rcImage.bottom))
                        .toRect()
                        .adjusted(2, 2, -2, -2)
                        .intersected(img.rect());
    double sum = 0;
    int n = 0;
    // Every third pixel each way, about a ninth of the area, is enough for a mean. The inner
    // loop's step also counts the pixels read.
    for (int y = r.top(); y <= r.bottom(); y += 3)
        for (int x = r.left(); x <= r.right(); x += 3, ++n)
            sum += qGray(img.pixel(x, y));
    // -1 is no possible grey, so an empty area cannot pass for a black one.
    return n ? sum / n : -1;
}

// Device point of (trace, sample) in the view.
QPoint PointOf(CDelvora32View* v, int trace, int sample) {
    const ViewMapping m = v->ScreenMapping();
    // Rounded to the nearest pixel, so when the image is drawn small the point may fall slightly
    // beside the exact trace or sample.
    return m.ToDevice(v->TraceToX(trace), v->SampleToY(trace, sample)).toPoint();
}

} // namespace

TEST(ViewDisplayBar, ActivationLoadsTheProfileValuesIntoTheBar) {
    App a;
    CDelvora32View* one = a.Open(MakeFile("one.gpr2", {.shift = 40, .white = 250, .black = 260, .gain = 3}));
    CDelvora32View* two =
        a.Open(MakeFile("two.gpr2", {.shift = -20, .white = 400, .black = 400, .ampWin = 17, .flags = F4F_AUTOGAIN}));
    ASSERT_TRUE(one && two);
    CDisplayBar* bar = a.Bar();
    ASSERT_NE(bar, nullptr);
    // The second one is active: automatic alignment shows its window size.
    EXPECT_EQ(bar->m_spinContrast->value(), -20);
    // The member names do not match the header's: the contrast controls carry nShiftPercent, and
    // the brightness controls carry 1000 minus nWhitePercent, here 1000 - 400 = 600.
    EXPECT_EQ(bar->m_sliderContrast->value(), -20);
    EXPECT_EQ(bar->m_spinBrightness->value(), 600);
    EXPECT_EQ(bar->m_sliderBrightness->value(), 600);
    EXPECT_TRUE(bar->m_bAlign);
    // With F4F_AUTOGAIN set the gain box shows nAmpWinSize, 17, and not the file's gain of 1.
    EXPECT_EQ(bar->m_spinGain->value(), 17);
    a.Activate(one);
    EXPECT_EQ(bar->m_editContrast->text(), "40");
    // 1000 - 250: the slider follows the white level, while the two fields below keep white and
    // black apart.
    EXPECT_EQ(bar->m_sliderBrightness->value(), 750);
    EXPECT_EQ(bar->m_nBrightness, 250);
    EXPECT_EQ(bar->m_nBrightnessCopy, 260);
    EXPECT_FALSE(bar->m_bAlign);
    EXPECT_EQ(bar->m_sliderGain->value(), 3);
    EXPECT_EQ(bar->m_nGain, 3);
    // Loading the bar changed neither profile.
    EXPECT_EQ(Header(one).nWhitePercent, 250);
    // White and black differ on purpose. An edit on the bar sets both to one level, so a
    // write-back during loading would be likely to make them equal.
    EXPECT_EQ(Header(one).nBlackPercent, 260);
    EXPECT_FLOAT_EQ(Header(one).fGain, 3);
    EXPECT_EQ(Header(two).nShiftPercent, -20);
}

TEST(ViewDisplayBar, SlidersGoIntoTheActiveProfileAndTheImage) {
    App a;
    CDelvora32View* one = a.Open(MakeFile("one.gpr2", {.white = 500, .black = 500}));
    CDelvora32View* two = a.Open(MakeFile("two.gpr2", {.white = 500, .black = 500}));
    ASSERT_TRUE(one && two);
    CDisplayBar* bar = a.Bar();
    // Both measures are taken before any change, as the reference for the checks below.
    const QImage before = Grab(two);
    const double grey = MeanGrey(two);

    // Brightness: the slider the user drags.
    bar->m_sliderContrast->setFocus();
    // One page step up from the file's shift of 0 gives 100. The key goes through the slider's own
    // handling instead of a direct setValue.
    QTest::keyClick(bar->m_sliderContrast, Qt::Key_PageUp);
    QApplication::processEvents();
    EXPECT_EQ(bar->m_editContrast->text(), "100");
    EXPECT_EQ(Header(two).nShiftPercent, 100);
    EXPECT_EQ(Header(one).nShiftPercent, 0) << "only the active view follows the bar";
    EXPECT_NE(Grab(two), before);
    // The mean is checked as well, so that a change somewhere outside the image area is not enough
    // to pass.
    EXPECT_NE(MeanGrey(two), grey);

    // Gain: a new linear gain curve, 1 at the top to 4 at the bottom.
    bar->m_sliderGain->setValue(4);
    QApplication::processEvents();
    EXPECT_FLOAT_EQ(Header(two).fGain, 4);
    EXPECT_FLOAT_EQ(two->Doc()->m_profile.m_gain[0], 1.0f);
    // Only the two ends are checked; on a straight line between them sample 85 would hold 1 + 3 *
    // 85 / 255 = 2.
    EXPECT_NEAR(two->Doc()->m_profile.m_gain[kSamples - 1], 4.0f, 1e-4);
    EXPECT_EQ(Header(two).dwFlags & F4F_AUTOGAIN, 0u);
    EXPECT_FLOAT_EQ(Header(one).fGain, 1);
}

TEST(ViewDisplayBar, ContrastNarrowsTheBrightnessRangeAndSetsTheLevels) {
    App a;
    CDelvora32View* v = a.Open(MakeFile("one.gpr2", {.white = 500, .black = 500}));
    ASSERT_TRUE(v);
    CDisplayBar* bar = a.Bar();
    const QImage before = Grab(v);
    // Typed into the contrast edit: (a + 1)^(1/4) = 2 halves the range.
    struct Case {
        const char* typed;
        // The range is 800 / (typed + 1)^(1/4), cut to a whole number: 800 / 2 = 400 for 15, 800 /
        // 1.189 = 672 for 1, 800 / 4 = 200 for 255. The level is 1000 - typed, so 15 gives 985.
        int range, level;
    } cases[] = {{"15", 400, 985}, {"1", 672, 999}, {"255", 200, 745}};
    // The cases run in turn on one window, so each result must come from the typed value alone and
    // not from the range left by the case before.
    for (const Case& c : cases) {
        bar->m_editBrightness->setText(c.typed);
        QApplication::processEvents();
        EXPECT_EQ(bar->m_sliderContrast->maximum(), c.range) << c.typed;
        EXPECT_EQ(bar->m_sliderContrast->minimum(), -c.range) << c.typed;
        EXPECT_EQ(bar->m_spinContrast->maximum(), c.range) << c.typed;
        EXPECT_EQ(Header(v).nWhitePercent, c.level) << c.typed;
        EXPECT_EQ(Header(v).nBlackPercent, c.level) << c.typed;
        EXPECT_EQ(bar->m_sliderBrightness->value(), std::stoi(c.typed)) << c.typed;
    }
    EXPECT_NE(Grab(v), before);
}

TEST(ViewDisplayBar, ResetButtonsAndTheAlignmentSwitch) {
    App a;
    CDelvora32View* v = a.Open(MakeFile("one.gpr2", {.shift = 60, .white = 100, .black = 120, .gain = 5}));
    ASSERT_TRUE(v);
    CDisplayBar* bar = a.Bar();

    a.Run(CDelvora32View::kCmdNormalBrightness);
    EXPECT_EQ(Header(v).nShiftPercent, 0);
    EXPECT_EQ(bar->m_sliderContrast->value(), 0);
    EXPECT_EQ(bar->m_editContrast->text(), "0");

    a.Run(CDelvora32View::kCmdStandardContrast);
    // The file's unequal 100 and 120 both become 300, and the slider shows 1000 - 300 = 700.
    EXPECT_EQ(Header(v).nWhitePercent, 300);
    EXPECT_EQ(Header(v).nBlackPercent, 300);
    EXPECT_EQ(bar->m_sliderBrightness->value(), 700);
    EXPECT_EQ(bar->m_editBrightness->text(), "700");

    QAction* align = a.app.MainFrame()->Command(CDelvora32View::kCmdGainAlignment);
    a.Run(CDelvora32View::kCmdGainAlignment);
    EXPECT_TRUE(bar->m_bAlign);
    EXPECT_NE(Header(v).dwFlags & F4F_AUTOGAIN, 0u);
    EXPECT_EQ(bar->m_sliderGain->value(), 1);
    // Run refreshes the commands before it triggers, so the check mark needs another refresh to
    // show the new state.
    a.app.MainFrame()->UpdateCommands();
    EXPECT_TRUE(align->isChecked());
    // While aligning, moving the gain changes nothing.
    EXPECT_FLOAT_EQ(Header(v).fGain, 0);
    bar->m_sliderGain->setValue(9);
    QApplication::processEvents();
    EXPECT_NE(Header(v).dwFlags & F4F_AUTOGAIN, 0u);
    EXPECT_FLOAT_EQ(Header(v).fGain, 0);

    // The same command switches alignment off again.
    a.Run(CDelvora32View::kCmdGainAlignment);
    EXPECT_FALSE(bar->m_bAlign);
    EXPECT_EQ(Header(v).dwFlags & F4F_AUTOGAIN, 0u);
    a.app.MainFrame()->UpdateCommands();
    EXPECT_FALSE(align->isChecked());
    // The curve is flat after alignment: neither the file's gain of 5 nor the 9 set meanwhile
    // returns. A line from 1 to 5 would hold about 4.1 at sample 200.
    EXPECT_FLOAT_EQ(v->Doc()->m_profile.m_gain[200], 1.0f);
}

namespace {

// Dark pixel within a pixel of device point d.
bool DarkNear(const QImage& img, QPointF d) {
    // Searches sideways only, which absorbs rounding in a tick's x. Points outside the image count
    // as not dark.
    for (int dx = -1; dx <= 1; ++dx) {
        const QPoint q = d.toPoint() + QPoint(dx, 0);
        if (img.rect().contains(q) && qGray(img.pixel(q)) < 100)
            return true;
    }
    return false;
}

// Positions 1 m apart; with pickets, traces 50 and 150 carry the picket texts.
std::string MakePicketFile(const std::string& name, bool pickets) {
    CF4Profile p(false);
    EXPECT_TRUE(p.AllocTraces(kTraces, kSamples, true));
    p.m_header.nTimeRange = 64;
    p.m_header.fEpsilon = 9;
    p.m_header.nStepX = 1000;
    for (int t = 0; t < kTraces; ++t)
        p.m_pTraceHeaders[size_t(t)].nPosition = 1000 * t;
    // With an all-white palette the samples leave no dark pixels, so a dark one comes from what is
    // drawn around or over them.
    for (int i = 0; i < 256; ++i)
        p.m_palette[i] = 0xFFFFFF;
    if (pickets) {
        // The text is stored under an id, and a trace refers to it through nMarkId, so the ids
        // here must match those in the loop below.
        EXPECT_TRUE(p.SetMark(2, "1", 0));
        EXPECT_TRUE(p.SetMark(3, "2", 0));
        for (auto [t, id] : {std::pair{50, 2u}, std::pair{150, 3u}}) {
            p.m_pTraceHeaders[size_t(t)].nMarkId = id;
            p.m_pTraceHeaders[size_t(t)].nMarkValue = 0xFFFF;
        }
    }
    const std::string path = TestPath(name);
    EXPECT_TRUE(p.SaveFile(path));
    return path;
}

} // namespace

TEST(ViewDistanceScale, PicketsStartTheTicksAtTheirTraces) {
    for (bool pickets : {false, true}) {
        App a;
        CDelvora32View* v = a.Open(MakePicketFile(pickets ? "pk.gpr2" : "plain.gpr2", pickets));
        ASSERT_TRUE(v);
        a.Run(viewcmd::kShowMarks); // marks off: only the scale below the image
        // Pickets are counted once the operator turns trace positions on.
        if (v->m_bTruePositions)
            a.Run(viewcmd::kTruePositions);
        // Position display is off by now in either case, so this command always switches it on,
        // whatever state the view opened in.
        a.Run(viewcmd::kTruePositions);
        ASSERT_TRUE(v->m_bTruePositions);
        const QImage img = Grab(v);
        const ViewMapping m = v->ScreenMapping();
        const double W = v->m_rcImage.right - v->m_rcImage.left, L = v->GetProfileExtent().cx;
        const double below = v->m_rcImage.bottom - 15; // inside a major tick, outside the minor ones
        const double left = v->m_rcImage.left;
        // Trace 50 lies at 50000 mm and L is in centimetres, hence 10 * L. On this line of about
        // 200 m that is roughly a quarter of the image width.
        const double picket = left + 50000.0 * W / (10 * L);
        // The ordinary scale starts at the profile's start; the picket scale at the first picket.
        EXPECT_EQ(DarkNear(img, m.ToDevice(left, below)), !pickets) << pickets;
        if (pickets) {
            EXPECT_TRUE(DarkNear(img, m.ToDevice(picket, below)));
            EXPECT_TRUE(v->m_bPositionsValid);
        }
    }
}

TEST(ViewMouseTools, HyperbolaFitShowsThePermittivityUntilAnotherToolIsChosen) {
    App a;
    CDelvora32View* v = a.Open(MakeFile("one.gpr2"));
    ASSERT_TRUE(v);
    QLabel* pane = a.app.MainFrame()->Pane(1);
    ASSERT_NE(pane, nullptr);
    // Copied, since Header returns a reference and the fit changes the value.
    const float eps0 = Header(v).fEpsilon;
    a.Run(viewcmd::kHyperbola);
    const QPoint apex = PointOf(v, 60, 40), second = PointOf(v, 70, 120);
    // The left click sets the apex; the right-button drag then pulls the curve to a second point
    // 10 traces (1 m) along and 80 samples deeper.
    QTest::mouseClick(v, Qt::LeftButton, {}, apex);
    QTest::mousePress(v, Qt::RightButton, {}, apex);
    QTest::mouseMove(v, second);
    QTest::mouseRelease(v, Qt::RightButton, {}, second);
    QApplication::processEvents();
    EXPECT_NE(Header(v).fEpsilon, eps0);
    EXPECT_GT(v->m_dToolEps, 1);
    // The tool keeps a double and the header a float, so the value is narrowed before comparing.
    EXPECT_FLOAT_EQ(Header(v).fEpsilon, float(v->m_dToolEps));
    // Width 5 with two decimals and five trailing spaces: 9.5 would read "Eps= 9.50     ".
    EXPECT_EQ(pane->text(), QString::asprintf("Eps=%5.2f     ", v->m_dToolEps));

    a.Run(viewcmd::kSlope);
    EXPECT_EQ(pane->text(), "CAP");

    // Relief leaves the hyperbola tool and its readout.
    a.Run(viewcmd::kHyperbola);
    QTest::mouseClick(v, Qt::LeftButton, {}, apex);
    QTest::mousePress(v, Qt::RightButton, {}, apex);
    QTest::mouseMove(v, second);
    QTest::mouseRelease(v, Qt::RightButton, {}, second);
    // The readout must be back before relief is switched on, or the final check for "CAP" would
    // prove nothing.
    ASSERT_TRUE(pane->text().startsWith("Eps="));
    a.Run(viewcmd::kTrueTraceZ);
    a.app.MainFrame()->UpdateCommands();
    // Mode 1 is also where the view returns after a finished zoom.
    EXPECT_EQ(v->m_nMouseMode, 1);
    EXPECT_FALSE(a.app.MainFrame()->Command(viewcmd::kHyperbola)->isEnabled());
    EXPECT_EQ(pane->text(), "CAP");
}

TEST(ViewMouseTools, DraggingARectangleBlanksTheReadoutAndZoomToolsShowACross) {
    App a;
    CDelvora32View* v = a.Open(MakeFile("one.gpr2"));
    ASSERT_TRUE(v);
    const QPoint p1 = PointOf(v, 40, 40), p2 = PointOf(v, 90, 100);
    QTest::mouseMove(v, p1);
    EXPECT_TRUE(a.Status().startsWith("X=")) << a.Status().toStdString();
    QTest::mousePress(v, Qt::LeftButton, {}, p1);
    QTest::mouseMove(v, p2);
    EXPECT_EQ(a.Status(), QString());
    QTest::mouseRelease(v, Qt::LeftButton, {}, p2);
    // A move to a fresh point after the release, to show that the readout resumes once the drag is
    // over.
    QTest::mouseMove(v, p1 + QPoint(3, 3));
    EXPECT_TRUE(a.Status().startsWith("X=")) << a.Status().toStdString() << v->m_bLeftDown;

    a.Run(viewcmd::kZoomInArea);
    EXPECT_EQ(v->cursor().shape(), Qt::CrossCursor);
    const int width = v->m_nImageWidth;
    QTest::mousePress(v, Qt::LeftButton, {}, p1);
    QTest::mouseMove(v, p2);
    QTest::mouseRelease(v, Qt::LeftButton, {}, p2);
    EXPECT_GT(v->m_nImageWidth, width);
    // The zoom tool serves for one rectangle: the release zooms, then restores the mode and the
    // arrow.
    EXPECT_EQ(v->m_nMouseMode, 1);
    EXPECT_EQ(v->cursor().shape(), Qt::ArrowCursor);
    // Leaving a zoom tool for another tool gives the arrow back too.
    a.Run(viewcmd::kZoomOutArea);
    EXPECT_EQ(v->cursor().shape(), Qt::CrossCursor);
    // No rectangle is dragged this time, so the cursor has to be reset by the change of tool
    // itself.
    a.Run(viewcmd::kSlope);
    EXPECT_EQ(v->m_nMouseMode, 3);
    EXPECT_EQ(v->cursor().shape(), Qt::ArrowCursor);
}
