// The layers window's tool windows, processing and layer-set operations in
// the running application, offscreen: each command through its QAction on a
// profile opened as layers, the result checked in the grabbed view, the
// document, the undo history or the file written.
#include "Ampcurve.h"
#include "CommandIds.h"
#include "Delvora32App.h"
#include "Delvora32DocL.h"
#include "Delvora32ViewL.h"
#include "DialogDriver.h"
#include "FileAnswers.h"
#include "FileAsk.h"
#include "HeaderDlg.h"
#include "LayerDialogs.h"
#include "LayerTestUtil.h"
#include "LayersAppUtil.h"
#include "LayersStringIds.h"
#include "MainFrame.h"
#include "Settings.h"
#include "SizeFrame.h"
#include "SpektrDlg.h"
#include "TestEnv.h"
#include "ViewDialogs.h"
#include "VisirkaDlg.h"

#include <QApplication>
#include <QColorDialog>
#include <QImageReader>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

using namespace dlv;
using dlv::test::DepthOf;
using dlv::test::Messages;
using dlv::test::OnNextDialog;
using namespace dlv::test;

namespace {

constexpr unsigned kOpenAsLayers = 33015;

// A float profile of traces x samples: value(t, s) per sample, a palette
// without black (so that the sight's black cross stands out), recording
// times 1000 + 10 t.
template <class F>
std::string MakeProfileFile(const std::string& name, dlv::test::ProfileSpec s, F value) {
    auto p = dlv::test::MakeProfile(s);
    p->m_header.nStepX = 100;
    p->m_header.nWhitePercent = 300;
    p->m_header.nBlackPercent = 300;
    // The shift binds before the or, so entry i has green i and blue 0x40: entry 0 is 0x000040 and
    // entry 255 is 0x00FF40.
    for (int i = 0; i < 256; ++i)
        p->m_palette[i] = 0x000040u | uint32_t(i) << 8;
    for (int t = 0; t < s.traces; ++t) {
        F4TraceHeader& h = p->m_pTraceHeaders[size_t(t)];
        // Positions follow nStepX and replace the 50 mm spacing that MakeProfile sets.
        h.nPosition = t * 100;
        // Only the low word is used; times rise by 10 per trace, so a time between two traces can
        // be told from one that hits a trace.
        h.ftTime = {uint32_t(1000 + 10 * t), 0};
        for (int i = 0; i < s.samples; ++i)
            p->SetSample(t, i, float(value(t, i)));
    }
    const std::string path = dlv::test::TestPath(name);
    EXPECT_TRUE(p->SaveFile(path));
    return path;
}

// A new layer at the depths given, trace by trace (the last depth repeats),
// each depth as near as a sample gives it; its id.
int PutLayer(CLayersProf& L, std::initializer_list<int> depths) {
    std::vector<int> d(depths);
    // The id lives outside the loop: -1 asks for a new layer on the first trace, and the id that
    // comes back is passed in for the following ones, so the rows share one layer instead of
    // getting one each.
    int id = -1;
    for (int t = 0; t < L.m_nRows; ++t) {
        // Starting from the row's top boundary keeps its velocity, so the insert does not shift
        // the boundaries below; only the colour differs.
        LayerBoundary props = L.m_pRows[size_t(t)].b[0];
        props.crColor = 0x0000FF;
        // The index clamps to the last depth given, so the list must hold at least one: {400, 600}
        // on four traces means 400, 600, 600, 600.
        EXPECT_TRUE(L.InsertBoundary(t, d[size_t(std::min(t, int(d.size()) - 1))], 0, &id, &props)) << t;
    }
    L.UpdateDepthRange();
    return id;
}

// The colour the screen shows at p: the image is painted from 0x00RRGGBB
// pixels, which the grab keeps as they are.
QRgb Shown(const QImage& img, QPointF p) {
    // Reads the scan line as 32-bit pixels and masks the alpha byte off. The image must be 32 bits
    // deep and p must lie inside it, since a raw scan line has no bounds check.
    return reinterpret_cast<const QRgb*>(img.constScanLine(int(p.y())))[int(p.x())] & 0xFFFFFF;
}

} // namespace

