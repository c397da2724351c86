// Aperture synthesis and smoothing by position.
#include "F4Profile.h"
#include "FilterFixture.h"
#include "TestEnv.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

using namespace dlv;
using namespace dlv::test;

namespace {

// 256 ns over 256 samples (1 ns), permittivity 9 (100 mm/ns), given first arrival.
void SetRadar(CF4Profile& p, int firstArrival, int base, int stepX = 200) {
    p.m_header.nTimeRange = 256;
    p.m_header.fEpsilon = 9.0f;
    p.m_header.nAntennaBase = base;
    p.m_header.nStepX = stepX;
    p.m_header.nFirstArrival = firstArrival;
    p.m_header.nCutSamples = 0;
    p.m_header.dwFlags |= F4F_FIRST_ARRIVAL_GIVEN;
}

} // namespace

TEST(ApertureSynthesis, FocusesDiffractionToItsApex) {
    // Point reflector 3 m under trace 30: two-way time 2 sqrt(z^2 + x^2) / v.
    const int T = 61, N = 256, k0 = 30;
    const double z0 = 3000, v = 100;
    // Distances are in mm, with 200 mm the trace spacing that SetRadar defaults to. At the apex 2
    // * 3000 / 100 = 60 gives sample 61; eight traces away hypot(3000, 1600) = 3400 gives 68,
    // hence sample 69.
    auto arrival = [&](int t) { return 1 + int(2 * std::hypot(z0, (t - k0) * 200.0) / v); };
    auto hyper = [&](int t, int j) { return std::abs(j - arrival(t)) <= 1 ? 1000.0f : 0.0f; };
    for (bool inFile : {false, true}) {
        auto p = MakeProfile(T, N, hyper, inFile);
        SetRadar(*p, 0, 0);
        ASSERT_EQ(p->SyntheticAperture(0), 1);
        const Rows out = ReadRows(*p);
        // Only a positive output can replace the initial 0. If there is none, bt stays -1 and the
        // apex check fails.
        int bt = -1, bj = -1;
        float best = 0;
        for (int t = 0; t < T; ++t)
            for (int j = 0; j < N; ++j)
                if (out[size_t(t)][size_t(j)] > best) {
                    best = out[size_t(t)][size_t(j)];
                    bt = t;
                    bj = j;
                }
        EXPECT_EQ(bt, k0);
        EXPECT_NEAR(bj, arrival(k0) - 1, 2) << "apex row";
        // The flanks are not summed up: well away from the apex the output is weak.
        float flank = 0;
        for (int t = 0; t < T; ++t)
            if (std::abs(t - k0) >= 8)
                for (int j = 0; j < N; ++j)
                    flank = std::max(flank, std::fabs(out[size_t(t)][size_t(j)]));
        EXPECT_LT(flank, best / 10) << "peak " << best;
        // One trace with a 1000 sample adds 1000 * 0.001 * 100 = 100, so the limit of 1000 stands
        // for ten such traces.
        EXPECT_GT(best, 1000.0f * 0.001f * 100 * 10) << "at least ten traces summed in at the apex";
        EXPECT_EQ(p->m_header.nFirstArrival, 0);
        for (int t = 0; t < T; ++t)
            EXPECT_EQ(out[size_t(t)][N - 1], 0.0f);
    }
}

TEST(ApertureSynthesis, OneTraceTakesTheApexSample) {
    auto p = MakeProfile(1, 256, [](int, int j) { return float(j + 1); });
    SetRadar(*p, 0, 0);
    ASSERT_EQ(p->SyntheticAperture(0), 1);
    p->CalcDepthScale();
    // The factor 10 turns the depth into mm, so that 2 * depth / 100 mm/ns is a time in ns, which
    // at 1 ns per sample is also a sample index.
    const double dz = p->m_depth[255] * 10.0 / 256;
    const auto out = ReadRows(*p)[0];
    for (int i = 0; i <= 253; ++i) {
        // Output row i looks at depth (i + 1) * dz, not i * dz. Input sample j holds j + 1, so the
        // expected value names the sample that was picked: offset 1 would give 0.1 * 2 = 0.2.
        const int offset = 1 + int(2 * (i + 1) * dz / 100.0);
        ASSERT_NEAR(out[size_t(i)], 0.001 * 100 * (offset + 1), 1e-4) << i;
    }
    EXPECT_EQ(out[254], 0.0f);
    EXPECT_EQ(out[255], 0.0f);
}

