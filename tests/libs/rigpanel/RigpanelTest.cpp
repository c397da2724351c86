// The device panel: record sets as tables of vectors, the scheme's layout and
// clicks, the pages' checks and the callback record, through the window.
#include "RigFixture.h"
#include "cConWindow.h"
#include "cPages.h"
#include "cPlotElement.h"

#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QLayout>
#include <QTest>

#include <gtest/gtest.h>

using namespace rigpanel;
using namespace rigpanel::test;

namespace {

// Kept at file level because the window is given the address of the plain function Saved, which
// has no test object to write to. It outlives the single test, so the fixture clears it in SetUp.
std::vector<DeviceSaveParams> g_saved;
void Saved(DeviceSaveParams p) { g_saved.push_back(p); }

// The simple sensors with a control unit and antenna records of one's choice.
std::vector<DeviceMenuRecord> Rig(std::vector<DeviceMenuRecord> head) {
    // The caller's records go first and the simple sensors after them. The vector is taken by
    // value, so a caller's own list stays as it was.
    for (const auto& r : Simples())
        head.push_back(r);
    return head;
}

// Drops each record of the given kind from a copy, which turns a complete set into one with a gap.
std::vector<DeviceMenuRecord> Without(std::vector<DeviceMenuRecord> v, int32_t kind) {
    std::erase_if(v, [&](const DeviceMenuRecord& r) { return r.kind == kind; });
    return v;
}

// Hands a record set to a window and returns its answer: 1 for a set taken over, a negative code
// for a refused one.
int32_t Set(cConWindow& w, const std::vector<DeviceMenuRecord>& v) {
    // The view is a local that ends with this call, so the later clicks and pages in these tests
    // must work without it.
    const DeviceMenuRecordVector view = View(v);
    return w.SetDeviceMenuDevice(&view);
}

// Finds the nth element of a kind, counting from 0. The countdown runs only on elements of that
// kind, because && skips it otherwise. With nth = 1 the first match compares 1 with 0 and leaves
// nth at 0, and the second match is returned. Without a match the result is -1.
int Index(const cPlotElement& s, int32_t kind, int nth = 0) {
    for (size_t i = 0; i < s.elements().size(); ++i)
        if (s.elements()[i].second->kind == kind && nth-- == 0)
            return int(i);
    return -1;
}

// Gives nullptr both for an element that was not found (-1) and for a parameter of another type,
// so one null check in a test covers both.
template <class T> T* Param(const cPlotElement& s, int index) {
    return index < 0 ? nullptr : dynamic_cast<T*>(s.elements()[size_t(index)].second->param);
}

// The rectangle in layout coordinates, before it is fitted to the widget. The index must belong to
// an existing element, as -1 is not caught here.
QRect Base(const cPlotElement& s, int index) { return s.elements()[size_t(index)].first->base.rect; }

class Panel : public ::testing::Test {
protected:
    void SetUp() override { g_saved.clear(); }
    cConWindow window{&Saved};
    cPlotElement& scheme() { return *window.scheme(); }
    // The window's size; the scheme gets all but the 250-pixel page column.
    void Size(int w, int h) {
        // A widget that is not shown does not lay out its children on resize alone. Activating the
        // layout gives the scheme its new size at once; a width of 800 leaves it 800 - 250 = 550
        // pixels.
        window.resize(w, h);
        window.layout()->activate();
    }
    // Clicks the centre of an element as the operator would.
    void Click(int index) {
        // The click brings its own window size, so a size set earlier in a test does not last
        // beyond it.
        Size(800, 600);
        (void)scheme().grab(); // laid out as drawn
        // Read after the grab, since the click needs the rectangle as drawn and not the one in
        // layout coordinates. The index must be that of an existing element.
        const QRect r = scheme().elements()[size_t(index)].first->scaled.rect;
        QTest::mouseClick(&scheme(), Qt::LeftButton, {}, r.center());
    }
};

} // namespace

