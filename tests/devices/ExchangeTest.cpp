// The radar exchange over a pseudo-terminal, with the emulated control unit
// on the far side: once on a direct serial port and once in buffered mode.
#include "DeviceTestSupport.h"
#include "RadarDev.h"
#include "RadarEmulator.h"
#include "Settings.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace dlv;
using namespace dlv::test;

namespace {

constexpr int kUntouched = 0x5A; // an error word the reader did not write

struct Answer {
    int result = 0;
    int length = -1;
    int error = kUntouched;
    std::vector<uint8_t> data;
};

class Exchange : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        if (!emu.Ok())
            FAIL() << "no pseudo-terminal: this machine gives the test no serial line to play on";
        const int kind = GetParam();
        WriteProfileInt(kCommSection, "SerialPortNumber", kind);
        WriteProfileString(kCommSection, kind == kLinkCom3 ? "COM3Device" : "COM1Device", emu.SlavePath());
        ASSERT_EQ(dev.Open(), kind);
        dev.m_hGpsWnd = &notify;
    }

    Answer Ask(uint8_t device, uint8_t command, std::vector<uint8_t> payload, uint8_t check, int capacity) {
        std::lock_guard<std::recursive_mutex> lk(dev.PortLock());
        Answer a;
        a.data.assign(std::size_t(capacity), 0xEE);
        if (dev.WriteRequest(device, command, payload.data(), uint16_t(payload.size())) <= 0)
            return a;
        // The reader's search allows for no delay of the far side: with the
        // machine busy, an answer that comes late would count as missing.
        EXPECT_TRUE(emu.WaitReplies(++m_asked));
        a.result = dev.ReadAnswer(device, check, a.data.data(), capacity, &a.length, &a.error);
        return a;
    }

    // Lets whatever a failed case left on the line arrive, then drops it.
    void Drain() {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        dev.PurgeSerial();
    }

    bool Buffered() const { return GetParam() == kLinkCom3; }

    std::size_t m_asked = 0;
    RadarEmulator emu; // outlives the port
    NotifyRecorder notify;
    CRadarDev dev;
};

std::vector<uint8_t> Seq(int n, int from = 1) {
    std::vector<uint8_t> v;
    for (int i = 0; i < n; ++i)
        v.push_back(uint8_t(from + i));
    return v;
}

} // namespace

TEST_P(Exchange, EmptyRequestOnTheWire) {
    std::lock_guard<std::recursive_mutex> lk(dev.PortLock());
    EXPECT_EQ(dev.WriteRequest(1, 26, nullptr, 0), 16);
    ASSERT_TRUE(emu.WaitRequests(1));
    ASSERT_TRUE(emu.WaitReceived(Buffered() ? 17 : 16)); // the pad byte may come later
    const std::vector<uint8_t> frame = {0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 'R',
                                        'E',  'Q',  1,    26,   0,    26,   0,    0};
    auto wire = emu.Received();
    if (Buffered()) {
        ASSERT_EQ(wire.size(), 17u); // the frame and one zero byte
        EXPECT_EQ(wire.back(), 0);
        wire.pop_back();
    }
    EXPECT_EQ(wire, frame);
}

TEST_P(Exchange, PadByteIsZeroAfterALongerRequest) {
    std::lock_guard<std::recursive_mutex> lk(dev.PortLock());
    const std::vector<uint8_t> ff(10, 0xFF);
    ASSERT_EQ(dev.WriteRequest(3, 14, ff.data(), 10), 26);
    ASSERT_EQ(dev.WriteRequest(3, 26, nullptr, 0), 16);
    ASSERT_TRUE(emu.WaitRequests(2));
    ASSERT_TRUE(emu.WaitReceived(Buffered() ? 27u + 17u : 26u + 16u)); // pad bytes may come later
    const auto r = emu.Requests();
    EXPECT_EQ(r[0].checksum, (10 * 0xFF + 10 + 14) & 0xFFFF);
    EXPECT_EQ(r[0].payload, ff);
    const auto wire = emu.Received();
    ASSERT_EQ(wire.size(), Buffered() ? 27u + 17u : 26u + 16u);
    if (Buffered()) {
        EXPECT_EQ(wire.back(), 0);
    }
}

