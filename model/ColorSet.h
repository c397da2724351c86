#pragma once
// Colour-set files (.cs): 17 key colours, 68 bytes, no header. Each key is a
// little-endian 0x00BBGGRR word; key k colours palette entry 16k, key 16
// entry 255. Palette entries are 0x00RRGGBB, so a key and its entry differ
// by the exchange of red and blue. One reader and writer for the profile
// classes, the palette windows and the palette setup library.
#include <cstddef>
#include <cstdint>
#include <string>

namespace dlv {

inline constexpr int kColorSetKeys = 17;
inline constexpr size_t kColorSetBytes = 68;
inline constexpr const char* kDefaultColorName = "DefaultColor";

struct ColorSetKeys {
    uint32_t key[kColorSetKeys] = {};
    bool operator==(const ColorSetKeys&) const = default;
};

inline uint32_t SwapRedBlue(uint32_t c) {
    return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}

// Exactly 68 bytes; the fourth byte of each key is dropped. False for any
// other size.
bool ParseColorSet(const uint8_t* data, size_t size, ColorSetKeys& keys);
// Reads a colour-set file. On failure keys are untouched and error (when
// given) says why: not readable, too short, or longer than one set.
bool ReadColorSet(const std::string& path, ColorSetKeys& keys, std::string* error = nullptr);
// The 68 bytes of a set, written whole or not at all (temp file + rename).
std::string SerializeColorSet(const ColorSetKeys& keys);
bool WriteColorSet(const std::string& path, const ColorSetKeys& keys, std::string* error = nullptr);

// 16 steps of truncating interpolation between neighbouring keys, entry 255
// key 16 itself; the 16-bit copy in RGB565.
void PaletteFromKeys(const ColorSetKeys& keys, uint32_t palette[256], uint16_t palette16[256]);
// Keys read back from entries 0, 16, ..., 240 and 255.
ColorSetKeys KeysFromPalette(const uint32_t palette[256]);

// The amplitude-to-colour table as text (CRLF lines, UTF-8): minimum and
// maximum, then one line per entry labelled with its amplitude.
std::string ColorTableText(const uint32_t palette[256], int white, int black, int minimum, int maximum);

} // namespace dlv
