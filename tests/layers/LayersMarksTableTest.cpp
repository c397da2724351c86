// The marks table window from the layers window: the same walk as in the
// profile window, on the layer set's profile, drawn and undone in one step;
// Cancel keeps no undo step.
#include "CommandIds.h"
#include "Delvora32App.h"
#include "Delvora32DocL.h"
#include "Delvora32ViewL.h"
#include "LayersAppUtil.h"
#include "LayersStringIds.h"
#include "MainFrame.h"
#include "SizeFrame.h"
#include "../view/MarksTableDriver.h"

using namespace dlv;
using namespace dlv::test;

namespace {

// The opened profile is turned into a layer set by command 33015, so doc and view belong to the
// resulting layers document and not to the profile's own. Both point into app and hold until
// TearDown closes the documents.
class LayersMarks : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(app.InitInstance({}, TestOptions()));
        app.MainFrame()->resize(1000, 900);
        app.MainFrame()->show();
        ASSERT_NE(app.OpenDocumentFile(MakeMarkedFile("layers-marks.gpr2")), nullptr);
        Trigger(33015); // open as layers
        const LayersWin w = ActiveLayers(app);
        doc = w.doc;
        view = w.view;
        ASSERT_TRUE(doc && view);
        app.ActiveEntry()->frame->resize(900, 750);
        QApplication::processEvents();
    }
    void TearDown() override { EXPECT_TRUE(app.CloseAllDocuments()); }
    void Trigger(unsigned id) {
        test::Trigger(app.MainFrame(), id);
        QApplication::processEvents();
    }
    // Whether colour is drawn within two pixels of trace t's line, half way down.
    bool DrawnAt(int t, QRgb colour) {
        const QImage img = view->grab().toImage();
        const ViewMapping m = view->ScreenMapping();
        const LRect& r = view->m_rcImage;
        const double W = r.right - r.left;
        // The place is counted from the first visible trace: with traces 0 to 199 over a width of
        // 800, trace 150 lies 600 from the left edge. The max keeps an empty view from dividing by
        // zero.
        const double x = r.left + (t - view->m_nVisibleFirst) * W / std::max(view->m_nVisibleCount, 1);
        // Three heights with five columns each give 15 pixels, and one match is enough. Alpha is
        // forced to 255 before comparing, because qRgb makes opaque colours.
        for (double f : {0.3, 0.5, 0.7}) {
            const QPointF c = m.ToDevice(x, r.top + f * (r.bottom - r.top));
            for (int dx = -2; dx <= 2; ++dx) {
                const QPoint p(int(c.x()) + dx, int(c.y()));
                if (img.rect().contains(p) && (img.pixel(p) | 0xFF000000u) == colour)
                    return true;
            }
        }
        return false;
    }
    CDelvora32App app;
    CDelvora32DocL* doc = nullptr;
    CDelvora32ViewL* view = nullptr;
};

} // namespace

TEST_F(LayersMarks, OkWritesTheTableIntoTheLayerSetsProfileAndOneUndoGivesItBack) {
    CF4Profile& p = doc->m_layers.m_profile;
    const MarkState before(p);
    ASSERT_EQ(before.rows.size(), 5u);
    const bool sheet = view->m_bDrawLabelSheet;
    EXPECT_TRUE(DrawnAt(150, qRgb(255, 0, 0)));
    // The driver must be armed first, because the table is opened and answered while Trigger runs.
    OnNextMarksTable(EditTheFiveMarks, "1");
    Trigger(lcmd::kLabelSheet);
    EXPECT_EQ(MarkState(p).rows, EditedMarks(SampleBack(p, 100)));
    EXPECT_NE(view->m_bDrawLabelSheet, sheet);
    EXPECT_TRUE(DrawnAt(20, qRgb(10, 200, 30)));
    // The old place is checked too: a picture that only gained the new line would pass the check
    // above.
    EXPECT_FALSE(DrawnAt(150, qRgb(255, 0, 0)));
    Trigger(cmd::kEditUndo);
    EXPECT_EQ(MarkState(doc->m_layers.m_profile).rows, before.rows);
}

TEST_F(LayersMarks, CancelChangesNoMarkAndKeepsNoUndoStep) {
    const MarkState before(doc->m_layers.m_profile);
    // Depth of the undo list and modified flag are taken beforehand, to catch a Cancel that
    // restores the marks but still leaves a step or a changed document.
    const int undo = doc->m_nUndoTop;
    const bool modified = doc->IsModified();
    OnNextMarksTable(EditTheFiveMarks, "2");
    Trigger(lcmd::kLabelSheet);
    EXPECT_EQ(MarkState(doc->m_layers.m_profile).rows, before.rows);
    EXPECT_EQ(doc->m_nUndoTop, undo);
    EXPECT_EQ(doc->IsModified(), modified);
}
