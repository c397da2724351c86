/*
 * Checks how a profile is stored: the .dat format, the temporary file behind file storage, and the
 * header defaults kept in the settings. Files are built word by word or read back as raw bytes, so
 * reader and writer are tested against the format and not just against each other. A file is a run
 * of traces of 256 or 512 words and a header of 256 words, normally last; a version 7 header may
 * come first. Failed loads and saves must report a message and leave the old state intact.
 */
#include "GPRProf.h"

#include "Settings.h"
#include "TestEnv.h"

#include <climits>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

using namespace dlv;
using namespace dlv::test;

namespace {

// A .dat image built word by word, as the format lays it out.
struct DatImage {
    std::vector<uint16_t> words;
    // The image grows to the highest word written and gaps are zero, so the last Put decides the
    // file size.
    void Put(size_t w, int v) {
        if (words.size() <= w)
            words.resize(w + 1, 0);
        words[w] = uint16_t(v);
    }
    std::string Bytes() const {
        std::string s;
        // Low byte first, whatever the byte order of the machine.
        for (uint16_t w : words) {
            s.push_back(char(w & 0xFF));
            s.push_back(char(w >> 8));
        }
        return s;
    }
};

// Header words at base: texts one character per word.
void PutText(DatImage& img, size_t base, int firstWord, const std::string& bytes) {
    // The cast to uint8_t keeps letters above 0x7F from being sign-extended: 0x88 must be stored
    // as 0x0088, not 0xFF88.
    for (size_t i = 0; i < bytes.size(); ++i)
        img.Put(base + size_t(firstWord) + i, uint8_t(bytes[i]));
}

// headerAt is a byte offset and w a word index. The result is signed, so the same helper also
// reads samples.
int HeaderWord(const std::string& file, size_t headerAt, int w) {
    return int16_t(uint8_t(file[headerAt + 2 * w]) | uint8_t(file[headerAt + 2 * w + 1]) << 8);
}

// With channelOf2 set, the channel words alternate 1, 2, 1, and so on; otherwise all are 1. The
// modulo keeps samples within -15000 to 14999, inside a short.
void Fill(CGPRProf& p, int traces, int nSample, int channelOf2 = 0) {
    ASSERT_TRUE(p.Allocate(traces, nSample));
    for (int t = 0; t < traces; ++t) {
        for (int j = 0; j < nSample; ++j)
            p.SetSample(t, j, short((t * 1000 + j * 7) % 30000 - 15000));
        p.SetSample(t, nSample, short(channelOf2 ? 1 + t % 2 : 1));
    }
}

} // namespace

