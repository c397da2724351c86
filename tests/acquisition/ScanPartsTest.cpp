// Pieces of the acquisition window that need no radar: the colouring of a
// display column and the port chooser.
#include "CScanDlg.h"
#include "CSetPortDlg.h"
#include "ColumnColouring.h"
#include "EthernetPortChooser.h"
#include "Settings.h"
#include "StringTable.h"
#include "TestEnv.h"

#include <QApplication>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

#include <vector>

using namespace dlv;

namespace {

// Contrast 700 both ways, no brightness, no zero band: the window's defaults.
ColourScale DefaultScale(float ref) { return MakeColourScale(ref, 0, 700, 700, 0); }

} // namespace

TEST(ColumnColouring, ValuesMapOntoThePaletteAcrossTheScale) {
    const ColourScale s = DefaultScale(1000);
    ASSERT_FLOAT_EQ(s.upper, 700);
    ASSERT_FLOAT_EQ(s.lower, -700);
    struct Case {
        float value;
        int index;
    };
    // step = 1400 / 254; index = trunc((f + 700) / step) + 1
    const Case cases[] = {
        {-701, 0}, {-700, 1}, {0, 128}, {699, 254}, {701, 255}, {-350, 64},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ColourIndex(s, c.value), c.index) << c.value;
}

TEST(ColumnColouring, ZeroBandGivesItsOwnColour) {
    const ColourScale s = MakeColourScale(1000, 0, 700, 700, 100);
    const int z = s.zeroIndex;
    ASSERT_GT(z, 0);
    EXPECT_EQ(ColourIndex(s, 0), z);
    EXPECT_EQ(ColourIndex(s, -100), z) << "the band reaches a whole band below zero";
    EXPECT_EQ(ColourIndex(s, 49), z) << "and half a band above";
    EXPECT_NE(ColourIndex(s, 60), z);
    EXPECT_NE(ColourIndex(s, -120), z);
}

TEST(ColumnColouring, ReferenceMovesOnlyForChangesAboveAQuarter) {
    std::vector<float> t(64, 0.f);
    EXPECT_FLOAT_EQ(UpdateReference(0, t.data(), 64), 100) << "zeros give the floor";
    t[10] = -1200;
    EXPECT_FLOAT_EQ(UpdateReference(1000, t.data(), 64), 1000) << "20 percent";
    t[10] = 1300;
    EXPECT_FLOAT_EQ(UpdateReference(1000, t.data(), 64), 1300) << "30 percent";
}

TEST(ColumnColouring, MarkGapBandLayerPointsAndDeviceMarker) {
    uint32_t palette[256];
    for (int i = 0; i < 256; ++i)
        palette[i] = uint32_t(i);
    std::vector<float> t(200, 0.f);
    std::vector<uint32_t> out(200);
    const ColourScale s = DefaultScale(1000);

    ColumnOverlays mark;
    mark.marked = true;
    mark.markColour = 0xFF00FF00;
    ColourColumn(t.data(), 200, palette, s, mark, out.data());
    for (uint32_t p : out)
        ASSERT_EQ(p, 0xFF00FF00u) << "a marked column is the mark colour alone";

    ColumnOverlays o;
    o.gapBand = true;
    const int layers[2] = {50, 0};
    o.layerPair = layers;
    o.displayMarker = 100;
    ColourColumn(t.data(), 200, palette, s, o, out.data());
    EXPECT_EQ(out[0], kGapBandColour);
    EXPECT_EQ(out[2], kGapBandColour) << "3 rows at least";
    EXPECT_EQ(out[3], 0xFF000000u | 128u);
    for (int r = 48; r <= 52; ++r)
        EXPECT_EQ(out[size_t(r)], kLayerPointColour) << r;
    EXPECT_EQ(out[99], kMarkColour) << "one pixel just above the marker sample";
    EXPECT_EQ(out[100], 0xFF000000u | 128u);
}

// ---- port chooser ----

