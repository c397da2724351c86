#pragma once
// What the readers of other makers' radar files find: the survey's counts,
// time window, spacing and antenna, and the GPS fixes tied to its traces.
// The samples themselves are read trace by trace by each reader.
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace dlv {

// A GPS fix tied to a trace (index from 0; between fixes the traces get
// coordinates in proportion).
struct GeoFix {
    double trace = 0;
    double lat = 0, lon = 0; // degrees, north and east positive
    double height = 0;       // metres
    bool hasHeight = false;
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
    std::string warning; // what the user should know though the file opened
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

// A GGA or RMC sentence of any talker ($GPGGA, $GNGGA, $GPRMC, ...) as a fix;
// false for other sentences, bad checksums and fixes marked invalid.
bool ParseNmeaFix(const std::string& sentence, GeoFix& fix, double* secondsOfDay = nullptr);

} // namespace dlv