TEST(GPRProfFile, HandBuiltFileWithHeaderAtTheEndLoads) {
    // Two traces of 256 words, then the header; version 4 texts in DOS Cyrillic.
    DatImage img;
    for (int t = 0; t < 2; ++t) {
        for (int j = 0; j < 255; ++j)
            img.Put(size_t(t * 256 + j), (t + 1) * 100 - j);
        img.Put(size_t(t * 256 + 255), 3); // channel word
    }
    // Two traces of 256 words come first, so the header starts at word 512. Words 252 and 255 of
    // the first trace hold -152 and 3, so the start of the file cannot pass for a version 7
    // header.
    const size_t h = 512;
    img.Put(h + 0, 0x1111);
    img.Put(h + 1, 42);
    // StartPos is split: the low half in word 2 and the high half in word 18, together 0x15678.
    img.Put(h + 2, 0x5678);
    img.Put(h + 18, 0x0001);
    img.Put(h + 3, 60);
    img.Put(h + 5, 255);
    img.Put(h + 6, 90);
    img.Put(h + 8, 25);
    img.Put(h + 10, 110);
    img.Put(h + 17, 1);
    img.Put(h + 20, 7);
    // Marks start at word 21 and end at the first zero.
    img.Put(h + 21, 1);
    img.Put(h + 22, 2);
    PutText(img, h, 101, "13.05.99");
    PutText(img, h, 111, "\x88\xA2\xA0\xAD\xAE\xA2  "); // "Иванов" in 866, blank-padded
    PutText(img, h, 131, "\xE0\xA5\xAA\xA0");           // "река": e0 is a letter of the upper block
    PutText(img, h, 161, "A\xB3Z");                     // 0xB3 is a box-drawing byte, kept
    img.Put(h + 252, 4);
    img.Put(h + 253, 0x2222);
    img.Put(h + 255, 9999);
    const std::string path = TestPath("hand.dat");
    WriteBytes(path, img.Bytes());
    ASSERT_EQ(img.Bytes().size(), 2u * 512 + 512);

    CGPRProf p(false);
    ASSERT_TRUE(p.Load(path));
    EXPECT_EQ(p.GetTraceCount(), 2);
    EXPECT_EQ(p.GetSampleCount(), 255);
    EXPECT_EQ(p.m_nStride, 256);
    EXPECT_EQ(p.GetSample(0, 0), 100);
    EXPECT_EQ(p.GetSample(1, 254), 200 - 254);
    EXPECT_EQ(p.GetSample(1, 255), 3);
    const GprProfHeader& hd = p.m_header;
    EXPECT_EQ(hd.Word0, 0x1111);
    EXPECT_EQ(hd.Word1, 42);
    EXPECT_EQ(hd.StartPos, 0x15678);
    EXPECT_EQ(hd.TimeRange, 60);
    EXPECT_EQ(hd.Er10, 90);
    EXPECT_EQ(hd.Ddx, 25);
    EXPECT_EQ(hd.La, 110);
    EXPECT_EQ(hd.Ddy, 7);
    EXPECT_EQ(hd.Marks[0], 1);
    EXPECT_EQ(hd.Marks[1], 2);
    EXPECT_EQ(hd.Marks[2], 0);
    EXPECT_STREQ(hd.Date, "13.05.99");
    EXPECT_STREQ(hd.Operator, "\xC8\xE2\xE0\xED\xEE\xE2"); // cp1251, trailing blanks gone
    EXPECT_STREQ(hd.Object, "\xF0\xE5\xEA\xE0");
    EXPECT_STREQ(hd.Desc1, "A\xB3Z");
    EXPECT_EQ(hd.Version, 4);
    EXPECT_EQ(hd.Word253, 0x2222);
    EXPECT_EQ(hd.EndMark, 9999);

    CGPRProf byPath(path.c_str());
    EXPECT_EQ(byPath.GetTraceCount(), 2);
    EXPECT_EQ(byPath.GetSample(1, 0), 200);
    // The constructor has no result to return, so it throws where Load returns false.
    EXPECT_THROW(CGPRProf(TestPath("missing.dat")), std::system_error);
}

TEST(GPRProfFile, RoundTripKeepsTracesHeaderAndTexts) {
    struct Case {
        int nSample;
        bool inFile;
        int stride;
    } cases[] = {{255, false, 256}, {255, true, 256}, {400, false, 512}, {511, true, 512}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nSample);
        SCOPED_TRACE(c.inFile);
        CGPRProf p(c.inFile);
        Fill(p, 5, c.nSample);
        EXPECT_EQ(p.m_nStride, c.stride);
        p.m_header.TimeRange = 80;
        p.m_header.Er10 = 60;
        // A negative value beyond 16 bits checks that both halves and the sign survive the split
        // into two words.
        p.m_header.StartPos = -123456;
        // With state 2 the arrival set here comes through Save unchanged; the search made on
        // saving must not replace it.
        p.m_header.FirstArrivalState = 2;
        p.m_header.FirstArrival = 12;
        p.m_header.Word4 = -5;
        p.m_header.Marks[0] = 2;
        p.m_header.Marks[1] = 5;
        std::strcpy(p.m_header.Operator, "\xCF\xE5\xF2\xF0\xEE\xE2"); // "Петров", letters of both halves
        std::strcpy(p.m_header.Desc3, "abc def");
        std::strcpy(p.m_header.Date, "01.02.03");
        p.m_header.Version = 3;
        const std::string path = TestPath("rt.dat");
        ASSERT_TRUE(p.Save(path));

        const std::string bytes = ReadBytes(path);
        // For 255 samples this is 5 x 512 + 512 = 3072 bytes, for 400 samples 5 x 1024 + 512 =
        // 5632.
        ASSERT_EQ(bytes.size(), size_t(5 * c.stride * 2 + 512));
        const size_t at = bytes.size() - 512;
        EXPECT_EQ(HeaderWord(bytes, at, 252), 4); // any version but 7 is written as 4
        EXPECT_EQ(HeaderWord(bytes, at, 255), 9999);
        EXPECT_EQ(HeaderWord(bytes, at, 5), c.nSample);
        EXPECT_EQ(HeaderWord(bytes, at, 111), 0x8F); // "П" in 866
        // The name starts at word 111 and has six letters, so word 117 is the first one after it.
        EXPECT_EQ(HeaderWord(bytes, at, 117), 0x20); // blank after the text
        EXPECT_EQ(HeaderWord(bytes, at, 51), 0);
        // The channel word follows the samples in every trace.
        EXPECT_EQ(HeaderWord(bytes, size_t(c.stride * 2 * 3), c.nSample), 1);

        // Loading into the other kind of storage shows that the file does not depend on where the
        // traces were kept.
        CGPRProf q(!c.inFile);
        ASSERT_TRUE(q.Load(path));
        EXPECT_EQ(q.GetTraceCount(), 5);
        EXPECT_EQ(q.m_nStride, c.stride);
        for (int t = 0; t < 5; ++t)
            for (int j = 0; j <= c.nSample; ++j)
                ASSERT_EQ(q.GetSample(t, j), p.GetSample(t, j)) << t << " " << j;
        EXPECT_EQ(q.m_header.StartPos, -123456);
        EXPECT_EQ(q.m_header.FirstArrival, 12);
        EXPECT_EQ(q.m_header.Word4, -5);
        EXPECT_EQ(q.m_header.Marks[1], 5);
        EXPECT_STREQ(q.m_header.Operator, "\xCF\xE5\xF2\xF0\xEE\xE2");
        EXPECT_STREQ(q.m_header.Desc3, "abc def");
        EXPECT_STREQ(q.m_header.Date, "01.02.03");
        EXPECT_EQ(q.m_header.Version, 4);
    }
}

