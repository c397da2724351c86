// The profile image on small hand-made profiles, without a window.
#include "ProfileViewCore.h"
#include "GPRProf.h"
#include "ImageCodec.h"
#include "QtImageCodec.h"
#include "ViewFixture.h"

#include <QGuiApplication>
#include <QPainter>

#include <cmath>

using namespace dlv;
using namespace dlv::test;

namespace {

// One column showing trace 0, one image row per sample.
uint32_t PixelOfValue(CDelvora32Doc& doc, float v, int row = 0) {
    // Filling trace 0 changes the caller's document, not a copy, so a later call on the same
    // document starts from these samples and keeps its gains, palette and flags. With the same
    // value in each sample, rows can differ only through m_gain.
    CF4Profile& p = doc.m_profile;
    for (int s = 0; s < p.m_header.nSamples; ++s)
        p.SetSample(0, s, v);
    CProfileViewCore view(&doc);
    view.m_nImageWidth = 1;
    view.m_nImageHeight = p.m_header.nSamples;
    view.InitialUpdate(); // all traces visible
    // Set after InitialUpdate, so the plain flat display is in force whatever that call chose.
    view.m_bTruePositions = view.m_bGraphMode = view.m_bTrueTraceZ = false;
    // Google Test's ASSERT macros return without a value and so cannot be used in a function that
    // returns a pixel; a failure here is recorded and the read below still happens.
    EXPECT_TRUE(view.MakeImage());
    return view.m_pixels[size_t(row)];
}

// One set of level settings and the palette index it must give. white and black scale the two ends
// of the range in thousandths: 500 turns -100 into -50. shift moves both ends together: with 500,
// 500 and 100 they become -40 and 60. dead is the full width of the dead zone, so 20 covers -10 to
// 10. Values below the low end take index 0, values above the high end 255. The index can be
// compared with a pixel only because the test documents' palette holds i in entry i.
struct LevelCase {
    const char* name;
    int white, black, shift, dead;
    bool log;
    float value;
    uint32_t index;
};

} // namespace

TEST(ViewRender, PaletteIndexFollowsLevelsDeadZoneAndLogarithm) {
    // Display range -100..100 throughout; indices worked out by hand.
    const LevelCase cases[] = {
        {"at low", 1000, 1000, 0, 0, false, -100, 1},          // step 200/254: int(0)+1
        {"zero", 1000, 1000, 0, 0, false, 0, 128},             // |int(-127)| + 1
        {"negative", 1000, 1000, 0, 0, false, -50, 64},        // int(63.5) + 1
        {"positive", 1000, 1000, 0, 0, false, 50, 191},        // int(190.5) + 1
        {"below white", 500, 1000, 0, 0, false, -60, 0},       // low -50
        {"zero raised white", 500, 1000, 0, 0, false, 0, 85},  // step 150/254
        {"inside dead zone", 1000, 1000, 0, 20, false, 5, 142},    // step 180/254, zero index
        {"-inside dead zone", 1000, 1000, 0, 20, false, -9.5f, 142},
        {"above dead zone", 1000, 1000, 0, 20, false, 15, 149},    // int((15-10+100)/step)+1
        {"below dead zone", 1000, 1000, 0, 20, false, -15, 135},   // int((-15+10+100)/step)+1
        {"brightness", 500, 500, 100, 0, false, 0, 102},           // low -40, high 60
        {"log zero", 800, 1000, 0, 0, true, 0, 24},                // low -10, high 100
        {"log below", 800, 1000, 0, 0, true, -20, 0},
        {"linear same levels", 800, 1000, 0, 0, false, -20, 85},   // low -80, step 180/254
        {"above high", 1000, 500, 0, 0, false, 60, 255},
    };
    for (const LevelCase& c : cases) {
        // A new document for each case keeps the logarithm flag and the levels of one case out of
        // the next.
        auto doc = MakeDoc(2, 4, [](int, int) { return 0.0f; });
        F4ProfileHeader& h = doc->m_profile.m_header;
        h.nWhitePercent = c.white;
        h.nBlackPercent = c.black;
        h.nShiftPercent = c.shift;
        h.nDeadZone = c.dead;
        if (c.log)
            h.dwFlags |= F4F_LOG_LEVELS;
        // EXPECT rather than ASSERT lets the remaining cases run after a mismatch, and the name
        // tells which one failed.
        EXPECT_EQ(PixelOfValue(*doc, c.value), c.index) << c.name;
    }
}

