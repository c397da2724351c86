/*
 * Converts between encoded image bytes, the model's CImage and QImage. Decoding from memory or
 * from a file ends in one shared reader, which also records the format found; encoding goes
 * through QImage to Qt's writers or, for GIF, to giflib. Pixels pass between the two image types
 * as 32-bit ARGB rows, with CImage rows packed without gaps.
 */
#include "QtImageCodec.h"

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QImageReader>

#include <gif_lib.h>

#include <cstring>

namespace dlv {
namespace {

Guid FormatOf(const QByteArray& name) {
    const QByteArray n = name.toLower();
    if (n == "jpeg" || n == "jpg")
        return ImageFormat::Jpeg;
    if (n == "png")
        return ImageFormat::Png;
    if (n == "gif")
        return ImageFormat::Gif;
    if (n == "bmp")
        return ImageFormat::Bmp;
    // An image in another format can still be decoded; it just carries an empty Guid.
    return Guid{};
}

bool ReadImage(QIODevice* dev, CImage& out) {
    QImageReader reader(dev);
    // Asked before read(), since the reader no longer reports a format once the image has been
    // read.
    const QByteArray format = reader.format();
    QImage img = reader.read();
    if (img.isNull())
        return false;
    out = QtImageCodec::FromQImage(img, FormatOf(format));
    return true;
}

// giflib's output callback: appends to the vector given to EGifOpen as user data. A return other
// than len would count as a failed write.
int WriteToVector(GifFileType* gif, const GifByteType* data, int len) {
    auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
    out->insert(out->end(), data, data + len);
    return len;
}

} // namespace

QImage QtImageCodec::ToQImage(const CImage& image) {
    QImage img(image.width, image.height, QImage::Format_ARGB32);
    for (int y = 0; y < image.height; ++y)
        std::memcpy(img.scanLine(y), image.pixels.data() + size_t(y) * image.width, size_t(image.width) * 4);
    return img;
}

CImage QtImageCodec::FromQImage(const QImage& source, const Guid& rawFormat) {
    QImage img = source.convertToFormat(QImage::Format_ARGB32);
    CImage out;
    out.width = img.width();
    out.height = img.height();
    out.rawFormat = rawFormat;
    out.pixels.resize(size_t(out.width) * out.height);
    for (int y = 0; y < out.height; ++y)
        std::memcpy(out.pixels.data() + size_t(y) * out.width, img.constScanLine(y), size_t(out.width) * 4);
    return out;
}

bool QtImageCodec::Decode(const uint8_t* bytes, size_t size, CImage& out) {
    if (!bytes || size == 0)
        return false;
    // Wraps the caller's bytes without copying them, which holds because reading ends before this
    // returns.
    QByteArray data = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes), qsizetype(size));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    return ReadImage(&buffer, out);
}

bool QtImageCodec::LoadFile(const std::string& path, CImage& out) {
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly))
        return false;
    return ReadImage(&f, out);
}

bool QtImageCodec::EncodeGif(const QImage& source, std::vector<uint8_t>& out) {
    // RGB32 drops the alpha channel, so the GIF has no transparency.
    QImage img = source.convertToFormat(QImage::Format_RGB32);
    const int w = img.width(), h = img.height();
    if (w <= 0 || h <= 0)
        return false;
    // GifQuantizeBuffer takes each colour as a plane of its own and fills idx with one palette
    // index per pixel.
    std::vector<GifByteType> r(size_t(w) * h), g(r.size()), b(r.size()), idx(r.size());
    for (int y = 0; y < h; ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            size_t i = size_t(y) * w + x;
            r[i] = GifByteType(qRed(line[x]));
            g[i] = GifByteType(qGreen(line[x]));
            b[i] = GifByteType(qBlue(line[x]));
        }
    }
    int mapSize = 256;
    GifColorType palette[256];
    if (GifQuantizeBuffer(unsigned(w), unsigned(h), &mapSize, r.data(), g.data(), b.data(), idx.data(), palette) !=
        GIF_OK)
        return false;
    out.clear();
    int err = 0;
    GifFileType* gif = EGifOpen(&out, WriteToVector, &err);
    if (!gif)
        return false;
    // giflib makes maps only in power-of-two sizes, so all 256 entries go in even when the image
    // uses fewer; 256 also matches the 8 bits declared for the screen.
    ColorMapObject* map = GifMakeMapObject(256, palette);
    bool ok = map && EGifPutScreenDesc(gif, w, h, 8, 0, map) == GIF_OK &&
              EGifPutImageDesc(gif, 0, 0, w, h, false, nullptr) == GIF_OK;
    for (int y = 0; ok && y < h; ++y)
        ok = EGifPutLine(gif, idx.data() + size_t(y) * w, w) == GIF_OK;
    if (map)
        GifFreeMapObject(map);
    // Closing comes first in the expression so that it runs even after a failed step.
    ok = (EGifCloseFile(gif, &err) == GIF_OK) && ok;
    return ok;
}

bool QtImageCodec::Encode(const CImage& image, const Guid& encoder, int quality, std::vector<uint8_t>& out) {
    if (image.IsNull())
        return false;
    QImage img = ToQImage(image);
    if (encoder == ImageEncoder::Gif)
        return EncodeGif(img, out);
    const char* format = encoder == ImageEncoder::Jpeg  ? "JPEG"
                         : encoder == ImageEncoder::Png ? "PNG"
                         : encoder == ImageEncoder::Bmp ? "BMP"
                                                        : nullptr;
    if (!format)
        return false;
    // JPEG has no alpha channel, so it is dropped here.
    if (encoder == ImageEncoder::Jpeg)
        img = img.convertToFormat(QImage::Format_RGB32);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    if (!img.save(&buffer, format, quality))
        return false;
    out.assign(data.begin(), data.end());
    return true;
}

bool QtImageCodec::Scale(const CImage& image, int cx, int cy, CImage& out) {
    if (image.IsNull() || cx <= 0 || cy <= 0)
        return false;
    QImage scaled = ToQImage(image).scaled(cx, cy, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    out = FromQImage(scaled, image.rawFormat);
    return true;
}

void QtImageCodec::Install() {
    // A static local is built once, on the first call, and lives until the program exits, so the
    // pointer handed over stays valid while the program runs.
    static QtImageCodec codec;
    SetImageCodec(&codec);
}

} // namespace dlv
