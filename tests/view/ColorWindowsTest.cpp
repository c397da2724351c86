// The colour windows, the deconvolution window and the trace-deletion
// window in the running program: opened through their menu commands,
// driven by mouse and buttons, checked on the profile's image and data.
#include "DialogDriver.h"
#include "ColorDlg.h"
#include "ColorLevelsDlg.h"
#include "ColorSet.h"
#include "CommandIds.h"
#include "Delvora32App.h"
#include "Delvora32Doc.h"
#include "Delvora32View.h"
#include "DemoProfile.h"
#include "F4Profile.h"
#include "FileAnswers.h"
#include "FileAsk.h"
#include "GPRProf.h"
#include "MainFrame.h"
#include "Settings.h"
#include "SizeFrame.h"
#include "TestEnv.h"
#include "DeconvDlg.h"
#include "DelTracesDlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>

using namespace dlv;
using dlv::test::QueuedFileAsker;
using dlv::test::TestPath;

namespace {

// The message sink stays off because the test listener has already installed its recorder; a
// program that put its own sink in place would leave Messages() empty, and the test of refused
// sets counts on it.
CDelvora32App::Options TestOptions() {
    CDelvora32App::Options o;
    o.singleInstance = false;
    o.installMessageSink = false;
    return o;
}

// The application installs its own asker when it starts; the fixture puts
// this one back.
QueuedFileAsker* g_asker = nullptr;
// Declare it before the Fixture: Open() looks at g_asker while it runs, and reverse destruction
// then ends the program first. The destructor body runs before the member asker is destroyed, so
// both pointers to it are cleared while it still exists.
struct AskerScope {
    QueuedFileAsker asker;
    AskerScope() { g_asker = &asker; }
    ~AskerScope() {
        g_asker = nullptr;
        SetFileAsker(nullptr);
    }
};

// 30 traces in three bands of one amplitude each: -100, 10 and 100, unit gain.
constexpr float kBand[3] = {-100, 10, 100};
// Builds the file in memory and saves it in the test's folder. All samples of a trace are equal,
// so the row at which a pixel is read does not matter, only its trace: t / 10 picks the band, so
// trace 15 holds 10.
std::string MakeBandsFile(const std::string& name) {
    CF4Profile p(false);
    // EXPECT and not ASSERT: a fatal assertion returns without a value and cannot stand in a
    // function that returns a string.
    EXPECT_TRUE(MakeDemoProfile(p, 30, 64));
    // WriteTrace gets a bare pointer, so the row is made as long as the stride where that exceeds
    // the 64 samples.
    std::vector<float> row(size_t(std::max(64, p.m_nStride)));
    for (int t = 0; t < 30; ++t) {
        std::fill(row.begin(), row.end(), kBand[t / 10]);
        p.WriteTrace(row.data(), t);
    }
    p.m_header.dwFlags = F4F_FIRST_ARRIVAL_DONE | F4F_IGNORE_FIRST_ARRIVAL;
    // With unit gain the amplitudes written are also the ones displayed, which gives the range
    // -100 to 100 that the expected indices are worked out from.
    p.m_header.fGain = 1;
    for (float& g : p.m_gain)
        g = 1;
    // Levels of 1000 put the limits at the very ends of the range (1000 x 100 x 0.001 = 100).
    // Shift and dead zone must be 0, since Index() knows neither.
    p.m_header.nWhitePercent = p.m_header.nBlackPercent = 1000;
    p.m_header.nShiftPercent = p.m_header.nDeadZone = 0;
    const std::string path = TestPath(name);
    EXPECT_TRUE(p.SaveFile(path));
    return path;
}

std::string MakeDemoFile(const std::string& name, int traces, int samples) {
    CF4Profile p(false);
    EXPECT_TRUE(MakeDemoProfile(p, traces, samples));
    const std::string path = TestPath(name);
    EXPECT_TRUE(p.SaveFile(path));
    return path;
}

// A colour set whose keys differ in every channel, so that an interpolated
// entry shows which keys it came from.
ColorSetKeys RainbowKeys() {
    ColorSetKeys k;
    // Red sits in the low byte, green in the next, blue in the third. Key 1 is 15, 242, 97, or
    // 0x61F20F; red rises and green falls by fixed steps while blue wraps round at 256.
    for (int i = 0; i < kColorSetKeys; ++i)
        k.key[i] = uint32_t(i * 15) | uint32_t(255 - i * 13) << 8 | uint32_t((i * 97) & 0xFF) << 16;
    return k;
}

// The palette index of value v for levels (white, black) over the display
// range [lo, hi], dead zone 0: the renderer's mapping written out.
int Index(double v, int white, int black, double lo, double hi, bool log) {
    // A level is thousandths of the range's end when linear: 500 of -100 gives -50. When
    // logarithmic it is a power of ten: 1000 gives exponent 0, the full range, and 200 gives
    // exponent -4, so 100 shrinks to 0.01.
    const double low = log ? std::pow(10.0, white * 0.005 - 5) * lo : white * lo * 0.001;
    const double high = log ? std::pow(10.0, black * 0.005 - 5) * hi : black * hi * 0.001;
    // The 254 steps fill the indices between the two ends, which stand for values outside the
    // limits. For levels 500 and 500 over -100 to 100 the step is 100 / 254 = 0.394, so 10 lies
    // 152.4 steps above -50 and gets 153.
    double step = std::fabs(high - low) / 254;
    if (v < low)
        return 0;
    if (v > high)
        return 255;
    // The clamp catches a value right at the upper limit, where rounding in the division could
    // carry the result past 255.
    return std::clamp(int((v - low) / step) + 1, 0, 255);
}

// One program with one open profile. The document and view belong to the program; the pointers
// here are borrowed and go stale when the document is closed, after which Attach() must fetch them
// again.
struct Fixture {
    CDelvora32App app;
    CDelvora32View* view = nullptr;
    CDelvora32Doc* doc = nullptr;

