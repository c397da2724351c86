// The layers document and its window in the running application,
// offscreen: a profile opened as layers, boundaries drawn with the mouse in
// marker mode and traced from a click, edited, undone, saved and read back;
// the depth image under a changed velocity; printing; the document's undo
// history, file series and file names.
#include "CStartDlg.h"
#include "CommandIds.h"
#include "Delvora32App.h"
#include "Delvora32Doc.h"
#include "Delvora32DocL.h"
#include "Delvora32View.h"
#include "Delvora32ViewL.h"
#include "LayerTestUtil.h"
#include "LayersAppUtil.h"
#include "LayersStringIds.h"
#include "DialogDriver.h"
#include "ReportCtrlDlg.h"
#include "MainFrame.h"
#include "SizeFrame.h"
#include "TestEnv.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFileDialog>
#include <QMdiArea>
#include <QPointer>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>
#include <sys/stat.h>

using namespace dlv;
using dlv::test::DepthOf;
using dlv::test::Messages;
using namespace dlv::test;

namespace {

constexpr unsigned kOpenAsLayers = 33015;
// A sample lasts 64 / 256 = 0.25 ns, and half of that counts as depth because the wave goes down
// and back: 0.125 * 150 = 18.75. Sample 100 is thus at 1875 mm and the bottom, sample 256, at 4800
// mm.
constexpr double kMmPerSample = 18.75; // 150 mm/ns, 64 ns over 256 samples

// 60 traces 100 mm apart, a flat crest at each sample of crests, plain marks
// on traces 10 and 30; with a named mark, "Труба" in blue on trace 45.
std::string MakeSurvey(const std::string& name, std::initializer_list<double> crests, bool namedMark = false) {
    // Saves the profile under the test's own path and returns that path, so that the tests go
    // through the same file opening as a user does. The profile object itself is gone on return.
    dlv::test::ProfileSpec s;
    s.traces = 60;
    auto p = dlv::test::MakeProfile(s);
    p->m_header.nStepX = 100;
    p->m_header.nWhitePercent = 300;
    p->m_header.nBlackPercent = 300;
    for (int t = 0; t < s.traces; ++t) {
        p->m_pTraceHeaders[size_t(t)].nPosition = t * 100;
        for (int i = 0; i < s.samples; ++i) {
            // A crest is a bell of height 1000: two samples away it still has 607, four away 135.
            // Crests add up where they overlap, so a test that needs separate reflectors must keep
            // them well apart.
            double v = 0;
            for (double c : crests)
                v += 1000 * std::exp(-(i - c) * (i - c) / 8.0);
            p->SetSample(t, i, float(v));
        }
    }
    for (int t : {10, 30}) {
        p->m_pTraceHeaders[size_t(t)].nMarkId = 1;
        p->m_pTraceHeaders[size_t(t)].nMarkValue = 100;
    }
    if (namedMark) {
        // The colour is 0x00BBGGRR, so 0xFF0000 is blue here and not red. The name is set before
        // trace 45 refers to it by id 2; id 1 is the plain mark used above.
        EXPECT_TRUE(p->SetMark(2, "Труба", 0xFF0000));
        p->m_pTraceHeaders[45].nMarkId = 2;
        p->m_pTraceHeaders[45].nMarkValue = 100;
    }
    const std::string path = dlv::test::TestPath(name);
    EXPECT_TRUE(p->SaveFile(path));
    return path;
}

bool Exists(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0;
}

// Whether the boundary colour lies within a pixel of the drawn line at trace.
bool LineDrawnAt(const QImage& img, const CDelvora32ViewL* v, int trace, int depth, QColor colour) {
    // Goes through the view's own mapping, trace and depth to view coordinates and then to device
    // pixels. The nine pixels tested make up for the truncation to int; a point outside the image
    // counts as not drawn.
    const ViewMapping m = v->ScreenMapping();
    const QPointF c = m.ToDevice(v->LayerX(trace), v->DepthY(depth));
    for (int dx = -1; dx <= 1; ++dx)
        for (int dy = -1; dy <= 1; ++dy) {
            const QPoint p(int(c.x()) + dx, int(c.y()) + dy);
            if (img.rect().contains(p) && img.pixelColor(p) == colour)
                return true;
        }
    return false;
}

// A layer through points (trace, depth) drawn in marker mode.
void DrawLayer(CMainFrame* f, CDelvora32ViewL* v, std::initializer_list<std::pair<int, int>> points) {
    // The marker command is a toggle: the first call enters the mode, the last one leaves it, so
    // the mode must be off on entry. Points are set by clicks and turned into a boundary by
    // kDrawLayer. In a fresh set ids 0 and 1 are the top and the bottom, so the first layer drawn
    // gets id 2, which the tests rely on.
    Trigger(f, lcmd::kMarker);
    for (auto [t, d] : points)
        QTest::mouseClick(v, Qt::LeftButton, {}, PointAt(v, t, d));
    Trigger(f, lcmd::kDrawLayer);
    Trigger(f, lcmd::kMarker);
}

// A failed opening is only recorded here and the command still runs, so callers have to test the
// returned pointers before using them.
LayersWin OpenAsLayers(CDelvora32App& app, const std::string& profile) {
    EXPECT_NE(app.OpenDocumentFile(profile), nullptr);
    Trigger(app.MainFrame(), kOpenAsLayers);
    return ActiveLayers(app);
}

} // namespace

