#pragma once
// Packed device-independent bitmaps: a 40-byte BITMAPINFOHEADER (or the
// 12-byte core header of DIBs made elsewhere), the colour table and the
// pixel rows bottom-up, each row rounded up to 4 bytes. Converted to and
// from QImage, so pictures can be handed on in that form and drawn again.
#include <QByteArray>
#include <QImage>
#include <QRect>

#include <cstddef>

class QPainter;

namespace dlv {

inline constexpr int kDibInfoHeaderSize = 40, kDibCoreHeaderSize = 12;

// Bytes of the colour table after header (which holds at least its own size
// field): colours used x 4 when set, else 8, 64 or 1024 for 1, 4 or 8 bits
// (6, 48, 768 for a core header); 0 for other bit counts or a short header.
int DibPaletteSize(const unsigned char* header, std::size_t size);
// Bytes of one pixel row of width pixels at bits per pixel, rounded to 4.
int DibRowBytes(int width, int bits);
// The picture as a packed DIB of 1, 8 or 24 bits per pixel (by its depth:
// up to 1, up to 8, else 24); empty for a null image.
QByteArray DibFromBitmap(const QImage& bitmap);
// The picture a packed DIB holds; null when it is not a whole uncompressed
// DIB of 1, 4, 8, 24 or 32 bits.
QImage ImageFromDib(const QByteArray& dib);
// Draws the DIB's source rectangle onto dest: unscaled at dest's top-left
// when both have one size (source rows then counted from the DIB's bottom),
// else stretched. Nothing for an empty DIB.
void PaintDib(QPainter& painter, const QRect& dest, const QByteArray& dib, const QRect& source);

} // namespace dlv
