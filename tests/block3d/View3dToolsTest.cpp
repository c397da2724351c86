// The block window's tool commands in the running program, offscreen, each
// through its menu action on an assembled twelve-line block: the profile
// view's colour-levels, gain and sight windows over the block, the block
// properties, the envelope, the spectrum, the picture file and printing.
#include "AcProfileFile.h"
#include "Ampcurve.h"
#include "BlockProgram.h"
#include "DialogDriver.h"
#include "FileAsk.h"
#include "HeaderDlg.h"
#include "SpektrDlg.h"
#include "VisirkaDlg.h"

#include <QCheckBox>
#include <QImageReader>
#include <QLineEdit>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QStandardPaths>

#include <QScrollBar>

#include <functional>

using dlv::test::OnNextDialog;

namespace {

struct FixedAsker : IFileAsker {
    std::string Ask(const FileAsk&) override { return answer; }
    std::string answer;
};

} // namespace

// One row a command: what the test does once the command ran, what the block
// or the picture shows after it, and the name of the undo step it recorded.
TEST(BlockTools, EachCommandChangesTheBlockAndRecordsItsUndoStep) {
    Block b;
    ASSERT_NE(b.view, nullptr);
    CDelvora32View3d* view = b.view;
    // The block's menu names its own commands.
    for (unsigned id : {32797u, 32807u, 32808u})
        EXPECT_EQ(b.prog->app.MainFrame()->Command(id)->text(),
                  QString::fromStdString(LoadString(id == 32797 ? 67600 : id == 32807 ? 67601 : 67602)).section('\t', 0, 0));
    struct Row {
        unsigned command;
        const char* what;
        std::function<void()> act;
        std::function<bool()> effect;
        bool picture; // the grabbed window changes
        unsigned undo;
    };
    CF4Volume& v = b.V();
    const Row rows[] = {
        {32802, "colour levels: Apply with other levels",
         [&] {
             auto* dlg = view->findChild<CColorLevelsDlg*>();
             ASSERT_NE(dlg, nullptr);
             Child<QSpinBox>(dlg, "black")->setValue(40);
             Child<QSpinBox>(dlg, "white")->setValue(40);
             Click(dlg, "apply");
             b.prog->Run(32802); // the command closes its window
         },
         [&] { return v.m_header.nBlackPercent == 40 && v.m_header.nWhitePercent == 40; }, true, 51921},
        {32802, "colour levels: a brightness slider let go",
         [&] {
             auto* dlg = view->findChild<CColorLevelsDlg*>();
             ASSERT_NE(dlg, nullptr);
             auto* s = Child<QSlider>(dlg, "brightness");
             s->setValue(300);
             QTest::mouseRelease(s, Qt::LeftButton);
             QApplication::processEvents();
             b.prog->Run(32802);
         },
         [&] { return v.m_header.nShiftPercent == 300; }, true, 51908},
        {32798, "gain: Apply with a curve growing with depth",
         [&] {
             auto* dlg = view->findChild<CKrazDlg*>();
             ASSERT_NE(dlg, nullptr);
             Child<QSpinBox>(dlg, "gainFactor")->setValue(20000);
             Click(dlg, "exponent");
             Click(dlg, "apply");
             b.prog->Run(32798);
         },
         [&] { return v.m_header.fGain == 20000.0f && v.m_gain[v.N() - 1] > 1.2f * v.m_gain[0]; }, true, 51907},
        {32807, "envelope", [] {},
         [&] {
             for (int k = 0; k < v.N(); ++k)
                 if (v.GetSample(kRefLine, kRefTrace, k) < 0)
                     return false;
             return true;
         },
         true, 51913},
        {32797, "block properties: operator and slice step",
         [] {},
         [&] {
             return std::strncmp(v.m_header.szOperator, "Petrov", 6) == 0 && v.SliceStep() == 300 &&
                    v.S() == kLines;
         },
         false, 51942},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const QImage before = Grab(view);
        const int steps = b.Doc().m_nUndoPos;
        if (r.command == 32797)
            OnNextDialog<CHeaderDlg>([](CHeaderDlg* d) {
                qobject_cast<QLineEdit*>(d->Control(1085))->setText("Petrov");
                qobject_cast<QSpinBox*>(d->Control(1093))->setValue(300);
            });
        b.prog->Run(r.command);
        r.act();
        EXPECT_TRUE(r.effect());
        EXPECT_EQ(b.Doc().m_nUndoPos, steps + 1);
        EXPECT_EQ(b.Doc().GetUndoNameId(), r.undo);
        if (r.picture) {
            EXPECT_NE(Grab(view), before);
        }
    }
}

