#pragma once
// What the readers of other makers' radar files find: the survey's counts,
// time window, spacing and antenna, and the GPS fixes tied to its traces.
// The samples themselves are read trace by trace by each reader.
#include <climits>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace dlv {

inline constexpr int kNoDay = INT_MIN; // a fix or header without a date

// A GPS fix tied to a trace (index from 0; between fixes the traces get
// coordinates in proportion).
struct GeoFix {
    double trace = 0;
    double lat = 0, lon = 0; // degrees, north and east positive
    double height = 0;       // metres
    bool hasHeight = false;
    double dayTime = -1; // seconds into the UTC day, -1 when the log gives none
    int day = kNoDay;    // days since 1970-01-01 when the fix carries its date
    double time = -1;    // seconds since 1970-01-01 UTC once dated (DateFixes), -1 unknown
};

struct ForeignSurvey {
    int traces = 0, samples = 0;
    double timeWindowNs = 0;
    double stepM = 0;       // 0: traces by time
    double startM = 0;
    double separationM = 0; // antenna separation
    double frequencyMHz = 0;
    std::string antenna;
    std::vector<double> positionsM; // per trace when the file has them, else empty
    std::vector<GeoFix> fixes;
    std::vector<std::pair<int, std::string>> marks; // trace and its comment
    std::string warning; // what the user should know though the file opened
    void Warn(const std::string& what) { warning += (warning.empty() ? "" : "\n") + what; }
};

// The whole of a small text file beside a survey (headers, GPS logs);
// false when it is absent, unreadable or larger than limit.
bool ReadSmallTextFile(const std::string& path, std::string& text, size_t limit = size_t(64) << 20);
// The file of path's stem with one of the extensions (tried as given, upper and lower case).
std::string FindBeside(const std::string& path, const std::vector<std::string>& extensions);
// The byte count of an open file, -1 when unknown.
int64_t StreamSize(std::FILE* f);
// Reads n bytes at offset; false when fewer are there.
bool ReadAtOffset(std::FILE* f, int64_t offset, void* out, size_t n);

// The text's lines without their CR/LF ends.
std::vector<std::string> TextLines(const std::string& text);
std::string TrimText(const std::string& s);
// "KEY<sep>value" lines of a header text, keys trimmed and in upper case;
// lines without the separator are passed over, the first of a key holds.
std::map<std::string, std::string> HeaderKeys(const std::string& text, char separator);
// A number at the start of s (after blanks), false when there is none or it is not finite.
bool ParseNumber(const std::string& s, double& v);

// What a line of a GPS log is.
enum class NmeaLine {
    Fix,   // a GGA or RMC with a position
    NoFix, // a GGA of quality 0 or an RMC marked void
    Other, // another well-formed sentence (GSA, VTG, ZDA, ...)
    Bad,   // not a sentence, or its checksum or fields are broken
};
// A GGA or RMC sentence of any talker ($GPGGA, $GNGGA, $GPRMC, ...) as a fix
// with its time of day (and, from RMC, its date).
NmeaLine ClassifyNmea(const std::string& sentence, GeoFix& fix);
// The same, true for a fix only.
bool ParseNmeaFix(const std::string& sentence, GeoFix& fix);
// The date of a ZDA sentence (days since 1970-01-01), kNoDay for any other line.
int NmeaZdaDay(const std::string& sentence);

// Days since 1970-01-01 of a "yyyy-mm-dd" (or "yyyy/mm/dd", "dd.mm.yyyy",
// "dd/mm/yyyy") date at the start of s; kNoDay when there is none.
int ParseDate(const std::string& s);
// A date as Sensors & Software's .HD writes it: "mm/dd/yyyy" unless its
// first number cannot be a month; the forms of ParseDate otherwise.
int ParseHdDate(const std::string& s);
// True when s, trimmed, is a whole number (digits with an optional sign).
bool IsWholeNumber(const std::string& s);
// Seconds into the day of "hh:mm:ss[.fff]" at the start of s, -1 when there is none.
double ParseClock(const std::string& s);

// Gives every fix with a time of day its full time, in the log's order: a
// fix's own date holds from it on, the log's first date also before it,
// fallbackDay (the survey's date) when the log has none, and a clock that
// runs back by more than half a day has passed midnight. Without any date
// the times stay unknown.
void DateFixes(std::vector<GeoFix>& fixes, int fallbackDay);

} // namespace dlv
