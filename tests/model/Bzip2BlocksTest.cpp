// Streams whose blocks are compressed apart: byte for byte libbz2's stream
// of the same input, at the edges where libbz2 closes a block.
#include "Bzip2Blocks.h"
#include "Bzip2Stream.h"

#include "MemFile.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <string>
#include <sys/resource.h>
#include <vector>

using namespace dlv;

namespace {

constexpr size_t kFull = 899981; // packed bytes that close a block of size 9

// What the profile writer's stream makes of s: all of it given, then the
// end asked for. (libbz2's one-call compression closes a block that fills
// at the input's last byte differently.)
std::string Bz(const std::string& s) {
    CMemFile file;
    CBzip2Stream z;
    z.SetQuiet(true);
    EXPECT_TRUE(z.SetCompressed(CBzip2Stream::kBzip2));
    EXPECT_TRUE(z.OpenWrite(&file));
    EXPECT_TRUE(s.empty() || z.Write(s.data(), s.size()));
    EXPECT_TRUE(z.CloseWrite());
    return std::string(reinterpret_cast<const char*>(file.Data()), file.Size());
}

// The input in pieces of piece bytes, as the profile's records come.
Bzip2Input Input(const std::string& s, size_t piece) {
    return {s.size(), [&s, piece](uint64_t pos, const uint8_t** data) {
                *data = reinterpret_cast<const uint8_t*>(s.data()) + pos;
                return size_t(std::min<uint64_t>(piece - pos % piece, s.size() - pos));
            }};
}

std::string Write(const std::vector<std::string>& inputs, int threads, size_t piece = 1000) {
    std::vector<Bzip2Input> streams;
    for (const std::string& s : inputs)
        streams.push_back(Input(s, piece));
    CMemFile file;
    WriteBzip2Streams(file, streams, threads);
    return std::string(reinterpret_cast<const char*>(file.Data()), file.Size());
}

// Bytes that never repeat the one before: each is packed as it is.
std::string Alternating(size_t n) {
    std::string s(n, 'a');
    for (size_t i = 1; i < n; i += 2)
        s[i] = 'b';
    return s;
}

} // namespace

TEST(Bzip2Blocks, SameBytesAsOneLibbz2Stream) {
    std::string runs;
    // Runs of every length around the packing's limits (4, 255), then the
    // same again, so that block edges fall inside and just after runs.
    for (int round = 0; round < 40; ++round)
        for (int len : {1, 2, 3, 4, 5, 254, 255, 256, 300, 510, 511, 1000})
            runs += std::string(size_t(len), char('A' + (round * 7 + len) % 50));
    while (runs.size() < 6 * kFull)
        runs += runs.substr(0, std::min(runs.size(), 6 * kFull - runs.size())) + "x";
    uint32_t x = 5;
    std::string noise(2 * kFull + 12345, '\0');
    for (char& c : noise)
        c = char((x = x * 1664525u + 1013904223u) >> 24);
    struct Case {
        const char* name;
        std::string input;
    };
    // An input that fills a block with its last byte makes libbz2 put that
    // byte in a block of its own.
    const std::vector<Case> cases = {
        {"one byte", "z"},
        {"one short of full", Alternating(kFull)},
        {"full at the last byte", Alternating(kFull + 1)},
        {"one past full", Alternating(kFull + 2)},
        {"two blocks full at the last byte", Alternating(2 * kFull + 1)},
        {"runs", runs},
        {"noise", noise},
        {"one long run", std::string(5 * kFull, '\0')},
    };
    for (const Case& c : cases)
        for (int threads : {1, 4}) {
            const std::string got = Write({c.input}, threads);
            EXPECT_TRUE(got == Bz(c.input)) << c.name << ", threads " << threads;
        }
}

TEST(Bzip2Blocks, StreamsFollowInOrder) {
    const std::vector<std::string> inputs = {Alternating(kFull + 1), "", std::string(3000000, 'q') + "end",
                                             Alternating(10)};
    std::string expected;
    for (const std::string& s : inputs)
        expected += Bz(s);
    for (int threads : {1, 3, 8})
        EXPECT_TRUE(Write(inputs, threads, 7) == expected) << threads;
}

TEST(Bzip2Blocks, FileErrorReachesTheCaller) {
    struct Full : CMemFile {
        void Write(const void*, size_t) override { throw CFileException(28, "full.gpr2"); }
    } file;
    const std::string s = Alternating(3 * kFull);
    EXPECT_THROW(WriteBzip2Streams(file, {Input(s, 4096)}, 4), CFileException);
}

TEST(Bzip2Blocks, BlocksThatCannotWaitInATemporaryFileWaitInTheirCompressors) {
    // A file-size limit stops the writes to the temporary file where blocks
    // wait for their turn; the target is in memory and takes everything.
    std::string runs;
    uint32_t x = 9;
    while (runs.size() < 4 * kFull) {
        x = x * 1664525u + 1013904223u;
        runs += std::string(1 + (x >> 29), char(x >> 20));
    }
    struct sigaction ignore{}, old{};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &old);
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    small.rlim_cur = 50000;
    setrlimit(RLIMIT_FSIZE, &small);
    const std::string got = Write({runs, runs.substr(0, 2 * kFull)}, 8);
    setrlimit(RLIMIT_FSIZE, &saved);
    sigaction(SIGXFSZ, &old, nullptr);
    EXPECT_TRUE(got == Bz(runs) + Bz(runs.substr(0, 2 * kFull)));
}
