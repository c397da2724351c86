// gprMax output: the input is an HDF5 file image; one component of one
// receiver, picked by the image's size, is read and goes into a profile.
// Every read runs libhdf5 in a child process, so one component an input
// keeps the run fast; the mutations reach all of them.
#include "F4Profile.h"
#include "ForeignImport.h"
#include "FuzzSupport.h"
#include "GprMaxFile.h"

#include <utility>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    dlv::fuzz::Quiet();
    // The library may write to the image it is given: a copy of our own.
    std::vector<uint8_t> image(data, data + size);
    dlv::CGprMaxFile gm;
    if (image.empty() || !gm.OpenImage(image.data(), image.size()))
        return 0;
    std::vector<std::pair<std::string, std::string>> components;
    const std::vector<std::string> receivers = gm.Receivers();
    for (const std::string& rx : receivers)
        if (gm.ChooseReceiver(rx))
            for (const std::string& field : gm.Fields())
                components.emplace_back(rx, field);
    if (components.empty())
        return 0;
    const auto& [rx, field] = components[size % components.size()];
    if (gm.ChooseReceiver(rx) && gm.Choose(field)) {
        dlv::CF4Profile p(false);
        dlv::FillProfileFromSurvey(p, gm.m_survey, [&](int t, float* out) { return gm.ReadTrace(t, out); }, nullptr,
                                   nullptr);
    }
    return 0;
}