TEST(ApertureSynthesis, StartOffsetRefusalsAndStartRow) {
    struct Case {
        const char* name;
        // Both results follow from the start offset s0: max(s0, 0) + 1 rows at the bottom become
        // zero (50 gives 51, -2 gives 1), and the new first arrival is the old one minus s0 (52 -
        // 50 = 2, 0 + 2 = 2).
        int firstArrival, base, zeroedRows, newFirstArrival;
    } cases[] = {
        {"first arrival above the antenna offset", 0, 300, 1, 2}, // s0 = -2
        {"start offset 50", 52, 300, 51, 2},                      // s0 = 50
    };
    for (const auto& c : cases) {
        // Every input sample is at least 1, so a zero in the output marks a cleared row and cannot
        // come from the data.
        auto p = MakeProfile(5, 256, [](int t, int j) { return float(1 + j + t); });
        SetRadar(*p, c.firstArrival, c.base);
        ASSERT_EQ(p->SyntheticAperture(0), 1) << c.name;
        const Rows out = ReadRows(*p);
        for (int j = 0; j < 256; ++j)
            EXPECT_EQ(out[2][size_t(j)] == 0.0f, j >= 256 - c.zeroedRows) << c.name << " row " << j;
        EXPECT_EQ(p->m_header.nFirstArrival, c.newFirstArrival) << c.name;
    }
    // Rows above the start row are kept.
    auto q = MakeProfile(5, 256, [](int t, int j) { return float(1 + j + t); });
    SetRadar(*q, 0, 0);
    // Success returns the start row plus one, 101 here and 1 for row 0, which leaves 0 free to
    // mean refusal.
    EXPECT_EQ(q->SyntheticAperture(100), 101);
    const Rows out = ReadRows(*q);
    EXPECT_EQ(out[3][99], 1 + 99 + 3.0f);
    EXPECT_NE(out[3][100], 1 + 100 + 3.0f);

    auto done = MakeProfile(5, 256, [](int t, int j) { return float(1 + j + t); });
    SetRadar(*done, 0, 0);
    done->m_header.dwFlags |= F4F_APERTURE_DONE;
    const Rows before = ReadRows(*done);
    EXPECT_EQ(done->SyntheticAperture(0), 0);
    EXPECT_EQ(ReadRows(*done), before);
    // The done flag has to go first, otherwise it would still cause the refusal and the zero time
    // range would go untested.
    done->m_header.dwFlags &= ~uint32_t(F4F_APERTURE_DONE);
    done->m_header.nTimeRange = 0;
    EXPECT_EQ(done->SyntheticAperture(0), 0);
    EXPECT_EQ(ReadRows(*done), before);
}

TEST(ApertureSynthesis, SmoothByPositionCosineWeights) {
    // t * 37 % 11 runs 0, 4, 8, 1, 5, 9, 2, 6, 10, 3, so neighbouring traces differ by at least
    // 400 and smoothing changes them clearly.
    auto f = [](int t, int j) { return float((t * 37 % 11) * 100 + j); };
    for (bool inFile : {false, true}) {
        const int T = 10;
        auto p = MakeProfile(T, 20, f, inFile);
        for (int t = 0; t < T; ++t)
            p->m_pTraceHeaders[size_t(t)].nPosition = 100 * t;
        const Rows x = ReadRows(*p);
        ASSERT_TRUE(p->SmoothByPosition());
        // Weights by distance in traces, 100 position units apart: 1, 0.866, 0.5 and 0. The cosine
        // reaches zero three traces away.
        const double w[] = {1, std::cos(std::numbers::pi / 6), std::cos(std::numbers::pi / 3), 0};
        const Rows got = ReadRows(*p);
        for (int t = 0; t < T; ++t)
            for (int j = 0; j < 20; ++j) {
                double s = 0, ws = 0;
                // At the ends the window is cut off and the sum divided by the weights really
                // used: 2.366 for trace 0 against 3.732 in the middle.
                for (int u = std::max(0, t - 3); u <= std::min(T - 1, t + 3); ++u) {
                    s += w[std::abs(u - t)] * x[size_t(u)][size_t(j)];
                    ws += w[std::abs(u - t)];
                }
                ASSERT_NEAR(got[size_t(t)][size_t(j)], s / ws, 1e-3) << "trace " << t << " sample " << j;
            }
    }
    auto two = MakeProfile(2, 20, f);
    EXPECT_FALSE(two->SmoothByPosition());
}