// A layer file opened from the command line or through File -> Open: the
// start window no longer stands over the layers picture.
TEST(LayersStart, AnOpenedLayerFileTakesTheStartWindowAway) {
    // Outlives the first application, which is there just to make a layer file; the block ends it
    // before the loop starts a new one for each way of opening.
    std::string ldt;
    {
        CDelvora32App app;
        ASSERT_TRUE(app.InitInstance({}, TestOptions()));
        LayersWin w = OpenAsLayers(app, MakeSurvey("start.gpr2", {100}));
        ASSERT_NE(w.doc, nullptr);
        ldt = w.doc->GetPathName();
        EXPECT_TRUE(app.CloseAllDocuments());
    }
    for (bool commandLine : {true, false}) {
        CDelvora32App app;
        CDelvora32App::Options o = TestOptions();
        o.startDialog = true;
        QStringList args;
        if (commandLine)
            args << QString::fromStdString(ldt);
        ASSERT_TRUE(app.InitInstance(args, o));
        app.MainFrame()->show();
        if (!commandLine) {
            // The window has to be up at this point, or the check at the end would pass without
            // anything having been taken away.
            ASSERT_TRUE(app.MainFrame()->m_pStartDlg && app.MainFrame()->m_pStartDlg->isVisible());
            // The file dialog runs its own event loop inside RunCommand, so the answer is queued
            // beforehand and fires once that loop runs. The accept goes by name because
            // QFileDialog declares it protected.
            QTimer::singleShot(0, [&] {
                for (QWidget* top : QApplication::topLevelWidgets())
                    if (auto* d = qobject_cast<QFileDialog*>(top)) {
                        d->selectFile(QString::fromStdString(ldt));
                        QMetaObject::invokeMethod(d, "accept");
                    }
            });
            app.MainFrame()->RunCommand(cmd::kFileOpen);
        }
        const LayersWin w = ActiveLayers(app);
        ASSERT_NE(w.view, nullptr) << commandLine;
        QApplication::processEvents();
        // Two outcomes are right: the start window is gone, or it still exists but is hidden.
        const QPointer<CStartDlg> start = app.MainFrame()->m_pStartDlg;
        EXPECT_TRUE(!start || !start->isVisible()) << (commandLine ? "command line" : "File -> Open");
        EXPECT_TRUE(app.CloseAllDocuments());
    }
}

// The program started, a survey profile opened in it and then opened as layers.
class LayersWindow : public ::testing::Test {
protected:
    void Start(const std::string& name, std::initializer_list<double> crests, bool namedMark = false) {
        profile = MakeSurvey(name, crests, namedMark);
        ASSERT_TRUE(app.InitInstance({}, TestOptions()));
        f = app.MainFrame();
        w = OpenAsLayers(app, profile);
        ASSERT_NE(w.view, nullptr);
    }
    void TearDown() override { EXPECT_TRUE(app.CloseAllDocuments()); }

    std::string profile;
    CDelvora32App app;
    CMainFrame* f = nullptr;
    LayersWin w;
};

