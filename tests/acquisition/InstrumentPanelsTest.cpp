// The instruments beside the radar without the acquisition window: the
// bar-code reader against a scanner, the junction detector's packets and
// window against a detector, the borehole panel against the radar model,
// each on a pseudo-terminal. Their threads end cleanly when they close
// (this program also runs under AddressSanitizer and ThreadSanitizer).
#include "CBarCodeReader.h"
#include "CScanSkvaDlg.h"
#include "CUnLineDlg.h"
#include "EventPump.h"
#include "InstrumentEmulators.h"
#include "PortChooser.h"
#include "PtyCheck.h"
#include "RadarLine.h"
#include "SerialLine.h"
#include "Settings.h"
#include "TestEnv.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <deque>
#include <limits>

using namespace dlv;
using namespace dlv::test;

namespace {

// Checks bar-code parsing, port-name mapping and detector packet decoding on plain values in
// memory, then plays bytes or counter answers to the real reader, poller and windows. The port to
// open is passed through profile strings, so a test writes them before the reader or window opens.
// Results arrive from other threads, so tests wait in Pump for a count or text to appear before
// asserting. The bar-code reader is one shared instance, which its fixture must close after each
// test.
const std::string kPacket("\x80\x10\x02\x50\x20\x01\x03", 7);

// The window side of the reader: the lines it was sent.
struct Target : QObject {
    // Takes bar-code events and leaves other events to QObject. The vectors have no lock: tests
    // read them between Pump calls, on the thread that handles the events.
    bool event(QEvent *e) override {
        if (e->type() != BarCodeEvent::kType)
            return QObject::event(e);
        auto *b = static_cast<BarCodeEvent *>(e);
        texts.push_back(b->Text().toStdString());
        values.push_back(b->Value());
        return true;
    }
    std::vector<std::string> texts;
    std::vector<int32_t> values;
};

} // namespace

// Leading blanks and a sign are accepted and reading stops at the first character that is no
// digit, so "12 3 0" gives 12. Without leading digits the value is 0, and a number too long for 64
// bits sticks at the limit of its sign.
TEST(BarCodeValue, ReadAsADecimalNumber) {
    const struct {
        const char *line;
        int64_t value;
    } cases[] = {
        {"12 3 0\r", 12},
        {"  -45x", -45},
        {"+7", 7},
        {"abc 12", 0},
        {"", 0},
        {"99999999999999999999999", std::numeric_limits<int64_t>::max()},
        {"-99999999999999999999999", std::numeric_limits<int64_t>::min()},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CBarCodeReader::ParseValue(c.line), c.value) << c.line;
}

TEST(SerialLine, StoredPortNamesMapToTheirDevices) {
    WriteProfileString(kCommSection, "COM3Device", "/dev/ttyUSB7");
    // The stored entry wins, with or without the colon. COM12 has no entry here and falls back to
    // ttyS with the number less one, while a path passes through unchanged.
    EXPECT_EQ(CSerialLine::DevicePath("COM3:"), "/dev/ttyUSB7");
    EXPECT_EQ(CSerialLine::DevicePath("COM3"), "/dev/ttyUSB7");
    EXPECT_EQ(CSerialLine::DevicePath("COM12"), "/dev/ttyS11");
    EXPECT_EQ(CSerialLine::DevicePath("/dev/pts/4"), "/dev/pts/4");
}

class BarCodeReaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here skips the test body, but googletest still runs TearDown, so Close
        // also has to work on a reader that was never opened.
        if (!scanner.Ok())
            FAIL() << "no pseudo-terminal: this machine gives the test no serial line to play on";
        scanner.UseAsReaderPort();
        CBarCodeReader::Instance().SetTarget(&target);
    }
    void TearDown() override {
        // Close comes before the target is cleared: the reader outlives this fixture and must not
        // keep a pointer to its target member.
        CBarCodeReader::Instance().Close();
        CBarCodeReader::Instance().SetTarget(nullptr);
    }
    BarCodeScanner scanner;
    Target target;
};

