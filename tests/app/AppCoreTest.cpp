// The application's GUI-free part: fault guard, start-up settings and
// switches, work folder guard, single-instance block, language fall-back,
// undo snapshots and the event log.
#include "DocumentsFolder.h"
#include "AppSettings.h"
#include "Delvora32Doc.h"
#include "EventLog.h"
#include "ForeignFormats.h"
#include "InstanceBlock.h"
#include "MenuTables.h"
#include "ProgramLibrary.h"
#include "SeException.h"
#include "Settings.h"
#include "SharedServices.h"
#include "StringTable.h"
#include "TestEnv.h"
#include "WorkFolder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace dlv;
using dlv::test::Messages;

namespace {

// Kept out of line and its result stored, so the division really runs.
__attribute__((noinline)) int DivideBy(volatile int d) {
    volatile int r = 100 / d;
    return r;
}

} // namespace

// SE_Translator_Install has to run before the first fault, because SIGFPE, SIGSEGV and SIGBUS end
// the process by default. GuardCommand then has to turn each signal into a return value of false
// and exactly one message.
TEST(FaultGuard, FaultsInsideACommandAreReportedAndTheProgramGoesOn) {
    SE_Translator_Install();
    struct Case {
        const char* name;
        void (*fault)();
        const char* text;
    };
    // The three cases reach the guard in different ways: a processor trap, as x86 gives for 100 /
    // 0, a forbidden memory access, and a signal sent by raise(). The lambdas capture nothing, so
    // they convert to the plain function pointers the struct holds.
    const Case cases[] = {
        {"integer division", [] { (void)DivideBy(0); }, "целочисленное деление на ноль"},
        {"null write", [] { *static_cast<volatile int*>(nullptr) = 1; },
         "попытка записи или чтения по адресу, на который Windows запрещает доступ"},
        {"raised bus error", [] { ::raise(SIGBUS); },
         "ошибка страничного доступа, страница не существует или не может быть загружена Windows"},
    };
    for (const Case& c : cases) {
        Messages().Clear();
        int after = 0;
        EXPECT_FALSE(GuardCommand([&] {
            c.fault();
            after = 1;
        })) << c.name;
        EXPECT_EQ(after, 0) << c.name << ": the command is abandoned at the fault";
        ASSERT_EQ(Messages().messages.size(), 1u) << c.name;
        const std::string& text = Messages().messages[0].text;
        // Searching backwards from position 0 can only match at the very start, so this is a
        // prefix test. The heading must open the message, not merely occur in it.
        EXPECT_EQ(text.rfind("При выполнении вычислений обнаружены происки Windows:\r\n ", 0), 0u) << text;
        EXPECT_NE(text.find(std::string(c.text) + ".\r\n"), std::string::npos) << text;
    }
    // The guard is reusable and a command without fault runs to its end.
    int ran = 0;
    EXPECT_TRUE(GuardCommand([&] { ran = 1; }));
    EXPECT_EQ(ran, 1);
}

// The inner guard takes the fault for itself, so the outer command runs on and its own guard
// returns true. A C++ exception is not a fault: it passes through GuardCommand to the caller and
// shows no message.
TEST(FaultGuard, NestedGuardsAndOrdinaryExceptionsUnwindCleanly) {
    SE_Translator_Install();
    Messages().Clear();
    bool outerContinued = false;
    EXPECT_TRUE(GuardCommand([&] {
        EXPECT_FALSE(GuardCommand([] { (void)DivideBy(0); }));
        outerContinued = true;
    }));
    EXPECT_TRUE(outerContinued);
    EXPECT_THROW(GuardCommand([] { throw std::runtime_error("x"); }), std::runtime_error);
    // After a C++ exception the guard frame is gone: a fault still lands in a new guard.
    EXPECT_FALSE(GuardCommand([] { (void)DivideBy(0); }));
    // One message comes from the nested fault and one from the fault after the exception; the
    // exception itself adds none.
    EXPECT_EQ(Messages().messages.size(), 2u);
}

// The codes are Windows exception codes. One without a text of its own falls back to id 51739,
// whose built-in text is "runtime error", so that wording appears even with no language library
// loaded.
TEST(FaultGuard, CodesMapToTheirTexts) {
    EXPECT_EQ(SeMessageId(0xC0000094), 51738u);
    EXPECT_EQ(SeMessageId(0x12345678), 51739u);
    SE_Exception e(0x12345678, nullptr);
    EXPECT_EQ(e.GetMessage(), "runtime error");
    EXPECT_EQ(SeCodeOfSignal(SIGFPE, FPE_FLTDIV), 0xC000008Eu);
    // The signal number alone does not decide: the si_code next to it picks the exact fault.
    // BUS_ADRALN gives the misalignment code here, while the bare raise(SIGBUS) in the first test
    // ends in the page access text.
    EXPECT_EQ(SeCodeOfSignal(SIGBUS, BUS_ADRALN), 0x80000002u);
}

