#include "Palette.h"

#include <fstream>

namespace dlv {

void MakePalette565(const uint32_t palette[256], uint16_t palette16[256]) {
    for (int k = 0; k < 256; ++k) {
        const uint32_t c = palette[k];
        palette16[k] = uint16_t(((c >> 8) & 0xF800) | ((c >> 5) & 0x7E0) | ((c >> 3) & 0x1F));
    }
}

bool LoadColorSetPalette(const std::string& path, uint32_t palette[256], uint16_t palette16[256]) {
    std::ifstream in(path, std::ios::binary);
    uint8_t bytes[68];
    if (!in || !in.read(reinterpret_cast<char*>(bytes), sizeof bytes) || in.gcount() != 68)
        return false;
    uint32_t c[17];
    for (int i = 0; i < 17; ++i)
        c[i] = uint32_t(bytes[4 * i]) | uint32_t(bytes[4 * i + 1]) << 8 | uint32_t(bytes[4 * i + 2]) << 16;
    // Keys are COLORREF 0x00BBGGRR; palette entries are 0x00RRGGBB.
    auto ch = [](uint32_t v, int shift) { return int((v >> shift) & 0xFF); };
    for (int s = 0; s < 16; ++s)
        for (int i = 0; i < 16; ++i) {
            const int r = ((16 - i) * ch(c[s], 0) + i * ch(c[s + 1], 0)) / 16;
            const int g = ((16 - i) * ch(c[s], 8) + i * ch(c[s + 1], 8)) / 16;
            const int b = ((16 - i) * ch(c[s], 16) + i * ch(c[s + 1], 16)) / 16;
            palette[16 * s + i] = uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
        }
    palette[255] = uint32_t(ch(c[16], 0)) << 16 | uint32_t(ch(c[16], 8)) << 8 | uint32_t(ch(c[16], 16));
    MakePalette565(palette, palette16);
    return true;
}

void MakeGreyPalette(uint32_t palette[256], uint16_t palette16[256]) {
    for (int k = 0; k < 256; ++k) {
        const uint32_t v = uint32_t(255 - k);
        palette[k] = v * 0x010101u;
        palette16[k] = uint16_t((v >> 3) | ((v >> 2) << 5) | ((v >> 3) << 11));
    }
}

void ConvertPalette16(uint16_t palette16[256], bool to555) {
    for (int k = 0; k < 256; ++k) {
        const uint16_t w = palette16[k];
        palette16[k] = to555 ? uint16_t(((w >> 1) & 0x7FE0) | (w & 0x1F)) : uint16_t(((w >> 5) << 6) | (w & 0x1F));
    }
}

} // namespace dlv
