// The profile window as the program makes it: files opened through the
// application, commands through their actions, keys and the mouse, the
// grabbed image, the settings file and printed PDFs checked.
#include "Delvora32App.h"
#include "Delvora32Doc.h"
#include "Delvora32View.h"
#include "CommandIds.h"
#include "Codepage.h"
#include "F4Profile.h"
#include "FileAsk.h"
#include "MainFrame.h"
#include "Settings.h"
#include "SizeFrame.h"
#include "StringTable.h"
#include "DialogDriver.h"
#include "TestEnv.h"

#include <QAction>
#include <QCheckBox>
#include <QRadioButton>
#include <QScrollBar>
#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMdiArea>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>

#include <csignal>
#include <sys/resource.h>
#include <QProcess>
#include <QRegularExpression>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

#include <functional>

using namespace dlv;
using namespace dlv::test;

namespace {

// At 100 mm between traces, 400 traces make 399 steps, or 39.9 m. The lengths, scales and pixel
// rows expected below are worked out from these two numbers.
constexpr int kTraces = 400, kSamples = 256;

// The sample of the dipping reflector on trace t: 40 at the first, 190 at the last.
double ReflectorSample(int t) { return 40 + 150.0 * t / (kTraces - 1); }

// A profile file of kTraces traces, zero but for a reflector three samples thick,
// on a grey palette; 100 mm between traces.
std::string MakeDippingFile(const std::string& name) {
    CF4Profile p(false);
    EXPECT_TRUE(p.AllocTraces(kTraces, kSamples, true));
    F4ProfileHeader& h = p.m_header;
    h.nTimeRange = 64;
    h.fEpsilon = 9;
    h.nStepX = 100;
    for (int t = 0; t < kTraces; ++t) {
        // The centre runs from 40 to 190, so with one sample on either side the reflector stays
        // within 39 to 191 and never touches the ends of the 256 samples.
        const int s0 = int(std::lround(ReflectorSample(t)));
        for (int s = s0 - 1; s <= s0 + 1; ++s)
            p.SetSample(t, s, 20000);
        // In millimetres and in line with the step, so the last trace stands at 39900.
        p.m_pTraceHeaders[size_t(t)].nPosition = 100 * t;
    }
    // Red, green and blue all get the entry's number, so the grey value of a pixel is its palette
    // index and the brightest pixel of a column is the strongest sample.
    for (int i = 0; i < 256; ++i)
        p.m_palette[i] = uint32_t(i | i << 8 | i << 16);
    const std::string path = TestPath(name);
    EXPECT_TRUE(p.SaveFile(path));
    return path;
}

// The application neither looks for another running copy nor puts in a message sink of its own, so
// a test can start it repeatedly and read the messages from Messages().
CDelvora32App::Options Options() {
    CDelvora32App::Options o;
    o.singleInstance = false;
    o.installMessageSink = false;
    return o;
}

// The application with one profile open, its frame large enough to show the image.
struct Opened {
    // Declared before the two pointers, which refer to objects kept by the application. They must
    // not be used once the documents are closed.
    CDelvora32App app;
    CDelvora32Doc* doc = nullptr;
    CDelvora32View* view = nullptr;
    // When starting or opening fails, doc and view stay null. A constructor cannot report this
    // through ASSERT to the test, so the tests begin by checking o.view.
    explicit Opened(const std::string& path, QSize frame = {900, 750}) {
        if (!app.InitInstance({}, Options()))
            return;
        // The main window is made 100 by 150 pixels larger than the child frame, to leave room
        // around it for menus and bars.
        app.MainFrame()->resize(frame.width() + 100, frame.height() + 150);
        app.MainFrame()->show();
        doc = app.OpenDocumentFile(path);
        if (!doc)
            return;
        app.Documents()[0]->frame->resize(frame);
        view = qobject_cast<CDelvora32View*>(app.Documents()[0]->frame->widget());
        // The resizing and the first layout are done by events, so they have to run before a test
        // reads sizes or scroll ranges.
        QApplication::processEvents();
    }
    // Makes the profile's window the active one, brings the actions' states up to date and
    // triggers. Triggering a disabled action does nothing in Qt, so a disabled one is reported as
    // a failure. ASSERT leaves just this function; the calling test goes on. If the command opens
    // a modal dialog, its handler has to be armed before this call.
    void Run(unsigned id) {
        app.MainFrame()->MdiArea()->setActiveSubWindow(app.Documents()[0]->frame);
        QAction* a = app.MainFrame()->Command(id);
        ASSERT_NE(a, nullptr) << id;
        app.MainFrame()->UpdateCommands();
        ASSERT_TRUE(a->isEnabled()) << id;
        a->trigger();
        QApplication::processEvents();
    }
};

using dlv::test::OnNextDialog;

// Text pasted into a spin box's edit (typing stops at the range's end).
void Type(QSpinBox* s, const QString& text) { s->findChild<QLineEdit*>()->setText(text); }

QImage Grab(CDelvora32View* v) { return v->grab().toImage(); }

// Device rectangle of the image in the widget.
QRect ImageRect(CDelvora32View* v) {
    // The image's rectangle is in logical units and is turned into widget pixels. A QRect built
    // from two corners includes both, so one pixel is taken off the second corner; a rectangle
    // mapped to 0..600 then has a width of 600 and not 601.
    const ViewMapping m = v->ScreenMapping();
    const QPoint a = m.ToDevice(v->m_rcImage.left, v->m_rcImage.top).toPoint();
    const QPoint b = m.ToDevice(v->m_rcImage.right, v->m_rcImage.bottom).toPoint();
    return {a, b - QPoint(1, 1)};
}

// The row (relative to the image's top) of the brightest pixel of column x.
int BrightestRow(const QImage& img, const QRect& r, int x) {
    // Starting at -1 lets even a black pixel count, and the strict comparison keeps the topmost of
    // equally bright rows. Rows beyond the grabbed picture are not read; if none is left the
    // result is -1.
    int best = -1, row = -1;
    for (int y = r.top(); y < std::min(r.bottom(), img.height()); ++y) {
        const int g = qGray(img.pixel(x, y));
        if (g > best) {
            best = g;
            row = y - r.top();
        }
    }
    return row;
}

// The frame made wide enough for the whole picture to be grabbed.
void WidenToImage(Opened& o) {
    // A grab holds just what the widget shows, so columns scrolled out of sight would be missing.
    // The 60 pixels leave room for the frame's borders.
    o.app.Documents()[0]->frame->resize(o.view->sizeHint().width() + 60, 750);
    QApplication::processEvents();
}

} // namespace

