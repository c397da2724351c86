/*
 * Fills 256-entry colour tables from a colour set or a grey ramp, each with a 16-bit copy that can
 * be repacked in place.
 */
#include "Palette.h"

#include "ColorSet.h"

namespace dlv {

void MakePalette565(const uint32_t palette[256], uint16_t palette16[256]) {
    for (int k = 0; k < 256; ++k) {
        const uint32_t c = palette[k];
        // Keeps the top 5, 6 and 5 bits: 0xFF8040 becomes 0xFC08.
        palette16[k] = uint16_t(((c >> 8) & 0xF800) | ((c >> 5) & 0x7E0) | ((c >> 3) & 0x1F));
    }
}

bool LoadColorSetPalette(const std::string& path, uint32_t palette[256], uint16_t palette16[256]) {
    ColorSetKeys keys;
    if (!ReadColorSet(path, keys))
        return false;
    PaletteFromKeys(keys, palette, palette16);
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
        // RGB555 drops green's lowest bit, and the way back leaves it 0: 0xFFFF becomes 0x7FFF,
        // then 0xFFDF.
        palette16[k] = to555 ? uint16_t(((w >> 1) & 0x7FE0) | (w & 0x1F)) : uint16_t(((w >> 5) << 6) | (w & 0x1F));
    }
}

} // namespace dlv
