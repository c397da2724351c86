// The 3D block file (.prd).
#include "F4Volume.h"
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    dlv::fuzz::Quiet();
    const std::string path = dlv::fuzz::ScratchFile(data, size, ".prd");
    // A volume of its own for each input, so no run starts from earlier contents.
    dlv::CF4Volume volume;
    volume.LoadFile(path);
    return 0;
}