// Follows one reflector from the file to the screen: the profile is opened, its picture is
// grabbed, and in five columns the brightest row is compared with the sample the file has on that
// column's trace.
TEST(ViewLifecycle, AnOpenedProfileShowsAllItsTracesAndTheDipAcrossTheImage) {
    Opened o(MakeDippingFile("dip.gpr2"));
    ASSERT_NE(o.view, nullptr);
    EXPECT_EQ(o.view->m_nFirstTrace, 0);
    EXPECT_EQ(o.view->m_nVisibleTraces, kTraces);
    // The first picture takes the client's width, not the stored 400 pixels
    // (the fixture has narrowed the frame a little since it opened).
    const QRect client = o.view->ClientRect();
    EXPECT_GT(ImageRect(o.view).width(), 400);
    EXPECT_GE(ImageRect(o.view).width(), client.width() * 4 / 5) << "the picture spans the client's width";
    WidenToImage(o);
    const QImage img = Grab(o.view);
    const QRect r = ImageRect(o.view);
    // Reading a pixel outside the grabbed picture is invalid, so the image has to lie wholly
    // inside it before the columns are read.
    ASSERT_LE(r.right(), img.width());
    ASSERT_LE(r.bottom(), img.height());
    // Columns across the image: the reflector sits where its trace has it.
    for (double f : {0.02, 0.25, 0.5, 0.75, 0.98}) {
        const int x = r.left() + int(f * (r.width() - 1));
        // Column to trace to sample to row. For f = 0.5 the trace is 199.5 rounded to 200 and its
        // sample 40 + 150 * 200 / 399 = 115.2; in an image 500 high that is row 225.
        const double expected = ReflectorSample(int(std::lround(f * (kTraces - 1)))) * r.height() / kSamples;
        // At a height of 500 the three samples of the reflector cover about six rows, and the
        // tolerance is of that size.
        EXPECT_NEAR(BrightestRow(img, r, x), expected, 6) << "at " << f;
    }
}

