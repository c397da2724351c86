// The gain setup file (.ad) of the gain setup window.
#include "AdGainFile.h"
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    dlv::fuzz::Quiet();
    const std::string path = dlv::fuzz::ScratchFile(data, size, ".ad");
    dlv::AdGainFile ad;
    if (ad.Read(path))
        (void)ad.Bytes();
    return 0;
}
