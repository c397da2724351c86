// The block window's size and display commands in the running program,
// offscreen, on an assembled twelve-line block: the image size dialog and the
// metric scales, the main frame's display bar, and the next window.
#include "BlockProgram.h"
#include "CStartDlg.h"
#include "DialogDriver.h"
#include "SlideToolBar.h"
#include "ViewDialogs.h"

#include <QLineEdit>
#include <QMdiSubWindow>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTimer>

#include <filesystem>

using dlv::test::OnNextDialog;

namespace {

// Pixels of the window that differ between two grabs inside r.
int Changed(const QImage& a, const QImage& b, const QRectF& r) {
    int n = 0;
    const QRect area = r.toAlignedRect().intersected(a.rect());
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            n += a.pixel(x, y) != b.pixel(x, y);
    return n;
}

// The dark reflector's place across the plan, 0..1 from its left edge.
double ReflectorAcross(CDelvora32View3d* v) {
    const QRectF plan = v->DeviceRect(v->m_rcPlan);
    return (DarkCentre(Grab(v), plan).x() - plan.left()) / plan.width();
}

void Type(QLineEdit* e, const QString& text) {
    e->activateWindow();
    e->setFocus();
    e->selectAll();
    QTest::keyClicks(e, text);
    QApplication::processEvents();
}

} // namespace

// Pixel mode: the dialog shows the plan's sizes; OK redraws the page at the
// sizes typed and keeps them with the tick steps.
TEST(BlockCommands, ImageSizeDialogSetsThePlansPixelsAndTheSettings) {
    Block b;
    ASSERT_NE(b.view, nullptr);
    const double across = ReflectorAcross(b.view);
    ASSERT_GT(across, 0.2);
    const int width = b.view->m_nWidthPx, depth = b.view->m_nDepthPx;
    OnNextDialog<CBitmapSizeDlg>([&](CBitmapSizeDlg* d) {
        EXPECT_EQ(d->m_pWidth->value(), width);
        EXPECT_EQ(d->m_pHeight->value(), depth);
        EXPECT_TRUE(d->m_pSizeMode->isChecked());
        EXPECT_TRUE(d->m_pScaleModeBtn->isEnabled());
        EXPECT_EQ(d->m_nHorExtent, int64_t(kTraces - 1) * kStep * 10);
        EXPECT_EQ(d->m_nVertExtent, int64_t(kLines - 1) * kSpacing * 10);
        d->m_pWidth->setValue(480);
        d->m_pHeight->setValue(200);
        d->m_pHorStep->setValue(20);
        d->m_pVertStep->setValue(30);
    });
    b.prog->Run(32877);
    EXPECT_NEAR(b.view->m_nWidthPx, 480, 1);
    EXPECT_NEAR(b.view->m_nDepthPx, 200, 1);
    const QRectF plan = b.view->DeviceRect(b.view->m_rcPlan);
    EXPECT_NEAR(plan.width(), 480, 2);
    EXPECT_NEAR(plan.height(), 200, 2);
    // The plan is drawn anew at its new size: the reflector keeps its place in it.
    EXPECT_NEAR(ReflectorAcross(b.view), across, 0.03);
    EXPECT_EQ(b.view->m_fHorStep, 20);
    EXPECT_EQ(GetProfileInt("Sect3DView", "WidthProf", 0), b.view->m_nWidthPx);
    EXPECT_EQ(GetProfileInt("Sect3DView", "DepthProf", 0), b.view->m_nDepthPx);
    EXPECT_EQ(GetProfileInt("Sect3DView", "HeightProf", 0), b.view->m_nHeightPx);
    EXPECT_EQ(GetProfileInt("Sect3DView", "HorStep", 0), 20);
    EXPECT_EQ(GetProfileInt("Sect3DView", "VertStep", 0), 30);
    EXPECT_EQ(GetProfileInt("Sect3DView", "Scale", -1), 0);

    // Cancel keeps everything.
    OnNextDialog<CBitmapSizeDlg>([](CBitmapSizeDlg* d) { d->m_pWidth->setValue(900); }, false);
    b.prog->Run(32877);
    EXPECT_NEAR(b.view->m_nWidthPx, 480, 1);
}

