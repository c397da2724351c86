// The processing unit's file protocol and the transfers against the unit
// emulator: names, listing, downloads with their retries and conversion,
// uploads, deletion, Cancel, and unit names that try to leave the folder.
#include "F4Profile.h"
#include "PuLine.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

using namespace dlv;
using namespace dlv::test;
namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> ProfileBytes(int seed, int traces, bool dat) {
    return ProfileFile(seed, traces, 64, dat);
}

// Cuts the listing into its 32-byte records and ignores a shorter rest. A failed ListFiles is
// noted as a test failure, but what was read is still returned.
std::vector<std::vector<uint8_t>> Entries(CPUDev &dev) {
    std::vector<uint8_t> listing;
    EXPECT_TRUE(dev.ListFiles(listing));
    std::vector<std::vector<uint8_t>> out;
    for (std::size_t at = 0; at + 32 <= listing.size(); at += 32)
        out.emplace_back(listing.begin() + long(at), listing.begin() + long(at) + 32);
    return out;
}

::testing::AssertionResult SameSamples(const std::string &gpr, int seed, int traces) {
    CF4Profile p(false);
    if (!p.LoadFile(gpr))
        return ::testing::AssertionFailure() << gpr << " does not open";
    if (p.m_header.nTraces != traces || p.m_header.nSamples != 64)
        return ::testing::AssertionFailure() << p.m_header.nTraces << " traces";
    // The size is checked first, so this loop stays inside the profile. Exact comparison works
    // because the samples are whole numbers from -1000 to 999; seed 1, trace 2, sample 3 gives 131
    // + 34 + 15 - 1000 = -820.
    for (int t = 0; t < traces; ++t)
        for (int s = 0; s < 64; ++s)
            if (p.GetSample(t, s) != ProfileSample(seed, t, s))
                return ::testing::AssertionFailure() << "trace " << t << " sample " << s;
    return ::testing::AssertionSuccess();
}

} // namespace

// The name ends at the first dot and the extension starts after the last one, so a.b.c keeps a and
// c. The parts are cut to 8 and 3 characters, padded with blanks, and keep their case, unlike the
// emulator's Field.
TEST(PuNames, TextNamesBecomeTwelveByteFields) {
    const struct {
        const char *name, *field;
    } cases[] = {
        {"profile.gpr", "profile gpr "}, {"a.b.c", "a       c   "},    {"noext", "noext       "},
        {".hidden", "        hid "},     {"longername.text", "longernatex "},
    };
    for (const auto &c : cases) {
        uint8_t f[12];
        ASSERT_TRUE(CPUDev::MakeShortName(f, c.name));
        EXPECT_EQ(std::string(reinterpret_cast<char *>(f), 12), c.field) << c.name;
    }
    EXPECT_FALSE(CPUDev::MakeShortName(nullptr, "x"));
}

// Slashes, backslashes and control bytes turn into underscores, and so do the dots of a name that
// has nothing else; dots beside other characters stay. The padding blanks go.
TEST(PuNames, UnitNamesStayOneComponent) {
    const struct {
        const char *entry; // 11 bytes: name and extension
        const char *local;
    } cases[] = {
        {"../EVIL DAT", ".._EVIL.DAT"}, {"/ETC/PA    ", "_ETC_PA"}, {"..\\X    GPR", ".._X.GPR"},
        {"..         ", "__"},          {".          ", "_"},       {"A\001\000B    DAT", "A__B.DAT"},
    };
    for (const auto &c : cases) {
        uint8_t e[32] = {};
        // memcpy takes all 11 bytes, so the zero byte inside the last case reaches LocalName too.
        std::memcpy(e, c.entry, 11);
        const std::string local = CPuTransfer::LocalName(e);
        EXPECT_EQ(local, c.local) << c.entry;
        EXPECT_EQ(fs::path(local).filename().string(), local);
    }
}

