// gprMax output: the input is an HDF5 file image; every component of every
// receiver is read and goes into a profile.
#include "F4Profile.h"
#include "ForeignImport.h"
#include "FuzzSupport.h"
#include "GprMaxFile.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    dlv::fuzz::Quiet();
    // The library may write to the image it is given: a copy of our own.
    std::vector<uint8_t> image(data, data + size);
    dlv::CGprMaxFile gm;
    if (image.empty() || !gm.OpenImage(image.data(), image.size()))
        return 0;
    const std::vector<std::string> receivers = gm.Receivers();
    for (const std::string& rx : receivers) {
        if (!gm.ChooseReceiver(rx))
            continue;
        for (const std::string& field : gm.Fields())
            if (gm.Choose(field)) {
                dlv::CF4Profile p(false);
                dlv::FillProfileFromSurvey(p, gm.m_survey, [&](int t, float* out) { return gm.ReadTrace(t, out); },
                                           nullptr, nullptr);
            }
    }
    return 0;
}
