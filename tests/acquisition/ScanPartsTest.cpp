// Pieces of the acquisition window that need no radar: the colouring of a
// display column, the scan parameters dialog, the system sounds and the
// port chooser.
#include "CScanDlg.h"
#include "CScanParDlg.h"
#include "CSetPortDlg.h"
#include "ColumnColouring.h"
#include "EthernetPortChooser.h"
#include "Settings.h"
#include "StringTable.h"
#include "SystemSound.h"
#include "TestEnv.h"
#include "DialogDriver.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <vector>

using namespace dlv;

namespace {

// Contrast 700 both ways, no brightness, no zero band: the window's defaults.
ColourScale DefaultScale(float ref) { return MakeColourScale(ref, 0, 700, 700, 0); }

} // namespace

// With reference 1000 and contrast 700 the bounds are 700/1000 of the reference either way.
// Indexes 1 to 254 cover the range between them, while 0 and 255 are kept for values beyond it.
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
    // For -350 the step is about 5.51, so 350 / 5.51 gives 63.5, cut to 63, and plus one makes 64.
    // The value 0 gives 127 + 1 = 128, which is why later tests expect 128 for silent samples.
    for (const Case &c : cases)
        EXPECT_EQ(ColourIndex(s, c.value), c.index) << c.value;
}

TEST(ColumnColouring, ZeroBandGivesItsOwnColour) {
    const ColourScale s = MakeColourScale(1000, 0, 700, 700, 100);
    const int z = s.zeroIndex;
    // The checks below compare with this index, so it has to be a real entry. With no band
    // configured a scale could otherwise pass them by giving 0 everywhere.
    ASSERT_GT(z, 0);
    // The band is lopsided about zero: a width of 100 takes in -100 and 49 but neither -120 nor
    // 60.
    EXPECT_EQ(ColourIndex(s, 0), z);
    EXPECT_EQ(ColourIndex(s, -100), z) << "the band reaches a whole band below zero";
    EXPECT_EQ(ColourIndex(s, 49), z) << "and half a band above";
    EXPECT_NE(ColourIndex(s, 60), z);
    EXPECT_NE(ColourIndex(s, -120), z);
}

// The reference is the peak by absolute value that scales the colours. It holds still for small
// changes so that neighbouring columns keep the same colours, and it never falls below 100 here
// even for an all-zero trace.
TEST(ColumnColouring, ReferenceMovesOnlyForChangesAboveAQuarter) {
    std::vector<float> t(64, 0.f);
    EXPECT_FLOAT_EQ(UpdateReference(0, t.data(), 64), 100) << "zeros give the floor";
    // A negative sample checks that the peak is taken by magnitude: 1200 against 1000 is a change
    // of 20 percent, under the quarter, so 1000 stays. The 1300 below is 30 percent and is taken
    // over whole.
    t[10] = -1200;
    EXPECT_FLOAT_EQ(UpdateReference(1000, t.data(), 64), 1000) << "20 percent";
    t[10] = 1300;
    EXPECT_FLOAT_EQ(UpdateReference(1000, t.data(), 64), 1300) << "30 percent";
}

