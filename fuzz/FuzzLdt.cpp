// The layer file (.ldt); the profile it names is never there.
#include "FuzzSupport.h"
#include "LayersProf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    dlv::fuzz::Quiet();
    const std::string path = dlv::fuzz::ScratchFile(data, size, ".ldt");
    dlv::CLayersProf layers;
    layers.ReadLdt(path);
    return 0;
}