// Start writes a profile, brings the application up, opens the profile and turns it into a layers
// window; the tests then work through f, the main frame, and w, the layers window with its view
// and document. The asserts in Start leave only Start itself, so a test has to wrap the call in
// ASSERT_NO_FATAL_FAILURE or it would go on with a null view.
class LayerViewCommands : public ::testing::Test {
protected:
    template <class F>
    void Start(const std::string& name, dlv::test::ProfileSpec s, F value) {
        profile = MakeProfileFile(name, s, value);
        ASSERT_TRUE(app.InitInstance({}, TestOptions()));
        f = app.MainFrame();
        ASSERT_NE(app.OpenDocumentFile(profile), nullptr);
        Trigger(f, kOpenAsLayers);
        w = ActiveLayers(app);
        ASSERT_NE(w.view, nullptr);
    }
    void TearDown() override {
        // A test's file asker is a local that is gone by now, so the pointer has to be dropped
        // before closing the documents can ask for a file.
        SetFileAsker(nullptr);
        EXPECT_TRUE(app.CloseAllDocuments());
    }
    QImage Grab() {
        // The view is brought to the size it asks for first, so that the picture is not limited to
        // whatever size the window happened to have.
        w.view->resize(w.view->sizeHint());
        return w.view->grab().toImage();
    }

    std::string profile;
    CDelvora32App app;
    CMainFrame* f = nullptr;
    LayersWin w;
};