TEST_F(LayersWindow, DrawTraceEditUndoSaveAndReopen) {
    ASSERT_NO_FATAL_FAILURE(Start("survey.gpr2", {100}));
    const std::string ldt = dlv::test::TestPath("survey.ldt");
    EXPECT_EQ(f->CurrentMenuId(), 131u);
    EXPECT_EQ(w.doc->GetPathName(), ldt);
    EXPECT_TRUE(Exists(ldt)) << "a layer file is made beside the profile";
    // Refers to the set inside the document, so it shows edits, undo and redo without being
    // fetched again, but holds only until the document is closed further down.
    CLayersProf& L = w.doc->m_layers;
    ASSERT_EQ(L.m_nRows, 60);

    // Four points in marker mode, one of them moved, one removed and set again.
    Trigger(f, lcmd::kMarker);
    f->UpdateCommands();
    EXPECT_TRUE(f->Command(lcmd::kMarker)->isChecked());
    for (auto [t, d] : {std::pair{5, 1000}, {20, 1300}, {35, 1150}, {50, 1250}})
        QTest::mouseClick(w.view, Qt::LeftButton, {}, PointAt(w.view, t, d));
    QTest::mouseClick(w.view, Qt::LeftButton, {}, PointAt(w.view, 20, 1200));
    ASSERT_EQ(L.m_pEditPoints.size(), 4u) << "a click on a trace with a point moves it";
    EXPECT_NEAR(L.m_pEditPoints[1].nDepth, 1200, 10);
    // The click is one trace beside the point at 35 and nearly 2 m below it: the point is found by
    // trace, and the distance in depth does not save it.
    QTest::mouseClick(w.view, Qt::LeftButton, Qt::ControlModifier, PointAt(w.view, 36, 3000));
    ASSERT_EQ(L.m_pEditPoints.size(), 3u) << "Ctrl+click removes the nearest point";
    QTest::mouseClick(w.view, Qt::LeftButton, {}, PointAt(w.view, 35, 1150));
    ASSERT_EQ(L.m_pEditPoints.size(), 4u);
    // A copy, since drawing the layer empties the list and the curve is compared with the points
    // afterwards.
    std::vector<LayerEditPoint> pts = L.m_pEditPoints;
    Trigger(f, lcmd::kDrawLayer);
    EXPECT_TRUE(L.m_pEditPoints.empty());
    for (const LayerEditPoint& p : pts)
        if (p.nTrace < 50)
            EXPECT_NEAR(DepthOf(L, p.nTrace, 2), p.nDepth, kMmPerSample) << "the curve goes through the point at " << p.nTrace;

    // A second boundary traced from one click on the reflector at sample 100.
    Trigger(f, lcmd::kAutoPick);
    // The options window is a child of the view and is found by its object name. It opens with the
    // mode, so this must come after the command.
    auto* opts = w.view->findChild<QDialog*>("CAutoPikOpt");
    ASSERT_NE(opts, nullptr);
    QTest::keyClick(w.view, Qt::Key_E, Qt::ControlModifier); // crests
    EXPECT_EQ(opts->findChild<QComboBox*>("criterion")->currentData().toInt(), 1);
    // The click is at 1890 mm, 15 mm under the crest at 1875 and so less than one sample off. The
    // picker has to find the crest from there.
    QTest::mouseClick(w.view, Qt::LeftButton, {}, PointAt(w.view, 12, 100 * kMmPerSample + 15));
    // Ids 0 and 1 are the ends of the rows and 2 is the boundary drawn above, which leaves 3 for
    // the traced one.
    const int traced = L.m_nTrackId;
    EXPECT_EQ(traced, 3);
    // Depth to sample and back truncate, here and in the boundary above: the
    // crest's depth or up to two samples above it.
    std::vector<int> second(60);
    for (int t = 0; t < 60; ++t) {
        second[size_t(t)] = DepthOf(L, t, traced);
        if (t >= 12)
            EXPECT_NEAR(second[size_t(t)], 100 * kMmPerSample, 2 * kMmPerSample) << t;
    }
    // DepthOf gives -1 where a trace has no such boundary. Tracing ran from the clicked trace 12
    // to the right, so trace 11 has none.
    EXPECT_EQ(DepthOf(L, 11, traced), -1);
    Trigger(f, lcmd::kAutoPick);
    QApplication::processEvents();
    EXPECT_EQ(w.view->findChild<QDialog*>("CAutoPikOpt"), nullptr) << "the options window goes with the mode";
    // Leaves marker mode, so that the next click selects a boundary where it would otherwise set a
    // point.
    Trigger(f, lcmd::kMarker);

    // Select the first boundary by a click under it, delete it, undo, redo, undo.
    std::vector<int> first(60);
    // Traces outside the drawn stretch give -1, and these are kept as well: after reopening, the
    // boundary must be missing in the same places.
    for (int t = 0; t < 60; ++t)
        first[size_t(t)] = DepthOf(L, t, 2);
    QTest::mouseClick(w.view, Qt::LeftButton, {}, PointAt(w.view, 25, first[25] + 40));
    // Slots in a row go from top to bottom. At trace 25 slot 0 is the surface, slot 1 the drawn
    // boundary near 1200 mm, slot 2 the traced one near 1875 mm.
    EXPECT_EQ(L.m_pRows[25].b[1].bSelected, 1);
    QTest::keyClick(w.view, Qt::Key_Delete);
    EXPECT_EQ(DepthOf(L, 25, 2), -1);
    EXPECT_EQ(DepthOf(L, 25, traced), second[25]) << "only the selected layer goes";
    EXPECT_EQ(f->UndoRedoTip(cmd::kEditUndo), QString::fromUtf8("Отменить удаление проложенного слоя"));
    Trigger(f, cmd::kEditUndo);
    EXPECT_EQ(DepthOf(L, 25, 2), first[25]);
    Trigger(f, cmd::kEditRedo);
    EXPECT_EQ(DepthOf(L, 25, 2), -1);
    // The last undo is needed for what follows: the file is to be saved with both boundaries in
    // it.
    Trigger(f, cmd::kEditUndo);
    EXPECT_EQ(DepthOf(L, 25, 2), first[25]);

    Trigger(f, cmd::kFileSave);
    EXPECT_FALSE(w.doc->IsModified());
    // After this w and L belong to a closed document and must not be touched; the test goes on
    // with r and R.
    ASSERT_TRUE(app.CloseDocument(w.doc));

    CDocument* reopened = app.OpenDocument(ldt);
    ASSERT_NE(reopened, nullptr);
    LayersWin r = ActiveLayers(app);
    ASSERT_EQ(r.doc, reopened);
    const CLayersProf& R = r.doc->m_layers;
    for (int t = 0; t < 60; ++t) {
        EXPECT_EQ(DepthOf(R, t, 2), first[size_t(t)]) << t;
        EXPECT_EQ(DepthOf(R, t, traced), second[size_t(t)]) << t;
    }
    // At the size hint the sampled traces fall inside the grabbed image. LineDrawnAt takes a point
    // outside it for one that is not drawn, so a small window would fail the checks.
    r.view->resize(r.view->sizeHint());
    const QImage img = r.view->grab().toImage();
    const QColor magenta(255, 0, 255); // the colour new boundaries take from the top
    for (int t : {15, 25, 40}) {
        EXPECT_TRUE(LineDrawnAt(img, r.view, t, first[size_t(t)], magenta)) << "first boundary at " << t;
        EXPECT_TRUE(LineDrawnAt(img, r.view, t, second[size_t(t)], magenta)) << "traced boundary at " << t;
    }
    // The counter-check: a picture painted over in magenta would pass the lines above.
    EXPECT_FALSE(LineDrawnAt(img, r.view, 40, 3500, magenta)) << "nothing drawn where no boundary is";
}

