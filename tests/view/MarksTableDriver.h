#pragma once
// Drives the marks table window as a user does: clicks on cells, typed
// texts, its buttons and a header click, with the colour chooser answered.
#include "DialogDriver.h"
#include "Codepage.h"
#include "F4Profile.h"
#include "ReportCtrl.h"
#include "ReportCtrlDlg.h"
#include "TestEnv.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace dlv::test {

// 200 traces 0.1 m apart; marks: text "A" on 20 (blue), plain on 50 and 110,
// text "B" on 80 at sample 100 (green), text "C" on 150 (red); the plain
// marks count from 10.
inline void AddFiveMarks(CF4Profile& p) {
    p.m_header.nMarkNumberBase = 10;
    for (int t = 0; t < p.m_header.nTraces; ++t)
        p.m_pTraceHeaders[size_t(t)].nPosition = 100 * t;
    const struct {
        int trace;
        const char* text;
        uint32_t colour;
        int sample;
    } marks[] = {{20, "A", 0xFF0000, 0}, {50, nullptr, 0, 0}, {80, "B", 0x00FF00, 100}, {110, nullptr, 0, 0}, {150, "C", 0x0000FF, 0}};
    uint32_t id = 2;
    for (const auto& m : marks) {
        F4TraceHeader& th = p.m_pTraceHeaders[size_t(m.trace)];
        th.nMarkValue = m.sample;
        th.nMarkId = 1;
        if (m.text && p.SetMark(id, m.text, m.colour))
            th.nMarkId = id++;
    }
}

// A profile file of 200 traces of a slow wave with the five marks above.
inline std::string MakeMarkedFile(const std::string& name) {
    CF4Profile p(false);
    EXPECT_TRUE(p.AllocTraces(200, 256, true));
    F4ProfileHeader& h = p.m_header;
    h.nTimeRange = 64;
    h.fEpsilon = 4;
    h.nStepX = 100;
    h.nWhitePercent = h.nBlackPercent = 1000;
    for (int t = 0; t < 200; ++t)
        for (int s = 0; s < 256; ++s)
            p.SetSample(t, s, float(1000 * std::sin(0.05 * s)));
    for (int i = 0; i < 256; ++i)
        p.m_palette[i] = uint32_t(i | i << 8 | i << 16);
    AddFiveMarks(p);
    const std::string path = TestPath(name);
    EXPECT_TRUE(p.SaveFile(path));
    return path;
}

// Trace, mark id, sample, text and colour of every marked trace.
struct MarkState {
    struct Row {
        int trace;
        uint32_t id;
        int sample;
        std::string text;
        uint32_t colour;
        bool operator==(const Row&) const = default;
    };
    std::vector<Row> rows;
    explicit MarkState(const CF4Profile& p) {
        for (int t = 0; t < p.m_header.nTraces; ++t) {
            const F4TraceHeader& th = p.m_pTraceHeaders[size_t(t)];
            if (th.nMarkId == 0)
                continue;
            Row r{t, th.nMarkId, th.nMarkValue, {}, 0};
            const int i = p.FindMark(th.nMarkId);
            if (th.nMarkId >= 2 && i >= 0) {
                r.text = FromAnsiField(p.m_pMarks[size_t(i)].szText, sizeof p.m_pMarks[0].szText);
                r.colour = p.m_pMarks[size_t(i)].dwValue;
            }
            rows.push_back(r);
        }
    }
};

inline std::ostream& operator<<(std::ostream& o, const MarkState::Row& r) {
    return o << "{" << r.trace << ", " << r.id << ", " << r.sample << ", \"" << r.text << "\", " << std::hex << r.colour
             << std::dec << "}";
}

