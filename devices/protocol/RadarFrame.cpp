/*
 * Builds and parses frames of the radar protocol. On the way out, the command, length and payload
 * are summed into a checksum, the header is laid down byte by byte and the payload is copied
 * behind it. On the way in, a scanner takes bytes until the tag is complete or its read limit is
 * used up, and the fields are then read at fixed distances from the tag.
 */
#include "RadarFrame.h"

#include <cstring>

namespace dlv {

uint32_t RadarFrameSumBytes(const uint8_t *bytes, std::size_t count) {
    uint32_t sum = 0;
    for (std::size_t i = 0; i < count; ++i)
        sum += bytes[i];
    return sum;
}

uint32_t RadarFrameSum(uint8_t command, const void *payload, uint16_t length) {
    // The two length bytes are added separately: a length of 0x0102 adds 1 + 2 = 3, not 258.
    uint32_t sum = command + (length & 0xFF) + (length >> 8);
    if (payload && length > 0)
        sum += RadarFrameSumBytes(static_cast<const uint8_t *>(payload), length);
    return sum;
}

RadarFrame MakeRadarFrameHeader(RadarFrameTag tag, uint8_t device, uint8_t command, const void *payload,
                                uint16_t length) {
    RadarFrame f;
    std::memset(f.preamble, radarframe::kPreambleByte, sizeof f.preamble);
    std::memcpy(f.tag, RadarFrameTagText(tag), 3);
    f.device = device;
    f.checksum = RadarFrameChecksum(command, payload, length);
    f.command = command;
    f.length = length;
    return f;
}

// Fields are stored little-endian whatever the host.
void PutRadarFrameHeader(uint8_t *out, const RadarFrame &f) {
    std::memcpy(out, f.preamble, 7);
    std::memcpy(out + 7, f.tag, 3);
    out[10] = f.device;
    out[11] = static_cast<uint8_t>(f.checksum & 0xFF);
    out[12] = static_cast<uint8_t>(f.checksum >> 8);
    out[13] = f.command;
    out[14] = static_cast<uint8_t>(f.length & 0xFF);
    out[15] = static_cast<uint8_t>(f.length >> 8);
}

std::size_t BuildRadarFrame(uint8_t *out, std::size_t capacity, RadarFrameTag tag, uint8_t device,
                            uint8_t command, const void *payload, uint16_t length) {
    const std::size_t total = radarframe::kHeaderSize + length;
    // All checks come before the first write, so a refusal leaves out untouched. A null payload
    // passes only with length 0.
    if (!out || capacity < total || (length > 0 && !payload))
        return 0;
    PutRadarFrameHeader(out, MakeRadarFrameHeader(tag, device, command, payload, length));
    if (length > 0)
        std::memcpy(out + radarframe::kHeaderSize, payload, length);
    return total;
}

std::vector<uint8_t> BuildRadarFrame(RadarFrameTag tag, uint8_t device, uint8_t command, const void *payload,
                                     uint16_t length) {
    std::vector<uint8_t> v(radarframe::kHeaderSize + length);
    if (BuildRadarFrame(v.data(), v.size(), tag, device, command, payload, length) == 0)
        v.clear();
    return v;
}

bool RadarTagScanner::Feed(bool got, uint8_t byte) {
    // Once the search is over, further calls change nothing and repeat its result.
    if (Exhausted())
        return m_found;
    ++m_reads;
    if (!got)
        return false;
    if (byte != 0)
        m_nonZero = true;
    // Sliding by one byte finds the tag at any offset: after R, E, R, E, Q the window holds REQ.
    m_window[0] = m_window[1];
    m_window[1] = m_window[2];
    m_window[2] = byte;
    if (m_filled < 3)
        ++m_filled;
    m_found = m_filled == 3 && std::memcmp(m_window, m_tag, 3) == 0;
    return m_found;
}

RadarFrameParse ParseRadarFrame(const uint8_t *data, std::size_t size, RadarFrameTag tag,
                                RadarFrameFields *out) {
    RadarTagScanner scan(tag);
    std::size_t pos = 0;
    while (!scan.Exhausted() && pos < size)
        scan.Feed(true, data[pos++]);
    // Here pos stands just behind the tag, at 10 after a full preamble.
    if (!scan.Found())
        return scan.SawNonZero() ? RadarFrameParse::NoTag : RadarFrameParse::Silent;
    // device, checksum, status, length
    if (size - pos < 6)
        return RadarFrameParse::Truncated;
    RadarFrameFields f;
    f.device = data[pos];
    f.checksum = static_cast<uint16_t>(data[pos + 1] | (data[pos + 2] << 8));
    f.status = data[pos + 3];
    f.length = static_cast<uint16_t>(data[pos + 4] | (data[pos + 5] << 8));
    f.payloadOffset = pos + 6;
    // The check above keeps payloadOffset within size, so this subtraction cannot wrap.
    if (size - f.payloadOffset < f.length)
        return RadarFrameParse::Truncated;
    f.end = f.payloadOffset + f.length;
    // Filled only for a complete frame; null is accepted when just the verdict matters.
    if (out)
        *out = f;
    return RadarFrameParse::Ok;
}

} // namespace dlv