TEST_F(Panel, RecordSetsAreCheckedAsTheHostSentThem) {
    // Starts from the set with one antenna record and adds numbers 2 to 5, which makes five in
    // total.
    std::vector<DeviceMenuRecord> five = OneUnit();
    for (int i = 2; i <= 5; ++i)
        five.push_back(Ant(u"A", true, i));
    // The third argument of Ant groups records: B with number 1 joins the antenna already there,
    // while C with number 2 stands alone, which makes two units. Numbers 2 and 3 beside it make
    // three units and are refused. In this table -1 stands for a kind out of range, -3 for a
    // control-unit bit whose record is absent, and -2 for the other refusals.
    const struct {
        const char* name;
        std::vector<DeviceMenuRecord> records;
        int32_t result;
    } cases[] = {
        {"one unit", OneUnit(), 1},
        {"no records", {}, -2},
        {"no odometer", Without(OneUnit(), kOdometer), -2},
        {"a kind above 9", OneUnit({Rec(10)}), -1},
        {"two control units", OneUnit({Cu(true, 0)}), -2},
        {"five antenna records", five, -2},
        {"three records merging into two units", OneUnit({Ant(u"B", true, 1), Ant(u"C", true, 2)}), 1},
        {"three units", OneUnit({Ant(u"B", true, 2), Ant(u"C", true, 3)}), -2},
        {"second generation with the GPS bit", Rig({Cu(false, 1), Ant(u"A", false, 0), Gps(1)}), -2},
        {"third generation, GPS bit, no GPS record", Rig({Cu(true, 1), Ant(u"A", true, 1)}), -3},
        {"a GPS record without the bit", Rig({Cu(true, 0), Ant(u"A", true, 1), Gps(1)}), -2},
        {"the sensor bit without its record", Rig({Cu(true, 2), Ant(u"A", true, 1)}), -3},
        {"a control-unit sensor without the bit", OneUnit({Smart(0, 2)}), -2},
        {"a control-unit sensor without mount bit 1", OneUnit({Smart(0, 4)}), -2},
        {"two internal sensors on one channel", OneUnit({Smart(1, 4), Smart(1, 4)}), -2},
        {"a pair key without its partner", Rig({Cu(false, 0), Ant(u"A", false, 0, 55)}), -2},
        {"a pair", Rig({Cu(false, 0), Ant(u"A", false, 0, 55), Ant(u"B", false, 0, 55)}), 1},
        {"two carry-back records", OneUnit({Carry(0, 2, 5), Carry(0, 2, 5)}), -2},
        {"a carry-back record", OneUnit({Carry(0, 2, 5)}), 1},
    };
    for (const auto& c : cases) {
        // A new window for each case, so that an empty scheme after a refusal cannot be confused
        // with what an earlier case left behind.
        cConWindow w(&Saved);
        EXPECT_EQ(Set(w, c.records), c.result) << c.name;
        EXPECT_EQ(w.scheme()->elements().empty(), c.result != 1) << c.name;
    }
}

// Refusals come at two stages with different effects on the scheme. Both calls here return -2, so
// the code alone does not tell a caller whether the previous scheme is still there.
TEST_F(Panel, ARefusedSetLeavesTheSchemeAndARefusalOfTheSchemeEmptiesIt) {
    ASSERT_EQ(Set(window, OneUnit()), 1);
    const size_t shown = scheme().elements().size();
    EXPECT_EQ(Set(window, Without(OneUnit(), kEncoder)), -2);
    EXPECT_EQ(scheme().elements().size(), shown) << "refused before the scheme: kept";
    EXPECT_EQ(Set(window, OneUnit({Ant(u"B", true, 2), Ant(u"C", true, 3)})), -2);
    EXPECT_TRUE(scheme().elements().empty()) << "refused by the scheme: cleared";
}