// The first read needs a store without these keys, the second one sees what was written in
// between. ReadStartupSettings must therefore read the store at each call and not keep an earlier
// result.
TEST(StartupSettings, DefaultsAndStoredValues) {
    StartupSettings d = ReadStartupSettings();
    EXPECT_EQ(d.nCurLang, 1049);
    // The "C:\\" default names a drive: the documents folder stands for it.
    EXPECT_EQ(d.strGprFolder, DocumentsDir());
    EXPECT_TRUE(d.bPrintTable);
    EXPECT_TRUE(d.bPrintScale);
    EXPECT_EQ(d.nProfFormat, 1);
    EXPECT_EQ(d.nCompressorType, 3);

    WriteProfileInt("SectView", "CurLang", 1033);
    WriteProfileString("ProfSection", "GPRFolder", "/data/gpr");
    WriteProfileInt("SectView", "MarginTop", 12);
    // IronSeek is read as a flag, so a stored 5 counts as true just as 1 would.
    WriteProfileInt("SectView", "IronSeek", 5);
    // The key is spelt PrintTabel in the store. Reading it under another spelling would miss
    // stored values and leave bPrintTable at its default of true.
    WriteProfileInt("SectView", "PrintTabel", 0);
    // The values are spread over four sections. bDataOnDisk comes from DataFileBuf under "Header
    // Init" and not from SectView like most of the others here.
    WriteProfileInt("Header Init", "DataFileBuf", 1);
    WriteProfileInt("VedIzevo Init", "CompressorType", 1);
    StartupSettings s = ReadStartupSettings();
    EXPECT_EQ(s.nCurLang, 1033);
    EXPECT_EQ(s.strGprFolder, "/data/gpr");
    EXPECT_EQ(s.nMarginTop, 12);
    EXPECT_TRUE(s.bIronSeek);
    EXPECT_FALSE(s.bPrintTable);
    EXPECT_TRUE(s.bDataOnDisk);
    EXPECT_EQ(s.nCompressorType, 1);
}

TEST(StartupSettings, CommandLineSwitches) {
    {
        // The array holds the arguments without the program's name, so a[0] is already the first
        // real one. A path starts with a slash just as the switches do, and the two must still be
        // told apart.
        const char* a[] = {"/home/u/p.gpr2", "/Split"};
        CommandLine c = ScanCommandLine(2, a);
        EXPECT_TRUE(c.bSplit) << "the switch as second argument still splits";
        EXPECT_EQ(c.firstArg, "/home/u/p.gpr2");
    }
    {
        // A lone switch must not be mistaken for a file, hence the empty fileToOpen.
        const char* a[] = {"/DataOut"};
        CommandLine c = ScanCommandLine(1, a);
        EXPECT_TRUE(c.bDataOut);
        EXPECT_FALSE(c.bSplit);
        EXPECT_TRUE(c.fileToOpen.empty());
    }
    {
        // A word in the wrong case is not a switch, yet it does not hide the file name behind it
        // either.
        const char* a[] = {"/split", "p.gpr"};
        CommandLine c = ScanCommandLine(2, a);
        EXPECT_FALSE(c.bSplit) << "switches compare case-sensitively";
        EXPECT_EQ(c.fileToOpen, "p.gpr");
    }
}

TEST(Language, MissingLibraryFallsBackToRussianAndKeepsTheSetting) {
    WriteProfileInt("SectView", "CurLang", 1033);
    // The handle starts as a value that is not null, so the check below proves that ChooseLanguage
    // clears it on failure and does not merely leave it alone.
    void* lib = reinterpret_cast<void*>(1);
    EXPECT_EQ(ChooseLanguage(ReadStartupSettings().nCurLang, lib), 1049);
    EXPECT_EQ(lib, nullptr);
    // The fall-back to 1049 holds for this run only. The stored 1033 stays, so a later start that
    // finds the library can use English again.
    EXPECT_EQ(GetProfileInt("SectView", "CurLang", 0), 1033);
    EXPECT_EQ(LoadString(51738), "целочисленное деление на ноль");
}

