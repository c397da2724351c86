/*
 * Converts a set of 17 key colours to and from its 68-byte file form, and to and from a 256-entry
 * palette. Reading checks the byte count before it parses, so the caller's keys change only once a
 * whole set has arrived; writing serializes first and hands over the finished string. The
 * functions share no state, and red and blue change places wherever keys meet palette entries.
 */
#include "ColorSet.h"

#include "FileUtil.h"
#include "StrFormat.h"
#include "StringTable.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

namespace dlv {

bool ParseColorSet(const uint8_t* data, size_t size, ColorSetKeys& keys) {
    if (size != kColorSetBytes || !data)
        return false;
    for (int k = 0; k < kColorSetKeys; ++k) {
        const uint8_t* b = data + 4 * k;
        keys.key[k] = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16;
    }
    return true;
}

bool ReadColorSet(const std::string& path, ColorSetKeys& keys, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error)
            *error = why;
        return false;
    };
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return fail(StrFormat(LoadString(70060).c_str(), path.c_str(), ErrnoText(errno).c_str()));
    // One byte more than a set tells a longer file from a whole one.
    std::vector<uint8_t> bytes(kColorSetBytes + 1);
    // Asking for 69 bytes sets the fail bit even on a correct file, so the count decides below,
    // not the stream's state.
    in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
    const size_t got = size_t(in.gcount());
    if (got < kColorSetBytes)
        return fail(StrFormat(LoadString(70061).c_str(), path.c_str(), int(got)));
    if (got > kColorSetBytes)
        return fail(StrFormat(LoadString(70062).c_str(), path.c_str()));
    return ParseColorSet(bytes.data(), got, keys);
}

std::string SerializeColorSet(const ColorSetKeys& keys) {
    std::string out(kColorSetBytes, '\0');
    // Three bytes a key, red first; the fourth keeps the zero of the fill.
    for (int k = 0; k < kColorSetKeys; ++k)
        for (int b = 0; b < 3; ++b)
            out[size_t(4 * k + b)] = char((keys.key[k] >> (8 * b)) & 0xFF);
    return out;
}

bool WriteColorSet(const std::string& path, const ColorSetKeys& keys, std::string* error) {
    if (WriteFileAtomically(path, SerializeColorSet(keys)))
        return true;
    if (error)
        *error = StrFormat(LoadString(70063).c_str(), path.c_str(), ErrnoText(errno).c_str());
    return false;
}

void PaletteFromKeys(const ColorSetKeys& keys, uint32_t palette[256], uint16_t palette16[256]) {
    auto ch = [](uint32_t v, int shift) { return int((v >> shift) & 0xFF); };
    for (int s = 0; s < 16; ++s) {
        const uint32_t a = keys.key[s], b = keys.key[s + 1];
        for (int i = 0; i < 16; ++i) {
            // The weights add up to 16, so the shift divides the sum: from 0 to 255, i = 8 gives
            // 2040 >> 4 = 127 and i = 15 gives 239.
            const int r = ((16 - i) * ch(a, 0) + i * ch(b, 0)) >> 4;
            const int g = ((16 - i) * ch(a, 8) + i * ch(b, 8)) >> 4;
            const int bl = ((16 - i) * ch(a, 16) + i * ch(b, 16)) >> 4;
            palette[16 * s + i] = uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(bl);
        }
    }
    // The loop leaves entry 255 a sixteenth short of key 16; KeysFromPalette needs the key itself
    // there.
    palette[255] = SwapRedBlue(keys.key[16] & 0xFFFFFF);
    for (int k = 0; k < 256; ++k) {
        const uint32_t p = palette[k];
        // Low bits are cut, not rounded: 0xFF8040 becomes 0xF800 | 0x400 | 0x8 = 0xFC08.
        palette16[k] = uint16_t(((p >> 8) & 0xF800) | ((p >> 5) & 0x7E0) | ((p >> 3) & 0x1F));
    }
}

ColorSetKeys KeysFromPalette(const uint32_t palette[256]) {
    ColorSetKeys keys;
    for (int k = 0; k < 16; ++k)
        keys.key[k] = SwapRedBlue(palette[16 * k] & 0xFFFFFF);
    keys.key[16] = SwapRedBlue(palette[255] & 0xFFFFFF);
    return keys;
}

std::string ColorTableText(const uint32_t palette[256], int white, int black, int minimum, int maximum) {
    std::string out = "Таблица соответствия амплитуд и цветов\r\n\r\n";
    char line[128];
    std::snprintf(line, sizeof line, "Минимум = % 8d, максимум = % 8d\r\n\r\n", minimum, maximum);
    out += line;
    out += "Амплитуда  <R> <G> <B>\r\n";
    const double lo = white * double(minimum) * 0.001, hi = black * double(maximum) * 0.001;
    // Entry 1 is labelled lo and entry 255 lies 254 steps on: lo = -1000 and hi = 1000 give a step
    // of about 7.87, and entry 0 falls one step below lo.
    double step = std::fabs(hi - lo) / 254;
    if (step == 0)
        step = 0.01;
    for (int i = 0; i < 256; ++i) {
        const uint32_t p = palette[i];
        std::snprintf(line, sizeof line, "% 8d | % 4d % 4d % 4d\r\n", int((i - 1) * step + lo), int((p >> 16) & 0xFF),
                      int((p >> 8) & 0xFF), int(p & 0xFF));
        out += line;
    }
    return out;
}

} // namespace dlv
