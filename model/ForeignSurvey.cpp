// Helpers the readers of other makers' files share: small text files,
// offsets checked against the file, NMEA fixes.
#include "ForeignSurvey.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

namespace dlv {

// The size is measured before anything is read, so a file over limit is refused without taking
// memory for it. An empty file is a success with empty text, and a short read clears the part
// already read, so text never holds half a file.
bool ReadSmallTextFile(const std::string& path, std::string& text, size_t limit) {
    text.clear();
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    const int64_t size = StreamSize(f);
    bool ok = size >= 0 && uint64_t(size) <= limit;
    if (ok) {
        text.resize(size_t(size));
        ok = size == 0 || std::fread(text.data(), 1, text.size(), f) == text.size();
    }
    std::fclose(f);
    if (!ok)
        text.clear();
    return ok;
}

// A dot counts as the start of an extension only after the last slash: "/d/line1.hd" gives the
// stem "/d/line1", while "/d.x/line1" is kept whole. The entries of extensions therefore carry
// their own dot. Earlier entries win, a directory of a matching name is passed over, and the
// result is empty when nothing is there.
std::string FindBeside(const std::string& path, const std::vector<std::string>& extensions) {
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    const std::string stem = dot != std::string::npos && (slash == std::string::npos || dot > slash) ? path.substr(0, dot) : path;
    for (const std::string& e : extensions) {
        std::string up = e, low = e;
        for (char& c : up)
            c = char(std::toupper(static_cast<unsigned char>(c)));
        for (char& c : low)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        for (const std::string& x : {e, up, low}) {
            struct stat st {};
            const std::string p = stem + x;
            if (::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode))
                return p;
        }
    }
    return {};
}

// Leaves the stream at its start, which ReadSmallTextFile relies on to read straight after
// measuring.
int64_t StreamSize(std::FILE* f) {
    if (!f || std::fseek(f, 0, SEEK_END) != 0)
        return -1;
    const long long size = ftello(f);
    std::rewind(f);
    return size;
}

// Moves the stream's position, and on a short read out may already be partly overwritten.
bool ReadAtOffset(std::FILE* f, int64_t offset, void* out, size_t n) {
    if (offset < 0 || fseeko(f, off_t(offset), SEEK_SET) != 0)
        return false;
    return std::fread(out, 1, n, f) == n;
}

// An empty line between two LF or CR LF ends comes back as an empty string, so line counts hold,
// but a run of CRs is swallowed as part of one end. A text that ends with a line end gives no
// extra empty line after it.
std::vector<std::string> TextLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end;
        // One line end: CR LF, CR CR LF (some loggers), LF or CR.
        while (start < text.size() && text[start] == '\r')
            ++start;
        if (start < text.size() && text[start] == '\n')
            ++start;
    }
    return lines;
}

std::string TrimText(const std::string& s) {
    size_t a = 0, b = s.size();
    while (a < b && std::isspace(static_cast<unsigned char>(s[a])))
        ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1])))
        --b;
    return s.substr(a, b - a);
}

// The line is cut at its first separator, so a value may contain more of them: with '=',
// "Time=10=20" gives the key TIME and the value "10=20".
std::map<std::string, std::string> HeaderKeys(const std::string& text, char separator) {
    std::map<std::string, std::string> keys;
    for (const std::string& line : TextLines(text)) {
        const size_t at = line.find(separator);
        if (at == std::string::npos)
            continue;
        std::string k = TrimText(line.substr(0, at));
        for (char& c : k)
            c = char(std::toupper(static_cast<unsigned char>(c)));
        keys.emplace(k, TrimText(line.substr(at + 1)));
    }
    return keys;
}

// What follows the number is ignored, so "12.5 ns" reads as 12.5. v is written even when the
// result is false, so callers must test the result and not v.
bool ParseNumber(const std::string& s, double& v) {
    const char* p = s.c_str();
    char* end = nullptr;
    v = std::strtod(p, &end);
    return end != p && std::isfinite(v);
}

namespace {

// Empty fields are kept, so that a field's index stays its place in the sentence: "a,,b" gives
// three fields, and an empty string gives one.
std::vector<std::string> SplitFields(const std::string& s, char sep) {
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        const size_t c = s.find(sep, start);
        out.push_back(s.substr(start, c == std::string::npos ? std::string::npos : c - start));
        if (c == std::string::npos)
            return out;
        start = c + 1;
    }
}

// ddmm.mmmm (or dddmm.mmmm) with its hemisphere letter as signed degrees.
bool NmeaAngle(const std::string& value, const std::string& hemi, char positive, char negative, double limit,
               double& out) {
    double v = 0;
    if (value.empty() || !ParseNumber(value, v) || v < 0)
        return false;
    // Degrees are the hundreds and above, minutes the rest: 5545.5 splits into 55 and 45.5, which
    // gives 55.758333. Since out is set before the last checks, a caller must not use it after
    // false.
    const double deg = std::floor(v / 100);
    const double minutes = v - deg * 100;
    if (minutes >= 60)
        return false;
    out = deg + minutes / 60;
    if (out > limit || hemi.size() != 1)
        return false;
    if (hemi[0] == negative)
        out = -out;
    else if (hemi[0] != positive)
        return false;
    return true;
}