TEST_F(PuLine, InformationAndListingInParts) {
    // Sizes run from 100 to 119. The emulator lists by name field, so F0.GPR comes first and the
    // first entry must report 100 bytes.
    for (int i = 0; i < 20; ++i)
        unit.Put(PuEmulator::Field("F" + std::to_string(i) + ".GPR"), std::vector<uint8_t>(100 + i, 1));
    unit.freeClusters = 81;
    uint32_t free = 0, disk = 0;
    ASSERT_TRUE(dev.GetInfo(&free, &disk));
    EXPECT_EQ(free, 81u);
    EXPECT_EQ(disk, 512u << 20);
    EXPECT_EQ(dev.m_nUnitInfo, 2);
    const auto entries = Entries(dev);
    ASSERT_EQ(entries.size(), 20u) << "16 in the first part, 4 in the next";
    EXPECT_EQ(CPUDev::EntrySize(entries[0].data()), 100u);
}

TEST_F(PuLine, OpenWithoutFreeHandleClosesHandlesInTurn) {
    unit.Put(PuEmulator::Field("A.DAT"), {1, 2, 3});
    // Three opens are refused; after each the link closes the next handle number, from 1, and
    // tries again, so the fourth open succeeds. The emulator records a close whether or not the
    // handle is open.
    unit.noHandle = 3;
    EXPECT_NE(dev.OpenFile("A.DAT", false), 0u);
    EXPECT_EQ(unit.Closed(), (std::vector<uint32_t>{1, 2, 3}));
    EXPECT_EQ(dev.OpenFile("B.DAT", false), 0u) << "not found";
    EXPECT_TRUE(Messages().messages.empty()) << "a missing file is said by no box";
}

TEST_F(PuLine, DownloadAllConvertsDatAndKeepsGpr) {
    const std::string folder = TestPath("dest");
    fs::create_directories(folder);
    for (int i = 0; i < 3; ++i)
        unit.Put(PuEmulator::Field("D" + std::to_string(i) + ".DAT"), ProfileBytes(i, 40 + i, true));
    for (int i = 3; i < 5; ++i)
        unit.Put(PuEmulator::Field("G" + std::to_string(i) + ".GPR"), ProfileBytes(i, 10, false));
    // A read that fails four times goes on without a message.
    unit.failReads = 4;
    CPuTransfer t(dev);
    ProgressRecorder progress;
    const auto out = t.Download(Entries(dev), folder, uint64_t(1) << 40, progress);
    EXPECT_EQ(out.files, 5);
    EXPECT_FALSE(out.cancelled);
    // The converted files may be there only as .gpr, so no .DAT is to be left behind by the
    // conversion.
    EXPECT_EQ(ListDir(folder), (std::vector<std::string>{"D0.gpr", "D1.gpr", "D2.gpr", "G3.GPR", "G4.GPR"}));
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(SameSamples(JoinPath(folder, "D" + std::to_string(i) + ".gpr"), i, 40 + i));
    for (int i = 3; i < 5; ++i)
        EXPECT_TRUE(SameSamples(JoinPath(folder, "G" + std::to_string(i) + ".GPR"), i, 10));
    ASSERT_EQ(Messages().messages.size(), 1u) << "only the summary: " << Messages().messages[0].text;
    EXPECT_NE(Messages().messages[0].text.find("в 5 файлах скопировано"), std::string::npos);
}

TEST_F(PuLine, CancelInTheMiddleOfAFileLeavesNoPart) {
    const std::string folder = TestPath("dest");
    fs::create_directories(folder);
    // Eleven blocks, the last of 7 bytes; Cancel comes while block 4 is asked for, before its
    // answer, so several blocks have already arrived.
    unit.Put(PuEmulator::Field("BIG.GPR"), std::vector<uint8_t>(10 * 512 + 7, 9));
    ProgressRecorder progress;
    unit.onRead = [&](uint32_t block) {
        if (block == 4)
            progress.Cancel();
    };
    CPuTransfer t(dev);
    const auto out = t.Download(Entries(dev), folder, uint64_t(1) << 40, progress);
    EXPECT_TRUE(out.cancelled);
    EXPECT_TRUE(ListDir(folder).empty());
    EXPECT_TRUE(Messages().Contains("Копирование прервано пользователем"));
    EXPECT_EQ(unit.Files().size(), 1u) << "the unit keeps its file";
}

