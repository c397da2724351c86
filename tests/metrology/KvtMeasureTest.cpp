// The KVT measurement on a hand-made profile: the two stored traces less the
// mean, SKO and Amax against sums done here in double precision, the point
// search and crossings on them, the spread of a noise collection, and a
// profile too short to measure.
#include "F4Profile.h"
#include "KvtMeasure.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace dlv;
using namespace dlv::metrology;

namespace {

constexpr int kT = 12, kN = 200;

// A smooth pulse common to all traces, a per-trace offset and noise; trace
// 4 rises furthest above the mean at 30, trace 9 falls furthest below at 26.
float Value(int t, int s) {
    const double d = (s - 70) / 6.0;
    double v = 1000 * std::exp(-d * d) * std::cos(d * 1.7) + 10 * (t % 3) + ((t * 31 + s * 17) % 13 - 6);
    if (t == 4)
        v += 600 * std::exp(-std::pow((s - 30) / 3.0, 2)) - 300 * std::exp(-std::pow((s - 45) / 3.0, 2));
    if (t == 8)
        v -= 500 * std::exp(-std::pow((s - 26) / 3.0, 2)) - 250 * std::exp(-std::pow((s - 40) / 3.0, 2));
    return float(v);
}

void Fill(CF4Profile& p, int traces, int samples) {
    ASSERT_TRUE(p.AllocTraces(traces, samples, true));
    for (int t = 0; t < traces; ++t)
        for (int s = 0; s < samples; ++s)
            p.SetSample(t, s, Value(t, s));
}

} // namespace

TEST(KvtMeasure, StoresTheExtremeTracesLessTheMeanWithSkoAndAmax) {
    CF4Profile p(false);
    Fill(p, kT, kN);
    std::vector<float> store(2 * kKvtTraceBuffer, 0.f);
    KvtMeasurement r;
    ASSERT_TRUE(MeasureKvt(p, kN, store.data(), r));
    ASSERT_EQ(r.samples, kN);

    std::vector<double> mean(kN, 0);
    for (int s = 0; s < kN; ++s) {
        for (int t = 0; t < kT; ++t)
            mean[s] += Value(t, s);
        mean[s] /= kT;
    }
    double amax = 0;
    for (int s = 0; s < kN; ++s) {
        EXPECT_NEAR(store[s], Value(4, s) - mean[s], 0.01) << "rising, sample " << s;
        EXPECT_NEAR(store[kN + s], Value(8, s) - mean[s], 0.01) << "falling, sample " << s;
        amax = std::max(amax, std::fabs(mean[s]));
    }
    EXPECT_NEAR(r.amax, amax, 0.01);
    double sq = 0;
    for (int t = 0; t < kT; ++t)
        for (int s = 100; s < 160; ++s)
            sq += std::pow(Value(t, s) - mean[s], 2);
    EXPECT_NEAR(r.profileNoise, std::sqrt(sq / (kT * 60.0)), 1e-3);

    // The falling trace's first minimum and maximum, the rising trace's
    // first maximum and minimum, from near them.
    EXPECT_EQ(KvtSearch(store.data(), kN, 1, 24), 26);
    EXPECT_EQ(KvtSearch(store.data(), kN, 2, 38), 40);
    EXPECT_EQ(KvtSearch(store.data(), kN, 4, 28), 30);
    EXPECT_EQ(KvtSearch(store.data(), kN, 5, 47), 45);
    EXPECT_EQ(KvtSearch(store.data(), kN, 0, 30), -1);
    EXPECT_EQ(KvtSearch(store.data(), kN, 7, 30), -1);
    // Back from the lobe to the last sample on the near side of zero.
    const int c = KvtStepBack(store.data(), kN, 1, 26);
    EXPECT_LT(c, 26);
    EXPECT_GE(store[kN + c], 0.f);
    for (int k = c + 1; k <= 26; ++k)
        EXPECT_LT(store[kN + k], 0.f) << k;
    const int d = KvtStepBack(store.data(), kN, 0, 30);
    EXPECT_LE(store[d], 0.f);
    EXPECT_EQ(KvtStepBack(store.data(), kN, 0, kN), kN) << "out of range: kept";
}

TEST(KvtMeasure, ShortOrEmptyProfilesAreNotMeasured) {
    std::vector<float> store(2 * kKvtTraceBuffer, 7.f);
    KvtMeasurement r;
    CF4Profile shortOne(false);
    Fill(shortOne, 5, 59);
    EXPECT_FALSE(MeasureKvt(shortOne, 59, store.data(), r));
    CF4Profile enough(false);
    Fill(enough, 5, 60);
    EXPECT_FALSE(MeasureKvt(enough, 59, store.data(), r)) << "the samples used decide";
    for (float v : store)
        ASSERT_EQ(v, 7.f);
    EXPECT_TRUE(MeasureKvt(enough, 60, store.data(), r));
    EXPECT_EQ(r.samples, 60);
    EXPECT_EQ(r.profileNoise, 0) << "no samples 100..159";
}

TEST(KvtMeasure, NoiseLevelIsTheSpreadAboutTheMeanOfTheFirstSamples) {
    // Rows of 4 samples; the last is past the m = 3 measured.
    const float rows[] = {1, 2, 3, 100, 3, 4, 5, -100};
    EXPECT_FLOAT_EQ(KvtNoiseLevel(rows, 2, 4, 3), 1.f);
    const float same[] = {5, 6, 5, 6};
    EXPECT_FLOAT_EQ(KvtNoiseLevel(same, 2, 2, 2), 0.f);
}
