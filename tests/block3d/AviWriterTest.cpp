// The film writer on its own: the AVI's headers and index read back by hand
// (the stream's handler, scale and rate, the key frames), the frames decoded
// by FFmpeg's tool with their colours, and no file left by a film that
// failed or was dropped.
#include "AviWriter.h"
#include "DibFrame.h"
#include "FilmProbe.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

using namespace dlv;
using namespace dlv::test;

namespace {

uint32_t Le32(const std::string& s, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | uint8_t(s[at + size_t(i)]);
    return v;
}

struct Rgb {
    uint8_t r, g, b;
};
const Rgb kColours[] = {{200, 30, 30}, {30, 200, 30}, {30, 30, 200}, {220, 220, 40}, {128, 128, 128}};

void Fill(CDibFrame& f, Rgb c) {
    for (int y = 0; y < f.Height(); ++y)
        for (int x = 0; x < f.Width(); ++x) {
            uint8_t* p = f.Row(y) + 3 * x;
            p[0] = c.b, p[1] = c.g, p[2] = c.r;
        }
}

// Key frame flags (0x10) of the film's index, one entry of 16 bytes a frame.
std::vector<bool> KeyFlags(const std::string& avi) {
    std::vector<bool> keys;
    const size_t idx = avi.rfind("idx1");
    if (idx == std::string::npos)
        return keys;
    const uint32_t n = Le32(avi, idx + 4) / 16;
    for (uint32_t i = 0; i < n; ++i)
        keys.push_back(avi.substr(idx + 8 + 16 * i, 4) == "00dc" && (Le32(avi, idx + 8 + 16 * i + 4) & 0x10) != 0);
    return keys;
}

std::string WriteFilm(const std::string& path, int rate) {
    CAviWriter w;
    EXPECT_TRUE(w.Open(path, rate));
    CDibFrame f;
    f.SetSize(32, 24, 24);
    for (const Rgb& c : kColours) {
        Fill(f, c);
        EXPECT_TRUE(w.AddFrame(f));
    }
    EXPECT_EQ(w.FrameCount(), 5);
    return w.Close();
}

} // namespace

TEST(AviWriter, FilmCarriesCinepakAtRateTimesTenOverTenAndTheFramesColours) {
    const std::string path = TestPath("film.avi");
    ASSERT_EQ(WriteFilm(path, 30), path);
    const std::string avi = ReadBytes(path);
    ASSERT_GT(avi.size(), 200u);
    EXPECT_EQ(avi.substr(0, 4), "RIFF");
    EXPECT_EQ(avi.substr(8, 4), "AVI ");
    const size_t strh = avi.find("strh");
    ASSERT_NE(strh, std::string::npos);
    const size_t h = strh + 8;
    EXPECT_EQ(avi.substr(h, 4), "vids");
    EXPECT_EQ(avi.substr(h + 4, 4), "cvid");
    EXPECT_EQ(Le32(avi, h + 20), 10u);  // scale
    EXPECT_EQ(Le32(avi, h + 24), 300u); // rate
    EXPECT_EQ(Le32(avi, h + 32), 5u);   // length in frames
    const size_t strf = avi.find("strf");
    ASSERT_NE(strf, std::string::npos);
    EXPECT_EQ(Le32(avi, strf + 8 + 4), 32u); // width
    EXPECT_EQ(Le32(avi, strf + 8 + 8), 24u); // height
    const std::vector<bool> keys = KeyFlags(avi);
    ASSERT_EQ(keys.size(), 5u);
    for (size_t i = 0; i < keys.size(); i += 2)
        EXPECT_TRUE(keys[i]) << i;
    if (!HaveTool("ffmpeg"))
        GTEST_SKIP() << "ffmpeg is missing: the frames are not decoded";
    const auto frames = DecodeFilm(path, 32, 24);
    ASSERT_EQ(frames.size(), 5u);
    for (size_t i = 0; i < frames.size(); ++i) {
        const uint8_t* px = frames[i].data() + (12 * 32 + 16) * 3;
        EXPECT_NEAR(px[0], kColours[i].r, 12) << i;
        EXPECT_NEAR(px[1], kColours[i].g, 12) << i;
        EXPECT_NEAR(px[2], kColours[i].b, 12) << i;
    }
}

// The encoder may start a key frame sooner where a picture changes much; a
// picture that moves a little gets one every second frame.
TEST(AviWriter, SlowlyChangingFramesGetAKeyFrameEverySecondFrame) {
    const std::string path = TestPath("slow.avi");
    CAviWriter w;
    ASSERT_TRUE(w.Open(path, 5));
    CDibFrame f;
    f.SetSize(64, 48, 24);
    for (int i = 0; i < 6; ++i) {
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64 * 3; ++x)
                f.Row(y)[x] = uint8_t((x * 7 + y * 3 + i) & 255);
        ASSERT_TRUE(w.AddFrame(f));
    }
    ASSERT_EQ(w.Close(), path);
    EXPECT_EQ(KeyFlags(ReadBytes(path)), (std::vector<bool>{true, false, true, false, true, false}));
}

// A range without frames (first depth past the last) still gives a film.
TEST(AviWriter, FilmWithoutFramesIsStillAFilm) {
    const std::string path = TestPath("empty.avi");
    CAviWriter w;
    ASSERT_TRUE(w.Open(path, 30));
    ASSERT_EQ(w.Close(), path);
    const std::string avi = ReadBytes(path);
    ASSERT_EQ(avi.substr(0, 4), "RIFF");
    const size_t strh = avi.find("strh");
    ASSERT_NE(strh, std::string::npos);
    EXPECT_EQ(avi.substr(strh + 12, 4), "cvid");
    EXPECT_EQ(Le32(avi, strh + 8 + 24), 300u);
    EXPECT_EQ(Le32(avi, strh + 8 + 32), 0u);
    EXPECT_TRUE(KeyFlags(avi).empty());
}

TEST(AviWriter, DroppedOrFailedFilmLeavesNoFileAndAnOldFilmStaysUntilTheNewIsWhole) {
    // A folder that does not exist: nothing opens, nothing is made.
    CAviWriter none;
    EXPECT_FALSE(none.Open(TestPath("missing/film.avi"), 5));
    EXPECT_FALSE(none.IsOpen());

    const std::string dir = TestPath("films");
    std::filesystem::create_directories(dir);
    const std::string path = dir + "/film.avi";
    WriteBytes(path, "old film");
    {
        CAviWriter w;
        ASSERT_TRUE(w.Open(path, 5));
        CDibFrame f;
        f.SetSize(16, 16, 24);
        ASSERT_TRUE(w.AddFrame(f));
        EXPECT_EQ(ReadBytes(path), "old film");
        w.Abort();
    }
    EXPECT_EQ(ReadBytes(path), "old film");
    {
        // Going out of scope unclosed drops the film too.
        CAviWriter w;
        ASSERT_TRUE(w.Open(path, 5));
        CDibFrame odd;
        odd.SetSize(18, 16, 24);
        EXPECT_FALSE(w.AddFrame(odd)) << "the encoder takes sizes in fours";
    }
    EXPECT_EQ(ListDir(dir), std::vector<std::string>{"film.avi"});
    EXPECT_EQ(ReadBytes(path), "old film");
    // A film written whole replaces it.
    ASSERT_EQ(WriteFilm(path, 5), path);
    EXPECT_EQ(ReadBytes(path).substr(0, 4), "RIFF");
    EXPECT_EQ(ListDir(dir), std::vector<std::string>{"film.avi"});
}