TEST(GPRProfFile, VersionSevenHeaderAtTheStart) {
    // Header first (version 7, end mark), then two traces of 512 words.
    DatImage img;
    img.Put(3, 100);
    img.Put(5, 300);
    img.Put(131, 0xC0); // version 7 texts are not converted
    img.Put(252, 7);
    img.Put(255, 9999);
    for (int t = 0; t < 2; ++t) {
        for (int j = 0; j < 300; ++j)
            img.Put(size_t(256 + t * 512 + j), j - t);
        img.Put(size_t(256 + t * 512 + 300), 9);
    }
    // Writing the last word of the second trace stretches the image to whole traces; without it
    // the file would end at the channel word.
    img.Put(256 + 2 * 512 - 1, 0);
    const std::string path = TestPath("v7.dat");
    WriteBytes(path, img.Bytes());

    CGPRProf p(true);
    ASSERT_TRUE(p.Load(path));
    EXPECT_EQ(p.GetTraceCount(), 2);
    EXPECT_EQ(p.m_nStride, 512);
    EXPECT_EQ(p.GetSample(1, 299), 298);
    EXPECT_EQ(p.GetSample(1, 300), 9);
    EXPECT_STREQ(p.m_header.Object, "\xC0");

    // Saved back: header at the end, version 7 kept.
    ASSERT_TRUE(p.Save(path));
    const std::string out = ReadBytes(path);
    ASSERT_EQ(out.size(), 2u * 1024 + 512);
    EXPECT_EQ(HeaderWord(out, 2048, 252), 7);
    EXPECT_EQ(HeaderWord(out, 2048, 131), 0xC0);
    // Trace 1 starts at byte 1024 and sample 299 lies 598 bytes further on.
    EXPECT_EQ(HeaderWord(out, 1024 + 598, 0), 298); // trace 1, sample 299

    // Version 7 without its end mark in front: the header is the one at the end.
    DatImage other;
    // Both the version in word 252 and the end mark in word 255 are needed for a header in front.
    // Here the first 256 words are an ordinary trace whose sample 252 happens to be 7.
    other.Put(252, 7);
    other.Put(255, 1234);
    other.Put(256 + 5, 255);
    other.Put(256 + 252, 4);
    other.Put(256 + 255, 9999);
    WriteBytes(path, other.Bytes());
    CGPRProf q(false);
    ASSERT_TRUE(q.Load(path));
    EXPECT_EQ(q.GetTraceCount(), 1);
    EXPECT_EQ(q.m_header.Version, 4);
    EXPECT_EQ(q.GetSample(0, 252), 7);
}

