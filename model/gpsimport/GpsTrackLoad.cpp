// Loading a GPS track for the import: GPX files through the track library,
// ".gpc" track files, and the time zone of tracks kept in local time.
#include "GpsImportData.h"

#include "Codepage.h"
#include "MessageSink.h"

#if defined(DLV_HAVE_WAYTRACE)
#include "Waytrace.h"
#endif

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace dlv {

// timegm reads the fields as UTC whatever the machine's zone, and carries fields that are out of
// range. The result counts 100 ns ticks, so 500 ms adds 5000000.
FileTime UtcFileTime(int year, int month, int day, int hour, int minute, int second, int ms) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    return kFileTimeUnixEpoch + (int64_t(timegm(&tm)) * 1000 + ms) * 10000;
}

int GpsImportData::GetTimeZoneBias() const {
    // "UTC+03:00": signed hours from the fourth character, minutes from the eighth.
    if (m_timeZone.size() < 9)
        return 0;
    // Conversion starts at the sign and stops at the colon, so the hours come out signed. The
    // branch tests the sign character itself, which keeps "UTC-00:30" right at 30; "UTC+05:30"
    // gives -330 and "UTC-03:30" gives 210.
    const int hours = std::atoi(m_timeZone.c_str() + 3);
    const int minutes = std::atoi(m_timeZone.c_str() + 7);
    if (m_timeZone[3] == '+')
        return -(hours * 60 + minutes);
    return std::abs(hours) * 60 + minutes;
}

int GpsImportData::LoadGpx(const std::string& path) {
    m_points.clear();
#if defined(DLV_HAVE_WAYTRACE)
    const std::u16string wpath = Utf8ToUtf16(path);
    if (gpxLoadFile(wpath.c_str()) != GPX_OK)
        ShowMessage("Error loading file: " + path, {}, MsgIcon::Error, MsgButtons::Ok);
    // The first pass counts points to reserve memory once. The total is an upper limit, since the
    // second pass drops points without a usable time or latitude.
    int total = 0;
    for (int t = 0; t < gpxGetTracksCount(); ++t)
        for (int s = 0; s < gpxGetSegmentsCount(t); ++s)
            total += std::max(gpxGetPointsCount(t, s), 0);
    if (total <= 1)
        return 0;
    try {
        // Reserving is the step that can run out of memory for a huge track; the caller then gets
        // -1.
        m_points.reserve(size_t(total));
    } catch (const std::exception&) {
        return -1;
    }
    const int64_t bias = m_bUtcInFile ? 0 : int64_t(GetTimeZoneBias()) * 60 * 10000000;
    // The segments of every track are joined into one sequence, so a segment that starts before
    // the last kept point loses its points up to that time.
    for (int t = 0; t < gpxGetTracksCount(); ++t)
        for (int s = 0; s < gpxGetSegmentsCount(t); ++s)
            for (int p = 0; p < gpxGetPointsCount(t, s); ++p) {
                double lat = 0, lon = 0, ele = 0;
                GpxSystemTime st{};
                if (gpxGetTracksPoint(t, s, p, &lat, &lon, &ele, &st) != GPX_OK)
                    continue;
                FileTime ft = 0;
                // A zero year marks a point without a time; ft stays 0 and the point is dropped
                // below. Times are taken to whole seconds, so of several points in one second only
                // the first is kept.
                if (st.wYear != 0)
                    ft = UtcFileTime(st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond, 0) + bias;
                // Local time: UTC = local + bias (the zone's fixed offset).
                if (ft == 0 || lat == 0 || (!m_points.empty() && ft <= m_points.back().time))
                    continue;
                GpsTrackPoint pt{};
                pt.time = ft;
                pt.latitude = lat * 60;
                pt.longitude = lon * 60;
                pt.altitude = ele * 1000;
                m_points.push_back(pt);
            }
#else
    ShowMessage("Error loading file: " + path, {}, MsgIcon::Error, MsgButtons::Ok);
#endif
    return int(m_points.size());
}

// Goes through the file twice: once to make sure it holds at least two records, then to read them.
int GpsImportData::LoadGpc(const std::string& path) {
    m_points.clear();
    FILE* f = std::fopen(path.c_str(), "r");
    if (!f) {
        ShowMessage(std::strerror(errno), "Error opening GPC-file", MsgIcon::Warning);
        return 0;
    }
    char line[1001];
    // The length test also guarantees that the fixed columns read below exist. The buffer takes at
    // most 1000 characters, so a longer line arrives in pieces.
    auto isRecord = [&] { return line[0] == '#' && line[1] == '#' && std::strlen(line) > 100; };
    int records = 0;
    while (std::fgets(line, sizeof line, f))
        records += isRecord();
    if (records <= 1) {
        std::fclose(f);
        ShowMessage("GPS-data in GPC-file not found", "No data", MsgIcon::Warning, MsgButtons::Ok);
        return 0;
    }
    std::rewind(f);
    while (std::fgets(line, sizeof line, f)) {
        if (!isRecord())
            continue;
        // Year, month, day, hour, minute and seconds start at columns 2, 7, 10, 13, 16 and 19.
        // Each conversion stops at the separator, whichever character that is.
        const int year = std::atoi(line + 2), month = std::atoi(line + 7), day = std::atoi(line + 10);
        const int hour = std::atoi(line + 13), minute = std::atoi(line + 16);
        char* end = nullptr;
        const double seconds = std::strtod(line + 19, &end);
        double v[7];
        int found = 0;
        // Collects the seven numbers after the seconds, parted by commas or blanks. It stops at
        // the first text that is no number, and the record is then skipped as incomplete.
        for (const char* p = end; found < 7 && p && *p;) {
            while (*p == ',' || *p == ' ' || *p == '\t')
                ++p;
            char* next = nullptr;
            const double x = std::strtod(p, &next);
            if (next == p)
                break;
            v[found++] = x;
            p = next;
        }
        if (found < 7 || seconds < 0)
            continue;
        const int whole = int(seconds), ms = int((seconds - whole) * 1000);
        // The correction is in seconds: 0.5 takes off 5000000 ticks. The zone's bias is not
        // applied to these tracks.
        const FileTime ft = UtcFileTime(year, month, day, hour, minute, whole, ms) - int64_t(m_correction * 1e7);
        // Keeps times strictly ascending. Unlike Accept, this loader keeps a point whose latitude
        // is 0.
        if (!m_points.empty() && ft <= m_points.back().time)
            continue;
        GpsTrackPoint pt{};
        pt.time = ft;
        pt.gpc1 = v[0] * 1000;
        pt.gpc2 = v[1] * 1000;
        pt.gpc3 = v[2] * 1000;
        pt.altitude = v[3] * 1000;
        pt.latitude = v[4] * 60;
        pt.longitude = v[5] * 60;
        // Turns a clockwise azimuth from north into an angle counted from east. The added 1000
        // keeps azimuths of 0 to 360 between 730 and 1090, apart from the 0 that means no angle.
        pt.gpcAngle = 90 - v[6] + 1000;
        m_points.push_back(pt);
    }
    std::fclose(f);
    return int(m_points.size());
}

} // namespace dlv
