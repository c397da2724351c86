/*
 * Records live profiles trace by trace and checks what reaches the file or the shared memory.
 * LiveProfile fills the slots from the Value formula; then BeginRecordingFile, WriteRecordedTrace
 * for rising trace numbers and FinishRecordingFile run in that order, through Record or a loop in
 * the test. The file tests load the result into a second CF4Profile, and ExpectRecorded compares
 * it with the same formula, so the recording profile's memory plays no part in the check.
 * Recordings that stop early, by a write error or a killed process, must still load with the
 * traces written until then.
 */
#include "F4Profile.h"

#include "File.h"
#include "Paths.h"
#include "../../platform/stand-ins/spoolbank/Spoolbank.h"
#include "TestEnv.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

using namespace dlv;
using namespace dlv::test;

namespace {

constexpr int kSamplesRecord = 64;

// Whole numbers times one half are exact in float, so the checks can compare for equality: trace
// 399, sample 63 gives 199531.5. With fewer than 1000 samples no two cells share a value.
float Value(int t, int s) { return float(t * 1000 + s) * 0.5f; }

// A live profile of traces slots, each filled as it would be recorded.
std::unique_ptr<CF4Profile> LiveProfile(int traces, int samples = kSamplesRecord) {
    auto p = std::make_unique<CF4Profile>(false);
    EXPECT_TRUE(p->AllocTraces(traces, samples, true));
    p->m_header.nStepX = 10;
    p->m_header.nTimeRange = 0;
    p->m_header.dwFlags &= ~uint32_t(F4F_BZIP2); // a new profile follows the stream's last mode
    for (int t = 0; t < traces; ++t) {
        for (int s = 0; s < samples; ++s)
            p->SetSample(t, s, Value(t, s));
        F4TraceHeader& th = p->m_pTraceHeaders[size_t(t)];
        th.nPosition = t * 10;
        // File times count units of 100 ns, so 10000000 puts the traces one second apart;
        // ExpectRecorded recomputes the same times.
        th.ftTime = Split(kFileTimeUnixEpoch + int64_t(t) * 10000000);
        th.nChannel = 1;
    }
    return p;
}

// A failed ASSERT here returns from this helper alone, and the calling test goes on.
void ExpectRecorded(const CF4Profile& loaded, int traces) {
    CF4Profile& l = const_cast<CF4Profile&>(loaded);
    ASSERT_EQ(l.m_header.nTraces, traces);
    for (int t = 0; t < traces; ++t) {
        EXPECT_EQ(Join(l.m_pTraceHeaders[size_t(t)].ftTime), kFileTimeUnixEpoch + int64_t(t) * 10000000);
        for (int s = 0; s < l.m_header.nSamples; ++s)
            ASSERT_EQ(l.GetSample(t, s), Value(t, s)) << "trace " << t << " sample " << s;
    }
}

// The results of the single trace writes are dropped, so true means that the beginning and the
// finishing succeeded. traces may be smaller than the number of slots in the profile.
bool Record(CF4Profile& p, CFile& file, int traces) {
    if (!p.BeginRecordingFile(&file))
        return false;
    for (int t = 0; t < traces; ++t)
        p.WriteRecordedTrace(&file, unsigned(t));
    return p.FinishRecordingFile(&file);
}

} // namespace

TEST(Recording, AShortRecordingInPlainModeSaysHowManyTracesItHolds) {
    auto p = LiveProfile(150);
    const std::string path = TestPath("rec.gpr2");
    CFile file;
    ASSERT_TRUE(file.Open(path, CFile::modeCreate | CFile::modeReadWrite));
    ASSERT_TRUE(Record(*p, file, 100));
    EXPECT_EQ(p->m_nWrittenTraces, 100);
    EXPECT_EQ(p->m_header.nTraces, 150); // the profile in memory keeps its slots
    // LiveProfile set the time range to 0, and recording leaves it at 1.
    EXPECT_EQ(p->m_header.nTimeRange, 1);
    file.Close();

    const std::string bytes = ReadBytes(path);
    // The trace count is the four bytes at offset 24 of the file header; memcpy reads them without
    // needing alignment.
    int32_t count;
    std::memcpy(&count, bytes.data() + 24, 4);
    EXPECT_EQ(count, 100);
    // Header, palette, gain curve, the traces and a single uint32 0 for the
    // picture section of a profile without pictures and marks.
    ASSERT_EQ(bytes.size(), 512u + 1024 + 4 * kSamplesRecord + 100 * (44 + 4 * kSamplesRecord) + 4);
    // With 64 samples a trace takes 44 + 256 = 300 bytes, so the size above is 512 + 1024 + 256 +
    // 30000 + 4 = 31796.
    EXPECT_EQ(bytes.substr(bytes.size() - 4), std::string(4, '\0'));

    CF4Profile loaded(false);
    ASSERT_TRUE(loaded.LoadFile(path));
    ExpectRecorded(loaded, 100);
}