TEST_F(BarCodeReaderTest, EachBurstOfTwoOrMoreCharactersIsOneLine) {
    CBarCodeReader &r = CBarCodeReader::Instance();
    ASSERT_TRUE(r.Open(true));
    // One character makes no line. It goes first, so if it did come through it would be texts[0]
    // and fail the checks below.
    scanner.Scan("x");
    scanner.Scan("12 3 0\r");
    scanner.Scan("lane");
    ASSERT_TRUE(Pump([&] { return target.texts.size() >= 2; }))
        << scanner.Requests() << " requests, lines " << ::testing::PrintToString(target.texts);
    ASSERT_EQ(target.texts.size(), 2u) << ::testing::PrintToString(target.texts);
    EXPECT_EQ(target.texts[0], "12 3 0\r");
    EXPECT_EQ(target.values[0], 12);
    EXPECT_EQ(target.texts[1], "lane");
    EXPECT_EQ(target.values[1], 0);
    EXPECT_EQ(r.LastText(), "lane");
}

TEST_F(BarCodeReaderTest, AScannerThatNeverPausesGivesFullLinesAndCloseStillReturns) {
    CBarCodeReader &r = CBarCodeReader::Instance();
    scanner.Flood(true);
    ASSERT_TRUE(r.Open(true));
    ASSERT_TRUE(Pump([&] { return !target.texts.empty(); }));
    // With no pause to end a burst, the line is cut at kMaxLine characters.
    EXPECT_EQ(target.texts[0].size(), size_t(CBarCodeReader::kMaxLine));
    // The parsed number sticks at the 64-bit maximum and the event carries its low 32 bits, which
    // are all ones: -1.
    EXPECT_EQ(target.values[0], int32_t(uint64_t(std::numeric_limits<int64_t>::max()) & 0xFFFFFFFFu));
    r.Close(); // within one byte read, while the scanner goes on
    EXPECT_FALSE(r.IsOpen());
    EXPECT_FALSE(r.m_bEnabled);
}

TEST_F(BarCodeReaderTest, APortThatDoesNotOpenIsToldUnlessQuiet) {
    // Written after SetUp has chosen the scanner's port, so that Open reads this path instead.
    WriteProfileString("SectBarCode", "PortNameBarCode", "/nonexistent/tty");
    Messages().Clear();
    EXPECT_FALSE(CBarCodeReader::Instance().Open(true));
    EXPECT_TRUE(Messages().messages.empty());
    EXPECT_FALSE(CBarCodeReader::Instance().Open(false));
    ASSERT_EQ(Messages().messages.size(), 1u);
    EXPECT_EQ(Messages().messages[0].caption, "Ошибка");
}

TEST(UnLinePacket, TheDetectorsBytesGiveLevelsInDecibelsAndTheVoltage) {
    const auto *p = reinterpret_cast<const uint8_t *>(kPacket.data());
    EXPECT_EQ(UnLineCheck(p), 0x03);
    // Levels come as two bytes, low seven bits first: 0x10 + 0x02 * 128 = 272 and 0x20 + 0x01 *
    // 128 = 160. The voltage is the signed byte plus 40, in tenths: 80 + 40 = 120. Decibels are 20
    // * log10(level), so 272 gives 48.69.
    const UnLineReading r = DecodeUnLinePacket(p);
    ASSERT_TRUE(r.levels);
    EXPECT_EQ(r.level2, 272);
    EXPECT_EQ(r.level3, 160);
    EXPECT_EQ(r.voltage, 120);
    EXPECT_NEAR(r.db2, 48.69, 0.01);
    EXPECT_NEAR(r.db3, 44.08, 0.01);
    // The first column is the third harmonic less the second, rounded after subtracting: 44.08 -
    // 48.69 = -4.61, shown as -5.
    EXPECT_EQ(UnLineLogLine(r), "  -5\t  49\t  44\r\n");
    // A voltage byte of -40 or less: no levels.
    const uint8_t low[7] = {0x80, 0x10, 0x02, uint8_t(-40), 0x20, 0x01, 0};
    EXPECT_FALSE(DecodeUnLinePacket(low).levels);
    // A level of 0 is -1 dB.
    const uint8_t zero[7] = {0x80, 0, 0, 0x50, 0x20, 0x01, 0x71};
    EXPECT_EQ(DecodeUnLinePacket(zero).db2, -1.0);
}

