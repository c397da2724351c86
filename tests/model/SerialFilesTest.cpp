// The file series on disk: series of small profiles whose every trace tells
// its origin (file number × 1000 + trace index in nX and in its samples), so
// a reversed, shifted or lost trace shows at once.
#include "SerialFiles.h"

#include "SeriesFixture.h"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <linux/fs.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>

using namespace dlv;
using namespace dlv::test;
using dlv::test::ReadBytes;
using dlv::test::TestPath;

namespace {

// Checks CSerialFiles against real files: MakeSeries writes numbered profiles, a CSerialFiles is
// opened on the first name, SetStart, SetEnd or Reverse rewrites the series, and the files are
// read back as profiles or raw bytes. The SeriesOutcome is checked alongside, since an operation
// can stop part-way and must then tell which files it changed. Refusals that must change nothing
// are checked by comparing bytes from before and after. The kill test needs two processes: it runs
// this binary again with only ReverseChild selected and DLV_SERIES_CHILD naming the series the
// parent wrote.
constexpr int kTraces = kSeriesTraces;

std::unique_ptr<CF4Profile> Load(const std::string& path) { return LoadSeriesFile(path); }

void OpenInto(CSerialFiles& s, const std::string& first) {
    std::string message;
    // EXPECT, not ASSERT: a fatal check here would leave only this helper, so the calling test
    // goes on either way with the failure recorded.
    EXPECT_TRUE(s.Open(first, true, message));
    EXPECT_EQ(message, "");
}

} // namespace

TEST(SerialFiles, OpenEndsBeforeMissingOrTinyFile) {
    MakeSeries(3, 1000000);
    // The name continues the series, so only the 512-byte content can make the series end at 3.
    dlv::test::WriteBytes(TestPath("run0004.gpr"), std::string(512, 'x'));
    CSerialFiles s;
    std::string message;
    ASSERT_TRUE(s.Open(TestPath("run0001.gpr"), true, message));
    EXPECT_EQ(s.First(), 1);
    EXPECT_EQ(s.Last(), 3);
    EXPECT_EQ(s.Start(), 1000000);
    // File 3 starts at 1000000 + 2 × 200000 = 1400000 and its last trace lies at 200000, which
    // gives 1600000.
    EXPECT_EQ(CSerialFiles::FileEnd(s.Name(3)), 1600000);
    EXPECT_FALSE(s.Open(TestPath("run.gpr"), true, message));
}

TEST(SerialFiles, SetStartRewritesOnlyTheHeaders) {
    CSerialFiles s;
    OpenInto(s, MakeSeries(3, 1000000));
    std::vector<std::string> before;
    for (int k = 1; k <= 3; ++k)
        before.push_back(ReadBytes(s.Name(k)));
    SeriesOutcome out = s.SetStart(1000 * 1000 * 5, true);
    ASSERT_TRUE(out.ok) << out.message;
    EXPECT_EQ(out.changed.size(), 3u);
    for (int k = 1; k <= 3; ++k) {
        const std::string after = ReadBytes(s.Name(k));
        ASSERT_EQ(after.size(), before[size_t(k - 1)].size());
        // Bytes 0 to 47 and everything from 424 on must stay the same, so a new start may touch
        // only what lies between.
        EXPECT_EQ(after.substr(424), before[size_t(k - 1)].substr(424));
        EXPECT_EQ(after.substr(0, 48), before[size_t(k - 1)].substr(0, 48));
        EXPECT_EQ(int64_t(Load(s.Name(k))->m_header.llStartCoordinate), 5000000 + (k - 1) * 200000);
    }
    const std::string list = ReadBytes(s.ListPath(1));
    EXPECT_NE(list.find("# Имя файла     Начало(км м)"), std::string::npos);
    // File 2 now starts at 5200000 mm, listed as kilometre 0005 and metre 200.
    EXPECT_NE(list.find("\r\nrun0002.gpr 0005 200 "), std::string::npos) << list;
}