TEST_F(LayerViewCommands, VisibleSectionSightSpectraAndHeader) {
    // Traces 100 to 299 positive, the others negative.
    dlv::test::ProfileSpec s;
    s.traces = 400;
    s.samples = 128;
    ASSERT_NO_FATAL_FAILURE(Start("section.gpr2", s, [](int t, int) { return t >= 100 && t < 300 ? 5000 : -5000; }));
    CLayersProf& L = w.doc->m_layers;
    PutLayer(L, {600});
    PutLayer(L, {1200});
    PutLayer(L, {1800});
    // PutLayer changes the layer set directly, behind the view's back, so the view has to be told
    // before its mapping and image are used.
    w.view->OnUpdate();
    const QRgb positive = L.m_profile.m_palette[255], negative = L.m_profile.m_palette[0];
    const ViewMapping m0 = w.view->ScreenMapping();
    // Turns a fraction of the image width into a device point at 300 mm, above the first layer at
    // 600 mm, so that no boundary line is hit instead of the profile's colour.
    const auto imageRow = [&](const QImage& img, double frac) {
        const CDelvora32ViewL* v = w.view;
        return m0.ToDevice(v->m_rcImage.left + frac * (v->m_rcImage.right - v->m_rcImage.left), v->DepthY(300));
    };
    QImage img = Grab();
    ASSERT_EQ(img.depth(), 32);
    EXPECT_EQ(Shown(img, imageRow(img, 0.1)), negative) << "trace 40 is negative";

    // The handler is set before Trigger, because the results are checked as soon as Trigger
    // returns and the dialog has been dealt with by then.
    OnNextDialog<CSelectWinDlg>([](CSelectWinDlg* d) {
        d->m_pFirst->setValue(100);
        d->m_pSize->setValue(200);
    });
    Trigger(f, 32841);
    EXPECT_EQ(w.view->m_nVisibleFirst, 100);
    EXPECT_EQ(w.view->m_nVisibleCount, 200);
    img = Grab();
    // With traces 100 to 299 shown, these fractions are traces 104, 200 and 294, all positive; in
    // the full profile 0.02 would be trace 8, which is negative.
    for (double frac : {0.02, 0.5, 0.97})
        EXPECT_EQ(Shown(img, imageRow(img, frac)), positive) << frac;

    // The sight: opened, moved to trace 150, its cross drawn there; a second use closes it.
    Trigger(f, 32804);
    ASSERT_NE(w.view->m_pSight, nullptr);
    EXPECT_TRUE(w.view->m_pSight->isVisible());
    ASSERT_TRUE(w.view->m_pSight->SetPosition(150, 40));
    img = Grab();
    const ViewMapping m = w.view->ScreenMapping();
    const CDelvora32ViewL* v = w.view;
    // Trace 150 is 50 traces into a window of 200, so the vertical line stands a quarter of the
    // way across the image.
    const double x = v->m_rcImage.left + (150 - 100) * double(v->m_rcImage.right - v->m_rcImage.left) / 200;
    const double y = v->DepthY(L.SampleToDepth(150, 40));
    // Looks at the 3 by 3 pixels around the point, which allows for the rounding from view
    // coordinates to whole pixels.
    const auto blackNear = [&](QPointF c) {
        for (int dx = -1; dx <= 1; ++dx)
            for (int dy = -1; dy <= 1; ++dy)
                if (img.pixelColor(int(c.x()) + dx, int(c.y()) + dy) == Qt::black)
                    return true;
        return false;
    };
    int onVertical = 0, onHorizontal = 0;
    // The fractions avoid 0.25, where the vertical line stands, so a hit on the horizontal line
    // cannot come from the other arm. Inside this loop f is the fraction and hides the main frame.
    for (double f : {0.2, 0.4, 0.8}) {
        onVertical += blackNear(m.ToDevice(x, v->m_rcImage.top + f * (v->m_rcImage.bottom - v->m_rcImage.top)));
        onHorizontal += blackNear(m.ToDevice(v->m_rcImage.left + f * (v->m_rcImage.right - v->m_rcImage.left), y));
    }
    EXPECT_FALSE(blackNear(m.ToDevice(x + 300, y - 300))) << "nothing black away from the cross";
    EXPECT_EQ(onVertical, 3);
    EXPECT_EQ(onHorizontal, 3);
    Trigger(f, 32804);
    // The pointer is checked only after the pending events have run, so that the closing of the
    // sight window is complete.
    QApplication::processEvents();
    EXPECT_EQ(w.view->m_pSight, nullptr);
    EXPECT_FALSE(w.view->m_bSight);

    // The spectrum of the whole profile, titled with the counter.
    Trigger(f, 32808);
    auto spectra = w.view->findChildren<CSpektrDlg*>();
    ASSERT_EQ(spectra.size(), 1);
    EXPECT_TRUE(spectra[0]->isVisible());
    EXPECT_TRUE(spectra[0]->windowTitle().endsWith("; 1")) << spectra[0]->windowTitle().toStdString();
    // The spectrum covers traces up to 399 although the view still shows only 100 to 299.
    EXPECT_EQ(spectra[0]->m_nLastTrace, 399);
    EXPECT_FALSE(spectra[0]->findChild<QPushButton*>("apply")->isEnabled()) << "no profile document to filter";
    // The inverse filter only on time samples: on spectra nothing opens.
    L.m_profile.m_header.dwFlags |= F4F_SPECTRA;
    // A refused command opens no modal window.
    EXPECT_EQ(ModalsShownWhile([&] { Trigger(f, 32809); }), std::vector<std::string>{});
    EXPECT_EQ(w.view->findChildren<CSpektrDlg*>().size(), 1);
    // The flag was set by hand only for the refusal above; it is cleared again so that the rest of
    // the test has time samples.
    L.m_profile.m_header.dwFlags &= ~uint32_t(F4F_SPECTRA);

    // The header's permittivity, and undo gives it back.
    const float eps = L.m_profile.m_header.fEpsilon;
    OnNextDialog<CHeaderDlg>([](CHeaderDlg* d) {
        auto* e = static_cast<QLineEdit*>(d->Control(1278));
        e->setText("6.25");
        // In Qt, setText does not emit editingFinished, so the signal is sent by hand to make the
        // dialog take the value in.
        emit e->editingFinished();
    });
    Trigger(f, 32797);
    EXPECT_FLOAT_EQ(L.m_profile.m_header.fEpsilon, 6.25f);
    EXPECT_EQ(w.doc->GetUndoNameId(), ids::kUndoHeader);
    Trigger(f, cmd::kEditUndo);
    EXPECT_FLOAT_EQ(w.doc->m_layers.m_profile.m_header.fEpsilon, eps);
}

