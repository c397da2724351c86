// The recorder on its own: roll-over, counters, repeats, the header with and
// without the options file, and a failed write that keeps the whole traces.
#include "DelvoraFile.h"
#include "Paths.h"
#include "PlbLink.h"
#include "TestEnv.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// A file that cannot be opened gives an empty vector rather than an error, and At then reads zeros
// from it.
std::vector<uint8_t> FileBytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

// Copies the value out byte by byte, because a file offset need not be aligned for T. A read that
// would run past the end returns zero instead of touching memory outside the buffer.
template <class T> T At(const std::vector<uint8_t>& b, size_t off) {
    T v{};
    if (off + sizeof v <= b.size())
        std::memcpy(&v, b.data() + off, sizeof v);
    return v;
}

// The traces begin at byte 3584: a 512-byte header, 256 palette entries of 4 bytes, then 512 gain
// floats. The last gain value sits at 512 + 1024 + 511 * 4 = 3580, right before the first trace.
constexpr size_t kFirstTrace = 512 + 1024 + 2048;

// The position is a 32-bit field 8 bytes into each trace, and traces lie back to back, so trace 2
// is read at 3584 + 2 * kGprTraceBytes + 8.
int32_t PositionOf(const std::vector<uint8_t>& b, int trace) {
    return At<int32_t>(b, kFirstTrace + size_t(trace) * plb::kGprTraceBytes + 8);
}

} // namespace

// Positions advance by the 16-bit difference between counters. In the second file 4 starts at 1,
// 65535 adds 65531 to give 65532, and 2 adds 3 (2 - 65535 modulo 65536) to give 65535.
TEST(PulsebridgeRecord, RollsOverCountsPositionsAndSkipsRepeats) {
    plb::PlbLink link;
    plb::DelvoraFile& rec = plb::DelvoraFile::Instance();
    const std::string base = dlv::test::TestPath("run");
    ASSERT_TRUE(rec.StartRecording(link, base + ".gpr"));
    link.maxTracesPerFile = 3;
    // Counters 1, 2, 3, 4, a repeat of 4, then 65535 and a wrap to 2.
    for (uint16_t c : {1, 2, 3, 4, 4, 65535, 2})
        rec.WriteTrace(link, c, 7, nullptr);
    // The files are read under their final names only after this, since a recording still open
    // carries a .part suffix.
    rec.Detach(link);
    const auto first = FileBytes(base + "0000_0000.gpr");
    const auto second = FileBytes(base + "0000_0001.gpr");
    EXPECT_EQ(At<int32_t>(first, 24), 3);
    EXPECT_EQ(At<int32_t>(second, 24), 3) << "4, 65535 and 2: the repeat of 4 is not written";
    EXPECT_EQ(first.size(), kFirstTrace + 3 * plb::kGprTraceBytes);
    EXPECT_EQ(PositionOf(first, 0), 1);
    EXPECT_EQ(PositionOf(first, 2), 3);
    EXPECT_EQ(At<int32_t>(first, kFirstTrace + 24), 7) << "the channel position";
    EXPECT_EQ(PositionOf(second, 0), 1) << "positions start again in the next file";
    EXPECT_EQ(PositionOf(second, 1), 65532);
    EXPECT_EQ(PositionOf(second, 2), 65535) << "a wrap from 65535 to 2 advances by 3";
    EXPECT_EQ(At<int64_t>(second, 48), 3) << "the next file starts where the last ended";
    EXPECT_EQ(link.seriesNumber.load(), 1) << "detaching ends the series";
}

// With one trace to a file, the second trace needs a new file. The number after 9999 is 0 in the
// next series, because the name has room for four digits.
TEST(PulsebridgeRecord, FileNumber9999RollsOverToTheNextSeries) {
    plb::PlbLink link;
    plb::DelvoraFile& rec = plb::DelvoraFile::Instance();
    const std::string base = dlv::test::TestPath("long");
    ASSERT_TRUE(rec.StartRecording(link, base + ".gpr"));
    link.maxTracesPerFile = 1;
    link.fileNumber = 9999;
    rec.WriteTrace(link, 1, 0, nullptr);
    rec.WriteTrace(link, 2, 0, nullptr);
    // Close, unlike Detach, does not end the series, so the 1 expected below comes from the
    // roll-over alone.
    rec.Close();
    EXPECT_EQ(link.seriesNumber.load(), 1);
    EXPECT_EQ(link.fileNumber.load(), 0);
    EXPECT_EQ(At<int32_t>(FileBytes(base + "0001_0000.gpr"), 24), 1);
}

