// The small panels of the acquisition window on their own, offscreen: the
// label-set file in its two encodings and its bad lines, the tape plane's
// points and scale in pixels, and the keypad help's fields.
#include "CKeypadHelpDlg.h"
#include "CLabSettingDlg.h"
#include "CRulPlane.h"
#include "Codepage.h"
#include "TestEnv.h"

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>

#include <gtest/gtest.h>

using namespace dlv;
using namespace dlv::test;

namespace {

// Each UTF-16 unit is written low byte first and no byte-order mark is put in front: "5" becomes
// 35 00 and "Я", U+042F, becomes 2F 04.
std::string Utf16(const std::string &utf8) {
    const std::u16string u = Utf8ToUtf16(utf8);
    std::string bytes;
    for (char16_t c : u) {
        bytes += char(c & 0xFF);
        bytes += char(c >> 8);
    }
    return bytes;
}

} // namespace

// An entry keeps only the code digit and the first word. A file with no valid line still reads as
// success, with an empty list, so the last case expects true and no entries.
TEST(LabelSetFile, LinesBecomeAtMostNineEntries) {
    const struct {
        const char *name;
        std::string bytes;
        std::vector<std::string> entries;
    } cases[] = {
        {"twelve valid lines: the first nine",
         "1 a\n2 b\n3 c\n4 d\n5 e\n6 f\n7 g\n8 h\n9 i\n1 j\n2 k\n3 l\n",
         {"1 a", "2 b", "3 c", "4 d", "5 e", "6 f", "7 g", "8 h", "9 i"}},
        {"codes 0 and 10 skipped, a second word dropped", Utf8ToAnsi("0 zero\n10 ten\n3 Труба старая\n"), {"3 Труба"}},
        {"8-bit, CR LF, the code page", Utf8ToAnsi("2 Кабель\r\n4 Люк\r\n"), {"2 Кабель", "4 Люк"}},
        {"UTF-16 without a byte-order mark", Utf16("5 Яма\r\n6 Колодец"), {"5 Яма", "6 Колодец"}},
        {"the last line without a line feed", "7 end", {"7 end"}},
        {"no code, no word", "x y\n8\n\n", {}},
    };
    for (const auto &c : cases) {
        const std::string path = TestPath("set.txt");
        WriteBytes(path, c.bytes);
        LabelSet s;
        ASSERT_TRUE(ReadLabelSet(path, s)) << c.name;
        EXPECT_EQ(s.entries, c.entries) << c.name;
        // Codes run from 1 to 9, so the first character of an entry is the whole code: "3 Труба"
        // gives '3' - '0' = 3.
        for (size_t i = 0; i < s.entries.size(); ++i)
            EXPECT_EQ(s.codes[i], s.entries[i][0] - '0') << c.name;
    }
}

TEST(LabelSetFile, AnUnreadableFileKeepsTheList) {
    CLabSettingDlg d;
    const std::string path = TestPath("set.txt");
    WriteBytes(path, "1 first\n2 second\n");
    ASSERT_TRUE(d.Load(path));
    ASSERT_EQ(d.m_nEntryCount, 2);
    // Rows count from 0 and the code travels as the item's user data: row 1 holds code 2, while
    // Name gives the word without it.
    EXPECT_EQ(d.List()->item(1)->data(Qt::UserRole).toInt(), 2);
    EXPECT_EQ(d.Name(1), "second");
    EXPECT_FALSE(d.Load(TestPath("missing.txt")));
    EXPECT_EQ(d.m_nEntryCount, 2);
    EXPECT_EQ(d.m_Entries.size(), 2u);
}

// The scale "0.5 m": 500 mm is the plot's full width and height; the
// newest point is a red square, the path blue.
TEST(TapePlane, HalfAMetreSpansThePlot) {
    auto path = std::make_shared<CTapePath>();
    CRulPlane plane(nullptr, path);
    plane.resize(900, 355);
    plane.Scale()->setCurrentIndex(0);
    ASSERT_EQ(plane.Scale()->currentText(), "0.5 m");
    plane.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&plane));
    const QRect r = plane.PlotRect();
    // At 900 by 355 the plot is 890 by 300 from (5, 50), so 250 mm falls on pixel (450, 200) and
    // 500 mm on (895, 50).
    ASSERT_EQ(r, QRect(5, 50, plane.width() - 10, plane.height() - 55));
    // QRect::bottom() is top + height - 1, so the lower edge, 350, is added up by hand to match
    // the scale.
    const int bottom = r.top() + r.height();
    plane.AddPoint(250, 250, 0, 0, 1000);
    plane.AddPoint(500, 500, 10, 20, 1000);
    const QImage img = plane.grab().toImage();
    // 500 mm: the top-right corner of the plot; 250 mm: its middle, on the path.
    EXPECT_EQ(img.pixel(r.left() + r.width(), bottom - r.height()), qRgb(255, 0, 0));
    EXPECT_EQ(img.pixel(r.left() + r.width() / 2, bottom - r.height() / 2), qRgb(0, 0, 255));
    EXPECT_NE(img.pixel(r.left() + r.width() / 2 + 2, bottom - r.height() / 2), qRgb(255, 0, 0)) << "a square at an old point";
    EXPECT_EQ(plane.Edit(1454)->text(), "20");
    EXPECT_EQ(plane.Edit(1455)->text(), "500");
}

TEST(TapePlane, ARepeatedPositionAddsNoPointAndAClearStartsAtTheCurrentOne) {
    auto path = std::make_shared<CTapePath>();
    CRulPlane plane(nullptr, path);
    // The return value counts coordinates, two to a point: 2 for the first, still 2 for the
    // repeat, 4 once x has moved to 11.
    EXPECT_EQ(plane.AddPoint(10, 20, 0, 0, 1000), 2);
    EXPECT_EQ(plane.AddPoint(10, 20, 0, 0, 1000), 2);
    EXPECT_EQ(plane.AddPoint(11, 20, 0, 0, 1000), 4);
    plane.OnClear();
    const CTapePath::Copy c = path->Take();
    // OnClear keeps the last position as the first point of the new path, so the list holds 11 and
    // 20 rather than nothing.
    EXPECT_EQ(c.points, (std::vector<double>{11, 20}));
    EXPECT_EQ(plane.AddPoint(11, 20, 0, 0, 1000), 0);
}

TEST(KeypadHelp, HintsGoToTheirFieldAndOthersAreIgnored) {
    CKeypadHelpDlg d(nullptr);
    // Posted events belong to Qt, which deletes them after delivery, so they must come from new;
    // nothing reaches the fields until processEvents runs. Fields 6 and 0 lie outside 1 to 5, and
    // their hints must change nothing.
    QCoreApplication::postEvent(&d, new KeypadHintEvent(51719, 1));
    QCoreApplication::postEvent(&d, new KeypadHintEvent(51717, 5));
    QCoreApplication::postEvent(&d, new KeypadHintEvent(51711, 6));
    QCoreApplication::postEvent(&d, new KeypadHintEvent(51711, 0));
    QCoreApplication::processEvents();
    EXPECT_EQ(d.Field(1)->text(), QString::fromUtf8("Пауза"));
    EXPECT_EQ(d.Field(5)->text(), QString::fromUtf8("Запись"));
    for (int f = 2; f <= 4; ++f)
        EXPECT_TRUE(d.Field(f)->text().isEmpty()) << f;
    EXPECT_EQ(d.Field(6), nullptr);
}
