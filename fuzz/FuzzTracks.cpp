// The map window's track readers: the same bytes as GPX, GPS log and ".gpc".
#include "FuzzSupport.h"
#include "TrackReaders.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    dlv::fuzz::Quiet();
    const QString path = QString::fromStdString(dlv::fuzz::ScratchFile(data, size, ".trk"));
    cartolo::IsFileXml(path);
    cartolo::ReadGpx(path);
    cartolo::ReadGpsLog(path);
    cartolo::ReadGpc(path);
    return 0;
}
