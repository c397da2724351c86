/*
 * Exercises the byte streams behind loading and saving: files on disk, files in memory, and files
 * that replace their target only at a commit. An atomic save goes through Open, Write and Commit;
 * until the commit the bytes sit in a temporary next to the target. The tests therefore read the
 * target back and also list its folder, where a forgotten temporary would show as an extra name.
 * Errors arrive in two ways: Open returns false with an errno value, while Write throws
 * CFileException.
 */
#include "AtomicFile.h"
#include "File.h"
#include "FileUtil.h"
#include "MemFile.h"

#include "TestEnv.h"

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace dlv;
using namespace dlv::test;

TEST(File, ReadsShortAtTheEndAndSeeks) {
    const std::string path = TestPath("a.bin");
    WriteBytes(path, "0123456789");
    CFile f;
    ASSERT_TRUE(f.Open(path, CFile::modeRead));
    EXPECT_EQ(f.GetLength(), 10);
    char buf[16] = {};
    EXPECT_EQ(f.Read(buf, 4), 4u);
    EXPECT_EQ(f.GetPosition(), 4);
    EXPECT_EQ(f.Seek(-2, CFile::end), 8);
    // From position 8 only two of the ten bytes remain, so asking for 16 returns 2 and is not an
    // error.
    EXPECT_EQ(f.Read(buf, 16), 2u);
    EXPECT_EQ(std::string(buf, 2), "89");
    EXPECT_EQ(f.ReadAt(3, buf, 3), 3u);
    EXPECT_EQ(std::string(buf, 3), "345");
    EXPECT_EQ(f.GetPosition(), 10); // ReadAt leaves the position
    EXPECT_EQ(f.GetFilePath(), path);
}

TEST(File, OpenFailureGivesTheSystemError) {
    CFile f;
    int err = 0;
    EXPECT_FALSE(f.Open(TestPath("missing/x.bin"), CFile::modeRead, &err));
    EXPECT_EQ(err, ENOENT);
    // On Linux a plain read-only open() of a folder succeeds, so EISDIR takes a check beyond that
    // call.
    EXPECT_FALSE(f.Open(TestDir(), CFile::modeRead, &err));
    EXPECT_EQ(err, EISDIR);
}

TEST(File, WriteErrorRaisesAFileException) {
    CFile f;
    // Every write to this Linux device fails with ENOSPC, a full disk without filling one.
    if (!f.Open("/dev/full", CFile::modeWrite))
        GTEST_SKIP() << "/dev/full cannot be opened here";
    try {
        f.Write("x", 1);
        FAIL() << "no exception";
    } catch (const CFileException& e) {
        EXPECT_EQ(e.Error(), ENOSPC);
        EXPECT_EQ(e.Path(), "/dev/full");
        e.ReportError();
    }
    ASSERT_EQ(Messages().messages.size(), 1u);
    // rfind with position 0 tests for a prefix. Only the path is compared, since the system's
    // wording after it can differ.
    EXPECT_EQ(Messages().messages[0].text.rfind("/dev/full: ", 0), 0u);
}

TEST(MemFile, GrowsReadsAndDetaches) {
    CMemFile f(4);
    f.Write("hello", 5);
    f.Seek(1, CFile::begin);
    // Overwrites bytes 1 and 2 in place, "hello" to "hELlo", without cutting the rest; the write
    // at the end then makes six bytes.
    f.Write("EL", 2);
    f.Seek(0, CFile::end);
    f.Write("!", 1);
    EXPECT_EQ(f.GetLength(), 6);
    f.SeekToBegin();
    char buf[8] = {};
    EXPECT_EQ(f.Read(buf, 8), 6u);
    EXPECT_EQ(std::string(buf, 6), "hELlo!");
    // Detach hands the bytes over and leaves the file empty, hence length 0 afterwards.
    std::vector<uint8_t> bytes = f.Detach();
    EXPECT_EQ(bytes.size(), 6u);
    EXPECT_EQ(f.GetLength(), 0);
}

TEST(MemFile, ViewIsReadOnly) {
    const char data[] = "abc";
    CMemFile f(data, 3);
    char buf[4] = {};
    EXPECT_EQ(f.Read(buf, 4), 3u);
    // A file made over existing data refuses writes with the same exception type as a disk file.
    EXPECT_THROW(f.Write("x", 1), CFileException);
}

// The mode 0640 differs from the 0644 that the common umask 022 leaves, so finding it again shows
// that it was taken over from the old file.
TEST(AtomicFile, CommitReplacesTheTargetAndKeepsItsMode) {
    const std::string path = TestPath("p.gpr2");
    WriteBytes(path, "old contents");
    ::chmod(path.c_str(), 0640);
    {
        CAtomicFile f;
        ASSERT_TRUE(f.Open(path));
        EXPECT_EQ(f.GetFilePath(), path);
        EXPECT_NE(f.TempPath(), path);
        f.Write("new", 3);
        EXPECT_EQ(ReadBytes(path), "old contents"); // untouched until the commit
        ASSERT_TRUE(f.Commit());
    }
    EXPECT_EQ(ReadBytes(path), "new");
    struct stat st{};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    // The four folders belong to the test environment; any further name would be a temporary left
    // behind.
    EXPECT_EQ(ListDir(TestDir()), (std::vector<std::string>{"config", "data", "p.gpr2", "program", "tmp"}));
}

