/*
 * Pins the byte layout of the F4 records by filling a structure, copying it to raw bytes and
 * reading values back at fixed offsets. A field that is moved, resized or padded differently
 * breaks these checks even if the code still compiles. The expected bytes assume a little-endian
 * machine.
 */
#include "F4Records.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace dlv;

namespace {
// Copying the bytes out avoids a misaligned or wrongly typed pointer read. The caller must keep
// off + sizeof(T) inside the buffer.
template <class T> T At(const uint8_t* b, size_t off) {
    T v;
    std::memcpy(&v, b + off, sizeof v);
    return v;
}
} // namespace

TEST(F4Records, HeaderBytesFollowTheLayoutTable) {
    F4ProfileHeader h{};
    h.dwMagic = kF4Magic;
    h.nVersion = 2;
    h.dwFlags = F4F_BZIP2 | F4F_GEOREF;
    h.nTraces = 1234;
    h.nSamples = 511;
    h.nTimeRange = 100;
    h.fEpsilon = 4.0f;
    h.llStartCoordinate = -5'000'000'000LL;
    h.dRefLatitude = 3330.5;
    h.ftCreated = Split(0x0123456789ABCDEFLL);
    h.nAntennaBase = 215;
    std::strcpy(h.szAntenna, "AB-400");
    h.nOrigin = -3;
    h.nDeadZone = 77;
    h.nMarkNumberBase = 10;
    h.wChannelParam[1] = 0xBEEF;

    uint8_t b[512];
    std::memcpy(b, &h, sizeof b);
    EXPECT_EQ(b[0], 0x98);
    EXPECT_EQ(b[3], 0xFE);
    EXPECT_EQ(At<uint32_t>(b, 4), 2u);
    EXPECT_EQ(At<uint32_t>(b, 20), 0x4800u);
    EXPECT_EQ(At<int32_t>(b, 24), 1234);
    EXPECT_EQ(At<int32_t>(b, 28), 511);
    EXPECT_EQ(At<int32_t>(b, 36), 100);
    EXPECT_EQ(At<float>(b, 40), 4.0f);
    EXPECT_EQ(At<int64_t>(b, 48), -5'000'000'000LL);
    EXPECT_EQ(At<double>(b, 64), 3330.5);
    // Split must put the low half first for the two halves to read back as one 64-bit number.
    EXPECT_EQ(At<uint64_t>(b, 80), 0x0123456789ABCDEFull);
    EXPECT_EQ(At<int32_t>(b, 96), 215);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(b + 144)), "AB-400");
    EXPECT_EQ(At<int32_t>(b, 384), -3);
    EXPECT_EQ(At<int32_t>(b, 392), 77);
    EXPECT_EQ(At<int32_t>(b, 400), 10);
    // Element 1 of a 16-bit array at 414 puts the array's start at 412.
    EXPECT_EQ(At<uint16_t>(b, 414), 0xBEEF);
}

TEST(F4Records, TraceHeaderIs44BytesWithTheFileTimeFirst) {
    F4TraceHeader t{};
    t.ftTime = Split(0x1122334455667788LL);
    t.nChannel = 22;
    t.nMarkId = 5;
    t.nLevel = -9;
    uint8_t b[44];
    std::memcpy(b, &t, sizeof b);
    EXPECT_EQ(At<uint64_t>(b, 0), 0x1122334455667788ull);
    EXPECT_EQ(At<int32_t>(b, 24), 22);
    EXPECT_EQ(At<uint32_t>(b, 28), 5u);
    EXPECT_EQ(At<int32_t>(b, 40), -9);
    F4TraceHeader arr[2];
    // An array step of 44 shows that no padding follows the last field; an 8-byte aligned member
    // would push the size to 48.
    EXPECT_EQ(reinterpret_cast<char*>(&arr[1]) - reinterpret_cast<char*>(&arr[0]), 44);
}

TEST(F4Records, MagicTestsOnlyTheLow28Bits) {
    EXPECT_TRUE(IsF4Magic(0xFEDCBA98u));
    // The top four bits may differ, but a change in the lowest bit, as in 0xFEDCBA99, is refused.
    EXPECT_TRUE(IsF4Magic(0x0EDCBA98u));
    EXPECT_TRUE(IsF4Magic(0x3EDCBA98u));
    EXPECT_FALSE(IsF4Magic(0xFEDCBA99u));
    EXPECT_FALSE(IsF4Magic(0));
}
