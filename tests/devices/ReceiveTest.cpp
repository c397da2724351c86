// The network receive paths: trace records of the radar link library and
// messages of the Ethernet transport, stored per channel and read back.
#include "DeviceTestSupport.h"
#include "SerPort.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

using namespace dlv;
using namespace dlv::test;

namespace {

class Receive : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(port.AllocChannelBuffers());
        rs.CurrentCommand = 0;
        rs.ExpectedChannel = 0;
        rs.ChannelGroup = 0;
        rs.BlockCount = 1;
        rs.LastSequence = 0;
        rs.CurrentChannel = 0;
        rs.BlockReadyEvent.Reset();
        rs.AnswerDataEvent.Reset();
        port.m_bEthernetOpen = true; // the transport's reads need an open link
        port.m_hGpsWnd = &notify;
    }
    void TearDown() override { rs.SetClock = nullptr; }

    int TotalLength() {
        long sum = 0;
        for (auto &slot : rs.CellLengths)
            for (int len : slot)
                sum += len;
        return int(sum);
    }

    PortReceiveState &rs = ReceiveState();
    NotifyRecorder notify;
    CSerPort port;
};

std::vector<uint8_t> Record(int32_t word) {
    std::vector<uint8_t> r(1040);
    for (std::size_t i = 0; i < r.size(); ++i)
        r[i] = uint8_t(i * 7 + 1);
    std::memcpy(r.data() + 12, &word, 4);
    return r;
}

// A trace block of the multi-block stream for a group and unit, n bytes.
std::vector<uint8_t> Block35(int group, int unit, std::size_t n, uint8_t fill) {
    std::vector<uint8_t> d(n, fill);
    d[0] = 1; // a type that is neither a keypad report nor the zero word
    d[1] = 0;
    d[6] = 0x23;
    d[16] = uint8_t(group);
    d[17] = 0;
    d[23] = uint8_t(unit);
    return d;
}

void Deliver(const std::vector<uint8_t> &d, uint8_t sequence = 0, uint8_t flags = 0) {
    TransportMessage m;
    m.flags = flags;
    m.sequence = sequence;
    m.data = d.data();
    m.length = d.size();
    OnTransportData(m);
}

// A control unit's GPS/time message, cut to n bytes.
std::vector<uint8_t> GpsTime(int yearByte, std::size_t n = 31) {
    std::vector<uint8_t> d(31, 0);
    d[0] = 'G';
    d[1] = 'R';
    d[6] = 0xA5;
    d[7] = n > 22 ? 30 : 21;
    const int32_t lon = 37123456, lat = -55765432, third = 42;
    std::memcpy(&d[9], &lon, 4);
    std::memcpy(&d[13], &lat, 4);
    std::memcpy(&d[17], &third, 4);
    d[21] = 9;
    d[23] = uint8_t(yearByte);
    d[24] = 3;
    d[25] = 14;
    d[26] = 15;
    d[27] = 9;
    d[28] = 26;
    d[29] = 0x2C; // 300 ms
    d[30] = 0x01;
    d.resize(n);
    d.shrink_to_fit();
    return d;
}

std::atomic<int> g_clockSets{0};
int CountingClock(const UtcDateTime &) {
    ++g_clockSets;
    return 0;
}
int RefusingClock(const UtcDateTime &) {
    return EPERM;
}

} // namespace

TEST_F(Receive, RadarRecordLandsInItsChannel) {
    struct Case {
        int32_t word;
        int channel; // 0: dropped
    } cases[] = {
        {0x00030000, 3},   {0, 1},          {int32_t(0xFFFB0000), 1},
        {0x01400000, 320}, {0x01410000, 0}, {0x7FFF0000, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.word);
        port.ClearChannelBuffers();
        const auto rec = Record(c.word);
        OnRadarData(const_cast<uint8_t *>(rec.data()));
        EXPECT_EQ(rs.CurrentChannel, 0);
        if (c.channel == 0) {
            EXPECT_EQ(TotalLength(), 0);
            continue;
        }
        EXPECT_EQ(rs.CellLengths[0][c.channel - 1], 1036);
        EXPECT_EQ(TotalLength(), 1036);
        EXPECT_EQ(std::memcmp(rs.Cell(0, c.channel - 1), rec.data() + 4, 1036), 0);
    }
}

