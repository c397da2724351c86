#pragma once
// Waytrace: reading GPX files into one global model and writing GPX files as a
// stream. Every function returns a status code (or a count) and shows nothing.
// Called from one thread at a time.
#include <cstdint>

#if defined(WAYTRACE_BUILD)
#define WAYTRACE_API __attribute__((visibility("default")))
#else
#define WAYTRACE_API
#endif

extern "C" {

// The Windows SYSTEMTIME layout: wDayOfWeek and wMilliseconds are ignored on
// input and written as 0.
struct GpxSystemTime {
    uint16_t wYear, wMonth, wDayOfWeek, wDay, wHour, wMinute, wSecond, wMilliseconds;
};

enum GpxStatus {
    GPX_OK = 0,
    GPX_NOT_FOUND = 1,
    GPX_CANNOT_OPEN = 2,
    GPX_NOT_OPEN = 3,
    GPX_ALREADY_OPEN = 4,
    GPX_BAD_XML = 5,
    GPX_OUT_OF_RANGE = 6,
    GPX_TRACK_OPEN = 7,
    GPX_NO_TRACK = 8,
};

// Names are copied into the caller's buffer of this many UTF-16 units, cut
// and terminated there.
#define GPX_NAME_CAPACITY 500

// Paths and names are UTF-16 (the Windows wide strings), zero-terminated.
WAYTRACE_API int gpxLoadFile(const char16_t* path);
WAYTRACE_API int gpxGetTracksCount();
WAYTRACE_API int gpxGetSegmentsCount(int track);
WAYTRACE_API int gpxGetPointsCount(int track, int segment);
WAYTRACE_API int gpxGetTracksPoint(int track, int segment, int point, double* lat, double* lon, double* ele,
                                   GpxSystemTime* time);
WAYTRACE_API int gpxGetMarkersCount();
WAYTRACE_API int gpxGetMarker(int index, double* lat, double* lon, GpxSystemTime* time, char16_t* name);
WAYTRACE_API int gpxGetTrackName(int track, char16_t* name);

WAYTRACE_API int gpxOpenFileForWrite(const char16_t* path, int append);
WAYTRACE_API int gpxWriteTrackBegin(const char16_t* name);
WAYTRACE_API int gpxWriteTrackPoint(double lat, double lon, double ele, const GpxSystemTime* time);
WAYTRACE_API int gpxWriteTrackEnd();
WAYTRACE_API int gpxWriteMarker(double lat, double lon, const GpxSystemTime* time, const char16_t* name);
WAYTRACE_API int gpxCloseFileForWrite();
}
