// Opening and closing the port: stored kind, the chooser, failures, the
// buffers of the buffered kinds, the library link and the protocol log.
#include "DeviceTestSupport.h"
#include "Paths.h"
#include "RadarDev.h"
#include "RadarEmulator.h"
#include "Settings.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <cstring>

#include <dlfcn.h>

#include <filesystem>
#include <thread>

using namespace dlv;
using namespace dlv::test;

namespace {

// Writes the link kind that Open reads, and with a nonzero com also the device path of that COM
// number. Kind and number are separate because they differ for the buffered link: StoreKind(4, 3,
// path) stores kind 4 and COM3Device, while StoreKind(0) leaves the paths alone.
void StoreKind(int kind, int com = 0, const std::string &path = {}) {
    WriteProfileInt(kCommSection, "SerialPortNumber", kind);
    if (com)
        WriteProfileString(kCommSection, "COM" + std::to_string(com) + "Device", path);
}

} // namespace

TEST(SerPort, StoredKindOpensWithoutTheChooser) {
    RadarEmulator emu;
    if (!emu.Ok())
        FAIL() << "no pseudo-terminal: this machine gives the test no serial line to play on";
    StoreKind(1, 1, emu.SlavePath());
    // Given no answers, so it only counts: a call would show that the stored kind had failed to
    // open.
    ScriptedChooser chooser;
    CSerPort port;
    EXPECT_EQ(port.Kind(), kLinkNotOpen);
    EXPECT_EQ(port.PortName(), "Порт не открыт");
    ASSERT_EQ(port.Open(), 1);
    EXPECT_EQ(chooser.calls, 0u);
    EXPECT_EQ(port.PortName(), "COM1:");
    EXPECT_TRUE(port.m_bReady[0] && port.m_bReady[1]);
    EXPECT_FALSE(port.m_bSimulation);
    EXPECT_TRUE(Messages().messages.empty()) << "a pseudo-terminal's refusal of DTR/RTS is no error";
    EXPECT_TRUE(port.Close());
    EXPECT_EQ(port.Kind(), kLinkNotOpen);
    EXPECT_EQ(port.PortName(), "Порт не открыт");
    EXPECT_FALSE(port.m_bReady[0]);
}