TEST(ViewLifecycle, KeysWheelAndZoomMoveAndResizeTheImage) {
    // The view takes its image size from the settings when it is created, so they are written
    // before the profile is opened.
    WriteProfileInt("SectView", "WidthProf", 3000);
    WriteProfileInt("SectView", "HeightProf", 1500);
    Opened o(MakeDippingFile("wide.gpr2"), {700, 500});
    ASSERT_NE(o.view, nullptr);
    CDelvora32View* v = o.view;
    ASSERT_EQ(v->m_nImageWidth, 3000);
    ASSERT_TRUE(v->m_pHScroll->isVisible());
    // Kept for comparison: after End the picture has to differ from it, and after Home it has to
    // be the same again.
    const QImage start = Grab(v);
    struct Step {
        Qt::Key key;
        QPoint scroll; // expected after the key, from the previous position
    };
    const int W = v->m_rcImage.right - v->m_rcImage.left;
    // The order matters, as each step starts where the one before ended: x goes 2000, 2200, 2000,
    // 0, then y goes -200 and 0. No step runs into the end of the range and gets cut short.
    // Scrolling down counts as negative y.
    const Step steps[] = {
        {Qt::Key_PageDown, {2000, 0}}, {Qt::Key_Right, {200, 0}}, {Qt::Key_Left, {-200, 0}},
        {Qt::Key_PageUp, {-2000, 0}},  {Qt::Key_Down, {0, -200}}, {Qt::Key_Up, {0, 200}},
    };
    for (const Step& s : steps) {
        const QPoint before = v->m_ptScroll;
        QTest::keyClick(v, s.key);
        EXPECT_EQ(v->m_ptScroll - before, s.scroll) << s.key;
    }
    QTest::keyClick(v, Qt::Key_End);
    EXPECT_EQ(v->m_ptScroll.x(), v->m_pHScroll->maximum()) << "End reaches the right edge";
    EXPECT_EQ(v->m_pHScroll->value(), v->m_ptScroll.x());
    EXPECT_LE(v->m_ptScroll.x(), W);
    EXPECT_NE(Grab(v), start);
    QTest::keyClick(v, Qt::Key_Home);
    EXPECT_EQ(v->m_ptScroll.x(), 0);
    EXPECT_EQ(Grab(v), start) << "Home shows the start again";
    // The wheel scrolls sideways by half its delta; with Ctrl it zooms.
    QWheelEvent wheel(QPointF(100, 100), v->mapToGlobal(QPointF(100, 100)), {}, {0, -240}, Qt::NoButton, {},
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(v, &wheel);
    // The position was 0 after Home; half of -240, taken to the right, gives 120.
    EXPECT_EQ(v->m_ptScroll.x(), 120);
    QWheelEvent zoom(QPointF(100, 100), v->mapToGlobal(QPointF(100, 100)), {}, {0, 120}, Qt::NoButton,
                     Qt::ControlModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(v, &zoom);
    // One notch with Ctrl adds a tenth: 3000 * 11 / 10 = 3300.
    EXPECT_EQ(v->m_nImageWidth, 3300);
    o.Run(viewcmd::kZoomOut);
    // Zooming out takes a tenth off the present width, 3300 * 9 / 10 = 2970, and zooming in again
    // gives 2970 * 11 / 10 = 3267. Out and in therefore do not lead back to the starting width.
    EXPECT_EQ(v->m_nImageWidth, 2970);
    EXPECT_EQ(v->m_nImageHeight, 1500) << "zoom keeps the height";
    o.Run(viewcmd::kZoomIn);
    EXPECT_EQ(v->m_nImageWidth, 3267);
    EXPECT_EQ(ImageRect(v).width(), 3267);
    // Esc leaves the hyperbola tool.
    o.Run(viewcmd::kHyperbola);
    QTest::keyClick(v, Qt::Key_Escape);
    // Mode 1 is what Esc goes back to; the other tools have modes of their own.
    EXPECT_EQ(v->m_nMouseMode, 1);
}

// Works on a view built straight on a document, without the application and its windows, so the
// command is handed to the view and not triggered through an action.
TEST(ViewLifecycle, FixedScaleZoomStepsTheHorizontalScale) {
    auto doc = std::make_unique<CDelvora32Doc>();
    ASSERT_TRUE(doc->OnOpenDocument(MakeDippingFile("scale.gpr2")));
    doc->m_profile.m_header.nStepX = 1; // 399 mm: no scale here needs a capped width
    struct Case {
        int n;
        bool in;
        int expected;
    };
    // The results agree with n * 9 / 10 for zooming in and n * 10 / 9 for zooming out, both
    // truncated: 11 gives 9.9 and so 9, 100 gives 111.1 and so 111. A scale of 1 would become 0
    // and is held at 1.
    const Case cases[] = {{11, true, 9}, {10, true, 9}, {1, true, 1}, {10, false, 11}, {100, false, 111}};
    for (const Case& c : cases) {
        // Both keys are written anew for each case before the view exists, because the view reads
        // them at its creation.
        WriteProfileInt("SectView", "Scale", 1);
        WriteProfileInt("SectView", "HorScale", c.n);
        CDelvora32View v(doc.get());
        v.OnInitialUpdate();
        ASSERT_TRUE(v.m_bScaleMode);
        v.OnCmdMsg(c.in ? viewcmd::kZoomIn : viewcmd::kZoomOut);
        EXPECT_EQ(v.m_nHorScale, c.expected) << c.n << (c.in ? " in" : " out");
    }
}

TEST(ViewLifecycle, VisibleSectionDialogShowsItsTracesAcrossTheImage) {
    Opened o(MakeDippingFile("section.gpr2"));
    ASSERT_NE(o.view, nullptr);
    // The dialog's last trace is an exclusive end, so a whole profile of 400 traces reads 0, 400
    // and size 400. The three fields are tied together, and the expectations check how a change of
    // one moves the others.
    OnNextDialog<CSelectWinDlg>([](CSelectWinDlg* d) {
        EXPECT_EQ(d->m_pFirst->value(), 0);
        EXPECT_EQ(d->m_pLast->value(), kTraces);
        EXPECT_EQ(d->m_pSize->value(), kTraces);
        d->m_pFirst->setValue(200); // the size follows: last would pass the end
        EXPECT_EQ(d->m_pLast->value(), kTraces);
        EXPECT_EQ(d->m_pSize->value(), 200);
        // With the first trace fixed at 200, a smaller size pulls the end back to 300.
        d->m_pSize->setValue(100);
        EXPECT_EQ(d->m_pLast->value(), 300);
    });
    o.Run(viewcmd::kVisibleSection);
    // Its key is its own: the child frame no longer closes on it.
    EXPECT_EQ(o.app.MainFrame()->Command(viewcmd::kVisibleSection)->shortcut(), QKeySequence("Ctrl+W"));
    for (QAction* a : o.app.Documents()[0]->frame->systemMenu()->actions())
        EXPECT_FALSE(a->shortcuts().contains(QKeySequence("Ctrl+W"))) << a->text().toStdString();
    // What the dialog left, 200 to 300 with the end not included, is traces 200 to 299 in the
    // view.
    EXPECT_EQ(o.view->m_nFirstTrace, 200);
    EXPECT_EQ(o.view->m_nVisibleTraces, 100);
    WidenToImage(o);
    const QImage img = Grab(o.view);
    const QRect r = ImageRect(o.view);
    for (double f : {0.02, 0.5, 0.98}) {
        const int x = r.left() + int(f * (r.width() - 1));
        // The image's width now stands for 100 traces starting at 200. For f = 0.5 the trace is
        // 200 + 50 = 250, with its reflector at sample 134.
        const double expected = ReflectorSample(200 + int(std::lround(f * 99))) * r.height() / kSamples;
        EXPECT_NEAR(BrightestRow(img, r, x), expected, 6) << "at " << f;
    }
}

// Calls the dialog's own steps directly, without showing it: fill the fields, edit, accept, then
// read the members back.
TEST(ViewDialogs, VisibleSectionRules) {
    struct Case {
        const char* name;
        int total, first, last;
        std::function<void(CSelectWinDlg&)> edit;
        int wantFirst, wantLast, wantSize;
    };
    // The numbers follow from the limits. A section holds at most 250000 traces, so an end at
    // 299999 moves the start to 49999. An end at 20 before a start at 50 pulls the start along and
    // leaves size 0. A start at 150 of 100 traces becomes 99, with one trace left. From 90 just
    // 100 - 90 = 10 traces remain, whatever size is asked for.
    const Case cases[] = {
        {"long profile, last edited", 300000, 0, 300000, [](CSelectWinDlg& d) { d.m_pLast->setValue(300000 - 1); },
         50000 - 1, 300000 - 1, 250000},
        {"last before first", 100, 50, 80, [](CSelectWinDlg& d) { d.m_pLast->setValue(20); }, 20, 20, 0},
        {"first beyond the end", 100, 150, 150, [](CSelectWinDlg&) {}, 99, 100, 1},
        {"size clamped to the rest", 100, 90, 100, [](CSelectWinDlg& d) { d.m_pSize->setValue(50); }, 90, 100, 10},
    };
    for (const Case& c : cases) {
        CSelectWinDlg d;
        d.m_nTotal = c.total;
        d.m_nFirst = c.first;
        d.m_nLast = c.last;
        d.OnInitDialog();
        c.edit(d);
        d.accept();
        EXPECT_EQ(d.m_nFirst, c.wantFirst) << c.name;
        EXPECT_EQ(d.m_nLast, c.wantLast) << c.name;
        EXPECT_EQ(d.m_nSize, c.wantSize) << c.name;
    }
}

TEST(ViewLifecycle, ImageSizeCommandResizesTheImageAndWritesItsKeys) {
    Opened o(MakeDippingFile("size.gpr2"));
    ASSERT_NE(o.view, nullptr);
    // The opening width depends on the client area, so it is read from the view and not written as
    // a number.
    const int opened = o.view->m_nImageWidth;
    OnNextDialog<CBitmapSizeDlg>([opened](CBitmapSizeDlg* d) {
        EXPECT_EQ(d->m_pWidth->value(), opened);
        EXPECT_EQ(d->m_pHeight->value(), 500);
        d->m_pWidth->setValue(600);
        d->m_pHeight->setValue(250);
        d->m_pHorStep->setValue(50);
    });
    o.Run(viewcmd::kImageSize);
    EXPECT_EQ(ImageRect(o.view).size(), QSize(600, 250));
    // The command writes the keys at once, while the profile is still open; they do not wait for
    // the window to close.
    EXPECT_EQ(GetProfileInt("SectView", "WidthProf", 0), 600);
    EXPECT_EQ(GetProfileInt("SectView", "HeightProf", 0), 250);
    EXPECT_EQ(GetProfileInt("SectView", "HorStep", 0), 50);
    // The reflector still runs from corner to corner of the new image.
    const QImage img = Grab(o.view);
    const QRect r = ImageRect(o.view);
    // The reflector's first and last samples, 40 and 190, scaled to 250 rows: about row 39 at the
    // left edge and row 186 at the right.
    EXPECT_NEAR(BrightestRow(img, r, r.left() + 2), 40.0 * 250 / kSamples, 4);
    EXPECT_NEAR(BrightestRow(img, r, r.right() - 2), 190.0 * 250 / kSamples, 4);
}

TEST(ViewDialogs, ImageSizeLimitsAndScaleMode) {
    CBitmapSizeDlg d;
    d.m_nWidth = 400;
    d.m_nHeight = 500;
    d.OnInitDialog();
    // Set as text, because setValue would already hold the numbers to the fields' ranges before
    // the dialog could do so on accepting.
    Type(d.m_pWidth, "250000");
    Type(d.m_pHeight, "1");
    d.accept();
    // The width is held to 200000 from above and the height to 3 from below.
    EXPECT_EQ(d.m_nWidth, 200000);
    EXPECT_EQ(d.m_nHeight, 3);
    EXPECT_EQ(d.m_pAmplitude->minimum(), 1) << "no automatic amplitude through the dialog";
    // 1 pixel per 0.1 mm; 30 m at 1:1 needs 300000 pixels: the scale rises to fit.
    CBitmapSizeDlg s;
    s.m_nScreenPixelsX = s.m_nScreenSizeX = s.m_nScreenPixelsY = s.m_nScreenSizeY = 1000;
    s.m_nHorExtent = 300000;
    s.m_nVertExtent = 2000;
    s.m_nHorScale = 1;
    s.m_nVertScale = 1;
    s.m_bScaleMode = true;
    s.OnInitDialog();
    // The wanted 300000 pixels exceed the widest image, so the width stops at the limit; the
    // height needs 2000 and is left alone.
    EXPECT_EQ(s.m_pWidth->value(), 200000);
    EXPECT_EQ(s.m_pHorScale->value(), 1); // 300000 / 200000 truncated
    EXPECT_EQ(s.m_pHeight->value(), 2000);
    // In scale mode the width follows from scale and length, so it cannot be edited.
    EXPECT_FALSE(s.m_pWidth->isEnabled());
    CBitmapSizeDlg f;
    f.m_bScaleMode = true;
    // Both flags are set on purpose: the ban has to win over a scale mode that was already on.
    f.m_bScaleForbidden = true;
    f.OnInitDialog();
    EXPECT_FALSE(f.m_pScaleModeBtn->isEnabled());
    EXPECT_FALSE(f.m_bScaleMode);
}

TEST(ViewLifecycle, ClosingTheViewWritesTheSectViewTable) {
    // Kept outside the inner block, where the view lives, because the width is compared after the
    // view has gone.
    int zoomed = 0;
    {
        Opened o(MakeDippingFile("close.gpr2"));
        ASSERT_NE(o.view, nullptr);
        o.Run(viewcmd::kGraphMode);
        o.Run(viewcmd::kShowMarks);
        o.Run(viewcmd::kSlope);
        // Worked out before the zoom with the same integer arithmetic the zoom uses, a tenth more
        // and truncated.
        zoomed = o.view->m_nImageWidth * 11 / 10;
        o.Run(viewcmd::kZoomIn);
        // From here on o.view must not be used, since closing the documents ends the view.
        ASSERT_TRUE(o.app.CloseAllDocuments());
        QApplication::processEvents();
    }
    // Reads the settings in again, so the checks below see what was stored and not values left in
    // memory.
    AppSettings().Reload();
    struct Key {
        const char* section;
        const char* name;
        const char* value; // "" not written
    };
    // The empty string is also the default handed to GetProfileString, so an empty value here
    // means the key is absent. HorStep is among these: it is written by the image size dialog,
    // which this test does not open. MoMode 3 is the slope tool chosen above.
    const Key keys[] = {
        {"SectView", "HeightProf", "500"}, {"SectView", "VertStep", ""},
        {"SectView", "HorStep", ""}, {"SectView", "nBMPFilterLoad", "1"}, {"SectView", "GridVert", "0"},
        {"SectView", "TrueTraceZ", "0"}, {"SectView", "Scale", "0"}, {"SectView", "VertScale", "100"},
        {"SectView", "HorScale", "100"}, {"SectView", "PredictiveFiltrLength", "16"},
        {"SectView", "PredictiveLag", "12"}, {"SectView", "CSV_Gane", "0"}, {"SectView", "SubProcent", "1"},
        {"SectView", "MetkiEn", "0"}, {"SectView", "MoMode", "3"}, {"SectView", "bTrueTracePosition", ""}, // graph drawing on
        {"SectView", "DrawLabelSheet", "0"}, {"SectView", "MagnitLevel", "5000"},
        {"SectView", "MagnitPorog", "100"}, {"SectView", "GraphTraceEn", "1"}, {"SectView", "Zalivka", "1"},
        {"SectView", "AmpGr", "15"}, {"SectView", "ScaleGr", "4"}, {"SectView", "ProfEn", "1"},
        {"ProfSection", "AverSubScale", ""}, {"Ampcurve", "KrazType", "0"},
    };
    for (const Key& k : keys)
        EXPECT_EQ(GetProfileString(k.section, k.name, ""), k.value) << k.section << "/" << k.name;
    EXPECT_EQ(GetProfileInt("SectView", "WidthProf", 0), zoomed);
}

TEST(ViewLifecycle, SettingsAreReadAtCreationAndAnOlderProfileKeepsItsPositionKey) {
    WriteProfileInt("SectView", "GridVert", 1);
    WriteProfileInt("SectView", "MoMode", 3);
    WriteProfileInt("SectView", "bTrueTracePosition", 1);
    {
        // The block ends the view's life before the last check, as that is when it could write its
        // settings. The document is declared first and so outlives the view that points to it.
        CDelvora32Doc doc;
        // This value marks the document as the older profile; the document then ignores the stored
        // position key, while the grid and the mouse mode are still taken from the settings.
        doc.m_nLiveProfile = 0;
        CDelvora32View v(&doc);
        EXPECT_TRUE(v.m_bGrid);
        EXPECT_EQ(v.m_nMouseMode, 3);
        EXPECT_FALSE(v.m_bTruePositions) << "not for the older profile";
        v.m_bTruePositions = false;
    }
    // The view ended with its flag off, yet the key still reads 1, so a view of the older profile
    // does not write it back.
    EXPECT_EQ(GetProfileInt("SectView", "bTrueTracePosition", 0), 1) << "left as it was";
}

namespace {

// Asks pdfinfo and reads the number after "Pages:", whose six characters mid(6) skips. When the
// tool fails or prints no such line the result is -1, which cannot match a real page count.
int PdfPages(const std::string& pdf) {
    QProcess p;
    p.start(QStringLiteral("pdfinfo"), {QString::fromStdString(pdf)});
    p.waitForFinished(60000);
    for (const QString& line : QString::fromUtf8(p.readAllStandardOutput()).split('\n'))
        if (line.startsWith("Pages:"))
            return line.mid(6).trimmed().toInt();
    return -1;
}

QString PdfText(const std::string& pdf) {
    QProcess p;
    // The dash sends the text to standard output and not to a file beside the PDF.
    p.start(QStringLiteral("pdftotext"), {QString::fromStdString(pdf), QStringLiteral("-")});
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

} // namespace

TEST(ViewPrinting, PagesAndScaleCaptionFollowThePageSetup) {
    if (QStandardPaths::findExecutable("pdfinfo").isEmpty() || QStandardPaths::findExecutable("pdftotext").isEmpty())
        GTEST_SKIP() << "poppler's tools are not installed";
    WriteProfileInt("SectView", "WidthProf", 2000);
    Opened o(MakeDippingFile("print.gpr2"));
    ASSERT_NE(o.view, nullptr);
    // Prints to a named PDF with a new printer and the page setup as it is stored at that moment,
    // so margins changed between two calls take effect. It also compares the page count the view
    // returns with the one in the file.
    auto print = [&](const std::string& name) {
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setPageSize(QPageSize(QPageSize::A4));
        printer.setPageOrientation(QPageLayout::Landscape);
        printer.setOutputFileName(QString::fromStdString(TestPath(name)));
        const int pages = o.view->Print(printer, PrintLayout::Load());
        EXPECT_EQ(PdfPages(TestPath(name)), pages) << name;
        return pages;
    };
    const int plain = print("plain.pdf");
    // Wide margins through the page setup dialog: more pages for the same drawing.
    OnNextDialog<CPageSetupDlg>([](CPageSetupDlg* d) {
        Type(d->m_pLeft, "250"); // above the range: 200
        d->m_pRight->setValue(60);
    });
    // Opens the page setup dialog, for which the handler above is waiting, and its values go to
    // the settings that the next print loads.
    o.Run(57605);
    EXPECT_EQ(GetProfileInt("SectView", "MarginLeft", 0), 200);
    EXPECT_EQ(GetProfileInt("SectView", "MarginRight", 0), 60);
    const int narrow = print("narrow.pdf");
    EXPECT_GT(narrow, plain);
    // A4 landscape is 297 mm wide, 37 mm of it left for the drawing, in columns of pages.
    // The drawing's height fits one row of pages.
    EXPECT_EQ(plain, int(std::ceil(o.view->m_sizeTotal.cx / 2970.0)));
    // The drawing's width is in tenths of a millimetre: 297 - 200 - 60 = 37 mm, or 370, is left on
    // each page. A drawing 3000 wide would take 2 pages without margins and 9 with them.
    EXPECT_EQ(narrow, int(std::ceil(o.view->m_sizeTotal.cx / 370.0)));
    // In fixed-scale mode the scale stands under the image.
    WriteProfileInt("SectView", "MarginLeft", 0);
    // Both margins go back to 0, so the wide margins do not carry over into the print below.
    WriteProfileInt("SectView", "MarginRight", 0);
    OnNextDialog<CBitmapSizeDlg>([](CBitmapSizeDlg* d) {
        // Scale mode has to be switched on first; the two scales set after it then decide the size
        // of the image.
        d->m_pScaleModeBtn->click();
        d->m_pHorScale->setValue(50);
        d->m_pVertScale->setValue(20);
    });
    o.Run(viewcmd::kImageSize);
    ASSERT_TRUE(o.view->m_bScaleMode);
    // 39.9 m at 1:50 on the screen as measured: the image follows the scale.
    CDelvora32View* v = o.view;
    // The length of 39.9 m is 399000 tenths of a millimetre. On a screen of 1920 pixels across
    // 5080 tenths it gives 399000 * 1920 / (5080 * 50) = 3016 pixels. The product is formed in 64
    // bits, as above 5382 pixels it would no longer fit into 32.
    const int64_t width = int64_t(399000) * v->m_nScreenPixelsX / (int64_t(v->m_nScreenSizeX) * 50);
    EXPECT_EQ(v->m_nImageWidth, width);
    // The corners are rounded to whole pixels, so the drawn width may differ by one.
    EXPECT_NEAR(ImageRect(v).width(), width, 1);
    const QImage img = Grab(v);
    const QRect r = ImageRect(v);
    EXPECT_NEAR(BrightestRow(img, r, r.left() + 2), 40.0 * r.height() / kSamples, 4);
    print("scale.pdf");
    EXPECT_TRUE(PdfText(TestPath("scale.pdf")).contains("1:20")) << PdfText(TestPath("scale.pdf")).toStdString();
    EXPECT_TRUE(PdfText(TestPath("scale.pdf")).contains("1:50"));
}

// The header's texts are in the legacy code page and print as the user typed them.
TEST(ViewPrinting, HeaderTextsPrintInTheirOwnLetters) {
    if (QStandardPaths::findExecutable("pdftotext").isEmpty())
        GTEST_SKIP() << "poppler's tools are not installed";
    const std::string path = MakeDippingFile("texts.gpr2");
    {
        // The file is changed in a block of its own, so this profile object is gone before the
        // application opens the same file.
        CF4Profile p(false);
        ASSERT_TRUE(p.LoadFile(path));
        // The header's fields have a fixed size, which is passed along so the converted text is
        // kept within it.
        ToAnsiField("Иванов", p.m_header.szOperator, sizeof p.m_header.szOperator);
        ToAnsiField("Мост через Обь", p.m_header.szObject, sizeof p.m_header.szObject);
        ASSERT_TRUE(p.SaveFile(path));
    }
    Opened o(path);
    ASSERT_NE(o.view, nullptr);
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(TestPath("texts.pdf")));
    ASSERT_GE(o.view->Print(printer, PrintLayout::Load()), 1);
    const QString text = PdfText(TestPath("texts.pdf"));
    // The header prints operator and object next to each other, so they are searched for as one
    // run of text.
    EXPECT_TRUE(text.contains(QStringLiteral("Иванов Мост через Обь"))) << text.toStdString();
    // U+FFFD is the sign put in place of a character that could not be decoded, so finding it
    // would mean letters were lost on the way to the PDF.
    EXPECT_FALSE(text.contains(QChar(0xFFFD)));
}

// Every page carries its header in the band above its drawing area, clear of
// the distance scale, with the page number inside the page.
TEST(ViewPrinting, EveryPageHeaderStandsInItsHeaderBand) {
    if (QStandardPaths::findExecutable("pdftotext").isEmpty())
        GTEST_SKIP() << "poppler's tools are not installed";
    WriteProfileInt("SectView", "WidthProf", 2000);
    // With 15 mm of top margin the header is expected between 15 and 35 mm from the top of the
    // page, a band 20 mm high.
    WriteProfileInt("SectView", "MarginTop", 15);
    Opened o(MakeDippingFile("header.gpr2"));
    ASSERT_NE(o.view, nullptr);
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setPageSize(QPageSize(QPageSize::A4));
    const std::string pdf = TestPath("header.pdf");
    printer.setOutputFileName(QString::fromStdString(pdf));
    const int pages = o.view->Print(printer, PrintLayout::Load());
    // With a single page the test would say nothing about the pages that follow the first.
    ASSERT_GE(pages, 2);
    QProcess tool;
    tool.start(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), QString::fromStdString(pdf), QStringLiteral("-")});
    tool.waitForFinished(60000);
    const QString html = QString::fromUtf8(tool.readAllStandardOutput());
    // <page width="595" height="842"> ... <word xMin=".." yMin=".." xMax=".." yMax="..">text</word>
    static const QRegularExpression pageRe(QStringLiteral("<page width=\"([0-9.]+)\""));
    static const QRegularExpression wordRe(
        QStringLiteral("<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" yMax=\"([0-9.]+)\">([^<]*)</word>"));
    // pdftotext gives its boxes in points, 72 to the inch, measured from the top of the page. The
    // band from 15 to 35 mm is thus about 42.5 to 99.2 points, and the checks allow one point more
    // on either side.
    const double mm = 72 / 25.4;
    int seen = 0;
    double pageWidth = 0;
    // Splitting at the page tag gives one chunk for each page, with the document's head as a chunk
    // before them. The tag's beginning is lost in the split and is put back for the match; the
    // head does not match and is skipped.
    for (const QString& chunk : html.split(QStringLiteral("<page "), Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch pm = pageRe.match(QStringLiteral("<page ") + chunk);
        if (!pm.hasMatch())
            continue;
        pageWidth = pm.captured(1).toDouble();
        auto it = wordRe.globalMatch(chunk);
        while (it.hasNext()) {
            const QRegularExpressionMatch w = it.next();
            // Just this word of the header, Russian for "page", is measured. It stands for the
            // position of the whole line.
            if (w.captured(5) != QStringLiteral("страница"))
                continue;
            ++seen;
            EXPECT_GE(w.captured(2).toDouble(), 15 * mm - 1) << "page " << seen;
            EXPECT_LE(w.captured(4).toDouble(), 35 * mm + 1) << "page " << seen;
            EXPECT_GE(w.captured(1).toDouble(), 0) << "page " << seen;
            EXPECT_LE(w.captured(3).toDouble(), pageWidth) << "page " << seen;
        }
    }
    // As many hits as pages: without this count a page lacking its header would go unnoticed,
    // since the checks above run just for words that were found.
    EXPECT_EQ(seen, pages);
}

// A profile deep in folders: the header's title keeps to the page, the path
// giving up its middle, and still names the file (it ran off the paper).
TEST(ViewPrinting, ALongPathInTheHeaderStaysOnThePage) {
    if (QStandardPaths::findExecutable("pdftotext").isEmpty())
        GTEST_SKIP() << "poppler's tools are not installed";
    // Each folder name with its slash is 40 characters long, so the path has 200 characters before
    // the file's name.
    std::string dir;
    for (int i = 0; i < 5; ++i)
        dir += "a-folder-of-a-survey-with-a-long-name-" + std::to_string(i) + "/";
    std::error_code ec;
    // The folders must exist before the profile is saved into them. This form of the call does not
    // throw; if it fails, the check on SaveFile inside MakeDippingFile reports it.
    std::filesystem::create_directories(TestPath(dir), ec);
    Opened o(MakeDippingFile(dir + "deep.gpr2"));
    ASSERT_NE(o.view, nullptr);
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setPageSize(QPageSize(QPageSize::A4));
    const std::string pdf = TestPath("deep.pdf");
    printer.setOutputFileName(QString::fromStdString(pdf));
    ASSERT_GE(o.view->Print(printer, PrintLayout::Load()), 1);
    QProcess tool;
    tool.start(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), QString::fromStdString(pdf), QStringLiteral("-")});
    ASSERT_TRUE(tool.waitForFinished(60000));
    const QString html = QString::fromUtf8(tool.readAllStandardOutput());
    static const QRegularExpression pageRe(QStringLiteral("<page width=\"([0-9.]+)\""));
    // Takes just the left and right edges and the text of a word; the values between them are
    // passed over.
    static const QRegularExpression wordRe(QStringLiteral("<word xMin=\"([0-9.]+)\"[^>]* xMax=\"([0-9.]+)\"[^>]*>([^<]*)</word>"));
    const QRegularExpressionMatch pm = pageRe.match(html);
    ASSERT_TRUE(pm.hasMatch());
    // The first page's width serves for all words, as the whole print uses one paper size.
    const double pageWidth = pm.captured(1).toDouble();
    bool named = false;
    for (auto it = wordRe.globalMatch(html); it.hasNext();) {
        const QRegularExpressionMatch w = it.next();
        EXPECT_LE(w.captured(2).toDouble(), pageWidth + 0.5) << w.captured(3).toStdString();
        // The path is printed with its middle left out, so the word that holds the file's name may
        // begin with something else; its end is what counts.
        named = named || w.captured(3).endsWith(QStringLiteral("deep.gpr2"));
    }
    EXPECT_TRUE(named) << "the file's name is not in the header";
}

