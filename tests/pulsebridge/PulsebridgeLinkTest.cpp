// The whole link against a fake network radar on 127.0.0.1: connection,
// identification, parameters, a long stream, silence and the watchdog's
// recovery, and the stop. Nothing leaves the loopback interface: the send
// hook takes every datagram meant for another address.
#include "DelvoraFile.h"
#include "F4Profile.h"
#include "FakeRadar.h"
#include "PlbLink.h"
#include "PlbLog.h"
#include "PlbNetwork.h"
#include "Paths.h"
#include "Pulsebridge.h"
#include "TestEnv.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <chrono>
#include <fstream>
#include <mutex>
#include <string>
#include <future>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using plbtest::Answer;
using plbtest::Bytes;
using plbtest::FakeRadar;
using plbtest::FreeLoopbackPort;
using plbtest::TracePayload;

namespace {

// Runs the link through its public calls against a fake radar and checks what arrives, what is
// sent and what is logged. Requests to the radar's well-known port go through the send hook to the
// radar, whose answers and traces come back over real loopback sockets. With a callback, OnTrace
// records the traces; polling and recording tests count them in other ways. That count also paces
// the radar's stream, so a test that takes traces differently must supply its own. This mutex
// guards the list of trace numbers.
std::mutex g_mutex;
std::vector<uint32_t> g_numbers;
// Read without the mutex by the waiting tests and by the radar's flow control.
std::atomic<int64_t> g_count{0};

// The number is stored before the count goes up, so whoever sees a count of n finds at least n
// numbers in the list.
void OnTrace(RadarTraceRecord* r) {
    {
        std::lock_guard lock(g_mutex);
        g_numbers.push_back(r->traceNumber);
    }
    g_count.fetch_add(1);
}


// The port line is inserted as it is and must bring its own line end. An empty string leaves the
// entry out of the file.
void WriteOptions(const std::string& pcPortLine) {
    std::ofstream f(dlv::JoinPath(dlv::ProgramDir(), "DlvOptions.ini"), std::ios::binary);
    f << "Ip pc = 127.0.0.1\r\nIp radar = 127.0.0.1\r\n" << pcPortLine << "port radar = 6768\r\n"
      << "MedSubstruction Size = 500\r\n";
}

// The deadline only catches a hang: a loaded machine is slow, never this slow.
template <class Pred> bool WaitUntil(Pred p) {
    auto end = std::chrono::steady_clock::now() + 60s;
    // The condition is tested before the clock, so one that has come true still counts after the
    // deadline.
    while (!p()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// The stop on a thread of its own; false when it has not returned within a
// hang's time (a test that gives the answer waits ten minutes catches a stop
// that waits one out).
bool StopReturns() {
    // A future from std::async waits in its destructor for the task to end. A late stop therefore
    // gives false only once DlvUnInit has returned, and never runs on into TearDown.
    auto done = std::async(std::launch::async, [] { DlvUnInit(); });
    return done.wait_for(60s) == std::future_status::ready;
}

// Waits however long a count takes to reach target while it keeps moving.
template <class Count> bool WaitForCount(Count count, int64_t target) {
    // The 60 seconds start again with each change of the count, so a slow but moving stream of
    // thousands of traces passes and only a stalled one fails.
    int64_t last = count();
    auto moved = std::chrono::steady_clock::now();
    while (last < target) {
        std::this_thread::sleep_for(5ms);
        if (const int64_t now = count(); now != last) {
            last = now;
            moved = std::chrono::steady_clock::now();
        } else if (std::chrono::steady_clock::now() - moved > 60s) {
            return false;
        }
    }
    return true;
}

// A datagram the send hook took. The address stays in network order as in s_addr, while the port
// is already converted to host order.
struct Sent {
    uint32_t addr;
    uint16_t wirePort;
    Bytes data;
    std::chrono::steady_clock::time_point at;
};

class PulsebridgeLink : public ::testing::Test {
protected:
    void SetUp() override {
        {
            // The list and the count are globals that outlive a test, so each test has to start
            // them from empty.
            std::lock_guard lock(g_mutex);
            g_numbers.clear();
        }
        g_count = 0;
        plb::ResetChannelRecords();
        // A short watchdog period, so that the tests of silence need not wait out the normal one.
        // The logged text speaks of 10 seconds all the same.
        plb::Timings().watchdogMs = 400;
        m_pcWirePort = FreeLoopbackPort();
        // The file holds the port with its bytes swapped. The radar's entry shows the same: 6768
        // is 0x1A70, which swaps to 0x701A, or 28698.
        WriteOptions("port pc = " + std::to_string(plbtest::SwappedPort(m_pcWirePort)) + "\r\n");
        radar.SetPcPort(m_pcWirePort);
        // The radar keeps no more than its window of traces ahead of this count. UDP has no flow
        // control of its own, and a full socket buffer would lose datagrams.
        radar.taken = [] { return g_count.load(); };
        plb::SetLogObserver([this](const std::string& line) {
            std::lock_guard lock(m_logMutex);
            m_log.push_back(line);
        });
        // True means the hook has dealt with the datagram, false lets it go out through the
        // socket. Other addresses are recorded and go no further, loopback port 28698 is recorded
        // and handed to the radar, and other loopback ports are really sent.
        plb::SetSendHook([this](const sockaddr_in& to, const uint8_t* d, int n) {
            const uint16_t port = ntohs(to.sin_port);
            if (to.sin_addr.s_addr != htonl(INADDR_LOOPBACK) || port == 28698) {
                {
                    std::lock_guard lock(m_sentMutex);
                    m_captured.push_back({to.sin_addr.s_addr, port, Bytes(d, d + n), std::chrono::steady_clock::now()});
                }
                // The radar's well-known port is reached through the hook, so
                // the test never needs that fixed port.
                if (to.sin_addr.s_addr == htonl(INADDR_LOOPBACK))
                    radar.Deliver(d, n);
                return true;
            }
            return false;
        });
    }
    void TearDown() override {
        // The link stops first, because the hook and the observer removed next refer to this
        // fixture. Tests that have already stopped it come through here a second time.
        DlvUnInit();
        plb::SetSendHook(nullptr);
        plb::SetLogObserver(nullptr);
        // The timings are shared by the process. Without this, a ten-minute answer wait would
        // carry over into the next test.
        plb::Timings() = plb::NetTimings{};
    }

    // Compares whole lines, so the text must match the link's message exactly, including its odd
    // spellings.
    bool Logged(const std::string& line) {
        std::lock_guard lock(m_logMutex);
        return std::find(m_log.begin(), m_log.end(), line) != m_log.end();
    }
    // Returns a copy made under the lock, so a test can go through it while the link keeps
    // sending.
    std::vector<Sent> Captured() {
        std::lock_guard lock(m_sentMutex);
        return m_captured;
    }
    std::vector<uint32_t> Numbers() {
        std::lock_guard lock(g_mutex);
        return g_numbers;
    }
    // Every trace number from 0 to n - 1 exactly once, in order.
    void ExpectSequence(uint32_t n) {
        // ASSERT leaves only this method, so the calling test goes on after a failure. The size is
        // compared first to keep the index within the list.
        std::vector<uint32_t> got = Numbers();
        ASSERT_EQ(got.size(), n);
        for (uint32_t i = 0; i < n; ++i)
            ASSERT_EQ(got[i], i) << "at " << i;
    }

    FakeRadar radar;
    uint16_t m_pcWirePort = 0;
    std::mutex m_logMutex, m_sentMutex;
    std::vector<std::string> m_log;
    std::vector<Sent> m_captured;
};

TEST_F(PulsebridgeLink, ConnectsStreamsGoesSilentRecoversAndStops) {
    plb::Timings().answerWaitMs = 10 * 60 * 1000; // the radar answers them all
    radar.streamBudget = 10000;
    ASSERT_EQ(DlvInit2(OnTrace), 0);
    ASSERT_TRUE(WaitForCount([] { return g_count.load(); }, 10000)) << g_count.load();

    // Identification and parameters came before the stream.
    EXPECT_GE(radar.Count(26), 1);
    EXPECT_GE(radar.Count(28), 1);
    EXPECT_GE(radar.Count(11), 1);
    EXPECT_GE(radar.Count(27), 1);
    EXPECT_GE(radar.Count(2), 1);
    EXPECT_GE(radar.Count(10), 3);
    int32_t v = 0;
    ASSERT_TRUE(PLBRGetParami(6, 1, &v));
    EXPECT_EQ(v, 3);
    ASSERT_TRUE(PLBRGetParami(7, 1, &v));
    EXPECT_EQ(v, 25);
    // First arrival at sample 100: offset (100 - 32) / 8 steps of 8 samples,
    // added to 8 x delayLow 2 in the start request.
    EXPECT_EQ(plb::Records()[0].autoOffset, 64);
    // (100 - 32) / 8 is 8 in integers, 8 steps of 8 samples make 64, and the delay adds 16, so the
    // byte must be 80.
    EXPECT_EQ(radar.Requests(15).back()[22 + 1], 64 + 16);

    // The address-change broadcast: five datagrams to port 28698 of
    // 255.255.255.255, none of them sent.
    std::vector<Sent> broadcast;
    // The broadcast address is all ones and so the same in either byte order, which allows the
    // comparison without a conversion.
    for (const Sent& s : Captured())
        if (s.addr == INADDR_BROADCAST)
            broadcast.push_back(s);
    ASSERT_EQ(broadcast.size(), 5u);
    const Bytes ipChange = {0x08, 0x00, 0x04, 0x00, 0xFF, 0xFF, 0x01, 0x00, 127, 0, 0, 1};
    for (size_t i = 0; i < broadcast.size(); ++i) {
        EXPECT_EQ(broadcast[i].wirePort, 28698);
        EXPECT_EQ(broadcast[i].data, ipChange);
        if (i > 0)
            EXPECT_GE(broadcast[i].at - broadcast[i - 1].at, 45ms);
    }
    EXPECT_TRUE(Logged("Засланы пакеты смены IP адреса"));
    // Later requests went to the port the radar answered from.
    EXPECT_EQ(ntohs(plb::Destination().sin_port), radar.Port());

    // The stream ends; the watchdog sees the silence, checks and restarts it.
    const int checks = radar.Count(26);
    radar.streamBudget = 500;
    ASSERT_TRUE(WaitUntil([] { return g_count.load() >= 10500; })) << g_count.load();
    EXPECT_TRUE(Logged("Ожидание пакетов превысило 10с, Выполняется проверка соединения"));
    EXPECT_GT(radar.Count(26), checks);
    // The numbers must run from 0 to 10499 without a break, so the restart may neither lose nor
    // repeat a trace.
    ExpectSequence(10500);

    ASSERT_TRUE(StopReturns()) << "the stop waited out a wait for an answer";
    EXPECT_EQ(plb::Link(), nullptr);
    EXPECT_GE(radar.Count(4), 1);
    EXPECT_TRUE(Logged("Выключение сетевых процессов завершено."));
    // Nothing arrives after the stop.
    const int64_t after = g_count.load();
    // Leaves time for a late datagram or callback to show up before the count is compared again.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(g_count.load(), after);
}

TEST_F(PulsebridgeLink, UnansweredCheckLeadsToReconnectAndIdentification) {
    radar.streamBudget = 100;
    ASSERT_EQ(DlvInit2(OnTrace), 0);
    ASSERT_TRUE(WaitUntil([] { return g_count.load() >= 100; }));
    radar.silent = true;
    ASSERT_TRUE(WaitUntil([&] { return Logged("Проверка соединения : ответ от антенны на комманду 26 не получен"); }));
    // Taken while the radar is silent, so a higher count later means that the link identified the
    // radar again.
    const int identifications = radar.Count(28);
    // The new traces are granted before the radar speaks again, so the stream has something to
    // send as soon as it is restarted.
    radar.streamBudget = 100;
    radar.silent = false;
    ASSERT_TRUE(WaitUntil([] { return g_count.load() >= 200; })) << g_count.load();
    EXPECT_GT(radar.Count(28), identifications);
    ExpectSequence(200);
}

TEST_F(PulsebridgeLink, StopReturnsPromptlyWhileTheLinkIsStillBeingSought) {
    struct Case {
        const char* name;
        bool silent;
        int ignored;
        uint8_t waitFor;
    };
    // A radar that never answers keeps the address change and check going;
    // one that leaves identification unanswered holds the answer wait, here
    // far longer than a hang's time: a stop that returns at all broke it off.
    const Case cases[] = {{"silent", true, -1, 26}, {"no identification", false, 28, 28}};
    plb::Timings().answerWaitMs = 10 * 60 * 1000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        radar.silent = c.silent;
        radar.ignored = c.ignored;
        ASSERT_EQ(DlvInit2(OnTrace), 0);
        // The stop must come while the link is busy seeking, so the test first waits until the
        // request in question has reached the radar.
        ASSERT_TRUE(WaitUntil([&] { return radar.Count(c.waitFor) >= 1; }));
        ASSERT_TRUE(StopReturns()) << "the stop waited out a wait for an answer";
        EXPECT_FALSE(plb::NetworkStarted());
    }
}

TEST_F(PulsebridgeLink, HostStopsAndResumesTheStream) {
    // Far more traces than the test can use up, so the stream ends only because of a stop.
    radar.streamBudget = 1 << 30;
    ASSERT_EQ(DlvInit2(OnTrace), 0);
    ASSERT_TRUE(WaitUntil([] { return g_count.load() >= 200; }));
    const int stops = radar.Count(4);
    StopDataReceivingTimeContinues();
    // The radar has heard the stop, its stream has ended and every trace it sent has come.
    ASSERT_TRUE(WaitUntil([&] {
        // All three conditions are needed: the stop request alone may still let one trace go, and
        // a trace already sent may still be on its way to the callback.
        return radar.Count(4) > stops && !radar.StreamBusy() && g_count.load() == int64_t(radar.Streamed());
    })) << g_count.load() << " of " << radar.Streamed();
    const int64_t stopped = g_count.load();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(g_count.load(), stopped);
    EXPECT_TRUE(Logged("Отослана комманда остановки непрерывного приёма данных(4)"));
    StartDataReceivingTimeContinues();
    ASSERT_TRUE(WaitUntil([&] { return g_count.load() > stopped + 100; }));
    // The power-off stop also ends the watchdog, so nothing restarts the stream.
    ASSERT_TRUE(plb::WatchdogArmed());
    SendStopMessage();
    EXPECT_FALSE(plb::WatchdogArmed());
    EXPECT_TRUE(Logged("Поcлана комманда выключения (4)"));
    // The stream is running again, so the link is stopped first. Otherwise the count and the list
    // could grow while they are compared.
    DlvUnInit();
    ExpectSequence(uint32_t(g_count.load()));
}

TEST_F(PulsebridgeLink, ParameterChangeIsSentToTheRadar) {
    radar.streamBudget = 50;
    ASSERT_EQ(DlvInit2(OnTrace), 0);
    ASSERT_TRUE(WaitUntil([] { return g_count.load() >= 50; }));
    const int before = radar.Count(10);
    ASSERT_TRUE(PLBRSetParami(2, 1, 3));
    // Checked without waiting, so PLBRSetParami must not return before the radar has the request.
    // The value 3 then appears in it as 6.
    ASSERT_GT(radar.Count(10), before);
    EXPECT_EQ(radar.Requests(10).back()[22 + 6], 6); // 2 x gain code
}

TEST_F(PulsebridgeLink, StrangersAndMalformedDatagramsAreDroppedWithoutHarm) {
    radar.streamBudget = 20;
    ASSERT_EQ(DlvInit2(OnTrace), 0);
    ASSERT_TRUE(WaitUntil([] { return g_count.load() >= 20; }));

    sockaddr_in pc{};
    pc.sin_family = AF_INET;
    pc.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    pc.sin_port = htons(m_pcWirePort);
    // Sends one datagram to the link's port from the given source address, with a source port the
    // system picks. False means the address could not be bound, which skips the test instead of
    // failing it.
    auto sendFrom = [&](const char* ip, const Bytes& d) {
        int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        ::inet_pton(AF_INET, ip, &a.sin_addr);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            ::close(fd);
            return false;
        }
        ::sendto(fd, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&pc), sizeof pc);
        ::close(fd);
        return true;
    };
    // The number 777777 lies far outside the stream, so this trace would stand out in the recorded
    // sequence if it got through.
    const Bytes good = Answer(10, TracePayload(777777, 1));
    // A well-formed trace and an empty datagram from another loopback address.
    if (!sendFrom("127.0.0.2", good) || !sendFrom("127.0.0.2", {}))
        GTEST_SKIP() << "127.0.0.2 cannot be bound here";
    // Bad datagrams from the radar itself.
    Bytes badCrc = good;
    badCrc[17] ^= 1;
    // Besides the wrong checksum these are three stray bytes, a trace cut off at 500 bytes, a
    // payload of 100 bytes where a trace has 1040, and a datagram much longer than a trace.
    for (const Bytes& d : {Bytes{1, 2, 3}, Bytes(good.begin(), good.begin() + 500), badCrc,
                           Answer(10, Bytes(100, 7)), Bytes(10000, 'G')})
        radar.SendTo(d, m_pcWirePort);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(g_count.load(), 20);

