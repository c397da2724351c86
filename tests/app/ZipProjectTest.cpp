// The zip layer and project containers: round trips through the layer and
// through Python's zipfile, hostile archives (traversal, links, overlapping
// items, lying sizes), and the document's .gprx open/save flow; file series.
#include "Delvora32Doc.h"
#include "FileAsk.h"
#include "Settings.h"
#include "StringTable.h"
#include "DemoProfile.h"
#include "GprxProject.h"
#include "TestEnv.h"
#include "WorkFolder.h"
#include "ZipLayer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace dlv;
using namespace dlv::test;

namespace {

// Exercises the zip functions directly, then the document that keeps its projects in such
// archives, and last file series and single document commands. Inputs are demo profiles saved to
// the test folder or archives built by a Python script, and results are read back from disk, from
// the document's fields or from the collected messages. The message list, the file asker, the
// document's static services and the process limits are shared beyond one call, so tests clear or
// restore what they use. Documents often sit in an inner block because their destruction is part
// of what is tested.
int Sh(const std::string& cmd) { return std::system(cmd.c_str()); }

// Python builds the hostile archives the layer must refuse or tame.
void PyZip(const std::string& script) {
    const std::string py = TestPath("mk.py");
    WriteBytes(py, script);
    // The command line is built without quotes, so the test folder's path must hold no spaces or
    // shell characters. A failure here leaves only this helper; the test itself goes on.
    ASSERT_EQ(Sh("/usr/bin/python3 " + py), 0) << script;
}

// lstat does not follow a final symbolic link, so even a link with no target counts as existing.
bool Exists(const std::string& p) {
    struct stat st{};
    return ::lstat(p.c_str(), &st) == 0;
}

long long MTime(const std::string& p) {
    // Zeroed first, so a file that cannot be read gives time 0 rather than a random value.
    struct stat st{};
    ::stat(p.c_str(), &st);
    return st.st_mtime;
}

// Unpacks every item of archive into folder under its own (safe) name.
std::vector<std::string> UnpackAll(const std::string& archive, const std::string& folder) {
    std::vector<std::string> names;
    const int fd = ::open(archive.c_str(), O_RDONLY);
    HZIP h = ZipOpenForRead(fd, nullptr);
    if (h) {
        ZipItemInfo n;
        // Index -1 asks about the archive as a whole, and the number of items comes back in
        // n.index.
        ZipGetItem(h, -1, &n);
        // Has to come before unpacking, since the item names passed below are relative to this
        // folder.
        ZipSetBaseDir(h, folder);
        for (int i = 0; i < n.index; ++i) {
            ZipItemInfo info;
            ZipGetItem(h, i, &info);
            // Items that fail are skipped quietly, so callers see a failure only as a missing name
            // or file.
            if (ZipUnzipItem(h, i, info.name) == ZR_OK)
                names.push_back(info.name);
        }
        ZipCloseReader(h);
    }
    ::close(fd);
    return names;
}

// The default of 40 traces is what the project test later expects in m_nTraceCount.
void SaveDemo(const std::string& path, int traces = 40) {
    CF4Profile p;
    ASSERT_TRUE(MakeDemoProfile(p, traces, 256));
    ASSERT_TRUE(p.SaveFile(path));
}

} // namespace

