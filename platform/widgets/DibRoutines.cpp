/*
 * Converts between QImage and device-independent bitmaps held as one block of bytes: header,
 * colour table, then pixel rows. DibPaletteSize and DibRowBytes give the sizes that both
 * directions use to find the table and the rows. Writing makes bottom-up images of 1, 8 or 24
 * bits; reading also takes 4 and 32 bits, top-down rows and the short core header. PaintDib
 * decodes its block anew on each call and draws the result.
 */
#include "DibRoutines.h"

#include <QPainter>

#include <cstdint>
#include <cstring>

namespace dlv {

namespace {

// Fields are put together byte by byte, low byte first, so neither the host's byte order nor the
// alignment of the data matters.
uint32_t U32(const unsigned char* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t U16(const unsigned char* p) { return uint16_t(p[0] | p[1] << 8); }
void Put32(unsigned char* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = uchar(v >> (8 * i));
}
void Put16(unsigned char* p, uint16_t v) {
    p[0] = uchar(v);
    p[1] = uchar(v >> 8);
}

} // namespace

// The result is in bytes, not entries. Core header tables have 3 bytes per colour, so 4 bits give
// 16 x 3 = 48; info header tables have 4, giving 64. Deeper formats have no table unless the
// header counts one.
int DibPaletteSize(const unsigned char* header, std::size_t size) {
    if (!header || size < 4)
        return 0;
    const uint32_t own = U32(header);
    if (own == kDibCoreHeaderSize && size >= kDibCoreHeaderSize) {
        switch (U16(header + 10)) {
        case 1: return 6;
        case 4: return 48;
        case 8: return 768;
        default: return 0;
        }
    }
    if (own < kDibInfoHeaderSize || size < kDibInfoHeaderSize)
        return 0;
    // A colour count in the header goes before the full table for the depth: 16 colours used at 8
    // bits take 64 bytes, not 1024.
    if (const uint32_t used = U32(header + 32) & 0xFFFF)
        return int(used) * 4;
    switch (U16(header + 14)) {
    case 1: return 8;
    case 4: return 64;
    case 8: return 1024;
    default: return 0;
    }
}

// Rows are padded to 4 bytes: 5 pixels of 24 bits are 120 bits, which round up to 128, or 16
// bytes.
int DibRowBytes(int width, int bits) { return int((int64_t(bits) * width + 31) / 32 * 4); }

QByteArray DibFromBitmap(const QImage& bitmap) {
    if (bitmap.isNull())
        return {};
    const int bits = bitmap.depth() <= 1 ? 1 : bitmap.depth() <= 8 ? 8 : 24;
    const QImage img = bits == 1   ? bitmap.convertToFormat(QImage::Format_Mono)
                       : bits == 8 ? bitmap.convertToFormat(QImage::Format_Indexed8)
                                   : bitmap.convertToFormat(QImage::Format_RGB888);
    const int w = img.width(), h = img.height(), row = DibRowBytes(w, bits);
    // Fields not written below stay zero, which means no compression and a full colour table for
    // the depth.
    QByteArray dib(kDibInfoHeaderSize, '\0');
    auto* hd = reinterpret_cast<unsigned char*>(dib.data());
    Put32(hd, kDibInfoHeaderSize);
    Put32(hd + 4, uint32_t(w));
    Put32(hd + 8, uint32_t(h)); // positive: rows bottom-up
    Put16(hd + 12, 1);
    Put16(hd + 14, uint16_t(bits));
    Put32(hd + 20, uint32_t(row) * uint32_t(h));
    // Needs the depth already in the header, as the size is read back from it.
    const int table = DibPaletteSize(hd, kDibInfoHeaderSize);
    QByteArray colours(table, '\0');
    const QList<QRgb> ct = img.colorTable();
    // The image may have fewer colours than the table; the remaining entries stay black.
    for (int i = 0; i < table / 4 && i < ct.size(); ++i) {
        colours[4 * i] = char(qBlue(ct[i]));
        colours[4 * i + 1] = char(qGreen(ct[i]));
        colours[4 * i + 2] = char(qRed(ct[i]));
    }
    dib += colours;
    QByteArray pixels(row * h, '\0');
    // Only the bytes that hold pixels are copied, and the row padding stays zero. Ten pixels of 1
    // bit use 2 of the 4 bytes.
    const int used = (bits * w + 7) / 8;
    for (int y = 0; y < h; ++y)
        std::memcpy(pixels.data() + std::size_t(h - 1 - y) * row, img.constScanLine(y), std::size_t(used));
    if (bits == 24) // RGB888 holds R first, a DIB B first
        for (int y = 0; y < h; ++y) {
            auto* p = reinterpret_cast<unsigned char*>(pixels.data()) + std::size_t(y) * row;
            for (int x = 0; x < w; ++x)
                std::swap(p[3 * x], p[3 * x + 2]);
        }
    return dib + pixels;
}

// Returns a null image for a block that is too short, compressed or of an unsupported size or
// depth.
QImage ImageFromDib(const QByteArray& dib) {
    const auto* d = reinterpret_cast<const unsigned char*>(dib.constData());
    const std::size_t n = std::size_t(dib.size());
    if (n < kDibCoreHeaderSize)
        return {};
    const uint32_t own = U32(d);
    int w, h, bits, entry;
    if (own == kDibCoreHeaderSize) {
        w = U16(d + 4);
        h = U16(d + 6);
        bits = U16(d + 10);
        entry = 3;
    } else {
        // The length test comes before the compression field is read, since up to here just 12
        // bytes are known to be there.
        if (own < kDibInfoHeaderSize || n < own || U32(d + 16) != 0)
            return {};
        w = int32_t(U32(d + 4));
        h = int32_t(U32(d + 8));
        bits = U16(d + 14);
        entry = 4;
    }
    const bool topDown = h < 0;
    if (topDown)
        h = -h;
    if (w <= 0 || h <= 0 || w > 65535 || h > 65535 || !(bits == 1 || bits == 4 || bits == 8 || bits == 24 || bits == 32))
        return {};
    const std::size_t table = std::size_t(DibPaletteSize(d, n));
    const std::size_t row = std::size_t(DibRowBytes(w, bits));
    // The pixel loop reads rows without testing bounds, so the whole size has to be checked here.
    if (n < own + table + row * std::size_t(h))
        return {};
    const unsigned char* colours = d + own;
    const unsigned char* rows = colours + table;
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        const unsigned char* s = rows + row * std::size_t(topDown ? y : h - 1 - y);
        auto* out = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < w; ++x) {
            if (bits >= 24) {
                // At 32 bits the fourth byte of a pixel is skipped.
                const unsigned char* p = s + std::size_t(x) * std::size_t(bits / 8);
                out[x] = qRgb(p[2], p[1], p[0]);
                continue;
            }
            const int per = 8 / bits;
            // The leftmost pixel sits in the highest bits. At 4 bits pixel 2 is in byte 1 with
            // shift 4, and pixel 3 in the same byte with shift 0.
            const int index = (s[x / per] >> (8 - bits * (x % per + 1))) & ((1 << bits) - 1);
            const std::size_t at = std::size_t(index) * std::size_t(entry);
            // An index beyond a shortened colour table gives black instead of reading into the
            // pixel rows.
            out[x] = at + 2 < table ? qRgb(colours[at + 2], colours[at + 1], colours[at]) : qRgb(0, 0, 0);
        }
    }
    return img;
}

void PaintDib(QPainter& painter, const QRect& dest, const QByteArray& dib, const QRect& source) {
    if (dib.isEmpty())
        return;
    const QImage img = ImageFromDib(dib);
    if (img.isNull())
        return;
    if (dest.size() == source.size()) {
        // Here source.y counts from the bottom of the image: y 10 and height 20 in an image 100
        // high start at row 70 from the top.
        const QRect fromTop(source.x(), img.height() - source.y() - source.height(), source.width(), source.height());
        painter.drawImage(dest.topLeft(), img, fromTop);
    } else {
        painter.drawImage(dest, img, source);
    }
}

} // namespace dlv