// The colour legend beside the image's right edge keeps its numbers on the
// page, whatever room the image leaves (they ran off the paper's edge).
TEST(ViewPrinting, TheColourLegendsNumbersStayOnThePage) {
    if (QStandardPaths::findExecutable("pdftotext").isEmpty())
        GTEST_SKIP() << "poppler's tools are not installed";
    // Turns the colour legend on; it is written before the profile is opened and the layout
    // loaded.
    WriteProfileInt("SectView", "PrintScale", 1);
    static const QRegularExpression pageRe(QStringLiteral("<page width=\"([0-9.]+)\""));
    static const QRegularExpression wordRe(
        QStringLiteral("<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" yMax=\"([0-9.]+)\">([^<]*)</word>"));
    // 1507 and 2355 put the image's right edge just inside a page.
    for (int width : {1100, 1507, 2355}) {
        // Adds the width to a failure's message, as the same checks run for all three.
        SCOPED_TRACE(width);
        WriteProfileInt("SectView", "WidthProf", width);
        Opened o(MakeDippingFile("legend.gpr2"));
        ASSERT_NE(o.view, nullptr);
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setPageSize(QPageSize(QPageSize::A4));
        const std::string pdf = TestPath("legend.pdf");
        printer.setOutputFileName(QString::fromStdString(pdf));
        ASSERT_GE(o.view->Print(printer, PrintLayout::Load()), 1);
        QProcess tool;
        tool.start(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), QString::fromStdString(pdf), QStringLiteral("-")});
        tool.waitForFinished(60000);
        const QString html = QString::fromUtf8(tool.readAllStandardOutput());
        // The legend's numbers, as the header's colour levels give them.
        const F4ProfileHeader& h = o.doc->m_profile.m_header;
        QStringList legend;
        for (int k = 0; k < 17; ++k) {
            // There are 17 labels, one at each 16th palette entry. The last would fall on 256,
            // past the palette's end, so it takes 255.
            const int entry = k == 16 ? 255 : 16 * k;
            // Entries 0 to 255 are spread from minus the white level to plus the black level in
            // whole numbers. With both levels at 100, entry 0 gives -100, entry 128 gives 200 *
            // 128 / 255 - 100 = 0 and entry 255 gives 100.
            legend << QString::number((h.nWhitePercent + h.nBlackPercent) * entry / 255 - h.nWhitePercent);
        }
        QStringList seen;
        for (const QString& chunk : html.split(QStringLiteral("<page "), Qt::SkipEmptyParts)) {
            const QRegularExpressionMatch pm = pageRe.match(QStringLiteral("<page ") + chunk);
            if (!pm.hasMatch())
                continue;
            const double pageWidth = pm.captured(1).toDouble();
            auto it = wordRe.globalMatch(chunk);
            while (it.hasNext()) {
                const QRegularExpressionMatch w = it.next();
                EXPECT_LE(w.captured(3).toDouble(), pageWidth + 0.5) << w.captured(5).toStdString();
                // Just the words that lie within the page are collected, so a number running off
                // the edge fails twice: at the check above and as missing from the list below.
                if (w.captured(1).toDouble() >= 0 && w.captured(3).toDouble() <= pageWidth + 0.5)
                    seen << w.captured(5);
            }
        }
        for (const QString& n : legend)
            EXPECT_TRUE(seen.contains(n)) << n.toStdString() << " is not on the page";
    }
}