TEST_F(Panel, MergedRecordsMakeOneUnitAndNamesStayWhole) {
    // Nineteen characters are the longest name that fits, because the field has 20 places and the
    // last one holds the zero.
    const char16_t* nineteen = u"ABCDEFGHIJKLMNOPQRS";
    ASSERT_EQ(Set(window, OneUnit({Ant(nineteen, true, 1)})), 1);
    const auto* unit = Param<_ParamAntenUnit>(scheme(), Index(scheme(), kAntennaUnit));
    ASSERT_NE(unit, nullptr);
    // The merged unit joins the names of its records with a slash, and the result may be longer
    // than a single record's field.
    EXPECT_EQ(unit->name, QString("ANT-05/") + QString::fromUtf16(nineteen));
    ASSERT_EQ(unit->subUnits.size(), 2);
    EXPECT_EQ(unit->subUnits[1].name.size(), 19);
    // Asking for a second antenna block must fail, which shows that the merged record did not get
    // a block of its own.
    EXPECT_EQ(Index(scheme(), kAntennaUnit, 1), -1);
    // A text field is always cut to 19 units and its zero.
    DeviceMenuRecord r = Ant(u"ABCDEFGHIJKLMNOPQRSTUVWXYZ", true, 1);
    // S is the 19th letter and so sits at index 18; the letters from T on are dropped.
    EXPECT_EQ(r.antenna.name[18], u'S');
    EXPECT_EQ(r.antenna.name[19], 0);
}

TEST_F(Panel, OneOrTwoUnitsStandInTheirColumnsUnderTheControlUnit) {
    ASSERT_EQ(Set(window, OneUnit()), 1);
    int u = Index(scheme(), kAntennaUnit);
    // The corners are inclusive, so 195 to 355 is 161 pixels wide with its middle at 275, half of
    // the 550-pixel scheme.
    EXPECT_EQ(Base(scheme(), u).left(), 195);
    EXPECT_EQ(Base(scheme(), u).right(), 355);
    ASSERT_FALSE(scheme().links().empty());
    // Links name their ends by element index, so the link to the unit is looked up by its target
    // and not by its place in the list.
    const auto link = std::find_if(scheme().links().begin(), scheme().links().end(),
                                   [&](const SchemeLink& l) { return l.to == u; });
    ASSERT_NE(link, scheme().links().end());
    EXPECT_EQ(link->dx1, 90);

    ASSERT_EQ(Set(window, OneUnit({Ant(u"B", true, 2)})), 1);
    // Looked up again because the second set builds a new scheme, and indexes from the first need
    // not hold.
    u = Index(scheme(), kAntennaUnit);
    const int v = Index(scheme(), kAntennaUnit, 1);
    // With two units the middles lie at 137 and 412, about a quarter and three quarters of 550.
    // The blocks keep their width of 161.
    EXPECT_EQ(Base(scheme(), u).left(), 57);
    EXPECT_EQ(Base(scheme(), u).right(), 217);
    EXPECT_EQ(Base(scheme(), v).left(), 332);
    EXPECT_EQ(Base(scheme(), v).right(), 492);
    std::vector<int> offsets;
    for (const SchemeLink& l : scheme().links())
        if (l.to == u || l.to == v)
            offsets.push_back(l.dx1);
    // The order counts as well as the values: the link leaving at 60 is listed before the one at
    // 120. Together they lie evenly around the 90 used for a single unit.
    EXPECT_EQ(offsets, (std::vector<int>{60, 120}));
    EXPECT_EQ(scheme().selected(), 0) << "the control unit is selected";
    EXPECT_NE(dynamic_cast<cDataBU*>(window.currentPage()), nullptr);
}

