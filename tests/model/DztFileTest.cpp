// DZT files: the header fields of the format's table read from hand-built
// files, scans of every sample width, refusals, and the writer's checksum.
#include "DztFile.h"
#include "FileSEGY.h"
#include "TestEnv.h"

#include "DztFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <unistd.h>

using namespace dlv;
using dlv::test::TestPath;
using dlv::test::WriteBytes;

// The last scan of the last channel is read, so a wrong header size, block order or sample width
// moves the read to other bytes and changes the value.
TEST(DztFile, ReadsScansOfEveryWidthInChannelOrder) {
    struct Case {
        int bits, channels;
    };
    for (const Case c : {Case{8, 1}, Case{16, 2}, Case{32, 4}}) {
        const std::string path = TestPath("w" + std::to_string(c.bits) + ".dzt");
        WriteBytes(path, test::DztBytes(c.channels, c.bits, 16, 5));
        CDztFile f;
        ASSERT_TRUE(f.Open(path)) << c.bits;
        EXPECT_EQ(f.m_nChannels, c.channels);
        EXPECT_EQ(f.m_nScans, 5);
        EXPECT_EQ(f.m_nSamples, 16);
        // The widest case fills the buffer exactly: 16 samples of 4 bytes.
        uint8_t buf[64];
        const int last = c.channels - 1;
        ASSERT_TRUE(f.ReadScan(last, 4, buf, sizeof buf));
        // Sample 2 of scan 4 of the last channel: 4 * 7 + 2 * 3 + last.
        const long want = 4 * 7 + 2 * 3 + last;
        long got = 0;
        // The 8 and 16-bit codings are shifted by half their range, the 32-bit one is signed. With
        // two channels of 16 bits, want is 28 + 6 + 1 = 35, stored as 32803 at byte 4.
        if (c.bits == 8)
            got = long(buf[2]) - 128;
        else if (c.bits == 16)
            got = long(DztU16(buf, 4)) - 32768;
        else
            got = int32_t(DztU32(buf, 8));
        EXPECT_EQ(got, want) << c.bits;
        // Channels and scans count from 0, so the counts themselves are the first indexes refused.
        EXPECT_FALSE(f.ReadScan(c.channels, 0, buf, sizeof buf));
        EXPECT_FALSE(f.ReadScan(0, 5, buf, sizeof buf));
    }
}

// One object takes each refused file and then a good one, so a failed Open must leave it closed
// and fit for another try.
TEST(DztFile, CraftedHeadersAreRefusedWithTheirCodes) {
    CDztFile f;
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"short", std::string(1000, '\0')},
        {"five", test::DztBytes(5, 16, 8, 2)},
        {"twelve", test::DztBytes(1, 12, 8, 2)},
        {"nosamples", test::DztBytes(1, 16, 0, 2)},
        {"noscan", test::DztBytes(2, 16, 8, 0)},
    };
    for (const Case& c : cases) {
        const std::string path = TestPath(std::string(c.name) + ".dzt");
        WriteBytes(path, c.bytes);
        EXPECT_FALSE(f.Open(path)) << c.name;
        EXPECT_FALSE(f.m_bOpen) << c.name;
    }
    // 32-bit samples with data offset 128 begin at 0x20000.
    std::string wide = test::DztBytes(1, 32, 4, 0);
    // The two bytes set the low and high half of the offset field to 128, and 128 * 1024 =
    // 0x20000. A scan here is 4 samples of 4 bytes, so the 48 bytes after that offset make three
    // scans.
    wide[2] = char(128);
    wide[3] = 0;
    wide.resize(0x20000 + 3 * 16, '\x01');
    WriteBytes(TestPath("wide.dzt"), wide);
    ASSERT_TRUE(f.Open(TestPath("wide.dzt")));
    EXPECT_EQ(f.m_nDataOffset, 0x20000);
    EXPECT_EQ(f.m_nScans, 3);
}