TEST(ColumnColouring, MarkGapBandLayerPointsAndDeviceMarker) {
    // Each palette entry holds its own index, so the low byte of a coloured pixel tells directly
    // which index was chosen. The colouring adds the opaque alpha byte, hence the 0xFF000000 in
    // the expected values.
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
    // The 0 in the pair draws no point over the top rows: rows 0 and 2 are expected to keep the
    // gap band colour. The 50 paints five rows, 48 to 52.
    const int layers[2] = {50, 0};
    o.layerPair = layers;
    // The marker for sample 100 lands on row 99, and row 100 already shows the palette again.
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
    // The kinds do not run in step with the radio names, so the table pins each pairing: 2 goes
    // with "1003", 5 with "1006". The unknown kind 9 checks no radio and leaves the options button
    // disabled.
    struct Case {
        int kind;
        const char *radio; // object name, null: none checked
        bool options;
    };
    const Case cases[] = {
        {5, "1006", true}, {1, "1001", false}, {2, "1003", false}, {3, "1004", true}, {0, "1000", true}, {9, nullptr, false},
    };
    for (const Case &c : cases) {
        // The dialog picks up the stored kind when it is built, so the profile must be written
        // before the constructor runs.
        WriteProfileInt(kCommSection, "SerialPortNumber", c.kind);
        CSetPortDlg d;
        QRadioButton *checked = nullptr;
        for (QRadioButton *r : d.findChildren<QRadioButton *>())
            if (r->isChecked())
                checked = r;
        // The null case has its own branch because the name can only be read from a radio that was
        // found. ASSERT_NE ends the test before a null pointer would be used.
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
    // Both values are written first so that the later checks have a known state: kind 1 must
    // survive Cancel, and port 7000 must survive an OK that only changes the kind.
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
    // A default of -1 lets a missing key be told from a stored 0 in these reads.
    EXPECT_EQ(GetProfileInt(kCommSection, "SerialPortNumber", -1), 1) << "Cancel stores nothing";
    {
        CSetPortDlg d;
        QTest::mouseClick(d.Radio(4), Qt::LeftButton);
        d.accept();
    }
    EXPECT_EQ(GetProfileInt(kCommSection, "SerialPortNumber", -1), 4);
    EXPECT_EQ(GetProfileInt(kCommSection, "RadarUDPPort", -1), 7000) << "the other values go back as loaded";
    // Nothing in the dialog was set for the adapter, yet the read gives 0 and not the -1 default,
    // so the key is present after OK.
    EXPECT_EQ(GetProfileInt(kCommSection, "AdapterIndex", -1), 0);
}

// ---- device status ----

namespace {
// Time stands still unless a test moves now, and SleepMs returns at once. That lets the warm-up be
// crossed exactly at its edge without waiting for it.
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
    // The warm-up runs from RadarSwitch(true). One millisecond before kGraceMs the error returns 0
    // and is not counted; the one added below brings the time to exactly kGraceMs, where counting
    // starts.
    clock.now += CAcqEngine::kGraceMs - 1;
    EXPECT_EQ(w.OnDeviceError(0x79), 0) << "inside the first minute";
    EXPECT_EQ(w.ErrorCount(), 0u);
    clock.now += 1;
    // Three errors in a row each return 9 but leave the title alone. The fourth, sent after the
    // loop, is the first to change it.
    for (int i = 1; i <= 3; ++i) {
        EXPECT_EQ(w.OnDeviceError(0x79), 9);
        EXPECT_EQ(w.windowTitle(), "title") << "error " << i;
    }
    EXPECT_EQ(w.OnDeviceError(0x79), 9);
    std::string text = LoadString(51671);
    // The message for code 0x79 has a %s that takes the port name. The expected text is built the
    // same way from the string table, so the test does not depend on the wording.
    text.replace(text.find("%s"), 2, w.Radar().PortName());
    EXPECT_EQ(w.windowTitle().toStdString(), text) << "the fourth names the link's port";
    EXPECT_EQ(w.OnDeviceError(0), 0);
    EXPECT_EQ(w.ErrorCount(), 0u) << "a good status resets the count";
    EXPECT_EQ(w.windowTitle().toStdString(), text) << "but not the title";
    // The count was reset by the good status, so four new errors are needed before the title
    // changes again. Code 0x71 selects another string, without a port.
    for (int i = 0; i < 4; ++i)
        w.OnDeviceError(0x71);
    EXPECT_EQ(w.windowTitle().toStdString(), LoadString(51672)) << "other codes name no port";
    // Switching the radar off makes the errors be ignored again, whatever the count stands at.
    w.Engine().RadarSwitch(false);
    EXPECT_EQ(w.OnDeviceError(0x71), 0) << "the radar is off";
}

// Two blocks of four samples, each coloured by its own peak, with the red
// separators and the spare elements; the hand-made buffer is what the feed
// builds from one trace of each block.
TEST(ColumnColouring, AllBlocksColumnColoursEachBlockByItsOwnPeak) {
    uint32_t palette[256];
    for (int i = 0; i < 256; ++i)
        palette[i] = uint32_t(i);
    const int n = 4;
    // Each block takes n + 1 elements, the samples and then one spare. BlockPeaks overwrites the
    // spare with the block's peak, so the channel codes 22 and 33 are gone afterwards and the
    // colouring reads the peak from there.
    std::vector<float> buf = {100, -100, 0, 50, 22, // block 0: channel code in the spare element
                              1000, -1000, 0, 500, 33};
    BlockPeaks(buf.data(), n, 2);
    ASSERT_FLOAT_EQ(buf[4], 100) << "the floor";
    ASSERT_FLOAT_EQ(buf[9], 1000);
    std::vector<uint32_t> out(10, 0xDEADBEEF);
    const ColourLevels levels; // contrast 700 both ways
    // The incoming reference of 5000 leaves no trace in the result, because each block brings its
    // own. With 5000 the bounds would be 3500 and all these samples would fall near the middle of
    // the palette.
    const float after = ColourBlocksColumn(buf.data(), n, 2, palette, 5000, levels, {}, out.data());
    EXPECT_FLOAT_EQ(after, 1000) << "the reference after the column is the last block's peak";
    // Block 0 by peak 100: bounds +-70, block 1 by peak 1000: +-700; the same index for the same fraction.
    const int full = 255, none = 0;
    // Half the peak gives 218 in both blocks: (50 + 70) / (140 / 254) and (500 + 700) / (1400 /
    // 254) are both 217.7, cut to 217 and raised by one. The full peak lies beyond the bounds, so
    // it takes 255 or 0.
    const uint32_t want[10] = {uint32_t(full), uint32_t(none), 128, uint32_t(ColourIndex(DefaultScale(100), 50)),
                               kMarkColour,
                               uint32_t(full), uint32_t(none), 128, uint32_t(ColourIndex(DefaultScale(1000), 500)),
                               kMarkColour};
    // The alpha byte is masked off because the wanted values are bare palette indexes, while the
    // pixels come out opaque.
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(out[size_t(i)] & 0x00FFFFFFu, want[i] & 0x00FFFFFFu) << "row " << i;
    EXPECT_EQ(out[3], out[8]) << "half the peak is one colour in both blocks";

    // A third block: its spare element is coloured like a sample, not a separator.
    std::vector<float> three = buf;
    // The new block's largest sample is 40, so its peak becomes the floor of 100. Row 14 then
    // shows the value 100 on a scale of +-70, which is index 255.
    three.insert(three.end(), {10, 20, 30, 40, 44});
    BlockPeaks(three.data(), n, 3);
    std::vector<uint32_t> out3(15);
    ColourBlocksColumn(three.data(), n, 3, palette, 100, levels, {}, out3.data());
    EXPECT_EQ(out3[9], kMarkColour);
    EXPECT_NE(out3[14], kMarkColour);
    EXPECT_EQ(out3[14] & 0xFF, uint32_t(ColourIndex(DefaultScale(100), 100)));

    // Marked: the first blocks x n pixels are the mark colour, nothing else is drawn.
    BlockOverlays mark;
    mark.marked = true;
    mark.markColour = 0xFF00FFFF;
    // The filling of 7 shows which pixels were written: 2 x 4 = 8 take the mark colour and the
    // ninth must still hold 7.
    std::vector<uint32_t> marked(10, 7);
    ColourBlocksColumn(buf.data(), n, 2, palette, 100, levels, mark, marked.data());
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(marked[size_t(i)], 0xFF00FFFFu) << i;
    EXPECT_EQ(marked[8], 7u);

    // The gap band over the top rows, the second block's rows tinted by the layer pair.
    std::vector<float> tall(2 * 201, 0.f);
    // The spare elements are set by hand to the floor value, in place of a BlockPeaks call. With
    // 200 samples a block, they sit at 200 and 401 and the second block begins at row 201.
    tall[200] = tall[401] = 100;
    // The pair counts rows of the whole column, not of the block, so 250 lies in the second block.
    // The range takes in its first row and leaves out its last.
    const int pair2[2] = {250, 252};
    BlockOverlays o;
    o.gapBand = true;
    o.layerPair2 = pair2;
    std::vector<uint32_t> rows(402);
    ColourBlocksColumn(tall.data(), 200, 2, palette, 100, levels, o, rows.data());
    EXPECT_EQ(rows[0], kGapBandColour);
    EXPECT_EQ(rows[2], kGapBandColour) << "at least three rows";
    EXPECT_NE(rows[3], kGapBandColour);
    EXPECT_EQ(rows[250], (0xFF000000u | 128u) + 0x3200u) << "green raised by 0x32";
    EXPECT_EQ(rows[252], 0xFF000000u | 128u) << "the pair's end is not tinted";
}

// Rows outside both of the layer detector's windows are darkened; layer points go over them.
TEST(ColumnColouring, DetectorWindowsDarkenTheRowsOutside) {
    uint32_t palette[256];
    for (int i = 0; i < 256; ++i)
        palette[i] = 0x00FFFFFFu;
    const int n = 12;
    std::vector<float> t(n, 0.f);
    std::vector<uint32_t> out(n);
    // The array holds two windows, 2 to 5 and 8 to 10, with both bounds outside. That leaves rows
    // 3 and 4 in the first and row 9 in the second.
    const int areas[4] = {2, 5, 8, 10};
    ColumnOverlays o;
    o.areas = areas;
    ColourColumn(t.data(), n, palette, DefaultScale(1000), o, out.data());
    const std::vector<int> inside = {3, 4, 9}; // the bounds belong to the outside
    for (int i = 0; i < n; ++i) {
        const bool in = std::find(inside.begin(), inside.end(), i) != inside.end();
        EXPECT_EQ(out[size_t(i)], in ? 0xFFFFFFFFu : 0xFF555555u) << "row " << i;
    }
    // The point at 7 covers rows 5 to 9, so it hides the dark bound at row 5 and the light row 9,
    // while row 4 keeps its palette colour.
    const int layer[2] = {7, 0};
    o.layerPair = layer;
    ColourColumn(t.data(), n, palette, DefaultScale(1000), o, out.data());
    EXPECT_EQ(out[7], kLayerPointColour);
    EXPECT_EQ(out[5], kLayerPointColour) << "two rows either side";
    EXPECT_EQ(out[4], 0xFFFFFFFFu);
    // The first block of an all-blocks column the same way; the second block is left alone.
    std::vector<float> buf(2 * (n + 1), 0.f);
    BlockPeaks(buf.data(), n, 2);
    std::vector<uint32_t> blocks(2 * (n + 1));
    BlockOverlays b;
    b.areas = areas;
    ColourBlocksColumn(buf.data(), n, 2, palette, 100, ColourLevels{}, b, blocks.data());
    EXPECT_EQ(blocks[0], 0xFF555555u);
    EXPECT_EQ(blocks[3], 0xFFFFFFFFu);
    // Row n + 1 is the first sample of the second block. The same row of the first block is dark,
    // so its white shows that the windows are not applied again.
    EXPECT_EQ(blocks[n + 1], 0xFFFFFFFFu);
}

TEST(ColumnColouring, MagnetometerRowsShowTheField) {
    // With a level set, brightness runs from porog up to the level and is then limited to 255. The
    // alert picks the colour pair by sign: 0 red and blue, 1 magenta and blue, 2 yellow and green.
    struct Case {
        float v;
        int level, porog, alert;
        uint32_t pixel;
    };
    const Case cases[] = {
        {6400, 0, 100, 0, 0xFF640000},   // no level: the value / 64 in red
        {-640, 0, 100, 0, 0xFF00000A},   // negative in blue
        {99999, 0, 100, 0, 0xFFFF0000},  // limited to 255
        {100, 5000, 100, 0, 0xFF000000}, // at the threshold: black
        {2550, 5000, 100, 0, 0xFF7F0000}, // (2550 - 100) x 255 / 4900
        {-6000, 5000, 100, 0, 0xFF0000FF},
        {6000, 5000, 100, 1, 0xFFFF00FF},
        {-6000, 5000, 100, 1, 0xFF0000FF},
        {6000, 5000, 100, 2, 0xFFFFFF00},
        {-6000, 5000, 100, 2, 0xFF00FF00},
    };
    for (const Case &c : cases)
        EXPECT_EQ(MagnetometerPixel(c.v, c.level, c.porog, c.alert), c.pixel) << c.v << " " << c.alert;
    // In a column: rows n .. 2n - 1 only (the second block's samples).
    uint32_t palette[256] = {};
    std::vector<float> buf(2 * 5, 6400.f);
    BlockPeaks(buf.data(), 4, 2);
    BlockOverlays o;
    o.magnetometer = true;
    // Level 0 selects the plain value / 64, so each 6400 sample gives 100, which is 0x64 in red.
    o.magnitLevel = 0;
    std::vector<uint32_t> out(10);
    ColourBlocksColumn(buf.data(), 4, 2, palette, 100, ColourLevels{}, o, out.data());
    EXPECT_EQ(out[3], 0xFF000000u) << "first block: the palette";
    EXPECT_EQ(out[4], kMarkColour) << "separator";
    EXPECT_EQ(out[5], 0xFF640000u);
    EXPECT_EQ(out[7], 0xFF640000u);
    EXPECT_EQ(out[8], 0xFF000000u) << "2n: the palette again";
}

// The metal detector's meter over rows 0 .. 14: a row lights when the level
// is above its threshold (800 for row 0 down to 1 for row 14), in the class
// colour; it covers the layer points, the device marker goes over it, and a
// marked column shows the mark alone.
TEST(ColumnColouring, MetalMeterLightsRowsAboveTheirThresholds) {
    uint32_t palette[256];
    for (int i = 0; i < 256; ++i)
        palette[i] = 0x00FFFFFFu;
    const int n = 20;
    std::vector<float> t(n, 0.f);
    std::vector<uint32_t> out(n);
    // litFrom is the first lit row; a value of 15 means none. The comparison is strict: level 800
    // leaves row 0 dark because its threshold is 800, and level 1 leaves even row 14 dark. Class 3
    // shares the colour of class 2.
    struct Case {
        int level, cls, litFrom;
        uint32_t colour;
    };
    const Case cases[] = {
        {801, 1, 0, kMeterClass1}, {800, 1, 1, kMeterClass1}, {111, 1, 6, kMeterClass1},
        {2, 1, 14, kMeterClass1},  {1, 1, 15, kMeterClass1},  {0, 1, 15, kMeterClass1},
        {1023, 0, 0, kMeterClass0}, {1023, 2, 0, kMeterClass2}, {1023, 3, 0, kMeterClass2},
    };
    for (const Case &c : cases) {
        ColumnOverlays o;
        o.metalLevel = c.level;
        o.metalClass = c.cls;
        ColourColumn(t.data(), n, palette, DefaultScale(1000), o, out.data());
        // Unlit rows must be exactly 0, alpha included, so the meter replaces the palette in all
        // of its rows and not just in the lit ones.
        for (int r = 0; r < kMeterRows; ++r)
            EXPECT_EQ(out[size_t(r)], r >= c.litFrom ? c.colour : 0u) << "level " << c.level << " row " << r;
        EXPECT_EQ(out[kMeterRows], 0xFFFFFFFFu) << "below the meter the palette";
    }
    ColumnOverlays o;
    o.metalLevel = 801;
    o.metalClass = 1;
    // One point lies inside the meter and one below it, to show that only the first is covered.
    // Two rows either side of 18 would reach row 20, one past the end of the column.
    const int layer[2] = {3, 18};
    o.layerPair = layer;
    o.displayMarker = 11;
    ColourColumn(t.data(), n, palette, DefaultScale(1000), o, out.data());
    EXPECT_EQ(out[3], kMeterClass1) << "the meter over the layer point";
    EXPECT_EQ(out[18], kLayerPointColour);
    EXPECT_EQ(out[10], kMarkColour) << "the device marker over the meter";
    // The meter, the layer points and the marker all stay set here, so the mark colour has to win
    // over every one of them. No markColour is given, and the default is kMarkColour.
    o.marked = true;
    ColourColumn(t.data(), n, palette, DefaultScale(1000), o, out.data());
    EXPECT_EQ(out[0], kMarkColour);
    EXPECT_EQ(out[14], kMarkColour);
}

// The junction detector's rows: red for a second harmonic above the third,
// blue below, the green fading with the difference; drawn over the device
// marker, and not at all in a marked column.
TEST(ColumnColouring, JunctionRowsShowTheHarmonicsDifference) {
    struct Case {
        float db2, db3;
        uint32_t pixel;
    };
    // The strong channel grows by 15 for each dB of difference: 2 dB gives 30 (0x1E), 4.61 dB
    // gives 69 (0x45) and 17 dB reaches 255, where it stays for 36 dB. Green is 50 at no
    // difference and falls to 1, not 0.
    const Case cases[] = {
        {46.f, 44.f, 0xFF1E2D00u}, {42.f, 44.f, 0xFF002D1Eu}, {61.f, 44.f, 0xFFFF0100u}, {80.f, 44.f, 0xFFFF0100u},
        {44.f, 44.f, 0xFF003200u}, {10.f, 44.f, 0xFF0001FFu}, {48.69f, 44.08f, 0xFF452500u},
    };
    for (const Case &c : cases)
        EXPECT_EQ(JunctionPixel(c.db2, c.db3), c.pixel) << c.db2 << " over " << c.db3;
    uint32_t palette[256];
    for (int i = 0; i < 256; ++i)
        palette[i] = 0x00FFFFFFu;
    const int n = 20;
    std::vector<float> t(n, 0.f);
    std::vector<uint32_t> out(n);
    ColumnOverlays o;
    o.junction = true;
    o.junctionDb2 = 46.f;
    o.junctionDb3 = 44.f;
    // The marker would land on row 10, inside the junction rows. The loop below expects the
    // junction colour there too, which proves the drawing order.
    o.displayMarker = 11;
    ColourColumn(t.data(), n, palette, DefaultScale(1000), o, out.data());
    for (int r = 0; r < kMeterRows; ++r)
        EXPECT_EQ(out[size_t(r)], 0xFF1E2D00u) << "row " << r;
    EXPECT_EQ(out[kMeterRows], 0xFFFFFFFFu) << "below the rows the palette";
    o.marked = true;
    ColourColumn(t.data(), n, palette, DefaultScale(1000), o, out.data());
    EXPECT_EQ(out[0], kMarkColour);
}

// ---- the scan parameters dialog ----

namespace {
// Runs the dialog with f while it is open; f decides how it ends.
void RunScanPar(CScanParDlg &d, std::function<void(CScanParDlg *)> f) {
    QTimer::singleShot(0, [&d, f] { f(&d); });
    d.exec();
}
} // namespace

TEST(ScanParDlg, SampleArrowsGoByPowersOfTwoAndTheTracesFollowTheBudget) {
    dlv::test::Messages().Clear();
    CScanParDlg d;
    d.m_nSamples = 511;
    d.m_nMaxSamples = 4096;
    d.m_nTraces = 300000;
    RunScanPar(d, [](CScanParDlg *d) {
        // The budget is samples times traces, with 511 counted as 512. Dividing it by the sample
        // count gives the largest trace count: 640000 at 512, 320000 at 1024 and 80000 at 4096.
        EXPECT_EQ(d->m_nTraceBudget, 512LL * 640000);
        d->m_pSamples->stepUp();
        EXPECT_EQ(d->m_pSamples->value(), 1024) << "511 is made even and doubled";
        EXPECT_EQ(d->m_nMaxTraces, 320000);
        d->m_pSamples->stepUp();
        d->m_pSamples->stepUp();
        EXPECT_EQ(d->m_pSamples->value(), 4096) << "held to the largest";
        EXPECT_EQ(d->m_nMaxTraces, 80000);
        // Five steps lead from 4096 down to 128; the other three must change nothing.
        for (int i = 0; i < 8; ++i)
            d->m_pSamples->stepDown();
        EXPECT_EQ(d->m_pSamples->value(), 128) << "at least 128";
        // Setting the value directly skips the arrow logic. The 300000 traces no longer fit at
        // 4096 samples, so accept() has to cut them and report both the old and the new number.
        d->m_pSamples->setValue(4096);
        d->accept();
    });
    EXPECT_EQ(d.m_nSamples, 4096);
    EXPECT_EQ(d.m_nTraces, 80000) << "too many traces for 4096 samples";
    ASSERT_EQ(dlv::test::Messages().messages.size(), 1u);
    EXPECT_NE(dlv::test::Messages().messages[0].text.find("300000"), std::string::npos);
    EXPECT_NE(dlv::test::Messages().messages[0].text.find("80000"), std::string::npos);

    // Too few: raised to 100 on leaving the box, with the other message.
    dlv::test::Messages().Clear();
    CScanParDlg few;
    few.m_nSamples = 256;
    RunScanPar(few, [](CScanParDlg *d) {
        d->m_pTraces->setValue(40);
        // Called directly, in place of moving the focus out of the box. It corrects the value in
        // the spin at once, before OK.
        d->CheckTraces();
        EXPECT_EQ(d->m_pTraces->value(), 100);
        d->accept();
    });
    EXPECT_EQ(few.m_nTraces, 100);
    ASSERT_EQ(dlv::test::Messages().messages.size(), 1u);
    // The space after 40 keeps a longer number that starts with 40 from matching.
    EXPECT_NE(dlv::test::Messages().messages[0].text.find("40 "), std::string::npos);
}

TEST(ScanParDlg, DefaultGivesTheMakersValuesAfterTheWarning) {
    dlv::test::Messages().Clear();
    CScanParDlg d;
    // The members are set to values other than the defaults expected below, so a field that the
    // button forgets to reset shows up as a wrong number.
    d.m_nSamples = 256;
    d.m_nTraces = 5000;
    d.m_nSum = 64;
    d.m_nStep = 300;
    d.m_nGain = 7;
    d.m_nEps10 = 90;
    d.m_nSeries = 12;
    d.m_nScanMode = 2;
    d.m_bMultiChannel = 1;
    d.m_nBlocks = 2;
    d.m_bContStore = true;
    d.m_FineShift[11] = 5;
    d.m_CoarseShift[3] = 2;
    d.m_nWheelPulses = 100;
    RunScanPar(d, [](CScanParDlg *d) {
        // The device stacking follows from the multi-channel flag when the dialog opens. It
        // returns to 16 once the default button has switched that flag off.
        EXPECT_EQ(d->m_nStack, 64) << "multi-channel stacks by 64 on the device";
        QTest::mouseClick(d->m_pDefault, Qt::LeftButton);
        d->accept();
    });
    ASSERT_FALSE(dlv::test::Messages().messages.empty());
    EXPECT_EQ(dlv::test::Messages().messages[0].text, LoadString(51531));
    struct Case {
        const char *what;
        int got, want;
    };
    // The members are read after accept(), so this checks both the reset of the controls and their
    // transfer back into the dialog's fields.
    const Case cases[] = {
        {"samples", d.m_nSamples, 511},    {"traces", d.m_nTraces, 2000},   {"stacking", d.m_nSum, 4},
        {"device stacking", d.m_nStack, 16}, {"permittivity", d.m_nEps10, 45}, {"gain", d.m_nGain, 1},
        {"step", d.m_nStep, 100},          {"series", d.m_nSeries, 0},      {"blocks", d.m_nBlocks, 4},
        {"window", d.m_nAmpWindow, 25},    {"pulses", d.m_nWheelPulses, 32}, {"diameter", d.m_nWheelDiameter, 215},
        {"multi", d.m_bMultiChannel, 0},   {"mode", d.m_nScanMode, 1},      {"cont", int(d.m_bContStore), 0},
        {"pdt", d.m_nPdt, 1},              {"fine", d.m_FineShift[11], 0},  {"coarse", d.m_CoarseShift[3], 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.got, c.want) << c.what;
}

TEST(ScanParDlg, OpensHalfAndTheRestFollowItsButtons) {
    dlv::test::Messages().Clear();
    // The interface choice travels through the profile and not through a member: 3 checks radio
    // "1577" on opening, and choosing "1576" stores 2 on OK.
    WriteProfileInt("Scanner Init", "Videointerface", 3);
    CScanParDlg d;
    d.m_nSamples = 256;
    d.m_nThinning = 5;
    d.m_bBarCode = true;
    RunScanPar(d, [](CScanParDlg *d) {
        EXPECT_FALSE(d->m_pRightHalf->isVisible()) << "the left half at first";
        EXPECT_EQ(d->m_pExpand->text(), "->>");
        const int narrow = d->width();
        QTest::mouseClick(d->m_pExpand, Qt::LeftButton);
        EXPECT_TRUE(d->m_pRightHalf->isVisible());
        EXPECT_EQ(d->m_pExpand->text(), "<<-");
        EXPECT_GT(d->width(), narrow);
        EXPECT_TRUE(d->findChild<QRadioButton *>("1577")->isChecked()) << "OpenCV from the settings";
        // On its indicator: a stretched radio takes clicks on its text and indicator only.
        QRadioButton *ds = d->findChild<QRadioButton *>("1576");
        QTest::mouseClick(ds, Qt::LeftButton, {}, QPoint(6, ds->height() / 2));
        EXPECT_TRUE(ds->isChecked());
        // Bar-code value buttons: Вертикаль / Горизонталь, swapped, then the second one off.
        EXPECT_EQ(d->m_pVG1->text().toStdString(), LoadString(33074));
        EXPECT_EQ(d->m_pVG2->text().toStdString(), LoadString(33075));
        // The two buttons never show the same value here: turning the first to the other text
        // hands its old text to the second. A click on the second then empties it, and the members
        // come out as 2 and 0.
        QTest::mouseClick(d->m_pVG1, Qt::LeftButton);
        EXPECT_EQ(d->m_pVG1->text().toStdString(), LoadString(33075));
        EXPECT_EQ(d->m_pVG2->text().toStdString(), LoadString(33074));
        QTest::mouseClick(d->m_pVG2, Qt::LeftButton);
        EXPECT_TRUE(d->m_pVG2->text().isEmpty());
        EXPECT_TRUE(d->m_pThin->isChecked()) << "a factor above 1 is thinning on";
        // Switching thinning off puts the factor at 1, and switching it on again gives 47, not the
        // 5 the dialog was opened with.
        QTest::mouseClick(d->m_pThin, Qt::LeftButton);
        EXPECT_EQ(d->m_pThinning->value(), 1);
        QTest::mouseClick(d->m_pThin, Qt::LeftButton);
        EXPECT_EQ(d->m_pThinning->value(), 47);
        d->accept();
    });
    EXPECT_EQ(d.m_nVG1, 2);
    EXPECT_EQ(d.m_nVG2, 0);
    EXPECT_TRUE(d.m_bThinning);
    EXPECT_EQ(d.m_nThinning, 47);
    EXPECT_EQ(GetProfileInt("Scanner Init", "Videointerface", 0), 2) << "DirectShow stored by OK";
}

// "Многоканальный" brings the channel count and the second shift, each with
// its caption beside it; off, both go with their captions.
TEST(ScanParDlg, MultiChannelShowsTheChannelsAndTheSecondShiftWithTheirCaptions) {
    CScanParDlg d;
    d.m_nSamples = 256;
    RunScanPar(d, [](CScanParDlg *d) {
        // Returns the first visible label under the spin's parent, or an empty string when none is
        // shown. This relies on each spin sharing its parent with its own caption only.
        const auto caption = [&](QSpinBox *spin) {
            for (QLabel *l : spin->parentWidget()->findChildren<QLabel *>())
                if (l->isVisible())
                    return l->text().toStdString();
            return std::string();
        };
        EXPECT_FALSE(d->m_pBlocks->isVisible());
        EXPECT_EQ(caption(d->m_pShift2), "");
        auto *multi = d->findChild<QCheckBox *>("1214");
        ASSERT_NE(multi, nullptr);
        QTest::mouseClick(multi, Qt::LeftButton, {}, QPoint(6, multi->height() / 2));
        ASSERT_TRUE(multi->isChecked());
        EXPECT_TRUE(d->m_pBlocks->isVisible());
        EXPECT_TRUE(d->m_pShift2->isVisible());
        EXPECT_EQ(caption(d->m_pShift2), LoadString(72039));
        EXPECT_EQ(caption(d->m_pBlocks), LoadString(72040));
        // The second click checks the way back: hiding the spin alone would leave its caption
        // behind, and the helper would then return a text.
        QTest::mouseClick(multi, Qt::LeftButton, {}, QPoint(6, multi->height() / 2));
        EXPECT_FALSE(d->m_pShift2->isVisible());
        EXPECT_EQ(caption(d->m_pShift2), "");
        d->reject();
    });
}

// A program with the acquisition window starts without OpenCV's video I/O
// and the libraries it drags in: only the camera loads it, when used.
TEST(ProgramStart, NoVideoIoBeforeACameraIsUsed) {
    // On Linux this file lists what is mapped into the running process, shared libraries included.
    // It shows the state at this moment, so the check only holds if no earlier test in the same
    // process has used a camera.
    std::ifstream maps("/proc/self/maps");
    ASSERT_TRUE(maps.is_open());
    std::string line;
    while (std::getline(maps, line))
        ASSERT_EQ(line.find("libopencv_videoio"), std::string::npos) << line;
}

// The hidden members travel through the dialog unseen and OK gives them
// back; a keypad key arriving as message 1132 reaches the focused spin as
// the key would, a release alone changes nothing.
TEST(ScanParDlg, HiddenMembersTravelAndTheKeypadKeyMovesTheFocusedSpin) {
    CScanParDlg d;
    // The flags are set to true so that a member the dialog drops on the way would come back
    // false.
    d.m_bSubtractBase = d.m_bNoiseGain = d.m_bGoBack = d.m_bMagnetometer = d.m_bScript = true;
    d.m_nDisplaySpeed = 3;
    d.m_nSum = 10;
    RunScanPar(d, [](CScanParDlg *d) {
        for (int id : {1247, 1260, 1264, 1266, 1287}) {
            auto *c = d->findChild<QCheckBox *>(QString::number(id));
            ASSERT_NE(c, nullptr) << id;
            EXPECT_FALSE(c->isVisible()) << id;
            EXPECT_TRUE(c->isChecked()) << id;
        }
        auto *speed = d->findChild<QComboBox *>(QStringLiteral("1325"));
        ASSERT_NE(speed, nullptr);
        EXPECT_FALSE(speed->isVisible());
        EXPECT_EQ(speed->currentText(), QStringLiteral("3"));
        // A widget gets the keyboard focus only in the active window, and the key is meant for the
        // focused spin, so both are set and checked before any event goes out.
        QApplication::setActiveWindow(d);
        d->m_pSum->setFocus();
        ASSERT_EQ(QApplication::focusWidget(), d->m_pSum);
        // postEvent takes ownership of the event, so it must come from new and not be deleted
        // here. The first argument tells a release (0) from a press (1), the second is the key
        // code.
        QApplication::postEvent(d, new CKeypadEvent(0, 0x26)); // the up key released
        QApplication::sendPostedEvents();
        QApplication::sendPostedEvents();
        EXPECT_EQ(d->m_pSum->value(), 10) << "a release alone";
        QApplication::postEvent(d, new CKeypadEvent(1, 0x26)); // pressed
        // The handler may pass the key on through further posted events, so the queue is emptied
        // repeatedly until the value moves. The limit of 100 rounds makes a lost key fail the test
        // instead of hanging it.
        for (int i = 0; i < 100 && d->m_pSum->value() == 10; ++i)
            QApplication::sendPostedEvents();
        EXPECT_EQ(d->m_pSum->value(), 11);
        d->accept();
    });
    EXPECT_TRUE(d.m_bSubtractBase && d.m_bNoiseGain && d.m_bGoBack && d.m_bMagnetometer && d.m_bScript);
    EXPECT_EQ(d.m_nDisplaySpeed, 3);
    EXPECT_EQ(d.m_nSum, 11);
}

// ---- system sounds ----

namespace {
// Stores the alias of each sound in order and plays nothing, so the test can compare the whole
// sequence.
struct RecordingSink : ISoundSink {
    void Play(const std::string &alias) override { played.push_back(alias); }
    std::vector<std::string> played;
};
} // namespace

TEST(SystemSound, AliasesGoToTheSinkAndTheDesktopNeedsNoSoundCard) {
    RecordingSink sink;
    // SetSoundSink returns the sink it replaces. The old one must be put back before this function
    // ends, because the recording sink is a local object and later sounds would go to a dead
    // pointer.
    ISoundSink *before = SetSoundSink(&sink);
    PlaySystemSound("SystemAsterisk");
    PlaySystemSound("RingIn");
    EXPECT_EQ(SetSoundSink(before), &sink);
    EXPECT_EQ(sink.played, (std::vector<std::string>{"SystemAsterisk", "RingIn"}));
    EXPECT_STREQ(SoundThemeName("SystemAsterisk"), "dialog-information");
    // An alias that is not known falls back to "bell".
    EXPECT_STREQ(SoundThemeName("nonsense"), "bell");
    // A theme folder of the user's with a wave file for the alias is found first.
    const std::string home = dlv::test::TestPath("data");
    const std::string dir = home + "/sounds/freedesktop/stereo";
    // The shell redirection creates an empty file, which is enough for a search by name and also
    // serves as the unplayable file further down.
    ASSERT_EQ(std::system(("mkdir -p '" + dir + "' && : > '" + dir + "/service-login.wav'").c_str()), 0);
    // XDG_DATA_HOME names the user's own data folder in the freedesktop convention. The setting
    // stays in force for the rest of the process.
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString(home));
    EXPECT_EQ(FindThemeSound("WindowsLogon"), dir + "/service-login.wav");
    // rfind with position 0 only tests whether the path begins with home. No file for this alias
    // was put there, so the search must not answer from that folder.
    EXPECT_EQ(FindThemeSound("RingIn").rfind(home, 0), std::string::npos);
    // The desktop's sink with no sound card (and an empty wave file): no fault, no wait.
    PlaySystemSound("WindowsLogon");
    PlaySystemSound("SystemHand");
    // Runs the event loop for a moment, so that anything the sink does after PlaySystemSound has
    // returned still happens inside this test.
    QTest::qWait(50);
}

// The platform has to be chosen before QApplication is built, since that is when Qt loads it. A
// value already in the environment is kept, so the tests can also be run on a real display.
int main(int argc, char **argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Widgets need a QApplication, so it is built before any test and outlives them all. It
    // removes Qt's own options from argc and argv, and GoogleTest then parses what is left.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