TEST_F(LayerViewCommands, ColourLevelsMedianGainProfileAndTimePositioning) {
    dlv::test::ProfileSpec s;
    s.traces = 60;
    s.samples = 128;
    // A crest at sample 40, one spike that the median takes out.
    ASSERT_NO_FATAL_FAILURE(Start("proc.gpr2", s, [](int t, int i) {
        return (t == 20 && i == 70 ? 30000 : 0) + 1000 * std::exp(-(i - 40) * (i - 40) / 8.0);
    }));
    CLayersProf& L = w.doc->m_layers;
    EXPECT_FALSE(w.doc->CanUndo());

    // Opening and closing the colour levels records nothing; each Apply one step.
    Trigger(f, 32802);
    ASSERT_NE(w.view->m_pLevelsDlg, nullptr);
    Trigger(f, 32802);
    QApplication::processEvents();
    EXPECT_EQ(w.view->m_pLevelsDlg, nullptr);
    EXPECT_FALSE(w.doc->CanUndo());
    Trigger(f, 32802);
    ASSERT_NE(w.view->m_pLevelsDlg, nullptr);
    auto* apply = w.view->m_pLevelsDlg->findChild<QPushButton*>("apply");
    ASSERT_NE(apply, nullptr);
    auto* white = w.view->m_pLevelsDlg->findChild<QSpinBox*>("white");
    ASSERT_NE(white, nullptr);
    white->setValue(500);
    QTest::mouseClick(apply, Qt::LeftButton);
    EXPECT_EQ(L.m_profile.m_header.nWhitePercent, 500);
    EXPECT_EQ(w.doc->GetUndoNameId(), 51921u);
    EXPECT_EQ(w.doc->m_nUndoTop, 1);
    // The second click changes no value and still records a step, so the undo count goes from 1 to
    // 2.
    QTest::mouseClick(apply, Qt::LeftButton);
    EXPECT_EQ(w.doc->m_nUndoTop, 2);
    Trigger(f, 32802);
    QApplication::processEvents();

    // The main frame's bar: standard contrast, normal brightness, alignment; no undo steps.
    Trigger(f, 32895);
    EXPECT_EQ(L.m_profile.m_header.nWhitePercent, 300);
    EXPECT_EQ(L.m_profile.m_header.nBlackPercent, 300);
    // Moved off zero first, so that the brightness command has something to reset.
    L.m_profile.m_header.nShiftPercent = 120;
    Trigger(f, 32897);
    EXPECT_EQ(L.m_profile.m_header.nShiftPercent, 0);
    Trigger(f, 32896);
    EXPECT_TRUE(L.m_profile.m_header.dwFlags & F4F_AUTOGAIN);
    // The checked state of an action is brought up to date by UpdateCommands, so it has to run
    // before isChecked is read.
    f->UpdateCommands();
    EXPECT_TRUE(f->Command(32896)->isChecked());
    Trigger(f, 32896);
    EXPECT_FALSE(L.m_profile.m_header.dwFlags & F4F_AUTOGAIN);
    EXPECT_EQ(w.doc->m_nUndoTop, 2);

    // The median filter takes the spike out; undo gives the layer set back bit for bit.
    auto samples = [&] {
        std::vector<float> all;
        for (int t = 0; t < L.GetTraceCount(); ++t)
            for (int i = 0; i < s.samples; ++i)
                all.push_back(L.m_profile.GetSample(t, i));
        return all;
    };
    // Samples, rows and pixels are kept as copies, because the filter and the undo rewrite the
    // originals in place.
    const std::vector<float> before = samples();
    const std::vector<LayerRow> rows = L.m_pRows;
    const std::vector<uint32_t> pixels = w.view->m_img.pixels;
    Trigger(f, 32811);
    EXPECT_LT(w.doc->m_layers.m_profile.GetSample(20, 70), 1000.0f);
    EXPECT_NE(w.view->m_img.pixels, pixels) << "the image shows the filtered profile";
    EXPECT_EQ(w.doc->GetUndoNameId(), 51914u);
    Trigger(f, cmd::kEditUndo);
    const std::vector<float> after = samples();
    ASSERT_EQ(after.size(), before.size());
    // Comparing bytes is stricter than comparing floats: it would also catch a zero that came back
    // with the other sign.
    EXPECT_EQ(std::memcmp(after.data(), before.data(), after.size() * sizeof(float)), 0);
    ASSERT_EQ(w.doc->m_layers.m_pRows.size(), rows.size());
    EXPECT_EQ(std::memcmp(w.doc->m_layers.m_pRows.data(), rows.data(), rows.size() * sizeof(LayerRow)), 0);

    // Positioning by a recording time (message 1136), the sight following.
    w.view->resize(300, 200);
    Trigger(f, 32804);
    ASSERT_NE(w.view->m_pSight, nullptr);
    // The result is 1 for a time before the first trace, 2 for one after the last and 0 when a
    // trace is found; the early time leaves the scroll at 0.
    EXPECT_EQ(w.view->PositionAtTime(999), 1);
    EXPECT_EQ(w.view->m_ptScroll.x(), 0);
    EXPECT_EQ(w.view->PositionAtTime(1000 + 10 * 59 + 1), 2);
    // The time is 1295, between trace 29 at 1290 and trace 30 at 1300, and trace 30 is taken. The
    // view then scrolls to 30/60 of the total width.
    EXPECT_EQ(w.view->PositionAtTime(1000 + 10 * 30 - 5), 0);
    EXPECT_EQ(w.view->m_pSight->m_nTrace, 30);
    EXPECT_EQ(w.view->m_ptScroll.x(), w.view->m_nTotalW * 30 / 60);
    Trigger(f, 32804);
}