TEST(DztFile, WrittenScansAndTheHeaderChecksum) {
    // 1 + 2 + 65535 = 65538 shows that the sum is not cut to 16 bits; a count of zero or less
    // gives 0.
    const uint16_t words[] = {1, 2, 0xFFFF};
    EXPECT_EQ(DztChecksum(words, 3), 0x10002);
    EXPECT_EQ(DztChecksum(words, 0), 0);
    EXPECT_EQ(DztChecksum(words, -1), 0);

    CDztFile f;
    f.Prepare(1);
    uint8_t* h = f.Header(0);
    DztSetU16(h, dzt::kTag, 0x00FF);
    DztSetU16(h, dzt::kSamples, 8);
    DztSetU16(h, dzt::kBits, 16);
    DztSetU16(h, dzt::kChannels, 1);
    DztSetU16(h, dzt::kDataOffset, 1024);
    // The checksum is taken after the other fields are set, since a later change to them would not
    // be in it. Here it is 255 + 8 + 16 + 1 + 1024 = 1304.
    DztSetU16(h, dzt::kChecksum, DztHeaderChecksum(h));
    EXPECT_EQ(DztU16(h, dzt::kChecksum), uint16_t(0x00FF + 8 + 16 + 1 + 1024));
    const std::string path = TestPath("out.dzt");
    ASSERT_TRUE(f.Create(path));
    const float values[] = {0.9f, -1.5f, 40000.0f, -40000.0f, 7.0f};
    ASSERT_TRUE(f.WriteScan(0, 1, values, 5));
    // Scan 0 follows scan 1, so each must go to the place its index gives and not to the end of
    // the file.
    ASSERT_TRUE(f.WriteScan(0, 0, values, 2));
    EXPECT_FALSE(f.WriteScan(0, 0, values, 1)) << "a scan needs two values";
    EXPECT_EQ(::access(path.c_str(), F_OK), -1) << "nothing at the target before the commit";
    ASSERT_TRUE(f.Commit());
    const std::string bytes = test::ReadBytes(path);
    ASSERT_EQ(bytes.size(), 1024u + 2 * 16);
    const auto* d = reinterpret_cast<const uint8_t*>(bytes.data()) + 1024;
    // Values lose their fraction towards zero, are held to the signed 16-bit range and then raised
    // by 32768: -1.5 gives 32767, 40000 gives 65535, -40000 gives 0. The three samples without a
    // value hold 32768, the code of zero.
    const uint16_t scan1[8] = {32768, 32767, 65535, 0, 32775, 32768, 32768, 32768};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(DztU16(d, 16 + 2 * i), scan1[i]) << i;
    EXPECT_EQ(DztU16(d, 4), 32768) << "after the values, zero";

    // Packed dates keep whole even seconds.
    const FileTime t = kFileTimeUnixEpoch + int64_t(1700000000 + 1) * 10000000;
    EXPECT_EQ(DztUnpackDate(DztPackDate(t)), t - 10000000);
    EXPECT_EQ(DztPackDate(0), 0u);
}

// The first letter is 0xC3 in the Cyrillic code page, and 0xC3 is also the letter C in EBCDIC,
// with which card images begin. The first byte alone therefore cannot decide the coding.
TEST(SegyText, AnAnsiHeaderStartingWithACyrillicLetterIsNotEbcdic) {
    CFileSEGY out;
    ASSERT_TRUE(out.Create(2, 4, 1000, 0, 10, CFileSEGY::IeeeFloat, "Георадар, профиль 1"));
    const std::string path = TestPath("cyr.sgy");
    ASSERT_TRUE(out.Write(path));
    CFileSEGY in(path);
    EXPECT_EQ(uint8_t(in.m_textHeader[0]), 0xC3);
    EXPECT_FALSE(in.m_bEbcdic);
    EXPECT_EQ(in.GetTextHeader(), "Георадар, профиль 1");

    // Card images in EBCDIC: "C 1 ..." padded with EBCDIC blanks.
    std::string bytes = test::ReadBytes(path);
    // Just the 3200 bytes of the text header change; the binary header and the traces stay as
    // written, so the file still opens.
    std::memset(&bytes[0], 0x40, 3200);
    const char card[] = {'\xC3', '\x40', '\xF1', '\x40', '\xC3', '\xD3', '\xC9', '\xC5', '\xD5', '\xE3'};
    std::memcpy(&bytes[0], card, sizeof card);
    WriteBytes(path, bytes);
    CFileSEGY ebcdic(path);
    EXPECT_TRUE(ebcdic.m_bEbcdic);
    EXPECT_EQ(ebcdic.GetTextHeader().substr(0, 10), "C 1 CLIENT");
}