#ifdef DLV_TEST_LANG_LIB
TEST(Language, TheEnglishLibraryFromTheProgramFolderReplacesTheTexts) {
    const std::string dir = dlv::test::TestPath("prog");
    ::mkdir(dir.c_str(), 0700);
    ::setenv("DELVORA_PROGRAM_DIR", dir.c_str(), 1);
    // The library is copied under the file name that the loader looks for, into the folder that
    // DELVORA_PROGRAM_DIR names.
    const std::string lib = dlv::test::ReadBytes(DLV_TEST_LANG_LIB);
    dlv::test::WriteBytes(dir + "/libDelvora32enu.so", lib);
    void* h = nullptr;
    EXPECT_EQ(ChooseLanguage(1033, h), 1033);
    ASSERT_NE(h, nullptr);
    SE_Exception e(0xC0000094, nullptr);
    EXPECT_EQ(e.GetMessage(), "integer division by zero");
    EXPECT_EQ(LoadString(51739), "runtime error") << "ids the library lacks stay Russian";
    // The lookup goes first, the library after it: a lookup still set could reach into unloaded
    // code at the next LoadString. Clearing it also matters to other tests in this process that
    // expect the Russian texts.
    SetStringLookup(nullptr);
    FreeProgramLibrary(h);
    EXPECT_EQ(LoadProgramLibrary("../libDelvora32enu.so"), nullptr) << "never by a path";
}
#endif

// The folder's life hangs on the guard file. While someone holds it, ClearFolder must leave
// everything in place; once it is free, files, subfolders, links and the folder itself go.
// GetTempDir returns the path with its closing slash, so names are appended directly.
TEST(WorkFolder, AHeldGuardKeepsTheFolderAndTheLastOneOutClearsIt) {
    const std::string work = GetTempDir();
    ASSERT_FALSE(work.empty());
    // This handle plays the other instance. The guard lasts as long as the file is open, and it
    // must stop a ClearFolder called from the same process too.
    FILE* mine = OpenLockFile(work);
    ASSERT_NE(mine, nullptr);
    struct stat st{};
    ASSERT_EQ(::stat(work.c_str(), &st), 0);
    // Only the owner may enter the folder, as unpacked user data lies in it.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    dlv::test::WriteBytes(work + "unpacked.gpr2", "x");
    ::mkdir((work + "sub").c_str(), 0700);
    dlv::test::WriteBytes(work + "sub/a", "y");
    // A link out of the folder is removed, never followed.
    const std::string outside = dlv::test::TestPath("outside");
    dlv::test::WriteBytes(outside, "keep");
    ASSERT_EQ(::symlink(outside.c_str(), (work + "link").c_str()), 0);

    // Another instance holds the guard: clearing touches nothing.
    ClearFolder(work);
    EXPECT_EQ(::access((work + "unpacked.gpr2").c_str(), F_OK), 0);
    EXPECT_EQ(::access((work + "0.tmp").c_str(), F_OK), 0);

    // Closing the file lets go of the guard, so the same call that did nothing before now empties
    // the folder.
    std::fclose(mine);
    ClearFolder(work);
    EXPECT_NE(::access(work.c_str(), F_OK), 0) << "the last instance removes the folder";
    EXPECT_EQ(dlv::test::ReadBytes(outside), "keep");
}

TEST(InstanceBlock, PathIsCutTo509CharactersAndZeroFilled) {
    // A block of its own: the program's block may be in use by a running instance.
    const std::string name = "/Delvora32MappingFile-test-" + std::to_string(::getpid());
    InstanceBlock block;
    ASSERT_TRUE(block.Create(name));
    EXPECT_FALSE(block.AlreadyExisted());
    {
        // The second object stands for a second process: it finds the block by name and writes to
        // it. It is destroyed before the value is read, which shows that closing one view does not
        // wipe the block for the other.
        InstanceBlock second;
        ASSERT_TRUE(second.Create(name));
        EXPECT_TRUE(second.AlreadyExisted());
        second.WriteWindow(4711);
    }
    EXPECT_EQ(block.ReadWindow(), 4711u) << "both processes see the same block";
    // Both bytes of this letter (0x0436) are nonzero, so anything the next writes failed to
    // overwrite would show up in ReadPath.
    block.WritePath(std::u16string(600, u'ж'));
    EXPECT_EQ(block.WritePath(std::u16string(600, u'a')), 509);
    EXPECT_EQ(block.ReadPath(), std::u16string(509, u'a'));
    // The return value is the number of characters stored: 7 for this path, but 509 for the 600
    // given above.
    EXPECT_EQ(block.WritePath(u"/b.gpr2"), 7);
    EXPECT_EQ(block.ReadPath(), u"/b.gpr2") << "the longer old path does not shine through";
    EXPECT_FALSE(IsInstanceWindow(static_cast<uint32_t>(::getpid()))) << "never hands over to itself";
    InstanceBlock::Remove(name);
}