    // The link still works.
    radar.streamBudget = 20;
    StartDataReceivingTimeContinues();
    ASSERT_TRUE(WaitUntil([] { return g_count.load() >= 40; }));
    ExpectSequence(40);
}

TEST_F(PulsebridgeLink, LocalPortGoesIntoTheAddressUnswapped) {
    struct Case {
        std::string line;
        uint16_t wirePort;
    };
    // 6767 is 0x1A6F and must be bound as 0x6F1A, which is 28442. Without a port line the link is
    // expected on 1457.
    const Case cases[] = {{"port pc = 6767\r\n", 28442}, {"", 1457}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wirePort);
        WriteOptions(c.line);
        ASSERT_EQ(DlvInit2(OnTrace), 0);
        ASSERT_TRUE(WaitUntil([] { return plb::BoundAddress().sin_port != 0; }));
        EXPECT_EQ(ntohs(plb::BoundAddress().sin_port), c.wirePort);
        DlvUnInit();
    }
}

TEST_F(PulsebridgeLink, PollingInitWithoutOptionsFileUsesTheLastAddresses) {
    // Loads the addresses while the file still exists. It is then removed, so the start below can
    // only work with what was read here.
    ASSERT_TRUE(plb::ReadDlvOptions());
    std::remove(dlv::JoinPath(dlv::ProgramDir(), "DlvOptions.ini").c_str());
    radar.streamBudget = 30;
    static std::atomic<int64_t> polled{0}; // outlives the radar's stream thread
    // No callback raises g_count in polling mode. With the fixture's counter the radar would stop
    // once its window of 16 was used up.
    radar.taken = [] { return polled.load(); };
    EXPECT_EQ(DlvInit2Polling(100), 1);
    EXPECT_EQ(plb::Link()->initState, 1);
    RadarTraceRecord r{};
    std::vector<uint32_t> got;
    ASSERT_TRUE(WaitUntil(
        [&] {
            // Empties the ring on each pass and then reports the total, which gives the radar room
            // to send more.
            while (DlvReadData(&r) == 0)
                got.push_back(r.traceNumber);
            polled = int64_t(got.size());
            return got.size() >= 30;
        }));
    for (uint32_t i = 0; i < 30; ++i)
        EXPECT_EQ(got[i], i);
}

} // namespace