TEST(Recording, Bzip2RecordingLoadsEqualWithTheMarksAddedMeanwhile) {
    auto p = LiveProfile(20);
    p->m_header.dwFlags |= F4F_BZIP2;
    const std::string path = TestPath("rec.gpr2");
    CFile file;
    ASSERT_TRUE(file.Open(path, CFile::modeCreate | CFile::modeReadWrite));
    ASSERT_TRUE(p->BeginRecordingFile(&file));
    for (int t = 0; t < 20; ++t) {
        if (t == 5) {
            // BeginRecordingFile has already returned, so this mark must get into the file during
            // the later calls. The trace header is changed before trace 5 is written, since it
            // goes out with its trace.
            p->SetMark(2, "Колодец", 77);
            p->m_pTraceHeaders[5].nMarkId = 2;
        }
        ASSERT_TRUE(p->WriteRecordedTrace(&file, unsigned(t)));
    }
    EXPECT_FALSE(p->WriteRecordedTrace(&file, 20u)); // beyond the last trace
    ASSERT_TRUE(p->FinishRecordingFile(&file));
    file.Close();

    CF4Profile loaded(false);
    ASSERT_TRUE(loaded.LoadFile(path));
    ExpectRecorded(loaded, 20);
    ASSERT_EQ(loaded.m_pMarks.size(), 1u);
    EXPECT_EQ(loaded.m_pMarks[0].dwValue, 77u);
    EXPECT_EQ(loaded.m_pTraceHeaders[5].nMarkId, 2u);
}

TEST(Recording, FinishingOnAFileThatIsNotOpenFails) {
    auto p = LiveProfile(3);
    CFile file;
    EXPECT_FALSE(p->BeginRecordingFile(&file));
    EXPECT_FALSE(p->FinishRecordingFile(&file));
}

TEST(Recording, AWriteErrorIsReportedOnceAndTheFileKeepsTheTracesBeforeIt) {
    auto p = LiveProfile(10);
    const std::string path = TestPath("full.gpr2");
    CFile file;
    ASSERT_TRUE(file.Open(path, CFile::modeCreate | CFile::modeReadWrite));
    // Room for the start of the file and three and a half traces.
    const rlim_t limit = 512 + 1024 + 4 * kSamplesRecord + 3 * (44 + 4 * kSamplesRecord) + 100;
    // The limit comes to 1792 + 900 + 100 = 2792 bytes, while a fourth trace would end at 2992.
    rlimit old{};
    ::getrlimit(RLIMIT_FSIZE, &old);
    // By default SIGXFSZ ends the process; ignored, it lets the write past the limit fail with an
    // error instead.
    auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    // Lowering the soft limit alone allows it to be raised again afterwards without privileges.
    // The limit covers the whole process.
    small.rlim_cur = limit;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    ASSERT_TRUE(p->BeginRecordingFile(&file));
    int written = 0;
    for (int t = 0; t < 10; ++t)
        written += p->WriteRecordedTrace(&file, unsigned(t)) ? 1 : 0;
    p->FinishRecordingFile(&file);
    ::setrlimit(RLIMIT_FSIZE, &old);
    ::signal(SIGXFSZ, oldHandler);
    file.Close();

    EXPECT_EQ(written, 3);
    // Seven trace writes failed and the recording was still finished, yet one message is all that
    // may appear.
    ASSERT_EQ(Messages().messages.size(), 1u);
    EXPECT_EQ(Messages().messages[0].text.rfind("Ошибка записи файла данных " + path + ": \r\n", 0), 0u);
    Messages().Clear();
    CF4Profile loaded(false);
    ASSERT_TRUE(loaded.LoadFile(path));
    ExpectRecorded(loaded, 3);
}