// The instance key keeps the user's own program and each test apart: its
// block and hand-over socket are not another key's, and a key that is no
// plain short name is not taken.
TEST(InstanceBlock, TheKeyNamesTheBlockAndTheSocket) {
    // The value is copied into a string because setenv may invalidate the pointer that getenv
    // returned. A variable that was unset comes back as an empty one.
    const std::string saved = std::getenv("DELVORA_INSTANCE_KEY") ? std::getenv("DELVORA_INSTANCE_KEY") : "";
    const std::string uid = std::to_string(::getuid());
    // An accepted key is added to both names after a hyphen. The block's name also carries the
    // user id, the socket's file name does not. "../x" contains a slash and gives the same names
    // as no key at all.
    const struct {
        const char* key;
        std::string block, socket;
    } cases[] = {
        {"", "/Delvora32MappingFile-1-" + uid, "Delvora32MappingFile-1.sock"},
        {"k1", "/Delvora32MappingFile-1-" + uid + "-k1", "Delvora32MappingFile-1-k1.sock"},
        {"a_b.c-9", "/Delvora32MappingFile-1-" + uid + "-a_b.c-9", "Delvora32MappingFile-1-a_b.c-9.sock"},
        {"../x", "/Delvora32MappingFile-1-" + uid, "Delvora32MappingFile-1.sock"},
    };
    for (const auto& c : cases) {
        ::setenv("DELVORA_INSTANCE_KEY", c.key, 1);
        EXPECT_EQ(InstanceBlock::Name(), c.block) << c.key;
        // Only the file name is compared, so the folder that holds the socket does not matter
        // here.
        EXPECT_EQ(std::filesystem::path(InstanceBlock::SocketPath()).filename().string(), c.socket) << c.key;
    }
    ::setenv("DELVORA_INSTANCE_KEY", ("one" + std::to_string(::getpid())).c_str(), 1);
    // The process id in the key keeps test runs that overlap from sharing a block. This object
    // stays open with 4711 in it while the second is made, so a shared block would show as a
    // nonzero window there.
    InstanceBlock one;
    ASSERT_TRUE(one.Create());
    one.WriteWindow(4711);
    ::setenv("DELVORA_INSTANCE_KEY", ("two" + std::to_string(::getpid())).c_str(), 1);
    InstanceBlock two;
    ASSERT_TRUE(two.Create());
    EXPECT_FALSE(two.AlreadyExisted()) << "another key, another block";
    EXPECT_EQ(two.ReadWindow(), 0u);
    // Name() follows the environment at the time of the call. The key is still that of the second
    // block here, so this removes the second; the first can be removed only after its key is set
    // again.
    InstanceBlock::Remove(InstanceBlock::Name());
    ::setenv("DELVORA_INSTANCE_KEY", ("one" + std::to_string(::getpid())).c_str(), 1);
    InstanceBlock::Remove(InstanceBlock::Name());
    ::setenv("DELVORA_INSTANCE_KEY", saved.c_str(), 1);
}

// Code 0 means no error and stays silent. Code 111 has a text of the program's own, since on Linux
// the system text for that number speaks of a refused connection. EACCES shows the system's text,
// which is the English one only under an English or C locale.
TEST(SharedServices, SystemErrorsAndTheFileVersion) {
    ShowSystemError(0);
    EXPECT_TRUE(Messages().messages.empty());
    ShowSystemError(111);
    ShowSystemError(EACCES);
    ShowSystemError(999999);
    ASSERT_EQ(Messages().messages.size(), 2u) << "a code without system text shows nothing";
    EXPECT_EQ(Messages().messages[0].text, "Мало памяти");
    EXPECT_EQ(Messages().messages[1].caption, "Error");
    EXPECT_EQ(Messages().messages[1].icon, MsgIcon::Information);
    EXPECT_EQ(Messages().messages[1].text, "Permission denied");
    // The nines make an output that was not filled visible: untouched, the sum below would be 9 *
    // 1000 + 9 = 9009 instead of 0 * 1000 + 1.
    uint16_t a = 9, b = 9, c = 9, d = 9;
    EXPECT_TRUE(GetAppFileVersion(&a, &b, &c, &d));
    EXPECT_EQ(a * 1000 + b, 1) << "the project's version 0.1";
    EXPECT_EQ(CStringToAnsi(""), "");
    // The conversion goes from UTF-8, where this letter takes two bytes, to the Windows-1251 code
    // page, where it is the single byte 0xDF.
    EXPECT_EQ(CStringToAnsi("Я"), std::string("\xDF"));
}

// ---- undo snapshots and the event log ----

namespace {

// A document whose profile holds one trace; the marker sample tells states apart.
struct UndoDoc {
    CDelvora32Doc doc;
    // The samples must start at zero, because tests that undo the very first change expect State()
    // to be 0. RefreshCounts then brings the document's own counts in line with the profile just
    // allocated.
    UndoDoc() {
        EXPECT_TRUE(doc.m_profile.AllocTraces(2, 16, true));
        doc.RefreshCounts();
    }
    // The snapshot is taken before the sample changes, so it holds the state to go back to, and
    // nameId names the step that follows it. After Change(3, id) State() is 3, and one undo gives
    // the value before it.
    void Change(int value, unsigned nameId) {
        ASSERT_TRUE(doc.SaveUndo(nameId));
        doc.m_profile.SetSample(0, 0, float(value));
    }
    int State() { return int(doc.m_profile.GetSample(0, 0)); }
};

} // namespace

