// The GPS receiver window's engine: GGA sentences, the line rules of the
// serial stream, the readouts and log lines of both paths, the "G-M"
// conversion, and the reader thread against an NMEA generator of ours on a
// pseudo-terminal.
#include "GpsLogFile.h"
#include "GpsNmea.h"
#include "NmeaReceiver.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <pty.h>
#include <unistd.h>
#include <vector>

using namespace dlv;
using namespace dlv::test;

namespace {

// 2026-12-17 10:20:30.045 UTC.
const FileTime kRx = ToFileTime(std::chrono::system_clock::from_time_t(1797502830)) + 450000;

// Keeps the low byte of each UTF-16 unit, which loses nothing as long as the log line is plain
// ASCII.
std::string Narrow(const std::u16string &s) {
    std::string out;
    for (char16_t c : s)
        out.push_back(char(c));
    return out;
}

} // namespace

// Positions are expected in signed minutes: 55 degrees 45.1234 minutes gives 55 * 60 + 45.1234 =
// 3345.1234, negative for S, and W does the same to the longitude. Degrees and minutes themselves
// stay positive. Refused lines leave the numeric columns out, since they are checked for the
// verdict alone.
TEST(GpsNmea, GgaSentencesOfEachTalkerAndTheLinesThatAreRefused) {
    struct Case {
        const char *line;
        bool ok;
        int latDeg;
        double latMin, posLat, posLon;
    } cases[] = {
        {"$GPGGA,102030.00,5545.1234,N,03737.5000,E,1,08,0.9,150.5,M,14.0,M,,*47\r", true, 55, 45.1234, 3345.1234,
         2257.5},
        {"$GNGGA,102030.00,5545.1234,S,03737.5000,W,1,08,0.9,150.5,M,,,,*47\r", true, 55, 45.1234, -3345.1234, -2257.5},
        {"junk$GLGGA,102030,5545.1234,N,03737.5,E,1,8,,150,M,", true, 55, 45.1234, 3345.1234, 2257.5},
        // Empty fields are zero.
        {"$GPGGA,,,,,,0,,,,", true, 0, 0, 0, 0},
        {"$GPRMC,102030.00,A,5545.1234,N,03737.5000,E,0.0,0.0,171226,,,A*6C\r", false},
        // Nine commas: the altitude is not closed.
        {"$GPGGA,102030.00,5545.1234,N,03737.5000,E,1,08,0.9,150.5", false},
        {"$GPGGA,102030.00,5545.1234,N,03737.5000E,1,08,0.9,150.5,M,", false},
        {"$GPGGA,102030.00,55x45.1234,N,03737.5000,E,1,08,0.9,150.5,M,", false},
        {"$GPGGA,102030.00,nan,N,03737.5000,E,1,08,0.9,150.5,M,", false},
        {"$GPGGA,102030.00,99999.0,N,03737.5000,E,1,08,0.9,150.5,M,", false},
        {"$GPGGA,102030.00,5545.12340000000000000000000000000001,N,03737.5,E,1,08,0.9,150.5,M,", false},
    };
    for (const Case &c : cases) {
        GgaFix g;
        ASSERT_EQ(ParseGga(c.line, g), c.ok) << c.line;
        if (!c.ok)
            continue;
        EXPECT_EQ(g.latDeg, c.latDeg) << c.line;
        EXPECT_NEAR(g.latMin, c.latMin, 1e-9) << c.line;
        EXPECT_NEAR(g.posLat, c.posLat, 1e-9) << c.line;
        EXPECT_NEAR(g.posLon, c.posLon, 1e-9) << c.line;
    }
    GgaFix g;
    ASSERT_TRUE(ParseGga(cases[0].line, g));
    // The time of day is held as one decimal number, hhmmss, not as seconds.
    EXPECT_EQ(g.timeInt, 102030);
    EXPECT_EQ(g.satellites, 8u);
    EXPECT_DOUBLE_EQ(g.altitude, 150.5);
    EXPECT_EQ(g.latLetter, 'N');
    EXPECT_EQ(g.lonLetter, 'E');
}