TEST_F(LayersWindow, SlowerLayerShrinksTheImageBelowItsBoundary) {
    ASSERT_NO_FATAL_FAILURE(Start("slow.gpr2", {180}));
    CLayersProf& L = w.doc->m_layers;
    DrawLayer(f, w.view, {{0, 2250}, {59, 2250}});
    // The crest is followed in the middle column alone. A line drawn at 2250 mm is at sample 2250
    // / 18.75 = 120, so the crest at sample 180 lies 60 samples below it.
    const int column = w.view->m_nImageCols / 2;
    const uint32_t saturated = L.m_profile.m_palette[255];
    // Middle row of the saturated run around the crest in the column.
    const auto crestRow = [&] {
        // Keeps the first and the last matching row, whose mean is the middle of the crest. With
        // no match both stay -1 and the result is -1, far from the predicted row.
        int lo = -1, hi = -1;
        for (int r = 0; r < w.view->m_nImageRows; ++r)
            if (w.view->m_img.pixels[size_t(r) * w.view->m_nImageCols + column] == saturated) {
                lo = lo < 0 ? r : lo;
                hi = r;
            }
        return (lo + hi) / 2.0;
    };
    const auto predictedRow = [&](int trace) {
        const LayerRow& row = L.m_pRows[size_t(trace)];
        const LayerBoundary& b = row.b[1];
        // Below a boundary its own velocity counts. From sample 120 at 2250 mm, 60 samples make 60
        // * 64 * 150 / 512 = 1125 mm and put the crest at 3375; at 100 mm/ns they make 750 mm and
        // put it at 3000.
        const double depth = b.nDepth + (180 - b.nSample) * 64 * b.dVelocity / 512.0;
        // The depth range is read anew on each call, because a change of velocity can move the
        // bottom and with it the scale of the image.
        return (depth - L.m_nMinDepth) * w.view->m_nImageRows / (L.m_nMaxDepth - L.m_nMinDepth);
    };
    // The middle column falls on trace 29: with 600 columns, 300 * 59 / 600 = 29.5, cut to 29.
    const int trace = column * 59 / w.view->m_nImageCols;
    EXPECT_NEAR(crestRow(), predictedRow(trace), 1.5);
    // Turned into millimetres now, while the range that belongs to this image is still in force.
    const double beforeDepth =
        L.m_nMinDepth + crestRow() * (L.m_nMaxDepth - L.m_nMinDepth) / w.view->m_nImageRows;

    // Properties of the boundary under the pointer: permittivity 9, 100 mm/ns.
    CDelvora32DocL::s_editProps = [](LayerProps& p) {
        p.epsilon = 9;
        p.velocity = 100;
        return true;
    };
    // The command takes its boundary from the last pointer position, so the move comes first; 2400
    // is 150 mm under the line.
    QTest::mouseMove(w.view, PointAt(w.view, 30, 2400));
    Trigger(f, lcmd::kProps);
    EXPECT_DOUBLE_EQ(L.m_pRows[30].b[1].dVelocity, 100);
    EXPECT_NEAR(crestRow(), predictedRow(trace), 1.5);
    // Below the boundary the depth scale shrinks by 100/150.
    const LayerBoundary& b = L.m_pRows[size_t(trace)].b[1];
    // The distance from the boundary to the crest goes from 1125 to 750 mm, a ratio of 2/3. The
    // boundary itself stays where it was, since its velocity acts only below it.
    const double after = L.m_nMinDepth + crestRow() * (L.m_nMaxDepth - L.m_nMinDepth) / w.view->m_nImageRows;
    EXPECT_NEAR((after - b.nDepth) / (beforeDepth - b.nDepth), 100.0 / 150.0, 0.02);
}