// Metric mode: at 1:n the plan is the block's length over n on the output,
// unless that needs more than 50000 pixels: then the width is 50000 and the
// scale the one that fits. The zoom steps the scales and keeps the rule.
TEST(BlockCommands, MetricScalesGiveTheBlockAtOneToNAndCapTheWidth) {
    struct Case {
        const char* name;
        int step, hor, vert; // trace step (mm), the scales typed
        bool capped;
    };
    const Case cases[] = {
        {"1:10", kStep, 10, 10, false},
        {"1:4 by 1:25", kStep, 4, 25, false},
        {"600 m long at 1:1", 15000, 1, 100, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Block b(0, c.step);
        ASSERT_NE(b.view, nullptr);
        CDelvora32View3d* v = b.view;
        const int64_t xlen = int64_t(kTraces - 1) * c.step, ylen = int64_t(kLines - 1) * kSpacing;
        OnNextDialog<CBitmapSizeDlg>([&](CBitmapSizeDlg* d) {
            d->m_pScaleModeBtn->click();
            d->m_pHorScale->setValue(c.hor);
            d->m_pVertScale->setValue(c.vert);
        });
        b.prog->Run(32877);
        ASSERT_TRUE(v->m_bMetric);
        EXPECT_EQ(GetProfileInt("Sect3DView", "Scale", 0), 1);
        if (!c.capped) // else the dialog's own cap has moved it already
            EXPECT_EQ(GetProfileInt("Sect3DView", "HorScale", 0), c.hor);
        EXPECT_EQ(GetProfileInt("Sect3DView", "VertScale", 0), c.vert);
        // Logical units are 0.1 mm of the output.
        EXPECT_NEAR(v->m_rcPlan.h, ylen * 10.0 / c.vert, ylen * 10.0 / c.vert * 0.01 + 1);
        const int64_t full = xlen * 10 * v->m_nHorzRes / (int64_t(c.hor) * v->m_nHorzSize10);
        if (c.capped) {
            ASSERT_GT(full, CDelvora32View3d::kMaxMetricWidth);
            EXPECT_NEAR(v->m_nWidthPx, CDelvora32View3d::kMaxMetricWidth, 1);
            const int fits = int(xlen * 10 * v->m_nHorzRes / (int64_t(v->m_nHorzSize10) * 50000));
            EXPECT_EQ(v->m_nHorScale, fits);
            EXPECT_GT(fits, c.hor);
            continue;
        }
        EXPECT_EQ(v->m_nHorScale, c.hor);
        EXPECT_NEAR(v->m_rcPlan.w, xlen * 10.0 / c.hor, xlen * 10.0 / c.hor * 0.01 + 1);
        const QRectF before = v->DeviceRect(v->m_rcPlan);
        // Zoom in: 10 → 9, 4 → 3, 25 → 22; the plan grows with it.
        b.prog->Run(32911);
        const int hor = c.hor > 10 ? c.hor * 9 / 10 : c.hor - 1;
        EXPECT_EQ(v->m_nHorScale, hor);
        EXPECT_EQ(v->m_nVertScale, c.vert > 10 ? c.vert * 9 / 10 : c.vert - 1);
        EXPECT_NEAR(v->m_rcPlan.w, xlen * 10.0 / hor, xlen * 10.0 / hor * 0.01 + 1);
        EXPECT_GT(v->DeviceRect(v->m_rcPlan).width(), before.width());
        // Zoom out from 9 gives 10, from 3 gives 4.
        b.prog->Run(32910);
        EXPECT_EQ(v->m_nHorScale, hor > 10 ? hor * 111 / 100 : hor + 1);
    }
}

// A block opened while the metric mode is on gets its scales at once.
TEST(BlockCommands, ABlockOpenedInMetricModeTakesItsScales) {
    const std::string path = TestPath("metric.prd"), copy = TestPath("metric-copy.prd");
    CDelvora32Doc3d::s_askSavePath = [path](unsigned, const std::string&) { return path; };
    Block b;
    ASSERT_NE(b.view, nullptr);
    b.prog->Run(57604);
    std::error_code ec;
    std::filesystem::copy_file(path, copy, std::filesystem::copy_options::overwrite_existing, ec);
    ASSERT_FALSE(ec) << ec.message();
    OnNextDialog<CBitmapSizeDlg>([](CBitmapSizeDlg* d) {
        d->m_pScaleModeBtn->click();
        d->m_pHorScale->setValue(20);
        d->m_pVertScale->setValue(5);
    });
    b.prog->Run(32877);
    ASSERT_NE(b.prog->app.OpenDocument(copy), nullptr);
    CDelvora32View3d* v = b.prog->View();
    ASSERT_NE(v, nullptr);
    ASSERT_NE(v, b.view);
    EXPECT_TRUE(v->m_bMetric);
    EXPECT_NEAR(v->m_rcPlan.w, (kTraces - 1) * kStep * 10.0 / 20, 5);
    EXPECT_NEAR(v->m_rcPlan.h, (kLines - 1) * kSpacing * 10.0 / 5, 10);
}

// While the block's window is the active one, the display bar shows its
// values and what is typed into the bar (or its three buttons) goes into the
// block and its picture; another window's turn leaves the block alone.
TEST(BlockCommands, TheDisplayBarDrivesTheActiveBlock) {
    Block b;
    ASSERT_NE(b.view, nullptr);
    CSlideToolBar* bar = b.prog->app.MainFrame()->SlideBar();
    ASSERT_NE(bar, nullptr);
    F4ProfileHeader& h = b.V().m_header;
    // The bar follows the block.
    EXPECT_EQ(bar->m_editGain->text().toInt(), int(h.fGain));
    EXPECT_EQ(bar->m_editContrast->text().toInt(), h.nShiftPercent);
    EXPECT_EQ(bar->m_editBrightness->text().toInt(), 1000 - h.nBlackPercent);
    const QRectF plan = b.view->DeviceRect(b.view->m_rcPlan);
    // The user types into the bar of a window on screen.
    b.prog->app.MainFrame()->show();
    QApplication::processEvents();

    struct Step {
        const char* name;
        std::function<void()> act;
        std::function<bool()> done;
    };
    const Step steps[] = {
        {"gain 4",
         [&] { Type(bar->m_editGain, "4"); },
         [&] {
             // Linear: 1 at the top to 4 at the last sample.
             return h.fGain == 4 && b.V().m_gain[0] == 1 && std::fabs(b.V().m_gain[kSamples - 1] - 4) < 1e-4 &&
                    !(h.dwFlags & F4F_AUTOGAIN);
         }},
        {"contrast 600",
         [&] { Type(bar->m_editBrightness, "600"); },
         [&] { return h.nWhitePercent == 400 && h.nBlackPercent == 400; }},
        {"brightness 250", [&] { Type(bar->m_editContrast, "250"); }, [&] { return h.nShiftPercent == 250; }},
        {"brightness -20",
         [&] {
             // The window is drawn between the keys: the "-" stays while the user types.
             Type(bar->m_editContrast, "-");
             Grab(b.view);
             QTest::keyClicks(bar->m_editContrast, "20");
         },
         [&] { return h.nShiftPercent == -20 && bar->m_editContrast->text() == "-20"; }},
        {"normal brightness", [&] { b.prog->Run(32897); },
         [&] { return h.nShiftPercent == 0 && bar->m_editContrast->text() == "0"; }},
        {"standard contrast", [&] { b.prog->Run(32895); },
         [&] { return h.nWhitePercent == 300 && h.nBlackPercent == 300 && bar->m_editBrightness->text() == "700"; }},
        {"automatic gain on", [&] { b.prog->Run(32896); },
         [&] { return (h.dwFlags & F4F_AUTOGAIN) && bar->m_editGain->text() == "1"; }},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        const QImage before = Grab(b.view);
        s.act();
        EXPECT_TRUE(s.done());
        const QImage after = Grab(b.view);
        EXPECT_GT(Changed(before, after, plan), 50);
    }
    QAction* autoGain = b.prog->app.MainFrame()->Command(32896);
    b.prog->app.MainFrame()->UpdateCommands();
    EXPECT_TRUE(autoGain->isChecked());
    b.prog->Run(32896);
    EXPECT_FALSE(h.dwFlags & F4F_AUTOGAIN);
    b.prog->app.MainFrame()->UpdateCommands();
    EXPECT_FALSE(autoGain->isChecked());

    // A profile's window on top: the bar is its own, the block keeps its gain.
    ASSERT_NE(b.prog->app.OpenDocument(b.paths[0]), nullptr);
    QApplication::processEvents();
    ASSERT_FALSE(b.view->IsActiveView());
    Type(bar->m_editGain, "7");
    EXPECT_EQ(h.fGain, 1);
    // Back on the block, the bar shows the block's values again.
    QMdiSubWindow* frame = qobject_cast<QMdiSubWindow*>(b.view->parentWidget());
    ASSERT_NE(frame, nullptr);
    b.prog->app.MainFrame()->MdiArea()->setActiveSubWindow(frame);
    QApplication::processEvents();
    EXPECT_EQ(bar->m_editGain->text(), "1");
}

// "Следующий" goes to the other window; alone, the block has none to go to.
TEST(BlockCommands, NextWindowOnlyWithAnotherWindow) {
    Block b;
    ASSERT_NE(b.view, nullptr);
    CMainFrame* f = b.prog->app.MainFrame();
    QAction* next = f->Command(57680);
    ASSERT_NE(next, nullptr);
    f->UpdateCommands();
    EXPECT_FALSE(next->isEnabled());
    EXPECT_EQ(next->shortcut(), QKeySequence("Ctrl+F6"));
    ASSERT_NE(b.prog->app.OpenDocument(b.paths[0]), nullptr);
    QMdiSubWindow* block = qobject_cast<QMdiSubWindow*>(b.view->parentWidget());
    f->MdiArea()->setActiveSubWindow(block);
    QApplication::processEvents();
    ASSERT_EQ(f->MdiArea()->activeSubWindow(), block);
    b.prog->Run(57680);
    QApplication::processEvents();
    EXPECT_NE(f->MdiArea()->activeSubWindow(), block);
    EXPECT_NE(f->MdiArea()->activeSubWindow(), nullptr);
}

// The block's save question belongs to the application of the moment, not
// to the one that set it up.
TEST(BlockCommands, TheSaveQuestionFollowsTheApplicationOfTheMoment) {
    CDelvora32Doc3d::s_askSavePath = nullptr;
    auto first = std::make_unique<CDelvora32App>();
    ASSERT_TRUE(first->InitInstance({}, TestOptions()));
    ASSERT_TRUE(CDelvora32Doc3d::s_askSavePath);
    auto second = std::make_unique<CDelvora32App>();
    ASSERT_TRUE(second->InitInstance({}, TestOptions()));
    ASSERT_EQ(CDelvora32App::Instance(), second.get());
    QWidget* owner = nullptr;
    dlv::test::OnNextModal([&](QWidget* d) {
        owner = d->parentWidget();
        d->close();
    });
    EXPECT_EQ(CDelvora32Doc3d::s_askSavePath(57604, TestPath("asked.prd")), "");
    EXPECT_EQ(owner, second->MainFrame());
    second.reset();
    first.reset();
    CDelvora32Doc3d::s_askSavePath = nullptr;
}

// The start window of a program just started goes once a block is made.
TEST(BlockCommands, ANewBlockClosesTheStartWindow) {
    const std::vector<std::string> paths = Grid();
    CDelvora32Doc3d::s_askProfiles = [paths](const std::string&) { return paths; };
    Program prog;
    prog.app.MainFrame()->ShowStartDialog();
    QPointer<CStartDlg> start = prog.app.MainFrame()->m_pStartDlg;
    ASSERT_TRUE(start && !start->isHidden());
    prog.Run(57600);
    QApplication::processEvents();
    EXPECT_TRUE(!start || start->isHidden());
}