// A snapshot that cannot be had (the profile lives in a file and its copy
// would not fit in memory) stops the command; a later undo never swaps the
// work for a broken copy.
TEST(Undo, AFailedSnapshotStopsTheCommandAndKeepsTheWork) {
    UndoDoc d;
    // This leaves one good snapshot under 52001, so the test can tell whether the failed one
    // replaced it.
    d.Change(1, 52001);
    ASSERT_TRUE(d.doc.m_profile.SetStorage(true));
    // Past the memory of this machine, as a sparse temporary file.
    const int64_t phys = int64_t(::sysconf(_SC_PHYS_PAGES)) * ::sysconf(_SC_PAGE_SIZE);
    // A trace is reckoned as 16384 values of 4 bytes, which is 65536 bytes. With 16 GiB of memory
    // that makes 262144 + 1 = 262145 traces.
    const int traces = int(phys / (16384 * 4) + 1);
    ASSERT_TRUE(d.doc.m_profile.AllocTraces(traces, 16383, false));
    d.doc.m_profile.SetSample(0, 0, 5.0f);
    d.doc.RefreshCounts();
    dlv::test::Messages().Clear();
    EXPECT_FALSE(d.doc.SaveUndo(52002));
    ASSERT_EQ(dlv::test::Messages().messages.size(), 2u); // the profile's own, then ours
    EXPECT_TRUE(dlv::test::Messages().Contains("команда не выполнена"));
    EXPECT_EQ(d.doc.GetUndoNameId(), 52001u) << "the last good snapshot is still the one to undo";
    // Undo has to put the live state aside for redo, and that copy does not fit either. It must
    // then leave the profile as it is, with all its traces and the marker 5.
    d.doc.OnEditUndo();
    EXPECT_EQ(d.doc.m_profile.m_header.nTraces, traces);
    EXPECT_EQ(d.State(), 5) << "the live work is kept";
}

// The snapshot before change i holds state i - 1, so 25 changes save the states 0 to 24. Twenty
// slots keep 5 to 24, which is why undo walks from 25 down to 5 and no further.
TEST(Undo, MoreThanTwentyChangesKeepTheNewestTwenty) {
    UndoDoc d;
    for (int i = 1; i <= 25; ++i)
        d.Change(i, 52000 + unsigned(i));
    EXPECT_EQ(d.State(), 25);
    EXPECT_EQ(d.doc.m_nUndoPos, 20);
    EXPECT_TRUE(d.doc.IsModified());
    for (int i = 24; i >= 5; --i) {
        EXPECT_TRUE(d.doc.CanUndo());
        // With state i + 1 live, the step undone next is change i + 1. The first round has i = 24
        // and so expects 52025.
        EXPECT_EQ(d.doc.GetUndoNameId(), 52000u + unsigned(i + 1)) << "name of the step undone next";
        d.doc.OnEditUndo();
        EXPECT_EQ(d.State(), i);
    }
    EXPECT_FALSE(d.doc.CanUndo()) << "the five oldest states are gone";
    d.doc.OnEditUndo();
    EXPECT_EQ(d.State(), 5);
    for (int i = 6; i <= 25; ++i) {
        EXPECT_TRUE(d.doc.CanRedo());
        d.doc.OnEditRedo();
        EXPECT_EQ(d.State(), i);
    }
    EXPECT_FALSE(d.doc.CanRedo());
}

// Four changes and two undos leave state 2 live, with 3 and 4 waiting for redo. The new change
// throws those two away together with their log lines: 4 - 2 + 1 = 3 lines.
TEST(Undo, ANewChangeDropsTheRedoStatesAndTheirLines) {
    UndoDoc d;
    for (int i = 1; i <= 4; ++i)
        d.Change(i, 52000 + unsigned(i));
    d.doc.OnEditUndo();
    d.doc.OnEditUndo();
    EXPECT_EQ(d.State(), 2);
    EXPECT_EQ(d.doc.GetRedoNameId(), 52003u);
    d.Change(9, 52009);
    EXPECT_FALSE(d.doc.CanRedo());
    const auto& lines = d.doc.m_pEventDlg->Lines();
    ASSERT_EQ(lines.size(), 3u) << "the two undone lines are gone";
    for (const EventLine& l : lines)
        EXPECT_EQ(l.data & kEventDone, kEventDone);
    // The step back leads to 2, the state the new change started from, and not to the dropped 3.
    d.doc.OnEditUndo();
    EXPECT_EQ(d.State(), 2);
}