// In "start inside" the second 0x80 discards the three bytes already gathered, and the whole
// packet after it is still read.
TEST(UnLinePacket, ReaderDropsBadPacketsAndRestartsAtAStartByte) {
    const struct {
        const char *what;
        std::string bytes;
        bool good;
    } cases[] = {
        {"whole", kPacket, true},
        {"wrong check", std::string("\x80\x10\x02\x50\x20\x01\x04", 7), false},
        {"start inside", std::string("\x80\x10\x02", 3) + kPacket, true},
        {"stray bytes before", std::string("\x05\x06", 2) + kPacket, true},
        {"cut short", kPacket.substr(0, 5), false},
    };
    for (const auto &c : cases) {
        std::deque<uint8_t> in(c.bytes.begin(), c.bytes.end());
        std::atomic<bool> running{true};
        uint8_t packet[kUnLinePacket];
        const bool good = CUnLinePacketReader::Read(
            [&](uint8_t &b) {
                // An empty queue reports a failed read, which has to end Read because running
                // stays true throughout. It also keeps front() off an empty deque.
                if (in.empty())
                    return false;
                b = in.front();
                in.pop_front();
                return true;
            },
            running, packet);
        EXPECT_EQ(good, c.good) << c.what;
        if (good)
            EXPECT_EQ(std::string(reinterpret_cast<char *>(packet), 7), kPacket) << c.what;
    }
}


// The panel on the model's radar, closed while it polls, again and again;
// and on a radar of its own, which lets go of the line when the panel goes.
class BoreholePanel : public RadarLine {
protected:
    void SetUp() override {
        RadarLine::SetUp();
        // A skip or fatal failure in the base SetUp returns only from that function, so it is
        // checked again before the model is touched.
        if (IsSkipped() || HasFatalFailure())
            return;
        // Set under the model's lock, as the model answers from another thread. Each counter
        // request raises polls, which makes it the measure of whether a poller is still asking;
        // the third count stays at 300 for the depth check.
        model.Locked([this] {
            model.counters = [this](int8_t) { return std::array<int16_t, 3>{int16_t(++polls), 100, 300}; };
        });
    }
    std::atomic<int> polls{0};
};

TEST_F(BoreholePanel, ClosingWhileItPollsEndsThePoller) {
    for (int i = 0; i < 5; ++i) {
        auto *p = new CScanSkvaDlg(nullptr, &dev, false);
        p->m_bContinuousOn = true;
        p->m_bStepOn = true;
        // polls runs on from panel to panel, so the wait is for two answers beyond this value,
        // which shows that this panel's poller is at work.
        const int before = polls;
        ASSERT_TRUE(Pump([&] { return polls >= before + 2; }));
        // Odd passes close the panel first; even passes delete it outright, so the destructor has
        // to end the poller by itself.
        if (i % 2)
            p->reject();
        delete p;
    }
    // Taken once the last panel is gone. A poller left behind would raise the count during the 200
    // ms or more of waiting below.
    const int after = polls;
    // No poller is left asking.
    for (int i = 0; i < 20; ++i) {
        QApplication::processEvents();
        QTest::qWait(10);
    }
    EXPECT_EQ(polls, after);
}

