/*
 * Drives CBzip2Stream over files in both directions and checks it against libbz2 called directly.
 * A typical test sets the mode while the stream is closed, opens it on a file, moves the data,
 * then looks at the state, the end position and the messages collected by the test environment.
 * Compressed reading ends in the closed state without a CloseRead, both at the end of the stream
 * and on an error. The later tests cover failures: cut or damaged input, a full disk and a bad
 * parameter.
 */
#include "Bzip2Stream.h"

#include "MemFile.h"
#include "StringTable.h"
#include "TestEnv.h"

#include <bzlib.h>
#include <cstring>
#include <numeric>
#include <string>
#include <vector>

using namespace dlv;
using namespace dlv::test;

namespace {

// The same seed gives the same bytes on every run. The mask leaves values 0 to 63, six bits of
// information in eight, so the data shrinks only by about a quarter and large inputs still give
// large streams.
std::vector<uint8_t> Pattern(size_t n, uint32_t seed) {
    std::vector<uint8_t> v(n);
    uint32_t x = seed;
    for (size_t i = 0; i < n; ++i) {
        x = x * 1664525u + 1013904223u;
        v[i] = uint8_t((x >> 24) & 0x3F); // compressible, not trivial
    }
    return v;
}

// A whole bzip2 stream of data made by libbz2 itself.
std::string Compressed(const std::vector<uint8_t>& data) {
    // libbz2 asks for room of one percent plus 600 bytes over the input, since some data grows:
    // 5000 bytes get 5650. len goes in as that capacity and comes back as the length used.
    std::string out(data.size() + data.size() / 100 + 600, '\0');
    unsigned len = unsigned(out.size());
    EXPECT_EQ(BZ2_bzBuffToBuffCompress(out.data(), &len, const_cast<char*>(reinterpret_cast<const char*>(data.data())),
                                       unsigned(data.size()), 9, 0, 30),
              BZ_OK);
    out.resize(len);
    return out;
}

std::string Bytes(const CMemFile& f) { return std::string(reinterpret_cast<const char*>(f.Data()), f.Size()); }

} // namespace

TEST(Bzip2Stream, ModeChangesOnlyWhileClosed) {
    CBzip2Stream s;
    CMemFile f;
    EXPECT_EQ(s.GetMode(), CBzip2Stream::kPlain);
    ASSERT_TRUE(s.OpenWrite(&f));
    // While the stream is open only a real change is refused; asking for the mode already set
    // succeeds.
    EXPECT_FALSE(s.SetCompressed(1));
    EXPECT_TRUE(s.SetCompressed(0)); // already the mode
    EXPECT_TRUE(s.CloseWrite());
    EXPECT_TRUE(s.SetCompressed(1));
    ASSERT_TRUE(s.OpenWrite(&f));
    EXPECT_TRUE(s.SetCompressed(1));
    EXPECT_FALSE(s.SetCompressed(0));
    EXPECT_FALSE(s.OpenRead(&f)); // refused unless closed
    EXPECT_TRUE(s.CloseWrite());
}

TEST(Bzip2Stream, PlainModePassesBytesStraightThrough) {
    CBzip2Stream s;
    CMemFile f;
    ASSERT_TRUE(s.OpenWrite(&f));
    ASSERT_TRUE(s.Write("abcdef", 6));
    ASSERT_TRUE(s.CloseWrite());
    EXPECT_EQ(Bytes(f), "abcdef");
    // Writing left the file position behind the six bytes; reading from there would find nothing.
    f.SeekToBegin();
    ASSERT_TRUE(s.OpenRead(&f));
    char buf[10] = {};
    EXPECT_EQ(s.Read(buf, 10), 6u);
    EXPECT_TRUE(s.CloseRead());
    EXPECT_STREQ(buf, "abcdef");
}

TEST(Bzip2Stream, CompressedRoundTripIsAStandardStream) {
    const auto data = Pattern(3'000'000, 7); // several 900k blocks
    CBzip2Stream s;
    s.SetCompressed(1);
    CMemFile f;
    ASSERT_TRUE(s.OpenWrite(&f));
    // 38 full pieces make 2955526 bytes and the last carries 44474, so block ends fall inside
    // writes, not between them.
    for (size_t at = 0; at < data.size(); at += 77777)
        ASSERT_TRUE(s.Write(data.data() + at, std::min<size_t>(77777, data.size() - at)));
    ASSERT_TRUE(s.CloseWrite());
    EXPECT_EQ(s.EndPosition(), int64_t(f.Size()));
    const std::string bytes = Bytes(f);
    // BZh and 9 are the signature and the block size, which is the default as this test sets none;
    // the 1 is the first byte of the first block's marker.
    ASSERT_EQ(bytes.substr(0, 5), "BZh91");
    // libbz2 itself decodes what the stream wrote.
    std::vector<char> check(data.size() + 10);
    unsigned len = unsigned(check.size());
    ASSERT_EQ(BZ2_bzBuffToBuffDecompress(check.data(), &len, const_cast<char*>(bytes.data()), unsigned(bytes.size()), 0, 0),
              BZ_OK);
    ASSERT_EQ(len, data.size());
    EXPECT_EQ(std::memcmp(check.data(), data.data(), len), 0);

    f.SeekToBegin();
    ASSERT_TRUE(s.OpenRead(&f));
    std::vector<uint8_t> back(data.size());
    size_t got = 0;
    while (got < back.size()) {
        size_t n = s.Read(back.data() + got, std::min<size_t>(12345, back.size() - got));
        // A zero count ends the loop, so a stream that stops early fails the checks below instead
        // of looping for ever.
        if (n == 0)
            break;
        got += n;
    }
    EXPECT_EQ(got, data.size());
    EXPECT_EQ(back, data);
    EXPECT_TRUE(Messages().messages.empty());
}