    void Open(const std::string& path) {
        ASSERT_TRUE(app.InitInstance({QString::fromStdString(path)}, TestOptions()));
        // This has to follow InitInstance, or the program's own asker would replace the queued
        // one. Without an AskerScope the pointer is null and the program's asker stays.
        if (g_asker)
            SetFileAsker(g_asker);
        Attach();
    }
    void Attach() {
        // Exactly one document is required, because the lines below take the first one as the
        // profile under test.
        ASSERT_EQ(app.Documents().size(), 1u);
        doc = app.Documents()[0]->doc.get();
        view = qobject_cast<CDelvora32View*>(app.Documents()[0]->frame->widget());
        ASSERT_NE(view, nullptr);
        app.MainFrame()->MdiArea()->setActiveSubWindow(app.Documents()[0]->frame);
        // The profile window's menu comes with the activation.
        QApplication::processEvents();
    }
    // The commands are refreshed first, so that the enabled and checked states a test reads match
    // the program as it is now and not as it was at the last menu update.
    QAction* Action(unsigned id) {
        app.MainFrame()->UpdateCommands();
        return app.MainFrame()->Command(id);
    }
    void Run(unsigned id) {
        QAction* a = Action(id);
        ASSERT_NE(a, nullptr);
        // A disabled action ignores trigger(), so without this check the test would go on as if
        // the command had run and fail later, far from the cause.
        ASSERT_TRUE(a->isEnabled()) << id;
        a->trigger();
        QApplication::processEvents();
    }
    // The rendered pixel at the middle row of trace t's column.
    QRgb Pixel(int t) const {
        const QImage& img = view->m_image;
        // Trace 0 maps to the first column and trace 29 to the last, so this holds for profiles of
        // 30 traces only. In an image 59 pixels wide trace 15 falls on column 15 x 58 / 29 = 30.
        const int x = int(std::lround(double(t) * (img.width() - 1) / 29));
        // The mask drops the alpha byte, which the palette entries compared with it do not carry.
        return img.pixel(x, img.height() / 2) & 0xFFFFFF;
    }
};

// Finds a control by both its class and its object name, so renaming a control in a dialog breaks
// the tests here; the name is printed with the failure.
template <class W> W* Child(QWidget* w, const char* name) {
    W* c = w->findChild<W*>(QString::fromLatin1(name));
    EXPECT_NE(c, nullptr) << name;
    return c;
}

// The point of a slider's groove that stands for value v.
QPoint SliderPoint(QSlider* s, int v) {
    // The style is asked for the groove and handle because their sizes differ between styles. Only
    // the handle's size is used, not its place, so the slider's position need not be set in the
    // option.
    QStyleOptionSlider opt;
    opt.initFrom(s);
    opt.orientation = s->orientation();
    opt.minimum = s->minimum();
    opt.maximum = s->maximum();
    const QRect groove = s->style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderGroove, s);
    const QRect handle = s->style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, s);
    if (s->orientation() == Qt::Vertical) {
        // The handle's centre travels the groove less one handle length, starting half a handle
        // in. With a groove of 210 pixels, a handle of 10 and a range of 0 to 1000, value 800 lies
        // at 5 + 160 = 165. The vertical case counts from the top, where the maximum is, hence the
        // last argument true.
        const int span = groove.height() - handle.height();
        const int y = groove.y() + handle.height() / 2 +
                      QStyle::sliderPositionFromValue(s->minimum(), s->maximum(), v, span, true);
        return QPoint(s->width() / 2, y);
    }
    const int span = groove.width() - handle.width();
    const int x = groove.x() + handle.width() / 2 +
                  QStyle::sliderPositionFromValue(s->minimum(), s->maximum(), v, span);
    return QPoint(x, s->height() / 2);
}

