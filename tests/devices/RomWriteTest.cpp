// Writing and verifying unit memory against the radar model's unit memories.
#include "RadarLine.h"
#include "StrFormat.h"
#include "TestEnv.h"

#include <cstring>
#include <functional>
#include <future>

namespace dlv::test {
namespace {

// Byte i is (i * 7 + 3) mod 256. Since 7 is odd, the values repeat only after 256 bytes, and two
// neighbouring 128-byte blocks differ at every position: block 0 begins with 0x03, block 1 with
// 0x83. Swapped or shifted blocks of a short image therefore show up in a compare.
std::vector<uint8_t> Image(int size) {
    std::vector<uint8_t> v(static_cast<std::size_t>(size));
    for (int i = 0; i < size; ++i)
        v[std::size_t(i)] = uint8_t(i * 7 + 3);
    return v;
}

// Keeps the order and the repeats of the log, so a comparison also catches a resend. An offset of
// -1 stands in the expected lists for commands that address no block.
std::vector<std::pair<int, int>> Commands(const std::vector<UnitMemory::Entry> &log) {
    std::vector<std::pair<int, int>> r;
    for (auto &e : log)
        r.emplace_back(e.command, e.offset);
    return r;
}

// Each test calls `dev` and then judges the result from the other side, by the log and the
// contents of `model.memory`, besides the return value, the error code and the messages.
class RomWrite : public RadarLine {
protected:
    // The answer wait is set on the class, not on this device, so it would outlast the test. It is
    // put back here as well as in WriteGivingUp.
    void TearDown() override {
        CRadarDev::SetRomAnswerWait(3000);
        RadarLine::TearDown();
    }
    // Runs a writing that will wait on a silent unit: once the unit has
    // logged `command` (at `offset`), the waits end at once, so the writing
    // gives up without costing the device's whole patience.
    bool WriteGivingUp(const std::function<bool()> &write, int command, int offset = -1) {
        // The writing needs a thread of its own, because the waits are shortened while it runs.
        // std::launch::async rules out a deferred start, which would run it only at get().
        auto writing = std::async(std::launch::async, write);
        // Shortening the waits before the awaited command is logged could make earlier commands
        // fail, ones the unit does answer.
        const bool seen = WaitUntil([&] {
            for (auto &e : model.memory.Log())
                if (e.command == command && e.offset == offset)
                    return true;
            return false;
        });
        CSerPort::SetAnswerSlack(0);
        CRadarDev::SetRomAnswerWait(0);
        // get() blocks until the writing has ended, so the normal waits return only afterwards,
        // and whatever `write` captured by reference stays alive long enough.
        const bool result = writing.get();
        CSerPort::SetAnswerSlack(kAnswerSlackMs);
        CRadarDev::SetRomAnswerWait(3000);
        // Checked last, so that a command that never came still leaves the waits restored and the
        // thread finished.
        EXPECT_TRUE(seen);
        return result;
    }
};

struct KindCase {
    uint8_t device;
    int kind, blockCommand, paramCommand;
};

TEST_F(RomWrite, ImageOfTwoBlocksThenParametersAndReadBack) {
    // The commands follow the kind, not the device: kind 0 uses 24 and 34, kind 1 uses 22 and 32.
    const KindCase cases[] = {{1, 0, 24, 34}, {1, 1, 22, 32}, {3, 0, 24, 34}, {3, 1, 22, 32}};
    const auto image = Image(200);
    const int values[2] = {0x11223344, 0x01D9ABCD};
    for (const KindCase &c : cases) {
        SCOPED_TRACE(testing::Message() << "device " << int(c.device) << " kind " << c.kind);
        model.memory.ClearLog();
        dev.m_Antenna.Ant_Kod = 7;
        dev.m_Antenna.nSerial = 4321;
        dev.m_Antenna.nTraceLength = 512;
        int err = 0;
        const bool wrote = c.device == 1 ? dev.WriteRomBlocks(c.kind, values, 200, image.data(), &err)
                                         : dev.WriteUnitRomBlocks(c.kind, values, 200, image.data(), &err);
        ASSERT_TRUE(wrote) << (Messages().messages.empty() ? "" : Messages().messages.back().text);
        // Only the upper four bits are compared: 0x90 after a writing, 0xB0 after a verification.
        EXPECT_EQ(err & 0xF0, 0x90);
        // 200 bytes take two blocks, at offsets 0 and 128. The start command comes before them and
        // the parameters go last.
        EXPECT_EQ(Commands(model.memory.Log()),
                  (std::vector<std::pair<int, int>>{{21, -1}, {c.blockCommand, 0}, {c.blockCommand, 128},
                                                    {c.paramCommand, -1}}));
        const auto unit = model.memory.At(c.device, 1);
        EXPECT_TRUE(std::equal(image.begin(), image.end(), unit.code.begin()));
        // The second block carries 72 image bytes; the remaining 56, at 200 to 255, arrive as
        // zeros.
        EXPECT_TRUE(std::all_of(unit.code.begin() + 200, unit.code.begin() + 256, [](uint8_t b) { return b == 0; }));
        EXPECT_EQ(unit.code[256], 0xFF); // nothing past the last block
        // An ASSERT, since the checks below index into the block.
        ASSERT_EQ(unit.params.size(), 130u);
        const auto &p = unit.params;
        // Four bytes, lowest first. The top byte is widened to unsigned before the shift, as a
        // value of 0x80 or more would not fit a signed int.
        const auto le32 = [&](int at) {
            return uint32_t(p[at] | p[at + 1] << 8 | p[at + 2] << 16 | uint32_t(p[at + 3]) << 24);
        };
        EXPECT_EQ(p[0], c.device == 1 ? 7 : 0);
        EXPECT_EQ(p[1], c.device == 1 ? dev.m_Antenna.Fzgpn & 0xFF : 1);
        EXPECT_EQ(le32(11), 4321u);
        EXPECT_EQ(le32(15), 0x11223344u);
        EXPECT_EQ(le32(19), 0x01D9ABCDu);
        EXPECT_EQ(p[31], c.kind);
        EXPECT_EQ(p[32], 0xA5);
        // Compares two truths: the tag must be there for device 1 and must be absent for device 3.
        EXPECT_EQ(std::memcmp(&p[39], "ZGPN", 4) == 0, c.device == 1);
        EXPECT_EQ(p[54] | p[55] << 8, c.device == 1 ? 512 : 0);
        EXPECT_EQ(dev.m_Antenna.nMemoryKind, c.kind);
        EXPECT_EQ(dev.m_Antenna.nCreateTimeLow, 0x11223344);

        model.memory.ClearLog();
        err = 0;
        ASSERT_TRUE(dev.VerifyRomBlocks(c.device, 200, image.data(), &err));
        EXPECT_EQ(err & 0xF0, 0xB0);
        EXPECT_EQ(Commands(model.memory.Log()), (std::vector<std::pair<int, int>>{{23, 0}, {23, 128}}));
    }
    EXPECT_TRUE(Messages().messages.empty());
}

// The record's unit slots through the parameter block and back: written at
// the bytes of the block's table, read again by the identification.
TEST_F(RomWrite, UnitSlotsOfTheRecordRoundTheParameterBlock) {
    CAntennaRecord &a = dev.m_Antenna;
    a.nAdcBits = 14;
    a.nHwDelay = 23;
    a.nTraceLength = 1024;
    a.nAntSerial = 0x0A0B0C0D;
    // Low half first: element 0 lands at byte 15 of the block, element 1 at byte 19.
    const int created[2] = {0x11223344, 0x01D9ABCD};
    int err = 0;
    ASSERT_TRUE(dev.WriteRomParams(0, created, &err));
    const auto &p = model.memory.At(1, 1).params;
    ASSERT_EQ(p.size(), 130u);
    const auto le32 = [&](int at) {
        return uint32_t(p[at] | p[at + 1] << 8 | p[at + 2] << 16 | uint32_t(p[at + 3]) << 24);
    };
    EXPECT_EQ(p[2], 14);
    EXPECT_EQ(le32(3), 0x0A0B0C0Du);
    EXPECT_EQ(le32(15), 0x11223344u);
    EXPECT_EQ(le32(19), 0x01D9ABCDu);
    EXPECT_EQ(p[54] | p[55] << 8, 1024);
    EXPECT_EQ(p[58], 23);
    EXPECT_EQ(a.nCreateTimeLow, created[0]);
    EXPECT_EQ(a.nCreateTimeHigh, created[1]);
    // The write time is not passed in by the test, so the record is compared with what the block
    // holds.
    EXPECT_EQ(a.dwWriteTimeLow, le32(23));
    EXPECT_EQ(a.dwWriteTimeHigh, le32(27));

    // The unit serves the block written; the identification reads it back
    // into a record that held other values.
    const CAntennaRecord written = a;
    // `a` refers to the device's own record, so this wipes what the identification must fill in.
    // None of the expected values is -1, so a slot left unread fails its check.
    a.nAdcBits = a.nHwDelay = a.nTraceLength = a.nAntSerial = a.nCreateTimeLow = a.nCreateTimeHigh = -1;
    a.dwWriteTimeLow = a.dwWriteTimeHigh = 0;
    int index = 0;
    ASSERT_TRUE(dev.GetAntennaType27(&index, &err));
    EXPECT_EQ(a.nAdcBits, 14);
    EXPECT_EQ(a.nHwDelay, 23);
    EXPECT_EQ(a.nTraceLength, 1024);
    EXPECT_EQ(a.nAntSerial, 0x0A0B0C0D);
    EXPECT_EQ(a.nCreateTimeLow, created[0]);
    EXPECT_EQ(a.nCreateTimeHigh, created[1]);
    EXPECT_EQ(a.dwWriteTimeLow, written.dwWriteTimeLow);
    EXPECT_EQ(a.dwWriteTimeHigh, written.dwWriteTimeHigh);
}

// 256 is exactly two blocks of 128; an empty third block would be counted here.
TEST_F(RomWrite, AWholeNumberOfBlocksSendsNoMore) {
    const auto image = Image(256);
    const int values[2] = {};
    ASSERT_TRUE(dev.WriteRomBlocks(1, values, 256, image.data(), nullptr));
    int blocks = 0;
    for (auto &e : model.memory.Log())
        blocks += e.command == 22;
    EXPECT_EQ(blocks, 2);
    EXPECT_TRUE(dev.VerifyAntennaRom(256, image.data(), nullptr));
}

TEST_F(RomWrite, AChangedByteIsReportedByBlockByteAndAddress) {
    const auto image = Image(300);
    const int values[2] = {};
    ASSERT_TRUE(dev.WriteRomBlocks(0, values, 300, image.data(), nullptr));
    UnitMemory::Faults f;
    // Offset 130 is 128 + 2, hence block 1, byte 2 and address 0x0082 in the message.
    f.changeReadAt = 130;
    model.memory.SetFaults(f);
    EXPECT_FALSE(dev.VerifyAntennaRom(300, image.data(), nullptr));
    ASSERT_EQ(Messages().messages.size(), 1u);
    const std::string &text = Messages().messages[0].text;
    // rfind with position 0 tests only the beginning of the text.
    EXPECT_EQ(text.rfind("Ошибка сравнения 1 блока данных ПЗУ, начиная с 2 байта\r\n по адресу 0x0082\r\n", 0), 0u)
        << text;
    // Sixteen lines: the file's bytes, then the unit's; line 0 holds byte 2.
    int lines = 0;
    for (std::size_t at = 0; (at = text.find(" - ", at)) != std::string::npos; ++at)
        ++lines;
    EXPECT_EQ(lines, 16);
    // The file's bytes 128 to 130 are 83, 8A, 91; the unit's copy reads 83, 8A, 90, with the
    // lowest bit of the last one flipped.
    const std::string expect = StrFormat("%02X,%02X,%02X,", image[128], image[129], image[130]);
    EXPECT_NE(text.find(expect), std::string::npos);
    EXPECT_NE(text.find(StrFormat(" - %02X,%02X,%02X,", image[128], image[129], image[130] ^ 1)), std::string::npos);
    // Block 0 went through: only blocks 0 and 1 were read.
    int reads = 0;
    for (auto &e : model.memory.Log())
        reads += e.command == 23;
    // 300 bytes span three blocks, so two reads show that the verification stops at the first
    // mismatch.
    EXPECT_EQ(reads, 2);
}

TEST_F(RomWrite, RefusedBeforeAnythingIsSent) {
    // A file past the 16-bit offset, and a memory kind the units do not have.
    const auto big = Image(70000);
    const int values[2] = {};
    EXPECT_FALSE(dev.WriteRomBlocks(1, values, 70000, big.data(), nullptr));
    ASSERT_EQ(Messages().messages.size(), 1u);
    EXPECT_NE(Messages().messages[0].text.find("70000"), std::string::npos);
    // One byte over the limit, through the other writing call.
    EXPECT_FALSE(dev.WriteUnitRomBlocks(1, values, 65537, big.data(), nullptr));
    int err = 0;
    // The size is valid here, so the kind alone causes the refusal, and the error code is still
    // set.
    EXPECT_FALSE(dev.WriteRomBlocks(2, values, 200, big.data(), &err));
    EXPECT_EQ(Messages().messages.back().text, "Invalid ROM type 2");
    EXPECT_EQ(err & 0xF0, 0x90);
    EXPECT_FALSE(dev.WriteRomParams(2, values, nullptr));
    EXPECT_EQ(Messages().messages.back().text, "Invalid ROM type 2");
    EXPECT_TRUE(model.memory.Log().empty());
    EXPECT_TRUE(emu.Requests().empty());
    // 65536 bytes is the whole memory and goes.
    const auto full = Image(65536);
    // The last block starts at 65408 (0xFF80), which still fits a 16-bit offset.
    EXPECT_TRUE(dev.WriteRomBlocks(0, values, 65536, full.data(), nullptr));
    EXPECT_EQ(model.memory.At(1, 1).code, full);
}

TEST_F(RomWrite, ARefusedParameterBlockFailsTheWholeWriting) {
    UnitMemory::Faults f;
    f.refuseParams = true;
    model.memory.SetFaults(f);
    const auto image = Image(200);
    const int values[2] = {};
    int err = 0;
    // Waiting for 34 lets the start and both blocks be answered under the normal waits; only the
    // parameters run into the short ones.
    EXPECT_FALSE(WriteGivingUp([&] { return dev.WriteRomBlocks(0, values, 200, image.data(), &err); }, 34));
    int sends = 0;
    for (auto &e : model.memory.Log())
        sends += e.command == 34;
    // The refused parameter block is sent six times before the writing gives up.
    EXPECT_EQ(sends, 6);
    ASSERT_EQ(Messages().messages.size(), 1u);
    EXPECT_EQ(Messages().messages[0].text.rfind("Ошибка записи параметров АБ: ", 0), 0u);
    EXPECT_EQ(err & 0xF0, 0x90);
    EXPECT_EQ(dev.m_Antenna.nCreateTimeLow, 0);
}

TEST_F(RomWrite, ADroppedBlockAnswerIsSentAgain) {
    UnitMemory::Faults f;
    // The unit logs the block but its answer is lost, so offset 128 appears twice in the log and
    // the writing carries on.
    f.dropBlockAt = 128;
    f.dropBlockTimes = 1;
    model.memory.SetFaults(f);
    const auto image = Image(200);
    const int values[2] = {};
    ASSERT_TRUE(dev.WriteRomBlocks(1, values, 200, image.data(), nullptr));
    EXPECT_EQ(Commands(model.memory.Log()),
              (std::vector<std::pair<int, int>>{{21, -1}, {22, 0}, {22, 128}, {22, 128}, {32, -1}}));
    EXPECT_TRUE(dev.VerifyAntennaRom(200, image.data(), nullptr));
}

TEST_F(RomWrite, ASilentStartOrBlockEndsTheWriting) {
    const auto image = Image(200);
    const int values[2] = {};
    UnitMemory::Faults f;
    f.silentStart = true;
    model.memory.SetFaults(f);
    const auto write = [&] { return dev.WriteRomBlocks(1, values, 200, image.data(), nullptr); };
    EXPECT_FALSE(WriteGivingUp(write, 21));
    EXPECT_EQ(Messages().messages.back().text, "Faild initiation recording radar ROM");
    f.silentStart = false;
    f.dropBlockAt = 128;
    // Three lost answers end the writing, whereas a single one is made good by a resend.
    f.dropBlockTimes = 3;
    model.memory.SetFaults(f);
    // WriteGivingUp searches the whole log, so entries of the previous writing must not be there
    // to match.
    model.memory.ClearLog();
    EXPECT_FALSE(WriteGivingUp(write, 22, 128));
    EXPECT_EQ(Messages().messages.back().text, "Faild recording data block ROM 1");
    // A size of zero counts as a failure, not as an empty success.
    EXPECT_FALSE(dev.VerifyAntennaRom(0, image.data(), nullptr)); // nothing to verify
}

} // namespace
} // namespace dlv::test
