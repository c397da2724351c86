#pragma once
// Images for the model without a GUI dependency: a plain pixel buffer and a
// codec interface. The Qt implementation (platform/qtimage) is installed by
// the application and by tests; without one, pictures cannot be added or
// decoded and the calls fail cleanly.
#include "F4Records.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace dlv {

// The image formats as the picture records store them (the GDI+ format GUIDs).
namespace ImageFormat {
inline constexpr Guid Bmp{0xb96b3cab, 0x0728, 0x11d3, {0x9d, 0x7b, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e}};
inline constexpr Guid Jpeg{0xb96b3cae, 0x0728, 0x11d3, {0x9d, 0x7b, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e}};
inline constexpr Guid Png{0xb96b3caf, 0x0728, 0x11d3, {0x9d, 0x7b, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e}};
inline constexpr Guid Gif{0xb96b3cb0, 0x0728, 0x11d3, {0x9d, 0x7b, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e}};
} // namespace ImageFormat

// The encoder CLSIDs that picture records keep in their format field.
namespace ImageEncoder {
inline constexpr Guid Bmp{0x557cf400, 0x1a04, 0x11d3, {0x9a, 0x73, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e}};
inline constexpr Guid Jpeg{0x557cf401, 0x1a04, 0x11d3, {0x9a, 0x73, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e}};
inline constexpr Guid Gif{0x557cf402, 0x1a04, 0x11d3, {0x9a, 0x73, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e}};
inline constexpr Guid Png{0x557cf406, 0x1a04, 0x11d3, {0x9a, 0x73, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e}};
} // namespace ImageEncoder

struct CImage {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels; // 0xAARRGGBB, row by row from the top
    Guid rawFormat{};             // format of the bytes it was decoded from
    bool IsNull() const { return width <= 0 || height <= 0; }
};

class IImageCodec {
public:
    virtual ~IImageCodec() = default;
    virtual bool Decode(const uint8_t* bytes, size_t size, CImage& out) = 0;
    virtual bool LoadFile(const std::string& path, CImage& out) = 0;
    // Encodes in the encoder's format; quality 0..100, or -1 for the encoder's default.
    virtual bool Encode(const CImage& image, const Guid& encoder, int quality, std::vector<uint8_t>& out) = 0;
    virtual bool Scale(const CImage& image, int cx, int cy, CImage& out) = 0;
};

// Not owned; nullptr removes it.
void SetImageCodec(IImageCodec* codec);
IImageCodec* ImageCodec();

// Index of the first installed encoder of the format and its CLSID; -1 when none.
int GetEncoderClsid(const Guid& format, Guid* clsid);

// Saves the image as a file in the encoder's format (quality as Encode
// takes it), whole or not at all; a failure is told, naming the file and
// the reason.
bool SaveImageFile(const CImage& image, const Guid& encoder, int quality, const std::string& path);

} // namespace dlv