TEST(ZipLayer, PackedFolderReadsBackInOtherToolsAndKeepsTimes) {
    const std::string src = TestPath("src/");
    ::mkdir(src.c_str(), 0700);
    // A long run of one letter gives deflate something to shrink; the Python check expects method
    // 8 for it.
    WriteBytes(src + "a.txt", std::string(100000, 'a'));
    // The content is plain text, so the stored method (0) expected below cannot come from
    // recognising gzip data.
    WriteBytes(src + "p.gz", "not really gzip");
    WriteBytes(src + "Профиль.txt", "кириллица");
    // The name of the guard file that holds an unpack folder; it must not get into the archive.
    WriteBytes(src + "0.tmp", "guard");
    ::mkdir((src + "sub").c_str(), 0700);
    // The two entries are access and modification time. A time well in the past cannot be mistaken
    // for the moment of unpacking.
    const struct timespec old[2] = {{1500000000, 0}, {1500000000, 0}};
    ::utimensat(AT_FDCWD, (src + "a.txt").c_str(), old, 0);

    const std::string zip = TestPath("out.zip");
    const int fd = ::open(zip.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    ASSERT_EQ(ZipFolderToFile(fd, src), ZR_OK);
    ::close(fd);

    // Python's zipfile: names (the UTF-8 flag set for the Cyrillic one), methods, contents.
    const std::string check = TestPath("check.py");
    WriteBytes(check, "import zipfile,sys\n"
                      "z=zipfile.ZipFile(sys.argv[1])\n"
                      "assert z.testzip() is None\n"
                      "n={i.filename:i for i in z.infolist()}\n"
                      "assert set(n)=={'a.txt','p.gz','Профиль.txt'}, n\n"
                      "assert n['p.gz'].compress_type==0 and n['a.txt'].compress_type==8\n"
                      "assert n['Профиль.txt'].flag_bits & 0x800\n"
                      "assert z.read('Профиль.txt').decode()=='кириллица'\n"
                      "assert z.read('a.txt')==b'a'*100000\n");
    // A failed assert makes Python exit with a non-zero status, so this one number covers all the
    // checks in the script.
    EXPECT_EQ(Sh("/usr/bin/python3 " + check + " " + zip), 0);
    EXPECT_EQ(Sh("zipinfo " + zip + " > /dev/null"), 0);
    // Needs the unzip tool on the machine; a missing command also gives a non-zero status and
    // fails the test.
    EXPECT_EQ(Sh("unzip -tq " + zip + " > /dev/null"), 0);

    const std::string dst = TestPath("dst/");
    ::mkdir(dst.c_str(), 0700);
    const auto names = UnpackAll(zip, dst);
    // Three of the four files written, because 0.tmp stays out.
    EXPECT_EQ(names.size(), 3u);
    EXPECT_EQ(ReadBytes(dst + "a.txt"), std::string(100000, 'a'));
    EXPECT_EQ(ReadBytes(dst + "Профиль.txt"), "кириллица");
    EXPECT_EQ(MTime(dst + "a.txt"), 1500000000) << "the UT field carries the exact time";
    EXPECT_FALSE(Exists(dst + "0.tmp"));
}

TEST(ZipLayer, ItemInfoAndResultTexts) {
    const std::string zip = TestPath("i.zip");
    PyZip("import zipfile\nz=zipfile.ZipFile('" + zip + "','w')\nz.writestr('x.gpr','1234')\nz.close()\n");
    const int fd = ::open(zip.c_str(), O_RDONLY);
    HZIP h = ZipOpenForRead(fd, nullptr);
    ASSERT_NE(h, nullptr);
    ZipItemInfo info;
    EXPECT_EQ(ZipGetItem(h, -1, &info), ZR_OK);
    // For index -1 this field is the count of items, not a position.
    EXPECT_EQ(info.index, 1);
    EXPECT_EQ(info.uncompressedSize, 0);
    // With one item the only valid index is 0, so 1 is already past the end.
    EXPECT_EQ(ZipGetItem(h, 1, &info), ZR_ARGS);
    EXPECT_EQ(ZipGetItem(h, 0, &info), ZR_OK);
    EXPECT_EQ(info.name, "x.gpr");
    EXPECT_EQ(info.uncompressedSize, 4);
    EXPECT_FALSE(ZipIsWriter(h));
    ZipCloseReader(h);
    ::close(fd);

    char buf[8];
    // The return value is the length of the whole text, 35 characters, although the buffer takes
    // only seven of them and the closing zero.
    EXPECT_EQ(ZipFormatMessage(ZR_CORRUPT, buf, sizeof buf), 35u);
    EXPECT_STREQ(buf, "Zipfile");
    const struct {
        unsigned code;
        const char* text;
    } texts[] = {{0, "Success"},
                 {0x100, "Culdn't duplicate handle"},
                 {0x10000, "Caller: faulty arguments"},
                 {0x5000000, "Zip-bug: an internal error during flation"},
                 {0x1234, "unknown zip result code"}};
    // The last entry, 0x1234, is a code without a text of its own and shows the fallback.
    for (const auto& t : texts)
        EXPECT_EQ(ZipResultText(t.code), t.text);
    // Code 1: the reading side's last result (the out-of-range item above was followed by a success).
    EXPECT_EQ(ZipResultText(ZR_RECENT), "Success");

    const int wfd = ::open(TestPath("w.zip").c_str(), O_RDWR | O_CREAT, 0600);
    HZIP w = ZipCreate(wfd, nullptr);
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(ZipIsWriter(w));
    WriteBytes(TestPath("src.txt"), "content");
    // An empty item name is refused even though the source file exists.
    EXPECT_EQ(ZipAddItem(w, "", TestPath("src.txt")), ZR_ARGS);
    // A missing source is reported but does not spoil the writer, as the next add shows.
    EXPECT_EQ(ZipAddItem(w, "gone", TestPath("missing")), ZR_NOFILE);
    // Each letter takes two bytes in UTF-8, so with "dir/" the name has 404 bytes. The limit of
    // 260 leaves those four and 256 more, which is 128 whole letters.
    std::string longName;
    for (int i = 0; i < 200; ++i)
        longName += "я";
    EXPECT_EQ(ZipAddItem(w, "dir\\" + longName, TestPath("src.txt")), ZR_OK) << "after a missing source the rest goes on";
    EXPECT_EQ(ZipCloseWriter(w), ZR_OK);
    ::close(wfd);
    // The name is read back through a fresh reader, so the check sees what the archive really
    // holds.
    const int rfd = ::open(TestPath("w.zip").c_str(), O_RDONLY);
    HZIP r = ZipOpenForRead(rfd, nullptr);
    ASSERT_NE(r, nullptr);
    ZipItemInfo li;
    ASSERT_EQ(ZipGetItem(r, 0, &li), ZR_OK);
    // Backslashes become slashes; the name is cut to 260 bytes on a character boundary.
    EXPECT_EQ(li.name, "dir/" + longName.substr(0, 256));
    ZipCloseReader(r);
    ::close(rfd);
}

TEST(ZipLayer, HostileNamesStayInsideTheBaseFolder) {
    // Backslashes count as separators here, so climbing written in the Windows manner is removed
    // too.
    EXPECT_EQ(ZipSafeName("..\\..\\x.gpr"), "x.gpr");
    EXPECT_EQ(ZipSafeName("C:\\x.gpr"), "x.gpr");
    EXPECT_EQ(ZipSafeName("/etc/passwd"), "etc/passwd");
    // Two folders and three steps up: the surplus step does not climb out of the base.
    EXPECT_EQ(ZipSafeName("a/b/../../../c"), "c");
    EXPECT_EQ(ZipSafeName("a/./b"), "a/b");

    const std::string zip = TestPath("evil.zip");
    // The link item carries Unix as its system and the link mode in the upper 16 bits of its
    // attributes, with the target as its content. If it were made as a link, 'link/w' would be
    // written into /etc.
    PyZip("import zipfile,stat\n"
          "z=zipfile.ZipFile('" + zip + "','w')\n"
          "z.writestr('../x','up')\n"
          "z.writestr('../../y.gpr','up2')\n"
          "z.writestr('/abs/z','abs')\n"
          "i=zipfile.ZipInfo('link'); i.create_system=3; i.external_attr=(stat.S_IFLNK|0o777)<<16\n"
          "z.writestr(i,'/etc')\n"
          "z.writestr('link/w','through the link')\n"
          "z.close()\n");
    // Two levels below the test folder, so that '../x' and '../../y.gpr', if obeyed, would land in
    // deep/ and in the test folder, where the checks below look for them.
    const std::string base = TestPath("deep/unpack/");
    ::mkdir(TestPath("deep").c_str(), 0700);
    ::mkdir(base.c_str(), 0700);
    const auto names = UnpackAll(zip, base);
    EXPECT_EQ(ReadBytes(base + "x"), "up");
    EXPECT_EQ(ReadBytes(base + "y.gpr"), "up2");
    // Only the base was made beforehand, so the layer creates the folder abs itself.
    EXPECT_EQ(ReadBytes(base + "abs/z"), "abs");
    EXPECT_FALSE(Exists(TestPath("deep/x")));
    EXPECT_FALSE(Exists(TestPath("x")));
    EXPECT_FALSE(Exists(TestPath("y.gpr")));
    struct stat st{};
    // stat would follow a link to /etc and also report a directory; lstat tells the two apart.
    ASSERT_EQ(::lstat((base + "link").c_str(), &st), 0) << "'link/w' made a plain folder";
    EXPECT_TRUE(S_ISDIR(st.st_mode)) << "no symbolic link is ever made";
}

TEST(ZipLayer, ArchivesThatLieAboutTheirBytesAreRefused) {
    // Overlapping items (one deflate stream named many times) and an item
    // claiming more bytes than it inflates to.
    const std::string overlap = TestPath("overlap.zip");
    // Copies the single directory entry, changes its name byte (offset 46) to b and writes the
    // directory back with two entries. Both still point at the same local header, so the two items
    // share the same bytes. The counts, size and offset in the end record are made to match, which
    // leaves the overlap as the one thing wrong.
    PyZip("import zipfile,struct\n"
          "z=zipfile.ZipFile('" + overlap + "','w',zipfile.ZIP_DEFLATED)\n"
          "z.writestr('a','A'*100000)\nz.close()\n"
          "d=bytearray(open('" + overlap + "','rb').read())\n"
          "cd=d.find(b'PK\\x01\\x02'); eocd=d.find(b'PK\\x05\\x06')\n"
          "entry=bytes(d[cd:eocd])\n"
          "e2=bytearray(entry); e2[46:47]=b'b'\n"
          "newcd=entry+bytes(e2)\n"
          "out=d[:cd]+newcd+d[eocd:]\n"
          "o=cd+len(newcd)\n"
          "struct.pack_into('<HHII',out,o+8,2,2,len(newcd),cd)\n"
          "open('" + overlap + "','wb').write(out)\n");
    int fd = ::open(overlap.c_str(), O_RDONLY);
    // The refusal comes at opening, before an item can be asked for.
    EXPECT_EQ(ZipOpenForRead(fd, nullptr), nullptr);
    EXPECT_EQ(ZipResultText(ZR_RECENT), "Zipfile is corrupt or not a zipfile");
    ::close(fd);

    const std::string liar = TestPath("liar.zip");
    // The real size is 100000 and both headers say 10. As they agree with each other, the archive
    // still opens, and the lie shows only while inflating.
    PyZip("import zipfile,struct\n"
          "z=zipfile.ZipFile('" + liar + "','w',zipfile.ZIP_DEFLATED)\n"
          "z.writestr('a','A'*100000)\nz.close()\n"
          "d=bytearray(open('" + liar + "','rb').read())\n"
          "cd=d.find(b'PK\\x01\\x02')\n"
          "struct.pack_into('<I',d,cd+24,10)\n"   // central uncompressed size: 10
          "struct.pack_into('<I',d,22,10)\n"      // and the local one
          "open('" + liar + "','wb').write(d)\n");
    const std::string base = TestPath("l/");
    ::mkdir(base.c_str(), 0700);
    fd = ::open(liar.c_str(), O_RDONLY);
    HZIP h = ZipOpenForRead(fd, nullptr);
    ASSERT_NE(h, nullptr);
    ZipSetBaseDir(h, base);
    EXPECT_EQ(ZipUnzipItem(h, 0, "a"), ZR_FLATE) << "inflating stops at the size the archive gives";
    EXPECT_FALSE(Exists(base + "a")) << "no half-written file";
    ZipCloseReader(h);
    ::close(fd);

    // No zip signature anywhere in it, so there is no directory to find.
    WriteBytes(TestPath("junk.zip"), std::string(2000, 'x'));
    fd = ::open(TestPath("junk.zip").c_str(), O_RDONLY);
    EXPECT_EQ(ZipOpenForRead(fd, nullptr), nullptr);
    ::close(fd);
}

TEST(GprxProject, SaveReopenKeepsEveryFileAndASavedCopyCarriesThem) {
    const std::string gpr = TestPath("survey.gpr2");
    SaveDemo(gpr);
    const std::string gprx = TestPath("proj.gprx");
    {
        // The inner block ends the document's life, which is what clears its folder before the
        // check below.
        CDelvora32Doc doc;
        ASSERT_TRUE(doc.OnOpenDocument(gpr));
        // A project without a container yet: its folder is made on saving.
        ASSERT_TRUE(doc.OnSaveDocument(gprx));
        ASSERT_FALSE(doc.m_strUnpackFolder.empty());
        // Files put in the unpack folder by hand stand for what other parts of a project keep
        // there; the next save has to pack them along with the profile.
        WriteBytes(doc.m_strUnpackFolder + "survey.ldt", "layers");
        WriteBytes(doc.m_strUnpackFolder + "photo.png", "png");
        ASSERT_TRUE(doc.OnSaveDocument(gprx));
    }
    const std::string work = GetTempDir();
    EXPECT_FALSE(Exists(work + "proj.gprx/")) << "closing clears the folder";
    {
        CDelvora32Doc doc;
        ASSERT_TRUE(doc.OnOpenDocument(gprx));
        // The count SaveDemo uses when none is given.
        EXPECT_EQ(doc.m_nTraceCount, 40);
        // The profile keeps the file name it was opened under before it became a project.
        EXPECT_EQ(doc.m_strInnerProfile, doc.m_strUnpackFolder + "survey.gpr2");
        EXPECT_EQ(ReadBytes(doc.m_strUnpackFolder + "survey.ldt"), "layers");
        EXPECT_TRUE(Exists(doc.m_strUnpackFolder + "0.tmp")) << "the folder is held while open";
        // Saved under a new name: the other files go with it, the old folder goes.
        const std::string oldFolder = doc.m_strUnpackFolder;
        const std::string copy = TestPath("proj2.gprx");
        ASSERT_TRUE(doc.OnSaveDocument(copy));
        EXPECT_NE(doc.m_strUnpackFolder, oldFolder);
        EXPECT_FALSE(Exists(oldFolder));
        // Unpacked with the zip layer rather than the document, so that the new archive is checked
        // on its own.
        const auto names = UnpackAll(copy, TestPath(""));
        EXPECT_EQ(ListDir(TestPath("")).size() > 0, true);
        // Sorted before comparing, so the test does not depend on the order of packing. The list
        // also shows that the guard file was left out.
        std::vector<std::string> sorted(names);
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(sorted, (std::vector<std::string>{"photo.png", "survey.gpr2", "survey.ldt"}));
    }
}

TEST(GprxProject, LastProfileInArchiveOrderIsReadAndNoneIsAnError) {
    const std::string a = TestPath("a.gpr"), b = TestPath("b.GPR2");
    // Different trace counts tell afterwards which profile was read: 10 means the first, 30 the
    // last. The capital extension of the second shows that case does not matter.
    SaveDemo(a, 10);
    SaveDemo(b, 30);
    const std::string two = TestPath("two.gprx"), none = TestPath("none.gprx");
    PyZip("import zipfile\n"
          "z=zipfile.ZipFile('" + two + "','w')\nz.write('" + a + "','a.gpr')\nz.write('" + b + "','b.GPR2')\nz.close()\n"
          "z=zipfile.ZipFile('" + none + "','w')\nz.writestr('readme.txt','x')\nz.close()\n");
    {
        CDelvora32Doc doc;
        ASSERT_TRUE(doc.OnOpenDocument(two));
        EXPECT_EQ(doc.m_nTraceCount, 30);
    }
    // Cleared so that the text looked for below can only come from the second archive.
    Messages().Clear();
    CDelvora32Doc doc;
    // An archive that opens properly but holds no profile still fails as a document.
    EXPECT_FALSE(doc.OnOpenDocument(none));
    EXPECT_TRUE(Messages().Contains("No GPR-file found in GPRX-file"));
}

TEST(GprxProject, AFailedPackLeavesThePreviousArchive) {
    const std::string gpr = TestPath("p.gpr2");
    SaveDemo(gpr);
    const std::string gprx = TestPath("keep.gprx");
    CDelvora32Doc doc;
    ASSERT_TRUE(doc.OnOpenDocument(gpr));
    ASSERT_TRUE(doc.OnSaveDocument(gprx));
    // Taken after a good save, so the bytes can be compared after the failed one.
    const std::string before = ReadBytes(gprx);
    // The archive's folder refuses new files: the new archive cannot be written.
    ::chmod(TestPath("").c_str(), 0500);
    // The result is only kept here; the folder's rights are put back before anything is checked,
    // because a failed ASSERT or a later clean-up would otherwise meet a locked folder.
    const bool saved = doc.OnSaveDocument(gprx);
    ::chmod(TestPath("").c_str(), 0700);
    // Root is not held back by permission bits, so the save may succeed there and the checks would
    // mean nothing.
    if (::geteuid() != 0) {
        EXPECT_FALSE(saved);
        EXPECT_EQ(ReadBytes(gprx), before);
    }
}

TEST(FileSeries, NeighboursBridgeOneGapAndKeepTheChannelSuffix) {
    // L lacks number 3, M lacks 2 and 3, C has a suffix after the number, and E stands at the
    // highest four-digit number.
    for (const char* n : {"L_0001.gpr", "L_0002.gpr", "L_0004.gpr", "M_0001.gpr", "M_0004.gpr", "C_0007_02.gpr2",
                          "C_0008_02.gpr2", "E_9999.gpr"})
        SaveDemo(TestPath(n), 4);
    WriteBytes(TestPath("L_0005.gpr"), std::string(512, '\0')); // a header only: no member

    // From L_0002 one missing number is stepped over to L_0004, in both directions. From M_0001
    // two are missing, which ends the series. E_9999 has no next file and L_0001 no previous one.
    const struct {
        const char* start;
        bool forward;
        const char* expect;
    } cases[] = {
        {"L_0001.gpr", true, "L_0002.gpr"}, {"L_0002.gpr", true, "L_0004.gpr"}, {"L_0004.gpr", true, ""},
        {"L_0004.gpr", false, "L_0002.gpr"}, {"M_0001.gpr", true, ""},        {"C_0007_02.gpr2", true, "C_0008_02.gpr2"},
        {"E_9999.gpr", true, ""},            {"L_0001.gpr", false, ""},
    };
    CDelvora32Doc doc;
    for (const auto& c : cases) {
        const std::string start = TestPath(c.start);
        // The starting file is passed in, so one document with nothing open serves all the cases.
        EXPECT_EQ(doc.FindSeriesNeighbour(c.forward, &start), *c.expect ? TestPath(c.expect) : "")
            << c.start << (c.forward ? " next" : " previous");
    }
    // The position is a rank among the files present, not the number in the name: L_0004 is third
    // of three. The header-only L_0005 is not counted.
    const struct {
        const char* file;
        int index, count;
    } positions[] = {{"L_0001.gpr", 1, 3}, {"L_0002.gpr", 2, 3}, {"L_0004.gpr", 3, 3}};
    for (const auto& p : positions) {
        CDelvora32Doc d;
        ASSERT_TRUE(d.OnOpenDocument(TestPath(p.file)));
        int index = 0, count = 0;
        d.GetSeriesPosition(index, count);
        EXPECT_EQ(index, p.index) << p.file;
        EXPECT_EQ(count, p.count) << p.file;
    }
}

TEST(FileSeries, NextKeepsTheDisplaySettingsAndAGoneFileIsReported) {
    // Again different trace counts, so that m_nTraceCount shows which file is loaded.
    SaveDemo(TestPath("S_0001.gpr2"), 20);
    SaveDemo(TestPath("S_0002.gpr2"), 30);
    CDelvora32Doc doc;
    ASSERT_TRUE(doc.OnOpenDocument(TestPath("S_0001.gpr2")));
    // Changed in memory only. If the next file's own settings replaced them, the values checked
    // after the step would differ.
    doc.m_profile.m_header.nWhitePercent = 123;
    doc.m_profile.m_header.fGain = 7.5f;
    doc.m_profile.m_palette[10] = 0x00123456;
    doc.m_profile.m_gain[5] = 42.0f;
    ASSERT_TRUE(doc.HasCommand(33211));
    CCmdUI ui;
    // 33212 is the step back, 33211 the step forward.
    ui.id = 33212;
    doc.OnUpdateCmdUI(ui);
    EXPECT_FALSE(ui.enabled) << "the first file has no previous one";
    doc.OnCmdMsg(33211);
    EXPECT_EQ(doc.GetPathName(), TestPath("S_0002.gpr2"));
    EXPECT_EQ(doc.m_nTraceCount, 30);
    EXPECT_EQ(doc.m_profile.m_header.nWhitePercent, 123);
    EXPECT_EQ(doc.m_profile.m_header.fGain, 7.5f);
    EXPECT_EQ(doc.m_profile.m_palette[10], 0x00123456u);
    EXPECT_EQ(doc.m_profile.m_gain[5], 42.0f);

    // A damaged next file is reported and the profile on screen stays.
    std::string junk = ReadBytes(TestPath("S_0002.gpr2")).substr(0, 600);
    junk[0] ^= 0x55;
    WriteBytes(TestPath("S_0003.gpr2"), junk);
    doc.OnEditUndo(); // nothing to undo: the counters stay as they are
    Messages().Clear();
    doc.OnCmdMsg(33211);
    EXPECT_FALSE(Messages().messages.empty());
    // Path, count, header and palette are all checked, because a load that failed halfway could
    // have replaced some of them and not others.
    EXPECT_EQ(doc.GetPathName(), TestPath("S_0002.gpr2"));
    EXPECT_EQ(doc.m_nTraceCount, 30);
    EXPECT_EQ(doc.m_profile.m_header.nTraces, 30);
    EXPECT_EQ(doc.m_profile.m_palette[10], 0x00123456u);
}

TEST(DocCommands, ReverseTwiceRestoresAndEachIsLogged) {
    SaveDemo(TestPath("r.gpr2"), 50);
    CDelvora32Doc doc;
    ASSERT_TRUE(doc.OnOpenDocument(TestPath("r.gpr2")));
    const float first = doc.m_profile.GetSample(0, 100), last = doc.m_profile.GetSample(49, 100);
    // Makes sure the two end traces differ; with equal ones the reversal would prove nothing.
    ASSERT_NE(first, last);
    doc.OnCmdMsg(32862);
    EXPECT_EQ(doc.m_profile.GetSample(0, 100), last);
    EXPECT_EQ(doc.GetUndoNameId(), 51923u);
    doc.OnCmdMsg(32862);
    EXPECT_EQ(doc.m_profile.GetSample(0, 100), first);
    // The second reversal is logged as a step of its own and does not take back the first, so the
    // position is 2, not 0.
    EXPECT_EQ(doc.m_nUndoPos, 2);
}

TEST(DocCommands, HeightTableAppendsItsHeadingEachTime) {
    // Answers with a fixed path and checks on the way that the question carries the right title.
    struct Asker : IFileAsker {
        std::string path;
        std::string Ask(const FileAsk& a) override {
            EXPECT_EQ(a.title, "Файл Таблицы Высот");
            return path;
        }
    } asker;
    asker.path = TestPath("heights"); // no extension: ".txt" is added
    SetFileAsker(&asker);
    CDelvora32Doc doc;
    // Run twice with the same answer, so the second call meets an existing file.
    doc.OnCmdMsg(40045);
    doc.OnCmdMsg(40045);
    // The asker is a local object, so the registered pointer must not outlive it.
    SetFileAsker(nullptr);
    const std::string bytes = ReadBytes(TestPath("heights.txt"));
    ASSERT_EQ(bytes.size(), 180u) << "45 UTF-16 characters, twice";
    // The length is given because the text contains zero bytes. The file starts directly with '#',
    // low byte first and with no byte order mark.
    EXPECT_EQ(bytes.substr(0, 4), std::string("#\0 \0", 4));
    // One heading is 90 bytes; equal halves mean that it was added a second time and not written
    // over.
    EXPECT_EQ(bytes.substr(0, 90), bytes.substr(90));
}

TEST(DocCommands, ColourLevelsComeFromTheProgramSettingsFileAndAreWrittenBack) {
    CDelvora32Doc doc;
    // On this first run the values are 30 and 80, and the command stores them in the settings
    // file.
    doc.OnCmdMsg(32874);
    EXPECT_EQ(doc.m_oldProfile.m_nWhite, 30);
    EXPECT_EQ(doc.m_oldProfile.m_nBlack, 80);
    // The fallback passed here is 0, so 80 can only have come from the file.
    EXPECT_EQ(GetPrivateProfileInt("Header Init", "BlackProcent", 0, "Delvora32Set.ini"), 80);
    WritePrivateProfileString("Header Init", "WhiteProcent", "12", "Delvora32Set.ini");
    // The same command now has to pick up the 12 written from outside instead of keeping 30.
    doc.OnCmdMsg(32874);
    EXPECT_EQ(doc.m_oldProfile.m_nWhite, 12);
}

TEST(DocCommands, ProcessingOptionsSnapshotOnlyWhenTheThresholdChanges) {
    SaveDemo(TestPath("o.gpr2"), 20);
    CDelvora32Doc doc;
    ASSERT_TRUE(doc.OnOpenDocument(TestPath("o.gpr2")));
    // Starts from the profile's own threshold, so the first run changes the trend order alone.
    int newTrend = 4, newThreshold = int(doc.m_profile.m_header.fThreshold);
    // Stands in for the options dialog. It holds the two locals by reference, so raising
    // newThreshold later changes the second answer. The service is static and shared by all
    // documents, which is why it is reset at the end.
    CDelvora32Doc::s_services.processingOptions = [&](int& trend, int&, int&, int traces, int& threshold, bool&) {
        EXPECT_EQ(traces, 20);
        trend = newTrend;
        threshold = newThreshold;
        return true;
    };
    doc.OnCmdMsg(32810);
    EXPECT_EQ(doc.m_nTrendOrder, 4);
    // The new trend order is taken over without an undo step.
    EXPECT_EQ(doc.m_nUndoPos, 0);
    // Now only the threshold differs from the last answer, and that alone brings the snapshot.
    newThreshold += 100;
    doc.OnCmdMsg(32810);
    EXPECT_EQ(doc.m_nUndoPos, 1);
    EXPECT_EQ(doc.GetUndoNameId(), 52051u);
    EXPECT_EQ(doc.m_profile.m_header.fThreshold, float(newThreshold));
    CDelvora32Doc::s_services.processingOptions = nullptr;
}

// A project whose archive the disk cannot hold (a file-size limit stands in
// for the full disk): one message in Russian words naming the archive, where
// it named each packed item with "Error writing to file"; the old archive
// stays and no temporary is left beside it.
TEST(GprxProject, AFullDiskIsToldInWordsNamingTheArchive) {
    const std::string gpr = TestPath("p.gpr2");
    SaveDemo(gpr);
    const std::string gprx = TestPath("full.gprx");
    CDelvora32Doc doc;
    ASSERT_TRUE(doc.OnOpenDocument(gpr));
    ASSERT_TRUE(doc.OnSaveDocument(gprx));
    const std::string before = ReadBytes(gprx);
    // Pseudo-random bytes do not shrink under deflate, so the archive stays near 400000 bytes, far
    // over the limit of 150000. The top byte of each state is used because the low bits of such a
    // generator repeat quickly.
    std::string noise(400000, '\0');
    uint32_t r = 1;
    for (char& c : noise)
        c = char((r = r * 1664525u + 1013904223u) >> 24);
    // Written before the limit is set, since this file alone would exceed it.
    WriteBytes(doc.m_strUnpackFolder + "photo.png", noise);
    struct sigaction ignore{}, old{};
    // By default this signal ends the process. Ignored, it lets the write fail with an error that
    // the program can report.
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &old);
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    // Only the soft limit is lowered; the hard one stays, so the process may raise it again
    // afterwards.
    rlimit small = saved;
    small.rlim_cur = 150000; // the profile fits, the archive does not
    setrlimit(RLIMIT_FSIZE, &small);
    Messages().Clear();
    const bool ok = doc.OnSaveDocument(gprx);
    // The limit goes back before the signal handler, so the default action is never in force under
    // the small limit, and before the checks, whose output may go to a file as well.
    setrlimit(RLIMIT_FSIZE, &saved);
    sigaction(SIGXFSZ, &old, nullptr);
    EXPECT_FALSE(ok);
    // Exactly one message, however many items were still waiting to be packed.
    ASSERT_EQ(Messages().messages.size(), 1u);
    EXPECT_EQ(Messages().messages[0].text, gprx + ": " + LoadString(70412));
    EXPECT_EQ(ReadBytes(gprx), before);
    // Temporaries are recognised by this piece of their name, so a leftover is found whatever the
    // rest of it is.
    for (const std::string& n : ListDir(TestPath("")))
        EXPECT_EQ(n.find(".~dlv."), std::string::npos) << n;
}
