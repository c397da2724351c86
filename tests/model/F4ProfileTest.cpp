/*
 * Checks how CF4Profile sets itself up, edits its tables and copies itself, reading its public
 * members directly after each call. Construction takes values from the settings store and from
 * application-wide state, and destruction writes some back, so a test that needs a setting stores
 * it before building the profile. The picture test and the copy test share one layout in which the
 * blob, the offset table and the links in the trace headers must agree. The compression mode and
 * the writer stamp are application-wide and are set back after use.
 */
#include "F4Profile.h"

#include "AppOptions.h"
#include "Bzip2Stream.h"
#include "Codepage.h"
#include "Settings.h"
#include "TestEnv.h"

#include <climits>
#include <memory>

using namespace dlv;

TEST(F4Profile, ResetGivesTheDefaultProfileAndWritesTheHorizontalWindow) {
    WriteProfileInt("Header Init", "AmpWinSizeHor", 5);
    CF4Profile p(false);
    EXPECT_EQ(p.m_header.nTraces, 1);
    EXPECT_EQ(p.m_header.nSamples, 1);
    // The stride is the row length in storage and may exceed the sample count: 1 sample gives 256
    // here, and 300 samples give 512 in the copy test.
    EXPECT_EQ(p.m_nStride, 256);
    EXPECT_EQ(p.m_header.nVersion, 2u);
    EXPECT_EQ(p.m_header.dwMagic, kF4Magic);
    EXPECT_EQ(p.m_header.nAmpWinSizeHor, 1); // above 1 becomes the trace count
    // Construction also rewrites the stored setting, so the 5 written above is gone.
    EXPECT_EQ(GetProfileInt("Header Init", "AmpWinSizeHor", 0), INT_MAX);
    EXPECT_EQ(p.m_header.nWhitePercent, 100);
    EXPECT_EQ(p.m_header.nBlackPercent, 100);
    EXPECT_EQ(p.m_header.nAmpWinSize, 25);
    EXPECT_EQ(p.m_header.nAntennaBase, 215);
    EXPECT_FLOAT_EQ(p.m_header.fEpsilon, 4.0f);
    EXPECT_EQ(p.m_header.nStepX, 5);
    EXPECT_EQ(p.m_header.fGain, 1.0f);
    EXPECT_EQ(p.m_header.fThreshold, 2000.0f);
    EXPECT_EQ(p.m_strColorTable, "DefaultColor");
    EXPECT_FALSE(FromAnsiField(p.m_header.szOperator, 40).empty());
    EXPECT_NE(Join(p.m_header.ftCreated), 0);
    // Grey scale: entry 0 white, 255 black.
    EXPECT_EQ(p.m_palette[0], 0xFFFFFFu);
    EXPECT_EQ(p.m_palette[255], 0u);
    EXPECT_EQ(p.m_gain[0], 1.0f);
    // In double arithmetic cos(M_PI / 2) is about 6e-17, so a table holding an exact 0 here would
    // fail the comparison.
    EXPECT_DOUBLE_EQ(p.m_twiddle[1][0], 0.0 + std::cos(M_PI / 2));
}

TEST(F4Profile, ResetReadsHeaderInitSettings) {
    WriteProfileInt("Header Init", "La", 300);
    // Er10 holds ten times the value: 90 is read as 9.0.
    WriteProfileInt("Header Init", "Er10", 90);
    WriteProfileInt("Header Init", "Kraz", 0);
    WriteProfileInt("ProfSection", "TzaThreshold", 1500);
    WriteProfileString("Header Init", "Operator", "Иванов");
    // The mode must be set before construction, which turns it into the header's F4F_BZIP2 flag.
    // It goes back to plain right after, so later tests do not inherit it.
    AppBzip2Stream().SetCompressed(CBzip2Stream::kBzip2);
    CF4Profile p(false);
    AppBzip2Stream().SetCompressed(CBzip2Stream::kPlain);
    EXPECT_EQ(p.m_header.nAntennaBase, 300);
    EXPECT_FLOAT_EQ(p.m_header.fEpsilon, 9.0f);
    EXPECT_EQ(p.m_header.fGain, 1.0f); // Kraz 0 becomes 1
    EXPECT_EQ(p.m_header.fThreshold, 1500.0f);
    EXPECT_EQ(FromAnsiField(p.m_header.szOperator, 40), "Иванов");
    EXPECT_TRUE(p.m_header.dwFlags & F4F_BZIP2);
}