TEST_F(PuLine, HostileUnitNamesWriteOnlyInsideTheFolder) {
    const std::string folder = TestPath("in/dest");
    fs::create_directories(folder);
    std::string evil = PuEmulator::Field("X.GPR");
    // Replaces exactly the 8 name bytes, so the field stays 12 long and keeps its extension.
    evil.replace(0, 8, "../../EV");
    unit.Put(evil, {1, 2, 3});
    std::string rooted = PuEmulator::Field("Y.GPR");
    rooted.replace(0, 8, "/TMP/PWN");
    unit.Put(rooted, {4, 5});
    CPuTransfer t(dev);
    ProgressRecorder progress;
    EXPECT_EQ(t.Download(Entries(dev), folder, uint64_t(1) << 40, progress).files, 2);
    EXPECT_EQ(ListDir(folder), (std::vector<std::string>{".._.._EV.GPR", "_TMP_PWN.GPR"}));
    EXPECT_EQ(ListDir(TestPath("in")), std::vector<std::string>{"dest"}) << "nothing beside the folder";
}

TEST_F(PuLine, ReadFailingFiveTimesRestartsTheFile) {
    const std::string folder = TestPath("dest");
    fs::create_directories(folder);
    std::vector<uint8_t> data(3 * 512, 0);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i * 7);
    unit.Put(PuEmulator::Field("R.BIN"), data);
    int reads = 0;
    // The fault is set only on the first read of block 2, and that read is already the first of
    // the five to fail. The retries raise the counter too, so the fault is not set again and the
    // second pass gets through.
    unit.onRead = [&](uint32_t block) {
        if (block == 2 && reads++ == 0)
            unit.failReads = 5;
    };
    CPuTransfer t(dev);
    ProgressRecorder progress;
    EXPECT_EQ(t.Download(Entries(dev), folder, uint64_t(1) << 40, progress).files, 1);
    // Blocks 0 and 1 had been received before the restart, so a file that was not begun afresh
    // would come out longer than the data.
    const std::string got = ReadBytes(JoinPath(folder, "R.BIN"));
    EXPECT_EQ(std::vector<uint8_t>(got.begin(), got.end()), data) << "restarted from block 0, nothing twice";
}

// A unit that asks for a block past the end of the file: the upload tries
// the block it has again and gives up after its retries, never spinning on
// a block there is nothing of (it did, until the user cancelled).
TEST_F(PuLine, AUnitAskingForABlockPastTheEndEndsTheUpload) {
    const std::string path = TestPath("short.bin");
    WriteBytes(path, std::string(700, 's'));
    unit.askBeyond = 1000;
    CPuTransfer t(dev);
    ProgressRecorder progress;
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    int files = -1;
    // Upload runs on its own thread so that the test can give up on it after 60 seconds.
    std::thread worker([&] {
        const int n = t.Upload({path}, {}, progress).files;
        std::lock_guard<std::mutex> lk(m);
        files = n;
        done = true;
        cv.notify_all();
    });
    {
        std::unique_lock<std::mutex> lk(m);
        // wait_for checks done before it sleeps, so an upload that has already finished is not
        // missed. Cancel after a timeout is there to end Upload; without it join would wait on.
        if (!cv.wait_for(lk, std::chrono::seconds(60), [&] { return done; })) {
            ADD_FAILURE() << "the upload still runs: cancelled";
            progress.Cancel();
        }
    }
    worker.join();
    EXPECT_EQ(files, 0);
    // Each faulty answer takes one from the 1000, so at most nine writes may have been answered
    // this way.
    EXPECT_GT(unit.askBeyond.load(), 990) << "five tries, not one per block of the unit's number";
    bool told = false;
    for (const auto &msg : Messages().messages)
        told = told || msg.text.find("Ошибка записи файла на БО") != std::string::npos;
    EXPECT_TRUE(told);
}