TEST(GpsNmea, LineEndsEarlyAndLateZeroBytesSilenceAndOverlongLines) {
    NmeaLineAssembler a;
    std::vector<std::string> lines;
    // Push returns true on the byte that completes a line, so the line is collected before the
    // next byte goes in.
    const auto feed = [&](const std::string &bytes) {
        for (char c : bytes)
            if (a.Push(uint8_t(c), kRx))
                lines.push_back(a.Line());
    };
    // A pair within the first 21 characters stays in the line.
    feed("$GP\r\nAB");
    // The explicit length is needed: built from the literal alone, the string would end at the
    // zero byte and never feed it. The assembler drops that byte, so C and D stand side by side in
    // the expected line.
    feed(std::string("C\0D", 3));
    feed("0123456789012345\r\n");
    // One line, not two: the first pair comes after 3 characters and is kept as data, the second
    // after 25 and ends the line. The closing line feed is not stored, the carriage return is.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "$GP\r\nABCD0123456789012345\r");
    EXPECT_EQ(a.LineTime(), kRx);
    // Five empty polls drop a line begun; four do not.
    feed("half a line");
    // Empty stands for a poll of the port that brought no byte.
    for (int i = 0; i < 5; ++i)
        a.Empty();
    feed("the next one, long enough\r\n");
    feed("kept over ");
    for (int i = 0; i < 4; ++i)
        a.Empty();
    feed("four empty polls\r\n");
    // The first line and two more: "half a line" was neither delivered nor put in front of its
    // successor.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1], "the next one, long enough\r");
    EXPECT_EQ(lines[2], "kept over four empty polls\r");
    // An endless line is cut; what follows starts a line of its own.
    feed(std::string(NmeaLineAssembler::kMaxLine + 5, 'x') + "\r\n");
    // The cut itself delivers the line. The five x left over and their line end make 7 characters,
    // too few for a pair to end a line, so no fifth one appears.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[3].size(), NmeaLineAssembler::kMaxLine);
}

