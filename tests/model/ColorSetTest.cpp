// Colour-set files: the byte layout, the 17-key interpolation, the size
// checks and the colour-table text.
#include "ColorSet.h"
#include "F4Profile.h"
#include "GPRProf.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

using namespace dlv;
using dlv::test::TestPath;
using dlv::test::WriteBytes;

namespace {

std::string BytesColorSet(std::initializer_list<int> b) {
    std::string s;
    for (int v : b)
        s += char(v);
    return s;
}

} // namespace

// Built by hand from the layout: key k at offset 4k, bytes red, green, blue, 0.
TEST(ColorSet, HandBuiltFileGivesKeysAndInterpolatedPalette) {
    std::string file;
    file += BytesColorSet({0, 0, 0, 0});          // key 0 black
    file += BytesColorSet({0xFF, 0xFF, 0xFF, 0}); // key 1 white
    for (int k = 2; k < 16; ++k)
        file += BytesColorSet({0x10, 0x20, 0x30, 0x77}); // fourth byte is not part of the colour
    file += BytesColorSet({0xFF, 0, 0, 0}); // key 16 red
    ASSERT_EQ(file.size(), 68u);
    const std::string path = TestPath("hand.cs");
    WriteBytes(path, file);

    ColorSetKeys keys;
    ASSERT_TRUE(ReadColorSet(path, keys));
    EXPECT_EQ(keys.key[0], 0u);
    EXPECT_EQ(keys.key[1], 0xFFFFFFu);
    EXPECT_EQ(keys.key[2], 0x302010u);
    EXPECT_EQ(keys.key[16], 0x0000FFu);

    uint32_t pal[256];
    uint16_t pal16[256];
    PaletteFromKeys(keys, pal, pal16);
    for (int i = 0; i < 16; ++i) // i x 255 >> 4: 0, 15, 31, ..., 239
        EXPECT_EQ(pal[i], uint32_t((i * 255) >> 4) * 0x010101u) << i;
    EXPECT_EQ(pal[16], 0xFFFFFFu);
    EXPECT_EQ(pal[32], 0x102030u) << "red and blue exchanged";
    // 240..254 run from key 15 towards key 16; 255 is key 16 itself.
    EXPECT_EQ(pal[248], uint32_t((0x10 * 8 + 0xFF * 8) >> 4) << 16 | uint32_t(0x20 * 8 >> 4) << 8 | (0x30 * 8 >> 4));
    EXPECT_EQ(pal[255], 0xFF0000u);
    EXPECT_EQ(pal16[255], 0xF800);
    EXPECT_EQ(pal16[16], 0xFFFF);
    EXPECT_EQ(pal16[32], uint16_t((0x10 >> 3) << 11 | (0x20 >> 2) << 5 | (0x30 >> 3)));
}

TEST(ColorSet, EqualKeysGiveAConstantPalette) {
    ColorSetKeys keys;
    for (uint32_t& k : keys.key)
        k = 0x4080C0;
    uint32_t pal[256];
    uint16_t pal16[256];
    PaletteFromKeys(keys, pal, pal16);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(pal[i], 0xC08040u) << i;
}

TEST(ColorSet, SaveAndReloadKeepKeysAndPaletteExactly) {
    ColorSetKeys keys;
    for (int k = 0; k < 17; ++k)
        keys.key[k] = uint32_t(k * 0x0F0D0B + 7) & 0xFFFFFF;
    const std::string path = TestPath("round.cs");
    ASSERT_TRUE(WriteColorSet(path, keys));
    EXPECT_EQ(std::filesystem::file_size(path), 68u);
    ColorSetKeys back;
    ASSERT_TRUE(ReadColorSet(path, back));
    EXPECT_EQ(back, keys);
    uint32_t a[256], b[256];
    uint16_t a16[256], b16[256];
    PaletteFromKeys(keys, a, a16);
    PaletteFromKeys(back, b, b16);
    EXPECT_TRUE(std::equal(a, a + 256, b));
    // Keys read back from the palette are the keys (entries 16k and 255).
    EXPECT_EQ(KeysFromPalette(a), keys);
}

TEST(ColorSet, FilesOfAnyOtherSizeAreRefusedWithAReason) {
    struct Case {
        size_t size;
        const char* says;
    } cases[] = {{0, "неполон"}, {67, "неполон"}, {69, "длиннее"}, {136, "длиннее"}};
    for (const Case& c : cases) {
        const std::string path = TestPath("size.cs");
        WriteBytes(path, std::string(c.size, '\x11'));
        ColorSetKeys keys;
        keys.key[0] = 0xABCDEF;
        std::string why;
        EXPECT_FALSE(ReadColorSet(path, keys, &why)) << c.size;
        EXPECT_NE(why.find(c.says), std::string::npos) << c.size << ": " << why;
        EXPECT_EQ(keys.key[0], 0xABCDEFu) << "keys untouched";
    }
    std::string why;
    ColorSetKeys keys;
    EXPECT_FALSE(ReadColorSet(TestPath("missing.cs"), keys, &why));
    EXPECT_FALSE(why.empty());
}

// Both profile classes read sets through the same rules: a refused file is
// the grey palette under the name "DefaultColor".
TEST(ColorSet, ProfileLoadersFallBackToGreyOnARefusedFile) {
    const std::string path = TestPath("long.cs");
    WriteBytes(path, std::string(69, '\0'));
    CF4Profile p(false);
    p.m_strColorTable = path;
    p.LoadColorTable();
    EXPECT_EQ(p.m_strColorTable, kDefaultColorName);
    EXPECT_EQ(p.m_palette[0], 0xFFFFFFu);
    EXPECT_EQ(p.m_palette[255], 0u);
    CGPRProf o(false);
    o.m_strColorTable = path;
    o.LoadColorTable();
    EXPECT_EQ(o.m_strColorTable, kDefaultColorName);
    EXPECT_EQ(o.m_palette[0], 0xFFFFFFu);
}

TEST(ColorSet, ColourTableTextLabelsEntriesFromOneStepBelowLow) {
    uint32_t pal[256];
    for (int i = 0; i < 256; ++i)
        pal[i] = uint32_t(i) << 16 | uint32_t(255 - i) << 8 | 7;
    // white 500 of -1000 gives lo -500; black 500 of 1540 gives hi 770; step 5.
    const std::string t = ColorTableText(pal, 500, 500, -1000, 1540);
    std::istringstream in(t);
    std::string line;
    std::vector<std::string> lines;
    while (std::getline(in, line))
        lines.push_back(line);
    ASSERT_EQ(lines.size(), 5u + 256u);
    EXPECT_EQ(lines[0], "Таблица соответствия амплитуд и цветов\r");
    EXPECT_EQ(lines[2], "Минимум =    -1000, максимум =     1540\r");
    EXPECT_EQ(lines[4], "Амплитуда  <R> <G> <B>\r");
    EXPECT_EQ(lines[5], "    -505 |    0  255    7\r");
    EXPECT_EQ(lines[6], "    -500 |    1  254    7\r");
    EXPECT_EQ(lines[5 + 255], "     770 |  255    0    7\r");
    // hi equal to lo: steps of 0.01.
    const std::string flat = ColorTableText(pal, 1000, 1000, 0, 0);
    EXPECT_NE(flat.find("\r\n       0 |    0  255    7\r\n"), std::string::npos);
}
