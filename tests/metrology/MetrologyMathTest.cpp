// The point walk, the crossing search, the averaging and noise figures, the
// number reading and the template file, on small hand-made arrays.
#include "MetrologyMath.h"
#include "Paths.h"
#include "TestEnv.h"
#include "TestTemplate.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

using namespace dlv::metrology;
using dlv::test::ReadBytes;
using dlv::test::TestPath;
using dlv::test::WriteBytes;

namespace {

struct WalkCase {
    const char* what;
    std::vector<float> v;
    int start;
    int max, min;
};

} // namespace

TEST(PointWalk, ReachesTheExtremumNearTheStart) {
    const std::vector<WalkCase> cases = {
        {"climbs right to the peak", {0, 1, 2, 3, 5, 4, 2, 1}, 1, 4, -1},
        {"climbs left to the peak", {0, 2, 6, 4, 3, 2, 1, 0}, 5, 2, -1},
        {"from a valley, towards the higher side", {5, 1, 0, 2, 3, 4, 6, 1}, 2, 6, 2},
        {"both ways: the nearer extremum of each kind", {0, -4, 0, 5, 0, -6, 0, 3, 0}, 4, 3, 5},
        // 9 at 3..6: the walk climbs onto the plateau and returns its middle.
        {"plateau wider than the window", {0, 1, 2, 9, 9, 9, 9, 1, 0}, 1, 4, -1},
        {"a flat trace has no point", {3, 3, 3, 3, 3, 3}, 2, -1, -1},
        {"start clamped into the trace", {0, 1, 3, 1, 0}, 99, 2, -1},
        {"a walk off the end finds nothing", {5, 4, 3, 2, 1, 0}, 3, -1, -1},
    };
    for (const WalkCase& c : cases) {
        const int n = int(c.v.size());
        EXPECT_EQ(FindLocalMax(c.v.data(), n, c.start), c.max) << c.what;
        EXPECT_EQ(FindLocalMin(c.v.data(), n, c.start), c.min) << c.what;
        // The minimum search is the maximum search of the negated trace.
        std::vector<float> neg(c.v);
        for (float& x : neg)
            x = -x;
        EXPECT_EQ(FindLocalMin(neg.data(), n, c.start), c.max) << c.what;
    }
    EXPECT_EQ(FindLocalMax(nullptr, 0, 0), -1);
}

TEST(PointWalk, CrossingBeforeALobe) {
    // Zero crossing between samples 2 (4) and 3 (-4): 3 - (-4)/(-4 - 4) = 2.5.
    const std::vector<float> v = {1, 2, 4, -4, -8, -2, 3};
    EXPECT_FLOAT_EQ(FindCrossingBefore(v.data(), 7, 4, 0), 2.5f);
    EXPECT_FLOAT_EQ(FindCrossingBefore(v.data(), 7, 3, 0), 2.5f);
    // Above the threshold: the index itself.
    EXPECT_FLOAT_EQ(FindCrossingBefore(v.data(), 7, 6, 0), 6.0f);
    // The lobe reaches sample 0: the index itself.
    const std::vector<float> w = {-1, -2, -5, -3, 1};
    EXPECT_FLOAT_EQ(FindCrossingBefore(w.data(), 5, 2, 0), 2.0f);
    // A threshold of -3 ends the lobe at sample 2 (-5) against sample 1 (-2).
    EXPECT_FLOAT_EQ(FindCrossingBefore(w.data(), 5, 2, -3), 2 - (-5.0f) / (-5.0f - -2.0f));
}

TEST(Averaging, MeanTraceAndSpreadAtItsPeak) {
    // Three traces of four samples; the peak of the mean is at sample 2.
    std::vector<float> store = {1, 2, 9, 0, 3, 2, 12, 0, 2, 2, 6, 0};
    const Evaluation e = AverageTraces(store.data(), 3, 4);
    EXPECT_FLOAT_EQ(store[0], 2);
    EXPECT_FLOAT_EQ(store[2], 9);
    EXPECT_EQ(e.peak, 2);
    EXPECT_FLOAT_EQ(e.traceMax, 9);
    EXPECT_FLOAT_EQ(e.traceMin, 0);
    // Rows 1 and 2 only: the first trace is the mean now.
    EXPECT_FLOAT_EQ(e.spread, std::sqrt(((9 - 12.0f) * (9 - 12.0f) + (9 - 6.0f) * (9 - 6.0f)) / 2));
    // The last of equal maxima is the peak.
    std::vector<float> flat = {5, 1, 5, 5, 1, 5};
    EXPECT_EQ(AverageTraces(flat.data(), 2, 3).peak, 2);
    // One trace: nothing averaged.
    std::vector<float> one = {1, 7, 3};
    const Evaluation e1 = AverageTraces(one.data(), 1, 3);
    EXPECT_EQ(e1.peak, -1);
    EXPECT_FLOAT_EQ(e1.traceMax, 0);
    EXPECT_FLOAT_EQ(one[1], 7);
}

TEST(Averaging, NoiseFigures) {
    // Two traces that differ by 2 in each of the first two samples: spread 1.
    const std::vector<float> store = {1, 1, 50, 3, 3, -50};
    EXPECT_FLOAT_EQ(NoiseLevel(store.data(), 2, 3, 2), 1.0f);
    EXPECT_FLOAT_EQ(NoiseLevel(store.data(), 1, 3, 2), 0.0f);
    // Profile noise over traces 100.. and samples 230..: alternating +-1 about 0.
    auto alternating = [](int i, int j) { return (i % 2 ? 1.0 : -1.0) + 0 * j; };
    EXPECT_NEAR(ProfileNoise(300, 400, alternating), 1.0, 1e-9);
    EXPECT_DOUBLE_EQ(ProfileNoise(100, 400, alternating), 0.0) << "too few traces";
    EXPECT_DOUBLE_EQ(ProfileNoise(300, 230, alternating), 0.0) << "too few samples";
}

