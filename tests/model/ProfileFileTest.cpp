// The native profile file: round trips through Save and Load, files built
// byte by byte from the layout, bad input, failing saves.
#include "Bzip2Chain.h"
#include "Bzip2Stream.h"
#include "F4Profile.h"

#include "AppOptions.h"
#include "AtomicFile.h"
#include "Codepage.h"
#include "MemFile.h"
#include "StringTable.h"
#include "TestEnv.h"
#include "ThreadsScope.h"

#include <algorithm>
#include <bzlib.h>
#include <cmath>
#include <csignal>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <sys/resource.h>
#include <tuple>
#include <vector>

using namespace dlv;
using namespace dlv::test;

namespace {

// The format id given to both picture records. The bytes stored under it are a filler pattern, so
// these tests need no real image.
const Guid kJpeg{0x557CF401, 0x1A04, 0x11D3, {0x9A, 0x73, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};

// Builds a profile in which headers and samples differ from trace to trace, so a row that is lost,
// shifted or stored under its neighbour shows up in a comparison. inFile selects where CF4Profile
// keeps the samples. extras adds two marks and two pictures and needs at least four traces, since
// it writes to trace headers 2 and 3.
std::unique_ptr<CF4Profile> MakeProfileProfileFile(int traces, int samples, bool inFile, bool extras) {
    auto p = std::make_unique<CF4Profile>(inFile);
    EXPECT_TRUE(p->AllocTraces(traces, samples, true));
    F4ProfileHeader& h = p->m_header;
    h.nProfileNumber = 17;
    h.nSeriesNumber = 3;
    h.nTimeRange = 64;
    h.nScanMode = 2;
    h.llStartCoordinate = 123456789012LL;
    h.dRefLatitude = 3345.5;
    h.nDeadZone = 11;
    h.wChannelParam[1] = 0xBEEF;
    // A reserved byte gets a value too, so a writer that clears unused header space fails the byte
    // comparison.
    h.reserved416[10] = 0x5A;
    ToAnsiField("Объект 7", h.szObject, sizeof h.szObject);
    // The mask keeps an entry to 24 bits: entry 255 is 0x10100FD before it and 0x0100FD after.
    for (int k = 0; k < 256; ++k)
        p->m_palette[k] = uint32_t(k * 0x010203) & 0xFFFFFF;
    p->SetGain(0, 3.0f);
    // The row is as long as the stride and not as the sample count; the part past the samples
    // stays zero, as the loader is expected to return it.
    std::vector<float> row(size_t(p->m_nStride), 0.0f);
    for (int i = 0; i < traces; ++i) {
        F4TraceHeader& th = p->m_pTraceHeaders[size_t(i)];
        // File times count units of 100 ns, so neighbouring traces lie 10000 units, or 1 ms,
        // apart.
        th.ftTime = Split(FileTime(130000000000000000LL + i * 10000LL));
        th.nPosition = i * 10;
        th.nX = i * 3;
        th.nY = -i;
        // Heights run from 0 to 6; the range test expects 6 as the maximum.
        th.nHeight = i % 7;
        // Channels cycle through 1, 2 and 3, which is why splitting such a profile gives three
        // files.
        th.nChannel = 1 + i % 3;
        th.nMarkValue = i % 11;
        th.nLevel = 2 * i;
        for (int s = 0; s < samples; ++s)
            row[size_t(s)] = float(std::sin(i * 0.01 + s * 0.1) * 1000.0 + (i % 5));
        EXPECT_TRUE(p->WriteTrace(row.data(), i));
    }
    if (extras) {
        p->m_pTraceHeaders[2].nMarkId = 2;
        p->m_pTraceHeaders[3].nPictureId = 1;
        p->m_pTraceHeaders[size_t(traces - 1)].nPictureId = 2;
        EXPECT_TRUE(p->SetMark(2, "Труба", 7));
        EXPECT_TRUE(p->SetMark(5, "Кабель", 0x1234));
        p->m_pPictures = {{1, kJpeg, 0}, {2, kJpeg, 100}};
        p->m_hPictures.resize(250);
        for (size_t b = 0; b < p->m_hPictures.size(); ++b)
            p->m_hPictures[b] = uint8_t(b * 7);
        p->m_nPictures = 2;
        p->m_nPictureBytes = 250;
    }
    return p;
}

// ReadTrace fills a whole stride, so the buffer must have that size. It is then cut to the sample
// count, so that padding takes no part in comparisons.
std::vector<float> Trace(CF4Profile& p, int t) {
    std::vector<float> row(size_t(p.m_nStride));
    EXPECT_TRUE(p.ReadTrace(row.data(), t));
    row.resize(size_t(p.m_header.nSamples));
    return row;
}

// Every header field, trace header, sample, mark and picture equal.
void ExpectSameProfile(CF4Profile& a, CF4Profile& b, bool version1) {
    // Works on copies, because the version is blanked before comparing: a save may have changed it
    // in one of the profiles. The structures are compared as raw bytes, reserved fields included.
    F4ProfileHeader ha = a.m_header, hb = b.m_header;
    ha.nVersion = hb.nVersion = 0;
    EXPECT_EQ(std::memcmp(&ha, &hb, sizeof ha), 0) << "header";
    ASSERT_EQ(a.m_header.nTraces, b.m_header.nTraces);
    ASSERT_EQ(a.m_header.nSamples, b.m_header.nSamples);
    EXPECT_EQ(std::memcmp(a.m_palette, b.m_palette, sizeof a.m_palette), 0) << "palette";
    EXPECT_EQ(std::memcmp(a.m_gain, b.m_gain, sizeof(float) * size_t(a.m_header.nSamples)), 0) << "gain";
    for (int i = 0; i < a.m_header.nTraces; ++i) {
        F4TraceHeader ta = a.m_pTraceHeaders[size_t(i)];
        // A version 1 trace record has a 36-byte header against 44, which leaves no room for the
        // picture id and the level; both come back as 0.
        if (version1)
            ta.nPictureId = ta.nLevel = 0;
        ASSERT_EQ(std::memcmp(&ta, &b.m_pTraceHeaders[size_t(i)], sizeof ta), 0) << "trace header " << i;
        const std::vector<float> sa = Trace(a, i), sb = Trace(b, i);
        // The samples are compared by their bits, so a NaN matches the same NaN, which == on
        // floats would deny.
        ASSERT_EQ(std::memcmp(sa.data(), sb.data(), sa.size() * sizeof(float)), 0) << "trace " << i;
    }
    ASSERT_EQ(a.m_pMarks.size(), b.m_pMarks.size());
    for (size_t m = 0; m < a.m_pMarks.size(); ++m)
        EXPECT_EQ(std::memcmp(&a.m_pMarks[m], &b.m_pMarks[m], sizeof(F4MarkRecord)), 0) << "mark " << m;
    if (version1) {
        EXPECT_EQ(b.m_nPictures, 0);
    } else {
        ASSERT_EQ(a.m_nPictures, b.m_nPictures);
        ASSERT_EQ(a.m_pPictures.size(), b.m_pPictures.size());
        for (size_t k = 0; k < a.m_pPictures.size(); ++k)
            EXPECT_EQ(std::memcmp(&a.m_pPictures[k], &b.m_pPictures[k], sizeof(F4PictureRecord)), 0);
        EXPECT_EQ(a.m_hPictures, b.m_hPictures);
        EXPECT_EQ(a.m_nPictureBytes, b.m_nPictureBytes);
    }
}

// The buffer follows bzip2's own bound for the worst case, the input plus 1% plus 600 bytes, so
// incompressible data fits. Block size 9 makes a stream with data start with "BZh9", and the block
// marker after it begins with "1"; together they form the "BZh91" that other tests search for.
std::string BzProfileFile(const std::string& s) {
    std::string out(s.size() + s.size() / 100 + 600, '\0');
    unsigned len = unsigned(out.size());
    EXPECT_EQ(BZ2_bzBuffToBuffCompress(out.data(), &len, const_cast<char*>(s.data()), unsigned(s.size()), 9, 0, 30),
              BZ_OK);
    out.resize(len);
    return out;
}

// Copies the object's memory as it is, so files built from it have the byte order and structure
// layout of the machine running the test.
template <class T> std::string Raw(const T& v) { return std::string(reinterpret_cast<const char*>(&v), sizeof v); }

// A file written byte by byte as the layout says, not by Save.
struct FixtureFile {
    F4ProfileHeader h{};
    std::string body;
    int samples = 0;
    bool v1 = false;

    // Fills the fixed start of the body: 256 palette entries, then one gain value per sample. Both
    // follow a formula, so tests can check single entries: palette entry 3 is 0x00FF0000 - 3 and
    // gain entry 2 is 1 + 2 * 0.5 = 2.
    FixtureFile(int n, bool version1, bool compressed) : samples(n), v1(version1) {
        h.dwMagic = kF4Magic;
        h.nVersion = version1 ? 1 : 2;
        h.nSamples = n;
        h.nTimeRange = 50;
        h.fEpsilon = 4;
        h.nStepX = 5;
        h.nAmpWinSize = 25;
        h.nAmpWinSizeHor = 1;
        h.fGain = 1;
        h.dwFlags = compressed ? uint32_t(F4F_BZIP2) : 0u;
        for (int k = 0; k < 256; ++k)
            body += Raw(uint32_t(0x00FF0000u - uint32_t(k)));
        for (int s = 0; s < n; ++s)
            body += Raw(1.0f + s * 0.5f);
    }
    // The value names its own place: trace 4, sample 8 holds 408. Up to 100 samples per trace, no
    // two places share a value.
    static float Sample(int t, int s) { return float(t * 100 + s); }
    // NaN as the default fill stands for the Sample pattern and has to be tested with isnan, since
    // it equals nothing. Each call also raises h.nTraces, so a test that wants a wrong count must
    // set it after the last AddTrace.
    void AddTrace(int t, int channel = 1, float fill = NAN) {
        F4TraceHeader th{};
        th.nPosition = t * 10;
        th.nChannel = channel;
        th.nX = t;
        // Version 1 takes only the first part of the structure, which drops the fields at its end.
        body += std::string(reinterpret_cast<const char*>(&th), v1 ? kF4TraceHeaderV1Size : sizeof th);
        for (int s = 0; s < samples; ++s)
            body += Raw(std::isnan(fill) ? Sample(t, s) : fill);
        ++h.nTraces;
    }
    std::string Header() const { return Raw(h); }
    // Offset within the body, without the 512-byte file header: for 7 samples it is 1024 + 28 =
    // 1052.
    size_t TracesStart() const { return 1024 + 4 * size_t(samples); }
};

bool LoadBytes(CF4Profile& p, const std::string& bytes, const std::string& name = "f.gpr2") {
    const std::string path = TestPath(name);
    WriteBytes(path, bytes);
    return p.LoadFile(path);
}

size_t CountOf(const std::string& hay, const std::string& needle) {
    size_t n = 0;
    for (size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1))
        ++n;
    return n;
}

} // namespace

