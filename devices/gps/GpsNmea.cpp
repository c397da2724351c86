/*
 * Turns GGA sentences from a serial receiver, and fixes posted by the radar, into window texts and
 * log lines. NmeaLineAssembler gathers serial bytes into lines; SerialLine parses such a line with
 * ParseGga into a GgaFix and formats it, while RadarFix builds the same GgaFix from integer
 * coordinates. Both paths share the state of CGpsPosition: the latest fix, and the reference for
 * metre offsets, which stays until ClearReference. No file is written here; the caller gets the
 * finished log lines in GpsReadout.
 */
#include "GpsNmea.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace dlv {

namespace {

// Fields longer than this are no receiver's numbers.
constexpr size_t kMaxToken = 31;

// A field as a number: digits, a sign and a point only; empty is 0.
bool Number(std::string_view f, double &v) {
    if (f.empty()) {
        v = 0;
        return true;
    }
    // The length test protects the copy into buf, which also needs room for the closing zero. The
    // character set keeps strtod from taking exponents, hex, "nan" or leading blanks.
    if (f.size() > kMaxToken || f.find_first_not_of("0123456789.+-") != std::string_view::npos)
        return false;
    char buf[kMaxToken + 1];
    std::memcpy(buf, f.data(), f.size());
    buf[f.size()] = 0;
    char *end = nullptr;
    v = std::strtod(buf, &end);
    // strtod must use up the whole field: "1.2.3" passes the character test but stops after "1.2"
    // and is refused.
    return end == buf + f.size() && std::isfinite(v);
}

// ddmm.mmmm (or dddmm.mmmm) into whole degrees and minutes.
bool Angle(std::string_view f, double maxValue, int &deg, double &min) {
    double v = 0;
    if (!Number(f, v) || v < 0 || v > maxValue)
        return false;
    // 5530.5 gives 55 degrees and, with 5500 taken off, 30.5 minutes.
    deg = int(v / 100);
    min = v - deg * 100.0;
    return true;
}

std::u16string Wide(const std::string &s) { return std::u16string(s.begin(), s.end()); }

// A ".gps" line; always degrees, whatever the boxes show. The milliseconds
// take three digits: the track readers count a single digit as hundreds.
std::string GpsLine(FileTime when, const char *numberFormat, double lat, char ns, double lon, char ew, double alt) {
    const CivilTime u = ToCivil(when, false);
    char fmt[96];
    // The format is built in two steps: "%%" comes out as "%", and numberFormat is put in for both
    // coordinates. It must therefore hold exactly one conversion, for a double, such as "%9.6f".
    std::snprintf(fmt, sizeof fmt, "%%d:%%2.2d:%%2.2d\t%%d:%%2.2d:%%2.2d.%%3.3d\t%s\t%%c\t%s\t%%c\t%%3.2f\n",
                  numberFormat, numberFormat);
    char buf[256];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    std::snprintf(buf, sizeof buf, fmt, u.year, u.month, u.day, u.hour, u.minute, u.second, u.ms, lat, ns, lon, ew,
                  alt);
#pragma GCC diagnostic pop
    return buf;
}

std::string SecondLogLine(const std::string &timeText, int latDeg, double latMin, char ns, int lonDeg, double lonMin,
                          char ew) {
    char buf[192];
    std::snprintf(buf, sizeof buf, "%s %f %c %f %c\r\n", timeText.c_str(), latDeg + latMin / 60, ns,
                  lonDeg + lonMin / 60, ew);
    return buf;
}

std::string Fmt(const char *f, double v) {
    char buf[64];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    std::snprintf(buf, sizeof buf, f, v);
#pragma GCC diagnostic pop
    return buf;
}

std::string DegMin(int deg, double min, char letter) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%d %7.5f %c", deg, min, letter);
    return buf;
}

} // namespace