// A picture the disk cannot hold (a file-size limit stands in for the full
// disk): the message names the file in Russian words, where it read "Save
// image failed: 1b - File too large"; nothing is left beside the target.
TEST(ViewPictures, AFullDiskIsToldInWordsNamingThePicture) {
    Opened o(MakeDippingFile("pic.gpr2"));
    ASSERT_NE(o.view, nullptr);
    struct Answer : IFileAsker {
        std::string path;
        std::string Ask(const FileAsk&) override { return path; }
    } asker;
    asker.path = TestPath("pic.bmp");
    SetFileAsker(&asker);
    // By default a process that writes past its file-size limit is ended by SIGXFSZ. With the
    // signal ignored the write fails with an error instead, and the program gets to report it.
    struct sigaction ignore{}, old{};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &old);
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    // Lowers just the soft limit, which an ordinary process may raise again later. The limit holds
    // for each file this process writes, so it is in force for the one command alone.
    small.rlim_cur = 20000;
    setrlimit(RLIMIT_FSIZE, &small);
    // Messages from opening the profile must not be counted, as exactly one is expected from the
    // command.
    Messages().Clear();
    o.Run(32839);
    // Limit, signal and asker are put back before the first ASSERT, because a failing one leaves
    // the test at once and would pass the limit on to the tests after it.
    setrlimit(RLIMIT_FSIZE, &saved);
    sigaction(SIGXFSZ, &old, nullptr);
    SetFileAsker(nullptr);
    ASSERT_EQ(Messages().messages.size(), 1u);
    EXPECT_EQ(Messages().messages[0].text, asker.path + ": " + LoadString(70412));
    // The name must not begin with the picture's name, which rules out the target itself and also
    // a partly written file with a suffix added to it.
    for (const std::string& n : ListDir(TestPath("")))
        EXPECT_TRUE(n.rfind("pic.bmp", 0) != 0) << n;
}

