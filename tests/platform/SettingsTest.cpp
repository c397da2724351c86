/*
 * Checks where settings are kept and when they reach the disk, along with the private ini files,
 * the temporary folder and the path helpers. Values written to the application store stay in
 * memory until FlushAppSettings, while reads through the store see them at once. To see what is
 * really on disk, the tests open a separate IniFile on the same path or compare the file's inode.
 * Each location is expected below the test's own folder.
 */
#include "FileUtil.h"
#include "IniFile.h"
#include "Paths.h"
#include "Settings.h"
#include "TestEnv.h"

#include <sys/stat.h>
#include <unistd.h>

using namespace dlv;

TEST(Settings, StoreLivesUnderTheTestsConfigFolderAndRoundTrips) {
    EXPECT_EQ(AppSettingsPath(), test::TestDir() + "/config/Quarrimet Ltd - Delvora32.ini");
    // Nothing is stored yet, so the caller's default comes back.
    EXPECT_EQ(GetProfileInt("Header Init", "La", 215), 215);
    ASSERT_TRUE(WriteProfileInt("Header Init", "La", 300));
    ASSERT_TRUE(WriteProfileString("ProfSection", "GPRFolder", "C:\\data dir\\"));
    // After the flush a fresh reader sees what was written, names compared without case.
    ASSERT_TRUE(FlushAppSettings());
    // A second reader has no share in the store's memory, so it proves the values are in the file;
    // the trailing backslash must survive too.
    IniFile again(AppSettingsPath());
    EXPECT_EQ(again.GetInt("header init", "LA", 0), 300);
    EXPECT_EQ(again.GetString("ProfSection", "GPRFolder", ""), "C:\\data dir\\");
    ASSERT_TRUE(DeleteAppSettings());
    // The default 7 and not 300: deleting drops the values held in memory as well as the file.
    EXPECT_EQ(GetProfileInt("Header Init", "La", 7), 7);
}

// 4294967295 is 0xFFFFFFFF, which as a signed 32-bit number is -1. Text that is no number gives
// the default.
TEST(Settings, IntegersWrapAsRegistryDwords) {
    WriteProfileString("S", "Big", "4294967295");
    EXPECT_EQ(GetProfileInt("S", "Big", 0), -1);
    WriteProfileString("S", "Junk", "abc");
    EXPECT_EQ(GetProfileInt("S", "Junk", 5), 5);
}

TEST(Settings, PrivateIniFilesLiveInTheProgramFolder) {
    // The first key has blanks around its equals sign and the second has none; both must read
    // alike, with Windows line ends.
    test::WriteBytes(test::TestDir() + "/program/Set.ini", "[Header Init]\r\nWhiteProcent = 30\r\nBlackProcent=80\r\n");
    EXPECT_EQ(GetPrivateProfileInt("Header Init", "WhiteProcent", 0, "Set.ini"), 30);
    EXPECT_EQ(GetPrivateProfileInt("Header Init", "BlackProcent", 0, "Set.ini"), 80);
    EXPECT_EQ(GetPrivateProfileString("Missing", "Key", "dflt", "Nope.ini"), "dflt");
}