// Takes hhmmss[.ss] as one number and splits it: 123519 gives 12, 35 and 19, so 45319 seconds.
// Seconds up to 61 are let through for a leap second.
bool NmeaTime(const std::string& s, double& seconds) {
    double v = 0;
    if (s.size() < 6 || !ParseNumber(s, v) || v < 0)
        return false;
    const double hh = std::floor(v / 10000), mm = std::floor((v - hh * 10000) / 100);
    const double ss = v - hh * 10000 - mm * 100;
    if (hh >= 24 || mm >= 60 || ss >= 61)
        return false;
    seconds = hh * 3600 + mm * 60 + ss;
    return true;
}

// The range test comes first so that the chrono types get values they can hold; ok() then refuses
// days the month does not have, such as 30 February. 1970-01-02 gives 1, and earlier dates than
// 1970 are negative.
int DaysFromCivil(int y, int m, int d) {
    if (y < 1900 || y > 2200 || m < 1 || m > 12 || d < 1 || d > 31)
        return kNoDay;
    const std::chrono::year_month_day ymd{std::chrono::year(y), std::chrono::month(unsigned(m)),
                                          std::chrono::day(unsigned(d))};
    if (!ymd.ok())
        return kNoDay;
    return int(std::chrono::sys_days(ymd).time_since_epoch().count());
}

} // namespace

