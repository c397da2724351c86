// Request datagrams byte by byte, the parse of identification, filter and
// trace answers, and the link state's exports, all without a network.
#include "FakeRadar.h"
#include "PlbLink.h"
#include "PlbMessages.h"
#include "Pulsebridge.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using plbtest::Answer;
using plbtest::Bytes;
using plbtest::IdentPayload;
using plbtest::ReInitPayload;
using plbtest::TracePayload;

namespace {

// Collect receives nothing but the record pointer, so the results have to land in a global. SetUp
// empties it for each test, and tests that parse in several modes clear it again between parses.
std::vector<RadarTraceRecord> g_delivered;
void Collect(RadarTraceRecord* r) { g_delivered.push_back(*r); }

// A request as the radar expects it, built from the protocol's table.
Bytes Request(uint8_t seq, uint8_t unit, uint8_t command, const Bytes& payload) {
    // The frame is counted from the seven spaces on: 7 + 9 + payload. The six bytes before it are
    // not included, so a whole request is 22 + payload bytes. With no payload the frame is 16 and
    // the length word is (16 + 3) / 2 = 9.
    const size_t frame = 16 + payload.size();
    Bytes d = {0x08, seq, uint8_t((frame + 3) / 2), uint8_t(((frame + 3) / 2) >> 8), 0, 0};
    d.insert(d.end(), 7, 0x20);
    // The checksum adds the command, both length bytes and each payload byte, and keeps the low 16
    // bits. The unit byte stays out of it: command 26 without payload gives 0x001A whatever the
    // unit.
    uint32_t sum = command + (payload.size() & 0xFF) + (payload.size() >> 8);
    for (uint8_t b : payload)
        sum += b;
    d.insert(d.end(), {'R', 'E', 'Q', unit, uint8_t(sum), uint8_t(sum >> 8), command, uint8_t(payload.size()),
                       uint8_t(payload.size() >> 8)});
    d.insert(d.end(), payload.begin(), payload.end());
    return d;
}

class LinkFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // Channel records outlive a link, so without this reset values left by an earlier test
        // would leak into the next one. It runs before PLBRInit so that the link starts on default
        // records.
        plb::ResetChannelRecords();
        PLBRInit(3, nullptr); // a mode without a network
        g_delivered.clear();
    }
    void TearDown() override { DlvUnInit(); }
    plb::PlbLink& L() { return *plb::Link(); }
    PlbChannelRecord& R(int i) { return plb::Records()[i]; }
    // Switches the parse path on the live link by writing its fields directly, so PLBRInit is not
    // run again for the new mode. Tests that expect results in the ring or in the buffer pass
    // nullptr as the callback.
    void Mode(int m, RadarDataCallback cb = Collect) {
        L().mode = m;
        L().callback = cb;
    }
    // Takes the datagram by value because the older modes write their record over the input; the
    // caller's bytes stay as they were. A test that wants to see the in-place result must call
    // RecvRadarData itself.
    int Parse(Bytes d) { return RecvRadarData(d.data(), int32_t(d.size())); }
};

using Builder = int32_t (*)(unsigned char*, int32_t*);

// The length passed in is the capacity, and on return it is the number of bytes written. A refused
// build comes back as an empty vector, which no successful request can equal, since each has at
// least its 22 header bytes.
Bytes Build(Builder b, int size = 256) {
    Bytes buf(size, 0xCC);
    int32_t len = size;
    if (b(buf.data(), &len) != 0)
        return {};
    buf.resize(len);
    return buf;
}

TEST_F(LinkFixture, ConnectionCheckDatagramMatchesTheWireLayout) {
    const Bytes expected = {0x08, 0x00, 0x09, 0x00, 0x00, 0x00, 0x20, 0x20, 0x20, 0x20, 0x20,
                            0x20, 0x20, 'R',  'E',  'Q',  0x01, 0x1A, 0x00, 0x1A, 0x00, 0x00};
    EXPECT_EQ(Build(TestMessage, 32), expected);
    // The sequence byte grows with every request and wraps.
    L().sequence = 255;
    // The request carries the value from before the increment: 255 goes out first, then the byte
    // wraps to 0.
    EXPECT_EQ(Build(TestMessage)[1], 255);
    EXPECT_EQ(Build(TestMessage)[1], 0);
}