TEST(SerPort, FailedOpenAsksTheChooser) {
    RadarEmulator emu;
    if (!emu.Ok())
        FAIL() << "no pseudo-terminal: this machine gives the test no serial line to play on";
    const std::string missing = TestPath("no-such-tty");
    // A chooser that has run out of answers cancels, and a cancel ends in simulation. With {2, 2}
    // the stored kind 2 fails, both answers fail on the same path, and the third call cancels: 3
    // calls. Kind 3 differs from 5: its failure goes to simulation without asking again, so one
    // call is enough.
    struct Case {
        const char *name;
        std::vector<int> answers;
        int want;
        std::size_t calls;
    } cases[] = {
        {"cancel", {}, kLinkSimulation, 1},
        {"another kind", {1}, kLinkCom1, 1},
        {"failing again, then cancel", {2, 2}, kLinkSimulation, 3},
        {"FTDI not bound: back to the chooser", {5}, kLinkSimulation, 2},
        {"Ethernet transport not bound: simulation", {3}, kLinkSimulation, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Stored anew for each case, so that each starts from kind 2 on a path that cannot open.
        // COM1Device leads to the emulator, which makes answer 1 the one that succeeds.
        StoreKind(2, 2, missing);
        WriteProfileString(kCommSection, "COM1Device", emu.SlavePath());
        ScriptedChooser chooser(c.answers);
        CSerPort port;
        EXPECT_EQ(port.Open(), c.want);
        EXPECT_EQ(chooser.calls, c.calls);
        // at() throws when the chooser was never asked, which fails the test instead of reading
        // past the end.
        EXPECT_EQ(chooser.seen.at(0), 2) << "the chooser starts from the stored kind";
        EXPECT_EQ(port.m_bSimulation, c.want == kLinkSimulation);
        if (c.want == kLinkSimulation) {
            EXPECT_EQ(port.PortName(), "Симуляция");
        }
    }
}

TEST(SerPort, BusyPortIsNotOpenedTwice) {
    RadarEmulator emu;
    if (!emu.Ok())
        FAIL() << "no pseudo-terminal: this machine gives the test no serial line to play on";
    StoreKind(1, 1, emu.SlavePath());
    ScriptedChooser chooser;
    // Both ports read the same stored kind and path, so b meets the device that a holds. Its open
    // fails, the empty chooser cancels, and b is left in simulation; it can then be opened again
    // without a Close between.
    CSerPort a, b;
    ASSERT_EQ(a.Open(), 1);
    EXPECT_EQ(b.Open(), kLinkSimulation);
    EXPECT_EQ(chooser.calls, 1u);
    a.Close();
    EXPECT_EQ(b.Open(), 1) << "free again after the first port closed";
}

TEST(SerPort, LineSettingsRefusedGiveSimulation) {
    StoreKind(1, 1, "/dev/null"); // opens, but is no terminal
    CSerPort port;
    EXPECT_EQ(port.Open(), kLinkSimulation);
    ASSERT_EQ(Messages().messages.size(), 1u);
    // rfind with position 0 is a prefix test: it yields 0 only if the text starts with these
    // words. The reason that follows varies and is checked separately.
    EXPECT_EQ(Messages().messages[0].text.rfind("Не удаётся прочитать настройки порта: ", 0), 0u)
        << Messages().messages[0].text;
    // ENOTTY is what the system reports when terminal settings are asked of a device that is no
    // terminal; its C library wording must not reach the user.
    EXPECT_EQ(Messages().messages[0].text.find(std::strerror(ENOTTY)), std::string::npos) << "the reason in words of the interface";
    EXPECT_EQ(Messages().messages[0].caption, ErrorCaption());
    EXPECT_TRUE(port.Close());
}

TEST(SerPort, CloseOfANeverOpenedPort) {
    CSerPort port;
    EXPECT_TRUE(port.Close());
    EXPECT_EQ(port.Kind(), kLinkNotOpen);
    EXPECT_EQ(port.PortName(), "Порт не открыт");
}

TEST(SerPort, BufferedKindBounds) {
    RadarEmulator emu;
    if (!emu.Ok())
        FAIL() << "no pseudo-terminal: this machine gives the test no serial line to play on";
    StoreKind(4, 3, emu.SlavePath());
    CSerPort port;
    ASSERT_EQ(port.Open(), kLinkCom3);
    // The buffer holds 4096 bytes over several writes. 4000 + 97 = 4097 is one too many, so the
    // second write is refused whole, returns 0 and drops the 4000 bytes already stored. The 96
    // bytes after it go into an empty buffer.
    std::vector<uint8_t> block(4000, 1);
    EXPECT_EQ(port.Write(block.data(), 4000), 4000);
    EXPECT_EQ(port.Write(block.data(), 97), 0) << "past 4096 bytes";
    EXPECT_EQ(port.OutLength(), 0) << "and the buffer is emptied";
    EXPECT_EQ(port.Write(block.data(), 96), 96);

    emu.Send({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    // Read on this kind serves only what ReadCom3 has brought in, so the block read has to come
    // first.
    ASSERT_TRUE(port.ReadCom3(10));
    uint8_t b[8];
    EXPECT_EQ(port.Read(b, 4), 4);
    // 4 bytes are taken and 6 remain, so asking for 7 gives 0, not a short count. Because the
    // position stays at 4, the next read of 6 ends exactly on the last byte, 10.
    EXPECT_EQ(port.Read(b, 7), 0) << "past what came";
    EXPECT_EQ(port.Read(b, 6), 6) << "the position did not move";
    EXPECT_EQ(b[5], 10);
}

TEST(SerPort, ProtocolLogTagsTheTransfers) {
    // The direct serial kind reads from the line, the buffered one from what
    // its block read brought in: both log each read of the answer.
    for (const auto [kind, com] : {std::pair{1, 1}, std::pair{4, 3}}) {
        SCOPED_TRACE(kind);
        RadarEmulator emu;
        if (!emu.Ok())
            FAIL() << "no pseudo-terminal: this machine gives the test no serial line to play on";
        StoreKind(kind, com, emu.SlavePath());
        CRadarDev dev;
        // Set before Open, so that the whole exchange is logged.
        dev.m_bLogOn = true;
        ASSERT_EQ(dev.Open(), kind);
        {
            // Held over request and answer, so that no other user of the port comes between them.
            // The mutex is recursive, so calls made under it may lock it again on this thread.
            std::lock_guard<std::recursive_mutex> lk(dev.PortLock());
            ASSERT_GT(dev.WriteRequest(1, 26, nullptr, 0), 0);
            ASSERT_TRUE(emu.WaitReplies(1));
            uint8_t buf[2];
            int len = 0;
            EXPECT_GT(dev.ReadAnswer(1, 240, buf, 2, &len, nullptr), 0);
        }
        // Closed before the log is read back, so the file is complete by then.
        dev.Close();
        const std::string log = ReadBytes(ProtocolLogPath());
        EXPECT_EQ(log.rfind("WM:WP>       WP>REQ", 0), 0u);
        const size_t answer = log.find("RM:RP> ");
        ASSERT_NE(answer, std::string::npos) << log;
        // The search starts at the answer's own tag, so the same letters earlier in the log cannot
        // satisfy it.
        EXPECT_NE(log.find("RP>GRP>RRP>A", answer), std::string::npos) << log;
        // The block read must be logged ahead of the answer taken from it. A log without this tag
        // fails too, since npos is larger than any position.
        if (kind == 4)
            EXPECT_LT(log.find("C3R>"), answer);
    }
}

TEST(SerPort, TransportReadIsLogged) {
    // The state an open transport would leave is set by hand: log, channel buffers and the open
    // flag, with no library behind them. The read therefore fails, yet its tag must be in the log,
    // and nothing else.
    CSerPort port;
    port.m_bLogOn = true;
    ASSERT_TRUE(port.OpenProtocolLog());
    ASSERT_TRUE(port.AllocChannelBuffers());
    port.m_bEthernetOpen = true;
    ReceiveState().CurrentCommand = 27;
    EXPECT_FALSE(port.ReadEthernetBlock(0));
    // Lowered again before Close, as there is no transport to shut down.
    port.m_bEthernetOpen = false;
    port.Close();
    EXPECT_EQ(ReadBytes(ProtocolLogPath()), "ED>");
}

// The stored kind is the Ethernet transport unless the user chose another:
// while the transport is not bound, the open says so instead of falling
// silently into simulation.
TEST(SerPort, DefaultEthernetKindSaysWhyItSimulates) {
    ScriptedChooser chooser;
    CSerPort port;
    EXPECT_EQ(port.Open(), kLinkSimulation);
    // A transport that cannot be loaded leads straight to simulation; the chooser is not
    // consulted.
    EXPECT_EQ(chooser.calls, 0u);
    EXPECT_EQ(port.PortName(), "Симуляция");
    ASSERT_EQ(Messages().messages.size(), 1u);
    EXPECT_EQ(Messages().messages[0].text, "Невозможно загрузить транспортную библиотеку");
    EXPECT_EQ(Messages().messages[0].icon, MsgIcon::Error);
}

TEST(SerPort, LibraryLinkNeedsItsOptionsFile) {
    // Without the options file the library link fails with a message, then the chooser is asked;
    // having no answers, it cancels into simulation.
    StoreKind(0);
    ScriptedChooser chooser;
    CSerPort port;
    EXPECT_EQ(port.Open(), kLinkSimulation);
    EXPECT_EQ(chooser.calls, 1u);
    ASSERT_FALSE(Messages().messages.empty());
    EXPECT_EQ(Messages().messages[0].text, "No file DlvOptions.ini\r\nSetup Ethernet options");
}

TEST(SerPort, LibraryLinkDeliversRecordsFromItsThread) {
    namespace fs = std::filesystem;
    const std::string lib = JoinPath(ProgramDir(), "libPulsebridge.so");
    fs::create_directories(ProgramDir());
    fs::copy_file(FAKE_PULSEBRIDGE, lib, fs::copy_options::overwrite_existing);
    // The file only has to exist with its section; no values are needed for the open to succeed.
    WriteBytes(ProgramIniPath("DlvOptions.ini"), "[Ethernet]\n");
    StoreKind(0);
    WriteProfileInt(kCommSection, "BlockLength", 2);
    CSerPort port;
    ASSERT_EQ(port.Open(), kLinkLibrary);
    EXPECT_EQ(port.PortName(), "USB:");
    EXPECT_EQ(ReceiveState().BlockCount, 2);

    // RTLD_NOLOAD yields a handle only if the port has already loaded this file. The functions
    // looked up here thus belong to the very instance that the port is linked to, not to a second
    // copy.
    void *h = dlopen(lib.c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(h, nullptr);
    auto emit = reinterpret_cast<void (*)(const int32_t *, int, int)>(dlsym(h, "FakeEmit"));
    auto join = reinterpret_cast<void (*)()>(dlsym(h, "FakeJoin"));
    ASSERT_TRUE(emit && join);
    auto &rs = ReceiveState();
    // The expected command and channel are set before the record is emitted, because the library's
    // thread may deliver it at once.
    rs.CurrentCommand = 10;
    rs.ExpectedChannel = 2;
    const int32_t words[] = {0x00020000};
    emit(words, 1, 5);
    bool got = false;
    for (int i = 0; i < 40 && !got; ++i)
        got = port.WaitChannelBlock();
    // Joined before the assertion on got, so that a failing test does not leave the emitting
    // thread running.
    join();
    ASSERT_TRUE(got);
    EXPECT_EQ(port.InLength(), 1036);
    uint8_t b[4];
    ASSERT_EQ(port.Read(b, 4), 4);
    // The first byte read is 9: offset 4 in the record plus the 5 passed to emit.
    EXPECT_EQ(b[0], uint8_t(4 + 5)) << "record bytes from 4 on";
    // Gives back the reference that dlopen added, so that this handle does not keep the library
    // loaded past the port's Close.
    dlclose(h);
    EXPECT_TRUE(port.Close());
    EXPECT_FALSE(ReceiveState().HasCells());
}