namespace {

// The sentence's fields after its '$', its checksum checked; false when it is broken.
bool NmeaFields(const std::string& sentenceIn, std::vector<std::string>& f) {
    const std::string t = TrimText(sentenceIn);
    const size_t dollar = t.find('$');
    if (dollar == std::string::npos)
        return false;
    // Text before the '$', such as a logger's own prefix, is dropped here.
    std::string s = t.substr(dollar + 1);
    // The checksum, when there is one, must match: a garbled line gives no fix.
    const size_t star = s.find('*');
    if (star != std::string::npos) {
        const std::string given = s.substr(star + 1, 2);
        s.resize(star);
        // The checksum is the XOR of the characters between '$' and '*', written as two hex
        // digits. Whatever follows those two digits is ignored.
        unsigned sum = 0;
        for (char c : s)
            sum ^= static_cast<unsigned char>(c);
        char* end = nullptr;
        const unsigned long want = std::strtoul(given.c_str(), &end, 16);
        if (given.size() != 2 || end != given.c_str() + 2 || want != sum)
            return false;
    }
    f = SplitFields(s, ',');
    // Two letters of talker and three of sentence type: this length check is what lets the callers
    // take substr(2) of the first field without testing it.
    return !f.empty() && f[0].size() == 5 &&
           std::all_of(f[0].begin(), f[0].end(), [](char c) { return std::isupper(static_cast<unsigned char>(c)); });
}

bool Digits(const std::string& s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

// Works on a copy, so fix keeps its old contents unless the result is Fix. The copy also carries
// over the caller's trace number, which no sentence can give.
NmeaLine ClassifyNmea(const std::string& sentence, GeoFix& fix) {
    std::vector<std::string> f;
    if (!NmeaFields(sentence, f))
        return NmeaLine::Bad;
    const std::string kind = f[0].substr(2);
    GeoFix g = fix;
    if (kind == "GGA") {
        if (f.size() < 10)
            return NmeaLine::Bad;
        // Field 6 is the quality of the fix; an empty one counts as no fix, the same as 0.
        if (f[6].empty() || f[6] == "0")
            return NmeaLine::NoFix;
        if (!NmeaAngle(f[2], f[3], 'N', 'S', 90, g.lat) || !NmeaAngle(f[4], f[5], 'E', 'W', 180, g.lon))
            return NmeaLine::Bad;
        double h = 0;
        g.hasHeight = !f[9].empty() && ParseNumber(f[9], h);
        g.height = g.hasHeight ? h : 0;
        g.day = kNoDay;
    } else if (kind == "RMC") {
        if (f.size() < 7)
            return NmeaLine::Bad;
        if (f[2] != "A")
            return NmeaLine::NoFix;
        if (!NmeaAngle(f[3], f[4], 'N', 'S', 90, g.lat) || !NmeaAngle(f[5], f[6], 'E', 'W', 180, g.lon))
            return NmeaLine::Bad;
        g.hasHeight = false;
        g.height = 0;
        // ddmmyy; the two-digit year of a GPS receiver is this century's.
        g.day = kNoDay;
        // "150624" becomes 2024, 6, 15. The test for six digits keeps std::stoi from throwing; a
        // missing or odd date leaves the fix undated but still a fix.
        if (f.size() > 9 && f[9].size() == 6 && Digits(f[9]))
            g.day = DaysFromCivil(2000 + std::stoi(f[9].substr(4, 2)), std::stoi(f[9].substr(2, 2)),
                                  std::stoi(f[9].substr(0, 2)));
    } else {
        return NmeaLine::Other;
    }
    // An unreadable time does not cost the position: the fix is kept without a time of day. The
    // full time stays unknown until DateFixes sets it.
    if (!NmeaTime(f[1], g.dayTime))
        g.dayTime = -1;
    g.time = -1;
    fix = g;
    return NmeaLine::Fix;
}

bool ParseNmeaFix(const std::string& sentence, GeoFix& fix) { return ClassifyNmea(sentence, fix) == NmeaLine::Fix; }

int NmeaZdaDay(const std::string& sentence) {
    std::vector<std::string> f;
    if (!NmeaFields(sentence, f) || f[0].substr(2) != "ZDA" || f.size() < 5 || !Digits(f[2]) || !Digits(f[3]) ||
        !Digits(f[4]) || f[4].size() != 4)
        return kNoDay;
    return DaysFromCivil(std::stoi(f[4]), std::stoi(f[3]), std::stoi(f[2]));
}

// "03/04/2021" is 4 March, while "25/04/2021" can only be 25 April. A year in front makes the last
// number small, so such a date goes on to ParseDate.
int ParseHdDate(const std::string& text) {
    const std::string s = TrimText(text);
    int a = 0, b = 0, c = 0, used = 0;
    if (std::sscanf(s.c_str(), "%d/%d/%d%n", &a, &b, &c, &used) == 3 && c >= 1000 &&
        !(size_t(used) < s.size() && std::isdigit(static_cast<unsigned char>(s[size_t(used)]))))
        return a > 12 ? DaysFromCivil(c, b, a) : DaysFromCivil(c, a, b);
    return ParseDate(s);
}

// A sign alone is refused, because nothing is left for Digits to accept.
bool IsWholeNumber(const std::string& text) {
    const std::string s = TrimText(text);
    const size_t from = !s.empty() && (s[0] == '+' || s[0] == '-') ? 1 : 0;
    return Digits(s.substr(from));
}

// Both separators must be the same. A first number of 1000 or more is the year; otherwise the last
// must be the year, with the day first, and a '-' is not accepted in that order, so "31.12.2020"
// is read and "31-12-2020" is not.
int ParseDate(const std::string& text) {
    const std::string s = TrimText(text);
    int a = 0, b = 0, c = 0;
    char s1 = 0, s2 = 0;
    int used = 0;
    if (std::sscanf(s.c_str(), "%d%c%d%c%d%n", &a, &s1, &b, &s2, &c, &used) != 5 || s1 != s2 ||
        (s1 != '-' && s1 != '/' && s1 != '.'))
        return kNoDay;
    if (size_t(used) < s.size() && std::isdigit(static_cast<unsigned char>(s[size_t(used)])))
        return kNoDay;
    if (a >= 1000)
        return DaysFromCivil(a, b, c);
    if (c >= 1000 && s1 != '-')
        return DaysFromCivil(c, b, a);
    return kNoDay;
}

// "01:02:03.5" gives 3723.5. The seconds test is written as a negation so that a NaN, which %lf
// can read, fails it too.
double ParseClock(const std::string& text) {
    const std::string s = TrimText(text);
    int hh = 0, mm = 0;
    double ss = 0;
    if (std::sscanf(s.c_str(), "%2d:%2d:%lf", &hh, &mm, &ss) != 3 || hh < 0 || hh >= 24 || mm < 0 || mm >= 60 ||
        !(ss >= 0 && ss < 61))
        return -1;
    return hh * 3600 + mm * 60 + ss;
}

void DateFixes(std::vector<GeoFix>& fixes, int fallbackDay) {
    // The receiver's own date before the radar's clock.
    int day = fallbackDay;
    for (const GeoFix& f : fixes)
        if (f.day != kNoDay) {
            day = f.day;
            break;
        }
    double last = -1;
    for (GeoFix& f : fixes) {
        // Midnight is taken from the clock for undated fixes only: after 86395 a time of 5 lies
        // below 43195, so the day goes up by one. A small step back, as from sentences out of
        // order, changes nothing.
        if (f.day != kNoDay)
            day = f.day;
        else if (day != kNoDay && last >= 0 && f.dayTime >= 0 && f.dayTime < last - 43200)
            ++day;
        // A fix without a time leaves last alone, so the next timed one is still compared with a
        // real clock reading.
        if (f.dayTime >= 0)
            last = f.dayTime;
        f.time = day != kNoDay && f.dayTime >= 0 ? double(day) * 86400 + f.dayTime : -1;
    }
}

} // namespace dlv
