// The marks table window in the running program over a profile with five
// marks: edits, a new row, a deletion and a sort written back by OK, drawn
// by the view and undone in one step; Cancel changes nothing; the window's
// own rules for rows that name no trace.
#include "MarksTableDriver.h"
#include "ToolsFixture.h"

using namespace dlv;
using namespace dlv::test;

namespace {

bool Grey(QRgb c) { return qRed(c) == qGreen(c) && qGreen(c) == qBlue(c); }

// Pixels of the grabbed view over the columns of trace t, down the image.
std::vector<QRgb> ColumnOf(Opened& o, const QImage& img, int t) {
    const QPoint a = o.PointOn(t, 60), b = o.PointOn(t + 1, 200);
    std::vector<QRgb> px;
    for (int y = a.y(); y <= b.y(); ++y)
        for (int x = a.x(); x < b.x(); ++x)
            px.push_back(img.pixel(x, y) | 0xFF000000u);
    return px;
}

bool Has(const std::vector<QRgb>& px, QRgb c) { return std::find(px.begin(), px.end(), c) != px.end(); }
bool AllGrey(const std::vector<QRgb>& px) { return std::all_of(px.begin(), px.end(), Grey); }

} // namespace

TEST(MarksTable, OkWritesWhatTheTableShowsAndOneUndoGivesTheFiveMarksBack) {
    Opened o(MakeMarkedFile("five.gpr2"));
    ASSERT_NE(o.view, nullptr);
    CF4Profile& p = o.doc->m_profile;
    const MarkState before(p);
    ASSERT_EQ(before.rows.size(), 5u);
    const bool sheet = o.view->m_bLabelSheet;
    QImage img = o.view->grab().toImage();
    EXPECT_TRUE(Has(ColumnOf(o, img, 150), qRgb(255, 0, 0))) << "the text mark on 150 is drawn";
    EXPECT_TRUE(Has(ColumnOf(o, img, 20), qRgb(0, 0, 255)));
    EXPECT_TRUE(AllGrey(ColumnOf(o, img, 125)));

    OnNextMarksTable(EditTheFiveMarks, "1");
    o.Run(248);
    EXPECT_EQ(MarkState(p).rows, EditedMarks(SampleBack(p, 100)));
    EXPECT_NE(o.view->m_bLabelSheet, sheet) << "the label table toggled as before";
    EXPECT_EQ(o.doc->GetUndoNameId(), 0u);

    QApplication::processEvents();
    img = o.view->grab().toImage();
    EXPECT_TRUE(Has(ColumnOf(o, img, 20), qRgb(10, 200, 30))) << "the chosen colour";
    EXPECT_TRUE(Has(ColumnOf(o, img, 80), qRgb(0, 255, 0)));
    EXPECT_TRUE(AllGrey(ColumnOf(o, img, 150))) << "the deleted mark is gone";
    EXPECT_TRUE(Has(ColumnOf(o, img, 110), qRgb(255, 0, 0)));
    EXPECT_TRUE(Has(ColumnOf(o, img, 125), qRgb(255, 0, 0))) << "the new mark at 12.5 m";

    o.Run(57643);
    EXPECT_EQ(MarkState(o.doc->m_profile).rows, before.rows);
}

TEST(MarksTable, CancelChangesNoMarkAndKeepsNoUndoStep) {
    Opened o(MakeMarkedFile("cancel.gpr2"));
    ASSERT_NE(o.view, nullptr);
    const MarkState before(o.doc->m_profile);
    const int undo = o.doc->m_nUndoPos;
    const bool sheet = o.view->m_bLabelSheet;
    OnNextMarksTable(EditTheFiveMarks, "2");
    o.Run(248);
    EXPECT_EQ(MarkState(o.doc->m_profile).rows, before.rows);
    EXPECT_EQ(o.doc->m_nUndoPos, undo);
    EXPECT_FALSE(o.doc->CanUndo());
    EXPECT_FALSE(o.doc->IsModified());
    EXPECT_NE(o.view->m_bLabelSheet, sheet);
}

// The window on its own over a small profile: 10 traces 0.5 m apart.
class MarksTableRules : public ::testing::Test {
protected:
    CF4Profile p{false};
    void SetUp() override {
        ASSERT_TRUE(p.AllocTraces(10, 64, true));
        for (int t = 0; t < 10; ++t)
            p.m_pTraceHeaders[size_t(t)].nPosition = 500 * t;
    }
    void Fill(CReportCtrlDlg& d) {
        d.m_pProfile = &p;
        d.OnInitDialog();
    }
};

TEST_F(MarksTableRules, TypedCellsThatNameNoTraceLeaveNoMarkOffTheProfile) {
    for (int t : {2, 4, 6})
        p.m_pTraceHeaders[size_t(t)].nMarkId = 1;
    CReportCtrlDlg d(nullptr);
    Fill(d);
    MarksTable t(&d);
    d.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
    t.Edit(0, 0);
    t.Type("10"); // one beyond the last trace
    EXPECT_EQ(t.list->GetCellText(0, 0), "10");
    t.Edit(1, 1);
    t.Type("4.6"); // beyond the last trace at 4.5 m
    EXPECT_EQ(t.list->GetCellText(1, 0), "4") << "the row keeps its trace";
    t.Edit(2, 0);
    t.Type("abc");
    t.Edit(1, 2);
    t.Type("deep"); // no depth: the mark sits at sample 0
    d.WriteMarks();
    const MarkState m(p);
    ASSERT_EQ(m.rows.size(), 1u) << "the rows naming trace 10 and \"abc\" are skipped";
    EXPECT_EQ(m.rows[0].trace, 4);
    EXPECT_EQ(m.rows[0].sample, 0);
    EXPECT_EQ(m.rows[0].text, "2") << "the shown number became its text";
}

TEST_F(MarksTableRules, EmptyTableNewRowsAndLongTexts) {
    CReportCtrlDlg d(nullptr);
    Fill(d);
    MarksTable t(&d);
    EXPECT_EQ(t.list->rowCount(), 0);
    t.Press("1382");
    d.WriteMarks();
    MarkState m(p);
    ASSERT_EQ(m.rows.size(), 1u) << "an unedited new row is a plain mark on trace 0";
    EXPECT_EQ(m.rows[0], (MarkState::Row{0, 1, 0, "", 0}));

    d.OnInitDialog();
    ASSERT_EQ(t.list->rowCount(), 1);
    // 30 two-byte letters are 60 bytes of UTF-8 but 30 of the code page: kept
    // whole up to the field's 39 bytes, cut at a letter.
    const QString longText = QString::fromUtf8("ЖжЖжЖжЖжЖжЖжЖжЖжЖжЖжЖжЖжЖжЖжЖжЖжЖжЖжЖжЖжЖж");
    t.list->SetCellText(0, 4, longText);
    d.WriteMarks();
    m = MarkState(p);
    ASSERT_EQ(m.rows.size(), 1u);
    EXPECT_EQ(QString::fromStdString(m.rows[0].text), longText.left(39));

    t.Press("1541");
    t.Press("1381");
    EXPECT_EQ(t.list->rowCount(), 0);
    d.WriteMarks();
    EXPECT_TRUE(MarkState(p).rows.empty());
    EXPECT_TRUE(p.m_pMarks.empty());
}