TEST(SetPortDlg, StoredKindChecksItsRadioAndTheOptionsButton) {
    struct Case {
        int kind;
        const char *radio; // object name, null: none checked
        bool options;
    };
    const Case cases[] = {
        {5, "1006", true}, {1, "1001", false}, {2, "1003", false}, {3, "1004", true}, {0, "1000", true}, {9, nullptr, false},
    };
    for (const Case &c : cases) {
        WriteProfileInt(kCommSection, "SerialPortNumber", c.kind);
        CSetPortDlg d;
        QRadioButton *checked = nullptr;
        for (QRadioButton *r : d.findChildren<QRadioButton *>())
            if (r->isChecked())
                checked = r;
        if (c.radio) {
            ASSERT_NE(checked, nullptr) << c.kind;
            EXPECT_EQ(checked->objectName(), c.radio) << c.kind;
        } else {
            EXPECT_EQ(checked, nullptr) << c.kind;
        }
        EXPECT_EQ(d.EthernetButton()->isEnabled(), c.options) << c.kind;
    }
}

TEST(SetPortDlg, RadiosSwitchTheOptionsButtonAndOnlyOkStores) {
    WriteProfileInt(kCommSection, "SerialPortNumber", 1);
    WriteProfileInt(kCommSection, "RadarUDPPort", 7000);
    {
        CSetPortDlg d;
        QTest::mouseClick(d.Radio(5), Qt::LeftButton);
        EXPECT_TRUE(d.EthernetButton()->isEnabled());
        QTest::mouseClick(d.Radio(2), Qt::LeftButton);
        EXPECT_FALSE(d.EthernetButton()->isEnabled());
        d.reject();
    }
    EXPECT_EQ(GetProfileInt(kCommSection, "SerialPortNumber", -1), 1) << "Cancel stores nothing";
    {
        CSetPortDlg d;
        QTest::mouseClick(d.Radio(4), Qt::LeftButton);
        d.accept();
    }
    EXPECT_EQ(GetProfileInt(kCommSection, "SerialPortNumber", -1), 4);
    EXPECT_EQ(GetProfileInt(kCommSection, "RadarUDPPort", -1), 7000) << "the other values go back as loaded";
    EXPECT_EQ(GetProfileInt(kCommSection, "AdapterIndex", -1), 0);
}

// ---- device status ----

namespace {
class StepClock : public IAcqClock {
public:
    int64_t NowMs() override { return now; }
    void SleepMs(int) override {}
    int64_t now = 1000;
};
} // namespace

TEST(ScanStatus, DeviceErrorsTurnUpInTheTitleFromTheFourthInARowAfterTheWarmUp) {
    StepClock clock;
    CScanDlg w(nullptr, &clock);
    w.Engine().RadarSwitch(true);
    w.setWindowTitle("title");
    clock.now += CAcqEngine::kGraceMs - 1;
    EXPECT_EQ(w.OnDeviceError(0x79), 0) << "inside the first minute";
    EXPECT_EQ(w.ErrorCount(), 0u);
    clock.now += 1;
    for (int i = 1; i <= 3; ++i) {
        EXPECT_EQ(w.OnDeviceError(0x79), 9);
        EXPECT_EQ(w.windowTitle(), "title") << "error " << i;
    }
    EXPECT_EQ(w.OnDeviceError(0x79), 9);
    std::string text = LoadString(51671);
    text.replace(text.find("%s"), 2, w.Radar().PortName());
    EXPECT_EQ(w.windowTitle().toStdString(), text) << "the fourth names the link's port";
    EXPECT_EQ(w.OnDeviceError(0), 0);
    EXPECT_EQ(w.ErrorCount(), 0u) << "a good status resets the count";
    EXPECT_EQ(w.windowTitle().toStdString(), text) << "but not the title";
    for (int i = 0; i < 4; ++i)
        w.OnDeviceError(0x71);
    EXPECT_EQ(w.windowTitle().toStdString(), LoadString(51672)) << "other codes name no port";
    w.Engine().RadarSwitch(false);
    EXPECT_EQ(w.OnDeviceError(0x71), 0) << "the radar is off";
}

int main(int argc, char **argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