TEST_F(Receive, LibraryReadTakesTheExpectedChannelOnce) {
    const auto rec = Record(0x00030000);
    OnRadarData(const_cast<uint8_t *>(rec.data()));
    rs.CurrentCommand = 10;
    rs.ExpectedChannel = 3;
    ASSERT_TRUE(port.WaitChannelBlock());
    EXPECT_EQ(port.InLength(), 1036);
    EXPECT_EQ(std::memcmp(port.InBuffer(), rec.data() + 4, 1036), 0);
    EXPECT_FALSE(port.WaitChannelBlock()) << "the cell was emptied";
    // A block index beyond the rings reads nothing and touches nothing.
    rs.CurrentCommand = 9;
    port.m_nBlockIndex = 400;
    EXPECT_FALSE(port.WaitChannelBlock());
    port.m_bSuspended = true;
    OnRadarData(const_cast<uint8_t *>(rec.data()));
    EXPECT_FALSE(port.WaitChannelBlock());
}

TEST_F(Receive, SequenceGapRepeatsTheStore) {
    for (int blocks : {4, 2}) {
        SCOPED_TRACE(blocks);
        port.ClearChannelBuffers();
        rs.BlockCount = blocks;
        rs.CurrentCommand = 35;
        rs.LastSequence = 0;
        Deliver(Block35(2, 3, 40, 0x11), 3);
        // Group 2, unit 3 is ring index 23, channel 24.
        EXPECT_EQ(rs.ChannelWriteSlot[23], std::min(3, blocks));
        EXPECT_EQ(rs.CellLengths[1][23], 40);
        EXPECT_EQ(rs.LastSequence, 3);
    }
}

TEST_F(Receive, RingGivesTheOlderBlockOnceANewerOneArrived) {
    rs.CurrentCommand = 35;
    rs.ExpectedChannel = 3;
    rs.ChannelGroup = 2;
    Deliver(Block35(2, 3, 60, 0xA1), 1);
    EXPECT_FALSE(port.ReadEthernetBlock(0));
    EXPECT_FALSE(port.ReadEthernetBlock(0));
    Deliver(Block35(2, 3, 50, 0xB2), 2);
    ASSERT_TRUE(port.ReadEthernetBlock(0));
    EXPECT_EQ(port.InLength(), 60);
    EXPECT_EQ(port.InBuffer()[59], 0xA1);
    EXPECT_FALSE(port.ReadEthernetBlock(0));
}

// The device thread moves on to another command while a read waits: the
// block is looked for where that command keeps it, not where the command
// before the wait kept its blocks.
TEST_F(Receive, CommandChangedDuringTheWaitReadsItsOwnSlot) {
    rs.CurrentCommand = 35; // the ring is empty: the read waits
    rs.ExpectedChannel = 3;
    rs.ChannelGroup = 2;
    port.m_nBlockIndex = 1;
    std::atomic<bool> got{false};
    std::thread reader([&] { got = port.ReadEthernetBlock(3000); });
    // Let the reader take the command and start waiting (should it be late,
    // it reads the new command before the wait, which passes as well).
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    rs.CurrentCommand = 10;
    rs.CurrentChannel = 2;
    rs.BlockCount = 2;
    std::vector<uint8_t> block(300, 0x4D);
    block[0] = 1;
    Deliver(block, 1); // stored in slot 0 of channel 2 and the reader woken
    reader.join();
    EXPECT_TRUE(got);
    EXPECT_EQ(port.InLength(), 300);
    EXPECT_EQ(port.InBuffer()[299], 0x4D);
    EXPECT_EQ(rs.CellLengths[0][1], 0) << "the block was taken";
}

TEST_F(Receive, StoredLengthsAreCapped) {
    std::vector<uint8_t> big(2000, 0x33);
    big[0] = 1;
    rs.CurrentCommand = 27; // an answer: channel 1, up to a whole cell
    Deliver(big, 1);
    EXPECT_EQ(rs.CellLengths[0][0], 1536);
    rs.CurrentCommand = 10; // a trace block: capped at 1096
    rs.CurrentChannel = 2;
    rs.BlockCount = 2;
    Deliver(big, 2);
    EXPECT_EQ(rs.CellLengths[0][1], 1096);
    port.m_nBlockIndex = 1;
    ASSERT_TRUE(port.ReadEthernetBlock(0));
    EXPECT_EQ(port.InLength(), 1096);
}