TEST(F4Profile, DestructorSavesColourTableAndThreshold) {
    {
        CF4Profile p(false);
        p.m_header.fThreshold = 1234.7f;
    }
    // The setting is an integer, so the fraction is cut off and not rounded: 1234.7 is saved as
    // 1234. The check stands outside the block because the destructor does the saving.
    EXPECT_EQ(GetProfileInt("ProfSection", "TzaThreshold", 0), 1234);
    EXPECT_EQ(GetProfileString("ProfSection", "ColorTableFile", ""), "DefaultColor");
}

TEST(F4Profile, MarksAreReplacedInPlaceAndIdsBelowTwoRefused) {
    CF4Profile p(false);
    EXPECT_FALSE(p.SetMark(1, "plain", 1));
    EXPECT_FALSE(p.SetMark(0, "none", 1));
    EXPECT_EQ(p.m_header.nMarks, 0);
    ASSERT_TRUE(p.SetMark(2, "Труба", 7));
    ASSERT_TRUE(p.SetMark(5, "Кабель", 9));
    // Id 2 already has a slot, so its text and value are overwritten there and the count stays at
    // 2.
    ASSERT_TRUE(p.SetMark(2, "Трубопровод", 8));
    ASSERT_EQ(p.m_header.nMarks, 2);
    EXPECT_EQ(FromAnsiField(p.m_pMarks[0].szText, 40), "Трубопровод");
    EXPECT_EQ(p.m_pMarks[0].dwValue, 8u);
    // FindMark returns a position in m_pMarks, not an id: id 5 was added second, hence 1.
    EXPECT_EQ(p.FindMark(5), 1);
    EXPECT_EQ(p.FindMark(3), -1);
}

namespace {
// Three pictures of 3, 5 and 2 bytes, linked to traces 0, 1, 2.
void AddPictures(CF4Profile& p) {
    // Allocation comes first because the links below index the trace headers.
    ASSERT_TRUE(p.AllocTraces(3, 10, true));
    p.m_hPictures = {1, 1, 1, 2, 2, 2, 2, 2, 3, 3};
    p.m_nPictureBytes = 10;
    // Each entry is id, then offset as its last value. No size is stored: a picture ends where the
    // next begins, or at the end of the blob, which gives 3 - 0, 8 - 3 and 10 - 8 bytes.
    p.m_pPictures = {{1, {}, 0}, {2, {}, 3}, {3, {}, 8}};
    p.m_nPictures = 3;
    for (int t = 0; t < 3; ++t)
        p.m_pTraceHeaders[size_t(t)].nPictureId = uint32_t(t + 1);
}
} // namespace

TEST(F4Profile, DeletingAPictureCompactsTheBlob) {
    CF4Profile p(false);
    AddPictures(p);
    // The result is the number of pictures left. Removing the 5 bytes at offset 3 moves picture 3
    // from offset 8 to 3, and the trace that pointed to picture 2 gets link 0, meaning none.
    EXPECT_EQ(p.DeletePicture(2), 2);
    EXPECT_EQ(p.m_hPictures, (std::vector<uint8_t>{1, 1, 1, 3, 3}));
    EXPECT_EQ(p.m_nPictureBytes, 5u);
    ASSERT_EQ(p.m_pPictures.size(), 2u);
    EXPECT_EQ(p.m_pPictures[1].nId, 3u);
    EXPECT_EQ(p.m_pPictures[1].nOffset, 3u);
    EXPECT_EQ(p.m_pTraceHeaders[1].nPictureId, 0u);
    size_t off = 0, size = 0;
    ASSERT_TRUE(p.GetPictureBytes(3, off, size));
    EXPECT_EQ(off, 3u);
    // As the last entry, picture 3 is measured against the blob's end: 5 - 3 = 2.
    EXPECT_EQ(size, 2u);
    // The last one in the blob: the blob shrinks to its offset.
    EXPECT_EQ(p.DeletePicture(3), 1);
    EXPECT_EQ(p.m_nPictureBytes, 3u);
    EXPECT_EQ(p.DeletePicture(1), 0);
    EXPECT_TRUE(p.m_hPictures.empty());
    EXPECT_EQ(p.m_nPictureBytes, 0u);
    for (const auto& th : p.m_pTraceHeaders)
        EXPECT_EQ(th.nPictureId, 0u);
}

