// Wavelet decomposition and reconstruction of traces and the image deconvolution.
#include "F4Profile.h"
#include "Wavelets.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace dlv;
using namespace dlv::wavelets;

namespace {

// A slow and a fast wave plus a sawtooth from -3 to 3, so both coarse and fine levels get
// something to carry.
std::vector<float> Trace(int n) {
    std::vector<float> x(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        x[size_t(i)] = float(80 * std::sin(i * 0.21) + 30 * std::cos(i * 1.7) + (i % 7) - 3);
    return x;
}

} // namespace

// Checks the three sums an orthonormal scaling filter must meet: its taps add up to the square
// root of 2, their squares to 1, and the products with the filter shifted by two to 0.
TEST(Wavelets, TablesAreOrthonormalScalingFilters) {
    for (Family f : {Family::Daubechies, Family::Symlets, Family::Coiflets}) {
        int lo, hi;
        OrderRange(f, &lo, &hi);
        // An order below the range must give no table. The call is handed lo as its output, so the
        // range is fetched again before the loop.
        EXPECT_EQ(ScalingFilter(f, lo - 1, &lo), nullptr);
        OrderRange(f, &lo, &hi);
        for (int n = lo; n <= hi; ++n) {
            SCOPED_TRACE(testing::Message() << int(f) << " order " << n);
            const auto h = OrthonormalFilter(f, n);
            // A Coiflet of order n has 6n taps, the other two families 2n.
            ASSERT_EQ(int(h.size()), (f == Family::Coiflets ? 6 : 2) * n);
            double sum = 0, energy = 0, shift2 = 0;
            for (size_t j = 0; j < h.size(); ++j) {
                sum += h[j];
                energy += double(h[j]) * h[j];
                // A filter of two taps has no such pair, and its sum stays 0.
                if (j + 2 < h.size())
                    shift2 += double(h[j]) * h[j + 2];
            }
            EXPECT_NEAR(sum, std::sqrt(2.0), 1e-5);
            EXPECT_NEAR(energy, 1.0, 1e-5);
            EXPECT_NEAR(shift2, 0.0, 1e-5);
        }
    }
}

TEST(Wavelets, ReconstructionGivesTheTraceBackForEveryFamily) {
    struct Case {
        Family f;
        int order, levels;
    };
    const int n = 256;
    const auto x = Trace(n);
    for (const Case c : {Case{Family::Haar, 1, 8}, Case{Family::Daubechies, 1, 4}, Case{Family::Daubechies, 8, 3},
                         Case{Family::Daubechies, 32, 1}, Case{Family::Symlets, 6, 4}, Case{Family::Symlets, 2, 6},
                         Case{Family::Coiflets, 3, 3}, Case{Family::Coiflets, 5, 1}}) {
        SCOPED_TRACE(testing::Message() << int(c.f) << " order " << c.order);
        const auto h = OrthonormalFilter(c.f, c.order);
        // The coefficients need one element more than the trace.
        std::vector<float> y(n + 1), z(n);
        // The level count is passed by pointer and may come back lower than asked, so each
        // direction gets its own copy and both are compared with the request.
        int lv = c.levels;
        Decompose(x.data(), n, y.data(), c.f, h, &lv);
        EXPECT_EQ(lv, c.levels);
        int lr = c.levels;
        // With both trailing factors at 1 the output has to equal the input within rounding.
        Reconstruct(y.data(), n, z.data(), c.f, h, &lr, 1.0f, 1.0f);
        EXPECT_EQ(lr, c.levels);
        for (int i = 0; i < n; ++i)
            ASSERT_NEAR(z[size_t(i)], x[size_t(i)], 2e-3f) << i;
    }
}

TEST(Wavelets, HaarLayoutAndLevelLimit) {
    // Two levels of Haar on 8 samples: approximation of 2, then details.
    const float x[8] = {1, 3, 5, 7, 2, 2, 8, 4};
    float y[9];
    int lv = 2;
    // Haar is called without filter taps. Its steps are plain half sums and half differences, so
    // the first pair 1, 3 gives 2 and 1.
    Decompose(x, 8, y, Family::Haar, {}, &lv);
    EXPECT_EQ(lv, 2);
    // Level 1: A = {2, 6, 2, 6}, D = {1, 1, 0, -2}; level 2 of A: {4, 4}, {2, 2}.
    EXPECT_FLOAT_EQ(y[0], 4.0f);
    EXPECT_FLOAT_EQ(y[1], 4.0f);
    EXPECT_FLOAT_EQ(y[2], 2.0f); // detail of the coarsest level
    EXPECT_FLOAT_EQ(y[3], 2.0f);
    EXPECT_FLOAT_EQ(y[4], 1.0f);           // finest: (3 - 1) / 2
    EXPECT_FLOAT_EQ(y[7], -2.0f);          // (4 - 8) / 2
    // 256 samples stop after 8 levels, when the band has length 1.
    const auto t = Trace(256);
    std::vector<float> out(257);
    // Asks for one level more than 256 = 2^8 samples allow.
    int nine = 9;
    Decompose(t.data(), 256, out.data(), Family::Haar, {}, &nine);
    EXPECT_EQ(nine, 8);
}

// With both parts on, the parameter shifts weight from the detail to the approximation: 0 gives
// 0.5 and 0.5, 1 gives 1 and 0. With one part off, the other gets the full weight whatever the
// parameter is.
TEST(Wavelets, BlendWeightsOfTheCoarsestLevel) {
    float wa, wd;
    BlendWeights(true, true, 0.0f, &wa, &wd);
    EXPECT_FLOAT_EQ(wa, 0.5f);
    EXPECT_FLOAT_EQ(wd, 0.5f);
    BlendWeights(true, true, 1.0f, &wa, &wd);
    EXPECT_FLOAT_EQ(wa, 1.0f);
    EXPECT_NEAR(wd, 0.0f, 1e-7);
    BlendWeights(false, true, 0.5f, &wa, &wd);
    EXPECT_FLOAT_EQ(wa, 0.0f);
    EXPECT_FLOAT_EQ(wd, 1.0f);
    BlendWeights(true, false, -0.3f, &wa, &wd);
    EXPECT_FLOAT_EQ(wa, 1.0f);
    EXPECT_FLOAT_EQ(wd, 0.0f);
}

TEST(Wavelets, ProfileTransformRefusesLongFilters) {
    CF4Profile p(false);
    ASSERT_TRUE(p.AllocTraces(5, 64, true));
    for (int t = 0; t < 5; ++t)
        for (int s = 0; s < 64; ++s)
            p.SetSample(t, s, float(s - t));
    Options o;
    o.family = Family::Daubechies;
    o.order = 32; // 64 taps
    std::string msg;
    // A filter as long as the trace is already refused. Sample 10 of trace 2 is still 10 - 2 = 8
    // afterwards, so the refusal comes before any change.
    EXPECT_EQ(Transform(&p, true, o, &msg), -2);
    EXPECT_EQ(msg, "Filters length 64, greater then trace length 64!");
    EXPECT_FLOAT_EQ(p.GetSample(2, 10), 8.0f);
    EXPECT_EQ(Transform(nullptr, true, o, &msg), -8);

    // Haar has no blending: the profile comes back as it was.
    o.family = Family::Haar;
    o.levels = 3;
    // The forward transform replaces the samples by coefficients in the profile itself, and the
    // call with false turns them back.
    ASSERT_EQ(Transform(&p, true, o, &msg), 0);
    EXPECT_NE(p.GetSample(2, 10), 8.0f);
    ASSERT_EQ(Transform(&p, false, o, &msg), 0);
    for (int s = 0; s < 64; ++s)
        ASSERT_FLOAT_EQ(p.GetSample(4, s), float(s - 4));
}

TEST(Wavelets, ImpulseKernelDeconvolutionKeepsTheImage) {
    CF4Profile p(false);
    ASSERT_TRUE(p.AllocTraces(12, 64, true));
    for (int t = 0; t < 12; ++t)
        for (int s = 0; s < 64; ++s)
            p.SetSample(t, s, float((s * 7 + t * 3) % 11) - 5);
    // A 3 x 3 kernel with its single 1 in the middle, index 4. Blurring with it changes nothing,
    // so undoing the blur has to return the image.
    const float k[9] = {0, 0, 0, 0, 1, 0, 0, 0, 0};
    ASSERT_TRUE(DeconvolveImage(p, k, 10.0f));
    // Stops at sample 60, since samples 61 to 63 are not restored.
    for (int t = 0; t < 12; ++t)
        for (int s = 0; s < 61; ++s)
            ASSERT_NEAR(p.GetSample(t, s), float((s * 7 + t * 3) % 11) - 5, 1e-3) << t << "," << s;
    // The input here was (434 + 9) % 11 - 5 = -2, so a 0 shows that the sample was really cleared
    // and not left as it was.
    EXPECT_EQ(p.GetSample(3, 62), 0.0f) << "the last three samples come from the cleared buffer";
}