// The gain is applied before the levels and the palette is looked up last: 25 x 2 = 50 gives index
// 191, and entry 191 supplies the pixel word.
TEST(ViewRender, GainAndPaletteGiveThePixelWord) {
    auto doc = MakeDoc(2, 4, [](int, int) { return 0.0f; });
    doc->m_profile.m_gain[2] = 2.0f; // 25 x 2 = 50 on row 2 only
    doc->m_profile.m_palette[191] = 0x00123456;
    EXPECT_EQ(PixelOfValue(*doc, 25, 2), 0x00123456u);
    // Row 1 keeps a gain of 1: 125 x 1.27 = 158.75, cut to 158, plus 1 is 159. Entry 159 was not
    // changed, so the pixel is the index itself.
    EXPECT_EQ(PixelOfValue(*doc, 25, 1), 159u); // int(125 / (200 / 254)) + 1
}

TEST(ViewRender, EmptyDocumentKeepsThePreviousImage) {
    auto doc = MakeDoc(2, 4, [](int, int) { return 0.0f; });
    CProfileViewCore view(doc.get());
    view.m_nImageWidth = 3;
    view.m_nImageHeight = 4;
    ASSERT_TRUE(view.MakeImage());
    const QImage before = view.m_image;
    // The view holds a pointer to the document, so it sees the new count without being told. The
    // samples stay allocated; the trace count alone makes the document empty.
    doc->m_profile.m_header.nTraces = 0;
    EXPECT_FALSE(view.MakeImage());
    EXPECT_EQ(view.m_image.width(), 3);
    // The buffer has (height + 1) x width pixels, here 5 x 3 = 15, and the refused call leaves
    // both it and the image size alone.
    EXPECT_EQ(view.m_pixels.size(), size_t(3 * 5)); // one spare row
}

TEST(ViewRender, ZoomedSectionPutsItsTracesInTheColumns) {
    // Trace t holds the value 10 t - 20 everywhere: indices differ per trace.
    auto doc = MakeDoc(6, 4, [](int t, int) { return float(10 * t - 20); });
    CProfileViewCore view(doc.get());
    view.m_nImageHeight = 4;
    // The trace step per column is (visible - 1) / width, here (3 - 1) / 2 = 1, so the last trace
    // of a section is the end point of the scale and gets no column of its own.
    view.m_nImageWidth = 2; // three traces over two columns: one trace per column
    view.InitialUpdate();
    ASSERT_EQ(view.m_nVisibleTraces, 6);
    // ApplyVisibleSection renders as well as setting the section: the pixels are read below with
    // no call of MakeImage in between. The arguments are the first trace, the number of traces and
    // the value left in m_nLastTrace.
    ASSERT_TRUE(view.ApplyVisibleSection(2, 3, 5));
    EXPECT_EQ(view.m_nLastTrace, 5);
    EXPECT_EQ(view.m_pixels[0], 128u);                              // trace 2: value 0
    EXPECT_EQ(view.m_pixels[1], uint32_t(int((10 + 100) * 1.27) + 1)); // trace 3: value 10

    // Moving back to the start must render again. Traces 0 and 1 hold -20 and -10, which give
    // 101.6 and 114.3, so indices 102 and 115 replace those of the first section.
    ASSERT_TRUE(view.ApplyVisibleSection(0, 3, 3));
    EXPECT_EQ(view.m_pixels[0], uint32_t(int((-20 + 100) * 1.27) + 1));
    EXPECT_EQ(view.m_pixels[1], uint32_t(int((-10 + 100) * 1.27) + 1));
}

TEST(ViewRender, EveryThreadInterpolatesBetweenTwoTraces) {
    // Two traces over 64 columns: each thread starts on a column of its own.
    auto doc = MakeDoc(2, 4, [](int t, int) { return t == 0 ? -80.0f : 80.0f; });
    CProfileViewCore view(doc.get());
    view.m_nImageWidth = 64;
    view.m_nImageHeight = 4;
    view.InitialUpdate(); // all traces visible
    ASSERT_TRUE(view.MakeImage());
    const double step = 200.0 / 254;
    for (int c = 0; c < 64; ++c) {
        // The step is (2 - 1) / 64 of a trace, or 2.5 in value, per column. Column 32 is exactly 0
        // and column 63 reaches 77.5, never the full 80 of trace 1.
        const double v = -80 + 160.0 * c / 64;
        // Zero is kept apart because 100 / step is 127 in exact arithmetic, and a rounding error
        // just below it would be cut to 126. Both other branches use the same formula.
        const int expected = v > 0 ? int((v + 100) / step) + 1 : (v < 0 ? int((v + 100) / step) + 1 : 128);
        EXPECT_EQ(view.m_pixels[size_t(3 * 64 + c)], uint32_t(expected)) << "column " << c;
    }
}

