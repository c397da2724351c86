// GSSI GPS logs: the input is a .DZG; its fixes go onto a small profile's traces.
#include "DzgFile.h"
#include "F4Profile.h"
#include "ForeignImport.h"
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    dlv::fuzz::Quiet();
    const std::string text(reinterpret_cast<const char*>(data), size);
    const int channels = size ? 1 + data[0] % 3 : 1;
    // Odd inputs date the times of day from a fixed day, even ones leave them undated.
    const std::vector<dlv::GeoFix> fixes = dlv::ReadDzgFixes(text, channels, size && data[0] % 2 ? 18000 : dlv::kNoDay);
    dlv::CF4Profile p(false);
    if (!p.AllocTraces(24, 4, true))
        return 0;
    dlv::ApplyTraceCoordinates(p, dlv::FixesOntoTraces(fixes, 24), true);
    return 0;
}
