// The profile image on small hand-made profiles, without a window.
#include "ProfileViewCore.h"
#include "ViewFixture.h"

#include <QGuiApplication>

#include <cmath>

using namespace dlv;
using namespace dlv::test;

namespace {

// One column showing trace 0, one image row per sample.
uint32_t PixelOfValue(CDelvora32Doc& doc, float v, int row = 0) {
    CF4Profile& p = doc.m_profile;
    for (int s = 0; s < p.m_header.nSamples; ++s)
        p.SetSample(0, s, v);
    CProfileViewCore view(&doc);
    view.m_nImageWidth = 1;
    view.m_nImageHeight = p.m_header.nSamples;
    view.m_nVisibleTraces = 2;
    view.m_bTruePositions = view.m_bGraphMode = view.m_bTrueTraceZ = false;
    EXPECT_TRUE(view.MakeImage());
    return view.m_pixels[size_t(row)];
}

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
        auto doc = MakeDoc(2, 4, [](int, int) { return 0.0f; });
        F4ProfileHeader& h = doc->m_profile.m_header;
        h.nWhitePercent = c.white;
        h.nBlackPercent = c.black;
        h.nShiftPercent = c.shift;
        h.nDeadZone = c.dead;
        if (c.log)
            h.dwFlags |= F4F_LOG_LEVELS;
        EXPECT_EQ(PixelOfValue(*doc, c.value), c.index) << c.name;
    }
}

TEST(ViewRender, GainAndPaletteGiveThePixelWord) {
    auto doc = MakeDoc(2, 4, [](int, int) { return 0.0f; });
    doc->m_profile.m_gain[2] = 2.0f; // 25 x 2 = 50 on row 2 only
    doc->m_profile.m_palette[191] = 0x00123456;
    EXPECT_EQ(PixelOfValue(*doc, 25, 2), 0x00123456u);
    EXPECT_EQ(PixelOfValue(*doc, 25, 1), 159u); // int(125 / (200 / 254)) + 1
}

TEST(ViewRender, EmptyDocumentKeepsThePreviousImage) {
    auto doc = MakeDoc(2, 4, [](int, int) { return 0.0f; });
    CProfileViewCore view(doc.get());
    view.m_nImageWidth = 3;
    view.m_nImageHeight = 4;
    ASSERT_TRUE(view.MakeImage());
    const QImage before = view.m_image;
    doc->m_profile.m_header.nTraces = 0;
    EXPECT_FALSE(view.MakeImage());
    EXPECT_EQ(view.m_image.width(), 3);
    EXPECT_EQ(view.m_pixels.size(), size_t(3 * 5)); // one spare row
}

TEST(ViewRender, ZoomedSectionPutsItsTracesInTheColumns) {
    // Trace t holds the value 10 t - 20 everywhere: indices differ per trace.
    auto doc = MakeDoc(6, 4, [](int t, int) { return float(10 * t - 20); });
    CProfileViewCore view(doc.get());
    view.m_nImageHeight = 4;
    view.m_nImageWidth = 2; // three traces over two columns: one trace per column
    view.m_nFirstTrace = 2;
    view.m_nVisibleTraces = 3;
    ASSERT_TRUE(view.MakeImage());
    EXPECT_EQ(view.m_nLastTrace, 5);
    EXPECT_EQ(view.m_pixels[0], 128u);                              // trace 2: value 0
    EXPECT_EQ(view.m_pixels[1], uint32_t(int((10 + 100) * 1.27) + 1)); // trace 3: value 10

    view.m_nFirstTrace = 0;
    ASSERT_TRUE(view.MakeImage());
    EXPECT_EQ(view.m_pixels[0], uint32_t(int((-20 + 100) * 1.27) + 1));
    EXPECT_EQ(view.m_pixels[1], uint32_t(int((-10 + 100) * 1.27) + 1));
}

