// The Ethernet transport kind against the transport stand-in and a peer on
// 127.0.0.1: traces through the radar model, the library's binding, request
// pacing on a clock the test moves, the exchange's limits and the radar's
// address message.
#include "TestEnv.h"
#include "TransportLine.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>

using namespace dlv;
using namespace dlv::test;

namespace {

const char *const kNoLibrary = "Невозможно загрузить транспортную библиотеку";
const char *const kNoTransport = "Невозможно создать транспорт";

// Time moves only when somebody sleeps, so waits are exact and cost no real time. Both values are
// atomic, since the port may use the clock from another thread. TakeSlept returns the total since
// the last call and resets it, so each check sees only its own wait.
class FakePaceClock final : public CSerPort::IPaceClock {
public:
    uint32_t NowMs() override { return m_now.load(); }
    void SleepMs(int ms) override {
        m_now += uint32_t(ms);
        m_slept += ms;
    }
    int TakeSlept() { return m_slept.exchange(0); }

private:
    std::atomic<uint32_t> m_now{5000};
    std::atomic<int> m_slept{0};
};

// Keeps the order of arrival, which the address test relies on when it tells the first three
// messages from the last three.
std::vector<ferry::Datagram> OfCommand(FerryPeer &peer, uint16_t command) {
    std::vector<ferry::Datagram> out;
    for (auto &d : peer.Received())
        if (d.command == command)
            out.push_back(d);
    return out;
}

} // namespace

TEST_F(TransportLine, TracesComeThroughEqualToTheRadarsWithoutTheRefusal) {
    // The scan must be programmed before traces are compared, since the model's traces depend on
    // it.
    OpenAndProgram(512);
    EXPECT_FALSE(Messages().Contains(kNoLibrary));
    EXPECT_EQ(dev.PortName(), "EtherNet:");
    ExpectModelTraces(dev, 300);
    // The default address is the radar's own: nothing is broadcast.
    EXPECT_TRUE(OfCommand(peer, 0xFFFF).empty());
}

TEST(TransportLibrary, MissingOrIncompleteLibraryEndsInSimulation) {
    struct Case {
        const char *name;
        const char *library; // nullptr: none in the program folder
    };
    const Case cases[] = {{"no library", nullptr}, {"a library lacking Synchronize", FERRYLIB_INCOMPLETE}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Removes what an earlier case or test may have installed; remove does not fail when there
        // is no such file.
        std::filesystem::remove(JoinPath(ProgramDir(), "libFerrylib.so"));
        if (c.library)
            InstallFerrylib(c.library);
        // No peer listens for this test: the open fails at the library, before anything could be
        // sent to the port.
        StoreTransportKind(6768);
        // Cleared for each case, so that the count of one message below belongs to this open
        // alone.
        Messages().Clear();
        CSerPort port;
        EXPECT_EQ(port.Open(), kLinkSimulation);
        ASSERT_EQ(Messages().messages.size(), 1u);
        EXPECT_EQ(Messages().messages[0].text, kNoLibrary);
        EXPECT_EQ(Messages().messages[0].icon, MsgIcon::Error);
    }
}

// A program port taken on 127.0.0.1 as well: the second transport fails
// like the first, and the port ends in simulation.
TEST(TransportLibrary, ProgramPortTakenEverywhereIsAFailedOpen) {
    InstallFerrylib(FERRYLIB);
    // Binding with port 0 (a is zeroed) lets the system pick a free port, and getsockname reads
    // back which one. The socket stays open for the whole life of the CSerPort, so the number
    // cannot come free in between.
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len), 0);
    StoreTransportKind(6768);
    // Must follow StoreTransportKind, which stores 0 for this key and so lets the system choose a
    // free port.
    WriteProfileInt(kCommSection, "ProgramUDPPort", ntohs(a.sin_port));
    {
        CSerPort port;
        EXPECT_EQ(port.Open(), kLinkSimulation);
        EXPECT_FALSE(port.m_bEthernetOpen);
    }
    ::close(fd);
    int shown = 0;
    // The comparison adds 1 for a match and 0 otherwise, so other messages are not counted.
    for (auto &m : Messages().messages)
        shown += m.text == kNoTransport;
    EXPECT_EQ(shown, 2) << "once for each attempt";
}