// ---------------------------------------------------------------- round trips

class ProfileRoundTrip : public ::testing::TestWithParam<std::tuple<bool, bool, int, bool, bool>> {};

TEST_P(ProfileRoundTrip, EverythingComesBackEqual) {
    const auto [version1, compressed, traces, inFile, extras] = GetParam();
    // Three threads together with 50, 999 and 1500 traces cover both ways of writing a compressed
    // body: below 1000 traces one stream, from 1000 on several.
    ThreadsScope threads(3);
    auto src = MakeProfileProfileFile(traces, 100, inFile, extras);
    if (compressed)
        src->m_header.dwFlags |= F4F_BZIP2;
    const std::string path = TestPath(version1 ? "p.gpr" : "p.gpr2");
    ASSERT_TRUE(src->SaveFile(path));
    // Version 1 cannot hold pictures. The save still succeeds, but it reports the loss and leaves
    // version 2 in memory, so the profile goes on counting as one with pictures.
    if (version1 && extras) {
        ASSERT_EQ(Messages().messages.size(), 1u);
        EXPECT_EQ(Messages().messages[0].text, LoadString(33070));
        EXPECT_EQ(Messages().messages[0].icon, MsgIcon::Error);
        EXPECT_EQ(src->m_header.nVersion, 2u); // the pictures stay with the profile
    } else {
        EXPECT_TRUE(Messages().messages.empty());
        EXPECT_EQ(src->m_header.nVersion, version1 ? 1u : 2u);
    }
    const std::string bytes = ReadBytes(path);
    uint32_t version = 0;
    // The version is the second 32-bit word, right after the magic number, and can be read here
    // because the header is not compressed.
    std::memcpy(&version, bytes.data() + 4, 4);
    EXPECT_EQ(version, version1 ? 1u : 2u);
    if (compressed) {
        EXPECT_EQ(bytes.substr(512, 5), "BZh91");
    }

    CF4Profile back(inFile);
    Messages().Clear();
    ASSERT_TRUE(back.LoadFile(path));
    EXPECT_TRUE(Messages().messages.empty());
    EXPECT_EQ(back.m_header.nVersion, version1 ? 1u : 2u);
    ExpectSameProfile(*src, back, version1);
    EXPECT_EQ(back.m_bInFile, inFile);
}

// The five lists multiply to 2 * 2 * 3 * 2 * 2 = 48 cases.
INSTANTIATE_TEST_SUITE_P(All, ProfileRoundTrip,
                         ::testing::Combine(::testing::Bool(), ::testing::Bool(), ::testing::Values(50, 999, 1500),
                                            ::testing::Bool(), ::testing::Bool()));

TEST(ProfileFile, PlainVersion1FileHasTheLayoutSizes) {
    auto p = MakeProfileProfileFile(20, 30, false, true);
    const std::string path = TestPath("p.gpr");
    ASSERT_TRUE(p->SaveFile(path));
    // No picture section in version 1; marks at the end.
    EXPECT_EQ(ReadBytes(path).size(), 512u + 1024 + 4 * 30 + 20 * (36 + 4 * 30) + 2 * 48);
    auto q = MakeProfileProfileFile(20, 30, false, true);
    const std::string path2 = TestPath("p.gpr2");
    ASSERT_TRUE(q->SaveFile(path2));
    // Version 2 adds 8 bytes per trace header and, before the marks, the picture part: a 4-byte
    // count, two 24-byte records, a 4-byte blob size and the 250 bytes. That makes 5338 bytes
    // against 4872 for version 1.
    EXPECT_EQ(ReadBytes(path2).size(), 512u + 1024 + 4 * 30 + 20 * (44 + 4 * 30) + 4 + 2 * 24 + 4 + 250 + 2 * 48);
}

// The saves build on each other: the first turns the profile into version 1, whatever the letter
// case of the extension, and the second shows that it stays so.
TEST(ProfileFile, ExtensionAndFlagsChooseTheVersion) {
    auto p = MakeProfileProfileFile(5, 10, false, false);
    ASSERT_TRUE(p->SaveFile(TestPath("A.GPR")));
    EXPECT_EQ(p->m_header.nVersion, 1u);
    ASSERT_TRUE(p->SaveFile(TestPath("b.other")));
    EXPECT_EQ(p->m_header.nVersion, 1u); // another extension keeps the version
    p->m_header.dwFlags |= F4F_LEVEL_DATA;
    ASSERT_TRUE(p->SaveFile(TestPath("c.gpr")));
    EXPECT_EQ(p->m_header.nVersion, 2u); // forced by a flag of 0x1C80000
    uint32_t version = 0;
    std::memcpy(&version, ReadBytes(TestPath("c.gpr")).data() + 4, 4);
    EXPECT_EQ(version, 2u);
}

// The corrected values are checked in the profile itself, because SaveFile changes the caller's
// header in memory.
TEST(ProfileFile, SaveCorrectsTimeRangeAndPermittivity) {
    auto p = MakeProfileProfileFile(3, 10, false, false);
    p->m_header.nTimeRange = 0;
    p->m_header.fEpsilon = -2;
    ASSERT_TRUE(p->SaveFile(TestPath("p.gpr2")));
    EXPECT_EQ(p->m_header.nTimeRange, 1);
    EXPECT_EQ(p->m_header.fEpsilon, 1.0f);
}