TEST_F(Receive, ShortMessagesReadNothingOutsideThemselves) {
    // Exact-size heap blocks, so the sanitizers see any read past the end.
    rs.CurrentCommand = 15;
    rs.ExpectedChannel = 4;
    rs.BlockCount = 6;
    const auto tiny = std::vector<uint8_t>{1};
    const auto five = std::vector<uint8_t>{1, 0, 3, 4, 5};
    const auto ten = std::vector<uint8_t>{1, 0, 3, 4, 5, 6, 7, 8, 9, 10};
    Deliver(tiny, 1);
    EXPECT_EQ(TotalLength(), 0);
    Deliver(five, 2);
    Deliver(ten, 3);
    EXPECT_EQ(rs.CellLengths[0][3], 10) << "no channel byte in a message of 10 bytes: the expected channel";
    // A GPS/time message too short for its date: the fix with the current time.
    rs.CurrentCommand = 0;
    Deliver(GpsTime(21, 25));
    ASSERT_EQ(notify.Fixes().size(), 1u);
    // One too short for the fix itself is dropped.
    Deliver(GpsTime(21, 20));
    EXPECT_EQ(notify.Fixes().size(), 1u);
    // A zero word, then nothing.
    const auto zeroWord = std::vector<uint8_t>{0, 0, 7};
    Deliver(zeroWord, 4);
}

TEST_F(Receive, ZeroWordIsSkippedOnce) {
    rs.CurrentCommand = 27;
    Deliver({0, 0, 0, 0, 5, 6, 7, 8}, 1);
    EXPECT_EQ(TotalLength(), 0) << "a zero word followed by another is ignored";
    EXPECT_FALSE(rs.BlockReadyEvent.Wait(0));
    auto shifted = GpsTime(19);
    shifted.insert(shifted.begin(), {0, 0});
    Deliver(shifted);
    EXPECT_EQ(notify.Fixes().size(), 1u);
}

TEST_F(Receive, GpsTimeSetsTheClockOnce) {
    g_clockSets = 0;
    rs.SetClock = &CountingClock;
    Deliver(GpsTime(19));
    EXPECT_EQ(g_clockSets, 0) << "year 2019 is no time to set the clock by";
    EXPECT_FALSE(port.m_bClockSyncTried);
    Deliver(GpsTime(21));
    Deliver(GpsTime(22));
    EXPECT_EQ(g_clockSets, 1);
    EXPECT_TRUE(port.m_bClockSet);

    const auto fixes = notify.Fixes();
    ASSERT_EQ(fixes.size(), 3u);
    EXPECT_EQ(notify.sources[0], kGpsFromEthernet);
    EXPECT_EQ(fixes[1].longitude, 37123456);
    EXPECT_EQ(fixes[1].latitude, -55765432);
    EXPECT_EQ(fixes[1].third, 42);
    EXPECT_EQ(fixes[1].count, 9u);
    // 2021-03-14 15:09:26.300 UTC
    EXPECT_EQ(Join(fixes[1].time), kFileTimeUnixEpoch + 1615734566LL * 10000000 + 300 * 10000);
    EXPECT_EQ(TotalLength(), 0) << "a GPS message stores no block";
}

TEST_F(Receive, FailedClockSettingIsShown) {
    rs.SetClock = &RefusingClock;
    Deliver(GpsTime(24));
    ASSERT_EQ(Messages().messages.size(), 1u);
    EXPECT_EQ(Messages().messages[0].caption, "SetSystemTime error");
    EXPECT_EQ(Messages().messages[0].text.rfind("Synchronizing K37 error: ", 0), 0u);
    EXPECT_FALSE(port.m_bClockSet);
    Deliver(GpsTime(24));
    EXPECT_EQ(Messages().messages.size(), 1u) << "tried once only";
}

TEST_F(Receive, KeypadReportGoesToTheAnswerBuffer) {
    Deliver({2, 0, 0x41, 0x42});
    EXPECT_TRUE(rs.AnswerDataEvent.Wait(0));
    uint8_t out[8] = {};
    EXPECT_EQ(CopyAnswerBuffer(out, 8), 4);
    EXPECT_EQ(out[3], 0x42);
    EXPECT_EQ(TotalLength(), 0);
}

// The transport's thread stores while the device thread reads.
TEST_F(Receive, StoreAndReadOnTwoThreads) {
    rs.CurrentCommand = 10;
    rs.BlockCount = 1;
    port.m_nBlockIndex = 0;
    std::atomic<bool> done{false};
    std::thread producer([&] {
        auto d = Block35(0, 1, 200, 0x5C);
        d[6] = 0x10;
        for (int i = 0; i < 300; ++i) {
            d[100] = uint8_t(i);
            Deliver(d, uint8_t(i + 1));
            const auto rec = Record(0x00010000);
            OnRadarData(const_cast<uint8_t *>(rec.data()));
        }
        done = true;
    });
    int got = 0;
    while (!done || got == 0) {
        if (port.ReadEthernetBlock(5))
            ++got;
        if (got > 1000)
            break;
    }
    producer.join();
    EXPECT_GT(got, 0);
}