TEST_P(Exchange, AnswerRoundTrip) {
    emu.Script(EmuReply::Answer(1, 0xF5, Seq(6)));
    const auto a = Ask(1, 5, {7}, 240, 16);
    EXPECT_EQ(a.result, 12 + 6); // tag 3, device 1, checksum 2, status 1, length 2, payload, trailer 3
    EXPECT_EQ(a.length, 6);
    EXPECT_EQ(a.error, 0);
    EXPECT_EQ(std::vector<uint8_t>(a.data.begin(), a.data.begin() + 6), Seq(6));
    EXPECT_EQ(a.data[6], 0) << "the rest of the caller's buffer is cleared";
    EXPECT_EQ(dev.m_nLastStatus, 0x75);
    EXPECT_EQ(ReceiveState().CurrentCommand, 5);
    EXPECT_TRUE(notify.Errors().empty());
}

TEST_P(Exchange, FaultyAnswers) {
    struct Case {
        const char *name;
        EmuReply reply;
        uint8_t device;
        uint8_t check;
        bool ok;
        int error;
    };
    std::vector<Case> cases = {
        // The preamble's seven spaces count among the bytes before the tag.
        {"18 bytes before the tag", EmuReply::Answer(1, 0xF0, Seq(2)).After(11, 0x55), 1, 240, true, 0},
        {"19 bytes before the tag", EmuReply::Answer(1, 0xF0, Seq(2)).After(12, 0x55), 1, 240, false, 2},
        {"zeros only", EmuReply::Raw(std::vector<uint8_t>(40, 0)), 1, 240, false, 9},
        {"answer from the radar to a control-unit request", EmuReply::Answer(1, 0xF0, {}), 3, 240, false, 3},
        {"control unit answering for the radar", EmuReply::Answer(3, 0xF0, Seq(2)), 1, 240, true, 0},
        {"refusal", EmuReply::Answer(1, 0x0F, {}), 1, 240, false, 4},
        {"low status without the check", EmuReply::Answer(1, 0x0F, Seq(2)), 1, 0, true, 0},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        notify.errors.clear();
        emu.Script(c.reply);
        const auto a = Ask(c.device, 27, {}, c.check, 8);
        EXPECT_EQ(a.result > 0, c.ok);
        EXPECT_EQ(a.error, c.error);
        EXPECT_EQ(a.length, c.ok ? 2 : 0);
        if (c.ok) {
            EXPECT_TRUE(notify.Errors().empty());
        } else {
            EXPECT_EQ(notify.Errors(), std::vector<uint32_t>{uint32_t(c.error)});
        }
        Drain();
    }
    EXPECT_FALSE(dev.m_bControlUnit) << "the radar answered for the control unit";
}

TEST_P(Exchange, SilentLine) {
    emu.Script(EmuReply::Silent());
    const auto a = Ask(1, 26, {}, 240, 2);
    EXPECT_EQ(a.result, 0);
    EXPECT_EQ(a.length, 0);
    // A buffered block read that brings nothing fails before the search, without a code.
    EXPECT_EQ(a.error, Buffered() ? kUntouched : 9);
}

// Bytes without a tag and then a quiet line: the search ends once the line
// stays quiet for one read time-out, not after one time-out per read left
// (21 of them). The fault took 16 time-outs; the bound, 8 of them, leaves
// seven seconds to a loaded machine.
TEST_P(Exchange, TaglessStreamEndsWhenTheLineIsQuiet) {
    dev.m_nReadTimeout = 1000;
    emu.Script(EmuReply::Raw({0x55, 0x56, 0x57, 0x58, 0x59}));
    const auto start = std::chrono::steady_clock::now();
    const auto a = Ask(1, 26, {}, 240, 8);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(a.result, 0);
    EXPECT_EQ(a.error, 2) << "bytes came, but no header";
    EXPECT_LT(took, 8 * std::chrono::milliseconds(dev.m_nReadTimeout));
}

TEST_P(Exchange, OverLongAnswerIsConsumedWhole) {
    emu.Script(EmuReply::Answer(1, 0xF0, Seq(300)));
    const auto a = Ask(1, 23, {0, 1, 2}, 240, 8);
    EXPECT_EQ(a.result, 12 + 300);
    EXPECT_EQ(a.length, 8);
    EXPECT_EQ(std::vector<uint8_t>(a.data.begin(), a.data.end()), Seq(8));
    // Nothing of it is left to spoil the next exchange.
    emu.Script(EmuReply::Answer(1, 0xF1, Seq(4, 100)));
    const auto b = Ask(1, 26, {}, 240, 4);
    EXPECT_EQ(b.result, 12 + 4);
    EXPECT_EQ(b.data, Seq(4, 100));
}