TEST(GPRProfFile, BadFilesAreRefusedAndTheProfileIsKept) {
    auto headerEnd = [](int traces, int nSample, int channelTraces) {
        DatImage img;
        const int stride = nSample > 255 ? 512 : 256;
        const size_t h = size_t(traces) * size_t(stride);
        // The traces are left as zeros. Word 254 carries the number of traces the header claims
        // for its channel.
        img.Put(h + 5, nSample);
        img.Put(h + 252, 4);
        img.Put(h + 254, channelTraces);
        img.Put(h + 255, 9999);
        return img.Bytes();
    };
    // Each case breaks one rule. The half trace keeps its header whole: 2560 bytes less the first
    // 512 leave 1536 bytes of samples, one and a half traces of 1024. The case with 600 samples
    // exceeds even the larger stride of 512.
    struct Case {
        const char* name;
        std::string bytes;
        const char* message;
    } cases[] = {
        {"empty", "", "короче заголовка"},
        {"short", std::string(100, '\0'), "короче заголовка"},
        {"cut", headerEnd(2, 255, 0).substr(0, 700), "обрезан"},
        {"half a long trace", headerEnd(2, 300, 0).substr(512), "обрезан"},
        {"more traces claimed", headerEnd(2, 255, 5), "больше трасс (5)"},
        {"samples beyond the stride", headerEnd(2, 600, 0), "отсчётов"},
        {"header only", headerEnd(0, 255, 0), "не содержит трасс"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = TestPath("bad.dat");
        WriteBytes(path, c.bytes);
        CGPRProf p(false);
        Fill(p, 3, 255);
        // Cleared for each case, so that a message from the case before cannot satisfy the check.
        Messages().Clear();
        EXPECT_FALSE(p.Load(path));
        EXPECT_TRUE(Messages().Contains(c.message));
        EXPECT_EQ(p.GetTraceCount(), 3);
        EXPECT_EQ(p.GetSample(2, 10), 2 * 1000 + 70 - 15000);

        // The lower-level reader leaves an empty profile.
        int fd = ::open(path.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        std::string why;
        // Unlike Load, this works on the profile itself, so a failure costs the old traces. Code
        // that must keep them has to go through Load. The descriptor stays with the caller, who
        // closes it.
        EXPECT_FALSE(p.ReadProfile(fd, &why));
        ::close(fd);
        EXPECT_FALSE(why.empty());
        EXPECT_EQ(p.GetTraceCount(), 0);
    }
    Messages().Clear();
    CGPRProf p(false);
    EXPECT_FALSE(p.Load(TestPath("missing.dat")));
    EXPECT_EQ(Messages().messages.size(), 1u);
}

TEST(GPRProfFile, SavingFindsTheFirstArrivalOfASingleChannelProfile) {
    CGPRProf p(false);
    ASSERT_TRUE(p.Allocate(4, 255));
    // The sign alternates from trace to trace, so a plain mean of the traces would be zero; the
    // arrival at sample 40 must still be found.
    for (int t = 0; t < 4; ++t)
        p.SetSample(t, 40, short(t % 2 ? -9000 : 9000));
    p.m_header.TimeRange = 0;
    p.m_header.Er10 = 0;
    p.m_header.La = 300;
    // Save raises the zero TimeRange to 1 and Er10 to 10. The zero sample is found by dividing by
    // the time range, which a zero would make impossible.
    ASSERT_TRUE(p.Save(TestPath("fa.dat")));
    EXPECT_EQ(p.m_header.FirstArrivalState, 1);
    EXPECT_EQ(p.m_header.FirstArrival, 40);
    EXPECT_EQ(p.m_header.TimeRange, 1);
    EXPECT_EQ(p.m_header.Er10, 10);
    // 40 - 300 x 3 x 256 / 300 / 1 + 1
    EXPECT_EQ(p.m_header.ZeroSample, 40 - 768 + 1);
}

TEST(GPRProfFile, SplitChannelsWritesOneFilePerChannel) {
    CGPRProf p(true);
    Fill(p, 5, 255, 2); // channels 1, 2, 1, 2, 1
    // A stale count of 9 written to the file would make Load refuse it, since only 5 traces are
    // there.
    p.m_header.ChannelTraces = 9; // left from an earlier split; more than the profile holds
    p.m_bSplitChannels = true;
    const std::string path = TestPath("run.dat");
    ASSERT_TRUE(p.Save(path));
    const std::string one = ReadBytes(TestPath("run_01.dat"));
    const std::string two = ReadBytes(TestPath("run_02.dat"));
    // Channel 1 has traces 0, 2 and 4, channel 2 has traces 1 and 3. Each file states its own
    // count in word 254, and the second trace of channel 2 is trace 3 of the profile.
    ASSERT_EQ(one.size(), 3u * 512 + 512);
    ASSERT_EQ(two.size(), 2u * 512 + 512);
    EXPECT_EQ(HeaderWord(one, 3 * 512, 254), 3);
    EXPECT_EQ(HeaderWord(two, 2 * 512, 254), 2);
    EXPECT_EQ(HeaderWord(two, 512, 0), p.GetSample(3, 0));
    // The whole file stays readable: its own count does not claim more traces.
    CGPRProf q(false);
    ASSERT_TRUE(q.Load(path));
    EXPECT_EQ(q.GetTraceCount(), 5);

    // A save that cannot be made says so and leaves no file behind.
    Messages().Clear();
    EXPECT_FALSE(p.Save(TestPath("missing/run.dat")));
    EXPECT_EQ(Messages().messages.size(), 1u);
    EXPECT_TRUE(ListDir(TestPath("missing")).empty());
}

TEST(GPRProfStorage, CacheAndCopiesKeepEveryTrace) {
    CGPRProf f(true);
    EXPECT_FALSE(f.TempFilePath().empty());
    Fill(f, 4, 255);
    // With 255 samples the valid indexes run to 255, the channel word, and traces to 3; anything
    // beyond is refused.
    EXPECT_FALSE(f.SetSample(0, 256, 1));
    EXPECT_FALSE(f.SetSample(4, 0, 1));
    f.SetSample(3, 5, 777); // left dirty in the cache
    CGPRProf m(false);
    // Assignment takes over the kind of storage along with the traces, and must include the
    // changed sample that may so far be in the cache alone.
    m = f;
    EXPECT_TRUE(m.m_bInFile);
    EXPECT_EQ(m.GetSample(3, 5), 777);
    // A copy gets a temporary file of its own. Sharing one would let either profile change or
    // remove the traces of the other.
    CGPRProf copy(f);
    EXPECT_NE(copy.TempFilePath(), f.TempFilePath());
    for (int t = 0; t < 4; ++t)
        for (int j = 0; j < 256; ++j)
            ASSERT_EQ(copy.GetSample(t, j), f.GetSample(t, j));
    CGPRProf mem(false);
    Fill(mem, 2, 300);
    // Going from file to memory storage also gives up the temporary file path.
    f = mem;
    EXPECT_FALSE(f.m_bInFile);
    EXPECT_TRUE(f.TempFilePath().empty());
    EXPECT_EQ(f.GetSample(1, 299), mem.GetSample(1, 299));
    std::string temp;
    {
        CGPRProf gone(copy);
        temp = gone.TempFilePath();
        EXPECT_EQ(::access(temp.c_str(), F_OK), 0);
    }
    EXPECT_NE(::access(temp.c_str(), F_OK), 0); // the temporary file goes with its profile
    EXPECT_EQ(::access(copy.TempFilePath().c_str(), F_OK), 0);
}

TEST(GPRProfSettings, HeaderDefaultsRoundTrip) {
    WriteProfileInt("Header Init", "NRel", 150);
    WriteProfileInt("Header Init", "NSample", 300);
    WriteProfileInt("Header Init", "Er10", 55);
    WriteProfileString("Header Init", "Operator", "Сидоров");
    CGPRProf p(false);
    // The stored 150 traces come back as 100, and the later save writes 100. Settings not given
    // take their defaults: Ddy 5 and levels 30 and 80.
    p.LoadHeaderDefaults();
    EXPECT_EQ(p.GetTraceCount(), 100);
    EXPECT_EQ(p.GetSampleCount(), 300);
    EXPECT_EQ(p.m_nStride, 512);
    EXPECT_EQ(p.m_header.Er10, 55);
    EXPECT_EQ(p.m_header.Ddy, 5);
    EXPECT_EQ(p.m_nWhite, 30);
    EXPECT_EQ(p.m_nBlack, 80);
    // Loading has already written this key, as the fallback here is 0.
    EXPECT_EQ(GetProfileInt("Header Init", "AmpWinSizeHor", 0), INT_MAX);
    // The header holds one cp1251 byte per letter, so the text is converted on loading and back on
    // saving.
    EXPECT_STREQ(p.m_header.Operator, "\xD1\xE8\xE4\xEE\xF0\xEE\xE2");

    // The window is as wide as the 100 traces and is turned into INT_MAX, both in the member and
    // in the settings.
    p.m_nAmpWinHor = 100;
    p.m_bSpectrum = 1;
    p.m_nWhite = 5;
    p.SaveHeaderDefaults();
    EXPECT_EQ(p.m_nAmpWinHor, INT_MAX);
    EXPECT_EQ(GetProfileInt("Header Init", "AmpWinSizeHor", 0), INT_MAX);
    // The fallback -1 shows that the key was not written, although m_nWhite was changed to 5.
    EXPECT_EQ(GetProfileInt("Header Init", "WhiteProcent", -1), -1); // spectra keep the levels out
    EXPECT_EQ(GetProfileInt("Header Init", "NRel", 0), 100);
    EXPECT_EQ(GetProfileInt("Header Init", "IDVersion", 0), 4);
    EXPECT_EQ(GetProfileString("Header Init", "Operator", ""), "Сидоров");
}