bool ParseGga(std::string_view line, GgaFix &out) {
    size_t at = std::string_view::npos;
    for (const char *name : {"$GPGGA", "$GLGGA", "$GNGGA"})
        if ((at = line.find(name)) != std::string_view::npos)
            break;
    if (at == std::string_view::npos)
        return false;
    std::string_view rest = line.substr(at + 6);
    // Fields 1 to 9, each after its comma; the tenth comma ends field 9.
    std::string_view f[10];
    // Each turn removes one comma and leaves the next at the front of rest for the following turn.
    // The tenth turn stores nothing and only proves that field 9 was closed, so a sentence cut
    // inside the altitude is refused.
    for (int k = 1; k <= 10; ++k) {
        if (rest.empty() || rest[0] != ',')
            return false;
        rest.remove_prefix(1);
        const size_t next = rest.find(',');
        if (k < 10) {
            if (next == std::string_view::npos)
                return false;
            f[k] = rest.substr(0, next);
            rest.remove_prefix(next);
        }
    }
    // The fix is built in a local, so a refused sentence leaves out as it was. The ranges are
    // checked before the casts to int and unsigned below.
    GgaFix g;
    double sats = 0;
    if (!Number(f[1], g.time) || g.time < 0 || g.time >= 240000 || !Angle(f[2], 9000, g.latDeg, g.latMin) ||
        !Angle(f[4], 18000, g.lonDeg, g.lonMin) || !Number(f[7], sats) || sats < 0 || sats > 999 ||
        !Number(f[9], g.altitude) || std::fabs(g.altitude) > 1e6)
        return false;
    if (f[3].size() > kMaxToken || f[5].size() > kMaxToken)
        return false;
    g.timeInt = int(g.time);
    g.satellites = unsigned(sats);
    g.latLetter = f[3].empty() ? ' ' : f[3][0];
    g.lonLetter = f[5].empty() ? ' ' : f[5][0];
    g.posLat = g.latDeg * 60 + g.latMin;
    if (g.latLetter == 'S' || g.latLetter == 's')
        g.posLat = -g.posLat;
    g.posLon = g.lonDeg * 60 + g.lonMin;
    if (g.lonLetter == 'W' || g.lonLetter == 'w')
        g.posLon = -g.posLon;
    out = g;
    return true;
}

bool NmeaLineAssembler::Push(uint8_t byte, FileTime now) {
    if (m_line.empty())
        m_time = now;
    m_empty = 0;
    // The carriage return stays in the finished line; only the line feed is left out. In a shorter
    // line both are kept like other bytes.
    if (byte == '\n' && m_line.size() > 20 && m_line.back() == '\r') {
        m_done.swap(m_line);
        m_doneTime = m_time;
        m_line.clear();
        return true;
    }
    // A zero byte is dropped, but it has already reset the count of empty polls and so keeps a
    // begun line alive.
    if (byte == 0)
        return false;
    m_line.push_back(char(byte));
    if (m_line.size() < kMaxLine)
        return false;
    m_done.swap(m_line);
    m_doneTime = m_time;
    m_line.clear();
    return true;
}

void NmeaLineAssembler::Empty() {
    if (++m_empty >= 5) {
        m_line.clear();
        m_empty = 0;
    }
}

void CGpsPosition::SetLogExtension(const std::string &ext) { m_ext = ext; }

bool CGpsPosition::ExtIs(const char *e) const { return strcasecmp(m_ext.c_str(), e) == 0; }

// m_clockMark is cleared too, so the next sentence with a time sets the clock again. The last fix
// stays, and Position goes on returning it.
void CGpsPosition::ClearReference() {
    m_latDeg0 = m_lonDeg0 = 0;
    m_latMin0 = m_lonMin0 = m_alt0 = 0;
    m_clockMark = 0;
}