TEST(Bzip2Stream, OneReadDeliversTwoConcatenatedStreams) {
    const auto a = Pattern(5000, 1), b = Pattern(7000, 2);
    const std::string file = Compressed(a) + Compressed(b);
    CMemFile f(file.data(), file.size());
    CBzip2Stream s;
    s.SetCompressed(1);
    ASSERT_TRUE(s.OpenRead(&f));
    // The 100 spare bytes make the read run on to the end of the file, which closes the stream; it
    // returns 12000 of the 12100 bytes asked for.
    std::vector<uint8_t> back(a.size() + b.size() + 100);
    EXPECT_EQ(s.Read(back.data(), back.size()), a.size() + b.size());
    EXPECT_EQ(s.GetState(), CBzip2Stream::kClosed);
    back.resize(a.size() + b.size());
    std::vector<uint8_t> both = a;
    both.insert(both.end(), b.begin(), b.end());
    EXPECT_EQ(back, both);
    EXPECT_EQ(s.EndPosition(), int64_t(file.size()));
    EXPECT_TRUE(Messages().messages.empty());
}

TEST(Bzip2Stream, PlainValueAfterTheStreamIsReadFromTheEndPosition) {
    const auto a = Pattern(4096, 3);
    const std::string stream = Compressed(a);
    // No byte of this value is the letter B, so it cannot pass for the start of another stream.
    const uint32_t value = 0xA1B2C3D4u;
    std::string file = stream + std::string(reinterpret_cast<const char*>(&value), 4);
    CMemFile f(file.data(), file.size());
    CBzip2Stream s;
    s.SetCompressed(1);
    ASSERT_TRUE(s.OpenRead(&f));
    std::vector<uint8_t> back(a.size() + 4);
    EXPECT_EQ(s.Read(back.data(), back.size()), a.size()); // stops at the stream end
    EXPECT_EQ(s.GetState(), CBzip2Stream::kClosed);
    EXPECT_EQ(s.EndPosition(), int64_t(stream.size()));
    EXPECT_EQ(f.GetPosition(), int64_t(stream.size()));

    // The mode can change without a CloseRead because the read above closed the stream.
    ASSERT_TRUE(s.SetCompressed(0));
    f.Seek(s.EndPosition(), CFile::begin);
    ASSERT_TRUE(s.OpenRead(&f));
    uint32_t got = 0;
    EXPECT_EQ(s.Read(&got, 4), 4u);
    EXPECT_EQ(got, value);
    EXPECT_TRUE(Messages().messages.empty());
}

TEST(Bzip2Stream, TruncatedStreamReportsUnexpectedEndWhileReading) {
    const auto a = Pattern(200000, 4);
    const std::string stream = Compressed(a);
    // The whole input fits one block, and bzip2 decodes a block only once all of it is there, so
    // this cut falls inside that block.
    const std::string cut = stream.substr(0, stream.size() / 2);
    CMemFile f(cut.data(), cut.size());
    CBzip2Stream s;
    s.SetCompressed(1);
    ASSERT_TRUE(s.OpenRead(&f));
    std::vector<uint8_t> back(a.size());
    EXPECT_LT(s.Read(back.data(), back.size()), a.size());
    EXPECT_EQ(s.GetState(), CBzip2Stream::kClosed);
    ASSERT_EQ(Messages().messages.size(), 1u);
    EXPECT_EQ(Messages().messages[0].text,
              "Диагностика компрессора BZip2 при чтении файла\n\rНеожиданный конец данных декомпрессии");
    EXPECT_EQ(Messages().messages[0].icon, MsgIcon::None);
    EXPECT_EQ(s.Read(back.data(), 10), 0u); // closed
}