TEST(SerialFiles, ReverseMirrorsOrderTracesAndCoordinates) {
    CSerialFiles s;
    OpenInto(s, MakeSeries(3, 1000000, F4F_REVERSE_PENDING));
    EXPECT_TRUE(s.ReversePending());
    int64_t start = 0, end = 0;
    SeriesOutcome out = s.Reverse(true, &start, &end);
    ASSERT_TRUE(out.ok) << out.message;
    // The line is mirrored about its old start: 600000 mm that ran up from 1000000 now run from
    // 400000 up to 1000000.
    EXPECT_EQ(start, 400000);
    EXPECT_EQ(end, 1000000);
    for (int k = 1; k <= 3; ++k) {
        auto p = Load(s.Name(k));
        // New file k holds old file 4 - k, so run0001.gpr now carries the traces of old file 3.
        const int old = 4 - k;
        EXPECT_EQ(int64_t(p->m_header.llStartCoordinate), 200000 + int64_t(k) * 200000) << k;
        EXPECT_EQ(p->m_header.dwFlags & F4F_REVERSE_PENDING, 0u);
        ASSERT_EQ(p->m_header.nTraces, kTraces);
        for (int t = 0; t < kTraces; ++t) {
            // Trace 0 of the new file 1 is the last trace of old file 3, so its nX is 3200.
            // Positions are not mirrored with it: they must still grow from 0.
            EXPECT_EQ(p->m_pTraceHeaders[size_t(t)].nX, 1000 * old + kTraces - 1 - t);
            EXPECT_EQ(p->m_pTraceHeaders[size_t(t)].nPosition, 1000 * t);
            EXPECT_FLOAT_EQ(p->GetSample(t, 1), float(1000 * old + kTraces - 1 - t) + 0.001f);
        }
    }
    EXPECT_EQ(CSerialFiles::FileEnd(s.Name(3)), 1000000);
    for (const std::string& name : dlv::test::ListDir(dlv::test::TestDir()))
        EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
    // The argument of ListPath goes with the operation in these tests: 1 after SetStart, 2 after
    // SetEnd, 3 after Reverse.
    const std::string list = ReadBytes(s.ListPath(3));
    EXPECT_NE(list.find("\r\nrun0001.gpr 0000 400  00200"), std::string::npos) << list;
}

TEST(SerialFiles, ReverseThatCannotCreateATemporaryFileChangesNothing) {
    CSerialFiles s;
    OpenInto(s, MakeSeries(3, 1000000));
    std::vector<std::string> before;
    for (int k = 1; k <= 3; ++k)
        before.push_back(ReadBytes(s.Name(k)));
    // Takes the name Reverse needs for its second temporary file. The file must survive with its
    // content, so cleaning up may remove only files Reverse made itself.
    dlv::test::WriteBytes(TestPath("run0002.tmp"), "someone else's");
    SeriesOutcome out = s.Reverse(false);
    EXPECT_FALSE(out.ok);
    EXPECT_NE(out.message.find("run0002.tmp"), std::string::npos) << out.message;
    EXPECT_TRUE(out.changed.empty());
    for (int k = 1; k <= 3; ++k)
        EXPECT_EQ(ReadBytes(s.Name(k)), before[size_t(k - 1)]);
    EXPECT_EQ(ReadBytes(TestPath("run0002.tmp")), "someone else's");
    struct stat st;
    EXPECT_NE(::stat(TestPath("run0003.tmp").c_str(), &st), 0) << "own temporary files are removed";
}

TEST(SerialFiles, SetEndWritesKilometreAndPicketMarks) {
    CSerialFiles s;
    OpenInto(s, MakeSeries(3, 12345000));
    KmTable table{};
    int runLength = 0;
    // The series lies wholly in kilometre 12, from 12345000 to 12945000, so kilometre 13 must give
    // no mark although it is added first.
    AddKm(table, 13, 1, 1000, 650, runLength);
    AddKm(table, 12, 0, 999, 0, runLength);
    int64_t end = 0;
    SeriesOutcome out = s.SetEnd(12945000, &table, true, &end); // the end it has: nothing moves
    ASSERT_TRUE(out.ok) << out.message;
    EXPECT_EQ(end, 12945000);
    const auto got = SeriesMarks(3);
    const std::map<int64_t, std::string> marks(got.begin(), got.end());
    // Each literal is split after \xEF because a hex escape takes in every hex digit that follows,
    // so the picket digit would become part of it. Traces stand a metre apart here, so each mark
    // falls exactly on its 100 m boundary.
    const std::map<int64_t, std::string> want = {
        {12400000, "12\xEF" "4 "}, {12500000, "12\xEF" "5 "}, {12600000, "12\xEF" "6 "},
        {12700000, "12\xEF" "7 "}, {12800000, "12\xEF" "8 "}, {12900000, "12\xEF" "9 "}};
    EXPECT_EQ(marks, want) << "cp1251 п is 0xEF";
}

