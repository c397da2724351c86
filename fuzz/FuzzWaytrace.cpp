// The track library's GPX reader: the file loaded into its model, then every
// track name, point and marker read back.
#include "FuzzSupport.h"
#include "Waytrace.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    dlv::fuzz::Quiet();
    const std::string path = dlv::fuzz::ScratchFile(data, size, ".gpx");
    const std::u16string wide(path.begin(), path.end()); // the scratch path is ASCII
    if (gpxLoadFile(wide.c_str()) != GPX_OK)
        return 0;
    char16_t name[GPX_NAME_CAPACITY];
    for (int t = 0; t < gpxGetTracksCount() + 1; ++t) {
        gpxGetTrackName(t, name);
        for (int s = 0; s < gpxGetSegmentsCount(t) + 1; ++s)
            for (int p = 0; p < gpxGetPointsCount(t, s) + 1; ++p) {
                double lat, lon, ele;
                GpxSystemTime time;
                gpxGetTracksPoint(t, s, p, &lat, &lon, &ele, &time);
            }
    }
    for (int m = -1; m < gpxGetMarkersCount() + 1; ++m) {
        double lat, lon;
        GpxSystemTime time;
        gpxGetMarker(m, &lat, &lon, &time, name);
    }
    return 0;
}