// An unset (zero) reference takes the fix's value, each coordinate on its own.
void CGpsPosition::TakeReference(const GgaFix &g) {
    // Empty coordinate fields parse as 0, so sentences without a position leave the reference
    // unset until a real one comes.
    if (m_latDeg0 == 0 && m_latMin0 == 0) {
        m_latDeg0 = g.latDeg;
        m_latMin0 = g.latMin;
    }
    if (m_lonDeg0 == 0 && m_lonMin0 == 0) {
        m_lonDeg0 = g.lonDeg;
        m_lonMin0 = g.lonMin;
    }
    if (m_alt0 == 0)
        m_alt0 = g.altitude;
}

bool CGpsPosition::SerialLine(std::string_view line, FileTime rxTime, GpsReadout &out) {
    GgaFix g;
    if (!ParseGga(line, g))
        return false;
    m_fix = g;
    m_bHasPosition = true;
    TakeReference(g);
    // Minutes alone would jump at a degree boundary, so metres mode adds 60 for each degree of
    // difference: from 55 degrees 59.9 to 56 degrees 0.1, -59.8 + 60 gives 0.2 minutes.
    double latOff = g.latMin - m_latMin0, lonOff = g.lonMin - m_lonMin0, alt = g.altitude;
    if (m_bMetres) {
        if (g.latDeg != m_latDeg0)
            latOff += 60.0 * (g.latDeg - m_latDeg0);
        if (g.lonDeg != m_lonDeg0)
            lonOff += 60.0 * (g.lonDeg - m_lonDeg0);
        alt -= m_alt0;
    }
    const int h = g.timeInt / 10000, m = g.timeInt / 100 % 100, s = g.timeInt % 100;
    const double secs = s + (g.time - g.timeInt);
    out = GpsReadout{};
    // A zero time leaves the mark at 0, so the clock waits for the first sentence that carries a
    // time.
    if (m_clockMark == 0 && g.timeInt != 0) {
        m_clockMark = g.timeInt;
        out.setClock = true;
        out.clockHour = h;
        out.clockMinute = m;
        out.clockSecond = s;
        out.clockMs = int((g.time - g.timeInt) * 1000);
    }
    char buf[64];
    std::snprintf(buf, sizeof buf, "%d:%d:%5.2f", h, m, secs);
    out.timeText = buf;
    const double secondsOfDay = h * 3600 + m * 60 + secs;
    const char ns = g.latLetter == 'S' || g.latLetter == 's' ? 'S' : 'N';
    const char ew = g.lonLetter == 'W' || g.lonLetter == 'w' ? 'W' : 'E';
    if (m_bSecondLog)
        out.secondLine = Wide(SecondLogLine(out.timeText, g.latDeg, g.latMin, g.latLetter, g.lonDeg, g.lonMin,
                                            g.lonLetter));
    out.posLat = g.posLat;
    out.posLon = g.posLon;
    // With a zero time the sentence still gives the time text, the second log line and the plot
    // position, but no box texts and no main log line.
    if (g.timeInt == 0)
        return true;
    out.shown = true;
    if (m_bMetres) {
        out.latText = Fmt("%9.5f", latOff * kMetresDisplay);
        // A minute of longitude shrinks with the cosine of the latitude, to half at 60 degrees.
        // The whole degrees of latitude are enough for the factor here.
        out.lonText = Fmt("%9.5f", lonOff * kMetresDisplay * std::cos(g.latDeg * M_PI / 180));
    } else {
        out.latText = DegMin(g.latDeg, g.latMin, g.latLetter);
        out.lonText = DegMin(g.lonDeg, g.lonMin, g.lonLetter);
    }
    out.altText = Fmt("%6.4f", alt);
    out.satText = std::to_string(g.satellites);
    if (!m_bLogging)
        return true;
    if (ExtIs("gps")) {
        // The altitude is the fix's own, not alt, which is an offset from the reference in metres
        // mode. The stamp is the arrival time, not the sentence's.
        out.gpsLine = GpsLine(rxTime, "%9.6f", g.latDeg + g.latMin / 60, ns, g.lonDeg + g.lonMin / 60, ew,
                              g.altitude);
    } else if (ExtIs("log")) {
        std::string l = std::to_string(rxTime);
        if (!m_bMetres)
            l += Fmt(" %9.2f", secondsOfDay);
        l += "   " + out.latText + "   " + out.lonText + "   " + out.altText + "   " + out.satText + "\r\n";
        out.logLine = Wide(l);
    }
    return true;
}

