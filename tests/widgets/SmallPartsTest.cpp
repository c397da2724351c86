// The translucency rule and the packed bitmaps: palette sizes, a hand-built
// 24-bit bitmap byte by byte, and pictures round the trip; the wait cursor;
// QStrings as the tests print them.
#include "DibRoutines.h"
#include "LayeredWindowHelperST.h"
#include "WaitCursor.h"

#include <QCursor>
#include <QGuiApplication>

#include <QPainter>
#include <QStringList>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstring>

using namespace dlv;

TEST(Translucency, PercentToAlphaAndTheWindowsOpacity) {
    const int cases[][2] = {{70, 178}, {150, 255}, {100, 255}, {0, 0}, {50, 127}};
    for (const auto& c : cases)
        EXPECT_EQ(CLayeredWindowHelperST::AlphaForPercentage(c[0]), c[1]) << c[0];
    QWidget w;
    EXPECT_TRUE(CLayeredWindowHelperST::SetTransparentPercentage(&w, 70));
    // The tolerance is just under half a step of 1/255, so an alpha of 177 or 179 would fail.
    EXPECT_NEAR(w.windowOpacity(), 178 / 255.0, 1 / 512.0);
    EXPECT_FALSE(CLayeredWindowHelperST::SetTransparentPercentage(nullptr, 70));
}

