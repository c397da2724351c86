// Header values a file may carry anywhere in their range: the profile code
// holds them to what it can compute with instead of overflowing.
#include "F4Profile.h"
#include "GPRProf.h"

#include "Settings.h"
#include "TestEnv.h"

#include <climits>
#include <cmath>
#include <limits>

using namespace dlv;
using namespace dlv::test;

TEST(HeaderBounds, ThresholdFromAFileIsStoredInTheIntRange) {
    struct Case {
        float threshold;
        int stored;
    };
    const Case cases[] = {{std::numeric_limits<float>::quiet_NaN(), 0}, {1e35f, INT_MAX}, {-1e35f, INT_MIN}, {12.75f, 12}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.threshold);
        const std::string path = TestPath("t.gpr2");
        {
            CF4Profile out(false);
            ASSERT_TRUE(out.AllocTraces(2, 8, true));
            out.m_header.fThreshold = c.threshold;
            ASSERT_TRUE(out.SaveFile(path));
        }
        {
            CF4Profile in(false);
            ASSERT_TRUE(in.LoadFile(path));
        }
        EXPECT_EQ(GetProfileInt("ProfSection", "TzaThreshold", -7), c.stored);
    }
}

TEST(HeaderBounds, HugeGainWindowFromAFileIsBoundedByTheProfile) {
    const std::string path = TestPath("w.gpr2");
    {
        CF4Profile out(false);
        ASSERT_TRUE(out.AllocTraces(3, 40, true));
        for (int t = 0; t < 3; ++t)
            for (int s = 0; s < 40; ++s)
                out.SetSample(t, s, float((s % 7) * 100 + t));
        out.m_header.nAmpWinSize = INT_MAX;
        out.m_header.nAmpWinSizeHor = 1;
        out.m_header.dwFlags |= F4F_AUTOGAIN;
        ASSERT_TRUE(out.SaveFile(path));
    }
    CF4Profile in(false);
    ASSERT_TRUE(in.LoadFile(path)); // a window of 2^31 samples once asked for 8 GB here
    for (int hor : {1, 2, 1000}) {
        SCOPED_TRACE(hor);
        in.m_header.nAmpWinSizeHor = hor;
        ASSERT_TRUE(in.SetGain(0, 0));
        for (int s = 0; s < 40; ++s)
            ASSERT_TRUE(std::isfinite(in.m_gain[s]) && in.m_gain[s] > 0) << s;
    }
}

TEST(HeaderBounds, DepthScaleWithExtremeHeaderValues) {
    CF4Profile p(false);
    ASSERT_TRUE(p.AllocTraces(2, 300, true));
    F4ProfileHeader& h = p.m_header;
    h.dwFlags |= F4F_FIRST_ARRIVAL_DONE;
    h.fEpsilon = 4.0f;
    struct Case {
        int timeRange, base, first, cut;
    };
    const Case cases[] = {
        {INT_MAX, 1000, 0, 0},           // long time range
        {1, INT_MAX, INT_MIN, INT_MAX},  // wide base, first arrival and cut at the ends
        {100, 0, INT_MIN + 1, INT_MAX - 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.timeRange);
        h.nTimeRange = c.timeRange;
        h.nAntennaBase = c.base;
        h.nFirstArrival = c.first;
        h.nCutSamples = c.cut;
        ASSERT_TRUE(p.CalcDepthScale());
        for (int i = 1; i < p.m_nStride; ++i) {
            ASSERT_TRUE(std::isfinite(p.m_depth[i])) << i;
            ASSERT_GE(p.m_depth[i], p.m_depth[i - 1]) << i; // depth never falls with time
        }
    }
    // The cut samples far below the first arrival: all the way deep, none at zero.
    EXPECT_GT(p.m_depth[1], 0.0f);
}

TEST(HeaderBounds, OlderProfileAmplitudeRangeSaturates) {
    // Stored in a file, the gain of the cached quiet trace is used for a loud one.
    CGPRProf p(true);
    ASSERT_TRUE(p.Allocate(2, 64));
    std::vector<short> loud(size_t(p.m_nStride), 32767), quiet(size_t(p.m_nStride), 0);
    ASSERT_TRUE(p.WriteTrace(quiet.data(), 0));
    ASSERT_TRUE(p.WriteTrace(loud.data(), 1));
    p.m_nAmpWinHor = 1;
    p.m_header.Kraz = 0;
    p.GetSample(0, 0); // trace 0 becomes the cached one
    p.UpdateAmplitudeRange();
    EXPECT_GE(p.m_nMin, 0);
    EXPECT_GT(p.m_nMax, 32767);
}

#include <sys/stat.h>

// Each profile stores its settings as it closes; opening and closing many
// does not rewrite the settings file each time, and the next one reads them.
TEST(HeaderBounds, ClosingManyProfilesWritesTheSettingsOnce) {
    const std::string path = TestPath("s.gpr2");
    {
        CF4Profile out(false);
        ASSERT_TRUE(out.AllocTraces(2, 8, true));
        out.m_header.fThreshold = 321.0f;
        ASSERT_TRUE(out.SaveFile(path));
    }
    ASSERT_TRUE(FlushAppSettings());
    auto inode = [] {
        struct stat st{};
        return ::stat(AppSettingsPath().c_str(), &st) == 0 ? st.st_ino : 0;
    };
    const auto before = inode();
    for (int i = 0; i < 46; ++i) {
        CF4Profile p(false);
        ASSERT_TRUE(p.LoadFile(path));
    }
    EXPECT_EQ(inode(), before);
    EXPECT_EQ(GetProfileInt("ProfSection", "TzaThreshold", 0), 321);
}