TEST(Numbers, DecimalTextAsTheCLibraryReadsIt) {
    const struct {
        const char* text;
        double value;
    } cases[] = {
        {"1.5", 1.5},     {"1,5", 1.0},      {"  -2.25", -2.25}, {"+3", 3},   {"12.34 ns", 12.34},
        {"45 MHz", 45},   {"1.23%", 1.23},   {"-/-", 0},         {"---", 0},  {"", 0},
        {"abc", 0},       {"2.5e1x", 25},    {".5", 0.5},        {"nan", 0},  {"inf", 0},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(DecimalValue(c.text), c.value) << c.text;
    EXPECT_EQ(FixedText(0.8, 2), "0.80");
    EXPECT_EQ(FixedText(1234.5678, 0), "1235");
    EXPECT_EQ(FixedText(-3.14159, 1), "-3.1");
}

TEST(Numbers, VerdictAndMarks) {
    const Limits both{1, 2}, onlyMax{0, 0.8f}, none{};
    EXPECT_FALSE(IsOutside(1.5, both));
    EXPECT_TRUE(IsOutside(0.5, both));
    EXPECT_TRUE(IsOutside(2.5, both));
    EXPECT_FALSE(IsOutside(-100, onlyMax));
    EXPECT_TRUE(IsOutside(0.9, onlyMax));
    EXPECT_FALSE(IsOutside(1e9, none));
    EXPECT_STREQ(LimitMark(0.5, both), "  \t<<");
    EXPECT_STREQ(LimitMark(2.5, both), "  \t>>");
    EXPECT_STREQ(LimitMark(1.5, both), "");
    // Min above max: no value passes, and the low side is told first.
    const Limits crossed{5, 1};
    EXPECT_TRUE(IsOutside(3, crossed));
    EXPECT_STREQ(LimitMark(3, crossed), "  \t<<");
}

TEST(Templates, HandBuiltFileAndRoundTrip) {
    const std::string path = TestPath("unit.tpl");
    // As another program writes it: Windows line ends, a key missing, a comma.
    WriteBytes(path, "[A2]\r\nMax=1200.00\r\nMin=800.50\r\n[F1]\r\nMin=150,5\r\n[A6/A2]\r\nMax=abc\r\n");
    EXPECT_FLOAT_EQ(ReadTemplateLimits(path, "A2").min, 800.5f);
    EXPECT_FLOAT_EQ(ReadTemplateLimits(path, "A2").max, 1200.0f);
    EXPECT_FLOAT_EQ(ReadTemplateLimits(path, "F1").min, 150.0f);
    EXPECT_EQ(ReadTemplateText(path, "F1", "Max"), "0");
    EXPECT_FLOAT_EQ(ReadTemplateLimits(path, "A6/A2").max, 0.0f) << "a number that does not parse";
    EXPECT_EQ(ReadTemplateText(path, "SKO", "Min"), "0") << "a missing section";
    EXPECT_EQ(ReadTemplateText(TestPath("absent.tpl"), "A2", "Max"), "0");

    ASSERT_TRUE(WriteTemplateText(path, "F1", "Max", "250.00"));
    ASSERT_TRUE(WriteTemplateText(path, "Amax %", "Min", "1.50"));
    EXPECT_FLOAT_EQ(ReadTemplateLimits(path, "F1").max, 250.0f);
    EXPECT_FLOAT_EQ(ReadTemplateLimits(path, "Amax %").min, 1.5f);
    EXPECT_FLOAT_EQ(ReadTemplateLimits(path, "A2").min, 800.5f) << "the other sections stay";
    const std::string text = ReadBytes(path);
    EXPECT_NE(text.find("[Amax %]"), std::string::npos);
    EXPECT_NE(text.find("Max=250.00"), std::string::npos);

    // A long value is read as the 100-character buffer holds it.
    ASSERT_TRUE(WriteTemplateText(path, "T2", "Max", std::string(150, '7')));
    EXPECT_EQ(ReadTemplateText(path, "T2", "Max").size(), 99u);
}

TEST(Templates, ListingAndModes) {
    const std::string dir = TestPath("sets");
    std::filesystem::create_directories(dir + "/folder.tpl");
    WriteBytes(dir + "/b.TPL", ""); // as other systems name them
    WriteBytes(dir + "/a.tpl", "");
    WriteBytes(dir + "/c.txt", "");
    WriteBytes(dir + "/d.tplx", "");
    const std::vector<std::string> found = ListTemplates(dir);
    ASSERT_EQ(found.size(), 2u) << "files only, *.tpl in any case only";
    EXPECT_EQ(found[0], dir + "/a.tpl");
    EXPECT_EQ(found[1], dir + "/b.TPL");
    EXPECT_EQ(TemplateTitle(found[1]), "b");
    EXPECT_EQ(TemplateFolder(dir + "/a.tpl"), dir);
    EXPECT_EQ(TemplateFolder("bare.tpl"), dlv::ProgramDir());
    EXPECT_TRUE(ListTemplates(TestPath("nowhere")).empty());
    EXPECT_EQ(TemplateParameters(TemplateMode::Test).size(), 17u);
    EXPECT_EQ(TemplateParameters(TemplateMode::TDL).front(), "ADL1");
    EXPECT_EQ(TemplateParameters(TemplateMode::KVT).size(), 7u);
    EXPECT_EQ(TemplateParameters(TemplateMode::TMD).size(), 5u);
}