// "KrazType" 1: the gain command opens the gain-profile window over the
// block, whose curve becomes the block's gain; closing the block's window
// saves the curve beside the block and closes the gain-profile window.
TEST(BlockTools, TheGainProfileWindowDrivesTheBlocksGain) {
    WriteProfileInt("Ampcurve", "KrazType", 1);
    Block b;
    ASSERT_NE(b.view, nullptr);
    const std::string path = TestPath("gainblock.prd"), curve = TestPath("gainblock.ac");
    CDelvora32Doc3d::s_askSavePath = [path](unsigned, const std::string&) { return path; };
    b.prog->Run(57604);
    ASSERT_EQ(b.Doc().GetPathName(), path);
    EXPECT_EQ(b.view->GainCurvePath(), curve);
    // A user curve from 14 dB at the top to 28 dB at the bottom (fractions of 140 dB).
    AcProfileFile ac;
    ac.headBytes = 5;
    ac.mode = 1;
    ac.points = {{0.1, 0.0}, {0.2, 1.0}};
    ASSERT_TRUE(ac.Write(curve));
    const QImage before = Grab(b.view);
    b.prog->Run(32798);
    ASSERT_EQ(getWindowState(), 1) << "the gain-profile window opened";
    EXPECT_EQ(b.view->findChild<CKrazDlg*>(), nullptr);
    const double g = acGetGainVal(64, kSamples);
    EXPECT_GT(g, 1.5);
    EXPECT_FLOAT_EQ(b.V().m_gain[64], float(g));
    EXPECT_NE(Grab(b.view), before);
    std::remove(curve.c_str());
    b.Doc().SetModifiedFlag(false);
    EXPECT_TRUE(b.prog->app.CloseAllDocuments());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(getWindowState(), 0);
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(curve)));
    WriteProfileInt("Ampcurve", "KrazType", 0);
}

// Two Apply presses while one colour-levels window stays open are one undo
// step; closing and opening it again starts another.
TEST(BlockTools, OneColourLevelsWindowIsOneUndoStep) {
    Block b;
    ASSERT_NE(b.view, nullptr);
    const int steps = b.Doc().m_nUndoPos;
    b.prog->Run(32802);
    auto* dlg = b.view->findChild<CColorLevelsDlg*>();
    ASSERT_NE(dlg, nullptr);
    Child<QSpinBox>(dlg, "black")->setValue(100);
    Click(dlg, "apply");
    Child<QSpinBox>(dlg, "black")->setValue(200);
    Click(dlg, "apply");
    EXPECT_EQ(b.V().m_header.nBlackPercent, 200);
    EXPECT_EQ(b.Doc().m_nUndoPos, steps + 1);
    b.prog->Run(32802);
    b.prog->Run(32802);
    dlg = nullptr;
    for (auto* d : b.view->findChildren<CColorLevelsDlg*>())
        if (d->isVisible())
            dlg = d;
    ASSERT_NE(dlg, nullptr);
    Child<QSpinBox>(dlg, "black")->setValue(300);
    Click(dlg, "apply");
    EXPECT_EQ(b.Doc().m_nUndoPos, steps + 2);
    // Undo gives the levels of before the second window.
    b.prog->Run(57643);
    EXPECT_EQ(b.V().m_header.nBlackPercent, 200);
}