TEST_F(LayerViewCommands, GainProfileWindowCurveReachesTheLayerProfile) {
    // The setting outlives the test, so it is written before the window opens and put back to 0 at
    // the end.
    WriteProfileInt("Ampcurve", "KrazType", 1);
    dlv::test::ProfileSpec s;
    s.traces = 20;
    s.samples = 128;
    ASSERT_NO_FATAL_FAILURE(Start("gaincurve.gpr2", s, [](int, int i) { return 100 * std::sin(i * 0.3); }));
    // The gain profile beside the profile, written once it is open (so that
    // only the window can bring it in): a user curve from 14 dB at the top
    // to 28 dB at the bottom (fractions of 140 dB).
    {
        // The stream has to be closed before the gain window reads the file, which the enclosing
        // block takes care of.
        std::ofstream out(dlv::test::TestPath("gaincurve.1.ac"), std::ios::binary);
        const int8_t mode = 1;
        const int32_t db = 0;
        // The fields go out one by one without padding: 1 byte, 4 bytes, then two pairs of
        // doubles, 37 bytes in all. A pair is a gain fraction and a depth fraction, so 0.1 at 0.0
        // is 14 dB at the top.
        out.write(reinterpret_cast<const char*>(&mode), 1);
        out.write(reinterpret_cast<const char*>(&db), 4);
        for (double v : {0.1, 0.0, 0.2, 1.0})
            out.write(reinterpret_cast<const char*>(&v), 8);
    }
    EXPECT_EQ(w.view->m_nGainMode, 1);
    CF4Profile& p = w.doc->m_layers.m_profile;
    Trigger(f, 32798);
    ASSERT_EQ(getWindowState(), 1) << "the gain-profile window opened";
    // Sample 64 is half way down the 128, inside the curve; the lower limit that follows rules out
    // a plain gain of 1, which would make the comparison with the profile empty.
    const double g = acGetGainVal(64, s.samples);

    EXPECT_GT(g, 1.5);
    EXPECT_FLOAT_EQ(p.m_gain[64], float(g)) << "the window's curve is the layer profile's gain";
    EXPECT_GE(p.m_header.fGain, float(g));
    Trigger(f, 32798);
    EXPECT_EQ(getWindowState(), 0);
    WriteProfileInt("Ampcurve", "KrazType", 0);
}

TEST_F(LayerViewCommands, SavesTheViewAsAPicture) {
    dlv::test::ProfileSpec s;
    s.traces = 40;
    s.samples = 128;
    ASSERT_NO_FATAL_FAILURE(Start("pic.gpr2", s, [](int t, int) { return t * 100; }));
    QueuedFileAsker asker;
    SetFileAsker(&asker);
    // A JPEG once: the JPEG filter is then the one a bare name takes.
    asker.answers = {dlv::test::TestPath("first.jpg"), dlv::test::TestPath("x")};
    Trigger(f, 32839);
    Trigger(f, 32839);
    const QString path = QString::fromStdString(dlv::test::TestPath("x.jpg"));
    QImageReader r(path);
    EXPECT_EQ(r.format(), QByteArray("jpeg"));
    EXPECT_GT(r.read().width(), 100);
    // A second opinion on the file from outside Qt; the identify program has to be installed, or
    // waitForStarted ends the test.
    QProcess id;
    id.start("identify", {path});
    ASSERT_TRUE(id.waitForStarted(60000));
    ASSERT_TRUE(id.waitForFinished(60000));
    EXPECT_EQ(id.exitCode(), 0) << id.readAllStandardError().toStdString();
}