TEST_F(LayersWindow, PrintsPagesWithHeaderScalesAndMarksTable) {
    ASSERT_NO_FATAL_FAILURE(Start("print.gpr2", {100}, true));
    // The marks table window comes first; closed unchanged.
    dlv::test::OnNextDialog<CReportCtrlDlg>([](CReportCtrlDlg*) {}, false);
    Trigger(f, lcmd::kLabelSheet);
    EXPECT_TRUE(w.view->m_bDrawLabelSheet);
    const std::string pdf = dlv::test::TestPath("layers.pdf");
    QPrinter printer(QPrinter::ScreenResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(pdf));
    printer.setPageOrientation(QPageLayout::Landscape);
    // Takes the place of the print dialog and hands over the PDF printer. It is set back to null
    // right after the command, because the lambda holds a reference to the local printer.
    CDelvora32ViewL::s_printer = [&](QWidget*) { return &printer; };
    Trigger(f, lcmd::kPrint);
    CDelvora32ViewL::s_printer = nullptr;
    ASSERT_TRUE(Exists(pdf));
    QProcess text;
    text.start("pdftotext", {QString::fromStdString(pdf), "-"});
    // waitForFinished is also false when the tool could not be started. Only the text checks are
    // skipped then; that the PDF was written has been asserted already.
    if (!text.waitForFinished(60000) || text.exitCode() != 0)
        GTEST_SKIP() << "pdftotext is not at hand";
    const QString out = QString::fromUtf8(text.readAllStandardOutput());
    EXPECT_TRUE(out.contains(QString::fromUtf8("Профиль со слоями"))) << "page header";
    EXPECT_TRUE(out.contains(QString::fromUtf8("страница 1/"))) << "page number";
    EXPECT_TRUE(out.contains(QString::fromUtf8("мм"))) << "depth scale";
    // The single letter has to stand on a line of its own, as it also occurs in the millimetre
    // label and inside words.
    EXPECT_TRUE(out.contains(QRegularExpression(QString::fromUtf8("^м$"), QRegularExpression::MultilineOption)))
        << "distance scale in metres";
    EXPECT_TRUE(out.contains(QString::fromUtf8("Позиция"))) << "marks table";
    EXPECT_TRUE(out.contains("1000")) << "the mark on trace 10 at 1000 mm along the profile";
    // Mark texts are code-page bytes in the file, not UTF-8.
    EXPECT_TRUE(out.contains(QString::fromUtf8("Труба"))) << "the named mark's text in the marks table";
}