// Drags the slider's handle to value v and lets it go.
void DragSlider(QSlider* s, int v) {
    // The press must land on the handle where it now stands; on the bare groove it would not start
    // a drag. The slider ends on a whole pixel, so with 200 pixels for 1000 units it may miss v by
    // a few units: callers read value() back instead of trusting v.
    const QPoint from = SliderPoint(s, s->value()), to = SliderPoint(s, v);
    QTest::mousePress(s, Qt::LeftButton, {}, from);
    // In a move no button changes, so the first button argument is none, while the second says the
    // left one is held; the slider follows the mouse only while it is.
    QMouseEvent move(QEvent::MouseMove, to, s->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(s, &move);
    QTest::mouseRelease(s, Qt::LeftButton, {}, to);
    QApplication::processEvents();
}

} // namespace

// Follows one profile through clicks, a loaded set, the contrast slider, logarithmic levels and a
// reopening, with the expected pixels worked out apart from the renderer by Index().
TEST(ColourLevels, LevelsSetByClicksAndASetLoadedGiveTheKeysInterpolatedInTheImage) {
    AskerScope files;
    Fixture f;
    f.Open(MakeBandsFile("bands.gpr2"));
    const std::string cs = TestPath("rainbow.cs");
    ASSERT_TRUE(WriteColorSet(cs, RainbowKeys()));
    uint32_t pal[256];
    uint16_t pal16[256];
    // The expected palette comes from the program's own interpolation, so the pixel checks below
    // prove that the set and the levels reach the image, not that the interpolation itself is
    // right.
    PaletteFromKeys(RainbowKeys(), pal, pal16);

    QAction* a = f.Action(CDelvora32View::kCmdPalette);
    ASSERT_NE(a, nullptr);
    // A menu text may carry its shortcut after a tab; the part before it is compared.
    EXPECT_EQ(a->text().section(QLatin1Char('\t'), 0, 0), QStringLiteral("Изменение палитры"));
    EXPECT_EQ(a->shortcut(), QKeySequence(QStringLiteral("Ctrl+I")));
    f.Run(CDelvora32View::kCmdPalette);
    CColorLevelsDlg* dlg = f.view->LevelsDialog();
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Уровни закраски"));
    // The window must be modeless, as the test goes on using the main window's commands while it
    // is open.
    EXPECT_FALSE(dlg->isModal());
    EXPECT_TRUE(f.Action(CDelvora32View::kCmdPalette)->isChecked());
    const CF4Profile& p = f.doc->m_profile;
    // The calls of Index() below take -100 and 100 as fixed numbers, so a different display range
    // would make every expected colour wrong.
    ASSERT_FLOAT_EQ(p.m_fDisplayMin, -100);
    ASSERT_FLOAT_EQ(p.m_fDisplayMax, 100);

    // A left click half way to the left edge: white 500; a right click half
    // way to the right: black 500.
    const QRect env = dlg->EnvelopeRect();
    // Scale() is taken as pixels per amplitude unit: 50 of 100 units from zero is half the range,
    // level 500.
    const int c = dlg->ZeroX(), quarter = int(std::lround(50 * dlg->Scale()));
    QTest::mouseClick(dlg, Qt::LeftButton, {}, QPoint(c - quarter, env.center().y()));
    QTest::mouseClick(dlg, Qt::RightButton, {}, QPoint(c + quarter, env.center().y()));
    EXPECT_NEAR(Child<QSpinBox>(dlg, "white")->value(), 500, 10);
    EXPECT_NEAR(Child<QSpinBox>(dlg, "black")->value(), 500, 10);
    // A click can hit a level only to the nearest pixel, hence the tolerance of 10 above. The
    // exact value is set here because the expected indices are worked out for 500.
    Child<QSpinBox>(dlg, "white")->setValue(500);
    Child<QSpinBox>(dlg, "black")->setValue(500);

    // The answer is queued before the click, since the question is asked while the click is being
    // handled.
    files.asker.answers = {cs};
    QTest::mouseClick(Child<QPushButton>(dlg, "open"), Qt::LeftButton);
    EXPECT_EQ(dlg->m_strSetName, "rainbow.cs");
    EXPECT_EQ(f.doc->m_profile.m_palette[0], p.m_palette[0]) << "nothing reaches the view before Apply";
    QTest::mouseClick(Child<QPushButton>(dlg, "apply"), Qt::LeftButton);
    EXPECT_EQ(p.m_header.nWhitePercent, 500);
    EXPECT_EQ(p.m_header.nBlackPercent, 500);
    EXPECT_EQ(p.m_strColorTable, cs);
    // Traces 5, 15 and 25 are the middles of the bands, away from their borders. With limits -50
    // and 50 the amplitudes -100, 10 and 100 give the indices 0, 153 and 255, so both ends and an
    // interpolated entry are covered.
    for (int band = 0; band < 3; ++band) {
        const int idx = Index(kBand[band], 500, 500, -100, 100, false);
        EXPECT_EQ(f.Pixel(10 * band + 5), pal[idx]) << "band " << band << " index " << idx;
    }
    EXPECT_EQ(Index(10, 500, 500, -100, 100, false), 153) << "between keys 9 and 10";

    // Contrast: both levels follow 1000 - position.
    QSlider* contrast = Child<QSlider>(dlg, "contrast");
    // No Apply follows: letting the slider go must itself change the profile and the image.
    DragSlider(contrast, 800);
    // The level is taken from where the slider really stopped. At 200 the limits are -20 and 20,
    // and amplitude 10 moves from index 153 to 191.
    const int level = 1000 - contrast->value();
    EXPECT_NEAR(level, 200, 20);
    EXPECT_EQ(p.m_header.nWhitePercent, level);
    EXPECT_EQ(p.m_header.nBlackPercent, level);
    EXPECT_EQ(Child<QLineEdit>(dlg, "contrastValue")->text().toInt(), contrast->value());
    const int idxContrast = Index(10, level, level, -100, 100, false);
    EXPECT_NE(idxContrast, 153);
    EXPECT_EQ(f.Pixel(15), pal[idxContrast]);

    // Logarithmic levels map the same level onto another amplitude.
    QTest::mouseClick(Child<QCheckBox>(dlg, "log"), Qt::LeftButton, {}, QPoint(8, 12));
    QTest::mouseClick(Child<QPushButton>(dlg, "apply"), Qt::LeftButton);
    EXPECT_TRUE(p.m_header.dwFlags & F4F_LOG_LEVELS);
    // At level 200 the logarithmic limit is only 0.01, so amplitude 10 lies above it and takes
    // index 255 instead of 191.
    const int idxLog = Index(10, level, level, -100, 100, true);
    EXPECT_NE(idxLog, idxContrast);
    EXPECT_EQ(f.Pixel(15), pal[idxLog]);
    const QImage shown = f.view->m_image.copy();

    // The levels and the palette live in the profile: saved, closed and
    // opened again, the image is the same.
    const std::string path = f.doc->GetPathName();
    f.Run(cmd::kFileSave);
    ASSERT_TRUE(f.app.CloseDocument(f.doc));
    QApplication::processEvents();
    ASSERT_NE(f.app.OpenDocumentFile(path), nullptr);
    // The old document and view are gone, and with them the reference p; from here on the profile
    // is reached through f.doc again.
    f.Attach();
    EXPECT_TRUE(f.doc->m_profile.m_header.dwFlags & F4F_LOG_LEVELS);
    EXPECT_EQ(f.doc->m_profile.m_header.nWhitePercent, level);
    EXPECT_EQ(f.view->m_image, shown);
}