TEST(ViewRender, EveryThreadInterpolatesBetweenTwoTraces) {
    // Two traces over 64 columns: each thread starts on a column of its own.
    auto doc = MakeDoc(2, 4, [](int t, int) { return t == 0 ? -80.0f : 80.0f; });
    CProfileViewCore view(doc.get());
    view.m_nImageWidth = 64;
    view.m_nImageHeight = 4;
    view.m_nVisibleTraces = 2;
    ASSERT_TRUE(view.MakeImage());
    const double step = 200.0 / 254;
    for (int c = 0; c < 64; ++c) {
        const double v = -80 + 160.0 * c / 64;
        const int expected = v > 0 ? int((v + 100) / step) + 1 : (v < 0 ? int((v + 100) / step) + 1 : 128);
        EXPECT_EQ(view.m_pixels[size_t(3 * 64 + c)], uint32_t(expected)) << "column " << c;
    }
}

TEST(ViewRender, AutomaticGainRendersOnOneThread) {
    auto doc = MakeDoc(4, 8, [](int t, int s) { return float(t + s); });
    doc->m_profile.m_header.dwFlags |= F4F_AUTOGAIN;
    CProfileViewCore view(doc.get());
    view.m_nImageWidth = 32;
    view.m_nImageHeight = 8;
    view.m_nVisibleTraces = 4;
    ASSERT_TRUE(view.MakeImage());
    EXPECT_EQ(view.m_nRenderThreads, 1);
}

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
        view.m_nVisibleTraces = 3; // 30 pixels per trace; only trace 0 (every 8th) is drawn at column 30
        ASSERT_TRUE(view.MakeImage());
        const auto px = [&](int row, int col) { return view.m_pixels[size_t(row * 60 + col)] & 0xFFFFFF; };
        EXPECT_EQ(px(0, 45), 0u);
        EXPECT_EQ(px(5, 45), 0u) << fill;
        EXPECT_EQ(px(5, 29), 0xFFFFFFu) << fill;
        EXPECT_EQ(px(5, 46), 0xFFFFFFu) << fill;
        EXPECT_EQ(px(5, 38), fill ? 0u : 0xFFFFFFu) << fill;
        EXPECT_EQ(px(5, 30), fill ? 0u : 0xFFFFFFu) << fill;
    }
}

TEST(ViewRender, LevelBarsGrowUpwardsFromRow14) {
    auto doc = MakeDoc(2, 20, [](int, int) { return 0.0f; });
    CF4Profile& p = doc->m_profile;
    p.m_header.dwFlags |= F4F_LEVEL_DATA;
    p.m_header.nVersion = 2;
    p.m_pTraceHeaders[0].nLevel = (500 << 2) | 1; // level 500, kind 1
    CProfileViewCore view(doc.get());
    view.m_nImageWidth = 1;
    view.m_nImageHeight = 20;
    view.m_nVisibleTraces = 2;
    ASSERT_TRUE(view.MakeImage());
    EXPECT_EQ(view.m_pixels[0], 0u);  // threshold 800
    EXPECT_EQ(view.m_pixels[1], 0u);  // 580
    for (int r = 2; r < 15; ++r)
        EXPECT_EQ(view.m_pixels[size_t(r)], 0x1E1EFFu) << r;
    EXPECT_EQ(view.m_pixels[15], 128u); // the image again
}

TEST(ViewRender, PickMarksTakeTheirColours) {
    auto doc = MakeDoc(2, 8, [](int, int) { return 0.0f; });
    CF4Profile& p = doc->m_profile;
    p.m_header.dwFlags |= F4F_TWO_SAMPLE_MARKS;
    // Two 16-bit marks packed into the mark value: sample 3 (bit 1).
    p.m_pTraceHeaders[0].nMarkValue = 3;
    p.m_pTraceHeaders[1].nMarkValue = 3;
    CProfileViewCore view(doc.get());
    view.m_nImageWidth = 1;
    view.m_nImageHeight = 8;
    view.m_nVisibleTraces = 2;
    ASSERT_TRUE(view.MakeImage());
    int coloured = 0;
    for (int r = 0; r < 8; ++r)
        if (view.m_pixels[size_t(r)] == 0xFFFF00u || view.m_pixels[size_t(r)] == 0xFF0000u)
            ++coloured;
    EXPECT_GE(coloured, 1);
    EXPECT_EQ(view.m_pixels[7], 128u);
}

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