TEST(ProfileFile, LevelDataMarksLevelTracesOnSave) {
    auto p = MakeProfileProfileFile(3, 10, false, false);
    p->m_bLevelData = true;
    ASSERT_TRUE(p->SaveFile(TestPath("p.gpr2")));
    EXPECT_TRUE(p->m_header.dwFlags & F4F_LEVEL_TRACES);
}

TEST(ProfileFile, StreamsOfAParallelSave) {
    ThreadsScope threads(3);
    struct Case {
        int traces;
        bool marks;
        size_t streams;
        size_t plainTail;
    };
    // A body of 1000 traces or more is split into one stream per thread. With marks a fourth
    // stream carries the tail; without marks and pictures the tail is just the zero picture count,
    // written as 4 plain bytes after the last stream. 999 traces stay one stream.
    for (const Case c : {Case{999, true, 1, 0}, Case{1000, true, 4, 0}, Case{1000, false, 3, 4}, Case{1501, false, 3, 4}}) {
        auto p = MakeProfileProfileFile(c.traces, 64, false, false);
        if (c.marks)
            p->SetMark(2, "m", 1);
        p->m_header.dwFlags |= F4F_BZIP2;
        const std::string path = TestPath("s.gpr2");
        ASSERT_TRUE(p->SaveFile(path));
        const std::string bytes = ReadBytes(path);
        CBzip2Chain chain;
        chain.Decode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), 512, 1);
        EXPECT_EQ(chain.Result(), 0);
        EXPECT_EQ(chain.StreamCount(), c.streams) << c.traces;
        EXPECT_EQ(chain.PlainTailSize(), c.plainTail) << c.traces;
        if (c.plainTail == 4) {
            EXPECT_EQ(bytes.substr(bytes.size() - 4), std::string(4, '\0'));
        }
        // The first stream reaches from 512 to the next signature, so the search starts at 513 to
        // step over the signature at 512 itself.
        if (c.streams >= 3) {
            // Stream 0: palette, gain curve and the first block (the larger one).
            const std::string first = bytes.substr(512, bytes.find("BZh91", 513) - 512);
            std::vector<char> out(4 << 20);
            unsigned len = unsigned(out.size());
            ASSERT_EQ(BZ2_bzBuffToBuffDecompress(out.data(), &len, const_cast<char*>(first.data()), unsigned(first.size()),
                                                 0, 0),
                      BZ_OK);
            // Rounding up gives the first block its extra trace: 1000 traces give 334, so the
            // stream holds 1024 + 256 + 334 * 300 = 101480 bytes.
            EXPECT_EQ(len, 1024u + 4 * 64 + size_t((c.traces + 2) / 3) * (44 + 4 * 64));
        }
    }
}

TEST(ProfileFile, AnyThreadCountReadsAnyStreamCount) {
    auto p = MakeProfileProfileFile(2000, 40, false, true);
    p->m_header.dwFlags |= F4F_BZIP2;
    {
        // The inner scope ends the four-thread setting before the loads choose their own. Reader
        // counts of 1, 2, 3 and 7 lie on both sides of the four streams of traces written here.
        ThreadsScope threads(4);
        ASSERT_TRUE(p->SaveFile(TestPath("t.gpr2")));
    }
    for (int t : {1, 2, 3, 7}) {
        ThreadsScope threads(t);
        CF4Profile back(false);
        ASSERT_TRUE(back.LoadFile(TestPath("t.gpr2"))) << t;
        ExpectSameProfile(*p, back, false);
    }
}

TEST(ProfileFile, HeaderThroughTheApplicationStream) {
    CBzip2Stream& s = AppBzip2Stream();
    CF4Profile p(false);
    p.m_header.nProfileNumber = 99;
    CMemFile f;
    // WriteHeader and ReadHeader take no stream argument; they use the application's shared one,
    // so its mode must be set before it is opened.
    ASSERT_TRUE(s.SetCompressed(CBzip2Stream::kBzip2));
    ASSERT_TRUE(s.OpenWrite(&f));
    p.WriteHeader();
    ASSERT_TRUE(s.CloseWrite());
    f.SeekToBegin();
    CF4Profile q(false);
    ASSERT_TRUE(s.OpenRead(&f));
    EXPECT_TRUE(q.ReadHeader());
    s.CloseRead();
    // The stream is shared by the whole process, so the mode is put back to plain for the tests
    // that follow.
    s.SetCompressed(CBzip2Stream::kPlain);
    EXPECT_EQ(q.m_header.nProfileNumber, 99);
    EXPECT_FALSE(q.ReadHeader()); // the stream is closed
}

TEST(ProfileFile, LoadAndSaveRestoreTheStreamMode) {
    CBzip2Stream& s = AppBzip2Stream();
    // Mode 3 differs from the mode a compressed save needs, so a save or load that leaves its own
    // mode behind is noticed.
    ASSERT_TRUE(s.SetCompressed(3)); // the application's default mode: plain
    auto p = MakeProfileProfileFile(4, 8, false, false);
    p->m_header.dwFlags |= F4F_BZIP2;
    ASSERT_TRUE(p->SaveFile(TestPath("m.gpr2")));
    EXPECT_EQ(s.GetMode(), 3);
    CF4Profile back(false);
    ASSERT_TRUE(back.LoadFile(TestPath("m.gpr2")));
    EXPECT_EQ(s.GetMode(), 3);
    EXPECT_EQ(s.GetState(), CBzip2Stream::kClosed);
    s.SetCompressed(CBzip2Stream::kPlain);
}

// ---------------------------------------------------------------- built by hand

TEST(ProfileFixture, BodyOfSeveralStreamsCutAnywhere) {
    for (bool v1 : {false, true}) {
        FixtureFile fx(7, v1, true);
        for (int t = 0; t < 12; ++t)
            fx.AddTrace(t);
        if (!v1)
            fx.body += Raw(uint32_t(0));
        F4MarkRecord mark{};
        mark.nId = 2;
        mark.dwValue = 5;
        std::strcpy(mark.szText, "abc");
        fx.body += Raw(mark);
        fx.h.nMarks = 1;
        // Cut inside the palette, inside a trace header and inside samples.
        const std::string b = fx.body;
        // For version 2 a record is 44 + 28 = 72 bytes. The first cut at 600 lies in the 1024-byte
        // palette, the second 20 bytes into the first trace header, and the third at 353 = 4 * 72
        // + 65, in the samples of trace 4. The reader therefore has to join values across stream
        // ends.
        const std::string file = fx.Header() + BzProfileFile(b.substr(0, 600)) + BzProfileFile(b.substr(600, fx.TracesStart() + 20 - 600)) +
                                 BzProfileFile(b.substr(fx.TracesStart() + 20, 333)) + BzProfileFile(b.substr(fx.TracesStart() + 353));
        CF4Profile p(false);
        ASSERT_TRUE(LoadBytes(p, file)) << v1;
        ASSERT_EQ(p.m_header.nTraces, 12);
        for (int t = 0; t < 12; ++t) {
            EXPECT_EQ(p.m_pTraceHeaders[size_t(t)].nX, t);
            EXPECT_EQ(p.GetSample(t, 6), FixtureFile::Sample(t, 6));
        }
        EXPECT_EQ(p.m_palette[3], 0x00FF0000u - 3);
        EXPECT_EQ(p.m_gain[2], 2.0f);
        ASSERT_EQ(p.m_header.nMarks, 1);
        EXPECT_STREQ(p.m_pMarks[0].szText, "abc");
        EXPECT_TRUE(Messages().messages.empty());
    }
}

TEST(ProfileFixture, PictureCountAsPlainZeroAfterTheLastStream) {
    FixtureFile fx(5, false, true);
    for (int t = 0; t < 4; ++t)
        fx.AddTrace(t);
    F4MarkRecord mark{};
    mark.nId = 3;
    std::strcpy(mark.szText, "tail");
    fx.h.nMarks = 1;
    // The count and the mark stand uncompressed after the only stream. The parallel writer leaves
    // such a plain tail too when there is nothing but a zero count to write.
    const std::string file = fx.Header() + BzProfileFile(fx.body) + Raw(uint32_t(0)) + Raw(mark);
    CF4Profile p(false);
    ASSERT_TRUE(LoadBytes(p, file));
    EXPECT_EQ(p.m_header.nTraces, 4);
    EXPECT_EQ(p.m_nPictures, 0);
    ASSERT_EQ(p.m_pMarks.size(), 1u);
    EXPECT_STREQ(p.m_pMarks[0].szText, "tail");
    EXPECT_TRUE(Messages().messages.empty());
}