TEST_F(LayersWindow, FixedPointsConnectAndALayerContinuesToTheEnd) {
    ASSERT_NO_FATAL_FAILURE(Start("fix.gpr2", {100}));
    CLayersProf& L = w.doc->m_layers;
    // A layer from trace 10 to 40 at 1200 mm (64 samples).
    DrawLayer(f, w.view, {{10, 1205}, {40, 1205}});
    // The line was clicked at 1205 mm: 1205 / 18.75 = 64.3 truncates to sample 64 at 1200 mm,
    // where a click at exactly 1200 could end up one sample higher.
    const int d = DepthOf(L, 20, 2);
    ASSERT_GT(d, 0);
    // Fix the layer at traces 15 and 35 (the pointer just under it), then
    // move the point at 35 down and connect.
    for (int t : {15, 35}) {
        QTest::mouseMove(w.view, PointAt(w.view, t, d + 30));
        Trigger(f, lcmd::kFix);
    }
    EXPECT_EQ(w.view->m_nFixed, 2);
    int id = 2;
    // Start and end are the same trace, so only trace 35 moves, and the id passed in names the
    // existing boundary. 1800 mm is sample 96, 600 mm below the old line.
    ASSERT_TRUE(L.SetBoundaryLine(35, 1800, 35, 1800, &id));
    Trigger(f, lcmd::kConnect);
    // Read after connecting, since the fixed ends hold their depths and the line runs between
    // them. Trace 25 is half way from 15 to 35, hence the plain mean, about 1500 mm.
    const int a = DepthOf(L, 15, 2), b = DepthOf(L, 35, 2);
    EXPECT_GT(b, a + 500);
    EXPECT_NEAR(DepthOf(L, 25, 2), (a + b) / 2.0, 2 * kMmPerSample) << "a straight line between the fixed points";
    Trigger(f, lcmd::kUnfix);
    EXPECT_EQ(w.view->m_nFixed, 0);

    // Continue right: flat from its last trace to the end of the profile.
    const int last = DepthOf(L, 40, 2);
    QTest::mouseMove(w.view, PointAt(w.view, 38, DepthOf(L, 38, 2) + 30));
    Trigger(f, lcmd::kContinueRight);
    for (int t = 41; t < 60; ++t)
        EXPECT_NEAR(DepthOf(L, t, 2), last, kMmPerSample) << t;
    Trigger(f, cmd::kEditUndo);
    // One undo takes the whole continuation away, back to no boundary at trace 50.
    EXPECT_EQ(DepthOf(L, 50, 2), -1);
}