TEST_F(Panel, TheGrabbedSchemeShowsTheUnitBlockWhereItLies) {
    ASSERT_EQ(Set(window, OneUnit()), 1);
    Size(800, 600);
    const QImage img = scheme().grab().toImage();
    ASSERT_EQ(img.size(), QSize(550, 600));
    // Samples one row at half height. The points lie just inside and just outside the edges 195
    // and 355, leaving the edge pixels themselves out of the check.
    const auto grey = [&](int x) { return SchemeGrey(img, x, 300); };
    EXPECT_FALSE(grey(193));
    EXPECT_TRUE(grey(196));
    EXPECT_TRUE(grey(354));
    EXPECT_FALSE(grey(357));
}

TEST_F(Panel, AWiderWidgetMovesBlocksButKeepsTheirSize) {
    ASSERT_EQ(Set(window, OneUnit()), 1);
    // 1350 - 250 gives a scheme 1100 wide, twice 550. The left edge therefore moves from 195 to
    // 390, while the block is still 161 wide.
    Size(1350, 600);
    ASSERT_EQ(scheme().size(), QSize(1100, 600));
    (void)scheme().grab();
    const int u = Index(scheme(), kAntennaUnit);
    const QRect r = scheme().elements()[size_t(u)].first->scaled.rect;
    EXPECT_EQ(r.left(), 390);
    EXPECT_EQ(r.width(), 161) << "inclusive corners 195..355";
}

TEST_F(Panel, ASmartSensorOnTheControlUnitReplacesTheOdometerAndEncoderBlocks) {
    ASSERT_EQ(Set(window, Rig({Cu(true, 2), Ant(u"A", true, 1), Smart(0, 2)})), 1);
    EXPECT_EQ(Index(scheme(), kOdometer), -1);
    EXPECT_EQ(Index(scheme(), kEncoder), -1);
    EXPECT_NE(Index(scheme(), kSmartSensor), -1);
    // The same window is used again on purpose: the replaced blocks must return with the next set
    // and not stay away.
    ASSERT_EQ(Set(window, OneUnit()), 1);
    EXPECT_NE(Index(scheme(), kOdometer), -1);
    EXPECT_NE(Index(scheme(), kEncoder), -1);
}

TEST_F(Panel, TheCarryBackSwitchesTheHostsSensorOnAgain) {
    // (channel, mount, kind) of the carry-back and the block it switches on.
    const struct {
        std::vector<DeviceMenuRecord> records;
        int32_t kind;
    } cases[] = {
        {OneUnit({Smart(1, 4), Carry(1, 4, kSmartSensor)}), kSmartSensor},
        {OneUnit({Carry(0, 2, kOdometer)}), kOdometer},
        {OneUnit({Carry(1, 2, kWheel)}), kWheel},
        // The internal sensor of a second-generation unit reports mount 4; it comes back with it.
        {Rig({Cu(false, 0), Ant(u"A", false, 0), Carry(1, 4, kInternalSensor)}), kInternalSensor},
    };
    for (const auto& c : cases) {
        cConWindow w(&Saved);
        ASSERT_EQ(Set(w, c.records), 1);
        // Counting the enabled sensors shows that the carry-back switches on the named one and
        // leaves the others off.
        int on = 0;
        for (const auto& [e, d] : w.scheme()->elements())
            if (auto* s = dynamic_cast<_ParamDisSensor*>(d->param); s && s->enabled) {
                ++on;
                EXPECT_EQ(d->kind, c.kind);
            }
        EXPECT_EQ(on, 1) << c.kind;
        (void)w.scheme()->grab();
        // Read after a grab, so the mark is checked on a scheme that has been drawn.
        EXPECT_TRUE(w.scheme()->elements()[size_t(Index(*w.scheme(), c.kind))].first->okMark);
    }
}

