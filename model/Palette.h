#pragma once
// The 256-colour palettes both profile kinds carry: 0x00RRGGBB entries and a
// 16-bit copy (RGB565, or RGB555 on request).
#include <cstdint>
#include <string>

namespace dlv {

// Builds the palette from a colour-set file (17 COLORREF keys for entries
// 0, 16, ..., 240 and 255, interpolated in 16 steps) and its RGB565 copy.
// False, touching nothing, when the file is missing or not exactly one set.
bool LoadColorSetPalette(const std::string& path, uint32_t palette[256], uint16_t palette16[256]);
// The built-in grey scale: entry 0 white, 255 black.
void MakeGreyPalette(uint32_t palette[256], uint16_t palette16[256]);
void MakePalette565(const uint32_t palette[256], uint16_t palette16[256]);
// Converts the 16-bit palette in place between RGB565 and RGB555.
void ConvertPalette16(uint16_t palette16[256], bool to555);

} // namespace dlv
