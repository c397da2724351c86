// The gain profile (.ac), by its own reader and as the profile's gain curve.
#include "AcProfileFile.h"
#include "F4Profile.h"
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    dlv::fuzz::Quiet();
    const std::string path = dlv::fuzz::ScratchFile(data, size, ".ac");
    dlv::AcProfileFile ac;
    ac.Read(path);
    dlv::CF4Profile p(false);
    p.AllocTraces(1, 300, true);
    p.LoadGainCurveFile(path);
    return 0;
}