TEST_F(BoreholePanel, ARadarOfItsOwnGoesWithThePanel) {
    // Frees the line first: given no radar, the panel opens one of its own on the same port.
    dev.Close();
    auto *p = new CScanSkvaDlg(nullptr, nullptr, false);
    p->m_bContinuousOn = true;
    ASSERT_TRUE(Pump([&] { return polls >= 2 && p->m_pDepth2->text() == QString::asprintf("%6.3f", 300 * CScanSkvaDlg::kMetresPerCount); }));
    p->reject();
    delete p;
    // The line is free again for the window's radar.
    EXPECT_EQ(dev.Open(), 1);
}

TEST(UnLineWindow, ClosingWhileItReadsEndsTheReaderAndTheLog) {
    // The two-byte fragment is dropped when the next packet's start byte arrives. Only two entries
    // are good, so three log lines need the list to come round again.
    JunctionDetector detector({kPacket, std::string("\x80\x10", 2), kPacket}, 5);
    if (!detector.Ok())
        FAIL() << "no pseudo-terminal: this machine gives the test no serial line to play on";
    WriteProfileString("UnLine section", "UnLinePortName", detector.SlavePath());
    // The same detector serves the three windows, so a pass can open the port only if the window
    // before it let go.
    for (int i = 0; i < 3; ++i) {
        auto *d = new CUnLineDlg(nullptr, true);
        ASSERT_TRUE(d->PortOpen());
        ASSERT_TRUE(d->StartRecordIn(TestDir()));
        ASSERT_TRUE(Pump([&] { return d->LoggedLines() >= 3; }));
        d->reject();
        delete d;
        EXPECT_FALSE(LeftExclusive(detector.SlavePath())) << "a user's next open of the line would be refused";
    }
    // Closing the window leaves the log under its working name, since no recorded profile was
    // there to name it after.
    EXPECT_FALSE(ReadBytes(TestDir() + "/$GPS$.txt").empty());
}

// The port box takes any device path typed into it, such as a
// pseudo-terminal that the list of the machine's serial ports leaves out.
TEST(UnLineWindow, APortPathTypedIntoItsBoxIsOpenedAndRead) {
    JunctionDetector detector({kPacket, kPacket, kPacket}, 5);
    if (!detector.Ok())
        FAIL() << "no pseudo-terminal: this machine gives the test no serial line to play on";
    // A path that cannot open, so the port found open later must come from the typed text.
    WriteProfileString("UnLine section", "UnLinePortName", TestPath("ttyS0")); // not there
    auto *d = new CUnLineDlg(nullptr, true);
    d->show();
    auto *port = d->findChild<QComboBox *>("1323");
    ASSERT_NE(port, nullptr);
    ASSERT_NE(port->lineEdit(), nullptr) << "the box takes no typed path";
    // Setting the text does not stand for the operator's choice; the Return key sent next is what
    // the test relies on to open the port.
    port->setEditText(QString::fromStdString(detector.SlavePath()));
    QTest::keyClick(port->lineEdit(), Qt::Key_Return);
    ASSERT_TRUE(Pump([&] { return d->PortOpen(); }));
    EXPECT_TRUE(d->isVisible()) << "Enter closed the window";
    port->showPopup(); // the list dropping down closes the port
    EXPECT_FALSE(d->PortOpen());
    port->hidePopup();
    // The text has not changed since the port was closed, yet Return must open it again.
    QTest::keyClick(port->lineEdit(), Qt::Key_Return);
    ASSERT_TRUE(Pump([&] { return d->PortOpen(); }));
    // An open port alone does not show that data flows; this label fills once the detector's
    // packets are read.
    ASSERT_TRUE(Pump([&] { return !d->findChild<QLabel *>("1463")->text().isEmpty(); }));
    d->reject();
    delete d;
    // Checked after closing: the typed path has replaced the stored one, so the next window starts
    // with it.
    EXPECT_EQ(GetProfileString("UnLine section", "UnLinePortName", ""), detector.SlavePath());
}
