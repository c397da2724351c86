/*
 * Checks the binary form of a gain file: a 32-bit count followed by that many floats. One test
 * builds the bytes by hand, reads them and compares the written copy byte for byte. The other
 * feeds malformed files and expects Read to fail and leave no factors.
 */
#include "AdGainFile.h"

#include "TestEnv.h"

#include <cmath>
#include <cstdint>

using namespace dlv;
using namespace dlv::test;

namespace {

// Copies the value's memory as it lies, in the machine's own byte order, so T must be trivially
// copyable.
template <class T> std::string Raw(const T& v) { return std::string(reinterpret_cast<const char*>(&v), sizeof v); }

} // namespace

TEST(AdGainFile, HandBuiltFileMatchesTheTableAndRoundTrips) {
    const std::string bytes = Raw(int32_t(3)) + Raw(1.0f) + Raw(2.5f) + Raw(30000.0f);
    WriteBytes(TestPath("g.ad"), bytes);
    AdGainFile f;
    ASSERT_TRUE(f.Read(TestPath("g.ad")));
    EXPECT_EQ(f.factors, (std::vector<float>{1.0f, 2.5f, 30000.0f}));
    ASSERT_TRUE(f.Write(TestPath("back.ad")));
    EXPECT_EQ(ReadBytes(TestPath("back.ad")), bytes);
}

TEST(AdGainFile, ShortOrCraftedFilesAreRefused) {
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"short count", std::string("\x02\x00", 2)},
        {"zero count", Raw(int32_t(0))},
        {"negative count", Raw(int32_t(-4)) + Raw(1.0f)},
        {"fewer factors than its count", Raw(int32_t(3)) + Raw(1.0f) + Raw(1.0f)},
        {"trailing bytes", Raw(int32_t(1)) + Raw(1.0f) + "x"},
        {"huge count", Raw(int32_t(0x7fffffff)) + Raw(1.0f)},
        {"NaN", Raw(int32_t(1)) + Raw(std::nanf(""))},
        {"negative factor", Raw(int32_t(1)) + Raw(-1.0f)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(TestPath("bad.ad"), c.bytes);
        AdGainFile f;
        EXPECT_FALSE(f.Read(TestPath("bad.ad")));
        EXPECT_TRUE(f.factors.empty());
    }
    AdGainFile f;
    EXPECT_FALSE(f.Read(TestPath("missing.ad")));
    // Two factors are set so that Write has data and only the missing directory stands in its way.
    f.factors = {1, 2};
    EXPECT_FALSE(f.Write(TestPath("no/such/dir/x.ad")));
}