TEST_F(Panel, ClicksSelectTheTopmostBlockAndEmptySpaceChangesNothing) {
    ASSERT_EQ(Set(window, OneUnit({Smart(1, 4)})), 1);
    const int inner = Index(scheme(), kSmartSensor);
    Click(inner);
    EXPECT_EQ(scheme().selected(), inner);
    EXPECT_NE(dynamic_cast<cDataDPI*>(window.currentPage()), nullptr);
    // A QPointer becomes null when its widget is destroyed, so it can tell a deleted page from a
    // hidden one.
    QPointer<QWidget> page = window.currentPage();
    // The lower left corner of the 550 by 600 scheme that Click has just set up; no block lies
    // there.
    QTest::mouseClick(&scheme(), Qt::LeftButton, {}, QPoint(5, 590));
    EXPECT_EQ(scheme().selected(), inner);
    Click(0);
    EXPECT_TRUE(page.isNull()) << "the previous page is deleted, not hidden";
}

TEST_F(Panel, SwitchingASensorOnSwitchesTheOthersOffAndReportsOnlyIt) {
    // The carry-back leaves the smart sensor on from the start, so there is a sensor to be
    // switched off when the encoder goes on.
    ASSERT_EQ(Set(window, OneUnit({Smart(1, 4), Carry(1, 4, kSmartSensor)})), 1);
    Click(Index(scheme(), kEncoder));
    auto* page = dynamic_cast<cDataSimpleDP*>(window.currentPage());
    ASSERT_NE(page, nullptr);
    page->button()->click();
    // One record for two changes: the smart sensor going off is seen in its parameter below but is
    // not reported through the callback.
    ASSERT_EQ(g_saved.size(), 1u);
    EXPECT_EQ(g_saved[0].kind, kEncoder);
    EXPECT_EQ(g_saved[0].enabled, 1);
    EXPECT_EQ(Param<_ParamDisSensor>(scheme(), Index(scheme(), kSmartSensor))->enabled, 0);
    // Opening the page again builds it from the stored parameter, which is how it learns that its
    // sensor was switched off meanwhile.
    Click(Index(scheme(), kSmartSensor));
    auto* smart = dynamic_cast<cDataDPI*>(window.currentPage());
    ASSERT_NE(smart, nullptr);
    EXPECT_FALSE(smart->button()->isChecked()) << "opened again, it shows itself off";
}

TEST_F(Panel, TheOdometerPageReportsTheRecordTheHostReads) {
    ASSERT_EQ(Set(window, OneUnit()), 1);
    Click(Index(scheme(), kOdometer));
    auto* page = dynamic_cast<cDataSimpleDP*>(window.currentPage());
    ASSERT_NE(page, nullptr);
    page->m_diameter->setValue(480);
    page->m_pulses->setValue(32);
    page->button()->click();
    ASSERT_EQ(g_saved.size(), 1u);
    // Read as plain 32-bit words to check the places in memory and not just the members. Word 2 is
    // the on/off state, words 3 and 4 both hold the kind, and words 5 and 6 hold the diameter and
    // pulses entered above.
    const int32_t* w = reinterpret_cast<const int32_t*>(&g_saved[0]);
    EXPECT_EQ((std::vector<int32_t>(w, w + 7)), (std::vector<int32_t>{0, 2, 1, 5, 5, 480, 32}));
    // Off again: enabled 0 with the values in force.
    page->button()->click();
    ASSERT_EQ(g_saved.size(), 2u);
    // The pointer is taken afresh because the second push_back may have moved the vector's
    // storage.
    w = reinterpret_cast<const int32_t*>(&g_saved[1]);
    EXPECT_EQ((std::vector<int32_t>(w, w + 7)), (std::vector<int32_t>{0, 2, 0, 5, 5, 480, 32}));
}

TEST_F(Panel, RefusedInputSpringsTheButtonBackAndReportsNothing) {
    ASSERT_EQ(Set(window, OneUnit({Smart(1, 4, 0)})), 1);
    Click(Index(scheme(), kSmartSensor));
    auto* smart = dynamic_cast<cDataDPI*>(window.currentPage());
    ASSERT_NE(smart, nullptr);
    smart->button()->click();
    EXPECT_FALSE(smart->button()->isChecked());
    Click(Index(scheme(), kWheel));
    auto* wheel = dynamic_cast<cDataSimpleDP*>(window.currentPage());
    ASSERT_NE(wheel, nullptr);
    // Zero pulses is the input refused here; the diameter is left as the page showed it.
    wheel->m_pulses->setValue(0);
    wheel->button()->click();
    EXPECT_FALSE(wheel->button()->isChecked());
    // Checked once at the end, so it covers both refused clicks.
    EXPECT_TRUE(g_saved.empty());
}

