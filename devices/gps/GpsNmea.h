#pragma once
// The GPS receiver window's engine: GGA sentences and the lines of a serial
// NMEA stream, the readout texts the window shows and the log lines it
// writes, for the serial path and for the fixes the radar posts. Plain C++;
// everything here runs on one thread (the window's).
#include "FileTime.h"
#include "GpsFix.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace dlv {

// One parsed GGA sentence.
struct GgaFix {
    double time = 0; // hhmmss.ss
    int timeInt = 0; // hhmmss
    int latDeg = 0;
    double latMin = 0;
    char latLetter = ' ';
    int lonDeg = 0;
    double lonMin = 0;
    char lonLetter = ' ';
    unsigned satellites = 0;
    double altitude = 0;
    // Signed total minutes (south and west negative).
    double posLat = 0, posLon = 0;
};

// The first "$GPGGA", else "$GLGGA", else "$GNGGA" of line. False when none,
// when one of the first ten commas after the name is missing, or when a
// field is not a number in the receiver's range (empty fields count as 0).
bool ParseGga(std::string_view line, GgaFix &out);

// Bytes of a serial line into lines: a carriage return and line feed end a
// line only from the 22nd character on (an earlier pair stays in it), zero
// bytes are dropped, a line is cut at kMaxLine characters, and five empty
// polls in a row drop a line begun.
class NmeaLineAssembler {
public:
    static constexpr size_t kMaxLine = 32766;
    // True when byte ended a line; the line (without its line feed) is then
    // in Line() until the next call. now: the time the byte arrived.
    bool Push(uint8_t byte, FileTime now);
    // A poll that brought nothing.
    void Empty();
    const std::string &Line() const { return m_done; }
    // UTC time at which the first byte of Line() arrived.
    FileTime LineTime() const { return m_doneTime; }

private:
    std::string m_line, m_done;
    FileTime m_time = 0, m_doneTime = 0;
    int m_empty = 0;
};

// What one position makes: the window's texts and the log lines.
struct GpsReadout {
    std::string timeText, latText, lonText, altText, satText;
    bool shown = false;     // the boxes take the texts (time text alone when false)
    std::string gpsLine;    // ".gps" log line, empty when none
    std::u16string logLine; // spaced log line (UTF-16), empty when none
    std::u16string secondLine; // "F2" log line, empty when none
    double posLat = 0, posLon = 0; // signed total minutes, for the plot
    // The first sentence with a time since the port opened sets the clock
    // to today's UTC date at this time.
    bool setClock = false;
    int clockHour = 0, clockMinute = 0, clockSecond = 0, clockMs = 0;
};

// The window's position state: the reference fix, the metres switch and
// the log kind, with the serial and the radar paths.
class CGpsPosition {
public:
    // The log kind: "gps", "log" or another text (no lines then); compared
    // without case.
    void SetLogExtension(const std::string &ext);
    const std::string &LogExtension() const { return m_ext; }
    bool m_bMetres = false;
    bool m_bLogging = false;
    bool m_bSecondLog = false;

    // Forgets the reference fix (a port opened anew).
    void ClearReference();

    // A line from the serial receiver that arrived at rxTime. False when it
    // holds no usable GGA sentence; the readout then is untouched.
    bool SerialLine(std::string_view line, FileTime rxTime, GpsReadout &out);
    // A fix the radar posted. minimised: the boxes are not updated.
    void RadarFix(const GPSFix &fix, bool minimised, GpsReadout &out);

    // The current position: degrees with hemisphere letters, for mark texts.
    bool Position(double &lat, char &ns, double &lon, char &ew) const;
    bool HasPosition() const { return m_bHasPosition; }
    int TimeInt() const { return m_fix.timeInt; }
    double Time() const { return m_fix.time; }

private:
    bool ExtIs(const char *e) const;
    void TakeReference(const GgaFix &g);
    GgaFix m_fix;
    int m_latDeg0 = 0, m_lonDeg0 = 0;
    double m_latMin0 = 0, m_lonMin0 = 0, m_alt0 = 0;
    int m_clockMark = 0; // the hhmmss that set the clock, 0 while not yet
    std::string m_ext = "gps";
    bool m_bHasPosition = false;
    // The radar path drops spaced lines whose first 25 characters repeat.
    std::u16string m_lastSpaced;
};

// Metres per minute of latitude; of longitude times cos(latitude).
inline constexpr double kMetresPerMinute = 1853.2807751122655;
// Offset minutes into metres in the window's metres display.
inline constexpr double kMetresDisplay = 1849.176342487992;

} // namespace dlv