TEST_F(LayersWindow, FillLayersHatchesTheLayerBelowABoundaryInItsColour) {
    ASSERT_NO_FATAL_FAILURE(Start("fill.gpr2", {100}));
    CLayersProf& L = w.doc->m_layers;
    DrawLayer(f, w.view, {{0, 1200}, {59, 1200}});
    // Sets colour and pattern through the properties command, then counts pure blue pixels in a
    // rectangle below the boundary. Both patterns are measured in the same way, so the two counts
    // can be compared.
    const auto blueBelow = [&](int fill) {
        CDelvora32DocL::s_editProps = [fill](LayerProps& p) {
            p.colour = 0xFF0000; // blue, 0x00BBGGRR
            p.fill = fill;
            return true;
        };
        // A move to another point each time: the pointer finds the boundary.
        const int t = fill == 0 ? 31 : 30;
        QTest::mouseMove(w.view, PointAt(w.view, t, DepthOf(L, t, 2) + 30));
        Trigger(f, lcmd::kProps);
        // The pattern number is kept in the top byte above the colour: pattern 5 in blue is
        // 0x05FF0000.
        EXPECT_EQ(L.m_pRows[size_t(t)].b[1].crColor >> 24, uint32_t(fill));
        w.view->resize(w.view->sizeHint());
        const QImage img = w.view->grab().toImage();
        const ViewMapping m = w.view->ScreenMapping();
        // The rectangle starts 200 mm under the boundary and ends 1500 mm under it, so that the
        // boundary line, blue as well, is not counted.
        const QPointF a = m.ToDevice(w.view->LayerX(20), w.view->DepthY(DepthOf(L, 20, 2) + 200));
        const QPointF b = m.ToDevice(w.view->LayerX(40), w.view->DepthY(DepthOf(L, 40, 2) + 1500));
        int n = 0;
        for (int y = int(a.y()); y < int(b.y()); ++y)
            for (int x = int(a.x()); x < int(b.x()); ++x)
                n += img.pixelColor(x, y) == QColor(0, 0, 255);
        return n;
    };
    Trigger(f, lcmd::kFillLayers);
    EXPECT_TRUE(w.view->m_bFillLayers);
    EXPECT_GT(blueBelow(5), 100) << "pattern 5, a grid, in the boundary's colour";
    EXPECT_EQ(blueBelow(0), 0) << "pattern 0 has no ink";
}

TEST_F(LayersWindow, DoubleClickRemovesAMarkAfterOkAndSetsAPlainOne) {
    ASSERT_NO_FATAL_FAILURE(Start("marks.gpr2", {100}));
    CF4Profile& p = w.doc->m_layers.m_profile;
    // The answer has to be waiting before the double click, because the question is asked while
    // the click is handled.
    Messages().answers = {MsgAnswer::Ok};
    QTest::mouseDClick(w.view, Qt::LeftButton, {}, PointAt(w.view, 10, 1000));
    EXPECT_EQ(p.m_pTraceHeaders[10].nMarkId, 0u) << "OK removes the mark";
    EXPECT_TRUE(Messages().Contains("10"));
    Messages().Clear();
    QTest::mouseDClick(w.view, Qt::LeftButton, {}, PointAt(w.view, 20, 1500));
    EXPECT_TRUE(Messages().messages.empty()) << "no mark near: nothing asked";
    EXPECT_EQ(p.m_pTraceHeaders[20].nMarkId, 1u);
    // The mark value is a sample number and not a depth: 1500 / 18.75 = 80.
    EXPECT_NEAR(p.m_pTraceHeaders[20].nMarkValue, 1500 / kMmPerSample, 1);
    Messages().answers = {MsgAnswer::Cancel};
    QTest::mouseDClick(w.view, Qt::LeftButton, {}, PointAt(w.view, 30, 600));
    EXPECT_EQ(p.m_pTraceHeaders[30].nMarkId, 1u) << "Cancel keeps a mark there";
    // Cancel keeps the mark but moves it to the clicked depth: 600 / 18.75 = 32, where the survey
    // had put it at 100.
    EXPECT_NEAR(p.m_pTraceHeaders[30].nMarkValue, 600 / kMmPerSample, 1);
    EXPECT_TRUE(w.doc->IsModified());
}