TEST(ProfileFixture, FileCutShortLoadsTheWholeTraces) {
    // The fixture headers leave the stamp at 0, so finding this value after the load shows that
    // the loader puts its own stamp into a shortened profile.
    AppOptions::Instance().writerStamp = 0x7777;
    for (bool compressed : {false, true}) {
        for (bool inFile : {false, true}) {
            FixtureFile fx(9, false, compressed);
            for (int t = 0; t < 5; ++t)
                fx.AddTrace(t);
            fx.h.nTraces = 40; // the header counts more than the file holds
            // A record takes 44 + 36 = 80 bytes here, so 30 more bytes end inside the sixth
            // trace's header and give no trace.
            std::string body = fx.body + std::string(30, '\x01'); // and a piece of a trace
            const std::string file = fx.Header() + (compressed ? BzProfileFile(body) : body);
            CF4Profile p(inFile);
            Messages().Clear();
            ASSERT_TRUE(LoadBytes(p, file));
            EXPECT_EQ(p.m_header.nTraces, 5);
            EXPECT_EQ(p.m_pTraceHeaders.size(), 5u);
            EXPECT_EQ(p.m_header.dwWriterStamp, 0x7777u);
            EXPECT_NE(Join(p.m_header.ftModified), 0);
            // LoadCache comes before GetSample so that the same check also works for samples kept
            // in a file.
            p.LoadCache(4);
            EXPECT_EQ(p.GetSample(4, 8), FixtureFile::Sample(4, 8));
            EXPECT_EQ(p.m_nLostTraces, 35);
            ASSERT_EQ(Messages().messages.size(), 1u);
            EXPECT_EQ(Messages().messages[0].text,
                      "Файл " + TestPath("f.gpr2") + " обрезан: прочитано 5 трасс из 40, остальные утеряны.");
        }
    }
    AppOptions::Instance().writerStamp = 0;
}

// Cut inside the header or just after it: nothing loads, and one message
// says which file and where it ends.
TEST(ProfileFixture, FileCutInOrJustAfterTheHeaderSaysSo) {
    for (bool compressed : {false, true}) {
        FixtureFile fx(9, false, compressed);
        fx.AddTrace(0);
        const std::string header = fx.Header();
        struct Case {
            std::string bytes;
            std::string says;
        };
        // Neither case gets as far as the body, so the same two texts are expected with and
        // without the compression flag.
        const Case cases[] = {
            {header.substr(0, 300), "он обрезан внутри заголовка профиля (300 байт из 512)"},
            {header, "он обрезан сразу после заголовка профиля"},
        };
        for (const Case& c : cases) {
            CF4Profile p(false);
            Messages().Clear();
            EXPECT_FALSE(LoadBytes(p, c.bytes));
            ASSERT_EQ(Messages().messages.size(), 1u) << compressed;
            EXPECT_NE(Messages().messages[0].text.find("Файл " + TestPath("f.gpr2") + " не открыт: " + c.says),
                      std::string::npos)
                << Messages().messages[0].text;
        }
    }
}

TEST(ProfileFixture, LevelTraceGivesItsMeanToTheTraceBefore) {
    FixtureFile fx(4, false, false);
    fx.h.dwFlags |= F4F_LEVEL_TRACES;
    for (int t = 0; t <= 5; ++t)
        fx.AddTrace(t);
    // Filling with one value makes the mean known: 42.75, which the integer level keeps as 42. The
    // record is the seventh in the file but must not count as a trace, so 11 records give 10
    // traces.
    fx.AddTrace(100, 22, 42.75f); // a level trace after trace 5
    for (int t = 6; t < 10; ++t)
        fx.AddTrace(t);
    CF4Profile p(false);
    ASSERT_TRUE(LoadBytes(p, fx.Header() + fx.body));
    ASSERT_EQ(p.m_header.nTraces, 10);
    // 42 is the level of trace 5; every level then drops by the mean of the
    // level values over the kept traces, 42 / 10.
    EXPECT_EQ(p.m_pTraceHeaders[5].nLevel, 42 - 4);
    EXPECT_EQ(p.m_pTraceHeaders[4].nLevel, -4);
    EXPECT_EQ(p.m_pTraceHeaders[6].nX, 6); // the next trace took its place
    EXPECT_EQ(p.GetSample(6, 1), FixtureFile::Sample(6, 1));
    EXPECT_TRUE(p.m_bLevelData);
    for (const F4TraceHeader& th : p.m_pTraceHeaders)
        EXPECT_NE(th.nChannel, 22);
}

TEST(ProfileFixture, ChannelThirtyThreeEndsTheLevelTraces) {
    FixtureFile fx(4, false, false);
    fx.h.dwFlags |= F4F_LEVEL_TRACES;
    fx.AddTrace(0);
    fx.AddTrace(1, 33);
    // After channel 33 has cleared the flag, a record on channel 22 is an ordinary trace; that is
    // why 3 remain.
    fx.AddTrace(2, 22, 5.0f); // no longer a level trace
    CF4Profile p(false);
    ASSERT_TRUE(LoadBytes(p, fx.Header() + fx.body));
    EXPECT_EQ(p.m_header.nTraces, 3);
    EXPECT_FALSE(p.m_header.dwFlags & F4F_LEVEL_TRACES);
    EXPECT_FALSE(p.m_bLevelData);
}

TEST(ProfileFixture, TooLongTimeRangeIsClampedWithOneMessage) {
    FixtureFile fx(4, false, false);
    fx.AddTrace(0);
    fx.h.nTimeRange = 20000;
    CF4Profile p(false);
    ASSERT_TRUE(LoadBytes(p, fx.Header() + fx.body));
    EXPECT_EQ(p.m_header.nTimeRange, 10000);
    ASSERT_EQ(Messages().messages.size(), 1u);
    EXPECT_EQ(Messages().messages[0].text,
              "Слишком большая длительность трассы в профиле: 20000нс \r\nИсправьте этот параметр на панели \"Свойства "
              "профиля\"");
    EXPECT_EQ(Messages().messages[0].icon, MsgIcon::Error);
}

TEST(ProfileFixture, WrongMagicResetsTheProfile) {
    FixtureFile fx(4, false, false);
    fx.AddTrace(0);
    fx.AddTrace(1);
    fx.h.dwMagic = kF4Magic ^ 1;
    CF4Profile p(false);
    // The profile is enlarged first, so the 1 by 1 size afterwards shows a reset and not merely an
    // untouched object.
    p.AllocTraces(30, 30, true);
    EXPECT_FALSE(LoadBytes(p, fx.Header() + fx.body));
    ASSERT_EQ(Messages().messages.size(), 1u);
    EXPECT_EQ(Messages().messages[0].text, "Непредусмотренный формат файла");
    EXPECT_EQ(Messages().messages[0].caption, "Непредусмотренный формат файла");
    EXPECT_EQ(p.m_header.nTraces, 1);
    EXPECT_EQ(p.m_header.nSamples, 1);
    EXPECT_EQ(p.m_pTraceHeaders.size(), 1u);
    // Only the low 28 bits count.
    fx.h.dwMagic = 0x1EDCBA98;
    Messages().Clear();
    EXPECT_TRUE(LoadBytes(p, fx.Header() + fx.body));
    EXPECT_EQ(p.m_header.nTraces, 2);
}

TEST(ProfileFixture, NegativeTraceCountCountsFrom65536) {
    FixtureFile fx(3, false, false);
    for (int t = 0; t < 3; ++t)
        fx.AddTrace(t);
    // A negative count is taken as 65536 plus the stored value: 65536 - 65533 = 3.
    fx.h.nTraces = -65533; // 3
    CF4Profile p(false);
    ASSERT_TRUE(LoadBytes(p, fx.Header() + fx.body));
    EXPECT_EQ(p.m_header.nTraces, 3);
}