// The sight panel shows the trace at the crossing of the sections on the
// horizontal slice and follows every slice move; the command closes it.
TEST(BlockTools, TheSightPanelFollowsTheSlices) {
    Block b;
    ASSERT_NE(b.view, nullptr);
    CDelvora32View3d* view = b.view;
    for (int i = 0; i < kRefLine; ++i)
        QTest::keyClick(view, Qt::Key_Up);
    b.prog->Run(32804);
    auto* panel = view->findChild<CVisirkaDlg*>();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->windowTitle(), QString::fromStdString(b.Doc().GetTitle()));
    EXPECT_EQ(panel->m_nSlice, kRefLine);
    EXPECT_EQ(panel->m_nTrace, view->m_nSliceX);
    // Onto the reflector: the panel reads the block's value there.
    const PanelRect& xz = view->m_rcSecXZ;
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                      Device(view, xz.x + (kRefTrace * kStep + 5) * view->m_fScaleX,
                             xz.y + (kSamples - 1 - kRefDepth + 0.5) * view->m_fScaleZ));
    EXPECT_EQ(panel->m_nTrace, kRefTrace);
    EXPECT_EQ(panel->m_nSample, kRefDepth);
    const float value = b.V().GetSample(kRefLine, kRefTrace, kRefDepth);
    EXPECT_EQ(panel->ValueText(), QString::asprintf(LoadString(52047).c_str(), double(value)));
    // Metres along the lines from the block's first trace.
    EXPECT_EQ(panel->DistanceText(), QString::asprintf("%8.2f", kRefTrace * kStep * 0.001));
    QTest::keyClick(view, Qt::Key_Down);
    EXPECT_EQ(panel->m_nSlice, kRefLine - 1);
    QTest::keyClick(view, Qt::Key_Plus);
    EXPECT_EQ(panel->m_nSample, kRefDepth + 1);
    b.prog->app.MainFrame()->UpdateCommands();
    EXPECT_TRUE(b.prog->app.MainFrame()->Command(32804)->isChecked());
    b.prog->Run(32804);
    QApplication::processEvents();
    EXPECT_FALSE(view->m_bSightOpen);
    b.prog->app.MainFrame()->UpdateCommands();
    EXPECT_FALSE(b.prog->app.MainFrame()->Command(32804)->isChecked());
}

// The mean spectrum of the block: one bin a sample of the stride, a peak
// away from zero, on the frequency step of the block's time range.
TEST(BlockTools, TheSpectrumWindowShowsTheBlocksMeanSpectrum) {
    Block b;
    ASSERT_NE(b.view, nullptr);
    b.prog->Run(32808);
    auto* dlg = b.view->findChild<CSpektrDlg*>();
    ASSERT_NE(dlg, nullptr);
    EXPECT_TRUE(dlg->isVisible());
    CF4Volume& v = b.V();
    ASSERT_EQ(dlg->m_nBins, v.m_nStride);
    EXPECT_EQ(dlg->m_nLastTrace, kTraces - 1);
    EXPECT_EQ(dlg->m_nLastSample, kSamples - 1);
    EXPECT_DOUBLE_EQ(dlg->m_dFreqStep, 1.0 / std::max(v.m_header.nTimeRange, 1));
    const auto peak = std::max_element(dlg->m_pSpectrum.begin(), dlg->m_pSpectrum.end());
    EXPECT_GT(*peak, 0);
    EXPECT_NE(peak, dlg->m_pSpectrum.begin()); // the mean of each trace is gone
}

// "x" with the JPEG filter is written as x.jpg, a JPEG of the whole page
// with the reflector where the screen shows it.
TEST(BlockTools, ThePictureFileTakesTheFiltersExtension) {
    WriteProfileInt("Sect3DView", "nBMPFilterLoad", 2);
    Block b;
    ASSERT_NE(b.view, nullptr);
    FixedAsker asker;
    asker.answer = TestPath("x");
    SetFileAsker(&asker);
    b.prog->Run(32839);
    SetFileAsker(nullptr);
    const QString path = QString::fromStdString(TestPath("x.jpg"));
    QImageReader r(path);
    EXPECT_EQ(r.format(), QByteArray("jpeg"));
    const QImage pic = r.read();
    const QImage screen = b.view->RenderPicture();
    ASSERT_FALSE(pic.isNull());
    EXPECT_EQ(pic.size(), screen.size());
    // The scroll bars stand at 0: the page's origin is the window's.
    const QRectF plan = b.view->DeviceRect(b.view->m_rcPlan);
    EXPECT_GT(DarkCentre(pic, plan).x(), plan.left());
    EXPECT_NEAR(DarkCentre(pic, plan).x(), DarkCentre(Grab(b.view), plan).x(), 3);
}

TEST(BlockTools, APictureIsAtMostFiftyThousandPixelsWide) {
    Block wide(40000);
    ASSERT_NE(wide.view, nullptr);
    ASSERT_GT(wide.view->m_nWidthPx, 30000);
    FixedAsker asker;
    asker.answer = TestPath("wide.png");
    SetFileAsker(&asker);
    wide.prog->Run(32839);
    SetFileAsker(nullptr);
    QImageReader r(QString::fromStdString(TestPath("wide.png")));
    EXPECT_EQ(r.size().width(), CDelvora32View3d::kMaxPictureWidth);
    EXPECT_GT(r.size().height(), 10);
}

