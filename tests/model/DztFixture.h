#pragma once
// Hand-built DZT files for the reader's and the import's tests.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

namespace dlv::test {

// A DZT file: channels headers of 1024 bytes, then scans x channels blocks
// of samples; sample k of scan s of channel c holds (s * 7 + k * 3 + c) in
// the unsigned coding of its width.
inline std::string DztBytes(int channels, int bits, int samples, size_t scans, float scansPerMetre = 0,
                            float range = 20) {
    std::string out(size_t(std::max(channels, 1)) * 1024, '\0');
    auto u16 = [&](size_t at, unsigned v) {
        out[at] = char(v & 0xFF);
        out[at + 1] = char(v >> 8);
    };
    auto f32 = [&](size_t at, float v) { std::memcpy(&out[at], &v, 4); };
    for (int c = 0; c < std::max(channels, 1); ++c) {
        const size_t h = size_t(c) * 1024;
        u16(h + 0, 0x00FF);
        u16(h + 2, unsigned(channels) * 1024);
        u16(h + 4, unsigned(samples));
        u16(h + 6, unsigned(bits));
        f32(h + 14, scansPerMetre);
        f32(h + 26, range);
        u16(h + 52, unsigned(channels));
        f32(h + 54, 4.0f);
        std::memcpy(&out[h + 98], "TEST", 4);
    }
    const int bytes = std::max(bits / 8, 1);
    for (size_t s = 0; s < scans; ++s)
        for (int c = 0; c < channels; ++c)
            for (int k = 0; k < samples; ++k) {
                const long v = long(s) * 7 + long(k) * 3 + c;
                if (bytes == 1) {
                    out.push_back(char(uint8_t(v + 128)));
                } else if (bytes == 2) {
                    const unsigned w = unsigned(v + 32768);
                    out.push_back(char(w & 0xFF));
                    out.push_back(char(w >> 8));
                } else {
                    const int32_t w = int32_t(v);
                    char b[4];
                    std::memcpy(b, &w, 4);
                    out.append(b, 4);
                }
            }
    return out;
}

} // namespace dlv::test