TEST(ViewRender, ColumnsAndRowsMeetTheirTracesAndSamplesAtEveryZoom) {
    // Zooms where columns fall on traces (or halfway) and rows on samples,
    // so that each pixel's value is worked out by hand: gains that vary by
    // sample, a NaN that shows as zero, a section that ends past the last
    // trace; one thread and the team alike.
    const auto sample = [](int t, int s) {
        // Trace 8, sample 6 lies on a column and a row in the first three cases, and in the second
        // it is also one half of an interpolated pair.
        if (t == 8 && s == 6)
            return std::nanf("");
        // The remainder runs from 0 to 16, so samples are multiples of 10 from -80 to 80 and none
        // reaches the ends of the display range.
        return float((t * 7 + s * 3) % 17 - 8) * 10.0f;
    };
    // Gains of 0.5 and 1 and averages of two keep the values at multiples of 2.5, which floating
    // point holds exactly. Other gains could round differently here and in the renderer and shift
    // an index by one.
    const auto gain = [](int s) { return s % 3 == 0 ? 0.5f : 1.0f; };
    // The expected value after gain, with zero for the NaN and for traces from 40 on. Trace 1,
    // sample 0 gives (7 % 17 - 8) x 10 x 0.5 = -5.
    const auto display = [&](int t, int s) { return t < 40 ? double(gain(s) * (t == 8 && s == 6 ? 0 : sample(t, s))) : 0.0; };
    const auto index = [](double v) {
        const double step = 200.0 / 254;
        if (v == 0)
            return 128u;
        return uint32_t(std::clamp(int((v + 100) / step) + 1, 0, 255));
    };
    // The last two fields must agree with the others: tracesPerColumnX2 is 2 x (visible - 1) /
    // width and samplesPerRow is 12 / height. For 10 traces over 18 columns that is 2 x 9 / 18 =
    // 1. Doubling the step keeps half a trace a whole number.
    struct Case {
        const char* name;
        int first, visible, width, height;
        int tracesPerColumnX2; // 2: a trace a column; 1: two columns a trace; 8: four traces a column
        int samplesPerRow;
    };
    // In the last case the section covers traces 30 to 49 while the profile ends at 39, so columns
    // 10 to 18 must show the zero index 128.
    const Case cases[] = {
        {"a trace a column", 0, 40, 39, 12, 2, 1},
        {"two columns a trace", 4, 10, 18, 12, 1, 1},
        {"four traces a column, every second sample", 0, 37, 9, 6, 8, 2},
        {"section past the end", 30, 20, 19, 12, 2, 1},
    };
    auto doc = MakeDoc(40, 12, sample);
    for (int s = 0; s < 12; ++s)
        doc->m_profile.m_gain[s] = gain(s);
    // A limit of 1 forces a single thread and 0 leaves the team in use; both must give identical
    // pixels.
    for (const Case& c : cases)
        for (int threads : {1, 0}) {
            SCOPED_TRACE(std::string(c.name) + (threads == 1 ? ", one thread" : ", team"));
            CProfileViewCore view(doc.get());
            view.m_nImageWidth = c.width;
            view.m_nImageHeight = c.height;
            view.InitialUpdate();
            view.m_bTruePositions = view.m_bGraphMode = view.m_bTrueTraceZ = false;
            // The section is written straight into the fields, so this must follow InitialUpdate,
            // which makes all traces visible and would overwrite it.
            view.m_nFirstTrace = c.first;
            view.m_nVisibleTraces = c.visible;
            view.m_nMaxRenderThreads = threads;
            // A reused buffer still holds the first frame, so rendering must set each pixel afresh
            // and not add to what is there.
            for (int frame = 0; frame < 2; ++frame) { // the second frame in the same buffer
                ASSERT_TRUE(view.MakeImage());
                for (int col = 0; col < c.width; ++col)
                    for (int row = 0; row < c.height; ++row) {
                        const int s = row * c.samplesPerRow;
                        const int t2 = col * c.tracesPerColumnX2; // twice the trace position
                        const int t = c.first + t2 / 2;
                        double v = s < 12 ? display(t, s) : 0;
                        // An odd doubled position is halfway between two traces. In the second
                        // case, column 7 and row 6 lie between trace 7, with 80 x 0.5 = 40, and
                        // trace 8, whose NaN counts as 0: the mean 20 gives 152.4 and so index
                        // 153.
                        if (t2 % 2)
                            v = (v + display(t + 1, s)) / 2;
                        ASSERT_EQ(view.m_pixels[size_t(row * c.width + col)], index(v))
                            << "column " << col << " row " << row;
                    }
            }
        }
}

