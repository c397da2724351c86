// The report list: columns from their text, the comparison of its sort,
// sorting by header clicks, the in-place editor's keys, the colour column,
// check boxes by click and key, and bulk deletion by state.
#include "ReportCtrl.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QLocale>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTest>

#include <gtest/gtest.h>

using namespace dlv;

namespace {

// Pieces are split at semicolons, each a heading, a width and an optional alignment, where 1
// centres and 0 aligns left. The tests below rely on the order: column 3 is the colour column and
// column 4 the last one.
const QString kMarksColumns = QString::fromUtf8("Трасса, 60;Дистанция, 80;Глубина, 70, 1;Цвет,30;Текст метки, 120, 0");

// A shown table of rows whose cells are "r<row>c<col>" unless given.
struct Table {
    CReportCtrl list;
    // Column 0 takes the given texts, one row for each, which lets a test choose its sort keys or
    // row count. The other cells name their original row, so a moved row can be recognised.
    explicit Table(const QStringList& firstColumn = {"a", "b", "c"}) {
        list.SetColumns(kMarksColumns);
        for (int r = 0; r < firstColumn.size(); ++r) {
            list.InsertRow(r, firstColumn[r]);
            for (int c = 1; c < list.columnCount(); ++c)
                list.SetCellText(r, c, QString("r%1c%2").arg(r).arg(c));
        }
        list.EnableEditing(true);
        list.resize(500, 300);
        list.show();
        // An EXPECT, because the ASSERT macros return from the function and cannot be used in a
        // constructor.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&list));
    }
    QPoint Centre(int row, int column) { return list.visualRect(list.model()->index(row, column)).center(); }
    // Asks the style for the place of the check box in column 0, since it differs between styles.
    // The check indicator feature has to be set, or the style reserves no room for a box.
    QPoint CheckBox(int row) {
        QStyleOptionViewItem opt;
        opt.initFrom(&list);
        opt.rect = list.visualRect(list.model()->index(row, 0));
        opt.features = QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
        return list.style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &opt, &list).center();
    }
    // Item views take mouse input on their viewport, and visualRect gives viewport coordinates, so
    // the points from Centre and CheckBox fit without conversion.
    void Click(QPoint at) { QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, at); }
    // The target is chosen anew at each press: the edit box while it is visible, otherwise the
    // list.
    void Key(Qt::Key k) { QTest::keyClick(list.EditBox()->isVisible() ? static_cast<QWidget*>(list.EditBox()) : &list, k); }
    QStringList Column(int c) {
        QStringList s;
        for (int r = 0; r < list.rowCount(); ++r)
            s << list.GetCellText(r, c);
        return s;
    }
};

} // namespace

