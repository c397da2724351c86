/*
 * Writes GPS logs as raw bytes or UTF-16, moves finished logs, and converts a log of degrees and
 * minutes into metres from its first point. The converter reads the whole source into memory, then
 * writes line by line through CGpsLogFile, the same class that serves for logging. A closed log
 * file ignores writes, so callers need not test for one.
 */
#include "GpsLogFile.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <filesystem>
#include <system_error>

namespace dlv {

namespace fs = std::filesystem;

bool CGpsLogFile::Open(const std::string &path) {
    Close();
    // Empties an existing file; the "e" keeps the handle from being inherited by programs started
    // later.
    m_f = std::fopen(path.c_str(), "wbe");
    if (!m_f)
        return false;
    m_path = path;
    return true;
}

void CGpsLogFile::Write(const std::string &bytes) {
    if (!m_f || bytes.empty())
        return;
    std::fwrite(bytes.data(), 1, bytes.size(), m_f);
    // Flushed after every write, so that what was logged has left the program's buffer if it ends
    // abruptly.
    std::fflush(m_f);
}

void CGpsLogFile::Write(const std::u16string &text) {
    if (!m_f || text.empty())
        return;
    std::string bytes;
    bytes.reserve(text.size() * 2);
    for (char16_t c : text) {
        // Low byte first whatever the machine's own order: 'A' becomes 41 00.
        bytes.push_back(char(c & 0xFF));
        bytes.push_back(char(c >> 8));
    }
    Write(bytes);
}

void CGpsLogFile::Close() {
    if (m_f)
        std::fclose(m_f);
    // Makes a second Close harmless and turns later writes into no-ops.
    m_f = nullptr;
}

int MoveGpsFile(const std::string &from, const std::string &to) {
    std::error_code ec;
    fs::rename(from, to, ec);
    if (!ec)
        return 0;
    // A rename cannot cross file systems; only that error leads to copying, others are returned as
    // they are.
    if (ec != std::errc::cross_device_link)
        return ec.value();
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
    if (ec)
        return ec.value();
    // The copy is already complete, so a source that cannot be removed still counts as a success.
    fs::remove(from, ec);
    return 0;
}

std::string LogExtensionOf(const std::string &path) {
    const size_t slash = path.find_last_of('/');
    const size_t start = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = path.rfind('.');
    // A dot in a folder name, as in "/a.b/c", or at the start of the file name, as in "/a/.log",
    // gives no extension.
    if (dot == std::string::npos || dot <= start)
        return {};
    return path.substr(dot + 1);
}

bool GpsLogToMetres(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string ext = LogExtensionOf(path);
    // "trip.log" becomes "trip.log2"; the extra 1 takes off the dot. A source already ending in
    // ".log2" is its own target, which works because its bytes were read before Open empties it.
    const std::string target = (ext.empty() ? path : path.substr(0, path.size() - ext.size() - 1)) + ".log2";
    CGpsLogFile out;
    if (!out.Open(target))
        return false;
    bool first = true;
    int latDeg0 = 0, lonDeg0 = 0;
    float latMin0 = 0, lonMin0 = 0, alt0 = 0;
    std::string line;
    // UTF-16 lines ended by a line feed; the numbers are plain ASCII.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const unsigned c = uint8_t(bytes[i]) | unsigned(uint8_t(bytes[i + 1])) << 8;
        if (c != '\n') {
            // Longer lines are cut at 1023 characters, and characters beyond ASCII become '?', so
            // sscanf sees single bytes only.
            if (line.size() < 1023)
                line.push_back(c < 128 ? char(c) : '?');
            continue;
        }
        char w1[64], w2[64], ns[64], ew[64];
        int latDeg = 0, lonDeg = 0, sats = 0;
        float latMin = 0, lonMin = 0, alt = 0;
        const int got = std::sscanf(line.c_str(), "%63s %63s %d %f %63s %d %f %63s %f %d", w1, w2, &latDeg, &latMin, ns,
                                    &lonDeg, &lonMin, ew, &alt, &sats);
        line.clear();
        // Headers and incomplete lines fail to give all ten values and are passed over.
        if (got != 10)
            continue;
        if (first) {
            first = false;
            // The first usable line decides: below an altitude of 5 the conversion is given up and
            // the target just created is removed.
            if (alt < 5) {
                out.Close();
                std::error_code ec;
                fs::remove(target, ec);
                return false;
            }
            latDeg0 = latDeg;
            lonDeg0 = lonDeg;
            latMin0 = latMin;
            lonMin0 = lonMin;
            alt0 = alt;
        }
        float north = latMin - latMin0, east = lonMin - lonMin0;
        // Carries whole degrees over into minutes: from 55° 59.5' to 56° 0.5' the minutes give
        // -59, plus 60 makes 1 minute, about 1849 m.
        if (latDeg != latDeg0)
            north += 60.0f * float(latDeg - latDeg0);
        if (lonDeg != lonDeg0)
            east += 60.0f * float(lonDeg - lonDeg0);
        north *= 1849.1764f;
        // Meridians draw together away from the equator, so a minute of longitude shrinks with the
        // cosine of the latitude, taken in whole degrees: at 60° it is about 924.6 m.
        east *= 1849.1764f * std::cos(float(latDeg) * 0.017453292f);
        char buf[256];
        std::snprintf(buf, sizeof buf, "%s %s %f %f %f %d\r\n", w1, w2, double(north), double(east),
                      double(alt - alt0), sats);
        out.Write(std::u16string(buf, buf + std::strlen(buf)));
    }
    return true;
}

} // namespace dlv
