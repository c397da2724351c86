// The measurement library's integrity check: the stand-in as built passes, a
// missing or altered file does not; its distance for a known echo.
#include "MeasureLibrary.h"
#include "Paths.h"
#include "ProgramLibrary.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

using namespace dlv;
using namespace dlv::metrology;

namespace {

std::string Installed() { return JoinPath(ProgramDir(), "libGaugekit.so"); }

void Install() {
    std::filesystem::create_directories(ProgramDir());
    std::filesystem::copy_file(GAUGEKIT_FILE, Installed(), std::filesystem::copy_options::overwrite_existing);
}

} // namespace

TEST(MeasureLibrary, DigestAndSizeOfTheBuiltLibraryPass) {
    EXPECT_FALSE(CheckMeasureLibrary()) << "no library in the program folder";
    EXPECT_FALSE(ReadMeasureLibrary().loaded);
    Install();
    const MeasureLibraryReport r = ReadMeasureLibrary();
    ASSERT_TRUE(r.loaded);
    EXPECT_EQ(r.error, 0);
    EXPECT_EQ(r.length, 16);
    EXPECT_EQ(r.digest.size(), 32u);
    EXPECT_EQ(r.digest, kGaugekitDigest);
    EXPECT_EQ(r.size, (long long)std::filesystem::file_size(Installed()));
    EXPECT_TRUE(r.matches);
    EXPECT_TRUE(CheckMeasureLibrary());
}

TEST(MeasureLibrary, AnAlteredFileFails) {
    Install();
    // One byte more at the end: still a loadable library, another digest and size.
    std::string bytes = test::ReadBytes(Installed());
    bytes.push_back('\0');
    test::WriteBytes(Installed(), bytes);
    const MeasureLibraryReport r = ReadMeasureLibrary();
    ASSERT_TRUE(r.loaded);
    EXPECT_NE(r.digest, kGaugekitDigest);
    EXPECT_FALSE(CheckMeasureLibrary());
}

TEST(MeasureLibrary, DigestTextListsTheLowNibbleFirst) {
    const uint8_t d[] = {0x12, 0xAB, 0x0F};
    EXPECT_EQ(DigestText(d, 3), "21BAF0");
}

TEST(MeasureLibrary, DistanceOfAnEcho) {
    Install();
    void* lib = LoadProgramLibrary("Gaugekit");
    ASSERT_NE(lib, nullptr);
    using GetDist = float (*)(float, float, float, int, float, float, int*);
    auto dist = reinterpret_cast<GetDist>(LibrarySymbol(lib, "MU_GetDist"));
    ASSERT_NE(dist, nullptr);
    int aux = -1;
    // 20 ns there and back in air: 2.998 m; with the antennas 1 m apart, the
    // reflector lies sqrt(2.998^2 - 0.5^2) from the middle between them.
    EXPECT_NEAR(dist(100, 1, 0, 500, 100, 200, &aux), 0.299792458 * 20 / 2, 1e-4);
    EXPECT_NEAR(dist(100, 1, 1000, 500, 100, 200, &aux), std::sqrt(std::pow(0.299792458 * 10, 2) - 0.25), 1e-4);
    EXPECT_NEAR(dist(100, 4, 0, 500, 100, 200, &aux), 0.299792458 * 5, 1e-4) << "half the speed at permittivity 4";
    EXPECT_EQ(dist(100, 1, 0, 0, 100, 200, &aux), 0.0f);
    FreeProgramLibrary(lib);
}
