// The bytes of a parallel bzip2 save: one stream per thread block, each the
// stream libbz2 makes of that block's bytes when given them all and then
// asked to finish, whatever way the writer gets there. Streams of several
// bzip2 blocks, with runs of equal bytes across the block edges, and data
// that does not compress.
#include "Bzip2Stream.h"
#include "F4Profile.h"

#include "AppOptions.h"
#include "MemFile.h"
#include "TestEnv.h"
#include "ThreadsScope.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

using namespace dlv;
using namespace dlv::test;

namespace {

enum class Fill { Waves, Runs, Noise };

constexpr int kSamples = 768;

CF4Profile& Make(CF4Profile& p, Fill fill, int traces) {
    EXPECT_TRUE(p.AllocTraces(traces, kSamples, true));
    p.m_header.nTimeRange = 64;
    p.m_header.dwFlags |= F4F_BZIP2;
    for (int k = 0; k < 256; ++k)
        p.m_palette[k] = uint32_t(k * 0x010203) & 0xFFFFFF;
    uint32_t x = 7;
    auto next = [&x] { return x = x * 1664525u + 1013904223u; };
    // Runs: mostly short runs of one byte value, now and then one of 250-260
    // bytes, so that the runs of the block packing (4 bytes and a count, at
    // most 255) meet the edges of the blocks in every state.
    uint8_t value = 0;
    int left = 0;
    for (int t = 0; t < traces; ++t) {
        F4TraceHeader& th = p.m_pTraceHeaders[size_t(t)];
        th.nPosition = t * 5;
        th.nChannel = 1;
        float* row = p.SampleBlock() + size_t(t) * size_t(p.m_nStride);
        if (fill == Fill::Runs) {
            auto* bytes = reinterpret_cast<uint8_t*>(row);
            for (int b = 0; b < kSamples * 4; ++b) {
                if (left == 0) {
                    const uint32_t r = next() >> 8;
                    left = r % 64 == 0 ? 250 + int(r % 11) : 1 + int(r % 6);
                    value = uint8_t(value + 1 + (r >> 12) % 3);
                }
                bytes[b] = value;
                --left;
            }
        } else {
            for (int s = 0; s < kSamples; ++s)
                row[s] = fill == Fill::Waves ? float(std::round(std::sin(s * 0.21 + t * 0.002) * 20000.0 *
                                                                  std::exp(-s / 150.0) + double(next() >> 26)))
                                             : std::bit_cast<float>((next() & 0x7F7FFFFFu) | 0x00800000u);
        }
    }
    return p;
}

// The stream of s as the plain writer makes it (all of s, then the end).
std::string Bz(const std::string& s) {
    CMemFile file;
    CBzip2Stream z;
    z.SetQuiet(true);
    EXPECT_TRUE(z.SetCompressed(CBzip2Stream::kBzip2));
    EXPECT_TRUE(z.OpenWrite(&file));
    EXPECT_TRUE(z.Write(s.data(), s.size()));
    EXPECT_TRUE(z.CloseWrite());
    return std::string(reinterpret_cast<const char*>(file.Data()), file.Size());
}

// The file as one stream per block of traces (the earlier blocks one trace
// larger), the first stream with palette and gain curve, a plain zero
// picture count behind.
std::string Expected(const CF4Profile& p, const std::string& header, int threads) {
    const int traces = p.m_header.nTraces;
    const size_t sampleBytes = size_t(kSamples) * 4;
    std::string out = header;
    for (int k = 0; k < threads; ++k) {
        const int base = traces / threads, rem = traces % threads;
        const int begin = k * base + std::min(k, rem), end = begin + base + (k < rem ? 1 : 0);
        std::string body;
        if (k == 0) {
            body.append(reinterpret_cast<const char*>(p.m_palette), sizeof p.m_palette);
            body.append(reinterpret_cast<const char*>(p.m_gain), sampleBytes);
        }
        for (int i = begin; i < end; ++i) {
            body.append(reinterpret_cast<const char*>(&p.m_pTraceHeaders[size_t(i)]), sizeof(F4TraceHeader));
            const float* row = p.SampleBlock() + size_t(i) * size_t(p.m_nStride);
            body.append(reinterpret_cast<const char*>(row), sampleBytes);
        }
        out += Bz(body);
    }
    return out + std::string(4, '\0');
}

uint64_t Fnv(const std::string& s) {
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : s)
        h = (h ^ c) * 1099511628211ull;
    return h;
}

} // namespace

TEST(ParallelSaveBytes, EachThreadBlockIsTheStreamOfItsBytes) {
    struct Case {
        Fill fill;
        int traces;
        int threads;
        uint64_t digest; // of the body, as the writer of one stream per thread has always written it
    };
    const Case cases[] = {
        {Fill::Waves, 3000, 3, 0x180da8652236e0b8ull},
        {Fill::Runs, 3000, 3, 0xe219de8bc00eaf7cull},
        {Fill::Noise, 2200, 4, 0xe4c7ba788deb8511ull},
        {Fill::Waves, 1000, 8, 0xad97c76324d33c4dull},
    };
    for (const Case& c : cases) {
        ThreadsScope threads(c.threads);
        CF4Profile p(false);
        Make(p, c.fill, c.traces);
        const std::string path = TestPath("par.gpr2");
        ASSERT_TRUE(p.SaveFile(path));
        const std::string bytes = ReadBytes(path);
        ASSERT_GT(bytes.size(), 512u);
        const std::string expected = Expected(p, bytes.substr(0, 512), c.threads);
        EXPECT_EQ(bytes.size(), expected.size()) << int(c.fill) << " " << c.threads;
        EXPECT_TRUE(bytes == expected) << int(c.fill) << " " << c.threads;
        EXPECT_EQ(Fnv(bytes.substr(512)), c.digest) << int(c.fill) << " " << c.threads;
    }
}