TEST(ReportCtrl, ColumnsFromTheirTextWithWidthAndAlignment) {
    CReportCtrl list;
    // The empty piece between the two semicolons makes no column, so five and one give six. The
    // last has no width and gets 100.
    ASSERT_TRUE(list.SetColumns(kMarksColumns + ";;Без ширины"));
    ASSERT_EQ(list.columnCount(), 6);
    const int widths[] = {60, 80, 70, 30, 120, 100};
    for (int c = 0; c < 6; ++c)
        EXPECT_EQ(list.columnWidth(c), widths[c]) << c;
    EXPECT_EQ(list.horizontalHeaderItem(1)->text(), QString::fromUtf8("Дистанция"));
    EXPECT_EQ(list.horizontalHeaderItem(2)->textAlignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    EXPECT_EQ(list.horizontalHeaderItem(4)->textAlignment() & Qt::AlignHorizontal_Mask, Qt::AlignLeft);
    // Only blank pieces: the call fails and also leaves the list without its former columns, which
    // is why the insertion below returns -1.
    EXPECT_FALSE(list.SetColumns(" ; "));
    EXPECT_EQ(list.InsertRow(0, "x"), -1) << "no columns, no rows";
}

// A digit count of 3 pads 12.5 to 12.500, while -1 writes only the digits needed, so 7.0 becomes
// 7. A row that does not exist gives an invalid colour.
TEST(ReportCtrl, CellTextsFromNumbers) {
    Table t({"a"});
    t.list.SetCellText(0, 1, 12.5, 3);
    EXPECT_EQ(t.list.GetCellText(0, 1), "12.500");
    t.list.SetCellText(0, 1, 12.5, -1);
    EXPECT_EQ(t.list.GetCellText(0, 1), "12.5");
    t.list.SetCellText(0, 1, 7.0, -1);
    EXPECT_EQ(t.list.GetCellText(0, 1), "7");
    t.list.SetCellText(0, 1, -3);
    EXPECT_EQ(t.list.GetCellText(0, 1), "-3");
    EXPECT_FALSE(t.list.GetCellBkColor(5, 0).isValid());
}

// Both texts must fit a kind for it to apply. "abc" could be hexadecimal, but "1.5" is not, so the
// pair is compared as texts; "ff" and "FF" are both 255 and tie.
TEST(ReportCtrl, ComparisonKnowsHexNumbersPercentAndDates) {
    // The day.month.year dates need a locale that reads them so. 1 February comes after 15
    // January, whereas as texts "01" would come before "15".
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    struct Case {
        const char *a, *b;
        int order;
    } cases[] = {
        {"9", "10", -1},           // hexadecimal 0x9 < 0x10
        {"10", "2A", -1},          // 0x10 < 0x2A
        {"2A", "9", 1},            //
        {"5%", "12.5", -1},        // numbers, "%" allowed after one
        {"12.5", "5", 1},          //
        {"1.5", "abc", -1},        // "abc" is no decimal: texts
        {"Zeta", "alpha", -1},     // texts are case-sensitive
        {"01.02.2024", "15.01.2024", 1}, // dates of the locale, not texts
        {"31.12.2023", "01.01.2024", -1},
        {"", "5", -1},             // an empty text is no number
        {"ff", "FF", 0},
    };
    for (const Case& c : cases) {
        const int got = CReportCtrl::CompareCells(QString::fromUtf8(c.a), QString::fromUtf8(c.b));
        // Reduces the result to -1, 0 or 1, so only its sign matters and not its size.
        EXPECT_EQ((got > 0) - (got < 0), c.order) << c.a << " vs " << c.b;
    }
    // The default locale belongs to the whole process and would carry over into later tests.
    QLocale::setDefault(QLocale::c());
}

// The keys are hexadecimal: 9, 0x10 = 16 and 0x2A = 42. Row 1, which has the colour and the tick,
// therefore lands in row 2 after the first click.
TEST(ReportCtrl, HeaderClicksSortUpThenDownCarryingColoursAndChecks) {
    Table t({"9", "2A", "10"});
    t.list.SetCellBkColor(1, 3, QColor(1, 2, 3));
    t.list.ApplyRowState(1, CReportCtrl::kChecked);
    QSignalSpy sorted(&t.list, &CReportCtrl::sorted);
    QHeaderView* h = t.list.horizontalHeader();
    // Five pixels into the section keeps clear of its right edge, where a press would start a
    // resize instead of a sort.
    const QPoint head(h->sectionViewportPosition(0) + 5, h->height() / 2);
    QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, head);
    EXPECT_EQ(t.Column(0), (QStringList{"9", "10", "2A"}));
    EXPECT_EQ(t.list.GetCellBkColor(2, 3), QColor(1, 2, 3)) << "the colour moved with its row";
    EXPECT_EQ(t.list.GetRowState(2) & CReportCtrl::kChecked, CReportCtrl::kChecked);
    EXPECT_EQ(t.list.GetCellText(2, 1), "r1c1");
    QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, head);
    EXPECT_EQ(t.Column(0), (QStringList{"2A", "10", "9"}));
    ASSERT_EQ(sorted.count(), 2);
    // The signal carries the column and whether the order is ascending.
    EXPECT_EQ(sorted[0], (QList<QVariant>{0, true}));
    EXPECT_EQ(sorted[1], (QList<QVariant>{0, false}));
    // A changed cell forgets the sort: the next click sorts up again.
    t.list.SetCellText(0, 1, "x");
    EXPECT_EQ(t.list.SortColumn(), -1);
    QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, head);
    EXPECT_EQ(t.Column(0), (QStringList{"9", "10", "2A"}));
}