TEST(GpsNmea, SerialReadoutsAndLogLinesHoldDegreesAlsoWithMetresShown) {
    const std::string gga = "$GPGGA,102030.50,5545.1234,N,03737.5000,E,1,08,0.9,150.5,M,14.0,M,,*47\r";
    CGpsPosition pos;
    pos.m_bLogging = true;
    GpsReadout r;
    ASSERT_TRUE(pos.SerialLine(gga, kRx, r));
    EXPECT_EQ(r.timeText, "10:20:30.50");
    EXPECT_EQ(r.latText, "55 45.12340 N");
    EXPECT_EQ(r.lonText, "37 37.50000 E");
    EXPECT_EQ(r.altText, "150.5000");
    EXPECT_EQ(r.satText, "8");
    // The date and time here are those of reception, 30.045 seconds, while the readout above shows
    // the sentence's own 30.50. Degrees are decimal: 45.1234 / 60 = 0.752057.
    EXPECT_EQ(r.gpsLine, "2026:12:17\t10:20:30.045\t55.752057\tN\t37.625000\tE\t150.50\n");
    EXPECT_TRUE(r.setClock);
    // The clock is set from the sentence, not from the time of reception; its fraction .50 becomes
    // the 500 ms below.
    EXPECT_EQ(r.clockHour * 10000 + r.clockMinute * 100 + r.clockSecond, 102030);
    EXPECT_EQ(r.clockMs, 500);

    // The second sentence: the reference is the first fix; the clock was set.
    pos.m_bMetres = true;
    const std::string north = "$GPGGA,102031.00,5545.2234,N,03737.5000,E,1,08,0.9,152.5,M,14.0,M,,*47\r";
    ASSERT_TRUE(pos.SerialLine(north, kRx, r));
    EXPECT_FALSE(r.setClock);
    EXPECT_EQ(r.latText, "184.91763"); // 0.1 minute north
    EXPECT_EQ(r.lonText, "  0.00000");
    // Height is relative to the first fix as well: 152.5 - 150.5.
    EXPECT_EQ(r.altText, "2.0000");
    // The log ignores the metres setting and keeps absolute degrees and height: 45.2234 / 60 =
    // 0.753723.
    EXPECT_EQ(r.gpsLine, "2026:12:17\t10:20:30.045\t55.753723\tN\t37.625000\tE\t152.50\n");

    // A reopened port sets the clock again; the spaced log takes the boxes.
    pos.ClearReference();
    pos.m_bMetres = false;
    pos.SetLogExtension("LOG");
    ASSERT_TRUE(pos.SerialLine(gga, kRx, r));
    EXPECT_TRUE(r.setClock);
    EXPECT_TRUE(r.gpsLine.empty());
    // The first number is the receive time as a raw count, the second the sentence's time in
    // seconds of the day: 10 * 3600 + 20 * 60 + 30.5 = 37230.50. The upper-case extension selects
    // this format just as the lower-case one does in the radar test.
    EXPECT_EQ(Narrow(r.logLine), std::to_string(kRx) + "  37230.50   55 45.12340 N   37 37.50000 E   150.5000   8\r\n");
    // Another extension: the log stays empty; a time of 0 shows only the time.
    pos.SetLogExtension("txt");
    ASSERT_TRUE(pos.SerialLine(gga, kRx, r));
    EXPECT_TRUE(r.gpsLine.empty() && r.logLine.empty());
    ASSERT_TRUE(pos.SerialLine("$GPGGA,000000,5545.1234,N,03737.5000,E,1,08,0.9,150.5,M,", kRx, r));
    EXPECT_FALSE(r.shown);
    EXPECT_EQ(r.timeText, "0:0: 0.00");
    EXPECT_FALSE(pos.SerialLine("$GPRMC,102030.00,A,5545.1234,N,03737.5000,E,0.0,0.0,171226,,,A*6C", kRx, r));
}

TEST(GpsNmea, RadarFixesInBothLogKindsAndTheirRepeatsDropped) {
    GPSFix fix{};
    fix.latitude = -33500000; // 33.5 S
    fix.longitude = 37250000;
    fix.third = 150;
    fix.count = 7;
    fix.time = Split(kRx);
    CGpsPosition pos;
    pos.m_bLogging = true;
    GpsReadout r;
    pos.RadarFix(fix, false, r);
    EXPECT_EQ(r.timeText, "10:20:30");
    EXPECT_EQ(r.latText, " 33.5000000 S");
    EXPECT_EQ(r.lonText, " 37.2500000 E");
    EXPECT_EQ(r.gpsLine, "2026:12:17\t10:20:30.045\t 33.5000000\tS\t 37.2500000\tE\t150.00\n");
    // Again signed minutes, as for the serial path, here -2010.
    EXPECT_NEAR(r.posLat, -33.5 * 60, 1e-9);
    double lat, lon;
    char ns, ew;
    // Position gives the magnitude and the letter apart, so the latitude comes back positive with
    // 'S'.
    ASSERT_TRUE(pos.Position(lat, ns, lon, ew));
    EXPECT_NEAR(lat, 33.5, 1e-9);
    EXPECT_EQ(ns, 'S');
    pos.SetLogExtension("log");
    pos.RadarFix(fix, true, r);
    // With the second argument true nothing is shown, yet the log line is still made.
    EXPECT_FALSE(r.shown);
    EXPECT_EQ(Narrow(r.logLine), std::to_string(kRx) + " 10000.0   33 30.00000 S   37 15.00000 E   150.0000   7\r\n");
    // The same fix once more, now to be shown: it has been logged already, so no second line comes
    // out.
    pos.RadarFix(fix, false, r);
    EXPECT_TRUE(r.logLine.empty());
}