TEST(ViewPrinting, PreviewShowsEveryPage) {
    WriteProfileInt("SectView", "WidthProf", 2000);
    Opened o(MakeDippingFile("preview.gpr2"));
    ASSERT_NE(o.view, nullptr);
    // The two start values differ, so the comparison below fails if the preview never opens and
    // the handler does not run.
    int pages = -1, expected = -2, dark = 0;
    OnNextDialog<QPrintPreviewDialog>([&](QPrintPreviewDialog* d) {
        auto* w = d->findChild<QPrintPreviewWidget*>();
        ASSERT_NE(w, nullptr);
        // The preview draws its pages here; before that the widget has no reliable page count.
        w->updatePreview();
        pages = w->pageCount();
        // Asked for the preview's own printer, since the number of pages depends on its paper and
        // resolution.
        expected = o.view->PageCount(*d->printer(), PrintLayout::Load());
        // The first page shows the black image with its white reflector.
        d->resize(1000, 800);
        w->setZoomFactor(1.0);
        QApplication::processEvents();
        const QImage shot = w->grab().toImage();
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                dark += qGray(shot.pixel(x, y)) < 30;
    });
    o.Run(57609);
    EXPECT_EQ(pages, expected);
    EXPECT_GE(pages, 2);
    // Text and thin lines alone would give few dark pixels; 20000 of them are an area of 200 by
    // 100, which takes the image itself.
    EXPECT_GT(dark, 20000);
}