TEST(ReportCtrl, EscapeLeavesTheCellAndSendsNothingEnterKeepsTheText) {
    Table t;
    QSignalSpy edited(&t.list, &CReportCtrl::cellEdited);
    ASSERT_TRUE(t.list.BeginCellEdit(1, 4));
    ASSERT_TRUE(t.list.EditBox()->isVisible());
    // The whole text starts out selected, so typing replaces it; otherwise the result would be
    // "r1c4new".
    EXPECT_EQ(t.list.EditBox()->selectedText(), "r1c4");
    QTest::keyClicks(t.list.EditBox(), "new");
    t.Key(Qt::Key_Escape);
    EXPECT_FALSE(t.list.EditBox()->isVisible());
    // -1 stands for no edit in progress.
    EXPECT_EQ(t.list.EditRow(), -1);
    EXPECT_EQ(t.list.GetCellText(1, 4), "r1c4");
    EXPECT_EQ(edited.count(), 0);

    ASSERT_TRUE(t.list.BeginCellEdit(1, 4));
    QTest::keyClicks(t.list.EditBox(), "new");
    t.Key(Qt::Key_Return);
    EXPECT_EQ(t.list.GetCellText(1, 4), "new");
    ASSERT_EQ(edited.count(), 1);
    EXPECT_EQ(edited[0], (QList<QVariant>{1, 4}));
    // The same text again changes nothing and sends nothing.
    ASSERT_TRUE(t.list.BeginCellEdit(1, 4));
    t.Key(Qt::Key_Return);
    EXPECT_EQ(edited.count(), 1);
}

TEST(ReportCtrl, TabWalksTheRowAndWrapsFromTheLastColumnToTheFirst) {
    Table t;
    ASSERT_TRUE(t.list.BeginCellEdit(2, 1));
    QTest::keyClicks(t.list.EditBox(), "1.5");
    t.Key(Qt::Key_Tab);
    // Tab stores the typed text before it moves on to the next column.
    EXPECT_EQ(t.list.GetCellText(2, 1), "1.5");
    EXPECT_EQ(t.list.EditColumn(), 2);
    ASSERT_TRUE(t.list.BeginCellEdit(2, 4));
    t.Key(Qt::Key_Tab);
    EXPECT_EQ(t.list.EditRow(), 2);
    EXPECT_EQ(t.list.EditColumn(), 0);
    // The box has been reloaded from the cell it moved to: column 0 of row 2 holds "c".
    EXPECT_EQ(t.list.EditBox()->text(), "c");
    // Up and Down edit the same column a row away; at the top the edit stays.
    t.Key(Qt::Key_Up);
    EXPECT_EQ(t.list.EditRow(), 1);
    t.Key(Qt::Key_Up);
    // The Up before this one reached row 0; this one finds no row above and leaves the edit there.
    t.Key(Qt::Key_Up);
    EXPECT_EQ(t.list.EditRow(), 0);
    EXPECT_EQ(t.list.EditColumn(), 0);
}