TEST_F(TransportLine, TraceRequestsArePacedByTheChannelCount) {
    struct Case {
        // The gap is 25 x ((n - 1) / 8) in whole numbers, with n held to 128. For 17 channels 16 /
        // 8 = 2 gives 50 ms; 200 becomes 128, and 127 / 8 = 15 gives 375 ms.
        uint32_t channels;
        int gapMs;       // the wait before the second request
        uint32_t stored; // the count as the pacing keeps it
    };
    // 25 ms for every further 8 channels: 128 and above give 25 x 15.
    const Case cases[] = {{1, 0, 1}, {8, 0, 8}, {9, 25, 9}, {16, 25, 16}, {17, 50, 17}, {200, 375, 128}};
    ASSERT_EQ(dev.Open(), 3);
    FakePaceClock clock;
    CSerPort::SetPaceClock(&clock);
    auto &rs = ReceiveState();
    const uint8_t request[4] = {1, 2, 3, 4};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.channels << " channels");
        // Zero stands for a link that has sent nothing yet, so each case starts as if just opened.
        dev.m_dwLastSend = 0;
        rs.CurrentCommand = 9;
        rs.PacingChannelCount = c.channels;
        dev.Write(request, 4);
        ASSERT_TRUE(dev.SendEthernet(4));
        // The wait for a first request adds up to the larger of the two: 10 ms for 8 channels, 25
        // for 9.
        EXPECT_EQ(clock.TakeSlept(), std::max(10, c.gapMs)) << "the first request after the open waits 10 ms";
        dev.Write(request, 4);
        ASSERT_TRUE(dev.SendEthernet(4));
        // The fake clock has not moved since the last send, so the whole gap is slept.
        EXPECT_EQ(clock.TakeSlept(), c.gapMs);
        // The pacing writes the limited count back, so 200 is found as 128 afterwards.
        EXPECT_EQ(rs.PacingChannelCount.load(), c.stored);
    }
    // Other commands are never paced; a stop wakes a paced wait at once.
    rs.CurrentCommand = 2;
    dev.Write(request, 4);
    ASSERT_TRUE(dev.SendEthernet(4));
    EXPECT_EQ(clock.TakeSlept(), 0);
    rs.CurrentCommand = 9;
    rs.PacingChannelCount = 128;
    // With command 9 and 128 channels a gap would be due; the stop flag must end the call before
    // any sleep.
    dev.m_bSuspended = true;
    EXPECT_FALSE(dev.SendEthernet(4)) << "nothing is sent while stopped";
    EXPECT_EQ(clock.TakeSlept(), 0);
    dev.m_bSuspended = false;
}

TEST_F(TransportLine, TransactionLimitsAndTheCallersAnswerBuffer) {
    ASSERT_EQ(dev.Open(), 3);
    const std::vector<uint8_t> answer = {10, 11, 12, 13, 14, 15, 16, 17, 18, 19};
    // Replies only to requests, quoting the id by which the sender matches the answer. The lambda
    // holds answer by reference, so it must be replaced before answer goes away.
    peer.SetHandler([&](const ferry::Datagram &d) {
        if (d.kind == ferry::kRequest)
            peer.Answer(d.id, answer);
    });
    std::vector<uint8_t> big(1097, 7);
    // On entry len is the room in out, on return the full length of the answer. The refused call
    // must leave it at 16, because the next one passes it on as its room.
    int len = 16;
    uint8_t out[16] = {};
    // The open has already sent datagrams, so only the growth from here on is compared.
    const std::size_t before = peer.Received().size();
    EXPECT_FALSE(dev.EthernetTransact(70, 1097, big.data(), &len, out));
    EXPECT_TRUE(dev.EthernetTransact(70, 1096, big.data(), &len, out)) << "1096 bytes still go";
    EXPECT_EQ(len, 10);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 10), answer);
    ASSERT_TRUE(peer.WaitReceived(before + 1));
    EXPECT_EQ(peer.Received().size(), before + 1) << "the over-long request never went";
    EXPECT_EQ(peer.Received().back().data.size(), 1096u);

    uint8_t small[4] = {};
    len = 4;
    // Ten bytes do not fit in four: the first four are copied, len becomes 10 and the call returns
    // false. False alone does not mean a dead link, which is why LinkAlive is checked as well.
    EXPECT_FALSE(dev.EthernetTransact(70, 0, nullptr, &len, small));
    EXPECT_EQ(len, 10) << "the full length comes back";
    EXPECT_EQ(std::vector<uint8_t>(small, small + 4), std::vector<uint8_t>(answer.begin(), answer.begin() + 4));
    EXPECT_TRUE(dev.LinkAlive());

    // A peer that never answers: false, and the link is taken for dead.
    peer.SetHandler({});
    // Set back to the size of out, since the call before left 10 in it.
    len = 16;
    EXPECT_FALSE(dev.EthernetTransact(70, 0, nullptr, &len, out));
    EXPECT_EQ(len, 0);
    EXPECT_FALSE(dev.LinkAlive());
}

TEST_F(TransportLine, AnotherRadarAddressIsBroadcastInSixBytes) {
    // Replaces the address stored by the fixture, and has to come before Open, which reads it.
    // Because it is not the default one, the open broadcasts it.
    StoreTransportKind(peer.Port(), 0x7F000005); // 127.0.0.5
    ASSERT_EQ(dev.Open(), 3);
    // Waits for the open's messages before the new word is set, so that the first three entries
    // are known to carry word 1.
    ASSERT_TRUE(peer.WaitReceived(3));
    ASSERT_TRUE(dev.SetRadarAddress(2));
    ASSERT_TRUE(peer.WaitReceived(6));
    const auto sent = OfCommand(peer, 0xFFFF);
    ASSERT_EQ(sent.size(), 6u) << "three at the open, three for the new word";
    for (std::size_t i = 0; i < sent.size(); ++i) {
        const uint8_t word = i < 3 ? 1 : 2;
        // Two bytes for the word, low byte first, then the address from its highest byte down:
        // word 2 gives 2, 0, 127, 0, 0, 5.
        EXPECT_EQ(sent[i].data, (std::vector<uint8_t>{word, 0, 127, 0, 0, 5})) << i;
        EXPECT_EQ(sent[i].kind, ferry::kData) << "no answer is asked for";
    }
}
