// The profile window's CSV import of trace samples over a small profile.
#include "F4Profile.h"
#include "FuzzSupport.h"
#include "ProfileTextImports.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    dlv::fuzz::Quiet();
    dlv::CF4Profile p(false);
    p.AllocTraces(6, 32, true);
    dlv::ImportCsvTraces(p, std::string_view(reinterpret_cast<const char*>(data), size), "in.csv");
    return 0;
}