TEST(ViewTools, ZoomRectanglesResizeTheImageOnceAndGiveTheToolBack) {
    Opened o(MakeDippingFile("zoom.gpr2"));
    ASSERT_NE(o.view, nullptr);
    CDelvora32View* v = o.view;
    // Picks a tool other than the usual one, so that going back to the previous tool can be told
    // from going back to mode 1.
    o.Run(viewcmd::kSlope);
    // Measured before the zoom, as the scroll bars that appear afterwards make the client area
    // smaller.
    const QSize client = v->ClientRect().size();
    const QPoint a = ImageRect(v).topLeft() + QPoint(20, 20);
    auto drag = [&](QPoint d) {
        QTest::mousePress(v, Qt::LeftButton, {}, a);
        QTest::mouseMove(v, a + d);
        QTest::mouseRelease(v, Qt::LeftButton, {}, a + d);
    };
    o.Run(viewcmd::kZoomInArea);
    ASSERT_EQ(v->m_nMouseMode, 5);
    const int opened = v->m_nImageWidth;
    drag({100, 50});
    // The part inside the rectangle grows to fill the client area: 100 pixels become the client's
    // width, so an image of 800 in a client 850 wide would become 6800. The height follows the
    // same rule on its own, from 500 and the 50 pixels dragged.
    EXPECT_EQ(v->m_nImageWidth, opened * client.width() / 100);
    EXPECT_EQ(v->m_nImageHeight, client.height() * 500 / 50);
    EXPECT_EQ(v->m_nMouseMode, 3) << "back to the slope tool";
    EXPECT_EQ(GetProfileInt("SectView", "WidthProf", 0), v->m_nImageWidth);
    const int w = v->m_nImageWidth, h = v->m_nImageHeight;
    o.Run(viewcmd::kZoomOutArea);
    drag({1, 40}); // too narrow: nothing
    EXPECT_EQ(v->m_nImageWidth, w);
    // The tool is given back even when the rectangle was too small to use, so it has to be chosen
    // again below.
    EXPECT_EQ(v->m_nMouseMode, 3);
    o.Run(viewcmd::kZoomOutArea);
    const QSize barred = v->ClientRect().size(); // both scroll bars shown now
    drag({100, 50});
    // The reverse of zooming in: what fills the client area shrinks to the rectangle, so the width
    // is multiplied by 100 over the client's width.
    EXPECT_EQ(v->m_nImageWidth, 100 * w / barred.width());
    EXPECT_EQ(v->m_nImageHeight, 50 * h / barred.height());
}

