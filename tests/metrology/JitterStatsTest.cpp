// The jitter batches and their evaluation, worked out by hand.
#include "JitterStats.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <vector>

using namespace dlv::metrology;

namespace {

struct Collected {
    std::vector<std::map<int, std::string>> results;
    void Attach(CJitterStats& s) {
        s.m_onResult = [this](const JitterTexts& t) { results.emplace_back(t.begin(), t.end()); };
    }
};

} // namespace

TEST(JitterStats, BatchOf300EvaluatedByThe301st) {
    CJitterStats s;
    Collected c;
    c.Attach(s);
    for (int i = 0; i < 300; ++i)
        s.AddSample(1000, 1000, 50);
    EXPECT_EQ(s.Count(), 300);
    EXPECT_TRUE(c.results.empty());
    s.AddSample(5000, 5000, 90); // evaluates, not stored
    ASSERT_EQ(c.results.size(), 1u);
    EXPECT_EQ(s.Count(), 0);
    s.AddSample(1000, 1000, 50);
    EXPECT_EQ(s.Count(), 1);
    EXPECT_EQ(c.results[0].at(1346), "  0.0");
    EXPECT_EQ(c.results[0].at(1355), "1");
    // Too few for an evaluation.
    EXPECT_FALSE(s.Evaluate());
}

TEST(JitterStats, FiguresOfOneBatch) {
    CJitterStats s;
    Collected c;
    c.Attach(s);
    // The mean trace peaks at sample 3 with 100.
    const float trace[5] = {0, 10, 50, 100, 20};
    ASSERT_TRUE(s.AddTrace(trace, 5));
    ASSERT_TRUE(s.AddTrace(trace, 5));
    // Peaks 100, 90, 110, 100 at 3, 4, 3, 2; values at T1 100, 95, 105, 100.
    const float peak[4] = {100, 90, 110, 100}, at1[4] = {100, 95, 105, 100};
    const int index[4] = {3, 4, 3, 2};
    for (int i = 0; i < 4; ++i)
        s.AddSample(peak[i], at1[i], index[i]);
    ASSERT_TRUE(s.Evaluate());
    ASSERT_EQ(c.results.size(), 1u);
    const auto& r = c.results[0];
    EXPECT_EQ(s.T1(), 3);
    EXPECT_EQ(r.at(1346), " 18.2");  // (110 - 90) / 110
    EXPECT_EQ(r.at(1347), " 0.39");  // (4 - 2) / 511
    EXPECT_EQ(r.at(1348), "14.14");  // sqrt((100 + 400 + 100) / 3)
    EXPECT_EQ(r.at(1349), " 0.58");  // sqrt(1 + 1 + 1) / 3
    EXPECT_EQ(r.at(1351), " 3.54");  // sqrt((25 + 25 + 0) / 4)
    EXPECT_EQ(r.at(1350), "  3.5");  // of the mean maximum 100
    EXPECT_EQ(r.at(1353), "18.18");
    EXPECT_EQ(r.at(1355), "1");
}

TEST(JitterStats, TraceLengthsAndAZeroMeanMaximum) {
    CJitterStats s;
    std::vector<float> t(16385, -1.0f);
    EXPECT_FALSE(s.AddTrace(t.data(), 0));
    EXPECT_FALSE(s.AddTrace(t.data(), 16385));
    EXPECT_FALSE(s.AddTrace(nullptr, 10));
    ASSERT_TRUE(s.AddTrace(t.data(), 16384));
    Collected c;
    c.Attach(s);
    s.AddSample(0, -1, 0);
    s.AddSample(0, -1, 0);
    ASSERT_TRUE(s.Evaluate());
    // A mean trace without a positive value has no percentage.
    EXPECT_EQ(c.results[0].at(1350), "-");
}
