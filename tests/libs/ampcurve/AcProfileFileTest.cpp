/*
 * Checks how AcProfileFile::Read splits a profile into a mode byte, a four-byte gain and pairs of
 * doubles, gain before depth. The tests write raw bytes, read them and inspect the fields.
 * Incomplete content still reads successfully and is reported through the head and partial-point
 * fields, while a file that does not exist makes Read fail.
 */
#include "AcProfileFile.h"

#include "TestEnv.h"

#include <cstring>

using namespace dlv;
using namespace dlv::test;

namespace {

// The argument's type fixes the field width: int32_t gives 4 bytes, a double 8.
template <class T> std::string Raw(const T& v) { return std::string(reinterpret_cast<const char*>(&v), sizeof v); }

} // namespace

TEST(AcProfileFile, ReadsModeGainAndPairsInFileOrder) {
    const std::string path = TestPath("a.ac");
    WriteBytes(path, std::string(1, '\x01') + Raw(int32_t(35)) + Raw(0.5) + Raw(1.0) + Raw(0.25) + Raw(0.0));
    AcProfileFile f;
    ASSERT_TRUE(f.Read(path));
    EXPECT_EQ(f.headBytes, 5);
    EXPECT_EQ(f.mode, 1);
    EXPECT_EQ(f.linearGainDb, 35);
    ASSERT_EQ(f.points.size(), 2u);
    EXPECT_EQ(f.points[0].gain, 0.5);
    EXPECT_EQ(f.points[0].depth, 1.0);
    EXPECT_EQ(f.points[1].gain, 0.25); // not sorted
    EXPECT_FALSE(f.lastPointPartial);
    EXPECT_EQ(f.WholePoints(), 2u);
}

TEST(AcProfileFile, InitialModelFileIs37Bytes) {
    const std::string path = TestPath("i.ac");
    WriteBytes(path, std::string(1, '\0') + Raw(int32_t(1)) + Raw(0.0) + Raw(0.0) + Raw(0.0) + Raw(1.0));
    EXPECT_EQ(ReadBytes(path).size(), 37u);
    AcProfileFile f;
    ASSERT_TRUE(f.Read(path));
    EXPECT_EQ(f.mode, 0);
    EXPECT_EQ(f.linearGainDb, 1);
    EXPECT_EQ(f.points.size(), 2u);
}

TEST(AcProfileFile, TrailingPairCutShortIsAPointWithZeros) {
    const std::string path = TestPath("c.ac");
    // After the 5-byte head come one 16-byte pair and a lone gain, so the second point's depth
    // reads as 0.
    WriteBytes(path, std::string(1, '\x01') + Raw(int32_t(2)) + Raw(0.5) + Raw(0.5) + Raw(0.75));
    AcProfileFile f;
    ASSERT_TRUE(f.Read(path));
    ASSERT_EQ(f.points.size(), 2u);
    EXPECT_TRUE(f.lastPointPartial);
    EXPECT_EQ(f.points[1].gain, 0.75);
    EXPECT_EQ(f.points[1].depth, 0.0);
    EXPECT_EQ(f.WholePoints(), 1u);
}

TEST(AcProfileFile, ShortHeadAndMissingFile) {
    const std::string path = TestPath("s.ac");
    // The explicit length keeps the literal's zero byte. Only 3 of the 5 head bytes exist, so the
    // gain stays 0.
    WriteBytes(path, std::string(1, '\x01') + std::string("\x05\x00", 2));
    AcProfileFile f;
    ASSERT_TRUE(f.Read(path));
    EXPECT_EQ(f.headBytes, 3);
    EXPECT_TRUE(f.HasMode());
    EXPECT_FALSE(f.HasGain());
    EXPECT_EQ(f.linearGainDb, 0);
    EXPECT_TRUE(f.points.empty());
    // Reusing f shows that a new Read clears the mode found before.
    WriteBytes(path, "");
    ASSERT_TRUE(f.Read(path));
    EXPECT_FALSE(f.HasMode());
    EXPECT_FALSE(f.Read(TestPath("none.ac")));
}

TEST(AcProfileFile, TakesAtMostMaxPoints) {
    std::string bytes = std::string(1, '\x01') + Raw(int32_t(0));
    for (int i = 0; i < 150; ++i)
        bytes += Raw(0.1) + Raw(i / 150.0);
    WriteBytes(TestPath("m.ac"), bytes);
    AcProfileFile f;
    ASSERT_TRUE(f.Read(TestPath("m.ac"), 101));
    EXPECT_EQ(f.points.size(), 101u);
}