TEST(SerialFiles, SetEndStretchesAndMarksTheNextKilometre) {
    CSerialFiles s;
    OpenInto(s, MakeSeries(3, 12345000));
    KmTable table{};
    int runLength = 0;
    AddKm(table, 12, 0, 999, 0, runLength);
    AddKm(table, 13, 1, 1000, 650, runLength);
    int64_t end = 0;
    // 600 m stretched to 900 m: positions × 1.5.
    SeriesOutcome out = s.SetEnd(13245000, &table, true, &end);
    ASSERT_TRUE(out.ok) << out.message;
    EXPECT_EQ(end, 13245000);
    // Each file grows from 200 m to 300 m, so the starts of the later files must move too, not
    // just the positions inside them.
    EXPECT_EQ(int64_t(Load(s.Name(2))->m_header.llStartCoordinate), 12345000 + 300000);
    for (int k = 1; k <= 3; ++k)
        EXPECT_EQ(Load(s.Name(k))->m_pTraceHeaders.back().nPosition, 300000);
    // Traces now stand 1500 mm apart, so a boundary can fall between two. Picket 4 at 12400000 is
    // 55000 mm from the start; trace 36 is at 54000, so trace 37 at 55500 takes the mark, at
    // 12400500.
    EXPECT_EQ(SeriesMarks(3), kStretchedMarks);
    const std::string list = ReadBytes(s.ListPath(2));
    EXPECT_NE(list.find("# Имя файла     Начало(км м) Длина(м) Пикеты"), std::string::npos);
    EXPECT_NE(list.find("\r\nrun0003.gpr 0012 945  00300 13km 13п1 13п2  "), std::string::npos) << list;
}

TEST(SerialFiles, SetEndRefusesPendingReverseAndOverflow) {
    {
        // The inner scope ends this object before the second MakeSeries writes over the same file
        // names.
        CSerialFiles s;
    OpenInto(s, MakeSeries(2, 1000000, F4F_REVERSE_PENDING));
        const std::string before = ReadBytes(s.Name(1));
        SeriesOutcome out = s.SetEnd(5000000, nullptr, false);
        EXPECT_FALSE(out.ok);
        EXPECT_NE(out.message.find("проведите реверс"), std::string::npos);
        EXPECT_EQ(ReadBytes(s.Name(1)), before);
    }
    CSerialFiles s;
    // Two files sharing 2^50 mm would need about 2^49 each, far beyond a 32-bit position.
    OpenInto(s, MakeSeries(2, 0));
    const std::string before = ReadBytes(s.Name(1));
    // Positions would not fit 32 bits: refused, naming the file, nothing written.
    SeriesOutcome out = s.SetEnd(int64_t(1) << 50, nullptr, false);
    EXPECT_FALSE(out.ok);
    EXPECT_NE(out.message.find("run0001.gpr"), std::string::npos) << out.message;
    EXPECT_TRUE(out.changed.empty());
    EXPECT_EQ(ReadBytes(s.Name(1)), before);
}

TEST(SerialFiles, SetEndStoppedByABrokenFileNamesItAndWhatChanged) {
    CSerialFiles s;
    OpenInto(s, MakeSeries(3, 1000000));
    // The last file is read for the old end first; break the middle one.
    std::string bytes = ReadBytes(s.Name(2));
    // Cut only after Open, so the series still counts three files and the damage is first met
    // while SetEnd works.
    dlv::test::WriteBytes(s.Name(2), bytes.substr(0, 600));
    SeriesOutcome out = s.SetEnd(1900000, nullptr, false);
    EXPECT_FALSE(out.ok);
    EXPECT_NE(out.message.find("run0002.gpr"), std::string::npos) << out.message;
    // File 1 was already stretched and stays so: a failed SetEnd does not undo earlier files, it
    // reports them.
    ASSERT_EQ(out.changed.size(), 1u);
    EXPECT_NE(out.message.find("run0001.gpr"), std::string::npos) << out.message;
    EXPECT_EQ(Load(s.Name(1))->m_header.nTraces, kTraces);
    EXPECT_EQ(Load(s.Name(3))->m_header.nTraces, kTraces);
    EXPECT_EQ(ReadBytes(s.Name(2)).size(), 600u);
}

// Run by the test below in a child process of its own (a fresh program, so
// no thread pool is inherited): reverses the series in DLV_SERIES_CHILD over
// and over, writing a byte to its output after each reverse.
TEST(SerialFiles, ReverseChild) {
    const char* first = std::getenv("DLV_SERIES_CHILD");
    if (!first)
        GTEST_SKIP() << "only as the child of ReverseKilledLeavesWholeProfiles";
    CSerialFiles s;
    std::string message;
    ASSERT_TRUE(s.Open(first, true, message));
    // No exit of its own: the loop ends when the parent kills the process or when a failed ASSERT
    // returns from the test.
    for (;;) {
        ASSERT_TRUE(s.Reverse(false).ok);
        ASSERT_EQ(::write(1, "R", 1), 1);
    }
}