TEST(ViewRender, AutomaticGainRendersOnOneThread) {
    auto doc = MakeDoc(4, 8, [](int t, int s) { return float(t + s); });
    doc->m_profile.m_header.dwFlags |= F4F_AUTOGAIN;
    CProfileViewCore view(doc.get());
    view.m_nImageWidth = 32;
    view.m_nImageHeight = 8;
    view.InitialUpdate(); // all traces visible
    ASSERT_TRUE(view.MakeImage());
    // The test sets no thread limit, so the single thread is the renderer's own choice.
    EXPECT_EQ(view.m_nRenderThreads, 1);
}

// Graph mode writes black and white words directly instead of palette entries. The baseline is
// column 30 and the curve stands 15 pixels to its right, at column 45, whether or not the space
// between is filled.
TEST(ViewRender, WiggleFillsTheRightSideOfTheCurve) {
    // Range 200, ScaleGr 4: offset = int(15 v / 25); v = 25 gives 15 pixels.
    auto doc = MakeDoc(3, 10, [](int, int) { return 25.0f; });
    for (bool fill : {true, false}) {
        CProfileViewCore view(doc.get());
        view.m_bGraphMode = true;
        view.m_bFill = fill;
        view.m_nAmpGr = 15;
        view.m_nScaleGr = 4;
        view.m_nImageWidth = 60;
        view.m_nImageHeight = 10;
        view.InitialUpdate(); // 30 pixels per trace; only trace 0 (every 8th) is drawn at column 30
        ASSERT_TRUE(view.MakeImage());
        // The mask drops the top byte, so only the colour is compared.
        const auto px = [&](int row, int col) { return view.m_pixels[size_t(row * 60 + col)] & 0xFFFFFF; };
        EXPECT_EQ(px(0, 45), 0u);
        EXPECT_EQ(px(5, 45), 0u) << fill;
        // Column 29, left of the baseline, and column 46, right of the curve, stay white in both
        // modes: the fill must not spill over either edge.
        EXPECT_EQ(px(5, 29), 0xFFFFFFu) << fill;
        EXPECT_EQ(px(5, 46), 0xFFFFFFu) << fill;
        // Columns 30 and 38 tell the modes apart. Without the fill even the baseline column is
        // white, because only the curve is drawn.
        EXPECT_EQ(px(5, 38), fill ? 0u : 0xFFFFFFu) << fill;
        EXPECT_EQ(px(5, 30), fill ? 0u : 0xFFFFFFu) << fill;
    }
}

TEST(ViewRender, LevelBarsGrowUpwardsFromRow14) {
    auto doc = MakeDoc(2, 20, [](int, int) { return 0.0f; });
    CF4Profile& p = doc->m_profile;
    p.m_header.dwFlags |= F4F_LEVEL_DATA;
    p.m_header.nVersion = 2;
    // The two low bits hold the kind and the rest the level, so the stored number is 500 x 4 + 1 =
    // 2001.
    p.m_pTraceHeaders[0].nLevel = (500 << 2) | 1; // level 500, kind 1
    CProfileViewCore view(doc.get());
    view.m_nImageWidth = 1;
    view.m_nImageHeight = 20;
    view.InitialUpdate(); // all traces visible
    ASSERT_TRUE(view.MakeImage());
    // A row is coloured once the level reaches its threshold. Level 500 is under the 800 and 580
    // of the top two rows, which take word 0 and not the image's 128; the bar fills rows 2 to 14.
    EXPECT_EQ(view.m_pixels[0], 0u);  // threshold 800
    EXPECT_EQ(view.m_pixels[1], 0u);  // 580
    for (int r = 2; r < 15; ++r)
        EXPECT_EQ(view.m_pixels[size_t(r)], 0x1E1EFFu) << r;
    EXPECT_EQ(view.m_pixels[15], 128u); // the image again
}

