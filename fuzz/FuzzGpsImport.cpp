// The GPS import's readers: the same bytes as the offset table and as a
// ".gpx", ".gpc", ".gps" and ".log" track, each followed by the curves the
// profile evaluates.
#include "FuzzSupport.h"
#include "GpsImportData.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    dlv::fuzz::Quiet();
    dlv::GpsImportData gps;
    gps.ReadOffsetFile(dlv::fuzz::ScratchFile(data, size, ".cfg"));
    for (const char* ext : {"gpx", "gpc", "gps", "log"}) {
        gps.m_fileExt = ext;
        const std::string path = dlv::fuzz::ScratchFile(data, size, (std::string(".") + ext).c_str());
        if (gps.LoadTrack(path)) {
            gps.FillCoordinateGaps();
            gps.m_profileStart = gps.m_trackStart;
            gps.m_profileEnd = gps.m_trackEnd;
            gps.BuildTrackCurves();
        }
        gps.FreeTrack();
    }
    return 0;
}