struct MarksTable {
    CReportCtrlDlg* dlg;
    CReportCtrl* list;
    explicit MarksTable(CReportCtrlDlg* d) : dlg(d), list(d->m_list) {}
    int RowOf(int trace) {
        for (int r = 0; r < list->rowCount(); ++r)
            if (list->GetCellText(r, 0) == QString::number(trace))
                return r;
        ADD_FAILURE() << "no row of trace " << trace;
        return -1;
    }
    QPoint Centre(int row, int column) { return list->visualRect(list->model()->index(row, column)).center(); }
    void Click(QPoint p) { QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, p); }
    // A cell's edit begins on a click on its row once the row is selected.
    void Edit(int row, int column) {
        const int ready = CReportCtrl::kSelected | CReportCtrl::kFocused;
        if ((list->GetRowState(row) & ready) != ready)
            Click(Centre(row, column));
        Click(Centre(row, column));
    }
    void Type(const QString& text) {
        QLineEdit* e = list->EditBox();
        ASSERT_TRUE(e->isVisible());
        e->selectAll();
        for (QChar c : text) { // keyClicks takes ASCII only
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(e, &press);
        }
        QTest::keyClick(e, Qt::Key_Return);
    }
    void Tick(int row) {
        QStyleOptionViewItem opt;
        opt.initFrom(list);
        opt.rect = list->visualRect(list->model()->index(row, 0));
        opt.features = QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
        Click(list->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &opt, list).center());
    }
    void Press(const char* button) {
        auto* b = dlg->findChild<QPushButton*>(QString::fromLatin1(button));
        ASSERT_NE(b, nullptr) << button;
        b->click();
    }
    void SortBy(int column) {
        QHeaderView* h = list->horizontalHeader();
        QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, QPoint(h->sectionViewportPosition(column) + 5, h->height() / 2));
    }
    QStringList Column(int c) {
        QStringList s;
        for (int r = 0; r < list->rowCount(); ++r)
            s << list->GetCellText(r, c);
        return s;
    }
};

// Runs f on the next marks table window, then presses its button ("1" OK,
// "2" Cancel); a missing window fails the test.
inline void OnNextMarksTable(std::function<void(MarksTable&)> f, const char* button) {
    OnNextModalOf<CReportCtrlDlg>([f, button](CReportCtrlDlg* d) {
        MarksTable t(d);
        f(t);
        t.Press(button);
        if (d->isVisible()) {
            ADD_FAILURE() << "the window stayed open";
            d->reject();
        }
    });
}

inline constexpr uint32_t kChosen = 0x1EC80A; // RGB(10, 200, 30)

// The edits of the done-when walk: a text, a colour, a new row at 12.45 m,
// a deleted row and a sort by distance.
inline void EditTheFiveMarks(MarksTable& t) {
    EXPECT_EQ(t.Column(0), (QStringList{"20", "50", "80", "110", "150"}));
    EXPECT_EQ(t.Column(4), (QStringList{"A", "12", "B", "14", "C"}));
    EXPECT_EQ(t.Column(1)[2], "8.000");
    auto saved = CReportCtrl::s_chooseColour;
    CReportCtrl::s_chooseColour = [](QColor& c, QWidget*) {
        c = QColor(10, 200, 30);
        return true;
    };
    t.Edit(t.RowOf(80), 4);
    t.Type(QString::fromUtf8("Опора-7"));
    t.Edit(t.RowOf(20), 3);
    CReportCtrl::s_chooseColour = saved;
    t.Press("1382");
    ASSERT_EQ(t.list->GetCellText(0, 0), " ");
    t.Edit(0, 1);
    t.Type("12.45");
    EXPECT_EQ(t.list->GetCellText(0, 0), "125");
    EXPECT_EQ(t.list->GetCellText(0, 1), "12.500");
    EXPECT_EQ(t.list->GetCellText(0, 2), "0.00");
    EXPECT_EQ(t.list->GetCellBkColor(0, 3), QColor(255, 0, 0));
    t.Tick(t.RowOf(150));
    t.Press("1381");
    t.SortBy(1);
    EXPECT_EQ(t.Column(0), (QStringList{"20", "50", "80", "110", "125"}));
}

// What the table above writes; sample80 is the sample the shown depth of
// trace 80 gives back.
inline std::vector<MarkState::Row> EditedMarks(int sample80) {
    return {{20, 2, 0, "A", kChosen},
            {50, 3, 0, "12", 0x0000FF},
            {80, 4, sample80, "Опора-7", 0x00FF00},
            {110, 5, 0, "14", 0x0000FF},
            {125, 1, 0, "", 0}};
}

// The sample the table's depth text of a mark at sample s writes back: the
// last depth-table entry not below the depth shown to the centimetre.
inline int SampleBack(const CF4Profile& p, int s) {
    const double shown = std::round(p.m_depth[s]) / 100.0;
    int back = 0;
    for (int i = 0; i < p.m_header.nSamples && shown * 100 >= p.m_depth[i]; ++i)
        back = i;
    return back;
}

} // namespace dlv::test