TEST(GpsNmea, MetresLogFromASpacedLog) {
    // The spaced log is UTF-16, low byte first; for ASCII text that is each character followed by
    // a zero byte. The result is read back below by taking every second byte.
    const auto write = [](const std::string &path, const std::string &text) {
        std::string bytes;
        for (char c : text) {
            bytes.push_back(c);
            bytes.push_back(0);
        }
        WriteBytes(path, bytes);
    };
    const std::string log = TestPath("track.log");
    write(log, "1 2   55 45.00000 N   37 30.00000 E   150.0   8\r\n"
               "3 4   55 45.10000 N   37 30.00000 E   151.0   9\r\n");
    ASSERT_TRUE(GpsLogToMetres(log));
    const std::string out = ReadBytes(TestPath("track.log2"));
    std::string text;
    for (size_t i = 0; i < out.size(); i += 2)
        text.push_back(out[i]);
    // The first record is the origin, and the later one holds metres north, east and up from it:
    // 0.1 minute north and 151 - 150 = 1. The first two fields and the last pass through
    // unchanged. The scale differs slightly from the serial readout, which shows 184.91763 for 0.1
    // minute, so the two figures are not interchangeable.
    EXPECT_EQ(text, "1 2 0.000000 0.000000 0.000000 8\r\n3 4 184.914810 0.000000 1.000000 9\r\n");
    // A first height below 5: nothing is left.
    write(log, "1 2   55 45.00000 N   37 30.00000 E   3.2   8\r\n");
    EXPECT_FALSE(GpsLogToMetres(log));
    // The earlier conversion left a result under this name; a refused log must not leave that old
    // text behind.
    EXPECT_TRUE(ReadBytes(TestPath("track.log2")).empty());
}

// The reader against a generator on the master side of a pseudo-terminal.
TEST(GpsReceiver, LinesOfTheGeneratorReachTheCallbackAndCloseJoinsTheReader) {
    int master = -1, slave = -1;
    char name[256] = {};
    if (::openpty(&master, &slave, name, nullptr, nullptr) != 0)
        FAIL() << "no pseudo-terminal: this machine gives the test no serial line to play on";
    ::close(slave);
    // Declared before the receiver, so destroyed after it: its callback holds references to these
    // three and runs on the reader's thread.
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::string> got;
    CNmeaReceiver rx;
    ASSERT_EQ(rx.Open(name, nullptr,
                      [&](const std::string &line, FileTime) {
                          std::lock_guard<std::mutex> lk(m);
                          got.push_back(line);
                          cv.notify_all();
                      }),
              0);
    // A second open of the port is refused while the reader has it.
    CNmeaReceiver other;
    EXPECT_NE(other.Open(name, nullptr, nullptr), 0);
    // The RMC line is expected too, since the receiver passes on lines of any kind and leaves the
    // choice of sentence to the parser.
    const std::string stream = "$GPRMC,102030.00,A,5545.1234,N,03737.5000,E,0.0,0.0,171226,,,A*6C\r\n"
                               "short\r\n"
                               "$GPGGA,102030.00,5545.1234,N,03737.5000,E,1,08,0.9,150.5,M,14.0,M,,*47\r\n";
    ASSERT_EQ(::write(master, stream.data(), stream.size()), ssize_t(stream.size()));
    {
        // The block releases the lock before Close, which waits for the reader; a callback stuck
        // on m would otherwise block both.
        std::unique_lock<std::mutex> lk(m);
        ASSERT_TRUE(cv.wait_for(lk, std::chrono::seconds(20), [&] { return got.size() >= 2; }));
    }
    rx.Close();
    EXPECT_FALSE(rx.IsOpen());
    // The early line end of "short" stays in the line that follows.
    ASSERT_EQ(got.size(), 2u);
    // rfind with position 0 tests for a prefix. The list is read without the lock here because the
    // reader has ended.
    EXPECT_EQ(got[1].rfind("short\r\n$GPGGA,102030.00,", 0), 0u) << got[1];
    ::close(master);
}
