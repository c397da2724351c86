/*
 * Checks the radar frame code against bytes and sums worked out by hand: building a frame, its
 * checksum, parsing one out of a buffer with stray bytes, and finding the tag one read at a time.
 * The layout held to is seven spaces, a three-letter tag, device, 16-bit checksum, command or
 * status, 16-bit length and payload, low bytes first, so the payload starts at offset 16. The
 * parse tests take some of their input from the builder, so when the layout test fails, look at
 * that one first.
 */
#include "RadarFrame.h"

#include <gtest/gtest.h>

#include <string>

using namespace dlv;

namespace {

std::vector<uint8_t> Bytes(std::initializer_list<int> v) {
    std::vector<uint8_t> out;
    for (int b : v)
        out.push_back(static_cast<uint8_t>(b));
    return out;
}

std::vector<uint8_t> Cat(std::vector<uint8_t> a, const std::vector<uint8_t> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace

TEST(RadarFrame, RequestBytesMatchTheLayout) {
    // The 0xFF takes the sum past 255, so the checksum's high byte is 1 and its place shows. Added
    // as a signed -1 it would give 0x19, and the high byte would be 0.
    const uint8_t payload[3] = {0x10, 0xFF, 0x02};
    const auto frame = BuildRadarFrame(RadarFrameTag::Request, 1, 5, payload, 3);
    // checksum = 0x10 + 0xFF + 0x02 + 3 + 0 + 5 = 0x119
    const auto expected = Bytes(
        {0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 'R', 'E', 'Q', 1, 0x19, 0x01, 5, 3, 0, 0x10, 0xFF, 0x02});
    EXPECT_EQ(frame, expected);
}

TEST(RadarFrame, ChecksumTakesBothLengthBytesAndCutsTo16Bits) {
    // Empty payload: the checksum is the command code.
    EXPECT_EQ(RadarFrameChecksum(26, nullptr, 0), 26);
    std::vector<uint8_t> big(300, 0xFF); // 300 * 255 = 76500, length 0x012C
    // The sum is 76547; less 65536 that leaves 11011, or 0x2B03, so the frame carries 0x03 and
    // then 0x2B.
    const uint32_t full = 76500 + 0x2C + 0x01 + 2;
    EXPECT_EQ(RadarFrameSum(2, big.data(), 300), full);
    EXPECT_EQ(RadarFrameChecksum(2, big.data(), 300), full & 0xFFFF);
    const auto f = BuildRadarFrame(RadarFrameTag::Answer, 3, 2, big.data(), 300);
    ASSERT_EQ(f.size(), 316u);
    EXPECT_EQ(std::string(f.begin() + 7, f.begin() + 10), "GRA");
    EXPECT_EQ(f[11] | (f[12] << 8), static_cast<int>(full & 0xFFFF));
    EXPECT_EQ(f[14] | (f[15] << 8), 300);
}

TEST(RadarFrame, BuildRefusesASmallBuffer) {
    uint8_t buf[18] = {};
    const uint8_t payload[3] = {1, 2, 3};
    // Three payload bytes need 16 + 3 = 19 bytes, one more than the buffer has. The zero result
    // must come with the first byte still untouched.
    EXPECT_EQ(BuildRadarFrame(buf, sizeof buf, RadarFrameTag::Request, 1, 9, payload, 3), 0u);
    EXPECT_EQ(buf[0], 0);
    EXPECT_EQ(BuildRadarFrame(buf, 19 + 0, RadarFrameTag::Request, 1, 9, payload, 2), 18u);
}

TEST(RadarFrame, ParseRoundTripAndStrayBytes) {
    const uint8_t payload[4] = {9, 8, 7, 6};
    const auto answer = BuildRadarFrame(RadarFrameTag::Answer, 1, 0xF0, payload, 4);
    struct Case {
        int strays;
        int strayByte;
        RadarFrameParse want;
    };
    // The reader does not rely on the preamble: the 7 spaces count as strays too.
    const Case cases[] = {
        {0, 0x55, RadarFrameParse::Ok},
        {11, 0x55, RadarFrameParse::Ok},
        {12, 0x55, RadarFrameParse::NoTag},
        {11, 0x00, RadarFrameParse::Ok},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.strays);
        // Three trailing bytes follow the payload; the parsed end, strays + 16 + 4, must leave
        // them out.
        const auto data =
            Cat(std::vector<uint8_t>(c.strays, c.strayByte), Cat(answer, Bytes({0xAA, 0xBB, 0xCC})));
        RadarFrameFields f;
        // An ASSERT, because the fields below mean nothing after an unexpected result. With 11
        // strays the tag starts after 11 + 7 = 18 bytes, the most allowed; with 12 it is 19.
        ASSERT_EQ(ParseRadarFrame(data.data(), data.size(), RadarFrameTag::Answer, &f), c.want);
        if (c.want != RadarFrameParse::Ok)
            continue;
        EXPECT_EQ(f.device, 1);
        EXPECT_EQ(f.status, 0xF0);
        EXPECT_EQ(f.length, 4);
        EXPECT_EQ(f.checksum, RadarFrameChecksum(0xF0, payload, 4));
        EXPECT_EQ(f.payloadOffset, c.strays + 16u);
        EXPECT_EQ(f.end, c.strays + 20u);
        EXPECT_EQ(data[f.payloadOffset + 3], 6);
    }
}

TEST(RadarFrame, ParseFailures) {
    // The 18 strays are still within the limit, so the tag is found; the header then declares 4
    // payload bytes and only 2 follow.
    const auto tagOnly =
        Cat(std::vector<uint8_t>(18, 0x41), Bytes({'G', 'R', 'A', 1, 0, 0, 0xF0, 4, 0, 1, 2}));
    const auto zeros = std::vector<uint8_t>(40, 0);
    const auto strays19 = Cat(std::vector<uint8_t>(19, 0x41), Bytes({'G', 'R', 'A', 1, 0, 0, 0xF0, 0, 0}));
    const auto wrongTag = BuildRadarFrame(RadarFrameTag::Request, 1, 5, nullptr, 0);
    const auto noLength = Bytes({'G', 'R', 'A', 1, 0, 0, 0xF0, 4});
    struct Case {
        const char *name;
        const std::vector<uint8_t> *data;
        RadarFrameParse want;
    } cases[] = {
        {"payload cut short", &tagOnly, RadarFrameParse::Truncated},
        {"zeros only", &zeros, RadarFrameParse::Silent},
        {"19 strays", &strays19, RadarFrameParse::NoTag},
        {"request where an answer is expected", &wrongTag, RadarFrameParse::NoTag},
        {"length cut short", &noLength, RadarFrameParse::Truncated},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ParseRadarFrame(c.data->data(), c.data->size(), RadarFrameTag::Answer, nullptr), c.want);
    }
    // No bytes at all count as silence, the same as nothing but zeros.
    EXPECT_EQ(ParseRadarFrame(nullptr, 0, RadarFrameTag::Answer, nullptr), RadarFrameParse::Silent);
}

TEST(RadarTagScanner, EmptyReadsCountTowardsTheLimit) {
    RadarTagScanner s(RadarFrameTag::Answer);
    for (int i = 0; i < 18; ++i)
        s.Feed(false, 0);
    EXPECT_FALSE(s.Feed(true, 'G'));
    EXPECT_FALSE(s.Feed(true, 'R'));
    EXPECT_TRUE(s.Feed(true, 'A'));
    EXPECT_TRUE(s.SawNonZero());
    RadarTagScanner t(RadarFrameTag::Answer);
    // One empty read more than above: 19 and then G and R make 21 reads, the 18 allowed strays
    // plus a tag's length. The scanner has given up by then, so the A that would complete the tag
    // is refused.
    for (int i = 0; i < 19; ++i)
        t.Feed(false, 0);
    t.Feed(true, 'G');
    t.Feed(true, 'R');
    EXPECT_TRUE(t.Exhausted());
    EXPECT_FALSE(t.Feed(true, 'A'));
    EXPECT_TRUE(t.SawNonZero());
}