namespace {

TEST_F(PulsebridgeLink, CyclingModeRequestsEachChannelInTurn) {
    ASSERT_EQ(DlvInitStandart(OnTrace, 2), 0);
    ASSERT_TRUE(WaitUntil([] { return g_count.load() >= 20; })) << g_count.load();
    EXPECT_EQ(plb::ChannelMask(), 255);
    EXPECT_TRUE(plb::Connected());
    std::vector<Bytes> polls = radar.Requests(10);
    ASSERT_GE(polls.size(), 4u);
    // From byte 30 on a request carries one of these two tails, and the ones and twos must change
    // places from one poll to the next.
    const Bytes a = {1, 1, 2, 2}, b = {2, 2, 1, 1};
    for (size_t i = polls.size() - 4; i < polls.size(); ++i) {
        Bytes tail(polls[i].begin() + 30, polls[i].end());
        EXPECT_TRUE(tail == a || tail == b);
        EXPECT_NE(tail, Bytes(polls[i - 1].begin() + 30, polls[i - 1].end()));
    }
}

TEST_F(PulsebridgeLink, SimulatorFillsTheRingWithThreeKindsOfTraces) {
    PLBRInit(6, nullptr);
    RadarTraceRecord r[3];
    // Waits for one trace of each kind, so the three reads below cannot find the ring empty.
    ASSERT_TRUE(WaitUntil([&] { return plb::Link()->ring.fillCount.load() >= 3; }));
    for (int k = 0; k < 3; ++k) {
        ASSERT_EQ(DlvReadData(&r[k]), 0);
        EXPECT_EQ(r[k].channelPosition, k + 1);
        // Each kind has a longer wave than the one before. Sample 100 is 16384 * sin(2), cut to
        // 14897, in the first and 16384 * sin(1), cut to 13786, in the second.
        EXPECT_EQ(r[k].samples[100], int16_t(std::trunc(16384.0 * std::sin(100 / (50.0 * (k + 1))))));
    }
    EXPECT_TRUE(Captured().empty()); // no socket, nothing sent
}

} // namespace

