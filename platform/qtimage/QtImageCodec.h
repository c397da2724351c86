#pragma once
// The image codec of the model on Qt's image classes; GIF is written with
// giflib, which Qt cannot write.
#include "ImageCodec.h"

#include <QImage>

namespace dlv {

class QtImageCodec final : public IImageCodec {
public:
    bool Decode(const uint8_t* bytes, size_t size, CImage& out) override;
    bool LoadFile(const std::string& path, CImage& out) override;
    bool Encode(const CImage& image, const Guid& encoder, int quality, std::vector<uint8_t>& out) override;
    bool Scale(const CImage& image, int cx, int cy, CImage& out) override;

    static QImage ToQImage(const CImage& image);
    static CImage FromQImage(const QImage& image, const Guid& rawFormat);
    // Encodes as GIF with a palette of at most 256 colours.
    static bool EncodeGif(const QImage& image, std::vector<uint8_t>& out);

    // Installs one process-wide instance as the model's codec.
    static void Install();
};

} // namespace dlv