TEST(F4Profile, CopyFromIsDeepAcrossStorageModes) {
    for (bool srcFile : {false, true})
        for (bool dstFile : {false, true}) {
            SCOPED_TRACE(testing::Message() << "src file " << srcFile << " dst file " << dstFile);
            CF4Profile src(srcFile);
            ASSERT_TRUE(src.AllocTraces(20, 300, true));
            for (int t = 0; t < 20; ++t) {
                for (int s = 0; s < 300; ++s)
                    src.SetSample(t, s, float(t * 1000 + s));
                src.m_pTraceHeaders[size_t(t)].nPosition = t * 5;
            }
            src.SetMark(2, "m", 3);
            AddPictures(src); // re-sizes to 3 traces; refill
            // This second allocation passes false, and the mark and the pictures outlive it: the
            // copy is expected to hold both.
            ASSERT_TRUE(src.AllocTraces(20, 300, false));
            for (int t = 0; t < 20; ++t)
                for (int s = 0; s < 300; ++s)
                    src.SetSample(t, s, float(t * 1000 + s));
            src.m_palette[7] = 0x123456;

            CF4Profile dst(dstFile);
            dst.CopyFrom(src);
            // The copy takes over the contents but keeps the storage mode it was built with.
            EXPECT_EQ(dst.m_bInFile, dstFile);
            EXPECT_EQ(dst.m_header.nTraces, 20);
            EXPECT_EQ(dst.m_nStride, 512);
            EXPECT_EQ(dst.m_pMarks.size(), 1u);
            EXPECT_EQ(dst.m_hPictures.size(), 10u);
            EXPECT_EQ(dst.m_palette[7], 0x123456u);
            std::vector<float> row(512);
            for (int t : {0, 7, 19}) {
                ASSERT_TRUE(dst.ReadTrace(row.data(), t));
                EXPECT_EQ(row[0], float(t * 1000));
                EXPECT_EQ(row[299], float(t * 1000 + 299));
            }
            // The copy is independent of its source.
            src.SetSample(0, 0, -1.0f);
            dst.LoadCache(0);
            // 0 is what trace 0, sample 0 held before the source was overwritten with -1.
            EXPECT_EQ(dst.GetSample(0, 0), 0.0f);
        }
}

TEST(F4Profile, PaletteFormatsConvert) {
    CF4Profile p(false);
    p.m_palette[0] = 0xFF0000; // red
    p.m_palette[1] = 0x00FF00;
    p.m_palette[2] = 0x0000FF;
    p.MakePalette565();
    // 565 keeps the top 5, 6 and 5 bits: full red is 31 << 11 = 0xF800 and full green 63 << 5 =
    // 0x07E0. In 555 they become 31 << 10 = 0x7C00 and 31 << 5 = 0x03E0.
    EXPECT_EQ(p.m_palette16[0], 0xF800);
    EXPECT_EQ(p.m_palette16[1], 0x07E0);
    EXPECT_EQ(p.m_palette16[2], 0x001F);
    p.SetPalette555(true);
    EXPECT_EQ(p.m_palette16[0], 0x7C00);
    EXPECT_EQ(p.m_palette16[1], 0x03E0);
    EXPECT_EQ(p.m_palette16[2], 0x001F);
    // The way back works from the 16-bit entries and not from m_palette: green 0x03E0 moves up one
    // bit to 0x07C0 instead of returning to 0x07E0.
    p.SetPalette555(false);
    EXPECT_EQ(p.m_palette16[0], 0xF800);
    EXPECT_EQ(p.m_palette16[1], 0x07C0); // the lowest green bit is lost in 555
}

TEST(F4Profile, ColourTableFileIsInterpolatedAndASHortOneFallsBack) {
    std::string path = test::TestPath("red.cs");
    std::string bytes;
    for (int i = 0; i < 17; ++i)
        bytes += std::string("\xFF\x00\x00\x00", 4); // COLORREF red
    test::WriteBytes(path, bytes);
    CF4Profile p(false);
    p.m_strColorTable = path;
    p.LoadColorTable();
    for (int k : {0, 100, 255})
        EXPECT_EQ(p.m_palette[k], 0xFF0000u);
    // A full table is 17 * 4 = 68 bytes, so 67 is one byte short. The load then resets the table
    // name and brings back the grey scale.
    test::WriteBytes(path, bytes.substr(0, 67));
    p.m_strColorTable = path;
    p.LoadColorTable();
    EXPECT_EQ(p.m_strColorTable, "DefaultColor");
    EXPECT_EQ(p.m_palette[0], 0xFFFFFFu);
}

TEST(F4Profile, TouchModifiedStampsWriter) {
    AppOptions::Instance().writerStamp = 0xABCD1234u;
    CF4Profile p(false);
    p.TouchModified();
    EXPECT_EQ(p.m_header.dwWriterStamp, 0xABCD1234u);
    EXPECT_NE(Join(p.m_header.ftModified), 0);
    AppOptions::Instance().writerStamp = 0;
}
