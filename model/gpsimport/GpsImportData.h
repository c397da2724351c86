#pragma once
// The data side of the GPS import: the antenna offset table, the loaded track
// points and the time curves that the profile evaluates per trace. The GPS
// import window holds one of these and adds only the controls.
#include "CubicSpline.h"
#include "FileTime.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace dlv {

// Position of one channel's antenna relative to the GPS antenna, mm.
struct AntennaOffset {
    int32_t x;
    int32_t y;
    int32_t z;
};
static_assert(sizeof(AntennaOffset) == 12);

inline constexpr int kAntennaOffsets = 10; // indexed by channel modulo 10

// A UTC calendar time as FILETIME ticks.
FileTime UtcFileTime(int year, int month, int day, int hour, int minute, int second, int ms);

// The offset turned by angle (radians) about the vertical axis: x east, y north, z up.
inline void RotateOffset(const AntennaOffset& o, double angle, double* x, double* y, double* z) {
    const double c = std::cos(angle), s = std::sin(angle);
    *z = o.z;
    *x = o.x * c - o.y * s;
    *y = o.x * s + o.y * c;
}

// One loaded track point, 64 bytes.
struct GpsTrackPoint {
    int64_t time;      // UTC FILETIME; 0 = no time
    double latitude;   // minutes of arc; 0 = none
    double longitude;  // minutes of arc; 0 = none
    double altitude;   // mm
    double gpc1;       // ".gpc" first value x 1000, else 0
    double gpcAngle;   // ".gpc": 90 - azimuth in degrees + 1000, else 0
    double gpc2;       // ".gpc" second value x 1000, else 0
    double gpc3;       // ".gpc" third value x 1000, else 0
};
static_assert(sizeof(GpsTrackPoint) == 64);

class GpsImportData {
public:
    // Reads a ".cfg" offset table: lines longer than 8 characters whose four
    // integers start with a channel 1..9 set that entry; entry 0 then copies
    // entry 1. False (and the C run-time's error text under "Error opening
    // CFG-file") when the file cannot be opened; the table is then unchanged.
    bool ReadOffsetFile(const std::string& path);
    // Linear fill of zero longitudes and latitudes between known points.
    void FillCoordinateGaps();
    // Rebuilds the curves over time in tenths of a millisecond after
    // m_profileStart. The ".gpc" curves only when the track carries angles.
    void BuildTrackCurves();
    // Loads a GPX track through the track library (GpsTrackLoad.cpp): the
    // points kept, 0 for at most one point, -1 when they cannot be held.
    // A point is kept with a time, a latitude and a time after the last kept.
    int LoadGpx(const std::string& path);
    // The same for a ".gpc" track: "##" record lines of more than 100
    // characters, times less the correction.
    int LoadGpc(const std::string& path);
    // Minutes to add to the zone's local time for UTC: "UTC+03:00" -180.
    int GetTimeZoneBias() const;
    // The text tracks (GpsTextTracks.cpp): ".gps" lines "2015:06:01 9:05:03.5
    // 55.5 N 37.25 E 150.0" (8-bit, or UTF-16 when the file has no 8-bit line
    // feed) and ".log" lines of a decimal FILETIME and degrees with minutes
    // (UTF-16, or 8-bit when it has no UTF-16 line feed). The points kept.
    int LoadGpsText(const std::string& path);
    int LoadLog(const std::string& path);
    // Reads path by the extension m_fileExt (without case): the points and the
    // track's span; true with at least one point. A file that cannot be
    // opened is reported with the system's text.
    bool LoadTrack(const std::string& path);
    // The part of the track between first and last, each point moved by the
    // channel's antenna offset, as a ".gps" text file beside path. False when
    // nothing was to be written; a file that cannot be made is reported.
    bool WriteProfileGPS(const std::string& path, int channel, FileTime first, FileTime last) const;

    // Frees the points and the seven curves.
    void FreeTrack();

    FileTime m_profileStart = 0;
    FileTime m_profileEnd = 0;
    FileTime m_trackStart = 0;
    FileTime m_trackEnd = 0;
    std::vector<GpsTrackPoint> m_points;
    bool m_bUseHeight = false;
    double m_correction = 0;
    std::string m_fileExt;
    bool m_bUtcInFile = true;             // the file's times are UTC
    std::string m_timeZone = "UTC+03:00"; // the zone of local times
    AntennaOffset m_offsets[kAntennaOffsets] = {};

    CCubicSpline m_lonCurve;    // minutes of arc
    CCubicSpline m_latCurve;    // minutes of arc
    CCubicSpline m_altCurve;    // mm
    CCubicSpline m_gpcCurve1;   // distance along the line, mm
    CCubicSpline m_angleCurve;  // heading, radians
    CCubicSpline m_gpcCurve2;
    CCubicSpline m_gpcCurve3;
};

} // namespace dlv
