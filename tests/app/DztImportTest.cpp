// The document's DZT import on hand-built files and the shared sample: every
// sample exact, whatever the width, channel count and sample count; the
// sanitizer run catches a read past what the file gave.
#include "AppOptions.h"
#include "Delvora32Doc.h"
#include "ForeignFormats.h"
#include "DztFile.h"
#include "FileAsk.h"
#include "Settings.h"
#include "TestEnv.h"

#include "../model/DztFixture.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using namespace dlv;
using namespace dlv::test;

namespace {

struct OneAnswer : IFileAsker {
    std::string path;
    std::string Ask(const FileAsk&) override { return path; }
};

// Imports path as File > Import > DZT does: the pending format, then a new document.
std::unique_ptr<CDelvora32Doc> ImportDzt(const std::string& path) {
    CDelvora32Doc::s_pendingImport = FindForeignFormat("dzt");
    OneAnswer asker;
    asker.path = path;
    SetFileAsker(&asker);
    auto doc = std::make_unique<CDelvora32Doc>();
    const bool ok = doc->OnNewDocument();
    SetFileAsker(nullptr);
    CDelvora32Doc::s_pendingImport = nullptr;
    return ok ? std::move(doc) : nullptr;
}

// The fixture's value of sample k of scan s of channel c, as its width holds it.
float Expected(size_t s, int k, int c, int bits = 16) {
    const long v = long(s) * 7 + long(k) * 3 + c;
    if (bits == 8)
        return float(int(uint8_t(v + 128)) - 128);
    if (bits == 16)
        return float(int(uint16_t(v + 32768)) - 32768);
    return float(v);
}

} // namespace

// Sample counts below, at and above the trace stride; a file of several
// megabytes, so the reads cross block boundaries.
TEST(DztImport, EverySampleOfEveryWidthAndChannelCount) {
    struct Case {
        int channels, bits, samples;
        size_t scans;
    };
    for (const Case c : {Case{1, 16, 64, 30}, Case{1, 16, 100, 30}, Case{2, 8, 300, 21}, Case{1, 32, 128, 9},
                         Case{3, 16, 512, 1500}, Case{1, 32, 20000, 3}}) {
        SCOPED_TRACE(std::to_string(c.channels) + " x " + std::to_string(c.bits) + " bits x " +
                     std::to_string(c.samples));
        const std::string path = TestPath("in.dzt");
        WriteBytes(path, DztBytes(c.channels, c.bits, c.samples, c.scans, 50));
        Messages().Clear();
        auto doc = ImportDzt(path);
        ASSERT_NE(doc, nullptr);
        CF4Profile& p = doc->m_profile;
        const int q = c.samples > kMaxSamples ? (c.samples - 1) / kMaxSamples + 1 : 1;
        const int kept = c.samples / q;
        ASSERT_EQ(p.m_header.nTraces, int(c.scans) * c.channels);
        ASSERT_EQ(p.m_header.nSamples, kept);
        std::vector<float> row(size_t(p.m_nStride));
        for (size_t s = 0; s < c.scans; s += std::max<size_t>(1, c.scans / 40))
            for (int ch = 0; ch < c.channels; ++ch) {
                const int t = int(s) * c.channels + ch;
                ASSERT_TRUE(p.ReadTrace(row.data(), t));
                for (int k = 0; k < kept; ++k)
                    ASSERT_EQ(row[size_t(k)], Expected(s, k * q, ch, c.bits)) << "scan " << s << " sample " << k;
                for (int k = kept; k < p.m_nStride; ++k)
                    ASSERT_EQ(row[size_t(k)], 0.0f) << "the row past the samples is empty";
                EXPECT_EQ(p.m_pTraceHeaders[size_t(t)].nChannel, ch + 1);
            }
        EXPECT_EQ(p.m_pTraceHeaders[size_t(c.channels) * (c.scans - 1)].nPosition, int((c.scans - 1) * 20));
        EXPECT_FALSE(Messages().Contains("обрезан"));
        // The range the import leaves is the one a pass over every trace finds
        // (the largest samples are in the last scans).
        const float lo = p.m_fDisplayMin, hi = p.m_fDisplayMax;
        p.UpdateRange();
        EXPECT_EQ(lo, p.m_fDisplayMin);
        EXPECT_EQ(hi, p.m_fDisplayMax);
    }
}

