#pragma once
// The frame of the radar control-unit protocol, shared by the device port's
// exchange and the Ethernet radar link library. A request is tagged "REQ",
// an answer "GRA"; every multi-byte field is little-endian.
//
//   0  7  preamble, seven 0x20
//   7  3  tag
//  10  1  device: 1 radar unit (and its antenna units), 3 control unit
//  11  2  checksum, u16
//  13  1  command (request) or status (answer)
//  14  2  payload length n, u16
//  16  n  payload
//
// An answer on the wire is followed by three more bytes that carry nothing.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace dlv {

#pragma pack(push, 1)
struct RadarFrame {
    uint8_t preamble[7];
    char tag[3];
    uint8_t device;
    uint16_t checksum;
    uint8_t command; // the status byte in an answer
    uint16_t length;
};
#pragma pack(pop)
static_assert(sizeof(RadarFrame) == 16);
static_assert(offsetof(RadarFrame, tag) == 7);
static_assert(offsetof(RadarFrame, device) == 10);
static_assert(offsetof(RadarFrame, checksum) == 11);
static_assert(offsetof(RadarFrame, command) == 13);
static_assert(offsetof(RadarFrame, length) == 14);

namespace radarframe {

inline constexpr std::size_t kHeaderSize = sizeof(RadarFrame);
inline constexpr uint8_t kPreambleByte = 0x20;
inline constexpr std::size_t kPreambleSize = 7;
inline constexpr char kRequestTag[3] = {'R', 'E', 'Q'};
inline constexpr char kAnswerTag[3] = {'G', 'R', 'A'};
inline constexpr uint8_t kRadarUnit = 1;
inline constexpr uint8_t kControlUnit = 3;
// Bytes after an answer's payload, consumed and dropped.
inline constexpr std::size_t kAnswerTrailer = 3;
// The reader tries this many bytes to find the tag: up to 18 strays, then the tag.
inline constexpr int kTagSearchReads = 21;
inline constexpr std::size_t kMaxPayload = 0xFFFF;

// Answer status bytes with a meaning of their own.
inline constexpr uint8_t kStatusGpsFix = 37;     // '%': a GPS fix in place of the data asked for
inline constexpr uint8_t kStatusTraceBlock = 35; // '#': a block of a multi-block trace

} // namespace radarframe

enum class RadarFrameTag { Request, Answer };

inline const char *RadarFrameTagText(RadarFrameTag tag) {
    return tag == RadarFrameTag::Request ? radarframe::kRequestTag : radarframe::kAnswerTag;
}

// Sum of the payload bytes, both length bytes and the command, before the
// 16-bit cut (the filter command keeps the full value).
uint32_t RadarFrameSum(uint8_t command, const void *payload, uint16_t length);
inline uint16_t RadarFrameChecksum(uint8_t command, const void *payload, uint16_t length) {
    return static_cast<uint16_t>(RadarFrameSum(command, payload, length) & 0xFFFF);
}
// The plain sum of count bytes.
uint32_t RadarFrameSumBytes(const uint8_t *bytes, std::size_t count);

// The 16 header bytes of a frame with its checksum filled in.
RadarFrame MakeRadarFrameHeader(RadarFrameTag tag, uint8_t device, uint8_t command, const void *payload,
                                uint16_t length);

// The 16 header bytes as they go on the wire.
void PutRadarFrameHeader(uint8_t *out16, const RadarFrame &header);

// Writes header and payload to out; returns the byte count (16 + length),
// or 0 with nothing written when capacity is too small.
std::size_t BuildRadarFrame(uint8_t *out, std::size_t capacity, RadarFrameTag tag, uint8_t device,
                            uint8_t command, const void *payload, uint16_t length);
std::vector<uint8_t> BuildRadarFrame(RadarFrameTag tag, uint8_t device, uint8_t command, const void *payload,
                                     uint16_t length);

// Finds the tag the way the serial reader does, one received byte at a time:
// the last three bytes form a window, and the search gives up after
// kTagSearchReads reads (a read that brought no byte still counts).
class RadarTagScanner {
public:
    explicit RadarTagScanner(RadarFrameTag tag) : m_tag(RadarFrameTagText(tag)) {}
    // One read; got is false when the read brought no byte. True once the tag is complete.
    bool Feed(bool got, uint8_t byte);
    bool Found() const { return m_found; }
    // No more reads are allowed.
    bool Exhausted() const { return m_found || m_reads >= radarframe::kTagSearchReads; }
    // Some byte that entered the window was not zero: the line is alive.
    bool SawNonZero() const { return m_nonZero; }
    int Reads() const { return m_reads; }

private:
    const char *m_tag;
    uint8_t m_window[3] = {0, 0, 0};
    int m_filled = 0;
    int m_reads = 0;
    bool m_nonZero = false;
    bool m_found = false;
};

// What follows the tag of a received frame.
struct RadarFrameFields {
    uint8_t device = 0;
    uint16_t checksum = 0;
    uint8_t status = 0; // the command code of a request
    uint16_t length = 0;
    std::size_t payloadOffset = 0; // from the start of the data
    std::size_t end = 0;           // offset after the payload (the trailer is not counted)
};

enum class RadarFrameParse {
    Ok,
    NoTag,     // bytes arrived but no tag within the search
    Silent,    // nothing but zero bytes, or nothing at all
    Truncated, // tag found, fields or payload cut short
};

// Parses one frame from a buffer with the reader's rules: the tag within the
// first kTagSearchReads bytes, then device, checksum, status and length, and
// the payload, which must be complete. No field is checked against a request.
RadarFrameParse ParseRadarFrame(const uint8_t *data, std::size_t size, RadarFrameTag tag,
                                RadarFrameFields *out);

} // namespace dlv
