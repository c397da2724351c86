// The two text track formats of the GPS import (".gps" and ".log") and the
// ".gps" track file written beside each channel file of a split profile.
#include "GpsImportData.h"

#include "Codepage.h"
#include "FileUtil.h"
#include "MessageSink.h"
#include "StrFormat.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <numbers>

namespace dlv {

namespace {

// Used for north-south shifts as it stands; for longitude it is multiplied by the cosine of the
// latitude.
constexpr double kMmPerMinute = 1853280.7751122655; // a minute of latitude

// Reads in binary mode, so that UTF-16 text and carriage returns arrive byte for byte. A failed
// stream open need not set errno, hence the fallback to ENOENT for the message.
bool ReadWhole(const std::string& path, std::string* out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        ShowMessage(std::strerror(errno ? errno : ENOENT), {}, MsgIcon::Warning);
        return false;
    }
    out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// Joins byte pairs with the low byte first, so 31 00 (hex) becomes '1'. An odd last byte is
// dropped.
std::u16string AsUtf16(const std::string& bytes) {
    std::u16string u(bytes.size() / 2, u'\0');
    for (size_t i = 0; i < u.size(); ++i)
        u[i] = char16_t(uint8_t(bytes[2 * i]) | uint8_t(bytes[2 * i + 1]) << 8);
    return u;
}

// Steps by two so that only whole UTF-16 units are compared; a 0A byte in the upper half of a unit
// is not taken for a line feed.
bool HasUtf16LineFeed(const std::string& bytes) {
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        if (bytes[i] == '\n' && bytes[i + 1] == 0)
            return true;
    return false;
}

// The lines ended by a line feed (the last, unended line is not one).
std::vector<std::string> EndedLines(const std::string& text) {
    // A carriage return before the line feed stays in the line, and a line is cut to 1023
    // characters.
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
        lines.push_back(text.substr(start, std::min<size_t>(nl - start, 1023)));
    return lines;
}


bool Blank(char c) { return c == ' ' || c == '\t'; }

const char* SkipBlanks(const char* p) {
    while (*p && Blank(*p))
        ++p;
    return p;
}

// Reads a number and, after blanks, a hemisphere letter; false without a number.
bool ReadCoordinate(const char*& p, char negative, double* value) {
    // On success p is left after the number and its letter, ready for the next field. The letter
    // is optional and is consumed whichever it is, but only the negative one changes the sign:
    // with 'W', "37.25 W" gives -37.25 and "37.25 E" gives 37.25.
    p = SkipBlanks(p);
    char* end = nullptr;
    const double v = std::strtod(p, &end);
    if (end == p)
        return false;
    p = SkipBlanks(end);
    *value = v;
    if (std::isalpha(uint8_t(*p))) {
        if (std::toupper(uint8_t(*p)) == negative)
            *value = -v;
        ++p;
    }
    return true;
}

// One ".gps" line: its UTC-or-local time and the point, false when unusable.
bool ParseGpsLine(const std::string& line, FileTime* time, GpsTrackPoint* pt) {
    // The date stands in fixed columns: year at 0, month at 5, day at 8, hour at 11. Lines that do
    // not start with a year's 1 or 2, such as headings, are rejected here.
    if (line.size() < 13 || (line[0] != '1' && line[0] != '2'))
        return false;
    const int year = std::atoi(line.substr(0, 4).c_str());
    const int month = std::atoi(line.substr(5, 2).c_str());
    const int day = std::atoi(line.substr(8, 2).c_str());
    // The hour may have one or two digits, which the colon's place tells: "9:05" has it in column
    // 12, "19:05" in column 13.
    const bool twoDigitHour = line[13] == ':';
    const char* p = line.c_str() + 11;
    const int hour = twoDigitHour ? (p[0] - '0') * 10 + (p[1] - '0') : p[0] - '0';
    // This also rejects most non-digits in the hour's place, since subtracting '0' takes them out
    // of the range.
    if (hour < 0 || hour > 23)
        return false;
    p += twoDigitHour ? 2 : 1;
    char* end = nullptr;
    if (*p != ':')
        return false;
    const long minute = std::strtol(p + 1, &end, 10);
    if (*end != ':')
        return false;
    const long second = std::strtol(end + 1, &end, 10);
    int ms = 0;
    p = end;
    if (*p == '.') {
        ++p;
        // Digits after the third are passed over but not counted in: ".5" gives 500 ms, ".05"
        // gives 50 and ".1234" gives 123.
        int digits = 0, value = 0;
        while (std::isdigit(uint8_t(*p))) {
            if (digits < 3)
                value = value * 10 + (*p - '0');
            ++digits;
            ++p;
        }
        // One digit counts hundreds, two tens.
        ms = digits == 1 ? value * 100 : digits == 2 ? value * 10 : value;
    }
    if (*p && !Blank(*p))
        return false;
    double lat = 0, lon = 0;
    if (!ReadCoordinate(p, 'S', &lat) || !ReadCoordinate(p, 'W', &lon))
        return false;
    p = SkipBlanks(p);
    // The height ends at a blank, a carriage return or the end of the line. A line without a
    // height is still usable and gets 0.
    size_t tokenLen = 0;
    while (p[tokenLen] && !Blank(p[tokenLen]) && p[tokenLen] != '\r' && p[tokenLen] != '\n')
        ++tokenLen;
    size_t withBlanks = tokenLen;
    while (p[withBlanks] && Blank(p[withBlanks]))
        ++withBlanks;
    const double height = withBlanks < 2 ? 0.0 : std::atof(std::string(p, tokenLen).c_str());
    // The year 1601 is where FILETIME begins. The day is checked only against 31; a day past the
    // end of a shorter month is carried by timegm into the next month.
    if (year < 1601 || month < 1 || month > 12 || day < 1 || day > 31)
        return false;
    *time = UtcFileTime(year, month, day, hour, int(minute), int(second), ms);
    // Degrees become minutes of arc and metres become mm, so 55.5 N is stored as 3330.
    pt->latitude = lat * 60;
    pt->longitude = lon * 60;
    pt->altitude = height * 1000;
    return true;
}

} // namespace

namespace {

// Keeps a point with a time, a latitude and a time after the last kept one;
// local times become UTC by the zone's bias.
void Accept(std::vector<GpsTrackPoint>& pts, FileTime t, GpsTrackPoint pt, int64_t bias) {
    // Tested before the bias is added, since the bias would turn a missing time into a nonzero
    // one.
    if (t == 0)
        return;
    t += bias;
    // Dropping repeated and backward times keeps m_points strictly ascending, which the search in
    // WriteProfileGPS relies on. A zero longitude alone does not reject a point.
    if (pt.latitude == 0 || (!pts.empty() && t <= pts.back().time))
        return;
    pt.time = t;
    pts.push_back(pt);
}

} // namespace

int GpsImportData::LoadGpsText(const std::string& path) {
    m_points.clear();
    std::string bytes;
    if (!ReadWhole(path, &bytes))
        return 0;
    // UTF-16 text: no 8-bit line feed at all, or line feeds of UTF-16 (an
    // 8-bit file never has a zero byte after its line feed).
    if (bytes.find('\n') == std::string::npos || HasUtf16LineFeed(bytes))
        bytes = Utf8ToAnsi(Utf16ToUtf8(AsUtf16(bytes)));
    // Minutes to ticks of 100 ns: a bias of -180 minutes becomes -108000000000, which moves local
    // time back three hours to UTC.
    const int64_t bias = m_bUtcInFile ? 0 : int64_t(GetTimeZoneBias()) * 60 * 10000000;
    for (const std::string& line : EndedLines(bytes)) {
        FileTime t = 0;
        GpsTrackPoint pt{};
        if (ParseGpsLine(line, &t, &pt))
            Accept(m_points, t, pt, bias);
    }
    return int(m_points.size());
}

// Each line is scanned as blank-separated fields: ticks, an ignored word, latitude degrees,
// minutes and letter, the same for longitude, then height and an optional last integer.
int GpsImportData::LoadLog(const std::string& path) {
    m_points.clear();
    std::string bytes;
    if (!ReadWhole(path, &bytes))
        return 0;
    const std::string text = HasUtf16LineFeed(bytes) ? Utf16ToUtf8(AsUtf16(bytes)) : AnsiToUtf8(bytes);
    const int64_t bias = m_bUtcInFile ? 0 : int64_t(GetTimeZoneBias()) * 60 * 10000000;
    for (const std::string& line : EndedLines(text)) {
        char ticks[64], unused[64], ns[64], ew[64];
        int latDeg = 0, lonDeg = 0, last = 0;
        float latMin = 0, lonMin = 0, height = 0;
        // The width 63 leaves room for the terminator in the 64-byte buffers. Nine fields are
        // enough because the tenth is not used; a line with fewer is skipped.
        if (std::sscanf(line.c_str(), "%63s %63s %d %f %63s %d %f %63s %f %d", ticks, unused, &latDeg, &latMin, ns,
                        &lonDeg, &lonMin, ew, &height, &last) < 9)
            continue;
        GpsTrackPoint pt{};
        // Degrees and minutes are summed before the letter sets the sign, so both count in the
        // same direction: 55 and 30.5 give 3330.5, and 'S' makes that -3330.5.
        pt.latitude = latDeg * 60.0 + latMin;
        if (ns[0] == 'S' || ns[0] == 's')
            pt.latitude = -pt.latitude;
        pt.longitude = lonDeg * 60.0 + lonMin;
        if (ew[0] == 'W' || ew[0] == 'w')
            pt.longitude = -pt.longitude;
        pt.altitude = double(height) * 1000;
        // Text that is not a number converts to 0 ticks, which Accept drops as a missing time.
        Accept(m_points, FileTime(std::strtoll(ticks, nullptr, 10)), pt, bias);
    }
    return int(m_points.size());
}

// The loaders' return values are not used: success is read from m_points, which each loader clears
// and fills. An unknown extension therefore ends as false with no points.
bool GpsImportData::LoadTrack(const std::string& path) {
    m_points.clear();
    m_trackStart = m_trackEnd = 0;
    std::string ext = m_fileExt;
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (ext == "gpx")
        LoadGpx(path);
    else if (ext == "gpc")
        LoadGpc(path);
    else if (ext == "gps")
        LoadGpsText(path);
    else if (ext == "log")
        LoadLog(path);
    // A single point has no span, so both times stay 0 although the result is true.
    if (m_points.size() > 1) {
        m_trackStart = m_points.front().time;
        m_trackEnd = m_points.back().time;
    }
    return !m_points.empty();
}

bool GpsImportData::WriteProfileGPS(const std::string& path, int channel, FileTime first, FileTime last) const {
    const int n = int(m_points.size());
    // The track must overlap the span from first to last. A negative channel is refused because
    // its remainder would index before the offset table.
    if (n < 2 || last <= first || channel < 0 || m_points.front().time >= last || m_points.back().time <= first)
        return false;
    const AntennaOffset& offset = m_offsets[channel % kAntennaOffsets];
    // Widens the span to the last point before first and the first point after last, or to the
    // track's ends. With times 0, 10, 20, 30, 40, 50 and a span of 15 to 35, a becomes 1 and b
    // becomes 4. Each loop runs to its end and the last match wins, which needs ascending times.
    int a = 0, b = n - 1;
    for (int i = 0; i < n; ++i)
        if (m_points[size_t(i)].time < first)
            a = i;
    for (int i = n - 1; i >= 0; --i)
        if (m_points[size_t(i)].time > last)
            b = i;
    // At least four points are needed, counting the two that may lie outside the span.
    if (b - a < 3)
        return false;
    std::string ext = m_fileExt;
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    const bool gpc = ext == "gpc";
    // Millimetres in a minute of longitude, which shrinks towards the poles: at 60 degrees of
    // latitude it is half of kMmPerMinute.
    auto lonScale = [](double latMinutes) { return std::cos(latMinutes / 60 * std::numbers::pi / 180) * kMmPerMinute; };
    double L = 0;
    if (gpc) {
        L = lonScale(m_points[size_t(a)].latitude);
    } else {
        // Other tracks use one scale for the whole piece, from the mean latitude of up to six
        // points around a; the limits keep the indexes inside the track.
        double sum = 0;
        int count = 0;
        for (int i = std::max(0, a - 3); i < std::min(n, a + 3); ++i, ++count)
            sum += m_points[size_t(i)].latitude;
        L = lonScale(sum / std::max(count, 1));
    }
    auto differs = [&](int i, int j) {
        return m_points[size_t(i)].latitude != m_points[size_t(j)].latitude ||
               m_points[size_t(i)].longitude != m_points[size_t(j)].longitude;
    };
    // Reads point i + 1, so callers must keep i below the last index.
    auto step = [&](int i) {
        return std::atan2(m_points[size_t(i + 1)].latitude - m_points[size_t(i)].latitude,
                          m_points[size_t(i + 1)].longitude - m_points[size_t(i)].longitude);
    };
    // Stays 0 when no movement is found; RotateOffset then leaves the offset unturned.
    double heading = 0;
    // The first heading: the step on from the first point that has moved away from a.
    if (!gpc)
        for (int j = a + 1; j + 1 < n && j <= b; ++j)
            if (differs(j, a)) {
                heading = step(j);
                break;
            }
    std::string out;
    long long lastSecond = -1;
    for (int i = a; i <= b; ++i) {
        const GpsTrackPoint& pt = m_points[size_t(i)];
        double scale = L;
        if (gpc) {
            // Undoes the stored form of 90 - azimuth + 1000: an azimuth of 90 is stored as 1000
            // and gives heading 0, which is east.
            heading = (pt.gpcAngle - 1000) * std::numbers::pi / 180;
            scale = lonScale(pt.latitude);
        } else if (i < b - 1 && differs(i + 1, i)) {
            heading = step(i);
        }
        // Writes only the first point of each second, but a point after last is written even when
        // its second already has a line, so the output reaches past the end of the span.
        const long long second = (pt.time - kFileTimeUnixEpoch) / 10000000;
        if (second == lastSecond && pt.time <= last)
            continue;
        lastSecond = second;
        double east = 0, north = 0, up = 0;
        RotateOffset(offset, heading, &east, &north, &up);
        // The turned offset is in mm, so it is divided into minutes of arc before the sum becomes
        // degrees. Longitude needs its own scale for the latitude.
        const double lat = (pt.latitude + north / kMmPerMinute) / 60;
        const double lon = (pt.longitude + east / scale) / 60;
        const double height = (pt.altitude + up) * 0.001;
        // Points hold UTC whatever zone the source file used, so the written times are UTC as
        // well.
        const int64_t msTotal = (pt.time - kFileTimeUnixEpoch) / 10000;
        const std::time_t secs = std::time_t(msTotal / 1000);
        std::tm tm{};
        gmtime_r(&secs, &tm);
        // The hemisphere letter carries the sign, hence the absolute values. The padded date and
        // hour fall in the columns ParseGpsLine expects, so the file can be loaded again.
        out += StrFormat("%d:%2.2d:%2.2d\t%d:%2.2d:%2.2d.%3.3d\t%11.8f\t%c\t%11.8f\t%c\t%4.2f\n", tm.tm_year + 1900,
                         tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, int(msTotal % 1000),
                         std::fabs(lat), lat < 0 ? 'S' : 'N', std::fabs(lon), lon < 0 ? 'W' : 'E', height);
    }
    // A dot counts as the start of an extension only after the last slash: "/a.b/track" becomes
    // "/a.b/track.gps", while "/a/track.dat" becomes "/a/track.gps".
    const size_t dot = path.find_last_of('.');
    const size_t slash = path.find_last_of('/');
    const std::string target =
        (dot != std::string::npos && (slash == std::string::npos || dot > slash) ? path.substr(0, dot) : path) + ".gps";
    // A failed write is reported here and the result is still true, since it tells only that there
    // were points to write.
    if (!WriteFileAtomically(target, out))
        ShowMessage(std::strerror(errno), "Error opening GPS-file", MsgIcon::Warning);
    return true;
}

} // namespace dlv