// Undo and Redo copy through the storage of the state let go, not fresh memory;
// states of other sizes come back whole all the same.
TEST(Undo, SnapshotsReuseTheStorageLetGoAndGiveBackEveryStateWhole) {
    UndoDoc d;
    d.Change(1, 52001);
    d.Change(2, 52002);
    d.doc.OnEditUndo();
    ASSERT_NE(d.doc.m_spareProfile, nullptr);
    // The address is kept only for comparison. The second undo must copy the live state into this
    // very block, so the same address turns up in the redo slot.
    const float* spare = d.doc.m_spareProfile->SampleBlock();
    d.doc.OnEditUndo();
    EXPECT_EQ(d.State(), 0);
    EXPECT_EQ(d.doc.m_undoProfiles[1]->SampleBlock(), spare) << "the redo state was copied into the spare";

    // A longer profile, then a shorter one, each filled so that any stale sample shows.
    auto fill = [&](int traces, int base) {
        // With the document back at its first state, each fill saves a snapshot and then replaces
        // the whole profile. The values run from 100000 to 147999, from 7 to 86 and from 500 to
        // 48499. The ranges do not overlap, so a sample left over from another state cannot pass,
        // and floats hold all these values exactly.
        ASSERT_TRUE(d.doc.SaveUndo(52003));
        ASSERT_TRUE(d.doc.m_profile.AllocTraces(traces, 16, true));
        for (int t = 0; t < traces; ++t)
            for (int s = 0; s < 16; ++s)
                d.doc.m_profile.SetSample(t, s, float(base + t * 16 + s));
        d.doc.RefreshCounts();
    };
    // The document's trace count is checked along with the profile's, so undo and redo must
    // refresh it themselves.
    auto whole = [&](int traces, int base) {
        ASSERT_EQ(d.doc.m_profile.m_header.nTraces, traces);
        ASSERT_EQ(d.doc.m_nTraceCount, traces);
        for (int t = 0; t < traces; ++t)
            for (int s = 0; s < 16; ++s)
                ASSERT_EQ(d.doc.m_profile.GetSample(t, s), float(base + t * 16 + s)) << t << ' ' << s;
    };
    fill(3000, 100000);
    fill(5, 7);
    fill(3000, 500);
    // The way back and forth meets 3000, 5, 3000 and 2 traces, so storage that is reused is at
    // times too short and at times too long for what goes into it.
    d.doc.OnEditUndo();
    whole(5, 7);
    d.doc.OnEditUndo();
    whole(3000, 100000);
    d.doc.OnEditUndo();
    EXPECT_EQ(d.doc.m_profile.m_header.nTraces, 2);
    EXPECT_EQ(d.State(), 0);
    EXPECT_EQ(d.doc.m_profile.GetSample(1, 15), 0.0f);
    d.doc.OnEditRedo();
    whole(3000, 100000);
    d.doc.OnEditRedo();
    whole(5, 7);
    d.doc.OnEditRedo();
    whole(3000, 500);
}

// The snapshot was really taken, but the counters say there is none. Undo has to go by the
// counters: the state stays 1, where restoring the old slot would give 0.
TEST(Undo, UndoRightAfterALoadDoesNothing) {
    UndoDoc d;
    d.Change(1, 52001);
    d.doc.m_nUndoPos = d.doc.m_nUndoTop = 0; // what a load leaves
    d.doc.m_bCanUndo = false;
    d.doc.OnEditUndo();
    EXPECT_EQ(d.State(), 1);
}

// The log keeps a line for each of the 21 changes, while only 20 snapshots fit. Index 0 is the
// newest change and index 20 the first one, whose snapshot was pushed out.
TEST(EventLog, OneLinePerSnapshotNewestFirstAndTheTwentyFirstNotUndoable) {
    UndoDoc d;
    for (int i = 1; i <= 21; ++i)
        d.Change(i, i == 21 ? 0 : 51738);
    const auto& lines = d.doc.m_pEventDlg->Lines();
    ASSERT_EQ(lines.size(), 21u);
    // The stamp is a bracket, 8 characters and "] ", so 1 + 8 + 2 = 11, and the step's name begins
    // at index 11.
    EXPECT_EQ(lines[0].text.size(), 11u) << "a zero name id shows only the time stamp";
    EXPECT_EQ(lines[0].text[0], '[');
    EXPECT_EQ(lines[0].text.substr(9), "] ");
    EXPECT_EQ(lines[1].text.substr(11), "целочисленное деление на ноль");
    EXPECT_EQ(lines[19].image, kImageDone);
    EXPECT_EQ(lines[20].image, kImageNotUndoable);
    // The data word carries the name id and the state flags together, so compare it through a mask
    // when only one of the two matters.
    EXPECT_EQ(lines[20].data, 51738u | kEventNotUndoable);
    d.doc.OnEditUndo();
    EXPECT_EQ(lines[0].image, kImageUndone);
    EXPECT_EQ(lines[0].data & kEventUndone, kEventUndone);
    d.doc.OnEditRedo();
    EXPECT_EQ(lines[0].image, kImageDone);
}