TEST_F(LayerViewCommands, PropertiesShowTheThicknessAndFillWithTheChosenPattern) {
    dlv::test::ProfileSpec s;
    s.traces = 40;
    s.samples = 512;
    s.timeRange = 100;
    ASSERT_NO_FATAL_FAILURE(Start("props.gpr2", s, [](int, int) { return 0; }));
    CLayersProf& L = w.doc->m_layers;
    // Two boundaries 50 samples apart on every trace: id 2 at sample 100, id 3 at 150.
    for (int t = 0; t < L.m_nRows; ++t) {
        // AddLayerPoint takes samples, so the layer is exactly 50 samples thick without rounding
        // through a depth.
        ASSERT_TRUE(L.AddLayerPoint(t, 100, 2, 0x0000FF));
        ASSERT_TRUE(L.AddLayerPoint(t, 150, 3, 0x0000FF));
    }
    L.UpdateDepthRange();
    w.view->OnUpdate();
    CDelvora32DocL::s_editProps = [this](LayerProps& p) { return EditLayerProps(w.view, p); };
    // Sample 120 lies between the boundaries at 100 and 150, so the layer under the pointer is the
    // one that starts at id 2.
    QTest::mouseMove(w.view, PointAt(w.view, 20, L.SampleToDepth(20, 120)));
    QString thickness;
    OnNextDialog<CLayerProp>([&](CLayerProp* d) {
        auto* eps = static_cast<QLineEdit*>(d->Control(1415));
        // Selecting the old text makes the typed 9 replace it. A permittivity of 9 gives 300 / 3 =
        // 100 mm/ns, the first number in the text read below.
        eps->selectAll();
        QTest::keyClicks(eps, "9");
        thickness = static_cast<QLineEdit*>(d->Control(1161))->text() + " " +
                    static_cast<QLineEdit*>(d->Control(1162))->text();
        static_cast<QPushButton*>(d->Control(1300))->click(); // pattern 5
        // The colour dialog opens from inside this one, so its handler is set just before the
        // click that brings it up.
        OnNextDialog<QColorDialog>([](QColorDialog* c) { c->setCurrentColor(QColor(0, 0, 255)); });
        static_cast<QPushButton*>(d->Control(1160))->click();
    });
    Trigger(f, lcmd::kProps);
    EXPECT_EQ(thickness, QString("100 488")) << "trunc(50 x 100 x 100 / 1024)";
    EXPECT_EQ(L.m_pRows[20].b[1].crColor, 0x05FF0000u) << "blue (0x00BBGGRR) with pattern 5";
    Trigger(f, lcmd::kFillLayers);
    const QImage img = Grab();
    const ViewMapping m = w.view->ScreenMapping();
    // The rectangle spans traces 10 to 30 and samples 105 to 145, a little inside the layer, so
    // the boundary lines at 100 and 150 are not counted.
    const QPointF a = m.ToDevice(w.view->LayerX(10), w.view->DepthY(L.SampleToDepth(10, 105)));
    const QPointF b = m.ToDevice(w.view->LayerX(30), w.view->DepthY(L.SampleToDepth(30, 145)));
    int blue = 0;
    for (int y = int(a.y()); y < int(b.y()); ++y)
        for (int x = int(a.x()); x < int(b.x()); ++x)
            blue += img.pixelColor(x, y) == QColor(0, 0, 255);
    EXPECT_GT(blue, 100) << "a blue grid over the layer";
    Trigger(f, lcmd::kFillLayers);
}