TEST(Recording, ARecordingKilledMidwayLeavesTheTracesWrittenSoFar) {
    const std::string path = TestPath("killed.gpr2");
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child leaves through _exit or the kill, so it never returns into the test framework. An
    // exit code of 2, 3 or 4 makes the WIFSIGNALED check below fail.
    if (child == 0) {
        ::close(ready[0]);
        auto p = LiveProfile(400);
        CFile file;
        if (!file.Open(path, CFile::modeCreate | CFile::modeReadWrite) || !p->BeginRecordingFile(&file))
            ::_exit(2);
        for (int t = 0; t < 400; ++t) {
            // The byte is sent after the call returns, so 40 bytes in the parent mean 40 finished
            // calls.
            p->WriteRecordedTrace(&file, unsigned(t));
            const char c = 1;
            if (::write(ready[1], &c, 1) != 1)
                ::_exit(3);
            ::usleep(t >= 40 ? 100000 : 0); // slow down once the parent may strike
        }
        ::_exit(4);
    }
    ::close(ready[1]);
    char buf[40];
    size_t got = 0;
    // The parent has closed its own write end, so a child that dies early gives a read of 0 and
    // ends the loop instead of blocking it.
    while (got < sizeof buf) {
        const ssize_t n = ::read(ready[0], buf, sizeof buf - got);
        if (n <= 0)
            break;
        got += size_t(n);
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(ready[0]);
    ASSERT_EQ(got, sizeof buf);
    ASSERT_TRUE(WIFSIGNALED(status));

    CF4Profile loaded(false);
    ASSERT_TRUE(loaded.LoadFile(path));
    const int traces = loaded.m_header.nTraces;
    // From trace 40 on the child sleeps 100 ms per trace, about 36 s in all, so the kill lands
    // well before trace 400.
    EXPECT_GE(traces, 40);
    EXPECT_LT(traces, 400);
    ExpectRecorded(loaded, traces);
}

TEST(Recording, SharedMemoryOutputSendsItsCellsInOrder) {
    namespace fs = std::filesystem;
    const fs::path built = fs::read_symlink("/proc/self/exe").parent_path() / "libSpoolbank.so";
    if (!fs::exists(built))
        GTEST_SKIP() << "libSpoolbank.so is not beside the test program";
    fs::create_directories(ProgramDir());
    fs::copy_file(built, JoinPath(ProgramDir(), "libSpoolbank.so"), fs::copy_options::overwrite_existing);
    void* lib = ::dlopen(JoinPath(ProgramDir(), "libSpoolbank.so").c_str(), RTLD_NOW);
    ASSERT_NE(lib, nullptr);
    auto clear = reinterpret_cast<void (*)()>(::dlsym(lib, "DBClearDataBuf"));
    ASSERT_NE(clear, nullptr);
    // Empties the buffer first, so that the cells counted below come from this recording.
    clear();

    auto p = LiveProfile(5, 512);
    p->m_bToSharedMem = true;
    p->SetMark(2, "A", 3);
    ASSERT_TRUE(p->BeginRecordingFile(nullptr));
    for (int t = 0; t < 3; ++t)
        ASSERT_TRUE(p->WriteRecordedTrace(nullptr, unsigned(t)));
    ASSERT_TRUE(p->FinishRecordingFile(nullptr));
    EXPECT_EQ(p->m_header.nTraces, 5);

    char name[64];
    std::snprintf(name, sizeof name, "/Spoolbank.%u.%d", unsigned(getuid()), int(getpid()));
    const int fd = ::shm_open(name, O_RDONLY, 0);
    ASSERT_GE(fd, 0);
    const size_t bytes = sizeof(SpoolHeader) + (size_t(1) << 24);
    void* map = ::mmap(nullptr, bytes, PROT_READ, MAP_SHARED, fd, 0);
    ::close(fd);
    ASSERT_NE(map, MAP_FAILED);
    const auto* h = static_cast<const SpoolHeader*>(map);
    struct Cell {
        int32_t size;
        std::string data;
    };
    std::vector<Cell> cells;
    const uint8_t* at = reinterpret_cast<const uint8_t*>(h + 1);
    for (uint32_t i = 0; i < h->cells; ++i) {
        Cell c;
        uint32_t n;
        std::memcpy(&c.size, at, 4);
        std::memcpy(&n, at + 4, 4);
        c.data.assign(reinterpret_cast<const char*>(at + 8), n);
        // A cell is a signed size, a byte count n and n bytes padded to a multiple of 4: n = 1
        // advances by 12, n = 2092 by 2100.
        at += 8 + ((n + 3) & ~3u);
        cells.push_back(c);
    }
    ASSERT_EQ(cells.size(), 8u);
    EXPECT_EQ(cells[0].size, 1);
    EXPECT_EQ(cells[0].data, std::string(1, '\1'));
    EXPECT_EQ(cells[1].size, 1536);
    EXPECT_EQ(cells[1].data.substr(0, 512), std::string(reinterpret_cast<const char*>(&p->m_header), 512));
    EXPECT_EQ(cells[2].size, 512 * 4);
    for (int t = 0; t < 3; ++t) {
        // The traces follow three leading cells. Each takes 44 + 4 * 512 = 2092 bytes, and sample
        // 7 starts at byte 72.
        const Cell& c = cells[size_t(3 + t)];
        EXPECT_EQ(c.size, 2092);
        float v;
        std::memcpy(&v, c.data.data() + 44 + 4 * 7, 4);
        EXPECT_EQ(v, Value(t, 7));
    }
    EXPECT_EQ(cells[6].size, 48);
    // The last cell carries a header again, under a negative size. Its count at offset 24 is the 3
    // traces written, while the profile in memory still says 5.
    EXPECT_EQ(cells[7].size, -512);
    int32_t count;
    std::memcpy(&count, cells[7].data.data() + 24, 4);
    EXPECT_EQ(count, 3);
    ::munmap(map, bytes);
    clear();
    ::shm_unlink(name);
}