// With five changes, index 0 is change 5 and index 4 is change 1. A jump on a done line undoes
// that step and all newer ones: index 2 is change 3, so state 2 remains. A jump on an undone line
// redoes up to and including it.
TEST(EventLog, DoubleClickJumpsAcrossSteps) {
    UndoDoc d;
    for (int i = 1; i <= 5; ++i)
        d.Change(i, 52000 + unsigned(i));
    CEventLog& log = *d.doc.m_pEventDlg;
    log.Jump(2); // third line, done
    EXPECT_EQ(d.State(), 2);
    EXPECT_EQ(d.doc.m_nUndoPos, 2);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(log.Lines()[size_t(i)].image, kImageUndone);
    log.Jump(2); // the lowest undone line: exactly one step back
    EXPECT_EQ(d.State(), 3);
    EXPECT_EQ(log.Lines()[2].image, kImageDone);
    EXPECT_EQ(log.Lines()[1].image, kImageUndone);
    log.Jump(0); // the top undone line: everything redone
    EXPECT_EQ(d.State(), 5);
    EXPECT_FALSE(d.doc.CanRedo());
}

// The extension is compared without regard to case: .dat gives 0, .gpr2 gives 1 and an unknown one
// -1. A dot in a folder name does not count as an extension.
TEST(ProfileDocument, KindsAndRefusedExtensions) {
    EXPECT_EQ(CDelvora32Doc::FileKind("/a/X.DAT"), 0);
    EXPECT_EQ(CDelvora32Doc::FileKind("/a/X.Gpr2"), 1);
    EXPECT_EQ(CDelvora32Doc::FileKind("/a.b/x"), -1);
    CDelvora32Doc doc;
    EXPECT_FALSE(doc.OnSaveDocument(dlv::test::TestPath("p.txt")));
    EXPECT_TRUE(Messages().Contains("Неправильное расширение файла данных георадара: .txt"));
    Messages().Clear();
    EXPECT_FALSE(doc.Serialize(true, dlv::test::TestPath("p.dat")));
    EXPECT_TRUE(Messages().Contains("Для хранения данных георадара в формате вещественных чисел"));
    EXPECT_NE(::access(dlv::test::TestPath("p.dat").c_str(), F_OK), 0) << "nothing written";
}

TEST(ProfileDocument, SaveCopyProposesTheCopyName) {
    CDelvora32Doc doc;
    doc.SetPathName("/d/a/p.gpr");
    std::string proposed;
    unsigned title = 0;
    // The callback stands in for the file dialog: it gets the title's string id and the proposed
    // path. Returning an empty path means the user cancelled, so DoSave returns false.
    EXPECT_FALSE(doc.DoSave("", false, [&](unsigned t, const std::string& p) {
        title = t;
        proposed = p;
        return std::string();
    }));
    EXPECT_EQ(proposed, "/d/a/Копияp.gpr");
    EXPECT_EQ(title, 33065u);
}

#ifdef DLV_HAVE_PROFILE_FILE
namespace {

// Sample 3 of trace t holds t * 10, which tells the traces apart after a conversion. The file
// needs at least 4 samples per trace, and t may go up to 3276 before the value leaves the range of
// a short.
std::string MakeDatFile(const std::string& name, int traces, int samples) {
    CGPRProf old(false);
    EXPECT_TRUE(old.Allocate(traces, samples));
    for (int t = 0; t < traces; ++t)
        old.SetSample(t, 3, short(t * 10));
    const std::string path = dlv::test::TestPath(name);
    EXPECT_TRUE(old.Save(path));
    return path;
}

// The format is a static member shared by all documents. The destructor puts back 1, the start-up
// default, so a test that stops early at an ASSERT does not pass its format on to the next.
struct ProfFormat {
    explicit ProfFormat(int f) { CDelvora32Doc::s_nProfFormat = f; }
    ~ProfFormat() { CDelvora32Doc::s_nProfFormat = 1; }
};

} // namespace

// In format 1 the older file is read and turned into the float profile at once, so trace 7 gives
// 70.0 at sample 3.
TEST(ProfileDocument, ADatFileOpensAsAProfileWhileFloatsAreStored) {
    const std::string path = MakeDatFile("X.DAT", 30, 100);
    CDelvora32Doc doc;
    ASSERT_TRUE(doc.OnOpenDocument(path));
    EXPECT_EQ(doc.m_nLiveProfile, 1);
    EXPECT_EQ(doc.m_nTraceCount, 30);
    EXPECT_EQ(doc.m_nSampleCount, 100);
    EXPECT_EQ(doc.m_profile.GetSample(7, 3), 70.0f);
    EXPECT_EQ(doc.m_oldProfile.GetTraceCount(), 20) << "the older profile shrinks";
    EXPECT_FALSE(doc.CanSave()) << "a float document is not saved under .dat";
}