TEST(ProfileFixture, GainProfileBesideTheFileIsApplied) {
    FixtureFile fx(8, false, false);
    fx.AddTrace(0);
    // Mode 0, 70 dB: from 1 at sample 0 to 10^3.5 at the last one.
    WriteBytes(TestPath("g.1.ac"), std::string(1, '\0') + Raw(int32_t(70)));
    CF4Profile p(false);
    ASSERT_TRUE(LoadBytes(p, fx.Header() + fx.body, "g.gpr2"));
    EXPECT_FLOAT_EQ(p.m_gain[0], 1.0f);
    // 70 dB divided by 20 gives the exponent 3.5, a factor of about 3162, and the same value
    // becomes the header's gain.
    EXPECT_NEAR(p.m_gain[7], std::pow(10.0, 3.5), 1e-2);
    EXPECT_NEAR(p.m_header.fGain, std::pow(10.0, 3.5), 1e-2);
}

TEST(ProfileFile, LoadGivesTheRangeOfAPassOverTheSamples) {
    // The loader gathers the display range while it reads; it must be the
    // range a pass over the loaded samples with the final gain finds: rows
    // of negative gain, a NaN, extremes in the last trace of a thread's
    // block, with and without a gain profile beside the file; by one thread
    // and three, and in the samples past the last whole 32 of a trace.
    for (const auto& [gainFile, team] : {std::pair{false, 3}, std::pair{true, 3}, std::pair{false, 1}}) {
        SCOPED_TRACE(testing::Message() << gainFile << " " << team);
        ThreadsScope threads(team);
        // Three threads share 1500 traces in blocks of 500, so traces 499, 999 and 1499 each end a
        // block.
        auto src = MakeProfileProfileFile(1500, 40, false, false);
        // Every fourth gain is negative, so a large sample can become the minimum: 250000 at
        // sample 8 turns into 250000 * -4.5 = -1125000 while this gain is in force.
        for (int s = 0; s < 40; ++s)
            src->m_gain[s] = s % 4 == 0 ? -0.5f * float(s + 1) : 0.25f * float(s + 1);
        src->SetSample(999, 7, std::nanf(""));
        src->SetSample(499, 8, 250000.0f);
        src->SetSample(1499, 9, -90000.0f);
        // Sample 39 lies past the first 32 of a 40-sample trace, in the rest that a loop over
        // groups of 32 leaves; with its gain of 10 it gives 3700000.
        src->SetSample(1000, 39, 370000.0f);
        src->SetSample(10, 38, std::nanf(""));
        const std::string path = TestPath(gainFile ? "range_g.gpr2" : "range.gpr2");
        if (gainFile)
            WriteBytes(TestPath("range_g.1.ac"), std::string(1, '\0') + Raw(int32_t(40)));
        ASSERT_TRUE(src->SaveFile(path));
        CF4Profile back(false);
        ASSERT_TRUE(back.LoadFile(path));
        // The loader's results are copied before UpdateRange overwrites them with those of its own
        // pass.
        const float lo = back.m_fDisplayMin, hi = back.m_fDisplayMax;
        const int hmin = back.m_nHeightMin, hmax = back.m_nHeightMax;
        const bool signedData = back.m_bSignedData;
        back.UpdateRange();
        EXPECT_EQ(lo, back.m_fDisplayMin);
        EXPECT_EQ(hi, back.m_fDisplayMax);
        EXPECT_EQ(hmin, back.m_nHeightMin);
        EXPECT_EQ(hmax, back.m_nHeightMax);
        EXPECT_EQ(signedData, back.m_bSignedData);
        EXPECT_EQ(hmax, 6);
    }
}

TEST(ProfileFile, BatchesAndStrideTailsLoadExactly) {
    // The records are read by batches and each row stored out from there.
    // Sample counts that leave rows and records at every alignment against
    // each other and a stride tail of 0 to 10 floats; blocks of 500 and 1500
    // traces end in a batch that the block does not fill. The stride past
    // the samples must come back zero, the range that of a pass over the
    // samples (a NaN taken as zero).
    struct Case {
        bool version1;
        int samples, team;
    };
    // A stride of 256 leaves tails of 0, 3, 10, 0 and 6 floats past the sample counts in this
    // list.
    for (const Case c : {Case{false, 256, 3}, Case{false, 253, 1}, Case{false, 246, 3}, Case{true, 256, 1},
                         Case{true, 250, 3}}) {
        SCOPED_TRACE(testing::Message() << c.version1 << " " << c.samples << " " << c.team);
        ThreadsScope threads(c.team);
        auto src = MakeProfileProfileFile(1500, c.samples, false, false);
        src->SetSample(499, c.samples - 1, 250000.0f);
        src->SetSample(1499, 0, -90000.0f);
        src->SetSample(500, 3, std::nanf(""));
        const std::string path = TestPath(c.version1 ? "rows.gpr" : "rows.gpr2");
        ASSERT_TRUE(src->SaveFile(path));
        CF4Profile back(false);
        // A second load into the block of the first, dirtied: nothing of it
        // may show through.
        ASSERT_TRUE(back.LoadFile(path));
        // Ones differ from the zeros expected in the stride tail, so a tail the loader skips is
        // caught by the loop below.
        std::fill(back.SampleBlock(), back.SampleBlock() + size_t(1500) * 256, 1.0f);
        ASSERT_TRUE(back.LoadFile(path));
        ASSERT_EQ(back.m_nStride, 256);
        ExpectSameProfile(*src, back, c.version1);
        for (int i = 0; i < 1500; ++i)
            for (int s = c.samples; s < 256; ++s)
                ASSERT_EQ(back.SampleBlock()[size_t(i) * 256 + size_t(s)], 0.0f) << i << " " << s;
        const float lo = back.m_fDisplayMin, hi = back.m_fDisplayMax;
        back.UpdateRange();
        EXPECT_EQ(lo, back.m_fDisplayMin);
        EXPECT_EQ(hi, back.m_fDisplayMax);
    }
}

// ---------------------------------------------------------------- bad input

TEST(ProfileBadInput, TruncatedHeadersFailWithoutCrashing) {
    FixtureFile fx(6, false, false);
    fx.AddTrace(0);
    const std::string whole = fx.Header() + fx.body;
    // The sizes end inside the header, the palette and the gain curve or at their borders; 512 +
    // 1024 + 10 stops 10 bytes into a gain curve of 24. None reaches a trace.
    for (size_t size : {size_t(0), size_t(3), size_t(4), size_t(100), size_t(511), size_t(512), size_t(900),
                        size_t(512 + 1024 + 10)}) {
        CF4Profile p(false);
        EXPECT_FALSE(LoadBytes(p, whole.substr(0, size))) << size;
        EXPECT_EQ(p.m_header.nTraces, 1);
    }
}

TEST(ProfileBadInput, CountsLargerThanTheFile) {
    for (bool compressed : {false, true}) {
        for (int count : {2147483647, 10000000, 70000}) {
            // A compressed body this small cannot hold the larger counts.
            if (compressed && count > 70000)
                continue;
            FixtureFile fx(5, false, compressed);
            for (int t = 0; t < 3; ++t)
                fx.AddTrace(t);
            fx.h.nTraces = count;
            fx.h.nMarks = 2000000000;
            fx.body += Raw(uint32_t(0));
            CF4Profile p(false);
            ASSERT_TRUE(LoadBytes(p, fx.Header() + (compressed ? BzProfileFile(fx.body) : fx.body))) << count;
            EXPECT_EQ(p.m_header.nTraces, 3);
            EXPECT_EQ(p.m_header.nMarks, 0);
        }
    }
}

TEST(ProfileBadInput, SampleCountOutsideTheTables) {
    for (int n : {0, -4, 16384, 1 << 30}) {
        FixtureFile fx(4, false, false);
        fx.AddTrace(0);
        fx.h.nSamples = n;
        CF4Profile p(false);
        Messages().Clear();
        EXPECT_FALSE(LoadBytes(p, fx.Header() + fx.body)) << n;
        EXPECT_EQ(Messages().messages.size(), 1u);
    }
}