void CGpsPosition::RadarFix(const GPSFix &fix, bool minimised, GpsReadout &out) {
    out = GpsReadout{};
    double lon = fix.longitude * 1e-6, lat = fix.latitude * 1e-6;
    const double alt = fix.third;
    const unsigned sats = fix.count & 0xFF;
    const FileTime when = Join(fix.time);
    // The plot minutes and the letters need the sign, so they are taken before fabs: -33.5 gives
    // -2010 and 'S', and only then becomes 33.5.
    out.posLat = lat * 60;
    out.posLon = lon * 60;
    const char ns = lat < 0 ? 'S' : 'N';
    const char ew = lon < 0 ? 'W' : 'E';
    lat = std::fabs(lat);
    lon = std::fabs(lon);
    GgaFix g;
    g.latDeg = int(lat);
    g.latMin = (lat - g.latDeg) * 60;
    g.lonDeg = int(lon);
    g.lonMin = (lon - g.lonDeg) * 60;
    g.latLetter = ns;
    g.lonLetter = ew;
    g.altitude = alt;
    g.satellites = sats;
    g.posLat = out.posLat;
    g.posLon = out.posLon;
    TakeReference(g);
    const CivilTime u = ToCivil(when, false);
    g.timeInt = u.hour * 10000 + u.minute * 100 + u.second;
    g.time = g.timeInt + u.ms / 1000.0;
    m_fix = g;
    m_bHasPosition = true;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%d:%d:%d", u.hour, u.minute, u.second);
    out.timeText = buf;
    if (m_bSecondLog)
        out.secondLine = Wide(SecondLogLine(out.timeText, g.latDeg, g.latMin, ns, g.lonDeg, g.lonMin, ew));
    const bool gps = ExtIs("gps");
    // The texts follow the log kind and not the metres switch: decimal degrees for "gps", degrees
    // and minutes otherwise.
    out.latText = gps ? Fmt("%11.7f", lat) + ' ' + ns : DegMin(g.latDeg, g.latMin, ns);
    out.lonText = gps ? Fmt("%11.7f", lon) + ' ' + ew : DegMin(g.lonDeg, g.lonMin, ew);
    out.altText = Fmt("%6.4f", alt);
    out.satText = std::to_string(sats);
    out.shown = !minimised;
    if (!m_bLogging)
        return;
    if (gps) {
        out.gpsLine = GpsLine(when, "%11.7f", lat, ns, lon, ew, alt);
        return;
    }
    const std::u16string l = Wide(std::to_string(when) + " 10000.0   " + out.latText + "   " + out.lonText + "   " +
                                  out.altText + "   " + out.satText + "\r\n");
    // The line opens with the fix's time, so a fix with a new time is logged, while the same fix
    // posted again gives no second line.
    if (l.compare(0, 25, m_lastSpaced, 0, 25) != 0 || m_lastSpaced.empty()) {
        m_lastSpaced = l;
        out.logLine = l;
    }
}

// Degrees come out unsigned, with the side in the letter; a blank letter reads as 'N' or 'E'.
// Before the first fix the outputs are left untouched.
bool CGpsPosition::Position(double &lat, char &ns, double &lon, char &ew) const {
    if (!m_bHasPosition)
        return false;
    lat = m_fix.latDeg + m_fix.latMin / 60;
    lon = m_fix.lonDeg + m_fix.lonMin / 60;
    ns = m_fix.latLetter == 'S' || m_fix.latLetter == 's' ? 'S' : 'N';
    ew = m_fix.lonLetter == 'W' || m_fix.lonLetter == 'w' ? 'W' : 'E';
    return true;
}

} // namespace dlv