TEST(ReportCtrl, ColourColumnOpensTheChooserAndATextBoxWhenCancelled) {
    Table t;
    auto saved = CReportCtrl::s_chooseColour;
    QColor offered;
    bool answer = true;
    // The hook receives the cell's colour and may change it in place. It writes a new colour even
    // when it answers false, so the cancelled case shows that the list ignores it.
    CReportCtrl::s_chooseColour = [&](QColor& c, QWidget*) {
        offered = c;
        c = QColor(10, 200, 30);
        return answer;
    };
    t.list.SetCellBkColor(0, 3, QColor(255, 0, 0));
    ASSERT_TRUE(t.list.BeginCellEdit(0, 3));
    EXPECT_EQ(offered, QColor(255, 0, 0));
    EXPECT_EQ(t.list.GetCellBkColor(0, 3), QColor(10, 200, 30));
    EXPECT_FALSE(t.list.EditBox()->isVisible());
    answer = false;
    ASSERT_TRUE(t.list.BeginCellEdit(1, 3));
    // A cell without a colour of its own reports the palette's base colour.
    EXPECT_EQ(t.list.GetCellBkColor(1, 3), t.list.palette().color(QPalette::Base)) << "cancelled: unchanged";
    EXPECT_TRUE(t.list.EditBox()->isVisible());
    EXPECT_EQ(t.list.EditColumn(), 3);
    // The hook refers to local variables of this test, so it has to be replaced before they go out
    // of scope.
    CReportCtrl::s_chooseColour = saved;
}

TEST(ReportCtrl, ClicksTickAndEditSpaceDoesNotTick) {
    Table t;
    QSignalSpy checked(&t.list, &CReportCtrl::rowChecked);
    t.Click(t.CheckBox(1));
    // An exact comparison: one click on the box ticks the row, selects it and gives it the focus.
    EXPECT_EQ(t.list.GetRowState(1), CReportCtrl::kChecked | CReportCtrl::kSelected | CReportCtrl::kFocused);
    ASSERT_EQ(checked.count(), 1);
    EXPECT_EQ(checked[0][0].toInt(), 1);
    // Space on the focused row leaves its box alone.
    t.list.setFocus();
    // Qt's item views normally toggle a checkable item on Space, so this guards a deliberate
    // difference.
    QTest::keyClick(&t.list, Qt::Key_Space);
    EXPECT_EQ(t.list.CountRows(CReportCtrl::kChecked), 1);
    // Mode 2 keeps one ticked row; mode 3 boxes do not follow clicks.
    t.list.SetCheckMode(2);
    // Row 1 was ticked before, so a count of one means that ticking row 0 cleared it.
    t.Click(t.CheckBox(0));
    EXPECT_EQ(t.list.CountRows(CReportCtrl::kChecked), 1);
    EXPECT_TRUE(t.list.GetRowState(0) & CReportCtrl::kChecked);
    t.list.SetCheckMode(3);
    t.Click(t.CheckBox(2));
    EXPECT_FALSE(t.list.GetRowState(2) & CReportCtrl::kChecked);
    // A click on the row that is already selected and focused edits the cell.
    t.list.SetCheckMode(1);
    t.Click(t.Centre(0, 4));
    EXPECT_EQ(t.list.EditRow(), -1) << "the first click only selects";
    t.Click(t.Centre(0, 4));
    EXPECT_EQ(t.list.EditRow(), 0);
    EXPECT_EQ(t.list.EditColumn(), 4);
}

TEST(ReportCtrl, DeletingByStateTakesTheTickedRowsOnly) {
    Table t({"a", "b", "c", "d"});
    t.list.ApplyToRows(CReportCtrl::kAll, CReportCtrl::kChecked);
    // All four rows were ticked; clearing row 2 leaves three to delete and "c" to survive.
    t.list.ApplyRowState(2, CReportCtrl::kUnchecked);
    // The edit is open on a row about to be deleted. It has to end without storing its text, or
    // "dropped" could land in a row that moved up.
    ASSERT_TRUE(t.list.BeginCellEdit(0, 4));
    QTest::keyClicks(t.list.EditBox(), "dropped");
    EXPECT_EQ(t.list.DeleteRowsByState(CReportCtrl::kChecked), 3);
    EXPECT_EQ(t.Column(0), (QStringList{"c"}));
    EXPECT_EQ(t.list.EditRow(), -1);
    EXPECT_EQ(t.list.DeleteRowsByState(CReportCtrl::kAll), 1);
    EXPECT_EQ(t.list.rowCount(), 0);
}