TEST(ColourLevels, BrightnessDeadZoneAndIndicatorLimitsReachTheView) {
    Fixture f;
    f.Open(MakeBandsFile("bands.gpr2"));
    f.Run(CDelvora32View::kCmdPalette);
    CColorLevelsDlg* dlg = f.view->LevelsDialog();
    ASSERT_NE(dlg, nullptr);
    // These refer to the live profile, so each check below sees what the window has last applied
    // without fetching it again.
    const auto& h = f.doc->m_profile.m_header;
    const uint32_t* pal = f.doc->m_profile.m_palette;

    // Brightness moves the white level down and the black level up.
    QSlider* bright = Child<QSlider>(dlg, "brightness");
    DragSlider(bright, 200);
    const int b = bright->value();
    EXPECT_NEAR(b, 200, 20);
    EXPECT_EQ(h.nShiftPercent, b);
    EXPECT_EQ(Child<QLineEdit>(dlg, "brightnessValue")->text().toInt(), b);
    // A shift of 200 gives levels 800 and 1200, that is limits -80 and 120: amplitude 10 moves
    // down from index 140 to 115. The shift is stored apart from the two levels, which is why they
    // are worked out here.
    EXPECT_EQ(f.Pixel(15), pal[Index(10, 1000 - b, 1000 + b, -100, 100, false)]);
    QTest::mouseClick(Child<QPushButton>(dlg, "brightnessReset"), Qt::LeftButton);
    EXPECT_EQ(h.nShiftPercent, 0);
    EXPECT_EQ(bright->value(), 0);
    EXPECT_EQ(f.Pixel(15), pal[Index(10, 1000, 1000, -100, 100, false)]);

    // Shift and a click 20 amplitude units off zero: the dead zone.
    const QPoint at(dlg->ZeroX() + int(std::lround(20.4 * dlg->Scale())), dlg->EnvelopeRect().center().y());
    // The click is aimed at 20.4 units to leave some room for rounding to a whole pixel, so that
    // the dead zone still reads 20.
    QTest::mouseClick(dlg, Qt::LeftButton, Qt::ShiftModifier, at);
    EXPECT_EQ(Child<QSpinBox>(dlg, "deadZone")->value(), 20);
    QTest::mouseClick(Child<QPushButton>(dlg, "apply"), Qt::LeftButton);
    EXPECT_EQ(h.nDeadZone, 20);
    EXPECT_EQ(h.nWhitePercent, 1000) << "a shifted click leaves the levels";

    // The detector strip's limits go to the view when their sliders let go.
    QSlider* lower = Child<QSlider>(dlg, "indicatorLower");
    QSlider* full = Child<QSlider>(dlg, "indicatorFull");
    ASSERT_TRUE(lower->isVisible());
    DragSlider(lower, 2000);
    EXPECT_EQ(f.view->m_nMagnitPorog, lower->value());
    // Equality with the slider alone would also hold if the drag had moved nothing and both had
    // stayed at 100; this rules that out, as the check against 5000 does for the other slider.
    EXPECT_NE(f.view->m_nMagnitPorog, 100);
    DragSlider(full, 8000);
    EXPECT_EQ(f.view->m_nMagnitLevel, full->value());
    EXPECT_NE(f.view->m_nMagnitLevel, 5000);
}