TEST(ViewRender, PickMarksTakeTheirColours) {
    auto doc = MakeDoc(2, 8, [](int, int) { return 0.0f; });
    CF4Profile& p = doc->m_profile;
    // With this flag the value 3 is read as two halves, 3 in the low 16 bits and 0 in the high
    // ones.
    p.m_header.dwFlags |= F4F_TWO_SAMPLE_MARKS;
    // Two 16-bit marks packed into the mark value: sample 3 (bit 1).
    p.m_pTraceHeaders[0].nMarkValue = 3;
    p.m_pTraceHeaders[1].nMarkValue = 3;
    CProfileViewCore view(doc.get());
    view.m_nImageWidth = 1;
    view.m_nImageHeight = 8;
    view.InitialUpdate(); // all traces visible
    ASSERT_TRUE(view.MakeImage());
    int coloured = 0;
    for (int r = 0; r < 8; ++r)
        if (view.m_pixels[size_t(r)] == 0xFFFF00u || view.m_pixels[size_t(r)] == 0xFF0000u)
            ++coloured;
    // Only the presence of one of the two mark colours is required, not its row, while the bottom
    // row must still show the image.
    EXPECT_GE(coloured, 1);
    EXPECT_EQ(view.m_pixels[7], 128u);
}

TEST(ViewRender, CircleDisplayLeavesTheOutsideOnEntryZero) {
    // Positions 0..3600 (tenths of a degree) over 37 traces: a full disc.
    auto doc = MakeDoc(37, 16, [](int, int) { return 50.0f; });
    CF4Profile& p = doc->m_profile;
    for (int t = 0; t < 37; ++t)
        p.m_pTraceHeaders[size_t(t)].nPosition = 100 * t;
    // 36 steps of 100 between 37 traces make the 3600 tenths that close the circle.
    p.m_header.nStepX = 100;
    // A colour that occurs nowhere else in the palette proves that the corner was painted from
    // entry 0.
    p.m_palette[0] = 0x00ABCDEF;
    CProfileViewCore view(doc.get());
    view.m_bTruePositions = true;
    view.m_bCircleView = true;
    view.m_nImageWidth = 32;
    view.m_nImageHeight = 32;
    ASSERT_TRUE(view.MakeImage());
    EXPECT_EQ(view.m_pixels[0], 0x00ABCDEFu);                       // corner: outside the disc
    // Row 16, column 20 is 4 pixels from the centre of a disc of radius 16, while the corner is
    // over 22 away.
    EXPECT_EQ(view.m_pixels[size_t(16 * 32 + 20)], 191u);            // inside: value 50
    EXPECT_GE(view.m_pColumnTraces[0], 32);
}

// At eps 9 the wave covers 100 mm per ns, or 50 mm of depth for the way there and back. One sample
// per ns then gives 1 / 50 = 0.02 samples per mm, and 500 mm makes 10.
TEST(ViewRender, ReliefShiftsLowerTracesDown) {
    // eps 9, 256 samples per 256 ns: 0.02 samples per mm of height.
    auto doc = MakeDoc(3, 10, [](int, int) { return 50.0f; });
    CF4Profile& p = doc->m_profile;
    p.m_pTraceHeaders[1].nHeight = -500; // 10 samples lower
    // The height limits are kept beside the trace headers, so they are set by hand to match the
    // heights. The 20 rows are the 10 samples plus this 10-sample spread.
    p.m_nHeightMax = 0;
    p.m_nHeightMin = -500;
    for (bool relief : {true, false}) {
        CProfileViewCore view(doc.get());
        view.m_bTrueTraceZ = relief;
        view.m_nImageWidth = 2;
        view.m_nImageHeight = 20;
        view.InitialUpdate(); // all traces visible
        ASSERT_TRUE(view.MakeImage());
        const auto px = [&](int row, int col) { return view.m_pixels[size_t(row * 2 + col)]; };
        if (relief) {
            EXPECT_EQ(px(5, 0), 191u);  // trace 0: samples 0..9 on rows 0..9
            EXPECT_EQ(px(15, 0), 128u); // below its last sample
            EXPECT_EQ(px(5, 1), 128u);  // trace 1 starts 10 rows down
            EXPECT_EQ(px(15, 1), 191u);
        } else {
            EXPECT_EQ(px(5, 1), 191u);
            // Without relief the 10 samples are stretched over all 20 rows, so row 15 shows sample
            // 7 of trace 1 and the height has no effect.
            EXPECT_EQ(px(15, 1), 191u); // two rows per sample
        }
    }
}