// Printing to a PDF gives one page whose picture holds the block's slices.
TEST(BlockTools, PrintingToPdfDrawsTheBlock) {
    if (QStandardPaths::findExecutable("pdftoppm").isEmpty())
        GTEST_SKIP() << "poppler's tools are not installed";
    Block b;
    ASSERT_NE(b.view, nullptr);
    const std::string pdf = TestPath("block.pdf");
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setPageOrientation(QPageLayout::Landscape);
    printer.setOutputFileName(QString::fromStdString(pdf));
    CDelvora32View3d::s_printer = [&](QWidget*) { return &printer; };
    b.prog->Run(57607);
    CDelvora32View3d::s_printer = nullptr;
    QProcess tool;
    tool.start(QStringLiteral("pdftoppm"), {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("60"),
                                            QString::fromStdString(pdf), QString::fromStdString(TestPath("page"))});
    ASSERT_TRUE(tool.waitForFinished(60000));
    ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
    const QImage page(QString::fromStdString(TestPath("page-1.png")));
    ASSERT_FALSE(page.isNull());
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(TestPath("page-2.png"))));
    int dark = 0, grey = 0;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x) {
            const QRgb c = page.pixel(x, y);
            const int g = qGray(c);
            dark += g < 40;
            grey += g >= 40 && g < 230 && qRed(c) == qGreen(c) && qGreen(c) == qBlue(c);
        }
    EXPECT_GT(dark, 4);          // the reflector
    EXPECT_GT(grey, 2000);       // the grey slices around it

    // The preview shows that one page.
    int previewPages = -1;
    OnNextDialog<QPrintPreviewDialog>(
        [&](QPrintPreviewDialog* d) {
            EXPECT_TRUE(b.view->m_bPreview);
            if (auto* w = d->findChild<QPrintPreviewWidget*>()) {
                w->updatePreview();
                previewPages = w->pageCount();
            }
        },
        false);
    b.prog->Run(57609);
    EXPECT_EQ(previewPages, 1);
    EXPECT_FALSE(b.view->m_bPreview);
}

// The scale numbers along the panels' left and top edges stand whole within
// the window and within the picture printed and filmed from it ("50" read
// ")0" where the text began left of the page).
TEST(BlockTools, ScaleNumbersStayWholeInTheWindowAndThePicture) {
    Block b;
    ASSERT_NE(b.view, nullptr);
    double pictureScale = 1.0;
    const auto inside = [&](const QRectF& room, const char* where) {
        ASSERT_FALSE(b.view->m_drawnTexts.empty()) << where;
        for (const auto& [text, box] : b.view->m_drawnTexts) {
            EXPECT_GE(box.left(), room.left() - 0.5) << where << ": " << text.toStdString();
            EXPECT_GE(box.top(), room.top() - 0.5) << where << ": " << text.toStdString();
            EXPECT_LE(box.right(), room.right() + 0.5) << where << ": " << text.toStdString();
            EXPECT_LE(box.bottom(), room.bottom() + 0.5) << where << ": " << text.toStdString();
            // No number stands over a section's picture, where the picture
            // drawn after it would cover it ("0.00м" read "0.").
            const double s = where[0] == 'p' ? pictureScale : 1.0;
            for (const PanelRect* r : {&b.view->m_rcPlan, &b.view->m_rcSecXZ, &b.view->m_rcSecYZ}) {
                QRectF panel = b.view->DeviceRect(*r);
                // A text box holds its line's leading: a few pixels over the edge are no digit.
                panel = QRectF(panel.topLeft() * s, panel.size() * s).adjusted(4, 4, -4, -4);
                EXPECT_FALSE(panel.intersects(box)) << where << ": " << text.toStdString();
            }
        }
    };
    ASSERT_EQ(b.view->horizontalScrollBar()->value(), 0);
    ASSERT_EQ(b.view->verticalScrollBar()->value(), 0);
    Grab(b.view);
    inside(QRectF(QPointF(0, 0), QSizeF(b.view->viewport()->size())), "window");
    // The picture command draws the page print and film draw: its text boxes
    // stay until the window paints again.
    FixedAsker asker;
    asker.answer = TestPath("page.png");
    SetFileAsker(&asker);
    b.prog->app.MainFrame()->UpdateCommands();
    QAction* save = b.prog->app.MainFrame()->Command(32839);
    ASSERT_NE(save, nullptr);
    save->trigger();
    SetFileAsker(nullptr);
    const QImage pic(QString::fromStdString(TestPath("page.png")));
    ASSERT_FALSE(pic.isNull());
    inside(QRectF(pic.rect()), "picture");
}