TEST(Bzip2Stream, CorruptStreamIsReportedOnceAndCloses) {
    const auto a = Pattern(300000, 5);
    std::string stream = Compressed(a);
    // XOR with a nonzero value changes each of these 60 bytes. They lie behind the signature, so
    // opening succeeds and the damage shows only while reading.
    for (size_t i = 200; i < 260; ++i)
        stream[i] = char(stream[i] ^ 0x5A);
    CMemFile f(stream.data(), stream.size());
    CBzip2Stream s;
    s.SetCompressed(1);
    ASSERT_TRUE(s.OpenRead(&f));
    std::vector<uint8_t> back(a.size());
    s.Read(back.data(), back.size());
    EXPECT_EQ(s.GetState(), CBzip2Stream::kClosed);
    ASSERT_EQ(Messages().messages.size(), 1u);
    EXPECT_NE(Messages().messages[0].text.find("при чтении файла"), std::string::npos);
}

TEST(Bzip2Stream, FullDiskShowsTheFileErrorThenTheStreamError) {
    CFile full;
    int err = 0;
    // On Linux this device can be opened, but writes to it fail with no space left.
    if (!full.Open("/dev/full", CFile::modeWrite, &err))
        GTEST_SKIP() << "/dev/full cannot be opened here";
    CBzip2Stream s;
    s.SetCompressed(1);
    ASSERT_TRUE(s.OpenWrite(&full));
    const auto data = Pattern(2'000'000, 6); // more than one block: output while writing
    // The error may come from a Write that completes a block or from CloseWrite, so either may
    // fail. The first failure ends the loop and skips the close.
    bool ok = true;
    for (size_t at = 0; at < data.size() && ok; at += 100000)
        ok = s.Write(data.data() + at, 100000);
    if (ok)
        ok = s.CloseWrite();
    EXPECT_FALSE(ok);
    EXPECT_EQ(s.GetState(), CBzip2Stream::kClosed);
    ASSERT_EQ(Messages().messages.size(), 2u);
    EXPECT_NE(Messages().messages[0].text.find("/dev/full"), std::string::npos);
    EXPECT_EQ(Messages().messages[0].icon, MsgIcon::Error);
    EXPECT_EQ(Messages().messages[1].text,
              "Диагностика компрессора BZip2 при записи файла\n\rОшибка ввода/вывода в файле /dev/full");
    EXPECT_FALSE(s.Write(data.data(), 10));
}

TEST(Bzip2Stream, QuietStreamKeepsItsErrorForItsOwner) {
    const std::string cut = Compressed(Pattern(100000, 8)).substr(0, 100);
    CMemFile f(cut.data(), cut.size());
    CBzip2Stream s;
    s.SetQuiet(true);
    s.SetCompressed(1);
    ASSERT_TRUE(s.OpenRead(&f));
    char buf[1000];
    s.Read(buf, sizeof buf);
    EXPECT_TRUE(Messages().messages.empty());
    EXPECT_EQ(s.LastResult(), CBzip2Stream::kUnexpectedEof);
    // ReportError shows the kept result although the stream is still quiet, and the text still
    // names reading as the direction.
    s.ReportError();
    ASSERT_EQ(Messages().messages.size(), 1u);
    EXPECT_NE(Messages().messages[0].text.find("при чтении файла"), std::string::npos);
}

// The second argument picks the direction: 0 gives none, 1 and 3 reading, 2 and 4 writing. The
// codes are libbz2's own; -6, an input/output error, adds the path, and an unknown code such as 42
// is shown as its number.
TEST(Bzip2Stream, MessagesFollowTheCodeTable) {
    EXPECT_EQ(CBzip2Stream::ErrorMessage(4, 0, ""), "Диагностика компрессора BZip2 \n\rУспешное завершение компрессии");
    EXPECT_EQ(CBzip2Stream::ErrorMessage(-3, 2, ""),
              "Диагностика компрессора BZip2 при записи файла\n\rНедостаточно памяти для компрессии/декомпрессии данных");
    EXPECT_EQ(CBzip2Stream::ErrorMessage(-9, 3, ""),
              "Диагностика компрессора BZip2 при чтении файла\n\rОшибка конфигурации компресора, возможна его неверная "
              "компиляция");
    EXPECT_EQ(CBzip2Stream::ErrorMessage(42, 1, ""), "Диагностика компрессора BZip2 при чтении файла\n\rНеизвестная ошибка: 42");
    EXPECT_EQ(CBzip2Stream::ErrorMessage(-6, 4, "/a/b.gpr2"),
              "Диагностика компрессора BZip2 при записи файла\n\rОшибка ввода/вывода в файле /a/b.gpr2");
}

TEST(Bzip2Stream, BadBlockSizeIsRefusedWithTheParameterText) {
    CBzip2Stream s;
    s.SetCompressed(1);
    // libbz2 accepts block sizes 1 to 9. The refusal comes from OpenWrite, not from this call.
    s.SetBlockSize(10);
    CMemFile f;
    EXPECT_FALSE(s.OpenWrite(&f));
    EXPECT_EQ(s.GetState(), CBzip2Stream::kClosed);
    ASSERT_EQ(Messages().messages.size(), 1u);
    EXPECT_NE(Messages().messages[0].text.find("Недопустимые значения параметров"), std::string::npos);
}