TEST(ViewRender, PositionDisplayPlacesTracesByTheirPositions) {
    // Traces 0..3 at 0, 100, 200, 1000 mm: the last one fills the right part.
    auto doc = MakeDoc(4, 4, [](int t, int) { return float(20 * t - 30); });
    CF4Profile& p = doc->m_profile;
    const int pos[] = {0, 100, 200, 1000};
    for (int t = 0; t < 4; ++t)
        p.m_pTraceHeaders[size_t(t)].nPosition = pos[t];
    CProfileViewCore view(doc.get());
    view.m_bTruePositions = true;
    view.m_nImageWidth = 10; // 10 cm per column
    view.m_nImageHeight = 4;
    ASSERT_TRUE(view.MakeImage());
    // Slot 0 of m_pColumnTraces holds the number of columns, and column c is in slot 1 + c.
    EXPECT_EQ(view.m_pColumnTraces[0], 10);
    EXPECT_EQ(view.m_pixels[0], uint32_t(int((-30 + 100) / (200.0 / 254)) + 1)); // column 0: trace 0
    EXPECT_EQ(view.m_pixels[2], uint32_t(int((10 + 100) / (200.0 / 254)) + 1));  // 200 mm: trace 2
    // 600 mm lies halfway between trace 2 (value 10) and trace 3 (value 30).
    EXPECT_EQ(view.m_pixels[6], uint32_t(int((20 + 100) / (200.0 / 254)) + 1));
    // An interpolated column records the trace on its left: column 6 lies between traces 2 and 3
    // and stores 2.
    EXPECT_EQ(view.m_pColumnTraces[1 + 6], 2);
}

TEST(ViewRender, OlderProfileUsesItsLevelsAndPalette) {
    // White 500 of min -100 gives low -50; black 1000 of max 100 gives high 100.
    auto doc = MakeDoc(2, 4, [](int, int) { return 0.0f; });
    // Zero makes the older profile the live one, so its own samples, levels and palette are used
    // and m_profile is left out.
    doc->m_nLiveProfile = 0;
    CGPRProf& o = doc->m_oldProfile;
    ASSERT_TRUE(o.Allocate(2, 4));
    o.m_header.NSample = 4;
    o.m_header.Kraz = 1;
    for (float& g : o.m_gain)
        g = 1.0f;
    for (int s = 0; s < 4; ++s)
        o.SetSample(0, s, short(s == 0 ? -60 : 0));
    // Each entry carries its index in bits 16 to 23, so a pixel reveals which entry was used.
    for (int i = 0; i < 256; ++i)
        o.m_palette[i] = 0x00010000u * uint32_t(i);
    o.m_nMin = -100;
    o.m_nMax = 100;
    o.m_nWhite = 500;
    o.m_nBlack = 1000;
    // The counts are taken from the live profile, so this must come after the profile is switched
    // and allocated and before the view is built.
    doc->RefreshCounts();
    CProfileViewCore view(doc.get());
    view.m_nImageWidth = 1;
    view.m_nImageHeight = 4;
    view.InitialUpdate(); // all traces visible
    ASSERT_TRUE(view.MakeImage());
    EXPECT_EQ(view.m_nRenderThreads, 1);
    EXPECT_EQ(view.m_pixels[0], 0u);              // -60 below low
    EXPECT_EQ(view.m_pixels[1], 0x00010000u * 85); // zero: |int(-50 / (150 / 254))| + 1
}

// Overlays painted on an image where one logical unit is one pixel, the
// image rectangle at (0, 0)-(200, -100).
struct Canvas {
    // The size leaves a margin of 30 pixels left and right and 20 above and below the 200 x 100
    // image, so drawing outside the image stays visible to Changed.
    QImage img{260, 140, QImage::Format_RGB32};
    ViewMapping m;
    Canvas() {
        img.fill(Qt::white);
        m.orgX = 30;
        m.orgY = 20;
    }
    // Counts the pixels that are no longer white. It tells that something was drawn, not what or
    // where.
    int Changed() const {
        int n = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                n += img.pixel(x, y) != qRgb(255, 255, 255);
        return n;
    }
};

// Logical y grows upwards, so the bottom is -100 and logical (x, -y) falls on canvas pixel (30 +
// x, 20 + y). It sets sizes only and renders nothing.
void Frame(CProfileViewCore& view) {
    view.m_rcImage = {0, 0, 200, -100};
    view.m_nImageWidth = 200;
    view.m_nImageHeight = 100;
}