TEST_F(PuLine, UploadDeleteAndOlderUnits) {
    const std::string folder = TestPath("src");
    fs::create_directories(folder);
    const auto gpr = ProfileBytes(7, 12, false);
    const std::string path = JoinPath(folder, "upload.gpr");
    WriteBytes(path, std::string(gpr.begin(), gpr.end()));
    // Exactly two blocks: the upload ends with a read of 0 bytes.
    const std::string even = JoinPath(folder, "even.bin");
    WriteBytes(even, std::string(1024, 'e'));
    // Two writes are answered with the same block number and their data dropped, so the files are
    // whole only if the blocks are sent again.
    unit.failWrites = 2;
    CPuTransfer t(dev);
    ProgressRecorder progress;
    EXPECT_EQ(t.Upload({path, even}, {}, progress).files, 2);
    // Closing asks no answer: one that does comes after it.
    ASSERT_TRUE(dev.GetInfo(nullptr, nullptr));
    // Files returns a copy, so it is fetched again after each later transfer.
    auto files = unit.Files();
    ASSERT_TRUE(files.count("upload  gpr "));
    EXPECT_EQ(files["upload  gpr "], gpr);
    EXPECT_EQ(files["even    bin "], std::vector<uint8_t>(1024, 'e'));

    // A unit below version 2 takes the older profile.
    unit.unitInfo = 1;
    EXPECT_EQ(t.Upload({path}, {}, progress).files, 1);
    ASSERT_TRUE(dev.GetInfo(nullptr, nullptr));
    files = unit.Files();
    ASSERT_TRUE(files.count("upload  dat "));
    EXPECT_TRUE(fs::exists(path)) << "the user's file stays";
    // The .dat made for the older unit must not stay in the user's folder.
    EXPECT_EQ(ListDir(folder), (std::vector<std::string>{"even.bin", "upload.gpr"}));

    const auto entries = Entries(dev);
    std::vector<std::vector<uint8_t>> gone;
    for (auto &e : entries)
        if (CPUDev::EntryName(e.data()) == "even.bin")
            gone.push_back(e);
    ASSERT_EQ(gone.size(), 1u);
    EXPECT_EQ(t.Delete(gone, progress).files, 1);
    ASSERT_TRUE(dev.GetInfo(nullptr, nullptr));
    EXPECT_FALSE(unit.Files().count("even    bin "));
    EXPECT_TRUE(Messages().Contains("1 files deleted"));
}

TEST_F(PuLine, CancelledUploadLeavesNoPartOnTheUnit) {
    const std::string path = TestPath("long.bin");
    WriteBytes(path, std::string(20 * 512, 'x'));
    // Cancel comes while the fourth block goes.
    struct CancelAtBlock final : NullProgress {
        void SetPos(int pos) override { cancelled = cancelled || pos >= 4; }
    } progress;
    CPuTransfer t(dev);
    EXPECT_TRUE(t.Upload({path}, {}, progress).cancelled);
    ASSERT_TRUE(dev.GetInfo(nullptr, nullptr));
    // Closing a written handle stores what has arrived, so a close with no delete after it would
    // leave a part here.
    EXPECT_TRUE(unit.Files().empty());
    EXPECT_TRUE(fs::exists(path));
}

TEST_F(PuLine, DatWithoutTracesStaysAsItIs) {
    const std::string folder = TestPath("dest");
    fs::create_directories(folder);
    auto dat = ProfileBytes(1, 3, true);
    dat.resize(512); // the header alone
    const std::string path = JoinPath(folder, "E.DAT");
    WriteBytes(path, std::string(dat.begin(), dat.end()));
    ProgressRecorder progress;
    // A header with no traces gives nothing to convert: ConvertDatToGpr must return false and
    // leave the 512 bytes as they were.
    EXPECT_FALSE(CPuTransfer::ConvertDatToGpr(path, progress));
    EXPECT_EQ(ListDir(folder), std::vector<std::string>{"E.DAT"}) << "no empty .gpr";
    EXPECT_EQ(ReadBytes(path).size(), 512u);
}

TEST_F(PuLine, EmptyLastBlockReadsAsNoData) {
    unit.Put(PuEmulator::Field("Z.BIN"), {});
    // An empty file still gets a handle; its block 0 comes back with the end mark and no data,
    // which ReadBlock must report as 0 bytes.
    const uint32_t h = dev.OpenFile("Z.BIN", false);
    ASSERT_NE(h, 0u);
    uint8_t buf[512];
    EXPECT_EQ(dev.ReadBlock(h, 0, buf, 512), 0);
}
