// Helpers the readers of other makers' files share: small text files,
// offsets checked against the file, NMEA fixes.
#include "ForeignSurvey.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

namespace dlv {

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

int64_t StreamSize(std::FILE* f) {
    if (!f || std::fseek(f, 0, SEEK_END) != 0)
        return -1;
    const long long size = ftello(f);
    std::rewind(f);
    return size;
}

bool ReadAtOffset(std::FILE* f, int64_t offset, void* out, size_t n) {
    if (offset < 0 || fseeko(f, off_t(offset), SEEK_SET) != 0)
        return false;
    return std::fread(out, 1, n, f) == n;
}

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

bool ParseNumber(const std::string& s, double& v) {
    const char* p = s.c_str();
    char* end = nullptr;
    v = std::strtod(p, &end);
    return end != p && std::isfinite(v);
}

namespace {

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

bool NmeaTime(const std::string& s, double* seconds) {
    double v = 0;
    if (!seconds || s.size() < 6 || !ParseNumber(s, v) || v < 0)
        return false;
    const double hh = std::floor(v / 10000), mm = std::floor((v - hh * 10000) / 100);
    *seconds = hh * 3600 + mm * 60 + (v - hh * 10000 - mm * 100);
    return true;
}

} // namespace

bool ParseNmeaFix(const std::string& sentenceIn, GeoFix& fix, double* secondsOfDay) {
    const size_t dollar = sentenceIn.find('$');
    if (dollar == std::string::npos)
        return false;
    std::string s = TrimText(sentenceIn.substr(dollar + 1));
    // The checksum, when there is one, must match: a garbled line gives no fix.
    const size_t star = s.find('*');
    if (star != std::string::npos) {
        const std::string given = s.substr(star + 1, 2);
        s.resize(star);
        unsigned sum = 0;
        for (char c : s)
            sum ^= static_cast<unsigned char>(c);
        char* end = nullptr;
        const unsigned long want = std::strtoul(given.c_str(), &end, 16);
        if (given.size() != 2 || end != given.c_str() + 2 || want != sum)
            return false;
    }
    const std::vector<std::string> f = SplitFields(s, ',');
    if (f.empty() || f[0].size() != 5)
        return false;
    const std::string kind = f[0].substr(2);
    GeoFix g = fix;
    if (kind == "GGA") {
        if (f.size() < 10 || f[6].empty() || f[6] == "0")
            return false;
        if (!NmeaAngle(f[2], f[3], 'N', 'S', 90, g.lat) || !NmeaAngle(f[4], f[5], 'E', 'W', 180, g.lon))
            return false;
        double h = 0;
        g.hasHeight = !f[9].empty() && ParseNumber(f[9], h);
        g.height = g.hasHeight ? h : 0;
        if (secondsOfDay && !NmeaTime(f[1], secondsOfDay))
            *secondsOfDay = -1;
    } else if (kind == "RMC") {
        if (f.size() < 7 || f[2] != "A")
            return false;
        if (!NmeaAngle(f[3], f[4], 'N', 'S', 90, g.lat) || !NmeaAngle(f[5], f[6], 'E', 'W', 180, g.lon))
            return false;
        g.hasHeight = false;
        g.height = 0;
        if (secondsOfDay && !NmeaTime(f[1], secondsOfDay))
            *secondsOfDay = -1;
    } else {
        return false;
    }
    fix = g;
    return true;
}

} // namespace dlv