TEST(ProfileDocument, SavingAnOlderProfileAsGprConvertsItAndDropsItsUndo) {
    // This must stand before the document is made: a new document already has its live profile set
    // from the static format, as the check after its construction shows.
    ProfFormat format(0);
    const std::string path = MakeDatFile("old.dat", 25, 80);
    CDelvora32Doc doc;
    ASSERT_EQ(doc.m_nLiveProfile, 0);
    ASSERT_TRUE(doc.OnOpenDocument(path));
    EXPECT_EQ(doc.m_nLiveProfile, 0);
    EXPECT_EQ(doc.m_nTraceCount, 25);
    EXPECT_TRUE(doc.CanSave());
    ASSERT_TRUE(doc.SaveUndo(51738));
    doc.m_oldProfile.SetSample(2, 3, 555);
    doc.OnEditUndo();
    EXPECT_EQ(doc.m_oldProfile.GetSample(2, 3), 20) << "older-profile snapshots work too";
    // Redo brings 555 back, so that the edited value and not the 20 from the file is what the save
    // has to convert.
    doc.OnEditRedo();
    ASSERT_TRUE(doc.SaveUndo(51738));
    const std::string target = dlv::test::TestPath("new.gpr");
    ASSERT_TRUE(doc.OnSaveDocument(target));
    EXPECT_EQ(doc.m_nLiveProfile, 1);
    EXPECT_FALSE(doc.CanUndo());
    // The snapshots hold the older kind of profile and no longer match the live one, so the save
    // has to release them as well as stop undo.
    EXPECT_EQ(doc.m_undoOldProfiles[1], nullptr);
    EXPECT_EQ(doc.m_oldProfile.GetTraceCount(), 20);
    EXPECT_EQ(doc.m_nTraceCount, 25);
    CF4Profile back(false);
    ASSERT_TRUE(back.LoadFile(target));
    EXPECT_EQ(back.m_header.nTraces, 25);
    EXPECT_EQ(back.GetSample(2, 3), 555.0f);
}
#endif

// Each row of the foreign formats stands in the import menu of both main
// menus, has its texts, and its open dialog offers the extensions a
// many-files import takes it by.
TEST(ForeignFormats, EveryRowIsInTheMenusAndItsDialogOffersItsExtensions) {
    std::set<std::string> keys;
    std::set<unsigned> commands;
    for (const ForeignFormat& f : ForeignFormats()) {
        SCOPED_TRACE(f.key);
        EXPECT_TRUE(keys.insert(f.key).second);
        EXPECT_TRUE(commands.insert(f.command).second);
        // The lookups are compared by address, so they must return the row of the table itself and
        // not a copy.
        EXPECT_EQ(FindForeignFormat(f.key), &f);
        EXPECT_EQ(ForeignFormatOfCommand(f.command), &f);
        ASSERT_NE(f.read, nullptr);
        EXPECT_FALSE(LoadString(f.command).empty());
        const std::string filter = LoadString(f.filter);
        std::string lower;
        for (char c : filter)
            lower += char(std::tolower(static_cast<unsigned char>(c)));
        // The extensions stand in one string, parted by spaces. For "abc de" the first round takes
        // "abc", moves on by 3 and skips the space, the second takes "de" and stops at the
        // terminating zero.
        for (const char* p = f.extensions; *p;) {
            const std::string ext(p, std::strcspn(p, " "));
            EXPECT_NE(lower.find("*." + ext), std::string::npos) << ext << " in " << filter;
            // Each extension has to lead back to its own row, so two rows cannot share one.
            EXPECT_EQ(ForeignFormatOfPath("/d/line." + ext), &f);
            std::string upper = ext;
            for (char& c : upper)
                c = char(std::toupper(static_cast<unsigned char>(c)));
            EXPECT_EQ(ForeignFormatOfPath("/d/LINE." + upper), &f);
            p += ext.size();
            p += std::strspn(p, " ");
        }
        for (unsigned menuId : {128u, 129u}) {
            int rows = 0;
            // Each comparison adds 0 or 1, so a command that is missing and one that is listed
            // twice both fail the check for exactly 1.
            for (const menu::Row& r : menu::Table(menuId))
                rows += r.kind == menu::RowKind::Item && r.id == f.command;
            EXPECT_EQ(rows, 1) << "menu " << menuId;
        }
    }
    // The program's own extension is not foreign, a name without a dot has no extension, and a dot
    // in the folder does not lend one to the file.
    EXPECT_EQ(ForeignFormatOfPath("/d/line.gpr2"), nullptr);
    EXPECT_EQ(ForeignFormatOfPath("/d/dt1"), nullptr);
    EXPECT_EQ(ForeignFormatOfPath("/d.dzt/line"), nullptr);
}
