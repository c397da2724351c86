#pragma once
// The datagram of our transport stand-in, as both ends speak it on
// 127.0.0.1. The header the port reads starts at byte 8, the data at 12.
//   0..1  'F' 'Y'
//   2     kind: 0 data, 1 request that wants an answer, 2 answer
//   3     0
//   4..5  command (little-endian)
//   6..7  message identifier (little-endian)
//   8     flags (4: the sender asks for an answer)
//   9     sequence number 0..255
//   10..11 data length (little-endian)
//   12..  data
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace ferry {

enum Kind : uint8_t { kData = 0, kRequest = 1, kAnswer = 2 };
constexpr std::size_t kHeaderAt = 8;
constexpr std::size_t kDataAt = 12;
constexpr std::size_t kMaxData = 1536;
constexpr uint8_t kAsksAnswer = 4;

struct Datagram {
    uint8_t kind = kData;
    uint16_t command = 0;
    uint16_t id = 0;
    uint8_t flags = 0;
    uint8_t sequence = 0;
    std::vector<uint8_t> data;
};

inline std::vector<uint8_t> Encode(const Datagram &d) {
    const std::size_t n = d.data.size() < kMaxData ? d.data.size() : kMaxData;
    std::vector<uint8_t> b(kDataAt + n);
    b[0] = 'F';
    b[1] = 'Y';
    b[2] = d.kind;
    b[4] = uint8_t(d.command);
    b[5] = uint8_t(d.command >> 8);
    b[6] = uint8_t(d.id);
    b[7] = uint8_t(d.id >> 8);
    b[8] = d.flags;
    b[9] = d.sequence;
    b[10] = uint8_t(n);
    b[11] = uint8_t(n >> 8);
    if (n)
        std::memcpy(b.data() + kDataAt, d.data.data(), n);
    return b;
}

// False for anything that is not a whole datagram of ours.
inline bool Decode(const uint8_t *b, std::size_t n, Datagram &d) {
    if (n < kDataAt || b[0] != 'F' || b[1] != 'Y' || b[2] > kAnswer)
        return false;
    const std::size_t len = std::size_t(b[10] | b[11] << 8);
    if (len > kMaxData || kDataAt + len != n)
        return false;
    d.kind = b[2];
    d.command = uint16_t(b[4] | b[5] << 8);
    d.id = uint16_t(b[6] | b[7] << 8);
    d.flags = b[8];
    d.sequence = b[9];
    d.data.assign(b + kDataAt, b + n);
    return true;
}

} // namespace ferry