TEST(ProfileBadInput, PictureCountAboveTenThousandGivesNoPictures) {
    FixtureFile fx(4, false, false);
    fx.AddTrace(0);
    // One more than the limit, followed by 72 bytes of filler where records would stand. The count
    // alone turns the pictures off; the trace still loads.
    fx.body += Raw(uint32_t(10001)) + std::string(24 * 3, '\x02');
    CF4Profile p(false);
    ASSERT_TRUE(LoadBytes(p, fx.Header() + fx.body));
    EXPECT_EQ(p.m_nPictures, 0);
    EXPECT_TRUE(p.m_hPictures.empty());
}

TEST(ProfileBadInput, PictureBlobLargerThanTheFile) {
    FixtureFile fx(4, false, false);
    fx.AddTrace(0);
    F4PictureRecord rec{1, kJpeg, 0};
    // The blob announces almost 4 GiB and has 4 bytes. Read as a signed number the size would be
    // -16, which a simple "larger than the rest" test would let through.
    fx.body += Raw(uint32_t(1)) + Raw(rec) + Raw(uint32_t(0xFFFFFFF0u)) + "tiny";
    CF4Profile p(false);
    ASSERT_TRUE(LoadBytes(p, fx.Header() + fx.body));
    EXPECT_EQ(p.m_nPictures, 0);
    // And a table cut short.
    FixtureFile fy(4, false, false);
    fy.AddTrace(0);
    fy.body += Raw(uint32_t(3)) + Raw(rec);
    ASSERT_TRUE(LoadBytes(p, fy.Header() + fy.body));
    EXPECT_EQ(p.m_nPictures, 0);
}

TEST(ProfileBadInput, CorruptStreamIsReportedAndNothingBreaks) {
    FixtureFile fx(200, false, true);
    for (int t = 0; t < 300; ++t)
        fx.AddTrace(t);
    fx.body += Raw(uint32_t(0));
    std::string stream = BzProfileFile(fx.body);
    for (size_t i = stream.size() / 2; i < stream.size() / 2 + 40; ++i)
        stream[i] = char(stream[i] ^ 0xA5);
    for (bool inFile : {false, true}) {
        CF4Profile p(inFile);
        Messages().Clear();
        const bool ok = LoadBytes(p, fx.Header() + stream);
        ASSERT_GE(Messages().messages.size(), 1u);
        EXPECT_NE(Messages().messages[0].text.find("при чтении файла"), std::string::npos);
        // Where the damage falls decides whether whole traces came before it, so both results are
        // accepted. After a success the trace count must be below 300 and agree with the trace
        // header vector.
        if (ok) {
            EXPECT_LT(p.m_header.nTraces, 300);
            EXPECT_EQ(p.m_pTraceHeaders.size(), size_t(p.m_header.nTraces));
        }
    }
    // A body that is no bzip2 data at all.
    CF4Profile p(false);
    Messages().Clear();
    // The header keeps its bzip2 flag while the body is plain. rfind with position 0 asks for a
    // text that starts with the given words.
    EXPECT_FALSE(LoadBytes(p, fx.Header() + fx.body));
    ASSERT_EQ(Messages().messages.size(), 1u);
    EXPECT_EQ(Messages().messages[0].text.rfind("Диагностика компрессора BZip2 при чтении файла\n\rОшибка формата файла", 0),
              0u);
}

// A parallel save of 1200 traces on 3 threads: streams of traces 0..399,
// 400..799, 800..1199, then the tail stream with the marks.
class DamagedBody : public ::testing::Test {
protected:
    void SetUp() override {
        ThreadsScope threads(3);
        m_p = MakeProfileProfileFile(1200, 64, false, true);
        m_p->m_header.dwFlags |= F4F_BZIP2 | F4F_MULTICHANNEL;
        ASSERT_TRUE(m_p->SaveFile(TestPath("whole.gpr2")));
        m_bytes = ReadBytes(TestPath("whole.gpr2"));
        // Collects where each stream starts. Compressed data could contain the signature by
        // chance, so the count of 4 is asserted before the tests index the list.
        for (size_t at = m_bytes.find("BZh91", 512); at != std::string::npos; at = m_bytes.find("BZh91", at + 5))
            m_streams.push_back(at);
        ASSERT_EQ(m_streams.size(), 4u);
    }
    // Loads bytes in every load mode; each must keep exactly the traces
    // 0..intact-1, equal to the saved ones, and name trace intact.
    void ExpectIntactPart(const std::string& bytes, int intact) {
        struct Mode {
            bool inFile, levelTraces, split;
            int threads;
        };
        // The modes are memory with three threads, memory with one, samples in a file, level
        // traces switched on, and the channel split. The same number of traces must remain in
        // each.
        for (const Mode m : {Mode{false, false, false, 3}, Mode{false, false, false, 1}, Mode{true, false, false, 3},
                             Mode{false, true, false, 3}, Mode{false, false, true, 3}}) {
            std::string file = bytes;
            if (m.levelTraces) {
                F4ProfileHeader h;
                // The flag is set in the saved bytes themselves, through a copy of the header; its
                // size does not change, so the stream offsets stay valid.
                std::memcpy(&h, file.data(), sizeof h);
                h.dwFlags |= F4F_LEVEL_TRACES;
                file.replace(0, sizeof h, Raw(h));
            }
            {
                ThreadsScope scope(m.threads);
                Messages().Clear();
                if (m.split) {
                    // The start-up switch: what it writes holds the intact traces only.
                    WriteBytes(TestPath("cut.gpr2"), file);
                    // The split returns 1 when no trace is intact. Otherwise it writes one file
                    // per channel, cut_01 to cut_03, and their trace counts must add up to the
                    // intact ones.
                    const int result = CF4Profile::SplitProfileFile(TestPath("cut.gpr2"));
                    ASSERT_FALSE(Messages().messages.empty());
                    EXPECT_NE(Messages().messages[0].text.find("начиная с трассы " + std::to_string(intact) + ":"),
                              std::string::npos);
                    if (intact == 0) {
                        EXPECT_EQ(result, 1);
                        continue;
                    }
                    int total = 0;
                    for (int c = 1; c <= 3; ++c) {
                        CF4Profile part(false);
                        ASSERT_TRUE(part.LoadFile(TestPath("cut_0" + std::to_string(c) + ".gpr2"))) << c;
                        total += part.m_header.nTraces;
                    }
                    EXPECT_EQ(total, intact);
                    continue;
                }
                CF4Profile back(m.inFile);
                const bool ok = LoadBytes(back, file, "damaged.gpr2");
                // Exactly one message is allowed, so a load that reports the same damage from
                // several threads or again on a second attempt fails here.
                ASSERT_EQ(Messages().messages.size(), 1u) << m.inFile << m.levelTraces;
                const std::string& text = Messages().messages[0].text;
                EXPECT_NE(text.find("при чтении файла"), std::string::npos) << text;
                EXPECT_NE(text.find("начиная с трассы " + std::to_string(intact) + ":"), std::string::npos) << text;
                if (intact == 0) {
                    EXPECT_FALSE(ok);
                    continue;
                }
                ASSERT_TRUE(ok);
                ASSERT_EQ(back.m_header.nTraces, intact);
                for (int t = 0; t < intact; ++t) {
                    ASSERT_EQ(back.m_pTraceHeaders[size_t(t)].nX, m_p->m_pTraceHeaders[size_t(t)].nX) << t;
                    ASSERT_EQ(Trace(back, t), Trace(*m_p, t)) << t;
                }
                // The marks are in the tail stream behind the damage, so they are lost with it.
                EXPECT_TRUE(back.m_pMarks.empty());
            }
        }
    }
    std::unique_ptr<CF4Profile> m_p;
    std::string m_bytes;
    std::vector<size_t> m_streams;
};

TEST_F(DamagedBody, OneChangedByteKeepsTheStreamsBeforeIt) {
    for (int stream : {0, 1, 2}) {
        std::string bytes = m_bytes;
        // Halfway between two stream starts is inside the compressed data, away from both
        // signatures. Damage in stream 1 keeps 1 * 400 traces, in stream 0 none.
        const size_t middle = (m_streams[size_t(stream)] + m_streams[size_t(stream) + 1]) / 2;
        bytes[middle] = char(bytes[middle] ^ 0x10);
        ExpectIntactPart(bytes, stream * 400);
    }
}