// The window applies twice here, by the button and by the contrast reset, and a single undo must
// go back past both to the state before it was opened.
TEST(ColourLevels, OneUndoTakesBackEverythingTheOpenWindowApplied) {
    AskerScope files;
    Fixture f;
    f.Open(MakeBandsFile("bands.gpr2"));
    // The colour and the image are copied now, because the profile and the view change in place.
    const uint32_t before = f.doc->m_profile.m_palette[0];
    const QImage image = f.view->m_image.copy();
    f.Run(CDelvora32View::kCmdPalette);
    CColorLevelsDlg* dlg = f.view->LevelsDialog();
    ASSERT_NE(dlg, nullptr);
    const std::string cs = TestPath("rainbow.cs");
    ASSERT_TRUE(WriteColorSet(cs, RainbowKeys()));
    files.asker.answers = {cs};
    QTest::mouseClick(Child<QPushButton>(dlg, "open"), Qt::LeftButton);
    QTest::mouseClick(Child<QCheckBox>(dlg, "log"), Qt::LeftButton, {}, QPoint(8, 12));
    QTest::mouseClick(Child<QPushButton>(dlg, "apply"), Qt::LeftButton);
    QTest::mouseClick(Child<QPushButton>(dlg, "contrastReset"), Qt::LeftButton);
    // The reset applies at once, with 300 for the level, so this is a second change after Apply.
    EXPECT_EQ(f.doc->m_profile.m_header.nWhitePercent, 300);
    EXPECT_NE(f.view->m_image, image);
    f.Run(cmd::kEditUndo);
    const auto& h = f.doc->m_profile.m_header;
    EXPECT_EQ(h.nWhitePercent, 1000);
    EXPECT_FALSE(h.dwFlags & F4F_LOG_LEVELS);
    EXPECT_EQ(f.doc->m_profile.m_palette[0], before);
    EXPECT_EQ(f.view->m_image, image);
    // The command closes the window and clears its tick.
    f.Run(CDelvora32View::kCmdPalette);
    EXPECT_EQ(f.view->LevelsDialog(), nullptr);
    EXPECT_FALSE(f.Action(CDelvora32View::kCmdPalette)->isChecked());
}

TEST(ColourLevels, ARefusedSetIsReportedAndChangesNothing) {
    AskerScope files;
    Fixture f;
    f.Open(MakeBandsFile("bands.gpr2"));
    f.Run(CDelvora32View::kCmdPalette);
    CColorLevelsDlg* dlg = f.view->LevelsDialog();
    ASSERT_NE(dlg, nullptr);
    const uint32_t keyBefore = dlg->m_keys.key[3];
    // The two sizes lie one byte either side of 68: a set that is too short and one that is too
    // long must both be refused.
    for (size_t size : {67u, 69u}) {
        const std::string bad = TestPath("bad.cs");
        dlv::test::WriteBytes(bad, std::string(size, '\x40'));
        // Cleared in each round, so that the count of one below belongs to this file and not to
        // the one before.
        dlv::test::Messages().Clear();
        files.asker.answers = {bad};
        QTest::mouseClick(Child<QPushButton>(dlg, "open"), Qt::LeftButton);
        EXPECT_EQ(dlv::test::Messages().messages.size(), 1u) << size;
        EXPECT_EQ(dlg->m_keys.key[3], keyBefore);
        // The refused file's name must not be kept either, or the profile would name a set whose
        // colours it does not have.
        EXPECT_NE(dlg->m_holder.colorTable, bad);
    }
}

