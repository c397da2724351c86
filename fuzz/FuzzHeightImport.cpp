// The profile window's height table over a small profile.
#include "F4Profile.h"
#include "FuzzSupport.h"
#include "ProfileTextImports.h"

// Builds a fresh profile for each input, with eight traces at positions 0 to 7000 in steps of
// 1000, then splits the input into table lines and imports them.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    dlv::fuzz::Quiet();
    dlv::CF4Profile p(false);
    p.AllocTraces(8, 16, true);
    p.m_header.llStartCoordinate = 1235000;
    for (int t = 0; t < 8; ++t)
        p.m_pTraceHeaders[size_t(t)].nPosition = t * 1000;
    dlv::ImportProfileHeights(p, dlv::SplitTableLines(std::string_view(reinterpret_cast<const char*>(data), size)),
                              "h.txt");
    return 0;
}