TEST(AtomicFile, WithoutCommitTheOldFileStaysWhole) {
    const std::string path = TestPath("p.gpr2");
    WriteBytes(path, "old contents");
    {
        // The block ends without Commit, so the destructor has to discard the temporary.
        CAtomicFile f;
        ASSERT_TRUE(f.Open(path));
        f.Write("partial", 7);
    }
    EXPECT_EQ(ReadBytes(path), "old contents");
    EXPECT_EQ(ListDir(TestDir()), (std::vector<std::string>{"config", "data", "p.gpr2", "program", "tmp"}));
}

// Past the pieces the disk is told of as the file grows, and with its head
// written last, the file comes out byte for byte.
TEST(AtomicFile, LargeFileWithItsHeadWrittenLastIsWhole) {
    const std::string path = TestPath("big.gpr2");
    std::string want(size_t(9) << 20, '\0');
    // The second term shifts the pattern by one every 4096 bytes, so neighbouring blocks of that
    // size differ and a swap of two would be noticed.
    for (size_t i = 0; i < want.size(); ++i)
        want[i] = char(i * 7 + (i >> 12));
    {
        CAtomicFile f;
        ASSERT_TRUE(f.Open(path));
        // Four placeholder bytes hold the place of the head. The loop goes on from offset 4, so
        // its last piece is four bytes short of 1 MiB, and the real head is written after seeking
        // back.
        f.Write("????", 4);
        for (size_t at = 4; at < want.size(); at += 1 << 20)
            f.Write(want.data() + at, std::min<size_t>(1 << 20, want.size() - at));
        f.Seek(0, CFile::begin);
        f.Write(want.data(), 4);
        ASSERT_TRUE(f.Commit());
    }
    // A plain comparison, as EXPECT_EQ would print both 9 MiB strings on a mismatch.
    EXPECT_TRUE(ReadBytes(path) == want);
}

// The missing folder is reported by Open itself, before the caller has written anything.
TEST(AtomicFile, UnwritableFolderFailsToOpen) {
    CAtomicFile f;
    int err = 0;
    EXPECT_FALSE(f.Open(TestPath("no/such/folder/p.gpr2"), &err));
    EXPECT_EQ(err, ENOENT);
}


namespace {

// Names in folder that begin with prefix.
std::vector<std::string> Starting(const std::string& folder, const std::string& prefix) {
    std::vector<std::string> out;
    for (const std::string& n : ListDir(folder))
        if (n.rfind(prefix, 0) == 0)
            out.push_back(n);
    return out;
}

} // namespace

// A save killed half-way (a child process that ends without commit or
// clean-up) leaves its temporary; the next save to that target removes it,
// the next start removes the one of another target, and a temporary of a
// save still running stays. Repeated crashes piled up 15-72 MB files.
TEST(AtomicFile, AnInterruptedSaveGoesAtTheNextSaveAndTheNextStart) {
    ::mkdir(TestPath("a").c_str(), 0755);
    ::mkdir(TestPath("b").c_str(), 0755);
    const std::string first = TestPath("a/new.gpr2"), second = TestPath("b/proj.gprx");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Static objects are not destroyed by leaving the block, and _exit skips static
        // destructors as well, so both temporaries stay as they would after a kill.
        static CAtomicFile f, g;
        const bool ok = f.Open(first) && g.Open(second);
        if (ok) {
            f.Write("half", 4);
            g.Write("half", 4);
        }
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Zero means the child opened both files; otherwise there would be no leftovers to look for.
    ASSERT_EQ(WEXITSTATUS(status), 0);
    // The temporary's name carries the process id after the target's name: for process 1234 it
    // begins "new.gpr2.~dlv.1234.".
    const std::string mark = ".~dlv." + std::to_string(child) + ".";
    ASSERT_EQ(Starting(TestPath("a"), "new.gpr2" + mark).size(), 1u);
    ASSERT_EQ(Starting(TestPath("b"), "proj.gprx" + mark).size(), 1u);

    // This save stays open on the same target during the next one, so the clean-up has a live
    // temporary to spare beside the dead one.
    CAtomicFile running;
    ASSERT_TRUE(running.Open(first));
    ASSERT_TRUE(WriteFileAtomically(first, "whole"));
    EXPECT_EQ(ReadBytes(first), "whole");
    EXPECT_EQ(ListDir(TestPath("a")), (std::vector<std::string>{"new.gpr2", FileNamePart(running.TempPath())}))
        << "the dead save's temporary goes, the running one's stays";

    // Only the leftover in folder b is counted: the one in a is already gone and the running save
    // keeps its own. A second call finds nothing.
    EXPECT_EQ(CAtomicFile::RemoveInterruptedSaves(), 1);
    EXPECT_TRUE(ListDir(TestPath("b")).empty());
    EXPECT_EQ(CAtomicFile::RemoveInterruptedSaves(), 0);
    running.Abort();
    EXPECT_EQ(ListDir(TestPath("a")), std::vector<std::string>{"new.gpr2"});
}

// Every saver's files get one mode: what the umask leaves of 0666 (the
// whole-content writer made 0600 files).
TEST(AtomicFile, NewFilesTakeTheModeTheUmaskLeaves) {
    // With umask 022, 0666 becomes 0644 whatever the caller's setting was. The umask belongs to
    // the whole process, so results are kept in bools and asserted only after it is restored.
    const mode_t old = ::umask(022);
    const std::string path = TestPath("page.html");
    const bool ok = WriteFileAtomically(path, "<html></html>");
    CAtomicFile f;
    const bool opened = f.Open(TestPath("film.avi"));
    if (opened) {
        f.Write("x", 1);
        f.Commit();
    }
    ::umask(old);
    ASSERT_TRUE(ok);
    ASSERT_TRUE(opened);
    for (const std::string& p : {path, TestPath("film.avi")}) {
        struct stat st{};
        ASSERT_EQ(::stat(p.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0644u) << p;
    }
}