TEST_P(Exchange, CutShortAnswerFails) {
    emu.Script(EmuReply::Cut(1, 0xF0, 20, Seq(5)));
    const auto a = Ask(1, 27, {}, 240, 32);
    EXPECT_EQ(a.result, 0);
    EXPECT_EQ(a.length, 0);
    EXPECT_EQ(a.error, kUntouched);
    emu.Script(EmuReply::Answer(1, 0xF0, Seq(3)));
    const auto b = Ask(1, 27, {}, 240, 32);
    EXPECT_EQ(b.length, 3);
}

TEST_P(Exchange, RequestsKeepTwoMillisecondsApart) {
    std::lock_guard<std::recursive_mutex> lk(dev.PortLock());
    const auto t0 = std::chrono::steady_clock::now();
    dev.WriteRequest(1, 26, nullptr, 0);
    dev.WriteRequest(1, 26, nullptr, 0);
    dev.WriteRequest(1, 26, nullptr, 0);
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::microseconds(4000));
}

TEST_P(Exchange, SuspendedPortSendsOnlyTheStop) {
    dev.m_bSuspended = true;
    const auto a = Ask(1, 5, {1}, 240, 8);
    EXPECT_EQ(a.result, 0);
    EXPECT_EQ(a.error, kUntouched);
    {
        std::lock_guard<std::recursive_mutex> lk(dev.PortLock());
        int len = -1, err = kUntouched;
        uint8_t buf[4];
        EXPECT_EQ(dev.ReadAnswer(1, 240, buf, 4, &len, &err), 0);
        EXPECT_EQ(len, 0);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_TRUE(emu.Received().empty());
    const auto stop = Ask(1, 4, Seq(10), 240, 8);
    EXPECT_GT(stop.result, 0);
    ASSERT_EQ(emu.Requests().size(), 1u);
    EXPECT_EQ(emu.Requests()[0].command, 4);
}

TEST_P(Exchange, LineGoneIsNoAnswer) {
    emu.HangUp();
    std::lock_guard<std::recursive_mutex> lk(dev.PortLock());
    EXPECT_LE(dev.WriteRequest(1, 26, nullptr, 0), 0);
    uint8_t b[4];
    int len = -1, err = kUntouched;
    EXPECT_EQ(dev.ReadAnswer(1, 240, b, 4, &len, &err), 0);
    EXPECT_EQ(len, 0);
    // A lost line is a state of the port, shown once by its owner: no box per call.
    EXPECT_NE(dev.LineError(), 0);
    EXPECT_TRUE(Messages().messages.empty());
}

INSTANTIATE_TEST_SUITE_P(Kinds, Exchange, ::testing::Values(int(kLinkCom1), int(kLinkCom3)),
                         [](const auto &info) { return info.param == kLinkCom1 ? "Direct" : "Buffered"; });

TEST(EmulatorMode, PlaysTheRadarSide) {
    RadarEmulator emu;
    if (!emu.Ok())
        FAIL() << "no pseudo-terminal: this machine gives the test no serial line to play on";
    WriteProfileInt(kCommSection, "SerialPortNumber", 1);
    WriteProfileString(kCommSection, "COM1Device", emu.SlavePath());
    CRadarDev dev;
    ASSERT_EQ(dev.Open(), 1);
    dev.m_bEmulator = true;
    std::lock_guard<std::recursive_mutex> lk(dev.PortLock());
    // A request from the program's side, to a device the reader does not check.
    emu.Send(
        {0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 'R', 'E', 'Q', 7, 0x82, 0x01, 27, 2, 0, 0xAA, 0xBB, 0, 0, 0});
    uint8_t buf[4] = {};
    int len = -1, err = kUntouched;
    EXPECT_EQ(dev.ReadAnswer(1, 240, buf, 4, &len, &err), 27) << "the command of the request read";
    EXPECT_EQ(len, 2);
    EXPECT_EQ(buf[1], 0xBB);
    EXPECT_EQ(dev.WriteRequest(1, 0xF0, buf, 2), 18);
    ASSERT_TRUE(emu.WaitReceived(18));
    const auto wire = emu.Received();
    ASSERT_EQ(wire.size(), 18u);
    EXPECT_EQ(std::string(wire.begin() + 7, wire.begin() + 10), "GRA");
}