TEST_F(LayerViewCommands, StraightenMovesTheRowsAndWritesAFlattenedCopy) {
    dlv::test::ProfileSpec s;
    s.traces = 3;
    s.samples = 256;
    // Each trace a crest at its own sample: the straightened copy lines them up.
    ASSERT_NO_FATAL_FAILURE(Start("straight.gpr2", s, [](int t, int i) { return i == 40 + 10 * t ? 1000 : 0; }));
    CLayersProf& L = w.doc->m_layers;
    const int id = PutLayer(L, {400, 600, 500});
    ASSERT_EQ(id, 2);
    // The Part's depths exactly: the boundaries as a file would hold them.
    for (int t = 0; t < 3; ++t)
        L.m_pRows[size_t(t)].b[1].nDepth = 400 + (t == 1 ? 200 : t == 2 ? 100 : 0);
    w.view->OnUpdate();
    // Bottom depths and samples are taken before the command, which changes the rows they come
    // from.
    std::vector<int> before(3), samples(3);
    for (int t = 0; t < 3; ++t) {
        before[size_t(t)] = L.m_pRows[size_t(t)].b[2].nDepth;
        samples[size_t(t)] = L.m_pRows[size_t(t)].b[1].nSample;
    }
    // 650 mm on trace 1 is just below the boundary at 600 mm, which makes index 1 the hot boundary
    // and so the layer to straighten.
    QTest::mouseMove(w.view, PointAt(w.view, 1, 650));
    EXPECT_EQ(w.view->m_nHotBoundary, 1);
    // The answer is queued first, because the message comes up while the command runs.
    Messages().answers = {MsgAnswer::Ok};
    Trigger(f, 211);
    for (int t = 0; t < 3; ++t)
        EXPECT_EQ(DepthOf(L, t, 2), 600) << t;
    // The bottom moves by as much as the layer does on that trace: 600 - 400 = 200, 600 - 600 = 0
    // and 600 - 500 = 100.
    EXPECT_EQ(L.m_pRows[0].b[2].nDepth - before[0], 200);
    EXPECT_EQ(L.m_pRows[1].b[2].nDepth - before[1], 0);
    EXPECT_EQ(L.m_pRows[2].b[2].nDepth - before[2], 100);
    EXPECT_EQ(w.doc->GetUndoNameId(), 51946u);
    CF4Profile copy(false);
    const std::string flat = profile.substr(0, profile.rfind('.')) + "==.gpr2";
    ASSERT_TRUE(copy.LoadFile(flat));
    const int B = *std::min_element(samples.begin(), samples.end());
    for (int t = 0; t < 3; ++t)
        EXPECT_EQ(copy.GetSample(t, 40 + 10 * t - (samples[size_t(t)] - B)), 1000.0f) << t;
    EXPECT_TRUE(Messages().Contains("Выпрямленный профиль сохранен в файл: " + flat));
}

TEST_F(LayerViewCommands, ThinningSevenTracesKeepsFour) {
    dlv::test::ProfileSpec s;
    s.traces = 7;
    s.samples = 64;
    ASSERT_NO_FATAL_FAILURE(Start("thin.gpr2", s, [](int t, int) { return 100 * t; }));
    CLayersProf& L = w.doc->m_layers;
    // Trace 3 is one of those dropped. Its mark passes to the next kept trace, old trace 4, which
    // is number 2 among 0, 2, 4 and 6.
    L.m_profile.m_pTraceHeaders[3].nMarkId = 1;
    L.m_profile.m_pTraceHeaders[3].nMarkValue = 7;
    // Kept by value, since the command doubles the step in the header.
    const int step = L.m_profile.m_header.nStepX;
    Trigger(f, 32997);
    ASSERT_EQ(L.GetTraceCount(), 4);
    EXPECT_EQ(L.m_nRows, 4);
    EXPECT_EQ(w.doc->m_nTraces, 4);
    for (int a = 0; a < 4; ++a)
        EXPECT_EQ(L.m_profile.GetSample(a, 10), 200.0f * a) << "trace " << 2 * a << " kept";
    EXPECT_EQ(L.m_profile.m_header.nStepX, 2 * step);
    EXPECT_EQ(L.m_profile.m_pTraceHeaders[2].nMarkId, 1u) << "the dropped trace's mark moves on";
    EXPECT_EQ(L.m_profile.m_pTraceHeaders[2].nMarkValue, 7);
    EXPECT_EQ(w.view->m_nVisibleCount, 4);
    Trigger(f, cmd::kEditUndo);
    EXPECT_EQ(w.doc->m_layers.GetTraceCount(), 7);
}