TEST(ViewOverlays, MarksStandOnTheirTracesAndRecordColours) {
    auto doc = MakeDoc(11, 10, [](int, int) { return 0.0f; });
    CF4Profile& p = doc->m_profile;
    p.m_pTraceHeaders[5].nMarkId = 1;
    p.m_pTraceHeaders[5].nMarkValue = 5;
    p.m_pTraceHeaders[8].nMarkId = 2;
    F4MarkRecord r{};
    r.nId = 2;
    // COLORREF keeps blue in the high byte and red in the low one, the reverse of QRgb, so the
    // colour must be swapped on its way to the painter.
    r.dwValue = 0x00FF0000; // COLORREF blue
    p.m_pMarks.push_back(r);
    p.m_pTraceHeaders[9].nMarkId = 7; // no such record: an ordinary mark
    CProfileViewCore view(doc.get());
    view.InitialUpdate();
    view.ApplyVisibleSection(0, 10, 10);
    Frame(view);
    Canvas c;
    QPainter painter(&c.img);
    ASSERT_TRUE(view.DrawMarks(painter, c.m));
    painter.end();
    // x = left + (trace - first) x width / s: trace 5 at 100, trace 8 at 160.
    EXPECT_EQ(c.img.pixel(30 + 100, 20 + 80), qRgb(255, 0, 0));
    // With 200 / 10 = 20 pixels per trace, trace 9 stands at 180. Its id has no record, so it
    // takes the same red as trace 5, and trace 6 at 120 has no mark and stays white.
    EXPECT_EQ(c.img.pixel(30 + 160, 20 + 80), qRgb(0, 0, 255));
    EXPECT_EQ(c.img.pixel(30 + 180, 20 + 80), qRgb(255, 0, 0));
    EXPECT_EQ(c.img.pixel(30 + 120, 20 + 80), qRgb(255, 255, 255));
}

TEST(ViewOverlays, HyperbolaNotDrawnForSpectra) {
    auto doc = MakeDoc(20, 64, [](int, int) { return 0.0f; });
    CProfileViewCore view(doc.get());
    view.InitialUpdate(); // all traces visible
    Frame(view);
    view.m_nApexTrace = 10;
    view.m_nApexSample = 10;
    view.m_dToolEps = 9;
    Canvas c;
    {
        // The inner block ends the painter before the image is read.
        QPainter painter(&c.img);
        EXPECT_TRUE(view.DrawHyperbola(painter, c.m));
    }
    EXPECT_GT(c.Changed(), 100);
    // The view reads the flag through its document pointer, so the same view must now refuse: it
    // returns false and leaves the second canvas untouched.
    doc->m_profile.m_header.dwFlags |= F4F_SPECTRA;
    Canvas d;
    QPainter painter(&d.img);
    EXPECT_FALSE(view.DrawHyperbola(painter, d.m));
    painter.end();
    EXPECT_EQ(d.Changed(), 0);
}

TEST(ViewOverlays, HodographDragEndingOnTheStartTraceStillDraws) {
    auto doc = MakeDoc(20, 64, [](int, int) { return 0.0f; });
    CProfileViewCore view(doc.get());
    view.m_dToolEps = 9;
    // Start and end are the same trace and sample, but the mouse moved 10 pixels right and 20
    // down. The curve must come from the device points, since the selection alone has no extent.
    view.m_ptSelStart = {5, 10};
    view.m_ptSelEnd = {5, 10};
    view.m_ptDownDev = QPointF(50, 40);
    view.m_ptMouseDev = QPointF(60, 60);
    Canvas c;
    QPainter painter(&c.img);
    EXPECT_TRUE(view.DrawHodograph(painter));
    painter.end();
    EXPECT_GT(c.Changed(), 20);
}

TEST(ViewOverlays, DepthScaleDropsAFixedStepAboveHalfTheExtent) {
    auto doc = MakeDoc(4, 100, [](int, int) { return 0.0f; });
    CF4Profile& p = doc->m_profile;
    for (int i = 0; i < 100; ++i)
        p.m_depth[i] = float(i); // 99 cm
    CProfileViewCore view(doc.get());
    Frame(view);
    view.m_nVertStep = 60;
    Canvas c;
    QPainter painter(&c.img);
    ASSERT_TRUE(view.DrawVerticalScale(painter, c.m, 0));
    // Half of 99 cm is 49.5: a step of 60 is above it and is reset to 0 by the drawing call
    // itself, while 40 is below it and stays.
    EXPECT_EQ(view.m_nVertStep, 0);
    view.m_nVertStep = 40;
    ASSERT_TRUE(view.DrawVerticalScale(painter, c.m, 0));
    EXPECT_EQ(view.m_nVertStep, 40);
    // A flat depth table is computed again before the ticks are placed.
    for (int i = 0; i < 100; ++i)
        p.m_depth[i] = 0;
    p.m_depth[0] = 0;
    view.DrawVerticalScale(painter, c.m, 0);
    EXPECT_GT(p.m_depth[99], p.m_depth[0]);
}