namespace {

// Reads four bytes at offset 24 as a number in the machine's own byte order. A file that is
// missing or too short gives -1.
int32_t CountAt24(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    int32_t n = -1;
    f.seekg(24);
    f.read(reinterpret_cast<char*>(&n), 4);
    return f ? n : -1;
}

} // namespace

TEST_F(PulsebridgeLink, RecordingRollsOverIntoWholeFilesThatOpenAsProfiles) {
    {
        std::ofstream o(plb::PlbOptionsPath(), std::ios::binary);
        // The limit of 10000 traces per file makes the 25000 traces below roll over twice.
        o << "Максимальное колличество трасс=10000\r\nОператор=Иванов\r\n";
    }
    plb::DelvoraFile& rec = plb::DelvoraFile::Instance();
    // The recorder is one object for the whole process and its count runs on, so the test works
    // with the difference from here.
    const int64_t before = rec.TracesWritten();
    // Paces the radar by traces already written to the file, since this mode is started without a
    // callback.
    radar.taken = [&rec, before] { return rec.TracesWritten() - before; };
    radar.window = 64;
    radar.streamBudget = 25000;
    const std::string name = dlv::test::TestPath("road.gpr");
    PLBRInit(12, const_cast<char*>(name.c_str()));
    ASSERT_TRUE(WaitForCount([&] { return rec.TracesWritten() - before; }, 25000))
        << rec.TracesWritten() - before << " traces written";
    // A second sender on the radar's address but another port is counted, not recorded.
    sockaddr_in pc{};
    pc.sin_family = AF_INET;
    pc.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    pc.sin_port = htons(m_pcWirePort);
    // Left unbound, so the system picks a source port other than the one the radar holds.
    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    const Bytes stranger = Answer(10, TracePayload(999999, 40000));
    ::sendto(fd, stranger.data(), stranger.size(), 0, reinterpret_cast<sockaddr*>(&pc), sizeof pc);
    ::close(fd);
    // Once the foreign datagram has been counted it has been dealt with, so the comparison below
    // cannot pass merely because it came too early.
    ASSERT_TRUE(WaitUntil([] { return plb::Link() && plb::Link()->foreignDatagrams.load() >= 1; }));
    EXPECT_EQ(rec.TracesWritten() - before, 25000);
    // The last file gets its final name only when recording stops, so the files are examined after
    // this.
    DlvUnInit();

    const std::string base = dlv::test::TestPath("road");
    const int expected[] = {10000, 10000, 5000};
    // Runs on across the files, while t starts again in each, so a trace lost or doubled at a
    // rollover shifts the expected samples.
    uint32_t number = 0;
    for (int k = 0; k < 3; ++k) {
        const std::string path = base + "0000_000" + std::to_string(k) + ".gpr";
        EXPECT_EQ(::access((path + ".part").c_str(), F_OK), -1) << "no file is left half-named";
        EXPECT_EQ(CountAt24(path), expected[k]) << path;
        dlv::CF4Profile p;
        ASSERT_TRUE(p.LoadFile(path)) << path;
        ASSERT_EQ(p.m_header.nTraces, expected[k]);
        ASSERT_EQ(p.m_header.nSamples, 512);
        EXPECT_EQ(p.m_header.dwMagic, 0xFEDCBA98u);
        EXPECT_STREQ(p.m_header.szOperator, "\xC8\xE2\xE0\xED\xEE\xE2") << "the operator in the code page";
        // Each file counts its positions from its own start.
        const int32_t first = p.m_pTraceHeaders[0].nPosition;
        for (int t = 0; t < expected[k]; ++t, ++number) {
            const dlv::F4TraceHeader& h = p.m_pTraceHeaders[size_t(t)];
            ASSERT_EQ(h.nPosition - first, t) << "trace " << number;
            for (int i : {0, 1, 255, 510}) {
                // The radar's test pattern: sample 1 of trace 20000 is (37 + 20000) % 1000 - 500 =
                // -463.
                const float want = float(int16_t((i * 37 + number) % 1000 - 500));
                ASSERT_EQ(p.GetSample(t, i), want) << "trace " << number << " sample " << i;
            }
            // The last sample is expected to be 0 and does not follow the pattern, which is why
            // the loop above ends at 510.
            ASSERT_EQ(p.GetSample(t, 511), 0.f);
        }
    }
    // The 5000 traces left over do not fill the third file, so no fourth may have been started.
    EXPECT_EQ(::access((base + "0000_0003.gpr").c_str(), F_OK), -1);
}