TEST(ColourLevels, KeyClickOpensTheColourChooserAndSaveWritesTheEditedSet) {
    AskerScope files;
    Fixture f;
    f.Open(MakeBandsFile("bands.gpr2"));
    f.Run(CDelvora32View::kCmdPalette);
    CColorLevelsDlg* dlg = f.view->LevelsDialog();
    ASSERT_NE(dlg, nullptr);
    // Set up before the click, because the chooser is modal and the click does not return until it
    // has been closed.
    dlv::test::OnNextModalOf<QColorDialog>([](QColorDialog* c) {
        c->setCurrentColor(QColor(0x12, 0x34, 0x56));
        c->accept();
    });
    // Key 4 of the row: x 10 + 4 x 15 .. + 15.
    QTest::mouseClick(dlg, Qt::LeftButton, {}, QPoint(10 + 4 * 15 + 7, dlg->KeyRowTop() + 10));
    // A key holds red in its low byte, a palette entry holds it in the high one, so the same
    // colour reads 0x563412 here and 0x123456 there. Keys stand 16 entries apart, so key 4 shows
    // unmixed at entry 64.
    EXPECT_EQ(dlg->m_keys.key[4], 0x563412u);
    EXPECT_EQ(dlg->m_holder.palette[64], 0x123456u);
    const std::string out = TestPath("edited.cs");
    files.asker.answers = {out};
    QTest::mouseClick(Child<QPushButton>(dlg, "save"), Qt::LeftButton);
    ColorSetKeys back;
    // The file is read back and compared as a whole, which also proves that the keys not edited
    // were written unchanged.
    ASSERT_TRUE(ReadColorSet(out, back));
    EXPECT_EQ(back, dlg->m_keys);
    EXPECT_EQ(files.asker.asked.back().defExt, "cs");
}