TEST(SerialFiles, ReverseKilledLeavesWholeProfiles) {
    const std::string first = MakeSeries(3, 1000000);
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // If exec fails, _exit ends the child at once, so it cannot carry on with the parent's tests.
    if (child == 0) {
        ::dup2(out[1], 1);
        ::setenv("DLV_SERIES_CHILD", first.c_str(), 1);
        ::execl("/proc/self/exe", "model_tests", "--gtest_filter=SerialFiles.ReverseChild", nullptr);
        ::_exit(127);
    }
    ::close(out[1]);
    // Two whole reverses seen, then killed somewhere in the next one.
    char buf[2];
    size_t got = 0;
    while (got < 2) {
        // The deadline only catches a hung child.
        pollfd pfd{out[0], POLLIN, 0};
        if (::poll(&pfd, 1, 120000) != 1)
            break;
        const ssize_t n = ::read(out[0], buf, 2 - got);
        if (n <= 0)
            break;
        got += size_t(n);
    }
    ::kill(child, SIGKILL);
    // Waiting for the killed child makes sure nothing writes to the files any more when they are
    // loaded below.
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(out[0]);
    ASSERT_EQ(got, 2u) << "the child ended or hung before two reverses";
    for (int k = 1; k <= 3; ++k) {
        auto p = Load(TestPath("run000" + std::to_string(k) + ".gpr"));
        // Which original a name holds is left open: a kill between two replacements can leave the
        // same original under two names.
        ASSERT_EQ(p->m_header.nTraces, kTraces) << k;
        // One whole original file, forwards or backwards.
        const int a = p->m_pTraceHeaders.front().nX, b = p->m_pTraceHeaders.back().nX;
        EXPECT_EQ(a / 1000, b / 1000);
        // Both 2000 to 2200 and 2200 to 2000 pass; a mix of two files or a lost end trace does
        // not.
        EXPECT_EQ(std::abs(a - b), kTraces - 1);
        for (int t = 0; t < kTraces; ++t)
            EXPECT_FLOAT_EQ(p->GetSample(t, 0), float(p->m_pTraceHeaders[size_t(t)].nX));
    }
}

namespace {

// The immutable attribute makes a rename over the file fail even for root.
bool SetImmutable(const std::string& path, bool on) {
    // Read-only is enough for the flag calls, and an immutable file could not be opened for
    // writing when the flag is to be cleared.
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    // Changes one bit of the flags just read, so the file's other attributes are kept.
    flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    ok = ok && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    return ok;
}

} // namespace

TEST(SerialFiles, ReverseStopsAtAFileThatCannotBeReplaced) {
    CSerialFiles s;
    OpenInto(s, MakeSeries(3, 1000000));
    const std::string locked = s.Name(2);
    if (!SetImmutable(locked, true))
        GTEST_SKIP() << "the file system or the user cannot set the immutable attribute";
    SeriesOutcome out = s.Reverse(false);
    // Cleared before any check, because an ASSERT that returns early would leave a file that
    // cannot be overwritten or deleted.
    SetImmutable(locked, false);
    EXPECT_FALSE(out.ok);
    EXPECT_NE(out.message.find("run0002.gpr"), std::string::npos) << out.message;
    ASSERT_EQ(out.changed, std::vector<std::string>{s.Name(1)});
    EXPECT_NE(out.message.find("Уже изменены: run0001.gpr"), std::string::npos) << out.message;
    // Nothing lost: the replaced name holds the reversed old 0003, the others
    // their old profiles, the reversed ones not yet in place wait whole.
    const std::pair<std::string, int> expect[] = {
        {s.Name(1), 3}, {s.Name(2), 2}, {s.Name(3), 3}, {TestPath("run0002.tmp"), 2}, {TestPath("run0003.tmp"), 1}};
    // Old file 1 now exists only as run0003.tmp, since run0001.gpr was replaced by the reversed
    // old file 3.
    for (const auto& [path, origin] : expect) {
        auto p = Load(path);
        ASSERT_EQ(p->m_header.nTraces, kTraces) << path;
        EXPECT_EQ(p->m_pTraceHeaders.front().nX / 1000, origin) << path;
    }
    // nX 3200 in front shows the replaced file is reversed; 2000 in front of file 2 shows it still
    // runs forwards.
    EXPECT_EQ(Load(s.Name(1))->m_pTraceHeaders.front().nX, 3000 + kTraces - 1);
    EXPECT_EQ(Load(s.Name(2))->m_pTraceHeaders.front().nX, 2000);
}