TEST(LayersDocument, TwentyUndoStepsAndTheRedoName) {
    auto p = dlv::test::MakeProfile();
    CLayersProf source(p.get());
    CDelvora32DocL doc;
    doc.m_layers.Copy(source);
    // The top depth counts the changes; 21 recorded steps drop the oldest.
    for (int i = 0; i < 21; ++i) {
        doc.m_layers.m_pRows[0].b[0].nDepth = i;
        // SaveUndo records the state before the change, so it has to come ahead of it. The 21
        // calls record depths 0 to 20; depth 0 drops out, and 20 undos end at depth 1.
        doc.SaveUndo(ids::kUndoLayerProps);
        doc.m_layers.m_pRows[0].b[0].nDepth = i + 1;
    }
    for (int i = 0; i < 20; ++i)
        doc.OnEditUndo();
    EXPECT_EQ(doc.m_layers.m_pRows[0].b[0].nDepth, 1) << "back to the state before the second change";
    EXPECT_FALSE(doc.CanUndo());
    doc.OnEditRedo();
    EXPECT_EQ(doc.m_layers.m_pRows[0].b[0].nDepth, 2);

    CDelvora32DocL named;
    named.m_layers.Copy(source);
    named.SaveUndo(ids::kUndoDeleteLayer);
    named.SaveUndo(ids::kUndoLayerProps);
    named.SaveUndo(ids::kUndoConnect);
    // Two undos take back the connecting and then the properties change. Redo therefore offers the
    // properties next, and undo the deletion.
    named.OnEditUndo();
    named.OnEditUndo();
    EXPECT_EQ(named.GetRedoNameId(), ids::kUndoLayerProps);
    EXPECT_EQ(named.GetUndoNameId(), ids::kUndoDeleteLayer);
    ASSERT_FALSE(named.m_pEventLog->Lines().empty());
}

TEST(LayersDocument, SeriesNeighboursSkipMissingAndSmallFiles) {
    const auto file = [](const std::string& name, size_t size) {
        const std::string path = dlv::test::TestPath(name);
        dlv::test::WriteBytes(path, std::string(size, 'x'));
        return path;
    };
    // File 13 is missing, so the neighbour after 12 is 14. File 11 exists but is too small at 512
    // bytes, which also leaves it out of the count of two below.
    const std::string p12 = file("run0012.ldt", 600);
    const std::string p14 = file("run0014.ldt", 600);
    file("run0011.ldt", 512);
    EXPECT_EQ(CDelvora32DocL::SeriesNeighbour(p12, 1), p14);
    EXPECT_EQ(CDelvora32DocL::SeriesNeighbour(p12, -1), "") << "a file of 512 bytes does not count";
    EXPECT_EQ(CDelvora32DocL::SeriesNeighbour(p14, 1), "");
    EXPECT_EQ(CDelvora32DocL::SeriesNeighbour("", 1), "");
    int place = 0, total = 0;
    CDelvora32DocL::SeriesPlace(p14, &place, &total);
    EXPECT_EQ(place, 2);
    EXPECT_EQ(total, 2);
}

TEST(LayersDocument, ProfileGetsALayerFileBesideItAndOtherExtensionsAreRefused) {
    const std::string profile = MakeSurvey("road.gpr2", {100});
    {
        // This document ends with the block but its road.ldt stays on disk, which is what makes
        // the second opening ask whether to overwrite.
        CDelvora32DocL doc;
        ASSERT_TRUE(doc.OnOpenDocument(profile));
        EXPECT_EQ(doc.GetPathName(), dlv::test::TestPath("road.ldt"));
        EXPECT_EQ(doc.m_nTraces, 60);
    }
    Messages().answers = {MsgAnswer::No};
    CDelvora32DocL second;
    ASSERT_TRUE(second.OnOpenDocument(profile));
    EXPECT_EQ(second.GetPathName(), dlv::test::TestPath("road_1.ldt")) << "No keeps the old file";
    EXPECT_TRUE(Messages().Contains("Rewrite it?"));

    Messages().Clear();
    const std::string txt = dlv::test::TestPath("road.txt");
    EXPECT_FALSE(second.Serialize(txt, true));
    EXPECT_FALSE(Exists(txt));
    EXPECT_TRUE(Messages().Contains(".txt"));

    // A layer file written and read back keeps its boundaries.
    int id = -1;
    ASSERT_TRUE(second.m_layers.InsertBoundary(7, 1234, 0, &id));
    // The stored depth is compared, not 1234, which does not fall on a sample: 1234 / 18.75 =
    // 65.8.
    const int depth = DepthOf(second.m_layers, 7, id);
    ASSERT_TRUE(second.DoFileSave());
    CDelvora32DocL back;
    ASSERT_TRUE(back.OnOpenDocument(second.GetPathName()));
    EXPECT_EQ(DepthOf(back.m_layers, 7, id), depth);
    EXPECT_EQ(back.m_nTraces, 60);
}

int main(int argc, char** argv) {
    // The platform is read when QApplication is built, so it must be set before that. A value
    // given from outside is kept, which lets the tests run on a real screen.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