TEST_F(LinkFixture, EveryFixedRequestMatchesItsTableAndRefusesSmallBuffers) {
    struct Case {
        const char* name;
        Builder build;
        // The smallest capacity the builder accepts, which is not always the datagram's length:
        // the check request fills 22 bytes but still wants 32, while power off really needs 22 +
        // 10 = 32.
        int least;
        uint8_t unit, command;
        Bytes payload;
    };
    const Case cases[] = {
        {"power off", PowerOffMessage, 32, 1, 4, {18, 0, 1, 0, 0, 0, 100, 1, 0, 0}},
        {"check", TestMessage, 32, 1, 26, {}},
        {"identification", InitMessage, 22, 1, 27, {}},
        {"re-initialisation", ReInitMessage, 22, 3, 28, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One byte below the limit must give -1 and leave the 0xCC filling intact, so a refusal
        // may not leave half a header behind.
        Bytes small(c.least - 1, 0xCC);
        int32_t len = c.least - 1;
        EXPECT_EQ(c.build(small.data(), &len), -1);
        EXPECT_EQ(small, Bytes(c.least - 1, 0xCC));
        // Read before the build, because building advances the counter that the expected datagram
        // has to carry.
        const uint8_t seq = L().sequence;
        EXPECT_EQ(Build(c.build, c.least), Request(seq, c.unit, c.command, c.payload));
    }
}

TEST_F(LinkFixture, ChangeChannelSelectsTheChannelFirst) {
    Bytes buf(32);
    int32_t len = 32;
    // The argument 2 becomes the current channel as it stands, while the payload carries 3, one
    // more.
    ASSERT_EQ(ChangeChannelMessage(buf.data(), &len, 2), 0);
    buf.resize(len);
    EXPECT_EQ(buf, Request(0, 3, 11, {3, 0}));
    EXPECT_EQ(L().currentChannel, 2);
}

TEST_F(LinkFixture, TraceRequestTakesTheCurrentRecordAndItsUnitBand) {
    L().currentChannel = 1;
    R(1).unitCode = 3; // A 8, B 1, C 8
    R(1).rangeFactor = 2;
    R(1).delayLow = 5;
    R(1).delayHigh = 1;
    R(1).param8 = 151;
    R(1).gainCode = 3;
    // 22 header bytes and 16 payload bytes make 38, so the exact size must be enough. The delay
    // shows up twice, as 5 and as 5 x 8 = 40, and gain code 3 as 6.
    EXPECT_EQ(Build(TraceRequestMessage, 38),
              Request(0, 1, 9, {8, 0, 2, 5, 40, 1, 100, 1, 8, 151, 15, 255, 6, 1, 1, 0}));
    // A current channel without a record builds nothing.
    L().currentChannel = 6;
    EXPECT_TRUE(Build(TraceRequestMessage).empty());
}

TEST_F(LinkFixture, ParameterRequestPayloads) {
    R(0).param8 = 151;
    R(0).param10 = 15;
    R(0).gainCode = 2;
    // The expected 65 is 320 - 255, not 320 - 256, and the carry turns delayHigh 2 into 3. Gain
    // code 2 goes out as 4.
    R(0).delayLow = 40;
    R(0).delayHigh = 2;
    // Record 1 differs from record 0 in range, delay and param8, so a request built from the wrong
    // record cannot match.
    R(1).rangeFactor = 20;
    R(1).delayHigh = 1;
    R(1).param8 = 7;
    // Delay 40 x 8 = 320 runs past 255: byte 1 takes 65 and the high byte a carry.
    EXPECT_EQ(Build(TraceRequestMessage10Normal, 34),
              Request(0, 1, 10, {1, 65, 3, 151, 15, 255, 4, 1, 1, 1, 1, 1}));
    // The start request carries 0 in place of param10.
    EXPECT_EQ(Build(TraceRequestMessage10, 34), Request(1, 1, 15, {1, 65, 3, 151, 0, 255, 4, 1, 1, 1, 1, 1}));
    // Channel 2 takes record 1; a range above 13 with a high delay is cut to 13.
    Bytes buf(34);
    int32_t len = 34;
    ASSERT_EQ(TraceRequestMessage10NormalChannel(buf.data(), &len, 2), 0);
    buf.resize(len);
    EXPECT_EQ(buf, Request(2, 1, 10, {13, 0, 1, 7, 15, 255, 2, 1, 2, 2, 1, 1}));
    // Without a high delay the limit of 13 does not apply, and the range 20 goes out whole in the
    // first payload byte.
    R(1).delayHigh = 0;
    // The previous call replaced the capacity in len with the written length, so it is set again
    // before the buffer is reused.
    len = 34;
    buf.resize(34);
    ASSERT_EQ(TraceRequestMessage10NormalChannel(buf.data(), &len, 2), 0);
    EXPECT_EQ(buf[22], 20);
    // In the callback mode the start request is for channel 1 whatever the current channel.
    Mode(25);
    L().currentChannel = 1;
    // Payload byte 3 is param8. Record 0 holds 151 and record 1 holds 7, so 151 shows that the
    // current channel was ignored.
    EXPECT_EQ(Build(TraceRequestMessage10)[22 + 3], 151);
}

TEST_F(LinkFixture, CyclingModeAddressesEachChannelInTurn) {
    Mode(18);
    L().cycleCount = 3;
    // Each row is payload bytes 8 to 11: the channel of this request twice, then the one that
    // follows twice. With a cycle of 3 the third row already names channel 1 as next, and the
    // fourth call starts over.
    const uint8_t expected[4][4] = {{1, 1, 2, 2}, {2, 2, 3, 3}, {3, 3, 1, 1}, {1, 1, 2, 2}};
    for (const auto& e : expected) {
        Bytes d = Build(TraceRequestMessage10Normal);
        ASSERT_EQ(d.size(), 34u);
        EXPECT_EQ(d[22 + 3], 15);
        EXPECT_EQ(Bytes(d.begin() + 30, d.end()), Bytes(e, e + 4));
    }
}

TEST_F(LinkFixture, FilterRequestCarriesTheWindowedBandPass) {
    int16_t c[64];
    // The edges scale as 200 x 25 / 256000 = 0.01953125 and 1200 x 25 / 256000 = 0.1171875. The
    // centre tap is then 32000 x 2 x 0.09765625 = 6250, exact in binary, so it can be compared
    // without a tolerance.
    plb::FilterCoefficients(200, 1200, 25, 1, c);
    // f1 = 0.01953125 and f2 = 0.1171875 cycles per sample; the centre has window 1.
    EXPECT_EQ(c[32], int16_t(32000.0 * 2 * (0.1171875 - 0.01953125)));
    // The taps mirror around index 32. The loop stops at 31 because c[0] would pair with c[64],
    // which does not exist.
    for (int k = 1; k < 32; ++k)
        EXPECT_EQ(c[32 + k], c[32 - k]) << k;
    const double pi = 3.14159265358979;
    // The ideal band-pass one sample off the centre, times a Hamming window whose two constants
    // add up to 1 at the centre. The tolerance of 1 leaves room for the conversion to an integer.
    double h = (std::sin(2 * pi * 0.1171875) - std::sin(2 * pi * 0.01953125)) / pi;
    double w = 0.5434782608695652 + 0.4565217391304348 * std::cos(2 * pi / 64);
    EXPECT_NEAR(c[33], 32000 * h * w, 1.0);

    R(0).unitCode = 0;
    // A time range of 0 makes the builder fill in the unit's own, 25 here, and store it in the
    // record. The coefficients computed above with 25 therefore have to match the request.
    R(0).timeRange = 0;
    Bytes d = Build(ParametersMessage, 152);
    ASSERT_EQ(d.size(), 152u);
    EXPECT_EQ(R(0).timeRange, 25);
    EXPECT_EQ(d[2], 74); // (146 + 3) / 2
    EXPECT_EQ(d[3], 0);
    Bytes payload(130);
    // The payload opens with 64, the number of coefficients, followed by 64 x 2 bytes, 130 in all.
    // The memcpy takes the host's byte order, so the comparison relies on a little-endian machine.
    payload[0] = 64;
    std::memcpy(payload.data() + 2, c, sizeof c);
    EXPECT_EQ(d, Request(0, 1, 2, payload));
    // The link keeps the checksum of the filter request it built; mode 1 later compares it with
    // the one in each kind 9 trace.
    EXPECT_EQ(L().filterCrc, uint16_t(d[17] | d[18] << 8));
    EXPECT_TRUE(Build(ParametersMessage, 151).empty());
}

TEST(PulsebridgeNoLink, BuildersParsersAndReadsAnswerTheirNoLinkResults) {
    // A plain TEST, as the fixture would create a link. This call drops one that might be left
    // over.
    DlvUnInit();
    Bytes buf(256);
    int32_t len = 256;
    EXPECT_EQ(TestMessage(buf.data(), &len), -1);
    EXPECT_EQ(ParametersMessage(buf.data(), &len), -1);
    EXPECT_EQ(RecvRadarData(buf.data(), len), -5);
    EXPECT_EQ(DlvReadData(buf.data()), 3);
    EXPECT_EQ(GetData(buf.data()), 3);
    // The 77 is a marker: a refused read must leave the caller's variable alone, not just return
    // false.
    int32_t v = 77;
    EXPECT_FALSE(PLBRGetParami(1, 1, &v));
    EXPECT_EQ(v, 77);
    EXPECT_EQ(InitAnswerMessage(buf.data(), len), nullptr);
}

TEST_F(LinkFixture, IdentificationAnswerFillsTheCurrentRecord) {
    Bytes a = Answer(27, IdentPayload(3, 30, 7, 1, 1, 2, 0b101));
    PlbChannelRecord* r = InitAnswerMessage(a.data(), int32_t(a.size()));
    ASSERT_EQ(r, &R(0));
    EXPECT_EQ(r->unitCode, 3);
    EXPECT_EQ(r->timeRange, 30);
    EXPECT_EQ(r->delayLow, 7);
    EXPECT_EQ(r->delayHigh, 1);
    EXPECT_EQ(r->stepCode, 1);
    EXPECT_EQ(r->channelCount, 2);
    EXPECT_EQ(r->channelMask, 0b101);
    EXPECT_EQ(r->param8, 151);
    // The casts allow an unsigned comparison: 0x88776655 is beyond the range of a signed 32-bit
    // value.
    EXPECT_EQ(uint32_t(r->param4), 0x44332211u);
    EXPECT_EQ(uint32_t(r->param4High), 0x88776655u);
    EXPECT_STRNE(r->unitName, "");

    // Without the block the unit's band table gives the time range.
    plb::ResetChannelRecords();
    a = Answer(27, IdentPayload(4, 0, 7, 1, 1, 2, 0b101));
    ASSERT_NE(InitAnswerMessage(a.data(), int32_t(a.size())), nullptr);
    // The 0 passed as range stands for an answer without the block. Unit 4 then gets 50 from its
    // table, and delayLow stays 0 although 7 was passed.
    EXPECT_EQ(R(0).timeRange, 50);
    EXPECT_EQ(R(0).delayLow, 0);
    EXPECT_EQ(R(0).param8, 151);

    // In the cycling mode the unit's channel count does not replace the host's.
    plb::ResetChannelRecords();
    Mode(18);
    R(0).channelCount = 5;
    a = Answer(27, IdentPayload(3, 30, 7, 1, 1, 2, 0b101));
    ASSERT_NE(InitAnswerMessage(a.data(), int32_t(a.size())), nullptr);
    EXPECT_EQ(R(0).channelCount, 5);
}

TEST_F(LinkFixture, IdentificationAnswersThatAreRefused) {
    struct Case {
        const char* name;
        Bytes data;
    };
    Bytes noMarker = IdentPayload(3, 30, 7, 1, 1, 2, 1);
    // Payload byte 64 holds the marker; clearing it before Answer wraps the payload keeps the rest
    // of the datagram consistent.
    noMarker[64] = 0;
    Bytes full = Answer(27, IdentPayload(3, 30, 7, 1, 1, 2, 1));
    const Case cases[] = {
        {"no marker", Answer(27, noMarker)},
        {"unit code 0", Answer(27, IdentPayload(0, 30, 7, 1, 1, 2, 1))},
        {"cut short", Bytes(full.begin(), full.begin() + 80)},
        {"no tag", Bytes(120, 0x20)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        plb::ResetChannelRecords();
        // Checked only after the loop, so it speaks for the last case alone. The case without a
        // tag has to stay last for that check to mean what it says.
        R(0).gainCode = 9;
        Bytes d = c.data;
        EXPECT_EQ(InitAnswerMessage(d.data(), int32_t(d.size())), nullptr);
        EXPECT_EQ(R(0).delayLow, 0);
        EXPECT_EQ(R(0).channelCount, 0);
    }
    EXPECT_EQ(R(0).gainCode, 9); // no tag: nothing touched
}

TEST_F(LinkFixture, ReInitialisationAndFilterAnswers) {
    Bytes a = Answer(28, ReInitPayload(4), 3);
    EXPECT_EQ(ReInitAnswerMessage(a.data(), int32_t(a.size())), &R(0));
    EXPECT_EQ(R(0).channelCount, 4);
    // The payload starts at byte 22 of the answer, so this clears the same marker byte 64 as in
    // the identification answer.
    a[22 + 64] = 0;
    EXPECT_EQ(ReInitAnswerMessage(a.data(), int32_t(a.size())), nullptr);

    struct Case {
        Bytes data;
        int expected;
    };
    // In a tagged answer the checksum's low byte is at 17 and the status at 19. Without a tag the
    // same fields are read from the start, at 1 and 3, which is why the four-byte case holds 0xF0
    // in just those places.
    const Case cases[] = {
        {Answer(0xF0, {}), 1},
        {Answer(0x0F, {}), -2},
        {Answer(0xF0, {1}), 0},           // checksum low byte differs from the status
        {{0x00, 0xF0, 0x00, 0xF0}, 1},    // no tag: judged at the start
        {{'G', 'R', 'A', 0x01}, 0},       // header cut short
    };
    for (const Case& c : cases) {
        Bytes d = c.data;
        EXPECT_EQ(ParametersAnswerMessage(d.data(), int32_t(d.size())), c.expected);
    }
}

TEST_F(LinkFixture, TraceAnswerBecomesTheRecordOfEachCallbackMode) {
    // The mask enables channels 1, 2 and 4. Raw channel 2 is the second enabled one, so its
    // position is 2 as well.
    plb::SetChannelMask(0b1011);
    const Bytes answer = Answer(10, TracePayload(123456, 42, 2));
    const Bytes pay = TracePayload(123456, 42, 2);
    auto u16 = [](const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); };

    Mode(25);
    // The result counts the bytes up to the end of the payload, 1062; the answer's three trailing
    // bytes are left for the next call.
    EXPECT_EQ(Parse(answer), 6 + 16 + 1040);
    ASSERT_EQ(g_delivered.size(), 1u);
    const RadarTraceRecord& r = g_delivered[0];
    EXPECT_EQ(r.traceNumber, 123456u);
    EXPECT_EQ(r.status2, u16(&pay[1028]));
    EXPECT_EQ(r.channelPosition, 2);
    // 511 samples take 1022 bytes from payload byte 4 on and end at 1026, where status word 1
    // sits. The 1024 bytes compared below therefore cover the samples and that word.
    EXPECT_EQ(r.sampleCount, 511);
    EXPECT_EQ(r.counter, 42);
    EXPECT_EQ(r.rawChannel, 2);
    EXPECT_EQ(std::memcmp(r.samples, &pay[4], 1024), 0);

    // Modes 13 and 18 put the samples at offset 8 under the header words.
    for (int mode : {13, 18}) {
        Mode(mode);
        g_delivered.clear();
        Parse(answer);
        ASSERT_EQ(g_delivered.size(), 1u);
        auto* b = reinterpret_cast<const uint8_t*>(&g_delivered[0]);
        // The header words lie over the first four samples. Samples 0, 1 and 3 give way to the
        // count, the counter and the raw channel; sample 2 at offset 12 survives. From offset 16
        // on the samples are whole again, starting with sample 4.
        EXPECT_EQ(u16(b + 8), 511);
        EXPECT_EQ(u16(b + 10), 42);
        EXPECT_EQ(u16(b + 12), u16(&pay[4 + 4]));
        EXPECT_EQ(u16(b + 14), 2);
        EXPECT_EQ(std::memcmp(b + 16, &pay[4 + 8], 1024 - 8), 0);
    }

    Mode(7);
    g_delivered.clear();
    Parse(answer);
    ASSERT_EQ(g_delivered.size(), 1u);
    auto* b = reinterpret_cast<const uint8_t*>(&g_delivered[0]);
    EXPECT_EQ(u16(b + 0), 2);
    EXPECT_EQ(u16(b + 2), u16(&pay[1028]));
    EXPECT_EQ(u16(b + 4), 42);
    EXPECT_EQ(u16(b + 6), 2);
    EXPECT_EQ(u16(b + 14), 2);
    EXPECT_EQ(u16(b + 16), u16(&pay[4 + 8]));
}

TEST_F(LinkFixture, ChannelPositionFollowsTheEnabledChannels) {
    Mode(25);
    plb::SetChannelMask(0b1011);
    // The raw number counts enabled channels: with 1, 2 and 4 enabled, raw 3 is channel 4. Raw 0
    // and raw 5 lie outside 1 to 3 and also give 4, the highest enabled channel.
    const int expected[][2] = {{1, 1}, {2, 2}, {3, 4}, {5, 4}, {0, 4}};
    for (const auto& e : expected) {
        g_delivered.clear();
        Parse(Answer(10, TracePayload(1, 1, uint8_t(e[0]))));
        ASSERT_EQ(g_delivered.size(), 1u);
        EXPECT_EQ(g_delivered[0].channelPosition, e[1]) << "raw " << e[0];
    }
}

TEST_F(LinkFixture, BadTraceAnswersAreDroppedWithTheirResults) {
    const Bytes good = Answer(10, TracePayload(1, 1));
    Bytes badCrc = good;
    badCrc[17] ^= 0x55;
    Bytes longClaim = good;
    longClaim[21] = 0xFF; // payload length 0xFF10, far more than the bytes there
    Bytes tagAtEnd = {0x20, 0x20, 'G', 'R', 'A'};
    struct Case {
        const char* name;
        Bytes data;
        // Mode 13 reports an error as 200000 plus the code without its sign, so -2 becomes 200002.
        // Where no complete header follows a tag, both modes return plain -5.
        int mode25, mode13;
        std::string status;
    };
    const Case cases[] = {
        {"checksum", badCrc, -2, 200002, "Ошибка CRC"},
        {"claimed length", longClaim, -5, 200005, "Некорректный пакет"},
        {"error status", Answer(0x0F, {}), -4, 200004, "Внезапная ошибка"},
        {"short trace", Answer(10, Bytes(1000, 1)), -5, 200005, ""},
        {"cut datagram", Bytes(good.begin(), good.begin() + 600), -5, 200005, "Некорректный пакет"},
        {"tag at the end", tagAtEnd, -5, -5, ""},
        {"no tag", Bytes(200, 0), -5, -5, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int mode : {25, 13}) {
            Mode(mode);
            // Emptied before each parse, so that an expected empty text proves this case wrote
            // none. The short trace relies on it: it fails with -5 but leaves the status alone.
            L().SetStatusText("");
            const int crcBefore = L().crcErrorCount;
            g_delivered.clear();
            EXPECT_EQ(Parse(c.data), mode == 25 ? c.mode25 : c.mode13);
            EXPECT_TRUE(g_delivered.empty());
            EXPECT_EQ(L().StatusText(), c.status);
            EXPECT_EQ(L().crcErrorCount - crcBefore, c.status == "Ошибка CRC" ? 1 : 0);
        }
    }
}

TEST_F(LinkFixture, TwoAnswersInOneDatagramAreParsedInTurn) {
    Mode(25);
    Bytes d = Answer(10, TracePayload(7, 7));
    Bytes second = Answer(10, TracePayload(8, 8));
    d.insert(d.end(), second.begin(), second.end());
    // One call handles one answer. The caller has to go on from the returned count, or the second
    // trace in the datagram is lost.
    int consumed = Parse(d);
    ASSERT_GT(consumed, 0);
    // The rest starts with the first answer's three trailing bytes.
    EXPECT_EQ(RecvRadarData(d.data() + consumed, int32_t(d.size()) - consumed), 3 + 6 + 16 + 1040);
    ASSERT_EQ(g_delivered.size(), 2u);
    EXPECT_EQ(g_delivered[1].traceNumber, 8u);
}

TEST_F(LinkFixture, OlderModesWriteTheFloatRecordInPlace) {
    Mode(0, nullptr);
    const Bytes pay = TracePayload(5, 9, 3);
    Bytes d = Answer(10, pay);
    Bytes small = d;
    EXPECT_EQ(Parse(small), -1); // a buffer too small for the record is left alone
    // The answer has 1065 bytes, the record 2072: integers at 8 and 12, 512 floats from 16 to 2063
    // and the counter at 2064. The caller must offer the record's size, not just the datagram's.
    d.resize(2072);
    ASSERT_EQ(RecvRadarData(d.data(), int32_t(d.size())), 2072);
    int32_t i32;
    std::memcpy(&i32, &d[8], 4);
    EXPECT_EQ(i32, 3);
    std::memcpy(&i32, &d[12], 4);
    EXPECT_EQ(i32, 512);
    float f[512];
    std::memcpy(f, &d[16], sizeof f);
    EXPECT_EQ(f[0], float(int16_t(pay[4] | pay[5] << 8)));
    EXPECT_EQ(f[100], float(int16_t(pay[204] | pay[205] << 8)));
    // Only 511 samples arrive, so the last of the 512 floats is filled with 0.
    EXPECT_EQ(f[511], 0.f);
    std::memcpy(&i32, &d[2064], 4);
    EXPECT_EQ(i32, 9);

    // Mode 1 answers are kind 9: the filter checksum must match.
    Mode(1, nullptr);
    L().filterCrc = 0x1234;
    Bytes p9 = pay;
    // The filter checksum travels in the first two payload bytes, low byte first: 0x34, 0x12 is
    // 0x1234.
    p9[0] = 0x34;
    p9[1] = 0x12;
    Bytes d9 = Answer(9, p9);
    d9.resize(2064);
    // This mode returns 2048, the size of 512 floats, and not the 2064 bytes offered.
    EXPECT_EQ(RecvRadarData(d9.data(), int32_t(d9.size())), 2048);
    L().filterCrc = 0x4321;
    // Built anew because the parse above wrote its record over the old answer.
    d9 = Answer(9, p9);
    EXPECT_EQ(Parse(d9), -3);
    EXPECT_EQ(L().StatusText(), "Неправильная СRC Фильтра");
}

TEST_F(LinkFixture, RingKeepsTracesInOrderAndReportsOverflow) {
    Mode(20, nullptr);
    // Two slots for three traces. DlvReadData answers 2 for an empty ring, 1 for a record read
    // after an overflow and 0 for a plain record; reading the 1 clears the overflow.
    ASSERT_TRUE(L().ring.Allocate(2));
    RadarTraceRecord out{};
    EXPECT_EQ(DlvReadData(&out), 2);
    for (uint32_t n : {1u, 2u, 3u})
        EXPECT_GT(Parse(Answer(10, TracePayload(n, uint16_t(n)))), 0);
    EXPECT_EQ(DlvReadData(&out), 1); // the third did not fit
    EXPECT_EQ(out.traceNumber, 1u);
    EXPECT_EQ(DlvReadData(&out), 0);
    EXPECT_EQ(out.traceNumber, 2u);
    EXPECT_EQ(DlvReadData(&out), 2);
    Parse(Answer(10, TracePayload(4, 4)));
    Parse(Answer(10, TracePayload(5, 5)));
    // GetData hands out the newest trace and passes over number 4, whereas DlvReadData takes the
    // oldest first.
    EXPECT_EQ(GetData(&out), 0);
    EXPECT_EQ(out.traceNumber, 5u);
}

TEST_F(LinkFixture, GlitchStatisticsStayInsideTheirChannels) {
    Mode(13, nullptr);
    plb::SetChannelMask(0xFFFF);
    Bytes pay = TracePayload(1, 1, 9); // channel position 9: no statistics entry
    pay[1026] = 0x10;                  // status word 1: glitch code 1
    pay[1027] = 0;
    EXPECT_GT(Parse(Answer(10, pay)), 0);
    EXPECT_TRUE(L().GlitchLines().empty());
    // Moves the trace from channel 9 to channel 1, which does have a statistics entry; the same
    // glitch code now yields a line.
    pay[1031] = 1;
    EXPECT_GT(Parse(Answer(10, pay)), 0);
    ASSERT_EQ(L().GlitchLines().size(), 1u);
    // Only the beginning is compared, since the time after it changes from run to run.
    EXPECT_EQ(L().GlitchLines()[0].rfind("Косяк,канал:1, код:1, время:", 0), 0u);
    EXPECT_EQ(L().glitch[0].countdown, 1000);
}

TEST_F(LinkFixture, FirstArrivalInTheParameterAnswer) {
    Mode(25);
    Bytes a = Answer(10, TracePayload(0, 0, 0, 57));
    EXPECT_EQ(FindFirstArrival(a.data(), int32_t(a.size())), 57);
    a = Answer(10, Bytes(1040, 0));
    EXPECT_EQ(FindFirstArrival(a.data(), int32_t(a.size())), 0);
    a[17] ^= 1;
    EXPECT_EQ(FindFirstArrival(a.data(), int32_t(a.size())), -2);
    // The checksum is still damaged here, yet the answer is -10 and not -2: the wrong mode takes
    // precedence.
    Mode(13);
    EXPECT_EQ(FindFirstArrival(a.data(), int32_t(a.size())), -10);
}

TEST_F(LinkFixture, ChannelNumbersMapThroughTheMask) {
    // The index is the number of enabled channels below the given one. Channel 3 has only channel
    // 1 below it and gets record 1; the disabled channel 2 gets the same.
    plb::SetChannelMask(0b101);
    EXPECT_EQ(plb::RecordIndexOfChannel(1), 0);
    EXPECT_EQ(plb::RecordIndexOfChannel(2), 1);
    EXPECT_EQ(plb::RecordIndexOfChannel(3), 1);
    EXPECT_EQ(plb::RecordIndexOfChannel(0), -1);
    plb::SetChannelMask(0x7F);
    // Six enabled channels lie below channel 7, which would mean index 6, but the records end at
    // 5.
    EXPECT_EQ(plb::RecordIndexOfChannel(7), -1);
}

TEST_F(LinkFixture, ParametersAnswerOnlyWhileConnected) {
    Mode(18); // parameter changes are not re-sent in this mode
    R(0).unitCode = 6;
    int32_t v = 77;
    EXPECT_FALSE(PLBRGetParami(6, 1, &v));
    EXPECT_EQ(v, 77);
    EXPECT_FALSE(PLBRSetParami(3, 1, 300));

    plb::SetConnected(true);
    ASSERT_TRUE(PLBRGetParami(6, 1, &v));
    EXPECT_EQ(v, 6);
    EXPECT_FALSE(PLBRGetParami(11, 1, &v));
    // A delay is split by 256 with the sign kept in both parts: 300 = 256 + 44 and -300 = -256 -
    // 44. Reading it back must join them to the same value.
    const int32_t delays[][3] = {{300, 44, 1}, {-300, -44, -1}};
    for (const auto& d : delays) {
        ASSERT_TRUE(PLBRSetParami(3, 1, d[0]));
        EXPECT_EQ(R(0).delayLow, d[1]);
        EXPECT_EQ(R(0).delayHigh, d[2]);
        ASSERT_TRUE(PLBRGetParami(3, 1, &v));
        EXPECT_EQ(v, d[0]);
    }
    // Channels 1 to 3 now map to records 0 to 2, which the array calls below need. The call for
    // all channels ignores the mask and sets all six records.
    plb::SetChannelMask(0b111);
    PLBRSetParamiAll(2, 5);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(R(i).gainCode, 5);
    int32_t values[6] = {};
    int32_t in[3] = {11, 12, 13};
    PLBRSetParamiv(1, in, 1, 3);
    ASSERT_TRUE(PLBRGetParamiv(1, values, 1, 3));
    EXPECT_EQ(values[0], 11);
    EXPECT_EQ(values[2], 13);
    EXPECT_FALSE(PLBRGetParamiv(11, values, 1, 3));
}

TEST(PulsebridgeLifetime, UnInitWithoutLinkReturnsAndRecordsSurvive) {
    DlvUnInit();
    plb::ResetChannelRecords();
    EXPECT_EQ(plb::Records()[0].rangeFactor, 1);
    EXPECT_EQ(plb::Records()[0].param10, 15);
    PLBRInit(3, nullptr);
    // Written while a link exists and read after it is gone, since the records do not belong to
    // the link.
    plb::Records()[2].delayLow = 9;
    DlvUnInit();
    EXPECT_EQ(plb::Link(), nullptr);
    EXPECT_EQ(plb::Records()[2].delayLow, 9);
    PLBRInit(3, nullptr);
    EXPECT_EQ(plb::Link()->StatusText(), "Работа в штатном режиме");
    EXPECT_EQ(plb::Link()->unitBands[23].fb, 6000);
    DlvUnInit();
}

} // namespace