TEST_F(DamagedBody, FileEndingInsideAStreamKeepsTheStreamsBeforeIt) {
    // The cut is 1000 bytes into the third stream, so the first two with 2 * 400 traces remain.
    ExpectIntactPart(m_bytes.substr(0, m_streams[2] + 1000), 800);
}

TEST_F(DamagedBody, DamagedSignatureIsNoPlainTail) {
    std::string bytes = m_bytes;
    // "BZh" becomes "BXh". Without its signature the second stream looks like plain bytes after
    // the first, and the reader must report it rather than take it for a tail.
    bytes[m_streams[1] + 1] = 'X';
    ExpectIntactPart(bytes, 400);
}

TEST(ProfileBadInput, BodyThatDecodesBeyondItsHeaderIsCutOff) {
    // 60 KB of bzip2 data that would give about 6 GB.
    std::string zeros(4500000, '\0');
    // 4.5 million zeros shrink to a very small stream, so repeating it keeps the file short. The
    // size of the file says little about the decoded size; the loader has to stop at what the
    // header's counts allow.
    const std::string block = BzProfileFile(zeros);
    FixtureFile fx(16, false, true);
    for (int t = 0; t < 2; ++t)
        fx.AddTrace(t);
    std::string file = fx.Header() + BzProfileFile(fx.body);
    while (file.size() < 60000)
        file += block;
    CF4Profile p(false);
    Messages().Clear();
    ASSERT_TRUE(LoadBytes(p, file));
    EXPECT_EQ(p.m_header.nTraces, 2);
    EXPECT_EQ(p.GetSample(1, 3), FixtureFile::Sample(1, 3));
    ASSERT_EQ(Messages().messages.size(), 1u);
    EXPECT_NE(Messages().messages[0].text.find("Выходной буфер переполнен"), std::string::npos);

    // A header that claims more traces than the body can hold is refused.
    FixtureFile fy(16383, false, true);
    fy.AddTrace(0);
    // A record has 44 + 4 * 16383 = 65576 bytes, so two billion of them would need about 131 TB.
    fy.h.nTraces = 2000000000;
    Messages().Clear();
    EXPECT_FALSE(LoadBytes(p, fy.Header() + BzProfileFile(fy.body)));
    ASSERT_EQ(Messages().messages.size(), 1u);
    EXPECT_EQ(Messages().messages[0].text, "Непредусмотренный формат файла");
}

TEST(ProfileBadInput, RandomBytesAfterAGoodHeader) {
    // The fixed seed repeats the same 40 inputs on each run, so a failure can be reproduced.
    std::mt19937 rng(12345);
    for (int round = 0; round < 40; ++round) {
        FixtureFile fx(1 + int(rng() % 64), round % 2 == 0, round % 3 == 0);
        fx.h.nTraces = int(rng() % 100000);
        fx.h.nMarks = int(rng());
        std::string junk(rng() % 5000, '\0');
        for (char& c : junk)
            c = char(rng());
        if (round % 5 == 0)
            junk = "BZh91" + junk;
        CF4Profile p(round % 4 == 0);
        // The result is ignored because junk may happen to form traces. What must hold either way
        // is that the header's count matches the trace header vector.
        LoadBytes(p, fx.Header() + junk);
        EXPECT_EQ(p.m_pTraceHeaders.size(), size_t(p.m_header.nTraces));
    }
}

// The compressed bytes of a stream can hold "BZh91" by chance: the used-byte
// map of a block is written bit for bit right after the block header, so a
// body that uses exactly the right byte values puts the signature at byte 20
// of every stream.
TEST(ProfileFixture, SignatureInsideCompressedDataDoesNotCutAStream) {
    // Bytes 0..47 of the body may only be these; 48..255 are free.
    const std::vector<uint8_t> required = {0, 8, 13, 16, 18, 19, 21, 24, 25, 27, 33, 34, 35, 38, 41, 42, 46};
    std::mt19937 rng(99);
    auto freeByte = [&] { return uint8_t(48 + rng() % 208); };
    ThreadsScope threads(3);
    auto p = std::make_unique<CF4Profile>(false);
    const int traces = 1200, samples = 64;
    ASSERT_TRUE(p->AllocTraces(traces, samples, true));
    p->m_header.dwFlags = F4F_BZIP2 | F4F_KEEP_POSITIONS;
    // Palette entries 0x00RRGGBB: the first ones carry the required bytes.
    for (int k = 0; k < 256; ++k)
        p->m_palette[k] = uint32_t(freeByte()) | uint32_t(freeByte()) << 8 | uint32_t(freeByte()) << 16;
    // On a little-endian machine 0x00080D10 is stored as 16, 13, 8, 0, all four from the list. The
    // sixth entry ends the list with 46 and pads with 48, a free value.
    p->m_palette[0] = 0x00080D10;
    p->m_palette[1] = 0x00151312;
    p->m_palette[2] = 0x001B1918;
    p->m_palette[3] = 0x00232221;
    p->m_palette[4] = 0x002A2926;
    p->m_palette[5] = 0x0030302E;
    for (int s = 0; s < samples; ++s)
        p->m_gain[s] = 1.0f; // 00 00 80 3F
    std::vector<uint8_t> row(size_t(p->m_nStride) * 4);
    for (int i = 0; i < traces; ++i) {
        // Every trace holds all required bytes, so that every stream's first
        // block uses them; the other bytes are free ones, never four alike.
        uint8_t th[44];
        for (uint8_t& b : th)
            b = freeByte();
        std::memcpy(th, required.data(), required.size());
        std::memcpy(&p->m_pTraceHeaders[size_t(i)], th, sizeof th);
        for (size_t b = 0; b < size_t(samples) * 4; ++b)
            row[b] = freeByte();
        ASSERT_TRUE(p->WriteTrace(reinterpret_cast<const float*>(row.data()), i));
    }
    const std::string path = TestPath("chance.gpr2");
    ASSERT_TRUE(p->SaveFile(path));
    const std::string bytes = ReadBytes(path);
    ASSERT_EQ(bytes.substr(512 + 20, 5), "BZh91") << "the body no longer puts the signature inside stream 0";
    CBzip2Chain chain;
    chain.Decode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), 512, 1);
    ASSERT_EQ(chain.Result(), 0);
    EXPECT_EQ(chain.StreamCount(), 3u);
    // Each of the three streams shows the signature at its start and again inside, so at least 6
    // matches are expected against 3 streams.
    EXPECT_GE(CountOf(bytes.substr(512), "BZh91"), 2 * chain.StreamCount());

    for (int t : {1, 3}) {
        ThreadsScope readers(t);
        CF4Profile back(false);
        ASSERT_TRUE(back.LoadFile(path));
        EXPECT_TRUE(Messages().messages.empty());
        ExpectSameProfile(*p, back, false);
    }
}

// ---------------------------------------------------------------- failing saves

TEST(ProfileSave, FullTargetReportsAndKeepsTheOldFile) {
    for (bool compressed : {false, true}) {
        const std::string path = TestPath("keep.gpr2");
        WriteBytes(path, "the user's old file");
        auto p = MakeProfileProfileFile(3000, 256, false, false);
        if (compressed)
            p->m_header.dwFlags |= F4F_BZIP2;
        // A file-size limit makes the disk full for this process.
        struct sigaction ignore{}, old{};
        // By default SIGXFSZ ends the process; when it is ignored, the write past the limit fails
        // with an error that SaveFile can report.
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGXFSZ, &ignore, &old);
        rlimit saved{};
        getrlimit(RLIMIT_FSIZE, &saved);
        rlimit small = saved;
        // Only the soft limit is lowered. The hard limit stays, so the process may raise it again
        // afterwards. The traces of the plain body take 3000 * 1068 bytes, about 3.2 MB.
        small.rlim_cur = 20000; // well below either body
        setrlimit(RLIMIT_FSIZE, &small);
        Messages().Clear();
        const bool ok = p->SaveFile(path);
        // The limit and the signal handler are restored before the checks, so that file output
        // from a failing check or a later test is not cut.
        setrlimit(RLIMIT_FSIZE, &saved);
        sigaction(SIGXFSZ, &old, nullptr);
        EXPECT_FALSE(ok);
        EXPECT_GE(Messages().messages.size(), 1u);
        EXPECT_NE(Messages().messages[0].text.find(path), std::string::npos);
        EXPECT_EQ(ReadBytes(path), "the user's old file");
        // The exact listing shows that no temporary file is left beside the old one.
        EXPECT_EQ(ListDir(TestDir()), (std::vector<std::string>{"config", "data", "keep.gpr2", "program", "tmp"}));
        EXPECT_EQ(AppBzip2Stream().GetState(), CBzip2Stream::kClosed);
    }
}