TEST_F(Panel, ASensorOfferedBySecondGenerationUnitsCanBeSwitchedOnOnceItHasADiameter) {
    // No smart sensor record is passed; the block comes from the antenna record, which is why the
    // page has no serial number or pulse count to show.
    ASSERT_EQ(Set(window, Rig({Cu(false, 0), Ant(u"A", true, 0, 0, 2)})), 1);
    Click(Index(scheme(), kSmartSensor));
    auto* smart = dynamic_cast<cDataDPI*>(window.currentPage());
    ASSERT_NE(smart, nullptr);
    EXPECT_EQ(smart->m_serial->text(), "Unknown");
    EXPECT_EQ(smart->m_pulses->text(), "Unknown");
    EXPECT_FALSE(smart->m_right->isEnabled());
    EXPECT_FALSE(smart->m_left->isEnabled());
    EXPECT_EQ(smart->m_diameter->value(), 0);
    // The page opens with diameter 0, so a value has to be entered before the button is pressed.
    smart->m_diameter->setValue(300);
    smart->button()->click();
    ASSERT_EQ(g_saved.size(), 1u);
    EXPECT_EQ(g_saved[0].enabled, 1);
    EXPECT_EQ(g_saved[0].record.smart.diameter, 300);
    // Neither side can be chosen on this page, and the record says so with -1.
    EXPECT_EQ(g_saved[0].record.smart.wheelSide, -1);
}

TEST_F(Panel, TheGpsPageShowsTheFullYearAndCarriesSeconds) {
    ASSERT_EQ(Set(window, Rig({Cu(true, 1), Ant(u"A", true, 1), Gps(1)})), 1);
    Click(Index(scheme(), kGps));
    auto* gps = dynamic_cast<cDataGPS*>(window.currentPage());
    ASSERT_NE(gps, nullptr);
    EXPECT_EQ(gps->m_year->text(), "2005");
    EXPECT_EQ(gps->m_latitude->text(), QString::fromUtf8("5° 32' 56\""));
    EXPECT_EQ(gps->m_longitude->text(), QString::fromUtf8("4° 33' 10\""));
    // Angles are whole numbers of 1e-7 degree, rounded to the second. 19999999 is 1° 59' 59.9996",
    // whose seconds round to 60 and carry through to 2° 0' 0". For -55487525 the seconds are 55.5,
    // shown as 56, and each part bears the sign.
    const struct {
        int32_t v;
        const char* text;
    } angles[] = {{19999999, "2° 0' 0\""}, {-55487525, "-5° -32' -56\""}, {0, "0° 0' 0\""}};
    for (const auto& a : angles)
        EXPECT_EQ(AngleText(a.v), QString::fromUtf8(a.text)) << a.v;
    // Off: kind 8 at 12 and 16, 0 at 0, 8 and 20, 2 at 4; the sensors stay as they are.
    gps->button()->click();
    ASSERT_EQ(g_saved.size(), 1u);
    // The byte offsets named above are four times the word index, so offset 12 is w[3] and offset
    // 16 is w[4].
    const auto* w = reinterpret_cast<const int32_t*>(&g_saved[0]);
    EXPECT_EQ(w[0], 0);
    EXPECT_EQ(w[1], 2);
    EXPECT_EQ(w[2], 0);
    EXPECT_EQ(w[3], 8);
    EXPECT_EQ(w[4], 8);
    EXPECT_EQ(w[5], 0);
    EXPECT_EQ(w[6], 5);
}
