// The gain profile as the gain-profile library takes it over, then the
// per-sample gains the host asks for.
#include "FuzzSupport.h"
#include "GainCurveModel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    dlv::fuzz::Quiet();
    const std::string path = dlv::fuzz::ScratchFile(data, size, ".ac");
    dlv::GainCurveModel model;
    if (model.Load(path))
        for (int count : {1, 2, 512})
            for (int i = 0; i < count; i += count > 2 ? 97 : 1)
                (void)model.GainFactor(i, count);
    return 0;
}