TEST_F(LayerViewCommands, SplitAtATraceAndCopyLayersFromAShorterFile) {
    // The source: 40 traces, one layer at 900 mm.
    dlv::test::ProfileSpec s;
    s.traces = 40;
    s.samples = 128;
    const std::string src = MakeProfileFile("short.gpr2", s, [](int, int) { return 0; });
    {
        CLayersProf l(false);
        // The path has to be set first, as NewFromProfileFile takes no argument and reads the
        // profile from it.
        l.m_strProfilePath = src;
        ASSERT_TRUE(l.NewFromProfileFile());
        ASSERT_EQ(PutLayer(l, {900}), 2);
        ASSERT_TRUE(l.Serialize(dlv::test::TestPath("short.ldt"), true));
    }
    s.traces = 60;
    ASSERT_NO_FATAL_FAILURE(Start("long.gpr2", s, [](int, int) { return 0; }));
    CLayersProf& L = w.doc->m_layers;
    ASSERT_EQ(PutLayer(L, {1200}), 2);
    w.view->OnUpdate();
    // The depth is read back from the row rather than assumed, because PutLayer gives only the
    // nearest depth that a sample allows.
    const int d = DepthOf(L, 10, 2);

    // Split at trace 10: from there on the boundary is a layer of its own.
    QTest::mouseMove(w.view, PointAt(w.view, 10, d + 50));
    EXPECT_EQ(w.view->m_nHotTrace, 10);
    Trigger(f, 33079);
    EXPECT_EQ(DepthOf(L, 9, 2), d);
    EXPECT_EQ(DepthOf(L, 10, 2), -1);
    EXPECT_EQ(DepthOf(L, 10, 3), d);
    EXPECT_EQ(DepthOf(L, 59, 3), d);
    EXPECT_EQ(w.doc->GetUndoNameId(), 51943u);

    // Copying from the shorter file: its rows, then its last row repeated.
    QueuedFileAsker asker;
    SetFileAsker(&asker);
    // The name goes in without its extension and still has to find short.ldt.
    asker.answers = {dlv::test::TestPath("short")};
    Trigger(f, 33209);
    const int copied = DepthOf(L, 0, 2);
    EXPECT_NEAR(copied, 900, 20);
    // Trace 39 is the source's last row, 40 the first one repeated and 59 the end of the longer
    // profile.
    for (int t : {39, 40, 59})
        EXPECT_EQ(DepthOf(L, t, 2), copied) << t;
    EXPECT_EQ(DepthOf(L, 20, 3), -1) << "the layers of before are gone";
    EXPECT_EQ(std::memcmp(&L.m_pRows[59], &L.m_pRows[39], sizeof(LayerRow)), 0);
    EXPECT_EQ(w.doc->GetUndoNameId(), 51941u);
}

TEST_F(LayerViewCommands, RoadAutolayeringOpensItsWindowAndAFreshOneEachTime) {
    dlv::test::ProfileSpec s;
    s.traces = 20;
    s.samples = 64;
    ASSERT_NO_FATAL_FAILURE(Start("road.gpr2", s, [](int, int) { return 0; }));
    Trigger(f, 32974);
    // The window is looked up by its object name, as a plain QDialog, so its own class is not
    // needed here.
    auto* d = w.view->findChild<QDialog*>("CRoadAutolayerDlg");
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(d->isVisible());
    EXPECT_TRUE(w.view->m_bMarker);
    f->UpdateCommands();
    EXPECT_TRUE(f->Command(32974)->isChecked());
    // The same command closes the window, and the lookup by name then finds nothing.
    Trigger(f, 32974);
    EXPECT_EQ(w.view->findChild<QDialog*>("CRoadAutolayerDlg"), nullptr);
}

// Start cannot be used here, because the window comes from a saved layer file and not from a
// profile opened as layers. Without the fixture the test also closes its documents itself.
TEST(LayerViewCommandsOlderProfile, ColourLevelsAreOffForA16BitProfile) {
    const std::string path = dlv::test::TestPath("old.dat");
    {
        CGPRProf g(false);
        ASSERT_TRUE(g.Allocate(12, 255));
        g.m_header.TimeRange = 64;
        g.m_header.Er10 = 40;
        g.m_header.FirstArrivalState = 1;
        ASSERT_TRUE(g.Save(path));
        CLayersProf l(false);
        l.m_strProfilePath = path;
        ASSERT_TRUE(l.NewFromProfileFile());
        l.m_bSaveProfile = false;
        ASSERT_TRUE(l.Serialize(dlv::test::TestPath("old.ldt"), true));
    }
    CDelvora32App app;
    ASSERT_TRUE(app.InitInstance({}, TestOptions()));
    CMainFrame* f = app.MainFrame();
    ASSERT_NE(app.OpenDocument(dlv::test::TestPath("old.ldt")), nullptr);
    LayersWin w = ActiveLayers(app);
    ASSERT_NE(w.view, nullptr);
    // Kind 0 is what this older profile gives, and the state of the colour levels command is
    // checked against it.
    ASSERT_EQ(w.doc->m_layers.m_nKind, 0);
    f->UpdateCommands();
    ASSERT_NE(f->Command(32802), nullptr);
    EXPECT_FALSE(f->Command(32802)->isEnabled());
    // The processing still runs on the older profile.
    Trigger(f, 32811);
    EXPECT_EQ(w.doc->GetUndoNameId(), 51914u);
    EXPECT_TRUE(app.CloseAllDocuments());
}