TEST(ViewOverlays, ThumbnailsThinToAboutThirtyAPaint) {
    // AddPicture encodes the image, so the codec must be installed before the first picture is
    // added.
    QtImageCodec::Install();
    auto doc = MakeDoc(200, 8, [](int, int) { return 0.0f; });
    CImage pic;
    pic.width = 8;
    pic.height = 6;
    pic.pixels.assign(48, 0xFF00FF00u);
    for (int t = 0; t < 200; ++t)
        ASSERT_NE(doc->m_profile.AddPicture(&pic, t), 0u);
    CProfileViewCore view(doc.get());
    view.InitialUpdate();
    Frame(view);
    // Room for thumbnails below and beyond the image: 20 + 200 + 80 + 20 wide and 20 + 100 + 60 +
    // 20 high fit inside it.
    QImage img(320, 260, QImage::Format_RGB32);
    img.fill(Qt::white);
    ViewMapping m;
    m.orgX = m.orgY = 20;
    QPainter painter(&img);
    const int l = view.m_rcImage.left, r = view.m_rcImage.right;
    view.DrawPictureThumbnails(painter, m, l, r);
    EXPECT_EQ(view.m_nThumbnailsDrawn, 200);
    // The first paint draws all 200 and only then sets the step for the next one: 200 / 30, cut to
    // 6.
    EXPECT_EQ(view.m_nThumbStep, 6);
    view.DrawPictureThumbnails(painter, m, l, r);
    EXPECT_EQ(view.m_nThumbnailsDrawn, 34); // counts 1, 7, ..., 199
    // The step still follows the 200 pictures in view, not the 34 drawn. Taken from 34 it would
    // fall back to 1, and paints would alternate between few and all.
    EXPECT_EQ(view.m_nThumbStep, 6);
    painter.end();
    // 80 x 60 pixels below the image, from the trace's x.
    const QRgb in = img.pixel(m.ToDevice(l + 3, view.m_rcImage.bottom - 53).toPoint());
    EXPECT_TRUE(qGreen(in) > 230 && qRed(in) < 30 && qBlue(in) < 30) << std::hex << in; // stored lossily
    EXPECT_EQ(img.pixel(m.ToDevice(l - 3, view.m_rcImage.bottom - 53).toPoint()), qRgb(255, 255, 255));
}

TEST(ViewOverlays, RebarStatistics) {
    const CProfileViewCore::MarkPoint one[] = {{100, 40}};
    QStringList s = CProfileViewCore::RebarStatistics(one, 1);
    // A single point has no spread and no neighbour, so only minimum, maximum and mean depth are
    // listed.
    ASSERT_EQ(s.size(), 3); // no STD, no gaps
    EXPECT_EQ(s[0], QString::fromUtf8("Мин глубина\t40 мм  "));
    EXPECT_EQ(s[1], QString::fromUtf8("Макс глубина\t40 мм  "));
    EXPECT_EQ(s[2], QString::fromUtf8("Сред глубина\t40 мм  "));
    const CProfileViewCore::MarkPoint three[] = {{100, 40}, {250, 50}, {300, 60}};
    s = CProfileViewCore::RebarStatistics(three, 3);
    ASSERT_EQ(s.size(), 8);
    // The deviation divides by the number of values, not by one less: depths 40, 50 and 60 give
    // the root of 200 / 3, or 8.2. The gaps 150 and 50 likewise give 50.0. Padding and trailing
    // spaces are part of the expected text.
    EXPECT_EQ(s[3], QString::fromUtf8("STD глубина\t   8.2 мм  "));
    EXPECT_EQ(s[4], QString::fromUtf8("Мин зазор\t50 мм  "));
    EXPECT_EQ(s[5], QString::fromUtf8("Макс зазор\t150 мм  "));
    EXPECT_EQ(s[6], QString::fromUtf8("Сред зазор\t100 мм  "));
    EXPECT_EQ(s[7], QString::fromUtf8("STD зазор\t  50.0 мм   "));
}

// The platform must be chosen before QGuiApplication is built, because its constructor loads the
// platform plugin. A value already in the environment is kept, so the tests can also run on a real
// display.
int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Must outlive the tests, since painting text on a QImage needs a running QGuiApplication for
    // its fonts.
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