TEST(WaitCursor, SetForItsLifeAndNested) {
    // Qt keeps override cursors on a stack, so one left by an earlier test would spoil the final
    // check for none.
    ASSERT_EQ(QGuiApplication::overrideCursor(), nullptr);
    {
        WaitCursor outer;
        ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
        EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
        {
            // Ends at once, and its destructor may take off only its own cursor.
            WaitCursor inner;
        }
        ASSERT_NE(QGuiApplication::overrideCursor(), nullptr) << "the outer one still stands";
    }
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

// A failing text assertion shows the text, not UTF-16 code units.
TEST(TestOutput, QStringsPrintAsText) {
    EXPECT_EQ(::testing::PrintToString(QString::fromUtf8("Стоп")), "\"Стоп\"");
    EXPECT_EQ(::testing::PrintToString(QStringList{"a", QString::fromUtf8("б")}), "{ \"a\", \"б\" }");
}

namespace {

// A zeroed 40-byte info header with just the fields the palette size needs: the header size in
// byte 0, the bits per pixel at 14 and the number of colours used at 32. Copying the count as it
// lies in memory assumes a little-endian machine.
QByteArray InfoHeader(int bits, uint32_t used) {
    QByteArray h(40, '\0');
    h[0] = 40;
    h[14] = char(bits);
    std::memcpy(h.data() + 32, &used, 4);
    return h;
}

int PaletteSize(const QByteArray& h) {
    return DibPaletteSize(reinterpret_cast<const unsigned char*>(h.constData()), std::size_t(h.size()));
}

} // namespace

// The info header has 4 bytes per colour, and a count of 0 means the full table: 256 * 4 = 1024
// for 8 bits. The 12-byte core header has 3 per colour and no count, so 256 * 3 = 768. 24-bit
// pixels need no table.
TEST(Dib, PaletteSizesOfBothHeaders) {
    EXPECT_EQ(PaletteSize(InfoHeader(8, 16)), 64);
    EXPECT_EQ(PaletteSize(InfoHeader(8, 0)), 1024);
    EXPECT_EQ(PaletteSize(InfoHeader(4, 0)), 64);
    EXPECT_EQ(PaletteSize(InfoHeader(1, 0)), 8);
    EXPECT_EQ(PaletteSize(InfoHeader(24, 0)), 0);
    // 0x10010 keeps 0x10, so 16 colours of 4 bytes.
    EXPECT_EQ(PaletteSize(InfoHeader(8, 0x10010)), 64) << "low 16 bits of the count";
    QByteArray core(12, '\0');
    core[0] = 12;
    core[10] = 8;
    EXPECT_EQ(PaletteSize(core), 768);
    core[10] = 4;
    EXPECT_EQ(PaletteSize(core), 48);
    // Three bytes cannot even hold the header size field, so the answer is 0 and nothing past them
    // may be read.
    EXPECT_EQ(PaletteSize(core.left(3)), 0);
}

TEST(Dib, TwentyFourBitRowsBottomUpRoundedToFourBytes) {
    QImage img(3, 2, QImage::Format_RGB32);
    img.setPixel(0, 0, qRgb(1, 2, 3));
    img.setPixel(1, 0, qRgb(4, 5, 6));
    img.setPixel(2, 0, qRgb(7, 8, 9));
    img.setPixel(0, 1, qRgb(10, 11, 12));
    img.setPixel(1, 1, qRgb(13, 14, 15));
    img.setPixel(2, 1, qRgb(16, 17, 18));
    const QByteArray dib = DibFromBitmap(img);
    // 40 header bytes, no colour table, two rows of 9 bytes padded to 12.
    ASSERT_EQ(dib.size(), 40 + 2 * 12);
    const auto* d = reinterpret_cast<const unsigned char*>(dib.constData());
    int32_t w, h, size;
    std::memcpy(&w, d + 4, 4);
    std::memcpy(&h, d + 8, 4);
    std::memcpy(&size, d + 20, 4);
    // Copied out with memcpy, since the byte buffer need not be aligned for an int32_t. A positive
    // height means that the rows run bottom-up.
    EXPECT_EQ(w, 3);
    EXPECT_EQ(h, 2);
    EXPECT_EQ(d[12], 1) << "planes";
    EXPECT_EQ(d[14], 24);
    EXPECT_EQ(size, 24);
    // The bottom row first, each pixel blue, green, red.
    const unsigned char bottom[] = {12, 11, 10, 15, 14, 13, 18, 17, 16, 0, 0, 0};
    const unsigned char top[] = {3, 2, 1, 6, 5, 4, 9, 8, 7, 0, 0, 0};
    EXPECT_EQ(std::memcmp(d + 40, bottom, 12), 0);
    EXPECT_EQ(std::memcmp(d + 52, top, 12), 0);
    EXPECT_EQ(ImageFromDib(dib), img.convertToFormat(QImage::Format_RGB32));
}

TEST(Dib, OneAndEightBitPicturesKeepTheirColourTables) {
    QImage mono(10, 3, QImage::Format_Mono);
    mono.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    mono.fill(0);
    // Pixel 9 lies in the second byte of its row, so a reader that takes one byte per row would
    // lose it.
    mono.setPixel(9, 1, 1);
    const QByteArray dib = DibFromBitmap(mono);
    ASSERT_EQ(dib.size(), 40 + 8 + 3 * 4) << "an 8-byte colour table, 10 bits padded to 4 bytes";
    // The first byte of the second table entry: white follows black, 4 bytes on.
    EXPECT_EQ(uchar(dib[40 + 4]), 255);
    EXPECT_EQ(ImageFromDib(dib), mono.convertToFormat(QImage::Format_RGB32));

    QImage grey(5, 4, QImage::Format_Indexed8);
    QList<QRgb> table;
    // The three channels run differently, so swapped channels or table entries change the picture.
    for (int i = 0; i < 256; ++i)
        table << qRgb(i, 255 - i, i / 2);
    grey.setColorTable(table);
    // Gives every pixel its own index, from 0 to 124.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x)
            grey.setPixel(x, y, uint(40 * y + x));
    const QByteArray dib8 = DibFromBitmap(grey);
    // Rows of 5 bytes are padded to 8.
    ASSERT_EQ(dib8.size(), 40 + 1024 + 4 * 8);
    EXPECT_EQ(ImageFromDib(dib8), grey.convertToFormat(QImage::Format_RGB32));
    EXPECT_TRUE(ImageFromDib(dib8.left(dib8.size() - 1)).isNull()) << "a cut DIB is no picture";
    EXPECT_TRUE(DibFromBitmap(QImage()).isEmpty());
}

TEST(Dib, PaintedUnscaledOrStretched) {
    QImage src(4, 2, QImage::Format_RGB32);
    src.fill(Qt::blue);
    // A single red corner shows the orientation: painted upside down, it would come out at the
    // bottom.
    src.setPixel(0, 0, qRgb(255, 0, 0)); // top left
    const QByteArray dib = DibFromBitmap(src);
    QImage out(8, 4, QImage::Format_RGB32);
    out.fill(Qt::white);
    {
        // The inner block ends the painter before the pixels are read.
        QPainter p(&out);
        PaintDib(p, QRect(1, 1, 4, 2), dib, QRect(0, 0, 4, 2));
    }
    EXPECT_EQ(out.pixel(1, 1), qRgb(255, 0, 0));
    EXPECT_EQ(out.pixel(4, 2), qRgb(0, 0, 255));
    EXPECT_EQ(out.pixel(0, 0), qRgb(255, 255, 255));
    out.fill(Qt::white);
    {
        QPainter p(&out);
        PaintDib(p, QRect(0, 0, 8, 4), dib, QRect(0, 0, 4, 2));
    }
    EXPECT_EQ(out.pixel(1, 1), qRgb(255, 0, 0)) << "twice as large";
    // The red source pixel covers x 0 and 1; x 2 is already pure blue, so stretching repeats
    // pixels and does not blend them.
    EXPECT_EQ(out.pixel(2, 1), qRgb(0, 0, 255));
}