// The palette window belongs to the older profile (.dat).
TEST(PaletteWindow, OlderProfileTakesTheLoadedSetOnRisuyAndExportsItsTable) {
    AskerScope files;
    CGPRProf o(false);
    ASSERT_TRUE(o.Allocate(30, 64));
    for (int t = 0; t < 30; ++t)
        for (int s = 0; s < 64; ++s)
            o.SetSample(t, s, short(t < 15 ? -1000 : 1000));
    const std::string dat = TestPath("old.dat");
    ASSERT_TRUE(o.Save(dat));
    // The older profile stays the live one (not converted on opening).
    WriteProfileInt("VedIzevo Init", "ProfFormat", 0);
    Fixture f;
    f.Open(dat);
    // The palette command opens a different window for each kind of profile, so the rest makes
    // sense only if the file was left in its older form.
    ASSERT_EQ(f.view->m_nProfileKind, 0);
    f.Run(CDelvora32View::kCmdPalette);
    CColorDlg* dlg = f.view->PaletteDialog();
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Выбор окраски"));
    EXPECT_TRUE(f.Action(CDelvora32View::kCmdPalette)->isChecked());

    const std::string cs = TestPath("rainbow.cs");
    ASSERT_TRUE(WriteColorSet(cs, RainbowKeys()));
    files.asker.answers = {cs};
    QTest::mouseClick(Child<QPushButton>(dlg, "open"), Qt::LeftButton);
    Child<QSpinBox>(dlg, "black")->setValue(500);
    Child<QSpinBox>(dlg, "white")->setValue(500);
    QTest::mouseClick(Child<QPushButton>(dlg, "apply"), Qt::LeftButton);
    uint32_t pal[256];
    uint16_t pal16[256];
    PaletteFromKeys(RainbowKeys(), pal, pal16);
    const CGPRProf& live = f.doc->m_oldProfile;
    EXPECT_TRUE(std::equal(pal, pal + 256, live.m_palette));
    EXPECT_EQ(live.m_nBlack, 500);
    EXPECT_EQ(live.m_strColorTable, cs);
    // The extremes of the data take the first and the last entry.
    EXPECT_EQ(f.Pixel(2), pal[0]);
    EXPECT_EQ(f.Pixel(27), pal[255]);

    // Releasing the slider puts both levels at its position and applies.
    QSlider* slider = Child<QSlider>(dlg, "levels");
    DragSlider(slider, 700);
    EXPECT_NEAR(slider->value(), 700, 20);
    // Here the levels equal the slider's position; the contrast slider of the other window gives
    // 1000 minus it.
    EXPECT_EQ(live.m_nBlack, slider->value());
    EXPECT_EQ(live.m_nWhite, slider->value());

    // A click on key 2 of the column edits it; the strip follows.
    dlv::test::OnNextModalOf<QColorDialog>([](QColorDialog* c) {
        c->setCurrentColor(QColor(0xAB, 0xCD, 0xEF));
        c->accept();
    });
    const QRect col = dlg->KeyColumn();
    // Keys are 16 pixels high in this column, so 2 x 16 + 8 = 40 below its top is the middle of
    // key 2, which stands at palette entry 32.
    QTest::mouseClick(dlg, Qt::LeftButton, {}, QPoint(col.center().x(), col.top() + 2 * 16 + 8));
    EXPECT_EQ(dlg->m_keys.key[2], 0xEFCDABu);
    EXPECT_EQ(dlg->m_holder.palette[32], 0xABCDEFu);

    const std::string table = TestPath("table.txt");
    files.asker.answers = {table};
    Child<QPushButton>(dlg, "exportTable")->click();
    EXPECT_EQ(files.asker.asked.back().proposal, "ColorTab.txt");
    const std::string text = dlv::test::ReadBytes(table);
    // One line for each of the 256 palette entries and five lines besides.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 5 + 256);

    // "Cерость": the grey palette, levels 300, and Рисуй draws it.
    QTest::mouseClick(Child<QPushButton>(dlg, "grey"), Qt::LeftButton);
    EXPECT_EQ(Child<QSpinBox>(dlg, "black")->value(), 300);
    QTest::mouseClick(Child<QPushButton>(dlg, "ok"), Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(f.view->PaletteDialog(), nullptr);
    // The name of the loaded set must give way to the default one, since its colours are no longer
    // in use.
    EXPECT_EQ(live.m_strColorTable, kDefaultColorName);
    EXPECT_EQ(live.m_palette[0], 0xFFFFFFu);
    EXPECT_EQ(live.m_nWhite, 300);
}

TEST(DeconvWindow, ApplyEqualsTheEngineAndEscapeUndoesIt) {
    Fixture f;
    const std::string path = MakeDemoFile("demo.gpr2", 40, 128);
    f.Open(path);
    // A second copy of the same file is deconvolved directly by the profile class, which gives the
    // result the window has to match.
    CF4Profile engine(false);
    ASSERT_TRUE(engine.LoadFile(path));
    const CF4Profile& p = f.doc->m_profile;
    // Traces are stored one stride apart, so sample s of trace t is at t x stride + s; only the
    // 128 real samples are compared later.
    std::vector<float> original(size_t(p.m_nStride) * 40), row(size_t(p.m_nStride));
    for (int t = 0; t < 40; ++t)
        f.doc->m_profile.ReadTrace(original.data() + size_t(t) * p.m_nStride, t);

    f.Run(CDelvora32View::kCmdDeconvOptions);
    CDeconvDlg* dlg = f.view->DeconvDialog();
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Деконволюция"));
    EXPECT_TRUE(f.Action(CDelvora32View::kCmdDeconvOptions)->isChecked());
    QTest::mouseClick(Child<QRadioButton>(dlg, "predictive"), Qt::LeftButton, {}, QPoint(8, 8));
    Child<QLineEdit>(dlg, "delay")->setText(QStringLiteral("5"));
    Child<QLineEdit>(dlg, "length")->setText(QStringLiteral("20"));
    QTest::mouseClick(Child<QPushButton>(dlg, "apply"), Qt::LeftButton);
    EXPECT_EQ(f.view->m_nDeconvMode, 1);
    EXPECT_EQ(f.view->m_nDeconvLag, 5);
    EXPECT_EQ(f.view->m_nDeconvLength, 20);
    // The delay and length must be the ones typed above; the exact comparison of floats holds
    // because both sides run the same calculation on the same data.
    for (int t = 0; t < 40; ++t)
        engine.PredictiveDeconvolveTrace(t, 5, 20);
    std::vector<float> want(row.size());
    bool changed = false;
    for (int t = 0; t < 40; ++t) {
        f.doc->m_profile.ReadTrace(row.data(), t);
        engine.ReadTrace(want.data(), t);
        for (int s = 0; s < 128; ++s) {
            ASSERT_EQ(row[size_t(s)], want[size_t(s)]) << t << "," << s;
            changed |= row[size_t(s)] != original[size_t(t) * p.m_nStride + size_t(s)];
        }
    }
    // Had neither side altered anything, the comparison would pass too; this makes sure the data
    // really moved.
    EXPECT_TRUE(changed);

    // A delay text that is no number keeps the previous delay.
    Child<QLineEdit>(dlg, "delay")->setText(QStringLiteral("x7"));
    QTest::mouseClick(Child<QRadioButton>(dlg, "peak"), Qt::LeftButton, {}, QPoint(8, 8));
    // A second Apply on top of the first, so that Escape below has two changes to take back.
    QTest::mouseClick(Child<QPushButton>(dlg, "apply"), Qt::LeftButton);
    EXPECT_EQ(f.view->m_nDeconvLag, 5);
    EXPECT_EQ(f.view->m_nDeconvMode, 0);

    // Escape: the one snapshot of this window goes back, the window closes.
    QTest::keyClick(dlg, Qt::Key_Escape);
    QApplication::processEvents();
    EXPECT_EQ(f.view->DeconvDialog(), nullptr);
    // The data must match what was read before the first Apply, not the state between the two.
    for (int t = 0; t < 40; ++t) {
        f.doc->m_profile.ReadTrace(row.data(), t);
        for (int s = 0; s < 128; ++s)
            ASSERT_EQ(row[size_t(s)], original[size_t(t) * p.m_nStride + size_t(s)]) << t << "," << s;
    }
}

// Escape takes back what the window applied; with nothing applied it must not use up an undo step
// that belongs to another window.
TEST(DeconvWindow, EscapeWithoutApplyLeavesAnEarlierChangeAlone) {
    Fixture f;
    f.Open(MakeDemoFile("demo.gpr2", 40, 128));
    f.Run(CDelvora32View::kCmdDeleteTraces);
    CDelTracesDlg* del = f.view->DelTracesDialog();
    ASSERT_NE(del, nullptr);
    Child<QSpinBox>(del, "first")->setValue(0);
    Child<QSpinBox>(del, "last")->setValue(4);
    QTest::mouseClick(Child<QPushButton>(del, "delete"), Qt::LeftButton);
    // Both ends count: traces 0 to 4 are five, and 40 - 5 = 35. If Escape undid the deletion, the
    // last check would find 40.
    ASSERT_EQ(f.doc->m_profile.m_header.nTraces, 35);
    f.Run(CDelvora32View::kCmdDeconvOptions);
    ASSERT_NE(f.view->DeconvDialog(), nullptr);
    QTest::keyClick(f.view->DeconvDialog(), Qt::Key_Escape);
    QApplication::processEvents();
    EXPECT_EQ(f.view->DeconvDialog(), nullptr);
    EXPECT_EQ(f.doc->m_profile.m_header.nTraces, 35);
}

TEST(DeleteTracesWindow, ReversedRangeDeletesExactlyItAndUndoBringsItBack) {
    Fixture f;
    f.Open(MakeDemoFile("demo.gpr2", 100, 64));
    CF4Profile& p = f.doc->m_profile;
    const int stride = p.m_nStride;
    std::vector<float> before(size_t(stride) * 100), row(static_cast<size_t>(stride));
    for (int t = 0; t < 100; ++t)
        p.ReadTrace(before.data() + size_t(t) * stride, t);

    QAction* a = f.Action(CDelvora32View::kCmdDeleteTraces);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->text(), QStringLiteral("Удалить трассы"));
    f.Run(CDelvora32View::kCmdDeleteTraces);
    CDelTracesDlg* dlg = f.view->DelTracesDialog();
    ASSERT_NE(dlg, nullptr);
    EXPECT_TRUE(f.Action(CDelvora32View::kCmdDeleteTraces)->isChecked());
    QSpinBox* first = Child<QSpinBox>(dlg, "first");
    QSpinBox* last = Child<QSpinBox>(dlg, "last");
    EXPECT_EQ(first->maximum(), 99);
    QTest::mouseClick(Child<QPushButton>(dlg, "lastTrace"), Qt::LeftButton);
    EXPECT_EQ(last->value(), 99) << "without the sight: the last trace";
    // The range is entered backwards on purpose: 19 to 10 must mean the ten traces 10 to 19, both
    // ends included.
    first->setValue(19);
    last->setValue(10);
    QTest::mouseClick(Child<QPushButton>(dlg, "delete"), Qt::LeftButton);
    ASSERT_EQ(p.m_header.nTraces, 90);
    EXPECT_EQ(f.view->m_nTraces, 90);
    for (int t = 0; t < 90; ++t) {
        p.ReadTrace(row.data(), t);
        // Traces before the gap keep their number and later ones move down by ten, so the new
        // trace 10 is the old 20.
        const int from = t < 10 ? t : t + 10;
        for (int s = 0; s < 64; ++s)
            ASSERT_EQ(row[size_t(s)], before[size_t(from) * stride + size_t(s)]) << t;
    }
    // The limits must follow the shorter profile, now ending at trace 89, or a further range could
    // name traces that no longer exist.
    EXPECT_EQ(first->maximum(), 89);
    EXPECT_EQ(last->maximum(), 89);
    EXPECT_EQ(last->value(), first->value());
    EXPECT_NE(f.view->DelTracesDialog(), nullptr) << "stays open for further ranges";

    // Undo runs with the window still open and must bring back the samples as well as the number
    // of traces.
    f.Run(cmd::kEditUndo);
    ASSERT_EQ(p.m_header.nTraces, 100);
    for (int t = 0; t < 100; ++t) {
        p.ReadTrace(row.data(), t);
        for (int s = 0; s < 64; ++s)
            ASSERT_EQ(row[size_t(s)], before[size_t(t) * stride + size_t(s)]) << t;
    }
    // The same command closes the window when it is open.
    f.Run(CDelvora32View::kCmdDeleteTraces);
    EXPECT_EQ(f.view->DelTracesDialog(), nullptr);
}