TEST(PulsebridgeRecord, HeaderFromTheOptionsFileOrItsDefaults) {
    plb::PlbLink link;
    plb::DelvoraFile& rec = plb::DelvoraFile::Instance();
    // An options file left by another test would replace the defaults checked here.
    std::remove(plb::PlbOptionsPath().c_str());
    const std::string base = dlv::test::TestPath("hdr");
    ASSERT_TRUE(rec.StartRecording(link, base + ".gpr"));
    rec.WriteTrace(link, 1, 0, nullptr);
    // Read before Close, because closing replaces the provisional trace count with the real one.
    auto open = FileBytes(rec.CurrentPath() + ".part");
    EXPECT_EQ(At<int32_t>(open, 24), 45000) << "until the file is closed";
    EXPECT_EQ(At<uint32_t>(open, 0), 0xFEDCBA98u);
    EXPECT_EQ(At<int32_t>(open, 20), 1024);
    EXPECT_EQ(At<float>(open, 40), 10.0f);
    EXPECT_EQ(At<int32_t>(open, 124), -1000);
    EXPECT_EQ(At<int32_t>(open, 128), 1000);
    // Header texts are stored in Windows-1251, one byte a letter, and end with a zero byte.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(open.data() + 184)), "\xC2\xE0\xE3\xEE\xED") << "Вагон";
    EXPECT_EQ(At<int64_t>(open, 80), At<int64_t>(open, 88));
    EXPECT_EQ(At<uint32_t>(open, 512), 0x00FFFFFFu) << "palette entry 0 white";
    EXPECT_EQ(At<uint32_t>(open, 512 + 255 * 4), 0u);
    EXPECT_EQ(At<float>(open, 512 + 1024 + 511 * 4), 1.0f) << "gain curve";
    EXPECT_EQ(link.sampleSizeMm, 1);
    rec.Close();

    {
        std::ofstream o(plb::PlbOptionsPath(), std::ios::binary);
        o << "Номер профиля=17\r\nЕпсилон=4.5\r\nНачальная координата Х=123456789012\r\nОбъект=Мост\r\n";
    }
    ASSERT_TRUE(rec.StartRecording(link, base + "2.gpr"));
    rec.Close();
    // The number follows the base name directly: "hdr2" and "0000_0000" make "hdr20000_0000.gpr".
    const auto withOptions = FileBytes(base + "20000_0000.gpr");
    EXPECT_EQ(At<int32_t>(withOptions, 8), 17);
    EXPECT_EQ(At<float>(withOptions, 40), 4.5f);
    // The value does not fit in 32 bits, so it survives only if it is both parsed and stored as
    // 64-bit.
    EXPECT_EQ(At<int64_t>(withOptions, 56), 123456789012LL);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(withOptions.data() + 224)), "\xCC\xEE\xF1\xF2");
    EXPECT_EQ(At<int32_t>(withOptions, 24), 0) << "no traces, count stored on close";
}

TEST(PulsebridgeRecord, AFullDiskStopsRecordingAndKeepsTheWholeTraces) {
    plb::PlbLink link;
    plb::DelvoraFile& rec = plb::DelvoraFile::Instance();
    const std::string base = dlv::test::TestPath("full");
    ASSERT_TRUE(rec.StartRecording(link, base + ".gpr"));
    // The file-size limit stands in for a full disk: room for 2.5 traces.
    struct sigaction ignore {};
    // By default SIGXFSZ ends the process. Once it is ignored, a write beyond the limit fails with
    // EFBIG, and the recorder can handle that like any other write error.
    ignore.sa_handler = SIG_IGN;
    struct sigaction old {};
    sigaction(SIGXFSZ, &ignore, &old);
    rlimit was{};
    getrlimit(RLIMIT_FSIZE, &was);
    rlimit small = was;
    // Only the soft limit is lowered, so the process may raise it again afterwards. The third
    // trace fits by half, which leaves a partial trace for the recorder to cut off.
    small.rlim_cur = kFirstTrace + plb::kGprTraceBytes * 5 / 2;
    setrlimit(RLIMIT_FSIZE, &small);
    // Trace 3 hits the limit; 4 and 5 arrive after recording has stopped and must add nothing to
    // the file.
    for (uint16_t c = 1; c <= 5; ++c)
        rec.WriteTrace(link, c, 0, nullptr);
    // The limit goes back before the signal handler, so at no moment can a long write kill the
    // process. Both are restored before the checks, as they apply to the whole test binary.
    setrlimit(RLIMIT_FSIZE, &was);
    sigaction(SIGXFSZ, &old, nullptr);
    EXPECT_FALSE(rec.IsOpen()) << "recording stopped";
    EXPECT_NE(rec.Error().find(base + "0000_0000.gpr"), std::string::npos) << rec.Error();
    // The status says it in the interface's words, not the system's English.
    EXPECT_NE(link.StatusText().find("Запись остановлена: " + base + "0000_0000.gpr: файл больше, чем допускает диск"),
              std::string::npos)
        << link.StatusText();
    EXPECT_EQ(link.StatusText().find(std::strerror(EFBIG)), std::string::npos) << link.StatusText();
    // The file has its final name, without .part, even though recording ended in an error.
    const auto kept = FileBytes(base + "0000_0000.gpr");
    EXPECT_EQ(At<int32_t>(kept, 24), 2);
    EXPECT_EQ(kept.size(), kFirstTrace + 2 * plb::kGprTraceBytes);
}