// Words at both ends of each width and around its middle, every sample
// kept and every q-th of a scan longer than a trace holds, with two
// channels, in memory and in the temporary file: each sample is its word as
// the width codes it (8 and 16 bits unsigned around the middle, 32 signed).
TEST(DztImport, WordsAtTheEndsOfEveryWidth) {
    struct Case {
        int bits, samples;
        bool onDisk;
    };
    const std::vector<uint32_t> words[] = {
        {0, 1, 127, 128, 129, 254, 255},
        {0, 1, 0x7FFF, 0x8000, 0x8001, 0xFFFE, 0xFFFF},
        {0x80000000u, 0x80000001u, 0xFFFFFFFFu, 0, 1, 16777217, 0x7FFFFFFF},
    };
    const int channels = 2;
    const size_t scans = 5;
    for (const Case c : {Case{8, 41, false}, Case{16, 41, false}, Case{32, 41, false}, Case{8, 2 * kMaxSamples + 7, false},
                         Case{16, 3 * kMaxSamples + 1, false}, Case{32, kMaxSamples + 9, false}, Case{16, 41, true},
                         Case{8, kMaxSamples + 9, true}}) {
        SCOPED_TRACE(std::to_string(c.bits) + " bits x " + std::to_string(c.samples) + (c.onDisk ? " on disk" : ""));
        const std::vector<uint32_t>& table = words[c.bits / 16];
        auto word = [&](size_t s, int ch, int k) { return table[(s * 3 + size_t(ch) + size_t(k)) % table.size()]; };
        std::string bytes = DztBytes(channels, c.bits, c.samples, 0);
        for (size_t s = 0; s < scans; ++s)
            for (int ch = 0; ch < channels; ++ch)
                for (int k = 0; k < c.samples; ++k) {
                    const uint32_t w = word(s, ch, k);
                    char b[4];
                    std::memcpy(b, &w, 4); // little-endian, as the file lays its words
                    bytes.append(b, size_t(c.bits / 8));
                }
        const std::string path = TestPath("ends.dzt");
        WriteBytes(path, bytes);
        AppOptions::Instance().dataOnDisk = c.onDisk;
        auto doc = ImportDzt(path);
        AppOptions::Instance().dataOnDisk = false;
        ASSERT_NE(doc, nullptr);
        CF4Profile& p = doc->m_profile;
        ASSERT_EQ(p.m_bInFile, c.onDisk);
        const int q = c.samples > kMaxSamples ? (c.samples - 1) / kMaxSamples + 1 : 1;
        const int kept = c.samples / q;
        ASSERT_EQ(p.m_header.nTraces, int(scans) * channels);
        ASSERT_EQ(p.m_header.nSamples, kept);
        std::vector<float> row(size_t(p.m_nStride));
        for (size_t s = 0; s < scans; ++s)
            for (int ch = 0; ch < channels; ++ch) {
                ASSERT_TRUE(p.ReadTrace(row.data(), int(s) * channels + ch));
                for (int k = 0; k < kept; ++k) {
                    const uint32_t w = word(s, ch, k * q);
                    const float want = c.bits == 8    ? float(int(w) - 128)
                                       : c.bits == 16 ? float(int(w) - 32768)
                                                      : float(int32_t(w));
                    ASSERT_EQ(row[size_t(k)], want) << "scan " << s << " channel " << ch << " sample " << k;
                }
                for (int k = kept; k < p.m_nStride; ++k)
                    ASSERT_EQ(row[size_t(k)], 0.0f) << "the row past the samples is empty";
            }
    }
}

// Cut inside a scan: the whole scans open, and the message says how many of
// how many; cut inside the header: no document, and the reason.
TEST(DztImport, ACutFileSaysWhatIsMissing) {
    const std::string whole = DztBytes(2, 16, 128, 40);
    const std::string path = TestPath("cut.dzt");
    WriteBytes(path, whole.substr(0, 2048 + (25 * 2 + 1) * 256 + 100));
    Messages().Clear();
    auto doc = ImportDzt(path);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->m_profile.m_header.nTraces, 50);
    EXPECT_EQ(doc->m_profile.GetSample(49, 5), Expected(24, 5, 1));
    EXPECT_TRUE(Messages().Contains("Файл " + path + " обрезан: прочитано 50 трасс из 52"));

    WriteBytes(path, whole.substr(0, 700));
    Messages().Clear();
    EXPECT_EQ(ImportDzt(path), nullptr);
    ASSERT_EQ(Messages().messages.size(), 1u);
    EXPECT_EQ(Messages().messages[0].text,
              "Файл " + path + " не открыт как DZT: он короче заголовка DZT (700 байт из 1024)");
}

// The header's permittivity: one no medium has (the fuzz input's 5e35,
// infinity) is replaced by 1 with a warning naming the file and the field,
// and the settings keep a value the parameter dialog can show when the
// document closes (5e35 x 10 overflowed the integer).
TEST(DztImport, APermittivityNoMediumHasIsReplacedAndTold) {
    struct Case {
        float stored, taken;
        bool warned;
        int er10;
    };
    for (const Case c : {Case{5e35f, 1, true, 10}, Case{INFINITY, 1, true, 10}, Case{101, 1, true, 10},
                         Case{6.5f, 6.5f, false, 65}, Case{0, 1, false, 10}, Case{NAN, 1, false, 10}}) {
        SCOPED_TRACE(c.stored);
        std::string bytes = DztBytes(1, 16, 64, 4);
        std::memcpy(&bytes[dzt::kPermittivity], &c.stored, 4);
        const std::string path = TestPath("eps.dzt");
        WriteBytes(path, bytes);
        WriteProfileInt("Header Init", "Er10", 40);
        Messages().Clear();
        auto doc = ImportDzt(path);
        ASSERT_NE(doc, nullptr);
        EXPECT_EQ(doc->m_profile.m_header.fEpsilon, c.taken);
        EXPECT_EQ(Messages().Contains("Файл " + path + ": диэлектрическая проницаемость = "), c.warned);
        doc.reset();
        EXPECT_EQ(GetProfileInt("Header Init", "Er10", -1), c.er10);
    }
}

// The shared sample, every sample against the file's own words.
TEST(DztImport, TheSharedSampleIsExact) {
    const std::string dir = SamplesDir();
    if (dir.empty())
        GTEST_SKIP() << "../shared/samples is absent";
    const std::string path = dir + "/dzt/FILE____032.DZT";
    auto doc = ImportDzt(path);
    ASSERT_NE(doc, nullptr);
    const std::string bytes = ReadBytes(path);
    CF4Profile& p = doc->m_profile;
    ASSERT_EQ(p.m_header.nTraces, 1040);
    std::vector<float> row(size_t(p.m_nStride));
    for (int t = 0; t < 1040; ++t) {
        ASSERT_TRUE(p.ReadTrace(row.data(), t));
        for (int k = 0; k < 512; ++k) {
            const size_t at = 1024 + (size_t(t) * 512 + size_t(k)) * 2;
            const int word = uint8_t(bytes[at]) | uint8_t(bytes[at + 1]) << 8;
            ASSERT_EQ(row[size_t(k)], float(word - 32768)) << t << " " << k;
        }
    }
}