TEST(ViewTools, TapeMeasureFollowsTheRightButtonDrag) {
    CRuletkaDlg d;
    // Start and end each have a position and a depth in centimetres: (1000 - 1050) * 0.01 = -0.50
    // m and (145 - 20) * 0.01 = 1.25 m. A drag to the left keeps its minus sign.
    d.ShowMeasure(1050, 20, 1000, 145);
    EXPECT_EQ(d.m_pDistance->text(), "  -0.50м");
    EXPECT_EQ(d.m_pDepth->text(), "   1.25м");

    Opened o(MakeDippingFile("tape.gpr2"));
    ASSERT_NE(o.view, nullptr);
    CDelvora32View* v = o.view;
    const QRect r = ImageRect(v);
    const QPoint a = r.topLeft() + QPoint(40, 100), b = r.topLeft() + QPoint(240, 300);
    QTest::mousePress(v, Qt::RightButton, {}, a);
    QTest::mouseMove(v, b);
    // The window is made by the drag as a child of the view, so it is looked up after the mouse
    // has moved.
    auto* tape = v->findChild<CRuletkaDlg*>();
    ASSERT_NE(tape, nullptr);
    EXPECT_TRUE(tape->isVisible());
    int t0, p0, s0, d0, t1, p1, s1, d1;
    ASSERT_TRUE(v->PointToProfile(a, &t0, &p0, &s0, &d0));
    ASSERT_TRUE(v->PointToProfile(b, &t1, &p1, &s1, &d1));
    EXPECT_EQ(tape->m_pDistance->text(), QString::asprintf("%7.2fм", (p1 - p0) * 0.01));
    const float* depth = o.doc->m_profile.m_depth;
    // Each depth is cut to whole centimetres before the subtraction: 12.1 and 10.9 give 12 - 10 =
    // 2, where cutting the difference would give 1.
    EXPECT_EQ(tape->m_pDepth->text(), QString::asprintf("%7.2fм", (int(depth[s1]) - int(depth[s0])) * 0.01));
    QTest::mouseRelease(v, Qt::RightButton, {}, b);
    EXPECT_EQ(v->findChild<CRuletkaDlg*>(), nullptr) << "gone with the button";
}

TEST(ViewTools, LengthCorrectionRescalesTheProfileAndIsUndone) {
    Opened o(MakeDippingFile("length.gpr2"));
    ASSERT_NE(o.view, nullptr);
    CF4Profile& p = o.doc->m_profile;
    ASSERT_EQ(p.m_header.nStepX, 100);
    OnNextDialog<CLengthCorrectionDlg>([](CLengthCorrectionDlg* d) {
        // 399 steps of 100 mm are 39.9 m.
        EXPECT_EQ(d->m_pLengthNowEdit->text(), "39.900000");
        d->m_pLengthNewEdit->setText("79.8");
        // The step follows the new length as it is typed: 79800 mm over 399 steps is 200 mm.
        EXPECT_EQ(d->m_pStepNew->text(), "200");
        // With this box checked the traces' own positions are rescaled along with the step, which
        // the last trace shows below.
        d->m_pMove->setChecked(true);
    });
    o.Run(viewcmd::kLengthCorrection);
    EXPECT_EQ(p.m_header.nStepX, 200);
    EXPECT_EQ(p.m_pTraceHeaders[kTraces - 1].nPosition, 79800);
    EXPECT_TRUE(o.doc->IsModified());
    o.Run(cmd::kEditUndo);
    EXPECT_EQ(o.doc->m_profile.m_header.nStepX, 100);
    // The undo brings back the positions as well as the step in the header.
    EXPECT_EQ(o.doc->m_profile.m_pTraceHeaders[kTraces - 1].nPosition, 39900);
}

// With a visible section of 40 traces the dialog still speaks of the whole
// profile: doubling its length doubles the step.
TEST(ViewTools, LengthCorrectionTakesTheWholeProfileWhateverIsShown) {
    Opened o(MakeDippingFile("length-section.gpr2"));
    ASSERT_NE(o.view, nullptr);
    OnNextDialog<CSelectWinDlg>([](CSelectWinDlg* d) {
        // The first trace is set before the size, so the section is traces 100 to 139. Measured
        // alone these would be 39 steps, or 3.9 m, and not the length expected in the next dialog.
        d->m_pFirst->setValue(100);
        d->m_pSize->setValue(40);
    });
    o.Run(viewcmd::kVisibleSection);
    ASSERT_EQ(o.view->m_nVisibleTraces, 40);
    CF4Profile& p = o.doc->m_profile;
    OnNextDialog<CLengthCorrectionDlg>([](CLengthCorrectionDlg* d) {
        EXPECT_EQ(d->m_pLengthNowEdit->text(), "39.900000");
        d->m_pLengthNewEdit->setText("79.8");
        EXPECT_EQ(d->m_pStepNew->text(), "200");
    });
    o.Run(viewcmd::kLengthCorrection);
    EXPECT_EQ(p.m_header.nStepX, 200);
}

TEST(ViewDialogs, LengthFieldsFollowEachOther) {
    CF4Profile p(false);
    // Eleven traces have ten steps between them: 0.5 m at 50 mm. A length of 1 m then needs a step
    // of 100 mm, and a step of 20 mm gives 0.2 m.
    ASSERT_TRUE(p.AllocTraces(11, 8, true));
    p.m_header.nStepX = 50;
    CLengthCorrectionDlg d;
    d.m_pProfile = &p;
    d.OnInitDialog();
    d.m_pLengthNewEdit->setText("1");
    EXPECT_EQ(d.m_pStepNew->text(), "100");
    d.m_pStepNew->setText("20");
    EXPECT_EQ(d.m_pLengthNewEdit->text(), "0.200000");
    const int before = d.m_nLengthNew;
    d.m_pLengthNewEdit->setText("-3");
    // A negative length is replaced by 0 in the field, while the last valid length stays in the
    // member.
    EXPECT_EQ(d.m_pLengthNewEdit->text(), "0");
    EXPECT_EQ(d.m_nLengthNew, before);
}

TEST(ViewDialogs, StepTableCountsPositionDifferences) {
    CF4Profile p(false);
    ASSERT_TRUE(p.AllocTraces(4, 8, true));
    // The differences are 10, 0 and 25, one for each pair of neighbouring traces.
    const int pos[] = {0, 10, 10, 35};
    for (int i = 0; i < 4; ++i)
        p.m_pTraceHeaders[size_t(i)].nPosition = pos[i];
    CStepSizes d;
    d.m_pProfile = &p;
    d.m_nRows = 5;
    ASSERT_TRUE(d.OnInitDialog());
    QStringList lines;
    for (int i = 0; i < d.m_pList->count(); ++i)
        lines << d.m_pList->item(i)->text();
    // A row counts differences below its bound and not below the bound before it, so 10 falls
    // under "<20" and not under "<10", and 25 goes to the open row at the end.
    EXPECT_EQ(lines, QStringList({"<0\t0", "=0\t1", "<10\t0", "<20\t1", ">20\t1"}));
    d.m_pRowsSpin->setValue(2);
    // A changed number of rows takes effect on applying. With two rows just the ones below and
    // above zero remain.
    d.OnApply();
    ASSERT_EQ(d.m_pList->count(), 2);
    EXPECT_TRUE(d.m_pList->item(0)->text().startsWith("<0\t"));
    EXPECT_TRUE(d.m_pList->item(1)->text().startsWith(">0\t"));
    // Without a profile the dialog refuses to start and says so in a message, so a caller has to
    // look at the result of OnInitDialog.
    CStepSizes none;
    EXPECT_FALSE(none.OnInitDialog());
    EXPECT_TRUE(Messages().Contains("No profile?!!"));
}