TEST(ProfileSave, UnwritableTargetReports) {
    auto p = MakeProfileProfileFile(3, 4, false, false);
    EXPECT_FALSE(p->SaveFile(TestPath("missing/folder/p.gpr2")));
    ASSERT_EQ(Messages().messages.size(), 1u);
    EXPECT_NE(Messages().messages[0].text.find("missing/folder/p.gpr2"), std::string::npos);
}

// ---------------------------------------------------------------- compressed bodies decoded in place

TEST(ProfileFile, CompressedBodyOfEveryLayoutLoadsWhole) {
    struct Case {
        int traces, samples;
        bool marks, pictures, version1;
        int saveThreads, loadThreads;
    };
    // Streams laid out by the parallel writer (with and without the tail
    // stream), one sequential stream, pictures with no marks (no tail of
    // marks for the reader to expect), a version-1 file, a stride longer
    // than the samples, more readers than streams.
    for (const Case c : {Case{2001, 64, true, true, false, 3, 3}, Case{2001, 64, false, false, false, 4, 2},
                         Case{1500, 64, true, false, false, 1, 4}, Case{1500, 64, false, true, false, 3, 3},
                         Case{1200, 100, true, false, true, 2, 7}, Case{1000, 300, false, false, false, 2, 1}}) {
        // extras brings marks and pictures together, so the unwanted kind is removed again below.
        auto p = MakeProfileProfileFile(c.traces, c.samples, false, c.marks || c.pictures);
        if (!c.marks)
            p->m_pMarks.clear();
        if (!c.pictures) {
            p->m_pPictures.clear();
            p->m_hPictures.clear();
            p->m_nPictures = 0;
            p->m_nPictureBytes = 0;
        }
        p->m_header.dwFlags |= F4F_BZIP2;
        const std::string path = TestPath(c.version1 ? "in.gpr" : "in.gpr2");
        {
            ThreadsScope threads(c.saveThreads);
            ASSERT_TRUE(p->SaveFile(path));
        }
        ThreadsScope threads(c.loadThreads);
        CF4Profile back(false);
        ASSERT_TRUE(back.LoadFile(path)) << c.traces;
        EXPECT_TRUE(Messages().messages.empty()) << c.traces;
        ExpectSameProfile(*p, back, c.version1);
        // The rows' ends past the samples are zero.
        std::vector<float> row(size_t(back.m_nStride));
        ASSERT_TRUE(back.ReadTrace(row.data(), c.traces - 1));
        EXPECT_TRUE(std::all_of(row.begin() + c.samples, row.end(), [](float v) { return v == 0.0f; }));
        // p computes its range now, from the samples it was built with, as a separate value to
        // hold against the loader's.
        p->UpdateRange();
        EXPECT_FLOAT_EQ(back.m_fDisplayMax, p->m_fDisplayMax) << c.traces;
        EXPECT_FLOAT_EQ(back.m_fDisplayMin, p->m_fDisplayMin) << c.traces;
    }
}

TEST(ProfileFile, WatchedLoadShowsEveryStreamsWholeTracesInTheirPlaces) {
    auto p = MakeProfileProfileFile(3000, 64, false, true);
    p->m_header.dwFlags |= F4F_BZIP2;
    const std::string path = TestPath("w.gpr2");
    ThreadsScope threads(3); // three streams of 1000 traces, read on three threads
    ASSERT_TRUE(p->SaveFile(path));

    CF4Profile back(false);
    CLoadWatch watch;
    // The watch must be attached before LoadFile and must outlive the load, because the callback
    // refers to the locals around it.
    back.m_pLoadWatch = &watch;
    int calls = 0;
    bool whole = true;
    std::vector<CLoadWatch::Span> last;
    watch.onArrival = [&] {
        // As the window reads them: under the lock, only what has arrived.
        std::lock_guard<std::mutex> lock(watch.mutex);
        // Calls made once the watch is closed are skipped; the spans are compared while the load
        // still feeds them.
        if (watch.closed)
            return;
        ++calls;
        ASSERT_EQ(watch.spans.size(), 3u);
        EXPECT_EQ(std::memcmp(back.m_palette, p->m_palette, sizeof p->m_palette), 0);
        EXPECT_EQ(std::memcmp(back.m_gain, p->m_gain, 64 * sizeof(float)), 0);
        for (size_t k = 0; k < 3; ++k) {
            // A span covers traces begin to end - 1 of one stream; the three start at 0, 1000 and
            // 2000, and end grows as traces arrive.
            const CLoadWatch::Span& s = watch.spans[k];
            EXPECT_EQ(s.begin, int(k) * 1000);
            EXPECT_LE(s.end, s.begin + 1000);
            if (!last.empty())
                EXPECT_GE(s.end, last[k].end); // a span only grows
            for (int t = s.begin; t < s.end; ++t) {
                // The results are gathered in one flag, so a mismatch across thousands of traces
                // gives one failure after the load.
                whole = whole && std::memcmp(&back.m_pTraceHeaders[size_t(t)], &p->m_pTraceHeaders[size_t(t)],
                                             sizeof(F4TraceHeader)) == 0;
                whole = whole && std::memcmp(back.SampleBlock() + int64_t(t) * back.m_nStride,
                                             p->SampleBlock() + int64_t(t) * p->m_nStride, 64 * sizeof(float)) == 0;
            }
        }
        EXPECT_LE(watch.lo, watch.hi);
        // The copy serves two checks: the next call compares its spans against it, and after the
        // load it must show each span full.
        last = watch.spans;
    };
    ASSERT_TRUE(back.LoadFile(path));
    EXPECT_GT(calls, 0) << "the traces did not arrive in place";
    EXPECT_TRUE(whole);
    // Each stream's traces showed as it decoded, all of them by its end.
    ASSERT_EQ(last.size(), 3u);
    for (size_t k = 0; k < 3; ++k)
        EXPECT_EQ(last[k].end, last[k].begin + 1000) << "stream " << k;
    EXPECT_TRUE(watch.closed);
    ExpectSameProfile(*p, back, false);
}

TEST(ProfileFile, WatchedLoadThatStartsOverForgetsWhatItShowed) {
    // A damaged second stream: the traces shown in place are taken back
    // before the load decodes the body again.
    auto p = MakeProfileProfileFile(3000, 64, false, true);
    p->m_header.dwFlags |= F4F_BZIP2;
    const std::string path = TestPath("wd.gpr2");
    {
        ThreadsScope threads(3);
        ASSERT_TRUE(p->SaveFile(path));
    }
    std::string bytes = ReadBytes(path);
    // Searching from 600 skips the first stream's signature at 512 and lands on the second stream;
    // the byte 2000 further on is then changed inside its data.
    const size_t second = bytes.find("BZh91", 600);
    ASSERT_NE(second, std::string::npos);
    bytes[second + 2000] = char(bytes[second + 2000] ^ 0x55);
    WriteBytes(path, bytes);

    CF4Profile back(false);
    CLoadWatch watch;
    back.m_pLoadWatch = &watch;
    bool closedEmpty = false;
    // A closed watch with no spans is the sign to forget what was shown; the flag holds the state
    // seen at the last closing call.
    watch.onArrival = [&] {
        std::lock_guard<std::mutex> lock(watch.mutex);
        if (watch.closed)
            closedEmpty = watch.spans.empty();
    };
    // The result is not checked: what matters is that fewer than 3000 traces remain and that the
    // watch was emptied.
    back.LoadFile(path);
    EXPECT_TRUE(closedEmpty) << "the window was not told to forget";
    EXPECT_LT(back.m_header.nTraces, 3000);
}