TEST(Paths, PrivateTempFolderIsOwnedAndClosed) {
    std::string dir = PrivateTempDir();
    ASSERT_FALSE(dir.empty());
    EXPECT_EQ(dir.rfind(test::TestDir() + "/tmp/", 0), 0u);
    struct stat st{};
    // lstat does not follow links, so the mode checked is that of the entry itself.
    ASSERT_EQ(::lstat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    std::string path;
    // Returns an open descriptor, which the caller must close, and puts the name into path.
    int fd = CreateTempFile("Dlv", path);
    ASSERT_GE(fd, 0);
    ::close(fd);
    EXPECT_EQ(FileNamePart(path).rfind("Dlv", 0), 0u);
}

// The target is a folder of the same user with mode 0700, so being reached through a link is the
// only ground for refusing it. An empty string reports the refusal.
TEST(Paths, APlantedLinkIsNotUsedAsTheTempFolder) {
    std::string target = test::TestPath("elsewhere");
    ::mkdir(target.c_str(), 0700);
    std::string link = test::TestDir() + "/tmp/delvora32-" + std::to_string(::getuid());
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    EXPECT_EQ(PrivateTempDir(), "");
}

TEST(FileUtil, AtomicWriteReplacesWholeOrNotAtAll) {
    std::string p = test::TestPath("a.txt");
    ASSERT_TRUE(WriteFileAtomically(p, "first"));
    ASSERT_TRUE(WriteFileAtomically(p, "second"));
    EXPECT_EQ(test::ReadBytes(p), "second");
    // A folder that does not exist: the write fails and nothing is left.
    EXPECT_FALSE(WriteFileAtomically(test::TestPath("no/such/dir/b.txt"), "x"));
    EXPECT_EQ(test::ListDir(test::TestDir()), (std::vector<std::string>{"a.txt", "config", "data", "program", "tmp"}));
}

// Backslashes split on Linux too, although they are legal in file names there. FolderPart drops
// the separator itself.
TEST(FileUtil, WindowsAndPosixSeparatorsBothSplit) {
    EXPECT_EQ(FileNamePart("C:\\Data\\prof.gpr2"), "prof.gpr2");
    EXPECT_EQ(FileNamePart("/home/u/prof.gpr2"), "prof.gpr2");
    EXPECT_EQ(FolderPart("C:\\Data\\prof.gpr2"), "C:\\Data");
}

namespace {
// Each write of the file renames a new one into place, so a changed inode means it was rewritten.
// Returns 0 when there is no file.
ino_t StoreInode() {
    struct stat st{};
    return ::stat(AppSettingsPath().c_str(), &st) == 0 ? st.st_ino : 0;
}
} // namespace

// Closing many profiles stores their values each time; the file (replaced
// by rename on every write) is written once, at the flush.
TEST(Settings, WritesAreCoalescedUntilTheFlush) {
    WriteProfileInt("ProfSection", "TzaThreshold", 1);
    // Flushed once first so that a file exists whose inode can be compared.
    ASSERT_TRUE(FlushAppSettings());
    const ino_t before = StoreInode();
    ASSERT_NE(before, 0u);
    // The last round stores 45, the value expected both from the store before the flush and from
    // the file after it.
    for (int i = 0; i < 46; ++i) {
        WriteProfileInt("ProfSection", "TzaThreshold", i);
        WriteProfileString("ProfSection", "ColorTableFile", "c" + std::to_string(i % 3));
    }
    EXPECT_EQ(StoreInode(), before) << "the file was rewritten before the flush";
    EXPECT_EQ(GetProfileInt("ProfSection", "TzaThreshold", -1), 45) << "the store reads its pending values";
    ASSERT_TRUE(FlushAppSettings());
    EXPECT_NE(StoreInode(), before);
    EXPECT_EQ(IniFile(AppSettingsPath()).GetInt("ProfSection", "TzaThreshold", -1), 45);
    // Writing the same values again writes nothing, not even at the flush.
    const ino_t flushed = StoreInode();
    WriteProfileInt("ProfSection", "TzaThreshold", 45);
    ASSERT_TRUE(FlushAppSettings());
    EXPECT_EQ(StoreInode(), flushed);
}

// A deferred file still holding values writes them when it goes.
TEST(Settings, DeferredIniFileWritesAsItCloses) {
    const std::string path = test::TestPath("d.ini");
    {
        IniFile f(path);
        f.SetDeferred(true);
        f.WriteInt("A", "B", 7);
        // A separate reader still gets its default, because the 7 is only in f's memory until the
        // block ends.
        EXPECT_EQ(IniFile(path).GetInt("A", "B", 0), 0);
    }
    EXPECT_EQ(IniFile(path).GetInt("A", "B", 0), 7);
}
